// The order queue of a computer player: which order runs, what its script
// receives, send orders and their squads, the free chain, refusals, and
// the queue's save.

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/script/CInterpreter.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/world/CVXMapObj.h"
#include "game/ai/CExecutionAI.h"
#include "game/ai/CVXArmy.h"
#include "game/ai/TVXSquad.h"
#include "game/services/CVXPlayer.h"
#include "tests/engine/core/PersistBytes.h"
#include "tests/game/ai/AIFixture.h"
#include "tests/support/SeamScopes.h"
#include "zovm/file/CFile.h"

namespace ai_test {
namespace {

// The order scripts of tests/fixtures/ai/orders print what they receive;
// the train script then keeps the order slot for 700.
class OrderQueueTest : public AITest {
 public:
  static constexpr i32 PLAYER = 2;

  const char* Fixture() const override { return "orders"; }

  void SetUp() override {
    AITest::SetUp();
    SetScriptDebugSink([](const char* text, void* self) { static_cast<OrderQueueTest*>(self)->printed += text; },
                       this);
  }
  void TearDown() override {
    SetScriptDebugSink(nullptr, nullptr);
    for (CVXPlayer& p : players.impl.records) p.army.reset();
    units.clear();
    AITest::TearDown();
  }

  // A started AI for PLAYER whose order step waits (the tests step it).
  CVXAI& MakeOrderAI() {
    CVXAI& ai = MakeAI(PLAYER, "", 2);
    static_cast<CVXThreadable&>(ai).SuspendThread(AI_ORDER_THREAD_ID);
    return ai;
  }
  // Squads 0..n-1 of PLAYER's army, each in GAIKA 10 + index, without units.
  void MakeSquads(i32 n) {
    auto army = std::make_unique<CVXArmy>();
    for (i32 i = 0; i < n; ++i) {
      army->Squads.push_back(std::make_unique<TVXSquad>());
      army->Squads.back()->Id = static_cast<u16>(i << 4 | PLAYER);
      army->Squads.back()->GAIKAIn = static_cast<u16>(10 + i);
    }
    players.impl.records[PLAYER].army = std::move(army);
  }
  TVXSquad& Squad(i32 index) { return *GetPlayerSquad(PLAYER, index); }
  // Puts a unit at a point as the squad's first unit.
  void PlaceLeader(i32 squad, TPoint at) {
    units.push_back(std::make_unique<CVXMapObj>(nullptr, THandleKind::SYNC, &timers->syncManager));
    units.back()->StorePos(at);
    Squad(squad).Units.Add(units.back()->handle);
  }
  // Runs what became due up to the next tick, then frees the order slot.
  void RunSlot(CVXAI& ai) {
    AdvanceTo(Now() + 1);
    ai.KillThread(AI_ORDER_SLOT, 0, 0);
  }
  std::string TakePrinted() {
    std::string text;
    text.swap(printed);
    return text;
  }

  TServiceScope<IVXGamePlayers, TAIPlayerRecords> players{g_GamePlayers};
  std::vector<std::unique_ptr<CVXMapObj>> units;
  std::string printed;
};

TEST_F(OrderQueueTest, EveryKindStartsItsScriptInSlotTwoWithItsArguments) {
  CVXAI& ai = MakeOrderAI();
  MakeSquads(4);
  struct Case {
    u16 kind;
    u16 source;
    u32 target;
    u8 count;
    const char* unitType;
    const char* script;
    const char* printed;
  } const cases[] = {
      {AIORDER_SEND_SQUAD, 3, 5, 0, "", "data/ai/AIOSendSquad.vs", "send5"},
      {AIORDER_TRAIN, 1, 0, 4, "Swordsman", "data/ai/AIOTrain.vs", "train1Swordsman4"},
      {AIORDER_UPGRADE_SETTLEMENT, 2, 0, 0, "", "data/ai/AIOUpgradeSet.vs", "upgrade2"},
      {AIORDER_SUPPLY_SETTLEMENT, 0, 2, 0, "", "data/ai/AIOSupplySet.vs", "supply settlement02"},
      {AIORDER_SUPPLY_SQUAD, 1, 3, 0, "", "data/ai/AIOSupplySquad.vs", "supply squad13"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    CExecutionAI& q = *ai.ExecutionAI;
    const i32 at = q.AddOrder(9, c.kind, c.source, c.target, c.count, c.unitType);
    ASSERT_GE(at, 0);
    q.Step();
    const AIOrder& o = q.Todo[static_cast<size_t>(at)];
    EXPECT_EQ(o.Priority, 0) << "started";
    EXPECT_EQ(SlotScript(ai, AI_ORDER_SLOT), c.script);
    EXPECT_EQ(ai.GetThreadData(AI_ORDER_SLOT)->interpreter->GetLabel(), std::to_string(PLAYER));
    RunSlot(ai);
    EXPECT_EQ(TakePrinted(), c.printed);
    // A train order lets its unit type go once it ran.
    EXPECT_TRUE(o.UnitType.empty());
    if (c.kind == AIORDER_TRAIN) EXPECT_EQ(o.Target, 0u);
  }
  EXPECT_EQ(Squad(3).Order, 0) << "the send order stays the squad's";
  EXPECT_EQ(Squad(3).SrcGAIKA, 13) << "it set out from the area it stood in";
}

// Ranks are priority / 5; within a rank the squad nearer View (-1, -1)
// wins, then the lower index.
TEST_F(OrderQueueTest, EqualRanksGoToTheSquadNearerTheView) {
  struct Case {
    const char* what;
    i16 priority0;
    TPoint at0;
    i16 priority1;
    TPoint at1;
    i32 runs;
  } const cases[] = {
      {"7 and 9 rank alike: the nearer 7", 7, {100, 100}, 9, {900, 900}, 0},
      {"7 and 9 rank alike: the nearer 9", 7, {900, 900}, 9, {100, 100}, 1},
      {"the same distance: the lower index", 9, {300, 400}, 7, {400, 300}, 0},
      {"10 outranks 9 however far", 9, {10, 10}, 10, {2000, 2000}, 1},
      {"4 is rank 0 below 5", 4, {10, 10}, 5, {2000, 2000}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CVXAI& ai = MakeOrderAI();
    MakeSquads(2);
    PlaceLeader(0, c.at0);
    PlaceLeader(1, c.at1);
    CExecutionAI& q = *ai.ExecutionAI;
    ASSERT_EQ(q.AddOrder(c.priority0, AIORDER_SEND_SQUAD, 0, 1, 0), 0);
    ASSERT_EQ(q.AddOrder(c.priority1, AIORDER_SEND_SQUAD, 1, 2, 0), 1);
    q.Step();
    EXPECT_EQ(q.Todo[static_cast<size_t>(c.runs)].Priority, 0);
    EXPECT_GT(q.Todo[static_cast<size_t>(1 - c.runs)].Priority, 0);
    SetPlayerAI(PLAYER, nullptr);
    ais.clear();
  }
}

TEST_F(OrderQueueTest, ASecondSendOrderReplacesTheFirstAndFreedEntriesAreReused) {
  CVXAI& ai = MakeOrderAI();
  MakeSquads(3);
  CExecutionAI& q = *ai.ExecutionAI;
  EXPECT_EQ(q.AddOrder(6, AIORDER_SEND_SQUAD, 1, 4, 0), 0);
  EXPECT_EQ(q.AddOrder(6, AIORDER_TRAIN, 0, 0, 2, "Archer"), 1);
  EXPECT_EQ(Squad(1).Order, 0);
  // The squad's first order is freed and its entry takes the new one.
  EXPECT_EQ(q.AddOrder(8, AIORDER_SEND_SQUAD, 1, 5, 0), 0);
  EXPECT_EQ(q.Todo.size(), 2u);
  EXPECT_EQ(q.Todo[0].Target, 5u);
  EXPECT_EQ(q.FirstFree, -1);
  EXPECT_EQ(Squad(1).Order, 0);
  // Another squad's order goes to a new entry.
  EXPECT_EQ(q.AddOrder(8, AIORDER_SEND_SQUAD, 2, 5, 0), 2);
  EXPECT_EQ(q.CancelSquadOrder(1), 1);
  EXPECT_EQ(Squad(1).Order, -1);
  EXPECT_EQ(q.FirstFree, 0);
  EXPECT_EQ(q.CancelSquadOrder(1), 0) << "no order left";
  EXPECT_EQ(q.CancelSquadOrder(0), 0) << "never had one";
  EXPECT_EQ(q.CancelSquadOrder(9), 0) << "no such squad";
  // Freeing a free entry again leaves the chain as it was.
  q.CancelOrder(0);
  q.CancelOrder(-1);
  q.CancelOrder(7);
  EXPECT_EQ(q.FirstFree, 0);
  EXPECT_EQ(q.Todo[0].Source, static_cast<u16>(-1));
  EXPECT_EQ(q.AddOrder(3, AIORDER_UPGRADE_SETTLEMENT, 1, 0, 0), 0);
  EXPECT_EQ(q.AddOrder(3, AIORDER_UPGRADE_SETTLEMENT, 1, 0, 0), 3);
  EXPECT_EQ(Squad(2).Order, 2);
  // Destroying the queue cancels the send orders: the squads forget them.
  ai.ExecutionAI.reset();
  EXPECT_EQ(Squad(2).Order, -1);
}

// The order step runs every 500: while the train script (700) holds slot 2
// nothing else starts, but entry 0 still drops, never below 1.
TEST_F(OrderQueueTest, ABusyOrderSlotStartsNothingButEntryZeroStillDrops) {
  CVXAI& ai = MakeAI(PLAYER, "", 2);
  CExecutionAI& q = *ai.ExecutionAI;
  ASSERT_EQ(q.AddOrder(3, AIORDER_UPGRADE_SETTLEMENT, 0, 0, 0), 0);
  ASSERT_EQ(q.AddOrder(9, AIORDER_TRAIN, 1, 0, 2, "Archer"), 1);
  struct Step {
    u32 time;
    i16 entry0;
    const char* slot2;
    const char* printed;
  } const steps[] = {
      {1, 2, "data/ai/AIOTrain.vs", "train1Archer2"},  // the train order at 0; 3 -> 2
      {501, 1, "data/ai/AIOTrain.vs", ""},             // busy; 2 -> 1
      {1001, 0, "", "upgrade0"},                        // the train script ended: entry 0 ran
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.time);
    AdvanceTo(s.time);
    EXPECT_EQ(q.Todo[0].Priority, s.entry0);
    EXPECT_EQ(SlotScript(ai, AI_ORDER_SLOT), s.slot2);
    EXPECT_EQ(TakePrinted(), s.printed);
  }
  // An order that stays pending at 1 is not lowered further.
  ASSERT_EQ(q.AddOrder(1, AIORDER_UPGRADE_SETTLEMENT, 2, 0, 0), 2);
  q.CancelOrder(0);
  EXPECT_EQ(q.AddOrder(1, AIORDER_UPGRADE_SETTLEMENT, 2, 0, 0), 0);
  ai.KillThread(AI_ORDER_SLOT, 0, 0);
  (void)ai.StartScript(AI_ORDER_SLOT, "data/ai/AIOTrain.vs", 0, AI_SCRIPT_INTERVAL,
                       {TScriptArg::Int(0), TScriptArg::Text("x"), TScriptArg::Int(0)});
  q.Step();
  EXPECT_EQ(q.Todo[0].Priority, 1);
}

// The chosen send order takes along the pending orders to the same area
// whose squads stand nearer than 240 to its squad.
TEST_F(OrderQueueTest, SendOrdersToOneAreaNearTheChosenSquadStartTogether) {
  CVXAI& ai = MakeOrderAI();
  MakeSquads(6);
  CExecutionAI& q = *ai.ExecutionAI;
  struct Case {
    const char* what;
    TPoint at;
    u32 target;
    i16 priority;
    bool joins;
  } const cases[] = {
      {"the chosen order", {1000, 1000}, 3, 20, true},
      {"239 away", {1239, 1000}, 3, 6, true},
      {"exactly 240 away", {1144, 1192}, 3, 6, false},
      {"near, another area", {1010, 1000}, 4, 6, false},
      {"near, not pending", {1000, 1010}, 3, -1, false},
      {"near, no unit", {-1, -1}, 3, 6, false},
  };
  for (i32 i = 0; i < static_cast<i32>(std::size(cases)); ++i) {
    if (cases[i].at.x >= 0) PlaceLeader(i, cases[i].at);
    ASSERT_EQ(q.AddOrder(cases[i].priority, AIORDER_SEND_SQUAD, static_cast<u16>(i), cases[i].target, 0), i);
  }
  q.Step();
  for (i32 i = 0; i < static_cast<i32>(std::size(cases)); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.what);
    if (c.joins) {
      EXPECT_EQ(q.Todo[static_cast<size_t>(i)].Priority, 0);
      EXPECT_EQ(Squad(i).SrcGAIKA, Squad(i).GAIKAIn);
    } else {
      EXPECT_EQ(q.Todo[static_cast<size_t>(i)].Priority, c.priority);
      EXPECT_EQ(Squad(i).SrcGAIKA, 0);
    }
    EXPECT_EQ(Squad(i).Order, i) << "every squad keeps its order";
  }
  RunSlot(ai);
  EXPECT_EQ(TakePrinted(), "send3") << "one script call";
}

// What an order names must exist: the squad in the army, the area among the
// AI's, the settlement on the map. Refused orders leave the table alone.
TEST_F(OrderQueueTest, OrdersNamingWhatTheGameLacksAreRefused) {
  CVXAI& ai = MakeOrderAI();
  MakeSquads(3);
  CExecutionAI& q = *ai.ExecutionAI;
  ASSERT_EQ(q.AddOrder(5, AIORDER_SEND_SQUAD, 2, 1, 0), 0);
  struct Case {
    const char* what;
    u16 kind;
    u16 source;
    u32 target;
  } const cases[] = {
      {"a squad the army lacks", AIORDER_SEND_SQUAD, 3, 1},
      {"a squad no word can name", AIORDER_SEND_SQUAD, 0x1000, 1},
      {"an area past the AI's six", AIORDER_SEND_SQUAD, 1, 6},
      {"training in settlement 3 of 3", AIORDER_TRAIN, 3, 0},
      {"upgrading settlement 0xFFFF", AIORDER_UPGRADE_SETTLEMENT, 0xFFFF, 0},
      {"supplying settlement 3", AIORDER_SUPPLY_SETTLEMENT, 0, 3},
      {"supplying a squad the army lacks", AIORDER_SUPPLY_SQUAD, 0, 3},
      {"a free entry", AIORDER_FREE, 0, 0},
      {"an unknown kind", 6, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(q.AddOrder(9, c.kind, c.source, c.target, 1, "Archer"), -1);
    EXPECT_EQ(q.Todo.size(), 1u);
    EXPECT_EQ(Squad(2).Order, 0);
  }
  EXPECT_EQ(q.AddOrder(9, AIORDER_SEND_SQUAD, 1, 5, 0), 1) << "the last area and squad are fine";
}

// A save may name a squad or an area the game has not: the order is
// dropped when it comes up, and no script starts.
TEST_F(OrderQueueTest, ASendOrderWhoseSquadOrAreaIsGoneIsDroppedWhenItRuns) {
  struct Case {
    const char* what;
    void (*damage)(CExecutionAI&, CVXArmy&);
  } const cases[] = {
      {"an area past the AI's", [](CExecutionAI& q, CVXArmy&) { q.Todo[0].Target = 40; }},
      {"a squad the army lost", [](CExecutionAI&, CVXArmy& army) { army.Squads.pop_back(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CVXAI& ai = MakeOrderAI();
    MakeSquads(2);
    CExecutionAI& q = *ai.ExecutionAI;
    ASSERT_EQ(q.AddOrder(9, AIORDER_SEND_SQUAD, 1, 2, 0), 0);
    c.damage(q, *ObjectCast<CVXArmy>(players.impl.records[PLAYER].army.get()));
    q.Step();
    EXPECT_EQ(q.Todo[0].Kind, AIORDER_FREE);
    EXPECT_EQ(q.FirstFree, 0);
    EXPECT_EQ(SlotScript(ai, AI_ORDER_SLOT), "");
    SetPlayerAI(PLAYER, nullptr);
    ais.clear();
  }
}

// Save, load, save: the same bytes; each record is its 12 bytes, field by
// field, little-endian, and a train order's unit type follows as text.
TEST_F(OrderQueueTest, SaveLoadSaveIsByteIdenticalWithRecordsInTheirLayout) {
  CVXAI& ai = MakeOrderAI();
  MakeSquads(3);
  CExecutionAI& q = *ai.ExecutionAI;
  ASSERT_EQ(q.AddOrder(0x0107, AIORDER_SEND_SQUAD, 2, 5, 0), 0);
  ASSERT_EQ(q.AddOrder(-3, AIORDER_TRAIN, 1, 0, 200, "Long Bowman"), 1);
  ASSERT_EQ(q.AddOrder(4, AIORDER_SUPPLY_SETTLEMENT, 2, 1, 0), 2);
  ASSERT_EQ(q.AddOrder(4, AIORDER_SEND_SQUAD, 1, 3, 0), 3);
  ASSERT_EQ(q.AddOrder(4, AIORDER_UPGRADE_SETTLEMENT, 0, 0, 0), 4);
  q.CancelOrder(4);
  q.CancelSquadOrder(1);
  const auto save = [](CExecutionAI& queue) {
    return PersistSave([&](CVXPersistStream& stream) { queue.Persist(stream); });
  };
  const Bytes first = save(q);
  if (std::getenv("ZV_WRITE_CORPUS")) {
    CExecutionAI none(&ai);
    const Bytes empty = save(none);
    for (const auto& [file, seed] : {std::pair{"every_kind.bin", &first}, {"empty.bin", &empty}}) {
      std::ofstream(SourceDir() + "/fuzz/corpus/aiorders/" + file, std::ios::binary)
          .write(reinterpret_cast<const char*>(seed->data()), static_cast<std::streamsize>(seed->size()));
    }
  }
  const auto holds = [&](const Bytes& part) { return std::search(first.begin(), first.end(), part.begin(), part.end()) != first.end(); };
  EXPECT_TRUE(holds({1, 0, 2, 0, 5, 0, 0, 0, 0, 0, 7, 1}));
  EXPECT_TRUE(holds({2, 0, 1, 0, 0, 0, 0, 0, 200, 0, 0xFD, 0xFF}));
  EXPECT_TRUE(holds({4, 0, 2, 0, 1, 0, 0, 0, 0, 0, 4, 0}));
  const std::string name = "Long Bowman";
  EXPECT_TRUE(holds(Bytes(name.begin(), name.end())));

  CExecutionAI loaded(&ai);
  ASSERT_EQ(PersistLoad(first, [&](CVXPersistStream& stream) { loaded.Persist(stream); }), nullptr);
  EXPECT_EQ(save(loaded), first);
  EXPECT_EQ(loaded.Todo.size(), 5u);
  EXPECT_EQ(loaded.Todo[1].UnitType, "Long Bowman");
  EXPECT_EQ(loaded.Todo[1].Priority, -3);
  EXPECT_EQ(loaded.FirstFree, 3);
  EXPECT_EQ(loaded.Todo[3].Source, 4);
  // The loaded chain serves the next orders.
  EXPECT_EQ(loaded.AddOrder(2, AIORDER_UPGRADE_SETTLEMENT, 0, 0, 0), 3);
  EXPECT_EQ(loaded.AddOrder(2, AIORDER_UPGRADE_SETTLEMENT, 0, 0, 0), 4);
  EXPECT_EQ(loaded.AddOrder(2, AIORDER_UPGRADE_SETTLEMENT, 0, 0, 0), 5);
  // The loaded queue forgets its orders without touching the squads'.
  loaded.Todo.clear();
}

TEST_F(OrderQueueTest, ALoadWithABrokenTableIsRefused) {
  CVXAI& ai = MakeOrderAI();
  MakeSquads(3);
  struct Case {
    const char* what;
    void (*damage)(CExecutionAI&);
  } const cases[] = {
      {"a chain past the table", [](CExecutionAI& q) { q.FirstFree = 9; }},
      {"a chain below -1", [](CExecutionAI& q) { q.FirstFree = -2; }},
      {"a chain into itself", [](CExecutionAI& q) { q.Todo[3].Source = 3; }},
      {"a chain through two entries in a ring",
       [](CExecutionAI& q) {
         q.Todo[2] = AIOrder{};
         q.Todo[2].Source = 3;
         q.Todo[3].Source = 2;
       }},
      {"a chain naming a used entry", [](CExecutionAI& q) { q.Todo[3].Source = 0; }},
      {"a free entry off the chain", [](CExecutionAI& q) { q.Todo[2] = AIOrder{}; }},
      {"an unknown kind", [](CExecutionAI& q) { q.Todo[1].Kind = 6; }},
      {"an area with high bits", [](CExecutionAI& q) { q.Todo[0].Target = 0x10005; }},
      {"a settlement with high bits", [](CExecutionAI& q) { q.Todo[2].Target = 0x20001; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CExecutionAI q(&ai);
    ASSERT_EQ(q.AddOrder(9, AIORDER_SEND_SQUAD, 2, 5, 0), 0);
    ASSERT_EQ(q.AddOrder(9, AIORDER_TRAIN, 1, 0, 2, "Archer"), 1);
    ASSERT_EQ(q.AddOrder(9, AIORDER_SUPPLY_SETTLEMENT, 2, 1, 0), 2);
    ASSERT_EQ(q.AddOrder(9, AIORDER_UPGRADE_SETTLEMENT, 2, 0, 0), 3);
    q.CancelOrder(3);
    c.damage(q);
    const Bytes bytes = PersistSave([&](CVXPersistStream& stream) { q.Persist(stream); });
    q.Todo.clear();
    CExecutionAI loaded(&ai);
    EXPECT_EQ(PersistLoad(bytes, [&](CVXPersistStream& stream) { loaded.Persist(stream); }), ERR_INVALIDFORMAT);
    loaded.Todo.clear();
  }
}

// The scripts' order functions enter orders into the queue of the AI player
// whose script calls them; a script of no AI player enters nothing.
TEST_F(OrderQueueTest, ScriptsEnterOrdersIntoTheirPlayersQueue) {
  CVXAI& ai = MakeOrderAI();
  MakeSquads(3);
  const char* text =
      "// void\n"
      "AIO_SendSquad(1, 4, 7);\n"
      "AIO_Train(2, \"Archer\", 260, 70000);\n"
      "AIO_SendSquad(7, 4, 7);\n"   // a squad the army lacks
      "AIO_Train(-1, \"Archer\", 1, 1);\n";
  ASSERT_EQ(registry->CompileAndStore("data/ai/Enter.vs", text, "void", false), nullptr);
  // Unlabelled, the script runs for no AI player.
  ASSERT_EQ(ai.StartScript(10, "data/ai/Enter.vs", 0, AI_SCRIPT_INTERVAL), nullptr);
  AdvanceTo(Now() + 1);
  EXPECT_TRUE(ai.ExecutionAI->Todo.empty());
  ASSERT_EQ(ai.RunScript("Enter.vs", "void", 10), 10);
  AdvanceTo(Now() + 1);
  const CExecutionAI& q = *ai.ExecutionAI;
  ASSERT_EQ(q.Todo.size(), 2u);
  EXPECT_EQ(q.Todo[0].Kind, AIORDER_SEND_SQUAD);
  EXPECT_EQ(q.Todo[0].Source, 1);
  EXPECT_EQ(q.Todo[0].Target, 4u);
  EXPECT_EQ(q.Todo[0].Priority, 7);
  EXPECT_EQ(Squad(1).Order, 0);
  EXPECT_EQ(q.Todo[1].Kind, AIORDER_TRAIN);
  EXPECT_EQ(q.Todo[1].UnitType, "Archer");
  EXPECT_EQ(q.Todo[1].Count, 4) << "the low 8 bits";
  EXPECT_EQ(q.Todo[1].Priority, 32767) << "a weight past 16 bits saturates";
}

// The shipped order scripts compile with the queue's signatures and report
// what they were given through the debug print (but the trainer).
TEST_F(OrderQueueTest, TheShippedOrderScriptsReportTheirArguments) {
  CVXAI& ai = MakeOrderAI();
  struct Case {
    const char* file;
    const char* signature;
    std::vector<TScriptArg> args;
    const char* printed;
  } const cases[] = {
      // It marches the list's squads (the sample game's computer run shows it); no list, nothing.
      {"AIOSendSquad.vs", "void, SquadList l, GAIKA g", {TScriptArg::Int(-1), TScriptArg::Int(7)}, ""},
      // "AIOTrain.vs" trains (it needs the objects' functions this machine lacks): the sample game's
      // computer run shows it (AICounterUnitsHarnessTest), and zai_check compiles it.
      {"AIOUpgradeSet.vs", "void, int nSetIdx", {TScriptArg::Int(1)}, "AIOUpgradeSet: settlement 1\n"},
      {"AIOSupplySet.vs", "void, int nSetSrc, int nSetDst", {TScriptArg::Int(0), TScriptArg::Int(-1)},
       "AIOSupplySet: from settlement 0 to settlement -1\n"},
      {"AIOSupplySquad.vs", "void, int nSetSrc, int nSquad", {TScriptArg::Int(1), TScriptArg::Int(12)},
       "AIOSupplySquad: from settlement 1 to squad 12\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = SourceDir() + "/content/packs/data/data/ai/" + c.file;
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(text.empty()) << path;
    EXPECT_EQ(text.rfind(std::string("// ") + c.signature, 0), 0u) << "the first line names the signature";
    const std::string name = std::string("shipped/") + c.file;
    ASSERT_EQ(registry->CompileAndStore(name.c_str(), text.c_str(), c.signature, false), nullptr);
    ASSERT_EQ(ai.StartScriptV(AI_ORDER_SLOT, name.c_str(), 0, AI_SCRIPT_INTERVAL, c.args), nullptr);
    RunSlot(ai);
    EXPECT_EQ(TakePrinted(), c.printed);
  }
}

}  // namespace
}  // namespace ai_test
