// The info bar's inventory on a real X display, in the program's own run of
// the sample game and driven by SDL events only: a unit's sword shown in the
// inventory, dragged onto another unit (which walks over and takes it), then
// dragged from that unit onto open ground (where it lands in a chest). The
// window's picture of every step is kept as
// "<build>/tests/screens/inventory_<step>.bmp".

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/world/CVXMap.h"
#include "game/buildings/CVXItem.h"
#include "game/modes/CVXGame.h"
#include "game/modes/GameFolder.h"
#include "game/modes/GameShell.h"
#include "game/modes/TVXGameSettings.h"
#include "game/objects/CVXItemHolder.h"
#include "game/services/CVXPlayer.h"
#include "game/shell/MainLoop.h"
#include "game/shell/ShellServices.h"
#include "game/ui/CVXInterfaceWnd.h"
#include "game/ui/CVXUIInventory.h"
#include "game/ui/CVXUserInput.h"
#include "game/ui/GameView.h"
#include "tests/game/shell/GameMenuXvfb.h"
#include "tests/game/shell/GameViewFixture.h"
#include "zovm/gfx/CResourceLoader.h"
#include "zovm/ui/CDragManager.h"
#include "game/shell/OSApp.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// One sword is followed by its handle through three owners: the carrier, the taker and the chest
// on the ground. The steps are polled in order and share the handles, the drop point and wait,
// which counts passes and is zeroed through the callback given to RunViewSteps. A drag is split
// over two steps, DragProgram leaving the button down and ReleaseProgram letting it go, so that
// the hovering item can be pictured between them. Drag and drop is started by hand before the run
// and has to be shut down by hand after it.
constexpr u32 INVENTORY_RUN_PASS_LIMIT = 3000;
constexpr u32 INVENTORY_PASS_REST_MS = 10;

// As members, the screenshots and the shell registration outlive the locals of the test body.
class InventoryXvfbTest : public SampleGameXvfbFixture {
 protected:
  void Screenshot(const std::string& name) const { screenshots.Take(name); }

  const TWindowScreenshots screenshots{"inventory_"};
  const TServiceRegistration<IVXGameShell> shellForGame{g_GameShell, ShellForGame()};
};

// Another living unit of the local player's within the view's reach of the
// first, null without one.
CVXScriptObj* NeighbourOf(const CVXScriptObj& first) {
  TMapObjList units;
  // Searches 500 to each side and 300 up and down from the first unit, so that both can be reached
  // with the mouse in one view.
  const TPoint at = first.GetPos();
  g_CurrentMap->FindObjectsInRect(units, TRect{at.x - 500, at.y - 300, at.x + 500, at.y + 300}, MAPOBJ_UNIT,
                                  nullptr, nullptr, -1);
  for (CVXMapObj* unit : units) {
    auto* object = ObjectCast<CVXScriptObj>(unit);
    // Besides being alive and of the same player, the unit needs a free item slot, or it could not
    // take the sword.
    if (object && object != &first && !object->IsDead() && object->GetPlayerIndex() == first.GetPlayerIndex() &&
        object->GetMaxItems() > object->GetItemCount()) {
      return object;
    }
  }
  return nullptr;
}

// A left button pressed on one point, moved in steps and let go on another.
void DragProgram(TWinPoint from, TPoint to) {
  // The button is still down when this returns; ReleaseProgram has to follow.
  const u32 id = ProgramSdlWindowId();
  PushMotion(id, from.x, from.y);
  PushButton(id, SDL_BUTTON_LEFT, 1, from.x, from.y, true);
  for (i32 step = 1; step <= 4; ++step) {
    // Multiplying before dividing makes the last step land exactly on the target. Over a distance
    // of 10 the offsets are 2, 5, 7 and 10; dividing first would give 2, 4, 6 and 8.
    PushMotion(id, from.x + (to.x - from.x) * step / 4, from.y + (to.y - from.y) * step / 4);
  }
}
void ReleaseProgram(TPoint at) { PushButton(ProgramSdlWindowId(), SDL_BUTTON_LEFT, 1, at.x, at.y, false); }

// The middle of the first icon, in window coordinates. With the inventory's left edge at 100 and
// icons 32 wide, x is 100 + 2 + 16 = 118. The casts are needed because braces do not allow
// narrowing to 16 bits.
TWinPoint FirstEntryOf(const CVXUIInventory& inventory) {
  TWinRect r;
  inventory.GetRect(&r);
  return {static_cast<i16>(r.left + 2 + inventory.iconWidth / 2),
          static_cast<i16>(r.top + inventory.iconY + inventory.iconHeight / 2)};
}

TEST_F(InventoryXvfbTest, AnItemIsDraggedOntoAUnitAndOntoTheGround) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler outsideLibraries;
#endif
  TResourceCacheScope cache;
  CMainLoopServices services(CMainLoopServices::TOptions{});
  CGameView view(TGameViewOptions{});
  ASSERT_EQ(LoadGameSettingsXml("data/settings.xml", g_GameSettings), nullptr);
  ASSERT_EQ(StartGameFromSettings(), nullptr);
  // Drag and drop as the program's runtime sets it up around the main loop.
  ASSERT_NE(g_MessageHeap, nullptr);
  // Needs the message heap, hence the check before it. It is undone after the run, before the
  // locals above are destroyed.
  ASSERT_EQ(DragDropInit(*g_MessageHeap), nullptr);

  THandle carrier = HANDLE_NONE;
  THandle taker = HANDLE_NONE;
  THandle sword = HANDLE_NONE;
  u32 wait = 0;
  TPoint ground{0, 0};
  CVXUserInput* input = nullptr;
  // Looked up on each call rather than kept, and null until the input and its info bar exist.
  const auto inventory = [&]() -> CVXUIInventory* {
    CVXInterfaceWnd* bar = input ? input->GetInfoBar() : nullptr;
    return bar ? ObjectCast<CVXUIInventory>(bar->FindChild(INVENTORY_WINDOW_ID)) : nullptr;
  };
  // Goes through the handle each time, so no pointer to the item is kept between passes. Null when
  // the item is gone or has no owner.
  const auto swordOwner = [&]() -> CVXScriptObj* {
    const CVXItem* item = CVXItem::FromHandle(sword);
    return item ? item->GetOwner() : nullptr;
  };
  std::vector<TViewStep> steps = {
      {"the sample's intro is over", SAMPLE_INTRO_PASSES, [] { return SampleIntroOver(); }},
      {"the game starts with the inventory in the info bar", 60,
       [&] {
         input = view.UserInput();
         if (!g_Game || !g_Game->GetGameTimeNow() || !inventory()) return false;
         CVXScriptObj* own = CentreOnALocalUnit();
         CVXScriptObj* other = own ? NeighbourOf(*own) : nullptr;
         if (!other) return false;
         CVXItem* item = CVXItem::CreateByName("IronSword");
         // A refused item still belongs to the test, so it is deleted here; deleting null is
         // harmless if it could not be created. After a successful insert the unit holds it and
         // only the handle is kept.
         if (!item || !own->InsertItem(item)) {
           delete item;
           ADD_FAILURE() << "the unit takes no sword";
           return false;
         }
         carrier = own->handle;
         taker = other->handle;
         sword = item->handle;
         return true;
       }},
      {"a click on the unit shows its sword", 60,
       [&] {
         // The click is sent on the first pass; the later ones wait until the inventory shows
         // exactly one item.
         if (!wait++) {
           const TPoint at = MapViewWindowPoint(ScriptObjOfHandle(carrier)->GetPos());
           ClickProgramAt(at.x, at.y);
         }
         return inventory()->GetCount() == 1;
       }},
      {"the sword is drawn and dragged onto the other unit", 40,
       [&] {
         if (++wait < 10) return false;
         Screenshot("1_sword");
         // Both ends are worked out at this moment, from the inventory's rectangle and the taker's
         // position on screen.
         DragProgram(FirstEntryOf(*inventory()), MapViewWindowPoint(ScriptObjOfHandle(taker)->GetPos()));
         return true;
       }},
      {"the dragged sword hovers over the unit", 20,
       [&] {
         if (++wait < 5) return false;
         Screenshot("2_over_unit");
         // The taker's position is read again, since it may have moved since the drag began.
         ReleaseProgram(MapViewWindowPoint(ScriptObjOfHandle(taker)->GetPos()));
         return true;
       }},
      {"the other unit walks over and takes the sword", 1500,
       [&] { return swordOwner() && swordOwner()->handle == taker; }},
      {"the new carrier is selected and shows the sword", 60,
       [&] {
         if (!wait++) {
           Screenshot("3_given");
           const TPoint at = MapViewWindowPoint(ScriptObjOfHandle(taker)->GetPos());
           ClickProgramAt(at.x, at.y);
         }
         // Both must hold: the taker alone is selected, and the inventory shows its one sword.
         return input->GetSelection().GetHandles() == std::vector<THandle>{taker} && inventory()->GetCount() == 1;
       }},
      {"the sword is dragged onto open ground", 40,
       [&] {
         if (++wait < 10) return false;
         const TPoint at = MapViewWindowPoint(ScriptObjOfHandle(taker)->GetPos());
         // A point 160 left of and 140 above the taker in the window. It is kept for the next
         // step, so the release falls where the drag ended even if the taker moves.
         ground = {at.x - 160, at.y - 140};
         DragProgram(FirstEntryOf(*inventory()), ground);
         return true;
       }},
      {"let go over the ground", 20,
       [&] {
         if (++wait < 5) return false;
         ReleaseProgram(ground);
         return true;
       }},
      {"the sword lies in a chest on the ground", 1500,
       [&] {
         // While a unit still carries the sword the cast gives null; it succeeds once the owner is
         // an item holder, the chest.
         if (!ObjectCast<CVXItemHolder>(swordOwner())) return false;
         Screenshot("4_dropped");
         return true;
       }},
  };

  // Ends as the number of steps when all have passed, otherwise as the index of the step that did
  // not, which names it in the failure message.
  size_t reached = 0;
  const TErrorId err = RunViewSteps(
      view, steps, INVENTORY_RUN_PASS_LIMIT + SAMPLE_INTRO_PASSES, INVENTORY_PASS_REST_MS, screenshots, [&] { wait = 0; },
      [&] { return "game time " + std::to_string(g_Game ? g_Game->GetGameTimeNow() : 0); }, reached);
  // The game and drag and drop are closed before the results are compared, so this happens whether
  // or not the run got to its end.
  EndMainLoopGame();
  (void)g_MessageHeap->RemoveFilter(DragFilter);
  DragDropShutdown();
  EXPECT_EQ(err, nullptr) << err;
  EXPECT_EQ(reached, steps.size()) << "the script stopped at: "
                                   << (reached < steps.size() ? steps[reached].what : "its end");
}

}  // namespace
