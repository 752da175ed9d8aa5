#include "game/shell/StartUp.h"

#include <cstdio>

#include "game/frontend/CIntroWindow.h"
#include "game/shell/OSApp.h"
#include "game/shell/ShellTrace.h"
#include "game/shell/ShellWindow.h"
#include "zovm/ui/CWin32Window.h"

bool SplashWanted(bool splashEnabled, bool editorMode, bool multiplayerStart) {
  return splashEnabled && !editorMode && !multiplayerStart;
}

void SetUpStartScreen(CDisplayModeList& modes, bool splash, i32 width, i32 height) {
  if (!splash) {
    // The display keeps its mode: the full-screen window letterboxes the
    // chosen size.
    (void)SetVideoMode(modes, false, width > 0 ? width : DEFAULT_SCREEN_WIDTH,
                       height > 0 ? height : DEFAULT_SCREEN_HEIGHT);
    return;
  }
  (void)SetVideoMode(modes, true, SPLASH_WIDTH, SPLASH_HEIGHT);
  // The sequence shows in the program's window (opened by the shell set-up;
  // here when that could not be done then).
  if (g_OSWindow && g_OSWindow->Open()) std::printf("  splash: no window\n");
  PlayIntroSequence(SPLASH_SEQUENCE, "start");
  ShellTrace("splash start");
  if (width <= 0 || SetVideoMode(modes, true, width, height) == NO_DISPLAY_MODE) {
    (void)SetVideoMode(modes, true, DEFAULT_SCREEN_WIDTH, DEFAULT_SCREEN_HEIGHT);
  }
}

void PlayEndSplash() {
  PlayIntroSequence(SPLASH_SEQUENCE, "end");
  ShellTrace("splash end");
}
