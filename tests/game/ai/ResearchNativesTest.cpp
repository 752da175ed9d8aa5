// What a computer player's scripts learn about upgrades: the state under
// the first "NamePlr" or "NameSet" triple of the list, compared exactly;
// whether a settlement can start one (an idle lab that offers it), the start
// itself against the gold less the reservation, the lab that offers it, and
// the costs of commands and the health of classes.

#include <cstring>
#include <string>
#include <vector>

#include "engine/script/ScriptValues.h"
#include "game/ai/GoldReserves.h"
#include "game/ai/ResearchNatives.h"
#include "tests/game/ai/SettlementWorld.h"

namespace settle_ai_test {
namespace {

// Checks the upgrade natives against labs and state strings set by hand. An upgrade's state is an
// environment value whose key comes from the name triple in the command's list: a player triple
// leads to the owner's number, which is the index plus 1, a settlement triple to the settlement's
// slot. CanResearch joins that state with the search for an idle lab, and Research adds the price
// check before it puts the command in a lab's queue. SetUp must register the commands first, since
// the natives look upgrades up by command name.
class ResearchNativesTest : public SettlementWorldTest {
 protected:
  void SetUp() override {
    SettlementWorldTest::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so without this check
    // the commands would be registered in a world that is half built.
    if (HasFatalFailure()) return;
    // The player upgrade's name triple comes second, after a setting.
    Command({"ironworking", "research", "SetsPlr, WeaponLevel, 2, NamePlr, Ironworking, done", 100, 0, 0, true},
            true);
    // The last argument decides whether the labs offer the command. "smelting" below is registered
    // with false, which makes it known by name and price but not available in a lab.
    Command({"palisade", "research", "NameSet, Palisade, done, SetsSet, WallStrength, 2", 100, 0, 0, true}, true);
    Command({"drill", "research", "", 100, 0, 0, true}, true);
    Command({"charter", "research", "SetsSet, Charter, 1", 0, 0, 0, true}, true);
    Command({"smelting", "research", "NamePlr, Smelting, done", 60, 20, 0, true}, false);
  }

  // A settlement of player index 2 with the buildings given, 150 gold.
  CVXSettlement* Town(std::vector<CVXBuilding*> members) {
    // The hall goes in front of the labs, which keep the order given; the tests about the first
    // lab rely on that order.
    members.insert(members.begin(), Building("AsHall", 2, {500, 500}));
    return Settlement(2, members, 50, 150, 100);
  }
  CVXBuilding* Lab(bool idle, i32 x = 600) {
    CVXBuilding* lab = Building("AsLab", 2, {x, 500});
    // The method's name is what marks a lab as free or busy here; no research is really running in
    // a busy one.
    lab->method = idle ? "idle" : "research";
    return lab;
  }
};

TEST_F(ResearchNativesTest, StatesComeFromTheFirstNameTripleAndCompareExactly) {
  CVXSettlement* s = Town({Lab(true)});
  struct TCase {
    const char* key;
    const char* value;
    const char* upgrade;
    bool researched, researching;
  };
  // Player index 2 is read under "Player3". Difference in case and a trailing space both make the
  // value an unknown state, which counts as neither researched nor researching. "charter" has only
  // a setting in its list, so a value stored under that setting's name means nothing.
  const TCase cases[] = {
      {"/G/Player3/Ironworking", "researched", "ironworking", true, false},
      {"/G/Player3/Ironworking", "Researched", "ironworking", false, false},
      {"/G/Player3/Ironworking", "researching", "ironworking", false, true},
      {"/G/Player3/Ironworking", "researched ", "ironworking", false, false},
      {"/G/Player3/Ironworking", "", "ironworking", false, false},
      {"/G/Player3/WeaponLevel", "researched", "ironworking", false, false},  // the setting's key is not read
      {"/G/Settlement0/Palisade", "researched", "palisade", true, false},
      {"/G/Settlement0/Palisade", "researching", "palisade", false, true},
      {"/G/Settlement0/Charter", "researched", "charter", false, false},  // no name triple
  };
  for (const TCase& c : cases) {
    // Each row starts from an empty environment; a state left by the row before could otherwise
    // answer for it.
    environment.Clear();
    SetEnv(c.key, c.value);
    SCOPED_TRACE(std::string(c.key) + " = \"" + c.value + "\"");
    EXPECT_EQ(CallAINative("IsResearched", {Ref(s), Text(c.upgrade)}), c.researched ? 1 : 0);
    EXPECT_EQ(CallAINative("IsResearching", {Ref(s), Text(c.upgrade)}), c.researching ? 1 : 0);
  }
  // The player forms take the number as given.
  environment.Clear();
  SetEnv("/G/Player3/Ironworking", "researched");
  SetEnv("/G/Player-4/Ironworking", "researching");
  EXPECT_EQ(CallAINative("IsResearched", {3, Text("ironworking")}), 1);
  // The number goes into the key unchanged, so 2 looks under "Player2", where nothing is stored.
  // Only the settlement form adds 1 to the owner's index.
  EXPECT_EQ(CallAINative("IsResearched", {2, Text("ironworking")}), 0);
  EXPECT_EQ(CallAINative("IsResearching", {-4, Text("ironworking")}), 1);
  EXPECT_TRUE(reports.empty());
  // A settlement upgrade is no player upgrade; unknown names and invalid settlements report.
  SetEnv("/G/Player3/Palisade", "researched");
  // The value set just above would match if the key were built from the name alone. The settlement
  // triple makes the player form refuse the upgrade and report it.
  EXPECT_EQ(CallAINative("IsResearched", {3, Text("palisade")}), 0);
  EXPECT_EQ(CallAINative("IsResearching", {3, Text("nothing")}), 0);
  EXPECT_EQ(CallAINative("IsResearched", {Ref(s->GetCentralBuilding()), Text("ironworking")}), 0);
  EXPECT_EQ(CallAINative("IsResearching", {Ref(nullptr), Text("ironworking")}), 0);
  EXPECT_EQ(reports, (std::vector<std::string>{
                         "palisade is not player upgrade", "No such upgrade nothing",
                         "Parameter #1 in function 'IsResearched' is uninitialized or invalid object.",
                         "Parameter #1 in function 'IsResearching' is uninitialized or invalid object."}));
}

TEST_F(ResearchNativesTest, ASettlementCanResearchWithAnIdleLabAndAFreeState) {
  CVXSettlement* busy = Town({Lab(false)});
  CVXBuilding* idleLab = Lab(true, 700);
  // Both settlements belong to index 2 and so share the state of "ironworking"; what differs
  // between them is whether a lab is idle.
  CVXSettlement* ready = Settlement(2, {Building("AsHall", 2, {900, 500}), Lab(false, 800), idleLab});
  struct TCase {
    const char* what;
    const CVXSettlement* s;
    const char* upgrade;
    const char* state;
    bool want;
  };
  // An upgrade is held back by exactly "researched" or "researching"; "Researched" leaves it free.
  // "drill" has no triple and thus no state to hold it back, so the idle lab alone decides.
  const TCase cases[] = {
      {"the only lab is busy", busy, "ironworking", "", false},
      {"an idle lab after a busy one", ready, "ironworking", "", true},
      {"researched already", ready, "ironworking", "researched", false},
      {"under way", ready, "ironworking", "researching", false},
      {"another value", ready, "ironworking", "Researched", true},
      {"no name triple", ready, "drill", "", true},
      {"no name triple, busy lab", busy, "drill", "", false},
      {"no lab offers it", ready, "smelting", "", false},
  };
  for (const TCase& c : cases) {
    environment.Clear();
    SetEnv("/G/Player3/Ironworking", c.state);
    EXPECT_EQ(CallAINative("Settlement::CanResearch", {Ref(c.s), Text(c.upgrade)}), c.want ? 1 : 0) << c.what;
  }
  EXPECT_TRUE(reports.empty());
  // An idle lab is passed in place of its settlement and refused. The report says "CanResearch",
  // without the prefix the native is called by.
  EXPECT_EQ(CallAINative("Settlement::CanResearch", {Ref(idleLab), Text("drill")}), 0);
  EXPECT_EQ(CallAINative("Settlement::CanResearch", {Ref(ready), Text("nothing")}), 0);
  EXPECT_EQ(reports,
            (std::vector<std::string>{"Parameter #1 in function 'CanResearch' is uninitialized or invalid object.",
                                      "No such upgrade nothing"}));
}

TEST_F(ResearchNativesTest, ResearchStartsInTheFirstIdleLabWhenTheGoldLessTheReserveCoversIt) {
  CVXBuilding* busyLab = Lab(false, 600);
  CVXBuilding* first = Lab(true, 700);
  CVXBuilding* second = Lab(true, 800);
  CVXSettlement* s = Town({busyLab, first, second});
  const std::vector<std::string> before = QueueOf(*first);
  // 150 gold, 100 of it reserved for this very upgrade: the start still pays the reserve.
  SetEnv("/G/Settlement0/Reserve2", "50");
  SetEnv("/G/Settlement0/ReserveFor2", "ironworking");
  SetEnv("/G/Settlement0/GoldSpentOnArmy2", "200");
  // GoldSpentOnArmy less a start that was never written, read as 0, gives 200, and 50 percent of
  // it is 100.
  ASSERT_EQ(ReservedGold(*s), 100);
  CallAINative("Settlement::Research", {Ref(s), Text("ironworking")});
  // Only 150 - 100 = 50 gold counts against the price of 100. CanAfford with a command name would
  // leave the reserve in for this same upgrade, so the two can disagree, and a script has to stop
  // reserving before it starts the research.
  EXPECT_EQ(QueueOf(*first), before);
  // The busy lab and the second idle one are compared with each other, as neither should have
  // received a command.
  EXPECT_EQ(QueueOf(*busyLab), QueueOf(*second));
  // Without the reservation the first idle lab takes it, and only that one.
  SetEnv("/G/Settlement0/Reserve2", "0");
  CallAINative("Settlement::Research", {Ref(s), Text("ironworking")});
  std::vector<std::string> after = before;
  after.push_back("research");
  // The start shows as one "research" entry at the end of the queue, behind whatever the lab held
  // before.
  EXPECT_EQ(QueueOf(*first), after);
  EXPECT_EQ(QueueOf(*second), before);
  // Not affordable: food 100 does not cover a command costing 120 food.
  Command({"feast", "research", "", 0, 120, 0, true}, true);
  CallAINative("Settlement::Research", {Ref(s), Text("feast")});
  EXPECT_EQ(QueueOf(*second), before);
  EXPECT_TRUE(reports.empty());
  CallAINative("Settlement::Research", {Ref(s), Text("nothing")});
  CallAINative("Settlement::Research", {Ref(first), Text("drill")});
  EXPECT_EQ(reports, (std::vector<std::string>{
                         "No such upgrade nothing",
                         "Parameter #1 in function 'Settlement::Research' is uninitialized or invalid object."}));
  EXPECT_EQ(QueueOf(*second), before);
}

TEST_F(ResearchNativesTest, TheResearchLabIsTheFirstThatOffersItBusyOrIdle) {
  CVXBuilding* busyLab = Lab(false, 600);
  CVXSettlement* s = Town({busyLab, Lab(true, 700)});
  // Unlike Research, this look-up does not ask whether the lab is free: the busy one stands before
  // the idle one in the settlement and is returned.
  EXPECT_EQ(CallAINative("Settlement::FindResearchLab", {Ref(s), Text("palisade")}), busyLab->handle);
  EXPECT_EQ(CallAINative("Settlement::FindResearchLab", {Ref(s), Text("smelting")}), HANDLE_NONE);
  // A wrong first argument gives HANDLE_NONE without a report, as the empty list on the next line
  // confirms. An unknown upgrade is reported.
  EXPECT_EQ(CallAINative("Settlement::FindResearchLab", {Ref(busyLab), Text("palisade")}), HANDLE_NONE);
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(CallAINative("Settlement::FindResearchLab", {Ref(s), Text("nothing")}), HANDLE_NONE);
  EXPECT_EQ(reports, std::vector<std::string>{"No such upgrade nothing"});
}

TEST_F(ResearchNativesTest, CostsAndClassHealth) {
  // Two script variables a script would pass by reference.
  i32 vars[2] = {-7, -8};
  CScriptMemory memory;
  // The handle stands for the two local integers themselves, so a native writing through a
  // reference changes vars directly. A reference is this handle and an offset in bytes: 0 for the
  // gold, 4 for the food.
  memory.bytes = reinterpret_cast<u8*>(vars);
  memory.size = sizeof vars;
  HandleAllocAsync(&memory.handle, &memory);
  const TNativeArg gold = TNativeArg::Ref({memory.handle, 0});
  const TNativeArg food = TNativeArg::Ref({memory.handle, 4});
  EXPECT_EQ(CallAINative("GetCmdCost", {Text("nothing"), gold, food}), 0);
  // The odd starting values show that an unknown command leaves both variables untouched and does
  // not set them to 0.
  EXPECT_EQ(vars[0], -7);
  EXPECT_EQ(vars[1], -8);
  EXPECT_EQ(CallAINative("GetCmdCost", {Text("smelting"), gold, food}), 1);
  EXPECT_EQ(vars[0], 60);
  EXPECT_EQ(vars[1], 20);
  // The handle points at local variables, so it is given up before they go out of scope.
  HandleFree(memory.handle);
  // The gold is read from any command of that name, here a research one. Unknown commands and
  // classes give 0 without a report, so a script cannot tell them from a price of 0.
  EXPECT_EQ(CallAINative("GetTrainGold", {Text("smelting")}), 60);
  EXPECT_EQ(CallAINative("GetTrainGold", {Text("nothing")}), 0);
  EXPECT_EQ(CallAINative("GetClassHealt", {Text("AsHall")}), 1000);
  EXPECT_EQ(CallAINative("GetClassHealt", {Text("NoSuchClass")}), 0);
  EXPECT_TRUE(reports.empty());
}

}  // namespace
}  // namespace settle_ai_test
