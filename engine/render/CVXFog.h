#pragma once

#include <array>
#include <memory>
#include <utility>
#include <vector>

#include "engine/core/ThreadManager.h"
#include "engine/core/VXGrid.h"
#include "engine/render/CVXVisible.h"
#include "engine/render/CVXVisibleManager.h"
#include "zovm/base/SeamServices.h"

class CVXClassRegistry;
class CVXMapObj;

// Fog values, one per 16 x 16 map-unit cell.
inline constexpr u16 FOG_BLACK = 0;          // not explored by the local player
inline constexpr u16 FOG_FOGGED = 0x2000;    // explored, not seen now
inline constexpr u16 FOG_CLEAR = 0x3C00;     // seen (wholesale cells, exploration only)
inline constexpr u16 FOG_SIGHT = 0x3E00;     // inside a sight circle
// Values above this are not drawn; below FOG_HIDE_LIMIT units are hidden.
inline constexpr u16 FOG_DRAW_LIMIT = 0x3A00;
inline constexpr u16 FOG_HIDE_LIMIT = 0x3000;
inline constexpr i32 FOG_CELL = 16;
inline constexpr i32 FOG_Z = 5000;
inline constexpr u32 FOG_THREAD_ID = 17;
// The fade's step period at normal speed and below; faster games step sooner.
inline constexpr u32 FOG_STEP_DELAY = 100;
// Sights above this (the diagonal of a 256-unit cell) may fill whole cells.
inline constexpr i32 FOG_WHOLESALE_SIGHT = 362;
// The soft rim of a sight circle in map units.
inline constexpr i32 FOG_RIM = 32;

// Darkening of 5-5-5 pixels in 17 levels: level k scales each channel by
// (68 k / 31) / 32; level 16 leaves the pixel as it is. A pixel p darkened to
// level k is high[k][(p >> 10) & 31] | low[k][p & 0x3FF].
struct TVXFogShadeTables {
  static constexpr i32 LEVELS = 17;
  std::array<std::array<u16, 1024>, LEVELS> low{};
  std::array<std::array<u16, 32>, LEVELS> high{};

  u16 Shade(i32 level, u32 pixel) const {
    return static_cast<u16>(high[static_cast<size_t>(level)][(pixel >> 10) & 31] |
                            low[static_cast<size_t>(level)][pixel & 0x3FF]);
  }
};
// The process-wide tables, built on first use and constant afterwards.
const TVXFogShadeTables& GetFogShadeTables();
// The channel scale of a level: 0, 2, 4, ... 32, and 35 (unchanged) for 16.
inline i32 FogShadeScale(i32 level) { return 68 * level / 31; }

// What the fog asks of the game objects (the local player and its see flags
// come from g_LocalPlayer).
class IVXFogQueries {
 public:
  virtual ~IVXFogQueries() = default;
  // The sight with which an object reveals the fog; 0 when it reveals nothing
  // (not a script object, dead). Default: its script class's sight.
  virtual i32 ObjectSight(CVXMapObj& object);
  // The relation entry of a unit's owner towards the local player (bit 0x10:
  // its units are never hidden). Default: 0.
  virtual u32 OwnerRelation(CVXMapObj& unit) {
    (void)unit;
    return 0;
  }
  // Whether an object is an arrow shot (hidden in the fog like a unit).
  // Default: none is.
  virtual bool IsArrowShot(CVXMapObj& object) {
    (void)object;
    return false;
  }
};
extern TService<IVXFogQueries> g_FogQueries;

// The fog's step delay for a game speed: min(100, 100000 / speed), at least
// 1; a speed of 0 or below (a paused or broken clock) takes 100.
u32 FogStepDelay(i32 gameSpeed);

// The fog of war of the local player. It darkens the map view where none of
// the player's objects sees, blacks out land the player has not explored and
// hides the visibles of units, arrow shots and water steps in the fog. It is
// a visible over the whole view (one entry at z 5000) and runs one thread
// (17) on the game's real-time manager that fades the drawn fog towards the
// target in four steps, recomputing the target every fourth step. Nothing of
// the simulation reads it: its manager is not saved and feeds no checksum.
//
// The fog covers a window of map units a little larger than the view; cell
// (col, row) holds the value at map point origin + 16 (col, row).
class CVXFog : public CVXVisible, public CVXThreadable {
 public:
  static constexpr char CLASS_NAME[] = "CVXFog";
  static constexpr TClassId CLASS_ID = CLASS_NAME;
  TClassId GetClassId() const override { return CLASS_ID; }
  void* CastTo(TClassId id) override;

  // timerManager null: the running game's real-time manager. Sets g_Fog.
  explicit CVXFog(ThreadManager* timerManager = nullptr);
  ~CVXFog() override;

  // Builds the dither tables, drops the buffers, links the entry at z 5000,
  // follows the view rect and turns both switches on.
  void Reset();
  // Starts thread 17 at once.
  void Restart();
  void Show() { visible = 1; }
  void Hide() { visible = 0; }
  void ShowExploration() { explvisible = 1; }
  void HideExploration() { explvisible = 0; }
  bool IsShown() const { return visible != 0; }
  bool IsExplorationShown() const { return explvisible != 0; }

  // Whether the fog hides a visible: units (unless allied through relation
  // bit 0x10, animals never, restricted ones always), arrow shots and water
  // steps where the fog is below 0x3000 or outside the window.
  bool IsObjHidden(CVXVisible* target) const;
  // Applies the fog's rule to one visible object: hidden-in-the-game objects
  // hidden outside the editor, units, shots and water steps fog-hidden.
  void ApplyToVisible(CVXVisible& target) const;

  // Visible.
  void Draw(CDC& surface, TVXZBinEntry& entry) override;
  // Follows the view: keeps the cells of the overlap and recomputes the
  // exposed strips at once; a new size recomputes the whole window. Answers
  // false: the fog stays when the view moves.
  bool OnViewMoved() override;

  // Threadable.
  void OnThread(TVXThread& thread) override;
  u32 GetThreadCount() override { return 1; }
  // The periodic step of thread 17.
  void Update(TVXThread& thread);
  // "visible" and "explvisible" as 4-byte integers; a load ends with Reset.
  void Persist(CVXPersistStream& stream) override;

  // Recomputes the target over a map rect (cells whose corner lies in it);
  // immediate: the drawn fog takes it at once, else the fade steps towards it.
  void Recompute(const TRect& area, bool immediate);
  // The drawn fog at a map point, bilinear between cells; the edge cells
  // stand in outside the window. 0 without buffers.
  u16 ValueAt(i32 x, i32 y) const;
  // Marks dirty every screen rect whose fog changes in the current fade.
  void InvalidateChanged();
  // Re-applies ApplyToVisible to every visible object of the view.
  void RefreshFogHidden();

  // The window of a view rect in map units.
  static TRect GetWindowForView(const TRect& view);
  const TRect& GetWindow() const { return window; }
  TPoint GetOrigin() const { return origin; }
  i32 GetStride() const { return stride; }
  i32 GetRows() const { return rowCount; }
  bool HasBuffers() const { return !current.empty(); }
  // The drawn and the delta cell of (col, row); both inside the buffer.
  u16 CurrentAt(i32 col, i32 row) const { return current[Index(col, row)]; }
  u16 DeltaAt(i32 col, i32 row) const { return delta[Index(col, row)]; }
  u16* CurrentCells() { return current.data(); }
  const std::vector<TRect>& GetDirtyRects() const { return dirtyRects; }
  i32 GetUpdateCount() const { return updateCount; }
  // The ordered dither offsets of row (y & 7) and column (0 to 15).
  i32 DitherSigned(i32 row, i32 col) const { return ditherSigned[static_cast<size_t>(row & 7)][static_cast<size_t>(col & 15)]; }
  i32 DitherPositive(i32 row, i32 col) const {
    return ditherPositive[static_cast<size_t>(row & 7)][static_cast<size_t>(col & 15)];
  }

  TVXZBinEntry zEntry;

 private:
  using TDitherTable = std::array<std::array<i32, 16>, 8>;
  struct TCellRect {
    i32 left, top, right, bottom;
  };

  size_t Index(i32 col, i32 row) const { return static_cast<size_t>(row) * static_cast<size_t>(stride) + static_cast<size_t>(col); }
  void SyncViewRect();
  // The cells of a map rect inside the buffer; false when none.
  bool CellRectOf(const TRect& mapRect, TCellRect* out) const;
  void CollectSighted(const TRect& area, u32 seeFlags);
  void FillInteriorCells(const TRect& area);
  bool IsInteriorCell(TPoint p, const TRect& area) const;
  void RevealCircles(const TCellRect& cells);
  void CollectChangedRects(const TRect& area);
  void MoveCells(i32 srcCol, i32 srcRow, i32 dstCol, i32 dstRow, i32 cols, i32 rows);
  void AllocateBuffers();

  // Drawing (CVXFog_Draw.cpp).
  struct TSurfacePixels;
  void DrawStrip(TSurfacePixels& pixels, i32 x1, i32 x2, i32 top, i32 bottom) const;
  void FillUniform(TSurfacePixels& pixels, i32 x1, i32 x2, i32 y1, i32 y2, i32 v) const;
  void FillGradient(TSurfacePixels& pixels, i32 x1, i32 x2, i32 y1, i32 y2, i32& topLeft, i32& topRight,
                    i32 bottomLeft, i32 bottomRight) const;

  TRect window;
  TPoint origin;
  i32 stride = 0;
  i32 rowCount = 0;
  // The drawn fog, and during a recompute the target, afterwards the signed
  // per-step change of each cell.
  std::vector<u16> current;
  std::vector<u16> delta;
  i32 updateCount = 0;
  i32 visible = 1;
  i32 explvisible = 1;
  std::vector<TRect> dirtyRects;
  TDitherTable ditherSigned{};
  TDitherTable ditherPositive{};
  // Per 256-unit map cell: 0 none, 1 holds an object with a large sight, 2
  // such a cell whose eight neighbours hold one too. Scratch of a recompute.
  VXGrid<256, 2> coverage;
  // The objects that reveal circles in the current recompute.
  std::vector<CVXMapObj*> sighted;
  // Per cell row, a run of columns known to be in full sight (first, last).
  // Scratch of a recompute.
  std::vector<std::pair<i32, i32>> sightSpans;
};

// The fog of the running game, null without one.
extern CVXFog* g_Fog;

// Registers CVXFog (class number 65) with the persistent class registry.
void RegisterFogClass(CVXClassRegistry& registry);
