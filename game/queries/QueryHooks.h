#pragma once

#include <string>

#include "engine/core/Forward.h"

class ThreadManager;

// Object flag bits that groups and spawning read and write.
inline constexpr u32 OBJFLAG_PARTY = 0x80000;
inline constexpr u32 OBJFLAG_UNIT = 0x400000;
inline constexpr u32 OBJFLAG_HERO = 0x1000000;
inline constexpr u32 OBJFLAG_TEMPLATE = 0x8000000;

// What queries need of the game objects and the running program. The object
// layer fills these at start-up; an unset hook answers the safe default named
// beside it, so queries work (with plain handle objects) before game objects
// exist. Every object passed is non-null unless stated.
struct TVXQueryHooks {
  // Whether the object is missing or a dead script object. Unset: only a
  // missing object is dead.
  bool (*isDeadOrNull)(CHandleObject* object) = nullptr;
  // Whether the program runs as the editor. Unset: false.
  bool (*isEditorMode)() = nullptr;
  // The object's flag word (OBJFLAG_...). Unset: 0.
  u32 (*getFlags)(CHandleObject* object) = nullptr;
  // Whether the object is a unit (it casts to "CVXUnit"). Unset: false.
  bool (*isUnit)(CHandleObject* object) = nullptr;

  // The handle of the named-object query that holds a script object, and
  // its store. Unset: none, nothing stored.
  THandle (*getNamedQuery)(CHandleObject* object) = nullptr;
  void (*setNamedQuery)(CHandleObject* object, THandle query) = nullptr;
  // Gives a script object a name in the named-objects registry (renaming,
  // joining or creating its named-object query). Unset: nothing.
  void (*setScriptName)(CHandleObject* object, const char* name) = nullptr;

  // Spawning. cloneTemplate makes a live copy of a template unit: the clone
  // with the template flag cleared and the unit flag set (cell masks
  // included), handed to the game when it is a party member, marked as hero
  // when it is one. Unset or failing: null, nothing is spawned.
  CHandleObject* (*cloneTemplate)(CHandleObject* templateObject) = nullptr;
  // Puts the copy at the template's position and direction. Unset: nothing.
  void (*placeLikeTemplate)(CHandleObject* copy, CHandleObject* templateObject) = nullptr;
  // Moves the copy into a holder instead. Unset: nothing.
  void (*enterHolder)(CHandleObject* copy, THandle holder) = nullptr;
  // Replaces the copy's items by new items of the template's item types.
  // Unset: nothing.
  void (*copyItems)(CHandleObject* copy, CHandleObject* templateObject) = nullptr;
  // The AI's enabled switch and its notice of a new unit. Unset: 0, nothing.
  i32 (*getAIEnabled)() = nullptr;
  void (*setAIEnabled)(i32 enabled) = nullptr;
  void (*aiOnUnitAdded)(CHandleObject* unit) = nullptr;

  // A unit's experience, its store (with the unit's update flag 1) and the
  // two directions of the experience table. Unset: 0, nothing, 0, 0.
  i32 (*getExperience)(CHandleObject* unit) = nullptr;
  void (*setExperience)(CHandleObject* unit, i32 experience) = nullptr;
  i32 (*levelForExperience)(i32 experience) = nullptr;
  i32 (*experienceForLevel)(i32 level) = nullptr;
};

// The hooks in force; SetQueryHooks replaces all of them.
const TVXQueryHooks& GetQueryHooks();
void SetQueryHooks(const TVXQueryHooks& hooks);

// The hooks with their defaults applied.
bool QueryIsDeadOrNull(CHandleObject* object);
bool QueryIsEditorMode();
u32 QueryGetFlags(CHandleObject* object);
bool QueryIsUnit(CHandleObject* object);

// The synchronised wheel of the running game, null when none runs.
ThreadManager* QuerySyncManager();
// The game time: the synchronised wheel's current time, 0 without a game.
u32 QueryGameTime();
