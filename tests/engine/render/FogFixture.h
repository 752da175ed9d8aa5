#pragma once

// The state of the fog and translucent-unit tests: a building picture with a
// cover mask, and the visible fixture with a flat 8192 map, a 640 x 480 view
// at the map's top-left, the renderer's visibles in the seams and a fog on
// the real-time manager (owned by the view's bins). Objects of the player
// bit 1 reveal (the local see flags); nothing is explored.

#include <memory>
#include <optional>
#include <vector>

#include "engine/render/CVXFog.h"
#include "engine/render/CVXRLEImage.h"
#include "engine/render/CVXTranslucentUnits.h"
#include "engine/render/CVXVisibleObj.h"
#include "engine/render/ViewServices.h"
#include "tests/engine/render/RenderTestSupport.h"
#include "tests/engine/render/VisibleFixture.h"
#include "tests/support/SeamScopes.h"

namespace visible_test {

// A building picture: a 64 x 48 cell whose opaque part is the rect
// (8, 8)-(55, 39), drawn at (-32, -48) from the ground point.
inline std::unique_ptr<CVXRLEImage> MakeBuildingImage() {
  auto sheet = render_test::MakeBitmap(64, 48, PIXEL_555);
  for (i32 y = 0; y < 48; ++y) {
    for (i32 x = 0; x < 64; ++x) sheet->SetPixel(x, y, x >= 8 && x <= 55 && y >= 8 && y <= 39 ? 0x1234 : 0x7C1F);
  }
  auto image = std::make_unique<CVXRLEImage>();
  EXPECT_EQ(image->BuildTiles(*sheet, 1, 1, ERLE2Kind::PIXELS), nullptr);
  image->SetDrawMode(DRAW_NORMAL);
  return image;
}

inline std::unique_ptr<TVXEntityDescFull> MakeBuildingDesc(std::unique_ptr<CVXImage> image, i32 z = 1000) {
  auto d = std::make_unique<TVXEntityDescFull>();
  d->passGrid = std::make_unique<VXGrid<16, 1>>(2048, 2048);
  d->images[0] = std::move(image);
  d->imageCount = 1;
  d->layerCount = 1;
  d->layers[0].image = 0;
  d->layers[0].z = z;
  d->layers[0].offsetX = -32;
  d->layers[0].offsetY = -48;
  d->stateCount = 1;
  d->bounds = {-32, -48, 31, -1};
  return d;
}


// A flat 8192 map under the view with the renderer's visibles in the seams
// and the unit and house classes drawn with the given descriptions.
class OverlayTest : public VisibleTest {
 public:
  void SetUpOverlays(TVXEntityDescFull* unitDesc, TVXEntityDescFull* houseDesc) {
    MakeMap(8192);
    classes->FindClass("Unit")->entity = unitDesc;
    classes->FindClass("House")->entity = houseDesc;
    visibles.emplace();
  }
  void TearDown() override {
    manager.reset();  // deletes the fog and the other visibles
    visibles.reset();
    VisibleTest::TearDown();
  }

  std::optional<CVXVisibleSeams> visibles;
};

// Every player sees what player bit 1 owns: the local see flags are 1.
class TSeeBit1Players final : public IVXWorldPlayers {
 public:
  u32 SeeFlags(i32) override { return 1; }
};

class FogTest : public OverlayTest {
 public:
  void SetUp() override {
    OverlayTest::SetUp();
    desc = MakeDesc(&draws);
    SetUpOverlays(desc.get(), desc.get());
    fog = new CVXFog(&RealTime());
    fog->OnViewMoved();
  }

  // An object of a class placed on the map (its visible made when near the view).
  CVXMapObj* Place(const char* className, TPoint at, u32 flags) {
    CVXMapObj* o = NewObject(className, flags);
    o->InitMaxScripts();
    o->SetPosition(at, true, true);
    return o;
  }
  // A unit of the local player with the "Unit" class's sight.
  CVXMapObj* PlaceScout(TPoint at, i32 sight) {
    classes->FindClass("Unit")->sight = sight;
    return Place("Unit", at, MAPOBJ_UNIT | 1);
  }
  // The drawn fog cell whose corner is the map point.
  u16 Cell(i32 mapX, i32 mapY) const {
    const TPoint o = fog->GetOrigin();
    return fog->CurrentAt((mapX - o.x) / FOG_CELL, (mapY - o.y) / FOG_CELL);
  }
  void RecomputeNow() { fog->Recompute(fog->GetWindow(), true); }

  std::unique_ptr<TVXEntityDescFull> desc;
  CVXFog* fog = nullptr;
  TServiceScope<IVXWorldPlayers, TSeeBit1Players> players{g_WorldPlayers};
};

}  // namespace visible_test
