// The AI's settlement and area queries: the nearest stronghold or
// settlement of a kind under an owner mask (ties to the earlier entry), a
// player's settlements, repairs paid while the gold less the reserve lasts,
// an area's neighbours, economy scripts without a computer player and
// whether a player has one.

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "engine/script/ScriptStr.h"
#include "game/ai/CVXAI.h"
#include "game/ai/CVXGlobalAI.h"
#include "game/ai/SettlementQueryNatives.h"
#include "game/ai/TVXSquad.h"
#include "game/buildings/CVXHolder.h"
#include "game/buildings/CVXWarehouse.h"
#include "game/queries/ObjListScript.h"
#include "tests/game/ai/SettlementWorld.h"

namespace settle_ai_test {
namespace {

class SettlementQueryNativesTest : public SettlementWorldTest {
 protected:
  // The handles of the list "GetSettlements" (className, idPlayer) answers.
  std::vector<THandle> Listed(const char* className, i32 idPlayer) {
    std::vector<THandle> out;
    for (const TScriptFuncDesc& f : g_ScriptVM.GetTables().functions) {
      if (std::strcmp(f.name, "GetSettlements") != 0) continue;
      std::array<u8, 256> buffer{};
      TScriptStack s;
      s.base = s.sp = buffer.data();
      s.end = buffer.data() + buffer.size();
      s.PushStr(ScriptStrNew(className));
      s.Push<i32>(idPlayer);
      EXPECT_EQ(g_ScriptVM.GetHandler(f.slot)(s, nullptr), SCRIPT_CONTINUE);
      ObjList* list = ScriptPopObjList(s);
      if (list) out.assign(list->handles.begin(), list->handles.end());
      ScriptReleaseObjList(list);
      EXPECT_EQ(s.sp, s.base);
    }
    return out;
  }
};

TEST_F(SettlementQueryNativesTest, TheNearestSettlementUnderAnOwnerMask) {
  // Player 1 (index 0) is allied with index 1 and at war with index 2.
  players->players[0].relations[1] |= RELATION_CEASE_FIRE;
  CVXSettlement* own = Settlement(0, {Building("AsHall", 0, {1000, 1400})});        // 400 away
  CVXSettlement* allied = Settlement(1, {Building("AsHall", 1, {1300, 1000})});     // 300 away
  CVXSettlement* enemy = Settlement(2, {Building("AsHall", 2, {1000, 800})});       // 200 away
  CVXSettlement* village = Settlement(2, {Building("BaseVillage", 2, {1100, 1000})});  // 100 away
  CVXSettlement* tie = Settlement(0, {Building("AsHall", 0, {600, 1000})});         // 400 away, later
  struct TCase {
    const char* what;
    std::vector<TNativeArg> args;
    const CVXSettlement* want;
  };
  const TNativeArg at = TNativeArg::Point(1000, 1000);
  const TCase cases[] = {
      {"any stronghold", {at}, enemy},
      {"own by default", {at, 1}, own},
      {"own: the earlier of equal distances", {at, 1, 1}, own},
      {"allied", {at, 1, 2}, allied},
      {"enemy", {at, 1, 4}, enemy},
      {"own or allied", {at, 1, 3}, allied},
      {"any owner for player 0", {at, 0, 0}, enemy},
      {"no player 17", {at, 17, 7}, nullptr},
      {"an empty mask", {at, 1, 0}, nullptr},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(CallAINative("NearestStronghold", c.args), c.want ? c.want->handle : HANDLE_NONE) << c.what;
  }
  EXPECT_EQ(CallAINative("NearestSet", {at, Text("BaseVillage"), 1, 4}), village->handle) << "an enemy's";
  EXPECT_EQ(CallAINative("NearestSet", {at, Text("BaseVillage"), 3}), village->handle);
  EXPECT_EQ(CallAINative("NearestSet", {at, Text("BaseVillage"), 1}), HANDLE_NONE);
  EXPECT_EQ(CallAINative("NearestSet", {at, Text("AsBlock"), 1, 1}), own->handle);
  EXPECT_EQ(CallAINative("NearestSet", {TNativeArg::Point(600, 1000), Text("AsBlock"), 1, 1}), tie->handle);
  // The one-point form asks for the kind "Building", which these classes are not.
  EXPECT_EQ(CallAINative("NearestSet", {at}), HANDLE_NONE);
  // A player's settlements of a kind, in list order; any player for 0 or less.
  const std::vector<THandle> ownHalls = {own->GetCentralBuilding()->handle, tie->GetCentralBuilding()->handle};
  EXPECT_EQ(Listed("BaseTownhall", 1), ownHalls);
  EXPECT_EQ(Listed("BaseVillage", 3), std::vector<THandle>{village->GetCentralBuilding()->handle});
  EXPECT_EQ(Listed("BaseTownhall", 0).size(), 4u);
  EXPECT_EQ(Listed("BaseTownhall", -5).size(), 4u);
  EXPECT_TRUE(Listed("NoSuchClass", 1).empty());
}

TEST_F(SettlementQueryNativesTest, AHospitalHasRoomFoodAndTheShortestWay) {
  // Land 1 and land 3 with water 2 between them and no ship on it.
  globalAI.LSAs.resize(4);
  globalAI.LSAs[1].type = globalAI.LSAs[3].type = LSA_LAND;
  globalAI.LSAs[2].type = LSA_WATER;
  globalAI.LSAs[1].adj = {2};
  globalAI.LSAs[2].adj = {1, 3};
  globalAI.LSAs[3].adj = {2};
  globalAI.GAIKAs.resize(6);
  const u16 lsaOf[6] = {0, 1, 1, 3, 1, 1};
  for (u16 g = 1; g < 6; ++g) globalAI.GAIKAs[g].LSA = lsaOf[g];
  // The squad's leader stands at (500, 500) in area 1.
  TVXSquad* squad = Army(0).AllocSquad();
  ASSERT_NE(squad, nullptr);
  ASSERT_TRUE(squad->AddUnit(Unit("Footman", 0, {500, 500})->handle));
  ASSERT_EQ(squad->GAIKAIn, 1);
  // Area 1: a hall 100 away; 2: a hall 300 away; 3: a hall 20 away across
  // the water; 4: a village 150 away (counted 225); 5: another player's hall.
  struct TSpot {
    const char* cls;
    i32 player, x;
  };
  const TSpot spots[] = {{"AsHall", 0, 600}, {"AsHall", 0, 800}, {"AsHall", 0, 520}, {"BaseVillage", 0, 650},
                         {"AsHall", 1, 510}};
  std::vector<CVXSettlement*> towns;
  for (u16 g = 1; g < 6; ++g) {
    const TSpot& spot = spots[g - 1];
    towns.push_back(Settlement(spot.player, {Building(spot.cls, spot.player, {spot.x, 500})}, 50, 0, 300));
    globalAI.GAIKAs[g].settlement = towns.back()->id;
  }
  const auto hospital = [&] { return CallAINative("NearestHospital", {static_cast<i32>(squad->Id)}); };
  EXPECT_EQ(hospital(), 1);
  // A full garrison is no hospital: the village's 225 beats the hall's 300.
  towns[0]->GetHolder()->units = towns[0]->GetHolder()->maxunits;
  EXPECT_EQ(hospital(), 4);
  // Nor is a settlement with 299 food.
  towns[3]->GetWarehouse()->TakeResource(1, RESOURCE_FOOD);
  EXPECT_EQ(hospital(), 2);
  towns[1]->GetWarehouse()->TakeResource(1, RESOURCE_FOOD);
  EXPECT_EQ(hospital(), 0) << "the hall across the water has no way";
  EXPECT_EQ(globalAI.LSAs[2].shipneed[0], 4) << "each of the four searches without a way asks for a ship";
  EXPECT_EQ(CallAINative("NearestHospital", {0x7FF0}), 0) << "no such squad";
}

TEST_F(SettlementQueryNativesTest, RepairsWhileTheGoldLessTheReservePays) {
  // "repair" costs 40 gold; the labs offer it.
  Command({"repair", "repair", "", 40, 0, 0, false}, true);
  std::vector<CVXBuilding*> labs = {Building("AsLab", 0, {600, 500}), Building("AsLab", 0, {700, 500}),
                                    Building("AsLab", 0, {800, 500})};
  CVXSettlement* s = Settlement(0, {Building("AsHall", 0, {500, 500}), labs[0], labs[1], labs[2]}, 50, 100, 0);
  Break(*labs[0]);
  Break(*labs[2]);
  // Damage state 2: no repair.
  labs[1]->health = 400;
  labs[1]->UpdateDamageState();
  ASSERT_EQ(labs[1]->GetDamageState(), 2);
  const std::vector<std::string> before = QueueOf(*labs[1]);
  // All but 30 of the gold held back: nothing is ordered.
  SetEnv("/G/Settlement0/Reserve0", "100");
  SetEnv("/G/Settlement0/GoldSpentOnArmy0", "70");
  CallAINative("Settlement::RepairAll", {Ref(s)});
  for (CVXBuilding* lab : labs) {
    const std::vector<std::string> queue = QueueOf(*lab);
    EXPECT_EQ(std::count(queue.begin(), queue.end(), "repair"), 0);
  }
  // 60 free: each broken building takes its order while it is affordable;
  // the orders do not pay, so both get one.
  SetEnv("/G/Settlement0/GoldSpentOnArmy0", "40");
  CallAINative("Settlement::RepairAll", {Ref(s)});
  for (CVXBuilding* lab : {labs[0], labs[2]}) {
    const std::vector<std::string> queue = QueueOf(*lab);
    EXPECT_EQ(std::count(queue.begin(), queue.end(), "repair"), 1);
  }
  EXPECT_EQ(QueueOf(*labs[1]), before);
  reports.clear();
  CallAINative("Settlement::RepairAll", {Ref(labs[0])});
  EXPECT_EQ(reports, std::vector<std::string>{
                         "Parameter #1 in function 'Settlement::RepairAll' is uninitialized or invalid object."});
}

TEST_F(SettlementQueryNativesTest, AreaNeighboursEconomyScriptsAndComputerPlayers) {
  globalAI.GAIKAs[1].adjcount = 1;
  globalAI.GAIKAs[1].adj = {2};
  globalAI.GAIKAs[2].adjcount = 1;
  globalAI.GAIKAs[2].adj = {1};
  EXPECT_EQ(CallAINative("GAIKA::Neighbors", {1}), 1);
  EXPECT_EQ(CallAINative("GAIKA::Neighbor", {1, 0}), 2);
  EXPECT_EQ(CallAINative("GAIKA::Neighbor", {1, CallAINative("GAIKA::Neighbors", {1})}), 0);
  for (i32 bad : {-1, 3, INT_MAX, INT_MIN}) {
    EXPECT_EQ(CallAINative("GAIKA::Neighbors", {bad}), 0) << bad;
    EXPECT_EQ(CallAINative("GAIKA::Neighbor", {1, bad}), 0) << bad;
  }
  CVXSettlement* s = Settlement(0, {Building("AsHall", 0, {300, 300})});
  PlaceInArea(*s, 2);
  EXPECT_EQ(CallAINative("Settlement::GetGaika", {Ref(s)}), 2);
  EXPECT_EQ(CallAINative("Settlement::GetGaika", {Ref(nullptr)}), 0);
  // Without a computer player the economy script is none and a run changes nothing.
  CallAINative("Settlement::RunEconomyScript", {Ref(s), 1});
  EXPECT_EQ(CallAINative("Settlement::EconomyScript", {Ref(s)}), 0);
  EXPECT_EQ(CallAINative("IsAIPlayer", {1}), 0);
  CVXAI ai(&timers->syncManager, 0, 3);
  SetPlayerAI(0, &ai);
  EXPECT_EQ(CallAINative("IsAIPlayer", {1}), 1);
  for (i32 bad : {0, 17, -1, INT_MIN}) EXPECT_EQ(CallAINative("IsAIPlayer", {bad}), 0) << bad;
  SetPlayerAI(0, nullptr);
  g_GlobalAI = nullptr;
  EXPECT_EQ(CallAINative("GAIKA::Neighbors", {1}), 0);
  g_GlobalAI = &globalAI;
}

}  // namespace
}  // namespace settle_ai_test
