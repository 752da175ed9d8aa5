#pragma once

#include <vector>

#include "engine/render/CVXVisible.h"
#include "engine/render/CVXVisibleManager.h"
#include "zovm/base/SeamServices.h"

class CVXMapObj;
class CVXScriptClass;
class CVXVisibleObj;
struct TVXEntityDescFull;

// z of the translucent units' entry: above units and buildings' high layers.
inline constexpr i32 TRANSLUCENT_UNITS_Z = 1070;
// Layers from this z up cover (buildings) and are redrawn (units).
inline constexpr i32 COVER_LAYER_Z = 1000;
// The opacity of a unit redrawn over a building.
inline constexpr i32 TRANSLUCENT_PERCENT = 25;
// Unit flags: never drawn translucently; not drawn near its path's end.
inline constexpr u32 UNIT_FLAG_NO_TRANSLUCENT = 0x2000000;
inline constexpr u32 UNIT_FLAG_NEAR_DEST_OPAQUE = 0x100000;
// A unit closer than this to its path's destination is not redrawn.
inline constexpr i32 TRANSLUCENT_DEST_DISTANCE = 500;
// After a cover check, game time before the next.
inline constexpr i32 COVER_RECHECK_TIME = 5000;
// Cover masks are 2048 x 2048 pixels of 16 x 16 cells around the entity's origin.
inline constexpr i32 COVER_MASK_CELLS = 128;
inline constexpr i32 COVER_MASK_CENTRE = 64;

// What the translucent units ask of the game objects (a unit's flags come
// from g_UnitFlags).
class IVXTranslucentQueries {
 public:
  virtual ~IVXTranslucentQueries() = default;
  // The destination of a unit's path; false without one (the default).
  virtual bool PathDestination(CVXMapObj& unit, TPoint* destination) {
    (void)unit, (void)destination;
    return false;
  }
  // The script class switch that keeps its objects from covering units.
  // Default: off.
  virtual bool ClassNoCover(const CVXScriptClass& scriptClass) {
    (void)scriptClass;
    return false;
  }
};
extern TService<IVXTranslucentQueries> g_TranslucentQueries;

// One bit per 16 x 16 pixel cell of the view: set where a building-like
// entity draws a high layer. Sized from the view; cells outside read clear.
class TVXCoverGrid {
 public:
  // Columns and rows of cells; clears every bit.
  void Resize(i32 cols, i32 rows);
  void Clear();
  bool Get(i32 cx, i32 cy) const;
  void Set(i32 cx, i32 cy);
  void Reset(i32 cx, i32 cy);
  i32 GetColumns() const { return columns; }
  i32 GetRows() const { return rows; }

 private:
  i32 columns = 0;
  i32 rows = 0;
  i32 wordsPerRow = 0;
  std::vector<u32> words;
};

// Builds an entity's cover mask once: the cells its layers of z 1000 and up
// cover in their current frames (run-length images only), when the entity
// has a pass grid. The decision is kept in the description.
void BuildEntityCoverMask(TVXEntityDescFull& description);

// Units standing behind buildings, redrawn once more at 25 % opacity over
// them. One visible over the whole view at z 1070; once per frame it picks
// at most one covered unit per 16 x 16 cell (the first in bin order) and
// redraws that unit's layers of z 1000 and up in every region drawn.
class CVXTranslucentUnits : public CVXVisible {
 public:
  static constexpr char CLASS_NAME[] = "CVXTranslucentUnits";
  static constexpr TClassId CLASS_ID = CLASS_NAME;
  TClassId GetClassId() const override { return CLASS_ID; }
  void* CastTo(TClassId id) override { return id == CLASS_ID ? this : CVXVisible::CastTo(id); }

  // Covers the view of g_VisibleManager (made after it); sets g_TranslucentUnits.
  CVXTranslucentUnits();
  ~CVXTranslucentUnits() override;

  void Draw(CDC& surface, TVXZBinEntry& drawEntry) override;
  // Follows the view and picks the units again at the next draw (the view's
  // move rebuilds the grid once the new visibles exist); answers false.
  bool OnViewMoved() override;
  // A frame starts: the units are picked again at its first draw.
  void BeginFrame();
  // Rebuilds the cover grid from the buildings of the z-bins.
  void RebuildCoverGrid();

  const TVXCoverGrid& GetCoverGrid() const { return coverGrid; }
  const std::vector<CVXVisibleObj*>& GetUnits() const { return units; }
  // Whether the visible is among the units picked for this frame.
  bool Holds(const CVXVisibleObj& visible) const;

  TVXZBinEntry entry;

 protected:
  // The units picked for this frame.
  std::vector<CVXVisibleObj*> units;

 private:
  void PickUnits();

  i32 needsRebuild = 1;
  TVXCoverGrid coverGrid;
};

// The translucent units of the running view, null without them.
extern CVXTranslucentUnits* g_TranslucentUnits;
