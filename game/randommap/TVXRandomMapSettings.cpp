/*
 * Holds the request for a random map: it streams the fields, checks their ranges, resolves random
 * peoples and translates the content switches into feature words. The switches are reached through
 * a table of member pointers that runs parallel to the table of words, so one index serves both.
 * Validate accepts the byte that asks for a random people, and DrawRandomRaces replaces it
 * afterwards.
 */
#include "game/randommap/TVXRandomMapSettings.h"

#include "zovm/base/Random.h"

#include "zovm/base/SyncGuard.h"

// The order of these calls is the order of the persisted fields, and the two arrays go out as
// plain bytes.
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

// Looks at the team bytes only. A newly made object has them all at 0, so it counts 8 players
// until slots are marked unused.
u32 TVXRandomMapSettings::CountPlayers() const {
  u32 count = 0;
  for (u8 team : teams) count += team != RANDOM_MAP_UNUSED_SLOT ? 1 : 0;
  return count;
}

const char* const RANDOM_MAP_FEATURE_WORDS[RANDOM_MAP_FEATURES] = {
    "decorations", "itemholders", "outposts",    "ruins", "shipyards", "stonehenge",
    "strongholds", "teleports",   "teutontents", "trees", "villages",  "wildlife"};

namespace {
// Entry i must name the switch for word i of RANDOM_MAP_FEATURE_WORDS; reordering one table alone
// would pair words with the wrong switches.
i32 TVXRandomMapSettings::* const kRandomMapSwitches[RANDOM_MAP_FEATURES] = {
    &TVXRandomMapSettings::no_decorations, &TVXRandomMapSettings::no_itemholders,
    &TVXRandomMapSettings::no_outposts,    &TVXRandomMapSettings::no_ruins,
    &TVXRandomMapSettings::no_shipyards,   &TVXRandomMapSettings::no_stonehenge,
    &TVXRandomMapSettings::no_strongholds, &TVXRandomMapSettings::no_teleports,
    &TVXRandomMapSettings::no_teutontents, &TVXRandomMapSettings::no_trees,
    &TVXRandomMapSettings::no_villages,    &TVXRandomMapSettings::no_wildlife};
}  // namespace

// Returns a reference, so the caller can set the switch through it. An index of 12 or more falls
// back to entry 0.
i32& TVXRandomMapSettings::FeatureSwitch(u32 i) { return this->*kRandomMapSwitches[i < RANDOM_MAP_FEATURES ? i : 0]; }

TErrorId TVXRandomMapSettings::Validate() const {
  if (mapsize != 8192 && mapsize != 16384 && mapsize != 32768) return ERR_BADPARAMS;
  for (u32 i = 0; i < RANDOM_MAP_SLOTS; ++i) {
    const bool unusedTeam = teams[i] == RANDOM_MAP_UNUSED_SLOT;
    const bool unusedRace = race[i] == RANDOM_MAP_UNUSED_SLOT;
    // A slot must be unused in both bytes or in neither: team 255 with people 2 is refused.
    if (unusedTeam != unusedRace) return ERR_BADPARAMS;
    if (unusedTeam) continue;
    if (teams[i] > RANDOM_MAP_MAX_TEAM || race[i] > RANDOM_MAP_RANDOM_RACE) return ERR_BADPARAMS;
  }
  return nullptr;
}

void TVXRandomMapSettings::DrawRandomRaces(CRandom& random) {
  for (u8& people : race) {
    // Unused slots hold 255 and stay as they are. A draw is spent only on bytes that ask for one.
    if (people == RANDOM_MAP_RANDOM_RACE) people = static_cast<u8>(random.Range(0, 3));
  }
}

std::vector<const char*> TVXRandomMapSettings::GetFeatureWords() const {
  std::vector<const char*> words;
  for (u32 i = 0; i < RANDOM_MAP_FEATURES; ++i) {
    // The switches say what to leave out, so a word is listed when its switch is 0. The pointers
    // lead to string literals and stay valid after this object is gone.
    if (this->*kRandomMapSwitches[i] == 0) words.push_back(RANDOM_MAP_FEATURE_WORDS[i]);
  }
  return words;
}
