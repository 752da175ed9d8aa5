#include "game/shell/GameModules.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/script/ScriptSystem.h"
#include "engine/world/WorldServices.h"
#include "game/shell/ShellTrace.h"

namespace {

// The order the game's natives take their slots in.
const std::vector<std::string> EXPECTED_REGISTRARS = {
    "RegisterMapScriptFunctions", "RegisterObjectScriptTypes", "none", "RegisterQueryFunctions",
    "building functions", "catapult functions", "unit functions", "hero functions", "druid functions",
    "RegisterScriptEditorBindings", "RegisterDialogEditorBindings", "RegisterChooseBindings", "minimap functions",
    "zoom map functions", "wagon functions", "none", "settlement functions", "item holder functions",
    "settlement supply functions", "RegisterObjListFunctions", "RegisterConversationBindings",
    "RegisterEnvBindings", "RegisterSequenceBindings", "RegisterGameScriptFunctions", "area functions",
    "sacrifice functions", "RegisterNoteBindings", "feedback function", "RegisterDiplomacyBindings",
    "gate functions", "teleport functions", "ship functions", "unit bonus functions", "item functions",
    "flying unit functions", "RegisterAIBindings", "RegisterConsoleBindings", "RegisterWaitBindings",
    "RegisterNotificationBindings", "RegisterAIHelperBindings", "pathfinder test functions",
    "RegisterSmartPathfinderNatives", "inn functions", "RegisterMiscBindings", "RegisterEditorToolBindings",
    "RegisterPlayerScriptBindings", "RegisterAnnouncementBindings", "RegisterMiscBindings2"};

TEST(GameModules, ModulesComeAndGoInOrderAndRegistrarsRunInTableOrder) {
  std::vector<std::string> table;
  for (const TGameRegistrar& entry : GetGameRegistrars()) table.emplace_back(entry.name);
  EXPECT_EQ(table, EXPECTED_REGISTRARS);

  CShellTraceScope trace;
  ASSERT_EQ(InitGameModules(""), nullptr);
  EXPECT_NE(g_SCRegistry, nullptr);
  EXPECT_NE(g_ScriptRegistry, nullptr);
  EXPECT_EQ(ShutdownGameModules(), nullptr);
  EXPECT_EQ(g_SCRegistry, nullptr);
  EXPECT_EQ(g_ScriptRegistry, nullptr);

  std::vector<std::string> registrars;
  std::vector<std::string> steps;
  for (const std::string& event : trace.GetEvents()) {
    if (event.rfind("registrar ", 0) == 0) {
      registrars.push_back(event.substr(10));
    } else {
      steps.push_back(event);
    }
  }
  EXPECT_EQ(registrars, EXPECTED_REGISTRARS);
  EXPECT_EQ(steps, (std::vector<std::string>{
                       "create class registry", "create script VM", "create script class registry",
                       "create script registry", "create item readers", "create command registry",
                       "destroy item readers", "destroy command registry", "destroy script registry",
                       "destroy script class registry", "clear entity cache", "destroy class registry",
                       "shut down script VM"}));
}

}  // namespace
