#include "game/randommap/TVXRandomMapSettings.h"

#include "zovm/base/SyncGuard.h"

void TVXRandomMapSettings::Persist(CVXPersistStream& stream) {
  stream.PersistString(randommapXML, "randommapXML");
  stream.PersistInt(mapsize, "mapsize");
  stream.PersistRaw(teams, sizeof teams, "teams");
  stream.PersistRaw(race, sizeof race, "race");
  stream.PersistInt(no_decorations, "no_decorations");
  stream.PersistInt(no_itemholders, "no_itemholders");
  stream.PersistInt(no_outposts, "no_outposts");
  stream.PersistInt(no_ruins, "no_ruins");
  stream.PersistInt(no_shipyards, "no_shipyards");
  stream.PersistInt(no_stonehenge, "no_stonehenge");
  stream.PersistInt(no_strongholds, "no_strongholds");
  stream.PersistInt(no_teleports, "no_teleports");
  stream.PersistInt(no_teutontents, "no_teutontents");
  stream.PersistInt(no_trees, "no_trees");
  stream.PersistInt(no_villages, "no_villages");
  stream.PersistInt(no_wildlife, "no_wildlife");
}

u32 TVXRandomMapSettings::CountPlayers() const {
  u32 count = 0;
  for (u8 team : teams) count += team != RANDOM_MAP_UNUSED_SLOT ? 1 : 0;
  return count;
}
