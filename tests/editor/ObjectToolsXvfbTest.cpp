// The selection tool as a user drives it, on a real X display over the
// packs the build makes: "zvgame -edit" opens the empty scenario with "Edit
// objects" current; three axemen stand on it; a click selects one, a drag
// moves it, a Ctrl drag copies it and Del deletes the copy. Screenshots are
// kept in the build folder (editor_objects_*.bmp).

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "editor/CVXEditGame.h"
#include "editor/EditorHost.h"
#include "editor/tools/CVXDefaultToolWnd.h"
#include "engine/render/CVXMapWnd.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/MapMemberWalk.h"
#include "game/modes/GameFolder.h"
#include "game/shell/OSApp.h"
#include "game/shell/ProgramMain.h"
#include "game/shell/ShellTrace.h"
#include "tests/editor/SpacedSteps.h"
#include "tests/game/shell/ProgramXvfbFixture.h"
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

u32 ObjectsWindowId() {
  std::uintptr_t handle = 0;
  (void)g_OSWindow->GetProperty(OSWND_PROP_HANDLE, &handle);
  return SDL_GetWindowID(reinterpret_cast<SDL_Window*>(handle));
}

TWinRect ObjectsViewRect() {
  TWinRect r{0, 0, 0, 0};
  if (g_MapWnd) g_MapWnd->GetRect(&r);
  return r;
}

// The map point under a window pixel, and back.
TPoint ObjectsMapAt(i32 x, i32 y) {
  const TWinRect r = ObjectsViewRect();
  const TPoint s = g_VisibleManager->WindowToScreen(x - r.left, y - r.top);
  return CVXVisibleManager::ScreenToMap(s.x, s.y);
}
TPoint ObjectsPixelOf(TPoint at) {
  const TWinRect r = ObjectsViewRect();
  const TPoint s = CVXVisibleManager::MapToScreen(at.x, at.y);
  const TRect& view = g_VisibleManager->GetViewRect();
  return {s.x - view.left + r.left, s.y - view.top + r.top};
}

void ObjectsDrag(TPoint from, TPoint to) {
  std::vector<std::function<void()>>& events = g_ObjectsWatch->events;
  events.push_back([=] { PushMotion(ObjectsWindowId(), from.x, from.y); });
  events.push_back([=] { PushButton(ObjectsWindowId(), SDL_BUTTON_LEFT, 1, from.x, from.y, true); });
  for (i32 i = 1; i <= 6; ++i) {
    events.push_back([=] {
      PushMotion(ObjectsWindowId(), from.x + (to.x - from.x) * i / 6, from.y + (to.y - from.y) * i / 6);
    });
  }
  events.push_back([=] { PushButton(ObjectsWindowId(), SDL_BUTTON_LEFT, 1, to.x, to.y, false); });
}

void ObjectsClick(TPoint at) { ObjectsDrag(at, at); }

// A click pushed at once: buttons of the command bar and of modal questions,
// whose loop may pass no messages by the watch that spaces events.
void ObjectsClickNow(TPoint at) {
  const u32 id = ObjectsWindowId();
  PushMotion(id, at.x, at.y);
  PushButton(id, SDL_BUTTON_LEFT, 1, at.x, at.y, true);
  PushButton(id, SDL_BUTTON_LEFT, 1, at.x, at.y, false);
}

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
           CVXMapObj* object = EditorCreateObject(ObjectsMapAt(620 + 90 * i, 440), *cls, 1);
           ASSERT_NE(object, nullptr);
           watch.placed.push_back(object->handle);
         }
       }},
      {"shown", [&] { return placedAt(0) && placedAt(0)->Visible; },
       [&] {
         KeepProgramPicture("editor_objects_start.bmp");
         ObjectsClick(ObjectsPixelOf(placedAt(0)->Pos));
       }},
      {"selected", [&] { return placedAt(0) && (placedAt(0)->dwFlags & MAPOBJ_SELECTED); },
       [&] {
         KeepProgramPicture("editor_objects_selected.bmp");
         const TPoint from = ObjectsPixelOf(placedAt(0)->Pos);
         watch.dragTo = ObjectsMapAt(from.x, from.y + 120);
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
         const TPoint from = ObjectsPixelOf(placedAt(0)->Pos);
         SDL_SetModState(KMOD_LCTRL);
         watch.copyTo = ObjectsMapAt(from.x + 150, from.y);
         ObjectsDrag(from, {from.x + 150, from.y});
       }},
      {"copied", [&] { return ObjectsOfClass().size() == 4 && !ObjectsTool()->IsMoving(); },
       [&] {
         SDL_SetModState(KMOD_NONE);
         watch.copied = ObjectsTool()->GetSelection().size() == 1 &&
                        ObjectsTool()->GetSelection()[0]->handle != watch.placed[0];
         KeepProgramPicture("editor_objects_copied.bmp");
         const u32 id = ObjectsWindowId();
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
  g_ObjectsWatch = &watch;
  CShellTraceScope trace;
  trace.onEvent = [](const std::string& event) {
    if (event == "start-mode loop" && g_MessageHeap) (void)g_MessageHeap->AddFilter(&WatchObjects, 0);
  };
  std::vector<const char*> args = {"./zvgame", "-edit", "-nosplash", "-frames=4000",
                                   "-screenshot=editor_objects_end.bmp"};
  EXPECT_EQ(ProgramMain(static_cast<int>(args.size()), const_cast<char**>(args.data())), 0);
  SDL_SetModState(KMOD_NONE);
  g_ObjectsWatch = nullptr;
  EXPECT_EQ(watch.done.size(), watch.steps.size()) << "stopped after " << (watch.done.empty() ? "none" : watch.done.back());
  EXPECT_TRUE(watch.moved);
  EXPECT_TRUE(watch.copied);
  EXPECT_TRUE(watch.deleted);
}

}  // namespace
