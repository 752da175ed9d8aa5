// The ambient controller over a small map and a map view: the land in view
// sorted into forest, plains and sea, the nearest sound-giving object with
// its class's names (or those reached through two links for "*"), and what
// each layer plays or stops, recorded by a stand-in sound manager.

#include "game/sound/CVXAmbientSound.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXClassRegistry.h"
#include "engine/core/GameTimers.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/world/CDecorGrid.h"
#include "engine/world/CVXExploration.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/TerrainGrids.h"
#include "tests/support/SeamScopes.h"
#include "zovm/base/Random.h"

namespace {

// The sound manager's side: a channel table of kinds and what was played or
// stopped, one line each.
struct TAmbientRecorder final : IVXAmbientOutput {
  // Kinds 2 and 8 each occur twice, so a test can tell which one is taken: the last 2 is at index
  // 3 and the last 8 at index 4.
  std::vector<i32> kinds{6, 2, 8, 2, 8, 1};
  // The lines keep the order of the calls, so comparing the whole list also catches extra, missing
  // or swapped ones.
  std::vector<std::string> calls;
  u32 ChannelSlots() override { return static_cast<u32>(kinds.size()); }
  i32 ChannelKind(u32 index) override { return kinds[index]; }
  void Play(const char* name, u16 priority, u16 kind) override {
    calls.push_back("play " + std::string(name) + " " + std::to_string(priority) + " " + std::to_string(kind));
  }
  void StopChannel(u32 index) override { calls.push_back("stop " + std::to_string(index)); }
};

// Links by table: an object leads to the object recorded for it.
struct TAmbientLinkTable final : IVXAmbientLinks {
  std::map<CVXMapObj*, CVXMapObj*> next;
  CVXMapObj* Link(CVXMapObj& object) override {
    const auto it = next.find(&object);
    // An object without an entry leads nowhere, which lets a test break a chain simply by leaving
    // a link out.
    return it == next.end() ? nullptr : it->second;
  }
};

// A generator that answers the numbers it is given, in turn.
class TAmbientDraws final : public CRandom {
 public:
  // With the single default value every draw is 10; a test that needs other draws sets its own
  // list before it activates the controller.
  std::vector<i32> values{10};
  size_t at = 0;
  void Seed(u32) override {}
  // The asked range is ignored and the list starts over at its end: with {49, 50, 99, 0} the fifth
  // draw is 49 again.
  i32 Range(i32, i32) override { return values[at++ % values.size()]; }
};

// The view (0, 0)-(1023, 767) samples the map from (192, 192) in 64-unit
// steps, ten samples a row.
TPoint AmbientSample(i32 k) { return {192 + 64 * (k % 10), 192 + 64 * (k / 10)}; }

// Builds a small world anew for each test: class registry, timers, script classes, map and view,
// with the globals pointing at objects owned here. Some tests also call TearDown and SetUp
// themselves between the cases of a table, so the two must undo each other fully and stand being
// run many times on one fixture.
class AmbientSoundTest : public ::testing::Test {
 public:
  void SetUp() override {
    HandleTableReset();
    const TClassRegistrar registrars[] = {&RegisterWorldClasses};
    CreateClassRegistry(registrars);
    timers = std::make_unique<CGameTimers>(&checksum);
    g_GameTimers = timers.get();
    classes = std::make_unique<CVXSCRegistry>();
    g_SCRegistry = classes.get();
    // Harbour and Mill have names of their own, Quay only stars that send the controller on
    // through the links, and Shed none at all.
    AddClass("Harbour", "AmbientHarbour", "SoundHarbour");
    AddClass("Mill", "AmbientMill", "SoundMill");
    AddClass("Quay", "*", "*");
    AddClass("Shed", nullptr, nullptr);
    map = std::make_unique<CVXMap>(4096);
    g_CurrentMap = map.get();
    view = std::make_unique<CVXVisibleManager>();
    view->SetScrollBounds(TRect{});
    view->SetViewRect({0, 0, 1023, 767});
    // The recorder and the link table live as long as the fixture, so entries from an earlier case
    // in the same test would still be there if they were not cleared.
    output.impl.calls.clear();
    links.impl.next.clear();
    // The table of forest types is global, so it is saved before it is changed and put back in
    // TearDown; only type 1 counts as forest in these tests.
    savedForest = g_DecorTypes.forest;
    g_DecorTypes.forest.fill(0);
    g_DecorTypes.forest[1] = 1;
  }
  void TearDown() override {
    // The controller goes first because an active one still calls the sound output when it is
    // deleted, and because it works on the view and map that go after it.
    ambient.reset();
    g_DecorTypes.forest = savedForest;
    view.reset();
    // Each global is cleared before the object it points at is deleted, so it never points at one
    // already gone.
    g_CurrentMap = nullptr;
    map.reset();
    g_SCRegistry = nullptr;
    classes.reset();
    g_GameTimers = nullptr;
    timers.reset();
    DestroyClassRegistry();
    HandleTableReset();
  }

  void AddClass(const char* name, const char* sound1, const char* sound2) {
    auto c = std::make_unique<CVXScriptClass>();
    c->name = name;
    // A null name leaves the class's field as it was made, which is how Shed comes to have no
    // names.
    if (sound1) c->ambientSound1 = sound1;
    if (sound2) c->ambientSound2 = sound2;
    classes->AddClass(std::move(c));
  }
  CVXMapObj* Place(const char* className, TPoint pos, u32 flags = AMBIENT_OBJECT_FLAG) {
    CVXMapObj* object = nullptr;
    EXPECT_EQ(classes->Instantiate(className, &object), nullptr);
    // The flags are added to those the class gave the object. Passing 0 leaves out the ambient
    // flag, for objects that serve only as links or must be passed over.
    object->dwFlags |= flags;
    object->SetPosition(pos, false, false);
    return object;
  }
  // Water at the first samples, forest decorations at those from 50 on.
  void Land(i32 water, i32 forest) {
    for (i32 k = 0; k < water; ++k) {
      const TPoint p = AmbientSample(k);
      // Terrain is set by cell, 64 map units to a side. Sample 12 lies at (320, 256), which is
      // cell (5, 4).
      map->GetTerrain().SetType(static_cast<u32>(p.x / 64), static_cast<u32>(p.y / 64), AMBIENT_WATER_TERRAIN);
    }
    for (i32 k = 50; k < 50 + forest; ++k) {
      const TPoint p = AmbientSample(k);
      // The value is 0x701, whose low byte 1 is the one type SetUp marks as forest. Starting at
      // sample 50 keeps the forest clear of the water, which takes at most 40 samples in these
      // tests.
      map->GetDecorGrid().Set(p.x, p.y, (7u << 8) | 1u);
    }
  }
  void Fill(const TRect& area, u32 type) {
    // Both edges are included, so an area from 0 to 1600 covers 26 cells each way.
    for (i32 y = area.top; y <= area.bottom; y += 64) {
      for (i32 x = area.left; x <= area.right; x += 64) {
        map->GetTerrain().SetType(static_cast<u32>(x / 64), static_cast<u32>(y / 64), type);
      }
    }
  }
  // The map rectangle the controller samples for a view.
  static TRect Sampled(const TRect& screen) {
    TRect r = CVXVisibleManager::ScreenRectToMapRect(screen.left, screen.top, screen.right, screen.bottom);
    // Negative amounts draw each side in by 192 units, which is why the samples of a view at the
    // origin start at (192, 192).
    r.Inflate(-192, -192, -192, -192);
    return r;
  }
  CVXAmbientSound& Make(const char* suffix = "spring") {
    // A test that already has a controller resets it first, since this assignment builds the new
    // one while the old one still exists.
    ambient = std::make_unique<CVXAmbientSound>(&draws);
    // The suffix is appended to each sound's name: the sea's ambient sound with "spring" is
    // recorded as AmbientSeaspring.
    ambient->SetSuffix(suffix);
    return *ambient;
  }
  std::vector<std::string>& Calls() { return output.impl.calls; }

  // The timers are given this value's address, so it is declared before them and outlives them.
  u32 checksum = 0;
  std::unique_ptr<CGameTimers> timers;
  std::unique_ptr<CVXSCRegistry> classes;
  std::unique_ptr<CVXMap> map;
  std::unique_ptr<CVXVisibleManager> view;
  std::array<u8, 256> savedForest{};
  TAmbientDraws draws;
  TServiceScope<IVXAmbientOutput, TAmbientRecorder> output{g_AmbientOutput};
  TServiceScope<IVXAmbientLinks, TAmbientLinkTable> links{g_AmbientLinks};
  // Declared last, and so destroyed first among the members, while the draws and the recorder it
  // uses still exist.
  std::unique_ptr<CVXAmbientSound> ambient;
};

TEST_F(AmbientSoundTest, StartsInactiveWithTheLastChannelOfEachLayersKind) {
  CVXAmbientSound& a = Make();
  EXPECT_FALSE(a.IsActive());
  EXPECT_EQ(a.GetAmbientClass(), AMBIENT_CLASS_NONE);
  EXPECT_EQ(a.GetSoundClass(), AMBIENT_CLASS_NONE);
  // Kind 2 belongs to the ambient layer and kind 8 to the sound layer; of the two channels with
  // each kind the later index is kept.
  EXPECT_EQ(a.GetAmbientChannel(), 3);
  EXPECT_EQ(a.GetSoundChannel(), 4);
  EXPECT_EQ(g_AmbientSound, &a);
  // Nothing plays, and an inactive controller stops nothing when it goes.
  ambient.reset();
  EXPECT_EQ(g_AmbientSound, nullptr);
  EXPECT_TRUE(Calls().empty());

  // Neither 2 nor 8 is in this table, so both layers end up without a channel.
  output.impl.kinds = {1, 6};
  CVXAmbientSound& none = Make();
  EXPECT_EQ(none.GetAmbientChannel(), AMBIENT_NO_CHANNEL);
  EXPECT_EQ(none.GetSoundChannel(), AMBIENT_NO_CHANNEL);
}

// The land in view decides both layers; the first draw (10) takes the
// ambient sound from the loop's class.
TEST_F(AmbientSoundTest, LandInViewGivesTheLayersTheirClasses) {
  struct TCase {
    const char* name;
    i32 water, forest;
    bool explored;
    i32 ambientClass, soundClass;
    std::vector<std::string> calls;
  };
  // The classes read 0 for forest, 1 for plains, 2 for sea and -1 for none. With 20 water samples,
  // 5 of forest make the sound class forest and 3 make it plains, yet both rows play SoundSea,
  // because the draw of 10 picks the ambient class.
  const TCase cases[] = {
      {"unexplored", 40, 0, false, -1, -1, {}},
      {"31 water", 31, 20, true, 2, 2, {"play AmbientSeaspring 700 2", "play SoundSeaspring 800 8"}},
      {"20 water, 5 forest", 20, 5, true, 2, 0, {"play AmbientSeaspring 700 2", "play SoundSeaspring 800 8"}},
      {"20 water, 3 forest", 20, 3, true, 2, 1, {"play AmbientSeaspring 700 2", "play SoundSeaspring 800 8"}},
      {"10 forest, 12 water", 12, 10, true, 0, 0, {"play AmbientForestspring 700 2", "play SoundForestspring 800 8"}},
      {"16 water, 16 forest", 16, 16, true, 0, 0, {"play AmbientForestspring 700 2", "play SoundForestspring 800 8"}},
      {"15 water, 5 forest", 15, 5, true, 0, 1, {"play AmbientForestspring 700 2", "play SoundForestspring 800 8"}},
      {"plain", 2, 4, true, 1, 1, {"play AmbientPlainsspring 700 2", "play SoundPlainsspring 800 8"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The framework has already run SetUp once, so each case first takes down the world before it;
    // the framework's own TearDown then removes the last one.
    TearDown();
    SetUp();
    Land(c.water, c.forest);
    if (c.explored) map->GetExploration().ExploreAll();
    CVXAmbientSound& a = Make();
    // Activating classifies the land in view and starts both layers, so the land and the
    // exploration must be in place by now.
    a.Activate();
    EXPECT_TRUE(a.IsActive());
    EXPECT_EQ(a.GetAmbientClass(), c.ambientClass);
    EXPECT_EQ(a.GetSoundClass(), c.soundClass);
    EXPECT_EQ(Calls(), c.calls);
    // The counts are compared only for explored land, since hidden samples are counted apart.
    if (c.explored) {
      EXPECT_EQ(a.GetCounts().water, c.water);
      EXPECT_EQ(a.GetCounts().forest, c.forest);
      EXPECT_EQ(a.GetCounts().hidden, 0);
    }
  }
}

TEST_F(AmbientSoundTest, MostlyHiddenLandSilencesBothLayers) {
  // The first view explored and watery; the second hidden but for a corner.
  Fill({0, 0, 1600, 1600}, AMBIENT_WATER_TERRAIN);
  // The circle ends at x = 600 + 1100 = 1700, so it takes in the first view's samples without
  // reaching the second view.
  map->GetExploration().ExploreCircleExact(600, 600, 1100, 1);
  const TRect far = Sampled({2048, 0, 3071, 767});
  // A small circle at the corner of the sampled rectangle leaves a few samples of the second view
  // explored.
  map->GetExploration().ExploreCircleExact(far.left, far.top, 150, 1);
  CVXAmbientSound& a = Make();
  a.Activate();
  EXPECT_EQ(a.GetAmbientClass(), AMBIENT_CLASS_SEA);
  Calls().clear();
  view->SetViewRect({2048, 0, 3071, 767});
  // More than three quarters of the samples must be hidden, while the bound below makes sure that
  // not all are; the silence thus comes from the share of hidden land and not from a view that is
  // wholly dark.
  EXPECT_GT(a.GetCounts().hidden, 3 * a.GetCounts().cells / 4);
  EXPECT_LT(a.GetCounts().hidden, 110);
  EXPECT_EQ(a.GetAmbientClass(), AMBIENT_CLASS_NONE);
  EXPECT_EQ(a.GetSoundClass(), AMBIENT_CLASS_NONE);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"stop 3", "stop 4"}));
  // Deleting an active controller stops both layers.
  Calls().clear();
  ambient.reset();
  EXPECT_EQ(Calls(), (std::vector<std::string>{"stop 3", "stop 4"}));
}

TEST_F(AmbientSoundTest, TheSoundDrawPicksEitherClassOfTheAmbientColumn) {
  Land(20, 5);
  map->GetExploration().ExploreAll();
  // Activating uses up the first draw. Draws under 50 take the ambient class, here sea, and those
  // from 50 on the sound class, here forest, so 49, 50, 99 and 0 give sea, forest, forest, sea and
  // cover both sides of the limit.
  draws.values = {49, 50, 99, 0};
  CVXAmbientSound& a = Make("winter");
  a.Activate();
  a.PlayAmbientSound();
  a.PlayAmbientSound();
  a.PlayAmbientSound();
  // The ambient layer has no choice to make: it plays the sea again, whatever the draws before it
  // were.
  a.PlayAmbient();
  EXPECT_EQ(Calls(), (std::vector<std::string>{"play AmbientSeawinter 700 2", "play SoundSeawinter 800 8",
                                               "play SoundForestwinter 800 8", "play SoundForestwinter 800 8",
                                               "play SoundSeawinter 800 8", "play AmbientSeawinter 700 2"}));
}

// Sound-giving objects override the land: the nearest visible one to the
// sampled rectangle's centre (512, 542) with names of its own, or with those
// of the object two links on when its own begin with "*".
TEST_F(AmbientSoundTest, TheNearestSoundGivingObjectInViewWins) {
  struct TCase {
    const char* name;
    // The objects are placed by a callback because the map they go on is built anew for each case.
    std::function<void(AmbientSoundTest&)> place;
    std::vector<std::string> calls;
  };
  const TCase cases[] = {
      {"own names", [](AmbientSoundTest& t) { t.Place("Harbour", {600, 600}); },
       {"play AmbientHarbourautumn 700 2", "play SoundHarbourautumn 800 8"}},
      {"the nearer of two",
       [](AmbientSoundTest& t) {
         t.Place("Harbour", {300, 300});
         // Measured from (512, 542), the Mill is off by (8, 18) and the Harbour by (212, 242), so
         // the squared distances are 388 against 103508. The nearer is placed second, so being
         // first in line is not enough to win.
         t.Place("Mill", {520, 560});
       },
       {"play AmbientMillautumn 700 2", "play SoundMillautumn 800 8"}},
      {"without the flag", [](AmbientSoundTest& t) { t.Place("Harbour", {600, 600}, 0); },
       {"play AmbientSeaautumn 700 2", "play SoundSeaautumn 800 8"}},
      {"outside the sampled rectangle", [](AmbientSoundTest& t) { t.Place("Harbour", {100, 600}); },
       {"play AmbientSeaautumn 700 2", "play SoundSeaautumn 800 8"}},
      {"a star through two links",
       [](AmbientSoundTest& t) {
         CVXMapObj* quay = t.Place("Quay", {520, 560});
         CVXMapObj* shed = t.Place("Shed", {3000, 3000}, 0);
         CVXMapObj* hall = t.Place("Harbour", {3100, 3000}, 0);
         // The Shed in the middle has no names and is only passed through; the names come from the
         // Harbour behind it. Neither carries the ambient flag, so they count only as links.
         t.links.impl.next = {{quay, shed}, {shed, hall}};
       },
       {"play AmbientHarbourautumn 700 2", "play SoundHarbourautumn 800 8"}},
      {"a star whose second link is missing",
       [](AmbientSoundTest& t) {
         CVXMapObj* quay = t.Place("Quay", {520, 560});
         // The Harbour has names, but it is only one link away; since nothing is linked to it, the
         // controller falls back on the land.
         t.links.impl.next = {{quay, t.Place("Harbour", {3000, 3000}, 0)}};
       },
       {"play AmbientSeaautumn 700 2", "play SoundSeaautumn 800 8"}},
      {"a star that leads to a star",
       [](AmbientSoundTest& t) {
         CVXMapObj* quay = t.Place("Quay", {520, 560});
         CVXMapObj* other = t.Place("Quay", {3000, 3000}, 0);
         // The second link leads back to the same object, so there is one, but its names are stars
         // too and are not followed further.
         t.links.impl.next = {{quay, other}, {other, other}};
       },
       {"play AmbientSeaautumn 700 2", "play SoundSeaautumn 800 8"}},
      {"a class without names", [](AmbientSoundTest& t) { t.Place("Shed", {520, 560}); },
       {"play AmbientSeaautumn 700 2", "play SoundSeaautumn 800 8"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    // With 31 water samples the land alone gives the sea in both layers, so a case that plays the
    // sea shows that its object was passed over.
    Land(31, 0);
    map->GetExploration().ExploreAll();
    // The objects must stand before the controller is activated, because the list of calls is
    // checked right after that first look.
    c.place(*this);
    Make("autumn").Activate();
    EXPECT_EQ(Calls(), c.calls);
  }
}

TEST_F(AmbientSoundTest, OnlyChangesStartSounds) {
  Fill({0, 0, 1600, 1600}, AMBIENT_WATER_TERRAIN);
  map->GetExploration().ExploreAll();
  CVXAmbientSound& a = Make();
  a.Activate();
  Calls().clear();
  // Moves within the sea, and the same place again, start nothing.
  view->SetViewRect({64, 32, 1087, 799});
  view->SetViewRect({64, 32, 1087, 799});
  // The view has not moved since the last call, so telling the controller directly must not start
  // anything either.
  a.OnViewMoved(64, 32);
  EXPECT_TRUE(Calls().empty());
  // A second activation changes nothing.
  a.Activate();
  EXPECT_TRUE(Calls().empty());
  // Onto plain land both layers change.
  const TRect plain{2048, 2048, 3071, 2815};
  view->SetViewRect(plain);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"play AmbientPlainsspring 700 2", "play SoundPlainsspring 800 8"}));
  // An object coming into view changes both; another object's class again.
  Calls().clear();
  const TPoint centre = Sampled(plain).GetCenter();
  Place("Harbour", {centre.x + 80, centre.y + 80});
  // Placing an object does not make the controller look again, so the view is moved by 4 units,
  // and back after the Mill is placed.
  view->SetViewRect({2052, 2048, 3075, 2815});
  // At 10 units from the centre on each axis the Mill is nearer than the Harbour at 80, so it
  // takes over while the Harbour is still in view.
  Place("Mill", {centre.x + 10, centre.y + 10});
  view->SetViewRect(plain);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"play AmbientHarbourspring 700 2", "play SoundHarbourspring 800 8",
                                               "play AmbientMillspring 700 2", "play SoundMillspring 800 8"}));
}

TEST_F(AmbientSoundTest, AnInactiveControllerClassifiesButPlaysNothing) {
  Land(31, 0);
  map->GetExploration().ExploreAll();
  CVXAmbientSound& a = Make();
  // The classes follow the view even while the controller is inactive, so there is something to
  // play the moment it is activated.
  view->SetViewRect({2048, 2048, 3071, 2815});
  EXPECT_EQ(a.GetAmbientClass(), AMBIENT_CLASS_PLAINS);
  view->SetViewRect({0, 0, 1023, 767});
  EXPECT_EQ(a.GetAmbientClass(), AMBIENT_CLASS_SEA);
  // Asking for the sounds directly does not get round the inactive state; both calls leave the
  // record empty.
  a.PlayAmbient();
  a.PlayAmbientSound();
  EXPECT_TRUE(Calls().empty());
  // Without a view of some width nothing is classified.
  view->SetViewRect({2048, 2048, 2047, 2815});
  // The right edge is one less than the left, which makes the width zero with both edges included.
  // The land there is plain, so sea still being the class shows that the old result was kept.
  EXPECT_EQ(a.GetAmbientClass(), AMBIENT_CLASS_SEA);
}

TEST(AmbientForestFlag, TreesAndBushesMakeAWood) {
  struct TCase {
    const char* name;
    bool forest;
  };
  // The match is on part of the name and minds the case: "Street" counts because "tree" is inside
  // it, while "TREE" does not.
  const TCase cases[] = {{"MapObjects/Trees/Tree.ent.xml", true},   {"MapObjects/Bushes/bush2.ent.xml", true},
                         {"PalmTreeLarge", true},                   {"MapObjects/Rocks/Rock.ent.xml", false},
                         {"TREE", false},                           {"Street", true},
                         {"", false}};
  for (const TCase& c : cases) EXPECT_EQ(IsForestEntityName(c.name), c.forest) << c.name;
  // A null name is accepted and counts as no forest.
  EXPECT_FALSE(IsForestEntityName(nullptr));
}

}  // namespace
