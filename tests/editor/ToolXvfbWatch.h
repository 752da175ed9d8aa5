#pragma once

// A user's session with the map tools in a real "zvgame -edit" under Xvfb,
// driven from the program's message loop: steps that each wait for the
// effect of the one before and then act, and SDL events queued a few rounds
// apart (a tool handles one mouse move a view frame, so a gesture's events
// must not all arrive in one). Window pixels and map points convert over the
// map view.

#include <SDL.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/render/CVXMapWnd.h"
#include "engine/render/CVXVisibleManager.h"
#include "game/shell/OSApp.h"
#include "game/shell/ProgramMain.h"
#include "game/shell/ShellTrace.h"
#include "tests/editor/SpacedSteps.h"
#include "tests/zovm/ui/SdlTestSupport.h"
#include "zovm/ui/CMessageHeap.h"
#include "zovm/ui/CWin32Window.h"

using TToolXvfbStep = TSpacedStep;

struct TToolXvfbWatch : TSpacedSteps {
  // Rounds of the loop after a step acted, and between queued events.
  static constexpr u32 SETTLE = 60;
  static constexpr u32 EVENT_GAP = 12;
};
inline TToolXvfbWatch* g_ToolXvfbWatch = nullptr;

inline u32 ToolXvfbWindowId() {
  std::uintptr_t handle = 0;
  (void)g_OSWindow->GetProperty(OSWND_PROP_HANDLE, &handle);
  return SDL_GetWindowID(reinterpret_cast<SDL_Window*>(handle));
}

inline TWinRect ToolXvfbViewRect() {
  TWinRect r{0, 0, 0, 0};
  if (g_MapWnd) g_MapWnd->GetRect(&r);
  return r;
}

// The map point under a window pixel, and back.
inline TPoint ToolXvfbMapAt(i32 x, i32 y) {
  const TWinRect r = ToolXvfbViewRect();
  const TPoint s = g_VisibleManager->WindowToScreen(x - r.left, y - r.top);
  return CVXVisibleManager::ScreenToMap(s.x, s.y);
}
inline TPoint ToolXvfbPixelOf(TPoint at) {
  const TWinRect r = ToolXvfbViewRect();
  const TPoint s = CVXVisibleManager::MapToScreen(at.x, at.y);
  const TRect& view = g_VisibleManager->GetViewRect();
  return {s.x - view.left + r.left, s.y - view.top + r.top};
}

// A left click pushed at once: buttons of the command bar and of modal
// questions.
inline void ToolXvfbClickNow(i32 x, i32 y) {
  const u32 id = ToolXvfbWindowId();
  PushMotion(id, x, y);
  PushButton(id, SDL_BUTTON_LEFT, 1, x, y, true);
  PushButton(id, SDL_BUTTON_LEFT, 1, x, y, false);
}

// A left press, six moves and a release queued on a watch's events (spaced
// by its loop), from one window pixel to another.
inline void ToolXvfbDrag(TSpacedSteps& watch, TPoint from, TPoint to) {
  std::vector<std::function<void()>>& events = watch.events;
  events.push_back([=] { PushMotion(ToolXvfbWindowId(), from.x, from.y); });
  events.push_back([=] { PushButton(ToolXvfbWindowId(), SDL_BUTTON_LEFT, 1, from.x, from.y, true); });
  for (i32 i = 1; i <= 6; ++i) {
    events.push_back([=] {
      PushMotion(ToolXvfbWindowId(), from.x + (to.x - from.x) * i / 6, from.y + (to.y - from.y) * i / 6);
    });
  }
  events.push_back([=] { PushButton(ToolXvfbWindowId(), SDL_BUTTON_LEFT, 1, to.x, to.y, false); });
}

// The loop's filter: the next queued event, else the next step once ready.
inline i32 WatchToolXvfb(TMessage*, i32*) {
  if (g_ToolXvfbWatch) g_ToolXvfbWatch->Round(TToolXvfbWatch::SETTLE, TToolXvfbWatch::EVENT_GAP);
  return 1;
}

// Runs the program with the arguments, the watch filtering its loop; the
// steps must all have run.
inline void RunToolXvfb(TToolXvfbWatch& watch, std::vector<const char*> args) {
  g_ToolXvfbWatch = &watch;
  CShellTraceScope trace;
  trace.onEvent = [](const std::string& event) {
    if (event == "start-mode loop" && g_MessageHeap) (void)g_MessageHeap->AddFilter(&WatchToolXvfb, 0);
  };
  EXPECT_EQ(ProgramMain(static_cast<int>(args.size()), const_cast<char**>(args.data())), 0);
  SDL_SetModState(KMOD_NONE);
  g_ToolXvfbWatch = nullptr;
  EXPECT_EQ(watch.done.size(), watch.steps.size()) << "stopped after " << (watch.done.empty() ? "none" : watch.done.back());
}
