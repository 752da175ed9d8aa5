#pragma once

// An application with one open window of the given size and a 5-5-5 back
// buffer, on SDL's offscreen video driver with the software renderer: what a
// benchmark presents frames through.

#include <cstdlib>
#include <memory>

#include <SDL.h>

#include "zovm/ui/CMessageHeap.h"
#include "zovm/ui/CWin32App.h"
#include "zovm/ui/CWin32Window.h"

struct TPresentRig {
  TPresentRig(i16 width, i16 height) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    heap = std::make_unique<CDesktopMessageHeap>(1024, 10);
    app = std::make_unique<CWin32App>(heap.get());
    window = static_cast<CWin32Window*>(app->CreateWindow());
    ok = window->SetRect(TWinRect{0, 0, static_cast<i16>(width - 1), static_cast<i16>(height - 1)}, 1) == nullptr &&
         window->SetSurfaceType(-1) == nullptr && window->Open() == nullptr;
    while (app->PumpMessages() && SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
    }
  }
  std::unique_ptr<CDesktopMessageHeap> heap;
  std::unique_ptr<CWin32App> app;
  CWin32Window* window = nullptr;
  bool ok = false;
};
