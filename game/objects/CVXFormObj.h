#pragma once

// A hero's formation: the slots its army stands in and the sample path it
// moves along. The paths read it through IVXFormPath. Layout and membership
// live in CVXFormObj.cpp, movement in CVXFormObj_Move.cpp, saving in
// CVXFormObj_Persist.cpp. Main thread only.

#include <list>
#include <memory>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXPersistStream.h"
#include "engine/world/PathServices.h"

class CVXMapObj;
class CVXPathRetry;
class CVXScriptClass;
class CVXUnit;
class TVXFormUnitCollisionSystem;
struct TVXFormationClass;
struct TVXFormSlot;

// Frees a placement's collision system (defined beside it, FormCollision.cpp).
struct TVXFormCollisionDelete {
  void operator()(TVXFormUnitCollisionSystem* system) const;
};

// The parts of a shape, in the order their slots are laid out and listed.
enum EVXFormPart : u8 { FORMPART_CENTRAL = 0, FORMPART_FRONT = 1, FORMPART_LEFT = 2, FORMPART_RIGHT = 3 };
inline constexpr u32 FORMPART_COUNT = 4;

// The saved-game version from which a formation keeps whether its sample
// path has length to go; older saves work it out from the path.
inline constexpr i32 FORMATION_PATH_OPEN_SAVE_VERSION = 108;

class CVXFormObj : public virtual CVXPersistent, public IVXFormPath {
  ZV_CLASS(CVXFormObj, CVXPersistent)

 public:
  // The blank object of a load (class number 38): no hero, empty lists; not
  // in g_FormationList.
  CVXFormObj();
  // The formation of the hero with the formation class of that name (none
  // when the table lacks it): the hero leaves its old formation and gets its
  // own slot record (orig 0,0); the formation joins g_FormationList.
  CVXFormObj(CVXUnit* leader, const char* className, i32 shapeDist, i32 shapeChaos);
  // Drops the sample path, leaves g_FormationList; the slot records stay with their units.
  ~CVXFormObj() override;
  CVXFormObj(const CVXFormObj&) = delete;
  CVXFormObj& operator=(const CVXFormObj&) = delete;

  // ---- membership and layout (CVXFormObj.cpp)

  // The unit leaves its formation and waits in UnitCacheList for the next rebuild.
  void AddUnit(CVXUnit* unit);
  // Takes the unit out (UnitList or UnitCacheList), deletes its slot record,
  // clears its path; nothing for null.
  void RemoveUnit(CVXUnit* unit);
  // The shape of that name (the caller checked the table holds it); rebuild pending.
  void SetShapeClass(const char* name);
  // Recomputes parts, slot geometry and the initial assignment from the members.
  void Rebuild();
  // Takes every member of UnitList out of its record: the units and the
  // records (unit null, unitClass the unit's class) in UnitList order. The
  // units' FormSlot let go of the records, which the caller holds until
  // AssignByClass gives them back; UnitList itself is left as it was.
  void ReleaseSlots(std::vector<CVXUnit*>& units, std::vector<TVXFormSlot*>& records);
  // Deletes the records of UnitList that no unit took and takes them out.
  void DropUnassignedSlots();
  // Matches units with records of their own class by nearness, the units
  // moved by b - a; each record's unitClass names the class it is kept for.
  // A unit that takes a record owns it (FormSlot); a unit still holding a
  // record takes none.
  void AssignByClass(const std::vector<CVXUnit*>& units, TPoint a, const std::vector<TVXFormSlot*>& slots, TPoint b);
  // One line of the hero's formation log (printf rules); nowhere without a hero or its log.
  void Log(const char* format, ...) const __attribute__((format(printf, 2, 3)));

  // ---- movement (CVXFormObj_Move.cpp)

  // A sample path to the point; 1 when the formation has one.
  i32 ChangeDest(i32 x, i32 y, i32 range, i32 minRange, bool lock);
  // The same towards an object.
  i32 ChangeDestToObject(CVXMapObj* target, i32 range, i32 minRange, bool lock);
  // Lays the slots out at the centre point p facing dir.
  void PlaceSample(TPoint p, TPoint dir);
  // Keeps a standing or moving formation in order after membership changes.
  void UpdateMove();
  // Reassigns members to slots by nearness while reassign_flag is set.
  void UpdateReassign();
  // Every member starts a new command of its class's method of that name.
  void AllUnitsRunScript(const char* name);
  // The slowest and fastest member and the formation's speed.
  void RecalcMinSpeed();
  // When the members are expected at their slots.
  void UpdateSampleTimes();
  // A step's duration kept between 0.4 and 2 times the formation's time for it.
  static i32 ClampStepDuration(i32 a, i32 w, i32 c, i32 d, i32 e, i32 f);
  // No sample path, or the sample path still has length to go.
  bool IsMoving();
  // The sample path's destination, or the centre without one.
  TPoint GetDestPoint();

  // ---- persistence (CVXFormObj_Persist.cpp)

  // Section "formation".
  void Persist(CVXPersistStream& stream) override;
  // Section "formations": g_FormationList as a whole.
  static void PersistAll(CVXPersistStream& stream);

  // ---- IVXFormPath (GetPos, GetRadius, GetLeader in CVXFormObj.cpp; the rest with movement)

  // The centre while samples are taken, else the hero's current position.
  TPoint GetPos() override;
  // radius with placed members, else the hero class's "radius".
  i32 GetRadius() override;
  bool IsPathReady() override;
  TPoint GetSamplePoint(CVXMapObj& unit) override;
  // Recomputes the speed when forced or when minunit or maxunit is none.
  void UpdateMinSpeed(bool flag) override;
  // Advances the centre one step; false when the sample path is finished.
  bool CreateNextSample() override;
  CVXMapObj* GetLeader() override;
  i32 GetSampleNum() override;
  i32 GetSampleEnd() override;
  bool HasSample() override;
  void GetSpeed(i32& p, i32& q) override;
  TPoint GetDirection() override;
  THandle GetGateInWay() override;
  void SetGateInWay(THandle gate) override;

  // ---- fields, in record order
  CVXUnit* hero = nullptr;                         // the leading hero (owns the formation)
  std::vector<TVXFormSlot*> UnitList;              // members' slot records (owned by the units), in part order
  TVXFormationClass* shape = nullptr;              // the current formation class (the table owns it)
  i32 reassign_flag = 1;                           // the next placement reassigns units to slots
  i32 rebuild_flag = 0;                            // membership or shape changed: rebuild first
  i32 units_alive = 0;                             // members placed at the last rebuild
  i32 units_died = 0;                              // members removed since
  i32 shape_dist = 0;                              // extra spacing between slots, map units
  i32 shape_chaos = 0;                             // largest random displacement of a slot per axis
  i32 radius = 0;                                  // leader to the farthest slot, map units
  i32 sample_dir_x = 0, sample_dir_y = 0;          // direction of the last step
  i32 sample_center_x = -1, sample_center_y = -1;  // the current centre point
  i32 sample_num = 0;                              // centre points taken on the current path
  i32 sample_start_time = -1;                      // when the current step began
  i32 sample_end_time = -1;                        // when the members are expected at their slots
  i32 min_step = 0, min_duration = 0;              // speed: distance per duration
  CVXUnit* minunit = nullptr;                      // slowest member at the last speed computation
  CVXUnit* maxunit = nullptr;                      // fastest member at the last speed computation
  std::vector<CVXUnit*> UnitCacheList;             // joined since the last rebuild, in joining order
  std::unique_ptr<CVXPathRetry> samplepath;        // the formation's own path; null without destination
  i32 samplePathOpen = 0;                          // the sample path has length to go
  i32 should_lock = 1;                             // lock flag of the last change of destination
  THandle blocking_gate = HANDLE_NONE;             // a gate on the path; HANDLE_NONE none
  // The placements' distance grid, its buffer reused (not saved).
  std::unique_ptr<TVXFormUnitCollisionSystem, TVXFormCollisionDelete> collision;

 private:
  // Spreads the work records over the four parts (record lists per part).
  void DistributeParts(std::vector<TVXFormSlot*>& work, std::vector<TVXFormSlot*> (&parts)[FORMPART_COUNT]);
  // Sets the record's orig with the chaos draws; keeps the largest squared length.
  void PlaceSlot(TVXFormSlot& slot, i64 x, i64 y, i32& maxSquare);
  // The shape's parts laid out around the leader, in the draw order.
  void BuildShape(std::vector<TVXFormSlot*> (&parts)[FORMPART_COUNT], i32& maxSquare);
};

// Every existing formation in creation order (the constructor with a hero
// appends, the destructor removes).
extern std::list<CVXFormObj*> g_FormationList;

// The footprint radius of a script class: "formation_radius" when 0 or
// more, else "selection_radius" (unset counts as 0).
i32 FormFootprintRadius(const CVXScriptClass* scriptClass);

// ---- movement additions (formmove: declarations below this line)

class CVXClassRegistry;
// Registers CVXFormObj under its class number (38): the blank formation a load fills.
void RegisterFormationClasses(CVXClassRegistry& registry);
