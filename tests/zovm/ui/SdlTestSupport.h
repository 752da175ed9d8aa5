#pragma once

// SDL-backed application and window for the platform-layer tests: a recorder
// of the notices that reach the queue and helpers that push synthetic SDL
// events; the Xvfb server for the tests that need a real X display comes from
// tests/support/XvfbFixture.h.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <SDL.h>

#include "tests/support/XvfbFixture.h"
#include "zovm/os/Clock.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CWin32App.h"
#include "zovm/ui/CWin32Window.h"
#include "zovm/ui/SdlParts.h"

// One notice as the queue's filter saw it.
struct TNotice {
  u32 id = 0;
  std::uintptr_t param1 = 0;
  i32 param2 = 0;
  std::uintptr_t sender = 0;
  bool operator==(const TNotice&) const = default;
};

// Records every notice of an OS window (sender kind 9) that passes the queue
// and answers the close query. The filter is a plain function, so the state
// lives in one recorder at a time.
class CNoticeRecorder {
 public:
  explicit CNoticeRecorder(CMessageHeap* newHeap) : heap(newHeap) {
    current = this;
    (void)newHeap->AddFilter(&Filter, 100);
  }
  ~CNoticeRecorder() {
    (void)heap->RemoveFilter(&Filter);
    current = nullptr;
  }
  CNoticeRecorder(const CNoticeRecorder&) = delete;
  CNoticeRecorder& operator=(const CNoticeRecorder&) = delete;

  // The recorded notices without idle ticks (id 0), and the count of ticks.
  std::vector<TNotice> Input() const {
    std::vector<TNotice> out;
    for (const TNotice& n : notices) {
      if (n.id != 0) out.push_back(n);
    }
    return out;
  }
  int IdleTicks() const {
    int ticks = 0;
    for (const TNotice& n : notices) ticks += n.id == 0;
    return ticks;
  }

  std::vector<TNotice> notices;
  i32 closeAnswer = 0;

 private:
  static i32 Filter(TMessage* msg, i32* result) {
    if (!current || msg->senderKind != RECEIVER_OSWINDOW) return 1;
    current->notices.push_back(
        TNotice{msg->id, msg->param1, static_cast<i32>(static_cast<std::intptr_t>(msg->param2)), msg->sender});
    if (msg->id == OSWND_CLOSEQUERY) {
      *result = current->closeAnswer;
      return 0;
    }
    return 1;
  }

  static inline CNoticeRecorder* current = nullptr;
  CMessageHeap* heap;
};

inline void PushEvent(SDL_Event event) { SDL_PushEvent(&event); }

inline void PushKey(u32 windowId, SDL_Keycode key, SDL_Scancode scancode, u16 mod, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.windowID = windowId;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.sym = key;
  e.key.keysym.scancode = scancode;
  e.key.keysym.mod = mod;
  PushEvent(e);
}

inline void PushText(u32 windowId, const char* text) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  e.text.windowID = windowId;
  SDL_strlcpy(e.text.text, text, sizeof e.text.text);
  PushEvent(e);
}

inline void PushEditing(u32 windowId, const char* text) {
  SDL_Event e{};
  e.type = SDL_TEXTEDITING;
  e.edit.windowID = windowId;
  SDL_strlcpy(e.edit.text, text, sizeof e.edit.text);
  PushEvent(e);
}

inline void PushButton(u32 windowId, u8 button, u8 clicks, i32 x, i32 y, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.windowID = windowId;
  e.button.button = button;
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.button.clicks = clicks;
  e.button.x = x;
  e.button.y = y;
  PushEvent(e);
}

inline void PushMotion(u32 windowId, i32 x, i32 y) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = windowId;
  e.motion.x = x;
  e.motion.y = y;
  PushEvent(e);
}

inline void PushWheel(u32 windowId, i32 y, float preciseY, u32 direction) {
  SDL_Event e{};
  e.type = SDL_MOUSEWHEEL;
  e.wheel.windowID = windowId;
  e.wheel.y = y;
  e.wheel.preciseY = preciseY;
  e.wheel.direction = direction;
  PushEvent(e);
}

inline void PushWindowEvent(u32 windowId, u8 event) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = windowId;
  e.window.event = event;
  PushEvent(e);
}

inline void PushQuit() {
  SDL_Event e{};
  e.type = SDL_QUIT;
  PushEvent(e);
}

// The queue, the SDL application and one full-screen OS window with a 5-5-5
// back buffer and a desktop, opened, its start-up events drained. Rendering
// uses SDL's software renderer so that pixels can be read back after a
// presentation.
struct TSdlDesktop {
  TSdlDesktop() : clock(1000, 0), heap(1024, 10), app(&heap) {
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    // The software renderer draws into the window's own framebuffer, not one
    // made through OpenGL.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    window = static_cast<CWin32Window*>(app.CreateWindow());
    desktop = MakeWindow<CDesktop>(window);
  }
  // Opens the window with a back buffer and drains what opening queued.
  TErrorId Open() {
    if (TErrorId err = window->SetSurfaceType(-1)) return err;
    if (TErrorId err = window->Open()) return err;
    Drain();
    return nullptr;
  }
  void Drain() {
    SDL_PumpEvents();
    while (app.PumpMessages() && SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
    }
  }
  u32 Id() const { return window->GetSdlWindowId(); }

  CClockOverride clock;
  CDesktopMessageHeap heap;
  CWin32App app;
  CWin32Window* window = nullptr;
  CDesktop* desktop = nullptr;  // deleted with the window
};

// A root-window dump in the X window dump format: a header of big-endian
// 32-bit fields, the window name, the colour map, then the pixels.
struct TXwdImage {
  u32 width = 0;
  u32 height = 0;
  std::vector<u32> rgb;  // 0x00RRGGBB, rows top-down

  bool Load(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<u8> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto field = [&bytes](size_t index) -> u32 {
      const size_t at = index * 4;
      if (at + 4 > bytes.size()) return 0;
      return u32{bytes[at]} << 24 | u32{bytes[at + 1]} << 16 | u32{bytes[at + 2]} << 8 | bytes[at + 3];
    };
    const u32 headerSize = field(0);
    const u32 format = field(2);
    width = field(4);
    height = field(5);
    const u32 byteOrder = field(7);
    const u32 bitsPerPixel = field(11);
    const u32 bytesPerLine = field(12);
    const u32 redMask = field(14);
    const u32 greenMask = field(15);
    const u32 blueMask = field(16);
    const u32 colours = field(19);
    // ZPixmap of 32-bit pixels, what a 24-bit Xvfb screen dumps, or of
    // packed 24-bit ones, what it dumps under a direct-colour visual.
    const u32 pixelBytes = bitsPerPixel / 8;
    if (format != 2 || (pixelBytes != 3 && pixelBytes != 4) || width == 0 || width > 8192 || height > 8192) {
      return false;
    }
    const size_t start = size_t{headerSize} + size_t{colours} * 12;
    if (bytesPerLine < width * pixelBytes || start + size_t{bytesPerLine} * height > bytes.size()) return false;
    auto channel = [](u32 pixel, u32 mask) {
      if (!mask) return 0u;
      while (!(mask & 1)) {
        mask >>= 1;
        pixel >>= 1;
      }
      return (pixel & mask) * 255 / mask;
    };
    rgb.resize(size_t{width} * height);
    for (u32 y = 0; y < height; ++y) {
      for (u32 x = 0; x < width; ++x) {
        const u8* p = &bytes[start + size_t{y} * bytesPerLine + size_t{x} * pixelBytes];
        u32 pixel = 0;
        for (u32 i = 0; i < pixelBytes; ++i) {
          pixel |= u32{p[byteOrder == 0 ? i : pixelBytes - 1 - i]} << (8 * i);
        }
        rgb[size_t{y} * width + x] =
            channel(pixel, redMask) << 16 | channel(pixel, greenMask) << 8 | channel(pixel, blueMask);
      }
    }
    return true;
  }

  u16 Pixel555At(u32 x, u32 y) const {
    const u32 p = rgb[size_t{y} * width + x];
    return static_cast<u16>(((p >> 19) & 31) << 10 | ((p >> 11) & 31) << 5 | ((p >> 3) & 31));
  }
};

// The rendered pixels of an area of the window, as 5-5-5 values (the top five
// bits of each channel), rows top-down. Empty when they cannot be read.
inline std::vector<u16> ReadBack555(SDL_Renderer* renderer, const TWinRect& area) {
  const int width = area.Width();
  const int height = area.Height();
  std::vector<u32> argb(static_cast<size_t>(width) * static_cast<size_t>(height));
  const SDL_Rect rect{area.left, area.top, width, height};
  if (SDL_RenderReadPixels(renderer, &rect, SDL_PIXELFORMAT_ARGB8888, argb.data(), width * 4) != 0) return {};
  std::vector<u16> out(argb.size());
  for (size_t i = 0; i < argb.size(); ++i) {
    const u32 p = argb[i];
    out[i] = static_cast<u16>(((p >> 19) & 31) << 10 | ((p >> 11) & 31) << 5 | ((p >> 3) & 31));
  }
  return out;
}

// The surface's pixels, rows top-down.
inline std::vector<u16> SurfacePixels(const CBitmap& surface) {
  std::vector<u16> out;
  for (i32 y = 0; y < surface.GetHeight(); ++y) {
    for (i32 x = 0; x < surface.GetWidth(); ++x) out.push_back(static_cast<u16>(surface.GetPixel(x, y)));
  }
  return out;
}
