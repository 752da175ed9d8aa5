// The counter-unit table: "data/CounterUnits.xml" read into classes with
// thresholds, gold and coefficients (gold worked out from the train command's
// costs, a threshold of 2000 gold's worth, a "counter" before any "unit" for
// class 0, values held within bounds), damaged files reported with their file
// and line and left unloaded, the wanted units worked out from the armies
// (thresholds, the own counters' value, only playing enemies below index 14
// without cease fire, 64-bit sums saturated) and "GetCounterUnits" adding them
// to a script's array.

#include <climits>
#include <fstream>
#include <string>
#include <vector>

#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptContainers.h"
#include "game/ai/AIConfig.h"
#include "game/ai/CounterUnits.h"
#include "game/services/CVXPlayer.h"
#include "tests/game/ai/SettlementWorld.h"
#include "tests/support/BuildPaths.h"

namespace settle_ai_test {
namespace {

class CounterUnitsTest : public SettlementWorldTest {
 protected:
  std::vector<TScriptRegistrar> MoreNatives() const override {
    std::vector<TScriptRegistrar> natives = SettlementWorldTest::MoreNatives();
    natives.push_back(&RegisterCounterUnitNatives);
    return natives;
  }
  void SetUp() override {
    SettlementWorldTest::SetUp();
    ResetCounterUnits();
    ClearAIFaults();
    for (CVXPlayer& p : players->players) p.status = PLAYER_STATUS_PLAYING;
    // The train commands the gold of a unit without one comes from.
    Command({"trainGSwordsman", "train", "", 60, 30, 1, false}, false);
    Command({"trainGHorseman", "train", "", 100, 50, 1, false}, false);
    Command({"trainRSwordsman", "train", "", 70, 20, 1, false}, false);
    Command({"Hire Liberati", "hire", "", 455, 100, 10, false}, false);
  }
  void TearDown() override {
    ResetCounterUnits();
    ClearAIFaults();
    SettlementWorldTest::TearDown();
  }

  // Writes the file and reads the table from it.
  bool Load(const std::string& text, const char* name = "CounterUnits.xml") {
    std::ofstream(dir->Path() + "/" + name, std::ios::binary) << text;
    return LoadCounterUnitsFrom(name);
  }
  static const TCounterClass& Class(const char* name) {
    const i32 index = FindCounterClass(name, false);
    EXPECT_GE(index, 0) << name;
    return GetCounterTable().classes[index < 0 ? 0 : index];
  }
  static bool HasCounterFault(u32 line, const std::string& part) {
    for (const TAIFault& f : GetAIFaults()) {
      if (f.file == "CounterUnits.xml" && f.line == line && f.message.find(part) != std::string::npos) return true;
    }
    return false;
  }
};

TEST_F(CounterUnitsTest, ReadsUnitsAndCountersAndWorksOutWhatTheFileLeavesOut) {
  ASSERT_TRUE(Load(R"(<?xml version="1.0"?>
<CounterUnits>
  <counter class="RArcher" coeff="7"/>
  <Unit CLASS="GSwordsman" gold="0" threshold="0">
    <counter class="RHastatus" coeff="3"/>
    <counter class="RArcher" coeff="0"/>
    <counter class="GArcher" coeff="-4"/>
  </Unit>
  <unit class="GArcher" gold="250"/>
  <counter class="GSwordsman" coeff="99999999"/>
  <unit class="RLiberatus"/>
  <unit class="TeutonWolf" threshold="5"/>
  <unit class="Nobody"/>
  <unit class="RHastatus" gold="2500"/>
  <unit class="GSwordsman" threshold="12"/>
  <note>anything else is passed over</note>
</CounterUnits>)"));
  // A counter before any unit names class 0, the first class the file names.
  EXPECT_EQ(FindCounterClass("RArcher", false), 0);
  struct TCase {
    const char* cls;
    i32 threshold, gold;
  };
  const TCase cases[] = {
      {"GSwordsman", 12, 90},           // gold from trainGSwordsman; selected again, threshold given
      {"GArcher", 8, 250},              // 2000 / 250
      {"RLiberatus", 36, 55},           // the Romans' special unit: a tenth of 555
      {"TeutonWolf", 5, 150},           // priced as a Gaulish horseman
      {"Nobody", 1, 0},                 // no command: no gold, and a threshold of at least 1
      {"RHastatus", 1, 2500},           // 2000 / 2500 is 0: held at 1
      {"RArcher", 0, 0},                // named by a counter only
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.cls);
    EXPECT_EQ(Class(c.cls).threshold, c.threshold);
    EXPECT_EQ(Class(c.cls).gold, c.gold);
  }
  const i32 swordsman = FindCounterClass("GSwordsman", false);
  EXPECT_EQ(Class("RArcher").coeff[0], 7);
  EXPECT_EQ(Class("GSwordsman").coeff[FindCounterClass("RHastatus", false)], 3);
  EXPECT_EQ(Class("GSwordsman").coeff[FindCounterClass("GArcher", false)], 0);  // not above 0: unset
  // The counter after GArcher's unit is GArcher's, held at the bound and noted.
  EXPECT_EQ(Class("GArcher").coeff[swordsman], COUNTER_COEFF_LIMIT);
  EXPECT_TRUE(HasCounterFault(10, "held at"));
  // The peoples' basic units by the file's indices, -1 where it lists none.
  EXPECT_EQ(GetCounterTable().basic[0][0], swordsman);
  EXPECT_EQ(GetCounterTable().basic[0][1], FindCounterClass("GArcher", false));
  EXPECT_EQ(GetCounterTable().basic[1][0], FindCounterClass("RHastatus", false));
  EXPECT_EQ(GetCounterTable().basic[1][1], 0);
  EXPECT_EQ(GetCounterTable().basic[0][2], -1);
  EXPECT_EQ(GetCounterTable().basic[3][5], -1);
  // Loaded once: a later load keeps the table.
  EXPECT_TRUE(LoadCounterUnits());
  EXPECT_EQ(FindCounterClass("Nobody", false), 6);
}

TEST_F(CounterUnitsTest, ClassNamesAndLookUps) {
  ASSERT_TRUE(Load("<counterunits><unit class=\"ABCDEFGHIJKLMNO\" gold=\"5\"/></counterunits>"));
  EXPECT_EQ(FindCounterClass("ABCDEFGHIJKLMNO", false), 0);  // 15 characters fit
  EXPECT_EQ(FindCounterClass("abcdefghijklmno", false), -1);  // class names are exact
  EXPECT_EQ(FindCounterClass("", true), -1);
  EXPECT_EQ(FindCounterClass("ABCDEFGHIJKLMNOP", true), -1);
  EXPECT_EQ(FindCounterClass("New", false), -1);
  EXPECT_EQ(FindCounterClass("New", true), 1);
  struct TCase {
    const char* name;
    i32 people, slot;
    const char* command;
  };
  const TCase cases[] = {
      {"GSwordsman", 0, 0, "trainGSwordsman"}, {"RPraetorian", 1, 5, "trainRPretorian"},
      {"RScout", 1, 4, "trainRHorseman"},      {"IEliteGuard", 3, 5, "trainIEliteGuard"},
      {"CWarElephant", 2, -1, "Train War Elephant"}, {"GVikingLord", 0, -1, "Hire Viking Lord"},
      {"gswordsman", -1, -1, nullptr},         {"TeutonWolf", -1, -1, nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TUnitTrainInfo info = FindUnitTrainInfo(c.name);
    EXPECT_EQ(info.people, c.people);
    EXPECT_EQ(info.slot, c.slot);
    EXPECT_STREQ(info.command, c.command);
  }
}

TEST_F(CounterUnitsTest, ADamagedFileIsReportedWithItsLineAndLeavesTheTableUnloaded) {
  std::string thirty = "<counterunits>\n";
  for (i32 i = 0; i < COUNTER_CLASS_LIMIT; ++i) thirty += "<unit class=\"C" + std::to_string(i) + "\"/>\n";
  struct TCase {
    const char* what;
    std::string text;
    u32 line;
    const char* part;
  };
  const TCase cases[] = {
      {"a 16-letter name", "<counterunits>\n<unit class=\"GSwordsman\"/>\n<unit class=\"ABCDEFGHIJKLMNOP\"/>\n</counterunits>",
       3, "longer than 15"},
      {"a 31st class", thirty + "<unit class=\"Extra\"/>\n</counterunits>", 32, "beyond the 30"},
      {"a 31st class named by a counter", thirty + "<counter class=\"Extra\" coeff=\"2\"/>\n</counterunits>", 32,
       "beyond the 30"},
      {"no class", "<counterunits>\n\n<unit gold=\"40\"/>\n</counterunits>", 3, "\"unit\" without \"class\""},
      {"a counter without class", "<counterunits>\n<unit class=\"A\"/><counter coeff=\"4\"/></counterunits>", 2,
       "\"counter\" without \"class\""},
      {"broken XML", "<counterunits>\n<unit class=\"A\">\n</counterunits>", 3, "not read"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    ResetCounterUnits();
    ClearAIFaults();
    EXPECT_FALSE(Load(c.text));
    EXPECT_FALSE(GetCounterTable().loaded);
    EXPECT_TRUE(HasCounterFault(c.line, c.part));
    // The computation adds nothing for an unloaded table.
    std::array<i64, COUNTER_SLOTS> wanted{};
    const i32 many[COUNTER_CLASS_LIMIT] = {1000, 1000, 1000};
    AddCounterUnits(GetCounterTable(), 0, many, many, wanted);
    EXPECT_EQ(wanted, (std::array<i64, COUNTER_SLOTS>{}));
  }
  ClearAIFaults();
  EXPECT_FALSE(LoadCounterUnitsFrom("missing.xml"));
  ASSERT_FALSE(GetAIFaults().empty());
  EXPECT_EQ(GetAIFaults()[0].file, "missing.xml");
  EXPECT_EQ(GetAIFaults()[0].line, 0u);
}

// A table of Gaulish swordsmen and archers against Roman swordsmen and archers.
class CounterSumsTest : public CounterUnitsTest {
 protected:
  void SetUp() override {
    CounterUnitsTest::SetUp();
    ASSERT_TRUE(Load(R"(<counterunits>
  <unit class="RHastatus" gold="256" threshold="4">
    <counter class="GArcher" coeff="3"/>
    <counter class="GSwordsman" coeff="1"/>
  </unit>
  <unit class="RArcher" gold="512" threshold="2">
    <counter class="GSwordsman" coeff="5"/>
  </unit>
  <unit class="GSwordsman" gold="100"/>
  <unit class="GArcher" gold="200"/>
</counterunits>)"));
  }
  // The classes in the order the file names them.
  enum : i32 { HASTATUS = 0, ARCHER_G = 1, SWORDSMAN_G = 2, ARCHER_R = 3 };
};

TEST_F(CounterSumsTest, AddsWhatCountersTheEnemyArmy) {
  using TWanted = std::array<i64, COUNTER_SLOTS>;
  struct TCase {
    const char* what;
    i32 people;
    std::array<i32, 4> own, enemy;  // by class: hastati, Gaulish archers, swordsmen, Roman archers
    TWanted want;
  };
  const TCase cases[] = {
      // 8 x 256 = 2048 gold of hastati: 2 times their coefficients.
      {"costs as gold", 0, {0, 0, 0, 0}, {8, 0, 0, 0}, {2, 6, 0, 0, 0, 0}},
      {"exactly at the threshold", 0, {0, 0, 0, 0}, {4, 0, 0, 0}, {1, 3, 0, 0, 0, 0}},
      {"below the threshold, however dear", 0, {0, 0, 0, 0}, {3, 0, 0, 1}, {}},
      {"two enemy classes add up", 0, {0, 0, 0, 0}, {8, 0, 0, 2}, {2 + 5, 6, 0, 0, 0, 0}},
      // Own swordsmen and archers (counters of hastati) are worth 100 + 200 of the 2048.
      {"own counters lower the surplus", 0, {0, 1, 1, 0}, {8, 0, 0, 0}, {1, 3, 0, 0, 0, 0}},
      {"own counters worth more: nothing", 0, {0, 10, 10, 0}, {8, 0, 0, 0}, {}},
      // Own units that do not counter hastati do not count against them.
      {"own non-counters", 0, {5, 0, 0, 5}, {8, 0, 0, 0}, {2, 6, 0, 0, 0, 0}},
      {"a people without listed units", 2, {0, 0, 0, 0}, {8, 0, 0, 2}, {}},
      {"a people outside 0..3", 4, {0, 0, 0, 0}, {8, 0, 0, 2}, {}},
      {"a negative people", -1, {0, 0, 0, 0}, {8, 0, 0, 2}, {}},
      {"huge armies in 64 bits", 0, {0, 0, 0, 0}, {INT_MAX, 0, 0, INT_MAX},
       {(i64{INT_MAX} * 256 >> 10) + (i64{INT_MAX} * 512 >> 10) * 5, (i64{INT_MAX} * 256 >> 10) * 3, 0, 0, 0, 0}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    i32 own[COUNTER_CLASS_LIMIT] = {};
    i32 enemy[COUNTER_CLASS_LIMIT] = {};
    for (size_t i = 0; i < 4; ++i) {
      own[i] = c.own[i];
      enemy[i] = c.enemy[i];
    }
    TWanted wanted{};
    AddCounterUnits(GetCounterTable(), c.people, own, enemy, wanted);
    EXPECT_EQ(wanted, c.want);
  }
  // Sums beyond 64 bits stay at the limit instead of turning round.
  TCounterTable table = GetCounterTable();
  table.classes[HASTATUS].coeff[SWORDSMAN_G] = INT_MAX;
  table.classes[HASTATUS].gold = INT_MAX;
  TWanted wanted{LLONG_MAX - 1, 0, 0, 0, 0, 0};
  i32 enemy[COUNTER_CLASS_LIMIT] = {INT_MAX};
  const i32 none[COUNTER_CLASS_LIMIT] = {};
  AddCounterUnits(table, 0, none, enemy, wanted);
  EXPECT_EQ(wanted[0], LLONG_MAX);
}

TEST_F(CounterSumsTest, OnlyPlayingEnemiesBelowFourteenCount) {
  CVXSettlement* gauls = Settlement(0, {});
  ASSERT_NE(gauls, nullptr);
  players->players[0].race = 0;
  // Four hastati of one player pass the threshold; each case moves or hides them.
  struct TCase {
    const char* what;
    i32 holder;        // the player whose army holds them
    u32 relation;      // what player 0 grants that player
    i32 status;        // that player's state
    i64 swordsmen;     // what player 0 is to train
  };
  const TCase cases[] = {
      {"an enemy", 3, 0, PLAYER_STATUS_PLAYING, 1},
      {"an enemy given view only", 3, RELATION_SHARE_VIEW, PLAYER_STATUS_PLAYING, 1},
      {"player 13", 13, 0, PLAYER_STATUS_PLAYING, 1},
      {"an ally", 3, RELATION_CEASE_FIRE, PLAYER_STATUS_PLAYING, 0},
      {"an enemy who lost", 3, 0, PLAYER_STATUS_LOST, 0},
      {"an enemy not playing", 3, 0, PLAYER_STATUS_NONE, 0},
      {"player 14", 14, 0, PLAYER_STATUS_PLAYING, 0},
      {"player 15", 15, 0, PLAYER_STATUS_PLAYING, 0},
      {"the player itself", 0, RELATION_SELF, PLAYER_STATUS_PLAYING, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    for (i32 i = 0; i < 16; ++i) Army(i).ClassCount.clear();
    CVXPlayer& holder = players->players[c.holder];
    const i32 oldStatus = holder.status;
    holder.status = c.status;
    if (c.holder != 0) players->players[0].relations[c.holder] = c.relation;
    Army(c.holder).ClassCount["RHastatus"] = 4;
    EXPECT_EQ(CalcCounterUnits(*gauls)[0], c.swordsmen);
    holder.status = oldStatus;
    if (c.holder != 0) players->players[0].relations[c.holder] = 0;
  }
  // Enemies' counts add up across players; own counters are the owner's army's.
  for (i32 i = 0; i < 16; ++i) Army(i).ClassCount.clear();
  Army(2).ClassCount["RHastatus"] = 4;
  Army(5).ClassCount["RHastatus"] = 4;
  EXPECT_EQ(CalcCounterUnits(*gauls), (std::array<i64, COUNTER_SLOTS>{2, 6, 0, 0, 0, 0}));
  Army(0).ClassCount["GArcher"] = 3;  // 600 of the 2048
  EXPECT_EQ(CalcCounterUnits(*gauls), (std::array<i64, COUNTER_SLOTS>{1, 3, 0, 0, 0, 0}));
  // The owner's people chooses the units: a Roman town wants none of these.
  players->players[0].race = 1;
  EXPECT_EQ(CalcCounterUnits(*gauls), (std::array<i64, COUNTER_SLOTS>{}));
}

TEST_F(CounterSumsTest, GetCounterUnitsAddsToTheScriptsArray) {
  CVXSettlement* gauls = Settlement(0, {});
  ASSERT_NE(gauls, nullptr);
  Army(3).ClassCount["RHastatus"] = 8;
  // A script's IntArray variable holding two entries.
  CScriptIntArray* array = ScriptContainerNew<CScriptIntArray>(true);
  ASSERT_NE(array, nullptr);
  const u32 index = g_ScriptHeap.Add(array, SCRIPT_TYPE_INTARRAY);
  ASSERT_NE(index, 0u);
  ASSERT_TRUE(array->Resize(2));
  u32 slot = 0;
  ASSERT_TRUE(array->SlotForIndex(0, slot));
  array->SetSlot(slot, 10);
  ASSERT_TRUE(array->SlotForIndex(1, slot));
  array->SetSlot(slot, INT_MAX - 1);
  u32 variable = index;
  CScriptMemory memory;
  memory.bytes = reinterpret_cast<u8*>(&variable);
  memory.size = sizeof variable;
  HandleAllocAsync(&memory.handle, &memory);
  const auto values = [&] {
    std::vector<i32> out;
    for (u32 i = 0; i < array->GetSize(); ++i) out.push_back(array->GetSlot(i + 1));
    return out;
  };

  CallAINative("GetCounterUnits", {Ref(gauls), TNativeArg::Ref({memory.handle, 0})});
  // Added to what stood there, grown to six entries, held at the 32-bit limit.
  EXPECT_EQ(values(), (std::vector<i32>{12, INT_MAX, 0, 0, 0, 0}));
  // No settlement: reported, nothing added.
  reports.clear();
  CallAINative("GetCounterUnits", {Ref(nullptr), TNativeArg::Ref({memory.handle, 0})});
  EXPECT_EQ(values(), (std::vector<i32>{12, INT_MAX, 0, 0, 0, 0}));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "Parameter #Settlement in function 'GetCounterUnits' is uninitialized or invalid object.");
  // Without a table the array is left as it is.
  ResetCounterUnits();
  CallAINative("GetCounterUnits", {Ref(gauls), TNativeArg::Ref({memory.handle, 0})});
  EXPECT_EQ(values(), (std::vector<i32>{12, INT_MAX, 0, 0, 0, 0}));

  HandleFree(memory.handle);
  g_ScriptHeap.Remove(index);
  ScriptContainerDelete(array);
}

TEST_F(CounterUnitsTest, TheShippedTableLoadsAndAnswersLegionariesWithSlingers) {
  ASSERT_TRUE(LoadCounterUnitsFrom((SourceDir() + "/content/packs/data/data/CounterUnits.xml").c_str()));
  EXPECT_TRUE(GetAIFaults().empty());
  const TCounterTable& table = GetCounterTable();
  // The sample trains two basic units of each of its two peoples.
  for (i32 people = 0; people < COUNTER_PEOPLES; ++people) {
    for (i32 slot = 0; slot < COUNTER_SLOTS; ++slot) {
      const bool trained = (people == 0 && (slot == 1 || slot == 2)) || (people == 1 && slot <= 1);
      EXPECT_EQ(table.basic[people][slot] >= 0, trained) << people << "/" << slot;
    }
  }
  CVXSettlement* gauls = Settlement(0, {});
  ASSERT_NE(gauls, nullptr);
  players->players[0].race = 0;
  Army(4).ClassCount["RomanLegionary"] = 8;
  const std::array<i64, COUNTER_SLOTS> wanted = CalcCounterUnits(*gauls);
  EXPECT_GT(wanted[1], wanted[2]);  // slingers before axemen
  EXPECT_GT(wanted[2], 0);
  // Slingers already in the army answer them.
  Army(0).ClassCount["GaulSlinger"] = 8;
  EXPECT_EQ(CalcCounterUnits(*gauls), (std::array<i64, COUNTER_SLOTS>{}));
}

}  // namespace
}  // namespace settle_ai_test
