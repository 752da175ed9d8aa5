#pragma once

#include <string>

#include "engine/core/Forward.h"
#include "engine/core/CHandleObject.h"
#include "zovm/base/SeamServices.h"

class ThreadManager;

// Object flag bits that groups and spawning read and write.
inline constexpr u32 OBJFLAG_PARTY = 0x80000;
inline constexpr u32 OBJFLAG_UNIT = 0x400000;
inline constexpr u32 OBJFLAG_HERO = 0x1000000;
inline constexpr u32 OBJFLAG_TEMPLATE = 0x8000000;

// What queries and the dispatch ask of the game objects. Every object passed
// is non-null unless stated. Until the game objects register theirs, the
// defaults below answer, so queries work with plain handle objects.
class IVXQueryObjects {
 public:
  virtual ~IVXQueryObjects() = default;

  // Whether the object is missing or a dead script object. Default: only a
  // missing object is dead.
  virtual bool IsDeadOrNull(CHandleObject* object) { return object == nullptr; }
  // The object's flag word (OBJFLAG_...). Default: 0.
  virtual u32 GetFlags(CHandleObject* object) {
    (void)object;
    return 0;
  }
  // Sets a flag of a unit's own flag word. Default: nothing.
  virtual void SetUnitFlag(CHandleObject* unit, u32 flag) {
    (void)unit;
    (void)flag;
  }
  // Whether the object is a unit (it casts to "CVXUnit"). Default: false.
  virtual bool IsUnit(CHandleObject* object) {
    (void)object;
    return false;
  }

  // The handle of the named-object query that holds a script object, and
  // its store. Default: none, nothing stored.
  virtual THandle GetNamedQuery(CHandleObject* object) {
    (void)object;
    return HANDLE_NONE;
  }
  virtual void SetNamedQuery(CHandleObject* object, THandle query) {
    (void)object;
    (void)query;
  }
  // Gives a script object a name in the named-objects registry (renaming,
  // joining or creating its named-object query). Default: nothing.
  virtual void SetScriptName(CHandleObject* object, const char* name) {
    (void)object;
    (void)name;
  }

  // Spawning. CloneTemplate makes a live copy of a template unit: the clone
  // with the template flag cleared and the unit flag set (cell masks
  // included), handed to the game when it is a party member, marked as hero
  // when it is one. Default (and failing): null, nothing is spawned.
  virtual CHandleObject* CloneTemplate(CHandleObject* templateObject) {
    (void)templateObject;
    return nullptr;
  }
  // Puts the copy at the template's position and direction. Default: nothing.
  virtual void PlaceLikeTemplate(CHandleObject* copy, CHandleObject* templateObject) {
    (void)copy;
    (void)templateObject;
  }
  // Moves the copy into a holder instead. Default: nothing.
  virtual void EnterHolder(CHandleObject* copy, THandle holder) {
    (void)copy;
    (void)holder;
  }
  // Replaces the copy's items by new items of the template's item types.
  // Default: nothing.
  virtual void CopyItems(CHandleObject* copy, CHandleObject* templateObject) {
    (void)copy;
    (void)templateObject;
  }

  // A unit's experience, its store (with the unit's update flag 1) and the
  // two directions of the experience table. Default: 0, nothing, 0, 0.
  virtual i32 GetExperience(CHandleObject* unit) {
    (void)unit;
    return 0;
  }
  virtual void SetExperience(CHandleObject* unit, i32 experience) {
    (void)unit;
    (void)experience;
  }
  virtual i32 LevelForExperience(i32 experience) {
    (void)experience;
    return 0;
  }
  virtual i32 ExperienceForLevel(i32 level) {
    (void)level;
    return 0;
  }
};
extern TService<IVXQueryObjects> g_QueryObjects;

// What queries ask of the running program: the AI. (The editor switch is the
// world's, IVXWorldMode::IsEditor.)
class IVXQueryProgram {
 public:
  virtual ~IVXQueryProgram() = default;
  // The AI's enabled switch and its notice of a new unit. Default: 0,
  // nothing, nothing.
  virtual i32 GetAIEnabled() { return 0; }
  virtual void SetAIEnabled(i32 enabled) { (void)enabled; }
  virtual void AIOnUnitAdded(CHandleObject* unit) { (void)unit; }
};
extern TService<IVXQueryProgram> g_QueryProgram;

// Shorthands of the slots.
inline bool QueryIsDeadOrNull(CHandleObject* object) { return !object || g_QueryObjects->IsDeadOrNull(object); }
inline u32 QueryGetFlags(CHandleObject* object) { return g_QueryObjects->GetFlags(object); }
inline bool QueryIsUnit(CHandleObject* object) { return g_QueryObjects->IsUnit(object); }

// The synchronised wheel of the running game, null when none runs.
ThreadManager* QuerySyncManager();
