/*
 * Fills selections from a small world of objects under fixed handles and compares their handles,
 * type, kind, control and classes with what is expected. The fixture keeps the objects in a map,
 * and the services it installs answer from that map and from its two players through the static
 * g_World. A test therefore changes the world first, with the fixture's helpers or SetDiplomacy,
 * and then calls the selection, which asks the services anew. The world can change behind a
 * selection's back, so several tests remove an object or grant control and then check what
 * RemoveHandle, Rebuild or Init make of it. Saved streams are compared byte by byte or damaged at
 * known offsets before they are loaded.
 */
#include "game/services/CVXSelection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "engine/world/WorldServices.h"
#include "game/queries/ObjList.h"
#include "game/services/CVXPlayer.h"
#include "tests/engine/core/PersistBytes.h"
#include "tests/support/SeamScopes.h"

namespace {

using Handles = std::vector<THandle>;

// A small world: objects under fixed handles with what a selection reads of
// them, classes in a registry, and two players (0 selects; 1 is foreign
// unless it gives control).
class SelectionTest : public ::testing::Test {
 public:
  // The handle table is emptied first because the tests claim fixed numbers, which an earlier test
  // may have left taken. g_World is set before the services are installed, since both of them
  // dereference it to answer.
  void SetUp() override {
    HandleTableReset();
    g_World = this;
    objectsScope.emplace(g_Selectables);
    playersScope.emplace(g_GamePlayers);
    g_SCRegistry = &registry;
    for (i32 i = 0; i < 2; ++i) players[i].Init(i);
    knight = AddClass("Knight", nullptr);
    // Military is a root of depth 0 and Archer its child of depth 1. Knight, Farm and Stonehenge
    // are roots of their own, so they share no ancestor with Archer.
    archer = AddClass("Archer", AddClass("Military", nullptr));
    farm = AddClass("Farm", nullptr);
    stonehenge = AddClass("Stonehenge", nullptr);
  }
  // Undoes SetUp with the services first: once g_World is null, a call to either of them would
  // dereference null. The objects are destroyed before the handle table they were claimed in is
  // reset.
  void TearDown() override {
    playersScope.reset();
    objectsScope.reset();
    g_SCRegistry = nullptr;
    g_World = nullptr;
    objects.clear();
    HandleTableReset();
  }

  // The registry takes ownership of the class, and the fixture's class pointers borrow from it.
  // The depth counts the steps up to the root, so a parent has to be added before its child.
  CVXScriptClass* AddClass(const char* name, CVXScriptClass* parent) {
    auto made = std::make_unique<CVXScriptClass>();
    made->name = name;
    made->parent = parent;
    made->depth = parent ? parent->depth + 1 : 0;
    return &registry.AddClass(std::move(made));
  }

  // An object of player owner under handle.
  void Put(THandle handle, i32 type, i32 kind, const CVXScriptClass* scriptClass, i32 owner = 0,
           THandle armyHero = HANDLE_NONE) {
    auto object = std::make_unique<CHandleObject>();
    // A failed claim leaves Put alone, not the calling test: the handle then stays out of the map
    // and Classify reports nothing under it.
    ASSERT_EQ(HandleClaim(object.get(), handle), nullptr);
    object->handle = handle;
    // Moving the unique_ptr does not move the object, so the address given to HandleClaim stays
    // valid until Kill or TearDown erases the entry. The owner is stored as a pointer, so later
    // diplomacy changes of that player show at once.
    objects[handle] = {std::move(object), TVXSelectable{type, kind, armyHero, scriptClass, &players[owner]}};
  }
  void Unit(THandle h, i32 owner = 0, THandle armyHero = HANDLE_NONE) {
    Put(h, SELECTION_UNITS, SELECTION_KIND_UNIT, knight, owner, armyHero);
  }
  void Hero(THandle h) { Put(h, SELECTION_UNITS, SELECTION_KIND_HERO, knight); }
  // A null class means farm. The one test that needs another building class passes stonehenge.
  void Building(THandle h, i32 owner = 0, const CVXScriptClass* c = nullptr) {
    Put(h, SELECTION_SINGLE, SELECTION_KIND_BUILDING, c ? c : farm, owner);
  }
  // The object goes; its handle names nothing.
  void Kill(THandle h) { objects.erase(h); }

  // What the objects of the small world are.
  struct TSelectablesOfTest : IVXSelectables {
    // Looks the handle up at the time of the call, so an object erased by Kill is unknown from
    // then on. For an unknown handle, out keeps its former content and the result is false.
    bool Classify(THandle handle, TVXSelectable& out) override {
      auto found = g_World->objects.find(handle);
      if (found == g_World->objects.end()) return false;
      out = found->second.what;
      return true;
    }
  };
  // The two players of the small world.
  struct TSelectionPlayersOfTest : IVXGamePlayers {
    // Only indexes 0 and 1 have a player here, the rest give null.
    CVXPlayer* PlayerOfIndex(i32 index) override {
      return index >= 0 && index < 2 ? &g_World->players[index] : nullptr;
    }
  };
  // Optional, so that the services can be installed in SetUp after g_World is set, and so that a
  // test can withdraw one of them early.
  std::optional<TServiceScope<IVXSelectables, TSelectablesOfTest>> objectsScope;
  std::optional<TServiceScope<IVXGamePlayers, TSelectionPlayersOfTest>> playersScope;

  // Keeps the claimed object alive together with the description Classify hands out, so erasing
  // the entry ends both.
  struct Object {
    std::unique_ptr<CHandleObject> object;
    TVXSelectable what;
  };
  // The service objects are built inside their scopes without a reference to the fixture, so they
  // reach the running test through this pointer.
  static SelectionTest* g_World;
  CVXSCRegistry registry;
  std::map<THandle, Object> objects;
  CVXPlayer players[2];
  const CVXScriptClass* knight = nullptr;
  const CVXScriptClass* archer = nullptr;
  const CVXScriptClass* farm = nullptr;
  const CVXScriptClass* stonehenge = nullptr;
};
SelectionTest* SelectionTest::g_World = nullptr;

// The cases share one world, but each fills a fresh selection of player 0. Control is 1 while
// player 0 may command what is selected, and also while nothing is selected.
TEST_F(SelectionTest, AddFollowsTheJoiningRules) {
  Unit(1);
  Unit(2);
  Unit(3, 1);  // foreign
  Building(10);
  Building(11);
  Building(12, 1);  // foreign
  struct Case {
    const char* name;
    Handles adds;
    Handles want;
    i32 type, kind, control;
  };
  // For {3, 1, 2}, foreign unit 3 stands alone with control 0, own unit 1 takes its place and sets
  // control to 1, and unit 2 then joins, which turns the kind from UNIT to UNITS. For {12, 3} both
  // objects are foreign, so the first one stays.
  const Case cases[] = {
      {"one unit", {1}, {1}, SELECTION_UNITS, SELECTION_KIND_UNIT, 1},
      {"two units", {1, 2}, {1, 2}, SELECTION_UNITS, SELECTION_KIND_UNITS, 1},
      {"a handle twice", {1, 1}, {1}, SELECTION_UNITS, SELECTION_KIND_UNIT, 1},
      {"nothing under the handle", {77}, {}, SELECTION_EMPTY, SELECTION_KIND_NONE, 1},
      {"a building to units", {1, 10}, {1}, SELECTION_UNITS, SELECTION_KIND_UNIT, 1},
      {"a unit replaces a building", {10, 1}, {1}, SELECTION_UNITS, SELECTION_KIND_UNIT, 1},
      {"a second building", {10, 11}, {10}, SELECTION_SINGLE, SELECTION_KIND_BUILDING, 1},
      {"a foreign unit alone", {3}, {3}, SELECTION_UNITS, SELECTION_KIND_UNIT, 0},
      {"a foreign unit to own units", {1, 3}, {1}, SELECTION_UNITS, SELECTION_KIND_UNIT, 1},
      {"an own unit replaces a foreign one", {3, 1, 2}, {1, 2}, SELECTION_UNITS, SELECTION_KIND_UNITS, 1},
      {"an own building replaces a foreign one", {12, 10}, {10}, SELECTION_SINGLE, SELECTION_KIND_BUILDING, 1},
      {"nothing joins a foreign object", {12, 3}, {12}, SELECTION_SINGLE, SELECTION_KIND_BUILDING, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CVXSelection selection(&players[0]);
    for (THandle h : c.adds) selection.Add(h);
    EXPECT_EQ(selection.GetHandles(), c.want);
    EXPECT_EQ(selection.type, c.type);
    EXPECT_EQ(selection.kind, c.kind);
    EXPECT_EQ(selection.control, c.control);
  }
}

TEST_F(SelectionTest, SharedControlMakesAForeignObjectCommandable) {
  Unit(1);
  Unit(3, 1);
  // The grant goes from the owner, player 1, to the selecting player 0, since relations are
  // directed. Without it, adding 3 to own unit 1 would leave {1}, as in the table of joining
  // rules.
  players[1].SetDiplomacy(players[0], RELATION_SHARE_CONTROL);
  CVXSelection selection(&players[0]);
  selection.Add(1);
  selection.Add(3);
  EXPECT_EQ(selection.GetHandles(), (Handles{1, 3}));
  EXPECT_EQ(selection.control, 1);
}

TEST_F(SelectionTest, AHeroStandsForItsArmy) {
  Hero(5);
  Unit(1, 0, 5);
  Unit(2, 0, 5);
  Unit(3);
  CVXSelection selection(&players[0]);
  // The army's units 1 and 2 are added around unit 3, which has no hero. Adding hero 5 then takes
  // out 1 and 2, keeps 3 in its place and appends 5, which gives {3, 5}.
  for (THandle h : {1, 3, 2}) selection.Add(h);
  selection.Add(5);
  EXPECT_EQ(selection.GetHandles(), (Handles{3, 5}));
  EXPECT_EQ(selection.kind, SELECTION_KIND_UNITS);
  // While the hero is selected its army's units stay out.
  selection.Add(1);
  EXPECT_EQ(selection.GetHandles(), (Handles{3, 5}));
}

// A selection filled by Add alone is what adding its handles anew to an
// empty selection gives: the user input copies a selection checked just now
// instead of checking every object again. A hero whose army was all that was
// selected stands alone as a hero, and the classes of the units it leaves
// are listed once.
TEST_F(SelectionTest, AddsGiveWhatAddingTheirHandlesAnewGives) {
  Hero(5);
  // A hero of another class that no unit names as its army's hero, so adding it pushes nobody out.
  Put(6, SELECTION_UNITS, SELECTION_KIND_HERO, archer);
  Unit(1, 0, 5);
  Unit(2, 0, 5);
  Unit(3);
  Unit(4);
  Put(7, SELECTION_UNITS, SELECTION_KIND_UNIT, archer);
  Unit(8, 1);  // foreign
  Building(10);
  Building(12, 1);  // foreign
  using Classes = std::vector<const CVXScriptClass*>;
  // The classes are expected in the order in which their first remaining member was added, each
  // listed once.
  struct Case {
    const char* name;
    Handles adds;
    Handles want;
    i32 kind;
    Classes classes;
  };
  // In {3, 1, 7, 4, 6, 5}, unit 1 joins and leaves again when its hero 5 arrives, and the others
  // keep their order. Knight is listed first because of unit 3, archer second because of unit 7,
  // although hero 6 is an archer and hero 5 a knight as well.
  const Case cases[] = {
      {"units", {3, 7, 4}, {3, 7, 4}, SELECTION_KIND_UNITS, {knight, archer}},
      {"the army, then its hero", {1, 2, 5}, {5}, SELECTION_KIND_HERO, {knight}},
      {"the hero, then its army", {5, 1, 2}, {5}, SELECTION_KIND_HERO, {knight}},
      {"a unit of the army, then another hero", {1, 6}, {1, 6}, SELECTION_KIND_UNITS, {knight, archer}},
      {"others stay with the hero", {3, 1, 7, 4, 6, 5}, {3, 7, 4, 6, 5}, SELECTION_KIND_UNITS, {knight, archer}},
      {"a building, then the army and its hero", {10, 2, 5}, {5}, SELECTION_KIND_HERO, {knight}},
      {"a foreign unit, then the army and its hero", {8, 1, 5}, {5}, SELECTION_KIND_HERO, {knight}},
      {"a foreign building alone", {12, 8}, {12}, SELECTION_KIND_BUILDING, {farm}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CVXSelection selection(&players[0]);
    for (THandle h : c.adds) selection.Add(h);
    EXPECT_EQ(selection.GetHandles(), c.want);
    EXPECT_EQ(selection.kind, c.kind);
    EXPECT_EQ(selection.GetClasses(), c.classes);
    // Replays the resulting handles into an empty selection of the same player. The derived fields
    // must agree too, because a copy that skips the checks takes them over as they are.
    CVXSelection anew(&players[0]);
    anew.AddAll(selection);
    EXPECT_EQ(anew.GetHandles(), selection.GetHandles());
    EXPECT_EQ(anew.GetClasses(), selection.GetClasses());
    EXPECT_EQ(anew.type, selection.type);
    EXPECT_EQ(anew.kind, selection.kind);
    EXPECT_EQ(anew.control, selection.control);
  }
}

TEST_F(SelectionTest, RemoveHandleKeepsTheRestAndTheirClasses) {
  Unit(1);
  Put(2, SELECTION_UNITS, SELECTION_KIND_UNIT, archer);
  Unit(3);
  CVXSelection selection(&players[0]);
  for (THandle h : {1, 2, 3}) selection.Add(h);
  EXPECT_EQ(selection.GetClasses(), (std::vector<const CVXScriptClass*>{knight, archer}));

  selection.RemoveHandle(1);  // another knight is left: the class stays
  EXPECT_EQ(selection.GetClasses(), (std::vector<const CVXScriptClass*>{knight, archer}));
  // Unit 2 was the last archer, so its class goes with it. The kind still says UNITS for one
  // handle, since removing an existing object does not derive it again.
  selection.RemoveHandle(2);
  EXPECT_EQ(selection.GetHandles(), Handles{3});
  EXPECT_EQ(selection.GetClasses(), std::vector<const CVXScriptClass*>{knight});
  EXPECT_EQ(selection.kind, SELECTION_KIND_UNITS);  // kind and type stay

  // Taking out the last handle brings back the state of an empty selection, including control 1,
  // so an empty selection counts as controllable although it has no common class.
  selection.RemoveHandle(3);
  EXPECT_EQ(selection.Count(), 0u);
  EXPECT_EQ(selection.type, SELECTION_EMPTY);
  EXPECT_EQ(selection.kind, SELECTION_KIND_NONE);
  EXPECT_EQ(selection.control, 1);
  EXPECT_TRUE(selection.IsControllable());
  EXPECT_EQ(selection.GetCommonClass(), nullptr);
}

TEST_F(SelectionTest, VanishedObjectsDropOut) {
  Unit(1);
  Unit(2);
  Unit(3);
  CVXSelection selection(&players[0]);
  for (THandle h : {1, 2, 3}) selection.Add(h);
  // Removing a handle whose object is gone selects the others anew.
  Kill(1);
  // Unit 2 dies as well but is not named in the removal. It must drop out all the same, because
  // the missing object 1 makes the selection check all its handles. This path derives the kind
  // anew, so one unit left gives UNIT, unlike a plain removal.
  Kill(2);
  selection.RemoveHandle(1);
  EXPECT_EQ(selection.GetHandles(), Handles{3});
  EXPECT_EQ(selection.kind, SELECTION_KIND_UNIT);

  Unit(4);
  selection.Add(4);
  Kill(3);
  // No RemoveHandle call tells the selection about unit 3, so it still lists 3 until Rebuild
  // checks each handle.
  selection.Rebuild();
  EXPECT_EQ(selection.GetHandles(), Handles{4});
}

TEST_F(SelectionTest, CommonClassAndControllability) {
  Put(1, SELECTION_UNITS, SELECTION_KIND_UNIT, archer);
  // This unit is of the parent class itself. The common class of an Archer and a Military is
  // therefore Military, one step up from Archer, and not null.
  Put(2, SELECTION_UNITS, SELECTION_KIND_UNIT, registry.FindClass("Military"));
  Building(10, 1, stonehenge);
  Building(11, 1);
  CVXSelection units(&players[0]);
  units.Add(1);
  EXPECT_EQ(units.GetCommonClass(), archer);
  units.Add(2);
  EXPECT_EQ(units.GetCommonClass(), registry.FindClass("Military"));
  EXPECT_EQ(units.FindHandleOfClass(archer), 1);
  EXPECT_EQ(units.FindHandleOfClass(farm), HANDLE_NONE);

  // Anyone may command a foreign Stonehenge, no other foreign building.
  CVXSelection circle(&players[0]);
  circle.Add(10);
  // The control value and IsControllable differ here: control is 0 because player 1 granted
  // nothing, yet the class of the building makes it commandable. The farm below has the same owner
  // and is refused.
  EXPECT_EQ(circle.control, 0);
  EXPECT_TRUE(circle.IsControllable());
  CVXSelection other(&players[0]);
  other.Add(11);
  EXPECT_FALSE(other.IsControllable());
}

TEST_F(SelectionTest, CopiesKeepTheOrder) {
  for (THandle h : {4, 2, 9}) Unit(h);
  CVXSelection selection(&players[0]);
  for (THandle h : {4, 2, 9}) selection.Add(h);
  ObjList list;
  // The list starts longer than the selection, with four entries against three, so leftovers would
  // show if ToObjList only wrote over the front.
  list.handles = {7, 7, 7, 7};
  selection.ToObjList(list);
  EXPECT_EQ(std::vector<THandle>(list.handles.begin(), list.handles.end()), (Handles{4, 2, 9}));

  // The copy is built without a player, so the player found afterwards must have come through
  // Assign, along with the kind.
  CVXSelection copy;
  copy.Assign(selection);
  EXPECT_EQ(copy.GetHandles(), (Handles{4, 2, 9}));
  EXPECT_EQ(copy.GetPlayer(), &players[0]);
  EXPECT_EQ(copy.kind, SELECTION_KIND_UNITS);
}

// Past a few dozen handles the selection answers Contains from its member
// bits: every way the list changes keeps them, so a handle that left is no
// longer selected and may join again.
TEST_F(SelectionTest, LargeSelectionsKnowTheirMembersAfterEveryChange) {
  // Large enough for the member bits to be in use, which a handful of handles would not reach.
  constexpr THandle COUNT = 40;
  for (THandle h = 1; h <= COUNT; ++h) Unit(h);
  CVXSelection selection(&players[0]);
  for (THandle h = 1; h <= COUNT; ++h) selection.Add(h);
  ASSERT_EQ(selection.Count(), COUNT);
  // The handles Contains answers for, and the listed ones, in handle order.
  auto members = [](const CVXSelection& s) {
    Handles in;
    // Asks one handle beyond each end as well, 0 and 41, which were never added and must not be
    // reported.
    for (THandle h = 0; h <= COUNT + 1; ++h) {
      if (s.Contains(h)) in.push_back(h);
    }
    return in;
  };
  auto listed = [](const CVXSelection& s) {
    // Sorted because the list keeps the order of adding, while the walk over Contains yields
    // handle order. Unit 7, for example, moves to the back when it joins again.
    Handles sorted = s.GetHandles();
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  };
  EXPECT_EQ(members(selection), listed(selection));
  selection.RemoveHandle(7);
  EXPECT_FALSE(selection.Contains(7));
  selection.Add(7);
  EXPECT_EQ(selection.GetHandles().back(), 7);
  Kill(12);
  selection.RemoveHandle(12);  // vanished: the rest is selected anew
  EXPECT_EQ(members(selection), listed(selection));
  // Unit 7 left and came back, unit 12 is gone for good: 40 - 1 = 39.
  EXPECT_EQ(selection.Count(), COUNT - 1);

  CVXSelection copy(&players[0]);
  // Gives the copy a member of its own first, so that Assign has to replace existing bits and not
  // just fill empty ones.
  copy.Add(1);
  copy.Assign(selection);
  EXPECT_EQ(members(copy), listed(selection));
  Building(50);
  copy.Add(50);  // a building does not join units
  const Bytes bytes = PersistSave([&](CVXPersistStream& s) { copy.Persist(s); });
  CVXSelection loaded(&players[0]);
  // The target starts with the handles 1 to 40, unit 12 among them unless Add refuses it for being
  // gone. Loading must replace the members, not add to them.
  for (THandle h = 1; h <= COUNT; ++h) loaded.Add(h);
  ASSERT_EQ(PersistLoad(bytes, [&](CVXPersistStream& s) { loaded.Persist(s); }), nullptr);
  EXPECT_EQ(members(loaded), listed(selection));

  selection.Clear();
  EXPECT_EQ(members(selection), Handles{});
  selection.Add(5);
  EXPECT_EQ(members(selection), Handles{5});
}

TEST_F(SelectionTest, PersistRoundTripsByteForByte) {
  Unit(3);
  Put(8, SELECTION_UNITS, SELECTION_KIND_UNIT, archer);
  // This selection belongs to player 1 while both units belong to player 0, so they are foreign to
  // it: the first one stands alone and the second is refused.
  CVXSelection selection(&players[1]);
  selection.Add(3);
  selection.Add(8);
  // Own objects of player 0 seen by player 1: looked at, not commanded.
  ASSERT_EQ(selection.GetHandles(), Handles{3});
  players[0].SetDiplomacy(players[1], RELATION_SHARE_CONTROL);
  // Checks unit 3 again under the new grant, which turns control to 1. Unit 8 can join only after
  // that, since nothing joins a foreign object.
  selection.Rebuild();
  selection.Add(8);
  const Bytes bytes = PersistSave([&](CVXPersistStream& s) { selection.Persist(s); });
  // count, two handles, type, kind, control, id, class count, two names.
  EXPECT_EQ(bytes.size(), 4u + 2 * 2 + 4 * 4 + 4 + (4 + 6) + (4 + 6));
  // count 2, handles 3 and 8, type 3, kind 3, control 1, id 1, two classes
  // "Knight" and "Archer", each after its length.
  EXPECT_EQ(PersistHex(bytes),
            "020000000300080003000000030000000100000001000000"
            "02000000060000004b6e6967687406000000417263686572");

  CVXSelection back;
  ASSERT_EQ(PersistLoad(bytes, [&](CVXPersistStream& s) { back.Persist(s); }), nullptr);
  EXPECT_EQ(back.GetHandles(), (Handles{3, 8}));
  EXPECT_EQ(back.GetPlayer(), &players[1]);
  EXPECT_EQ(back.GetClasses(), (std::vector<const CVXScriptClass*>{knight, archer}));
  EXPECT_EQ(back.kind, SELECTION_KIND_UNITS);
  EXPECT_EQ(PersistSave([&](CVXPersistStream& s) { back.Persist(s); }), bytes);

  // A class the registry does not know (a mod took it out) is skipped.
  Bytes renamed = bytes;
  // Turns the stored "Archer" into "Archex" without changing its length, so the rest of the stream
  // still reads correctly. Only the class is lost, both handles stay.
  renamed.back() = 'x';
  CVXSelection mended;
  ASSERT_EQ(PersistLoad(renamed, [&](CVXPersistStream& s) { mended.Persist(s); }), nullptr);
  EXPECT_EQ(mended.GetClasses(), std::vector<const CVXScriptClass*>{knight});
  EXPECT_EQ(mended.GetHandles(), (Handles{3, 8}));
}

TEST_F(SelectionTest, PersistRefusesOrMendsBadStreams) {
  Unit(3);
  Unit(4);
  CVXSelection selection(&players[0]);
  selection.Add(3);
  selection.Add(4);
  const Bytes good = PersistSave([&](CVXPersistStream& s) { selection.Persist(s); });
  // Layout: count at 0, handles at 4 and 6, type 8, kind 12, control 16, id 20.
  auto with = [&](std::size_t at, u8 value) {
    // Works on a copy, so each case differs from the good stream in one byte.
    Bytes b = good;
    b[at] = value;
    return b;
  };
  struct Case {
    const char* name;
    Bytes bytes;
    TErrorId want;
    Handles handles;
  };
  // The numbers are little-endian. A 0x40 at offset 3 makes the count 0x40000002, far more than
  // the stream holds, and 0xFF at offset 20 makes the id 255, not -1. Writing 3 at offset 6 turns
  // handle 4 into a second 3, which loading drops.
  const Case cases[] = {
      {"player 16", with(20, 16), ERR_INVALIDFORMAT, {3, 4}},
      {"player 255", with(20, 0xFF), ERR_INVALIDFORMAT, {3, 4}},
      {"handle count beyond the stream", with(3, 0x40), ERR_READFAIL, {}},
      {"a handle twice", with(6, 3), nullptr, {3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CVXSelection back;
    EXPECT_EQ(PersistLoad(c.bytes, [&](CVXPersistStream& s) { back.Persist(s); }), c.want);
    // The handles are compared only after an accepted load. For a refused stream the error alone
    // is checked.
    if (!c.want) {
      EXPECT_EQ(back.GetHandles(), c.handles);
    }
  }
  Bytes none = good;
  // With all four bytes set the id is -1, which means no player and is accepted. The target starts
  // with player 1, so the null found afterwards comes from the stream.
  for (std::size_t i = 20; i < 24; ++i) none[i] = 0xFF;
  CVXSelection back(&players[1]);
  ASSERT_EQ(PersistLoad(none, [&](CVXPersistStream& s) { back.Persist(s); }), nullptr);
  EXPECT_EQ(back.GetPlayer(), nullptr);
}

TEST_F(SelectionTest, WithoutGameObjectsAnyExistingHandleIsAUnit) {
  // Withdraws the service that classifies objects, so the handle table alone decides: 1 and 2 are
  // claimed, 40 is not. The building counts as a unit too, and with nobody to name a script class
  // the class list stays empty. The later reset in TearDown does nothing on an empty optional.
  objectsScope.reset();
  Unit(1);
  Building(2);
  CVXSelection selection(&players[0]);
  for (THandle h : {1, 2, 40}) selection.Add(h);
  EXPECT_EQ(selection.GetHandles(), (Handles{1, 2}));
  EXPECT_EQ(selection.kind, SELECTION_KIND_UNITS);
  EXPECT_TRUE(selection.GetClasses().empty());
}

TEST_F(SelectionTest, ControlGroupsFillTheSelection) {
  for (THandle h : {1, 2, 3}) Unit(h);
  CVXPlayer& player = players[0];
  player.selection.Add(1);
  player.GetControlGroup(4)->Add(2);
  player.GetControlGroup(4)->Add(3);
  struct Case {
    const char* name;
    i32 number;
    bool add;
    Handles want;
  };
  // Each case starts from {1} and group 4 holds {2, 3}. Replacing by the empty group 0 clears the
  // selection, while 10 is no group and leaves it as it was.
  const Case cases[] = {
      {"replace", 4, false, {2, 3}},
      {"add", 4, true, {1, 2, 3}},
      {"an empty group replaces with nothing", 0, false, {}},
      {"a number past the groups", 10, true, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    player.selection.Clear();
    player.selection.Add(1);
    player.SelectControlGroup(c.number, c.add);
    EXPECT_EQ(player.selection.GetHandles(), c.want);
  }
  // The valid numbers run from 0 to CONTROL_GROUP_COUNT - 1, and both neighbours of that range
  // give null.
  EXPECT_EQ(player.GetControlGroup(-1), nullptr);
  EXPECT_EQ(player.GetControlGroup(CONTROL_GROUP_COUNT), nullptr);
  // A reset keeps only what still exists.
  Kill(2);
  // Init does not empty the groups but checks their handles again, so unit 3 survives the reset
  // and the killed unit 2 does not.
  player.Init(0);
  EXPECT_EQ(player.GetControlGroup(4)->GetHandles(), Handles{3});
}

}  // namespace
