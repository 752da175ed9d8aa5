// Multiplayer games of the sample map. The pause slots and the close order
// against a recording transport; the lockstep transport alone; and two
// machines in lockstep, each fed the other's commands. The game is one per
// process (g_Game, the handle table, the current map and the wheels are the
// process's), so the second machine is a forked child process and the two
// talk over a socket pair through the transport's link. Each machine makes
// its harness after the fork: packs opened before it would share their file
// offsets between the two processes.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXScriptClass.h"
#include "game/commands/CCmdRegistry.h"
#include "game/commands/CVXCmdBase.h"
#include "game/commands/CmdTraits.h"
#include "game/modes/CVXEndMultiplayerDialog.h"
#include "game/modes/CVXGame.h"
#include "game/modes/TVXGameSettings.h"
#include "game/net/CVXTransport.h"
#include "game/net/DesyncReport.h"
#include "game/net/TransportStart.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnit.h"
#include "game/queries/CVXNameRegistry.h"
#include "game/services/CVXEnvironment.h"
#include "game/services/CVXPlayer.h"
#include "game/services/CVXTalkWaitList.h"
#include "game/services/GameRequests.h"
#include "game/ui/CVXConvDialog.h"
#include "tests/game/harness/HarnessRun.h"
#include "tests/game/harness/SideUnits.h"
#include "tests/harness/GameHarness.h"
#include "tests/support/TransportSessions.h"
#include "tests/zovm/ui/HeadlessOS.h"
#include "zovm/file/CHashIni.h"
#include "zovm/net/CSockShell.h"
#include "zovm/ui/CDesktop.h"

namespace fs = std::filesystem;

namespace {

// 127.0.0.2 and 127.0.0.3, the first dotted number in the lowest byte.
constexpr u32 MP_ADDRESSES[2] = {0x0200007Fu, 0x0300007Fu};
constexpr u32 MP_FRAME_MS = 50;
// The game's transport key, the same in both processes (a lobby would
// hand out a random one).
void SetSharedSession() { SetTransportSession(TestTransportSession(7)); }

// How long a machine waits for its peer's record of a tick before it gives
// up: MP_WAITS naps of MP_WAIT_US.
constexpr useconds_t MP_WAIT_US = 500;
constexpr u32 MP_WAITS = 120000;
// The transport's port in these tests, away from the game's own and taken
// by the process (test programs run in parallel); a forked machine keeps
// its parent's.
std::string MultiplayerConfig() {
  static const int port = 30000 + getpid() % 10000;
  return "[NetWork]\nTransPort=" + std::to_string(port) + "\n";
}
constexpr u32 MP_NET_HANDLERS = 64;
// The orders of each side: every MP_MOVE_EVERY ticks a few units walk to
// one of two rally points; every MP_SUMMON_EVERY ticks a recruit is summoned
// while the side has fewer than MP_ARMY units.
constexpr u32 MP_MOVE_EVERY = 40;
constexpr u32 MP_MOVED = 3;
constexpr u32 MP_SUMMON_EVERY = 700;
constexpr size_t MP_ARMY = 14;
constexpr const char* MP_RECRUITS[2] = {"GaulAxeman", "RomanLegionary"};

// A transport that records what the game asks of it.
struct TTransportLog {
  u32 requests = 0;
  i32 value = 0;
  bool closed = false;
  bool deleted = false;
  // Whether the world still stood when the transport was deleted.
  bool worldAtDelete = false;
};

class CRecordingTransport final : public IVXTransport {
 public:
  CRecordingTransport(TTransportLog& into, CVXBasicGame& owner) : log(into), game(owner) {}
  ~CRecordingTransport() override {
    log.deleted = true;
    log.worldAtDelete = game.worldCreated != 0 && game.GetMap() != nullptr;
  }
  void TransportPoll() override {}
  void ProcessPacket(i32, i32, i32, i32) override {}
  void AdvanceTick() override {}
  void SetPauseRequest(i32 value) override {
    ++log.requests;
    log.value = value;
    pending = 1;
  }
  i32 PauseRequested() const override { return pending; }
  i32 RequestedPauseValue() const override { return log.value; }
  void TransportClose() override { log.closed = true; }
  u8 ConnectedPeerMask() const override { return 0; }
  u8 ActivePlayerMask() const override { return 1; }
  void ClearActivePlayer(i32) override {}
  u8 LobbyPlayerMask() const override { return 0; }
  void TransportPlayerDropped() override {}
  const char* LogStemPart() const override { return ""; }

 private:
  TTransportLog& log;
  CVXBasicGame& game;
  i32 pending = 0;
};

class CRecordingFactory final : public IVXTransportFactory {
 public:
  std::unique_ptr<IVXTransport> CreateTransport(const TPeerAddresses&, CVXCmdPump&, CVXBasicGame& game,
                                                CMessageHeap*) override {
    return std::make_unique<CRecordingTransport>(log, game);
  }
  TTransportLog log;
};

// What one machine does in a lockstep run: how many ticks, and on the
// machine of slot 0 when it gives a command to itself alone and when it
// switches the pause.
struct TPeerPlan {
  u32 ticks = 0;
  // The talk at the ford instead of the armies' orders.
  bool talk = false;
  i64 strayAt = -1;
  i64 pauseAt = -1;
  i64 resumeAt = -1;
};

// What a machine saw: empty failure when it ran as planned.
struct TPeerResult {
  std::string failure;
  u32 ticksRun = 0;
  u32 compared = 0;
  i64 desyncTick = -1;
  i32 aborted = 0;
  // The ticks at which the pause switched.
  std::vector<u32> pauseSwitches;
  u32 netcmds = 0;
  // The desync report's text (empty: none).
  std::string dump;
  // The talk at the ford: the talks that ran, the passage the guard gave
  // and whether the ferryman's talk finished.
  u32 talks = 0;
  std::string passage;
  i32 ferry = 0;
};


// The socket layer of one process, for as long as it stands.
struct TNetUp {
  TNetUp() { EXPECT_EQ(NetStartup(MP_NET_HANDLERS), nullptr); }
  ~TNetUp() { NetShutdown(); }
  TNetUp(const TNetUp&) = delete;
  TNetUp& operator=(const TNetUp&) = delete;
};

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class MultiplayerTest : public ::testing::Test {
 protected:
  void SetUp() override { MakeHarness(); }
  void TearDown() override {
    DropHarness();
    g_GameRequests.abortGame = 0;
    SetTransportOwnAddress(0);
  }
  // The harness (the sample data in a folder of its own, the game modules)
  // and the game-play constants.
  void MakeHarness() {
    harness = std::make_unique<CGameHarness>();
    std::ofstream("Config.ini") << MultiplayerConfig();
    constants = std::make_unique<CHashIni>(32, 128);
    EXPECT_EQ(constants->Load("data/Const.ini"), nullptr);
  }
  void DropHarness() {
    EndGame();
    registration.reset();
    factory.reset();
    constants.reset();
    harness.reset();
  }

  // The factory the games of the test get their transport from; it lives
  // until the test's game has gone.
  template <class TFactory, class... TArgs>
  TFactory& UseFactory(TArgs&&... args) {
    EndGame();
    registration.reset();
    auto made = std::make_unique<TFactory>(std::forward<TArgs>(args)...);
    TFactory& result = *made;
    factory = std::move(made);
    registration.emplace(g_TransportFactory, *factory);
    return result;
  }

  // A multiplayer game of the sample map for the player of the slot, with
  // the two machines' addresses, started as the main loop starts it.
  TErrorId StartGame(i32 slot, bool alone = false) {
    EndGame();
    game = std::make_unique<CVXGameMultiplayer>();
    game->osClock = [this] { return clock; };
    game->constants = constants.get();
    if (TErrorId err = game->LoadGameData()) return err;
    TVXGameMultiSettings settings;
    settings.gamepath = CGameHarness::GAME_PATH;
    settings.gamedata.startMap = CGameHarness::MAP_NAME;
    settings.gamedata.startPlayer = slot;
    settings.peerAddresses[slot] = MP_ADDRESSES[slot];
    if (!alone) settings.peerAddresses[1 - slot] = MP_ADDRESSES[1 - slot];
    if (TErrorId err = game->Init(settings)) return err;
    game->Resume(0);
    return nullptr;
  }
  void EndGame() {
    if (!game) return;
    (void)game->Close();
    (void)game->UnloadGameData();
    game.reset();
    HandleTableReset();
  }
  TErrorId Frame() {
    clock += MP_FRAME_MS;
    return game->UpdateFrame();
  }

  // The side's units on the map, by handle.
  std::vector<CVXScriptObj*> Units(i32 side) const { return SideUnits(*game, side); }

  // The side's player selects the unit alone and orders it to move.
  TErrorId Move(i32 side, const CVXScriptObj& unit, TPoint to) {
    TVXCmdInfo* info = g_CmdRegistry ? g_CmdRegistry->FindUICmd("move") : nullptr;
    if (!info) return ERR_NOTFOUND;
    auto deselect = std::make_unique<CVXCmdSelRemove>();
    deselect->handles = game->GetPlayer(static_cast<u32>(side))->selection.GetHandles();
    auto select = std::make_unique<CVXCmdSelAdd>();
    select->handles.push_back(unit.handle);
    auto order = std::make_unique<CVXCmdUI>();
    order->info = info;
    order->x = to.x;
    order->y = to.y;
    order->replace = 1;
    std::vector<TCmdPtr> sequence;
    sequence.push_back(std::move(deselect));
    sequence.push_back(std::move(select));
    sequence.push_back(std::move(order));
    for (TCmdPtr& next : sequence) {
      next->Init(side);
      if (TErrorId err = game->PostCommand(std::move(next))) return err;
    }
    return nullptr;
  }
  TErrorId Summon(i32 side, i32 owner, TPoint at) {
    auto summon = std::make_unique<CVXCmdSummonObject>();
    summon->Init(side);
    summon->owner = owner;
    summon->x = at.x;
    summon->y = at.y;
    summon->className = MP_RECRUITS[owner];
    return game->PostCommand(std::move(summon));
  }

  // The orders of the side's player before the tick.
  TErrorId Drive(i32 side, u32 tick) {
    const std::vector<CVXScriptObj*> units = Units(side);
    if (units.empty()) return nullptr;
    const TPoint home = units.front()->GetPos();
    if ((tick + 17 * static_cast<u32>(side)) % MP_MOVE_EVERY == 0) {
      const u32 round = tick / MP_MOVE_EVERY;
      for (u32 i = 0; i < MP_MOVED && i < units.size(); ++i) {
        const CVXScriptObj& unit = *units[(round * 3 + i) % units.size()];
        const i32 sway = static_cast<i32>((round + i) % 5) * 60 - 120;
        const TPoint to = round % 2 ? TPoint{home.x + sway, home.y + 200} : TPoint{home.x - 200, home.y + sway};
        if (TErrorId err = Move(side, unit, to)) return err;
      }
    }
    if ((tick + 300 * static_cast<u32>(side)) % MP_SUMMON_EVERY == 0 && units.size() < MP_ARMY) {
      if (TErrorId err = Summon(side, side, {home.x + 80, home.y + 80})) return err;
    }
    return nullptr;
  }

  // The talk at the ford. Once the guard waits to be talked to, both
  // machines set the hero down near him at that tick (the walk from his
  // town is long); the player of slot 0 selects the hero and right-clicks the
  // guard, then goes through each talk that runs, a step asked for a tick
  // (the first reply chosen). The other machine takes every step as a
  // command at the same tick.
  TErrorId DriveTalk(i32 slot) {
    if (!talkSent && g_TalkWaitList && !g_TalkWaitList->Entries().empty()) {
      talkSent = true;
      CVXScriptObj* hero = nullptr;
      for (CVXScriptObj* unit : Units(0)) {
        if (unit->GetScriptClass() && unit->GetScriptClass()->name == "GaulHero") hero = unit;
      }
      CVXGroupQuery* named = g_pNamedObjRegistry ? g_pNamedObjRegistry->Get("FordGuard") : nullptr;
      const ObjList* members = named ? &named->GetList() : nullptr;
      auto* guard = members && !members->handles.empty() ? ObjectCast<CVXScriptObj>(HandleGet(members->handles[0])) : nullptr;
      if (!hero || !guard) return ERR_NOTFOUND;
      const TPoint near{guard->GetPos().x - 260, guard->GetPos().y};
      hero->SetPosition(harness_run::FreePlace(game->GetMap(), near, 12), true, true);
      if (slot == 0) {
        if (TErrorId err = harness_run::RightClickWith(*game, slot, hero->handle, guard->handle, guard->GetPos())) {
          return err;
        }
      }

    }
    if (CVXConvDialog* talk = g_RunningConv) {
      if (talk != lastTalk) ++talks, lastTalk = talk;
      if (slot == 0) talk->RequestStep(talk->StepCount() == 0 && talk->Candidates().size() > 1 ? 0 : CONV_STEP_NEXT);
    }
    return nullptr;
  }

  // One machine of a lockstep run on its own loopback address; the game ends
  // with the run.
  TPeerResult RunPeer(i32 slot, const TPeerPlan& plan) {
    MakeHarness();
    // The desync report's folder, as the program's log makes it.
    std::filesystem::create_directory("logs");
    SetRunLogName("");
    SetDesyncBoxShown(false);
    TNetUp net;
    SetTransportOwnAddress(StartAddressFromPeerAddress(MP_ADDRESSES[slot]));
    SetSharedSession();
    UseFactory<CVXTransportFactory>();
    TPeerResult result = PlayPeer(slot, plan);
    // What the run wrote (the desync report) outlives the harness's folder.
    result.dump = ReadText(DesyncReportPath());
    DropHarness();
    SetTransportOwnAddress(0);
    return result;
  }
  TPeerResult PlayPeer(i32 slot, const TPeerPlan& plan) {
    TPeerResult result;
    const TServiceRegistration<IVXConvSteps> steps{g_ConvSteps, ConversationSteps()};
    if (TErrorId err = StartGame(slot)) {
      result.failure = std::string("start: ") + err;
      return result;
    }
    auto* transport = static_cast<CVXTransport*>(game->GetTransport());
    if (!transport || transport->LocalPeer() != slot) {
      result.failure = "no transport of the slot";
      return result;
    }
    int paused = game->IsPaused();
    while (transport->CurrentTick() < plan.ticks && !g_GameRequests.abortGame) {
      const u32 tick = transport->CurrentTick();
      if (TErrorId err = plan.talk ? DriveTalk(slot) : Drive(slot, tick)) {
        result.failure = "orders at tick " + std::to_string(tick) + ": " + err;
        break;
      }
      if (slot == 0 && tick == plan.strayAt) (void)Summon(1, 1, Units(1).empty() ? TPoint{6000, 6000} : Units(1).front()->GetPos());
      if (slot == 0 && (tick == plan.pauseAt || tick == plan.resumeAt)) game->TogglePause(0);
      u32 waits = 0;
      while (transport->CurrentTick() == tick && !g_GameRequests.abortGame && waits < MP_WAITS) {
        // The clock stands while the tick waits for the peer.
        if (game->gameTime.smoothedRealTime < game->gameTime.tickEndRealTime) clock += MP_FRAME_MS;
        if (TErrorId err = game->UpdateFrame()) {
          result.failure = std::string("frame: ") + err;
          return result;
        }
        if (transport->CurrentTick() == tick && game->gameTime.smoothedRealTime >= game->gameTime.tickEndRealTime) {
          usleep(MP_WAIT_US);
          ++waits;
        }
      }
      if (waits == MP_WAITS) {
        result.failure = "the peer's part of tick " + std::to_string(tick) + " never came";
        break;
      }
      if (game->IsPaused() != paused) {
        paused = game->IsPaused();
        result.pauseSwitches.push_back(transport->CurrentTick() - 1);
      }
    }
    result.ticksRun = transport->CurrentTick();
    result.compared = transport->HashesCompared();
    result.desyncTick = transport->DesyncTick();
    result.aborted = g_GameRequests.abortGame;
    result.netcmds = g_GameHashes.netcmds;
    result.talks = talks;
    result.passage = g_Environment ? g_Environment->ReadStringS("/Ford/Passage") : "";
    result.ferry = g_Environment ? g_Environment->ReadIntS(CVXConvDialog::FinishedKey("FordFerryman")) : 0;
    return result;
  }

  // Runs slot 0 here and slot 1 in a child process; checkChild says what is
  // wrong with the child's result (empty: nothing), which its exit status
  // carries back. The result of slot 0.
  TPeerResult RunPair(const TPeerPlan& plan, std::string (*checkChild)(const TPeerResult&, const TPeerPlan&),
                      std::string* childFailure) {
    // Each machine makes its own after the fork.
    DropHarness();
    TPeerResult failed;
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child < 0) {
      failed.failure = "fork failed";
      return failed;
    }
    if (child == 0) {
      const TPeerResult mine = RunPeer(1, plan);
      std::string failure = mine.failure.empty() ? checkChild(mine, plan) : mine.failure;
      if (!failure.empty()) std::fprintf(stderr, "slot 1: %s\n", failure.c_str());
      std::fflush(nullptr);
      // Neither the harness's folder nor the test's state belong to the child.
      _exit(failure.empty() ? 0 : 1);
    }
    TPeerResult mine = RunPeer(0, plan);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) *childFailure = "the child failed (see its line above)";
    return mine;
  }

  std::unique_ptr<CGameHarness> harness;
  std::unique_ptr<IVXTransportFactory> factory;
  std::optional<TServiceRegistration<IVXTransportFactory>> registration;
  std::unique_ptr<CHashIni> constants;
  u32 clock = 10000;
  std::unique_ptr<CVXGameMultiplayer> game;
  // The talk at the ford (DriveTalk).
  bool talkSent = false;
  u32 talks = 0;
  const CVXConvDialog* lastTalk = nullptr;
};

TEST_F(MultiplayerTest, PauseSlotsAskTheTransportOnlyWhenTheyWouldSwitch) {
  CRecordingFactory& recording = UseFactory<CRecordingFactory>();
  ASSERT_EQ(StartGame(0), nullptr);
  using TSlot = void (CVXGameMultiplayer::*)(int);
  struct Case {
    const char* name;
    i32 paused;
    TSlot slot;
    u32 requests;
  };
  const Case cases[] = {
      {"pause a paused game", 1, &CVXGameMultiplayer::Pause, 0},
      {"pause a running game", 0, &CVXGameMultiplayer::Pause, 1},
      {"resume a running game", 0, &CVXGameMultiplayer::Resume, 0},
      {"resume a paused game", 1, &CVXGameMultiplayer::Resume, 1},
      {"toggle a running game", 0, &CVXGameMultiplayer::TogglePause, 1},
      {"toggle a paused game", 1, &CVXGameMultiplayer::TogglePause, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    game->gameTime.paused = c.paused;
    recording.log.requests = 0;
    recording.log.value = -1;
    (game.get()->*c.slot)(7);
    EXPECT_EQ(recording.log.requests, c.requests);
    if (c.requests) {
      EXPECT_EQ(recording.log.value, 7);
    }
    // The switch itself waits for the tick all machines share.
    EXPECT_EQ(game->IsPaused(), c.paused);
  }
  // A toggle asks again while its request is still pending.
  recording.log.requests = 0;
  game->TogglePause(1);
  game->TogglePause(2);
  EXPECT_EQ(recording.log.requests, 2u);
  EXPECT_EQ(game->GetTransport()->PauseRequested(), 1);
  EXPECT_EQ(game->GetTransport()->RequestedPauseValue(), 2);
}

TEST_F(MultiplayerTest, WithoutTransportThePauseDoesNothingAndNoTickRuns) {
  UseFactory<IVXTransportFactory>();
  ASSERT_EQ(StartGame(0), nullptr);
  EXPECT_EQ(game->GetTransport(), nullptr);
  EXPECT_EQ(g_Transport, nullptr);
  // Init left the game paused and the start's Resume reached nobody.
  EXPECT_EQ(game->IsPaused(), 1);
  game->TogglePause(0);
  game->Resume(0);
  EXPECT_EQ(game->IsPaused(), 1);
  game->gameTime.paused = 0;
  game->Pause(0);
  game->TogglePause(0);
  EXPECT_EQ(game->IsPaused(), 0);
  for (u32 frame = 0; frame < 100; ++frame) ASSERT_EQ(Frame(), nullptr);
  EXPECT_EQ(game->gameTime.tickCount, 0u);
}

TEST_F(MultiplayerTest, CloseDeletesTheTransportBeforeTheWorld) {
  CRecordingFactory& recording = UseFactory<CRecordingFactory>();
  ASSERT_EQ(StartGame(0), nullptr);
  ASSERT_NE(game->GetMap(), nullptr);
  EXPECT_EQ(g_Transport, game->GetTransport());
  ASSERT_EQ(game->Close(), nullptr);
  EXPECT_TRUE(recording.log.closed);
  EXPECT_TRUE(recording.log.deleted);
  EXPECT_TRUE(recording.log.worldAtDelete);
  EXPECT_EQ(g_Transport, nullptr);
  EXPECT_EQ(game->GetMap(), nullptr);
}

TEST_F(MultiplayerTest, AloneTheTransportRunsTicksAndSwitchesThePauseTwoTicksAfterTheRequest) {
  TNetUp net;
  UseFactory<CVXTransportFactory>();
  // Only the own machine in the table.
  SetTransportOwnAddress(StartAddressFromPeerAddress(MP_ADDRESSES[0]));
  SetSharedSession();
  ASSERT_EQ(StartGame(0, true), nullptr);
  auto* transport = static_cast<CVXTransport*>(game->GetTransport());
  ASSERT_NE(transport, nullptr);
  EXPECT_EQ(transport->ConnectedPeerMask(), 0);
  auto runTick = [&] {
    const u32 before = transport->CurrentTick();
    for (u32 frame = 0; frame < 40 && transport->CurrentTick() == before; ++frame) ASSERT_EQ(Frame(), nullptr);
    ASSERT_EQ(transport->CurrentTick(), before + 1);
  };
  // The start's Resume was asked during tick 0: it travels with tick 1 and
  // switches when the game leaves tick 2.
  runTick();
  runTick();
  EXPECT_EQ(game->IsPaused(), 1);
  runTick();
  EXPECT_EQ(game->IsPaused(), 0);
  const u32 gameTime = game->GetGameTimeNow();
  for (int n = 0; n < 3; ++n) runTick();
  EXPECT_GT(game->GetGameTimeNow(), gameTime);
  // Paused, ticks still run and game time stands.
  game->Pause(0);
  runTick();
  runTick();
  EXPECT_EQ(game->IsPaused(), 0);
  runTick();
  EXPECT_EQ(game->IsPaused(), 1);
  const u32 stood = game->GetGameTimeNow();
  runTick();
  EXPECT_EQ(game->GetGameTimeNow(), stood);
  EXPECT_EQ(transport->DesyncTick(), -1);
}

TEST_F(MultiplayerTest, WithoutConfigurationOrOwnEntryTheStartFails) {
  TNetUp net;
  UseFactory<CVXTransportFactory>();
  // Neither table entry is this machine.
  SetTransportOwnAddress(0x7F000009);
  EXPECT_EQ(StartGame(0), ERR_TRANSPORT_NOSELF);
  EXPECT_EQ(g_Transport, nullptr);
  SetTransportOwnAddress(0);
  std::remove("Config.ini");
  EXPECT_EQ(StartGame(0, true), ERR_TRANSPORT_NOCONFIG);
  EXPECT_EQ(g_Transport, nullptr);
}

TEST_F(MultiplayerTest, TheEndOfGameDialogTellsTheOthersAndQuitsOnItsButton) {
  TNetUp net;
  UseFactory<CVXTransportFactory>();
  THeadlessDesktop desk(800, 600);
  desk.desktop->SetRect(TWinRect{0, 0, 799, 599}, 0, 0);
  g_Desktop = desk.desktop;
  SetTransportOwnAddress(StartAddressFromPeerAddress(MP_ADDRESSES[0]));
  SetSharedSession();
  ASSERT_EQ(StartGame(0, true), nullptr);
  CVXEndMultiplayerDialog* dialog = OpenEndMultiplayerDialog(*desk.desktop);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(OpenEndMultiplayerDialog(*desk.desktop), dialog);
  // Centred on the desktop.
  TWinRect rect;
  dialog->GetRect(&rect);
  EXPECT_EQ(rect.left + rect.right, 799);
  EXPECT_EQ(rect.top + rect.bottom, 599);
  // The local player's leaving waits for the next tick, sent once.
  ASSERT_EQ(game->cmdPump.local.lists[0].size(), 1u);
  const auto* leave = ObjectCast<CVXPlayerWantsToQuit>(game->cmdPump.local.lists[0].front().get());
  ASSERT_NE(leave, nullptr);
  EXPECT_EQ(leave->quitting, 0);
  EXPECT_EQ(leave->playerToQuit, 0);
  // Its button asks the game to quit, which closes it on the next frame.
  TMessage command{};
  command.id = UIM_COMMAND;
  command.param1 = 1;
  dialog->OnMessage(&command);
  EXPECT_EQ(g_EndMultiplayerDialog, dialog);
  ASSERT_EQ(Frame(), nullptr);
  EXPECT_EQ(g_EndMultiplayerDialog, nullptr);
  // One deleted by someone else (the desktop with its children) is gone from the global too.
  delete OpenEndMultiplayerDialog(*desk.desktop);
  EXPECT_EQ(g_EndMultiplayerDialog, nullptr);
  EndGame();
  g_Desktop = nullptr;
}

// Slot 1 checks on itself what slot 0 checks in the test body.
std::string CheckInStep(const TPeerResult& r, const TPeerPlan& plan) {
  if (r.ticksRun != plan.ticks) return "ran " + std::to_string(r.ticksRun) + " ticks";
  if (r.compared != plan.ticks - 3) return "compared " + std::to_string(r.compared) + " ticks";
  if (r.desyncTick != -1 || r.aborted) return "desync at tick " + std::to_string(r.desyncTick);
  const std::vector<u32> want = {2, static_cast<u32>(plan.pauseAt + 2), static_cast<u32>(plan.resumeAt + 2)};
  if (r.pauseSwitches != want) return "the pause switched at other ticks";
  return "";
}

TEST_F(MultiplayerTest, TwoMachinesRunTenThousandTicksInStep) {
  TPeerPlan plan;
  plan.ticks = 10000;
  plan.pauseAt = 4000;
  plan.resumeAt = 4100;
  std::string childFailure;
  const TPeerResult mine = RunPair(plan, &CheckInStep, &childFailure);
  ASSERT_EQ(mine.failure, "");
  EXPECT_EQ(childFailure, "");
  EXPECT_EQ(mine.ticksRun, plan.ticks);
  // Every advance from tick 3 on compared the other machine's hash.
  EXPECT_EQ(mine.compared, plan.ticks - 3);
  EXPECT_EQ(mine.desyncTick, -1);
  EXPECT_EQ(mine.aborted, 0);
  EXPECT_NE(mine.netcmds, 0u);
  // The pause asked for at one machine switched both as they left the second
  // tick after: the start's resume at tick 2, then the pause and the resume.
  EXPECT_EQ(mine.pauseSwitches, (std::vector<u32>{2, 4002, 4102}));
  EXPECT_EQ(CheckInStep(mine, plan), "");
}

// A command given to slot 0 alone during tick s runs as the games leave
// tick s + 1; the hashes taken at the advance to s + 3 differ, and the advance
// leaving s + 3 reports the tick before it.
std::string CheckDesyncAt(const TPeerResult& r, i64 at) {
  if (r.desyncTick != at) return "desync at tick " + std::to_string(r.desyncTick);
  if (!r.aborted) return "the game was not ended";
  if (r.ticksRun != at + 2) return "ran " + std::to_string(r.ticksRun) + " ticks";
  // The report names the tick and holds the game's state.
  char head[32];
  std::snprintf(head, sizeof(head), "[DESYNC]\nTick=0x%08x\n", static_cast<u32>(at));
  if (r.dump.rfind(head, 0) != 0) return "the report names another tick";
  if (r.dump.find("[CMDPUMP]") == std::string::npos) return "the report holds no game";
  return "";
}

// The first machine to find the difference ends its game at once, and when
// its record of the tick after does not reach the other machine before it
// goes, the other finds the difference one advance later (seen under a loaded
// machine, about one run in three). Either machine can be the first.
std::string CheckDesyncEither(const TPeerResult& r, const TPeerPlan& plan) {
  const std::string atTick = CheckDesyncAt(r, plan.strayAt + 2);
  return atTick.empty() ? atTick : CheckDesyncAt(r, plan.strayAt + 3);
}

// Slot 1 checks on itself what slot 0 checks in the test body.
std::string CheckTalkInStep(const TPeerResult& r, const TPeerPlan& plan) {
  if (r.ticksRun != plan.ticks) return "ran " + std::to_string(r.ticksRun) + " ticks";
  if (r.compared != plan.ticks - 3) return "compared " + std::to_string(r.compared) + " ticks";
  if (r.desyncTick != -1 || r.aborted) return "desync at tick " + std::to_string(r.desyncTick);
  if (r.talks != 2) return std::to_string(r.talks) + " talks ran";
  if (r.passage.empty() || r.ferry != 1) return "the talks did not end (passage '" + r.passage + "')";
  return "";
}

// Two machines through the talk at the ford: the talk wait list, the hero's
// walk, the conversations' steps as commands, the phrase scripts and the
// guard's random answer keep every tick's hashes equal, and both machines
// end with the same answer.
TEST_F(MultiplayerTest, TwoMachinesTalkAtTheFordInStep) {
  TPeerPlan plan;
  plan.ticks = 500;
  plan.talk = true;
  std::string childFailure;
  const TPeerResult mine = RunPair(plan, &CheckTalkInStep, &childFailure);
  ASSERT_EQ(mine.failure, "");
  EXPECT_EQ(childFailure, "");
  EXPECT_EQ(CheckTalkInStep(mine, plan), "");
  EXPECT_TRUE(mine.passage == "granted" || mine.passage == "refused" || mine.passage == "open") << mine.passage;
}

TEST_F(MultiplayerTest, ACommandGivenToOneMachineIsCaughtAtItsTickAndEndsBoth) {
  TPeerPlan plan;
  plan.ticks = 400;
  plan.strayAt = 150;
  std::string childFailure;
  const TPeerResult mine = RunPair(plan, &CheckDesyncEither, &childFailure);
  ASSERT_EQ(mine.failure, "");
  EXPECT_EQ(childFailure, "");
  EXPECT_EQ(CheckDesyncEither(mine, plan), "");
}

}  // namespace
