/*
 * Checks that recorded rectangles of the map's grids are put back by undo and again by redo, for
 * every layer and at the map's edges. A record holds the grids as they are when it is pushed, so
 * tests push first and change the ground afterwards. Records pushed without the new-group flag
 * join the stroke before them, and undo or redo takes either a whole stroke or one record. The
 * tests reach the stack both through the fixture's pointer and through the global one, which must
 * name the same object. The last test runs random strokes against a simple model made of full
 * snapshots.
 */
#include "editor/tools/EditorUndo.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>

#include "tests/editor/tools/MapToolsFixture.h"

namespace {

using map_tools_test::MapToolsTest;
using map_tools_test::ReadGrids;
using map_tools_test::TGridBytes;

class EditorUndoTest : public MapToolsTest {
 protected:
  u32 TypeAt(i32 x, i32 y) { return map->GetTerrain().GetTypeAt(x, y); }
  // Takes map units and divides by the terrain cell's side of 64, so x = 100 paints cell 1. The
  // cast to unsigned rules out negative coordinates.
  void Paint(i32 x, i32 y, u32 type) { map->GetTerrain().SetType(static_cast<u32>(x) / 64, static_cast<u32>(y) / 64, type); }
  // One brush step: a record around the cell, then the cell painted.
  void Step(i32 x, i32 y, u32 type, bool newGroup) {
    // The push has to come before the paint, otherwise the record would hold the new type and undo
    // would change nothing.
    EditorUndoPushAround(x, y, 10, newGroup, UNDO_TERRAIN | UNDO_PASSABILITY);
    Paint(x, y, type);
  }
};

// Two strokes: three steps, then two.
TEST_F(EditorUndoTest, AStrokeIsUndoneAndRedoneWholeOrOneRecordAtATime) {
  // The points fall into five different cells (1, 4, 7, 14 and 17), so each step's effect can be
  // read alone.
  const i32 xs[5] = {100, 300, 500, 900, 1100};
  const auto paintTwoStrokes = [&] {
    // Steps 0 and 3 open a group, which makes the strokes {3, 4, 5} and {6, 7}.
    for (i32 i = 0; i < 5; ++i) Step(xs[i], 100, 3 + static_cast<u32>(i), i == 0 || i == 3);
  };
  const auto types = [&] {
    std::vector<u32> out;
    for (i32 x : xs) out.push_back(TypeAt(x, 100));
    return out;
  };
  const std::vector<u32> painted = {3, 4, 5, 6, 7};
  const std::vector<u32> firstStrokeOnly = {3, 4, 5, 0, 0};
  const std::vector<u32> none = {0, 0, 0, 0, 0};

  paintTwoStrokes();
  // The result tells whether something was undone, not how many records: this call takes back two
  // of them and returns 1.
  EXPECT_EQ(EditorUndo(true), 1);
  EXPECT_EQ(types(), firstStrokeOnly);
  EXPECT_EQ(EditorUndo(true), 1);
  EXPECT_EQ(types(), none);
  EXPECT_EQ(EditorUndo(true), 0);
  EXPECT_EQ(EditorRedo(true), 1);
  EXPECT_EQ(types(), firstStrokeOnly);
  EXPECT_EQ(EditorRedo(true), 1);
  EXPECT_EQ(types(), painted);
  EXPECT_EQ(EditorRedo(true), 0);

  // Without the whole-group flag: newest first, then back oldest first.
  stack->Clear();
  // The redo left the painted types behind, so the cells are zeroed before new records are taken;
  // otherwise these would hold the painted types as the old state.
  for (i32 x : xs) Paint(x, 100, 0);
  paintTwoStrokes();
  // With n = 4 the last cell is back to 0 while its neighbour still shows 6. Checking both proves
  // that exactly one record was taken, although the stroke has two.
  for (i32 n = 4; n >= 0; --n) {
    EXPECT_EQ(EditorUndo(false), 1);
    EXPECT_EQ(TypeAt(xs[n], 100), 0u) << n;
    if (n > 0) {
      EXPECT_EQ(TypeAt(xs[n - 1], 100), painted[static_cast<size_t>(n - 1)]) << n;
    }
  }
  EXPECT_EQ(EditorUndo(false), 0);
  for (i32 n = 0; n < 5; ++n) {
    EXPECT_EQ(EditorRedo(false), 1);
    EXPECT_EQ(TypeAt(xs[n], 100), painted[static_cast<size_t>(n)]) << n;
    if (n < 4) {
      EXPECT_EQ(TypeAt(xs[n + 1], 100), 0u) << n;
    }
  }
  EXPECT_EQ(EditorRedo(false), 0);
}

TEST_F(EditorUndoTest, APushAfterAnUndoDropsTheUndoneRecordsAndTheRedoList) {
  EXPECT_EQ(EditorUndo(true), 0);
  EXPECT_EQ(EditorRedo(true), 0);
  Step(100, 100, 3, true);
  // Read now, while the first record is still the newest one; it is needed later for the sum of
  // held bytes.
  const u64 firstBytes = stack->GetNewest()->GetSize();
  Step(500, 100, 4, true);
  EXPECT_EQ(EditorRedo(true), 0) << "nothing is undone right after a push";
  ASSERT_EQ(EditorUndo(true), 1);
  // An undone record stays in the undo list, marked as undone, and undoing it adds an entry to the
  // redo list. That is why both counts are 1.
  EXPECT_EQ(stack->GetUndoneCount(), 1u);
  EXPECT_EQ(stack->GetRedoCount(), 1u);

  Step(900, 100, 5, true);
  EXPECT_EQ(stack->GetUndoneCount(), 0u);
  EXPECT_EQ(stack->GetRedoCount(), 0u);
  // The kept records are the first and the third step. The second was undone, so the push removed
  // it together with its redo entry.
  EXPECT_EQ(stack->GetUndoCount(), 2u);
  EXPECT_EQ(EditorRedo(true), 0);
  // The sum holds only if the bytes of both dropped records were given back.
  EXPECT_EQ(stack->GetHeldBytes(), firstBytes + stack->GetNewest()->GetSize());
  // The new record follows the kept one's group.
  EXPECT_EQ(stack->GetNewest()->group, 2u);

  EXPECT_EQ(EditorUndo(true), 1);
  EXPECT_EQ(EditorUndo(true), 1);
  EXPECT_EQ(EditorUndo(true), 0);
  EXPECT_EQ(TypeAt(100, 100), 0u);
  EXPECT_EQ(TypeAt(500, 100), 0u);
  EXPECT_EQ(TypeAt(900, 100), 0u);
}

TEST_F(EditorUndoTest, TheBudgetDropsTheOldestRecordsButNeverThePushedOne) {
  // A step around (x, 100) with radius 10 takes 1 terrain and 4 pass bytes.
  constexpr u64 STEP_BYTES = 5;
  struct Case {
    const char* name;
    u64 budget;
    i32 lastRadius;  // the fourth step's record
    u32 kept;
    // Whether final undoing reaches each of the first three steps; a step whose record was dropped
    // keeps its painted type.
    bool firstStepsUndone[3];
  };
  // With a budget of 15 the fourth step would bring the total to 20, so one record of 5 goes and
  // three stay. A radius of 500 around (1500, 100), cut at the top edge, touches 17 by 10 terrain
  // cells, so it takes more than 100 bytes by itself.
  const Case cases[] = {
      {"all within the budget", 100, 10, 4, {true, true, true}},
      {"the oldest go first", 3 * STEP_BYTES, 10, 3, {false, true, true}},
      {"a record above the budget alone is kept alone", 100, 500, 1, {false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stack = std::make_unique<CVXUndoStack>(c.budget);
    // The assignment above destroyed the former stack, so the global pointer has to be set again
    // before the next push.
    g_UndoStack = stack.get();
    // Steps that could not be undone in the case before are still painted, so the cells are
    // cleared first.
    for (i32 x : {100, 300, 500, 1500}) Paint(x, 100, 0);
    for (i32 i = 0; i < 3; ++i) Step(100 + 200 * i, 100, 3, true);
    // This step opens its own group too, so EditorUndo(true) in the loop below takes back one step
    // at a time.
    EditorUndoPushAround(1500, 100, c.lastRadius, true, UNDO_TERRAIN | UNDO_PASSABILITY);
    Paint(1500, 100, 3);
    EXPECT_EQ(stack->GetUndoCount(), c.kept);
    // The larger of the two is the limit, because the newest record is kept even when it exceeds
    // the budget alone.
    EXPECT_LE(stack->GetHeldBytes(), std::max(c.budget, stack->GetNewest()->GetSize()));
    while (EditorUndo(true)) {
    }
    EXPECT_EQ(TypeAt(1500, 100), 0u);
    for (i32 i = 0; i < 3; ++i) EXPECT_EQ(TypeAt(100 + 200 * i, 100), c.firstStepsUndone[i] ? 0u : 3u) << i;
  }
}

TEST_F(EditorUndoTest, TheChangedRectHoldsTheUndoneRecords) {
  // Only the first push opens a group, so one undo takes back all three records and the rectangle
  // becomes the union of the two on the map.
  EditorUndoPush(100, 100, 199, 199, true, UNDO_HEIGHTS);
  EditorUndoPush(1000, 50, 1100, 120, false, UNDO_HEIGHTS);
  // A record wholly off the map adds nothing.
  EditorUndoPush(5000, 5000, 5100, 5100, false, UNDO_HEIGHTS);
  ASSERT_EQ(EditorUndo(true), 1);
  EXPECT_EQ(stack->GetChangedRect(), (TRect{100, 50, 1100, 199}));
  // Redo adds to it without clearing it first.
  ASSERT_EQ(EditorRedo(false), 1);
  // This redo writes only the oldest record, 100 to 199 both ways. Had the rectangle been cleared
  // first, it would now be that small square.
  EXPECT_EQ(stack->GetChangedRect(), (TRect{100, 50, 1100, 199}));
  // Undo starts afresh: one record alone.
  ASSERT_EQ(EditorUndo(false), 1);
  EXPECT_EQ(stack->GetChangedRect(), (TRect{100, 100, 199, 199}));
}

TEST_F(EditorUndoTest, RectanglesAreClampedToTheMap) {
  struct Case {
    const char* name;
    TRect asked;
    TRect kept;
    // One byte for each touched cell of 64 units: 1900 to 2047 touches columns 29 to 31 and 1980
    // to 2047 rows 30 and 31, so 3 * 2.
    u64 terrainBytes;
  };
  const Case cases[] = {
      {"inside", {64, 64, 191, 127}, {64, 64, 191, 127}, 2 * 1},
      {"off the cells' edges: every cell it touches", {890, 100, 910, 110}, {890, 100, 910, 110}, 2 * 1},
      {"past the right and bottom edges", {1900, 1980, 2600, 3000}, {1900, 1980, 2047, 2047}, 3 * 2},
      {"before the left and top edges", {-500, -70, 10, 10}, {0, 0, 10, 10}, 1},
      {"wholly off the map", {3000, 3000, 3100, 3100}, {3000, 3000, 2047, 2047}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stack->Clear();
    EditorUndoPush(c.asked.left, c.asked.top, c.asked.right, c.asked.bottom, true, UNDO_ALL_LAYERS);
    // The reference is used again after the undo. That works because an undone record stays in the
    // list until the next push or Clear.
    const TVXUndoRecord& record = *stack->GetNewest();
    EXPECT_EQ(record.GetRect(), c.kept);
    EXPECT_EQ(record.terrain.size(), c.terrainBytes);
    // Changes at the map's far corner and origin are undone exactly when
    // the clamped rectangle covers them.
    const TGridBytes before = ReadGrids(*map);
    // The same two points are written in every layer, each with its own divisor: 2047 is terrain
    // cell 31 but height node 63.
    for (i32 p : {0, 2047}) {
      Paint(p, p, 9);
      map->GetTerrain().SetHeight(static_cast<u32>(p) / 32, static_cast<u32>(p) / 32, 77);
      map->SetPassBlocked(p, p, true);
      map->GetDecorGrid().Set(p, p, 0x1203);
    }
    ASSERT_EQ(EditorUndo(true), 1);
    const bool coversOrigin = c.kept.left == 0 && c.kept.top == 0;
    // The rectangle wholly off the map is clamped to a right and bottom of 2047 as well, with its
    // left at 3000, so the test for emptiness is needed to tell it from one that really covers the
    // corner.
    const bool coversCorner = c.kept.right == 2047 && c.kept.bottom == 2047 && !c.kept.IsEmpty();
    EXPECT_EQ(TypeAt(0, 0), coversOrigin ? 0u : 9u);
    EXPECT_EQ(TypeAt(2047, 2047), coversCorner ? 0u : 9u);
    EXPECT_EQ(map->GetDecorGrid().Get(2047, 2047), coversCorner ? 0u : 0x1203u);
    if (c.kept.IsEmpty()) {
      EXPECT_EQ(record.GetSize(), 0u);
    }
    // Back to a clean map for the next case.
    for (i32 p : {0, 2047}) {
      Paint(p, p, 0);
      map->GetTerrain().SetHeight(static_cast<u32>(p) / 32, static_cast<u32>(p) / 32, 0);
      map->SetPassBlocked(p, p, false);
      map->GetDecorGrid().Set(p, p, 0);
    }
    // Compares whole grids, so a stray write away from the two points would be noticed here.
    EXPECT_TRUE(ReadGrids(*map) == before);
  }
}

TEST_F(EditorUndoTest, TerrainWithoutItsPassabilityMarksTheBlockedCellsAgain) {
  struct Case {
    const char* name;
    u32 layers;
    bool blockedAfterUndo;
  };
  const Case cases[] = {
      {"terrain alone: water blocks again", UNDO_TERRAIN, true},
      {"terrain and passability: the snapshot's bits", UNDO_TERRAIN | UNDO_PASSABILITY, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    stack->Clear();
    Paint(512, 512, TERRAIN_MEDIUM_WATER);
    // Water with an open passability bit is a state set up on purpose: it makes marking the cells
    // anew give a different answer from restoring the saved bit.
    map->SetPassBlocked(512, 512, false);
    EditorUndoPush(480, 480, 600, 600, true, c.layers);
    Paint(512, 512, 1);
    map->SetPassBlocked(512, 512, true);
    ASSERT_EQ(EditorUndo(true), 1);
    EXPECT_EQ(TypeAt(512, 512), TERRAIN_MEDIUM_WATER);
    EXPECT_EQ(map->IsPassBlocked(512, 512), c.blockedAfterUndo);
  }
}

// Node 10 lies at 320 units, inside the pushed rectangle. The light is saved with the heights
// because it cannot be computed back from them.
TEST_F(EditorUndoTest, HeightsComeBackWithTheirLight) {
  CVXTerrainGrids& t = map->GetTerrain();
  t.SetHeight(10, 10, 40);
  t.SetLight(10, 10, 29);  // a prelit value the heights alone would not give
  EditorUndoPush(300, 300, 360, 360, true, UNDO_HEIGHTS);
  t.SetHeight(10, 10, 90);
  t.SetLight(10, 10, 3);
  // Taken after the test's own writes, so a higher count afterwards can only come from the undo.
  const u64 writes = t.GetWriteCount();
  ASSERT_EQ(EditorUndo(true), 1);
  EXPECT_EQ(t.GetHeight(10, 10), 40u);
  EXPECT_EQ(t.GetLight(10, 10), 29u);
  EXPECT_GT(t.GetWriteCount(), writes) << "pictures of the old ground are stale";
  ASSERT_EQ(EditorRedo(true), 1);
  EXPECT_EQ(t.GetHeight(10, 10), 90u);
  // Redo has to bring back light 3 too, so the undo must save the current light before overwriting
  // it.
  EXPECT_EQ(t.GetLight(10, 10), 3u);
}

TEST_F(EditorUndoTest, RecordsOfAnotherMapAreNeverWrittenIntoTheCurrentOne) {
  Step(100, 100, 3, true);
  auto next = std::make_unique<CVXMap>(MAP_SIZE);
  g_CurrentMap = next.get();
  const TGridBytes before = ReadGrids(*next);
  // The record belongs to the former map, so undo reports 0 and empties the stack instead of
  // writing.
  EXPECT_EQ(EditorUndo(true), 0);
  EXPECT_TRUE(ReadGrids(*next) == before);
  EXPECT_EQ(stack->GetUndoCount(), 0u);
  EXPECT_EQ(stack->GetHeldBytes(), 0u);
  // The second map dies at the end of this function; the global pointer must not outlive it.
  g_CurrentMap = map.get();
}

// Random strokes of every layer mix, undone and redone at random: undoing
// everything kept gives back the grids as they were when the oldest kept
// record was taken, redoing everything the grids before that undo, byte for
// byte; the memory stays within the budget plus the newest record.
TEST_F(EditorUndoTest, RandomStrokesUndoneWholeRestoreTheGridsByteForByte) {
  constexpr u64 BUDGET = 48 * 1024;
  stack = std::make_unique<CVXUndoStack>(BUDGET);
  g_UndoStack = stack.get();
  // A fixed seed makes a failure repeatable. The standard leaves the algorithm of
  // uniform_int_distribution open, so another library may draw a different sequence.
  std::mt19937 random(20261218);
  const auto draw = [&](i32 low, i32 high) { return std::uniform_int_distribution<i32>(low, high)(random); };
  // Terrain always with passability: alone it re-marks the blocked cells,
  // which random bits would not match.
  const u32 layerMixes[] = {UNDO_TERRAIN | UNDO_PASSABILITY, UNDO_HEIGHTS, UNDO_DECORATIONS, UNDO_PASSABILITY,
                            UNDO_HEIGHTS | UNDO_DECORATIONS, UNDO_ALL_LAYERS};
  // The grids before each record of the undo list, in the list's order.
  std::deque<TGridBytes> before;
  CVXTerrainGrids& t = map->GetTerrain();
  for (i32 stroke = 0; stroke < 2000; ++stroke) {
    // Of ten values one undoes, one redoes and eight paint, so pushes often meet a list with
    // undone records in it.
    const i32 action = draw(0, 9);
    if (action == 0) {
      (void)EditorUndo(draw(0, 1) == 1);
      continue;
    }
    if (action == 1) {
      (void)EditorRedo(draw(0, 1) == 1);
      continue;
    }
    // The range 0 to 5 must follow the number of entries in layerMixes.
    const u32 layers = layerMixes[draw(0, 5)];
    const i32 steps = draw(1, 4);
    for (i32 step = 0; step < steps; ++step) {
      // Centres reach 300 beyond the map on both sides, so clamped and empty records occur as
      // well.
      const i32 x = draw(-300, 2300), y = draw(-300, 2300), r = draw(0, 200);
      // The model copies what the push will do: undone records are dropped from the newest end. It
      // must run before the push, since the count is 0 afterwards.
      for (u32 n = 0; n < stack->GetUndoneCount(); ++n) before.pop_front();
      // Front is the newest, matching the undo list. Records the budget drops leave at the back.
      before.push_front(ReadGrids(*map));
      EditorUndoPushAround(x, y, r, step == 0, layers);
      while (before.size() > stack->GetUndoCount()) before.pop_back();
      EXPECT_LE(stack->GetHeldBytes(), BUDGET + stack->GetNewest()->GetSize());
      const TRect area = stack->GetNewest()->GetRect();
      // Writes stay inside the recorded rectangle, as no record would restore anything outside it.
      // An empty one is skipped, also because a draw needs its low bound not above the high one.
      for (i32 n = 0; n < 6 && !area.IsEmpty(); ++n) {
        const i32 px = draw(area.left, area.right), py = draw(area.top, area.bottom);
        if (layers & UNDO_TERRAIN) t.SetType(static_cast<u32>(px) / 64, static_cast<u32>(py) / 64, draw(0, 18));
        if (layers & UNDO_HEIGHTS) {
          t.SetHeight(static_cast<u32>(px) / 32, static_cast<u32>(py) / 32, draw(0, 255));
          t.SetLight(static_cast<u32>(px) / 32, static_cast<u32>(py) / 32, draw(0, 31));
        }
        if (layers & UNDO_DECORATIONS) map->GetDecorGrid().Set(px, py, static_cast<u32>(draw(0, 0xFFFF)));
        if (layers & UNDO_PASSABILITY) map->SetPassBlocked(px, py, draw(0, 1) == 1);
      }
    }
  }
  // back() below needs at least one snapshot.
  ASSERT_FALSE(before.empty());
  // The undone records stay in the list: the state now is that before the
  // first of them (or the latest).
  while (EditorRedo(true)) {
  }
  const TGridBytes latest = ReadGrids(*map);
  while (EditorUndo(true)) {
  }
  // The oldest kept snapshot is the furthest state undo can reach; older ones went with their
  // dropped records.
  EXPECT_TRUE(ReadGrids(*map) == before.back());
  while (EditorRedo(true)) {
  }
  EXPECT_TRUE(ReadGrids(*map) == latest);
}

}  // namespace
