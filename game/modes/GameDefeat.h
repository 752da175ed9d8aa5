#pragma once

#include <span>
#include <vector>

#include "game/services/CVXPlayer.h"
#include "zovm/base/SeamServices.h"

class CVXBasicGame;
class CVXVisible;

// Only the first eight player records form teams, win and count as players
// left; the others win only when reported as winners themselves.
inline constexpr i32 TEAM_PLAYER_COUNT = 8;

// What the end of a game reaches of the parts not linked into the game (the
// computer players, the team status panel, the objects, the user input and
// the game menu). Without them each does nothing; no run is a batch run.
class IVXDefeatParts {
 public:
  virtual ~IVXDefeatParts() = default;
  // Cancels the local player's pending command.
  virtual void CancelPendingCommand() {}
  // Deletes the player's computer player.
  virtual void DeleteAI(CVXPlayer& /*player*/) {}
  // The team status panel: refresh, and one player's line set to a text.
  virtual void RefreshTeamStatus() {}
  virtual void SetTeamStatus(CVXPlayer& /*player*/, const char* /*text*/) {}
  // Stops every object of the players in the mask, on the map and inside
  // buildings and ships.
  virtual void ClearObjectCommands(u32 /*playerMask*/) {}
  // The local player's game ended (its result is in the profile already):
  // an open conversation is finished, closed and deleted; the user input
  // closes its in-game menu and, a millisecond later, opens the game menu
  // (the end-of-game menu once the game is over).
  virtual void EndGameForLocalPlayer() {}
  // The user input's panels show the new state.
  virtual void RefreshPanels() {}
  // Marks the whole map explored.
  virtual void ExploreAll() {}
  // A batch run leaves the end to the main loop (no profile result, no
  // reveal).
  virtual bool BatchRun() { return false; }
  // Nobody human plays on: when "RestartOnEndGame" of "Config.ini" is set,
  // the main loop is asked for its restart.
  virtual void RequestRestart() {}
};
extern TService<IVXDefeatParts> g_DefeatParts;

// The player first, then (when it takes part in alliances) every other
// record among 0..7 in alliances and allied with it both ways.
std::vector<CVXPlayer*> GetTeamPlayers(CVXBasicGame& game, CVXPlayer& player);
// Marks the listed players that still play and are below 8 as lost (final
// power score, lost flag, status 2, their AI gone, objects stopped, "Player
// %s1 lost the game"); the list keeps only them.
void PlayersLost(CVXBasicGame& game, std::vector<CVXPlayer*>& list);
// The winner and its team win ("You won."); every other playing player
// among 0..7 loses. The winners.
std::vector<CVXPlayer*> DeclareVictory(CVXBasicGame& game, CVXPlayer& winner);
// A visible object that the fog hid shows again, unless its object is a
// template.
void ClearFogHidden(CVXVisible& visible);
