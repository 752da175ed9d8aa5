// The building queue over the sample game: a warband lodge's training
// orders as icons (only "idle" shows none), the running one's progress bar
// (none without an end time), a click cancelling the second order through
// the command road (its icon gone at once, the list rebuilt two ticks
// later), Ctrl on the first cancelling all last first, a right click never
// cancelling, and nothing during replay playback or once the player is out.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/SyncGameTime.h"
#include "game/buildings/CVXWarehouse.h"
#include "game/commands/TVXCmdInfo.h"
#include "game/modes/TVXGameSettings.h"
#include "game/ui/CVXInterfaceWnd.h"
#include "game/ui/CVXUIBuildingQueue.h"
#include "tests/game/ui/UserInputFixture.h"

namespace user_input_test {
namespace {

class BuildingQueueTest : public UserInputDesktopTest {
 protected:
  void SetUp() override {
    UserInputDesktopTest::SetUp();
    if (HasFatalFailure()) return;
    lodge = Make("GaulBarracks", 0, {GAUL_AT.x + 300, GAUL_AT.y - 400});
    ASSERT_NE(lodge, nullptr);
    // The lodge joins a Gaulish town of the sample map with enough in store
    // to pay for the training.
    CVXSettlement* town = nullptr;
    for (const auto& slot : harness.Map()->GetSettlements()) {
      auto* settlement = ObjectCast<CVXSettlement>(slot.get());
      if (settlement && settlement->GetPlayerIndex() == 0 && settlement->GetWarehouse()) town = settlement;
    }
    ASSERT_NE(town, nullptr);
    town->AddBuilding(lodge->handle);
    town->GetWarehouse()->stock[RESOURCE_GOLD] = 1000;
    town->GetWarehouse()->stock[RESOURCE_FOOD] = 1000;
    town->population = 100;
    train = g_CmdRegistry->FindUICmd("train");
    ASSERT_NE(train, nullptr);
    input->AddToSelection(lodge, true);
    ASSERT_EQ(input->GetSelection().Count(), 1u);
    queue = MakeWindow<CVXUIBuildingQueue>(desktop.get(), &area, WS_VISIBLE);
    queue->iconWidth = 40;
    queue->iconHeight = 40;
    queue->minSpace = 2;
    queue->maxSpace = 4;
    ASSERT_EQ(waitFrame.Create(40, 40, PIXEL_555, nullptr, ROW_TOP_DOWN, 0), nullptr);
    ASSERT_EQ(trainFrame.Create(40, 40, PIXEL_555, nullptr, ROW_TOP_DOWN, 0), nullptr);
    queue->waitFrame = &waitFrame;
    queue->trainFrame = &trainFrame;
  }
  // Queues n training orders behind what the lodge does.
  void Train(i32 n) {
    for (i32 i = 0; i < n; ++i) {
      CVXCmd* command = CVXScriptObj::CreateCommand(lodge, "train", CMDKIND_VOID);
      ASSERT_NE(command, nullptr);
      command->cmd = train;
      if (!lodge->ExecCommand(command, false)) {
        delete command;
        FAIL() << "the lodge refused training " << i;
      }
    }
  }
  std::vector<i32> QueuedIds() const {
    std::vector<i32> out;
    for (const CVXCmd* command : lodge->GetCommands()) {
      if (command->method != "idle") out.push_back(command->id);
    }
    return out;
  }
  std::vector<i32> EntryIds() const {
    std::vector<i32> out;
    for (i32 i = 0; i < queue->GetCount(); ++i) out.push_back(static_cast<i32>(queue->EntryAt(i).words[QUEUE_WORD_CMD_ID]));
    return out;
  }
  void Refresh() {
    TMessage refresh = WindowMessage(nullptr, queue, UIM_PANEL_REFRESH, 0, 0);
    queue->OnMessage(&refresh);
  }
  // The cancels in the pump: target and command id.
  std::vector<std::pair<THandle, i32>> PostedCancels() {
    std::vector<std::pair<THandle, i32>> out;
    for (const auto& command : harness.Game().cmdPump.local.lists[0]) {
      if (const auto* cancel = ObjectCast<CVXCmdCancelCmd>(command.get())) {
        EXPECT_EQ(cancel->player, 0);
        out.emplace_back(cancel->target, cancel->cmdId);
      }
    }
    return out;
  }
  u32 NowTick() { return harness.Game().GetGameTime().tickCount; }

  const TWinRect area{0, 0, 199, 49};
  CVXScriptObj* lodge = nullptr;
  TVXCmdInfo* train = nullptr;
  CVXUIBuildingQueue* queue = nullptr;
  CBitmap waitFrame;
  CBitmap trainFrame;
};

TEST_F(BuildingQueueTest, ShowsTheQueuedOrdersWithTheRunningOnesProgress) {
  // Only "idle": nothing.
  Refresh();
  EXPECT_EQ(queue->GetCount(), 0);
  Train(3);
  // The training starts its progress when its script runs.
  ASSERT_TRUE(harness.TickUntil(40, [&] { return lodge->progressfinishtime != PROGRESS_NONE; }));
  ASSERT_TRUE(harness.Tick());
  Refresh();
  ASSERT_EQ(queue->GetCount(), 3);
  EXPECT_EQ(EntryIds(), QueuedIds());
  const TVXIconEntry& running = queue->EntryAt(0);
  EXPECT_EQ(running.overlay, &trainFrame);
  EXPECT_EQ(running.barMax, 40);
  EXPECT_GT(running.barValue, 0);
  EXPECT_LT(running.barValue, 40);
  EXPECT_EQ(CVXUIBuildingQueue::EntryInfo(running), train);
  for (i32 i = 1; i < 3; ++i) {
    EXPECT_EQ(queue->EntryAt(i).overlay, &waitFrame);
    EXPECT_EQ(queue->EntryAt(i).barMax, ICON_NO_BAR);
  }
  // The running order's times decide the bar.
  struct Case {
    const char* name;
    i32 start;
    i32 end;
    i32 barMax;
  };
  const i32 now = static_cast<i32>(SyncGameTime());
  const Case cases[] = {
      {"no end time", now - 100, PROGRESS_NONE, ICON_NO_BAR},
      {"an end not after the start", now, now, ICON_NO_BAR},
      {"half way", now - 500, now + 500, 40},
      {"past its end: a full bar", now - 900, now - 100, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lodge->progressstarttime = c.start;
    lodge->progressfinishtime = c.end;
    Refresh();
    ASSERT_GT(queue->GetCount(), 0);
    EXPECT_EQ(queue->EntryAt(0).barMax, c.barMax);
    if (c.barMax != ICON_NO_BAR) {
      EXPECT_EQ(queue->EntryAt(0).barValue, c.end > now ? 20 : 40);
    }
  }
  // Another object selected: a unit has no queue.
  input->ClearSelection(true);
  input->AddToSelection(gaul, true);
  TMessage changed = WindowMessage(nullptr, queue, UIM_SELECTION_CHANGED, 0, 0);
  queue->OnMessage(&changed);
  EXPECT_EQ(queue->GetCount(), 0);
}

TEST_F(BuildingQueueTest, ClickCancelsTheSecondThroughTheCommandRoad) {
  Train(3);
  Refresh();
  ASSERT_EQ(queue->GetCount(), 3);
  const std::vector<i32> ids = QueuedIds();
  ASSERT_EQ(ids.size(), 3u);
  queue->OnItemEvent(1, ICON_EVENT_CLICK);
  // The icon goes at once; the lodge hears of it only when the command runs.
  EXPECT_EQ(EntryIds(), (std::vector<i32>{ids[0], ids[2]}));
  EXPECT_EQ(PostedCancels(), (std::vector<std::pair<THandle, i32>>{{lodge->handle, ids[1]}}));
  EXPECT_EQ(QueuedIds(), ids);
  EXPECT_EQ(queue->GetNextRefreshTick(), NowTick() + QUEUE_CANCEL_TICKS);
  // A refresh before then leaves the list as the click left it.
  Refresh();
  EXPECT_EQ(queue->GetCount(), 2);
  RunPosted();
  EXPECT_EQ(QueuedIds(), (std::vector<i32>{ids[0], ids[2]}));
  while (NowTick() < queue->GetNextRefreshTick()) ASSERT_TRUE(harness.Tick());
  Refresh();
  EXPECT_EQ(EntryIds(), QueuedIds());
}

TEST_F(BuildingQueueTest, CtrlOnTheFirstCancelsAllLastFirst) {
  Train(3);
  Refresh();
  const std::vector<i32> ids = QueuedIds();
  ASSERT_EQ(queue->GetCount(), 3);
  // Through the pointer, as the desktop hands the click on.
  app.keysDown[VKEY_CONTROL] = true;
  const TWinPoint first{10, 20};
  queue->OnMouse(UIM_LBUTTONDOWN, &first);
  queue->OnMouse(UIM_LBUTTONUP, &first);
  app.keysDown[VKEY_CONTROL] = false;
  EXPECT_EQ(queue->GetCount(), 0);
  const THandle h = lodge->handle;
  EXPECT_EQ(PostedCancels(), (std::vector<std::pair<THandle, i32>>{{h, ids[2]}, {h, ids[1]}, {h, ids[0]}}));
  RunPosted();
  EXPECT_TRUE(QueuedIds().empty());
}

TEST_F(BuildingQueueTest, ClicksThatCancelNothing) {
  struct Case {
    const char* name;
    i32 index;
    i32 kind;
    bool replay;
    i32 status;
  };
  const Case cases[] = {
      {"hover", 1, ICON_EVENT_HOVER, false, PLAYER_STATUS_PLAYING},
      {"right click: help, no cancel", 1, ICON_EVENT_RIGHT_CLICK, false, PLAYER_STATUS_PLAYING},
      {"past the entries", 3, ICON_EVENT_CLICK, false, PLAYER_STATUS_PLAYING},
      {"replay playback", 1, ICON_EVENT_CLICK, true, PLAYER_STATUS_PLAYING},
      {"replay playback, Ctrl", 0, ICON_EVENT_CTRL_CLICK, true, PLAYER_STATUS_PLAYING},
      {"the local player is out", 1, ICON_EVENT_CLICK, false, PLAYER_STATUS_NONE},
  };
  Train(3);
  Refresh();
  ASSERT_EQ(queue->GetCount(), 3);
  CVXPlayer* local = harness.Game().GetLocalPlayer();
  ASSERT_NE(local, nullptr);
  const i32 status = local->status;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<TVXBasicGameSettings> settings;
    if (c.replay) {
      auto replay = std::make_unique<TVXGameSingleSettings>();
      replay->playdemo = 1;
      settings = std::move(replay);
      std::swap(settings, g_GameSettings);
    }
    local->status = c.status;
    queue->OnItemEvent(c.index, c.kind);
    local->status = status;
    if (c.replay) std::swap(settings, g_GameSettings);
    EXPECT_EQ(queue->GetCount(), 3);
    EXPECT_TRUE(PostedCancels().empty());
  }
}

TEST_F(BuildingQueueTest, ThePeoplesInfoBarShowsALodgesTraining) {
  CVXInterfaceWnd* bar = input->GetInfoBar();
  ASSERT_NE(bar, nullptr);
  CVXUIBuildingQueue* shown = nullptr;
  for (CWindow* child = bar->GetFirstChild(); child; child = child->GetNextSibling()) {
    if (auto* found = ObjectCast<CVXUIBuildingQueue>(child)) shown = found;
  }
  ASSERT_NE(shown, nullptr) << "the info bar has no building queue";
  ASSERT_NE(shown->waitFrame, nullptr);
  ASSERT_NE(shown->trainFrame, nullptr);
  Train(2);
  TMessage changed = WindowMessage(nullptr, shown, UIM_SELECTION_CHANGED, 0, 0);
  shown->OnMessage(&changed);
  EXPECT_EQ(shown->GetCount(), 2);
  EXPECT_EQ(shown->GetStyle() & UIS_INACTIVE, 0u);
  // A unit's class has no queue: the control hides and takes no clicks.
  input->ClearSelection(true);
  input->AddToSelection(gaul, true);
  changed = WindowMessage(nullptr, shown, UIM_SELECTION_CHANGED, 0, 0);
  shown->OnMessage(&changed);
  EXPECT_EQ(shown->GetCount(), 0);
  EXPECT_NE(shown->GetStyle() & UIS_INACTIVE, 0u);
}

}  // namespace
}  // namespace user_input_test
