// The summon in a running game: a script's summon waits among the local
// player's commands, and the command makes its object when it runs (an owner
// outside the players, as a peer may send, makes nothing).
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "game/commands/CVXCmdBase.h"
#include "game/commands/CmdTraits.h"
#include "game/modes/CVXGame.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/PlaceNatives.h"
#include "game/objects/ScriptObjServices.h"

namespace {

std::vector<CVXScriptObj*> SummonedObjects() {
  std::vector<CVXScriptObj*> out;
  for (u32 h = 0; h < HANDLE_NONE; ++h) {
    if (auto* object = ObjectCast<CVXScriptObj>(HandleGet(static_cast<THandle>(h)))) out.push_back(object);
  }
  return out;
}

class SummonCmdTest : public ::testing::Test {
 public:
  void SetUp() override {
    HandleTableReset();
    auto imp = std::make_unique<CVXScriptClass>();
    imp->name = "Imp";
    imp->cppClass = "CVXScriptObj";
    imp->ClearUnsetProperties();
    classes.AddClass(std::move(imp));
    g_SCRegistry = &classes;
    game = std::make_unique<CVXGameSingle>();
    // The map's exploration runs on the game's timers.
    map = std::make_unique<CVXMap>(2048);
    g_CurrentMap = map.get();
  }
  void TearDown() override {
    for (CVXScriptObj* object : SummonedObjects()) delete object;
    g_CurrentMap = nullptr;
    map.reset();
    game.reset();
    g_SCRegistry = nullptr;
    HandleTableReset();
  }
  static std::unique_ptr<CVXCmdSummonObject> Summon(i32 owner) {
    auto command = std::make_unique<CVXCmdSummonObject>();
    command->Init(0);
    command->owner = owner;
    command->x = 640;
    command->y = 320;
    command->className = "Imp";
    return command;
  }

  CVXScriptObjServices services;
  CVXSCRegistry classes;
  std::unique_ptr<CVXGameSingle> game;
  std::unique_ptr<CVXMap> map;
};

TEST_F(SummonCmdTest, AScriptsSummonWaitsAmongTheLocalCommands) {
  g_ScriptCommandPost->PostCommand(Summon(4));
  ASSERT_EQ(game->cmdPump.local.lists[0].size(), 1u);
  EXPECT_TRUE(SummonedObjects().empty());
}

// What the pump runs at the command's tick: the game's execution of the type.
TEST_F(SummonCmdTest, TheCommandMakesItsObjectWhenItRuns) {
  g_CmdExecution->Summon(*Summon(4));
  const std::vector<CVXScriptObj*> made = SummonedObjects();
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0]->GetScriptClass()->name, "Imp");
  EXPECT_EQ(made[0]->GetPlayerIndex(), 4);
  EXPECT_EQ(made[0]->GetPos(), (TPoint{640, 320}));

  // Owners a peer may send that no player has.
  for (i32 owner : {-1, 16, 0x7FFFFFFF}) g_CmdExecution->Summon(*Summon(owner));
  EXPECT_EQ(SummonedObjects().size(), 1u);
}

}  // namespace
