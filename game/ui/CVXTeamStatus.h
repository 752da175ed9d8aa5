#pragma once
// The team status panel's persistent object: its class row, the blank object
// of a load, its saved state (score mode, the announcements, the status
// lines) and its destruction, and the score table of its score mode.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/ThreadManager.h"
#include "game/services/Announcements.h"

class CGlyphFont;
class CVXClassRegistry;
class IVXTeamStatusFactory;
class CVXScoreVisible;
class CVXStatusVisible;

inline constexpr u32 TEAM_STATUS_THREAD_ID = 64;
inline constexpr u32 TEAM_STATUS_REFRESH_DELAY = 1000;
// The status entries a player's list may hold: a script keys its lines by
// small numbers, and a larger index would only make the list huge.
inline constexpr i32 TEAM_STATUS_MAX_ENTRIES = 1024;

// One status line of a player: its text (shown untranslated) and whether it
// is important (shown also in the short listing).
struct TVXStatusEntry {
  std::string text;
  i32 important = 0;

  bool operator==(const TVXStatusEntry&) const = default;
};

// Class number 84: a status list for each of the 16 players.
class CVXTeamStatus : public CVXThreadable {
  ZV_CLASS(CVXTeamStatus, CVXThreadable)

 public:
  static constexpr u32 PLAYERS = 16;

  // Score modes: 0 no table, 1 military, 2 power, 3 development, 4 overall.
  static constexpr i32 SCORE_MODES = 5;

  // Both empty the 17 announcement sets: a new game starts without any.
  CVXTeamStatus();
  CVXTeamStatus(ThreadManager* wheel, THandleKind handleKind);
  ~CVXTeamStatus() override;
  // Section "teamstatus": the threadable part, "scoremode", the 17
  // announcement sets (everyone's first), "status_only", then for each
  // player "size" and the entries from the last to the first, each as
  // "important" and "status". A load refreshes the panel and starts its
  // refresh thread when the save holds none (a real-time one).
  void Persist(CVXPersistStream& stream) override;
  // Schedules thread 64 at once on the object's wheel (the game's
  // synchronised one) and refreshes; a panel whose thread runs already (a
  // loaded one) only refreshes.
  void Start();
  // Thread 64 refreshes the status, again a second later; other ids do
  // nothing.
  void OnThread(TVXThread& thread) override;
  u32 GetThreadCount() override { return 1; }
  // Applies the display mode: the status lines are always shown, in full
  // with a score mode above 0 outside an adventure, else short; the score
  // table shows the score mode's scores unless the game is an adventure, the
  // mode is 0 or only the status is shown; both laid out anew, old and new
  // places marked dirty. With withSpells the running spells' lines below
  // are laid out again too.
  virtual void Refresh(bool withSpells = true);

  // The score table's keys: '/' and F4 step forwards through the modes
  // (mode + 1 mod 5), '/' with Shift backwards; with only the status shown
  // both toggle between 0 and 1. '.' toggles showing only the status.
  void NextScoreMode();
  void PrevScoreMode();
  void ToggleStatusOnly();
  // Whether the table is shown now.
  bool ScoreTableShown() const;

  // A player's (0-15) status entry (from 0): its text and important flag
  // (non-zero counts as 1); ClearStatus sets the flag only. A list grows to
  // the entry with empty, unimportant entries. Another player, a negative
  // entry or one of 1024 and beyond changes nothing. Both answer the entry's
  // flag (0 when refused).
  i32 SetStatus(i32 player, i32 entry, const std::string& text, i32 important);
  i32 ClearStatus(i32 player, i32 entry, i32 important);

  // The status lines and the score table over the map view, drawn in font
  // (borrowed; null draws nothing); made anew, replacing earlier ones, and
  // refreshed. The view makes them over the running game's panel and
  // releases them before it goes; a game without a view has none.
  void CreateScoreTable(CGlyphFont* font);
  void ReleaseVisibles();
  CVXScoreVisible* GetScoreTable() const { return scoreTable.get(); }
  CVXStatusVisible* GetStatusLines() const { return statusLines.get(); }
  // The status lines' height on the view, 0 while they are hidden or absent.
  i32 GetStatusHeight() const;

  u32 refreshCount = 0;
  i32 scoreMode = 0;
  i32 statusOnly = 0;

  std::array<std::vector<TVXStatusEntry>, PLAYERS> lists;

 private:
  std::unique_ptr<CVXScoreVisible> scoreTable;
  std::unique_ptr<CVXStatusVisible> statusLines;
};

// The running game's panel, null when none.
extern CVXTeamStatus* g_TeamStatus;
// Refresh(false) of the running game's panel, when there is one: after a
// player lost or won, and for the global spells.
void RefreshTeamStatus();

// The status lines of the script functions, passed to g_TeamStatus while
// there is one.
IVXPlayerStatus& TeamStatusLines();

// What fills g_TeamStatusFactory (game/modes/TeamStatusFactory.h): every
// game's panel, published as g_TeamStatus while it lives.
IVXTeamStatusFactory& TeamStatusFactory();

// The factory row of the team status (84).
void RegisterTeamStatusClass(CVXClassRegistry& registry);
