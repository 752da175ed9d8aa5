#include "engine/render/Overlay.h"

#include "engine/render/CVXVisibleManager.h"
#include "engine/render/MiniMapServices.h"
#include "engine/world/CVXDestLock.h"
#include "tests/engine/render/RenderTestSupport.h"
#include "tests/engine/world/WorldFixture.h"
#include "tests/support/SeamScopes.h"
#include "zovm/gfx/CDC.h"

namespace world_test {
namespace {

i32 g_Calls = 0;
i32 CountingOverlay(CDC&, const TRect&) { return ++g_Calls; }
i32 OtherOverlay(CDC&, const TRect&) { return 0; }

TEST(MapOverlays, RemovingACallbackRemovesEveryCopy) {
  AddMapOverlay(CountingOverlay);
  AddMapOverlay(OtherOverlay);
  AddMapOverlay(CountingOverlay);
  EXPECT_EQ(GetMapOverlayCount(), 3u);
  CDC surface;
  g_Calls = 0;
  DrawMapOverlays(surface, {0, 0, 63, 63});
  EXPECT_EQ(g_Calls, 2);
  RemoveMapOverlay(CountingOverlay);
  EXPECT_FALSE(IsMapOverlay(CountingOverlay));
  EXPECT_TRUE(IsMapOverlay(OtherOverlay));
  RemoveMapOverlay(OtherOverlay);
  EXPECT_EQ(GetMapOverlayCount(), 0u);
  RemoveMapOverlay(OtherOverlay);  // nothing registered: no effect
  EXPECT_FALSE(IsMapOverlay(OtherOverlay));
}

TEST(MapOverlays, AreaColours) {
  struct Case {
    i32 id;
    u16 colour;
  };
  // red = id mod 32, green = red XOR 16 for odd ids, blue = (id XOR 8 id) mod 32.
  for (const Case c : {Case{0, 0}, Case{1, 0x0629}, Case{2, 0x0852}, Case{33, 0x0629}}) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(ColourOfAreaId(c.id), c.colour);
  }
}

class OverlayTest : public WorldTest {};

TEST_F(OverlayTest, PassGridOverlayMarksBlockedCornersBlack) {
  CVXMap& m = MakeMap(2048);
  m.SetPassBlocked(8, 8, true);
  auto bitmap = render_test::MakeBitmap(64, 64, PIXEL_555);
  CMemoryDC dc(bitmap.get());
  dc.FillRect(dc.GetBounds(), 0x1234);
  (void)PassGridOverlay(dc, {0, 0, 63, 63});
  // The corner (8, 8) lies at (8, 5) on the tile: its square's left edge is x = 2.
  EXPECT_EQ(bitmap->GetPixel(2, 5), 0u);
  // The free corner (24, 8) at (24, 5): white, left edge x = 18.
  EXPECT_EQ(bitmap->GetPixel(18, 5), 0x7FFFu);
  // Corners left of the map are skipped: the strip left of x = 2 is untouched.
  EXPECT_EQ(bitmap->GetPixel(0, 5), 0x1234u);
}

TEST_F(OverlayTest, AreaMapOverlayShowsAreasPointsAndBorders) {
  MakeMap(2048);
  constexpr u32 GROUND = 0x1234;
  auto bitmap = render_test::MakeBitmap(64, 64, PIXEL_555);
  CMemoryDC dc(bitmap.get());
  dc.FillRect(dc.GetBounds(), GROUND);
  // Without the AI's map nothing is drawn.
  (void)AreaMapOverlay(dc, {0, 0, 63, 63});
  EXPECT_EQ(bitmap->GetPixel(19, 16), GROUND);

  // Area 5 west of x = 48, no area east of it; its point lies in the cell (0, 0).
  struct TArea5West final : IVXOverlayQueries {
    bool AreaMapExists() override { return true; }
    i32 AreaIdAt(i32 x, i32) override { return x <= 48 ? 5 : 0; }
    bool IsAreaPointCell(i32 id, i32 x, i32 y) override { return id == 5 && x / 16 == 0 && y / 16 == 0; }
  };
  const TServiceScope<IVXOverlayQueries, TArea5West> areas(g_OverlayQueries);
  (void)AreaMapOverlay(dc, {0, 0, 63, 63});
  struct Case {
    const char* name;
    i32 x, y;
    u32 pixel;
  };
  // A corner (x, y) lies at (x, y * 181 / 256) on the tile.
  const Case cases[] = {
      {"the area's point: a filled square", 8, 5, 0x7FFF},
      {"a corner at the area's border: a dot", 39, 15, 0x7FFF},
      {"an inner corner: no dot", 23, 15, GROUND},
      {"the outline in the area's colour", 19, 16, ColourOfAreaId(5)},
      {"outside areas the outline is black", 51, 16, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bitmap->GetPixel(c.x, c.y), c.pixel);
  }
}

TEST_F(OverlayTest, DestLockOverlayCirclesLocksAndLivingObstacles) {
  MakeMap(2048);
  CVXVisibleManager manager;
  manager.SetScrollBounds({0, 0, 8191, 8191});
  manager.SetViewRect({0, 0, 639, 479});
  auto place = [this](TPoint at, u32 flags) {
    CVXMapObj* o = NewObject("Unit", flags);
    o->InitMaxScripts();
    o->SetPosition(at, true, true);
    return o;
  };
  place({100, 100}, MAPOBJ_UNIT);
  struct TOneDead final : IVXMapObjectQueries {
    bool IsDead(CVXMapObj& unit) override { return &unit == dead; }
    CVXMapObj* dead = nullptr;
  };
  TServiceScope<IVXMapObjectQueries, TOneDead> deaths(g_MapObjectQueries);
  deaths.impl.dead = place({300, 100}, MAPOBJ_UNIT);
  place({500, 100}, MAPOBJ_UNIT | MAPOBJ_NO_OBSTACLE);
  (new CVXDestLock(nullptr, {100, 400}, nullptr))->InitMaxScripts();
  place({300, 400}, 0);

  constexpr u32 GROUND = 0x1234;
  auto bitmap = render_test::MakeBitmap(640, 480, PIXEL_555);
  CMemoryDC dc(bitmap.get());
  dc.FillRect(dc.GetBounds(), GROUND);
  (void)DestLockOverlay(dc, {0, 0, 2047, 2047});
  // The circle starts 30 units east of the object: (x + 30, y * 181 / 256) in the view.
  struct Case {
    const char* name;
    i32 x, y;
    bool drawn;
  };
  const Case cases[] = {
      {"a living unit", 130, 70, true},
      {"a dead unit", 330, 70, false},
      {"a unit that is no obstacle", 530, 70, false},
      {"a destination lock", 130, 282, true},
      {"another object", 330, 282, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(bitmap->GetPixel(c.x, c.y) != GROUND, c.drawn);
  }
}

}  // namespace
}  // namespace world_test
