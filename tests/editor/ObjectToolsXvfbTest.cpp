// The selection tool as a user drives it, on a real X display over the
// packs the build makes: "zvgame -edit" opens the empty scenario with "Edit
// objects" current; three axemen stand on it; a click selects one, a drag
// moves it, a Ctrl drag copies it and Del deletes the copy. Screenshots are
// kept in the build folder (editor_objects_*.bmp).

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "editor/CVXEditGame.h"
#include "editor/EditorHost.h"
#include "editor/tools/CVXDefaultToolWnd.h"
#include "editor/tools/CVXObjPlaceTool.h"
#include "engine/render/CVXMapWnd.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/MapMemberWalk.h"
#include "game/buildings/CVXSettlement.h"
#include "game/buildings/CVXTeleport.h"
#include "game/modes/GameFolder.h"
#include "game/shell/OSApp.h"
#include "game/shell/ProgramMain.h"
#include "game/shell/ShellTrace.h"
#include "tests/editor/MapToolsClicks.h"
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

namespace {

// The quit button of the command bar and the question's No button.
constexpr i32 OBJECTS_QUIT_X = 674;
constexpr i32 OBJECTS_BAR_Y = 40;
constexpr i32 OBJECTS_NO_X = 512;
constexpr i32 OBJECTS_NO_Y = 437;
constexpr u32 OBJECTS_SETTLE = 60;
constexpr char OBJECTS_CLASS[] = "GaulAxeman";
// The bar's open scenario and save buttons.
constexpr i32 OBJECTS_OPEN_SCENARIO_X = 442;
constexpr i32 OBJECTS_SAVE_X = 482;
// The open dialog's Open button (editorini/opendlg.ini).
constexpr i32 OBJECTS_OPEN_BUTTON_X = 139;
constexpr i32 OBJECTS_OPEN_BUTTON_Y = 364;
constexpr char OBJECTS_OLD_SESSION[] = "(the session before the open)";

struct TObjectsWatch : TSpacedSteps {
  std::vector<THandle> placed;
  TPoint dragTo = g_NoPoint;
  TPoint copyTo = g_NoPoint;
  bool moved = false;
  bool copied = false;
  bool deleted = false;
};
TObjectsWatch* g_ObjectsWatch = nullptr;
constexpr u32 OBJECTS_EVENT_GAP = 12;

void ObjectsDrag(TPoint from, TPoint to) { ToolXvfbDrag(*g_ObjectsWatch, from, to); }

void ObjectsClick(TPoint at) { ObjectsDrag(at, at); }

// A click pushed at once: buttons of the command bar and of modal questions,
// whose loop may pass no messages by the watch that spaces events.
void ObjectsClickNow(TPoint at) { ToolXvfbClickNow(at.x, at.y); }

bool ObjectsEditorRuns() { return g_EditGame != nullptr && g_EditGame->GetMap() != nullptr && g_VisibleManager; }
bool ObjectsModal() { return g_Desktop && g_Desktop->GetModal(); }
CVXDefaultToolWnd* ObjectsTool() { return ObjectCast<CVXDefaultToolWnd>(g_CurrentToolWnd); }

std::vector<CVXMapObj*> ObjectsOfClass() {
  std::vector<CVXMapObj*> out;
  CVXMap& map = *g_EditGame->GetMap();
  WalkMapMembersInRect(map, map.GetBounds(), ~0u, [&](CVXMapObj* object) {
    if (object->GetScriptClass() && object->GetScriptClass()->name == OBJECTS_CLASS) out.push_back(object);
    return true;
  });
  return out;
}

i32 WatchObjects(TMessage*, i32*) {
  if (g_ObjectsWatch) g_ObjectsWatch->Round(OBJECTS_SETTLE, OBJECTS_EVENT_GAP);
  return 1;
}

// Runs the program with the arguments while the watch drives it; true when
// every step ran.
bool RunObjectsEditor(TObjectsWatch& watch, std::vector<const char*> args) {
  g_ObjectsWatch = &watch;
  CShellTraceScope trace;
  trace.onEvent = [](const std::string& event) {
    if (event == "start-mode loop" && g_MessageHeap) (void)g_MessageHeap->AddFilter(&WatchObjects, 0);
  };
  EXPECT_EQ(ProgramMain(static_cast<int>(args.size()), const_cast<char**>(args.data())), 0);
  g_ObjectsWatch = nullptr;
  EXPECT_EQ(watch.done.size(), watch.steps.size()) << "stopped after " << (watch.done.empty() ? "none" : watch.done.back());
  return watch.done.size() == watch.steps.size();
}

using ObjectToolsXvfbTest = ProgramXvfbTest;

TEST_F(ObjectToolsXvfbTest, AUserSelectsDragsCopiesAndDeletes) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler outsideLibraries;
#endif
  const CEditorRun editor;
  TObjectsWatch watch;
  const auto placedAt = [&](size_t i) { return MapObjectOf(watch.placed.at(i)); };
  watch.steps = {
      {"opened", [] { return ObjectsEditorRuns() && ObjectsTool() != nullptr; }, [] {}},
      {"placed", ObjectsEditorRuns,
       [&] {
         CVXScriptClass* cls = g_SCRegistry ? g_SCRegistry->FindClass(OBJECTS_CLASS) : nullptr;
         ASSERT_NE(cls, nullptr);
         for (i32 i = 0; i < 3; ++i) {
           CVXMapObj* object = EditorCreateObject(ToolXvfbMapAt(620 + 90 * i, 440), *cls, 1);
           ASSERT_NE(object, nullptr);
           watch.placed.push_back(object->handle);
         }
       }},
      {"shown", [&] { return placedAt(0) && placedAt(0)->Visible; },
       [&] {
         KeepProgramPicture("editor_objects_start.bmp");
         ObjectsClick(ToolXvfbPixelOf(placedAt(0)->Pos));
       }},
      {"selected", [&] { return placedAt(0) && (placedAt(0)->dwFlags & MAPOBJ_SELECTED); },
       [&] {
         KeepProgramPicture("editor_objects_selected.bmp");
         const TPoint from = ToolXvfbPixelOf(placedAt(0)->Pos);
         watch.dragTo = ToolXvfbMapAt(from.x, from.y + 120);
         ObjectsDrag(from, {from.x, from.y + 120});
       }},
      {"moved",
       [&] {
         CVXMapObj* a = placedAt(0);
         return a && !ObjectsTool()->IsMoving() && std::abs(a->Pos.y - watch.dragTo.y) < 48;
       },
       [&] {
         watch.moved = true;
         KeepProgramPicture("editor_objects_moved.bmp");
         const TPoint from = ToolXvfbPixelOf(placedAt(0)->Pos);
         SDL_SetModState(KMOD_LCTRL);
         watch.copyTo = ToolXvfbMapAt(from.x + 150, from.y);
         ObjectsDrag(from, {from.x + 150, from.y});
       }},
      {"copied", [&] { return ObjectsOfClass().size() == 4 && !ObjectsTool()->IsMoving(); },
       [&] {
         SDL_SetModState(KMOD_NONE);
         watch.copied = ObjectsTool()->GetSelection().size() == 1 &&
                        ObjectsTool()->GetSelection()[0]->handle != watch.placed[0];
         KeepProgramPicture("editor_objects_copied.bmp");
         const u32 id = ToolXvfbWindowId();
         PushKey(id, SDLK_DELETE, SDL_SCANCODE_DELETE, 0, true);
         PushKey(id, SDLK_DELETE, SDL_SCANCODE_DELETE, 0, false);
       }},
      {"deleted", [&] { return ObjectsOfClass().size() == 3; },
       [&] {
         watch.deleted = placedAt(0) && placedAt(1) && placedAt(2);
         KeepProgramPicture("editor_objects_deleted.bmp");
         ObjectsClickNow({OBJECTS_QUIT_X, OBJECTS_BAR_Y});
       }},
      {"quit asks", ObjectsModal, [] { ObjectsClickNow({OBJECTS_NO_X, OBJECTS_NO_Y}); }},
  };
  RunObjectsEditor(watch, {"./zvgame", "-edit", "-nosplash", "-frames=4000", "-screenshot=editor_objects_end.bmp"});
  SDL_SetModState(KMOD_NONE);
  EXPECT_TRUE(watch.moved);
  EXPECT_TRUE(watch.copied);
  EXPECT_TRUE(watch.deleted);
}


// The objects of a class on the map (previews of the current placing tool
// left out).
std::vector<CVXMapObj*> PlacedOf(const char* className) {
  std::vector<CVXMapObj*> out;
  if (!g_EditGame || !g_EditGame->GetMap()) return out;
  auto* tool = ObjectCast<CVXObjPlaceTool>(g_CurrentToolWnd);
  CVXMap& map = *g_EditGame->GetMap();
  WalkMapMembersInRect(map, map.GetBounds(), ~0u, [&](CVXMapObj* object) {
    if (tool && tool->GetFeedback().IsShown(*object)) return true;
    if (object->GetScriptClass() && object->GetScriptClass()->name == className) out.push_back(object);
    return true;
  });
  return out;
}

bool PlacingWith(const char* className) {
  auto* tool = ObjectCast<CVXObjPlaceTool>(g_CurrentToolWnd);
  return ObjectsEditorRuns() && tool && tool->GetClass().name == className && !ObjectsModal();
}

// A town hall with its settlement, units standing, two linked caves each
// with a settlement of its own.
struct TPlacedState {
  bool town = false;
  size_t units = 0;
  bool caves = false;
};
TPlacedState PlacedState() {
  TPlacedState state;
  for (CVXMapObj* hall : PlacedOf("RomanHall")) {
    auto* building = ObjectCast<CVXBuilding>(hall);
    CVXSettlement* settlement = building ? building->GetSettlement() : nullptr;
    state.town = state.town || (settlement && settlement->GetCentralBuilding() == building);
  }
  state.units = PlacedOf("RomanLegionary").size();
  const std::vector<CVXMapObj*> caves = PlacedOf("Cave");
  if (caves.size() == 2) {
    auto* a = ObjectCast<CVXTeleport>(caves[0]);
    auto* b = ObjectCast<CVXTeleport>(caves[1]);
    state.caves = a && b && a->GetDestinationTeleport() == b && b->GetDestinationTeleport() == a &&
                  a->GetSettlement() && b->GetSettlement() && a->GetSettlement() != b->GetSettlement();
  }
  return state;
}

// Scrolls the view to a map point (as the user scrolls there) and answers
// the window pixel the point shows at afterwards.
void ViewAt(TPoint at) {
  const TPoint s = CVXVisibleManager::MapToScreen(at.x, at.y);
  g_VisibleManager->CenterView(s.x, s.y);
}

// The map tools tree's item at the end of the shown names.
CMapToolBrowseable* PlaceTreeItem(const std::vector<const char*>& path) {
  auto* item = g_MapToolsBrowser ? dynamic_cast<CMapToolBrowseable*>(g_MapToolsBrowser->GetRoot()) : nullptr;
  for (const char* name : path) item = item ? item->FindChild(name) : nullptr;
  return item;
}

// When the last tree click was pushed: the next waits past the double click
// time, as a row scrolled under the pointer would otherwise take a second
// click there as a double click.
u32 g_LastTreeClick = 0;
constexpr u32 TREE_CLICK_GAP_MS = 800;

// A tree item picked by its path, one level a step: scrolled into the tree's
// view when it is below it (as the user drags the tree's bar), then clicked.
void AddTreeSteps(std::vector<TSpacedStep>& steps, std::vector<std::vector<const char*>> paths) {
  for (const std::vector<const char*>& path : paths) {
    steps.push_back({path.back(),
                     [path] {
                       return ObjectsEditorRuns() && !ObjectsModal() && PlaceTreeItem(path) &&
                              SDL_GetTicks() - g_LastTreeClick > TREE_CLICK_GAP_MS;
                     },
                     [path] {
                       CMapToolBrowseable* item = PlaceTreeItem(path);
                       if (MapToolsItemPoint(item).x < 0) g_MapToolsBrowser->ScrollToItem(item, 0, 1);
                       g_ObjectsWatch->events.push_back([path] {
                         const TWinPoint p = MapToolsItemPoint(PlaceTreeItem(path));
                         if (p.x >= 0) ObjectsClickNow({p.x, p.y});
                         g_LastTreeClick = SDL_GetTicks();
                       });
                     }});
  }
}

TEST_F(ObjectToolsXvfbTest, AUserPlacesATownABlockAndACavePairThatStandAfterSaving) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler outsideLibraries;
#endif
  // The editor opens the scenario the settings remember.
  std::filesystem::remove_all("scenarios");
  std::filesystem::create_directory("scenarios");
  std::filesystem::copy_file(std::filesystem::path(BinaryDir()) / "run/Packs/emptyscn.BFZP", "scenarios/objtest.bfzp");
  dir.Write("settings.ini", "[Language]\nDefault=English\n[Options]\nResolution=1\n[Editor]\nLastMap=scenarios/objtest\n");
  const TPoint hallAt{1200, 1200}, blockFrom{1100, 1700}, blockTo{1330, 1860}, caveA{2600, 1100}, caveB{2700, 2600};
  TPlacedState placed, reopened;
  {
    const CEditorRun editor;
    TObjectsWatch watch;
    watch.steps.push_back({"opened",
                           [] { return ObjectsEditorRuns() && g_EditGame->HasRunFrame() && g_MapToolsBrowser; },
                           [] { KeepProgramPicture("editor_place_start.bmp"); }});
    AddTreeSteps(watch.steps, {{"Structures"}, {"Structures", "Stronghold (Roman)"},
                               {"Structures", "Stronghold (Roman)", "Forum"}});
    watch.steps.push_back({"hall tool", [] { return PlacingWith("RomanHall"); }, [&] { ViewAt(hallAt); }});
    watch.steps.push_back({"hall in view", [] { return PlacingWith("RomanHall"); },
                           [&] { ObjectsClick(ToolXvfbPixelOf(hallAt)); }});
    watch.steps.push_back({"town founded", [] { return PlacedState().town; },
                           [] { KeepProgramPicture("editor_place_town.bmp"); }});
    AddTreeSteps(watch.steps, {{"Units"}, {"Units", "Romans"}, {"Units", "Romans", "Legionary"}});
    watch.steps.push_back({"unit tool", [] { return PlacingWith("RomanLegionary"); }, [&] { ViewAt(blockFrom); }});
    watch.steps.push_back({"block in view", [] { return PlacingWith("RomanLegionary"); },
                           [&] { ObjectsDrag(ToolXvfbPixelOf(blockFrom), ToolXvfbPixelOf(blockTo)); }});
    watch.steps.push_back({"block placed", [] { return PlacedState().units >= 6; },
                           [] { KeepProgramPicture("editor_place_block.bmp"); }});
    AddTreeSteps(watch.steps, {{"Structures", "Caves"}, {"Structures", "Caves", "Cave"}});
    watch.steps.push_back({"cave tool", [] { return PlacingWith("Cave"); }, [&] { ViewAt(caveA); }});
    watch.steps.push_back({"first side in view", [] { return PlacingWith("Cave"); },
                           [&] { ObjectsClick(ToolXvfbPixelOf(caveA)); }});
    watch.steps.push_back({"first side waits",
                           [] {
                             auto* tool = ObjectCast<CVXObjPlaceTool>(g_CurrentToolWnd);
                             return tool && tool->GetPendingCave() != nullptr;
                           },
                           [&] {
                             KeepProgramPicture("editor_place_cave_waits.bmp");
                             ViewAt(caveB);
                           }});
    watch.steps.push_back({"second side in view", [] { return PlacingWith("Cave"); },
                           [&] { ObjectsClick(ToolXvfbPixelOf(caveB)); }});
    watch.steps.push_back({"caves linked", [] { return PlacedState().caves; },
                           [&] {
                             KeepProgramPicture("editor_place_caves.bmp");
                             placed = PlacedState();
                             ObjectsClickNow({OBJECTS_SAVE_X, OBJECTS_BAR_Y});
                           }});
    // Saved under its own name; then the same pack opened through the bar's
    // open dialog: a new session reads the saved pack (the name marked in the
    // running session alone tells the new session from it).
    watch.steps.push_back({"saved", [] { return ObjectsEditorRuns() && !IsEditorModified() && !ObjectsModal(); },
                           [] {
                             g_EditGame->gameData.name = OBJECTS_OLD_SESSION;
                             ObjectsClickNow({OBJECTS_OPEN_SCENARIO_X, OBJECTS_BAR_Y});
                           }});
    watch.steps.push_back({"open dialog", ObjectsEditorRuns,
                           [] {
                             PushText(ToolXvfbWindowId(), "objtest");
                             g_ObjectsWatch->events.push_back([] { ObjectsClickNow({OBJECTS_OPEN_BUTTON_X, OBJECTS_OPEN_BUTTON_Y}); });
                           }});
    watch.steps.push_back({"reopened",
                           [] {
                             return ObjectsEditorRuns() && g_EditGame->HasRunFrame() && ObjectsTool() &&
                                    !ObjectsModal() && g_EditGame->GetPackName() == "scenarios/objtest" &&
                                    g_EditGame->gameData.name != OBJECTS_OLD_SESSION;
                           },
                           [&] { ViewAt(hallAt); }});
    watch.steps.push_back({"town in view", ObjectsEditorRuns,
                           [&] {
                             KeepProgramPicture("editor_place_reopened.bmp");
                             reopened = PlacedState();
                             PushWindowEvent(ToolXvfbWindowId(), SDL_WINDOWEVENT_CLOSE);
                           }});
    ASSERT_TRUE(RunObjectsEditor(watch, {"./zvgame", "-edit", "-nosplash", "-frames=8000"}));
  }
  EXPECT_TRUE(placed.town);
  EXPECT_GE(placed.units, 6u);
  EXPECT_TRUE(placed.caves);
  EXPECT_TRUE(reopened.town);
  EXPECT_EQ(reopened.units, placed.units);
  EXPECT_TRUE(reopened.caves);
}

}  // namespace
