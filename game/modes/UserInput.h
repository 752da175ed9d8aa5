#pragma once

#include "engine/core/Forward.h"
#include "zovm/base/CObject.h"
#include "zovm/base/SeamServices.h"

class CVXMapObj;
class CVXPersistStream;

// What the game asks of the user input (the in-game interface's controller,
// g_UserInput): its command bars, whether it takes orders, and its part of a
// save. The in-game interface implements it; without one there are no bars,
// the input takes orders and the save's block holds the state of an idle
// input (the same bytes an idle controller writes).
class IVXUserInput {
 public:
  virtual ~IVXUserInput() = default;
  // The command bars of the local player's selection, made with the game's
  // panels and released with them; RefreshBars shows the selection anew.
  [[nodiscard]] virtual TErrorId CreateBars() { return nullptr; }
  virtual void ReleaseBars() {}
  virtual void RefreshBars() {}
  // The bars appear or go after the delays the constants give (a movie hides
  // them while it plays).
  virtual void PostShowBars() {}
  virtual void PostHideBars() {}
  // The input takes no orders while blocked (a replay at its end); bars 1
  // hides (with block 1) or shows (with block 0) the command bars as well.
  virtual bool IsBlocked() { return false; }
  virtual void SetBlocked(int /*block*/, int /*bars*/) {}
  // The local player's selection: ClearSelection drops what is pending and
  // hovered, AddToSelection adds an object the local player may select (each
  // applied at once with apply), ClearCurrentSelection empties the current
  // selection.
  virtual void ClearSelection(bool /*apply*/) {}
  virtual void AddToSelection(CVXMapObj* /*object*/, bool /*apply*/) {}
  virtual void ClearCurrentSelection() {}
  // The first object of the current selection; HANDLE_NONE (0xFFFF) when
  // nothing is selected.
  virtual THandle FirstSelected() { return 0xFFFF; }
  // A selected hero's army changed (message 0x17050005 joined, 0x17050006
  // left): the info bar's panels hear it with the unit's handle.
  virtual void NoteArmyChanged(u32 /*message*/, THandle /*unit*/) {}
  // The save's "userinput" block.
  virtual void Persist(CVXPersistStream& stream);
};
extern TService<IVXUserInput> g_UserInput;
