// The object properties dialog as a user drives it, on a real X display over
// the packs the build makes: "zvgame -edit" opens a scenario with two
// axemen and an ox cart on it; a rubber band selects the axemen and Enter
// opens their dialog, where the state page levels both; a click and Enter
// open one axeman's dialog, where its name is typed with blanks (trimmed as
// the dialog closes); the cart's dialog sets its cargo to 250 food. The
// quit question's Yes saves; a second run finds the names, levels and cargo
// in the pack. Screenshots are kept in the build folder (editor_objprops_*.bmp).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "editor/CObjPropsDlg.h"
#include "editor/CVXEditGame.h"
#include "editor/EditorHost.h"
#include "editor/tools/CVXDefaultToolWnd.h"
#include "editor/tools/CVXObjectFeedback.h"
#include "engine/render/CVXMapWnd.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/MapMemberWalk.h"
#include "game/buildings/CVXWagon.h"
#include "game/buildings/CVXWarehouse.h"
#include "game/modes/GameFolder.h"
#include "game/objects/CVXUnit.h"
#include "game/shell/OSApp.h"
#include "game/shell/ProgramMain.h"
#include "game/shell/ShellTrace.h"
#include "tests/editor/ToolXvfbWatch.h"
#include "tests/game/shell/ProgramXvfbFixture.h"
#include "tests/support/BuildPaths.h"
#include "tests/zovm/ui/SdlTestSupport.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CMessageHeap.h"
#include "zovm/ui/CWin32Window.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace obj_props_xvfb {

constexpr char PROPS_PACK[] = "scenarios/propstest";
constexpr char PROPS_UNIT[] = "GaulAxeman";
constexpr char PROPS_WAGON[] = "OxCart";
// The command bar's quit button and the question's Yes button.
constexpr i32 PROPS_QUIT_X = 674;
constexpr i32 PROPS_BAR_Y = 40;
constexpr i32 PROPS_YES_X = 372;
constexpr i32 PROPS_YES_Y = 437;
// Where the objects stand on the window (right of the dialog's frame).
constexpr i32 PROPS_ROW_Y = 440;
constexpr i32 PROPS_FIRST_X = 640;
constexpr i32 PROPS_SECOND_X = 720;
constexpr i32 PROPS_WAGON_X = 860;
constexpr u32 PROPS_SETTLE = 60;
// Events a few rounds apart: the tool takes one move a view frame.
constexpr u32 PROPS_EVENT_GAP = 12;

struct TPropsWatch : TSpacedSteps {
  std::vector<THandle> placed;
  // The view frame at which the current step was first found ready (-1:
  // not yet): a step acts two frames later, back in the main loop (or at
  // once while a modal box runs), never
  // within the sending of a message its condition saw half done.
  i32 readyFrame = -1;
  // What the second run found.
  std::vector<std::string> names;
  std::vector<i32> levels;
  i32 cargo = -1;
  i32 cargoType = -1;
};
TPropsWatch* g_PropsWatch = nullptr;

TPoint PropsPixelOf(const CVXMapObj& object) { return ToolXvfbPixelOf({object.Pos.x, object.Pos.y}); }

// A press, six moves and a release, spaced.
void PropsDrag(TPoint from, TPoint to) { ToolXvfbDrag(*g_PropsWatch, from, to); }

void PropsKey(SDL_Keycode key, SDL_Scancode code) {
  PushKey(ToolXvfbWindowId(), key, code, 0, true);
  PushKey(ToolXvfbWindowId(), key, code, 0, false);
}

CVXDefaultToolWnd* PropsTool() { return ObjectCast<CVXDefaultToolWnd>(g_CurrentToolWnd); }
bool PropsEditorRuns() { return g_EditGame && g_EditGame->GetMap() && g_EditGame->HasRunFrame() && g_VisibleManager; }
bool PropsModal() { return g_Desktop && g_Desktop->GetModal(); }

CObjPropsDlg* PropsDialog() {
  if (ObjPropsFrames().empty()) return nullptr;
  for (CWindow* child = ObjPropsFrames().back()->GetFirstChild(); child; child = child->GetNextSibling()) {
    if (auto* dialog = ObjectCast<CObjPropsDlg>(child)) return dialog;
  }
  return nullptr;
}

// A left click on the middle of the front dialog's control (rectangles are
// kept in screen coordinates), or of its frame's.
void ClickControl(u32 id) {
  CWindow* control = PropsDialog() ? PropsDialog()->FindChild(id) : nullptr;
  if (!control && !ObjPropsFrames().empty()) control = ObjPropsFrames().back()->FindChild(id);
  ASSERT_NE(control, nullptr) << std::hex << id;
  TWinRect r;
  control->GetRect(&r);
  ToolXvfbClickNow((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

// A text field's text replaced as a user does it: click, End, erase, type.
void RetypeField(u32 id, const char* text) {
  ClickControl(id);
  PropsKey(SDLK_END, SDL_SCANCODE_END);
  for (int i = 0; i < 8; ++i) PropsKey(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE);
  PushText(ToolXvfbWindowId(), text);
}

CVXMapObj* Placed(size_t i) {
  return g_PropsWatch && i < g_PropsWatch->placed.size() ? MapObjectOf(g_PropsWatch->placed[i]) : nullptr;
}
CVXUnit* PlacedUnit(size_t i) { return ObjectCast<CVXUnit>(Placed(i)); }

i32 WatchProps(TMessage*, i32*) {
  TPropsWatch* watch = g_PropsWatch;
  if (!watch) return 1;
  watch->Round(PROPS_SETTLE, PROPS_EVENT_GAP, [watch] {
    const i32 frame = g_MapWnd ? g_MapWnd->GetUpdateCount() : 0;
    if (watch->readyFrame < 0) watch->readyFrame = frame;
    // A modal box holds the view still: its steps act at once.
    if (frame - watch->readyFrame < 2 && !PropsModal()) return true;
    watch->readyFrame = -1;
    return false;
  });
  return 1;
}

void RunProps(TPropsWatch& watch, const char* frames) {
  g_PropsWatch = &watch;
  CShellTraceScope trace;
  trace.onEvent = [](const std::string& event) {
    if (event == "start-mode loop" && g_MessageHeap) (void)g_MessageHeap->AddFilter(&WatchProps, 0);
  };
  std::vector<const char*> args{"./zvgame", "-edit", "-nosplash", frames};
  EXPECT_EQ(ProgramMain(static_cast<int>(args.size()), const_cast<char**>(args.data())), 0);
  g_PropsWatch = nullptr;
  EXPECT_EQ(watch.done.size(), watch.steps.size()) << "stopped after " << (watch.done.empty() ? "none" : watch.done.back());
}

bool DialogShows(u32 page) {
  CObjPropsDlg* dialog = PropsDialog();
  return dialog && dialog->HasStyle(WS_VISIBLE) && ObjPropsFrames().back()->HasStyle(WS_VISIBLE) &&
         (page == 0 || dialog->GetCurrentPage() == page);
}

using ObjectPropertiesXvfbTest = ProgramXvfbTest;

TEST_F(ObjectPropertiesXvfbTest, AUserLevelsNamesAndLoadsAndTheSavedPackHoldsIt) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler outsideLibraries;
#endif
  std::filesystem::create_directory("scenarios");
  std::filesystem::copy_file(std::filesystem::path(BinaryDir()) / "run/Packs/emptyscn.BFZP",
                             std::string(PROPS_PACK) + ".bfzp");
  dir.Write("settings.ini",
            std::string("[Language]\nDefault=English\n[Options]\nResolution=1\n[Editor]\nLastMap=") + PROPS_PACK + "\n");
  {
    const CEditorRun editor;
    TPropsWatch watch;
    watch.steps = {
        {"opened", [] { return PropsEditorRuns() && PropsTool() != nullptr; },
         [&] {
           const std::pair<const char*, i32> made[] = {
               {PROPS_UNIT, PROPS_FIRST_X}, {PROPS_UNIT, PROPS_SECOND_X}, {PROPS_WAGON, PROPS_WAGON_X}};
           for (const auto& [name, x] : made) {
             CVXScriptClass* cls = g_SCRegistry->FindClass(name);
             ASSERT_NE(cls, nullptr) << name;
             CVXMapObj* object = EditorCreateObject(ToolXvfbMapAt(x, PROPS_ROW_Y), *cls, 1);
             ASSERT_NE(object, nullptr) << name;
             watch.placed.push_back(object->handle);
           }
         }},
        {"shown", [] { return Placed(2) && Placed(2)->Visible; },
         [] {
           KeepProgramPicture("editor_objprops_start.bmp");
           PropsDrag({PROPS_FIRST_X - 50, PROPS_ROW_Y - 70}, {PROPS_SECOND_X + 40, PROPS_ROW_Y + 40});
         }},
        {"two selected", [] { return PropsTool() && PropsTool()->GetSelection().size() == 2; },
         [] { PropsKey(SDLK_RETURN, SDL_SCANCODE_RETURN); }},
        {"dialog of two", [] { return DialogShows(1) && PropsDialog()->GetObjects().size() == 2; }, [] {}},
        {"dialog of two drawn", [] { return DialogShows(1); },
         [] {
           KeepProgramPicture("editor_objprops_two.bmp");
           ClickControl(OBJP_PAGE_BUTTON + 4);
         }},
        {"state page", [] { return DialogShows(4); }, [] { RetypeField(OBJP_LEVEL, "12"); }},
        {"levelled",
         [] { return PlacedUnit(0) && PlacedUnit(1) && PlacedUnit(0)->GetInherentLevel() == 12 &&
                     PlacedUnit(1)->GetInherentLevel() == 12; },
         [] {
           KeepProgramPicture("editor_objprops_levelled.bmp");
           ClickControl(0x10080);
         }},
        {"closed", [] { return ObjPropsFrames().empty(); },
         [] {
           // A click on the ground lets the two go, then one is picked.
           const TPoint at = PropsPixelOf(*Placed(0));
           PropsDrag({at.x, at.y + 150}, {at.x, at.y + 150});
           PropsDrag(at, at);
         }},
        {"one selected", [] { return PropsTool() && PropsTool()->GetSelection().size() == 1; },
         [] { PropsKey(SDLK_RETURN, SDL_SCANCODE_RETURN); }},
        {"unit dialog", [] { return DialogShows(1) && PropsDialog()->FindChild(OBJP_PICTURE); },
         [] {
           ClickControl(OBJP_NAME);
           PushText(ToolXvfbWindowId(), "  Guard ");
         }},
        {"named", [] { return PlacedUnit(0) && PlacedUnit(0)->GetName() == "  Guard "; },
         [] {
           KeepProgramPicture("editor_objprops_named.bmp");
           ClickControl(0x10080);
         }},
        {"trimmed", [] { return ObjPropsFrames().empty() && PlacedUnit(0)->GetName() == "Guard"; },
         [] {
           const TPoint at = PropsPixelOf(*Placed(2));
           PropsDrag({at.x, at.y + 150}, {at.x, at.y + 150});
           PropsDrag(at, at);
         }},
        {"cart selected",
         [] { return PropsTool() && PropsTool()->GetSelection().size() == 1 && PropsTool()->GetSelection()[0] == Placed(2); },
         [] { PropsKey(SDLK_RETURN, SDL_SCANCODE_RETURN); }},
        {"cart dialog", [] { return DialogShows(1) && PropsDialog()->FindChild(OBJP_CARGO); },
         [] { ClickControl(OBJP_PAGE_BUTTON + 4); }},
        {"cart state page", [] { return DialogShows(4); }, [] { RetypeField(OBJP_CARGO, "250"); }},
        {"cargo typed", [] { return ObjectCast<CVXWagon>(Placed(2))->amount == 250; },
         [] { ClickControl(OBJP_CARGO_FOOD); }},
        {"food", [] { return ObjectCast<CVXWagon>(Placed(2))->type == RESOURCE_FOOD; },
         [] {
           KeepProgramPicture("editor_objprops_cargo.bmp");
           ClickControl(0x10080);
         }},
        {"cart closed", [] { return ObjPropsFrames().empty(); }, [] { ToolXvfbClickNow(PROPS_QUIT_X, PROPS_BAR_Y); }},
        {"quit asks", PropsModal, [] { ToolXvfbClickNow(PROPS_YES_X, PROPS_YES_Y); }},
    };
    RunProps(watch, "-frames=5000");
  }
  // Opened again: the pack holds what the dialogs set.
  const CEditorRun editor;
  TPropsWatch again;
  again.steps = {
      {"reopened", [] { return PropsEditorRuns() && g_EditGame->GetPackName() == PROPS_PACK; },
       [&] {
         CVXMap& map = *g_EditGame->GetMap();
         WalkMapMembersInRect(map, map.GetBounds(), ~0u, [&](CVXMapObj* object) {
           if (auto* wagon = ObjectCast<CVXWagon>(object)) {
             again.cargo = wagon->amount;
             again.cargoType = wagon->type;
           } else if (auto* unit = ObjectCast<CVXUnit>(object)) {
             again.names.push_back(unit->GetName());
             again.levels.push_back(unit->GetInherentLevel());
           }
           return true;
         });
         KeepProgramPicture("editor_objprops_reopened.bmp");
       }},
  };
  // The run ends by its frame count.
  RunProps(again, "-frames=600");
  std::sort(again.names.begin(), again.names.end());
  EXPECT_EQ(again.names, (std::vector<std::string>{"", "Guard"}));
  EXPECT_EQ(again.levels, (std::vector<i32>{12, 12}));
  EXPECT_EQ(again.cargo, 250);
  EXPECT_EQ(again.cargoType, RESOURCE_FOOD);
}

}  // namespace obj_props_xvfb
