#pragma once

// The SDL side of the OS application, OS windows and cursors. For the
// platform sources of zovm/ui and their tests only: the public headers name
// no SDL type, so SDL's headers reach no other target.

#include <vector>

#include <SDL.h>

#include "zovm/os/SdlVideo.h"
#include "zovm/ui/CWin32App.h"
#include "zovm/ui/CWin32Window.h"
#include "zovm/ui/CWinCursor.h"

// An OS cursor in use: a handle and, when the cursor was made for the caller,
// its owner. System and named cursors are borrowed.
struct TOsCursor {
  SDL_Cursor* handle = nullptr;
  TSdlCursorPtr owned;
};

// The OS cursor for a cursor object: a CWinCursor's own handle, a cursor made
// from an 8-bit image, else (also when making one fails) the standard arrow.
TOsCursor CursorToOS(CCursor* cursor);

struct CWinCursor::TSdlParts {
  TSdlCursorPtr handle;
};

struct CWin32App::TSdlParts {
  CSdlVideo video;
  TOsCursor osCursor;
  // Quit events we posted ourselves and not yet met; a quit beyond them came
  // from outside (SIGTERM or SIGINT), after which every pump ends.
  u32 ownQuitsQueued = 0;
  bool endRequested = false;
};

struct CWin32Window::TSdlParts {
  TSdlWindowPtr window;
  TSdlRendererPtr renderer;
  TSdlTexturePtr texture;
  // 16-bit surface value -> 32-bit texture pixel, while the surface is 16-bit.
  std::vector<u32> highColour;
  u32 highColourFormat = SDL_PIXELFORMAT_UNKNOWN;
  // The table widens each channel to 0..255 rounding down, as arithmetic on
  // eight pixels at a time can.
  bool highColourWidens = false;
  TOsCursor osCursor;
  // The icons set through the properties, as 32-bit ARGB pictures.
  TSdlSurfacePtr icon;
  TSdlSurfacePtr smallIcon;
};

// The window procedure: one SDL event of the window.
struct CWin32Window::TProcedure {
  static void Dispatch(CWin32Window& window, const SDL_Event& event);
};

// Null when the name gave no cursor.
inline SDL_Cursor* CursorHandleOf(const CWinCursor& cursor) { return cursor.Sdl().handle.get(); }
// The OS cursor the application shows.
inline SDL_Cursor* OsCursorOf(const CWin32App& app) { return app.Sdl().osCursor.handle; }
// Null while the window is not open.
inline SDL_Window* SdlWindowOf(const CWin32Window& window) { return window.Sdl().window.get(); }
inline SDL_Renderer* SdlRendererOf(const CWin32Window& window) { return window.Sdl().renderer.get(); }
// The icon SDL is given for the window: the large one, else the small one.
inline SDL_Surface* SdlIconOf(const CWin32Window& window) {
  return window.Sdl().icon ? window.Sdl().icon.get() : window.Sdl().smallIcon.get();
}
