// The per-player AI: its start (slots, order step, variables, "Main.vs"),
// its scripts' slots and paths, strategies and economy scripts that end,
// the ordering of its areas by priority, and its save.

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "engine/script/CInterpreter.h"
#include "engine/world/WorldLoadState.h"
#include "game/ai/CExecutionAI.h"
#include "tests/engine/core/PersistBytes.h"
#include "tests/game/ai/AIFixture.h"

namespace ai_test {
namespace {

// The constants of the test profiles: SS_IDLE 0, then the sorted union of
// the constant sections of every ai.ini (the hidden folder's not among them).
TEST_F(AITest, ConstantsAreNumberedOverTheSortedNamesOfEveryProfile) {
  EXPECT_EQ(g_AIProfiles, (std::vector<std::string>{"BROKEN", "LOOPING", "NOCOMPILE", "NOMAIN"}));
  const std::vector<std::string> expected = {"SS_IDLE", "ES_FARM", "GS_WATCH", "SS_MARCH", "SS_WAIT"};
  for (u16 v = 0; v < expected.size(); ++v) {
    EXPECT_EQ(GetAIConstName(v), expected[v]) << v;
    EXPECT_EQ(FindAIConstValue(expected[v].c_str()), v);
    const TScriptConstant* c = g_ScriptVM.GetTables().FindConstant(expected[v].c_str());
    ASSERT_NE(c, nullptr) << expected[v];
    EXPECT_EQ(c->value, v);
    EXPECT_EQ(&g_ScriptVM.GetTables().constants[static_cast<size_t>(g_AIConstBase + v)], c);
  }
  EXPECT_EQ(GetAIConstName(static_cast<u16>(expected.size())), "?!?");
  EXPECT_EQ(g_ScriptVM.GetTables().FindConstant("SS_HIDDEN"), nullptr) << "a folder beginning with '.' is no profile";
  // The variables: every name of the four sections, sorted, from 0.
  EXPECT_EQ(GetAIVarNames(), (std::vector<std::string>{"Courage", "Fury", "Patience"}));
  EXPECT_EQ(g_AIVarCount, 3);
  EXPECT_EQ(GetAIVarName(2), "Patience");
  EXPECT_EQ(GetAIVarName(3), "?!?");
  EXPECT_EQ(&g_ScriptVM.GetTables().constants[static_cast<size_t>(g_AIVarBase + 2)],
            g_ScriptVM.GetTables().FindConstant("Patience"));
  // The fixed constants stand before them.
  for (const auto& [name, value] : {std::pair{"AI_ALL", 65535}, {"SF_WANTDRUIDS", 16}, {"GS_NONE", 0}}) {
    const TScriptConstant* c = g_ScriptVM.GetTables().FindConstant(name);
    ASSERT_NE(c, nullptr) << name;
    EXPECT_EQ(c->value, value);
  }
}

TEST_F(AITest, ANewAIRunsMainInSlotThreeWithItsOrderStepDueAtTheNextTick) {
  CVXAI& ai = MakeAI(2, "", 2);
  EXPECT_EQ(ai.GetMaxScripts(), AI_AREA_SLOT_BASE + 6 + SETTLEMENTS);
  EXPECT_EQ(ai.GetThreadCount(), static_cast<u32>(ai.GetMaxScripts()) + 1);
  EXPECT_EQ(SlotScript(ai, 3), "data/ai/Main.vs");
  EXPECT_EQ(ai.GetThreadData(3)->interpreter->GetLabel(), std::string("2"));
  const TVXThread* step = ai.FindThread(AI_ORDER_THREAD_ID);
  ASSERT_NE(step, nullptr);
  EXPECT_EQ(step->time, Now());
  EXPECT_EQ(ai.SettlementES, std::vector<u16>(SETTLEMENTS, 0));
  EXPECT_EQ(ai.LAIKAs.size(), 6u);
  for (u16 g = 0; g < 6; ++g) {
    EXPECT_EQ(ai.LAIKAs[g].GAIKA, g);
    EXPECT_EQ(ai.GAIKAMap[g], g);
  }
  // The step runs and comes back every 500.
  AdvanceTo(Now() + 1);
  step = ai.FindThread(AI_ORDER_THREAD_ID);
  ASSERT_NE(step, nullptr);
  EXPECT_EQ(step->time, AI_ORDER_DELAY) << "rescheduled 500 after its run at time 0";
}

// Which folder a player's scripts come from, and which players stay passive.
TEST_F(AITest, ProfilesChooseTheirScriptsAndBrokenOnesStayPassive) {
  struct Case {
    const char* profile;
    const char* main;  // the script in slot 3, "" passive
  } const cases[] = {
      {"", "data/ai/Main.vs"},
      {"LOOPING", "data/ai/Main.vs"},           // no Main.vs of its own: the shared one
      {"looping", "data/ai/Main.vs"},           // not spelled as in g_AIProfiles: the shared folder
      {"NOT_THERE", "data/ai/Main.vs"},         // not a profile: the shared folder
      {"../NOCOMPILE", "data/ai/Main.vs"},      // no folder name: the shared folder
      {"NOCOMPILE", ""},                        // its Main.vs does not compile: passive, not the shared one
      {"NOMAIN", ""},                           // names a Main.vs it lacks: passive
      {"BROKEN", ""},                           // a damaged ai.ini: passive
  };
  i32 player = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profile);
    CVXAI& ai = MakeAI(player++, c.profile, 3);
    EXPECT_EQ(SlotScript(ai, 3), c.main);
  }
  EXPECT_TRUE(HasFault("data/ai/NOCOMPILE/Main.vs", 3, "Error compiling data/ai/NOCOMPILE/Main.vs: "));
  EXPECT_TRUE(HasFault("data/ai/BROKEN/ai.ini", 4, "neither a section"));
  EXPECT_TRUE(HasFault("data/ai/BROKEN/ai.ini", 8, "leaves its folder"));
  EXPECT_TRUE(IsAIProfileDamaged("BROKEN"));
  EXPECT_FALSE(IsAIProfileDamaged("LOOPING"));
  EXPECT_FALSE(FileExists("escape.vs"));
}

TEST_F(AITest, RunScriptFindsSlotsAndRefusesWhatDoesNotFit) {
  CVXAI& ai = MakeAI(0, "", 1);
  // Slot 3 holds Main.vs: the general slots 4..31 take 28 more.
  for (i32 slot = 4; slot <= AI_LAST_GENERAL_SLOT; ++slot) EXPECT_EQ(ai.RunScript("Main.vs", "void", -1), slot);
  EXPECT_EQ(ai.RunScript("Main.vs", "void", -1), -1) << "all of 3..31 taken";
  ai.KillThread(10, 0, 0);
  EXPECT_EQ(ai.RunScript("Main.vs", "void", -1), 10);

  struct Case {
    const char* what;
    const char* name;
    i32 slot;
    std::vector<TScriptArg> args;
    i32 result;
  } const cases[] = {
      {"not compiled", "Nothing.vs", -1, {}, -1},
      {"a missing argument", "GS_WATCH.vs", 40, {}, -1},
      {"a text for a GAIKA", "GS_WATCH.vs", 40, {TScriptArg::Text("x")}, -1},
      {"an argument too many", "Main.vs", 40, {TScriptArg::Int(1)}, -1},
      {"a slot past the table", "Main.vs", 500, {}, -1},
      {"a negative slot", "Main.vs", -2, {}, -1},
      {"an explicit slot", "ES_FARM.vs", 39, {TScriptArg::Bytes("\0\0\0\0\0\0", 6)}, 39},
      {"an occupied slot is taken over", "Main.vs", 39, {}, 39},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ai.RunScript(c.name, "", c.slot, c.args), c.result);
  }
  EXPECT_EQ(SlotScript(ai, 39), "data/ai/Main.vs");
}

TEST_F(AITest, StrategiesAndEconomyScriptsReadAsNoneOnceTheyEnd) {
  CVXAI& ai = MakeAI(1, "", 2);
  const u16 watch = static_cast<u16>(FindAIConstValue("GS_WATCH"));
  const u16 farm = static_cast<u16>(FindAIConstValue("ES_FARM"));
  EXPECT_EQ(ai.GetGAIKAStrategy(0), 0);
  ai.SetGAIKAStrategy(4, watch);
  EXPECT_EQ(SlotScript(ai, AI_AREA_SLOT_BASE + 4), "data/ai/GS_WATCH.vs");
  EXPECT_EQ(ai.GetGAIKAStrategy(4), watch) << "still there before its first slice";
  AdvanceTo(Now() + 1);
  EXPECT_EQ(ai.GetGAIKAStrategy(4), 0) << "GS_WATCH returns at once";
  EXPECT_EQ(ai.LAIKAs[ai.PositionOf(4)].strat, 0);

  const i32 farmSlot = AI_AREA_SLOT_BASE + 6 + 1;
  ai.SetSettlementScript(1, farm);
  EXPECT_EQ(SlotScript(ai, farmSlot), "data/ai/ES_FARM.vs");
  AdvanceTo(Now() + 1);
  EXPECT_EQ(ai.GetSettlementScript(1), farm) << "ES_FARM keeps running";
  ai.SetSettlementScript(1, 0);
  EXPECT_EQ(ai.GetThreadData(farmSlot), nullptr) << "0 stops it and starts nothing";
  EXPECT_EQ(ai.GetSettlementScript(1), 0);
  // Out of range: nothing.
  ai.SetSettlementScript(SETTLEMENTS, farm);
  EXPECT_EQ(ai.GetSettlementScript(SETTLEMENTS), 0);
  EXPECT_EQ(ai.GetSettlementScript(-1), 0);
}

// The priority moves: each row sets one priority and shows the GAIKA order
// of positions 0.. afterwards.
TEST_F(AITest, PrioritiesKeepPositionsOneOnSortedAndTheMapTrue) {
  CVXAI& ai = MakeAI(0, "", 2, 5);
  struct Step {
    const char* what;
    u16 position;
    i32 priority;
    std::vector<u16> order;
  } const steps[] = {
      {"position 0 never moves", 0, 50, {0, 1, 2, 3, 4}},
      {"past the end", 5, 50, {0, 1, 2, 3, 4}},
      {"a rise goes up to position 1 at most", 4, 10, {0, 4, 1, 2, 3}},
      {"an equal neighbour is not passed", 3, 10, {0, 4, 2, 1, 3}},
      {"a rise passes the lower ones only", 4, 5, {0, 4, 2, 3, 1}},
      {"the same value changes nothing", 1, 10, {0, 4, 2, 3, 1}},
      {"a fall passes every higher one", 1, -5, {0, 2, 3, 1, 4}},
      {"a fall stops at an equal one", 1, 0, {0, 3, 2, 1, 4}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    ai.SetLAIKAPriority(s.position, s.priority);
    std::vector<u16> order;
    for (const LAIKA& l : ai.LAIKAs) order.push_back(l.GAIKA);
    EXPECT_EQ(order, s.order);
    for (u16 g = 0; g < ai.GAIKAMap.size(); ++g) EXPECT_EQ(ai.LAIKAs[ai.GAIKAMap[g]].GAIKA, g);
  }
  EXPECT_EQ(ai.LAIKAs[0].flags & LAIKA_PRIORITY_SET, 0);
  EXPECT_NE(ai.LAIKAs[1].flags & LAIKA_PRIORITY_SET, 0);
  EXPECT_EQ(ai.PositionOf(9), 0) << "an id outside the map";
}

TEST_F(AITest, DifficultyAndVariablesComeFromTheSettingsAndFiles) {
  struct Case {
    i32 settingsDifficulty;
    const char* profile;
    u16 difficulty;
    std::vector<i32> vars;  // Courage, Fury, Patience
  } const cases[] = {
      {1, "", 1, {10, 0, 32}},          // Vars.All of the shared file, hexadecimal read; Fury only for Hard
      {3, "", 3, {30, 5, 32}},          // the shared Vars.Hard overrides its Vars.All
      {0, "", 3, {30, 5, 32}},          // 0 is no difficulty: Hard
      {4, "", 3, {30, 5, 32}},          // nor is 4
      {2, "LOOPING", 2, {20, 0, 32}},   // the profile's Vars.Normal
      {1, "LOOPING", 1, {10, 0, 32}},   // the profile gives nothing for Easy
      {1, "NOCOMPILE", 1, {1, 0, 32}},  // the profile's Vars.Easy
      {3, "BROKEN", 3, {12, 5, 32}},    // what reads of a damaged file ("lots" is no number)
  };
  i32 player = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.profile) + " " + std::to_string(c.settingsDifficulty));
    CVXAI& ai = MakeAI(player++, c.profile, c.settingsDifficulty);
    EXPECT_EQ(ai.Difficulty, c.difficulty);
    EXPECT_EQ(ai.Vars, c.vars);
  }
}

TEST_F(AITest, LabelsNameTheRunningAIPlayer) {
  CVXAI& ai = MakeAI(7, "", 2);
  EXPECT_EQ(GetCurrentAIPlayer(), -1) << "no script runs";
  g_CurrentScriptable = &ai;
  g_CurrentScriptSlot = 3;
  EXPECT_EQ(GetCurrentAIPlayer(), 7);
  EXPECT_EQ(GetCurrentAI(), &ai);
  g_CurrentScriptSlot = 4;
  EXPECT_EQ(GetCurrentAIPlayer(), -1) << "an empty slot";
  g_CurrentScriptable = nullptr;
  g_CurrentScriptSlot = -1;
}

TEST_F(AITest, ScriptPathsStayInsideTheirFolderAndTheirBuffer) {
  MakeAI(0, "NOCOMPILE", 2);
  MakeAI(1, "LOOPING", 2);
  EXPECT_STREQ(GetAIScriptPath(0, "Main.vs"), "data/ai/NOCOMPILE/Main.vs") << "failed, not replaced";
  EXPECT_STREQ(GetAIScriptPath(1, "GetArmyNeed.vs"), "data/ai/LOOPING/GetArmyNeed.vs");
  EXPECT_STREQ(GetAIScriptPath(1, "CalcMaxTake.vs"), "data/ai/CalcMaxTake.vs");
  EXPECT_STREQ(GetAIScriptPath(5, "Main.vs"), "data/ai/Main.vs") << "no AI";
  EXPECT_STREQ(GetAIScriptPath(16, "Main.vs"), "data/ai/Main.vs") << "no such player";
  EXPECT_STREQ(GetAIScriptPath(0, std::string(300, 'a').c_str()), "") << "does not fit its 256 bytes";
  struct Name {
    const char* name;
    bool safe;
  } const names[] = {{"Main.vs", true},   {"sub/Main.vs", true}, {"../x.vs", false}, {"a/../../x.vs", false},
                     {"/etc/x.vs", false}, {"a\\x.vs", false},    {"c:x.vs", false},  {"", false},
                     {"a//x.vs", false},   {"./x.vs", false}};
  for (const Name& n : names) EXPECT_EQ(IsSafeAIScriptName(n.name), n.safe) << n.name;
}

// Save, load, save gives the same bytes, and the loaded AI goes on.
TEST_F(AITest, SaveLoadSaveIsByteIdentical) {
  CVXAI& ai = MakeAI(3, "LOOPING", 2);
  ai.SetGAIKAStrategy(2, static_cast<u16>(FindAIConstValue("GS_WATCH")));
  ai.SetSettlementScript(2, static_cast<u16>(FindAIConstValue("ES_FARM")));
  ai.SetLAIKAPriority(5, 9);
  ai.LAIKAs[2].enemies = 0xDEADBEEF;
  ai.LAIKAs[3].LastSeen = 1234;
  AdvanceTo(Now() + 250);
  // Orders waiting for the next step at 500.
  ai.ExecutionAI->AddOrder(7, AIORDER_TRAIN, 1, 0, 4, "Swordsman");
  ai.ExecutionAI->AddOrder(3, AIORDER_UPGRADE_SETTLEMENT, 2, 0, 0);
  ai.ExecutionAI->CancelOrder(1);
  ai.Assisted = true;
  // As a game saves: the handles, the time, then the object.
  const auto save = [&](CVXAI& object) {
    return PersistSave([&](CVXPersistStream& stream) {
      HandleTablePersist(stream);
      timers->Persist(stream);
      stream.PersistEmbedded(object, "ai");
    });
  };
  const Bytes first = save(ai);
  if (std::getenv("ZV_WRITE_CORPUS")) {
    std::ofstream(SourceDir() + "/fuzz/corpus/aisave/threads_and_orders.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(first.data()), static_cast<std::streamsize>(first.size()));
  }
  // The game ends; another loads it.
  SetPlayerAI(3, nullptr);
  ais.clear();
  g_CurrentMap = nullptr;
  map.reset();
  g_GameTimers = nullptr;
  timers.reset();
  HandleTableReset();
  timers = std::make_unique<CGameTimers>(&checksum);
  g_GameTimers = timers.get();
  CVXAI loaded;
  const TErrorId err = PersistLoad(first, [&](CVXPersistStream& stream) {
    HandleTablePersist(stream);
    timers->Persist(stream);
    stream.PersistEmbedded(loaded, "ai");
  });
  ASSERT_EQ(err, nullptr) << err;
  EXPECT_EQ(save(loaded), first);
  EXPECT_EQ(loaded.Player, 3);
  EXPECT_EQ(loaded.Profile, "LOOPING");
  EXPECT_TRUE(loaded.Assisted);
  EXPECT_EQ(loaded.GAIKAMap, (std::vector<u16>{0, 2, 3, 4, 5, 1}));
  EXPECT_EQ(loaded.LAIKAs[2].enemies, 0xDEADBEEFu);
  EXPECT_EQ(loaded.ExecutionAI->Todo[0].UnitType, "Swordsman");
  EXPECT_EQ(loaded.ExecutionAI->FirstFree, 1);
  EXPECT_EQ(SlotScript(loaded, 3), "data/ai/Main.vs");
  EXPECT_EQ(SlotScript(loaded, AI_AREA_SLOT_BASE + 6 + 2), "data/ai/ES_FARM.vs");
  // It goes on: its order step runs the train order (no script in the
  // fixture) and comes back.
  SetPlayerAI(3, &loaded);
  AdvanceTo(Now() + 1000);
  EXPECT_EQ(loaded.ExecutionAI->Todo[0].Priority, 0);
  EXPECT_NE(loaded.FindThread(AI_ORDER_THREAD_ID), nullptr);
  SetPlayerAI(3, nullptr);
  loaded.KillAllThreads();
}

// Whether the AI plays a side its player handed over is one byte, 0 or 1:
// another value is refused; a save of the version before it has no byte and
// loads as no hand-over.
TEST_F(AITest, TheAssistFlagIsOneByteAndOlderSavesHaveNone) {
  const auto save = [&](bool assisted) {
    CVXAI ai(&timers->syncManager, 0, 4);
    ai.Assisted = assisted;
    return PersistSave([&](CVXPersistStream& stream) {
      timers->Persist(stream);
      stream.PersistEmbedded(ai, "ai");
    });
  };
  const Bytes off = save(false);
  const Bytes on = save(true);
  ASSERT_EQ(off.size(), on.size());
  size_t at = off.size();
  for (size_t i = 0; i < off.size(); ++i) {
    if (off[i] != on[i]) {
      ASSERT_EQ(at, off.size()) << "more than one byte differs";
      at = i;
    }
  }
  ASSERT_LT(at, off.size());
  EXPECT_EQ(on[at], 1);
  struct Case {
    const char* what;
    Bytes bytes;
    i32 version;
    TErrorId error;
    bool assisted;
  };
  Bytes forged = on;
  forged[at] = 2;
  Bytes older = off;
  older.erase(older.begin() + static_cast<std::ptrdiff_t>(at));
  const Case cases[] = {
      {"set", on, SAVED_GAME_VERSION, nullptr, true},
      {"clear", off, SAVED_GAME_VERSION, nullptr, false},
      {"forged 2", forged, SAVED_GAME_VERSION, ERR_INVALIDFORMAT, false},
      {"the version before, without the byte", older, AI_ASSIST_SAVE_VERSION - 1, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_SavedGameVersion = c.version;
    CVXAI loaded;
    EXPECT_EQ(PersistLoad(c.bytes,
                          [&](CVXPersistStream& stream) {
                            timers->Persist(stream);
                            stream.PersistEmbedded(loaded, "ai");
                          }),
              c.error);
    if (!c.error) {
      EXPECT_EQ(loaded.Assisted, c.assisted);
    }
  }
  g_SavedGameVersion = SAVED_GAME_VERSION;
}

// A save whose lists do not fit each other is refused.
TEST_F(AITest, ALoadWithListsThatDoNotFitIsRefused) {
  struct Case {
    const char* what;
    void (*damage)(CVXAI&);
  } const cases[] = {
      {"a player past 15", [](CVXAI& a) { a.Player = 16; }},
      {"a map entry past the records", [](CVXAI& a) { a.GAIKAMap[2] = 9; }},
      {"a record named by the wrong map entry", [](CVXAI& a) { std::swap(a.GAIKAMap[1], a.GAIKAMap[2]); }},
      {"a record too few", [](CVXAI& a) { a.LAIKAs.pop_back(); }},
      {"more settlements than slots", [](CVXAI& a) { a.SettlementES.resize(40); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CVXAI ai(&timers->syncManager, 0, 4);
    ai.SetMaxScripts(AI_AREA_SLOT_BASE + 4 + 1);
    ai.SettlementES.assign(1, 0);
    c.damage(ai);
    const Bytes bytes = PersistSave([&](CVXPersistStream& stream) {
      timers->Persist(stream);
      stream.PersistEmbedded(ai, "ai");
    });
    CVXAI loaded;
    EXPECT_EQ(PersistLoad(bytes,
                                   [&](CVXPersistStream& stream) {
                                     timers->Persist(stream);
                                     stream.PersistEmbedded(loaded, "ai");
                                   }),
              ERR_INVALIDFORMAT);
  }
}

// Two computer players run 20,000 ticks; a second run from the same start
// gives the same scheduling checksum at every 100th tick.
TEST_F(AITest, TwoComputerPlayersRunTheSameTicksTwice) {
  const auto play = [&]() {
    for (i32 p = 0; p < AI_PLAYER_COUNT; ++p) SetPlayerAI(p, nullptr);
    ais.clear();
    g_GameTimers = nullptr;
    timers.reset();
    checksum = 0;
    timers = std::make_unique<CGameTimers>(&checksum);
    g_GameTimers = timers.get();
    CVXAI& a = MakeAI(0, "", 2);
    CVXAI& b = MakeAI(1, "LOOPING", 3);
    a.SetGAIKAStrategy(2, static_cast<u16>(FindAIConstValue("GS_WATCH")));
    b.SetSettlementScript(0, static_cast<u16>(FindAIConstValue("ES_FARM")));
    b.ExecutionAI->AddOrder(9, AIORDER_UPGRADE_SETTLEMENT, 0, 0, 0);
    std::vector<u32> sums;
    for (u32 t = 100; t <= 20000; t += 100) {
      AdvanceTo(t);
      sums.push_back(checksum);
    }
    return sums;
  };
  const std::vector<u32> first = play();
  const std::vector<u32> second = play();
  EXPECT_EQ(first, second);
  EXPECT_NE(first.front(), first.back()) << "the AIs' threads changed the checksum";
}

}  // namespace
}  // namespace ai_test
