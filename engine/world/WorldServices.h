#pragma once

// What the world model asks of the subsystems above it (game objects,
// settlements, the shell, sound, AI, the renderer's entity descriptions and
// visibles). Those subsystems register their implementations of the
// interfaces below; the world never includes their folders. Until they exist
// the world runs on the plain forms here: entity records made by the caller
// and the interfaces' own answers. Script classes and their registry:
// CVXScriptClass.h, CVXSCRegistry.h.

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/VXGrid.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/Geometry.h"
#include "zovm/base/SeamServices.h"

class CVXMap;
class CVXMapObj;
class CVXVisible;

// An entity's passability footprint and animations, as far as the world reads
// them. The renderer's entity description embeds or fills this record.
struct TVXEntityDesc {
  static constexpr u32 ANIM_SLOTS = 28;
  // Entity pass grids are 2048 x 2048 units of 16-unit, 1-bit cells; cell
  // (ex, ey) stands for the map offset (ex - 1016, 1032 - ey) from the origin.
  static constexpr u32 PASS_GRID_SIZE = 2048;

  struct TAnim {
    bool present = false;
    i32 startState = 0;
    i32 endState = 0;
    u32 duration = 0;
    u32 actionTime = 0;
    i32 step = 1;  // the distance one cycle covers (walk animations)
  };

  u32 directions = 1;
  std::array<TAnim, ANIM_SLOTS> anims{};
  // Null when the entity blocks nothing.
  std::unique_ptr<VXGrid<16, 1>> passGrid;
  // Bounds of the set pass cells in entity-grid units (multiples of 16);
  // (1, 1, -1, -1) until first computed.
  TRect footprint{1, 1, -1, -1};
  bool footprintKnown = false;

  // The footprint, computed on first use.
  const TRect& GetFootprint();
  // The footprint as map offsets from the origin: (fl - 1016, 1032 - fb, fr - 1016, 1032 - ft).
  TRect GetBounds();
  bool IsPassCellSet(i32 ex, i32 ey) const;
  void SetPassCell(i32 ex, i32 ey);
};

// A destination-lock point of an object's entity, on the map.
struct TVXDestLockPoint {
  TPoint pos;
  i32 kind = 0;  // the entity point's type
};

// A settlement as the map objects file holds it ("player" there is the
// player index + 1; here it is the index).
struct TVXSettlementRecord {
  i32 id = -1;
  i32 player = -1;
  i32 type = 0;
  std::string classOfFirstBuilding;
  i32 maxPopulation = -1;
  i32 maxGold = -1;
  i32 maxFood = -1;
  i32 population = -1;
  i32 gold = -1;
  i32 food = -1;
  std::string icon;
  std::string name;
  // Tenths of a percent 0..1000 a new settlement starts with; -1 its default.
  i32 loyalty = -1;
};

// A group (type 1) or named object (type 0) as the map objects file holds
// it: the members in list order.
struct TVXMapGroupRecord {
  std::string name;
  i32 type = 1;
  std::vector<CVXMapObj*> members;
};

// What the map objects file reads and writes beyond plain objects: its
// settlements, groups and party. While nobody keeps one kind (its slot holds
// no registration) its elements are logged and dropped when read, and the map
// remembers them so that a save refuses rather than lose them
// (CVXMap::GetDroppedContent).

// The settlements (the settlement classes keep them).
class IVXMapSettlements {
 public:
  virtual ~IVXMapSettlements() = default;
  // Makes the settlement of a record (or finds the one in its slot); false
  // when none could be made.
  virtual bool MakeSettlement(CVXMap& map, const TVXSettlementRecord& record) {
    (void)map, (void)record;
    return false;
  }
  // The settlements to write: slot order, only those whose object list is not empty.
  virtual void ListSettlements(CVXMap& map, std::vector<TVXSettlementRecord>& out) { (void)map, (void)out; }
  // The id of the existing settlement a building belongs to; -1 for none.
  virtual i32 BuildingSettlementId(CVXMapObj& building) {
    (void)building;
    return -1;
  }
  // Deletes the settlement of the id (its slot stays empty); nothing when
  // the slot holds none.
  virtual void DeleteSettlement(CVXMap& map, i32 id) { (void)map, (void)id; }
};

// The groups and named objects (the queries keep them).
class IVXMapGroups {
 public:
  virtual ~IVXMapGroups() = default;
  // Adds an object to the group or named object of the name, made when absent.
  virtual void AddToGroup(const std::string& name, i32 type, CVXMapObj& object) {
    (void)name, (void)type, (void)object;
  }
  // The groups, then the named objects, each in name order, dead members removed.
  virtual void ListGroups(std::vector<TVXMapGroupRecord>& out) { (void)out; }
};

// The game's party (the game keeps it).
class IVXMapParty {
 public:
  virtual ~IVXMapParty() = default;
  // The party, in party order.
  virtual void ListPartyUnits(std::vector<CVXMapObj*>& out) { (void)out; }
};

// The map's feeding wheel (the buildings make it).
class IVXMapFeeding {
 public:
  virtual ~IVXMapFeeding() = default;
  // The feeding wheel a new map owns; null: the map has none. Default: null.
  virtual std::unique_ptr<CVXPersistent> MakeFeeder(CVXMap& map) {
    (void)map;
    return nullptr;
  }
};
extern TService<IVXMapFeeding> g_MapFeeding;

// The world's mode as the program runs it.
class IVXWorldMode {
 public:
  virtual ~IVXWorldMode() = default;
  // The program runs as the editor: placements count units only, hidden
  // objects keep their bits, the game skips its armies, siege spots and the
  // profile, queries keep templates. The one place the editor switch is
  // asked. Default: false.
  virtual bool IsEditor() { return false; }
  // "VisibleDestLocks" of "Config.ini" section "system": destination locks
  // are drawn like other objects (their class "DestLock" gives the entity).
  // Default: false.
  virtual bool VisibleDestLocks() { return false; }
};
extern TService<IVXWorldMode> g_WorldMode;

// The players as the world and the views above it ask of them.
class IVXWorldPlayers {
 public:
  virtual ~IVXWorldPlayers() = default;
  // The see flags of a player index (bit p: the player sees what player p
  // owns). Default: 0xFFFF, every player's.
  virtual u32 SeeFlags(i32 player) {
    (void)player;
    return 0xFFFF;
  }
  // A player's own flag mask (the owner bits of the objects it owns). Default: 0.
  virtual u32 OwnMask(i32 player) {
    (void)player;
    return 0;
  }
  // Whether a player record exists under the index. Default: 0..15.
  virtual bool HasPlayer(i32 player) { return player >= 0 && player < 16; }
  // The owner bits of the players a player is at war with. Default: none.
  virtual u32 EnemyFlags(i32 player) {
    (void)player;
    return 0;
  }
  // The owner bits of the players whose objects a player may command.
  // Default: its own bit.
  virtual u32 ControlFlags(i32 player) { return player >= 0 && player < 16 ? 1u << player : 0; }
};
extern TService<IVXWorldPlayers> g_WorldPlayers;

// What the world asks of the game objects, the AI and sound.
class IVXWorldObjects {
 public:
  virtual ~IVXWorldObjects() = default;
  // A unit read from the map objects file joins its player's AI accounting.
  virtual void OnUnitRead(CVXMapObj& unit) { (void)unit; }
  // A map was loaded with this many settlement slots.
  virtual void ResetSiegeSpotCache(u32 slotCount) { (void)slotCount; }
  // A party unit read from the map objects file joins the adventure's party.
  virtual void AddPartyUnit(CVXMapObj& unit) { (void)unit; }
  // Whether an object is a live script object that sees a map point (its
  // sight is not 0 and its distance less its class radius is within it).
  // Default: false.
  virtual bool ObjectSeesPoint(CVXMapObj& object, TPoint point) {
    (void)object, (void)point;
    return false;
  }
  // The editor's removal of a misplaced object: a central building takes its
  // settlement with it. Default: the object is destroyed alone.
  virtual void RemoveMisplacedObject(CVXMapObj& object);
  // Plays a sound file at a map position (priority, category, flags, volume).
  // Default: g_WorldSound plays it.
  virtual void PlaySoundFile(const char* file, i32 priority, i32 category, TPoint pos, u32 flags, i32 volume);
};
extern TService<IVXWorldObjects> g_WorldObjects;

// The game's sound as the world reaches it: a sound file or sound entity
// played at a map point ({-1, -1}: none), with a priority, a channel kind,
// flags and a volume in percent. Default: silence.
class IVXWorldSound {
 public:
  virtual ~IVXWorldSound() = default;
  virtual void PlaySoundFile(const char* file, i32 priority, i32 category, TPoint pos, u32 flags, i32 volume) {
    (void)file, (void)priority, (void)category, (void)pos, (void)flags, (void)volume;
  }
};
extern TService<IVXWorldSound> g_WorldSound;

// The renderer's entity descriptions as the world reads them.
class IVXWorldEntities {
 public:
  virtual ~IVXWorldEntities() = default;
  // Loads an entity description by name for the decoration types and the
  // map's classes. Default: null, none.
  virtual TVXEntityDesc* LoadEntity(const char* name) {
    (void)name;
    return nullptr;
  }
  // The typed points of an object's entity (the renderer's descriptions hold
  // them as screen offsets from the object's screen point), as map points;
  // points whose screen position is negative are left out. Answers how many
  // were written, at most max. Default: 0, entities declare no points.
  virtual u32 EntityDestLockPoints(CVXMapObj& object, TVXDestLockPoint* out, u32 max) {
    (void)object, (void)out, (void)max;
    return 0;
  }
};
extern TService<IVXWorldEntities> g_WorldEntities;

// The map view as the world reaches it (the renderer registers it; without it
// objects get no visibles). Visibles are owned by their objects through these
// calls; a visible's destructor clears its owner's pointer.
class IVXWorldVisibles {
 public:
  virtual ~IVXWorldVisibles() = default;
  // Whether a view exists and an object at its position would be seen in it.
  // Default: false.
  virtual bool IsNearView(CVXMapObj& object) {
    (void)object;
    return false;
  }
  // The default visible of an object (CVXMapObj::CreateVisible); null when
  // its entity has no layers. Default: null.
  virtual CVXVisible* CreateObjVisible(CVXMapObj& object) {
    (void)object;
    return nullptr;
  }
  virtual void DeleteVisible(CVXVisible* visible) { (void)visible; }
  virtual void InvalidateVisible(CVXVisible* visible) { (void)visible; }
  // Shows a standing state in a direction row, at the screen point of *mapPos
  // when given, else where the visible stands.
  virtual void ShowVisibleState(CVXVisible* visible, i32 state, u32 row, const TPoint* mapPos) {
    (void)visible, (void)state, (void)row, (void)mapPos;
  }
  // Plays an animation started at time t0, moving between the screen points
  // of two map points over duration (0: the animation's own).
  virtual void PlayVisibleAnim(CVXVisible* visible, i32 anim, u32 t0, u32 row, TPoint from, TPoint to, u32 duration) {
    (void)visible, (void)anim, (void)t0, (void)row, (void)from, (void)to, (void)duration;
  }
  // Stores the direction row without redrawing.
  virtual void SetVisibleRow(CVXVisible* visible, u32 row) { (void)visible, (void)row; }
  // Sets the visible's rect to the entity bounds at its screen point.
  virtual void FitVisibleRect(CVXVisible* visible) { (void)visible; }
  // Creates the visible of a decoration cell (value, cell corner) when its
  // screen rect meets the view and, when given, not the previous view.
  // HasDecorCellVisibles: false when nothing would be made (the default), so
  // that the map skips its walk over the cells.
  virtual bool HasDecorCellVisibles() { return false; }
  virtual void CreateDecorCellVisible(u32 value, TPoint cell, const TRect* previousView) {
    (void)value, (void)cell, (void)previousView;
  }
  // Marks the whole map view for redrawing.
  virtual void InvalidateView() {}
  // Marks every visible of the view for redrawing once.
  virtual void InvalidateAllVisibles() {}
  // Marks a screen rectangle of the view for redrawing.
  virtual void InvalidateScreenRect(const TRect& screenRect) { (void)screenRect; }
  // The screen rectangle of an object's visible (entity bounds at its screen
  // point); false when it has none (the default).
  virtual bool VisibleScreenRect(CVXMapObj& object, TRect& out) {
    (void)object, (void)out;
    return false;
  }
  // The fog of war is shown: visibility then follows the sight of a player's
  // objects rather than the exploration. Default: false.
  virtual bool IsFogShown() { return false; }
};
extern TService<IVXWorldVisibles> g_WorldVisibles;

// The keepers of the map objects file's content; an empty slot keeps nothing
// (the map files ask IsRegistered before they rely on a keeper).
extern TService<IVXMapSettlements> g_MapSettlements;
extern TService<IVXMapGroups> g_MapGroups;
extern TService<IVXMapParty> g_MapParty;

class ThreadManager;
// The given manager, or the running game's synchronised one (null without a game).
ThreadManager* WorldSyncManager(ThreadManager* timerManager);
