#pragma once

#include <span>
#include <vector>

#include "game/services/CVXPlayer.h"

class CVXBasicGame;

// Only the first eight player records form teams, win and count as players
// left; the others win only when reported as winners themselves.
inline constexpr i32 TEAM_PLAYER_COUNT = 8;

// What the end of a game reaches of the parts not linked into the shell; an
// unset hook is skipped.
struct TVXDefeatHooks {
  // Cancels the local player's pending command.
  void (*cancelPendingCommand)() = nullptr;
  // Deletes the player's computer player.
  void (*deleteAI)(CVXPlayer& player) = nullptr;
  // The team status panel: refresh, and one player's line set to a text.
  void (*refreshTeamStatus)() = nullptr;
  void (*setTeamStatus)(CVXPlayer& player, const char* text) = nullptr;
  // Stops every object of the players in the mask.
  void (*clearObjectCommands)(u32 playerMask) = nullptr;
  // The local player's game ended: its result goes to the profile, the game
  // menu opens.
  void (*endGameForLocalPlayer)() = nullptr;
  // The user input's panels show the new state.
  void (*refreshPanels)() = nullptr;
  // Marks the whole map explored.
  void (*exploreAll)() = nullptr;
  // A batch run leaves the end to the main loop; "RestartOnEndGame" asks
  // for a restart.
  bool (*batchRun)() = nullptr;
  void (*requestRestart)() = nullptr;
};
extern TVXDefeatHooks g_DefeatHooks;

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
