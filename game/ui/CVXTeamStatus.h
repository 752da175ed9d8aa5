#pragma once
// The team status panel's persistent object: its class row, the blank object
// of a load, its saved threadable part and its destruction, and the score
// table of its score mode. The status lines come with the rest of the panel.

#include <array>
#include <memory>
#include <vector>

#include "engine/core/ThreadManager.h"

class CGlyphFont;
class CVXClassRegistry;
class CVXScoreVisible;

inline constexpr u32 TEAM_STATUS_THREAD_ID = 64;
inline constexpr u32 TEAM_STATUS_REFRESH_DELAY = 1000;

// Class number 84: a status list (unit handles) for each of the 16 players.
class CVXTeamStatus : public CVXThreadable {
  ZV_CLASS(CVXTeamStatus, CVXThreadable)

 public:
  static constexpr u32 PLAYERS = 16;

  // Score modes: 0 no table, 1 military, 2 power, 3 development, 4 overall.
  static constexpr i32 SCORE_MODES = 5;

  CVXTeamStatus();
  CVXTeamStatus(ThreadManager* wheel, THandleKind handleKind);
  ~CVXTeamStatus() override;
  // The threadable part.
  void Persist(CVXPersistStream& stream) override;
  // Thread 64 refreshes the status, again a second later; other ids do
  // nothing.
  void OnThread(TVXThread& thread) override;
  u32 GetThreadCount() override { return 1; }
  // Applies the display mode: the score table shows the score mode's scores
  // unless the game is an adventure, the mode is 0 or only the status is
  // shown; laid out anew, old and new places marked dirty.
  virtual void Refresh();

  // The score table's keys: '/' and F4 step forwards through the modes
  // (mode + 1 mod 5), '/' with Shift backwards; with only the status shown
  // both toggle between 0 and 1. '.' toggles showing only the status.
  void NextScoreMode();
  void PrevScoreMode();
  void ToggleStatusOnly();
  // Whether the table is shown now.
  bool ScoreTableShown() const;

  // The score table over the map view, drawn in font (borrowed; null draws
  // nothing); made hidden, replacing an earlier one.
  void CreateScoreTable(CGlyphFont* font);
  CVXScoreVisible* GetScoreTable() const { return scoreTable.get(); }

  u32 refreshCount = 0;
  i32 scoreMode = 0;
  i32 statusOnly = 0;

  std::array<std::vector<THandle>, PLAYERS> lists;

 private:
  std::unique_ptr<CVXScoreVisible> scoreTable;
};

// The running game's panel, null when none.
extern CVXTeamStatus* g_TeamStatus;

// The factory row of the team status (84).
void RegisterTeamStatusClass(CVXClassRegistry& registry);
