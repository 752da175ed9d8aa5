// The object placing tool over a real editor session: after random placing
// actions (town halls, houses, unit blocks, cave pairs, chests, clicks where
// nothing may stand), saving and reopening the scenario gives back the
// objects, settlements, cave pairs, passability and map cells the editor
// held, and no preview; after every action the passability is what a
// recompute of the whole map gives. A save that fails keeps the old pack.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <ostream>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "editor/CVXEditGame.h"
#include "editor/tools/CVXObjPlaceTool.h"
#include "editor/tools/CVXObjectFeedback.h"
#include "editor/tools/CVXToolWnd.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/MapMemberWalk.h"
#include "engine/world/Passability.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXSettlement.h"
#include "game/buildings/CVXTeleport.h"
#include "game/objects/CVXScriptObj.h"
#include "game/shell/ShellServices.h"
#include "tests/editor/EditorSessionFixture.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/FailingFileService.h"

namespace {

namespace fs = std::filesystem;

// What the editor holds of a map, in an order that does not depend on
// handles or the order objects were made in.
struct TMapHeld {
  // class, x, y, owner, settlement id (-1 none), cave partner x and y
  std::vector<std::tuple<std::string, i32, i32, i32, i32, i32, i32>> objects;
  // id, owner, first building class, maximum population, buildings
  std::vector<std::tuple<i32, i32, std::string, i32, size_t>> settlements;
  // per 256-unit cell that holds anything: the cell's index and its objects' places
  std::vector<std::pair<size_t, std::vector<std::pair<i32, i32>>>> cells;
  std::vector<u8> passability;
  bool operator==(const TMapHeld&) const = default;
};

void PrintTo(const TMapHeld& held, std::ostream* out) {
  *out << held.objects.size() << " objects (";
  for (const auto& [cls, x, y, player, settlement, px, py] : held.objects) {
    *out << cls << " " << x << "," << y << " p" << player << " s" << settlement << "; ";
  }
  *out << ") " << held.settlements.size() << " settlements, " << held.cells.size() << " cells, "
       << std::count(held.passability.begin(), held.passability.end(), 1) << " blocked";
}

// What one holds and the other lacks, a few of each.
template <class T>
std::string Differences(const std::vector<T>& a, const std::vector<T>& b) {
  std::vector<T> onlyA, onlyB;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(onlyA));
  std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(onlyB));
  return std::to_string(onlyA.size()) + " only in the first, " + std::to_string(onlyB.size()) + " only in the second: " +
         ::testing::PrintToString(std::vector<T>(onlyA.begin(), onlyA.begin() + std::min<size_t>(onlyA.size(), 4))) +
         " / " + ::testing::PrintToString(std::vector<T>(onlyB.begin(), onlyB.begin() + std::min<size_t>(onlyB.size(), 4)));
}

void ExpectSameMap(const TMapHeld& a, const TMapHeld& b, const char* what) {
  SCOPED_TRACE(what);
  EXPECT_TRUE(a.objects == b.objects) << "objects: " << Differences(a.objects, b.objects);
  EXPECT_TRUE(a.settlements == b.settlements) << "settlements: " << Differences(a.settlements, b.settlements);
  EXPECT_TRUE(a.cells == b.cells) << "cells: " << Differences(a.cells, b.cells);
  size_t blockedInA = 0, blockedInB = 0, first = SIZE_MAX;
  for (size_t i = 0; i < std::min(a.passability.size(), b.passability.size()); ++i) {
    if (a.passability[i] == b.passability[i]) continue;
    (a.passability[i] ? blockedInA : blockedInB)++;
    first = std::min(first, i);
  }
  EXPECT_TRUE(a.passability == b.passability)
      << blockedInA << " cells blocked only in the first, " << blockedInB << " only in the second; the first at cell "
      << first;
}

TMapHeld HeldOf(CVXMap& map) {
  TMapHeld held;
  WalkMapMembersInRect(map, map.GetBounds(), ~0u, [&](CVXMapObj* object) {
    const CVXScriptClass* cls = object->GetScriptClass();
    auto* scriptObject = ObjectCast<CVXScriptObj>(object);
    auto* building = ObjectCast<CVXBuilding>(object);
    CVXSettlement* settlement = building ? building->GetSettlement() : nullptr;
    auto* cave = ObjectCast<CVXTeleport>(object);
    CVXTeleport* other = cave ? cave->GetDestinationTeleport() : nullptr;
    held.objects.emplace_back(cls ? cls->name : "", object->Pos.x, object->Pos.y,
                              scriptObject ? scriptObject->GetPlayerIndex() : -1, settlement ? settlement->id : -1,
                              other ? other->Pos.x : -1, other ? other->Pos.y : -1);
    return true;
  });
  std::sort(held.objects.begin(), held.objects.end());
  for (const auto& slot : map.GetSettlements()) {
    const auto* s = ObjectCast<CVXSettlement>(slot.get());
    if (!s || s->buildingList.handles.empty()) continue;
    held.settlements.emplace_back(s->id, s->GetPlayerIndex(), s->classOfFirstBuilding, s->maxPopulation,
                                  s->buildingList.handles.size());
  }
  const i32 cellsX = (map.GetBounds().right >> MAP_CELL_SHIFT) + 1;
  for (i32 cy = 0; cy <= map.GetBounds().bottom >> MAP_CELL_SHIFT; ++cy) {
    for (i32 cx = 0; cx < cellsX; ++cx) {
      std::vector<std::pair<i32, i32>> places;
      const TRect cell{cx << MAP_CELL_SHIFT, cy << MAP_CELL_SHIFT, ((cx + 1) << MAP_CELL_SHIFT) - 1,
                       ((cy + 1) << MAP_CELL_SHIFT) - 1};
      WalkMapMembersInRect(map, cell, ~0u, [&](CVXMapObj* object) {
        if (map.GetCellAt(object->Pos) == map.GetCellAt({cell.left, cell.top})) places.emplace_back(object->Pos.x, object->Pos.y);
        return true;
      });
      std::sort(places.begin(), places.end());
      if (!places.empty()) held.cells.emplace_back(static_cast<size_t>(cy) * cellsX + cx, places);
    }
  }
  for (i32 y = 0; y <= map.GetBounds().bottom; y += 16) {
    for (i32 x = 0; x <= map.GetBounds().right; x += 16) held.passability.push_back(map.IsPassBlocked(x, y) ? 1 : 0);
  }
  return held;
}

class PlaceToolSessionTest : public CEditorSessionFixture {
 protected:
  void SetUp() override {
    CEditorSessionFixture::SetUp();
    // As the program runs the editor: placements count units only.
    worldMode = std::make_unique<TServiceRegistration<IVXWorldMode>>(g_WorldMode, ShellWorldMode());
  }
  void TearDown() override {
    SetCurrentTool(nullptr, nullptr);
    g_PlaceToolShared = TPlaceToolShared{};
    CEditorSessionFixture::TearDown();
    worldMode.reset();
  }

  CVXObjPlaceTool* Use(const char* className) {
    CVXScriptClass* cls = g_SCRegistry ? g_SCRegistry->FindClass(className) : nullptr;
    EXPECT_NE(cls, nullptr) << className;
    if (!cls) return nullptr;
    auto* tool = new CVXObjPlaceTool(*cls);
    SetCurrentTool(nullptr, tool);
    tool->Activate();
    return tool;
  }

  // Random placing actions on the open map with the synchronised-free test
  // generator: a click or a drag of a random class at random places.
  void PlaceAtRandom(u32 seed, i32 actions, const std::function<void(i32)>& afterEach = {}) {
    std::mt19937 random(seed);
    const char* const placed[] = {"RomanHall", "GaulHall", "RomanHouse", "GaulHouse", "RomanLegionary",
                                  "GaulAxeman", "Teleport", "Cave", "DefItemHolder", "Sheep"};
    CVXMap& map = *game->GetMap();
    const TRect b = map.GetBounds();
    std::uniform_int_distribution<i32> x(b.left - 200, b.right + 200), y(b.top - 200, b.bottom + 200);
    std::uniform_int_distribution<i32> near(-400, 400), pick(0, static_cast<i32>(std::size(placed)) - 1);
    std::uniform_int_distribution<i32> spacing(-60, 60), player(0, 7);
    CVXObjPlaceTool* tool = nullptr;
    TPoint last{(b.left + b.right) / 2, (b.top + b.bottom) / 2};
    for (i32 n = 0; n < actions; ++n) {
      // Now and then another class, owner or spacing.
      if (!tool || random() % 4 == 0) tool = Use(placed[pick(random)]);
      if (!tool) return;
      if (random() % 5 == 0) g_EditorPlayer = player(random);
      if (random() % 5 == 0) g_PlaceToolShared.spacingX = spacing(random), g_PlaceToolShared.spacingY = spacing(random);
      // Half of the places near the last one, where settlements are.
      const TPoint at = random() % 2 ? TPoint{last.x + near(random), last.y + near(random)} : TPoint{x(random), y(random)};
      const TPoint s = CVXVisibleManager::MapToScreen(at.x, at.y);
      tool->OnMouseMove(s.x, s.y);
      tool->OnLeftDown(s.x, s.y);
      if (random() % 3 == 0) {
        const TPoint to = CVXVisibleManager::MapToScreen(at.x + near(random), at.y + near(random));
        tool->OnLeftDrag(to.x, to.y);
        tool->OnLeftUp(to.x, to.y);
      } else {
        tool->OnLeftUp(s.x, s.y);
      }
      if (at.IsInRect(b)) last = at;
      if (afterEach) afterEach(n);
    }
  }

  std::unique_ptr<TServiceRegistration<IVXWorldMode>> worldMode;
};

TEST_F(PlaceToolSessionTest, SavingAndReopeningGivesBackWhatRandomPlacingMade) {
  ASSERT_EQ(Open("scenarios/test"), nullptr);
  ASSERT_NE(game->GetMap(), nullptr);
  const TMapHeld empty = HeldOf(*game->GetMap());
  PlaceAtRandom(20261218, 300);
  SetCurrentTool(nullptr, nullptr);
  const TMapHeld held = HeldOf(*game->GetMap());
  ASSERT_GT(held.objects.size(), empty.objects.size()) << "the random actions placed nothing";
  EXPECT_GT(held.settlements.size(), empty.settlements.size());

  // A block laid out and not yet placed while the save runs: it is not
  // saved, and it is back afterwards.
  CVXObjPlaceTool* tool = Use("RomanLegionary");
  const TPoint s = CVXVisibleManager::MapToScreen(1000, 1000), t = CVXVisibleManager::MapToScreen(1300, 1200);
  tool->OnMouseMove(s.x, s.y);
  tool->OnLeftDown(s.x, s.y);
  tool->OnLeftDrag(t.x, t.y);
  const size_t block = tool->GetBlock().size();
  ASSERT_GT(block, 1u);
  const TMapHeld withBlock = HeldOf(*game->GetMap());
  ASSERT_EQ(game->Save("scenarios/test"), nullptr);
  EXPECT_EQ(tool->GetBlock().size(), block);
  ASSERT_NE(tool->GetPreview(), nullptr);
  // A save recomputes the whole map's passability before it writes: what
  // the editor holds afterwards is what the file must give back.
  TMapHeld afterSave = HeldOf(*game->GetMap());
  afterSave.passability = withBlock.passability;
  ExpectSameMap(afterSave, withBlock, "the block back after the save");
  SetCurrentTool(nullptr, nullptr);
  const TMapHeld saved = HeldOf(*game->GetMap());
  EXPECT_EQ(saved.objects, held.objects);
  EXPECT_EQ(saved.settlements, held.settlements);
  EXPECT_EQ(saved.cells, held.cells);

  Close();
  ASSERT_EQ(Open("scenarios/test"), nullptr);
  ExpectSameMap(HeldOf(*game->GetMap()), saved, "reopened");
}

TEST_F(PlaceToolSessionTest, AFailedSaveKeepsTheOldPackAndThePlacedObjects) {
  CFailingFileService* disk = FailingCopy("full");
  ASSERT_NE(disk, nullptr);
  const std::string before = EditorFileBytes("full/game.bfzp");
  ASSERT_EQ(Open("full/game"), nullptr);
  PlaceAtRandom(7, 60);
  CVXObjPlaceTool* tool = Use("GaulAxeman");
  const TPoint s = CVXVisibleManager::MapToScreen(900, 900);
  tool->OnMouseMove(s.x, s.y);
  const TMapHeld held = HeldOf(*game->GetMap());
  disk->SetBudget(before.size() / 2);
  EXPECT_NE(game->Save("full/game"), nullptr);
  EXPECT_EQ(EditorFileBytes("full/game.bfzp"), before);
  // The preview is back and the map is as it was.
  ASSERT_NE(tool->GetPreview(), nullptr);
  // (The save recomputed the passability before it failed.)
  TMapHeld after = HeldOf(*game->GetMap());
  after.passability = held.passability;
  ExpectSameMap(after, held, "after the failed save");
  disk->SetBudget(CFailingFileService::UNLIMITED);
}

}  // namespace

namespace {

// A class naming a settlement layout brings the layout where it is placed:
// its settlement and buildings come, the preview stays the preview.
TEST_F(PlaceToolSessionTest, AClassNamingALayoutImportsItWhereItIsPlaced) {
  // The settlements pack the build makes, where the session looks for it.
  fs::create_directories("Packs");
  fs::copy_file(fs::path(BinaryDir()) / "run/Packs/RandomMapSettlements.bfzp", "Packs/RandomMapSettlements.bfzp",
                fs::copy_options::overwrite_existing);
  ASSERT_EQ(Open("scenarios/test"), nullptr);
  ASSERT_NE(g_EditorSettlementLayouts, nullptr) << "the session holds the settlement layouts";
  CVXMap& map = *game->GetMap();
  const TMapHeld before = HeldOf(map);
  g_EditorPlayer = 2;
  CVXObjPlaceTool* tool = Use("GShipyard");
  ASSERT_NE(tool, nullptr);
  const TPoint at{2048, 2048};
  const TPoint s = CVXVisibleManager::MapToScreen(at.x, at.y);
  tool->OnMouseMove(s.x, s.y);
  CVXMapObj* preview = tool->GetPreview();
  ASSERT_NE(preview, nullptr);
  ASSERT_TRUE(tool->IsPlacementValid(*preview)) << tool->GetFeedback().GetMessage();
  tool->OnLeftDown(s.x, s.y);
  tool->OnLeftUp(s.x, s.y);
  EXPECT_EQ(tool->GetPreview(), preview);
  EXPECT_TRUE(tool->GetFeedback().IsShown(*preview));
  SetCurrentTool(nullptr, nullptr);
  const TMapHeld after = HeldOf(map);
  ASSERT_EQ(after.settlements.size(), before.settlements.size() + 1);
  EXPECT_GT(after.objects.size(), before.objects.size()) << "the layout's buildings (the preview is gone)";
  // The new settlement is the editor player's and holds the layout's buildings.
  std::vector<std::tuple<i32, i32, std::string, i32, size_t>> added;
  std::set_difference(after.settlements.begin(), after.settlements.end(), before.settlements.begin(),
                      before.settlements.end(), std::back_inserter(added));
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(std::get<1>(added[0]), 2);
  EXPECT_GT(std::get<4>(added[0]), 0u);
}

}  // namespace

namespace {

// On the scenario's 4096-unit map a shipyard may stand from 1024 to 3071 on
// either axis: 1024 units of map on every side.
TEST_F(PlaceToolSessionTest, AShipyardNeedsAThousandAndTwentyFourUnitsOfMapOnEverySide) {
  ASSERT_EQ(Open("scenarios/test"), nullptr);
  ASSERT_EQ(game->GetMap()->GetBounds().right, 4095);
  CVXObjPlaceTool* tool = Use("Shipyard");
  ASSERT_NE(tool, nullptr);
  const struct {
    TPoint at;
    bool valid;
  } cases[] = {
      {{1024, 2048}, true}, {{1023, 2048}, false}, {{3071, 2048}, true}, {{3072, 2048}, false},
      {{2048, 1024}, true}, {{2048, 1023}, false}, {{2048, 3071}, true}, {{2048, 3072}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::pair{c.at.x, c.at.y}));
    CVXMapObj* yard = EditorCreateObject(c.at, tool->GetClass(), 0);
    ASSERT_NE(yard, nullptr);
    EXPECT_EQ(tool->IsPlacementValid(*yard), c.valid) << tool->GetFeedback().GetMessage();
    EditorDeleteObject(yard);
  }
}

// Where the editor's passability and a recompute of the whole map part, with
// the placing tool's previews off the map as a save takes them (deleting each
// recomputes its ground): the first few cells and which side blocks them.
std::string PassabilityAgainstWholeMap(CVXMap& map) {
  auto* placing = ObjectCast<CVXObjPlaceTool>(g_CurrentToolWnd);
  if (placing) placing->StashPreviews();
  const std::vector<u8> held = HeldOf(map).passability;
  RecalcPassabilityRect(map, map.GetBounds());
  const std::vector<u8> whole = HeldOf(map).passability;
  if (placing) placing->RestorePreviews();
  std::string parts;
  const size_t row = static_cast<size_t>(map.GetBounds().right / 16) + 1;
  for (size_t i = 0, shown = 0; i < held.size() && shown < 4; ++i) {
    if (held[i] == whole[i]) continue;
    parts += " " + std::to_string(i % row * 16) + "," + std::to_string(i / row * 16) +
             (held[i] ? " blocked only in the editor;" : " blocked only by the whole map;");
    ++shown;
  }
  return parts;
}

// Previews refused beside a placed house are deleted, each recomputing its
// ground over cells the house blocks too: the house's cells stay blocked.
TEST_F(PlaceToolSessionTest, RefusedPreviewsDeletedBesideAHouseLeaveTheHousesGround) {
  ASSERT_EQ(Open("scenarios/test"), nullptr);
  CVXMap& map = *game->GetMap();
  RecalcPassabilityRect(map, map.GetBounds());
  CVXObjPlaceTool* tool = nullptr;
  const auto click = [&](TPoint at) {
    const TPoint s = CVXVisibleManager::MapToScreen(at.x, at.y);
    tool->OnMouseMove(s.x, s.y);
    tool->OnLeftDown(s.x, s.y);
    tool->OnLeftUp(s.x, s.y);
  };
  // The houses standing on the map, the tool's preview not among them.
  const auto housesAt = [&] {
    std::vector<std::pair<i32, i32>> out;
    WalkMapMembersInRect(map, map.GetBounds(), ~0u, [&](CVXMapObj* object) {
      const CVXScriptClass* cls = object->GetScriptClass();
      if (cls && cls->name == "RomanHouse" && !IsFeedbackObject(*object)) out.emplace_back(object->Pos.x, object->Pos.y);
      return true;
    });
    return out;
  };
  // The town hall whose settlement the house joins.
  tool = Use("RomanHall");
  ASSERT_NE(tool, nullptr);
  click({3600, 848});
  SetCurrentTool(nullptr, nullptr);
  tool = Use("RomanHouse");
  ASSERT_NE(tool, nullptr);
  const TPoint house{3008, 736};
  click(house);
  SetCurrentTool(nullptr, nullptr);
  const std::vector<std::pair<i32, i32>> placed{{house.x, house.y}};
  ASSERT_EQ(housesAt(), placed);
  ASSERT_EQ(PassabilityAgainstWholeMap(map), "") << "after placing the house";
  tool = Use("RomanHouse");
  // Houses snap to 8 units: previews in every direction, on and off the
  // 16-unit lattice of the passability cells.
  for (i32 dy = -24; dy <= 24; dy += 8) {
    for (i32 dx = -24; dx <= 24; dx += 8) {
      click({house.x + dx, house.y + dy});
      ASSERT_EQ(housesAt(), placed) << "a house placed at offset " << dx << "," << dy;
      EXPECT_EQ(PassabilityAgainstWholeMap(map), "") << "after a preview refused at offset " << dx << "," << dy;
    }
  }
}

// After every random placing action, refused ones among them, the editor's
// passability is what a recompute of the whole map gives.
TEST_F(PlaceToolSessionTest, EveryPlacingActionLeavesThePassabilityOfAWholeMapRecompute) {
  ASSERT_EQ(Open("scenarios/test"), nullptr);
  CVXMap& map = *game->GetMap();
  RecalcPassabilityRect(map, map.GetBounds());
  std::string first;
  PlaceAtRandom(20261218, 300, [&](i32 n) {
    const std::string parts = PassabilityAgainstWholeMap(map);
    if (first.empty() && !parts.empty()) first = "action " + std::to_string(n) + ":" + parts;
  });
  EXPECT_EQ(first, "");
}

}  // namespace
