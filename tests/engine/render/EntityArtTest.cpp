// The sample entities of content/source/entities and those the build draws
// (content/source/make_unit_kinds_art.py): each converts, loads with every
// image, writes back to its own bytes, and its footprint lies under its art.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <numeric>
#include <set>
#include <string>
#include <vector>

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
// The unit kinds' entities, drawn into the build folder at build time.
const std::string GENERATED = BinaryDir() + "/content/generated_entities";
// The layer value of a building's ground pad, which only the editor shows.
constexpr i32 ENTITY_ART_PAD_Z = 500;

// The entity descriptions under a tree, relative to it, sorted.
std::vector<std::string> EntityFiles(const std::string& root = SOURCE) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string path = entry.path().string();
    if (path.size() > 8 && path.ends_with(".ent.xml")) files.push_back(std::filesystem::relative(path, root).string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The description's path in the committed tree, else in the drawn one.
std::string EntitySourcePath(const std::string& file) {
  const std::string committed = SOURCE + "/" + file;
  return std::filesystem::exists(committed) ? committed : GENERATED + "/" + file;
}

// Converts a sample entity into the current folder and loads it; null (with
// the failure noted) when either step fails.
std::unique_ptr<TVXEntityDescFull> ConvertAndLoad(const std::string& file) {
  const std::string folder = std::filesystem::path(file).parent_path().string();
  std::filesystem::create_directories(folder);
  std::unique_ptr<TVXEntityDescFull> desc;
  EXPECT_EQ(ConvertEntityToRLE(EntitySourcePath(file).c_str(), folder.c_str()), nullptr);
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
  i32 units = 0, buildings = 0, decorations = 0, visuals = 0, tallBuildings = 0, marks = 0, shots = 0, chests = 0;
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
    if (desc->type == "visual" && file.starts_with("MapObjects/Chest/")) {
      // The item holders' chest blocks nothing and stands among the units,
      // sorted by its feet.
      ++chests;
      EXPECT_EQ(desc->passGrid, nullptr);
      EXPECT_TRUE(desc->anims[0].present);
      EXPECT_GE(desc->layers[0].z, COVER_LAYER_Z);
      continue;
    }
    if (desc->type == "visual") {
      // Effects block nothing; ripples lie under the units, flames, smoke,
      // feedback marks and the notes' flag over everything standing.
      const bool mark = file.starts_with("MapObjects/Marks/") || file.starts_with("MapObjects/Notes/");
      // Shots fly over everything standing too; a stone's shadow lies on the ground.
      const bool shot = file.starts_with("MapObjects/Shots/");
      const bool onGround = shot && file.ends_with("/StoneShadow.ent.xml");
      ++(mark ? marks : shot ? shots : visuals);
      EXPECT_EQ(desc->passGrid, nullptr);
      EXPECT_TRUE(desc->anims[0].present);
      if (file.starts_with("MapObjects/Fire/") || mark || (shot && !onGround)) {
        EXPECT_GT(desc->layers[0].z, COVER_LAYER_Z + 40) << "flames burn over the buildings' tops";
      } else if (file.starts_with("MapObjects/Chest/")) {
        EXPECT_EQ(desc->layers[0].z, COVER_LAYER_Z) << "a chest stands as the decorations do";
      } else {
        EXPECT_LT(desc->layers[0].z, COVER_LAYER_Z) << "effects lie under the units";
      }
      continue;
    }
    // Standing objects sort with the units by their feet and cover them; a
    // tall building's upper part lies above them all, its ground pad under them.
    EXPECT_GE(desc->layers[0].z, COVER_LAYER_Z);
    for (i32 i = 1; i < desc->layerCount; ++i) {
      if (desc->layers[static_cast<size_t>(i)].z == ENTITY_ART_PAD_Z) continue;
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
  // A unit of each of the four peoples, the Carthaginian and Iberian close
  // fighters, and a hero of each people.
  EXPECT_EQ(units, 10);
  // Five buildings of the peoples, the wall, gate, tavern, outpost, teleport
  // and sacred site, the catapult and its placing ghost.
  EXPECT_EQ(buildings, 13);
  EXPECT_GE(tallBuildings, 1);
  EXPECT_GE(decorations, 2);
  EXPECT_EQ(visuals, 3);
  EXPECT_EQ(chests, 1);
  EXPECT_EQ(marks, 11);
  EXPECT_EQ(shots, 7);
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

namespace {

// The building entities of the sample data, committed and drawn.
std::vector<std::string> EntityArtBuildingFiles() {
  std::vector<std::string> out;
  for (const std::string& root : {SOURCE, GENERATED}) {
    for (const std::string& file : EntityFiles(root)) {
      if (file.starts_with("Buildings/")) out.push_back(file);
    }
  }
  return out;
}

// Layers of a visible drawn in the order given around its position, over a
// background of one colour, as 16-bit pixels.
std::vector<u16> EntityArtDrawnPixels(CVXVisibleEntity& visible, const std::vector<i32>& layers, i32 w, i32 h,
                                      u16 fill) {
  auto bitmap = render_test::MakeBitmap(w, h, PIXEL_555);
  for (i32 y = 0; y < h; ++y) {
    for (i32 x = 0; x < w; ++x) bitmap->SetPixel(x, y, fill);
  }
  CMemoryDC dc(bitmap.get());
  for (i32 i : layers) {
    TVXZBinEntry entry;
    entry.layer = i;
    visible.Draw(dc, entry);
  }
  std::vector<u16> pixels;
  for (i32 y = 0; y < h; ++y) {
    for (i32 x = 0; x < w; ++x) pixels.push_back(bitmap->GetPixel(x, y));
  }
  return pixels;
}

// A state as the map shows it: every layer but the pad, drawn in z order
// around a foot point, as 16-bit pixels.
std::vector<u16> EntityArtStatePixels(TVXEntityDescFull& desc, i32 state) {
  constexpr i32 W = 320, H = 320;
  const TPoint foot{W / 2, H - 60};
  CVXVisibleEntity visible(&desc, nullptr);
  visible.SetState(state, 0, &foot);
  std::vector<i32> order;
  for (i32 i = 0; i < desc.layerCount; ++i) {
    if (desc.layers[static_cast<size_t>(i)].z != ENTITY_ART_PAD_Z) order.push_back(i);
  }
  std::stable_sort(order.begin(), order.end(), [&](i32 a, i32 b) {
    return desc.layers[static_cast<size_t>(a)].z < desc.layers[static_cast<size_t>(b)].z;
  });
  return EntityArtDrawnPixels(visible, order, W, H, 0x0421);
}

// Whether a state draws any layer but the pad at a screen offset from the position.
bool EntityArtStateCovers(TVXEntityDescFull& desc, i32 state, TPoint at) {
  for (i32 i = 0; i < desc.layerCount; ++i) {
    const TVXEntityLayer& layer = desc.layers[static_cast<size_t>(i)];
    if (layer.z == ENTITY_ART_PAD_Z) continue;
    CVXImage* image = desc.images[static_cast<size_t>(layer.image)].get();
    if (!image) continue;
    if (image->SetFrame(0, std::min(state, image->GetRows() - 1))) continue;
    if (!image->IsTransparentAt(at.x - layer.offsetX, at.y - layer.offsetY)) return true;
  }
  return false;
}

}  // namespace

// A building shows its damage: one standing animation per damage state (0
// intact, 1 and 2 damaged, 3 broken), each staying in its own state, whose
// picture differs from the state before; its ground pad lies in a layer of
// its own under the whole footprint; its fire points lie on what stands of
// it, intact and broken; its tower points on its intact picture; its enter
// and exit points on free ground just before its footprint.
TEST_F(EntityArtTest, BuildingsCarryDamageStatesPadAndPoints) {
  constexpr i32 STATES = 4, ENTER = 1, EXIT = 2, FIRE = 4, TOWER = 7;
  const std::vector<std::string> files = EntityArtBuildingFiles();
  ASSERT_GE(files.size(), 4u);
  i32 towers = 0;
  RLEImagesInit(nullptr);
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    std::unique_ptr<TVXEntityDescFull> desc = ConvertAndLoad(file);
    ASSERT_NE(desc, nullptr);
    ASSERT_EQ(desc->stateCount, STATES);
    std::vector<u16> before;
    for (i32 s = 0; s < STATES; ++s) {
      SCOPED_TRACE(s);
      ASSERT_TRUE(desc->anims[static_cast<size_t>(s)].present);
      const TVXEntityAnim* stand = desc->animRecords[static_cast<size_t>(s)].get();
      ASSERT_NE(stand, nullptr);
      EXPECT_EQ(stand->startState, s);
      EXPECT_EQ(stand->endState, s);
      EXPECT_GT(desc->anims[static_cast<size_t>(s)].duration, 0u);
      const std::vector<u16> shown = EntityArtStatePixels(*desc, s);
      EXPECT_NE(shown, before) << "the state looks as the one before";
      before = shown;
    }
    EXPECT_FALSE(desc->anims[STATES].present) << "one standing animation per state, no more";

    // The pad: one layer of its own, drawn under every footprint cell.
    i32 pads = 0;
    for (i32 i = 0; i < desc->layerCount; ++i) {
      const TVXEntityLayer& layer = desc->layers[static_cast<size_t>(i)];
      if (layer.z != ENTITY_ART_PAD_Z) continue;
      ++pads;
      CVXImage* pad = desc->images[static_cast<size_t>(layer.image)].get();
      ASSERT_NE(pad, nullptr);
      ASSERT_EQ(pad->SetFrame(0, 0), nullptr);
      for (i32 ey = 8; ey < 2048; ey += 16) {
        for (i32 ex = 8; ex < 2048; ex += 16) {
          if (!desc->IsPassCellSet(ex, ey)) continue;
          const i32 sx = ex - 1016 - layer.offsetX, sy = (1032 - ey) * 181 / 256 - layer.offsetY;
          EXPECT_FALSE(pad->IsTransparentAt(sx, sy)) << "cell " << ex << "," << ey;
        }
      }
    }
    EXPECT_EQ(pads, 1);

    TPoint points[TVXEntityDescFull::POINT_SLOTS];
    const u32 fires = desc->GetPoints(FIRE, points, TVXEntityDescFull::POINT_SLOTS);
    EXPECT_GE(fires, 2u);
    for (u32 i = 0; i < fires; ++i) {
      EXPECT_TRUE(EntityArtStateCovers(*desc, 0, points[i])) << "fire point " << i << " off the intact building";
      EXPECT_TRUE(EntityArtStateCovers(*desc, STATES - 1, points[i])) << "fire point " << i << " off the ruin";
    }
    // The wall sets' kind 7 are their segments' ends (map offsets, where the
    // next tower stands), no tower tops.
    const bool wallSet = file.find("Buildings/Walls/") != std::string::npos;
    const u32 tops = wallSet ? 0 : desc->GetPoints(TOWER, points, TVXEntityDescFull::POINT_SLOTS);
    towers += tops > 0;
    for (u32 i = 0; i < tops; ++i) {
      EXPECT_TRUE(EntityArtStateCovers(*desc, 0, points[i])) << "tower point " << i;
    }

    // Enter and exit points: outside the footprint, within a cell and a
    // half of it, before its front (screen offsets on flat ground).
    const TRect foot = desc->GetBounds();
    ASSERT_FALSE(foot.IsEmpty());
    for (const i32 kind : {ENTER, EXIT}) {
      const u32 n = desc->GetPoints(kind, points, TVXEntityDescFull::POINT_SLOTS);
      EXPECT_GE(n, 1u) << "kind " << kind;
      for (u32 i = 0; i < n; ++i) {
        const i32 mx = points[i].x, my = points[i].y * 256 / 181;
        SCOPED_TRACE(testing::Message() << "kind " << kind << " at " << mx << "," << my);
        EXPECT_FALSE(desc->IsPassCellSet(mx + 1016, 1032 - my));
        EXPECT_GT(my, foot.bottom);
        EXPECT_LE(my, foot.bottom + 48);
        EXPECT_GE(mx, foot.left - 16);
        EXPECT_LE(mx, foot.right + 16);
      }
    }
  }
  EXPECT_GE(towers, 2) << "the towers and the halls' palace shoot from their tops";
  RLEImagesShutdown();
}

// Flames and smoke each burn in three strengths, animations 0 (small), 1
// and 2 (big), each a run of pictures from and back to the one state, the
// stronger drawing more than the weaker.
TEST_F(EntityArtTest, FireAndSmokeBurnInThreeStrengths) {
  for (const char* file : {"MapObjects/Fire/Fire.ent.xml", "MapObjects/Fire/Smoke.ent.xml"}) {
    SCOPED_TRACE(file);
    std::unique_ptr<TVXEntityDescFull> desc = ConvertAndLoad(file);
    ASSERT_NE(desc, nullptr);
    i64 weaker = 0;
    for (i32 a = 0; a < 3; ++a) {
      SCOPED_TRACE(a);
      ASSERT_TRUE(desc->anims[static_cast<size_t>(a)].present);
      const TVXEntityAnim& anim = *desc->animRecords[static_cast<size_t>(a)];
      EXPECT_EQ(anim.startState, 0);
      EXPECT_EQ(anim.endState, 0);
      EXPECT_GT(anim.duration, 0);
      ASSERT_NE(anim.replaceImage[0], -1);
      CVXImage* picture = desc->images[static_cast<size_t>(anim.replaceImage[0])].get();
      ASSERT_NE(picture, nullptr);
      ASSERT_EQ(picture->GetRows(), anim.frames - 2);
      i64 drawn = 0;
      for (i32 row = 0; row < picture->GetRows(); ++row) {
        ASSERT_EQ(picture->SetFrame(0, row), nullptr);
        const TRect r = picture->GetFrameRect();
        EXPECT_FALSE(r.IsEmpty()) << "row " << row;
        for (i32 y = r.top; y < r.bottom; ++y) {
          for (i32 x = r.left; x < r.right; ++x) drawn += !picture->IsTransparentAt(x, y);
        }
      }
      EXPECT_GT(drawn, weaker);
      weaker = drawn;
    }
    EXPECT_FALSE(desc->anims[3].present);
  }
}

namespace {

// A building of the sample map: its class's entity file and its place.
struct TEntityArtPlaced {
  std::string entity;
  TPoint pos;
  bool inTown = false;
};

// The entity file a shipped class names, empty when none.
std::string EntityArtClassEntity(const std::string& className) {
  const std::string text =
      gfxtest::ReadFileBytes(SourceDir() + "/content/packs/data/data/classes/" + className + ".sc.xml");
  const size_t at = text.find("entity=\"");
  if (at == std::string::npos) return {};
  const size_t from = at + 8;
  return text.substr(from, text.find('"', from) - from);
}

// The value of an attribute of the element that starts at 'from'.
i32 EntityArtAttribute(const std::string& text, size_t from, const char* name) {
  const std::string key = std::string("\t") + name + "=\"";
  const size_t at = text.find(key, from);
  return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + key.size());
}

}  // namespace

// In the sample map every enter and exit point of the towns' buildings lies
// on ground units may stand on: not blocked by the terrain, and outside every
// building's footprint, its own and its neighbours'.
TEST_F(EntityArtTest, SampleTownsOpenOntoFreeGround) {
  const std::string folder = SourceDir() + "/content/packs/maps/maps/sample/";
  const std::string objects = gfxtest::ReadFileBytes(folder + "map.obj.xml");
  const std::string pass = gfxtest::ReadFileBytes(folder + "terrain.pass.grid");
  ASSERT_GT(pass.size(), 20u);
  const i32 passRow = static_cast<i32>(static_cast<u8>(pass[12]) | static_cast<u8>(pass[13]) << 8) / 16;
  const auto blocked = [&](TPoint p) {
    const size_t bit = static_cast<size_t>(p.y / 16) * static_cast<size_t>(passRow) + static_cast<size_t>(p.x / 16);
    return (static_cast<u8>(pass[20 + bit / 8]) >> (bit % 8)) & 1;
  };
  std::map<std::string, std::unique_ptr<TVXEntityDescFull>> entities;
  std::vector<TEntityArtPlaced> buildings;
  for (size_t at = objects.find("<scriptobj"); at != std::string::npos; at = objects.find("<scriptobj", at + 1)) {
    const size_t from = objects.find("class=\"", at) + 7;
    const std::string entity = EntityArtClassEntity(objects.substr(from, objects.find('"', from) - from));
    if (!entity.starts_with("Buildings/")) continue;
    if (!entities.count(entity)) entities[entity] = ConvertAndLoad(entity);
    ASSERT_NE(entities[entity], nullptr) << entity;
    buildings.push_back({entity, {EntityArtAttribute(objects, at, "x"), EntityArtAttribute(objects, at, "y")},
                         at > objects.find("<settlement")});
  }
  const auto inFootprint = [&](TPoint p) {
    for (const TEntityArtPlaced& b : buildings) {
      const i32 ex = p.x - b.pos.x + 1016, ey = 1032 - (p.y - b.pos.y);
      if (ex >= 0 && ey >= 0 && ex < 2048 && ey < 2048 && entities[b.entity]->IsPassCellSet(ex, ey)) return true;
    }
    return false;
  };
  i32 doors = 0, towns = 0, slipDoors = 0;
  for (const TEntityArtPlaced& b : buildings) {
    if (!b.inTown) continue;
    ++towns;
    // The shipyard's door at the foot of its slip lies on the shore's closed
    // edge (its ships come and go by the water beside it); its others open
    // onto the land.
    const bool shipyard = b.entity == "Buildings/Common/Shipyard/Shipyard.ent.xml";
    TPoint points[TVXEntityDescFull::POINT_SLOTS];
    for (const i32 kind : {1, 2}) {
      const u32 n = entities[b.entity]->GetPoints(kind, points, TVXEntityDescFull::POINT_SLOTS);
      for (u32 i = 0; i < n; ++i, ++doors) {
        const TPoint p{b.pos.x + points[i].x, b.pos.y + points[i].y * 256 / 181};
        SCOPED_TRACE(testing::Message() << b.entity << " at " << b.pos.x << "," << b.pos.y << ": kind " << kind
                                        << " point " << p.x << "," << p.y);
        if (shipyard && blocked(p)) {
          ++slipDoors;
        } else {
          EXPECT_FALSE(blocked(p));
        }
        EXPECT_FALSE(inFootprint(p));
      }
    }
  }
  // Two towns of a hall, four houses, a barracks, six stretches of wall, a
  // gate and a tavern, a village of a granary and three cottages, a camp of a
  // hall and four tents, a hill fort of a tower and three huts, two
  // outposts, two teleports and a sacred site, the harbour town of a
  // shipyard and three huts, and the Gauls' village of a granary and two
  // cottages.
  EXPECT_EQ(towns, 53);
  EXPECT_EQ(doors, 4 * towns);
  EXPECT_EQ(slipDoors, 1);
}

namespace {

// The entities the build draws, by the paths and animation numbers the
// classes name them by.
struct TDrawnEntity {
  const char* path;
  const char* type;
  bool playerColour;
  std::vector<i32> anims;
};

const std::vector<TDrawnEntity>& DrawnEntities() {
  static const std::vector<TDrawnEntity> table = {
      {"Units/Ships/ShipL/ShipL.ent.xml", "unit", true, {0, 1, 4, 8, 12, 16}},
      {"Units/Ships/ShipS/ShipS.ent.xml", "unit", false, {0, 1, 8, 16}},
      {"Units/Wagons/OxCart/OxCart.ent.xml", "unit", true, {0, 1, 8}},
      {"Units/Wagons/Mule/Mule.ent.xml", "unit", true, {0, 1, 8}},
      {"Units/Gaul/Druid/Druid.ent.xml", "unit", true, {0, 1, 4, 8, 9, 12}},
      {"Units/Rome/Druid/Druid.ent.xml", "unit", true, {0, 1, 4, 8, 9, 12}},
      {"Units/Carthage/Druid/Druid.ent.xml", "unit", true, {0, 1, 4, 8, 9, 12}},
      {"Units/Iberia/Druid/Druid.ent.xml", "unit", true, {0, 1, 4, 8, 9, 12}},
      {"Units/Animals/Crow/Crow.ent.xml", "unit", false, {0, 1, 8, 12, 20, 21, 22}},
      {"Units/Spirits/Ghost/Ghost.ent.xml", "unit", false, {0, 1, 4, 8}},
      {"Buildings/Common/Shipyard/Shipyard.ent.xml", "building", true, {0, 1, 2, 3}},
      {"Buildings/Common/Shipyard/CoastShipyard.ent.xml", "building", true, {0, 1, 2, 3}},
      {"MapObjects/Sacred/SacredCircle/SacredCircle.ent.xml", "building", false, {0, 1}},
      {"MapObjects/Ruins/HauntedRuin/HauntedRuin.ent.xml", "building", false, {0}},
  };
  // The wall sets: a tower, the walls of both directions and the gate, each
  // with two descriptions over one picture.
  static const std::vector<TDrawnEntity> withWalls = [] {
    static std::vector<std::string> paths;
    for (const char* set : {"GaulPalisade", "RomanWall"}) {
      for (const auto& [folder, names] : std::vector<std::pair<const char*, std::vector<const char*>>>{
               {"Tower", {"TowerN", "TowerS"}}, {"WallEW", {"WallN", "WallS"}},
               {"WallNS", {"WallW", "WallE"}}, {"Gate", {"GateN", "GateS"}}}) {
        for (const char* name : names) {
          paths.push_back(std::string("Buildings/Walls/") + set + "/" + set + folder + "/" + set + name + ".ent.xml");
        }
      }
    }
    std::vector<TDrawnEntity> rows = table;
    for (const std::string& path : paths) rows.push_back({path.c_str(), "building", true, {0, 1, 2, 3}});
    return rows;
  }();
  return withWalls;
}

// The image an animation shows on a layer, or null.
CVXImage* EntityArtAnimImage(TVXEntityDescFull& desc, const TVXEntityAnim& anim, i32 layer) {
  const i32 index = anim.replaceImage[static_cast<size_t>(layer)];
  return index < 0 ? nullptr : desc.images[static_cast<size_t>(index)].get();
}

// One layer of a visible drawn alone over a middle grey, as 16-bit pixels.
std::vector<u16> EntityArtLayerPixels(CVXVisibleEntity& visible, i32 layer, i32 w, i32 h) {
  return EntityArtDrawnPixels(visible, {layer}, w, h, 0x4210);
}

}  // namespace

// The build draws exactly the entities of the table. Each converts, loads
// with every image, writes back to its own bytes; each animation the game
// plays is there and shows a picture in every direction at every frame;
// units die into a lying state of their last picture; the blows and casts
// land inside their animations.
TEST_F(EntityArtTest, DrawnUnitKindsCarryTheirAnimations) {
  std::vector<std::string> expected;
  for (const TDrawnEntity& row : DrawnEntities()) expected.push_back(row.path);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(EntityFiles(GENERATED), expected);
  for (const TDrawnEntity& row : DrawnEntities()) {
    SCOPED_TRACE(row.path);
    std::unique_ptr<TVXEntityDescFull> desc = ConvertAndLoad(row.path);
    ASSERT_NE(desc, nullptr);
    for (size_t i = 0; i < desc->imageFiles.size(); ++i) {
      if (!desc->imageFiles[i].file.empty()) {
        EXPECT_NE(desc->images[i], nullptr) << desc->imageFiles[i].file;
      }
    }
    ASSERT_EQ(desc->Save("copy.ent.xml"), nullptr);
    EXPECT_EQ(gfxtest::ReadFileBytes("copy.ent.xml"), gfxtest::ReadFileBytes(GENERATED + "/" + row.path));
    EXPECT_EQ(desc->type, row.type);
    EXPECT_FALSE(desc->bounds.IsEmpty());
    EXPECT_GE(desc->layers[0].z, COVER_LAYER_Z);
    ASSERT_NE(desc->images[0], nullptr);
    EXPECT_EQ(desc->images[0]->GetDrawMode() == DRAW_PLAYER_COLOR, row.playerColour);
    const bool unit = std::string(row.type) == "unit";
    EXPECT_EQ(desc->variations, unit ? 8 : 1);
    EXPECT_EQ(desc->passGrid == nullptr, unit) << "units block nothing, buildings their footprint";
    if (!unit) continue;
    for (const i32 a : row.anims) {
      SCOPED_TRACE(testing::Message() << "animation " << a);
      ASSERT_TRUE(desc->anims[static_cast<size_t>(a)].present);
      const TVXEntityAnim& anim = *desc->animRecords[static_cast<size_t>(a)];
      EXPECT_GT(anim.duration, 0);
      for (i32 layer = 0; layer < desc->layerCount; ++layer) {
        CVXImage* image = EntityArtAnimImage(*desc, anim, layer);
        ASSERT_NE(image, nullptr) << "layer " << layer;
        // A picture per frame, or one still picture (the crow's shadow on the ground).
        if (image->GetRows() > 1) {
          ASSERT_GE(image->GetRows(), anim.frames - 2);
        }
        for (i32 c = 0; c < desc->variations && c < image->GetColumns(); ++c) {
          for (i32 r = 0; r < std::min(image->GetRows(), anim.frames); ++r) {
            ASSERT_EQ(image->SetFrame(c, r), nullptr);
            EXPECT_FALSE(image->GetFrameRect().IsEmpty()) << "layer " << layer << " column " << c << " row " << r;
          }
        }
      }
      if (a == 4) {
        EXPECT_GT(desc->anims[4].actionTime, 0u);
        EXPECT_LT(desc->anims[4].actionTime, desc->anims[4].duration);
        // Where the shots or the healing leave, one point per direction: on
        // the picture of that direction at the moment they leave.
        TPoint from[TVXEntityDescFull::POINT_SLOTS];
        const u32 n = desc->GetPoints(3, from, TVXEntityDescFull::POINT_SLOTS);
        if (n > 0) {
          ASSERT_EQ(n, static_cast<u32>(desc->variations));
          CVXImage* image = EntityArtAnimImage(*desc, anim, 0);
          const i32 blow = EntityArtRowAt(anim, static_cast<i32>(desc->anims[4].actionTime));
          for (i32 c = 0; c < desc->variations; ++c) {
            ASSERT_EQ(image->SetFrame(c, blow), nullptr);
            EXPECT_TRUE(EntityArtDrawnNear(*image, from[c].x - anim.replaceOffset[0].x, from[c].y - anim.replaceOffset[0].y))
                << "column " << c;
          }
        }
      }
      if (a == 8 || a == 9) {
        ASSERT_GE(anim.endState, 0);
        EXPECT_EQ(desc->states[static_cast<size_t>(anim.endState)].name, a == 8 ? "dead" : "dead2");
        const TVXEntityState& lying = desc->states[static_cast<size_t>(anim.endState)];
        if (lying.imageIdx >= 0) {
          EXPECT_EQ(lying.imageIdx, anim.replaceImage[0]);
          EXPECT_EQ(lying.imageRow, anim.frames - 3);
        }
      }
    }
  }
}

// A ship's launch: the game shows frames 1 .. count - 2 of animation 16 as
// the time runs over its duration, in one fixed column (the shipyard's slip
// runs south: column 0). Each of those frames is a picture of its own, the
// ship settling from the slip into the water, and the animation starts and
// ends standing.
TEST_F(EntityArtTest, ShipsSlideOffTheSlipThroughTheirLaunchFrames) {
  constexpr i32 LAUNCH = 16, STAND = 0;
  for (const char* file : {"Units/Ships/ShipL/ShipL.ent.xml", "Units/Ships/ShipS/ShipS.ent.xml"}) {
    SCOPED_TRACE(file);
    std::unique_ptr<TVXEntityDescFull> desc = ConvertAndLoad(file);
    ASSERT_NE(desc, nullptr);
    ASSERT_TRUE(desc->anims[LAUNCH].present);
    const TVXEntityAnim& launch = *desc->animRecords[LAUNCH];
    EXPECT_EQ(launch.startState, STAND);
    EXPECT_EQ(launch.endState, STAND);
    CVXImage* image = EntityArtAnimImage(*desc, launch, 0);
    ASSERT_NE(image, nullptr);
    std::set<i32> shown;
    for (i32 e = 0; e < launch.duration; e += 10) {
      const i32 frame = e * (launch.frames - 2) / launch.duration + 1;
      ASSERT_GE(frame, 1);
      ASSERT_LE(frame, launch.frames - 2);
      shown.insert(frame);
    }
    EXPECT_EQ(static_cast<i32>(shown.size()), launch.frames - 2);
    std::string before;
    for (const i32 frame : shown) {
      ASSERT_EQ(image->SetFrame(0, frame - 1), nullptr);
      const TRect r = image->GetFrameRect();
      std::string picture = std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) +
                            "," + std::to_string(r.bottom) + ":";
      for (i32 y = r.top; y <= r.bottom; ++y) {
        for (i32 x = r.left; x <= r.right; ++x) picture += image->IsTransparentAt(x, y) ? '.' : '#';
      }
      EXPECT_NE(picture, before) << "frame " << frame << " shows the frame before";
      before = picture;
    }
  }
}

// The crow's body is layer 0 at the standing depth, which the game raises by
// the bird's height; its shadow is layer 1 at a depth the game leaves on the
// ground, drawn in shadow mode. The states name no image, so each layer draws
// its own: raising the body moves its pixels and leaves the shadow where it was.
TEST_F(EntityArtTest, CrowBodyRisesOverItsGroundShadow) {
  std::unique_ptr<TVXEntityDescFull> desc = ConvertAndLoad("Units/Animals/Crow/Crow.ent.xml");
  ASSERT_NE(desc, nullptr);
  ASSERT_EQ(desc->layerCount, 2);
  EXPECT_EQ(desc->layers[0].z, 1000);
  EXPECT_NE(desc->layers[1].z, 1000);
  EXPECT_NE(desc->layers[1].z, 1050);
  EXPECT_LT(desc->layers[1].z, COVER_LAYER_Z);
  for (i32 s = 0; s < desc->stateCount; ++s) {
    EXPECT_LT(desc->states[static_cast<size_t>(s)].imageIdx, 0);
    EXPECT_EQ(desc->states[static_cast<size_t>(s)].animIdx, 0xFFFF);
  }
  // The flight loops from and to a flying state (its first and last frames
  // show that state), which the take-off ends in and the landing starts from.
  constexpr i32 FLY = 20, TAKE_OFF = 21, LAND = 22;
  ASSERT_TRUE(desc->anims[FLY].present && desc->anims[TAKE_OFF].present && desc->anims[LAND].present);
  const i32 flying = desc->animRecords[FLY]->startState;
  ASSERT_GE(flying, 0);
  EXPECT_EQ(desc->states[static_cast<size_t>(flying)].name, "fly");
  EXPECT_EQ(desc->animRecords[FLY]->endState, flying);
  EXPECT_EQ(desc->animRecords[TAKE_OFF]->endState, flying);
  EXPECT_EQ(desc->animRecords[LAND]->startState, flying);
  EXPECT_EQ(desc->animRecords[LAND]->endState, 0);
  for (const auto& anim : desc->animRecords) {
    if (!anim) continue;
    SCOPED_TRACE(anim->name);
    CVXImage* body = EntityArtAnimImage(*desc, *anim, 0);
    CVXImage* shadow = EntityArtAnimImage(*desc, *anim, 1);
    ASSERT_NE(body, nullptr);
    ASSERT_NE(shadow, nullptr);
    EXPECT_NE(body->GetDrawMode(), DRAW_SHADOW);
    EXPECT_EQ(shadow->GetDrawMode(), DRAW_SHADOW);
  }

  RLEImagesInit(nullptr);
  constexpr i32 W = 96, H = 120, RISE = 40;
  const TPoint foot{W / 2, H - 30};
  CVXVisibleEntity visible(desc.get(), nullptr);
  visible.SetState(0, 3, &foot);
  const std::vector<u16> body = EntityArtLayerPixels(visible, 0, W, H);
  const std::vector<u16> shadow = EntityArtLayerPixels(visible, 1, W, H);
  visible.SetLayerOffset(0, 0, -RISE);
  const std::vector<u16> raised = EntityArtLayerPixels(visible, 0, W, H);
  EXPECT_EQ(EntityArtLayerPixels(visible, 1, W, H), shadow);
  i32 drawn = 0, darker = 0;
  for (i32 y = 0; y < H; ++y) {
    for (i32 x = 0; x < W; ++x) {
      const size_t at = static_cast<size_t>(y * W + x);
      drawn += body[at] != 0x4210;
      darker += shadow[at] != 0x4210 && (shadow[at] & 0x1F) < 0x10;
      if (y + RISE < H) {
        EXPECT_EQ(raised[at], body[at + static_cast<size_t>(RISE * W)]) << x << "," << y;
      }
    }
  }
  EXPECT_GT(drawn, 20);
  EXPECT_GT(darker, 10) << "the shadow darkens the ground under it";
  RLEImagesShutdown();
}

// The ghost is drawn in the clouds mode: every picture only lightens the
// ground under it (which shows through), never covers it with a colour darker
// than it was.
TEST_F(EntityArtTest, GhostLightensWhatLiesUnderIt) {
  std::unique_ptr<TVXEntityDescFull> desc = ConvertAndLoad("Units/Spirits/Ghost/Ghost.ent.xml");
  ASSERT_NE(desc, nullptr);
  RLEImagesInit(nullptr);
  constexpr i32 W = 96, H = 96;
  const TPoint foot{W / 2, H - 20};
  for (i32 column = 0; column < desc->variations; ++column) {
    CVXVisibleEntity visible(desc.get(), nullptr);
    visible.SetState(0, column, &foot);
    const std::vector<u16> shown = EntityArtLayerPixels(visible, 0, W, H);
    i32 lighter = 0, darker = 0;
    for (const u16 p : shown) {
      for (i32 shift : {0, 5, 10}) darker += ((p >> shift) & 0x1F) < 0x10;
      lighter += p != 0x4210;
    }
    EXPECT_EQ(darker, 0) << "column " << column;
    EXPECT_GT(lighter, 50) << "column " << column;
  }
  for (i32 i = 0; i < desc->imageCount; ++i) {
    if (desc->images[static_cast<size_t>(i)]) {
      EXPECT_EQ(desc->images[static_cast<size_t>(i)]->GetDrawMode(), DRAW_CLOUDS);
    }
  }
  RLEImagesShutdown();
}

// The shipyard launches to the south: its first point (type 3) is where a
// launched ship ends its slide, off the footprint and beyond the enter and
// exit points at the slip's foot, on the slip's line.
TEST_F(EntityArtTest, ShipyardLaunchesBeyondTheSlipsFoot) {
  constexpr i32 ENTER = 1, EXIT = 2, LAUNCH = 3;
  std::unique_ptr<TVXEntityDescFull> desc = ConvertAndLoad("Buildings/Common/Shipyard/Shipyard.ent.xml");
  ASSERT_NE(desc, nullptr);
  EXPECT_EQ(desc->points[0].type, LAUNCH);
  TPoint launch[TVXEntityDescFull::POINT_SLOTS];
  ASSERT_EQ(desc->GetPoints(LAUNCH, launch, TVXEntityDescFull::POINT_SLOTS), 1u);
  const i32 lx = launch[0].x, ly = launch[0].y * 256 / 181;
  EXPECT_FALSE(desc->IsPassCellSet(lx + 1016, 1032 - ly));
  TPoint points[TVXEntityDescFull::POINT_SLOTS];
  i32 onSlip = 0;
  for (const i32 kind : {ENTER, EXIT}) {
    const u32 n = desc->GetPoints(kind, points, TVXEntityDescFull::POINT_SLOTS);
    for (u32 i = 0; i < n; ++i) {
      EXPECT_GT(ly, points[i].y * 256 / 181 + 48) << "kind " << kind << " point " << i;
      onSlip += points[i].x == lx;
    }
  }
  EXPECT_GE(onSlip, 2) << "an enter and an exit point at the slip's foot";
}

// No drawn picture is cut off by the edges of its cell: every frame keeps a
// free pixel all round inside its cell (the cell's size read from the BMP
// source's header).
TEST_F(EntityArtTest, DrawnPicturesFitTheirCells) {
  for (const TDrawnEntity& row : DrawnEntities()) {
    SCOPED_TRACE(row.path);
    std::unique_ptr<TVXEntityDescFull> desc = ConvertAndLoad(row.path);
    ASSERT_NE(desc, nullptr);
    const std::string folder = std::filesystem::path(GENERATED + "/" + row.path).parent_path().string();
    for (size_t i = 0; i < desc->imageFiles.size(); ++i) {
      const TVXEntityImageFile& file = desc->imageFiles[i];
      if (file.file.empty()) continue;
      SCOPED_TRACE(file.file);
      const std::string bmp = gfxtest::ReadFileBytes(
          folder + "/" + file.file + (file.drawMode == DRAW_PLAYER_COLOR ? ".red.bmp" : ".bmp"));
      ASSERT_GE(bmp.size(), 26u);
      i32 size[2];
      std::memcpy(size, bmp.data() + 18, sizeof(size));
      const i32 cellW = size[0] / file.columns, cellH = std::abs(size[1]) / file.rows;
      CVXImage* image = desc->images[i].get();
      ASSERT_NE(image, nullptr);
      for (i32 r = 0; r < image->GetRows(); ++r) {
        for (i32 c = 0; c < image->GetColumns(); ++c) {
          ASSERT_EQ(image->SetFrame(c, r), nullptr);
          const TRect rect = image->GetFrameRect();
          if (rect.IsEmpty()) continue;
          EXPECT_TRUE(rect.left > 0 && rect.top > 0 && rect.right < cellW - 1 && rect.bottom < cellH - 1)
              << "column " << c << " row " << r << ": " << rect.left << "," << rect.top << " " << rect.right << ","
              << rect.bottom << " in " << cellW << " x " << cellH;
        }
      }
    }
  }
}
