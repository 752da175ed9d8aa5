#pragma once

#include <string>
#include <vector>

#include "engine/core/Forward.h"
#include "engine/core/CHandleObject.h"
#include "zovm/base/SeamServices.h"

class ThreadManager;
class CVXMapObj;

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

// The shape of a named area object (a circle or a rectangle, edges included).
struct TVXQueryAreaShape {
  bool circle = false;
  i32 left = 0, top = 0, right = 0, bottom = 0;  // the rectangle
  i32 x = 0, y = 0, radius = 0;                  // the circle
};

// What a settlement query reads of one settlement: its building handles in
// the settlement's list order and the units of its holder in holder order.
struct TVXSettlementView {
  std::vector<THandle> buildings;
  bool hasHolder = false;
  std::vector<THandle> heldUnits;
};

// What the computed query kinds ask of script objects and settlements,
// which sit above them (player relations come from the world's
// IVXWorldPlayers). Until the game registers its own, the defaults below
// answer: every map object with a script class counts as a script object,
// owners come from the flag word, no settlement, area or army exists.
class IVXQueryKinds {
 public:
  virtual ~IVXQueryKinds() = default;

  // Whether the map object is a script object (alive or dead). Default:
  // whether it has a script class.
  virtual bool IsScriptObject(CVXMapObj* object);
  // The index of the player owning the object, -1 for none. Default: the
  // lowest owner bit of the flag word.
  virtual i32 GetOwnerIndex(CVXMapObj* object);
  // The object's sight in map units. Default: 0.
  virtual i32 GetSight(CVXMapObj* object) {
    (void)object;
    return 0;
  }
  // Whether the centre sees the object: a non-zero sight and the distance
  // between them, less both classes' radii, at most that sight. Default: the
  // same with GetSight and no radii.
  virtual bool IsInSight(CVXMapObj* centre, CVXMapObj* object);

  // The shape of a named area object; false when the object is none.
  // Default: false.
  virtual bool GetAreaShape(CHandleObject* area, TVXQueryAreaShape& out) {
    (void)area;
    (void)out;
    return false;
  }

  // The first settlement of the map's list whose name has the same bytes
  // (case-sensitive); false when none has it. Default: false.
  virtual bool FindSettlement(const std::string& name, TVXSettlementView& out) {
    (void)name;
    (void)out;
    return false;
  }

  // The handles of every unit inside a building or aboard a ship, in handle
  // order. Default: none.
  virtual void GetHeldUnits(std::vector<THandle>& out) { out.clear(); }

  // The handles of the units attached to a hero, in the army's order; false
  // when the object is no hero. Default: false.
  virtual bool GetArmy(CVXMapObj* hero, std::vector<THandle>& out) {
    (void)hero;
    (void)out;
    return false;
  }
};
extern TService<IVXQueryKinds> g_QueryKinds;

// The party an adventure carries from map to map, as the party query reads
// it. Default: no party.
class IVXAdventureParty {
 public:
  virtual ~IVXAdventureParty() = default;
  // The handles of the party's units in the list's order. Default: none.
  virtual void GetPartyHandles(std::vector<THandle>& out) { out.clear(); }
};
extern TService<IVXAdventureParty> g_AdventureParty;

// Shorthands of the slots.
inline bool QueryIsDeadOrNull(CHandleObject* object) { return !object || g_QueryObjects->IsDeadOrNull(object); }
inline u32 QueryGetFlags(CHandleObject* object) { return g_QueryObjects->GetFlags(object); }
inline bool QueryIsUnit(CHandleObject* object) { return g_QueryObjects->IsUnit(object); }

// The synchronised wheel of the running game, null when none runs.
ThreadManager* QuerySyncManager();
