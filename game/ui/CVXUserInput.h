#pragma once

#include <cstdint>

#include "engine/world/Geometry.h"
#include "game/modes/UserInput.h"

// The in-game user input: the local player's selection (a click or a dragged
// box on the map view), the default command of a right click, the command
// bar of the selection, the pending command that waits for its target, and
// pause. Every choice reaches the game as a command of the local player, so
// that replays and saves see it. Made with the game's data, registered as
// g_UserInput while it lives. Main thread only.
class CVXUserInput final : public IVXUserInput {
 public:
  CVXUserInput();
  ~CVXUserInput() override;
  CVXUserInput(const CVXUserInput&) = delete;
  CVXUserInput& operator=(const CVXUserInput&) = delete;

  // A key or a mouse event of the map view (window coordinates); true when
  // the input used it.
  bool OnKey(u32 event, std::uintptr_t key, std::uintptr_t flags);
  bool OnMouse(u32 event, TPoint windowPoint);

  [[nodiscard]] TErrorId CreateBars() override;
  void ReleaseBars() override;
  void RefreshBars() override;
  bool IsBlocked() override { return blocked; }
  void SetBlocked(int block, int bars) override;
  void Persist(CVXPersistStream& stream) override;

 private:
  bool blocked = false;
  TServiceRegistration<IVXUserInput> registration{g_UserInput, *this};
};
