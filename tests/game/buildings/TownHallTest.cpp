// Town halls: the inn index in the map objects file and in saves (dropped on
// loading when its inn entry does not match), the busy flag, and the tribute
// commands of a village hall, broken or not.

#include <optional>

#include "engine/core/CHandleObject.h"
#include "game/buildings/CVXWarehouse.h"
#include "tests/game/buildings/SmallKindsFixture.h"

namespace kinds_test {
namespace {

// The adventure's inns: entry 3 is "Harbour" on the map folder "Coast".
struct TInns : IVXTownHallInns {
  // Entries other than 3 answer an empty path, name and folder, so a test for a missing entry can
  // use any other index, such as 4.
  std::string EntryPath(i32 index) override { return index == 3 ? "inns/harbour" : ""; }
  std::string EntryName(i32 index) override { return index == 3 ? "Harbour" : ""; }
  std::string EntryMapFolder(i32 index) override { return index == 3 ? "Coast" : ""; }
  std::string CurrentMapFolder() override { return folder; }
  // The map folder the game is on. Tests change it to "Hills" to make entry 3 belong to another
  // map.
  std::string folder = "Coast";
};

TEST_F(KindsTest, TownHallReadsTheInnIndexFromDataAndAlwaysWritesIt) {
  struct TCase {
    const char* attributes;
    i32 index;
    const char* written;
  };
  // The last row shows that the attribute's name is matched whatever its case, yet is written back
  // in lower case. The empty row shows that a hall without an inn still writes its data, as -1.
  const TCase cases[] = {
      {"data=\"7\"", 7, "\r\n\tdata=\"7\""},
      {"", TOWNHALL_NO_INN, "\r\n\tdata=\"-1\""},
      {"data=\"-1\"", TOWNHALL_NO_INN, "\r\n\tdata=\"-1\""},
      {"DATA=\"12\"", 12, "\r\n\tdata=\"12\""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.attributes);
    CVXTownHall* hall = MakeAs<CVXTownHall>("Inn");
    ASSERT_NE(hall, nullptr);
    // No row expects 99, so the empty row passes only if reading sets the index to TOWNHALL_NO_INN
    // rather than leaving the old value.
    hall->innIndex = 99;
    ASSERT_EQ(scriptobj_test::ScriptObjReadAttributes(*hall, c.attributes), nullptr);
    EXPECT_EQ(hall->innIndex, c.index);
    const std::string written = scriptobj_test::ScriptObjWriteAttributes(*hall);
    // rfind from position 0 giving 0 is a starts-with test: the data attribute has to come first,
    // and whatever follows it is not compared.
    EXPECT_EQ(written.rfind(c.written, 0), 0u) << written;
  }
}

TEST_F(KindsTest, TownHallKeepsItsBusyFlagAndInnIndexThroughASave) {
  // Needed for the load: with the default inns, index 3 would be dropped and the check on innIndex
  // below would fail.
  TServiceScope<IVXTownHallInns, TInns> inns(g_TownHallInns);
  CVXTownHall* hall = MakeAs<CVXTownHall>("Inn", 3);
  ASSERT_NE(hall, nullptr);
  hall->innIndex = 3;
  hall->SetBusy(true);
  const THandle handle = hall->handle;
  Bytes first;
  const Bytes second = SaveLoadSave(first);
  EXPECT_EQ(second, first);
  // The hall is looked up again by its handle; the pointer from before the load is not used any
  // more.
  auto* loaded = ObjectCast<CVXTownHall>(HandleGet(handle));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->innIndex, 3);
  EXPECT_TRUE(loaded->IsBusy());
  WriteSeed(*loaded, "townhallsave", "busy-inn.sav");
}

TEST(TownHallInnTest, InnEntryHoldsOnlyForItsHallOnItsMap) {
  struct TCase {
    const char* what;
    i32 index;
    const char* name;    // the hall's script name; "" unnamed
    const char* folder;  // the game's current map folder
    bool holds;
  };
  // An unnamed hall passes on the folder alone, while a named one must also match the entry:
  // "Market" fails against "Harbour" although index and folder fit.
  const TCase cases[] = {
      {"the entry of this map", 3, "", "Coast", true},
      {"named as the entry", 3, "Harbour", "Coast", true},
      {"no such entry", 4, "", "Coast", false},
      {"another hall's entry", 3, "Market", "Coast", false},
      {"an entry of another map", 3, "", "Hills", false},
      {"named as the entry, another map", 3, "Harbour", "Hills", false},
  };
  TInns inns;
  for (const TCase& c : cases) {
    inns.folder = c.folder;
    EXPECT_EQ(InnEntryHolds(inns, c.index, c.name), c.holds) << c.what;
  }
  // The interface's own default answers, with nothing overridden, stand for a game whose inns are
  // not there yet.
  IVXTownHallInns none;
  EXPECT_FALSE(InnEntryHolds(none, 3, "")) << "no inns yet";
}

TEST_F(KindsTest, LoadedInnIndexIsDroppedWhenItsEntryDoesNotMatch) {
  struct TCase {
    const char* what;
    const char* cls;
    i32 index;
    const char* folder;  // the game's current map folder
    bool inns;           // the adventure's inns answer (else the defaults)
    i32 loaded;
  };
  // The Forum row has an index without an entry and a foreign folder, and still keeps its 4: the
  // check applies to the Inn kind alone.
  const TCase cases[] = {
      {"the entry of this map", "Inn", 3, "Coast", true, 3},
      {"no such entry", "Inn", 4, "Coast", true, TOWNHALL_NO_INN},
      {"an entry of another map", "Inn", 3, "Hills", true, TOWNHALL_NO_INN},
      {"no inns yet: dropped", "Inn", 3, "Coast", false, TOWNHALL_NO_INN},
      {"a hall of no Inn kind keeps it", "Forum", 4, "Hills", true, 4},
      {"no index stays none", "Inn", TOWNHALL_NO_INN, "Coast", true, TOWNHALL_NO_INN},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Optional, so that a row can run on the default inns. It ends with the row, which the fourth
    // row relies on: with TInns still in place, index 3 on "Coast" would be kept.
    std::optional<TServiceScope<IVXTownHallInns, TInns>> inns;
    if (c.inns) {
      inns.emplace(g_TownHallInns);
      // Has to be set before the load below, because that is when the entry's folder is compared
      // with the current one.
      inns->impl.folder = c.folder;
    }
    CVXTownHall* hall = MakeAs<CVXTownHall>(c.cls, 1);
    ASSERT_NE(hall, nullptr);
    hall->innIndex = c.index;
    const THandle handle = hall->handle;
    const Bytes bytes = SaveObjects();
    ASSERT_EQ(LoadObjects(bytes), nullptr);
    auto* loaded = ObjectCast<CVXTownHall>(HandleGet(handle));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->innIndex, c.loaded);
    // Clears this row's hall so that the next row saves and loads its own hall alone.
    DestroyObjects();
  }
}

TEST_F(KindsTest, BrokenVillageHallOffersOnlyItsRepairAndTributeOnlyWhileStanding) {
  const i32 tribute = CmdId("tribute");
  const i32 stop = CmdId("stoptribute");
  const i32 repair = CmdId("repair");
  const i32 loan = CmdId("getloan");
  CVXTownHall* hall = MakeAs<CVXTownHall>("BaseVillage", 0);
  ASSERT_NE(hall, nullptr);
  CVXSettlement* own = MakeTown(0, 100, 100, 10, {hall});
  CVXSettlement* target = MakeTown(0, 0, 0, 10, {});
  // Naming the other town's warehouse as supply target is what makes this hall one that pays
  // tribute: stopping is then on offer and starting is not.
  own->GetWarehouse()->supplyTarget = TVXSupplyRecord(target->warehouse, RESOURCE_FOOD);
  struct TState {
    const char* what;
    i32 health;
    bool tributeOn, stopOn, repairOn, loanOn;
  };
  // One hall goes through the rows in order. The supply target is set once, before them, so the
  // last row also shows that breaking and mending leave the tribute running.
  const TState states[] = {
      {"standing, paying tribute", 1000, false, true, false, true},
      {"broken", 10, false, false, true, false},
      {"mended", 1000, false, true, false, true},
  };
  for (const TState& s : states) {
    SCOPED_TRACE(s.what);
    hall->SetHealth(s.health);
    // Brings the damage state in line with the new health before the commands are asked: 10 counts
    // as broken, 1000 as standing.
    hall->UpdateDamageState();
    EXPECT_EQ(hall->IsCommandEnabled(tribute), s.tributeOn);
    EXPECT_EQ(hall->IsCommandEnabled(stop), s.stopOn);
    EXPECT_EQ(hall->IsCommandEnabled(repair), s.repairOn);
    EXPECT_EQ(hall->IsCommandEnabled(loan), s.loanOn);
  }
}

}  // namespace
}  // namespace kinds_test
