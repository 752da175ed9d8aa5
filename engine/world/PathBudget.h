#pragma once

#include <vector>

#include "engine/core/CVXPersistStream.h"
#include "zovm/base/Types.h"

// The search work the units' routes may spend in one window of game time (a
// tick, 150 units): nodes the searches expanded. A route of a lone unit that
// asks while the window's nodes are spent is turned away: it stands for the
// rest of the window and is carried; the first search asked in a later
// window first serves the carried routes, those turned away earliest first
// and of one window by handle ascending, as far as the nodes go (the rest
// keep their places, so none waits behind later ones for ever). The state is
// synchronised: it is saved with the pathfinder, so a game loaded in the
// middle of a burst turns the same routes away.
class CVXPathBudget {
 public:
  static constexpr u32 DEFAULT_WINDOW_NODES = 500000;
  static constexpr u32 WINDOW = 150;

  // Starts the window holding the game time `now` when it is a new one (the
  // nodes spent back to 0); true then, and the carried routes are due.
  bool Roll(u32 now);
  bool HasRoom() const { return spent < windowNodes; }
  // Saturated: a window never wraps back to room.
  void Spend(u32 nodes) {
    spent = nodes > ~spent ? ~0u : spent + nodes;
    totalNodes += nodes;
  }
  // Keeps the handle for a later window; a handle carried already keeps its place.
  void Carry(THandle handle);
  // The first carried handle taken out, or HANDLE_NONE.
  THandle TakeFirst();
  // No window, nothing spent or carried (a new map, or none).
  void Reset();
  // Scope "PathBudget": "window", "spent", "count" and per carried route
  // "since" (its window) and "carried" (its handle). A load throws
  // INVALIDFORMAT for a count past the handles there can be, or routes out
  // of order or twice.
  void Persist(CVXPersistStream& stream);

  // The nodes of a window; not saved (a setting of the program).
  void SetWindowNodes(u32 nodes) { windowNodes = nodes; }
  u32 GetWindowNodes() const { return windowNodes; }
  u32 GetSpent() const { return spent; }
  // The carried handles in serving order.
  std::vector<THandle> GetCarried() const;
  // Statistics of the program's run (not saved): nodes spent and searches
  // turned away over every window.
  u64 GetTotalNodes() const { return totalNodes; }
  u64 GetTurnedAway() const { return turnedAway; }

 private:
  static constexpr u32 NO_WINDOW = 0xFFFFFFFF;
  u32 windowNodes = DEFAULT_WINDOW_NODES;
  u32 window = NO_WINDOW;
  u32 spent = 0;
  struct TCarried {
    u32 since;
    THandle handle;
    bool operator<(const TCarried& o) const { return since != o.since ? since < o.since : handle < o.handle; }
  };
  // In serving order from `first` on; the entries before it were served.
  std::vector<TCarried> carried;
  size_t first = 0;
  // Which handles are carried (rebuilt by a load).
  std::vector<bool> member = std::vector<bool>(0x10000, false);
  u64 totalNodes = 0;
  u64 turnedAway = 0;
};

// The running game's budget.
extern CVXPathBudget g_PathBudget;
