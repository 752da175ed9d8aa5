#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXClassRegistry.h"
#include "engine/core/CVXPersistStream.h"
#include "engine/render/CVXMiniMap.h"
#include "engine/render/MiniMapServices.h"
#include "engine/script/CScriptCompiler.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptSystem.h"
#include "engine/world/CVXSmartPathfinder.h"
#include "engine/world/PathServices.h"
#include "game/commands/CCmdRegistry.h"
#include "game/commands/CVXCmdPump.h"
#include "game/commands/CmdTraits.h"
#include "game/modes/CVXGame.h"
#include "game/modes/TVXGameSettings.h"
#include "game/services/CVXScriptServices.h"
#include "tests/engine/core/PersistBytes.h"
#include "tests/game/modes/GameInterfaceSteps.h"
#include "tests/support/FileSystemFixture.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"

namespace {

using Ran = std::vector<std::string>;

// What the commands' handlers saw run, in order: a letter for the kind, the
// player, and the command's own tag.
Ran g_Ran;
// A command to post while a cancel command with id POSTING_ID runs.
constexpr i32 POSTING_ID = 99;

void NoteCancel(CVXCmdCancelCmd& cancel) {
  g_Ran.push_back("C" + std::to_string(cancel.player) + "." + std::to_string(cancel.cmdId));
  if (cancel.cmdId == POSTING_ID) {
    auto posted = std::make_unique<CVXCmdCancelCmd>();
    posted->Init(cancel.player);
    posted->cmdId = POSTING_ID + 1;
    EXPECT_EQ(g_Game->PostCommand(std::move(posted)), nullptr);
  }
}

// What the pump's commands do here: note themselves. The command-bar order
// is noted instead of dispatched; the other orders dispatch as usual.
struct TPumpNotes : IVXCmdExecution {
  void CancelCommand(CVXCmdCancelCmd& command) override { NoteCancel(command); }
  void SetSpeed(CVXCmdSetSpeed& command) override {
    g_Ran.push_back("S" + std::to_string(command.player) + "." + std::to_string(command.speed));
  }
  void Chat(CVXChatMessage& command) override {
    g_Ran.push_back("M" + std::to_string(command.player) + "." + command.message);
  }
  void CommandBar(CVXCmdUI& command) override { g_Ran.push_back("U" + std::to_string(command.player)); }
};
TPumpNotes g_PumpNotes;

// A single game whose commands note themselves: the notes are registered
// over the game's own execution for as long as the game lives.
class TPumpNotingGame : public CVXGameSingle {
  TServiceRegistration<IVXCmdExecution> notes{g_CmdExecution, g_PumpNotes};
};

// Synchronised, tagged by its id.
TCmdPtr Cancel(i32 player, i32 id) {
  auto command = std::make_unique<CVXCmdCancelCmd>();
  command->Init(player);
  command->cmdId = id;
  return command;
}
// Not synchronised.
TCmdPtr Speed(i32 player, i32 speed) {
  auto command = std::make_unique<CVXCmdSetSpeed>();
  command->Init(player);
  command->speed = speed;
  return command;
}
// Immediate (and synchronised).
TCmdPtr Chat(i32 player, const char* text) {
  auto command = std::make_unique<CVXChatMessage>();
  command->Init(player);
  command->message = text;
  return command;
}

// A single game on a fake clock with the command registry (two
// descriptions), the settings classes and handlers that note what runs.
class CmdPumpTest : public GameTest {
 public:
  void SetUp() override {
    GameTest::SetUp();
    g_Ran.clear();
    // No script VM here: the prototype check fails, the classes stand.
    (void)registry.RegisterCmds("no-such-folder/");
    for (const char* name : {"move", "train"}) {
      auto info = std::make_unique<TVXCmdInfo>();
      info->name = info->method = name;
      registry.AddDescription(std::move(info));
    }
    g_CmdRegistry = &registry;
    const TClassRegistrar registrars[] = {&RegisterSettingsClasses, &RegisterPathClasses,
                                          &RegisterSmartPathfinderClasses, &RegisterScriptServiceClasses};
    CreateClassRegistry(registrars);
    notes.emplace(g_CmdExecution, g_PumpNotes);
  }
  void TearDown() override {
    notes.reset();
    DestroyClassRegistry();
    g_CmdRegistry = nullptr;
    GameTest::TearDown();
  }

  // A started single game, local player 2, the command trace cleared.
  // The game's commands note themselves instead of acting.
  std::unique_ptr<CVXGameSingle> StartGame() {
    std::unique_ptr<CVXGameSingle> game = std::make_unique<TPumpNotingGame>();
    game->osClock = [this] { return now; };
    game->constants = &constants;
    TVXGameSingleSettings settings;
    settings.gamedata.startPlayer = 2;
    EXPECT_EQ(game->Init(settings), nullptr);
    return game;
  }

  // A game started as a replay's playback, fed the records at these game
  // times (a command of player 1 each), not yet resumed.
  std::unique_ptr<CVXGameSingle> StartPlayback(std::initializer_list<u32> times) {
    auto settings = std::make_unique<TVXGameSingleSettings>();
    settings->playdemo = 1;
    g_GameSettings = std::move(settings);
    g_Ran.clear();
    auto game = StartGame();
    i32 id = 0;
    for (u32 time : times) {
      TVXTickRecord record;
      record.tickExecTime = time;
      record.tick.lists[1].push_back(Cancel(1, id++));
      game->tickLog.records.push_back(std::move(record));
    }
    return game;
  }

  TCmdPtr UI(i32 player, i32 index) {
    auto command = std::make_unique<CVXCmdUI>();
    command->Init(player);
    command->info = registry.GetUICmd(index);
    command->x = 100 + player;
    return command;
  }

  CCmdRegistry registry;
  std::optional<TServiceRegistration<IVXCmdExecution>> notes;
};

TEST(CmdHashFold, RotatesThenMixesTypeAndPlayer) {
  struct Case {
    u32 hash, type, player, want;
  };
  const Case cases[] = {
      {0, 5, 1, 0x501},
      {0x501, 5, 2, 0xF00},
      {0x80000000u, 0, 0, 0x1},
      {0xFFFFFFFFu, 21, 15, 0xFFFFEAF0u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hash);
    EXPECT_EQ(FoldCmdHash(c.hash, c.type, c.player), c.want);
  }
}

TEST_F(CmdPumpTest, ATickRunsTheNetListsInOrderFoldsAndRecords) {
  struct TFold {
    i32 type, player;
  };
  struct Case {
    const char* name;
    std::function<void(CVXCmdPump&)> queue;
    Ran wantRan;            // during the tick
    std::vector<TFold> folds;  // into netcmds, from 0x1234
    u32 wantProcessed;      // added by the tick
    bool wantRecord;
  };
  const Case cases[] = {
      {"nothing queued", [](CVXCmdPump&) {}, {}, {}, 0, false},
      {"immediate only: recorded, yet nothing runs or folds",
       [](CVXCmdPump& pump) { ASSERT_EQ(pump.AppendNetCmd(Chat(3, "hi")), nullptr); }, {}, {}, 0, true},
      {"players in order, each in queue order",
       [](CVXCmdPump& pump) {
         ASSERT_EQ(pump.AppendNetCmd(Cancel(1, 1)), nullptr);
         ASSERT_EQ(pump.AppendNetCmd(Cancel(0, 2)), nullptr);
         ASSERT_EQ(pump.AppendNetCmd(Cancel(1, 3)), nullptr);
         ASSERT_EQ(pump.AppendNetCmd(Cancel(0, 4)), nullptr);
         ASSERT_EQ(pump.AppendNetCmd(Cancel(15, 5)), nullptr);
       },
       {"C0.2", "C0.4", "C1.1", "C1.3", "C15.5"},
       {{CMD_CANCEL, 0}, {CMD_CANCEL, 0}, {CMD_CANCEL, 1}, {CMD_CANCEL, 1}, {CMD_CANCEL, 15}},
       5,
       true},
      {"a command put in front runs first",
       [](CVXCmdPump& pump) {
         ASSERT_EQ(pump.AppendNetCmd(Cancel(4, 1)), nullptr);
         ASSERT_EQ(pump.AppendNetCmd(Cancel(4, 2)), nullptr);
         ASSERT_EQ(pump.InsertNetCmdFront(Cancel(4, 3)), nullptr);
       },
       {"C4.3", "C4.1", "C4.2"},
       {{CMD_CANCEL, 4}, {CMD_CANCEL, 4}, {CMD_CANCEL, 4}},
       3,
       true},
      {"speed and fog run in their place and leave the hash",
       [this](CVXCmdPump& pump) {
         ASSERT_EQ(pump.AppendNetCmd(Cancel(2, 1)), nullptr);
         ASSERT_EQ(pump.AppendNetCmd(Speed(2, 500)), nullptr);
         auto fog = std::make_unique<CVXCmdSetFog>();
         fog->Init(2);
         ASSERT_EQ(pump.AppendNetCmd(std::move(fog)), nullptr);
         ASSERT_EQ(pump.AppendNetCmd(UI(2, 1)), nullptr);
       },
       {"C2.1", "S2.500", "U2"},
       {{CMD_CANCEL, 2}, {CMD_UI, 2}},
       4,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto game = StartGame();
    game->gameTime.gametime = 77;
    CVXCmdPump& pump = game->cmdPump;
    c.queue(pump);
    // The pointers queued, to see the record keep the same objects.
    std::vector<const CVXCmdBase*> queued;
    for (const TCmdList& list : pump.net.lists) {
      for (const TCmdPtr& command : list) queued.push_back(command.get());
    }
    g_Ran.clear();
    g_GameHashes.netcmds = 0x1234;
    const u32 before = pump.cmdsprocessed;
    pump.Tick();
    EXPECT_EQ(g_Ran, c.wantRan);
    u32 want = 0x1234;
    for (const TFold& f : c.folds) want = FoldCmdHash(want, static_cast<u32>(f.type), static_cast<u32>(f.player));
    EXPECT_EQ(g_GameHashes.netcmds, want);
    EXPECT_EQ(pump.cmdsprocessed - before, c.wantProcessed);
    EXPECT_TRUE(pump.net.IsEmpty());
    ASSERT_EQ(game->tickLog.records.size(), c.wantRecord ? 1u : 0u);
    if (!c.wantRecord) continue;
    const TVXTickRecord& record = game->tickLog.records[0];
    EXPECT_EQ(record.tickExecTime, 77u);
    EXPECT_EQ(record.hash, 0x5461766bu);
    EXPECT_EQ(record.tick.hashes, g_GameHashes);
    std::vector<const CVXCmdBase*> kept;
    for (const TCmdList& list : record.tick.lists) {
      for (const TCmdPtr& command : list) kept.push_back(command.get());
    }
    EXPECT_EQ(kept, queued);
  }
}

TEST_F(CmdPumpTest, ACommandPostedDuringTickNRunsAtTickNPlusOne) {
  auto game = StartGame();
  CVXCmdPump& pump = game->cmdPump;
  ASSERT_EQ(game->PostCommand(Cancel(1, POSTING_ID)), nullptr);
  ASSERT_EQ(game->PostCommand(Chat(0, "now")), nullptr);
  ASSERT_EQ(game->PostCommand(Speed(0, 3)), nullptr);
  EXPECT_TRUE(g_Ran.empty());

  // Tick 1: nothing was due; the local commands move over, the immediate one
  // running as it does.
  pump.Tick();
  EXPECT_EQ(g_Ran, (Ran{"M0.now"}));
  EXPECT_EQ(pump.cmdsprocessed, 1u);
  EXPECT_TRUE(game->tickLog.records.empty());

  // Tick 2: the rest runs; the chat passes through without running again.
  // The command posted meanwhile runs at tick 3.
  g_Ran.clear();
  pump.Tick();
  EXPECT_EQ(g_Ran, (Ran{"S0.3", "C1.99"}));
  EXPECT_EQ(game->tickLog.records.size(), 1u);
  g_Ran.clear();
  pump.Tick();
  EXPECT_EQ(g_Ran, (Ran{"C1.100"}));
  EXPECT_EQ(pump.cmdsprocessed, 4u);
  EXPECT_EQ(game->tickLog.records.size(), 2u);

  // The transport's flush moves the local lists without a tick.
  ASSERT_EQ(game->PostCommand(Chat(5, "a")), nullptr);
  ASSERT_EQ(game->PostCommand(Cancel(5, 1)), nullptr);
  pump.FlushLocalCmds();
  EXPECT_TRUE(pump.local.IsEmpty());
  EXPECT_EQ(pump.net.lists[5].size(), 2u);
}

TEST_F(CmdPumpTest, CommandsWithoutAPlayerAreRefused) {
  auto game = StartGame();
  CVXCmdPump& pump = game->cmdPump;
  for (i32 player : {-1, 16, 255}) {
    SCOPED_TRACE(player);
    EXPECT_EQ(game->PostCommand(Cancel(player, 1)), ERR_BADPARAMS);
    EXPECT_EQ(pump.AppendNetCmd(Chat(player, "x")), ERR_BADPARAMS);
    EXPECT_EQ(pump.InsertNetCmdFront(Cancel(player, 1)), ERR_BADPARAMS);
  }
  EXPECT_EQ(pump.AddLocalCmd(nullptr), ERR_BADPARAMS);
  EXPECT_TRUE(g_Ran.empty());
  EXPECT_TRUE(pump.local.IsEmpty());
  EXPECT_TRUE(pump.net.IsEmpty());
}

TEST_F(CmdPumpTest, AnAdventureRunsItsCommandsAndRecordsNothing) {
  auto game = StartGame();
  game->gameData.adventure = 1;
  ASSERT_EQ(game->PostCommand(Cancel(0, 1)), nullptr);
  ASSERT_EQ(game->PostCommand(Chat(0, "x")), nullptr);
  game->cmdPump.Tick();
  game->cmdPump.Tick();
  EXPECT_EQ(g_Ran, (Ran{"M0.x", "C0.1"}));
  EXPECT_NE(g_GameHashes.netcmds, 0u);
  EXPECT_TRUE(game->tickLog.records.empty());
  EXPECT_TRUE(game->cmdPump.net.IsEmpty());
}

TEST_F(CmdPumpTest, PlaybackRunsTheRecordingAndPausesAfterIt) {
  // Record: ticks at game times 10 and 20.
  std::vector<TVXTickRecord> recorded;
  TVXGameHashes recordedEnd;
  {
    auto game = StartGame();
    CVXCmdPump& pump = game->cmdPump;
    game->gameTime.gametime = 10;
    ASSERT_EQ(pump.AppendNetCmd(Cancel(0, 1)), nullptr);
    ASSERT_EQ(pump.AppendNetCmd(Speed(1, 7)), nullptr);
    ASSERT_EQ(pump.AppendNetCmd(Chat(2, "rec")), nullptr);
    ASSERT_EQ(pump.AppendNetCmd(UI(2, 0)), nullptr);
    pump.Tick();
    game->gameTime.gametime = 20;
    ASSERT_EQ(pump.AppendNetCmd(Cancel(3, 2)), nullptr);
    pump.Tick();
    ASSERT_EQ(game->tickLog.records.size(), 2u);
    recorded = std::move(game->tickLog.records);
    recordedEnd = g_GameHashes;
  }
  // A third record at the same game time as the second plays right after it.
  TVXTickRecord third;
  third.tickExecTime = 20;
  third.tick.lists[6].push_back(Cancel(6, 3));
  recorded.push_back(std::move(third));

  auto settings = std::make_unique<TVXGameSingleSettings>();
  settings->playdemo = 1;
  g_GameSettings = std::move(settings);
  g_GameHashes.Clear();
  g_Ran.clear();
  auto game = StartGame();
  game->tickLog.records = std::move(recorded);
  game->Resume(0);
  CVXCmdPump& pump = game->cmdPump;

  // Live commands: the synchronised one is dropped, speed still runs.
  ASSERT_EQ(pump.AppendNetCmd(Cancel(0, 50)), nullptr);
  ASSERT_EQ(pump.AppendNetCmd(Speed(0, 9)), nullptr);
  pump.Tick();
  EXPECT_EQ(g_Ran, (Ran{"S0.9"}));
  EXPECT_EQ(pump.cmdsprocessed, 2u);
  EXPECT_EQ(g_GameHashes.netcmds, 0u);
  EXPECT_EQ(game->tickLog.records.size(), 3u);

  g_Ran.clear();
  game->gameTime.AdvanceTo(15);
  // The recorded speed command stays unexecuted; the recorded chat runs again.
  EXPECT_EQ(g_Ran, (Ran{"C0.1", "M2.rec", "U2"}));
  EXPECT_EQ(game->tickLog.position, 1u);
  EXPECT_EQ(g_GameHashes.netcmds, game->tickLog.records[0].tick.hashes.netcmds);
  EXPECT_EQ(game->IsPaused(), 0);

  g_Ran.clear();
  game->gameTime.AdvanceTo(30);
  EXPECT_EQ(g_Ran, (Ran{"C3.2", "C6.3"}));
  EXPECT_EQ(game->tickLog.position, 3u);
  EXPECT_EQ(FoldCmdHash(recordedEnd.netcmds, CMD_CANCEL, 6), g_GameHashes.netcmds);
  EXPECT_EQ(pump.cmdsprocessed, 2u + 4u + 1u + 1u);
  // Past the last record the game stands paused, its pause menu closed.
  EXPECT_EQ(game->IsPaused(), 1);
  EXPECT_EQ(game->IsPauseMenuShown(), 0);
  // Resumed, it pauses again at the next unit.
  game->Resume(0);
  game->gameTime.AdvanceTo(31);
  EXPECT_EQ(game->IsPaused(), 1);
  // The recording keeps its commands.
  EXPECT_EQ(game->tickLog.records[1].tick.lists[3].size(), 1u);
}

// A recording saved after its last command ran on without commands: its
// playback pauses only once the time it was saved at has passed.
TEST_F(CmdPumpTest, PlaybackRunsOnToTheTimeTheLogWasSaved) {
  auto game = StartPlayback({10});
  game->tickLog.savedTime = 40;
  game->Resume(0);
  game->gameTime.AdvanceTo(40);
  EXPECT_EQ(g_Ran, (Ran{"C1.0"}));
  EXPECT_EQ(game->IsPaused(), 0);
  game->gameTime.AdvanceTo(41);
  EXPECT_EQ(game->IsPaused(), 1);
  EXPECT_EQ(game->IsPauseMenuShown(), 0);
}

// A record due before the one played last can never come: playback ends
// there (paused, as at the end) instead of waiting for ever; the records
// after it are not played.
TEST_F(CmdPumpTest, PlaybackEndsAtARecordAlreadyLate) {
  auto game = StartPlayback({10, 5, 30});
  game->Resume(0);
  game->gameTime.AdvanceTo(12);
  EXPECT_EQ(g_Ran, (Ran{"C1.0"}));
  EXPECT_EQ(game->tickLog.position, 3u);
  EXPECT_EQ(game->IsPaused(), 1);
  game->Resume(0);
  game->gameTime.AdvanceTo(40);
  EXPECT_EQ(g_Ran, (Ran{"C1.0"}));
  EXPECT_EQ(game->IsPaused(), 1);
}

TEST_F(CmdPumpTest, DumpListsLocalThenNetCommandsPerPlayer) {
  auto game = StartGame();
  CVXCmdPump& pump = game->cmdPump;
  ASSERT_EQ(pump.AddLocalCmd(Cancel(2, 1)), nullptr);
  ASSERT_EQ(pump.AddLocalCmd(Speed(0, 1)), nullptr);
  ASSERT_EQ(pump.AddLocalCmd(Cancel(2, 2)), nullptr);
  ASSERT_EQ(pump.AppendNetCmd(Cancel(15, 3)), nullptr);
  pump.cmdsprocessed = 0x2A;
  std::string text;
  pump.AppendDump(text);
  EXPECT_EQ(text,
            "\n[CMDPUMP]\ncmdsprocessed = 0000002a\n"
            "\nLocal Commands\ncmd0 = id(3),player(0)\ncmd0 = id(2),player(2)\ncmd1 = id(2),player(2)\n"
            "\nNet Commands\ncmd0 = id(2),player(15)\n");
  Bytes buffer(4096);
  CBufFile file(buffer.data(), static_cast<u32>(buffer.size()));
  ASSERT_EQ(pump.Dump(file), nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data()), file.GetPosition()), text);
  CBufFile small(buffer.data(), 20);
  EXPECT_NE(pump.Dump(small), nullptr);
}

TEST_F(CmdPumpTest, WriteLocalCmdsWritesTheLocalPlayersQueue) {
  auto game = StartGame();  // local player 2
  CVXCmdPump& pump = game->cmdPump;
  ASSERT_EQ(pump.AddLocalCmd(Cancel(2, 1)), nullptr);
  ASSERT_EQ(pump.AddLocalCmd(Cancel(3, 2)), nullptr);
  ASSERT_EQ(pump.AddLocalCmd(UI(2, 1)), nullptr);
  const Bytes written = PersistSave([&](CVXPersistStream& s) { pump.WriteLocalCmds(s); });
  const Bytes want = PersistSave([&](CVXPersistStream& s) {
    for (TCmdPtr& command : pump.local.lists[2]) ASSERT_EQ(registry.PersistCmd(s, command), nullptr);
  });
  EXPECT_EQ(written, want);
  EXPECT_FALSE(written.empty());
  EXPECT_EQ(pump.local.lists[2].size(), 2u);
}

// A game with commands queued on both sides and 1,000 recorded ticks goes
// through a save and a load and saves to the same bytes.
TEST_F(CmdPumpTest, AGameWithItsPumpAndTickLogSavesLoadsAndSavesTheSame) {
  auto game = StartGame();
  game->Resume(0);
  CVXCmdPump& pump = game->cmdPump;
  for (u32 t = 0; t < 1000; ++t) {
    const i32 player = static_cast<i32>(t % 16);
    ASSERT_EQ(pump.AppendNetCmd(Cancel(player, static_cast<i32>(t))), nullptr);
    if (t % 3 == 0) {
      ASSERT_EQ(pump.AppendNetCmd(UI((player + 5) % 16, static_cast<i32>(t % 2))), nullptr);
    }
    if (t % 7 == 0) {
      ASSERT_EQ(pump.AppendNetCmd(Chat(player, "c")), nullptr);
    }
    if (t % 11 == 0) {
      ASSERT_EQ(pump.AppendNetCmd(Speed(player, 100)), nullptr);
    }
    game->gameTime.StartTick(150, 0);
    game->gameTime.AdvanceTo(game->gameTime.gametimeTickEnd - 1);
    pump.Tick();
  }
  ASSERT_EQ(game->tickLog.records.size(), 1000u);
  ASSERT_EQ(game->PostCommand(Cancel(2, 5000)), nullptr);
  ASSERT_EQ(game->PostCommand(Chat(9, "later")), nullptr);
  ASSERT_EQ(pump.AppendNetCmd(UI(0, 1)), nullptr);
  ASSERT_EQ(pump.AppendNetCmd(Speed(15, 2)), nullptr);
  game->lastPrintTime = now;

  const Bytes first = PersistSave([&](CVXPersistStream& s) { game->Persist(s); });
  // The loading game is set up as a load sets it up (its fog takes the
  // saved switches).
  auto back = MakeGame();
  TVXGameSingleSettings loadSettings;
  loadSettings.loading = 1;
  ASSERT_EQ(back->Init(loadSettings), nullptr);
  const TErrorId loaded = PersistLoad(first, [&](CVXPersistStream& s) { back->Persist(s); });
  ASSERT_EQ(loaded, nullptr) << loaded;
  EXPECT_EQ(back->tickLog.records.size(), 1000u);
  EXPECT_EQ(back->tickLog.savedTime, game->GetGameTimeNow());
  ASSERT_NE(back->tickLog.settings, nullptr);
  EXPECT_EQ(back->tickLog.settings->GetClassId(), TVXGameSingleSettings::CLASS_ID);
  EXPECT_EQ(back->cmdPump.cmdsprocessed, pump.cmdsprocessed);
  EXPECT_EQ(back->cmdPump.local.lists[2].size(), 1u);
  EXPECT_EQ(back->cmdPump.net.lists[15].size(), 1u);
  const Bytes second = PersistSave([&](CVXPersistStream& s) { back->Persist(s); });
  EXPECT_EQ(first, second);

  // An adventure saves an empty log in its place.
  game->gameData.adventure = 1;
  const Bytes adventure = PersistSave([&](CVXPersistStream& s) { game->Persist(s); });
  auto adv = MakeGame();
  ASSERT_EQ(PersistLoad(adventure, [&](CVXPersistStream& s) { adv->Persist(s); }), nullptr);
  EXPECT_TRUE(adv->tickLog.records.empty());
  EXPECT_EQ(adv->tickLog.settings, nullptr);
}

// A stored tick: the eight hash words, then per player "size" and the
// records. Player 1 holds one cancel command; its type byte is at 40.
TEST_F(CmdPumpTest, StoredTicksThatCannotRunFailTheLoad) {
  TVXNetTick tick;
  tick.lists[1].push_back(Cancel(1, 7));
  const Bytes good = PersistSave([&](CVXPersistStream& s) { tick.Persist(s); });
  ASSERT_EQ(good[40], CMD_CANCEL);
  ASSERT_EQ(good[41], 1);
  struct Case {
    const char* name;
    std::function<void(Bytes&)> change;
    TErrorId want;
  };
  auto putU32 = [](Bytes& b, size_t at, u32 v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<u8>(v >> (8 * i));
  };
  const Case cases[] = {
      {"as written", [](Bytes&) {}, nullptr},
      {"a type without a class", [](Bytes& b) { b[40] = 11; }, ERR_INVALIDFORMAT},
      {"a type beyond the table", [](Bytes& b) { b[40] = 200; }, ERR_INVALIDFORMAT},
      {"player 16", [](Bytes& b) { b[41] = 16; }, ERR_INVALIDFORMAT},
      {"another player's command in the list", [](Bytes& b) { b[41] = 2; }, ERR_INVALIDFORMAT},
      {"a size beyond the bytes left", [&](Bytes& b) { putU32(b, 32, 0xFFFFFFFFu); }, ERR_READFAIL},
      {"cut in the record", [](Bytes& b) { b.resize(44); }, ERR_READFAIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = good;
    c.change(bytes);
    TVXNetTick back;
    back.lists[1].push_back(Cancel(1, 1));
    EXPECT_EQ(PersistLoad(bytes, [&](CVXPersistStream& s) { back.Persist(s); }), c.want);
    if (!c.want) {
      ASSERT_EQ(back.lists[1].size(), 1u);
      EXPECT_EQ(static_cast<CVXCmdCancelCmd&>(*back.lists[1][0]).cmdId, 7);
    }
  }

  // The log's record count is bounded the same way, and its settings must be
  // a played game's.
  const Bytes huge = {0xFF, 0xFF, 0xFF, 0x0F};
  TVXTickLog log;
  EXPECT_EQ(PersistLoad(huge, [&](CVXPersistStream& s) { log.Persist(s, 0); }), ERR_READFAIL);

  // Record times may repeat but never go back: a log that does cannot play.
  for (const bool backwards : {false, true}) {
    SCOPED_TRACE(backwards ? "backwards" : "repeated");
    TVXTickLog written;
    for (const u32 time : {40u, 40u, backwards ? 39u : 41u}) {
      TVXTickRecord record;
      record.tickExecTime = time;
      written.records.push_back(std::move(record));
    }
    const Bytes bytes = PersistSave([&](CVXPersistStream& s) { written.Persist(s, 77); });
    TVXTickLog back;
    EXPECT_EQ(PersistLoad(bytes, [&](CVXPersistStream& s) { back.Persist(s, 0); }),
              backwards ? ERR_INVALIDFORMAT : nullptr);
    if (!backwards) {
      EXPECT_EQ(back.savedTime, 77u);
    }
  }
  TVXEditSettings editor;
  const Bytes wrongClass = PersistSave([&](CVXPersistStream& s) { (void)s.PersistObject(&editor, "game_settings"); });
  EXPECT_EQ(PersistLoad(wrongClass, [&](CVXPersistStream& s) { log.PersistSettings(s); }), ERR_INVALIDFORMAT);
  EXPECT_EQ(log.settings, nullptr);
}

// The trace keeps lines raw and formats them when written out: the text is
// what formatting each line as its command ran gives, for every kind of
// command in one tick (immediate ones trace when they enter), a description
// name too long to keep raw and a command-bar command without description.
TEST_F(CmdPumpTest, TheTraceReadsAsLinesFormattedWhenTheyRan) {
  auto game = StartGame();
  auto longInfo = std::make_unique<TVXCmdInfo>();
  longInfo->name = longInfo->method = std::string(CRingLog::RAW_TEXT_SIZE + 3, 'x') + "_command";
  const std::string longName = longInfo->name;
  registry.AddDescription(std::move(longInfo));
  TCmdPtr longUI = UI(1, static_cast<i32>(registry.GetUICmdCount()) - 1);
  TCmdPtr bareUI = UI(0, 0);
  static_cast<CVXCmdUI&>(*bareUI).info = nullptr;
  const i32 chatType = Chat(1, "x")->type;
  const i32 cancelType = Cancel(1, 1)->type;
  const i32 speedType = Speed(1, 1)->type;

  ASSERT_EQ(game->cmdPump.AppendNetCmd(Cancel(1, 1)), nullptr);
  ASSERT_EQ(game->cmdPump.AppendNetCmd(UI(1, 1)), nullptr);
  ASSERT_EQ(game->cmdPump.AppendNetCmd(Chat(1, "hi")), nullptr);
  ASSERT_EQ(game->cmdPump.AppendNetCmd(std::move(longUI)), nullptr);
  ASSERT_EQ(game->cmdPump.AppendNetCmd(Speed(1, 3)), nullptr);
  ASSERT_EQ(game->cmdPump.AppendNetCmd(std::move(bareUI)), nullptr);
  game->gameTime.gametime = 7;
  game->cmdPump.Tick();

  auto line = [](const char* format, auto value) {
    char text[256];
    std::snprintf(text, sizeof text, format, value);
    return std::string(text);
  };
  const std::string want = line("CVXCmdPump::Tick() --- CmdNotUI, idx: %d\n", chatType) +
                           line("CVXCmdPump::Tick --- Time: %d\n", 7) +
                           line("CVXCmdPump::Tick() --- Cmd: %s\n", "") +
                           line("CVXCmdPump::Tick() --- CmdNotUI, idx: %d\n", cancelType) +
                           line("CVXCmdPump::Tick() --- Cmd: %s\n", "train") +
                           line("CVXCmdPump::Tick() --- Cmd: %s\n", longName.c_str()) +
                           line("CVXCmdPump::Tick() --- CmdNotUI, idx: %d\n", speedType);
  Bytes buffer(1 << 16);
  CBufFile file(buffer.data(), static_cast<u32>(buffer.size()));
  ASSERT_EQ(g_CmdTrace.WriteTo(file), nullptr);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer.data()), file.GetPosition()), want);
}

TEST_F(CmdPumpTest, TheDesyncDumpHoldsThePumpAndTheTrace) {
  auto game = StartGame();
  EXPECT_EQ(g_CmdTrace.GetCount(), 0u);
  ASSERT_EQ(game->cmdPump.AppendNetCmd(Cancel(1, 1)), nullptr);
  ASSERT_EQ(game->cmdPump.AppendNetCmd(UI(1, 1)), nullptr);
  game->gameTime.gametime = 5;
  game->cmdPump.Tick();
  ASSERT_EQ(game->cmdPump.AddLocalCmd(Cancel(4, 2)), nullptr);
  Bytes buffer(1 << 16);
  CBufFile file(buffer.data(), static_cast<u32>(buffer.size()));
  ASSERT_EQ(game->DumpDesync(file), nullptr);
  const std::string text(reinterpret_cast<char*>(buffer.data()), file.GetPosition());
  std::string time, pump, hashes;
  game->gameTime.AppendDump(time);
  game->cmdPump.AppendDump(pump);
  g_GameHashes.AppendDump(hashes);
  EXPECT_EQ(text, time + pump + "\n[SEEDS]\ncmdidseed = 00000000\nsyncseed = " +
                      [&] {
                        char seed[16];
                        std::snprintf(seed, sizeof seed, "%08x", game->GetSyncRandom().GetSeed());
                        return std::string(seed);
                      }() +
                      "\n" + hashes +
                      "CVXCmdPump::Tick --- Time: 5\nCVXCmdPump::Tick() --- CmdNotUI, idx: 2\n"
                      "CVXCmdPump::Tick() --- Cmd: train\n\n[CMDEXEC]\n");
  // A new game's world starts the trace afresh.
  auto next = StartGame();
  EXPECT_EQ(g_CmdTrace.GetCount(), 0u);
}

// The minimap's script functions over the pump's game. Without a desktop
// "MiniMap" opens no window, so every call takes the opening path.
class MiniMapNoticeTest : public CmdPumpTest {
 public:
  void SetUp() override {
    CmdPumpTest::SetUp();
    g_ScriptVM.SetCompilerFactory(&CreateScriptCompiler);
    const TScriptRegistrar natives[] = {&RegisterMiniMapNatives};
    ASSERT_EQ(g_ScriptVM.Init(natives, 1, nullptr), nullptr);
  }
  void TearDown() override {
    g_ScriptVM.Shutdown();
    CmdPumpTest::TearDown();
  }
};

TEST_F(MiniMapNoticeTest, OpeningThroughTheScriptPostsTheNoticeForTheLocalPlayer) {
  constexpr u32 LOCAL = 2;
  auto game = StartGame();
  ASSERT_EQ(game->GetLocalPlayer()->ID, static_cast<i32>(LOCAL));
  CVXCmdPump& pump = game->cmdPump;
  ASSERT_EQ(game->RunScriptText("MiniMap"), nullptr);

  for (u32 p = 0; p < CMD_PLAYER_COUNT; ++p) EXPECT_EQ(pump.local.lists[p].size(), p == LOCAL ? 1u : 0u) << p;
  ASSERT_EQ(pump.local.lists[LOCAL].size(), 1u);
  const auto* notice = ObjectCast<CVXCmdMessage>(pump.local.lists[LOCAL].front().get());
  ASSERT_NE(notice, nullptr);
  EXPECT_EQ(notice->message, "I'm a cheater. Just used the MiniMap.");
  EXPECT_EQ(notice->player, static_cast<i32>(LOCAL));
  EXPECT_EQ(notice->type, CMD_MESSAGE);

  // The first tick hands it to the net side, the next one runs and records it.
  pump.Tick();
  EXPECT_EQ(pump.cmdsprocessed, 0u);
  EXPECT_EQ(pump.net.lists[LOCAL].size(), 1u);
  pump.Tick();
  EXPECT_EQ(pump.cmdsprocessed, 1u);
  EXPECT_TRUE(pump.net.IsEmpty());
  ASSERT_EQ(game->tickLog.records.size(), 1u);
  const TCmdList& ran = game->tickLog.records[0].tick.lists[LOCAL];
  ASSERT_EQ(ran.size(), 1u);
  EXPECT_NE(ObjectCast<CVXCmdMessage>(ran.front().get()), nullptr);
}

TEST_F(MiniMapNoticeTest, OpeningWithoutTheNoticeOrWithoutAGamePostsNothing) {
  {
    auto game = StartGame();
    // The editor's own opening.
    ToggleMiniMap(nullptr, false);
    EXPECT_TRUE(game->cmdPump.local.IsEmpty());
    game->cmdPump.Tick();
    game->cmdPump.Tick();
    EXPECT_EQ(game->cmdPump.cmdsprocessed, 0u);
  }
  {
    // A game that has no local player yet.
    auto game = MakeGame();
    ASSERT_EQ(game->GetLocalPlayer(), nullptr);
    ASSERT_TRUE(g_MiniMapHost.IsRegistered());
    ToggleMiniMap(nullptr, true);
    EXPECT_TRUE(game->cmdPump.local.IsEmpty());
  }
  // The game took its registration along; the script still runs.
  EXPECT_FALSE(g_MiniMapHost.IsRegistered());
  EXPECT_EQ(g_Game, nullptr);
  i32 size = 0;
  TScriptBlock* block = ScriptCompile("MiniMap();", "void", &size);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(ScriptRunBlock(block), nullptr);
  ScriptBlockFree(block);
}

}  // namespace
