#pragma once

#include <deque>

#include "engine/core/CHandleObject.h"
#include "engine/core/ThreadManager.h"
#include "engine/world/Geometry.h"

class CVXMapObj;
class CVXScriptClass;
class CVXSettlement;

// The objects the editor is placing or moving, shown on the map as
// previews: each is tinted by whether it may stand where it is (brightened
// when it may, flashed red when not) and in its owner's colour, and the tint
// is renewed every 200 time units so that it follows changes under the
// objects. The verdict of the last check is the message the tools show.
// The shown objects are kept by handle and resolved at each use: an object
// deleted elsewhere simply drops out.
class CVXObjectFeedback : public CVXThreadable {
  ZV_CLASS(CVXObjectFeedback, CVXThreadable)

 public:
  static constexpr u32 TICK_THREAD = 1;
  static constexpr u32 TICK_PERIOD = 200;
  // A central building keeps this far (edge to edge) from other settlements;
  // a tower the second.
  static constexpr i32 SETTLEMENT_DISTANCE = 500;
  static constexpr i32 TOWER_SETTLEMENT_DISTANCE = 700;

  // On the running game's synchronised manager (none: no ticks), no handle.
  CVXObjectFeedback();
  // Every object still shown is deleted.
  ~CVXObjectFeedback() override;

  void OnThread(TVXThread& thread) override;
  u32 GetThreadCount() override { return 1; }
  virtual void OnFeedbackTick();
  // Whether the object may stand at its place; sets the message. Shift held
  // (the platform's key state) skips the terrain and building checks.
  virtual bool IsPlacementValid(CVXMapObj& object);

  // Starts the timed re-evaluation.
  void Start();
  // Shows the object (tinted), first in the list.
  void AddObject(CVXMapObj& object);
  // A new object of the class for the player at the map point (see
  // EditorCreateObject), shown; null when it could not be made.
  CVXMapObj* CreateObject(TPoint at, CVXScriptClass& scriptClass, i32 player);
  // Stops showing the object (untinted); deleted with the flag. An object
  // that is not shown is left alone.
  void RemoveObject(CVXMapObj& object, bool erase);
  // Whether every shown object may stand (true for none).
  bool AllPlaceable();
  // Gives every shown script object to the player.
  void SetOwner(i32 player);
  // Moves the object to the point snapped down to its class's
  // "snapdistance" and tints it.
  void MoveObject(CVXMapObj& object, TPoint at);
  bool IsShown(const CVXMapObj& object) const;
  // The shown objects still alive, first to last.
  std::deque<CVXMapObj*> GetObjects() const;

  const char* GetMessage() const { return message; }
  i32 GetPlayerOverride() const { return playerOverride; }
  CVXSettlement* GetFoundSettlement() const { return foundSettlement; }

 protected:
  // Clears the visible's effects, adds brighten or red flash (8) by the
  // verdict and the owner's colour.
  void Tint(CVXMapObj& object);
  // Only the owner's colour.
  static void Untint(CVXMapObj& object);

  // A shown object: alive while its handle still names the same object
  // (compared as the handle table keeps it, never read through when gone).
  struct TShown {
    THandle handle = HANDLE_NONE;
    const CHandleObject* base = nullptr;
    CVXMapObj* object = nullptr;
    CVXMapObj* Resolve() const { return HandleGet(handle) == base ? object : nullptr; }
  };
  static TShown ShownOf(CVXMapObj& object);

  const char* message = "Left click to place";
  std::deque<TShown> shown;
  i32 playerOverride = -1;
  CVXSettlement* foundSettlement = nullptr;
  // The Shift state read once for all objects of one AllPlaceable; -1 outside.
  i32 heldShift = -1;

 private:
  bool SettlementDistanceAllows(CVXMapObj& object);
};

// Whether the object is one the most recently made feedback shows.
bool IsFeedbackObject(const CVXMapObj& object);
// The nearest building of a settlement (whose central building is not a
// single building) within the settlement distance of the object; null when
// there is none.
CVXMapObj* FindSettlementBuildingNear(CVXMapObj& object);

// An object of the class made by its factory, given to the player when it
// is a script object and placed at the point; null when it cannot be made.
CVXMapObj* EditorCreateObject(TPoint at, CVXScriptClass& scriptClass, i32 player);
// Takes the object off the map (its footprint's passability recomputed)
// and deletes it; null does nothing.
void EditorDeleteObject(CVXMapObj* object);
// A class's integer property, 0 while unset (or without a class).
i32 ClassIntOrZero(const CVXScriptClass* cls, i32 CVXScriptClass::*member);
// The object under a handle when it is a map object, else null.
CVXMapObj* MapObjectOf(THandle handle);
