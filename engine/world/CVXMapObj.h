#pragma once

#include <string>

#include "engine/script/CVXScriptable.h"
#include "engine/world/Geometry.h"
#include "engine/world/WorldServices.h"

class CFile;
class TVXMapCell;
struct TXmlElement;

// The position of an object off the map.
inline constexpr TPoint g_NoPoint{-1, -1};

// The hash of synchronised object positions: every move of an object whose
// class asks for it ("desync_hash" 1) is folded in. Reset by the game.
extern u32 g_PosSyncHash;
// Folds a move into g_PosSyncHash: h = rol1(h) ^ x, rol1(h) ^ y, rol1(h) ^ handle.
void MixPosSyncHash(i32 x, i32 y, THandle handle);

// Object flag bits (dwFlags).
inline constexpr u32 MAPOBJ_OWNER_MASK = 0x0000FFFF;
// How far IsVisibleToPlayer looks for the player's objects under the fog.
inline constexpr i32 FOG_SIGHT_REACH = 1024;
inline constexpr u32 MAPOBJ_SELECTED = 0x00010000;
inline constexpr u32 MAPOBJ_NO_OBSTACLE = 0x00020000;
inline constexpr u32 MAPOBJ_DEST_LOCK = 0x00040000;
inline constexpr u32 MAPOBJ_PARTY = 0x00080000;
inline constexpr u32 MAPOBJ_RESTRICTED = 0x00200000;
inline constexpr u32 MAPOBJ_UNIT = 0x00400000;
inline constexpr u32 MAPOBJ_BUILDING = 0x00800000;
inline constexpr u32 MAPOBJ_HERO = 0x01000000;
inline constexpr u32 MAPOBJ_VISIBLE_FROZEN = 0x02000000;
inline constexpr u32 MAPOBJ_HIDDEN = 0x08000000;
inline constexpr u32 MAPOBJ_CONSTRUCTED = 0x80000000;
// The synchronised bits: the local ones (selection, party, frozen visible...) cleared.
inline constexpr u32 MAPOBJ_SYNC_FLAGS = 0x8DE6FFFF;
// A party unit of the map objects file: party and unit bits, not hidden.
constexpr bool IsMapPartyUnit(u32 flags) {
  return (flags & (MAPOBJ_PARTY | MAPOBJ_UNIT | MAPOBJ_HIDDEN)) == (MAPOBJ_PARTY | MAPOBJ_UNIT);
}

// The thread id of the animation.
inline constexpr u32 ANIM_THREAD_ID = 27;

// The flattened thread switches of the map-object classes are built from
// these case lists, each class's OnThread naming its own ids and those of all
// its bases with the bases' steps called directly. The end of every such
// switch: the reserved id reported, every other id to the script machine.
#define ZV_MAPOBJ_THREAD_CASES \
  case ANIM_THREAD_ID:         \
    OnAnimThread();            \
    return;
#define ZV_SCRIPTABLE_THREAD_END(thread)  \
  case INVALID_THREAD_ID:                 \
    ReportInvalidThread((thread).id);     \
    return;                               \
  default:                                \
    CVXScriptable::OnThread(thread);
// Anim values from here up are standing states (state + ANIM_STATE_BASE).
inline constexpr i32 ANIM_STATE_BASE = 28;

// Everything that stands on the map: its position and cell link, flags,
// script class, facing and animation state. Lives in the handle table and
// runs script threads; thread 27 is its animation.
class CVXMapObj : public CVXScriptable {
  ZV_CLASS(CVXMapObj, CVXScriptable)

 public:
  // The blank object of a load.
  CVXMapObj() = default;
  // manager null: the running game's synchronised manager. Hashed script slices.
  CVXMapObj(CVXScriptClass* scriptClass, THandleKind handleKind, ThreadManager* timerManager = nullptr);
  // Leaves the map first.
  ~CVXMapObj() override;

  // Section "MapObj", below the scriptable part: tag "properties" and tag
  // "ScriptClass". A loaded object links itself into the cell under it
  // (INVALIDFORMAT for a position outside the current map); an unknown class
  // name leaves the class null.
  void Persist(CVXPersistStream& stream) override;
  void Dump(CFile& file) override;
  void OnThread(TVXThread& thread) override;
  u32 GetThreadCount() override { return static_cast<u32>(GetMaxScripts()) + 1; }

  // MaxScripts = behaviour scripts + 1 (1 without a class).
  virtual void InitMaxScripts();
  // A new object of the same class with this object's place, flags and facing.
  virtual CVXMapObj* Clone();
  virtual CVXMapObj* CopyStateTo(CVXMapObj& other);
  // Moves the object and keeps its cell link, the cell masks and the position
  // hash. g_NoPoint takes it off the map; a point outside the map's bounds
  // leaves it in no cell.
  virtual void SetPosition(TPoint pos, bool redraw, bool animUpdate);
  // Leaves the cell, keeps Pos.
  virtual void RemoveFromMap();
  // The one writer of Pos: the position alone, and its copy in the member
  // table of the cell the object stands in. No cell change, redraw or hash:
  // SetPosition moves an object on the map; this serves it, a load, and
  // objects that keep their own place (probes and effects on no cell).
  void StorePos(TPoint pos);
  virtual void OnAnimFinished() {}
  virtual void PlayAnimSound();
  // Hands the standing state or the running animation to the visible (none
  // without a visible or while the visible is frozen).
  virtual void UpdateVisibleAnim();
  // Makes the object's visible, stored in Visible; null when it gets none.
  virtual CVXVisible* CreateVisible();
  // Reads the map objects file attributes of this object. INVALIDFORMAT for a
  // position outside the current map (the object stays off the map). The
  // reader of the file, once it keeps the object, hands a party unit
  // (IsMapPartyUnit) to the game's party.
  [[nodiscard]] virtual TErrorId ReadXml(const TXmlElement& element);
  // Writes "x", "y", "flags", "dir.x", "dir.y"; the file's error.
  [[nodiscard]] virtual TErrorId WriteXml(CFile& file);
  // Off the map: false. Else whether the player explored the position.
  // Off the map: false. Under the shown fog: whether some live object of the
  // player within FOG_SIGHT_REACH sees the position; else whether the player
  // explored it.
  virtual bool IsVisibleToPlayer(i32 player);
  // Whether another object saves and owns this one while it stands on the
  // map: its map cell then neither writes nor claims it in a save, and the
  // load links it into the cell when its owner reads it. False here.
  virtual bool IsSavedByOwner() const { return false; }

  TPoint GetPos() const { return Pos; }
  // The facing (never 0, 0).
  TPoint GetDirection() const { return {DirX, DirY}; }
  TVXEntityDesc* GetEntity() const { return ScriptClass ? ScriptClass->GetEntity() : nullptr; }
  CVXScriptClass* GetScriptClass() const { return ScriptClass; }
  void AddFlags(u32 mask);
  void ClearFlags(u32 mask);
  static CVXMapObj* AsUnit(CVXMapObj* object) { return object && (object->dwFlags & MAPOBJ_UNIT) ? object : nullptr; }
  static CVXMapObj* AsBuilding(CVXMapObj* object) {
    return object && (object->dwFlags & MAPOBJ_BUILDING) ? object : nullptr;
  }

  // Animation (CVXMapObj_Anim.cpp). Times are the manager's; -1 is none.
  u32 StartAnim(i32 anim, TPoint target, TPoint face, u32 delay, u32 duration);
  u32 SetAnim(i32 state, bool transition);
  void StopAnim();
  void SetAnimThread(u32 delay);
  bool IsAnimDone() const;
  i32 GetAnim() const { return Anim >= ANIM_STATE_BASE ? Anim - ANIM_STATE_BASE : -1; }
  i32 GetRunningAnim() const { return Anim < ANIM_STATE_BASE ? Anim : -1; }
  // AnimStart, TargetStart, ActionTime, end; all 0xFFFFFFFF without an animation.
  void GetAnimTimes(u32 out[4]) const;
  void RecalcAnimTimes();
  TPoint GetCurrentPos() const;
  void SetDirection(i32 dx, i32 dy);
  void FaceTowards(TPoint p);
  // The visible's frame for the facing: 0 for one direction.
  u32 GetDirectionFrame() const;

  // The visible (CVXMapObj_Anim.cpp); each does nothing without one.
  void UpdateVisibleDirection();
  // Shows a state in the current direction frame, at the screen point of
  // *mapPos when given.
  void SetVisibleState(i32 state, const TPoint* mapPos);
  void SetVisibleMove(i32 anim, u32 t0, TPoint from, TPoint to, u32 duration);
  // Redraws the visible with its animation re-applied and its rect refitted.
  void RefreshVisible();
  void InvalidateVisible();
  // Deletes the visible (Visible becomes null).
  void DestroyVisible();

  // The part of the object the cell list and scans read directly. Pos is
  // written only through StorePos, which keeps the cell's copy in step.
  TPoint Pos = g_NoPoint;
  u32 dwFlags = MAPOBJ_CONSTRUCTED;
  TVXMapCell* Cell = nullptr;
  CVXMapObj* NextInCell = nullptr;
  CVXMapObj* PrevInCell = nullptr;
  // The object's row in its cell's member table while Cell is set.
  u32 CellIndex = 0;
  // The object's visible while it is near the view; owned through the
  // renderer's hooks, whose visible clears this when it is deleted.
  CVXVisible* Visible = nullptr;

 protected:
  void OnAnimThread();
  u32 Now() const;
  const TVXEntityDesc::TAnim* AnimRecord(i32 anim) const;

  CVXScriptClass* ScriptClass = nullptr;
  i32 Anim = ANIM_STATE_BASE;
  i32 DirX = 0;
  i32 DirY = 1;
  i32 TargetAnim = -1;
  i32 TransAnim = -1;
  u32 AnimStart = 0xFFFFFFFF;
  i32 AnimX = 0;
  i32 AnimY = 0;
  u32 AnimDuration = 0;
  // Derived from the fields above; not saved.
  u32 TargetStart = 0xFFFFFFFF;
  u32 ActionTime = 0xFFFFFFFF;

 private:
  void LinkToCell(TVXMapCell* cell);
};
