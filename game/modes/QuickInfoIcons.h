#pragma once

#include "zovm/base/SeamServices.h"
#include "zovm/base/Types.h"

class CAAFont;

// The quick-info icons over the game view and the state of the user input
// the game consults about them; the in-game interface implements them. The
// game makes the icons with its view (not in the editor, not while the user
// input is blocked) and deletes them with it; the icons show the local
// player's objects anew by hearing g_LocalPlayerChanged themselves (order
// LocalPlayerChangedOrder::QUICK_INFO). Without the interface there are no
// icons and the user input takes orders.
class IVXQuickInfoIcons {
 public:
  virtual ~IVXQuickInfoIcons() = default;
  virtual void Create(CAAFont* /*font*/) {}
  virtual void Destroy() {}
  // The user input takes no orders (a replay at its end, a cut scene).
  virtual bool UserInputBlocked() { return false; }
};
extern TService<IVXQuickInfoIcons> g_QuickInfoIcons;
