#pragma once
// The team status panel's persistent object, as far as the object model needs
// it: its class row, the blank object of a load, its saved threadable part
// and its destruction. What the panel shows comes with the panel.

#include <array>
#include <vector>

#include "engine/core/ThreadManager.h"

class CVXClassRegistry;

inline constexpr u32 TEAM_STATUS_THREAD_ID = 64;
inline constexpr u32 TEAM_STATUS_REFRESH_DELAY = 1000;

// Class number 84: a status list (unit handles) for each of the 16 players.
class CVXTeamStatus : public CVXThreadable {
  ZV_CLASS(CVXTeamStatus, CVXThreadable)

 public:
  static constexpr u32 PLAYERS = 16;

  CVXTeamStatus() = default;
  CVXTeamStatus(ThreadManager* wheel, THandleKind handleKind) : CVXThreadable(wheel, handleKind) {}
  // The threadable part.
  void Persist(CVXPersistStream& stream) override;
  // Thread 64 refreshes the status, again a second later; other ids do
  // nothing.
  void OnThread(TVXThread& thread) override;
  u32 GetThreadCount() override { return 1; }
  // The panel's refresh (it comes with the panel); until then it only counts.
  virtual void Refresh();

  u32 refreshCount = 0;

  std::array<std::vector<THandle>, PLAYERS> lists;
};

// The factory row of the team status (84).
void RegisterTeamStatusClass(CVXClassRegistry& registry);
