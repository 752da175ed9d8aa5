/*
 * Sends the messages of the game's life and holds the subscription that runs the step CreateBars
 * again whenever the local player changes.
 */
#include "game/modes/GameLife.h"

#include "engine/world/WorldMessages.h"
#include "game/modes/GameSteps.h"
#include "game/modes/UserInput.h"
#include "zovm/base/SyncGuard.h"

class CVXGameHearing {
 public:
  TSubscription<i32> localPlayerBars{g_LocalPlayerChanged, LocalPlayerChangedOrder::GAME,
                                     [](i32) { (void)RunCreateBarsStep(); }};
};

TErrorId RunCreateBarsStep() {
  return RunGameStep(EVXGameStep::CreateBars, [] { return g_UserInput->CreateBars(); });
}

// The deleter is defined here, where CVXGameHearing is complete; the header only declares that
// class.
void TVXGameHearingEnd::operator()(CVXGameHearing* hearing) const { delete hearing; }

TVXGameHearingPtr HearForGame() { return TVXGameHearingPtr(new CVXGameHearing); }

void TellGameStarted() { g_GameStarted.Send(); }

void TellGameClosed() { g_GameClosed.Send(); }

void TellLocalPlayerChanged(i32 index) { g_LocalPlayerChanged.Send(index); }
