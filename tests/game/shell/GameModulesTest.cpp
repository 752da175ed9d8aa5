/*
 * Checks that the game modules come up and go down in a fixed order, and that a decoration class
 * can be instantiated only while they are up. The first test compares the registrar table with a
 * fixed list, then replays the trace events of one start and shutdown against that list and the
 * expected steps. The second goes through the global registries that InitGameModules fills, and
 * ends with a registry of its own after the shutdown. Both work on process-wide state, so each
 * start is paired with a shutdown.
 */
#include "game/shell/GameModules.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXClassRegistry.h"
#include "engine/core/GameTimers.h"
#include "engine/render/DecorObj.h"
#include "engine/script/ScriptSystem.h"
#include "engine/world/CVXSCRegistry.h"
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

  // The trace has to be in place before the modules start, or their first events would be missing
  // from the lists compared below.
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
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    // The prefix is ten characters long: "registrar gate functions" leaves "gate functions".
    if (event.rfind("registrar ", 0) == 0) {
      registrars.push_back(event.substr(10));
    } else {
      steps.push_back(event);
    }
  }
  EXPECT_EQ(registrars, EXPECTED_REGISTRARS);
  // The shutdown is not a plain reversal: the item readers go before the command registry, as they
  // were created, while the script VM, made second, goes last.
  EXPECT_EQ(steps, (std::vector<std::string>{
                       "create class registry", "create script VM", "create script class registry",
                       "create script registry", "create item readers", "create command registry",
                       "destroy item readers", "destroy command registry", "destroy script registry",
                       "destroy script class registry", "clear entity cache", "destroy class registry",
                       "shut down script VM"}));
}

// The game modules fill the factory row of the decoration objects for the
// run: a class implemented by "CVXDecor" makes one through the registry, and
// a saved one is made again by its class name.
TEST(GameModules, ADecorClassInstantiatesADecorationObject) {
  ASSERT_EQ(InitGameModules(""), nullptr);
  HandleTableReset();
  u32 checksum = 0;
  // The timers are given the checksum's address, so it is declared first and outlives them.
  auto timers = std::make_unique<CGameTimers>(&checksum);
  g_GameTimers = timers.get();
  auto decorClass = std::make_unique<CVXScriptClass>();
  decorClass->name = "Fountain";
  decorClass->cppClass = "CVXDecor";
  (void)g_SCRegistry->AddClass(std::move(decorClass));
  CVXMapObj* object = nullptr;
  ASSERT_EQ(g_SCRegistry->Instantiate("Fountain", &object), nullptr);
  // Instantiate hands back a raw pointer; owning it here frees the object even when a later
  // assertion leaves the test.
  std::unique_ptr<CVXMapObj> owned(object);
  ASSERT_NE(ObjectCast<CVXDecorObj>(object), nullptr);
  EXPECT_EQ(object->GetScriptClass(), g_SCRegistry->FindClass("Fountain"));
  // Saved decorations load: the class number 17 makes a blank one.
  EXPECT_EQ(g_ClassRegistry->GetNumber(CVXDecorObj::CLASS_ID), 17u);
  std::unique_ptr<CVXPersistent> blank(g_ClassRegistry->Create(17));
  EXPECT_NE(ObjectCast<CVXDecorObj>(blank.get()), nullptr);
  // The object goes while the modules and the script class it refers to still exist.
  owned.reset();
  EXPECT_EQ(ShutdownGameModules(), nullptr);
  // Without the modules the row is empty again.
  CVXSCRegistry bare;
  // The first class was moved into the global registry, so this one needs its own.
  auto again = std::make_unique<CVXScriptClass>();
  again->name = "Fountain";
  again->cppClass = "CVXDecor";
  (void)bare.AddClass(std::move(again));
  // The class itself is known here, so the error comes from the missing factory for "CVXDecor".
  EXPECT_EQ(bare.Instantiate("Fountain", &object), ERR_BADPARAMS);
  // The global only borrows the timers, so it is cleared before they are freed.
  g_GameTimers = nullptr;
  timers.reset();
  HandleTableReset();
}

}  // namespace
