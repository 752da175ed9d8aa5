// Warehouses: stock, mules and boats, supply links, the owner's reset, the
// supplied list and persistence with its bad input.
#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "engine/script/CInterpreter.h"
#include "engine/script/CScriptCompiler.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptDiagnostics.h"
#include "tests/engine/core/PersistBytes.h"
#include "tests/game/buildings/HolderFixture.h"
#include "tests/support/BuildPaths.h"

namespace holder_test {
namespace {

// Exercises warehouses against towns built by the holder fixture, mostly as tables of cases: the
// stock arithmetic, the carriers made from the stock, the link a carrier is sent along, and the
// saved bytes. MakeTowns has to run before A, B or Carriers is used, because they go through the
// pointers a and b, which start out null. Carriers reads what a's warehouse has made out of a's
// holder and enters those units in the fixture's list. A derived fixture near the end drives the
// same operations through compiled script text and collects the error reports in a vector.
class WarehouseTest : public HolderTest {
 public:
  // Two towns: a of player 0 with the stock given, b of the player given,
  // each with a central building.
  void MakeTowns(i32 gold, i32 food, i32 bPlayer = 0) {
    // The owner of a is fixed at 0, so a test chooses between one owner and two by bPlayer alone.
    a = MakeTown(0, 10, gold, food);
    b = MakeTown(bPlayer, 10, 0, 0);
    a->centralBuilding = Make("HolderHall")->handle;
    b->centralBuilding = Make("HolderHall", bPlayer)->handle;
  }
  // The warehouse is looked up again at each call and dereferenced unchecked, so a town whose
  // warehouse was deleted must not be asked.
  CVXWarehouse& A() { return *a->GetWarehouse(); }
  CVXWarehouse& B() { return *b->GetWarehouse(); }
  // The carriers inside a's holder, taken over by the fixture's teardown.
  std::vector<CVXUnit*> Carriers() {
    std::vector<CVXUnit*> out;
    for (THandle h : a->GetHolder()->unitList.handles) {
      auto* unit = ObjectCast<CVXUnit>(HandleGet(h));
      if (!unit) continue;
      out.push_back(unit);
      // A test may call Carriers repeatedly while the same units are still inside. A handle
      // already in made is skipped, since a second entry would hand one unit to the teardown
      // twice.
      if (std::none_of(made.begin(), made.end(), [&](const auto& m) { return m.first == h; })) {
        made.emplace_back(h, unit);
      }
    }
    return out;
  }
  CVXSettlement* a = nullptr;
  CVXSettlement* b = nullptr;
};

TEST_F(WarehouseTest, StockIsCappedByTheMaximumAndTakesNoMoreThanThereIs) {
  CVXWarehouse store(HANDLE_NONE, 500, 200, 100, 50);
  // (add, take, resource, taken, stock after)
  struct Step {
    i32 add;
    i32 take;
    i32 resource;
    i32 taken;
    i32 stock;
  };
  // The steps share one store, so a row starts from the stock the earlier rows left and their
  // order matters. Gold goes 100 + 300 = 400, then 700 cut to 500, then 500 - 120 = 380, which the
  // last row still finds.
  const Step steps[] = {
      {300, 0, RESOURCE_GOLD, 0, 400},
      {300, 0, RESOURCE_GOLD, 0, 500},  // capped
      {0, 120, RESOURCE_GOLD, 120, 380},
      {0, 500, RESOURCE_FOOD, 50, 0},   // what there is
      {190, 0, RESOURCE_FOOD, 0, 190},
      {50, 0, RESOURCE_FOOD, 0, 200},
      {10, 10, RESOURCE_NONE, 0, 0},    // no such stock
      {-150, 0, RESOURCE_FOOD, 0, 50},  // a negative production takes away
      {-80, 0, RESOURCE_FOOD, 0, 0},    // down to nothing, no further
      {0, 10, RESOURCE_FOOD, 0, 0},     // an empty stock gives nothing
      {0, -10, RESOURCE_GOLD, 0, 380},  // a negative request takes nothing
  };
  for (const Step& step : steps) {
    // Adding comes before taking, so a row that does both takes from the raised stock. A row with
    // add 0 or take 0 leaves that half without effect.
    store.AddResource(step.add, step.resource);
    EXPECT_EQ(store.TakeResource(step.take, step.resource), step.taken) << step.add << " " << step.take;
    EXPECT_EQ(store.GetStock(step.resource), step.stock) << step.add << " " << step.take;
  }
}

TEST_F(WarehouseTest, AStockSetAboveTheMaximumOrBelowZeroIsNotCutByProduction) {
  struct TCase {
    i32 set;  // the stock a script or a save set
    i32 add;
    i32 stock;
    i32 taken;  // asking for 10 after
  };
  // The maximum limits a gain and zero limits a loss, but neither corrects a stock already outside
  // the range. So -40 + 30 gives -10, while -40 - 30 gives 0 and not -70. The rows with INT32_MAX
  // and INT32_MIN have sums that do not fit in 32 bits, so a plain addition would overflow.
  const TCase cases[] = {
      {900, 50, 900, 10},                 // above the maximum 500: adding stops, nothing is cut
      {900, -100, 800, 10},               // taking away goes on from there
      {INT32_MAX, INT32_MAX, INT32_MAX, 10},
      {-40, 0, -40, 0},                   // a negative stock gives nothing
      {-40, 30, -10, 0},
      {-40, -30, 0, 0},                   // and a loss floors it at 0
      {INT32_MIN, INT32_MIN, 0, 0},
  };
  for (const TCase& c : cases) {
    CVXWarehouse store(HANDLE_NONE, 500, 200, 100, 50);
    // Writing the field directly goes round the limits of AddResource, which is how a value such
    // as 900 gets above the maximum of 500.
    store.stock[RESOURCE_GOLD] = c.set;
    store.AddResource(c.add, RESOURCE_GOLD);
    // The stock is read before the 10 are taken, so c.stock is the result of the addition alone.
    EXPECT_EQ(store.GetStock(RESOURCE_GOLD), c.stock) << c.set << " " << c.add;
    EXPECT_EQ(store.TakeResource(10, RESOURCE_GOLD), c.taken) << c.set << " " << c.add;
  }
}

TEST_F(WarehouseTest, CarriersTakeOneLoadOfWhatThereIs) {
  struct Case {
    i32 requested;
    i32 gold;
    bool boat;
    i32 carried;  // 0: no carrier
  };
  // The load is the smallest of the request, the stock and what the carrier holds, 100 for a mule
  // and 250 for a boat: of 1000 asked and 300 in stock a boat takes 250 and leaves 50. When that
  // comes to zero or less, no unit is made.
  const Case cases[] = {
      {1000, 300, false, 100},  // a mule carries 100 of 300
      {40, 300, false, 40},
      {1000, 70, false, 70},
      {1000, 300, true, 250},  // a boat's load
      {1000, 0, false, 0},     // empty stock: none
      {-5, 300, false, 0},     // nothing asked: nothing taken
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.requested << " of " << c.gold << (c.boat ? " by boat" : ""));
    CVXSettlement* town = MakeTown(4, 1, c.gold, 0);
    CVXWarehouse& store = *town->GetWarehouse();
    CVXUnit* carrier = store.CreateCarrier(c.requested, RESOURCE_GOLD, c.boat);
    EXPECT_EQ(store.GetStock(RESOURCE_GOLD), c.gold - c.carried);
    if (!c.carried) {
      EXPECT_EQ(carrier, nullptr);
      continue;
    }
    ASSERT_NE(carrier, nullptr);
    // The unit was made by the warehouse and not by the fixture, so it is entered here for the
    // teardown.
    made.emplace_back(carrier->handle, carrier);
    EXPECT_STREQ(carrier->GetScriptClass()->name.c_str(), c.boat ? "ShipS" : "Trader");
    EXPECT_EQ(cargo.cargo[carrier->handle], std::make_pair(RESOURCE_GOLD, c.carried));
    EXPECT_EQ(carrier->GetPlayerIndex(), 4);
    // Inside its settlement's holder, forced past its capacity of one.
    EXPECT_EQ(carrier->holder, town->holder);
    EXPECT_TRUE(town->GetHolder()->unitList.Contains(carrier->handle));
  }
  // Without the class nothing is made and nothing taken.
  CVXSettlement* town = MakeTown(0, 1, 300, 300);
  // This changes a global, so it comes after the table, whose mules need the class. The full 300
  // left in stock shows that a failed creation costs nothing.
  g_TraderClass = nullptr;
  EXPECT_EQ(town->GetWarehouse()->CreateCarrier(100, RESOURCE_FOOD, false), nullptr);
  EXPECT_EQ(town->GetWarehouse()->GetStock(RESOURCE_FOOD), 300);
}

TEST_F(WarehouseTest, SendingAMuleFollowsTheLinkOrDropsIt) {
  ASSERT_EQ(constants.ini.SetString("GamePlay", "MinResQtyToTransport", "50"), nullptr);
  struct Case {
    const char* name;
    i32 food;
    i32 bPlayer;
    u32 relation;      // a's owner towards b's owner
    bool removeTarget;
    bool sent;
    bool linkKept;
  };
  // Too little food is a passing state, so the link stays and a later call can send. A target that
  // is gone or no longer allied ends the link. The least amount is 50, which is why 49 sends
  // nothing.
  const Case cases[] = {
      {"allied with enough food", 300, 1, 1, false, true, true},
      {"the same owner", 300, 0, 0x35, false, true, true},
      {"food below the least", 49, 1, 1, false, false, true},
      {"not allied", 300, 1, 0, false, false, false},
      {"target gone", 300, 1, 1, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MakeTowns(0, c.food, c.bPlayer);
    // For the row with one owner bPlayer is 0, so this writes player 0's relation to itself.
    players->players[0].relations[c.bPlayer] = c.relation;
    A().StartSupplyFood(*b);
    if (c.removeTarget) {
      // A's supply target still holds the handle of the deleted warehouse, so SendAlongTarget has
      // to notice that the handle leads nowhere. Clearing b's own field keeps the town from naming
      // the dead object.
      delete b->GetWarehouse();
      b->warehouse = HANDLE_NONE;
    }
    A().SendAlongTarget(false);
    const std::vector<CVXUnit*> carriers = Carriers();
    // This has to be an ASSERT, because carriers[0] is read below. MakeTowns gives a new a in each
    // row, so carriers of earlier rows are not counted.
    ASSERT_EQ(carriers.size(), c.sent ? 1u : 0u);
    EXPECT_EQ(A().supplyTarget.warehouse != HANDLE_NONE, c.linkKept);
    if (c.sent) {
      EXPECT_EQ(A().GetStock(RESOURCE_FOOD), 200);
      EXPECT_EQ(cargo.cargo[carriers[0]->handle], std::make_pair(RESOURCE_FOOD, 100));
      // Its order: unload at the other town's central building, at once.
      ASSERT_EQ(QueueOf(*carriers[0]), std::vector<std::string>{"unload"});
      auto* order = ObjectCast<CVXCmdObject>(carriers[0]->GetCommand(0));
      ASSERT_NE(order, nullptr);
      EXPECT_EQ(order->handle, b->centralBuilding);
    } else {
      EXPECT_EQ(A().GetStock(RESOURCE_FOOD), c.food);
    }
    players->players[0].relations[c.bPlayer] = 0;
    // Order matters here: with bPlayer 0 the line above has just cleared this same entry, and this
    // one puts 0x35 back for the next row.
    players->players[0].relations[0] = 0x35;
  }
}

TEST_F(WarehouseTest, SupplyLinkStartsAndStops) {
  MakeTowns(0, 0);
  EXPECT_EQ(A().GetSuppliedSettlement(), nullptr);
  A().StartSupplyFood(*b);
  EXPECT_EQ(A().GetSuppliedSettlement(), b);
  EXPECT_EQ(A().supplyTarget.resource, RESOURCE_FOOD);
  A().StopSupply();
  EXPECT_EQ(A().GetSuppliedSettlement(), nullptr);
}

TEST_F(WarehouseTest, UnloadingKeepsWhatFitsAndEmptiesTheCarrier) {
  MakeTowns(0, 0);
  // The town's maximum is 1000, so only 50 of the mule's 100 fit. The other 50 are lost and do not
  // stay on the mule.
  B().stock[RESOURCE_FOOD] = 950;
  CVXUnit* mule = MakeUnit("Trader");
  cargo.cargo[mule->handle] = {RESOURCE_FOOD, 100};
  B().UnloadCarrier(*mule);
  EXPECT_EQ(B().GetStock(RESOURCE_FOOD), 1000);
  EXPECT_EQ(cargo.cargo[mule->handle].second, 0);
}

TEST_F(WarehouseTest, ANewOwnerDropsEveryLinkOfTheWarehouse) {
  MakeTowns(0, 0);
  CVXSettlement* c = MakeTown(2);
  A().StartSupplyFood(*b);
  A().preserve = 3;
  A().suspend = 1;
  A().supplied = {TVXSupplyRecord(c->warehouse, RESOURCE_GOLD)};
  A().nextSupplied = 0;
  // Taken before the change of owner, to build the records in the other towns that point back at
  // a.
  const THandle self = a->warehouse;
  // b is reached from a by the supply target and c by a's own supplied list, and both must lose
  // their records of a. In b's list the food and the gold record go while the one naming c stays.
  // In c's list two equal gold records stand, and one remains, since a single match is removed for
  // a resource.
  B().supplied = {TVXSupplyRecord(self, RESOURCE_FOOD), TVXSupplyRecord(c->warehouse, RESOURCE_FOOD),
                  TVXSupplyRecord(self, RESOURCE_GOLD)};
  c->GetWarehouse()->supplied = {TVXSupplyRecord(self, RESOURCE_GOLD), TVXSupplyRecord(self, RESOURCE_GOLD)};
  a->SetPlayer(3);
  EXPECT_EQ(A().supplyTarget.warehouse, HANDLE_NONE);
  EXPECT_EQ(A().preserve, 0);
  EXPECT_EQ(A().suspend, 0);
  EXPECT_TRUE(A().supplied.empty());
  EXPECT_EQ(B().supplied, (std::vector<TVXSupplyRecord>{TVXSupplyRecord(c->warehouse, RESOURCE_FOOD)}));
  // One record of each resource leaves.
  EXPECT_EQ(c->GetWarehouse()->supplied, (std::vector<TVXSupplyRecord>{TVXSupplyRecord(self, RESOURCE_GOLD)}));
}

TEST_F(WarehouseTest, RemovingASuppliedRecordKeepsTheNextOne) {
  const TVXSupplyRecord r0(10, 0), r1(11, 1), r2(12, 0);
  struct Case {
    TVXSupplyRecord removed;
    u32 next;
    u32 nextAfter;
  };
  // nextSupplied is an index, so it has to follow its record when the list closes up. Removing r0
  // at index 0 turns 2 into 1, still r2. Removing r2 while it is next leaves 2 in a list of two,
  // which wraps to 0. The value 3 already meant the end and becomes 2, the new end, without
  // wrapping. The last row matches r0 by warehouse but not by resource, so nothing moves.
  const Case cases[] = {
      {r0, 2, 1},  // before the next one: still r2
      {r1, 1, 1},  // the next one: the following, r2
      {r2, 2, 0},  // the next and last: past the end to the first
      {r2, 3, 2},  // the end stays the end
      {TVXSupplyRecord(10, 1), 1, 1},  // no such record
  };
  for (const Case& c : cases) {
    CVXWarehouse store;
    store.supplied = {r0, r1, r2};
    store.nextSupplied = c.next;
    store.RemoveSupplied(c.removed.warehouse, c.removed.resource);
    EXPECT_EQ(store.nextSupplied, c.nextAfter) << c.removed.warehouse << " " << c.next;
  }
}

TEST_F(WarehouseTest, SaveAndLoadKeepEveryField) {
  // The values differ from one another, so a load that mixes up two fields shows.
  auto* store = new CVXWarehouse(17, 900, 800, 123, 456);
  store->supplied = {TVXSupplyRecord(40, 0), TVXSupplyRecord(41, 1)};
  store->nextSupplied = 1;
  store->supplyTarget = TVXSupplyRecord(42, 1);
  store->preserve = 5;
  store->suspend = 6;
  store->wagonbuildstart = 7;
  store->wagonbuildfinish = 8;
  store->boatbuildstart = 9;
  store->boatbuildfinish = 10;
  const THandle h = store->handle;
  const Bytes saved = PersistSave(*store);
  // ZV_WRITE_CORPUS=1 keeps the warehouse as a seed of the saved holder fuzzer.
  if (std::getenv("ZV_WRITE_CORPUS")) {
    const Bytes seed = PersistSave([&](CVXPersistStream& s) { (void)s.PersistObject(store, "obj"); });
    std::ofstream(SourceDir() + "/fuzz/corpus/holdersave/warehouse.sav", std::ios::binary)
        .write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
  }
  // The loaded warehouse takes the saved handle, so the first owner must be gone before the load.
  delete store;
  // Cleared so that the check further down proves the load itself finds the class.
  g_TraderClass = nullptr;
  CVXWarehouse loaded;
  ASSERT_EQ(PersistLoad(loaded, saved), nullptr);
  EXPECT_EQ(loaded.handle, h);
  EXPECT_EQ(loaded.settlement, 17);
  EXPECT_EQ(loaded.GetMax(RESOURCE_GOLD), 900);
  EXPECT_EQ(loaded.GetMax(RESOURCE_FOOD), 800);
  EXPECT_EQ(loaded.GetStock(RESOURCE_GOLD), 123);
  EXPECT_EQ(loaded.GetStock(RESOURCE_FOOD), 456);
  EXPECT_EQ(loaded.supplied, (std::vector<TVXSupplyRecord>{TVXSupplyRecord(40, 0), TVXSupplyRecord(41, 1)}));
  EXPECT_EQ(loaded.nextSupplied, 1u);
  EXPECT_EQ(loaded.supplyTarget, TVXSupplyRecord(42, 1));
  EXPECT_EQ(loaded.boatbuildfinish, 10u);
  // The carrier classes are found again.
  EXPECT_NE(g_TraderClass, nullptr);
  // Saving again compares the whole byte run, which also covers saved fields not checked by name
  // above, such as preserve, suspend and the wagon times.
  EXPECT_EQ(PersistSave(loaded), saved);
}

TEST_F(WarehouseTest, ASavedResourceOtherThanGoldOrFoodIsRefused) {
  struct Case {
    THandle warehouse;
    i32 resource;
    TErrorId result;
  };
  // RESOURCE_NONE is accepted only together with HANDLE_NONE. A missing warehouse does not excuse
  // a bad resource, so the last row with 7 is refused too.
  const Case cases[] = {
      {40, RESOURCE_GOLD, nullptr},
      {40, RESOURCE_FOOD, nullptr},
      {HANDLE_NONE, RESOURCE_NONE, nullptr},  // a link never made
      {40, RESOURCE_NONE, ERR_INVALIDFORMAT},
      {40, 3, ERR_INVALIDFORMAT},
      {40, -1, ERR_INVALIDFORMAT},
      {HANDLE_NONE, 7, ERR_INVALIDFORMAT},
  };
  for (const Case& c : cases) {
    // As the supply target and as a supplied record.
    for (bool inList : {false, true}) {
      CVXWarehouse store(1, 10, 10, 0, 0);
      TVXSupplyRecord bad;
      bad.warehouse = c.warehouse;
      bad.resource = c.resource;
      if (inList) {
        store.supplied = {bad};
      } else {
        store.supplyTarget = bad;
      }
      const Bytes saved = PersistSave(store);
      // store is still alive when loaded takes over the saved handle. Freeing the handle and
      // clearing the field keeps two objects from holding the same one.
      HandleFree(store.handle);
      store.handle = HANDLE_NONE;
      CVXWarehouse loaded;
      EXPECT_EQ(PersistLoad(loaded, saved), c.result) << c.warehouse << " " << c.resource << " " << inList;
    }
  }
}

TEST_F(WarehouseTest, ASuppliedCountBeyondTheBytesIsRefusedBeforeAllocating) {
  CVXWarehouse store(1, 10, 10, 0, 0);
  store.supplied = {TVXSupplyRecord(40, 0)};
  Bytes saved = PersistSave(store);
  HandleFree(store.handle);
  store.handle = HANDLE_NONE;
  // The count follows the 50 bytes of the handle and the properties.
  const size_t at = 2 + 2 + 4 * 6 + 4 * 4 + 2 + 4;
  // Guards the offset: if the saved layout changes, this stops the test before it alters some
  // other byte.
  ASSERT_EQ(saved[at], 1);
  // The lowest byte comes first, so this sets the highest one and the count reads 0x7F000001, over
  // two billion records, with the bytes of one behind it.
  saved[at + 3] = 0x7F;
  CVXWarehouse loaded;
  EXPECT_EQ(PersistLoad(loaded, saved), ERR_READFAIL);
}

// ------------------------------------------------------------ script functions

void WarehouseCollectReport(const char* text, void* context) {
  // The context must be the vector given when the sink was set. The text is copied into a string,
  // so the report need not outlive the call.
  static_cast<std::vector<std::string>*>(context)->emplace_back(text);
}

class SupplyScriptTest : public WarehouseTest {
 public:
  void SetUp() override {
    WarehouseTest::SetUp();
    // A failed ASSERT in the base SetUp leaves only that function, so without this check the
    // registration would go on over a half-built fixture.
    if (HasFatalFailure()) return;
    ASSERT_EQ(RegisterWarehouseBindings(g_ScriptVM), 0);
    ASSERT_EQ(g_ScriptVM.GetTables().state, nullptr);
    previousSink = SetScriptReportSink(&WarehouseCollectReport, &reports, &previousContext);
  }
  void TearDown() override {
    // The sink points into this object's reports, so the former one is put back before the fixture
    // goes away.
    SetScriptReportSink(previousSink, previousContext);
    WarehouseTest::TearDown();
  }
  // Runs text with a, b (Settlements), x (an invalid Settlement) and w (a Wagon).
  void Run(const std::string& text, THandle wagon) {
    // The parameter list has to match the handles array below in number and order, since the
    // arguments are passed by position.
    TScriptBlock* block =
        ScriptCompile(text.c_str(), "void, Settlement a, Settlement b, Settlement x, Wagon w", nullptr);
    ASSERT_NE(block, nullptr) << text;
    u8 refs[4][SCRIPT_REF_SIZE];
    const THandle handles[4] = {a->handle, b->handle, HANDLE_NONE, wagon};
    std::vector<TScriptArg> args;
    for (int i = 0; i < 4; ++i) {
      ScriptRefWrite(refs[i], {handles[i], 0});
      args.push_back(TScriptArg::Bytes(refs[i], sizeof refs[i]));
    }
    {
      // The inner scope destroys the interpreter before the block it runs is freed.
      CInterpreter interpreter(g_ScriptVM, block, args);
      EXPECT_EQ(interpreter.GetError(), nullptr);
      interpreter.Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr);
      // A call on an invalid object is reported through the sink and does not stop the script, so
      // the failing cases also end as SCRIPT_FINISHED.
      EXPECT_EQ(interpreter.GetEndState(), SCRIPT_FINISHED) << text;
    }
    ScriptBlockFree(block);
  }
  std::vector<std::string> reports;
  TScriptTextSink previousSink = nullptr;
  void* previousContext = nullptr;
};

// The calls build on each other: supplied and SendMule need the link made first, so StopSupply
// comes last. Food goes from 300 to 200 by the mule and to 170 by the boat's 30. Gold falls to 200
// by a full mule load and rises to 240 when the wagon's 40 are unloaded.
TEST_F(SupplyScriptTest, TheFunctionsActOnTheSettlementsWarehouse) {
  ASSERT_EQ(constants.ini.SetString("GamePlay", "MinResQtyToTransport", "10"), nullptr);
  MakeTowns(300, 300);
  CVXUnit* mule = MakeUnit("Trader");
  cargo.cargo[mule->handle] = {RESOURCE_GOLD, 40};
  Run("a.StartSupplyFood(b);", HANDLE_NONE);
  EXPECT_EQ(A().supplyTarget, TVXSupplyRecord(b->warehouse, RESOURCE_FOOD));
  // supplied answers b, which now supplies a.
  Run("a.supplied().StartSupplyFood(a);", HANDLE_NONE);
  EXPECT_EQ(B().GetSuppliedSettlement(), a);
  Run("a.SendMule();", HANDLE_NONE);
  ASSERT_EQ(Carriers().size(), 1u);
  EXPECT_EQ(A().GetStock(RESOURCE_FOOD), 200);
  Run("a.CreateMuleGold(1000); a.CreateBoatFood(30);", HANDLE_NONE);
  EXPECT_EQ(Carriers().size(), 3u);
  EXPECT_EQ(A().GetStock(RESOURCE_GOLD), 200);
  EXPECT_EQ(A().GetStock(RESOURCE_FOOD), 170);
  Run("a.UnloadWagon(w);", mule->handle);
  EXPECT_EQ(A().GetStock(RESOURCE_GOLD), 240);
  EXPECT_EQ(cargo.cargo[mule->handle].second, 0);
  Run("a.StopSupply();", HANDLE_NONE);
  EXPECT_EQ(A().GetSuppliedSettlement(), nullptr);
  EXPECT_TRUE(reports.empty());
}

TEST_F(SupplyScriptTest, InvalidSettlementsAndArgumentsAreReportedAndChangeNothing) {
  MakeTowns(300, 300);
  A().StartSupplyFood(*b);
  // An invalid object before the dot and an invalid argument give different texts, compared whole.
  // b has no link, so b.supplied() answers an invalid Settlement, and w is invalid because Run
  // gets HANDLE_NONE. The report for SendBoat carries the name SendMule.
  const struct {
    const char* script;
    const char* report;
  } cases[] = {
      {"x.CreateMuleFood(5);", "The function 'Settlement::CreateMuleFood' called for an uninitialized or invalid object."},
      {"x.CreateBoatGold(5);", "The function 'Settlement::CreateBoatGold' called for an uninitialized or invalid object."},
      {"x.SendBoat();", "The function 'Settlement::SendMule' called for an uninitialized or invalid object."},
      {"x.StopSupply();", "The function 'Settlement::StopSupply' called for an uninitialized or invalid object."},
      {"b.supplied().StopSupply();", "The function 'Settlement::StopSupply' called for an uninitialized or invalid object."},
      {"a.StartSupplyFood(x);", "Parameter #1 in function 'Settlement::StartSupplyFood' is uninitialized or invalid object."},
      {"a.UnloadWagon(w);", "Parameter #1 in function 'Settlement::UnloadWagon' is uninitialized or invalid object."},
  };
  for (const auto& c : cases) {
    reports.clear();
    Run(c.script, HANDLE_NONE);
    // Comparing the whole vector also catches a second report from the same call.
    EXPECT_EQ(reports, std::vector<std::string>{c.report}) << c.script;
  }
  // The link from a to b was made before the table, so it shows that the refused
  // StartSupplyFood(x) did not overwrite it.
  EXPECT_EQ(A().GetSuppliedSettlement(), b);
  EXPECT_EQ(A().GetStock(RESOURCE_GOLD), 300);
  EXPECT_TRUE(Carriers().empty());
}

}  // namespace
}  // namespace holder_test
