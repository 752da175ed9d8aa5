// The window procedure: SDL events of one window become the notices of the
// window system.

#include <cmath>

#include "zovm/base/Strings.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CWin32App.h"
#include "zovm/ui/CWin32Window.h"
#include "zovm/ui/SdlParts.h"
#include "zovm/ui/VirtualKeys.h"

namespace {

// The step through intptr_t sign-extends: -1 becomes a parameter with every bit set, so a receiver
// that casts back to a signed type reads -1 again.
std::uintptr_t SignedParam(i32 value) { return static_cast<std::uintptr_t>(static_cast<std::intptr_t>(value)); }

}  // namespace

// Mouse positions go on as SDL gives them, relative to the SDL window; MousePoint takes off the
// client area's origin later. Event types without a case are dropped.
void CWin32Window::TProcedure::Dispatch(CWin32Window& window, const SDL_Event& event) {
  switch (event.type) {
    case SDL_WINDOWEVENT: window.OnWindowEvent(event.window.event); break;
    case SDL_MOUSEMOTION: window.OnMouseMove(event.motion.x, event.motion.y); break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      window.OnMouseButton(event.type == SDL_MOUSEBUTTONDOWN, event.button.button, event.button.clicks,
                           event.button.x, event.button.y);
      break;
    case SDL_MOUSEWHEEL: {
      // Smooth wheels give fractions of a notch.
      const SDL_MouseWheelEvent& wheel = event.wheel;
      float amount = wheel.preciseY != 0.0f ? wheel.preciseY : static_cast<float>(wheel.y);
      // SDL reports a flipped wheel with the opposite sign, so negating it gives both directions
      // one meaning.
      if (wheel.direction == SDL_MOUSEWHEEL_FLIPPED) amount = -amount;
      window.OnWheel(amount);
      break;
    }
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      window.OnKey(event.type == SDL_KEYDOWN, event.key.keysym.sym, event.key.keysym.scancode, event.key.keysym.mod);
      break;
    case SDL_TEXTINPUT: window.OnText(event.text.text); break;
    case SDL_TEXTEDITING: window.OnComposition(event.edit.text); break;
    default: break;
  }
}

void CWin32Window::OnWindowEvent(u32 windowEvent) {
  switch (windowEvent) {
    case SDL_WINDOWEVENT_EXPOSED: OnPaint(); break;
    case SDL_WINDOWEVENT_MOVED:
      OnSize();
      Notify(OSWND_MOVED, 0, 0, nullptr);
      break;
    // SDL sends this for a size change by the user and for one by an API call, so the narrower
    // RESIZED event needs no case.
    case SDL_WINDOWEVENT_SIZE_CHANGED: OnSize(); break;
    case SDL_WINDOWEVENT_ENTER: pointerInside = true; break;
    case SDL_WINDOWEVENT_LEAVE: pointerInside = false; break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      // A repeated gain sends no second set of notices. The flag changes before the first Notify,
      // so a handler already sees the new state.
      if (hasFocus) break;
      hasFocus = true;
      if (win32App->ActivateFromWindow()) Notify(OSWND_APPACTIVATED, 0, 0, nullptr);
      Notify(OSWND_ACTIVATED, 0, 0, nullptr);
      Notify(OSWND_FOCUSGAINED, 0, 0, nullptr);
      break;
    case SDL_WINDOWEVENT_FOCUS_LOST:
      if (!hasFocus) break;
      hasFocus = false;
      Notify(OSWND_DEACTIVATED, 0, 0, nullptr);
      // The application notice goes out only when the app object reports a change, and it stands
      // between the window's own two notices.
      if (win32App->DeactivateFromWindow(this)) Notify(OSWND_APPDEACTIVATED, 0, 0, nullptr);
      Notify(OSWND_FOCUSLOST, 0, 0, nullptr);
      break;
    case SDL_WINDOWEVENT_CLOSE: OnClose(); break;
    case SDL_WINDOWEVENT_DISPLAY_CHANGED: Notify(OSWND_DISPLAYCHANGED, 0, 0, nullptr); break;
    default: break;
  }
}

std::uintptr_t CWin32Window::MousePoint(i32 x, i32 y) {
  lastMouse = TWinPoint{static_cast<i16>(x), static_cast<i16>(y)};
  pointerInside = true;
  if (mouseState == MOUSESTATE_OUTSIDE) mouseState = MOUSESTATE_INSIDE;
  return PackWinPoint(TWinPoint{static_cast<i16>(x - clientRect.left), static_cast<i16>(y - clientRect.top)});
}

void CWin32Window::OnMouseMove(i32 x, i32 y) {
  // Runs before the queue tests, so lastMouse and the pointer state stay current even when the
  // move is dropped.
  const std::uintptr_t point = MousePoint(x, y);
  CMessageHeap* heap = app->GetMessageHeap();
  if (!heap) return;
  // A flood of moves must not fill the queue: compact it when half full and
  // drop the move while it stays so.
  const u32 half = heap->GetCapacity() / 2;
  // With a capacity of 64 the limit is 32: at 32 waiting messages the heap is compacted, and the
  // move is sent only if 31 or fewer remain.
  if (heap->GetCount() >= half) heap->Compact();
  if (heap->GetCount() < half) Notify(UIM_MOUSEMOVE, point, 0, nullptr);
}

void CWin32Window::OnMouseButton(bool down, u32 button, u32 clicks, i32 x, i32 y) {
  // Every second click of a series is the double-click.
  const bool dbl = down && clicks >= 2 && clicks % 2 == 0;
  u32 id = 0;
  switch (button) {
    // Clicks 1, 2, 3, 4 give down, double, down, double. The middle button has no double-click
    // notice. Other buttons return before MousePoint, so they leave lastMouse alone.
    case SDL_BUTTON_LEFT: id = !down ? UIM_LBUTTONUP : dbl ? UIM_LBUTTONDBLCLK : UIM_LBUTTONDOWN; break;
    case SDL_BUTTON_RIGHT: id = !down ? UIM_RBUTTONUP : dbl ? UIM_RBUTTONDBLCLK : UIM_RBUTTONDOWN; break;
    case SDL_BUTTON_MIDDLE: id = down ? UIM_MBUTTONDOWN : UIM_MBUTTONUP; break;
    default: return;
  }
  Notify(id, MousePoint(x, y), 0, nullptr);
}

void CWin32Window::OnWheel(float amount) {
  // Fractions of a notch add up to whole notches.
  wheelRemainder += amount;
  // Truncation goes toward zero, so both directions behave alike: 0.6 and 0.6 make 1.2, which
  // sends 1 notch and keeps 0.2; a following -0.5 leaves -0.3 and sends nothing.
  const float whole = std::trunc(wheelRemainder);
  wheelRemainder -= whole;
  const auto notches = static_cast<i32>(whole);
  if (notches == 0) return;
  // OnWheel gets no position, so the last one MousePoint saw is used. It is still relative to the
  // window and needs the client origin taken off.
  const TWinPoint at{static_cast<i16>(lastMouse.x - clientRect.left), static_cast<i16>(lastMouse.y - clientRect.top)};
  Notify(UIM_MOUSEWHEEL, PackWinPoint(at), SignedParam(notches), nullptr);
}

void CWin32Window::OnKey(bool down, i32 keycode, i32 scancode, u32 sdlModifiers) {
  const TVirtualKey key = VirtualKeyFromSdl(keycode, scancode);
  if (key.code == 0) return;
  const u32 modifiers = ModifierBitsFromSdl(sdlModifiers);
  // The key code sits from bit 16 up, with the character below it: code 0x41 with character 0x61
  // gives 0x410061.
  const std::uintptr_t param1 = std::uintptr_t{key.code} << 16 | key.character;
  if (!down) {
    Notify(UIM_KEYUP, param1, modifiers, nullptr);
    return;
  }
  Notify(UIM_KEYDOWN, param1, modifiers, nullptr);
  // Characters that come as no text event, as the OS's key translation made
  // them; printable text arrives as text input.
  if (const u16 character = ControlCharacterForKey(key.code, modifiers)) {
    Notify(UIM_CHAR, character, modifiers, nullptr);
  }
}

void CWin32Window::OnText(const char* text) {
  // A text event carries no modifier state, so the current one is asked for.
  const u32 modifiers = ModifierBitsFromSdl(SDL_GetModState());
  char16_t units[SDL_TEXTINPUTEVENT_TEXT_SIZE];
  const u32 count = Utf8DecodedLength(text);
  if (count < SDL_TEXTINPUTEVENT_TEXT_SIZE && Utf8ToUtf16(units, SDL_TEXTINPUTEVENT_TEXT_SIZE, text, -1)) {
    // Each UTF-16 unit is a notice of its own. Text that does not fit or convert sends none, but
    // still ends a composition below.
    for (u32 i = 0; i < count; ++i) Notify(UIM_CHAR, units[i], modifiers, nullptr);
  }
  // The end notice follows the characters, so a handler has the committed text before it closes
  // its composition.
  if (composing) {
    composing = false;
    Notify(OSWND_COMPOSITIONEND, 0, 0, nullptr);
  }
}

void CWin32Window::OnComposition(const char* text) {
  if (text[0] == '\0') {
    if (composing) {
      composing = false;
      Notify(OSWND_COMPOSITIONEND, 0, 0, nullptr);
    }
    return;
  }
  // Only the first non-empty edit asks the handler; later edits of a running composition send
  // nothing.
  if (composing) return;
  composing = true;
  // A handler that wants the composition sets the flag.
  i32 keep = 0;
  // The notice carries the address of a local variable, so it must be handled before Notify
  // returns: the answer is read on the next line and the variable dies with this call.
  Notify(OSWND_COMPOSITIONSTART, reinterpret_cast<std::uintptr_t>(&keep), 0, nullptr);
  if (!keep) {
    // A refused composition is cleared without an end notice, and the next non-empty edit asks
    // again.
    SDL_ClearComposition();
    composing = false;
  }
}
