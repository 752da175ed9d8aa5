// Feeds arbitrary bytes to the loading of a computer player's AI as a saved
// game holds it: the handle table, the game timers, then the AI (its script
// threads, order queue, variables, economy scripts, area map and records).
// An AI that loads saves, loads and saves again to the same bytes, then runs
// for two seconds of game time. The scripts a save may name are the AI test
// profiles', compiled as the tests compile them (tests/game/ai writes the
// seeds with ZV_WRITE_CORPUS set).
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/core/CHandleObject.h"
#include "fuzz/engine/core/FuzzTimers.h"
#include "fuzz/engine/core/SaveRoundTrip.h"
#include "fuzz/game/ai/AIFuzzScripts.h"
#include "game/ai/CExecutionAI.h"
#include "game/ai/CVXAI.h"

namespace {

// The scripts the seeds' threads run, under the names the game gives them.
constexpr TAIFuzzScript SCRIPTS[] = {
    {"data/ai/Main.vs", "ai/profiles/data/ai/Main.vs", "void"},
    {"data/ai/ES_FARM.vs", "ai/profiles/data/ai/ES_FARM.vs", "void, Settlement set"},
    {"data/ai/GS_WATCH.vs", "ai/profiles/data/ai/GS_WATCH.vs", "void, GAIKA gaika"},
};

void Setup() {
  static const bool ready = [] {
    SetupAIFuzzScripts(SCRIPTS);
    return true;
  }();
  (void)ready;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Setup();
  if (size > (1u << 20)) return 0;
  TFuzzInputTimers input;
  const Bytes bytes(data, data + size);
  const auto load = [&](const Bytes& from) -> CVXAI* {
    auto ai = std::make_unique<CVXAI>();
    const TErrorId err = PersistLoad(from, [&](CVXPersistStream& stream) {
      HandleTablePersist(stream);
      input.timers.Persist(stream);
      stream.PersistEmbedded(*ai, "ai");
    });
    return err ? nullptr : ai.release();
  };
  CVXAI* loaded = load(bytes);
  if (!loaded) {
    HandleTableReset();
    return 0;
  }
  const auto save = [&](CVXAI* ai) {
    return PersistSave([&](CVXPersistStream& stream) {
      HandleTablePersist(stream);
      input.timers.Persist(stream);
      stream.PersistEmbedded(*ai, "ai");
    });
  };
  const auto drop = [&](CVXAI* ai) {
    delete ai;
    input.timers.Reset();
    HandleTableReset();
  };
  CVXAI* again = FuzzSaveRoundTrip(loaded, save, load, drop);
  if (!again) return 0;
  // What loaded must fit what the AI's steps index.
  if (again->LAIKAs.size() != again->GAIKAMap.size() || again->Player < 0 || again->Player >= AI_PLAYER_COUNT) {
    __builtin_trap();
  }
  SetPlayerAI(again->Player, again);
  (void)input.timers.AdvanceTo(input.timers.syncManager.CurrentTime + 2000);
  for (u16 g = 0; g < again->GetGAIKACount(); ++g) (void)again->GetGAIKAStrategy(g);
  again->SetLAIKAPriority(static_cast<u16>(again->LAIKAs.size() - 1), 7);
  SetPlayerAI(again->Player, nullptr);
  delete again;
  HandleTableReset();
  return 0;
}
