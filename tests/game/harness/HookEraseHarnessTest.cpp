// Hooks that erase their own object, in a real game on the sample map: each
// kind of hook (death, kill, finish, enter) erases the object it runs for,
// reached each way the game reaches it. The object goes once the hooks are
// done, nothing reads it after (the sanitizers watch), and the game plays on.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/script/CInterpreter.h"
#include "engine/script/CScriptCompiler.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptSystem.h"
#include "engine/script/ScriptValues.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "game/buildings/CVXHolder.h"
#include "game/buildings/CVXSettlement.h"
#include "game/buildings/CVXShip.h"
#include "game/buildings/SplashDamage.h"
#include "game/objects/CVXCmd.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/ItemSeams.h"
#include "tests/game/harness/HarnessRun.h"
#include "tests/harness/GameHarness.h"
#include "tests/support/BuildPaths.h"
#include "zovm/base/Random.h"

namespace {

// The sample map's settlements by id.
constexpr i32 HOOKRUN_GAUL = 0;
constexpr i32 HOOKRUN_ROMAN = 1;
// Ticks a hook reached through play (an attack, a stone's flight, a
// command's own end) has to run.
constexpr u32 HOOKRUN_PLAY_TICKS = 400;
// Ticks the game plays on after the erase.
constexpr u32 HOOKRUN_AFTER_TICKS = 20;

// Runs a script in the game's machine to its end with o as its argument.
void HookRunScript(const std::string& text, THandle object) {
  TScriptBlock* block = ScriptCompile(text.c_str(), "void, Obj o", nullptr);
  ASSERT_NE(block, nullptr) << text;
  u8 ref[SCRIPT_REF_SIZE] = {};
  ScriptRefWrite(ref, {object, 0});
  const TScriptArg args[] = {TScriptArg::Bytes(ref, sizeof ref)};
  {
    CInterpreter interpreter(g_ScriptVM, block, std::span<const TScriptArg>(args, 1));
    EXPECT_EQ(interpreter.GetError(), nullptr);
    interpreter.Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr);
    EXPECT_EQ(interpreter.GetEndState(), SCRIPT_FINISHED) << text;
  }
  ScriptBlockFree(block);
}

TPoint HookAt(TPoint from, i32 dx) { return {from.x + dx, from.y}; }

// Open ground near the corner of the map farthest from both towns: the
// map's own fighters do not end a test's victims first.
TPoint QuietField(CGameHarness& harness, const CVXSettlement& a, const CVXSettlement& b) {
  const TRect bounds = harness.Map()->GetBounds();
  const TPoint corners[] = {{bounds.left + 800, bounds.top + 800},
                            {bounds.right - 800, bounds.top + 800},
                            {bounds.left + 800, bounds.bottom - 800},
                            {bounds.right - 800, bounds.bottom - 800}};
  const auto distance = [](TPoint p, TPoint q) { return i64{p.x - q.x} * (p.x - q.x) + i64{p.y - q.y} * (p.y - q.y); };
  TPoint best = corners[0];
  i64 bestNear = -1;
  for (const TPoint corner : corners) {
    const i64 nearest = std::min(distance(corner, a.GetCenterPos()), distance(corner, b.GetCenterPos()));
    if (nearest > bestNear) best = corner, bestNear = nearest;
  }
  return harness_run::FreePlace(harness.Map(), best, 40);
}

// Objects of the class anywhere (on the map, inside holders, off the map).
u32 HookObjectsOfClass(const char* className) {
  u32 count = 0;
  for (u32 h = 0; h < HANDLE_FIRST_ASYNC; ++h) {
    const auto* object = ObjectCast<CVXScriptObj>(HandleGet(static_cast<THandle>(h)));
    const CVXScriptClass* scriptClass = object ? object->GetScriptClass() : nullptr;
    if (scriptClass && scriptClass->name == className) ++count;
  }
  return count;
}

// An item type beside the standard ones whose die and remove scripts erase
// the object carrying it, "HookEraseCharm"; before the start.
void AddHookEraseItem() {
  const std::string script = "data/items/hook_erase_owner.vs";
  std::ofstream(script, std::ios::binary) << "// void, Obj owner\n/* The carrier goes. */\nowner.Erase();\n";
  std::string items;
  {
    std::ifstream in("data/items.xml", std::ios::binary);
    items.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const size_t end = items.rfind("</items>");
  ASSERT_NE(end, std::string::npos);
  items.insert(end, "<item id=\"HookEraseCharm\" image=\"data/items/icons/draught.bmp\" level=\"1\" usecount=\"1\" "
                    "die_script=\"file://" + script + "\" remove_script=\"file://" + script + "\" important=\"no\"/>\n");
  std::ofstream("data/items.xml", std::ios::binary | std::ios::trunc) << items;
}

// A unit carrying the charm.
bool HookCarryCharm(CVXScriptObj& unit) {
  CVXItem* item = g_Items->CreateByName("HookEraseCharm");
  if (item && unit.AddItem(item)) return true;
  if (item) g_Items->Destroy(item);
  return false;
}

// Starts a command of the object's class over what it does.
// False when the class has no such method or the object refuses it.
bool HeldCommand(CVXScriptObj& object, const char* method) {
  CVXCmd* command = CVXScriptObj::CreateCommand(&object, method, CMDKIND_VOID);
  if (!command) return false;
  if (object.ExecCommand(command, true)) return true;
  delete command;
  return false;
}

class HookEraseHarnessTest : public ::testing::TestWithParam<size_t> {
 public:
  void SetUp() override {
    harness.AddClassFolder(FixtureDir() + "/hookerase/data/classes");
    AddHookEraseItem();
    const TErrorId started = harness.Start();
    ASSERT_EQ(started, nullptr) << started;
    gaul = CVXSettlement::FromId(HOOKRUN_GAUL);
    roman = CVXSettlement::FromId(HOOKRUN_ROMAN);
    ASSERT_NE(gaul, nullptr);
    ASSERT_NE(roman, nullptr);
    us = gaul->GetPlayerIndex();
    them = roman->GetPlayerIndex();
    ASSERT_NE(us, them);
    field = QuietField(harness, *gaul, *roman);
  }

  // A unit of the class at dx from the field's point.
  CVXUnit* Unit(const char* className, i32 owner, i32 dx) {
    const TPoint at = harness_run::FreePlace(harness.Map(), HookAt(field, dx), 10);
    auto* unit = ObjectCast<CVXUnit>(harness.Make(className, owner, at));
    EXPECT_NE(unit, nullptr) << className;
    return unit;
  }
  // A unit that the first blow ends.
  CVXUnit* Frail(const char* className, i32 owner, i32 dx) {
    CVXUnit* unit = Unit(className, owner, dx);
    if (unit) unit->SetHealth(1);
    return unit;
  }
  // A unit running the command "hold" of HookFinishEraser; null on failure.
  CVXUnit* Holding() {
    CVXUnit* unit = Unit("HookFinishEraser", us, 0);
    if (!unit || !HeldCommand(*unit, "hold")) return nullptr;
    Ticks(2);
    return unit;
  }
  // A HookCharmBearer carrying the charm; null on failure.
  CVXUnit* Charmed(i32 owner, bool frail) {
    CVXUnit* unit = frail ? Frail("HookCharmBearer", owner, 0) : Unit("HookCharmBearer", owner, 0);
    return unit && HookCarryCharm(*unit) ? unit : nullptr;
  }
  // An axeman of ours beside the victim lands a blow on it.
  void Blow(CVXUnit* victim) {
    ASSERT_NE(victim, nullptr);
    CVXUnit* killer = Unit("GaulAxeman", us, -40);
    ASSERT_NE(killer, nullptr);
    EXPECT_TRUE(killer->ShootAt(victim));
  }
  // Ticks until no object of the class is left, at most the play's ticks.
  void PlayUntilGone(const char* className) {
    for (u32 i = 0; i < HOOKRUN_PLAY_TICKS && HookObjectsOfClass(className) > 0; ++i) ASSERT_TRUE(harness.Tick());
  }
  void Ticks(u32 count) {
    for (u32 i = 0; i < count; ++i) ASSERT_TRUE(harness.Tick());
  }

  CGameHarness harness;
  CVXSettlement* gaul = nullptr;
  CVXSettlement* roman = nullptr;
  i32 us = 0;
  i32 them = 1;
  TPoint field;
};

// One way into a hook: it sets the scene with an object of the row's class
// (or lets the game make one) and reaches the hook.
struct THookRow {
  const char* what;
  const char* hookClass;  // the class whose hook erases its own object
  std::function<void(HookEraseHarnessTest&)> trigger;
};

const std::vector<THookRow>& HookRows() {
  static const std::vector<THookRow> rows = {
      {"ondie: a melee blow", "HookDieEraser",
       [](HookEraseHarnessTest& t) { t.Blow(t.Frail("HookDieEraser", t.them, 0)); }},
      {"ondie: a stone", "HookDieEraser",
       [](HookEraseHarnessTest& t) {
         CVXUnit* victim = t.Frail("HookDieEraser", t.them, 0);
         CVXUnit* slinger = t.Unit("GaulSlinger", t.us, -400);
         ASSERT_TRUE(victim && slinger);
         EXPECT_TRUE(slinger->ShootAt(victim));
         t.PlayUntilGone("HookDieEraser");
       }},
      {"ondie: a catapult's splash", "HookDieEraser",
       [](HookEraseHarnessTest& t) {
         CVXUnit* victim = t.Frail("HookDieEraser", t.them, 0);
         ASSERT_NE(victim, nullptr);
         CVXScriptClass* catapult = g_SCRegistry->FindClass("Catapult");
         ASSERT_NE(catapult, nullptr);
         ApplySplashDamage(*catapult, victim->GetPos().x, victim->GetPos().y);
       }},
      {"ondie: Obj::Damage", "HookDieEraser",
       [](HookEraseHarnessTest& t) {
         CVXUnit* victim = t.Unit("HookDieEraser", t.them, 0);
         ASSERT_NE(victim, nullptr);
         HookRunScript("o.Damage(100000);", victim->handle);
       }},
      {"ondie: dying inside a garrison", "HookDieEraser",
       [](HookEraseHarnessTest& t) {
         CVXUnit* victim = t.Unit("HookDieEraser", t.them, 0);
         ASSERT_TRUE(victim && t.roman->GetHolder());
         ASSERT_EQ(victim->EnterHolder(t.roman->GetHolder()->handle, true), 1);
         EXPECT_TRUE(victim->Damage(100000));
       }},
      {"onkill: a melee blow from the attack", "HookKillEraser",
       [](HookEraseHarnessTest& t) {
         CVXUnit* killer = t.Unit("HookKillEraser", t.us, 0);
         CVXUnit* victim = t.Frail("GaulAxeman", t.them, 40);
         ASSERT_TRUE(killer && victim);
         ASSERT_EQ(t.harness.Order(t.us, killer, "attack", victim->GetPos(), true, victim->handle), nullptr);
         t.PlayUntilGone("HookKillEraser");
       }},
      {"onkill: a stone landing", "HookKillSlinger",
       [](HookEraseHarnessTest& t) {
         CVXUnit* slinger = t.Unit("HookKillSlinger", t.us, 0);
         CVXUnit* victim = t.Frail("GaulAxeman", t.them, 400);
         ASSERT_TRUE(slinger && victim);
         EXPECT_TRUE(slinger->ShootAt(victim));
         t.PlayUntilGone("HookKillSlinger");
       }},
      {"onfinish: ClearCommands from outside", "HookFinishEraser",
       [](HookEraseHarnessTest& t) {
         CVXUnit* unit = t.Holding();
         ASSERT_NE(unit, nullptr);
         unit->ClearCommands(true);
       }},
      {"onfinish: SetPlayer", "HookFinishEraser",
       [](HookEraseHarnessTest& t) {
         CVXUnit* unit = t.Holding();
         ASSERT_NE(unit, nullptr);
         unit->SetPlayer(t.them);
       }},
      {"onfinish: Obj::KillCommand", "HookFinishEraser",
       [](HookEraseHarnessTest& t) {
         CVXUnit* unit = t.Holding();
         ASSERT_NE(unit, nullptr);
         HookRunScript("o.KillCommand();", unit->handle);
       }},
      {"onfinish: the command's own end", "HookFinishEraser",
       [](HookEraseHarnessTest& t) {
         CVXUnit* unit = t.Unit("HookFinishEraser", t.us, 0);
         ASSERT_NE(unit, nullptr);
         ASSERT_TRUE(HeldCommand(*unit, "brief"));
         t.PlayUntilGone("HookFinishEraser");
       }},
      {"onenter: EnterHolder", "HookEnterEraser",
       [](HookEraseHarnessTest& t) {
         CVXUnit* unit = t.Unit("HookEnterEraser", t.us, 0);
         ASSERT_TRUE(unit && t.gaul->GetHolder());
         // Not taken in: the unit is gone.
         EXPECT_EQ(unit->EnterHolder(t.gaul->GetHolder()->handle, true), 0);
       }},
      {"onenter: boarding a ship", "HookEnterEraser",
       [](HookEraseHarnessTest& t) {
         CVXUnit* unit = t.Unit("HookEnterEraser", t.us, 0);
         auto* ship = ObjectCast<CVXShip>(t.harness.Make("ShipL", t.us, HookAt(t.field, 200)));
         ASSERT_TRUE(unit && ship);
         EXPECT_FALSE(ship->BoardUnit(*unit));
       }},
      {"onenter: PlaceInHolder", "HookEnterEraser",
       [](HookEraseHarnessTest& t) {
         HookRunScript("PlaceInHolder(\"HookEnterEraser\", \"" + t.gaul->name + "\", " + std::to_string(t.us + 1) + ");",
                       HANDLE_NONE);
       }},
      {"item die script: a melee blow", "HookCharmBearer",
       [](HookEraseHarnessTest& t) { t.Blow(t.Charmed(t.them, true)); }},
      {"item remove script: Obj::RemoveAllItems", "HookCharmBearer",
       [](HookEraseHarnessTest& t) {
         CVXUnit* unit = t.Charmed(t.us, false);
         ASSERT_NE(unit, nullptr);
         HookRunScript("o.RemoveAllItems();", unit->handle);
       }},
      {"item remove script: dropping the item", "HookCharmBearer",
       [](HookEraseHarnessTest& t) {
         CVXUnit* unit = t.Charmed(t.us, false);
         ASSERT_NE(unit, nullptr);
         (void)unit->DropItem(0, g_NoPoint);
       }},
      {"item remove script: replacing the item", "HookCharmBearer",
       [](HookEraseHarnessTest& t) {
         CVXUnit* unit = t.Charmed(t.us, false);
         ASSERT_NE(unit, nullptr);
         CVXItem* other = g_Items->CreateByName("HealingDraught");
         ASSERT_NE(other, nullptr);
         EXPECT_TRUE(unit->ReplaceItem(0, other));
       }},
  };
  return rows;
}

TEST_P(HookEraseHarnessTest, AnObjectItsOwnHookErasesGoesOnceTheHooksAreDone) {
  const THookRow& row = HookRows()[GetParam()];
  SCOPED_TRACE(row.what);
  row.trigger(*this);
  if (HasFatalFailure()) return;
  EXPECT_EQ(HookObjectsOfClass(row.hookClass), 0u);
  Ticks(HOOKRUN_AFTER_TICKS);
}

// Each row its own test, named after it ("ondie: a melee blow" is
// OndieAMeleeBlow).
std::string HookRowName(const ::testing::TestParamInfo<size_t>& info) {
  std::string name;
  bool upper = true;
  for (const char c : std::string(HookRows()[info.param].what)) {
    if (!std::isalnum(static_cast<unsigned char>(c))) {
      upper = true;
      continue;
    }
    name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    upper = false;
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Rows, HookEraseHarnessTest, ::testing::Range<size_t>(0, HookRows().size()), HookRowName);

// Classes whose hooks erase their own object, one for each set of the four
// hooks (bit 0 death, 1 kill, 2 finish, 3 enter) over a melee and a ranged
// parent: "Chaos<set>M" and "Chaos<set>R", written beside the fixture's.
constexpr i32 CHAOS_SETS = 16;
std::string ChaosClass(i32 set, bool ranged) { return "Chaos" + std::to_string(set) + (ranged ? "R" : "M"); }
void WriteChaosClasses() {
  const std::string scripts = "data/classes/scripts/";
  for (i32 set = 0; set < CHAOS_SETS; ++set) {
    for (const bool ranged : {false, true}) {
      const std::string finish = set & 4 ? " onfinish=\"" + scripts + "hook_erase_finish.vs\"" : "";
      std::string text = "<class id=\"" + ChaosClass(set, ranged) + "\" parent=\"" +
                         (ranged ? "GaulSlinger" : "GaulAxeman") + "\" cpp_class=\"CVXUnit\">\n";
      if (set & 1) text += "<method sig=\"ondie\" vs=\"" + scripts + "hook_erase_die.vs\"/>\n";
      if (set & 2) text += "<method sig=\"onkill\" vs=\"" + scripts + "hook_erase_kill.vs\"/>\n";
      if (set & 8) text += "<method sig=\"onenter\" vs=\"" + scripts + "hook_erase_enter.vs\"/>\n";
      text += "<method sig=\"hold\" vs=\"" + scripts + "hook_hold.vs\"" + finish + "/>\n";
      text += "<method sig=\"brief\" vs=\"" + scripts + "hook_brief.vs\"" + finish + "/>\n</class>\n";
      std::ofstream("data/classes/" + ChaosClass(set, ranged) + ".sc.xml", std::ios::binary) << text;
    }
  }
}

// The chaos classes' units anywhere, by handle.
std::vector<THandle> ChaosUnits() {
  std::vector<THandle> out;
  for (u32 h = 0; h < HANDLE_FIRST_ASYNC; ++h) {
    const auto* unit = ObjectCast<CVXUnit>(HandleGet(static_cast<THandle>(h)));
    const CVXScriptClass* scriptClass = unit ? unit->GetScriptClass() : nullptr;
    if (scriptClass && scriptClass->name.starts_with("Chaos")) out.push_back(static_cast<THandle>(h));
  }
  return out;
}

// A battle of units whose hooks erase them (a third carrying the charm), with
// every way into a hook drawn at random each tick (blows and stones,
// splashes, damage, commands started and cancelled from outside, owners
// changed, garrisons entered, items removed, erases from outside). The sanitizers watch every read; the game plays on throughout.
TEST(HookEraseChaosHarnessTest, UnitsErasingThemselvesFromRandomHooksLeaveTheGamePlaying) {
  CGameHarness harness;
  harness.AddClassFolder(FixtureDir() + "/hookerase/data/classes");
  WriteChaosClasses();
  AddHookEraseItem();
  ASSERT_EQ(harness.Start(), nullptr);
  CVXSettlement* gaul = CVXSettlement::FromId(HOOKRUN_GAUL);
  CVXSettlement* roman = CVXSettlement::FromId(HOOKRUN_ROMAN);
  ASSERT_TRUE(gaul && roman && gaul->GetHolder() && roman->GetHolder());
  const i32 owners[] = {gaul->GetPlayerIndex(), roman->GetPlayerIndex()};
  const TPoint field = QuietField(harness, *gaul, *roman);
  CVXScriptClass* catapult = g_SCRegistry->FindClass("Catapult");
  ASSERT_NE(catapult, nullptr);
  CLcgRandom draw;
  draw.Seed(4417);
  const auto pick = [&draw](i32 count) { return draw.Range(0, count - 1); };
  const auto unitAt = [](THandle h) { return ObjectCast<CVXUnit>(HandleGet(h)); };
  u32 made = 0;
  for (u32 step = 0; step < 1500; ++step) {
    std::vector<THandle> units = ChaosUnits();
    if (units.size() < 12) {
      const i32 side = pick(2);
      const TPoint at = harness_run::FreePlace(harness.Map(), HookAt(field, pick(9) * 40 - 160), 10);
      CVXScriptObj* fresh = harness.Make(ChaosClass(pick(CHAOS_SETS), pick(2) == 1).c_str(), owners[side], at);
      // A third carry the charm whose die and remove scripts erase them.
      if (fresh && pick(3) == 0) (void)HookCarryCharm(*fresh);
      ++made;
      continue;
    }
    CVXUnit* unit = unitAt(units[static_cast<size_t>(pick(static_cast<i32>(units.size())))]);
    CVXUnit* other = unitAt(units[static_cast<size_t>(pick(static_cast<i32>(units.size())))]);
    ASSERT_TRUE(unit && other);
    if (unit->IsDead()) {
      ASSERT_TRUE(harness.Tick());
      continue;
    }
    switch (pick(12)) {
      case 0:
        if (!other->IsDead() && other->GetPos() != g_NoPoint) (void)harness.Order(unit->GetPlayerIndex(), unit, "attack", other->GetPos(), true, other->handle);
        break;
      case 1:
        other->SetHealth(1);
        (void)unit->ShootAt(other);
        break;
      case 2:
        if (unit->GetPos() != g_NoPoint) ApplySplashDamage(*catapult, unit->GetPos().x, unit->GetPos().y);
        break;
      case 3:
        (void)unit->Damage(pick(300));
        break;
      case 4:
        (void)HeldCommand(*unit, pick(2) ? "hold" : "brief");
        break;
      case 5:
        unit->ClearCommands(true);
        break;
      case 6:
        unit->SetPlayer(owners[pick(2)]);
        break;
      case 7:
        (void)unit->EnterHolder((pick(2) ? gaul : roman)->GetHolder()->handle, pick(2) == 1);
        break;
      case 8:
        unit->Erase();
        break;
      case 9:
        HookRunScript(pick(2) ? "o.KillCommand();" : "o.Damage(1000);", unit->handle);
        break;
      case 10:
        HookRunScript("o.RemoveAllItems();", unit->handle);
        break;
      default:
        for (u32 i = 0; i < 3; ++i) ASSERT_TRUE(harness.Tick());
        break;
    }
    ASSERT_TRUE(harness.Tick());
  }
  EXPECT_GT(made, 30u);
}

}  // namespace
