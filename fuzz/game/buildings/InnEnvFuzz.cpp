// Feeds bytes as a saved game's environment and reads the adventure inns
// from it as the travel panel, the town halls and the inn functions do: the
// listed entries are open or closed with bounded texts and are found again
// by map folder and name; a new entry takes a free index within the limit
// and reads back as made; removing it frees that index again.
// Seeds: fuzz/corpus/innenv (small environments with inn entries, one with a
// damaged count).
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/core/CHandleObject.h"
#include "game/buildings/CVXInns.h"
#include "game/services/CVXEnvironment.h"
#include "tests/engine/core/PersistBytes.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// The game the inns ask: it plays the map folder "coast".
struct TInnFuzzGame : IVXInnsGame {
  std::string CurrentMapFolder() override { return "coast"; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 18)) return 0;
  static const bool tableReady = (HandleTableReset(), true);
  (void)tableReady;
  static TInnFuzzGame game;
  static const TServiceRegistration<IVXInnsGame> registration(g_InnsGame, game);
  CVXEnvironment env;
  if (PersistLoad(env, Bytes(data, data + size)) != nullptr) return 0;

  for (const TInnTravelEntry& entry : InnTravelList(env)) {
    Check(entry.state == INN_OPEN || entry.state == INN_CLOSED);
    Check(entry.displayName.size() <= INN_TEXT_LIMIT && entry.mapFolder.size() <= INN_TEXT_LIMIT);
    const i32 index = InnsIndexOfPath(entry.path);
    Check(index >= 0 && index < INNS_INDEX_LIMIT && InnsGetPath(env, index) == entry.path);
    const std::string found = InnsFind(env, entry.mapFolder, InnsGetName(env, entry.path));
    Check(!found.empty() && InnsIndexOfPath(found) <= index);
  }

  CVXTownHall hall;
  const i32 countBefore = InnsGetCount(env);
  const std::string path = InnsAddEntry(env, hall);
  if (path.empty()) {
    Check(hall.innIndex == TOWNHALL_NO_INN);
    return 0;
  }
  Check(hall.innIndex == InnsIndexOfPath(path) && InnsGetPath(env, hall.innIndex) == path);
  Check(InnsGetCount(env) >= countBefore && InnsGetCount(env) > hall.innIndex);
  Check(InnsGetMapFolder(env, path) == "coast" && InnsGetState(env, path) == INN_HIDDEN);
  InnsSetName(env, path, std::string(600, 'n'));
  Check(InnsGetDisplayName(env, path).size() == INN_TEXT_LIMIT);
  InnsRemoveEntry(env, path);
  Check(InnsGetPath(env, hall.innIndex).empty());
  CVXTownHall again;
  Check(InnsAddEntry(env, again) == path);
  return 0;
}
