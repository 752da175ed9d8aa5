// A person's side handed to the computer in a running sample game, at the
// player's own request ("AIAssist"): through the program's own take-over,
// the new AI plays on (its main script ranks the areas), the game runs the
// same twice with equal words at every tick, a save made after the take-over
// continues as the unsaved run, and "AIStop" hands the side back. A game
// script that hands sides over and back ("AIStart", "AIAssist", "AIStop")
// is recorded and its replay plays back to the words of every tick.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/script/CVXScriptable.h"
#include "game/ai/AIConfig.h"
#include "game/ai/AIControl.h"
#include "game/ai/CVXAI.h"
#include "game/ai/CVXGlobalAI.h"
#include "game/ai/GameAIServices.h"
#include "game/buildings/TownHallSpells.h"
#include "game/commands/CVXCmdBase.h"
#include "game/modes/CVXGame.h"
#include "game/modes/SavedGames.h"
#include "game/modes/TVXGameSettings.h"
#include "game/modes/TVXPlayerData.h"
#include "game/queries/CVXAQuery.h"
#include "tests/game/ai/AINativeCall.h"
#include "tests/game/harness/SavedGamesHost.h"
#include "tests/harness/GameHarness.h"
#include "zovm/file/CCompressedFile.h"

namespace {

constexpr i32 TAKEOVER_PERSON = 0;
constexpr i32 TAKEOVER_COMPUTER = 1;
constexpr u32 TAKEOVER_AT_TICK = 20;
constexpr u32 TAKEOVER_TICKS = 240;
constexpr u32 TAKEOVER_SAVE_TICK = 120;

class AIControlHarnessTest : public ::testing::Test {
 protected:
  void SetUp() override { AIEnabled = 1; }
  void TearDown() override { AIEnabled = 0; }

  // The sample game, the Gauls a person's side and the Romans a computer
  // player; the Gauls' side is handed over at TAKEOVER_AT_TICK. The words of
  // every tick after it; every run saves at TAKEOVER_SAVE_TICK (a save still
  // changes what follows in a game with a computer player), the first keeps
  // its save.
  std::vector<TVXGameHashes> Run(CGameHarness& harness, u32 ticks, THarnessSave* save = nullptr) {
    const TErrorId started = harness.Start([](TVXGameSingleSettings& settings) {
      settings.playerdata[TAKEOVER_PERSON].control = ctrHuman;
      TVXPlayerData& computer = settings.playerdata[TAKEOVER_COMPUTER];
      computer.control = ctrComputer;
      computer.aiscript = "DEFAULT";
      computer.difficulty = AI_DIFFICULTY_NORMAL;
    });
    EXPECT_EQ(started, nullptr) << started;
    std::vector<TVXGameHashes> hashes;
    if (started) return hashes;
    while (harness.TickCount() < TAKEOVER_AT_TICK && harness.Tick()) {
    }
    EXPECT_FALSE(g_BuildingSpellGame->AIRunsPlayer(TAKEOVER_PERSON));
    g_BuildingSpellGame->AIAssistPlayer(TAKEOVER_PERSON);
    for (u32 t = 0; t < ticks && harness.Tick(); ++t) {
      hashes.push_back(harness.Hashes());
      if (harness.TickCount() != TAKEOVER_SAVE_TICK) continue;
      THarnessSave settled = harness.SaveSettled();
      ClearComputedQueryResults();
      if (save) *save = std::move(settled);
    }
    return hashes;
  }

  // The program's AI services, as the running program registers them.
  CVXGameAIRegistration aiServices;
};

TEST_F(AIControlHarnessTest, APersonsSideHandedToTheComputerIsPlayedAlikeAndGivenBack) {
  THarnessSave saved;
  std::vector<TVXGameHashes> a;
  {
    CGameHarness first;
    a = Run(first, TAKEOVER_TICKS, &saved);
    ASSERT_EQ(a.size(), TAKEOVER_TICKS);
    const CVXAI* ai = GetPlayerAI(TAKEOVER_PERSON);
    ASSERT_NE(ai, nullptr);
    EXPECT_EQ(ai->Profile, "DEFAULT");
    EXPECT_EQ(ai->Difficulty, 3);
    EXPECT_TRUE(AIShowsItsWork(TAKEOVER_PERSON)) << "a person's side played by the computer";
    EXPECT_FALSE(AIShowsItsWork(TAKEOVER_COMPUTER));
    bool ranked = false;
    for (const LAIKA& view : ai->LAIKAs) ranked = ranked || (view.flags & LAIKA_PRIORITY_SET);
    EXPECT_TRUE(ranked) << "the new AI's main script ranked no area";
    // Given back: the side is the person's again and the game goes on.
    EXPECT_TRUE(AIStopPlayerById(TAKEOVER_PERSON + 1));
    EXPECT_FALSE(g_BuildingSpellGame->AIRunsPlayer(TAKEOVER_PERSON));
    for (u32 t = 0; t < 20; ++t) EXPECT_TRUE(first.Tick());
    first.End();
  }

  // The same run again: the same words at every tick.
  CGameHarness second;
  const std::vector<TVXGameHashes> b = Run(second, TAKEOVER_TICKS);
  ASSERT_EQ(b.size(), a.size());
  for (size_t t = 0; t < a.size(); ++t) ASSERT_TRUE(a[t] == b[t]) << "tick " << t;
  // The save made after the take-over continues as the unsaved run.
  ASSERT_FALSE(saved.bytes.empty());
  const TErrorId loaded = second.LoadSettled(saved);
  ASSERT_EQ(loaded, nullptr) << loaded;
  ASSERT_NE(GetPlayerAI(TAKEOVER_PERSON), nullptr) << "the AI of the handed-over side is saved";
  EXPECT_TRUE(AIShowsItsWork(TAKEOVER_PERSON)) << "and that its player asked for it";
  const size_t from = TAKEOVER_SAVE_TICK - TAKEOVER_AT_TICK;
  for (size_t t = from; t < a.size(); ++t) {
    ASSERT_TRUE(second.Tick());
    ASSERT_TRUE(second.Hashes() == a[t]) << "tick " << t;
  }
  second.End();
}

// The game's script of the replay test: from the first player's thread, the
// third player handed to the computer, the local player's side handed over at
// its request, then both given back.
constexpr const char* HAND_OVER_SCRIPT = "HandOver";
constexpr const char* HAND_OVER_TEXT =
    "// void, int player, str param\n"
    "/* Sides handed to the computer and back while the game runs. */\n"
    "if (player == 1) {\n"
    "\tSleep(1500);\n"
    "\tAIStart(3);\n"
    "\tSleep(1500);\n"
    "\tAIAssist();\n"
    "\tSleep(3000);\n"
    "\tAIStop(3);\n"
    "\tSleep(1500);\n"
    "\tAIStop(1);\n"
    "}\n";
constexpr u32 HAND_OVER_TICKS = 90;

// Which sides the computer plays at a tick: the local player's at its request,
// the third player's.
struct THandOverPhase {
  bool assisted = false;
  bool third = false;
  bool operator==(const THandOverPhase&) const = default;
};

THandOverPhase HandOverPhase() { return {AIShowsItsWork(TAKEOVER_PERSON), GetPlayerAI(2) != nullptr}; }

TEST_F(AIControlHarnessTest, AReplayOfSidesHandedOverAndBackPlaysBackToEveryTicksWords) {
  InstallCompressedFileHook();
  CGameHarness harness;
  saved_games::CHarnessHost host(harness);
  const TServiceRegistration<IVXSavedGameHost> hostRegistration(g_SavedGameHost, host);
  std::ofstream(std::string("data/GameScripts/") + HAND_OVER_SCRIPT + ".vs", std::ios::binary) << HAND_OVER_TEXT;
  ASSERT_EQ(saved_games::StartAsTheProgram(harness), nullptr);
  // Again with the hand-over script as the game's condition and the Romans a
  // computer player.
  g_GameSettings->gamedata.victoryCondition = HAND_OVER_SCRIPT;
  TVXPlayerData& computer = g_GameSettings->playerdata[TAKEOVER_COMPUTER];
  computer.control = ctrComputer;
  computer.aiscript = "DEFAULT";
  computer.difficulty = AI_DIFFICULTY_NORMAL;
  CVXGameSingle* game = harness.Replace();
  ASSERT_EQ(game->Init(*g_GameSettings), nullptr);
  game->Resume(0);

  std::vector<TVXGameHashes> recorded;
  std::vector<THandOverPhase> phases;
  bool shownAsked = false;
  for (u32 t = 0; t < HAND_OVER_TICKS; ++t) {
    ASSERT_TRUE(harness.Tick());
    recorded.push_back(harness.Hashes());
    if (phases.empty() || !(phases.back() == HandOverPhase())) phases.push_back(HandOverPhase());
    if (shownAsked || !HandOverPhase().assisted) continue;
    // "IsAIShow" as the assisting AI's main script (slot 3) asks it, and as
    // the Romans' computer player's.
    shownAsked = true;
    CVXScriptable* const runningWas = g_CurrentScriptable;
    const i32 slotWas = g_CurrentScriptSlot;
    g_CurrentScriptSlot = 3;
    for (const auto& [player, shown] : {std::pair{TAKEOVER_PERSON, 1}, std::pair{TAKEOVER_COMPUTER, 0}}) {
      g_CurrentScriptable = GetPlayerAI(player);
      ASSERT_EQ(GetCurrentAIPlayer(), player) << "the AI's main script runs in slot 3";
      EXPECT_EQ(ai_test::CallAINative("IsAIShow", {}), shown) << player;
    }
    g_CurrentScriptable = runningWas;
    g_CurrentScriptSlot = slotWas;
  }
  // The third side taken, the local one asked for, the third given back,
  // the local one given back.
  EXPECT_EQ(phases, (std::vector<THandOverPhase>{{false, false}, {false, true}, {true, true}, {true, false},
                                                 {false, false}}));
  EXPECT_TRUE(shownAsked);
  // The local player's request is one command of the records.
  u32 assists = 0;
  for (const TVXTickRecord& record : harness.Game().tickLog.records) {
    for (const TCmdList& list : record.tick.lists) {
      for (const TCmdPtr& command : list) {
        if (command->GetClassId() != CVXCmdAIAssist::CLASS_ID) continue;
        ++assists;
        EXPECT_EQ(command->player, TAKEOVER_PERSON);
      }
    }
  }
  EXPECT_EQ(assists, 1u);
  const std::string path = std::filesystem::current_path().string() + "/handover.rpl";
  ASSERT_EQ(WriteReplayHeader(path.c_str()), nullptr);
  const size_t records = harness.Game().tickLog.records.size();

  // Played back (watched as another player, whose own request from the
  // script is not the recorded one): the words of every tick.
  const TErrorId loaded = LoadReplay(path.c_str());
  ASSERT_EQ(loaded, nullptr) << loaded;
  harness.Game().Resume(0);
  phases.clear();
  for (size_t t = 0; t < recorded.size(); ++t) {
    ASSERT_TRUE(harness.Tick());
    ASSERT_TRUE(harness.Hashes() == recorded[t]) << "tick " << t + 1;
    if (phases.empty() || !(phases.back() == HandOverPhase())) phases.push_back(HandOverPhase());
  }
  EXPECT_EQ(phases.size(), 5u) << "the same hand-overs";
  // And as the replay check plays it: every record agrees.
  TVXReplayCheck check;
  ASSERT_EQ(CheckReplay(path.c_str(), check), nullptr);
  EXPECT_FALSE(check.differs) << "record " << check.record << " word " << check.word;
  EXPECT_EQ(check.played, records);
  harness.End();
  g_GameSettings.reset();
  RemoveCompressedFileHook();
}

}  // namespace
