// Markers and settlement outline icons on a live zoom map.

#include "engine/render/ZoomMapMarkers.h"

#include "engine/world/CVXExploration.h"
#include "tests/engine/render/VisibleFixture.h"
#include "tests/engine/render/ZoomMapFixture.h"

namespace zoommap_test {
namespace {

// An image whose frame rect is 20 x 10 around the origin.
class CCentredImage : public visible_test::CRecordingImage {
 public:
  explicit CCentredImage(std::vector<visible_test::TDraw>* sink) : CRecordingImage(4, 1, 20, 10, sink) {}
  TRect GetFrameRect() const override { return {-10, -5, 9, 4}; }
};

TEST_F(ZoomMapTest, AMarkerSitsOnItsPointInsideAMargin) {
  Open();
  std::vector<visible_test::TDraw> draws;
  CCentredImage image(&draws);
  auto* marker = MakeWindow<CVXMapMarker>(*zoom, 3000, 3000, &image);
  TWinRect r;
  marker->GetRect(&r);
  const TPoint at = zoom->MapToDesktop({3000, 3000});
  EXPECT_EQ(r.right - r.left + 1, 30);
  EXPECT_EQ(r.bottom - r.top + 1, 20);
  // The frame rect's centre (0, 0) lies on the point: 15 pixels in, 10 down.
  EXPECT_EQ((TPoint{r.left + 15, r.top + 10}), at);

  // Moving it keeps the point it was made for; the cell drawn is the one set.
  marker->SetMapPos({100, 100});
  EXPECT_EQ(marker->GetMapPoint(), (TPoint{3000, 3000}));
  marker->GetRect(&r);
  const TPoint moved = zoom->MapToDesktop({100, 100});
  EXPECT_EQ((TPoint{r.left + 15, r.top + 10}), moved);
  marker->SetCell(2, 0);
  auto bitmap = MakeBitmap(256, 181, PIXEL_555);
  CMemoryDC dc(bitmap.get());
  marker->Paint(&dc, r);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].column, 2);
  EXPECT_EQ(draws[0].alpha, 100);
  // The frame's top-left lands on the control's top-left plus the margin.
  EXPECT_EQ(draws[0].x - 10, r.left + MARKER_MARGIN);
  EXPECT_EQ(draws[0].y - 5, r.top + MARKER_MARGIN);
}

// Two teleport settlements leading to each other, and an outline 9 x 5
// whose middle row is covered only in columns 4 to 8.
class OutlineIconTest : public ZoomMapTest {
 public:
  void SetUp() override {
    ZoomMapTest::SetUp();
    Open();
    a = Place("House", {1000, 1000}, MAPOBJ_BUILDING | 0x1);
    b = Place("House", {5000, 5000}, MAPOBJ_BUILDING | 0x2);
    g_Settlements[0] = {{1000, 1000}, 0, a->handle, true};
    g_Settlements[1] = {{5000, 5000}, 1, b->handle, true};
    g_FirstSelected = HANDLE_NONE;
    zoomWorld.impl.settlementCount = [] { return 2u; };
    zoomWorld.impl.getSettlement = [](u32 i, TVXZoomSettlement* out) {
      if (i >= 2) return false;
      *out = g_Settlements[i];
      return true;
    };
    zoomWorld.impl.teleportDestination = [](u32 i) { return static_cast<i32>(1 - i); };
    zoomWorld.impl.teleportUsable = [](u32, i32) { return true; };
    zoomHost.impl.firstSelected = [] { return g_FirstSelected; };
    zoomWorld.impl.playerColour = [](i32 p) { return u16(p == 0 ? 0x7C00 : 0x001F); };
    iconA = MakeWindow<CVXZoomMapOutlineIcon>(*zoom, 0, Outline(4096), Outline(4096));
    iconB = MakeWindow<CVXZoomMapOutlineIcon>(*zoom, 1, Outline(4096), Outline(4096));
  }
  static std::unique_ptr<CBitmap> Outline(u32 value) {
    auto o = MakeBitmap(9, 5, PIXEL_555);
    for (i32 y = 0; y < 5; ++y) {
      for (i32 x = 0; x < 9; ++x) o->SetPixel(x, y, y == 2 && x < 4 ? 0 : value);
    }
    return o;
  }
  static void Tick(CVXZoomMapOutlineIcon* icon) {
    TMessage msg;
    msg.id = UIM_OUTLINEICON_REFRESH;
    icon->OnMessage(&msg);
  }
  static inline TVXZoomSettlement g_Settlements[2];
  static inline THandle g_FirstSelected = HANDLE_NONE;
  CVXMapObj* a = nullptr;
  CVXMapObj* b = nullptr;
  CVXZoomMapOutlineIcon* iconA = nullptr;
  CVXZoomMapOutlineIcon* iconB = nullptr;
};

TEST_F(OutlineIconTest, HiddenAndNeverHitUntilExplored) {
  const TWinPoint centre = iconA->GetPoint();
  Tick(iconA);
  EXPECT_FALSE(iconA->HasStyle(WS_VISIBLE));
  EXPECT_EQ(iconA->HitTest(centre), 0);
  map->GetExploration().ExploreCircleExact(1000, 1000, 300, 1);
  Tick(iconA);
  EXPECT_TRUE(iconA->HasStyle(WS_VISIBLE));
  EXPECT_EQ(iconA->HitTest(centre), 1);
  // The zoom map's refresh does the same for every icon: b's place is not explored.
  ASSERT_EQ(zoom->Refresh(), nullptr);
  EXPECT_TRUE(iconA->HasStyle(WS_VISIBLE));
  EXPECT_FALSE(iconB->HasStyle(WS_VISIBLE));
}

TEST_F(OutlineIconTest, HitsFollowTheOutlinesShape) {
  map->GetExploration().ExploreAll();
  Tick(iconA);
  const TWinRect r = iconA->GetIconRect();
  EXPECT_EQ(r.right - r.left + 1, 9);
  EXPECT_EQ(r.bottom - r.top + 1, 5);
  struct Case {
    i16 dx, dy;
    i32 hit;
  };
  // Row 2 is covered only from column 4: left of it nothing lies on the left.
  const Case cases[] = {{0, 0, 1}, {8, 4, 1}, {2, 2, 0}, {4, 2, 1}, {8, 2, 1}, {9, 2, 0}, {0, 5, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dx << "," << c.dy);
    EXPECT_EQ(iconA->HitTest({static_cast<i16>(r.left + c.dx), static_cast<i16>(r.top + c.dy)}), c.hit);
  }
}

TEST_F(OutlineIconTest, TeleportPartnersLightTogether) {
  map->GetExploration().ExploreAll();
  ASSERT_EQ(zoom->Refresh(), nullptr);  // makes them partners
  zoom->Show();
  g_FirstSelected = a->handle;
  Tick(iconB);
  EXPECT_TRUE(iconB->IsHighlighted());
  EXPECT_TRUE(iconA->IsHighlighted());
  g_FirstSelected = HANDLE_NONE;
  Tick(iconA);
  EXPECT_FALSE(iconA->IsHighlighted());
  EXPECT_FALSE(iconB->IsHighlighted());
  // Not usable by the local player: each lights alone.
  zoomWorld.impl.teleportUsable = [](u32, i32) { return false; };
  iconA->SetHighlight(true);
  EXPECT_FALSE(iconB->IsHighlighted());
}

TEST_F(OutlineIconTest, PaintsTheOwnersColourAndTheEdgeByState) {
  map->GetExploration().ExploreAll();
  // Colour outline full, edge outline only in the top row.
  auto edge = MakeBitmap(9, 5, PIXEL_555);
  for (i32 y = 0; y < 5; ++y) {
    for (i32 x = 0; x < 9; ++x) edge->SetPixel(x, y, y == 0 ? 4096 : 0);
  }
  delete iconB;
  iconB = MakeWindow<CVXZoomMapOutlineIcon>(*zoom, 1, Outline(4096), std::move(edge));
  auto surface = MakeBitmap(256, 181, PIXEL_555);
  CMemoryDC dc(surface.get());
  dc.FillRect(surface->GetBounds(), BASE);
  const TWinRect r = iconB->GetIconRect();
  iconB->Paint(&dc, r);
  EXPECT_EQ(surface->GetPixel(r.left, r.top + 1), 0x001Fu);  // the owner's blue
  EXPECT_EQ(surface->GetPixel(r.left, r.top), 0u);           // the edge, black
  EXPECT_EQ(surface->GetPixel(r.left - 1, r.top + 1), BASE);
  iconB->SetHighlight(true);
  iconB->Paint(&dc, r);
  EXPECT_EQ(surface->GetPixel(r.left, r.top), 0x7FFFu);
  EXPECT_EQ(iconB->GetOwnerId(), 1);
}

}  // namespace
}  // namespace zoommap_test
