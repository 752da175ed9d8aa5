/*
 * Checks the registry of unit bonuses on three levels: its arithmetic on a bare CVXUnitBonuses,
 * its saved bytes, and the script functions that change it through the global g_UnitBonuses.
 * Bonuses are summed into one record per handle, and a removal that leaves nothing positive erases
 * the record. Two orders of the five values are in use, so the helpers at the top convert and
 * print them. The script tests share a fixture that sets up the script VM, the report sink and the
 * global registry and takes them down again.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/script/CInterpreter.h"
#include "engine/script/CScriptCompiler.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptSystem.h"
#include "engine/world/CVXScriptClass.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnitBonuses.h"
#include "game/objects/ObjectScriptFuncs.h"
#include "tests/engine/core/PersistBytes.h"

namespace {

// One change of the registry: the values in the scripts' order (minattack,
// maxattack, defense_slash, defense_pierce, maxhealth).
struct TUnitBonusStep {
  // True adds the values to the unit's record, false removes them.
  bool add;
  THandle unit;
  i32 values[5];
};

// The constructor wants maxhealth third while scripts give it last, hence the order 0, 1, 4, 2, 3.
// The script values {10, 10, 3, 4, 40} print as "10 10 40 3 4".
TVXUnitBonuses UnitBonusFromScriptOrder(const i32 (&v)[5]) { return TVXUnitBonuses(v[0], v[1], v[4], v[2], v[3]); }

std::string UnitBonusText(const TVXUnitBonuses& b) {
  return std::to_string(b.minattack) + " " + std::to_string(b.maxattack) + " " + std::to_string(b.maxhealth) + " " +
         std::to_string(b.defense_slash) + " " + std::to_string(b.defense_pierce);
}

// "handle: minattack maxattack maxhealth defense_slash defense_pierce" per
// record, in handle order.
std::vector<std::string> UnitBonusRecords(const CVXUnitBonuses& bonuses) {
  std::vector<std::string> out;
  for (const auto& [handle, record] : bonuses.Records()) out.push_back(std::to_string(handle) + ": " + UnitBonusText(record));
  return out;
}

// Remove subtracts value by value and raises negative results to 0, even for values it takes
// nothing from; the record goes when all five end at 0. Taking {4, 9, 0, 0, 30} from {5, 5, 0, 0,
// 20} leaves 1, 0, 0, 0, 0, and the 1 keeps the record. Add does not clamp, so a negative bonus
// survives until the next removal.
TEST(UnitBonuses, AddAndRemoveKeepOneRecordPerUnit) {
  struct Case {
    const char* name;
    std::vector<TUnitBonusStep> steps;
    std::vector<std::string> want;
  };
  // In the wrapping case, unit 7's sum becomes -2147483648 and stays, because Add does not clamp.
  // Unit 8's health, 5 minus the lowest i32, wraps to -2147483643; the removal raises it to 0 and
  // erases the record, so just unit 7 is expected.
  const Case cases[] = {
      {"adding twice sums the values", {{true, 7, {5, 5, 0, 0, 20}}, {true, 7, {5, 5, 0, 0, 20}}}, {"7: 10 10 40 0 0"}},
      {"a partial removal keeps the rest", {{true, 7, {10, 10, 3, 4, 40}}, {false, 7, {5, 5, 0, 0, 20}}},
       {"7: 5 5 20 3 4"}},
      {"removing more than was added erases the record", {{true, 7, {5, 5, 1, 1, 20}}, {false, 7, {9, 9, 9, 9, 99}}},
       {}},
      {"a value left at 1 keeps the record, the rest fall to 0",
       {{true, 7, {5, 5, 0, 0, 20}}, {false, 7, {4, 9, 0, 0, 30}}}, {"7: 1 0 0 0 0"}},
      {"removing zeros from values at 0 or below erases",
       {{true, 7, {-3, 0, -1, 0, -20}}, {false, 7, {0, 0, 0, 0, 0}}}, {}},
      {"removing zeros from a record with a positive value only lifts the negatives",
       {{true, 7, {-3, 2, -1, 0, -20}}, {false, 7, {0, 0, 0, 0, 0}}}, {"7: 0 2 0 0 0"}},
      {"a negative bonus stays until a removal clamps it",
       {{true, 7, {0, 0, -2, 0, 0}}, {true, 7, {0, 0, 0, 5, 0}}, {false, 7, {0, 0, 0, 1, 0}}}, {"7: 0 0 0 0 4"}},
      {"removing from a unit without a record does nothing", {{true, 3, {1, 1, 1, 1, 1}}, {false, 9, {1, 1, 1, 1, 1}}},
       {"3: 1 1 1 1 1"}},
      {"sums and differences past the 32-bit range wrap",
       {{true, 7, {0x7FFFFFFF, 0, 0, 0, 0}}, {true, 7, {1, 0, 0, 0, 0}}, {true, 8, {0, 0, 0, 0, 5}},
        {false, 8, {0, 0, 0, 0, -0x7FFFFFFF - 1}}},
       {"7: -2147483648 0 0 0 0"}},
      {"records are kept by handle, in handle order",
       {{true, 0xFFFE, {1, 0, 0, 0, 0}}, {true, 0, {0, 1, 0, 0, 0}}, {true, 12, {0, 0, 1, 0, 0}}},
       {"0: 0 1 0 0 0", "12: 0 0 0 1 0", "65534: 1 0 0 0 0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new registry per case, as the cases reuse handle 7.
    CVXUnitBonuses bonuses;
    for (const TUnitBonusStep& step : c.steps) {
      const TVXUnitBonuses bonus = UnitBonusFromScriptOrder(step.values);
      if (step.add) {
        bonuses.Add(step.unit, bonus);
      } else {
        bonuses.Remove(step.unit, bonus);
      }
    }
    EXPECT_EQ(UnitBonusRecords(bonuses), c.want);
  }
}

TEST(UnitBonuses, AnErasedUnitsHandleStartsWithoutBonuses) {
  CVXUnitBonuses bonuses;
  bonuses.Add(4, TVXUnitBonuses(1, 2, 3, 4, 5));
  bonuses.Add(5, TVXUnitBonuses(1, 1, 1, 1, 1));
  ASSERT_NE(bonuses.Find(4), nullptr);
  EXPECT_EQ(UnitBonusText(*bonuses.Find(4)), "1 2 3 4 5");
  // Handles are used again by later units, so a record that outlived its unit would pass its
  // bonuses on. Unit 5 is there to show that erasing one handle leaves its neighbour alone.
  bonuses.Erase(4);
  EXPECT_EQ(bonuses.Find(4), nullptr);
  // The next unit with the handle: its first bonus is all it has.
  bonuses.Add(4, TVXUnitBonuses(0, 0, 10, 0, 0));
  EXPECT_EQ(UnitBonusText(*bonuses.Find(4)), "0 0 10 0 0");
  EXPECT_EQ(UnitBonusText(*bonuses.Find(5)), "1 1 1 1 1");
}

TEST(UnitBonuses, SavedMapLoadsAsItWasAndReplacesWhatWasThere) {
  CVXUnitBonuses saved;
  // The higher handle is added first, so the expected bytes also prove the sorting. Negative
  // values and INT32_MAX check that the full 32 bits are written, low byte first: -7 is F9 FF FF
  // FF and 300 is 2C 01 00 00.
  saved.Add(0x0102, TVXUnitBonuses(1, -2, 300, 4, 5));
  saved.Add(0x0001, TVXUnitBonuses(-7, 0, 0, 0, 0x7FFFFFFF));
  const Bytes bytes = PersistSave(saved);
  // The count, then each record in handle order: the handle, minattack,
  // maxattack, maxhealth, defense_slash, defense_pierce.
  const Bytes want = {2, 0, 0, 0,                                                                  //
                      0x01, 0x00, 0xF9, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,      //
                      0xFF, 0xFF, 0xFF, 0x7F,                                                      //
                      0x02, 0x01, 1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0x2C, 0x01, 0, 0, 4, 0, 0, 0, //
                      5, 0, 0, 0};
  EXPECT_EQ(bytes, want);

  CVXUnitBonuses loaded;
  // This record is not in the saved bytes and must be gone after the load; a load that merged
  // would keep it.
  loaded.Add(0x0055, TVXUnitBonuses(9, 9, 9, 9, 9));
  ASSERT_EQ(PersistLoad(loaded, bytes), nullptr);
  EXPECT_EQ(UnitBonusRecords(loaded), UnitBonusRecords(saved));
  EXPECT_EQ(PersistSave(loaded), bytes);

  // A save without records still has to clear the two that were loaded before.
  CVXUnitBonuses empty;
  ASSERT_EQ(PersistLoad(loaded, PersistSave(empty)), nullptr);
  EXPECT_TRUE(loaded.Records().empty());
}

TEST(UnitBonuses, DamagedSavesAreRefused) {
  CVXUnitBonuses one;
  one.Add(3, TVXUnitBonuses(1, 1, 1, 1, 1));
  const Bytes record = PersistSave(one);
  // Drops the 4 count bytes and keeps the single record of 22 bytes: a 2-byte handle and five
  // 4-byte values.
  const Bytes body(record.begin() + 4, record.end());
  // Count and number of records are given separately, so that the two can disagree. The count is
  // written low byte first, as in a real save.
  auto withCount = [&](u32 count, u32 records) {
    Bytes bytes = {static_cast<u8>(count), static_cast<u8>(count >> 8), static_cast<u8>(count >> 16),
                   static_cast<u8>(count >> 24)};
    for (u32 i = 0; i < records; ++i) bytes.insert(bytes.end(), body.begin(), body.end());
    return bytes;
  };
  struct Case {
    const char* name;
    Bytes bytes;
  };
  // The top bit of 0x80000000 makes the count negative when read as signed. With two copies of the
  // same body the count is right, but handle 3 appears twice, which breaks the rule of one record
  // per unit.
  const Case cases[] = {
      {"a negative count", withCount(0x80000000u, 1)},
      {"more records counted than the bytes hold", withCount(0x10000000u, 1)},
      {"one unit twice", withCount(2, 2)},
      {"a record cut short", Bytes(record.begin(), record.end() - 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CVXUnitBonuses loaded;
    // PersistLoad returns null on success, so a non-null result is the refusal. What the registry
    // holds after that is not checked.
    EXPECT_NE(PersistLoad(loaded, c.bytes), nullptr);
  }
}

// ------------------------------------------------------------ the script functions

void UnitBonusCollectReport(const char* text, void* context) {
  // The context is the fixture's reports vector, handed over in SetUp. The text is copied into a
  // string, so it need not live on after the call.
  static_cast<std::vector<std::string>*>(context)->emplace_back(text);
}

// A script object that counts its attribute recalculations.
class TUnitBonusProbe : public CVXScriptObj {
 public:
  explicit TUnitBonusProbe(CVXScriptClass* scriptClass) : CVXScriptObj(scriptClass, THandleKind::ASYNC) {}
  // Replaces the real recalculation, so the tests can count the calls without needing attributes
  // to compute.
  void RecalcAttributes() override { ++recalcs; }
  i32 recalcs = 0;
};

class UnitBonusFunctionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HandleTableReset();
    // The factory is set before Init and before the first ScriptCompile, which needs a compiler.
    g_ScriptVM.SetCompilerFactory(&CreateScriptCompiler);
    const TScriptRegistrar registrars[] = {&RegisterGameObjectScriptTypes, &RegisterUnitBonusBindings};
    ASSERT_EQ(g_ScriptVM.Init(registrars, 2, nullptr), nullptr);
    scriptClass.ClearUnsetProperties();
    scriptClass.name = "Probe";
    // The earlier sink and its context are kept so that TearDown can put them back; otherwise
    // later reports would go to the vector of a fixture that no longer exists.
    previousSink = SetScriptReportSink(&UnitBonusCollectReport, &reports, &previousContext);
    CreateUnitBonuses();
  }
  void TearDown() override {
    DestroyUnitBonuses();
    SetScriptReportSink(previousSink, previousContext);
    // The probes go while the VM is still up. They were built on scriptClass, which is declared
    // before them and so outlives them in the destructor as well.
    objects.clear();
    g_ScriptVM.Shutdown();
  }

  // The returned reference stays valid when more probes are made, because the vector holds
  // pointers and the probes themselves do not move.
  TUnitBonusProbe& NewProbe(u32 flags, i32 health) {
    objects.push_back(std::make_unique<TUnitBonusProbe>(&scriptClass));
    objects.back()->dwFlags = flags;
    objects.back()->health = health;
    return *objects.back();
  }

  // Runs text with u, a Unit argument naming handle.
  static void RunOnUnit(const std::string& text, THandle handle) {
    TScriptBlock* block = ScriptCompile(text.c_str(), "void, Unit u", nullptr);
    ASSERT_NE(block, nullptr) << text;
    u8 value[SCRIPT_REF_SIZE];
    ScriptRefWrite(value, {handle, 0});
    const TScriptArg args[] = {TScriptArg::Bytes(value, sizeof value)};
    {
      // The inner scope ends the interpreter's life before the block it runs is freed.
      CInterpreter interpreter(g_ScriptVM, block, args);
      EXPECT_EQ(interpreter.GetError(), nullptr);
      interpreter.Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr);
      // The script has to reach its end even when a call in it is reported as invalid; a report
      // does not stop the run.
      EXPECT_EQ(interpreter.GetEndState(), SCRIPT_FINISHED) << text;
    }
    ScriptBlockFree(block);
  }

  CVXScriptClass scriptClass;
  std::vector<std::unique_ptr<TUnitBonusProbe>> objects;
  std::vector<std::string> reports;
  TScriptTextSink previousSink = nullptr;
  void* previousContext = nullptr;
};

TEST_F(UnitBonusFunctionsTest, ScriptsChangeTheRecordAndTheAttributes) {
  TUnitBonusProbe& unit = NewProbe(MAPOBJ_UNIT, 50);
  // Health comes last in the scripts' order.
  RunOnUnit("u.AddBonus(5, 6, 7, 8, 20); u.AddBonus(5, 6, 7, 8, 20);", unit.handle);
  // The two calls add up to 10, 12, 14, 16 and 40 in the scripts' order, which prints with health
  // in third place.
  ASSERT_NE(g_UnitBonuses->Find(unit.handle), nullptr);
  EXPECT_EQ(UnitBonusText(*g_UnitBonuses->Find(unit.handle)), "10 12 40 14 16");
  EXPECT_EQ(unit.recalcs, 2);
  // The first four values cancel exactly and 40 - 41 is raised to 0, so the record is erased. The
  // attributes are still recalculated, since the unit has just lost its bonuses.
  RunOnUnit("u.RemoveBonus(10, 12, 14, 16, 41);", unit.handle);
  EXPECT_EQ(g_UnitBonuses->Find(unit.handle), nullptr);
  EXPECT_EQ(unit.recalcs, 3);
  EXPECT_TRUE(reports.empty());
}

TEST_F(UnitBonusFunctionsTest, InvalidUnitsAreReportedAndLeftAlone) {
  // Each probe fails one condition: this one has health but is no unit, the next is a unit with
  // health 0.
  TUnitBonusProbe& notUnit = NewProbe(MAPOBJ_BUILDING, 50);
  TUnitBonusProbe& dead = NewProbe(MAPOBJ_UNIT, 0);
  struct Case {
    const char* name;
    THandle handle;
    TUnitBonusProbe* probe;
  };
  const Case cases[] = {
      {"no object", HANDLE_NONE, nullptr},
      {"not a unit", notUnit.handle, &notUnit},
      {"a dead unit", dead.handle, &dead},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reports pile up in the fixture, so they are emptied before each case. Both functions must
    // then report, in the order of the calls.
    reports.clear();
    RunOnUnit("u.AddBonus(1, 1, 1, 1, 1); u.RemoveBonus(1, 1, 1, 1, 1);", c.handle);
    EXPECT_EQ(reports, (std::vector<std::string>{
                           "The function 'Unit::AddBonus' called for an uninitialized or invalid object.",
                           "The function 'Unit::RemoveBonus' called for an uninitialized or invalid object."}));
    if (c.probe) {
      EXPECT_EQ(c.probe->recalcs, 0);
    }
  }
  // Checked once after all cases: an invalid call must not leave a record behind under its handle,
  // HANDLE_NONE included.
  EXPECT_TRUE(g_UnitBonuses->Records().empty());
}

}  // namespace
