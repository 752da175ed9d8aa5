/*
 * Records what each of eight players has seen of a square map, coarsely per 1024-unit slot and
 * finely only where a slot is partly seen. Exploring raises fine levels or marks slots explored,
 * and folds the call into g_ExploreSyncHash. Drawing also flags the touched pair of slot and
 * player, and a timed sweep works through the flagged pairs, completes nearly full slots and frees
 * their fine grids. Queries and the fog renderer read the slot state first and need a fine grid
 * only for partly explored slots. Drawing, sweeping and saving rely on each such pair owning one.
 */
#include "engine/world/CVXExploration.h"

#include <algorithm>

#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/core/GameTimers.h"
#include "engine/core/OwnThreads.h"
#include "engine/script/ScriptBuiltinFuncs.h"
#include "engine/world/GridCells.h"
#include "engine/world/MapCells.h"
#include "engine/world/WorldServices.h"
#include "zovm/file/CLog.h"
#include "zovm/base/SyncHash.h"
#include "zovm/base/SyncGuard.h"

u32 g_ExploreSyncHash = 0;

namespace {

// What each kind of exploration folds first into g_ExploreSyncHash.
enum : u32 { EXPLORE_FOLD_CIRCLE = 1, EXPLORE_FOLD_EXACT = 2, EXPLORE_FOLD_ALL = 3 };

// The bilinear mix of four values with weights in 16ths.
i32 Mix16(i32 l00, i32 l10, i32 l01, i32 l11, i32 fx, i32 fy) {
  // Mixes along x, then along y, truncating at each division: (0, 15, 0, 15) with fx = 8 and fy =
  // 0 gives 15 * 8 / 16 = 7. Merging the divisions could shift the stored levels.
  const i32 top = l00 + (l10 - l00) * fx / 16;
  return top + ((l11 - l01) * fx / 16 + l01 - top) * fy / 16;
}

}  // namespace

i32 ExploreLevel(i32 r, i32 d) {
  if (d > r) return 0;
  // For r = 200, d = 103 gives 15, d = 152 gives 48 * 15 / 96 = 7 and d = 200 gives 0. With r
  // below 96 even the centre stays under 15: r = 48 gives 7 at d = 0.
  if (d < r - 96) return 15;
  return (r - d) * 15 / 96;
}

CVXExploration::CVXExploration() = default;

CVXExploration::CVXExploration(u32 size, ThreadManager* timerManager)
    : CVXThreadable(WorldSyncManager(timerManager), THandleKind::NONE),
      Size(size),
      SlotGrid(size, size),
      SlotFlags(size, size) {}

CVXExploration::~CVXExploration() { KillAllThreads(); }

void CVXExploration::Start() {
  AllocThreadSlots();
  (void)SetThreadDelay(SWEEP_THREAD_ID, 0);
}

void CVXExploration::OnThread(TVXThread& thread) {
  if (thread.id != SWEEP_THREAD_ID) {
    ReportInvalidThread(thread.id);
    return;
  }
  SweepStep();
  (void)RescheduleThreadDelay(thread, SWEEP_INTERVAL);
}

u32 CVXExploration::GetSlotValue(i32 x, i32 y) const { return GridGetAt(SlotGrid, x, y); }
void CVXExploration::SetSlotValue(i32 x, i32 y, u32 value) { GridSetAt(SlotGrid, x, y, value); }
u32 CVXExploration::GetSlotFlags(i32 x, i32 y) const { return GridGetAt(SlotFlags, x, y); }
void CVXExploration::SetFlagsValue(i32 x, i32 y, u32 value) { GridSetAt(SlotFlags, x, y, value); }

// Player 0 has the lowest two bits: 0x000E reads as 2 (partly) for player 0 and 3 (explored) for
// player 1. The player must be below EXPLORE_PLAYERS.
u32 CVXExploration::GetState(i32 x, i32 y, u32 player) const { return (GetSlotValue(x, y) >> (2 * player)) & 3; }

u32 CVXExploration::FineLevel(const TFineGrid& grid, i32 dx, i32 dy) {
  return GridGetCell(grid, static_cast<u32>(dx) / 32, static_cast<u32>(dy) / 32);
}
void CVXExploration::SetFineLevel(TFineGrid& grid, i32 dx, i32 dy, u32 level) {
  GridSetCell(grid, static_cast<u32>(dx) / 32, static_cast<u32>(dy) / 32, level);
}

const TFineGrid* CVXExploration::FindFine(u32 player, i32 slotX, i32 slotY) const {
  const TSlotMap& slots = PlayerSlots[player];
  // Keys are slot corners in map units. Corners above 32767 wrap to negative numbers, 40960 to
  // -24576, but stay distinct for maps up to 65536, so insertion, lookup and erasure must all use
  // the same cast.
  const auto it = slots.find({static_cast<i16>(slotX), static_cast<i16>(slotY)});
  return it == slots.end() ? nullptr : it->second.get();
}

TFineGrid* CVXExploration::Fine(u32 player, i32 slotX, i32 slotY) {
  return const_cast<TFineGrid*>(FindFine(player, slotX, slotY));
}

// Hands draw the fine grid of each player in mask, making one at the first sight of the slot. Both
// words are read once, changed locally and stored after the loop, so draw must not change the
// slot's state itself, or that change would be overwritten.
template <class TDraw>
void CVXExploration::ExploreSlot(i32 slotX, i32 slotY, u32 mask, TDraw&& draw) {
  u32 value = GetSlotValue(slotX, slotY);
  u32 flags = GetSlotFlags(slotX, slotY);
  for (u32 p = 0; p < EXPLORE_PLAYERS; ++p) {
    if (!(mask & (1u << p))) continue;
    const u32 state = (value >> (2 * p)) & 3;
    TFineGrid* grid = nullptr;
    if (state == EXPLORE_NONE) {
      auto made = std::make_unique<TFineGrid>(EXPLORE_SLOT, EXPLORE_SLOT);
      grid = made.get();
      PlayerSlots[p][{static_cast<i16>(slotX), static_cast<i16>(slotY)}] = std::move(made);
      value = (value & ~(3u << (2 * p))) | (EXPLORE_PARTLY << (2 * p));
    } else if (state == EXPLORE_PARTLY) {
      grid = Fine(p, slotX, slotY);
    }
    if (!grid) continue;
    draw(*grid);
    // The low flag bit tells SweepStep that this pair was drawn into and needs another look. It is
    // set even when no level rose.
    flags |= 1u << (2 * p);
  }
  SetSlotValue(slotX, slotY, value);
  SetFlagsValue(slotX, slotY, flags);
}

void CVXExploration::DrawCached(TFineGrid& grid, i32 slotX, i32 slotY, i32 x, i32 y, i32 r) {
  const i32* table = CircleTables.GetTable(r);
  const i32 b = std::max(CCircleTables::Bucket(r), 2);
  const i32 left = x - b * 16, top = y - b * 16;
  // The square shrunk by 16 on each side keeps the four samples inside the table.
  const i32 l = std::max(left + 16, slotX), t = std::max(top + 16, slotY);
  const i32 rr = std::min(x + b * 16 - 16, slotX + EXPLORE_SLOT - 1);
  const i32 bb = std::min(y + b * 16 - 16, slotY + EXPLORE_SLOT - 1);
  // Starts at the first fine cell corner inside the square, counted from the slot: an offset of 33
  // rounds up to 64, while 32 stays.
  for (i32 cy = slotY + (std::max(t - slotY, 0) + 31) / 32 * 32; cy <= bb; cy += 32) {
    const i32 v = cy - top, j = v / 16, fy = v % 16;
    for (i32 cx = slotX + (std::max(l - slotX, 0) + 31) / 32 * 32; cx <= rr; cx += 32) {
      const i32 u = cx - left, i = u / 16, fx = u % 16;
      const i32* row = table + j * CCircleTables::ROW_CELLS;
      const i32* below = row + CCircleTables::ROW_CELLS;
      // The shift takes a mixed table value of 7680 to level 15, and higher results are capped
      // there. A cell is only ever raised, so overlapping circles keep the higher level.
      const u32 level = static_cast<u32>(Mix16(row[i], row[i + 1], below[i], below[i + 1], fx, fy) >> 9);
      if (FineLevel(grid, cx - slotX, cy - slotY) < level) SetFineLevel(grid, cx - slotX, cy - slotY, std::min(level, 15u));
    }
  }
}

void CVXExploration::DrawExact(TFineGrid& grid, i32 slotX, i32 slotY, i32 x, i32 y, i32 r) {
  const i32 b = r / 16 + 2;
  const i32 left = x - b * 16, top = y - b * 16;
  const i32 l = std::max(left + 16, slotX), t = std::max(top + 16, slotY);
  const i32 rr = std::min(x + b * 16 - 16, slotX + EXPLORE_SLOT - 1);
  const i32 bb = std::min(y + b * 16 - 16, slotY + EXPLORE_SLOT - 1);
  const auto level = [&](i32 px, i32 py) {
    const i64 dx = i64{px} - x, dy = i64{py} - y;
    // Widened to 64 bits and then capped at 32, so a far point gets a distance of about 65535. A
    // wrapped square could look near and light the cell.
    const u64 sq = static_cast<u64>(dx * dx + dy * dy);
    return ExploreLevel(r, static_cast<i32>(ScriptISqrt(sq > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(sq))));
  };
  for (i32 cy = slotY + (std::max(t - slotY, 0) + 31) / 32 * 32; cy <= bb; cy += 32) {
    const i32 fy = (cy - top) % 16;
    for (i32 cx = slotX + (std::max(l - slotX, 0) + 31) / 32 * 32; cx <= rr; cx += 32) {
      const i32 fx = (cx - left) % 16;
      const i32 mixed = Mix16(level(cx, cy), level(cx + 32, cy), level(cx, cy + 32), level(cx + 32, cy + 32), fx, fy);
      const u32 want = static_cast<u32>(std::clamp(mixed, 0, 15));
      if (FineLevel(grid, cx - slotX, cy - slotY) < want) SetFineLevel(grid, cx - slotX, cy - slotY, want);
    }
  }
}

void CVXExploration::ExploreCircle(i32 x, i32 y, i32 r, u32 mask) {
  mask &= 0xFF;
  if (r <= 0 || mask == 0) return;
  // Folded after the early return and with the trimmed mask, so a call without radius or players
  // leaves the hash alone.
  g_ExploreSyncHash = MixSyncWords(g_ExploreSyncHash, EXPLORE_FOLD_CIRCLE, x, y, r, mask);
  const TRect box{x - (r + 48), y - (r + 48), x + r + 48, y + r + 48};
  const i32 sx = (x >> 10) << 10, sy = (y >> 10) << 10;
  // The centre's slot and its eight neighbours hold the whole box as long as r + 48 is at most
  // 1024.
  for (i32 oy = -1; oy <= 1; ++oy) {
    for (i32 ox = -1; ox <= 1; ++ox) {
      const i32 slotX = sx + ox * EXPLORE_SLOT, slotY = sy + oy * EXPLORE_SLOT;
      if (!SlotInside(slotX, slotY)) continue;
      const TRect slot{slotX, slotY, slotX + EXPLORE_SLOT - 1, slotY + EXPLORE_SLOT - 1};
      // ExploreSlot turns an unseen slot partly explored and allocates its grid whatever draw
      // does, so slots out of reach must be dropped before it.
      if (!slot.Overlaps(box)) continue;
      ExploreSlot(slotX, slotY, mask, [&](TFineGrid& grid) { DrawCached(grid, slotX, slotY, x, y, r); });
    }
  }
}

void CVXExploration::ExploreCircleExact(i32 x, i32 y, i32 r, u32 mask) {
  mask &= 0xFF;
  if (r <= 0 || mask == 0) return;
  g_ExploreSyncHash = MixSyncWords(g_ExploreSyncHash, EXPLORE_FOLD_EXACT, x, y, r, mask);
  const i32 l = ((x - (r + 48)) >> 10) << 10, t = ((y - (r + 48)) >> 10) << 10;
  const TCircleArea outer(x, y, r + 48), inner(x, y, r - 48);
  for (i32 slotY = t; slotY <= y + r + 48; slotY += EXPLORE_SLOT) {
    for (i32 slotX = l; slotX <= x + r + 48; slotX += EXPLORE_SLOT) {
      if (!SlotInside(slotX, slotY)) continue;
      const TRect slot{slotX, slotY, slotX + EXPLORE_SLOT - 1, slotY + EXPLORE_SLOT - 1};
      if (outer.ClassifyRect(slot) == AREA_OUTSIDE) continue;
      // A slot wholly within r - 48 skips the fine levels and becomes explored at once. From the
      // middle of a slot its corners are about 724 units away, so r = 800 completes it (752) and r
      // = 760 still draws it (712). The fine grid and the sweep flags go too, as both belong to
      // partly explored slots only.
      if (r > 48 && inner.ClassifyRect(slot) == AREA_INSIDE) {
        u32 value = GetSlotValue(slotX, slotY), flags = GetSlotFlags(slotX, slotY);
        for (u32 p = 0; p < EXPLORE_PLAYERS; ++p) {
          if (!(mask & (1u << p))) continue;
          if (((value >> (2 * p)) & 3) == EXPLORE_PARTLY) {
            PlayerSlots[p].erase({static_cast<i16>(slotX), static_cast<i16>(slotY)});
          }
          value |= 3u << (2 * p);
          flags &= ~(3u << (2 * p));
        }
        SetSlotValue(slotX, slotY, value);
        SetFlagsValue(slotX, slotY, flags);
        continue;
      }
      ExploreSlot(slotX, slotY, mask, [&](TFineGrid& grid) { DrawExact(grid, slotX, slotY, x, y, r); });
    }
  }
}

void CVXExploration::ExploreAll() {
  g_ExploreSyncHash = MixSyncWord(g_ExploreSyncHash, EXPLORE_FOLD_ALL);
  AllExplored = 1;
  for (i32 y = 0; y < static_cast<i32>(Size); y += EXPLORE_SLOT) {
    // 0xFFFF is state 3 for all eight players. Explored slots have no fine grids and no sweep
    // flags, so both are emptied below.
    for (i32 x = 0; x < static_cast<i32>(Size); x += EXPLORE_SLOT) SetSlotValue(x, y, 0xFFFF);
  }
  for (TSlotMap& slots : PlayerSlots) slots.clear();
  std::memset(SlotFlags.GetData(), 0, SlotFlags.GetDataSize());
}

bool CVXExploration::IsExplored(TPoint p, u32 player) const {
  // Tested before the map bounds, so such a player gets true even for a point off the map.
  if (player >= EXPLORE_PLAYERS) return true;
  if (p.x < 0 || p.y < 0 || static_cast<u32>(p.x) >= Size || static_cast<u32>(p.y) >= Size) return false;
  const u32 state = GetState(p.x, p.y, player);
  if (state == EXPLORE_NONE) return false;
  if (state == EXPLORE_DONE) return true;
  const i32 slotX = (p.x >> 10) << 10, slotY = (p.y >> 10) << 10;
  const TFineGrid* grid = FindFine(player, slotX, slotY);
  return grid && FineLevel(*grid, p.x - slotX, p.y - slotY) > 0;
}

u32 CVXExploration::LevelAt(i32 x, i32 y, u32 player) const {
  if (x < 0 || y < 0 || static_cast<u32>(x) >= Size || static_cast<u32>(y) >= Size) return 0;
  const u32 state = GetState(x, y, player);
  if (state == EXPLORE_DONE) return 15;
  if (state != EXPLORE_PARTLY) return 0;
  const i32 slotX = (x >> 10) << 10, slotY = (y >> 10) << 10;
  const TFineGrid* grid = FindFine(player, slotX, slotY);
  return grid ? FineLevel(*grid, x - slotX, y - slotY) : 0;
}

void CVXExploration::RenderToFogGrid(u16* target, TPoint origin, u32 rowLength, u32 rows, const TRect& rect,
                                     u32 player) const {
  if (player >= EXPLORE_PLAYERS) return;
  TRect area{(rect.left >> 10) << 10, (rect.top >> 10) << 10, ((rect.right >> 10) << 10) + EXPLORE_SLOT - 1,
             ((rect.bottom >> 10) << 10) + EXPLORE_SLOT - 1};
  area.Intersect({0, 0, static_cast<i32>(Size) - 1, static_cast<i32>(Size) - 1});
  // Target cells over the area and the rectangle, inside the target.
  TRect cells = area;
  cells.Intersect(rect);
  cells.Intersect({origin.x, origin.y, origin.x + static_cast<i32>(rowLength) * 16 - 1,
                   origin.y + static_cast<i32>(rows) * 16 - 1});
  if (cells.IsEmpty()) return;
  // Only target cells whose own point lies in the area are painted, so the left edge rounds up and
  // the right edge down: with origin 0, 20 to 50 gives cells 2 and 3, at x = 32 and 48.
  const i32 i0 = (cells.left - origin.x + 15) / 16, i1 = (cells.right - origin.x) / 16;
  const i32 j0 = (cells.top - origin.y + 15) / 16, j1 = (cells.bottom - origin.y) / 16;
  for (i32 j = j0; j <= j1; ++j) {
    for (i32 i = i0; i <= i1; ++i) {
      const i32 x = origin.x + 16 * i, y = origin.y + 16 * j;
      u16& cell = target[static_cast<u32>(j) * rowLength + static_cast<u32>(i)];
      const u32 state = GetState(x, y, player);
      if (state == EXPLORE_DONE) continue;
      if (state != EXPLORE_PARTLY) {
        cell = 0;
        continue;
      }
      const i32 cx = x & ~31, cy = y & ~31, fx = x & 31, fy = y & 31;
      // Each corner goes through LevelAt because a neighbour may lie in another slot, explored or
      // unseen, or off the map, where the level is 0.
      const i32 l00 = static_cast<i32>(LevelAt(cx, cy, player)), l10 = static_cast<i32>(LevelAt(cx + 32, cy, player));
      const i32 l01 = static_cast<i32>(LevelAt(cx, cy + 32, player));
      const i32 l11 = static_cast<i32>(LevelAt(cx + 32, cy + 32, player));
      // Scaling by 1024 before the mix keeps fractions: levels 0 and 15 at fx = 16 give 7680. The
      // highest value, 15360, fits the 16-bit cell.
      const i32 top = l00 * 1024 + (l10 - l00) * 1024 * fx / 32;
      const i32 bottom = l01 * 1024 + (l11 - l01) * 1024 * fx / 32;
      const i32 value = top + (bottom - top) * fy / 32;
      if (value < cell) cell = static_cast<u16>(value);
    }
  }
}

// Looks for the next pair of slot and player with a flag, handles that one pair and leaves the
// position just after it. Of a pair's two flag bits, the low one means drawn into since the last
// look and the high one means fading.
void CVXExploration::SweepStep() {
  const i32 size = static_cast<i32>(Size);
  const i32 startX = SweepX, startY = SweepY;
  i32 x = SweepX, y = SweepY, p = SweepPlayer;
  // One full cycle at most: the start slot from SweepPlayer, every other slot
  // from player 0, then the start slot's players below SweepPlayer.
  const i32 total = (size / EXPLORE_SLOT) * (size / EXPLORE_SLOT) * static_cast<i32>(EXPLORE_PLAYERS) + 1;
  for (i32 n = 0; n < total; ++n) {
    const u32 up = static_cast<u32>(p);
    u32 flags = GetSlotFlags(x, y);
    if ((flags >> (2 * up)) & 3) {
      TFineGrid* grid = Fine(up, x, y);
      if (grid) {
        u32 below = 0;
        for (i32 dy = 0; dy < EXPLORE_SLOT; dy += EXPLORE_FINE) {
          for (i32 dx = 0; dx < EXPLORE_SLOT; dx += EXPLORE_FINE) below += FineLevel(*grid, dx, dy) != 15;
        }
        // With every cell at 15 the grid says nothing more than the explored state, so it is freed
        // and the state takes over.
        if (below == 0) {
          PlayerSlots[up].erase({static_cast<i16>(x), static_cast<i16>(y)});
          SetSlotValue(x, y, GetSlotValue(x, y) | (3u << (2 * up)));
          flags &= ~(3u << (2 * up));
        } else {
          // Fading starts only when at most 102 of the 1024 cells are below 15 and all four corner
          // cells, at 0 and 992, are among them.
          const bool corners = FineLevel(*grid, 0, 0) < 15 && FineLevel(*grid, 992, 0) < 15 &&
                               FineLevel(*grid, 0, 992) < 15 && FineLevel(*grid, 992, 992) < 15;
          if (below <= SWEEP_FADE_LIMIT && corners) flags |= 2u << (2 * up);
          // The fading bit stays once set, even if a corner fills up later. Each visit adds one
          // level, so a cell at 0 reaches 15 on the fifteenth visit, and the next one finds the
          // slot complete.
          if (flags & (2u << (2 * up))) {
            for (i32 dy = 0; dy < EXPLORE_SLOT; dy += EXPLORE_FINE) {
              for (i32 dx = 0; dx < EXPLORE_SLOT; dx += EXPLORE_FINE) {
                const u32 level = FineLevel(*grid, dx, dy);
                if (level < 15) SetFineLevel(*grid, dx, dy, level + 1);
              }
            }
          }
          // The drawn bit is used up. A fading pair keeps its high bit and is visited again, while
          // any other waits until something draws into it.
          flags &= ~(1u << (2 * up));
        }
      } else {
        // A flagged pair without a fine grid cannot come from play; drop it.
        flags &= ~(3u << (2 * up));
      }
      SetFlagsValue(x, y, flags);
      // Move on to the next player.
      if (++p == static_cast<i32>(EXPLORE_PLAYERS)) {
        p = 0;
        if ((x += EXPLORE_SLOT) >= size) x = 0, y = (y + EXPLORE_SLOT) % size;
      }
      SweepX = x, SweepY = y, SweepPlayer = p;
      return;
    }
    if (++p == static_cast<i32>(EXPLORE_PLAYERS)) {
      p = 0;
      if ((x += EXPLORE_SLOT) >= size) x = 0, y = (y + EXPLORE_SLOT) % size;
    }
  }
  // Nothing was flagged in a full cycle, so the next step starts from the same slot at player 0.
  SweepX = startX, SweepY = startY, SweepPlayer = 0;
}

void CVXExploration::Persist(CVXPersistStream& stream) {
  CVXPersistSection section(stream, "Exploration");
  CVXThreadable::Persist(stream);
  // Another id in the one slot would leave the exploration without its
  // sweep: nearly explored slots would never fade to explored.
  if (stream.loading) RefuseForeignThreads(*this, {SWEEP_THREAD_ID});
  u32 size = Size;
  stream.PersistUInt(size, "dwsize");
  // Only a blank object takes the saved size; one that already has a size must match it.
  if (stream.loading && Size == 0 && size % 2048 == 0 && size <= 65536) Size = size;
  if (stream.loading && size != Size) throw CVXPersistException(ERR_INVALIDFORMAT);
  stream.PersistEmbedded(SlotGrid, "slotgrid");
  if (stream.loading) {
    // Checked before the loop below, which reads the slot grid at every corner up to Size.
    if (SlotGrid.GetWidth() != Size || SlotGrid.GetHeight() != Size) throw CVXPersistException(ERR_INVALIDFORMAT);
    for (TSlotMap& slots : PlayerSlots) slots.clear();
  }
  for (i32 x = 0; x < static_cast<i32>(Size); x += EXPLORE_SLOT) {
    for (i32 y = 0; y < static_cast<i32>(Size); y += EXPLORE_SLOT) {
      for (u32 p = 0; p < EXPLORE_PLAYERS; ++p) {
        // The slot states alone tell which fine grids the stream holds, so the slot grid has to
        // come before them and the loop order is part of the format.
        if (GetState(x, y, p) != EXPLORE_PARTLY) continue;
        const TSlotKey key{static_cast<i16>(x), static_cast<i16>(y)};
        if (stream.loading) PlayerSlots[p][key] = std::make_unique<TFineGrid>();
        TFineGrid* grid = PlayerSlots[p][key].get();
        if (!grid) throw CVXPersistException(ERR_WHATAMESS);
        stream.PersistEmbedded(*grid, "explslot");
        // A loaded grid starts blank and gets its measures from the stream, while FineLevel counts
        // on 32 by 32 cells.
        if (grid->GetWidth() != EXPLORE_SLOT || grid->GetHeight() != EXPLORE_SLOT) {
          throw CVXPersistException(ERR_INVALIDFORMAT);
        }
      }
    }
  }
  // The sweep's state, so that a loaded game fades exactly as the running one.
  stream.PersistEmbedded(SlotFlags, "slotflags");
  stream.PersistInt(SweepX, "sweepx");
  stream.PersistInt(SweepY, "sweepy");
  stream.PersistInt(SweepPlayer, "sweepplayer");
  stream.PersistInt(AllExplored, "allexplored");
  if (!stream.loading) return;
  // SweepStep uses the position directly as a slot corner and a player shift, so a value off the
  // map or between corners is refused here.
  if (SlotFlags.GetWidth() != Size || SlotFlags.GetHeight() != Size || SweepX < 0 || SweepY < 0 ||
      SweepX >= static_cast<i32>(Size) || SweepY >= static_cast<i32>(Size) || SweepX % EXPLORE_SLOT != 0 ||
      SweepY % EXPLORE_SLOT != 0 || SweepPlayer < 0 || SweepPlayer >= static_cast<i32>(EXPLORE_PLAYERS)) {
    throw CVXPersistException(ERR_INVALIDFORMAT);
  }
  // Flags exist only for partly explored pairs.
  for (i32 y = 0; y < static_cast<i32>(Size); y += EXPLORE_SLOT) {
    for (i32 x = 0; x < static_cast<i32>(Size); x += EXPLORE_SLOT) {
      u32 flags = GetSlotFlags(x, y);
      for (u32 p = 0; p < EXPLORE_PLAYERS; ++p) {
        // A leftover flag without a fine grid would cost SweepStep a whole step just to drop it,
        // delaying the fading of other slots.
        if (GetState(x, y, p) != EXPLORE_PARTLY) flags &= ~(3u << (2 * p));
      }
      SetFlagsValue(x, y, flags);
    }
  }
}
