/*
 * Runs 2000 random edits on one map, mixed with undo and redo, then undoes everything and redoes
 * everything and compares the grids with the first and last state. Each edit follows its tool's
 * order: work out the rectangle, push it on the undo stack, then change the map. The flag `first`
 * links the pushes of one edit into a single undo step. The seed is fixed, so a failing run can be
 * repeated exactly.
 */
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "editor/tools/DecorationTool.h"
#include "editor/tools/EditorUndo.h"
#include "editor/tools/HeightTools.h"
#include "editor/tools/TerrainPainter.h"
#include "engine/render/EntityDesc.h"
#include "engine/world/CDecorGrid.h"
#include "engine/world/Heights.h"
#include "engine/world/Passability.h"
#include "tests/editor/tools/MapToolsFixture.h"
#include "zovm/base/Random.h"

namespace {

using map_tools_test::MapToolsTest;
using map_tools_test::ReadGrids;
using map_tools_test::TGridBytes;

// Random strokes of the height, terrain and decoration edits, each pushed on
// the undo stack over the rectangle its tool snapshots, with undo and redo
// between them: everything the stack keeps leads back to the first map and
// forward to the last, byte for byte.
class MapToolsUndoTest : public MapToolsTest {
 protected:
  void SetUp() override {
    MapToolsTest::SetUp();
    // Room for every record: what is kept is the whole run.
    stack = std::make_unique<CVXUndoStack>(u64{1} << 30);
    // Replacing the stack destroyed the one the base fixture had published, so the global has to
    // be pointed at the new one.
    g_UndoStack = stack.get();
    bush.SetPassCell(1008, 1024);
    // The global table holds a plain pointer to this fixture's member, so TearDown has to empty
    // the table before the member goes.
    g_DecorTypes.entities[BUSH] = &bush;
    for (u32 type : {12u, 13u}) map->GetTerrain().types[type].passable = 0;
    for (u32 y = 0; y < MAP_SIZE / 32; ++y) {
      // Uneven ground between 40 and 69 gives smoothing and levelling something to change: node
      // (5, 2) gets 40 + 41 % 30 = 51.
      for (u32 x = 0; x < MAP_SIZE / 32; ++x) map->GetTerrain().SetHeight(x, y, 40 + (x * 7 + y * 3) % 30);
    }
    // Light and passability must match the ground before the start is recorded. Wherever an edit
    // or undo recomputes them, stale values could not come back.
    ComputeLightRect(map->GetTerrain(), map->GetBounds());
    RecalcPassabilityRect(*map, map->GetBounds());
  }
  void TearDown() override {
    g_DecorTypes = TDecorTypes{};
    MapToolsTest::TearDown();
  }

  // Braces evaluate left to right, so x is always drawn before y and the sequence stays the same
  // for a given seed.
  TPoint RandomPoint() { return {random.Range(0, MAP_SIZE - 1), random.Range(0, MAP_SIZE - 1)}; }

  // One stroke object per mode, as a tool holds it, its work taken again
  // from the map as a newly selected tool takes it.
  CHeightStroke& StrokeOf(THeightMode mode) {
    std::unique_ptr<CHeightStroke>& s = strokes[static_cast<size_t>(mode)];
    if (!s) s = std::make_unique<CHeightStroke>(*map, mode);
    // Other edits and undo change the map between two strokes of the same mode, and without the
    // reload the stroke would build on old heights.
    s->Reload(map->GetBounds());
    return *s;
  }

  void HeightStroke(THeightMode mode) {
    CHeightStroke& stroke = StrokeOf(mode);
    const i32 radius = HeightBrushRadius(random.Range(0, 4));
    const i32 level = random.Range(-100, 100);
    TPoint node = RandomPoint().Divide(32);
    stroke.BeginStroke();
    const i32 steps = random.Range(1, 3);
    for (i32 step = 0; step < steps; ++step) {
      // Marks age between two steps of a stroke, not before its first one.
      if (step > 0) stroke.AgeMarks();
      // The next node lies at most 6 nodes away and is held within 0 to 63, the 2048 / 32 nodes of
      // a side.
      const TPoint next = {std::clamp(node.x + random.Range(-6, 6), 0, 63), std::clamp(node.y + random.Range(-6, 6), 0, 63)};
      TRect changed = CHeightStroke::EmptyChangedRect(next);
      stroke.ApplyAlong(node, next, radius, level, changed);
      node = next;
      const TRect limited = stroke.LimitSlopes(changed);
      // A step that changed nothing pushes nothing and leaves `first` alone, so the next step that
      // does change something still opens the undo step.
      if (limited.IsEmpty()) continue;
      TRect snapshot = limited;
      // The snapshot is wider than the changed heights by a margin, and it is pushed before Store
      // because it has to hold the old ground.
      snapshot.Inflate(HEIGHT_UNDO_MARGIN, HEIGHT_UNDO_MARGIN, HEIGHT_UNDO_MARGIN, HEIGHT_UNDO_MARGIN);
      EditorUndoPush(snapshot.left, snapshot.top, snapshot.right, snapshot.bottom, first,
                     UNDO_TERRAIN | UNDO_HEIGHTS | UNDO_PASSABILITY);
      first = false;
      stroke.Store(limited);
    }
  }

  void TerrainStroke() {
    static constexpr i32 TYPES[] = {1, 2, 9, PAINT_WATER, PAINT_DEEP_WATER};
    TTerrainPaint paint;
    paint.pickedType = TYPES[random.Range(0, 4)];
    paint.lowersGround = paint.pickedType == PAINT_WATER || paint.pickedType == PAINT_DEEP_WATER;
    paint.shift = random.Range(0, 3) == 0;
    const i32 radius = TerrainBrushRadius(random.Range(0, 4));
    const TPoint at = RandomPoint();
    const TPoint p{SnapToTerrainCell(at.x), SnapToTerrainCell(at.y)};
    // The rectangle has to cover all that painting can touch around the brush; a cell outside it
    // would not come back on undo.
    const i32 r = TerrainUndoRadius(radius);
    EditorUndoPush(p.x - r, p.y - r, p.x + r, p.y + r, first, UNDO_ALL_LAYERS);
    first = false;
    (void)PaintTerrain(*map, work, p, radius, paint, random);
  }

  void DecorStroke() {
    const std::array<u32, 2> types{BUSH, ROCK};
    const i32 radius = DecorBrushRadius(random.Range(0, 4));
    const TPoint cell = DecorBrushCell(RandomPoint());
    // The margin of 6 cells is added to the brush: a radius of 5 gives (5 + 6) * 64 = 704 units to
    // each side.
    EditorUndoPushAround(cell.x, cell.y, (radius + 6) * 64, first, UNDO_DECORATIONS | UNDO_PASSABILITY);
    first = false;
    switch (random.Range(0, 2)) {
      case 0: (void)ScatterDecor(*map, cell, radius, random.Range(0, 100), types, random); break;
      case 1: (void)EraseDecor(*map, cell, radius); break;
      default: (void)PlaceDecor(*map, cell, DecorValue(BUSH, static_cast<u32>(random.Range(0, 255)))); break;
    }
  }

  static constexpr u32 BUSH = 5;
  static constexpr u32 ROCK = 9;
  TVXEntityDescFull bush;
  CHeightWorkspace work;
  std::array<std::unique_ptr<CHeightStroke>, 5> strokes;
  CLcgRandom random;
  // True opens a new undo step, false joins the push to the one before.
  bool first = true;
};

TEST_F(MapToolsUndoTest, RandomStrokesUndoToTheStartAndRedoToTheEnd) {
  random.Seed(11);
  const TGridBytes start = ReadGrids(*map);
  for (i32 n = 0; n < 2000; ++n) {
    first = true;
    switch (random.Range(0, 5)) {
      case 0: HeightStroke(THeightMode::RAISE_LOWER); break;
      case 1: HeightStroke(THeightMode::SET); break;
      case 2: HeightStroke(THeightMode::SMOOTH); break;
      case 3: TerrainStroke(); break;
      case 4: DecorStroke(); break;
      // Either call may find nothing left to do and return false, which is fine here.
      default: (void)(random.Range(0, 1) ? EditorUndo(true) : EditorRedo(true)); break;
    }
  }
  // The run may end with steps still undone, so these are redone before the last state is
  // recorded.
  const TGridBytes end = [&] {
    while (EditorRedo(true)) {
    }
    return ReadGrids(*map);
  }();
  while (EditorUndo(true)) {
  }
  EXPECT_TRUE(ReadGrids(*map) == start);
  while (EditorRedo(true)) {
  }
  EXPECT_TRUE(ReadGrids(*map) == end);
}

}  // namespace
