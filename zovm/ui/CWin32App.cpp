/*
 * Runs an application on SDL: one pump call drains SDL's event queue, hands each event to the
 * listed window whose SDL id it carries, and ends with the idle step. The constructor brings up
 * SDL and then builds the display mode list once; mode numbers are 1-based positions in that
 * sorted list, with 0 for none. Focus, capture and cursor calls come from outside the pump and
 * share the window list, the active flag and the SDL parts. A mode switch changes just the stored
 * logical screen size and tells the windows.
 */
#include "zovm/ui/CWin32App.h"

#include <algorithm>

#include "zovm/os/Clock.h"
#include "zovm/ui/CWin32Window.h"
#include "zovm/ui/SdlParts.h"
#include "zovm/ui/VirtualKeys.h"

namespace {

bool IsMouseMoveOrButton(Uint32 type) {
  return type == SDL_MOUSEMOTION || type == SDL_MOUSEBUTTONDOWN || type == SDL_MOUSEBUTTONUP;
}

// The SDL window an event belongs to; 0 for events of no window.
u32 EventWindowId(const SDL_Event& event) {
  switch (event.type) {
    case SDL_WINDOWEVENT: return event.window.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP: return event.key.windowID;
    case SDL_TEXTEDITING: return event.edit.windowID;
    case SDL_TEXTINPUT: return event.text.windowID;
    case SDL_MOUSEMOTION: return event.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: return event.button.windowID;
    case SDL_MOUSEWHEEL: return event.wheel.windowID;
    // The pump finds no window for id 0, so events of other types are read from the queue and
    // dropped.
    default: return 0;
  }
}

}  // namespace

// The SDL parts are made in the initializer list because the mode list asks them whether video is
// ready.
CWin32App::CWin32App(CMessageHeap* newMessageHeap) : COSApp(newMessageHeap), sdl(std::make_unique<TSdlParts>()) {
  BuildDisplayModes();
}

CWin32App::~CWin32App() {
  // Puts SDL's default cursor up first, so the cursor released by the next line is no longer the
  // shown one.
  SDL_SetCursor(SDL_GetDefaultCursor());
  sdl->osCursor = TOsCursor{};
  captureWindow = nullptr;
  // The windows go while SDL video still runs.
  DeleteWindows();
}

// Our own Quit ends one pump; a quit from outside (SIGTERM, SIGINT) ends
// every later one too, so whatever loop runs next ends as well.
i32 CWin32App::PumpMessages() {
  // Once set, this flag is not cleared here, so each later call returns 0 without reading an
  // event.
  if (sdl->endRequested) return 0;
  SDL_Event event;
  while (SDL_PollEvent(&event)) {
    if (event.type == SDL_QUIT) {
      // Queued quits are told apart by count alone. With one own and one outside quit waiting, the
      // first event read lowers the count to 0 and the second sets endRequested, whichever was
      // queued first.
      if (sdl->ownQuitsQueued > 0) {
        --sdl->ownQuitsQueued;
      } else {
        sdl->endRequested = true;
      }
      return 0;
    }
    if (event.type == SDL_DISPLAYEVENT) {
      ForEachWindow([](COSWindow* w) { w->Notify(OSWND_DISPLAYCHANGED, 0, 0, nullptr); });
      continue;
    }
    CWin32Window* window = FindWindowByHandle(EventWindowId(event));
    if (!window) continue;
    if (modalWindow && window != modalWindow && IsMouseMoveOrButton(event.type)) continue;
    CWin32Window::TProcedure::Dispatch(*window, event);
  }
  // Reached when the queue is empty; the idle step's result becomes the pump's result.
  return Idle();
}

void CWin32App::Quit() {
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  // SDL_PushEvent returns 1 only when the event was queued. Counting a rejected one would make a
  // later outside quit pass for our own.
  if (SDL_PushEvent(&quit) == 1) ++sdl->ownQuitsQueued;
}

bool CWin32App::OpenUrl(const char* url) { return url && *url && SDL_OpenURL(url) == 0; }

COSWindow* CWin32App::CreateWindow() {
  auto* window = new CWin32Window(this);
  LinkWindow(window);
  return window;
}

// Clears the capture pointer without calling the window, so a later SetCapture does not reach a
// window that has left the list.
void CWin32App::ForgetWindow(COSWindow* window) {
  if (captureWindow == window) captureWindow = nullptr;
}

void CWin32App::RemoveWindow(COSWindow* window) {
  ForgetWindow(window);
  COSApp::RemoveWindow(window);
}

CWin32Window* CWin32App::FindWindowByHandle(u32 sdlWindowId) {
  // Stops events of no window from matching a listed window that itself reports id 0.
  if (sdlWindowId == 0) return nullptr;
  for (COSWindow* w = firstWindow; w; w = w->GetNextWindow()) {
    auto* window = static_cast<CWin32Window*>(w);
    if (window->GetSdlWindowId() == sdlWindowId) return window;
  }
  return nullptr;
}

COSWindow* CWin32App::WindowAtPoint(TWinPoint point) {
  for (COSWindow* w = firstWindow; w; w = w->GetNextWindow()) {
    auto* window = static_cast<CWin32Window*>(w);
    // A window without an SDL window is passed over. Where rectangles overlap, the first in list
    // order wins, not the topmost on screen.
    if (!SdlWindowOf(*window)) continue;
    TWinRect rect;
    window->GetRect(&rect, 0);
    if (rect.Contains(point.x, point.y)) return window;
  }
  return nullptr;
}

COSWindow* CWin32App::GetCursorPos(TWinPoint* point) {
  for (COSWindow* w = firstWindow; w; w = w->GetNextWindow()) {
    auto* window = static_cast<CWin32Window*>(w);
    if (!window->IsMouseOver()) continue;
    // Uses the position the window remembered and shifts it by the window's origin: client (10,
    // 20) in a window at (100, 50) gives (110, 70).
    const TWinPoint client = window->GetLastMouse();
    TWinRect rect;
    window->GetRect(&rect, 0);
    *point = TWinPoint{static_cast<i16>(client.x + rect.left), static_cast<i16>(client.y + rect.top)};
    return window;
  }
  int x = 0;
  int y = 0;
  // With the mouse over none of the windows, the point is SDL's global position and the result is
  // null.
  SDL_GetGlobalMouseState(&x, &y);
  *point = TWinPoint{static_cast<i16>(x), static_cast<i16>(y)};
  return nullptr;
}

void CWin32App::ShowCursor() {
  ++cursorCounter;
  // Shows and hides nest: from 0, two hides give -2, one show gives -1 and the cursor stays hidden
  // until a second show reaches 0.
  SDL_ShowCursor(cursorCounter >= 0 ? SDL_ENABLE : SDL_DISABLE);
}

void CWin32App::HideCursor() {
  --cursorCounter;
  SDL_ShowCursor(cursorCounter >= 0 ? SDL_ENABLE : SDL_DISABLE);
}

void CWin32App::SetCapture(COSWindow* window) {
  auto* target = static_cast<CWin32Window*>(window);
  CWin32Window* previous = captureWindow;
  if (target) {
    if (previous == target) return;
    // Best effort: SDL captures for the window with the keyboard focus.
    SDL_CaptureMouse(SDL_TRUE);
    target->SetMouseState(MOUSESTATE_CAPTURED);
  } else {
    SDL_CaptureMouse(SDL_FALSE);
  }
  captureWindow = target;
  // By now captureWindow already names the new holder, or null; the window that lost the capture
  // goes back to the inside state.
  if (previous && previous != target) previous->SetMouseState(MOUSESTATE_INSIDE);
}

void CWin32App::SetCursor(CCursor* newCursor) {
  if (newCursor != cursor) {
    TOsCursor made = CursorToOS(newCursor);
    // Show the new cursor before the old one is freed.
    if (made.handle) SDL_SetCursor(made.handle);
    // Both fields change even when the conversion gave no handle, so passing the same object again
    // does not convert it again.
    sdl->osCursor = std::move(made);
    cursor = newCursor;
  }
  if (sdl->osCursor.handle) SDL_SetCursor(sdl->osCursor.handle);
}

void CWin32App::SetModalWindow(COSWindow* window) {
  modalWindow = window;
  // Null ends the modal state and leaves focus and cursor as they are.
  if (!window) return;
  SetFocusWindow(window);
  SetCursor(window->GetCursor());
}

i32 CWin32App::IsKeyDown(u32 virtualKey) {
  const Uint32 buttons = SDL_GetMouseState(nullptr, nullptr);
  switch (virtualKey) {
    case VKEY_LBUTTON: return (buttons & SDL_BUTTON_LMASK) ? 1 : 0;
    case VKEY_RBUTTON: return (buttons & SDL_BUTTON_RMASK) ? 1 : 0;
    case VKEY_MBUTTON: return (buttons & SDL_BUTTON_MMASK) ? 1 : 0;
    // The modifiers as SDL keeps them as well (set with the keyboard state,
    // and by SDL_SetModState).
    case VKEY_SHIFT:
      if (SDL_GetModState() & KMOD_SHIFT) return 1;
      // A modifier missing from SDL's modifier state is still looked up in the keyboard array
      // below.
      break;
    case VKEY_CONTROL:
      if (SDL_GetModState() & KMOD_CTRL) return 1;
      break;
    default: break;
  }
  i32 scancodes[2];
  const i32 count = SdlScancodesForVirtualKey(virtualKey, scancodes, 2);
  int size = 0;
  const Uint8* state = SDL_GetKeyboardState(&size);
  for (i32 i = 0; i < count; ++i) {
    // One pressed scancode is enough; the size check keeps the index inside SDL's array, and a key
    // with no scancodes reports 0.
    if (scancodes[i] < size && state[scancodes[i]]) return 1;
  }
  return 0;
}

COSWindow* CWin32App::GetFocusWindow() {
  for (COSWindow* w = firstWindow; w; w = w->GetNextWindow()) {
    if (static_cast<CWin32Window*>(w)->HasFocus()) return w;
  }
  return nullptr;
}

void CWin32App::SetFocusWindow(COSWindow* window) {
  auto* target = static_cast<CWin32Window*>(window);
  if (!target || target->HasFocus() || !SdlWindowOf(*target)) return;
  SDL_RaiseWindow(SdlWindowOf(*target));
}

u32 CWin32App::GetTime() { return OsClockTicks(); }

void CWin32App::SetProperty(u32 id, std::uintptr_t value) {
  if (id == OSAPP_PROP_SCREENSAVER_BLOCK) {
    screenSaverBlock = value != 0;
    if (screenSaverBlock) {
      SDL_DisableScreenSaver();
    } else {
      SDL_EnableScreenSaver();
    }
  }
  // OSAPP_PROP_EXTRACT_RESOURCE: the program carries no binary resources, and a
  // missing resource does nothing.
}

bool CWin32App::ActivateFromWindow() {
  // True is returned just for the change from inactive to active, so focus moving between our
  // windows does not activate twice.
  if (active) return false;
  active = 1;
  if (sdl->osCursor.handle) SDL_SetCursor(sdl->osCursor.handle);
  return true;
}

bool CWin32App::DeactivateFromWindow(const CWin32Window* window) {
  for (COSWindow* w = firstWindow; w; w = w->GetNextWindow()) {
    // The window that lost the focus is left out, whatever its own focus state says at this
    // moment.
    if (w != window && static_cast<CWin32Window*>(w)->HasFocus()) return false;
  }
  // Focus moving to another window of ours arrives as a later event of the
  // same burst: look for it before telling the application it is inactive.
  SDL_Event pending[32];
  // Peeking leaves the events queued for the pump. At most 32 window events are examined, and an
  // error result of -1 skips the loop.
  const int count = SDL_PeepEvents(pending, 32, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT);
  for (int i = 0; i < count; ++i) {
    if (pending[i].window.event == SDL_WINDOWEVENT_FOCUS_GAINED &&
        FindWindowByHandle(pending[i].window.windowID)) {
      return false;
    }
  }
  if (!active) return false;
  active = 0;
  return true;
}

bool CWin32App::IsReady() const { return sdl->video.IsReady(); }

// Display modes.

void CWin32App::BuildDisplayModes() {
  // If video is not ready or the desktop mode cannot be read, the list stays empty and the logical
  // screen stays 0 by 0.
  modes.clear();
  if (!IsReady()) return;
  SDL_DisplayMode desktop{};
  if (SDL_GetDesktopDisplayMode(0, &desktop) != 0) return;
  auto add = [this](i32 width, i32 height, i32 refresh) {
    // Sizes are stored as i16, hence the upper limit of 32767.
    if (width <= 0 || height <= 0 || width > 32767 || height > 32767) return;
    for (const TDisplayMode& m : modes) {
      // One entry per size: the first one added keeps its refresh rate.
      if (m.width == width && m.height == height) return;
    }
    modes.push_back(TDisplayMode{static_cast<i16>(width), static_cast<i16>(height), static_cast<i16>(refresh)});
  };
  const int count = SDL_GetNumDisplayModes(0);
  for (int i = 0; i < count; ++i) {
    SDL_DisplayMode mode{};
    if (SDL_GetDisplayMode(0, i, &mode) == 0) add(mode.w, mode.h, mode.refresh_rate);
  }
  // Makes sure the desktop size is listed even if the display's own modes lack it, since it
  // becomes the starting logical screen.
  add(desktop.w, desktop.h, desktop.refresh_rate);
  for (const TDisplayMode& standard : STANDARD_DISPLAY_MODES) {
    // On a 1366x768 desktop the first three standard sizes qualify; 1280x1024 does not, as 1024
    // exceeds 768.
    if (standard.width <= desktop.w && standard.height <= desktop.h) add(standard.width, standard.height, 0);
  }
  // Sorting comes after the last addition because mode numbers are positions in this order.
  std::sort(modes.begin(), modes.end(), [](const TDisplayMode& a, const TDisplayMode& b) {
    return a.width != b.width ? a.width < b.width : a.height < b.height;
  });
  screenWidth = static_cast<i16>(std::min(desktop.w, 32767));
  screenHeight = static_cast<i16>(std::min(desktop.h, 32767));
}

i16 CWin32App::GetDisplayMode() {
  for (size_t i = 0; i < modes.size(); ++i) {
    if (modes[i].width == screenWidth && modes[i].height == screenHeight) return static_cast<i16>(i + 1);
  }
  return 0;
}

i32 CWin32App::SetDisplayMode(i16 mode) {
  if (mode < 1 || static_cast<size_t>(mode) > modes.size()) return 0;
  // Choosing the current mode succeeds without notifying the windows.
  if (mode == GetDisplayMode()) return 1;
  screenWidth = modes[static_cast<size_t>(mode - 1)].width;
  screenHeight = modes[static_cast<size_t>(mode - 1)].height;
  // The new size is stored before this, so a window that asks for the screen size during the call
  // gets the new one.
  ForEachWindow([](COSWindow* w) { static_cast<CWin32Window*>(w)->OnDisplayModeChanged(); });
  return 1;
}

i16 CWin32App::NextDisplayMode(i16 mode) {
  // Steps through the modes starting from 0: with three modes it gives 1, 2, 3 and then 0 as the
  // end mark. Negative numbers also give 0.
  return mode >= 0 && static_cast<size_t>(mode) < modes.size() ? static_cast<i16>(mode + 1) : 0;
}

i32 CWin32App::GetDisplayModeInfo(i16 mode, i16* width, i16* height, i16* pixelType) {
  // For a number outside the list the three outputs are left untouched.
  if (mode < 1 || static_cast<size_t>(mode) > modes.size()) return 0;
  const TDisplayMode& m = modes[static_cast<size_t>(mode - 1)];
  *width = m.width;
  *height = m.height;
  // The back buffers, the run-length blitters and the darkening frames work in
  // 5-5-5: every mode is offered as that.
  *pixelType = PIXEL_555;
  return 1;
}
