#include "engine/render/Overlay.h"

#include "tests/engine/render/RenderTestSupport.h"
#include "tests/engine/world/WorldFixture.h"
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

}  // namespace
}  // namespace world_test
