// Items held by objects, with the real items: a carrier and a holder whose
// items run their scripts save and load to the same bytes, and a death drops
// the important items into one chest. ZV_WRITE_CORPUS=1 writes the seeds of
// the saved-holders fuzz target (fuzz_heldsave).
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/world/Passability.h"
#include "engine/world/TerrainGrids.h"
#include "engine/world/WorldLoadState.h"
#include "game/buildings/CVXHolder.h"
#include "game/buildings/CVXSettlement.h"
#include "game/objects/CVXUnit.h"
#include "game/buildings/CVXItem.h"
#include "game/buildings/CVXItemsReader.h"
#include "game/objects/CVXItemHolder.h"
#include "tests/game/buildings/BldgFixture.h"
#include "tests/game/buildings/ItemSeedTypes.h"
#include "tests/support/BuildPaths.h"

namespace {

class HeldRealItemsTest : public bldg_test::BldgTest {
 public:
  std::vector<TScriptRegistrar> MoreNatives() const override {
    return {&RegisterItemBindings, &RegisterItemUseCountBindings, &RegisterItemSeedOf};
  }
  void SetUp() override {
    BldgTest::SetUp();
    if (HasFatalFailure()) return;
    g_ItemTypes.Reset();
    ASSERT_EQ(g_ItemTypes.LoadText(HELD_REAL_TYPES, ITEMS_STANDARD_PATH), nullptr) << TakeLog();
  }
  void TearDown() override {
    DestroyObjects();
    g_ItemTypes.Reset();
    BldgTest::TearDown();
  }
  // An object of the class holding new items of the types. Without its own
  // scripts (as while a game loads) its record names no class script: the
  // fuzz target's seeds are made so.
  CVXScriptObj* Carrying(const char* className, std::initializer_list<const char*> types, TPoint pos = {700, 700},
                         bool ownScripts = true) {
    CVXScriptObj* object = nullptr;
    if (ownScripts) {
      object = Make(className, 1, pos);
    } else {
      CLoadingSavedGameScope noScripts;
      object = Make(className, 1, pos);
    }
    for (const char* type : types) EXPECT_TRUE(object->AddItem(CVXItem::CreateByName(type))) << type;
    return object;
  }
  // The chests on the map.
  std::vector<CVXItemHolder*> Chests() {
    TMapObjList found;
    map->FindObjectsInRect(found, map->GetBounds(), ~0u, nullptr, nullptr, -1);
    std::vector<CVXItemHolder*> chests;
    for (CVXMapObj* object : found) {
      if (auto* holder = ObjectCast<CVXItemHolder>(object)) {
        chests.push_back(holder);
        made.emplace_back(holder->handle, holder);
      }
    }
    return chests;
  }
  static std::vector<std::string> HeldTypes(const CVXScriptObj& object) {
    std::vector<std::string> out;
    for (i32 i = 0; i < object.GetItemCount(); ++i) out.push_back(object.GetItem(i)->GetType()->GetId());
    return out;
  }

  // The seed types and an important one.
  static constexpr char HELD_REAL_TYPES[] =
      "<items><item id=\"Fuzzy\" usecount=\"3\" use_script=\"Sleep(300); ItemUsed(1); Sleep(300);\""
      " equip_script=\"Item i; i = GetThis(); Sleep(250); i.SetUseCount(0);\"/>"
      "<item id=\"Plain\"/><item id=\"Seal\" important=\"yes\"/></items>";
};

TEST_F(HeldRealItemsTest, CarrierAndHolderWithRunningItemScriptsSaveAndLoadToTheSameBytes) {
  CVXScriptObj* porter = Carrying("Porter", {"Fuzzy", "Plain"}, {700, 700}, false);
  CVXScriptObj* chest = Carrying("DefItemHolder", {"Seal", "Fuzzy", "Plain"}, {700, 700}, false);
  ASSERT_EQ(porter->GetItem(0)->Use(), nullptr);
  RunTo(Now() + 100);
  if (std::getenv("ZV_WRITE_CORPUS")) {
    const std::pair<const char*, CVXScriptObj*> seeds[] = {{"porter", porter}, {"chest", chest}};
    for (const auto& seedObject : seeds) {
      CVXScriptObj* object = seedObject.second;
      const Bytes seed = PersistSave([&](CVXPersistStream& s) { (void)s.PersistObject(object, "obj"); });
      std::ofstream(SourceDir() + "/fuzz/corpus/heldsave/" + seedObject.first, std::ios::binary)
          .write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
    }
  }
  const THandle porterHandle = porter->handle;
  const THandle chestHandle = chest->handle;
  const Bytes saved = SaveObjects();
  ASSERT_EQ(LoadObjects(saved), nullptr);
  EXPECT_EQ(SaveObjects(), saved);
  auto* back = ObjectCast<CVXScriptObj>(HandleGet(porterHandle));
  auto* chestBack = ObjectCast<CVXItemHolder>(HandleGet(chestHandle));
  ASSERT_TRUE(back && chestBack);
  EXPECT_EQ(HeldTypes(*back), (std::vector<std::string>{"Fuzzy", "Plain"}));
  EXPECT_EQ(HeldTypes(*chestBack), (std::vector<std::string>{"Seal", "Fuzzy", "Plain"}));
  EXPECT_EQ(back->GetItem(1)->GetOwner(), back);
  // The loaded use script goes on: the first item is used up by its equip
  // script's count of 0 and the use, and leaves its carrier.
  RunTo(Now() + 1000);
  EXPECT_EQ(HeldTypes(*back), std::vector<std::string>{"Plain"});
}

TEST_F(HeldRealItemsTest, DeathDropsTheImportantItemIntoAChestAndTheTakerOpensIt) {
  CVXScriptObj* porter = Carrying("Porter", {"Plain", "Seal", "Fuzzy"}, {640, 480});
  porter->Die();
  TMapObjList found;
  map->FindObjectsInRect(found, map->GetBounds(), ~0u, nullptr, nullptr, -1);
  CVXItemHolder* chest = nullptr;
  for (CVXMapObj* object : found) {
    if (auto* holder = ObjectCast<CVXItemHolder>(object)) chest = holder;
  }
  ASSERT_NE(chest, nullptr);
  made.emplace_back(chest->handle, chest);
  EXPECT_EQ(chest->Pos, (TPoint{640, 480}));
  EXPECT_EQ(HeldTypes(*chest), std::vector<std::string>{"Seal"});
  CVXScriptObj* taker = Make("Porter", 1);
  EXPECT_EQ(chest->TransferItemsTo(*taker), 1);
  EXPECT_EQ(HeldTypes(*taker), std::vector<std::string>{"Seal"});
  EXPECT_EQ(taker->GetItem(0)->GetOwner(), taker);
}

// Important items outlive a carrier that dies where nobody can walk: inside a
// building, with its garrison, or in deep water. They fall on the nearest free
// land around the place the carrier stood.
TEST_F(HeldRealItemsTest, ImportantItemsOfACarrierDyingOffTheLandFallOnTheNearestLand) {
  // Deep water over the terrain columns 9 to 11 (x 544 to 735), the whole height.
  CVXTerrainGrids& terrain = map->GetTerrain();
  for (u32 row = 0; row < terrain.GetHeightUnits() / 64; ++row) {
    for (u32 column = 9; column <= 11; ++column) terrain.SetType(column, row, TERRAIN_DEEP_WATER);
  }
  struct TCase {
    const char* way;
    TPoint keepAt;  // the building whose garrison the carrier joins; (-1, -1): none
    void (*kill)(CVXUnit& carrier, CVXSettlement* town);
    TPoint expected;
  };
  const TCase cases[] = {
      {"dies in the water", g_NoPoint, [](CVXUnit& carrier, CVXSettlement*) { carrier.Die(); }, {736, 480}},
      {"erased in the water", g_NoPoint, [](CVXUnit& carrier, CVXSettlement*) { carrier.Erase(); }, {736, 480}},
      {"dies in the garrison", {1200, 1000}, [](CVXUnit& carrier, CVXSettlement*) { carrier.Die(); }, {1200, 1000}},
      {"garrison goes with its town", {1200, 1000},
       [](CVXUnit&, CVXSettlement* town) { town->Destroy(); }, {1200, 1000}},
      {"garrison of a town in the water", {640, 900},
       [](CVXUnit&, CVXSettlement* town) { town->Destroy(); }, {736, 900}},
  };
  for (const TCase& c : cases) {
    auto* carrier = ObjectCast<CVXUnit>(Carrying("Porter", {"Plain", "Seal"}, {640, 480}));
    ASSERT_NE(carrier, nullptr) << c.way;
    CVXSettlement* town = nullptr;
    if (c.keepAt != g_NoPoint) {
      CVXBuilding* keep = MakeBuilding("Keep", 1, c.keepAt);
      ASSERT_NE(keep, nullptr) << c.way;
      town = MakeTown(1, 0, 0, 0, {keep});
      ASSERT_TRUE(town->GetHolder()->TakeIn(*carrier, true)) << c.way;
      ASSERT_EQ(carrier->Pos, g_NoPoint) << c.way;
    }
    c.kill(*carrier, town);
    const std::vector<CVXItemHolder*> chests = Chests();
    ASSERT_EQ(chests.size(), 1u) << c.way;
    EXPECT_EQ(chests[0]->Pos, c.expected) << c.way;
    EXPECT_TRUE(IsFreeLand(*map, chests[0]->Pos)) << c.way;
    EXPECT_EQ(HeldTypes(*chests[0]), std::vector<std::string>{"Seal"}) << c.way;
    DestroyObjects();
    map->GetSettlements().clear();
  }
}

}  // namespace
