#pragma once
// The world of the AI's settlement, research and gold tests: the squad
// tests' world (players, a global AI with GAIKA 1 west of x 1024 and GAIKA 2
// east of it) with the building classes of tests/fixtures/aisettle (halls
// of kind "BaseTownhall", villages, ruins, towers, barracks, gates, a lab),
// the buildings folder's services, an environment store under the game name
// "G", a command registry whose upgrades the lab offers, and the settlement,
// research and gold natives registered. Reports are collected.

#include <memory>
#include <string>
#include <vector>

#include "engine/script/ScriptDiagnostics.h"
#include "game/ai/AIScriptTypes.h"
#include "game/buildings/BuildingServices.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXItem.h"
#include "game/buildings/CVXSettlement.h"
#include "game/commands/CCmdRegistry.h"
#include "game/commands/TVXCmdInfo.h"
#include "game/queries/ObjListNatives.h"
#include "game/services/CVXEnvironment.h"
#include "tests/game/ai/AINativeCall.h"
#include "tests/game/ai/SquadFixture.h"

namespace settle_ai_test {

using ai_test::CallAINative;
using ai_test::CallAINativePoint;
using ai_test::TNativeArg;

// The game of the environment's keys.
class CSettleAIEnvGame : public IVXEnvironmentGame {
 public:
  std::string MapName() override { return "G"; }
};

// The game's answers to the command dispatch, as far as these tests need
// them: a command without a target for a method of the object's class, queued
// at the back of its queue; its commands enabled as the object says.
class CSettleAIDispatch : public IVXObjListObjects {
 public:
  CVXCmd* CreateCommand(CHandleObject* object, const char* method, const TVXCmdTarget& target) override;
  void AddCommand(CHandleObject* object, CVXCmd* command, bool atFront) override;
  bool IsCommandEnabled(CHandleObject* object, i32 cmdIndex) override;
};

// A command's costs and upgrade list.
struct TSettleAICmd {
  const char* name;
  const char* method;
  const char* param;
  i32 gold, food, pop;
  bool research;
};

class SettlementWorldTest : public squad_test::SquadWorldTest {
 protected:
  std::vector<TScriptRegistrar> MoreNatives() const override;
  void SetUp() override;
  void TearDown() override;

  // A building of the class for the player at a point.
  CVXBuilding* Building(const char* className, i32 player, TPoint at);
  // A settlement in the next slot of the map's list owned by the player,
  // with the population and the warehouse's gold and food; the buildings
  // join it (a hall becomes its central building).
  CVXSettlement* Settlement(i32 player, std::vector<CVXBuilding*> members, i32 population = 50, i32 gold = 0,
                            i32 food = 0);
  // Adds a command description; with `offered` the lab's class offers it.
  const TVXCmdInfo& Command(const TSettleAICmd& c, bool offered);
  // Puts the building in damage state 3 (health 1).
  void Break(CVXBuilding& building);
  // An item the building holds.
  void GiveItem(CVXBuilding& building);
  // The settlement's area (and so its LSA through the area).
  void PlaceInArea(const CVXSettlement& settlement, u16 gaika);

  static TNativeArg Ref(const CHandleObject* object) {
    return TNativeArg::Ref({object ? object->handle : HANDLE_NONE, 0});
  }
  static TNativeArg Text(const char* text) { return TNativeArg::Text(text); }
  // An environment value, "" when absent.
  std::string Env(const std::string& key) const { return environment.ReadStringS(key); }
  void SetEnv(const std::string& key, const std::string& value) { environment.WriteStringS(key, value); }

  std::vector<std::string> reports;
  CVXEnvironment environment;
  CVXEnvironment* previousEnvironment = nullptr;
  CSettleAIEnvGame envGame;
  std::unique_ptr<TServiceRegistration<IVXEnvironmentGame>> envGameRegistration;
  std::unique_ptr<CCmdRegistry> commands;
  CSettleAIDispatch dispatch;
  std::unique_ptr<TServiceRegistration<IVXObjListObjects>> dispatchRegistration;
  std::unique_ptr<CVXBuildingServices> buildingServices;
  TVXBuildingConstants savedConstants;
  TVXItemType itemType;

 private:
  TScriptTextSink previousSink = nullptr;
  void* previousContext = nullptr;
};

}  // namespace settle_ai_test
