#pragma once

#include <memory>

#include <SDL.h>

// Owners of SDL video objects. The video subsystem is reference-counted by SDL:
// every CSdlVideo holds one reference while it lives, and objects made under it
// must be released before it goes.

class CSdlVideo {
 public:
  // Starts the video subsystem (and the event queue); IsReady tells whether
  // that worked.
  CSdlVideo();
  ~CSdlVideo();
  CSdlVideo(const CSdlVideo&) = delete;
  CSdlVideo& operator=(const CSdlVideo&) = delete;

  bool IsReady() const { return ready; }

 private:
  bool ready = false;
};

struct TSdlDeleter {
  void operator()(SDL_Window* window) const { SDL_DestroyWindow(window); }
  void operator()(SDL_Renderer* renderer) const { SDL_DestroyRenderer(renderer); }
  void operator()(SDL_Texture* texture) const { SDL_DestroyTexture(texture); }
  void operator()(SDL_Cursor* cursor) const { SDL_FreeCursor(cursor); }
  void operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }
};

using TSdlWindowPtr = std::unique_ptr<SDL_Window, TSdlDeleter>;
using TSdlRendererPtr = std::unique_ptr<SDL_Renderer, TSdlDeleter>;
using TSdlTexturePtr = std::unique_ptr<SDL_Texture, TSdlDeleter>;
using TSdlCursorPtr = std::unique_ptr<SDL_Cursor, TSdlDeleter>;
using TSdlSurfacePtr = std::unique_ptr<SDL_Surface, TSdlDeleter>;

// True when the video driver in use (or, before one is started, the one asked
// for by SDL_VIDEODRIVER) shows nothing: "offscreen" or "dummy".
bool SdlVideoIsHeadless();

// Keeps the mouse inside the window (SDL's mouse grab) or frees it; false
// when SDL refuses.
bool SdlConfineMouse(SDL_Window* window, bool confine);
