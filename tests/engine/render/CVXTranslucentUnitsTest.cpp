/*
 * Checks how units covered by buildings are redrawn half seen-through: the mask of cells a
 * building picture covers, the view's grid of covered cells made from such masks, and the units
 * picked by that grid. The first test builds masks straight from entity descriptions. The fixture
 * tests place houses and units by screen point and move the view to rebuild the grid. They call
 * BeginFrame before Draw, since the units picked in a frame are kept until the next BeginFrame.
 */
#include "engine/render/CVXTranslucentUnits.h"

#include <set>
#include <utility>

#include "engine/render/CVXRLEImage.h"
#include "engine/render/LocalPlayer.h"
#include "engine/world/GridCells.h"
#include "tests/engine/render/RenderTestSupport.h"
#include "tests/engine/render/FogFixture.h"
#include "zovm/gfx/CDC.h"

namespace visible_test {

namespace {

using TCells = std::set<std::pair<i32, i32>>;

// The mask cells of the building picture: pixels 1000..1047 across and
// 984..1015 down around the centre (1024, 1024).
const TCells BUILDING_MASK = {{62, 61}, {63, 61}, {64, 61}, {65, 61}, {62, 62}, {63, 62},
                              {64, 62}, {65, 62}, {62, 63}, {63, 63}, {64, 63}, {65, 63}};

// A null mask gives the same empty set as a mask with no cell set, so the caller has to check the
// pointer separately.
TCells MaskCells(const TVXEntityDescFull& d) {
  TCells out;
  if (!d.coverMask) return out;
  for (u32 y = 0; y < 128; ++y) {
    for (u32 x = 0; x < 128; ++x) {
      if (GridGetCell(*d.coverMask, x, y)) out.insert({static_cast<i32>(x), static_cast<i32>(y)});
    }
  }
  return out;
}

TEST(CoverMask, BuiltOnceFromTheRunsOfHighLayers) {
  struct Case {
    const char* name;
    std::unique_ptr<TVXEntityDescFull> desc;
    // Kept apart from cells because the last case has a mask with nothing marked, while two others
    // have no mask at all.
    bool hasMask;
    TCells cells;
  };
  auto wrapped = std::make_unique<CVXPingPongImage>();
  wrapped->SetInner(MakeBuildingImage());
  auto noPass = MakeBuildingDesc(MakeBuildingImage());
  noPass->passGrid.reset();
  Case cases[] = {
      {"run-length layer at z 1000", MakeBuildingDesc(MakeBuildingImage()), true, BUILDING_MASK},
      {"behind a frame-order wrapper", MakeBuildingDesc(std::move(wrapped)), true, BUILDING_MASK},
      {"without a pass grid nothing covers", std::move(noPass), false, {}},
      {"only layers below z 1000", MakeBuildingDesc(MakeBuildingImage(), 999), false, {}},
      {"a layer that is not run-length marks nothing",
       MakeBuildingDesc(std::make_unique<CRecordingImage>(1, 1, 64, 48, nullptr)), true, {}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    BuildEntityCoverMask(*c.desc);
    // The mark is expected even where no mask results, which tells a finished decision from one
    // not yet made.
    EXPECT_EQ(c.desc->coverMaskBuilt, 1);
    EXPECT_EQ(c.desc->coverMask != nullptr, c.hasMask);
    EXPECT_EQ(MaskCells(*c.desc), c.cells);
  }
}

// Installs the two marker services as members, so they are in place before SetUp runs, and gives
// units a picture whose draws land in the list the tests count.
class TranslucentUnitsTest : public OverlayTest {
 public:
  void SetUp() override {
    OverlayTest::SetUp();
    unitDesc = MakeDesc(&draws, 1000);
    buildingDesc = MakeBuildingDesc(MakeBuildingImage());
    SetUpOverlays(unitDesc.get(), buildingDesc.get());
    units = new CVXTranslucentUnits;
    // Marker owner bits: 0x40 never translucent, 0x80 opaque near the path's
    // end, 0x100 the path ends 100 units away (else 1000).
  }
  struct TMarkerFlags final : IVXUnitFlags {
    u32 Of(CVXMapObj& u) override {
      return (u.dwFlags & 0x40) ? UNIT_FLAG_NO_TRANSLUCENT : (u.dwFlags & 0x80) ? UNIT_FLAG_NEAR_DEST_OPAQUE : 0u;
    }
  };
  struct TMarkerPaths final : IVXTranslucentQueries {
    // The end lies at the same map y, so the distance is the difference in x alone.
    bool PathDestination(CVXMapObj& u, TPoint* d) override {
      *d = {u.Pos.x + ((u.dwFlags & 0x100) ? 100 : 1000), u.Pos.y};
      return true;
    }
    bool ClassNoCover(const CVXScriptClass& c) override { return houseNoCover && c.name == "House"; }
    bool houseNoCover = false;
  };
  TServiceScope<IVXUnitFlags, TMarkerFlags> unitFlags{g_UnitFlags};
  TServiceScope<IVXTranslucentQueries, TMarkerPaths> paths{g_TranslucentQueries};
  // An object standing at a screen point of the flat map.
  CVXMapObj* PlaceAt(const char* className, i32 sx, i32 sy, u32 flags) {
    CVXMapObj* o = NewObject(className, flags);
    o->InitMaxScripts();
    // Inverts the flat projection of 181 screen rows for 256 map rows, starting a little low: for
    // sy 240 the guess is 339 - 2 = 337, and the loop raises it until the projected y reaches 240.
    // One map row moves the screen y by less than a pixel, so no screen row is skipped.
    i32 my = sy * 256 / 181 - 2;
    while (CVXVisibleManager::MapToScreen(sx, my).y < sy) ++my;
    o->SetPosition({sx, my}, true, true);
    EXPECT_EQ(CVXVisibleManager::MapToScreen(o->Pos.x, o->Pos.y), (TPoint{sx, sy}));
    return o;
  }
  static CVXVisibleObj* VisibleOf(CVXMapObj* o) { return ObjectCast<CVXVisibleObj>(o->Visible); }
  TCells GridCells() const {
    TCells out;
    const TVXCoverGrid& g = units->GetCoverGrid();
    for (i32 y = 0; y < g.GetRows(); ++y) {
      for (i32 x = 0; x < g.GetColumns(); ++x) {
        if (g.Get(x, y)) out.insert({x, y});
      }
    }
    return out;
  }

  std::unique_ptr<TVXEntityDescFull> unitDesc;
  std::unique_ptr<TVXEntityDescFull> buildingDesc;
  CVXTranslucentUnits* units = nullptr;
};

TEST_F(TranslucentUnitsTest, CoveredUnitsAreRedrawnOncePerCellAtAQuarterOpacity) {
  PlaceAt("House", 320, 240, MAPOBJ_BUILDING);
  // The view's move rebuilds the grid: the building's cells
  // (18..21, 12..14) around its cell (20, 15).
  manager->SetViewRect({0, 0, 639, 479});
  // The mask's columns 62..65 are -2..1 from its centre 64 and its rows 61..63 are -3..-1, which
  // at cell (20, 15) gives columns 18..21 and rows 12..14.
  TCells covered;
  for (i32 y = 12; y <= 14; ++y) {
    for (i32 x = 18; x <= 21; ++x) covered.insert({x, y});
  }
  EXPECT_EQ(GridCells(), covered);

  // Apart from the pair sharing cell (18, 12) and the unit at (100, 100), the units stand in
  // covered cells of their own, such as (21, 13) for 340 / 16 and 214 / 16. One left out is thus
  // left out for its flags or check time, not for a taken cell.
  CVXMapObj* first = PlaceAt("Unit", 300, 200, MAPOBJ_UNIT | 1);
  CVXMapObj* second = PlaceAt("Unit", 303, 202, MAPOBJ_UNIT | 1);  // same cell, later in bin order
  CVXMapObj* other = PlaceAt("Unit", 330, 230, MAPOBJ_UNIT | 1);
  PlaceAt("Unit", 100, 100, MAPOBJ_UNIT | 1);                       // not covered
  PlaceAt("Unit", 340, 214, MAPOBJ_UNIT | 1 | 0x40);                // never translucent
  PlaceAt("Unit", 289, 224, MAPOBJ_UNIT | 1 | 0x80 | 0x100);        // close to its path's end
  CVXMapObj* farFromEnd = PlaceAt("Unit", 310, 209, MAPOBJ_UNIT | 1 | 0x80);
  CVXMapObj* recent = PlaceAt("Unit", 345, 195, MAPOBJ_UNIT | 1);
  VisibleOf(recent)->coverCheckTime = 0;  // checked at game time 0: not again before 5000

  units->BeginFrame();
  auto bitmap = render_test::MakeBitmap(640, 480, PIXEL_555);
  CMemoryDC dc(bitmap.get());
  draws.clear();
  units->Draw(dc, units->entry);
  const std::vector<CVXVisibleObj*> want = {VisibleOf(first), VisibleOf(farFromEnd), VisibleOf(other)};
  std::vector<CVXVisibleObj*> got = units->GetUnits();
  std::sort(got.begin(), got.end());
  std::vector<CVXVisibleObj*> sortedWant = want;
  std::sort(sortedWant.begin(), sortedWant.end());
  EXPECT_EQ(got, sortedWant);
  EXPECT_EQ(std::count(got.begin(), got.end(), VisibleOf(second)), 0);
  ASSERT_EQ(draws.size(), 3u) << "one high layer each";
  for (const TDraw& d : draws) EXPECT_EQ(d.alpha, 25);
  for (CVXVisibleObj* v : want) EXPECT_EQ(v->percent, 100) << "restored after the redraw";

  // Once per frame: a second region of the same frame draws the same units
  // even after one of them stepped away.
  other->SetPosition({100, 424}, true, true);
  draws.clear();
  units->Draw(dc, units->entry);
  EXPECT_EQ(draws.size(), 3u);
  // A new frame drops the kept choice; the moved unit now stands outside the covered cells, so two
  // remain.
  units->BeginFrame();
  draws.clear();
  units->Draw(dc, units->entry);
  EXPECT_EQ(draws.size(), 2u) << "the next frame picks again";
  (void)recent;
}

TEST_F(TranslucentUnitsTest, AUnitOutsideTheViewIsNeverPicked) {
  manager->SetViewRect({64, 0, 703, 479});
  // A building near the view's left edge covers the first column of cells.
  PlaceAt("House", 80, 240, MAPOBJ_BUILDING);
  manager->SetViewRect({64, 0, 703, 479});
  // Measured from the view's left edge 64 the house is at x 16, cell 1, and its mask reaches
  // columns -1..2, so column 0 of row 12 is covered. Without this check the empty result below
  // would say nothing about the unit, whose x of -4 divides to 0.
  ASSERT_TRUE(units->GetCoverGrid().Get(0, 12));
  // Left of the view its cell index rounds to column 0, but it is outside.
  PlaceAt("Unit", 60, 200, MAPOBJ_UNIT | 1);
  units->BeginFrame();
  auto bitmap = render_test::MakeBitmap(640, 480, PIXEL_555);
  CMemoryDC dc(bitmap.get());
  units->Draw(dc, units->entry);
  EXPECT_TRUE(units->GetUnits().empty());
}

TEST_F(TranslucentUnitsTest, AClassWithoutCoverNeverCovers) {
  // Set before the house is placed and the view moves, because the outcome is stored on the
  // description.
  paths.impl.houseNoCover = true;
  PlaceAt("House", 320, 240, MAPOBJ_BUILDING);
  manager->SetViewRect({0, 0, 639, 479});
  EXPECT_TRUE(GridCells().empty());
  EXPECT_EQ(buildingDesc->coverMaskBuilt, 1) << "the decision is kept";
  EXPECT_EQ(buildingDesc->coverMask, nullptr);
}

}  // namespace
}  // namespace visible_test
