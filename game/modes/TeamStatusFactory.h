#pragma once

#include <memory>

#include "zovm/base/SeamServices.h"

class CVXThreadable;
class ThreadManager;

// The team status panel of every running game (the players' status lines,
// the score table's mode, the announcements), which the in-game interface
// makes. The game owns it: the world's creation makes a new world's panel on
// the game's synchronised wheel, where its refresh thread runs as on every
// machine of the game, with a view or without one; a save writes it, a load
// reads its own (or makes one for a save that holds none), and the world's
// end deletes it. A view only draws it. The interface fills the slot when
// its script functions are registered; without it (a game built without the
// interface) there is no panel and a save holds no block of it.
class IVXTeamStatusFactory {
 public:
  virtual ~IVXTeamStatusFactory() = default;
  // A panel on wheel, published as the running game's; with start its
  // refresh thread is scheduled at once. A null wheel makes the blank panel
  // a load reads. Null without the interface.
  virtual std::unique_ptr<CVXThreadable> Make(ThreadManager* /*wheel*/, bool /*start*/) { return nullptr; }
};
extern TService<IVXTeamStatusFactory> g_TeamStatusFactory;
