#pragma once
// The team status panel's persistent object, as far as the object model needs
// it: its class row, the blank object of a load, its saved threadable part
// and its destruction. What the panel shows comes with the panel.

#include <array>
#include <vector>

#include "engine/core/ThreadManager.h"

class CVXClassRegistry;

// Class number 84: a status list (unit handles) for each of the 16 players.
class CVXTeamStatus : public CVXThreadable {
  ZV_CLASS(CVXTeamStatus, CVXThreadable)

 public:
  static constexpr u32 PLAYERS = 16;

  CVXTeamStatus() = default;
  // The threadable part.
  void Persist(CVXPersistStream& stream) override;

  std::array<std::vector<THandle>, PLAYERS> lists;
};

// The factory row of the team status (84).
void RegisterTeamStatusClass(CVXClassRegistry& registry);
