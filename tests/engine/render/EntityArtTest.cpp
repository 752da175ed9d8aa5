// The sample entities of content/source/entities: each converts, loads with
// every image, writes back to its own bytes, and its footprint lies under
// its art.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <numeric>

#include "engine/render/CVXImage.h"
#include "engine/render/CVXRLEImage.h"
#include "engine/render/CVXVisibleEntity.h"
#include "engine/render/EntityConvert.h"
#include "engine/render/CVXTranslucentUnits.h"
#include "engine/render/EntityDesc.h"
#include "engine/world/GridCells.h"
#include "tests/engine/render/RenderTestSupport.h"
#include "tests/support/FileSystemFixture.h"
#include "tests/zovm/gfx/GfxTestUtil.h"
#include "tests/support/BuildPaths.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/gfx/CDC.h"

namespace {

const std::string SOURCE = SourceDir() + "/content/source/entities";

std::vector<std::string> EntityFiles() {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(SOURCE)) {
    const std::string path = entry.path().string();
    if (path.size() > 8 && path.ends_with(".ent.xml")) files.push_back(std::filesystem::relative(path, SOURCE).string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Converts a sample entity into the current folder and loads it; null (with
// the failure noted) when either step fails.
std::unique_ptr<TVXEntityDescFull> ConvertAndLoad(const std::string& file) {
  const std::string folder = std::filesystem::path(file).parent_path().string();
  std::filesystem::create_directories(folder);
  std::unique_ptr<TVXEntityDescFull> desc;
  EXPECT_EQ(ConvertEntityToRLE((SOURCE + "/" + file).c_str(), folder.c_str()), nullptr);
  EXPECT_EQ(LoadEntityDesc(file.c_str(), desc), nullptr);
  return desc;
}

class EntityArtTest : public CurrentFolderTest {
 protected:
  void TearDown() override {
    EntityCacheClear();
    CurrentFolderTest::TearDown();
  }
};

}  // namespace

TEST_F(EntityArtTest, EveryEntityConvertsLoadsAndWritesBackExactly) {
  const std::vector<std::string> files = EntityFiles();
  // Four peoples with a unit each, five buildings (one tall), trees and rocks.
  ASSERT_GE(files.size(), 10u);
  i32 units = 0, buildings = 0, decorations = 0, visuals = 0, tallBuildings = 0;
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    std::unique_ptr<TVXEntityDescFull> desc = ConvertAndLoad(file);
    ASSERT_NE(desc, nullptr);
    for (size_t i = 0; i < desc->imageFiles.size(); ++i) {
      if (!desc->imageFiles[i].file.empty()) {
        EXPECT_NE(desc->images[i], nullptr) << desc->imageFiles[i].file;
      }
    }
    ASSERT_EQ(desc->Save("copy.ent.xml"), nullptr);
    EXPECT_EQ(gfxtest::ReadFileBytes("copy.ent.xml"), gfxtest::ReadFileBytes(SOURCE + "/" + file));
    EXPECT_FALSE(desc->bounds.IsEmpty());

    if (desc->type == "unit") {
      ++units;
      EXPECT_EQ(desc->variations, 8);
      EXPECT_EQ(desc->passGrid, nullptr);
      ASSERT_NE(desc->images[0], nullptr);
      EXPECT_EQ(desc->images[0]->GetColumns(), 8);
      EXPECT_EQ(desc->images[0]->GetDrawMode(), DRAW_PLAYER_COLOR);
      EXPECT_EQ(desc->states[0].name, "stand");
      EXPECT_EQ(desc->states[1].name, "walk");
      EXPECT_TRUE(desc->anims[0].present);
      EXPECT_GT(desc->anims[0].duration, 0u);
      // Units behind buildings are drawn again from their high layers.
      EXPECT_GE(desc->layers[0].z, COVER_LAYER_Z);
      continue;
    }
    if (desc->type == "visual") {
      // Effects such as ripples block nothing.
      ++visuals;
      EXPECT_EQ(desc->passGrid, nullptr);
      EXPECT_TRUE(desc->anims[0].present);
      EXPECT_LT(desc->layers[0].z, COVER_LAYER_Z) << "effects lie under the units";
      continue;
    }
    // Standing objects sort with the units by their feet and cover them; a
    // tall building's upper part lies above them all.
    EXPECT_GE(desc->layers[0].z, COVER_LAYER_Z);
    for (i32 i = 1; i < desc->layerCount; ++i) {
      EXPECT_GT(desc->layers[static_cast<size_t>(i)].z, desc->layers[0].z);
      ++tallBuildings;
    }
    (desc->type == "building" ? buildings : decorations) += 1;
    // Every footprint cell's centre, projected to the screen, falls on the
    // body's opaque pixels; the footprint lies within the drawing bounds.
    ASSERT_NE(desc->passGrid, nullptr);
    const TVXEntityLayer& body = desc->layers[0];
    CVXImage* image = desc->images[static_cast<size_t>(body.image)].get();
    ASSERT_NE(image, nullptr);
    i32 cells = 0;
    for (i32 variation = 0; variation < desc->variations; ++variation) {
      ASSERT_EQ(image->SetFrame(variation, 0), nullptr);
      for (i32 ey = 8; ey < 2048; ey += 16) {
        for (i32 ex = 8; ex < 2048; ex += 16) {
          if (!desc->IsPassCellSet(ex, ey)) continue;
          ++cells;
          const i32 mx = ex - 1016, my = 1032 - ey;
          const i32 sx = mx - body.offsetX, sy = my * 181 / 256 - body.offsetY;
          EXPECT_FALSE(image->IsTransparentAt(sx, sy)) << "cell " << ex << "," << ey << " variation " << variation;
        }
      }
    }
    EXPECT_GT(cells, 0);
    const TRect foot = desc->GetExtentBounds();
    EXPECT_GE(foot.left + 16, desc->bounds.left);
    EXPECT_LE(foot.right - 16, desc->bounds.right);
  }
  EXPECT_EQ(units, 4);
  EXPECT_EQ(buildings, 5);
  EXPECT_GE(tallBuildings, 1);
  EXPECT_GE(decorations, 2);
  EXPECT_EQ(visuals, 1);
}

// A standing entity's first state, drawn through a visible one layer entry at
// a time in z order, is exactly each layer's picture at the layer's offset,
// and lies within the rect the view redraws for it. This holds the states'
// own images and offsets to the layers, and shows every layer of a tall
// building in full.
TEST_F(EntityArtTest, StandingEntitiesDrawEveryLayerAtItsPlace) {
  constexpr u16 FILL = 0x0421;
  constexpr i32 W = 400, H = 320;
  const TPoint foot{W / 2, H - 60};
  RLEImagesInit(nullptr);
  i32 layered = 0;
  for (const std::string& file : EntityFiles()) {
    SCOPED_TRACE(file);
    std::unique_ptr<TVXEntityDescFull> desc = ConvertAndLoad(file);
    ASSERT_NE(desc, nullptr);
    // Units show other pictures standing than their layers name.
    if (desc->type == "unit") continue;

    std::vector<i32> order(static_cast<size_t>(desc->layerCount));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](i32 a, i32 b) {
      return desc->layers[static_cast<size_t>(a)].z < desc->layers[static_cast<size_t>(b)].z;
    });
    auto got = render_test::MakeBitmap(W, H, PIXEL_555);
    auto want = render_test::MakeBitmap(W, H, PIXEL_555);
    for (i32 y = 0; y < H; ++y) {
      for (i32 x = 0; x < W; ++x) got->SetPixel(x, y, FILL), want->SetPixel(x, y, FILL);
    }
    CMemoryDC gotDc(got.get());
    CMemoryDC wantDc(want.get());
    CVXVisibleEntity visible(desc.get(), nullptr);
    visible.SetState(0, 0, &foot);
    for (i32 i : order) {
      TVXZBinEntry entry;
      entry.layer = i;
      visible.Draw(gotDc, entry);
      const TVXEntityLayer& layer = desc->layers[static_cast<size_t>(i)];
      CVXImage* image = desc->images[static_cast<size_t>(layer.image)].get();
      ASSERT_NE(image, nullptr);
      ASSERT_EQ(image->SetFrame(0, 0), nullptr);
      EXPECT_FALSE(image->GetFrameRect().IsEmpty()) << "layer " << i << " shows nothing";
      image->DrawEffects(wantDc, foot.x + layer.offsetX, foot.y + layer.offsetY, nullptr);
    }
    i32 differ = 0, outside = 0;
    for (i32 y = 0; y < H; ++y) {
      for (i32 x = 0; x < W; ++x) {
        differ += got->GetPixel(x, y) != want->GetPixel(x, y);
        outside += got->GetPixel(x, y) != FILL && !TPoint{x, y}.IsInRect(visible.GetRect());
      }
    }
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(outside, 0) << "drawn outside the rect the view redraws";
    layered += desc->layerCount > 1;
  }
  EXPECT_GE(layered, 1);
  RLEImagesShutdown();
}

namespace {

// The entities the shipped unit classes (cpp_class "CVXUnit") name.
std::vector<std::string> ShippedUnitEntities() {
  std::vector<std::string> names;
  const std::string folder = SourceDir() + "/content/packs/data/data/classes";
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (!entry.path().string().ends_with(".sc.xml")) continue;
    const std::string text = gfxtest::ReadFileBytes(entry.path().string());
    if (text.find("cpp_class=\"CVXUnit\"") == std::string::npos) continue;
    const size_t at = text.find("entity=\"");
    if (at == std::string::npos) continue;
    const size_t from = at + 8, to = text.find('"', from);
    names.push_back(text.substr(from, to - from));
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

// The image row an animation shows at a time from its start.
i32 EntityArtRowAt(const TVXEntityAnim& anim, i32 time) {
  i32 sum = 0;
  for (i32 f = 0; f < anim.frames; ++f) {
    sum += anim.frameDuration[static_cast<size_t>(f)];
    if (time < sum) return f - 1;
  }
  return anim.frames - 2;
}

// Whether a pixel within two of (x, y) of the frame is drawn.
bool EntityArtDrawnNear(CVXImage& image, i32 x, i32 y) {
  for (i32 dy = -2; dy <= 2; ++dy) {
    for (i32 dx = -2; dx <= 2; ++dx) {
      if (!image.IsTransparentAt(x + dx, y + dy)) return true;
    }
  }
  return false;
}

}  // namespace

// Every unit the shipped classes use can fight, die and idle as the game
// plays it: the attack (animation 4) lands its blow inside its frames, where
// the weapon is drawn at one of the attack points; the deaths (8 on) end in
// the lying picture of their last frame; the idles (12 on) start and end
// standing; the hit point lies on the standing body in every facing.
TEST_F(EntityArtTest, ShippedUnitsCarryTheirCombatAnimationsAndPoints) {
  constexpr i32 ATTACK = 4, DEATH = 8, IDLE = 12;
  constexpr i32 POINT_ATTACK = 3, POINT_HIT = 4;
  const std::vector<std::string> units = ShippedUnitEntities();
  ASSERT_GE(units.size(), 2u);
  for (const std::string& file : units) {
    SCOPED_TRACE(file);
    std::unique_ptr<TVXEntityDescFull> desc = ConvertAndLoad(file);
    ASSERT_NE(desc, nullptr);
    constexpr i32 stand = 0;
    ASSERT_EQ(desc->states[static_cast<size_t>(stand)].name, "stand");

    TPoint attackPoints[TVXEntityDescFull::POINT_SLOTS];
    const u32 attackCount = desc->GetPoints(POINT_ATTACK, attackPoints, TVXEntityDescFull::POINT_SLOTS);
    TPoint hit[TVXEntityDescFull::POINT_SLOTS];
    ASSERT_GE(attackCount, 1u);
    ASSERT_EQ(desc->GetPoints(POINT_HIT, hit, TVXEntityDescFull::POINT_SLOTS), 1u);

    // The attack, one per facing, with its blow between its first and last frame.
    const TVXEntityAnim* attack = desc->animRecords[ATTACK].get();
    ASSERT_NE(attack, nullptr);
    EXPECT_TRUE(desc->anims[ATTACK].present);
    EXPECT_EQ(attack->startState, stand);
    EXPECT_EQ(attack->endState, stand);
    EXPECT_GT(desc->anims[ATTACK].actionTime, 0u);
    EXPECT_LT(desc->anims[ATTACK].actionTime, desc->anims[ATTACK].duration);
    ASSERT_NE(attack->replaceImage[0], -1);
    CVXImage* swing = desc->images[static_cast<size_t>(attack->replaceImage[0])].get();
    ASSERT_NE(swing, nullptr);
    EXPECT_EQ(swing->GetColumns(), desc->variations);
    EXPECT_EQ(swing->GetRows(), attack->frames - 2);
    const i32 blowRow = EntityArtRowAt(*attack, attack->actionTime);
    ASSERT_GE(blowRow, 1);
    ASSERT_LT(blowRow, attack->frames - 2);
    // At the blow, each facing draws its weapon at one of the attack points.
    for (i32 facing = 0; facing < desc->variations; ++facing) {
      ASSERT_EQ(swing->SetFrame(facing, blowRow), nullptr);
      bool atPoint = false;
      for (u32 i = 0; i < attackCount; ++i) {
        atPoint |= EntityArtDrawnNear(*swing, attackPoints[i].x - attack->replaceOffset[0].x,
                                      attackPoints[i].y - attack->replaceOffset[0].y);
      }
      EXPECT_TRUE(atPoint) << "facing " << facing;
    }

    // The deaths: contiguous from 8, each ending in its own last frame.
    ASSERT_TRUE(desc->anims[DEATH].present);
    for (i32 a = DEATH; a < DEATH + 4 && desc->animRecords[static_cast<size_t>(a)]; ++a) {
      SCOPED_TRACE(a);
      const TVXEntityAnim& death = *desc->animRecords[static_cast<size_t>(a)];
      EXPECT_EQ(death.startState, stand);
      ASSERT_GE(death.endState, 0);
      const TVXEntityState& lying = desc->states[static_cast<size_t>(death.endState)];
      EXPECT_EQ(lying.imageIdx, death.replaceImage[0]);
      EXPECT_EQ(lying.imageRow, death.frames - 3);
      EXPECT_EQ(lying.offsetX, death.replaceOffset[0].x);
      EXPECT_EQ(lying.offsetY, death.replaceOffset[0].y);
    }

    // The idles start and end standing.
    ASSERT_TRUE(desc->anims[IDLE].present);
    for (i32 a = IDLE; a < IDLE + 4 && desc->animRecords[static_cast<size_t>(a)]; ++a) {
      EXPECT_EQ(desc->anims[static_cast<size_t>(a)].startState, stand);
      EXPECT_EQ(desc->anims[static_cast<size_t>(a)].endState, stand);
      EXPECT_GT(desc->anims[static_cast<size_t>(a)].duration, 0u);
    }

    // The hit point lies on the standing body whichever way it faces.
    const TVXEntityState& standing = desc->states[static_cast<size_t>(stand)];
    CVXImage* body = desc->images[static_cast<size_t>(standing.imageIdx)].get();
    ASSERT_NE(body, nullptr);
    for (i32 facing = 0; facing < desc->variations; ++facing) {
      ASSERT_EQ(body->SetFrame(facing, standing.imageRow), nullptr);
      EXPECT_FALSE(body->IsTransparentAt(hit[0].x - standing.offsetX, hit[0].y - standing.offsetY)) << "facing " << facing;
    }
  }
}
