/*
 * Tests where a random map puts each player's village around the stronghold. A request gives map
 * size, teams, assigned sites, peoples and distances; PlaceVillageSites picks a town and a village
 * layout by the people's name, then draws a distance and an angle until the village fits. Scripted
 * random numbers make single draws visible and countable, while seeded ones check the distances
 * and clearances over many runs. Layout choice and the reading of the settings are also tested
 * apart, and a hash pins one full placement.
 */
#include "game/randommap/VillageSites.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/game/randommap/TemplateFixtures.h"
#include "zovm/base/CObject.h"
#include "zovm/base/Random.h"
#include "zovm/file/CHashIni.h"

namespace {

using template_fixtures::CScriptedRandom;

// One town and one village layout per people, 400 x 300 and 200 x 160.
std::vector<TLayoutFootprint> PeopleLayouts() {
  // People p has its town at index 2p and its village at 2p + 1, so index 1 is the Gaul village
  // and the last entry the Iberian one. The tests below rely on this order.
  std::vector<TLayoutFootprint> layouts;
  for (const char* people : {"Gaul", "Rome", "Carthage", "Iberia"}) {
    layouts.push_back({std::string(people) + " Town 1", 400, 300, {{-100, -50}, {120, 80}}});
    layouts.push_back({std::string(people) + " Village 1", 200, 160, {{0, 0}}});
  }
  return layouts;
}

// A request with one player in slot 0, whose assignment 0 points at the one site in the list. The
// settings mean a base distance of 1500 with up to 127 units added.
TVillageRequest OneSlot(i32 side, TTemplatePoint site, u8 people = 0) {
  TVillageRequest r;
  r.mapWidth = r.mapHeight = side;
  r.teams = {1};
  r.assignment = {0};
  r.strongholdSites = {site};
  r.races[0] = people;
  r.settings = {1500, 128};
  return r;
}

TEST(VillageSites, FirstTryLiesBaseToBasePlusAddAway) {
  // Draws: town layout, village layout, distance, angle.
  struct {
    // The angle is drawn in hundredths of a radian and the offsets are cut towards zero. For extra
    // 60 and angle 471 the distance is 1560: 1560 * cos(4.71) is about -3.7 and becomes -3, 1560 *
    // sin(4.71) is about -1559.99 and becomes -1559.
    i32 extra, angle, dx, dy;
  } const cases[] = {{0, 0, 1500, 0}, {127, 0, 1627, 0}, {0, 157, 1, 1499}, {127, 314, -1626, 2}, {60, 471, -3, -1559}};
  for (const auto& c : cases) {
    CScriptedRandom random({0, 0, c.extra, c.angle});
    TVillageSites out;
    ASSERT_EQ(PlaceVillageSites(OneSlot(16384, {8192, 8192}), PeopleLayouts(), random, out), nullptr);
    // Two draws for the layouts and two for the place, so the first try was accepted.
    EXPECT_EQ(random.draws, 4u) << c.angle;
    EXPECT_EQ(out.slots[0].village.x - 8192, c.dx) << c.angle;
    EXPECT_EQ(out.slots[0].village.y - 8192, c.dy) << c.angle;
  }
  // Seeded: every first try falls 1500 to 1627 units off.
  for (u32 seed = 1; seed <= 200; ++seed) {
    CLcgRandom random;
    random.Seed(seed);
    TVillageSites out;
    ASSERT_EQ(PlaceVillageSites(OneSlot(16384, {8192, 8192}), PeopleLayouts(), random, out), nullptr);
    const double d = std::hypot(out.slots[0].village.x - 8192.0, out.slots[0].village.y - 8192.0);
    // Cutting the offsets to whole units can shorten the distance, so the lower limit is 1499 and
    // not 1500.
    EXPECT_GE(d, 1499.0) << seed;
    EXPECT_LE(d, 1627.0) << seed;
  }
}

// The first try puts the village near x = 900 - 1500 = -600, outside the map, so it must be
// dropped and drawn again. More than four draws prove that this happened, and the rectangle check
// covers the layout's extent as well as its centre.
TEST(VillageSites, StrongholdNearTheEdgeGetsItsVillageInward) {
  // Inner rectangle of an 8192 map: 512 .. 7680. Angle 314 points west, off it.
  CScriptedRandom random({0, 0, 0, 314});
  TVillageSites out;
  ASSERT_EQ(PlaceVillageSites(OneSlot(8192, {900, 4000}), PeopleLayouts(), random, out), nullptr);
  EXPECT_GT(random.draws, 4u);
  const TRect rect = LayoutRect(PeopleLayouts()[1], out.slots[0].village);
  EXPECT_GE(rect.left, 512);
  EXPECT_GT(out.slots[0].village.x, 900);
}

// Three strongholds stand only about 2050 units from each other, so villages 1500 units out
// compete for room. Slots with team -1 are empty, but team 0 is a player like the others. Each
// slot finds its stronghold through its assignment: slot 0 has 2 and so gets (12000, 12000).
TEST(VillageSites, SlotsPeoplesAndClearances) {
  const std::vector<TLayoutFootprint> layouts = PeopleLayouts();
  TVillageRequest r;
  r.mapWidth = r.mapHeight = 16384;
  r.teams = {1, -1, 2, 0, -1, 1};
  r.assignment = {2, -1, 0, 3, -1, 1};
  r.strongholdSites = {{4000, 4000}, {6000, 4600}, {12000, 12000}, {4500, 6000}};
  const u8 races[] = {2, 0, 2, 1, 0, 3};
  std::copy(std::begin(races), std::end(races), r.races);
  r.settings = {1500, 128};
  for (u32 seed = 1; seed <= 50; ++seed) {
    CLcgRandom random;
    random.Seed(seed);
    TVillageSites out;
    ASSERT_EQ(PlaceVillageSites(r, layouts, random, out), nullptr) << seed;
    const i32 slotOf[] = {0, -1, 2, 3, -1, 5, -1, -1};
    for (i32 s = 0; s < 8; ++s) EXPECT_EQ(out.slots[s].slot, slotOf[s]);
    EXPECT_EQ(out.slots[3].stronghold, (TPoint{4500, 6000}));
    // Strongholds are listed by slot, not by site number: slot 0 comes before slot 2, though its
    // site is the later one. People 0 has none, because the two slots that carry it are empty.
    EXPECT_EQ(out.strongholdsByPeople[2], (std::vector<TPoint>{{12000, 12000}, {4000, 4000}}));
    EXPECT_EQ(out.strongholdsByPeople[0].size(), 0u);
    EXPECT_EQ(out.strongholdsByPeople[3], (std::vector<TPoint>{{6000, 4600}}));
    EXPECT_EQ(layouts[static_cast<size_t>(out.slots[3].villageLayout)].name, "Rome Village 1");
    for (i32 a = 0; a < 8; ++a) {
      // Empty slots must be skipped before their layout index is used on the list.
      if (out.slots[a].slot < 0) continue;
      const TRect va = LayoutRect(layouts[static_cast<size_t>(out.slots[a].villageLayout)], out.slots[a].village);
      for (i32 b = 0; b < 8; ++b) {
        if (b == a || out.slots[b].slot < 0) continue;
        const TRect sb = LayoutRect(layouts[static_cast<size_t>(out.slots[b].strongholdLayout)], out.slots[b].stronghold);
        // Two rectangles are far enough apart when the gap on at least one axis exceeds the
        // margin. The margin is 256 units between a village and another player's stronghold, and
        // 128 between two villages. A village's own stronghold is not compared.
        EXPECT_TRUE(va.right < sb.left - 256 || va.left > sb.right + 256 || va.bottom < sb.top - 256 ||
                    va.top > sb.bottom + 256)
            << seed << ": village " << a << " by stronghold " << b;
        const TRect vb = LayoutRect(layouts[static_cast<size_t>(out.slots[b].villageLayout)], out.slots[b].village);
        EXPECT_TRUE(va.right < vb.left - 128 || va.left > vb.right + 128 || va.bottom < vb.top - 128 ||
                    va.top > vb.bottom + 128)
            << seed << ": villages " << a << ", " << b;
      }
    }
  }
}

// The number of draws shows how far the placement got before it failed. Bad people or a missing
// site are found before the first draw. Without an Iberian village layout one draw is spent on the
// town. When no place fits, two layout draws are followed by two draws for each permitted try.
TEST(VillageSites, FailuresNameTheSlot) {
  std::vector<TLayoutFootprint> noIberianVillage = PeopleLayouts();
  noIberianVillage.pop_back();
  struct TCase {
    const char* what;
    TVillageRequest request;
    std::vector<TLayoutFootprint> layouts;
    TErrorId error;
    u32 draws;
  };
  TVillageRequest tooFar = OneSlot(8192, {4096, 4096});
  // From the middle of an 8192 map a distance of 20000 leads outside whatever the angle, so the
  // tries must run out.
  tooFar.settings.baseVillageDist = 20000;
  TVillageRequest badPeople = OneSlot(8192, {4096, 4096}, 4);
  TVillageRequest noSite = OneSlot(8192, {4096, 4096});
  noSite.assignment = {1};
  TVillageRequest iberian = OneSlot(8192, {4096, 4096}, 3);
  TVillageRequest overflow = OneSlot(8192, {4096, 4096});
  // The lowest 32-bit value, written as a subtraction because 2147483648 does not fit an int. This
  // request is refused before anything is drawn and is tested on its own, without looking at the
  // failed slot.
  overflow.settings.villageDistAdd = -2147483647 - 1;
  const TCase cases[] = {
      {"no village fits: the tries stop", tooFar, PeopleLayouts(), ERR_NOTFOUND, 2 + 2 * VILLAGE_MAX_TRIES},
      {"people 4", badPeople, PeopleLayouts(), ERR_BADPARAMS, 0},
      {"no site assigned", noSite, PeopleLayouts(), ERR_BADPARAMS, 0},
      {"no village layout", iberian, noIberianVillage, ERR_NOTFOUND, 1},
  };
  {
    CScriptedRandom random;
    TVillageSites out;
    EXPECT_EQ(PlaceVillageSites(overflow, PeopleLayouts(), random, out), ERR_BADPARAMS);
    EXPECT_EQ(random.draws, 0u);
  }
  for (const TCase& c : cases) {
    TVillageRequest request = c.request;
    // Moves the player from slot 0 to slot 2 behind two empty slots, with assignment and people
    // moved along. A failure that named the count of players or a default of 0 would then not pass
    // as the slot number.
    request.teams = {-1, -1, 0};
    request.assignment.insert(request.assignment.begin(), {-1, -1});
    request.races[2] = request.races[0];
    request.races[0] = 0;
    CScriptedRandom random;
    TVillageSites out;
    EXPECT_EQ(PlaceVillageSites(request, c.layouts, random, out), c.error) << c.what;
    EXPECT_EQ(out.failedSlot, 2) << c.what;
    EXPECT_EQ(random.draws, c.draws) << c.what;
  }
}

TEST(VillageSites, LayoutChoiceByPrefix) {
  std::vector<TLayoutFootprint> layouts;
  // This name is one letter short of the prefix most cases use, so "Gaul Town i" sits at index i +
  // 1. The prefix "Gaul Town 6" matches number 6 and then 60 to 69, which makes answer 1 number 60
  // at index 61.
  layouts.push_back({"Gaul Tow", 10, 10, {}});
  for (i32 i = 0; i < 70; ++i) layouts.push_back({"Gaul Town " + std::to_string(i), 10, 10, {}});
  struct {
    const char* prefix;
    i32 answer;
    i32 index;
    u32 draws;
  } const cases[] = {
      {"Gaul Town", 0, 1, 1},     {"Gaul Town", 63, 64, 1},  {"Gaul Town", 69, 64, 1},  // the first 64 only
      {"Gaul Town 6", 1, 61, 1},  {"Rome Town", 0, -1, 0},   {"Gaul Tow", 0, 0, 1},
  };
  for (const auto& c : cases) {
    CScriptedRandom random({c.answer});
    EXPECT_EQ(PickLayoutByPrefix(layouts, c.prefix, random), c.index) << c.prefix << " " << c.answer;
    EXPECT_EQ(random.draws, c.draws) << c.prefix;
  }
  CScriptedRandom random;
  // Peoples outside 0 to 3 have no name to search by; they give -1 without using up a random
  // number.
  EXPECT_EQ(PickTownLayout(layouts, 4, random), -1);
  EXPECT_EQ(PickVillageLayout(layouts, -1, random), -1);
  EXPECT_EQ(random.draws, 0u);
}

// The base distance is required, and the added one falls back to 128. A value must be a number as
// a whole, so "1x" is refused. The base may be as large as 1048576 and must not be negative, while
// the added distance must be at least 1. A failure names the key at fault; the output is compared
// only on success.
TEST(VillageSites, SettingsReadByName) {
  struct {
    std::vector<std::pair<const char*, const char*>> keys;
    TErrorId error;
    const char* badKey;
    TVillageSettings expected;
  } const cases[] = {
      {{{"pxBaseVillageDist", "1500"}}, nullptr, "", {1500, 128}},
      {{{"pxBaseVillageDist", "900"}, {"pxVillageDistAdd", "64"}}, nullptr, "", {900, 64}},
      {{{"pxVillageDistAdd", "64"}}, ERR_NOTFOUND, "pxBaseVillageDist", {}},
      {{{"pxBaseVillageDist", "far"}}, ERR_INVALIDFORMAT, "pxBaseVillageDist", {}},
      {{{"pxBaseVillageDist", "10"}, {"pxVillageDistAdd", "1x"}}, ERR_INVALIDFORMAT, "pxVillageDistAdd", {}},
      // Distances that would overflow the search are refused.
      {{{"pxBaseVillageDist", "2147483000"}}, ERR_INVALIDFORMAT, "pxBaseVillageDist", {}},
      {{{"pxBaseVillageDist", "-1"}}, ERR_INVALIDFORMAT, "pxBaseVillageDist", {}},
      {{{"pxBaseVillageDist", "0"}, {"pxVillageDistAdd", "0"}}, ERR_INVALIDFORMAT, "pxVillageDistAdd", {}},
      {{{"pxBaseVillageDist", "1048576"}, {"pxVillageDistAdd", "1"}}, nullptr, "", {1048576, 1}},
  };
  for (const auto& c : cases) {
    CHashIni ini(8, 32);
    for (const auto& [key, value] : c.keys) ASSERT_EQ(ini.SetString("RandomMap", key, value), nullptr);
    TVillageSettings out;
    std::string badKey;
    EXPECT_EQ(ReadVillageSettings(ini, out, badKey), c.error) << c.badKey;
    EXPECT_EQ(badKey, c.badKey);
    if (c.error == nullptr) {
      EXPECT_EQ(out.baseVillageDist, c.expected.baseVillageDist);
      EXPECT_EQ(out.villageDistAdd, c.expected.villageDistAdd);
    }
  }
}

// One player of each people near each corner. The hash runs over the whole slot array, so the
// values left in unused slots are pinned too, and the order of the fields matters.
TEST(VillageSites, SeededPlacementIsPinned) {
  TVillageRequest r;
  r.mapWidth = r.mapHeight = 16384;
  r.teams = {1, 2, 1, 2};
  r.assignment = {0, 1, 2, 3};
  r.strongholdSites = {{3000, 3000}, {13000, 3000}, {3000, 13000}, {13000, 13000}};
  const u8 races[] = {0, 1, 2, 3};
  std::copy(std::begin(races), std::end(races), r.races);
  r.settings = {1500, 128};
  CLcgRandom random;
  random.Seed(77);
  TVillageSites out;
  ASSERT_EQ(PlaceVillageSites(r, PeopleLayouts(), random, out), nullptr);
  u32 hash = 2166136261u;
  for (const TPlayerSites& s : out.slots) {
    for (const i32 v : {s.slot, s.strongholdLayout, s.villageLayout, s.village.x, s.village.y}) {
      hash = (hash ^ static_cast<u32>(v)) * 16777619u;
    }
  }
  EXPECT_EQ(hash, 1315128319u);
}

}  // namespace
