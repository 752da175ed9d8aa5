// Defeat and victory as the running game decides them: who loses and who
// wins over the alliances of records 0..7, when the game is decided, the
// end for the local player (its profile result, the game menu), and what
// happens once no human plays on (computer players gone, the map shown, the
// game time's end tick, the restart request). The objects' side plays in
// tests/game/harness/DefeatVictoryHarnessTest.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/CVXVisible.h"
#include "engine/render/CVXVisibleObj.h"
#include "engine/world/CVXExploration.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "game/modes/CVXGame.h"
#include "game/modes/GameDefeat.h"
#include "game/modes/PlayerProfile.h"
#include "game/queries/QueryHooks.h"
#include "tests/game/modes/GameInterfaceSteps.h"
#include "tests/support/TempDir.h"
#include "zovm/file/CHashIni.h"

namespace {

using Names = std::vector<std::string>;

// What the parts around the game heard, in order.
Names* g_DefeatCalls = nullptr;
void Note(std::string text) { g_DefeatCalls->push_back(std::move(text)); }

// The parts registered before the game (the interface, the computer players,
// the main loop): each call noted.
struct TDefeatOuter : IVXDefeatParts {
  bool batch = false;
  void CancelPendingCommand() override { Note("cancel"); }
  void DeleteAI(CVXPlayer& p) override { Note("ai " + std::to_string(p.ID)); }
  void SetTeamStatus(CVXPlayer& p, const char* text) override { Note("status " + std::to_string(p.ID) + " " + text); }
  void EndGameForLocalPlayer() override { Note("end"); }
  void RefreshPanels() override { Note("panels"); }
  bool BatchRun() override { return batch; }
  void RequestRestart() override { Note("restart"); }
  // The game stops objects itself; a call reaching here would be a fault.
  void ClearObjectCommands(u32 mask) override { Note("outer stop " + std::to_string(mask)); }
  void ExploreAll() override { Note("outer explore"); }
};
struct TNoticeNotes : IVXGameParts {
  void PostNotification(const char* key, const char* text) override { Note(std::string(key) + ": " + text); }
};

constexpr u32 END_TICK = 77;
constexpr i32 WATCHED = 4;  // records 0..3 play; the local human is 0

class DefeatVictoryTest : public GameTest {
 public:
  void SetUp() override {
    GameTest::SetUp();
    old = std::filesystem::current_path();
    std::filesystem::current_path(dir.Path());
    g_DefeatCalls = &calls;
    shell.impl.profile = &profile;
    StartGame();
  }
  void TearDown() override {
    EndGame();
    g_DefeatCalls = nullptr;
    std::filesystem::current_path(old);
    GameTest::TearDown();
  }

  // A started game whose records 0..3 play, each in alliances and each the
  // others' enemy; 0 is the local human, the others computers. The fog is
  // on over a map of its own.
  void StartGame() {
    EndGame();
    game = MakeGame();
    TVXGameSingleSettings settings = Settings();
    settings.gamedata.startPlayer = 0;
    ASSERT_EQ(game->Init(settings), nullptr);
    map = std::make_unique<CVXMap>(2048);
    g_CurrentMap = map.get();
    for (i32 n = 0; n < PLAYER_COUNT; ++n) {
      CVXPlayer& p = Player(n);
      p.status = n < WATCHED ? PLAYER_STATUS_PLAYING : PLAYER_STATUS_NONE;
      p.control = n == 0 ? 0 : 1;
      p.allied = 1;
      p.playername = "P" + std::to_string(n);
    }
    for (i32 a = 0; a < PLAYER_COUNT; ++a) {
      for (i32 b = 0; b < PLAYER_COUNT; ++b) {
        if (a != b) Player(a).SetDiplomacy(Player(b), 0);
      }
    }
    (void)game->FogOn();
    game->GetGameTime().tickCount = END_TICK;
    g_GameEndTick = 0;
    calls.clear();
  }
  void EndGame() {
    if (game) (void)game->Close();
    if (g_CurrentMap == map.get()) g_CurrentMap = nullptr;
    map.reset();
    game.reset();
  }

  CVXPlayer& Player(i32 n) { return *game->GetPlayer(static_cast<u32>(n)); }
  void Ally(i32 a, i32 b) {
    Player(a).SetDiplomacy(Player(b), RELATION_CEASE_FIRE);
    Player(b).SetDiplomacy(Player(a), RELATION_CEASE_FIRE);
  }
  std::string Statuses() {
    std::string s;
    for (i32 n = 0; n < WATCHED; ++n) s += std::to_string(Player(n).status);
    return s;
  }
  bool Heard(const std::string& text) const { return std::find(calls.begin(), calls.end(), text) != calls.end(); }
  std::string HeardAIs() const {
    std::string s;
    for (const std::string& call : calls) {
      if (call.rfind("ai ", 0) == 0) s += call.substr(3);
    }
    return s;
  }
  // Whether the game's end showed the map: the fog off, every place
  // explored, the game time's end at this tick.
  bool Revealed() {
    const bool revealed = !game->IsFogOfWar() && map->GetExploration().IsAllExplored() && g_GameEndTick == END_TICK;
    EXPECT_EQ(revealed, game->IsFogOfWar() == 0) << "the fog and the end tick go together";
    return revealed;
  }

  TempDir dir;
  std::filesystem::path old;
  Names calls;
  TVXProfile profile{"Cleo", "profiles/Cleo"};
  TTestGameShellScope shell{g_GameShell};
  TServiceScope<IVXDefeatParts, TDefeatOuter> outer{g_DefeatParts};
  TServiceScope<IVXGameParts, TNoticeNotes> notices{g_GameParts};
  std::unique_ptr<CVXGameSingle> game;
  std::unique_ptr<CVXMap> map;
};

TEST_F(DefeatVictoryTest, LosersAndWinnersOverAlliances) {
  struct Case {
    const char* name;
    void (*setup)(DefeatVictoryTest&);
    i32 index;
    i32 lost;
    const char* wantStatuses;  // records 0..3
    i32 wantGameOver;
    bool wantEnd;         // the local player's game ended
    const char* wantAIs;  // the computer players deleted, in order
    bool wantRevealed;    // nobody human plays on and no adventure
  };
  const Case cases[] = {
      {"a player that has lost is ignored", [](DefeatVictoryTest& t) { t.Player(2).status = PLAYER_STATUS_LOST; }, 2, 1,
       "1121", 0, false, "", false},
      {"a player that has won is ignored", [](DefeatVictoryTest& t) { t.Player(2).status = PLAYER_STATUS_WON; }, 2, 0,
       "1131", 0, false, "", false},
      {"two enemies are left after a third loses", [](DefeatVictoryTest& t) { t.Player(3).status = 0; }, 2, 1, "1120",
       0, false, "2", false},
      {"the last enemy of an alliance loses",
       [](DefeatVictoryTest& t) {
         t.Ally(0, 1);
         t.Player(3).status = 0;
       },
       2, 1, "3320", 1, true, "201", true},
      {"a winning alliance takes its both-way allies only",
       [](DefeatVictoryTest& t) {
         t.Ally(0, 1);
         t.Player(2).SetDiplomacy(t.Player(1), RELATION_CEASE_FIRE);  // one way
       },
       1, 0, "3322", 1, true, "1023", true},
      {"an ally outside alliances is left out",
       [](DefeatVictoryTest& t) {
         t.Ally(0, 1);
         t.Player(0).allied = 0;
       },
       1, 0, "2322", 1, true, "1023", true},
      {"a winner outside alliances wins alone",
       [](DefeatVictoryTest& t) {
         t.Ally(0, 1);
         t.Player(1).allied = 0;
       },
       1, 0, "2322", 1, true, "1023", true},
      {"the local player loses while computers fight on", [](DefeatVictoryTest&) {}, 0, 1, "2111", 1, true, "0123",
       true},
      {"the same in an adventure keeps the map hidden", [](DefeatVictoryTest& t) { t.game->gameData.adventure = 1; }, 0,
       1, "2111", 1, true, "0123", false},
      {"computers alone decide: no end for the local player",
       [](DefeatVictoryTest& t) {
         t.Player(0).status = PLAYER_STATUS_LOST;
         t.Ally(1, 2);
       },
       3, 1, "2332", 1, false, "312", true},
      {"a computer loses while the human plays on", [](DefeatVictoryTest&) {}, 3, 1, "1112", 0, false, "3", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartGame();
    c.setup(*this);
    const std::string before = Statuses();
    game->CheckPlayersDefeat(c.index, c.lost);
    EXPECT_EQ(Statuses(), c.wantStatuses);
    EXPECT_EQ(game->gameOver, c.wantGameOver);
    EXPECT_EQ(Heard("end"), c.wantEnd);
    EXPECT_EQ(HeardAIs(), c.wantAIs);
    EXPECT_EQ(Revealed(), c.wantRevealed);
    // Nobody human plays on: the main loop hears the end, adventure or not.
    EXPECT_EQ(Heard("restart"), c.wantRevealed || (game->gameData.adventure && game->gameOver));
    EXPECT_EQ(Heard("cancel"), c.wantGameOver != 0);
    for (const std::string& call : calls) EXPECT_NE(call.rfind("outer", 0), 0u) << "the game answers " << call;
    for (i32 n = 0; n < WATCHED; ++n) {
      // Whoever this call made lose has its statistics say so and a notice;
      // whoever it made win shows "You won.".
      const i32 status = Player(n).status;
      const bool madeLose = before[n] != '2' && status == PLAYER_STATUS_LOST;
      const bool madeWin = before[n] != '3' && status == PLAYER_STATUS_WON;
      EXPECT_EQ(game->GetStats().GetStatsByIndex(n)->lost, madeLose ? 1 : 0) << n;
      EXPECT_EQ(Heard("player lost: Player P" + std::to_string(n) + " lost the game"), madeLose) << n;
      EXPECT_EQ(Heard("status " + std::to_string(n) + " You won."), madeWin) << n;
    }
  }
}

TEST_F(DefeatVictoryTest, RecordsBeyondTheTeams) {
  struct Case {
    const char* name;
    void (*setup)(DefeatVictoryTest&);
    i32 index;
    i32 lost;
    const char* wantStatuses;  // records 0..3
    i32 wantStatus9;
    i32 wantGameOver;
  };
  const Case cases[] = {
      // Record 9 is never marked lost here, and the teams still fight.
      {"record 9 reported lost", [](DefeatVictoryTest&) {}, 9, 1, "1111", PLAYER_STATUS_PLAYING, 0},
      // Reported as the winner, it wins with its allies among 0..7.
      {"record 9 reported the winner", [](DefeatVictoryTest& t) { t.Ally(9, 1); }, 9, 0, "2322", PLAYER_STATUS_WON, 1},
      // After the game was decided, its loss leaves every result as it was.
      {"record 9 lost after the local player won",
       [](DefeatVictoryTest& t) {
         t.Player(0).status = PLAYER_STATUS_WON;
         for (i32 n = 1; n < WATCHED; ++n) t.Player(n).status = PLAYER_STATUS_LOST;
       },
       9, 1, "3222", PLAYER_STATUS_PLAYING, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartGame();
    Player(9).status = PLAYER_STATUS_PLAYING;
    Player(9).control = 1;
    c.setup(*this);
    game->CheckPlayersDefeat(c.index, c.lost);
    EXPECT_EQ(Statuses(), c.wantStatuses);
    EXPECT_EQ(Player(9).status, c.wantStatus9);
    EXPECT_EQ(game->gameOver, c.wantGameOver);
  }
}

TEST_F(DefeatVictoryTest, TeamsComeFromTheFirstEightRecords) {
  struct Case {
    const char* name;
    void (*setup)(DefeatVictoryTest&);
    i32 player;
    std::vector<i32> want;
  };
  const Case cases[] = {
      {"an ally in record 9 is no team mate", [](DefeatVictoryTest& t) { t.Ally(3, 9); }, 3, {3}},
      {"allied both ways, in order",
       [](DefeatVictoryTest& t) {
         t.Ally(3, 5);
         t.Ally(3, 1);
         t.Player(6).SetDiplomacy(t.Player(3), RELATION_CEASE_FIRE);
         t.Player(3).SetDiplomacy(t.Player(7), RELATION_CEASE_FIRE);
       },
       3,
       {3, 1, 5}},
      {"a player outside alliances stands alone",
       [](DefeatVictoryTest& t) {
         t.Ally(3, 5);
         t.Player(3).allied = 0;
       },
       3,
       {3}},
      {"a mate outside alliances is left out",
       [](DefeatVictoryTest& t) {
         t.Ally(3, 5);
         t.Player(5).allied = 0;
       },
       3,
       {3}},
      {"record 9 finds its mates among 0..7", [](DefeatVictoryTest& t) { t.Ally(9, 2); }, 9, {9, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StartGame();
    c.setup(*this);
    std::vector<i32> team;
    for (CVXPlayer* p : GetTeamPlayers(*game, Player(c.player))) team.push_back(p->ID);
    EXPECT_EQ(team, c.want);
  }
}

TEST_F(DefeatVictoryTest, TheOrderOfAnEnd) {
  // Records 0 and 3 are out; 1 loses and 2, left alone, wins. Nobody human
  // plays on: the restart request, then the panels.
  Player(0).status = 0;
  Player(3).status = 0;
  Ally(1, 2);
  calls.clear();
  game->CheckPlayersDefeat(1, 1);
  EXPECT_EQ(calls, (Names{"ai 1", "player lost: Player P1 lost the game", "cancel", "status 2 You won.", "ai 2",
                          "restart", "panels"}));
  EXPECT_EQ(Statuses(), "0230");

  // A decided game is decided once: the pending command goes once.
  calls.clear();
  Player(3).status = PLAYER_STATUS_PLAYING;
  game->CheckPlayersDefeat(3, 0);
  EXPECT_FALSE(Heard("cancel"));
  EXPECT_EQ(Player(3).status, PLAYER_STATUS_WON);
}

TEST_F(DefeatVictoryTest, TheLocalResultAndBatchRuns) {
  struct Case {
    const char* name;
    bool batch;
    i32 adventure;
    bool wantRecorded;
    bool wantRevealed;
  };
  const Case cases[] = {
      {"a game", false, 0, true, true},
      {"an adventure", false, 1, false, false},
      {"a batch run leaves the end to the main loop", true, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all("profiles");
    StartGame();
    outer.impl.batch = c.batch;
    game->gameData.adventure = c.adventure;
    game->GetStats().GetStatsByIndex(0)->unitsKilled = 7;
    game->CheckPlayersDefeat(0, 1);
    EXPECT_TRUE(Heard("end"));
    CHashIni ini(8, 64);
    const bool recorded = ini.Load("profiles/Cleo/player.ini") == nullptr;
    EXPECT_EQ(recorded, c.wantRecorded);
    if (recorded) {
      EXPECT_STREQ(ini.GetString("game0", "units_killed"), "7");
      EXPECT_STREQ(ini.GetString("game0", "lost"), "1");
    }
    EXPECT_EQ(Revealed(), c.wantRevealed);
    EXPECT_EQ(HeardAIs(), c.batch ? "0" : "0123");
  }
  outer.impl.batch = false;
}

TEST_F(DefeatVictoryTest, DiplomacyChangesAreAnnounced) {
  // Every call, towards oneself as well (it changes nothing); not in an
  // adventure.
  Player(4).SetDiplomacy(Player(4), RELATION_SELF);
  Player(4).SetDiplomacy(Player(7), 0);
  game->gameData.adventure = 1;
  Player(7).SetDiplomacy(Player(4), 0);
  Player(7).SetDiplomacy(Player(7), RELATION_SELF);
  EXPECT_EQ(calls, (Names{"diplomacy changed: ", "diplomacy changed: "}));
}

TEST(DefeatVictoryFog, ClearFogHidden) {
  struct Case {
    const char* name;
    u32 flags;
    bool wantHidden;
  };
  const Case cases[] = {
      {"an object shows again", MAPOBJ_UNIT, false},
      {"a template stays hidden", MAPOBJ_UNIT | OBJFLAG_TEMPLATE, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CVXMapObj object;
    object.dwFlags = c.flags;
    CVXVisibleObj visible(object);
    visible.fogHidden = 1;
    ClearFogHidden(visible);
    EXPECT_EQ(visible.IsFogHidden(), c.wantHidden);
  }
}

}  // namespace
