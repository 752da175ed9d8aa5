// What a selection may hold, answered by the running game's objects: one
// table of steps on the Gauls' selection over real units, heroes, buildings
// and chests of a harness game, each row ending in the handles, sort and
// control it must show.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "engine/world/CVXScriptClass.h"
#include "game/modes/CVXGame.h"
#include "game/objects/CVXHero.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnit.h"
#include "game/services/CVXPlayer.h"
#include "game/services/CVXSelection.h"
#include "tests/game/harness/HarnessRun.h"
#include "tests/harness/GameHarness.h"
#include "tests/support/BuildPaths.h"

namespace {

// The objects of every row: name, class, owner (0 the Gauls, who select;
// 1 the Romans) and place on open ground of the sample map.
struct TSelectablesObject {
  const char* name;
  const char* className;
  i32 owner;
  TPoint at;
};
constexpr TSelectablesObject SELECTABLES_OBJECTS[] = {
    {"slinger", "GaulSlinger", 0, {6200, 5600}},      {"slinger2", "GaulSlinger", 0, {6280, 5600}},
    {"axeman", "GaulAxeman", 0, {6360, 5600}},        {"hero", "GaulHero", 0, {6200, 5700}},
    {"soldier", "GaulSlinger", 0, {6280, 5700}},      {"soldier2", "GaulSlinger", 0, {6360, 5700}},
    {"captain", "GaulAxeman", 0, {6440, 5700}},       {"hut", "GaulHouse", 0, {5800, 6000}},
    {"hut2", "GaulHouse", 0, {6100, 6000}},           {"chest", "DefItemHolder", 0, {6200, 5800}},
    {"chest2", "DefItemHolder", 0, {6280, 5800}},     {"area", "Area", 0, {6360, 5800}},
    {"legionary", "RomanLegionary", 1, {6520, 5600}}, {"villa", "RomanHouse", 1, {6400, 6000}},
    {"circle", "SelectablesCircle", 1, {6700, 6000}},
};

// One step on the selection: add, remove, rebuild, the object dies, the
// object vanishes, the Romans give the Gauls control of their objects, the
// selection passes to the Romans.
enum class EStep { Add, Remove, Rebuild, Die, Vanish, GiveControl, ToRomans };
struct TStep {
  EStep op;
  const char* name = nullptr;
};
TStep Add(const char* name) { return {EStep::Add, name}; }
TStep Remove(const char* name) { return {EStep::Remove, name}; }
TStep Die(const char* name) { return {EStep::Die, name}; }
TStep Vanish(const char* name) { return {EStep::Vanish, name}; }
constexpr TStep REBUILD{EStep::Rebuild};
constexpr TStep GIVE_CONTROL{EStep::GiveControl};
constexpr TStep TO_ROMANS{EStep::ToRomans};

struct TSelectablesRow {
  const char* name;
  std::vector<TStep> steps;
  std::vector<const char*> selected;
  i32 type;
  i32 kind;
  i32 control;
  bool controllable;

  friend void PrintTo(const TSelectablesRow& row, std::ostream* out) { *out << row.name; }
};

class SelectablesTest : public ::testing::TestWithParam<TSelectablesRow> {
 public:
  void SetUp() override {
    harness.AddClassFolder(FixtureDir() + "/selectables/data/classes");
    const TErrorId started = harness.Start();
    ASSERT_EQ(started, nullptr) << started;
    for (const TSelectablesObject& object : SELECTABLES_OBJECTS) {
      const TPoint at = harness_run::FreePlace(harness.Map(), object.at, 12);
      CVXScriptObj* made = harness.Make(object.className, object.owner, at);
      ASSERT_NE(made, nullptr) << object.name;
      handles[object.name] = made->handle;
    }
    // Two soldiers and a captain serve in the hero's army; the captain
    // carries the hero flag (as a map's object may), yet serves.
    auto* hero = ObjectCast<CVXHero>(Object("hero"));
    ASSERT_NE(hero, nullptr);
    for (const char* member : {"soldier", "soldier2", "captain"}) {
      auto* unit = ObjectCast<CVXUnit>(Object(member));
      ASSERT_TRUE(unit && unit->AttachHero(hero)) << member;
    }
    Object("captain")->AddFlags(MAPOBJ_HERO);
  }

  CVXPlayer& Player(i32 index) { return *harness.Game().GetPlayer(static_cast<u32>(index)); }
  CVXScriptObj* Object(const char* name) { return ObjectCast<CVXScriptObj>(HandleGet(handles.at(name))); }

  void Run(const TStep& step, CVXSelection& selection) {
    const THandle handle = step.name ? handles.at(step.name) : HANDLE_NONE;
    switch (step.op) {
      case EStep::Add:
        selection.Add(handle);
        break;
      case EStep::Remove:
        selection.RemoveHandle(handle);
        break;
      case EStep::Rebuild:
        selection.Rebuild();
        break;
      case EStep::Die:
        Object(step.name)->Die();
        break;
      case EStep::Vanish:
        Object(step.name)->Erase();
        ASSERT_EQ(HandleGet(handle), nullptr) << step.name;
        break;
      case EStep::GiveControl:
        Player(1).relations[0] |= RELATION_SHARE_CONTROL;
        break;
      case EStep::ToRomans:
        selection.SetPlayer(&Player(1));
        break;
    }
  }

  std::vector<std::string> Names(const std::vector<THandle>& selected) {
    std::vector<std::string> names;
    for (THandle handle : selected) {
      std::string name = "?";
      for (const auto& [known, h] : handles) {
        if (h == handle) name = known;
      }
      names.push_back(name);
    }
    return names;
  }

  CGameHarness harness;
  std::map<std::string, THandle> handles;
};

TEST_P(SelectablesTest, EndsAsTheRowSays) {
  const TSelectablesRow& row = GetParam();
  CVXSelection selection(&Player(0));
  for (const TStep& step : row.steps) {
    Run(step, selection);
    if (HasFatalFailure()) return;
  }
  EXPECT_EQ(Names(selection.GetHandles()), std::vector<std::string>(row.selected.begin(), row.selected.end()));
  EXPECT_EQ(selection.type, row.type);
  EXPECT_EQ(selection.kind, row.kind);
  EXPECT_EQ(selection.control, row.control);
  EXPECT_EQ(selection.IsControllable(), row.controllable);
}

const TSelectablesRow SELECTABLES_ROWS[] = {
    // Units and buildings.
    {"BuildingNotAddedToUnits", {Add("slinger"), Add("hut")}, {"slinger"}, 3, 1, 1, true},
    {"UnitReplacesBuilding", {Add("hut"), Add("slinger")}, {"slinger"}, 3, 1, 1, true},
    {"UnitReplacesItemHolder", {Add("chest"), Add("axeman")}, {"axeman"}, 3, 1, 1, true},
    {"OneBuilding", {Add("hut")}, {"hut"}, 1, 4, 1, true},
    {"SecondBuildingRefused", {Add("hut"), Add("hut2")}, {"hut"}, 1, 4, 1, true},
    {"OneItemHolder", {Add("chest")}, {"chest"}, 1, 5, 1, true},
    {"SecondItemHolderRefused", {Add("chest"), Add("chest2")}, {"chest"}, 1, 5, 1, true},
    {"BuildingAfterItemHolderRefused", {Add("chest"), Add("hut")}, {"chest"}, 1, 5, 1, true},
    // Foreign objects are looked at alone.
    {"ForeignUnitLookedAt", {Add("legionary")}, {"legionary"}, 3, 1, 0, false},
    {"ForeignUnitNotAddedToUnits", {Add("slinger"), Add("legionary")}, {"slinger"}, 3, 1, 1, true},
    {"ForeignUnitNotAddedToBuilding", {Add("hut"), Add("legionary")}, {"hut"}, 1, 4, 1, true},
    {"ForeignBuildingNotAddedToForeignUnit", {Add("legionary"), Add("villa")}, {"legionary"}, 3, 1, 0, false},
    {"OwnUnitReplacesForeignUnit", {Add("legionary"), Add("slinger")}, {"slinger"}, 3, 1, 1, true},
    {"OwnBuildingReplacesForeignUnit", {Add("legionary"), Add("hut")}, {"hut"}, 1, 4, 1, true},
    {"ForeignStonehengeCommandedByAll", {Add("circle")}, {"circle"}, 1, 4, 0, true},
    {"ForeignBuildingNotCommanded", {Add("villa")}, {"villa"}, 1, 4, 0, false},
    {"ControlGivenJoinsUnits",
     {GIVE_CONTROL, Add("slinger"), Add("legionary")},
     {"slinger", "legionary"},
     3,
     3,
     1,
     true},
    {"PassedToTheRomansLookedAt", {Add("slinger"), Add("axeman"), TO_ROMANS}, {"slinger"}, 3, 1, 0, false},
    // Heroes and their armies.
    {"FreeHero", {Add("hero")}, {"hero"}, 3, 2, 1, true},
    {"HeroFlagInAnArmyIsAUnit", {Add("captain")}, {"captain"}, 3, 1, 1, true},
    {"HeroDropsItsArmy",
     {Add("soldier"), Add("slinger"), Add("captain"), Add("soldier2"), Add("hero")},
     {"slinger", "hero"},
     3,
     3,
     1,
     true},
    {"ArmyUnitRefusedBesideHero", {Add("hero"), Add("soldier")}, {"hero"}, 3, 2, 1, true},
    // A free hero rebuilds the selection: a dead unit stays until the next
    // rebuild, a handle whose object vanished drops out.
    {"HeroKeepsADeadUnit", {Add("slinger"), Add("axeman"), Die("slinger"), Add("hero")}, {"slinger", "axeman", "hero"},
     3, 3, 1, true},
    {"HeroDropsAVanishedHandle", {Add("slinger"), Add("axeman"), Vanish("slinger"), Add("hero")}, {"axeman", "hero"},
     3, 3, 1, true},
    {"ArmyUnitJoinsWithoutHero", {Add("slinger"), Add("soldier")}, {"slinger", "soldier"}, 3, 3, 1, true},
    // Counting and removal.
    {"TwoUnitsAreSeveral", {Add("slinger"), Add("axeman")}, {"slinger", "axeman"}, 3, 3, 1, true},
    {"AddedTwiceOnce", {Add("slinger"), Add("slinger")}, {"slinger"}, 3, 1, 1, true},
    {"RemovingOneOfTwoKeepsSeveral", {Add("slinger"), Add("axeman"), Remove("axeman")}, {"slinger"}, 3, 3, 1, true},
    {"RemovingTheLastEmpties", {Add("legionary"), Remove("legionary")}, {}, 0, 0, 1, true},
    {"RemovingAVanishedUnitSelectsAnew",
     {Add("slinger"), Add("axeman"), Vanish("axeman"), Remove("axeman")},
     {"slinger"},
     3,
     1,
     1,
     true},
    // Dead and unselectable objects.
    {"RebuildDropsADeadUnit", {Add("slinger"), Add("axeman"), Die("slinger"), REBUILD}, {"axeman"}, 3, 1, 1, true},
    {"DeadUnitRefused", {Die("slinger"), Add("slinger")}, {}, 0, 0, 1, true},
    {"ObjectOfNoSortRefused", {Add("area")}, {}, 0, 0, 1, true},
};

INSTANTIATE_TEST_SUITE_P(Rows, SelectablesTest, ::testing::ValuesIn(SELECTABLES_ROWS),
                         [](const auto& row) { return std::string(row.param.name); });

// The classes come with the objects: the common class of a slinger and an
// axeman is their people's unit class, and each class finds its object.
TEST_F(SelectablesTest, ClassesOfTheSelectedObjects) {
  CVXSelection selection(&Player(0));
  for (const char* name : {"slinger", "axeman", "slinger2"}) selection.Add(handles.at(name));
  ASSERT_EQ(selection.GetClasses().size(), 2u);
  const CVXScriptClass* common = selection.GetCommonClass();
  ASSERT_NE(common, nullptr);
  EXPECT_EQ(std::string(common->name), "GaulUnit");
  EXPECT_EQ(selection.FindHandleOfClass(Object("axeman")->GetScriptClass()), handles.at("axeman"));
  // A plain handle of nothing is not selected either.
  selection.Add(HANDLE_NONE);
  EXPECT_EQ(selection.Count(), 3u);
}

// A unit that died and is taken out of the selection takes its class with
// it, so the common class is the one of the units left.
TEST_F(SelectablesTest, ADeadUnitTakenOutTakesItsClass) {
  CVXSelection selection(&Player(0));
  for (const char* name : {"slinger", "axeman"}) selection.Add(handles.at(name));
  const CVXScriptClass* slingers = Object("slinger")->GetScriptClass();
  Object("axeman")->Die();
  ASSERT_NE(HandleGet(handles.at("axeman")), nullptr);
  selection.RemoveHandle(handles.at("axeman"));
  EXPECT_EQ(selection.GetClasses(), std::vector<const CVXScriptClass*>{slingers});
  EXPECT_EQ(selection.GetCommonClass(), slingers);
  EXPECT_EQ(selection.kind, SELECTION_KIND_UNITS);
}

}  // namespace
