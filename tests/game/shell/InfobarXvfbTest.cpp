// The info bar on a real X display, in the program's own run of the sample
// game: a hero with his army, a mule of gold, nothing and a hall training two
// fighters are selected in turn (the hero by an SDL click, the others
// through the input, the training by clicks on its button), and each shows
// its own panel: the holder's groups or the queue in
// the combiner's place, the lines of the selection's class, the wagon's load,
// "Nothing selected". The window's picture of each step is kept as
// "<build>/tests/screens/infobar_<step>.bmp".

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/core/CVXLanguage.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXSettlement.h"
#include "game/buildings/CVXWagon.h"
#include "game/buildings/CVXWarehouse.h"
#include "game/commands/TVXCmdInfo.h"
#include "game/modes/CVXGame.h"
#include "game/modes/GameFolder.h"
#include "game/modes/GameShell.h"
#include "game/objects/CVXCmd.h"
#include "game/objects/CVXHero.h"
#include "game/services/CVXPlayer.h"
#include "game/shell/MainLoop.h"
#include "game/shell/ShellServices.h"
#include "game/ui/CVXCmdInterface.h"
#include "game/ui/CVXInterfaceWnd.h"
#include "game/ui/CVXUIBuildingQueue.h"
#include "game/ui/CVXUIHolder.h"
#include "game/ui/CVXUserInput.h"
#include "game/ui/GameView.h"
#include "game/ui/InfobarControls.h"
#include "tests/game/shell/GameMenuXvfb.h"
#include "tests/game/shell/GameViewFixture.h"
#include "zovm/gfx/CResourceLoader.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// The test is a list of steps, each a lambda asked pass after pass until it returns true, which
// PlayViewSteps plays in order against one view. The steps share locals: handles made or found in
// one step are used by later ones, so their order matters, and wait counts passes within a step,
// being zeroed through the callback given to the runner. The helpers before the test look up
// controls among the info bar's child windows, by type or by interface entry, so the checks
// compare what the bar itself holds.
constexpr u32 INFOBAR_RUN_PASS_LIMIT = 2000;
constexpr u32 INFOBAR_PASS_REST_MS = 10;

// The members live as long as the fixture, so the shell registration outlasts the locals of the
// test body, the view and services among them.
class InfobarXvfbTest : public SampleGameXvfbFixture {
 protected:
  void Screenshot(const std::string& name) const { screenshots.Take(name); }

  const TWindowScreenshots screenshots{"infobar_"};
  const TServiceRegistration<IVXGameShell> shellForGame{g_GameShell, ShellForGame()};
};

// The info bar's controls of one kind, top to bottom.
template <typename T>
std::vector<T*> InfobarControlsOf(CVXUserInput* input) {
  // Walks the bar's direct children in sibling order; controls nested deeper are not found.
  // Without an input or a bar the list is empty, so callers need no check of their own.
  std::vector<T*> out;
  CVXInterfaceWnd* bar = input ? input->GetInfoBar() : nullptr;
  for (CWindow* child = bar ? bar->GetFirstChild() : nullptr; child; child = child->GetNextSibling()) {
    if (auto* found = ObjectCast<T>(child)) out.push_back(found);
  }
  return out;
}

// The first control of the kind, or null when the bar has none.
template <typename T>
T* InfobarControlOf(CVXUserInput* input) {
  const std::vector<T*> all = InfobarControlsOf<T>(input);
  return all.empty() ? nullptr : all.front();
}

// The text of the line of interface entry index, as the bar paints it.
std::string InfobarLine(CVXUserInput* input, i32 index) {
  // The first control with the wanted entry index decides. Its text is brought up to date here, so
  // the answer does not depend on when the bar was last painted. A failing GetText gives an empty
  // string, which stays distinct from "<no line>", the answer when no control has that index.
  for (CVXUIInfobarText* text : InfobarControlsOf<CVXUIInfobarText>(input)) {
    if (text->condition.entryIndex != index) continue;
    text->UpdateText();
    char shown[256] = {};
    return text->GetText(shown, sizeof shown) ? std::string() : std::string(shown);
  }
  return "<no line>";
}

// The row lies in the combiner's place and shows count entries there.
bool InfobarRowInPlace(CVXUserInput* input, const CVXUIIconList* row, i32 count) {
  // The row may be narrower than the combiner but must not stick out on either side, and both must
  // share the top edge. With the combiner from 100 to 300, a row from 100 to 180 passes and one
  // from 100 to 310 does not. Heights are not compared.
  const CVXUICombiner* combiner = InfobarControlOf<CVXUICombiner>(input);
  if (!combiner || !row || row->GetCount() != count) return false;
  TWinRect place;
  TWinRect r;
  combiner->GetRect(&place);
  row->GetRect(&r);
  return !r.IsEmpty() && r.left >= place.left && r.right <= place.right && r.top == place.top;
}

void InfobarCentreOn(TPoint map) {
  // CenterView is given screen coordinates, so the map point has to be projected first.
  const TPoint centre = CVXVisibleManager::MapToScreen(map.x, map.y);
  g_VisibleManager->CenterView(centre.x, centre.y);
}

TEST_F(InfobarXvfbTest, EachSelectionShowsItsPanel) {
#if defined(__SANITIZE_ADDRESS__)
  // LeakSanitizer ignores what this thread allocates while the object lives. It stands first so
  // that it covers everything the test sets up after it.
  __lsan::ScopedDisabler outsideLibraries;
#endif
  // Locals are destroyed in reverse order: the view goes first, then the services, and the
  // resource cache last.
  TResourceCacheScope cache;
  CMainLoopServices services(CMainLoopServices::TOptions{});
  CGameView view(TGameViewOptions{});
  ASSERT_EQ(LoadGameSettingsXml("data/settings.xml", g_GameSettings), nullptr);
  ASSERT_EQ(StartGameFromSettings(), nullptr);
  // The program's language: the lines format through the game's table.
  CVXLanguage language;
  // The expected lines below are English text, such as "Nothing selected", so the table has to be
  // loaded before any step reads a line.
  ASSERT_TRUE(language.SetLanguage("English"));
  ASSERT_NE(g_GameTranslationTable, nullptr);

  u32 wait = 0;
  u32 clicks = 0;
  THandle hero = HANDLE_NONE;
  THandle hall = HANDLE_NONE;
  THandle cart = HANDLE_NONE;
  CVXUserInput* input = nullptr;
  // Clicks on passes 1, 11, 21 and so on of a step, provided the caller raises wait first, so a
  // click that had no effect is tried again. The window point is worked out anew each time, as the
  // object or the view may have moved. True once the selection is exactly this one object.
  const auto clickOn = [&](THandle handle) {
    if (wait % 10 == 1) {
      const TPoint at = MapViewWindowPoint(ScriptObjOfHandle(handle)->GetPos());
      ClickProgramAt(at.x, at.y);
    }
    return input->GetSelection().GetHandles() == std::vector<THandle>{handle};
  };
  // Counts the hall's commands whose name starts with "train"; rfind with position 0 can match
  // only at the start. While there is no hall object the count is 0.
  const auto trainings = [&] {
    size_t n = 0;
    const CVXScriptObj* object = ScriptObjOfHandle(hall);
    for (const CVXCmd* command : object ? object->GetCommands() : std::deque<CVXCmd*>{}) {
      if (command->cmd && command->cmd->name.rfind("train", 0) == 0) ++n;
    }
    return n;
  };
  std::vector<TViewStep> steps = {
      {"the sample's intro is over", SAMPLE_INTRO_PASSES, [] { return SampleIntroOver(); }},
      {"the game starts; a hero with an army of two classes and a mule of gold stand on open ground", 60,
       [&] {
         // Set here for all later steps, which use input without checking it for null.
         input = view.UserInput();
         const CVXPlayer* local = g_Game ? g_Game->GetLocalPlayer() : nullptr;
         if (!local || !g_Game->GetGameTimeNow() || !input || !input->GetInfoBar()) return false;
         CVXHero* leader = MakeLocalHeroWithArmy(nullptr);
         if (!leader) return false;
         hero = leader->handle;
         const TPoint spot = leader->GetPos();
         // The mule stands apart from the hero, 260 to one side. Its cargo of 60 gold is what the
         // later step expects to read as "Gold 60" under the class "WagonGold".
         auto* wagon = ObjectCast<CVXWagon>(MakeScriptObjAt("Trader", local->ID, {spot.x + 260, spot.y - 60}));
         if (!wagon) return false;
         wagon->SetCargo(RESOURCE_GOLD, 60);
         cart = wagon->handle;
         return true;
       }},
      {"a click selects the hero: his army's groups in the combiner's place", 80,
       [&] {
         ++wait;
         if (!clickOn(hero)) return false;
         // The army has two classes, so the holder shows two entries. The step also holds on until
         // pass 20, even when the row appears sooner, before it reads the lines and takes the
         // picture.
         if (!InfobarRowInPlace(input, InfobarControlOf<CVXUIHolder>(input), 2) || wait < 20) return false;
         EXPECT_EQ(input->GetSelectionClass()->name.rfind("Hero", 0) == std::string::npos, true);
         // Only the start of the line is fixed, so the hero's level may be any number; the whole
         // line is printed on failure.
         EXPECT_EQ(InfobarLine(input, 0).rfind("Level ", 0), 0u) << InfobarLine(input, 0);
         Screenshot("1_hero");
         return true;
       }},
      {"the mule of gold is selected: its load and loyalty", 80,
       [&] {
         // The selection is changed on the first pass alone; the later passes leave it be and wait
         // for the bar to follow.
         if (++wait == 1) {
           InfobarCentreOn(ScriptObjOfHandle(cart)->GetPos());
           input->ClearSelection(true);
           input->AddToSelection(ScriptObjOfHandle(cart), true);
         }
         if (input->GetSelection().GetHandles() != std::vector<THandle>{cart} || wait < 20) return false;
         EXPECT_EQ(input->GetSelectionClass()->name, "WagonGold");
         EXPECT_EQ(InfobarLine(input, 0), "Gold 60");
         EXPECT_EQ(InfobarLine(input, 1).rfind("Loyalty ", 0), 0u) << InfobarLine(input, 1);
         // The holder control is still there for a wagon but has no entries, unlike the two groups
         // of the step before.
         EXPECT_EQ(InfobarControlOf<CVXUIHolder>(input)->GetCount(), 0);
         Screenshot("2_wagon");
         return true;
       }},
      {"nothing selected: the empty selection's line", 80,
       [&] {
         if (++wait == 1) input->ClearSelection(true);
         if (input->GetSelection().Count() != 0 || wait < 20) return false;
         // An empty selection has a class of its own, and the bar's line comes from it.
         EXPECT_EQ(input->GetSelectionClass()->name, "Empty");
         EXPECT_EQ(InfobarLine(input, 0), "Nothing selected");
         Screenshot("3_empty");
         return true;
       }},
      {"a hall of the local player's is in view", 20,
       [&] {
         CVXBuilding* found = CentreOnALocalHall();
         if (!found) return false;
         hall = found->handle;
         CVXSettlement* town = found->GetSettlement();
         // Stocks the settlement so that gold, food or people do not run short for the two
         // trainings; max leaves a larger population as it is.
         town->GetWarehouse()->stock[RESOURCE_GOLD] = 500;
         town->GetWarehouse()->stock[RESOURCE_FOOD] = 500;
         town->population = std::max(town->population, 50);
         return true;
       }},
      {"the hall is selected", 80,
       [&] {
         if (++wait == 1) {
           input->ClearSelection(true);
           input->AddToSelection(ScriptObjOfHandle(hall), true);
         }
         // The button must be there too, because the next step clicks it.
         return input->GetSelection().GetHandles() == std::vector<THandle>{hall} &&
                CommandButton(input->GetCmdBar(), "train") != nullptr;
       }},
      {"two clicks on the training button queue two fighters", 200,
       [&] {
         if (trainings() >= 2) return true;
         // One click at a time: the next is due once the earlier one shows up as a training. At 0
         // clicks and 0 trainings, the sixth pass clicks; at 1 and 0 the step waits; at 1 and 1
         // six more passes lead to the second click. A click that fails is not counted and is
         // tried again after another six passes.
         if (clicks <= trainings() && clicks < 2 && ++wait > 5) {
           if (ClickProgramControl(CommandButton(input->GetCmdBar(), "train"))) ++clicks;
           wait = 0;
         }
         return false;
       }},
      {"the queue shows them in the combiner's place, with the settlement's lines", 80,
       [&] {
         // Here wait goes up only on passes where the row is already in place, so the 20 passes
         // run from its appearance and not from the start of the step.
         if (!InfobarRowInPlace(input, InfobarControlOf<CVXUIBuildingQueue>(input), 2) || ++wait < 20) return false;
         EXPECT_EQ(InfobarLine(input, 0).rfind("Gold ", 0), 0u) << InfobarLine(input, 0);
         EXPECT_EQ(InfobarLine(input, 2).rfind("Population ", 0), 0u) << InfobarLine(input, 2);
         Screenshot("4_queue");
         return true;
       }},
  };

  // The intro is the first step of the same run, so its passes are added to the limit.
  PlayViewSteps(view, steps, INFOBAR_RUN_PASS_LIMIT + SAMPLE_INTRO_PASSES, INFOBAR_PASS_REST_MS, screenshots,
                [&] { wait = 0; });
}

}  // namespace
