// Two plays of the same game and orders, one with the bars of a desktop
// (rebuilt every 500 ms with verifiers that draw from the synchronised
// generator) and one headless: every tick's hashes agree.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "engine/script/ScriptSystem.h"
#include "tests/game/ui/UserInputFixture.h"
#include "zovm/gfx/CResourceLoader.h"

namespace {

using namespace user_input_test;

// Plays one game and returns the hashes after each tick. Both plays share the orders, clock steps
// and replaced verifiers; only the desktop differs, and without it CreateBars succeeds but makes
// no command bar.
std::vector<TVXGameHashes> Play(bool bars) {
  std::vector<TVXGameHashes> out;
  CGameHarness harness;
  EXPECT_EQ(harness.Start(), nullptr);
  EXPECT_EQ(ResolveGameCmdMaps(*g_SCRegistry), nullptr);
  CVXScriptObj* gaul = harness.Make("GaulSlinger", 0, harness_run::FreePlace(harness.Map(), GAUL_AT, 12));
  CVXScriptObj* gaul2 = harness.Make("GaulSlinger", 0, harness_run::FreePlace(harness.Map(), GAUL2_AT, 12));
  if (!gaul || !gaul2) {
    ADD_FAILURE() << "no slingers";
    return out;
  }
  // Copying without an overwrite option throws if a target file exists, so each play needs a
  // current folder that does not hold these yet.
  std::filesystem::copy(SourceDir() + "/content/packs/data/gameini", "gameini", std::filesystem::copy_options::recursive);
  std::filesystem::copy(BinaryDir() + "/content/barimages/gameres", "gameres", std::filesystem::copy_options::recursive);

  // The verifiers of two commands draw from the game's generator.
  TVXCmdInfo* move = g_CmdRegistry->FindUICmd("move");
  TVXCmdInfo* stop = g_CmdRegistry->FindUICmd("stop");
  // The command infos are reached through a global registry, so the original verifiers are kept
  // aside and put back before returning.
  TScriptBlockPtr keptMove = std::move(move->compiledResearchVerifier);
  TScriptBlockPtr keptStop = std::move(stop->compiledGroupVerifier);
  move->compiledResearchVerifier.reset(ScriptCompile("GetRandomHeroClass(\"Unit\", player); return true;",
                                                     CMD_RESEARCH_VERIFIER_SIGNATURE, nullptr));
  stop->compiledGroupVerifier.reset(ScriptCompile("GetRandomHeroClass(\"Unit\", 1); reasonText = \"\"; return true;",
                                                  CMD_GROUP_VERIFIER_SIGNATURE, nullptr));
  EXPECT_TRUE(move->compiledResearchVerifier && stop->compiledGroupVerifier);
  {
    CClockOverride clock(1000, 0);
    CDesktopMessageHeap heap(1024, 10);
    CHeadlessApp app(&heap);
    CHeadlessWindow osWindow(&app, 800, 600);
    // Declared before the desktop, so the resource scope is destroyed after it.
    std::optional<TResourceCacheScope> resources;
    std::unique_ptr<CDesktop> desktop;
    if (bars) {
      resources.emplace();
      desktop.reset(MakeWindow<CDesktop>(&osWindow));
      desktop->SetRect(TWinRect{0, 0, 799, 599}, 0, 0);
      g_Desktop = desktop.get();
    }
    auto input = std::make_unique<CVXUserInput>();
    EXPECT_EQ(input->CreateBars(), nullptr);
    EXPECT_EQ(input->GetCmdBar() != nullptr, bars);
    input->AddToSelection(gaul, true);
    input->AddToSelection(gaul2, true);
    for (u32 tick = 0; tick < 60; ++tick) {
      if (tick == 2) {
        EXPECT_EQ(harness.Order(0, gaul, "move", {GAUL_AT.x + 400, GAUL_AT.y + 200}), nullptr);
      }
      if (tick == 20) {
        EXPECT_EQ(harness.Order(0, gaul2, "move", {GAUL_AT.x - 300, GAUL_AT.y}), nullptr);
      }
      // At 150 ms a tick, a 500 ms refresh falls due about every fourth tick. It is dispatched
      // before the tick, so a number drawn from the game's generator would show in the hashes that
      // follow.
      clock.Advance(150);
      heap.DispatchDue(app.GetTime(), 100);
      if (!harness.Tick()) break;
      out.push_back(harness.Hashes());
    }
    if (bars) {
      // Proves that the bars really built buttons; otherwise equal hashes would say nothing.
      EXPECT_GT(input->GetCmdBar()->GetButtonCount(), 0u);
    }
    // The input goes while its desktop still stands, and the global pointer is cleared before the
    // desktop it points to is destroyed.
    input.reset();
    g_Desktop = nullptr;
    desktop.reset();
  }
  move->compiledResearchVerifier = std::move(keptMove);
  stop->compiledGroupVerifier = std::move(keptStop);
  return out;
}

TEST(BarsDeterminism, APlayWithBarsKeepsTheHeadlessHashes) {
  const std::vector<TVXGameHashes> withBars = Play(true);
  const std::vector<TVXGameHashes> headless = Play(false);
  // A play that broke off early has fewer than 60 entries. Equal sizes also keep the index into
  // headless within range.
  ASSERT_EQ(withBars.size(), 60u);
  ASSERT_EQ(headless.size(), withBars.size());
  for (size_t i = 0; i < withBars.size(); ++i) EXPECT_TRUE(withBars[i] == headless[i]) << "tick " << i;
}

}  // namespace
