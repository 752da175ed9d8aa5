/*
 * Tests the view's manager: its rect and dirty cells, the lists of drawable entries, the
 * projection between map and screen, and picking. In ManagerTest, boxes mark their area as they
 * appear, move or go, GetDirtyRects hands the marked cells out as rects and clears them, and
 * DrawDirty repaints them; one test compares that picture with a full redraw after random changes.
 * PickTest adds a map and objects whose pictures are plain screen rects. Boxes reach the manager
 * through a global, so it has to exist before them.
 */
#include "engine/render/CVXVisibleManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXClassRegistry.h"
#include "engine/core/GameTimers.h"
#include "engine/render/CVXVisible.h"
#include "engine/render/ViewServices.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/WorldServices.h"
#include "tests/engine/render/RenderTestSupport.h"
#include "tests/support/SeamScopes.h"
#include "zovm/gfx/CDC.h"

namespace {

// Narrows to 16 bits, so coordinates must stay within -32768..32767.
TWinRect Win(const TRect& r) {
  return {static_cast<i16>(r.left), static_cast<i16>(r.top), static_cast<i16>(r.right), static_cast<i16>(r.bottom)};
}

// A box of one colour, one entry at its z; its sort point is its bottom-left.
class CBoxVisible : public CVXVisible {
 public:
  // The box is placed before its entry is linked, because the entry is sorted by the box's x and
  // y.
  CBoxVisible(const TRect& r, u16 boxColour, i32 z) : colour(boxColour) {
    Place(r);
    entry.Insert(this, z, 0);
    Invalidate();
  }
  // The area is marked while the rect still stands, and the entry leaves its list because it is a
  // member and dies with the box. One test has already unlinked an entry by then, so Unlink must
  // accept one that is in no list.
  ~CBoxVisible() override {
    Invalidate();
    entry.Unlink();
  }
  void Draw(CDC& dc, TVXZBinEntry&) override {
    if (!hidden && !fogHidden) dc.FillRect(Win(rect), colour);
  }
  // Marks both the old and the new area, or the box would leave its former picture behind. The
  // entry keeps its own copy of the sort point, which has to be updated before ResortEntry can
  // find the new place.
  void MoveBy(i32 dx, i32 dy) {
    Invalidate();
    TRect r = rect;
    r.Offset(dx, dy);
    Place(r);
    entry.x = x, entry.y = y;
    g_VisibleManager->ResortEntry(entry);
    Invalidate();
  }
  // Boxes the test owns stay; heap boxes may be deleted by a view move.
  bool OnViewMoved() override {
    CVXVisible::OnViewMoved();
    return deletable;
  }
  void Recolour(u16 c) {
    colour = c;
    Invalidate();
  }

  TVXZBinEntry entry;
  u16 colour;
  bool deletable = false;

 private:
  // Keeps rect, bounds and sort point in step. With y as the bottom edge, a box lower on the
  // screen comes later among equal keys of a sorted bin.
  void Place(const TRect& r) {
    SetRect(r);
    bounds = r;
    x = r.left;
    y = r.bottom;
  }
};

// The bins take z up to 999, 1000..4999 and 5000 upwards; values below 0 fall into the first one
// too.
constexpr char kBins[] =
    "<zbins><zbin startz='0' sort='1'/><zbin startz='1000' sort='1'/><zbin startz='5000' sort='0'/></zbins>";

// A manager with a three-bin table and wide scroll bounds, no map.
class ManagerTest : public ::testing::Test {
 protected:
  // The table must be in place before the manager is created, and TearDown destroys the manager
  // before it puts the old table back. The length leaves out the string's closing null.
  void SetUp() override {
    savedTable = g_ZBinTable;
    table.LoadText(kBins, sizeof(kBins) - 1);
    g_ZBinTable = &table;
    manager = std::make_unique<CVXVisibleManager>();
    manager->SetScrollBounds({0, 0, 3999, 2999});
  }
  void TearDown() override {
    manager.reset();
    g_ZBinTable = savedTable;
  }

  // Taking the rects also clears the marked cells, so a bare call serves to discard what the setup
  // has marked. More than 512 rects would stay behind for the next call.
  std::vector<TRect> Dirty() {
    std::vector<TRect> out(512);
    out.resize(static_cast<size_t>(manager->GetDirtyRects(out.data(), 512)));
    return out;
  }
  std::vector<TVXZBinEntry*> All() {
    std::vector<TVXZBinEntry*> out;
    manager->CollectEntries(out, true);
    return out;
  }

  TVXZBinTable table;
  TVXZBinTable* savedTable = nullptr;
  std::unique_ptr<CVXVisibleManager> manager;
};

TEST(ZBinTableTest, BinsSortAscendingAndBadFilesGiveOneBin) {
  TVXZBinTable t;
  // Tag and attribute names match in mixed case, and a sort of 7 counts as 1. The entries with a
  // negative start, with no start and with another tag name are dropped, leaving 0, 1000 and 1000.
  const std::string good =
      "<Zbins><ZBIN STARTZ='1000' Sort='0'/><zbin startz='0' sort='7'/><zbin startz='1000' sort='1'/>"
      "<zbin startz='-1' sort='1'/><zbin sort='1'/><other startz='5'/></Zbins>";
  EXPECT_EQ(t.LoadText(good.data(), static_cast<u32>(good.size())), nullptr);
  EXPECT_EQ(t.startZ, (std::vector<i32>{0, 1000, 1000}));
  // The later duplicate goes before its twin.
  EXPECT_EQ(t.sortFlags, (std::vector<i32>{1, 1, 0}));

  // A cut-off file and one without bins both fall back to one sorted bin from 0, and nothing of
  // the three bins loaded before remains.
  for (const std::string& bad : {std::string("<zbins><zbin startz='5'"), std::string("<zbins/>")}) {
    (void)t.LoadText(bad.data(), static_cast<u32>(bad.size()));
    EXPECT_EQ(t.startZ, std::vector<i32>{0}) << bad;
    EXPECT_EQ(t.sortFlags, std::vector<i32>{1}) << bad;
  }
}

TEST_F(ManagerTest, LeftEdgeAlignsToFourAndTheViewStaysInTheBounds) {
  struct Case {
    i32 left, want;
  };
  // The left edge goes to the nearest multiple of four, halves upwards: 5 gives 4, 6 gives 8. Then
  // the bounds apply: -3 rounds to -4 and is moved to 0, and 3990 is pulled back to 3900 so that a
  // width of 100 ends at 3999.
  for (const Case c : {Case{5, 4}, Case{6, 8}, Case{7, 8}, Case{8, 8}, Case{-3, 0}, Case{3990, 3900}}) {
    manager->SetViewRect({c.left, 10, c.left + 99, 109});
    EXPECT_EQ(manager->GetViewRect(), (TRect{c.want, 10, c.want + 99, 109})) << c.left;
  }
  manager->SetViewRect({0, 2950, 99, 3049});
  EXPECT_EQ(manager->GetViewRect(), (TRect{0, 2900, 99, 2999}));
  // Clamped against the right edge the left is off the grid of four; asking
  // for that same rect again keeps it rather than realigning it.
  manager->SetViewRect({4000, 10, 4098, 109});
  EXPECT_EQ(manager->GetViewRect(), (TRect{3901, 10, 3999, 109}));
  manager->SetViewRect({3901, 10, 3999, 109});
  EXPECT_EQ(manager->GetViewRect(), (TRect{3901, 10, 3999, 109}));
}

TEST_F(ManagerTest, LShapedDirtyAreaGivesTwoRects) {
  manager->SetViewRect({0, 0, 1023, 767});
  (void)Dirty();
  // Cells are 16 x 16, so this marks columns 0..3 of row 0 and the next call columns 0..1 of row
  // 1; runs of different width are not joined.
  manager->InvalidateRect({0, 0, 63, 15});
  manager->InvalidateRect({0, 16, 31, 31});
  EXPECT_EQ(Dirty(), (std::vector<TRect>{{0, 0, 63, 15}, {0, 16, 31, 31}}));
  EXPECT_FALSE(manager->IsDirty());

  // Identical runs stack; a set neighbour of the lower run splits them.
  manager->InvalidateRect({32, 0, 63, 47});
  // Rows 0 and 1 hold the run of columns 2..3 and join, while this cell stretches the run of row 2
  // to columns 2..4, which begins a rect of its own.
  manager->InvalidateRect({64, 32, 79, 47});
  EXPECT_EQ(Dirty(), (std::vector<TRect>{{32, 0, 63, 31}, {32, 32, 79, 47}}));

  // Rects partly outside mark from the edge cells; a rect outside marks nothing.
  manager->InvalidateRect({-50, -50, 3, 3});
  manager->InvalidateRect({1020, 760, 1500, 900});
  manager->InvalidateRect({1024, 0, 1100, 10});
  EXPECT_EQ(Dirty(), (std::vector<TRect>{{0, 0, 15, 15}, {1008, 752, 1023, 767}}));
}

TEST_F(ManagerTest, FullBatchLeavesTheRestForTheNextCall) {
  manager->SetViewRect({0, 0, 1023, 767});
  (void)Dirty();
  // Marks 32 of the 64 columns with a gap after each, so no two runs can join: 20 rects fill the
  // first batch and 12 are left.
  for (i32 c = 0; c < 64; c += 2) manager->InvalidateRect({16 * c, 0, 16 * c + 15, 15});
  std::vector<TRect> out(32);
  EXPECT_EQ(manager->GetDirtyRects(out.data(), 20), 20);
  EXPECT_TRUE(manager->IsDirty());
  EXPECT_EQ(manager->GetDirtyRects(out.data(), 20), 12);
  EXPECT_FALSE(manager->IsDirty());
}

TEST(MergeDirtyRectsTest, MergesOnlyWhenTheWasteIsSmall) {
  struct Case {
    std::vector<TRect> in, out;
  };
  // In the overlapping pair the box around both holds 110 x 110 = 12100 pixels, fewer than the
  // 20000 of the two counted apart, so the difference is negative. The far pair would need 416 x
  // 416 pixels to cover 512.
  const Case cases[] = {
      // Side by side: no waste.
      {{{0, 0, 15, 15}, {16, 0, 31, 15}}, {{0, 0, 31, 15}}},
      // Far apart: too much waste.
      {{{0, 0, 15, 15}, {400, 400, 415, 415}}, {{0, 0, 15, 15}, {400, 400, 415, 415}}},
      // Overlapping: negative waste wraps and is never merged.
      {{{0, 0, 99, 99}, {10, 10, 109, 109}}, {{0, 0, 99, 99}, {10, 10, 109, 109}}},
      // A chain folds into its last member.
      {{{0, 0, 15, 15}, {16, 0, 31, 15}, {32, 0, 47, 15}}, {{0, 0, 47, 15}}},
  };
  for (const Case& c : cases) {
    std::vector<TRect> rects = c.in;
    rects.resize(static_cast<size_t>(MergeDirtyRects(rects.data(), static_cast<i32>(rects.size()))));
    EXPECT_EQ(rects, c.out);
  }
}

TEST_F(ManagerTest, RegionMaskCutsTheViewIntoEightByFour) {
  // Regions are 128 x 192 pixels here. Bit 0 is the top left one, bit 1 its right neighbour and
  // bit 31 the bottom right, 3 * 8 + 7. The span 120..140 crosses x 128 and so sets two bits.
  manager->SetViewRect({0, 0, 1023, 767});
  EXPECT_EQ(manager->RegionMask(0, 0, 10, 10), 1u);
  EXPECT_EQ(manager->RegionMask(1000, 700, 1023, 767), 1u << 31);
  EXPECT_EQ(manager->RegionMask(0, 0, 1023, 767), 0xFFFFFFFFu);
  EXPECT_EQ(manager->RegionMask(120, 0, 140, 10), 3u);
  EXPECT_EQ(manager->RegionMask(2000, 0, 2100, 10), 0u);
}

TEST_F(ManagerTest, SortedBinsOrderByKeyThenYThenXAndUnsortedNewestFirst) {
  manager->SetViewRect({0, 0, 1023, 767});
  std::mt19937 rng(7);
  std::vector<std::unique_ptr<CBoxVisible>> boxes;
  for (i32 i = 0; i < 60; ++i) {
    const i32 x = static_cast<i32>(rng() % 5) * 10, y = static_cast<i32>(rng() % 5) * 10;
    const i32 z = static_cast<i32>(rng() % 3) * 10;
    boxes.push_back(std::make_unique<CBoxVisible>(TRect{x, y - 5, x + 5, y}, 0, z));
  }
  // Moves keep the order through ResortEntry.
  for (i32 i = 0; i < 200; ++i) {
    CBoxVisible& b = *boxes[rng() % boxes.size()];
    b.MoveBy(static_cast<i32>(rng() % 21) - 10, static_cast<i32>(rng() % 21) - 10);
  }
  const std::vector<TVXZBinEntry*> order = All();
  ASSERT_EQ(order.size(), boxes.size());
  for (size_t i = 1; i < order.size(); ++i) {
    const TVXZBinEntry& a = *order[i - 1];
    const TVXZBinEntry& b = *order[i];
    // Among equal keys a smaller y comes first, and at the same y the larger x; full ties may
    // stand either way round.
    const bool inOrder = a.key < b.key || (a.key == b.key && (a.y < b.y || (a.y == b.y && a.x >= b.x)));
    EXPECT_TRUE(inOrder) << i;
  }

  // Unsorted bin (5000 up): newest first whatever the position; the z picks
  // the bin, a move does not change it.
  boxes.clear();
  // 7000 and 5000 share the last bin, and -5 goes to the first although that one starts at 0.
  CBoxVisible first({0, 0, 5, 5}, 0, 5000), second({100, 100, 105, 105}, 0, 7000), low({0, 0, 1, 1}, 0, -5);
  second.MoveBy(-200, -200);
  const std::vector<TVXZBinEntry*> unsorted = All();
  ASSERT_EQ(unsorted.size(), 3u);
  EXPECT_EQ(unsorted[0], &low.entry);
  EXPECT_EQ(unsorted[1], &second.entry);
  EXPECT_EQ(unsorted[2], &first.entry);
  EXPECT_EQ(second.entry.bin, &manager->GetBin(2));
  EXPECT_EQ(low.entry.bin, &manager->GetBin(0));
}

// The copy of the lists that the per-frame walks read is taken again after
// every kind of change, and never shows a stale or freed entry.
TEST_F(ManagerTest, AllEntriesFollowsEveryLinkAndUnlink) {
  manager->SetViewRect({0, 0, 1023, 767});
  std::vector<std::unique_ptr<CBoxVisible>> boxes;
  for (i32 i = 0; i < 6; ++i) boxes.push_back(std::make_unique<CBoxVisible>(TRect{i * 20, 0, i * 20 + 5, 10 + i}, 0, 10));
  boxes.push_back(std::make_unique<CBoxVisible>(TRect{0, 0, 5, 5}, 0, 6000));
  struct Step {
    const char* name;
    void (*change)(std::vector<std::unique_ptr<CBoxVisible>>& boxes);
  };
  const Step steps[] = {
      {"nothing", [](std::vector<std::unique_ptr<CBoxVisible>>&) {}},
      {"a move past others", [](std::vector<std::unique_ptr<CBoxVisible>>& b) { b[0]->MoveBy(0, 50); }},
      {"a move that keeps the order", [](std::vector<std::unique_ptr<CBoxVisible>>& b) { b[0]->MoveBy(1, 1); }},
      {"a move back past others", [](std::vector<std::unique_ptr<CBoxVisible>>& b) { b[0]->MoveBy(0, -60); }},
      {"to the same row: the larger x first", [](std::vector<std::unique_ptr<CBoxVisible>>& b) {
         // Goes from bottom 12 to 13, level with box 3; there x 60 comes before x 40.
         b[2]->MoveBy(0, b[3]->GetRect().bottom - b[2]->GetRect().bottom);
       }},
      {"many moves both ways in a row", [](std::vector<std::unique_ptr<CBoxVisible>>& b) {
         u32 seed = 7;
         for (i32 i = 0; i < 200; ++i) {
           seed = seed * 1103515245u + 12345u;
           const i32 dy = static_cast<i32>(seed >> 16 & 63) - 32;
           b[(seed >> 8) % 6]->MoveBy(0, dy);
         }
       }},
      {"a new visible", [](std::vector<std::unique_ptr<CBoxVisible>>& b) {
         b.push_back(std::make_unique<CBoxVisible>(TRect{300, 0, 305, 3}, 0, 10));
       }},
      {"a deleted visible", [](std::vector<std::unique_ptr<CBoxVisible>>& b) { b.erase(b.begin() + 2); }},
      {"an entry moved to another bin", [](std::vector<std::unique_ptr<CBoxVisible>>& b) {
         b[1]->entry.Insert(b[1].get(), 1500, 0);
       }},
      {"an unlinked entry", [](std::vector<std::unique_ptr<CBoxVisible>>& b) { b[3]->entry.Unlink(); }},
      {"the unsorted bin's newest", [](std::vector<std::unique_ptr<CBoxVisible>>& b) {
         b.push_back(std::make_unique<CBoxVisible>(TRect{9, 9, 12, 12}, 0, 5000));
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    (void)manager->AllEntries();
    // The call above leaves a copy from before the change, so a missed refresh would show as a
    // difference from the walk over the links. The steps build on one another, and indexes shift
    // after the deletion.
    step.change(boxes);
    std::vector<TVXZBinEntry*> walked;
    for (TVXZBinEntry* e = manager->BeginVisibles(); e; e = manager->IterNext(e)) walked.push_back(e);
    EXPECT_EQ(manager->AllEntries(), walked);
  }
}

TEST_F(ManagerTest, HidingInvalidatesOnlyWhenTheVisibleAppearsOrGoes) {
  manager->SetViewRect({0, 0, 1023, 767});
  CBoxVisible box({100, 100, 131, 131}, 0x7C00, 10);
  (void)Dirty();
  box.SetFogHidden(true);
  EXPECT_EQ(Dirty().size(), 1u);
  box.SetHidden(true);  // still hidden by the fog: nothing to redraw
  box.SetFogHidden(false);
  box.Invalidate();  // hidden: nothing
  EXPECT_TRUE(Dirty().empty());
  box.SetHidden(false);
  EXPECT_EQ(Dirty(), (std::vector<TRect>{{96, 96, 143, 143}}));
}

TEST_F(ManagerTest, ViewMoveDeletesVisiblesThatLeftAndKeepsPendingCells) {
  manager->SetViewRect({0, 0, 639, 479});
  // This box lies in the old view alone and the other in the new one alone, so the move should
  // delete the first and spare the second. After it, far may not be used, while near is still the
  // test's to delete.
  auto* far = new CBoxVisible({100, 100, 120, 120}, 0x7FFF, 10);
  auto* near = new CBoxVisible({900, 100, 920, 120}, 0x7FFF, 10);
  far->deletable = near->deletable = true;
  (void)Dirty();
  manager->InvalidateRect({800, 400, 815, 415});  // outside the view: nothing
  manager->InvalidateRect({600, 400, 615, 415});
  manager->SetViewRect({400, 0, 1039, 479});
  std::vector<TVXZBinEntry*> left = All();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0]->visible, near);
  // Without a screen the whole view is dirty, pending cells included.
  EXPECT_EQ(Dirty(), (std::vector<TRect>{{400, 0, 1039, 479}}));
  EXPECT_TRUE(manager->IsViewMoved());
  (void)far;
  delete near;
}

// The checks of a view larger than any fixed store: a 2560 x 1440 view.
TEST_F(ManagerTest, LargeViewsAreCoveredWithoutOverrun) {
  manager->SetViewRect({0, 0, 2559, 1439});
  EXPECT_EQ(manager->GetCellColumns(), 160);
  EXPECT_EQ(manager->GetCellRows(), 90);
  EXPECT_EQ(Dirty(), (std::vector<TRect>{{0, 0, 2559, 1439}}));
  // Cut to the view, this starts in cell (156, 87), hence 2496 and 1392; the second rect lies in
  // row 89 and so comes after it.
  manager->InvalidateRect({2500, 1400, 5000, 5000});
  manager->InvalidateRect({0, 1430, 10, 1439});
  EXPECT_EQ(Dirty(), (std::vector<TRect>{{2496, 1392, 2559, 1439}, {0, 1424, 15, 1439}}));
  // Shrinking and growing again keeps the cells right.
  manager->SetViewRect({0, 0, 99, 99});
  manager->SetViewRect({0, 0, 3999, 2999});
  EXPECT_EQ(Dirty(), (std::vector<TRect>{{0, 0, 3999, 2999}}));
}

// The terrain stand-in: every pixel's value comes from its screen point.
void DrawPattern(CDC& dc) {
  // Paints inside the clip alone and from coordinates alone, so a pixel scrolled to a wrong place
  // tends to show. The mask keeps 15 bits for the 555 bitmap.
  const TWinRect clip = dc.GetClipRect();
  for (i32 y = clip.top; y <= clip.bottom; ++y) {
    for (i32 x = clip.left; x <= clip.right; ++x) {
      dc.SetPixel(static_cast<i16>(x), static_cast<i16>(y), static_cast<u32>(x * 7 + y * 13) & 0x7FFF);
    }
  }
}

TEST_F(ManagerTest, IncrementalDrawingEqualsAFullRedraw) {
  struct TPatternGround final : IVXViewObjects {
    void DrawGround(CDC& surface) override { DrawPattern(surface); }
  };
  const TServiceScope<IVXViewObjects, TPatternGround> ground(g_ViewObjects);
  constexpr i32 W = 200, H = 150;
  manager->SetScrollBounds({0, 0, 799, 599});
  manager->SetViewRect({0, 0, W - 1, H - 1});
  auto screen = render_test::MakeBitmap(W, H, PIXEL_555);
  CMemoryDC screenDc(screen.get());
  std::mt19937 rng(12345);
  auto rnd = [&rng](i32 n) { return static_cast<i32>(rng() % static_cast<u32>(n)); };
  std::vector<std::unique_ptr<CBoxVisible>> boxes;
  for (i32 i = 0; i < 40; ++i) {
    const i32 x = rnd(760), y = rnd(560);
    boxes.push_back(std::make_unique<CBoxVisible>(TRect{x, y, x + 5 + rnd(40), y + 5 + rnd(40)},
                                                  static_cast<u16>(rnd(0x8000)), rnd(2) * 1000 + rnd(500)));
  }
  auto drawDirty = [&]() {
    // Shifts the origin so that the view's top left lands at the bitmap's (0, 0), and takes the
    // shift back afterwards, because SetViewRect is handed the same surface.
    screenDc.OffsetOrigin(static_cast<i16>(-manager->GetViewRect().left), static_cast<i16>(-manager->GetViewRect().top));
    manager->DrawDirty(screenDc);
    screenDc.OffsetOrigin(static_cast<i16>(manager->GetViewRect().left), static_cast<i16>(manager->GetViewRect().top));
    manager->ClearViewMoved();
  };
  drawDirty();
  for (i32 step = 0; step < 150; ++step) {
    for (i32 k = rnd(4); k >= 0; --k) {
      CBoxVisible& b = *boxes[static_cast<size_t>(rnd(static_cast<i32>(boxes.size())))];
      switch (rnd(4)) {
        case 0: {
          TRect v = manager->GetViewRect();
          v.Offset(rnd(81) - 40, rnd(61) - 30);
          // Passing the surface exercises the move that need not mark the whole view; the rect
          // asked for may still be aligned and clamped.
          manager->SetViewRect(v, &screenDc, {0, 0});
          break;
        }
        case 1: b.MoveBy(rnd(31) - 15, rnd(31) - 15); break;
        case 2: b.Recolour(static_cast<u16>(rnd(0x8000))); break;
        default: b.SetHidden(!b.IsHidden()); break;
      }
    }
    drawDirty();
    auto full = render_test::MakeBitmap(W, H, PIXEL_555);
    CMemoryDC fullDc(full.get());
    const TRect view = manager->GetViewRect();
    fullDc.OffsetOrigin(static_cast<i16>(-view.left), static_cast<i16>(-view.top));
    manager->DrawRegion(fullDc, view, All());
    i32 differ = 0;
    for (i32 y = 0; y < H; ++y) {
      for (i32 x = 0; x < W; ++x) differ += screen->GetPixel(x, y) != full->GetPixel(x, y);
    }
    // Stops at the first difference, since later steps would build on a wrong picture.
    ASSERT_EQ(differ, 0) << "step " << step;
  }
}

// Projection and picking over a 2048 map with objects.
class PickTest : public ::testing::Test {
 protected:
  // The registries, timers and current map come before the manager, and TearDown undoes them in
  // reverse order.
  void SetUp() override {
    HandleTableReset();
    const TClassRegistrar registrars[] = {&RegisterWorldClasses};
    CreateClassRegistry(registrars);
    timers = std::make_unique<CGameTimers>(&checksum);
    g_GameTimers = timers.get();
    classes = std::make_unique<CVXSCRegistry>();
    g_SCRegistry = classes.get();
    auto c = std::make_unique<CVXScriptClass>();
    c->name = "Thing";
    classes->AddClass(std::move(c));
    map = std::make_unique<CVXMap>(2048);
    g_CurrentMap = map.get();
    manager = std::make_unique<CVXVisibleManager>();
    manager->SetViewRect({0, 0, 1023, 767});
    // The list is static and outlives a test, so entries pointing at objects of an earlier test
    // must go.
    shapes.clear();
  }
  void TearDown() override {
    manager.reset();
    g_CurrentMap = nullptr;
    map.reset();
    g_SCRegistry = nullptr;
    classes.reset();
    g_GameTimers = nullptr;
    timers.reset();
    DestroyClassRegistry();
    HandleTableReset();
  }

  // An object at a map point whose picture is a screen rect with one z.
  struct TShape {
    CVXMapObj* object;
    TRect screen;
    i32 z;
  };
  // Returns 1 for a hit, 0 for a miss and -1 for an object without a shape. A hit raises z but
  // leaves a larger one as it is.
  static i32 HitTest(CVXMapObj& object, i32 sx, i32 sy, i32* z) {
    for (const TShape& s : shapes) {
      if (s.object != &object) continue;
      if (!TPoint{sx, sy}.IsInRect(s.screen)) return 0;
      *z = std::max(*z, s.z);
      return 1;
    }
    return -1;
  }
  CVXMapObj* Add(TPoint pos, const TRect& screen, i32 z, u32 flags = 0) {
    CVXMapObj* object = nullptr;
    EXPECT_EQ(classes->Instantiate("Thing", &object), nullptr);
    object->dwFlags |= flags;
    object->SetPosition(pos, false, false);
    shapes.push_back({object, screen, z});
    return object;
  }

  static inline std::vector<TShape> shapes;
  // Objects picked by their shapes; units within 100 of the point are near.
  struct TShapeObjects final : IVXViewObjects {
    i32 HitTestObject(CVXMapObj& object, i32 sx, i32 sy, i32* z) override { return HitTest(object, sx, sy, z); }
    i32 UnitRadius(CVXMapObj&) override { return 100; }
  };
  TServiceScope<IVXViewObjects, TShapeObjects> objects{g_ViewObjects};
  u32 checksum = 0;
  std::unique_ptr<CGameTimers> timers;
  std::unique_ptr<CVXSCRegistry> classes;
  std::unique_ptr<CVXMap> map;
  std::unique_ptr<CVXVisibleManager> manager;
};

TEST_F(PickTest, ProjectionRoundTripsOverHills) {
  // A hill in the middle; the slope stays below the rows' spacing.
  for (u32 ny = 20; ny < 44; ++ny) {
    // The height is 12 at node (32, 32) and falls by 1 for each node of distance, down to 0 at
    // node 20. The subtraction is turned round where needed because the indexes are unsigned.
    for (u32 nx = 20; nx < 44; ++nx) map->GetTerrain().SetHeight(nx, ny, 12 - std::max(nx > 32 ? nx - 32 : 32 - nx, ny > 32 ? ny - 32 : 32 - ny));
  }
  for (const TPoint p : {TPoint{0, 0}, TPoint{100, 64}, TPoint{1030, 1030}, TPoint{700, 900}, TPoint{2000, 2040}}) {
    const TPoint s = CVXVisibleManager::MapToScreen(p.x, p.y);
    const TPoint back = CVXVisibleManager::ScreenToMap(s.x, s.y);
    EXPECT_EQ(back.x, p.x);
    EXPECT_NEAR(back.y, p.y, 2) << p.x << "," << p.y;
    EXPECT_NEAR(CVXVisibleManager::ScreenToMapNear(s.x, s.y, p.y + 300).y, p.y, 2);
    EXPECT_NEAR(CVXVisibleManager::ScreenToMapNear(s.x, s.y, std::max(0, p.y - 300)).y, p.y, 2);
  }
  EXPECT_EQ(CVXVisibleManager::MapToScreen(256, 256), (TPoint{256, 181}));
}

TEST_F(PickTest, ACliffDoesNotDivideByZero) {
  // Rows 32 apart projected onto one line (or reversed) by a step in the heights.
  for (u32 nx = 0; nx < 64; ++nx) {
    // Rows 0..9 stay as they were and the rest rise to 255, a single step between map y 288 and
    // 320.
    for (u32 ny = 10; ny < 64; ++ny) map->GetTerrain().SetHeight(nx, ny, 255);
  }
  for (i32 sy = -50; sy < 600; sy += 7) {
    const TPoint p = CVXVisibleManager::ScreenToMap(300, sy);
    EXPECT_EQ(p.x, 300);
    (void)CVXVisibleManager::ScreenToMapNear(300, sy, 400);
  }
}

TEST_F(PickTest, PickReturnsTheFrontMostObject) {
  // Pictures around screen point (500, 300); map y 424 projects to 299.
  CVXMapObj* back = Add({500, 400}, {450, 250, 550, 320}, 10);
  // Has the smaller map y but the larger z, so picking it shows that z is compared first.
  CVXMapObj* front = Add({510, 380}, {480, 280, 520, 310}, 20);
  Add({800, 1500}, {900, 900, 950, 950}, 99);
  EXPECT_EQ(manager->PickObjectAt({500, 300}), front);
  // Equal z: the larger map y wins.
  shapes[1].z = 10;
  EXPECT_EQ(manager->PickObjectAt({500, 300}), back);
  // The filter rejects.
  EXPECT_EQ(manager->PickObjectAt({500, 300}, [](CVXMapObj&) { return false; }), nullptr);
  // Empty ground: null after the eight retries; a near miss is found by them.
  EXPECT_EQ(manager->PickObjectAt({100, 100}), nullptr);
  // x 556 is six pixels past the picture's right edge 550, so the point itself misses.
  EXPECT_EQ(manager->PickObjectAt({556, 300}), back);
}

TEST_F(PickTest, AUnitInRangeBeatsAPixelHitHigherOnTheScreen) {
  CVXMapObj* house = Add({500, 300}, {450, 250, 550, 320}, 10);
  const TPoint ground = CVXVisibleManager::ScreenToMap(500, 300);
  // The empty picture cannot be hit, so the unit can be picked by range alone: 30 and 20 away is
  // about 36, within 100. Its map y is also larger than the house's 300.
  CVXMapObj* unit = Add({ground.x + 30, ground.y + 20}, {0, 0, -1, -1}, 0, MAPOBJ_UNIT);
  EXPECT_EQ(manager->PickObjectAt({500, 300}), unit);
  unit->SetPosition({ground.x + 30, 200}, false, false);  // higher than the house: out of range too
  EXPECT_EQ(manager->PickObjectAt({500, 300}), house);
  // At one map y the unit in range wins the tie.
  house->SetPosition({500, ground.y + 20}, false, false);
  unit->SetPosition({ground.x + 30, ground.y + 20}, false, false);
  EXPECT_EQ(manager->PickObjectAt({500, 300}), unit);
}

}  // namespace
