// The info bar's building queue on a real X display, in the program's own
// run of the sample game and driven by SDL events only: a click selects a
// hall of the local player's, three clicks on its training button queue three
// fighters, the queue shows them (the running one with its progress), and a
// click on the second icon cancels that training through the game, which
// then keeps the first and the third. The window's picture of every step is
// kept as "<build>/tests/screens/queue_<step>.bmp".

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/world/CVXScriptClass.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXSettlement.h"
#include "game/buildings/CVXWarehouse.h"
#include "game/commands/TVXCmdInfo.h"
#include "game/modes/CVXGame.h"
#include "game/modes/GameFolder.h"
#include "game/modes/GameShell.h"
#include "game/objects/CVXCmd.h"
#include "game/services/CVXPlayer.h"
#include "game/shell/MainLoop.h"
#include "game/shell/ShellServices.h"
#include "game/ui/CVXCmdInterface.h"
#include "game/ui/CVXInterfaceWnd.h"
#include "game/ui/CVXUIBuildingQueue.h"
#include "game/ui/CVXUserInput.h"
#include "game/ui/GameView.h"
#include "tests/game/shell/GameMenuXvfb.h"
#include "tests/game/shell/GameViewFixture.h"
#include "zovm/gfx/CResourceLoader.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

constexpr u32 QUEUE_RUN_PASS_LIMIT = 1500;
constexpr u32 QUEUE_PASS_REST_MS = 10;

class QueueXvfbTest : public SampleGameXvfbFixture {
 protected:
  void Screenshot(const std::string& name) const { screenshots.Take(name); }

  const TWindowScreenshots screenshots{"queue_"};
  const TServiceRegistration<IVXGameShell> shellForGame{g_GameShell, ShellForGame()};
};

CVXUIBuildingQueue* QueueOf(CVXInterfaceWnd* infoBar) {
  for (CWindow* child = infoBar ? infoBar->GetFirstChild() : nullptr; child; child = child->GetNextSibling()) {
    if (auto* queue = ObjectCast<CVXUIBuildingQueue>(child)) return queue;
  }
  return nullptr;
}

std::vector<i32> TrainingIds(const CVXScriptObj* object) {
  std::vector<i32> ids;
  for (const CVXCmd* command : object ? object->GetCommands() : std::deque<CVXCmd*>{}) {
    if (command->cmd && command->cmd->name.rfind("train", 0) == 0) ids.push_back(command->id);
  }
  return ids;
}

TEST_F(QueueXvfbTest, ATrainingIsCancelledByAClickOnItsIcon) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler outsideLibraries;
#endif
  TResourceCacheScope cache;
  CMainLoopServices services(CMainLoopServices::TOptions{});
  CGameView view(TGameViewOptions{});
  ASSERT_EQ(LoadGameSettingsXml("data/settings.xml", g_GameSettings), nullptr);
  ASSERT_EQ(StartGameFromSettings(), nullptr);

  THandle hall = HANDLE_NONE;
  u32 wait = 0;
  u32 clicks = 0;
  std::vector<i32> queued;
  CVXUserInput* input = nullptr;
  const auto bar = [&] { return input ? input->GetCmdBar() : nullptr; };
  const auto queue = [&] { return input ? QueueOf(input->GetInfoBar()) : nullptr; };
  std::vector<TViewStep> steps = {
      {"the sample's intro is over", SAMPLE_INTRO_PASSES, [] { return SampleIntroOver(); }},
      {"the game starts with a hall of the local player's", 60,
       [&] {
         input = view.UserInput();
         if (!g_Game || !g_Game->GetGameTimeNow() || !input || !bar() || !queue()) return false;
         CVXBuilding* found = CentreOnALocalHall();
         if (!found) return false;
         hall = found->handle;
         // Enough in store for three fighters, whatever the map starts with.
         CVXSettlement* town = found->GetSettlement();
         town->GetWarehouse()->stock[RESOURCE_GOLD] = 500;
         town->GetWarehouse()->stock[RESOURCE_FOOD] = 500;
         town->population = std::max(town->population, 50);
         return true;
       }},
      {"a click selects the hall and shows its training", 40,
       [&] {
         if (!wait++) {
           const TPoint at = MapViewWindowPoint(ScriptObjOfHandle(hall)->GetPos());
           ClickProgramAt(at.x, at.y);
         }
         return input->GetSelection().GetHandles() == std::vector<THandle>{hall} && CommandButton(bar(), "train");
       }},
      {"three clicks on the training button queue three fighters", 200,
       [&] {
         if (TrainingIds(ScriptObjOfHandle(hall)).size() >= 3) return true;
         // One click at a time, each after the one before has reached the hall.
         if (clicks <= TrainingIds(ScriptObjOfHandle(hall)).size() && clicks < 3 && ++wait > 5) {
           if (ClickProgramControl(CommandButton(bar(), "train"))) ++clicks;
           wait = 0;
         }
         return false;
       }},
      {"the queue shows them, the first with its progress", 60,
       [&] {
         queued = TrainingIds(ScriptObjOfHandle(hall));
         if (queue()->GetCount() != 3) return false;
         if (queue()->EntryAt(0).barMax == ICON_NO_BAR || queue()->EntryAt(0).barValue <= 0) return false;
         EXPECT_EQ(queue()->EntryAt(0).overlay, queue()->trainFrame);
         EXPECT_EQ(queue()->EntryAt(1).words[QUEUE_WORD_CMD_ID], static_cast<u32>(queued[1]));
         Screenshot("1_training");
         return true;
       }},
      {"a click on the second icon cancels it in the game", 60,
       [&] {
         if (!wait++) {
           TWinRect r;
           queue()->GetRect(&r);
           const TVXIconLayout layout = CVXUIIconList::Layout(r, 3, queue()->iconWidth, queue()->minSpace,
                                                              queue()->maxSpace);
           const TWinPoint at{static_cast<i16>(r.left + layout.step + queue()->iconWidth / 2),
                              static_cast<i16>(r.top + queue()->iconY + queue()->iconHeight / 2)};
           EXPECT_EQ(queue()->HitEntry(at), 1);
           ClickProgramAt(at.x, at.y);
         }
         const std::vector<i32> now = TrainingIds(ScriptObjOfHandle(hall));
         // The first may have finished meanwhile; the second must be gone, the third kept.
         if (std::find(now.begin(), now.end(), queued[1]) != now.end()) return false;
         EXPECT_NE(std::find(now.begin(), now.end(), queued[2]), now.end());
         return true;
       }},
      {"the queue follows the hall", 40,
       [&] {
         if (++wait < 10 || queue()->GetCount() != static_cast<i32>(TrainingIds(ScriptObjOfHandle(hall)).size())) {
           return false;
         }
         Screenshot("2_cancelled");
         return true;
       }},
  };

  PlayViewSteps(view, steps, QUEUE_RUN_PASS_LIMIT + SAMPLE_INTRO_PASSES, QUEUE_PASS_REST_MS, screenshots,
                [&] { wait = 0; });
}

}  // namespace
