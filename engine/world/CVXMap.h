#pragma once

#include <deque>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/script/CVXScriptable.h"
#include "engine/world/CDecorGrid.h"
#include "engine/world/Geometry.h"
#include "engine/world/MapCells.h"
#include "engine/world/TerrainGrids.h"

class CBitmap;
class CVXExploration;
class CVXMapObj;

// The result list of the object scans.
using TMapObjList = std::deque<CVXMapObj*>;
// Scan filter: non-zero keeps the object.
using TMapObjFilter = int (*)(CVXMapObj* object, void* argument);
// VisitObjectsInArea's visit: false stops the scan.
using TMapObjVisit = bool (*)(CVXMapObj* object, void* context);
// FindBestObjectInCircle's comparison: 1 takes the candidate, BEST_TAKE_AND_STOP
// takes it and ends the scan, anything else keeps the best.
using TMapObjCompare = int (*)(CVXMapObj* candidate, CVXMapObj* best, void* argument);
inline constexpr int BEST_TAKE_AND_STOP = 0x55555555;

// Passability: 16-unit cells of one bit, set = blocked.
using TPassGrid = VXGrid<16, 1>;

// The one world map: its object cells (rows of exactly 128 cells of 256 units),
// passability, decorations, exploration, terrain grids and settlement slots.
// The map is square, its size a multiple of 2048 units up to 32768.
class CVXMap : public CVXScriptable {
  ZV_CLASS(CVXMap, CVXScriptable)

 public:
  static constexpr u32 MAX_SIZE = 32768;
  static constexpr u32 INITIAL_SETTLEMENT_SLOTS = 10;

  // height 0: square. manager null: the running game's synchronised manager.
  CVXMap(u32 width, u32 height = 0, ThreadManager* timerManager = nullptr);
  ~CVXMap() override;

  // Section "Map": the scriptable part, the exploration, "terrain", "pass",
  // "decor", every cell as "slot", the settlement slots. Loading replaces the
  // objects; grids whose size differs from the map's throw INVALIDFORMAT.
  void Persist(CVXPersistStream& stream) override;

  // Whether the measures make a map: square, a multiple of 2048 up to 32768.
  static bool IsValidSize(u32 width, u32 height);

  const TRect& GetBounds() const { return Bounds; }
  u32 GetWidth() const { return static_cast<u32>(Bounds.right + 1); }
  u32 GetHeight() const { return static_cast<u32>(Bounds.bottom + 1); }
  // The cell of a map point; null off the map.
  TVXMapCell* GetCellAt(TPoint p);
  TVXMapCell& GetCell(u32 cx, u32 cy) { return Cells[cy * MAP_CELLS_PER_ROW + cx]; }
  u32 GetCellRows() const { return cellRows; }
  // The summary of a cell row: at least every bit of its cells' masks.
  u32 GetRowFlags(u32 row) const { return row < cellRows ? FlagRows[FLAG_ROW_SIZE * row + MAP_CELLS_PER_ROW] : 0; }
  // The flag row of a cell row (row below GetCellRows): the masks of its
  // cells, left to right, each equal to its cell's Flags, then the row's
  // summary. A walk reads these 516 bytes instead of the row's cells.
  static constexpr u32 FLAG_ROW_SIZE = MAP_CELLS_PER_ROW + 1;
  u32* GetFlagRow(u32 row) { return &FlagRows[FLAG_ROW_SIZE * row]; }

  // Terrain height at a map point: 0 outside; bilinear between the 32-unit nodes.
  i32 GetHeightAt(TPoint p) const;

  // The game's victory condition script "data/GameScripts/<condition>.vs"
  // (arguments "void, int player, str param"), compiled once, runs in eight
  // threads of the map, slot s for player s + 1, every
  // VICTORY_SCRIPT_INTERVAL from now. No condition: nothing. A script that
  // does not compile is logged and starts nothing.
  static constexpr i32 VICTORY_SCRIPT_SLOTS = 8;
  // The slot scripts started by name on the map run in (after the victory
  // scripts' eight); the map keeps slots up to it once they start.
  static constexpr i32 NAMED_SCRIPT_SLOT = 9;
  static constexpr i32 VICTORY_SCRIPT_INTERVAL = 3333;
  [[nodiscard]] TErrorId StartVictoryScripts(const char* condition, const char* param);

  // Destroys every object of every cell.
  void ClearCells();
  // ClearCells, zeroes the decoration grid, drops the settlements.
  void ClearMap();

  // Scans (cell rows top to bottom, cells left to right, list order). Cells
  // whose mask shares no bit with the mask are skipped; a negative player
  // applies no see-flags filter.
  void FindObjectsInAreaIf(TMapObjList& out, const TRectArea& area, u32 mask, TMapObjFilter filter, void* argument,
                           i32 player);
  void FindObjectsInRect(TMapObjList& out, const TRect& rect, u32 mask, TMapObjFilter filter, void* argument,
                         i32 player);
  void FindObjectsInCircle(TMapObjList& out, TPoint centre, i32 radius, u32 mask, TMapObjFilter filter,
                           void* argument, i32 player);
  CVXMapObj* FindBestObjectInCircle(TPoint centre, i32 radius, u32 mask, TMapObjCompare compare, void* argument,
                                    i32 player);
  // Whether the filter accepts an object FindObjectsInCircle would offer it
  // (no see-flags filter): the objects in its order, the scan ending at the
  // first accepted, nothing collected.
  bool AnyObjectInCircle(TPoint centre, i32 radius, u32 mask, TMapObjFilter filter, void* argument);

  // Visits every object inside the area (edges and the radius included)
  // whose flag word shares a bit with the mask: cell rows top to bottom,
  // cells left to right, objects in cell order; cells whose mask misses
  // are skipped whole, cells the area holds wholly skip the position test.
  // A visit answering false ends the scan. The circle's radius squared is
  // taken as it stands; bounds are worked out in 64 bits, so no radius
  // overflows. Changes nothing itself.
  void VisitObjectsInArea(const TRectArea& area, u32 mask, TMapObjVisit visit, void* context);
  void VisitObjectsInArea(const TCircleArea& area, u32 mask, TMapObjVisit visit, void* context);
  // The same with any callable bool(CVXMapObj*).
  template <class TArea, class TVisit>
  void VisitObjectsInArea(const TArea& area, u32 mask, TVisit&& visit) {
    using TFunction = std::remove_reference_t<TVisit>;
    VisitObjectsInArea(
        area, mask, [](CVXMapObj* object, void* context) { return (*static_cast<TFunction*>(context))(object); },
        static_cast<void*>(&visit));
  }

  // The objects VisitObjectsInArea visits over the rect, in the same order,
  // read through the cells' member tables: an object whose member flags
  // share no bit with the mask is passed over without being touched, so a
  // walk for one owner's objects costs little more than those objects. The
  // visit must not move, add or remove objects.
  void VisitMembersInRect(const TRect& rect, u32 mask, TMapObjVisit visit, void* context);
  template <class TVisit>
  void VisitMembersInRect(const TRect& rect, u32 mask, TVisit&& visit) {
    using TFunction = std::remove_reference_t<TVisit>;
    VisitMembersInRect(
        rect, mask, [](CVXMapObj* object, void* context) { return (*static_cast<TFunction*>(context))(object); },
        static_cast<void*>(&visit));
  }

  // Visibles near the view (through g_WorldVisibles; nothing without a view).
  // Every object in the area whose flags meet the mask and that has no
  // visible is placed again where it stands, which makes its visible when it
  // is near the view.
  void RefreshObjectVisibles(const TRectArea& area, u32 mask);
  // Every object in the area with non-zero flags loses its visible and is
  // placed again where it stands.
  void RecreateObjectVisiblesInArea(const TRectArea& area);
  // The decoration cells of a map rect (left and top lowered to multiples of
  // 64, clipped to the map) whose screen rect meets the view but not the
  // previous view get their visibles; previousView null: every cell near the view.
  void CreateDecorVisibles(const TRect& mapRect, const TRect* previousView);

  // Passability (Passability.cpp).
  bool IsPassBlocked(i32 x, i32 y) const;
  void SetPassBlocked(i32 x, i32 y, bool blocked);

  CVXExploration& GetExploration() { return *Exploration; }
  // Drops what every player has explored: a new exploration of the map's
  // size, its sweep started.
  void ResetExploration();
  CVXTerrainGrids& GetTerrain() { return *TerrainView; }
  TPassGrid& GetPassGrid() { return PassGrid; }
  const TPassGrid& GetPassGrid() const { return PassGrid; }
  CDecorGrid& GetDecorGrid() { return DecorGrid; }
  std::vector<std::unique_ptr<CVXPersistent>>& GetSettlements() { return Settlements; }
  bool IsClearing() const { return Clearing != 0; }
  // The feeding wheel (made through g_MapFeeding with the map, gone first
  // when it is destroyed); null for none.
  CVXPersistent* GetFeeder() { return Feeder.get(); }
  // The scenario's sequence manager (a "CVXSequenceManager" the game makes
  // when it loads the map; saved as "seqmgr"); null for none.
  CVXScriptable* GetSequenceManager() { return SequenceManager.get(); }
  void SetSequenceManager(std::unique_ptr<CVXScriptable> sequences) { SequenceManager = std::move(sequences); }

  // What the map files held that this map could not keep (settlements,
  // groups... whose kind cannot be made yet), one description each: a save
  // refuses while any is listed, so the file keeps them. Local, not saved.
  const std::vector<std::string>& GetDroppedContent() const { return droppedContent; }
  void NoteDroppedContent(std::string what) { droppedContent.push_back(std::move(what)); }

  // The whole-map picture of the zoom map (15-bit), made by the renderer when
  // the map has none; not saved with the map.
  std::unique_ptr<CBitmap> OverviewImage;

 private:
  // Visits the candidates of the cells under rect (clipped): every object of
  // a cell the area holds wholly, those inside for a cell it overlaps.
  // visit answers false to stop. MEMBERS: read through the cells' member
  // tables, passing over objects whose member flags miss the mask (the
  // collecting scans, whose visits move nothing); else along the lists,
  // each object's successor read before its visit, which may move it.
  template <bool MEMBERS, class TArea, class TVisit>
  void ScanArea(const TArea& area, const TRect& rect, u32 mask, TVisit&& visit);

  // Per cell row, FLAG_ROW_SIZE words: each cell's mask, kept by the cell,
  // then the bits any of its cells gained since the row was last walked
  // whole (a member walk then sets it to the OR of the cells' masks): never
  // missing a bit of a cell of the row, so a walk skips rows without the
  // mask's bits. Before the cells, which point into it. Derived from the
  // cells: never saved, never hashed.
  std::unique_ptr<u32[]> FlagRows;
  std::unique_ptr<TVXMapCell[]> Cells;
  u32 cellRows = 0;
  std::vector<std::unique_ptr<CVXPersistent>> Settlements;
  std::unique_ptr<CVXPersistent> Feeder;
  std::unique_ptr<CVXScriptable> SequenceManager;
  TPassGrid PassGrid;
  CDecorGrid DecorGrid;
  std::unique_ptr<CVXExploration> Exploration;
  TRect Bounds;
  std::unique_ptr<CVXTerrainGrids> TerrainView;
  i32 Clearing = 0;
  std::vector<std::string> droppedContent;
};

// The running map, null when none.
extern CVXMap* g_CurrentMap;

// Registers the world's persistent classes (CVXMapObj).
void RegisterWorldClasses(CVXClassRegistry& registry);
