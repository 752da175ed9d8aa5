#pragma once

#include <optional>

#include "game/modes/GameDefeat.h"

// The end of a game as the running game answers it, registered in
// g_DefeatParts for as long as the game lives: the losers' objects stop on
// the current map and the whole map is explored there. What the game does
// not hold (the computer players, the team status, the user input with its
// panels and menus, batch runs and the restart request) goes on to the parts
// registered before the game, or to their defaults.
class CVXGameDefeatParts : public IVXDefeatParts {
 public:
  CVXGameDefeatParts();
  ~CVXGameDefeatParts() override;
  CVXGameDefeatParts(const CVXGameDefeatParts&) = delete;
  CVXGameDefeatParts& operator=(const CVXGameDefeatParts&) = delete;

  void ClearObjectCommands(u32 playerMask) override;
  void ExploreAll() override;

  void CancelPendingCommand() override { outer.CancelPendingCommand(); }
  void DeleteAI(CVXPlayer& player) override { outer.DeleteAI(player); }
  void RefreshTeamStatus() override { outer.RefreshTeamStatus(); }
  void SetTeamStatus(CVXPlayer& player, const char* text) override { outer.SetTeamStatus(player, text); }
  void EndGameForLocalPlayer() override { outer.EndGameForLocalPlayer(); }
  void RefreshPanels() override { outer.RefreshPanels(); }
  bool BatchRun() override { return outer.BatchRun(); }
  void RequestRestart() override { outer.RequestRestart(); }

 private:
  // What was registered when the game came (the defaults when nothing was).
  IVXDefeatParts& outer;
  std::optional<TServiceRegistration<IVXDefeatParts>> registration;
};
