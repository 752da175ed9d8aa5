// The local player's selection reaches the game only as the selection
// commands, filter, then remove and add: a game whose selection goes through
// the user input (its pending, hovered and current selections scrambled
// between the sends) and a game fed those commands alone, with the same
// orders, keep the same hash words at every tick; a game fed other
// selection commands does not.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/render/CVXFog.h"
#include "engine/render/CVXVisibleManager.h"
#include "game/commands/CCmdRegistry.h"
#include "game/commands/CVXCmdBase.h"
#include "game/commands/TVXTickLog.h"
#include "game/modes/CVXGame.h"
#include "game/objects/CVXScriptObj.h"
#include "game/services/CVXPlayer.h"
#include "game/ui/CVXUserInput.h"
#include "tests/game/harness/HarnessRun.h"
#include "tests/harness/GameHarness.h"

namespace {

constexpr u32 ROAD_TICKS = 40;
// The ticks before which the Gauls give an order, and where to.
constexpr u32 ROAD_FIRST_ORDER = 2;
constexpr u32 ROAD_SECOND_ORDER = 10;
constexpr u32 ROAD_THIRD_ORDER = 20;
constexpr TPoint ROAD_FIRST_TO{6600, 7400};
constexpr TPoint ROAD_SECOND_TO{5800, 7300};
constexpr TPoint ROAD_THIRD_TO{6200, 6800};

// How a run's selection reaches the game.
enum class ERoad {
  INPUT,        // the user input's selection and SyncSelection
  COMMANDS,     // the selection commands the input sends, posted by hand
  NO_SWITCH,    // as COMMANDS, but the second order keeps the first selection
};

class SelectionRoadHarnessTest : public ::testing::Test {
 public:
  // The hash words after every tick of a run.
  std::vector<TVXGameHashes> Run(ERoad road) {
    std::vector<TVXGameHashes> words;
    CGameHarness harness;
    const TErrorId started = harness.Start();
    EXPECT_EQ(started, nullptr) << started;
    if (started) return words;
    CVXGameSingle& game = harness.Game();
    auto make = [&](const char* className, i32 player, TPoint at) {
      return harness.Make(className, player, harness_run::FreePlace(harness.Map(), at, 12));
    };
    CVXScriptObj* first = make("GaulSlinger", 0, {6200, 7000});
    CVXScriptObj* second = make("GaulSlinger", 0, {6320, 7000});
    CVXScriptObj* third = make("GaulAxeman", 0, {6440, 7000});
    CVXScriptObj* spare = make("GaulAxeman", 0, {6200, 7150});
    CVXScriptObj* roman = make("RomanLegionary", 1, {6500, 7200});
    EXPECT_TRUE(first && second && third && spare && roman);
    if (!first || !second || !third || !spare || !roman) return words;
    const TVXCmdInfo* move = g_CmdRegistry->FindUICmd("move");
    EXPECT_NE(move, nullptr);

    std::unique_ptr<CVXVisibleManager> view;
    std::unique_ptr<CVXUserInput> input;
    if (road == ERoad::INPUT) {
      // A view over the units, the fog lifted: the input selects what the
      // player sees.
      view = std::make_unique<CVXVisibleManager>();
      const TPoint centre = CVXVisibleManager::MapToScreen(6300, 7000);
      view->SetViewRect(TRect{centre.x - 400, centre.y - 300, centre.x + 399, centre.y + 299});
      if (g_Fog) {
        g_Fog->Hide();
        g_Fog->RefreshFogHidden();
      }
      input = std::make_unique<CVXUserInput>();
    }
    auto post = [&](TCmdPtr command) {
      command->Init(0);
      EXPECT_EQ(game.PostCommand(std::move(command)), nullptr);
    };
    auto order = [&](TPoint to) {
      auto command = std::make_unique<CVXCmdUI>();
      command->info = const_cast<TVXCmdInfo*>(move);
      command->x = to.x;
      command->y = to.y;
      command->replace = 1;
      post(std::move(command));
    };
    auto selectionCommands = [&](std::vector<THandle> removed, std::vector<THandle> added) {
      post(std::make_unique<CVXCmdSelFilter>());
      if (!removed.empty()) {
        auto remove = std::make_unique<CVXCmdSelRemove>();
        remove->handles = std::move(removed);
        post(std::move(remove));
      }
      if (!added.empty()) {
        auto add = std::make_unique<CVXCmdSelAdd>();
        add->handles = std::move(added);
        post(std::move(add));
      }
    };
    // What only the input holds: it changes between the sends and must
    // never show in the game.
    auto scramble = [&](u32 tick) {
      if (!input) return;
      if (tick % 2) {
        input->ClearCurrentSelection();
        input->ApplySelection(0);
      }
      if (tick % 3 == 0) {
        input->AddToSelection(roman, false);
        input->AddToSelection(spare, true);
        input->RemoveFromSelection(spare, false);
      }
    };

    for (u32 tick = 1; tick <= ROAD_TICKS; ++tick) {
      if (tick == ROAD_FIRST_ORDER) {
        if (input) {
          input->AddToSelection(first, false);
          input->AddToSelection(second, true);
          input->SyncSelection();
        } else {
          selectionCommands({}, {first->handle, second->handle});
        }
        order(ROAD_FIRST_TO);
      } else if (tick == ROAD_SECOND_ORDER) {
        if (input) {
          input->RemoveFromSelection(first, false);
          input->AddToSelection(third, false);
          input->SyncSelection();
        } else if (road == ERoad::COMMANDS) {
          selectionCommands({first->handle}, {third->handle});
        } else {
          selectionCommands({}, {});
        }
        order(ROAD_SECOND_TO);
      } else if (tick == ROAD_THIRD_ORDER) {
        if (input) {
          input->SyncSelection();
        } else {
          selectionCommands({}, {});
        }
        order(ROAD_THIRD_TO);
      } else {
        scramble(tick);
      }
      EXPECT_TRUE(harness.Tick()) << tick;
      words.push_back(harness.Hashes());
    }
    const CVXPlayer& gauls = *game.GetPlayer(0);
    finalSelection = gauls.selection.GetHandles();
    expectedSelection = road == ERoad::NO_SWITCH ? std::vector<THandle>{first->handle, second->handle}
                                                 : std::vector<THandle>{second->handle, third->handle};
    return words;
  }

  std::vector<THandle> finalSelection;
  std::vector<THandle> expectedSelection;
};

TEST_F(SelectionRoadHarnessTest, TheInputsSelectionIsOnlyItsCommands) {
  const std::vector<TVXGameHashes> throughInput = Run(ERoad::INPUT);
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(finalSelection, expectedSelection);
  const std::vector<TVXGameHashes> byCommands = Run(ERoad::COMMANDS);
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(finalSelection, expectedSelection);
  ASSERT_EQ(throughInput.size(), byCommands.size());
  for (std::size_t tick = 0; tick < throughInput.size(); ++tick) {
    EXPECT_EQ(throughInput[tick], byCommands[tick]) << "tick " << tick + 1;
  }
  // The words see the selection: the second order given to the first
  // selection moves other units.
  const std::vector<TVXGameHashes> unswitched = Run(ERoad::NO_SWITCH);
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(finalSelection, expectedSelection);
  EXPECT_NE(unswitched.back(), byCommands.back());
}

// The commands of player 0 of one tick record, by kind, each selection
// command with its handles.
std::vector<std::string> Describe(const TVXTickRecord& record) {
  std::vector<std::string> out;
  auto handles = [](const std::vector<THandle>& list) {
    std::string text;
    for (THandle handle : list) text += " " + std::to_string(handle);
    return text;
  };
  for (const TCmdPtr& command : record.tick.lists[0]) {
    if (ObjectCast<CVXCmdSelFilter>(command.get())) {
      out.push_back("filter");
    } else if (auto* remove = ObjectCast<CVXCmdSelRemove>(command.get())) {
      out.push_back("remove" + handles(remove->handles));
    } else if (auto* add = ObjectCast<CVXCmdSelAdd>(command.get())) {
      out.push_back("add" + handles(add->handles));
    } else if (auto* shortcut = ObjectCast<CVXCmdSelShortcut>(command.get())) {
      out.push_back("recall " + std::to_string(shortcut->number));
    } else if (auto* assign = ObjectCast<CVXCmdSelSetNum>(command.get())) {
      out.push_back("assign " + std::to_string(assign->number));
    } else {
      out.push_back("other");
    }
  }
  return out;
}

// Ticks until the commands posted run (a few ticks at most): those of
// player 0 in the tick that ran them.
std::vector<std::string> RunPosted(CGameHarness& harness) {
  const std::vector<TVXTickRecord>& records = harness.Game().tickLog.records;
  const std::size_t before = records.size();
  for (int n = 0; n < 5 && harness.Tick(); ++n) {
    for (std::size_t r = before; r < records.size(); ++r) {
      if (!records[r].tick.lists[0].empty()) return Describe(records[r]);
    }
  }
  return {};
}

// Control groups through the input: assigning sends the selection first;
// recalling an empty group succeeds and sends the recall; a group of a
// looked-at foreign unit cannot be commanded: the selection commands go,
// the recall does not, and nothing stays selected.
TEST(SelectionGroupsHarnessTest, GroupsGoThroughTheSelectionCommands) {
  CGameHarness harness;
  ASSERT_EQ(harness.Start(), nullptr);
  CVXGameSingle& game = harness.Game();
  auto make = [&](const char* className, i32 player, TPoint at) {
    return harness.Make(className, player, harness_run::FreePlace(harness.Map(), at, 12));
  };
  CVXScriptObj* first = make("GaulSlinger", 0, {6200, 7000});
  CVXScriptObj* second = make("GaulSlinger", 0, {6320, 7000});
  CVXScriptObj* roman = make("RomanLegionary", 1, {6500, 7200});
  ASSERT_TRUE(first && second && roman);
  auto view = std::make_unique<CVXVisibleManager>();
  const TPoint centre = CVXVisibleManager::MapToScreen(6300, 7000);
  view->SetViewRect(TRect{centre.x - 400, centre.y - 300, centre.x + 399, centre.y + 299});
  if (g_Fog) {
    g_Fog->Hide();
    g_Fog->RefreshFogHidden();
  }
  auto input = std::make_unique<CVXUserInput>();
  CVXPlayer& gauls = *game.GetPlayer(0);
  const std::string both = " " + std::to_string(first->handle) + " " + std::to_string(second->handle);

  input->AddToSelection(first, false);
  input->AddToSelection(second, true);
  input->AssignSelectionGroup(2);
  EXPECT_EQ(RunPosted(harness), (std::vector<std::string>{"filter", "add" + both, "assign 2"}));
  EXPECT_EQ(gauls.GetControlGroup(2)->GetHandles(), (std::vector<THandle>{first->handle, second->handle}));

  EXPECT_TRUE(input->RecallSelectionGroup(7, false));
  EXPECT_EQ(RunPosted(harness), (std::vector<std::string>{"filter", "remove" + both, "recall 7"}));
  EXPECT_EQ(gauls.selection.Count(), 0u);

  EXPECT_TRUE(input->RecallSelectionGroup(2, true));
  EXPECT_EQ(RunPosted(harness), (std::vector<std::string>{"filter", "recall 2"}));
  EXPECT_EQ(gauls.selection.GetHandles(), (std::vector<THandle>{first->handle, second->handle}));
  // The input's sent selection is the group already: the next send adds
  // nothing.
  input->SyncSelection();
  EXPECT_EQ(RunPosted(harness), (std::vector<std::string>{"filter"}));

  gauls.GetControlGroup(5)->Add(roman->handle);
  ASSERT_EQ(gauls.GetControlGroup(5)->control, 0);
  EXPECT_FALSE(input->RecallSelectionGroup(5, false));
  EXPECT_EQ(RunPosted(harness), (std::vector<std::string>{"filter", "remove" + both}));
  EXPECT_EQ(gauls.selection.Count(), 0u);
  EXPECT_EQ(input->GetSelection().Count(), 0u);
}

}  // namespace
