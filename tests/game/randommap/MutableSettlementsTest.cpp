#include "game/randommap/MutableSettlements.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/WorldServices.h"
#include "game/randommap/CVXSettlementLayouts.h"
#include "tests/game/randommap/TemplateFixtures.h"
#include "tests/game/randommap/WorldClassesFixture.h"
#include "tests/support/SeamScopes.h"
#include "zovm/file/CBufFile.h"

using template_fixtures::CScriptedRandom;

namespace {

// Answers every entity name with the same description, whose pass grid has one cell marked. The
// pointer handed out is to a member, so it lasts as long as the service scope that holds this
// object.
struct TDotEntity final : IVXWorldEntities {
  TDotEntity() {
    dot.passGrid = std::make_unique<VXGrid<16, 1>>(TVXEntityDesc::PASS_GRID_SIZE, TVXEntityDesc::PASS_GRID_SIZE);
    dot.SetPassCell(1016, 1032);
  }
  TVXEntityDesc* LoadEntity(const char*) override { return &dot; }
  TVXEntityDesc dot;
};

// The map's settlements: the records the test gives, the buildings that
// belong to them, and every settlement an import makes.
struct TListedSettlements final : IVXMapSettlements {
  bool MakeSettlement(CVXMap&, const TVXSettlementRecord& record) override {
    made.push_back(record);
    return true;
  }
  void ListSettlements(CVXMap&, std::vector<TVXSettlementRecord>& out) override { out = records; }
  // Buildings without an entry answer -1, meaning that they belong to no settlement.
  i32 BuildingSettlementId(CVXMapObj& building) override {
    const auto it = members.find(&building);
    return it == members.end() ? -1 : it->second;
  }
  // Only the id is noted; the records and memberships a test supplied stay as they were.
  void DeleteSettlement(CVXMap&, i32 id) override { deleted.push_back(id); }
  std::vector<TVXSettlementRecord> records;
  std::map<CVXMapObj*, i32> members;
  std::vector<TVXSettlementRecord> made;
  std::vector<i32> deleted;
};

class MutableSettlementsTest : public WorldClassesTest {
 protected:
  void SetUp() override {
    // The base fixture is set up first, because AddClass below registers into the classes
    // inherited from it.
    WorldClassesTest::SetUp();
    CVXScriptClass* town = AddClass("BaseTownhall", nullptr);
    CVXScriptClass* village = AddClass("BaseVillage", nullptr);
    // What makes a placeholder is its own class, derived here from a town hall or village base.
    // Hall has no parent and serves as the ordinary building.
    AddClass("MutableStronghold", town);
    AddClass("MutableVillage", village);
    AddClass("Hall", nullptr);
    map = std::make_unique<CVXMap>(8192u);
    // The global is a plain pointer to a map owned by the fixture, so it has to be set again
    // whenever the map is replaced.
    g_CurrentMap = map.get();
    // One layout of each kind per people; each names itself as its first
    // building's class, so the settlement an import makes tells which it was.
    std::string xml = "<mapobject>\n";
    for (const char* people : {"Gaul", "Rome", "Carthage", "Iberia"}) {
      for (const char* kind : {" Town A", " Village A"}) {
        const std::string name = std::string(people) + kind;
        xml += "<settlement name=\"" + name + "\" classoffirstbuilding=\"" + name +
               "\" population=\"1\">\n<scriptobj class=\"Hall\" x=\"1000\" y=\"1000\"/>\n</settlement>\n";
      }
    }
    xml += "</mapobject>\n";
    CBufFile file(xml.data(), static_cast<u32>(xml.size()));
    ASSERT_EQ(layouts.ReadObjects(file, "layouts"), nullptr);
    layouts.FinishLayouts(0);
    // Players take the four peoples in turn, in the order of the layouts: player 2 is
    // Carthaginian, and player 5 would be Roman if a test did not change it.
    for (i32 i = 0; i < 8; ++i) players.race[i] = static_cast<u8>(i % 4);
  }
  CVXScriptClass* AddClass(const char* name, CVXScriptClass* parent) {
    auto c = std::make_unique<CVXScriptClass>();
    c->name = name;
    c->entityNames[0] = "dot";
    c->parent = parent;
    return &classes->AddClass(std::move(c));
  }
  // A placeholder of a player index, in settlement `id` when not -1.
  CVXMapObj* Place(const char* cls, i32 owner, TPoint at, i32 id = -1) {
    CVXMapObj* o = nullptr;
    // MakeMapObject is given the player counted from one, while the owner bits use the index
    // itself: owner 2 is passed as 3 and sets bit 2. ASSERT_EQ cannot be used in a function that
    // returns a value, so a failure is recorded and null is returned.
    EXPECT_EQ(MakeMapObject(cls, at.x, at.y, owner + 1, -1, o), nullptr);
    if (!o) return nullptr;
    // The world's plain objects leave their owner bits to the game's classes.
    o->dwFlags |= 1u << owner;
    if (id >= 0) settlements.impl.members[o] = id;
    return o;
  }
  std::vector<std::string> MadeLayouts() const {
    std::vector<std::string> out;
    for (const TVXSettlementRecord& r : settlements.impl.made) out.push_back(r.classOfFirstBuilding);
    return out;
  }

  // As members, both scopes exist before SetUp runs, so the services are in place by the time
  // objects are made. The settlement scope is not const because tests fill and reset its lists.
  const TServiceScope<IVXWorldEntities, TDotEntity> entities{g_WorldEntities};
  TServiceScope<IVXMapSettlements, TListedSettlements> settlements{g_MapSettlements};
  CVXSettlementLayouts layouts;
  TMutablePlayers players;
};

}  // namespace

TEST_F(MutableSettlementsTest, PlaceholdersTakeTheirOwnersPeople) {
  // In the second case the village is placed first, yet the town is made first: strongholds come
  // before villages, and the neutral village then takes the people of the Roman one nearby. A
  // disabled owner, or one whose race is itself the mutable mark, gets no settlement.
  struct TCase {
    const char* what;
    std::vector<std::pair<i32, const char*>> placeholders;  // owner, class
    std::vector<std::string> made;
  } const cases[] = {
      {"a Carthaginian stronghold", {{2, "MutableStronghold"}}, {"Carthage Town A"}},
      {"a neutral village near a Roman stronghold", {{10, "MutableVillage"}, {1, "MutableStronghold"}},
       {"Rome Town A", "Rome Village A"}},
      {"a neutral village alone", {{10, "MutableVillage"}}, {"Gaul Village A"}},
      {"a disabled owner's stronghold", {{3, "MutableStronghold"}}, {}},
      {"an owner of race 5", {{5, "MutableStronghold"}}, {}},
      {"something else", {{0, "Hall"}}, {}},
  };
  players.control[3] = PLAYER_CONTROL_DISABLED;
  // A scenario's player files give the neutral owners no control: their
  // placeholders are replaced all the same.
  players.control[10] = PLAYER_CONTROL_DISABLED;
  players.race[5] = MUTABLE_RACE;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    map = std::make_unique<CVXMap>(8192u);
    g_CurrentMap = map.get();
    // The memberships are keyed by objects of the map just replaced, so they are cleared along
    // with the records of the previous case.
    settlements.impl = {};
    i32 x = 2000;
    for (const auto& [owner, cls] : c.placeholders) {
      Place(cls, owner, {x, 3000});
      x += 2000;
    }
    CScriptedRandom random;
    // The result counts the settlements made, not the placeholders found, so it is 0 for the
    // disabled owner.
    EXPECT_EQ(ReplaceMutableSettlements(*map, layouts, players, random), c.made.size());
    EXPECT_EQ(MadeLayouts(), c.made);
    std::vector<CVXMapObj*> left;
    // Placeholders must be gone in every case, even where nothing was made in their place.
    CollectMutableBuildings(*map, left);
    EXPECT_TRUE(left.empty());
  }
}

TEST_F(MutableSettlementsTest, TheSettlementKeepsItsNameStockAndPopulation) {
  TVXSettlementRecord fort;
  fort.id = 4;
  fort.player = 2;
  fort.name = "Fort";
  fort.gold = 77;
  fort.food = 55;
  fort.population = 9;
  fort.maxPopulation = 30;
  settlements.impl.records = {fort};
  // Two placeholders and a house in one settlement: one replacement.
  Place("Hall", 2, {2600, 3000}, 4);
  Place("MutableStronghold", 2, {2000, 3000}, 4);
  Place("MutableStronghold", 2, {2300, 3000}, 4);
  CScriptedRandom random;
  EXPECT_EQ(ReplaceMutableSettlements(*map, layouts, players, random), 1u);
  ASSERT_EQ(settlements.impl.made.size(), 1u);
  const TVXSettlementRecord& made = settlements.impl.made[0];
  EXPECT_EQ(made.classOfFirstBuilding, "Carthage Town A");
  EXPECT_EQ(made.player, 2);
  EXPECT_EQ(made.name, "Fort");
  EXPECT_EQ(made.gold, 77);
  EXPECT_EQ(made.food, 55);
  // The layout itself says a population of 1; the 9 shows that the old settlement's figure wins.
  EXPECT_EQ(made.population, 9);
  EXPECT_EQ(made.maxPopulation, 30);
  // The old record never set a loyalty, and the new settlement starts with the full value.
  EXPECT_EQ(made.loyalty, MUTABLE_FULL_LOYALTY);
  // The placeholder's settlement went before its replacement was made.
  EXPECT_EQ(settlements.impl.deleted, std::vector<i32>{4});
  // Only the new town's hall stands.
  TMapObjList found;
  // Searches the whole map with all flag bits allowed. The three old objects are gone, and the one
  // left is the Hall from the chosen layout.
  map->FindObjectsInRect(found, map->GetBounds(), 0xFFFFFFFFu, nullptr, nullptr, -1);
  EXPECT_EQ(found.size(), 1u);
}

TEST_F(MutableSettlementsTest, SavingMarksExactlyThePlaceholdersOwners) {
  Place("MutableStronghold", 2, {2000, 3000});
  Place("MutableVillage", 10, {4000, 3000});
  Place("Hall", 4, {6000, 3000});
  // The table has 16 entries, some of them 255. Only entries 2 and 10, whose owners have a
  // placeholder, may change; player 4 has just a Hall and keeps race 0.
  u8 races[16] = {0, 1, 2, 3, 0, 1, 2, 3, 4, 4, 4, 4, 255, 255, 255, 255};
  MarkMutablePlayers(*map, races);
  const u8 want[16] = {0, 1, MUTABLE_RACE, 3, 0, 1, 2, 3, 4, 4, MUTABLE_RACE, 4, 255, 255, 255, 255};
  for (i32 i = 0; i < 16; ++i) EXPECT_EQ(races[i], want[i]) << i;
  EXPECT_TRUE(HasMutableSettlement(*map, 10));
  EXPECT_FALSE(HasMutableSettlement(*map, 4));
  // Index 16 is one past the last player of the table and is answered with false.
  EXPECT_FALSE(HasMutableSettlement(*map, 16));
}
