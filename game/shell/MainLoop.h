#pragma once

#include "zovm/base/CObject.h"

// Makes g_Game for g_GameSettings: a multiplayer, single or adventure game
// by the settings' class; "Unknown error" for another class.
[[nodiscard]] TErrorId StartGameFromSettings();
// Loads g_Game's data and starts it from g_GameSettings, then resumes it.
[[nodiscard]] TErrorId BeginGame();
// Runs g_Game frame by frame, serving one posted request per pass, until the
// window closes, the game is aborted or a batch game ends; then closes and
// destroys it.
[[nodiscard]] TErrorId RunMainLoop();
