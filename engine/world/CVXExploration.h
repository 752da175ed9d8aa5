#pragma once

#include <array>
#include <map>
#include <memory>
#include <utility>

#include "engine/core/ThreadManager.h"
#include "engine/core/VXGrid.h"
#include "engine/world/DirectionTables.h"
#include "engine/world/Geometry.h"

// Per-slot states of one player in the slot grid (2 bits each).
inline constexpr u32 EXPLORE_NONE = 0;
inline constexpr u32 EXPLORE_PARTLY = 2;
inline constexpr u32 EXPLORE_DONE = 3;
inline constexpr u32 EXPLORE_PLAYERS = 8;
inline constexpr i32 EXPLORE_SLOT = 1024;
inline constexpr i32 EXPLORE_FINE = 32;
// The fading sweep: thread 13, one (slot, player) every 129 time units.
inline constexpr u32 SWEEP_THREAD_ID = 13;
inline constexpr u32 SWEEP_INTERVAL = 129;
// A slot fades when at most this many fine cells are below 15.
inline constexpr u32 SWEEP_FADE_LIMIT = 102;

// The exploration word of the synchronisation hashes: every exploration of
// the running map is folded in (its kind, then where, how far and for whom),
// in the order the simulation asks for it. Reset by the game.
extern u32 g_ExploreSyncHash;

// The level of a 32-unit fine cell, 0..15.
using TFineGrid = VXGrid<32, 4>;

// What each of 8 players has seen: 2 bits per player for every 1024-unit
// slot (0 none, 2 partly, 3 explored), and for partly explored slots a fine
// grid of 32-unit levels 0..15. A sweep on thread 13 fades nearly complete
// slots to complete and frees their fine grids. The map is square, its size a
// multiple of 2048.
class CVXExploration : public CVXThreadable {
  ZV_CLASS(CVXExploration, CVXThreadable)

 public:
  // The blank object of a load (class number 66): no size until its Persist.
  CVXExploration();
  // manager null: the running game's synchronised manager.
  explicit CVXExploration(u32 size, ThreadManager* timerManager = nullptr);
  ~CVXExploration() override;

  // Section "Exploration": the threadable part, "dwsize", "slotgrid", the fine
  // grids of partly explored slots (x outer, y inner, players in order) as
  // "explslot", then the sweep's flags and position. INVALIDFORMAT for another
  // size or a grid of other measures; a blank object takes the saved size
  // when it is a multiple of 2048 up to 65536.
  void Persist(CVXPersistStream& stream) override;
  void OnThread(TVXThread& thread) override;
  u32 GetThreadCount() override { return 1; }

  // Allocates the thread table and schedules the sweep now.
  void Start();
  // Thread 13: one sweep over the exploration slots; OnThread then
  // schedules the next.
  virtual void SweepStep();

  // Explores the circle of radius r for the players of mask (bit p = player
  // p) with the cached disc tables; nothing for radius or mask 0.
  void ExploreCircle(i32 x, i32 y, i32 r, u32 mask);
  // The same with exact distances; slots wholly inside become explored.
  void ExploreCircleExact(i32 x, i32 y, i32 r, u32 mask);
  void ExploreAll();
  // Player 8 or more: always. Off the map: no.
  bool IsExplored(TPoint p, u32 player) const;
  // Paints the player's exploration into a fog grid of 16-bit values per 16
  // units (cell (i, j) at origin + 16 (i, j), rowLength cells a row, rows
  // cells high) over rect: unexplored slots 0, partly explored ones lowered
  // to their levels x 1024 (bilinear between 32-unit cells), explored ones
  // unchanged. Nothing for a player above 7.
  void RenderToFogGrid(u16* target, TPoint origin, u32 rowLength, u32 rows, const TRect& rect, u32 player) const;

  u32 GetSize() const { return Size; }
  // The state of a player in the slot of a map point (inside the map).
  u32 GetState(i32 x, i32 y, u32 player) const;
  // The player's fine grid of the slot at a corner, null when none.
  const TFineGrid* FindFine(u32 player, i32 slotX, i32 slotY) const;
  u32 GetFineCount(u32 player) const { return static_cast<u32>(PlayerSlots[player].size()); }
  u32 GetSlotFlags(i32 x, i32 y) const;
  bool IsAllExplored() const { return AllExplored != 0; }
  // A fine cell level; dx, dy inside the slot.
  static u32 FineLevel(const TFineGrid& grid, i32 dx, i32 dy);
  static void SetFineLevel(TFineGrid& grid, i32 dx, i32 dy, u32 level);
  // The level of a map point for a player: its fine cell, 15 explored, 0 otherwise.
  u32 LevelAt(i32 x, i32 y, u32 player) const;

 private:
  using TSlotKey = std::pair<i16, i16>;
  using TSlotMap = std::map<TSlotKey, std::unique_ptr<TFineGrid>>;

  u32 GetSlotValue(i32 x, i32 y) const;
  void SetSlotValue(i32 x, i32 y, u32 value);
  void SetFlagsValue(i32 x, i32 y, u32 value);
  TFineGrid* Fine(u32 player, i32 slotX, i32 slotY);
  // A slot's fine grid for each player of mask; draw fills it.
  template <class TDraw>
  void ExploreSlot(i32 slotX, i32 slotY, u32 mask, TDraw&& draw);
  void DrawCached(TFineGrid& grid, i32 slotX, i32 slotY, i32 x, i32 y, i32 r);
  void DrawExact(TFineGrid& grid, i32 slotX, i32 slotY, i32 x, i32 y, i32 r);
  bool SlotInside(i32 slotX, i32 slotY) const {
    return slotX >= 0 && slotY >= 0 && static_cast<u32>(slotX) < Size && static_cast<u32>(slotY) < Size;
  }

  u32 Size = 0;
  VXGrid<1024, 16> SlotGrid;
  std::array<TSlotMap, EXPLORE_PLAYERS> PlayerSlots;
  VXGrid<1024, 16> SlotFlags;
  i32 SweepX = 0;
  i32 SweepY = 0;
  i32 SweepPlayer = 0;
  CCircleTables CircleTables{96};
  i32 AllExplored = 0;
};

// The level of a point at distance d from a source of sight r: 0 beyond r, 15
// nearer than r - 96, else (r - d) x 15 / 96.
i32 ExploreLevel(i32 r, i32 d);
