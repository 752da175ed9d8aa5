#pragma once

#include "zovm/base/CObject.h"

class CDisplayModeList;

// The sequence file of the splash and the screen it is shown on.
inline constexpr char SPLASH_SEQUENCE[] = "CurrentLang/splash.ini";
inline constexpr i32 SPLASH_WIDTH = 640;
inline constexpr i32 SPLASH_HEIGHT = 480;
// The screen when the options name none (or theirs cannot be had).
inline constexpr i32 DEFAULT_SCREEN_WIDTH = 1024;
inline constexpr i32 DEFAULT_SCREEN_HEIGHT = 768;

// Whether start-up shows the splash: the configuration enables it, and
// neither the editor nor a multiplayer game given on the command line starts.
bool SplashWanted(bool splashEnabled, bool editorMode, bool multiplayerStart);

// The screen before the start-mode loop. With the splash: the display goes to
// 640 x 480, the program's window opens on it and the part "start" of the
// splash sequence plays; then the display goes to the chosen size (width and
// height of the options, 0 or less when none), else to 1024 x 768. Without
// it: the chosen size (else 1024 x 768) is laid out over the display as it
// is.
void SetUpStartScreen(CDisplayModeList& modes, bool splash, i32 width, i32 height);

// The part "end" of the splash sequence, at shutdown.
void PlayEndSplash();
