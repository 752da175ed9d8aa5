#pragma once

// What the world model calls of the subsystems above it (game objects,
// settlements, the shell, sound, AI, the renderer's entity descriptions).
// Those subsystems fill these records and hooks in at start-up; the world
// never includes their folders. Until they exist the world runs on the plain
// forms below: data-only script classes, entity records made by the caller,
// and hooks that do nothing.

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/VXGrid.h"
#include "engine/world/Geometry.h"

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

// A script class as the world reads it.
class CVXScriptClass {
 public:
  CVXScriptClass() = default;
  virtual ~CVXScriptClass() = default;
  CVXScriptClass(const CVXScriptClass&) = delete;
  CVXScriptClass& operator=(const CVXScriptClass&) = delete;

  // True for the class itself or a class it derives from, by name.
  bool IsKindOfName(const char* className) const;
  TVXEntityDesc* GetEntity() const { return entity; }
  bool HasSeasonEntity() const { return entity != nullptr; }

  std::string name;
  const CVXScriptClass* parent = nullptr;
  i32 radius = 0;
  i32 sight = 0;
  i32 waterUnit = 0;
  i32 desyncHash = 0;
  std::string importSettlement;
  i32 isCentralBuilding = 0;
  i32 behaviourScripts = 0;
  std::array<std::string, TVXEntityDesc::ANIM_SLOTS> soundNames{};
  TVXEntityDesc* entity = nullptr;  // borrowed; the entity cache owns it

  // Command-bar lists: description indexes shown, shown sticky, and not
  // shown although a base class shows them (emptied once inherited).
  std::vector<i32> barCmds;
  std::vector<i32> stickyBarCmds;
  std::vector<i32> excludedBarCmds;
  bool barCmdsInherited = false;
  // No default commands from base classes.
  i32 noDefCmdInherit = 0;
};

// Makes the object of a class; the game objects register theirs per class.
using TMapObjFactory = CVXMapObj* (*)(CVXScriptClass& scriptClass);

// The script class registry: classes by name, each with the factory that
// makes its objects (a plain CVXMapObj without one).
class CVXSCRegistry {
 public:
  CVXSCRegistry() = default;
  CVXSCRegistry(const CVXSCRegistry&) = delete;
  CVXSCRegistry& operator=(const CVXSCRegistry&) = delete;

  // Adds a class (replacing one of the same name) and returns it.
  CVXScriptClass& AddClass(std::unique_ptr<CVXScriptClass> scriptClass, TMapObjFactory factory = nullptr);
  CVXScriptClass* FindClass(const char* name) const;
  // A new object of the named class with its slots sized; NOTFOUND for a name
  // no class bears, ALLOCFAIL when the factory makes nothing.
  [[nodiscard]] TErrorId Instantiate(const char* name, CVXMapObj** out) const;
  u32 GetClassCount() const { return static_cast<u32>(classes.size()); }
  // Calls visit(class) for every class in name order.
  template <class TVisit>
  void ForEachClass(TVisit&& visit) const {
    for (const auto& entry : classes) visit(*entry.second.scriptClass);
  }

 private:
  struct TEntry {
    std::unique_ptr<CVXScriptClass> scriptClass;
    TMapObjFactory factory = nullptr;
  };
  std::map<std::string, TEntry, std::less<>> classes;
};

// The running program's registry, null when none (set by the start-up).
extern CVXSCRegistry* g_SCRegistry;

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
};

// A group (type 1) or named object (type 0) as the map objects file holds
// it: the members in list order.
struct TVXMapGroupRecord {
  std::string name;
  i32 type = 1;
  std::vector<CVXMapObj*> members;
};

// What the map objects file reads and writes beyond plain objects. The
// settlement classes and the queries fill these in; while one is null its
// elements are logged and dropped when read, and the map remembers them so
// that a save refuses rather than lose them (CVXMap::GetDroppedContent).
struct TVXMapContentHooks {
  // Makes the settlement of a record (or finds the one in its slot); false
  // when none could be made.
  bool (*makeSettlement)(CVXMap& map, const TVXSettlementRecord& record) = nullptr;
  // The settlements to write: slot order, only those whose object list is not empty.
  void (*listSettlements)(CVXMap& map, std::vector<TVXSettlementRecord>& out) = nullptr;
  // The id of the existing settlement a building belongs to; -1 for none.
  i32 (*buildingSettlementId)(CVXMapObj& building) = nullptr;
  // Adds an object to the group or named object of the name, made when absent.
  void (*addToGroup)(const std::string& name, i32 type, CVXMapObj& object) = nullptr;
  // The groups, then the named objects, each in name order, dead members removed.
  void (*listGroups)(std::vector<TVXMapGroupRecord>& out) = nullptr;
  // The game's party, in party order.
  void (*listPartyUnits)(std::vector<CVXMapObj*>& out) = nullptr;
};

// The calls the world makes into the shell, game objects, sound and AI. Each
// may be null: the world then does nothing in its place.
struct TWorldHooks {
  // The editor runs: placements count units only, hidden objects keep their bits.
  bool editorMode = false;
  // A unit read from the map objects file joins its player's AI accounting.
  void (*aiOnUnitAdded)(CVXMapObj& unit) = nullptr;
  // A map was loaded with this many settlement slots.
  void (*resetSiegeSpotCache)(u32 slotCount) = nullptr;
  // A party unit read from the map objects file joins the adventure's party.
  void (*addPartyUnit)(CVXMapObj& unit) = nullptr;
  // Plays a sound file at a map position (priority, category, flags, volume).
  void (*playSoundFile)(const char* file, i32 priority, i32 category, TPoint pos, u32 flags, i32 volume) = nullptr;
  // The see flags of a player index (bit p: the player sees what player p owns).
  u32 (*getPlayerSeeFlags)(i32 player) = nullptr;
  // Loads an entity description by name for the decoration types; null when none.
  TVXEntityDesc* (*loadEntity)(const char* name) = nullptr;

  // "VisibleDestLocks" of "Config.ini" section "system": destination locks
  // are drawn like other objects (their class "DestLock" gives the entity).
  bool visibleDestLocks = false;
  // The typed points of an object's entity (the renderer's descriptions hold
  // them as screen offsets from the object's screen point), as map points;
  // points whose screen position is negative are left out. Answers how many
  // were written, at most max. Null: entities declare no points.
  u32 (*entityDestLockPoints)(CVXMapObj& object, TVXDestLockPoint* out, u32 max) = nullptr;
  // The current map was replaced or resized: the view's scroll bounds follow.
  void (*mapBoundsChanged)() = nullptr;

  // The map view (installed by the renderer; without it objects get no
  // visibles). Visibles are owned by their objects through these calls; a
  // visible's destructor clears its owner's pointer.
  // Whether a view exists and an object at its position would be seen in it.
  bool (*isNearView)(CVXMapObj& object) = nullptr;
  // The default visible of an object (CVXMapObj::CreateVisible); null when
  // its entity has no layers.
  CVXVisible* (*createObjVisible)(CVXMapObj& object) = nullptr;
  void (*deleteVisible)(CVXVisible* visible) = nullptr;
  void (*invalidateVisible)(CVXVisible* visible) = nullptr;
  // Shows a standing state in a direction row, at the screen point of *mapPos
  // when given, else where the visible stands.
  void (*showVisibleState)(CVXVisible* visible, i32 state, u32 row, const TPoint* mapPos) = nullptr;
  // Plays an animation started at time t0, moving between the screen points
  // of two map points over duration (0: the animation's own).
  void (*playVisibleAnim)(CVXVisible* visible, i32 anim, u32 t0, u32 row, TPoint from, TPoint to,
                          u32 duration) = nullptr;
  // Stores the direction row without redrawing.
  void (*setVisibleRow)(CVXVisible* visible, u32 row) = nullptr;
  // Sets the visible's rect to the entity bounds at its screen point.
  void (*fitVisibleRect)(CVXVisible* visible) = nullptr;
  // Creates the visible of a decoration cell (value, cell corner) when its
  // screen rect meets the view and, when given, not the previous view.
  void (*createDecorCellVisible)(u32 value, TPoint cell, const TRect* previousView) = nullptr;
  // Marks the whole map view for redrawing.
  void (*invalidateView)() = nullptr;
  // Marks every visible of the view for redrawing once.
  void (*invalidateAllVisibles)() = nullptr;
  // Marks a screen rectangle of the view for redrawing.
  void (*invalidateScreenRect)(const TRect& screenRect) = nullptr;
  // The screen rectangle of an object's visible (entity bounds at its screen
  // point); false when it has none.
  bool (*visibleScreenRect)(CVXMapObj& object, TRect& out) = nullptr;

  // The fog of war is shown: visibility then follows the sight of a player's
  // objects rather than the exploration.
  bool (*isFogShown)() = nullptr;
  // A player's own flag mask (the owner bits of the objects it owns).
  u32 (*getPlayerOwnMask)(i32 player) = nullptr;
  // Whether an object is a live script object that sees a map point (its
  // sight is not 0 and its distance less its class radius is within it).
  bool (*objectSeesPoint)(CVXMapObj& object, TPoint point) = nullptr;
  // The editor's removal of a misplaced object: a central building takes its
  // settlement with it. Null: the object is destroyed alone.
  void (*removeMisplacedObject)(CVXMapObj& object) = nullptr;

  TVXMapContentHooks mapContent;
};

// The program's hooks; the start-up and the tests set them (main thread only).
extern TWorldHooks g_WorldHooks;

class ThreadManager;
// The given manager, or the running game's synchronised one (null without a game).
ThreadManager* WorldSyncManager(ThreadManager* timerManager);
