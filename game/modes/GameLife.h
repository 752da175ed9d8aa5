#pragma once

#include <memory>

#include "zovm/base/CObject.h"
#include "zovm/base/Types.h"

// The game's side of the messages of its life (engine/world/WorldMessages.h):
// what it sends and what it hears.

// Sends g_GameStarted, g_GameClosed and g_LocalPlayerChanged (the player's
// index, -1 for none).
void TellGameStarted();
void TellGameClosed();
void TellLocalPlayerChanged(i32 index);

// The game's subscriptions, held for its lifetime: the command bars follow
// the local player (g_LocalPlayerChanged at LocalPlayerChangedOrder::GAME,
// the step CreateBars).
class CVXGameHearing;
struct TVXGameHearingEnd {
  void operator()(CVXGameHearing* hearing) const;
};
using TVXGameHearingPtr = std::unique_ptr<CVXGameHearing, TVXGameHearingEnd>;
TVXGameHearingPtr HearForGame();

// The step CreateBars: the user input (g_UserInput) makes the local player's
// command bars, unless a part claims the step. Run when the local player
// changes and with the game's panels.
[[nodiscard]] TErrorId RunCreateBarsStep();
