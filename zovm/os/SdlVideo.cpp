#include "zovm/os/SdlVideo.h"

#include <cstring>

CSdlVideo::CSdlVideo() {
  // Closing the last window must ask the program (which may refuse), not end
  // the event loop behind its back.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  // Input methods draw their own composition and candidate windows.
  SDL_SetHint(SDL_HINT_IME_SHOW_UI, "1");
  ready = SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0;
}

CSdlVideo::~CSdlVideo() {
  if (ready) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

bool SdlVideoIsHeadless() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (!driver) driver = SDL_getenv("SDL_VIDEODRIVER");
  if (!driver) return false;
  return SDL_strcasecmp(driver, "offscreen") == 0 || SDL_strcasecmp(driver, "dummy") == 0;
}

bool SdlConfineMouse(SDL_Window* window, bool confine) {
  if (!window) return false;
  SDL_SetWindowMouseGrab(window, confine ? SDL_TRUE : SDL_FALSE);
  return (SDL_GetWindowMouseGrab(window) == SDL_TRUE) == confine;
}
