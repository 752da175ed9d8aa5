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
#include "tests/zovm/ui/SdlTestSupport.h"
#include "zovm/ui/CMessageHeap.h"
#include "zovm/ui/CWin32Window.h"

struct TToolXvfbStep {
  const char* name;
  std::function<bool()> ready;
  std::function<void()> act;
};

struct TToolXvfbWatch {
  // Rounds of the loop after a step acted, and between queued events.
  static constexpr u32 SETTLE = 60;
  static constexpr u32 EVENT_GAP = 12;
  std::vector<TToolXvfbStep> steps;
  size_t next = 0;
  u32 wait = 0;
  std::vector<std::string> done;
  std::vector<std::function<void()>> events;
  size_t nextEvent = 0;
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

// The loop's filter: the next queued event, else the next step once ready.
inline i32 WatchToolXvfb(TMessage*, i32*) {
  TToolXvfbWatch* watch = g_ToolXvfbWatch;
  if (!watch || watch->next >= watch->steps.size()) return 1;
  if (watch->wait > 0) {
    --watch->wait;
    return 1;
  }
  if (watch->nextEvent < watch->events.size()) {
    watch->events[watch->nextEvent++]();
    watch->wait = TToolXvfbWatch::EVENT_GAP;
    return 1;
  }
  TToolXvfbStep& step = watch->steps[watch->next];
  if (!step.ready()) return 1;
  step.act();
  watch->done.push_back(step.name);
  ++watch->next;
  watch->wait = TToolXvfbWatch::SETTLE;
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
