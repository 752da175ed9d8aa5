// Feeds arbitrary bytes to the loading of a player's army as a saved game
// holds it (the army with its squads, their look threads, unit lists and
// class counts). An army that loads saves, loads and saves again to the same
// bytes, then gives out squads, sums them and runs its squads' look steps
// for three seconds of game time (tests/game/ai writes the seeds with
// ZV_WRITE_CORPUS set).
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/core/CVXClassRegistry.h"
#include "fuzz/engine/core/FuzzTimers.h"
#include "fuzz/engine/core/SaveRoundTrip.h"
#include "game/ai/CVXAI.h"
#include "game/ai/CVXArmy.h"

namespace {

void Setup() {
  static const bool ready = [] {
    const TClassRegistrar classes[] = {&RegisterAIClasses};
    CreateClassRegistry(classes);
    return true;
  }();
  (void)ready;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Setup();
  if (size > (1u << 20)) return 0;
  TFuzzInputTimers input;
  const auto load = [](const Bytes& from) -> CVXArmy* {
    auto army = std::make_unique<CVXArmy>();
    const TErrorId err = PersistLoad(from, [&](CVXPersistStream& stream) { stream.PersistEmbedded(*army, "army"); });
    return err ? nullptr : army.release();
  };
  CVXArmy* loaded = load(Bytes(data, data + size));
  if (!loaded) return 0;
  const auto save = [](CVXArmy* army) {
    return PersistSave([&](CVXPersistStream& stream) { stream.PersistEmbedded(*army, "army"); });
  };
  const auto drop = [&](CVXArmy* army) {
    delete army;
    input.timers.Reset();
  };
  CVXArmy* again = FuzzSaveRoundTrip(loaded, save, load, drop);
  if (!again) return 0;
  // What loaded must fit the words that name its squads.
  if (again->Squads.empty() || again->Squads.size() > SQUAD_INDEX_LIMIT) __builtin_trap();
  for (size_t i = 0; i < again->Squads.size(); ++i) {
    if (again->Squads[i]->Id != MakeSquadWord(again->GetPlayer(), static_cast<u32>(i))) __builtin_trap();
  }
  (void)again->GetSquadEvalSum();
  (void)again->GetClassCount("Footman");
  if (const TVXSquad* squad = again->AllocSquad(); squad && !squad->IsEmpty()) __builtin_trap();
  (void)input.timers.AdvanceTo(input.timers.syncManager.CurrentTime + 3000);
  delete again;
  return 0;
}
