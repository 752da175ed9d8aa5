/*
 * Checks when opening the minimap queues a chat command in the game's command pump. A script call
 * or a direct ToggleMiniMap reaches the game through the global hook g_MiniMapHooks.postNotice,
 * which is set while a game exists and null once it is gone. The tests then follow the command
 * from the pump's local tick to its net tick and into the game's tick log. The fixture sets up the
 * globals this needs, so they must be in place before a game is made.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/core/CVXClassRegistry.h"
#include "engine/render/CVXMiniMap.h"
#include "engine/render/MiniMapHooks.h"
#include "engine/script/CScriptCompiler.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptSystem.h"
#include "game/shell/CCmdRegistry.h"
#include "game/shell/CVXCmdPump.h"
#include "game/shell/CVXGame.h"
#include "game/shell/TVXGameSettings.h"
#include "tests/game/shell/GameInterfaceSteps.h"

namespace {

constexpr u32 LOCAL_PLAYER = 2;

// A single game (local player 2) with the command registry's classes and the
// minimap's script functions; no desktop, so "MiniMap" opens no window and
// every call takes the opening path.
class MiniMapNoticeTest : public GameTest {
 public:
  void SetUp() override {
    GameTest::SetUp();
    (void)registry.RegisterCmds("no-such-folder/");
    // The global borrows the fixture's member, so TearDown clears it before the member is
    // destroyed.
    g_CmdRegistry = &registry;
    const TClassRegistrar registrars[] = {&RegisterSettingsClasses};
    CreateClassRegistry(registrars);
    g_ScriptVM.SetCompilerFactory(&CreateScriptCompiler);
    const TScriptRegistrar natives[] = {&RegisterMiniMapNatives};
    ASSERT_EQ(g_ScriptVM.Init(natives, 1, nullptr), nullptr);
  }
  void TearDown() override {
    // Undoes SetUp in reverse: the script VM goes before the class registry, and the base fixture
    // last.
    g_ScriptVM.Shutdown();
    DestroyClassRegistry();
    g_CmdRegistry = nullptr;
    GameTest::TearDown();
  }

  std::unique_ptr<CVXGameSingle> StartGame() {
    auto game = MakeGame();
    TVXGameSingleSettings settings;
    settings.gamedata.startPlayer = LOCAL_PLAYER;
    // EXPECT, since gtest's ASSERT macros need a function returning void; after a failed Init the
    // game is still returned.
    EXPECT_EQ(game->Init(settings), nullptr);
    return game;
  }

  static size_t QueuedCount(const TVXNetTick& tick) {
    size_t n = 0;
    for (const TCmdList& list : tick.lists) n += list.size();
    return n;
  }

  CCmdRegistry registry;
};

TEST_F(MiniMapNoticeTest, OpeningThroughTheScriptPostsTheNoticeForTheLocalPlayer) {
  auto game = StartGame();
  ASSERT_EQ(game->GetLocalPlayer()->ID, static_cast<i32>(LOCAL_PLAYER));
  CVXCmdPump& pump = game->cmdPump;
  ASSERT_EQ(game->RunScriptText("MiniMap"), nullptr);

  // One command over all lists and one in list 2 together prove that no other player got a copy.
  ASSERT_EQ(QueuedCount(pump.local), 1u);
  ASSERT_EQ(pump.local.lists[LOCAL_PLAYER].size(), 1u);
  const auto* notice = ObjectCast<CVXCmdMessage>(pump.local.lists[LOCAL_PLAYER].front().get());
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->message, "I'm a cheater. Just used the MiniMap.");
  EXPECT_EQ(notice->player, static_cast<i32>(LOCAL_PLAYER));
  EXPECT_EQ(notice->type, CMD_MESSAGE);

  // The first tick hands it to the net side, the next one runs and records it.
  pump.Tick();
  EXPECT_EQ(pump.cmdsprocessed, 0u);
  EXPECT_EQ(pump.net.lists[LOCAL_PLAYER].size(), 1u);
  pump.Tick();
  EXPECT_EQ(pump.cmdsprocessed, 1u);
  EXPECT_TRUE(pump.net.IsEmpty());
  ASSERT_EQ(game->tickLog.records.size(), 1u);
  const TCmdList& ran = game->tickLog.records[0].tick.lists[LOCAL_PLAYER];
  ASSERT_EQ(ran.size(), 1u);
  EXPECT_NE(ObjectCast<CVXCmdMessage>(ran.front().get()), nullptr);
}

TEST_F(MiniMapNoticeTest, OpeningWithoutTheNoticeOrWithoutAGamePostsNothing) {
  {
    auto game = StartGame();
    // The editor's own opening.
    ToggleMiniMap(nullptr, false);
    EXPECT_TRUE(game->cmdPump.local.IsEmpty());
    // Two ticks, because a command queued locally runs on the second; one tick would leave the
    // count at 0 either way.
    game->cmdPump.Tick();
    game->cmdPump.Tick();
    EXPECT_EQ(game->cmdPump.cmdsprocessed, 0u);
  }
  // The game took its hook along.
  EXPECT_EQ(g_MiniMapHooks.postNotice, nullptr);
  EXPECT_EQ(g_Game, nullptr);
  i32 size = 0;
  // RunScriptText needs a game, so here the script is compiled and run directly, and the test
  // frees the block itself.
  TScriptBlock* block = ScriptCompile("MiniMap();", "void", &size);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(ScriptRunBlock(block), nullptr);
  ScriptBlockFree(block);
}

TEST_F(MiniMapNoticeTest, AGameWithoutALocalPlayerPostsNothing) {
  // Without Init there is no local player, yet the hook is already set, so the notice request does
  // reach the game.
  auto game = MakeGame();
  ASSERT_EQ(game->GetLocalPlayer(), nullptr);
  ASSERT_NE(g_MiniMapHooks.postNotice, nullptr);
  ToggleMiniMap(nullptr, true);
  EXPECT_TRUE(game->cmdPump.local.IsEmpty());
}

}  // namespace
