/*
 * Runs the random map generator over a small two-player template kept in a scratch folder, then
 * tests the layer helpers on their own. The fixture writes the template files, constants and
 * settings, and its Run helper turns a seed into a map, a failure record and the chosen sites. The
 * tests read the map back through its terrain grids, pass cells, preview picture and hashes. Two
 * tests swap the placement stage through a global hook, which has to be cleared again before
 * another generation runs.
 */
#include "game/randommap/CVXRandomMapGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXClassRegistry.h"
#include "engine/core/GameTimers.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/TerrainGrids.h"
#include "game/randommap/RandomMapQuality.h"
#include "game/randommap/TerrainPainting.h"
#include "tests/game/randommap/TemplateFixtures.h"
#include "tests/support/FailingFileService.h"
#include "tests/game/randommap/WorldClassesFixture.h"
#include "tests/support/FileSystemFixture.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"

using namespace template_fixtures;

namespace {

// A complete set of the constants the generation needs here. SetUp stores them all, and the
// failure test leaves out one at a time to see its name reported.
constexpr const char* GENERATOR_KEYS[][2] = {
    {"pxBaseVillageDist", "1500"}, {"pxVillageDistAdd", "128"}, {"BuildingInfSeed", "512"},
    {"BuildingInfFade", "4"},      {"WaterInfSeed", "256"},     {"WaterInfFade", "3"},
    {"BorderInfSeed", "256"},      {"BorderInfFade", "4"},      {"MountainInfSeed", "384"},
    {"MountainInfFade", "4"},      {"SettlementsNeighborhood", "384"}, {"MinLakeIslandArea", "24"},
    {"SYMinDistSameBound", "24"},  {"SYMinDistDiffBound", "12"},
};

// FNV-1a over the bytes of the map's terrain types, heights and light.
u64 TerrainHash(CVXMap& map) {
  u64 h = 1469598103934665603ull;
  CVXTerrainGrids& t = map.GetTerrain();
  // The casts give the braced list a single element type, without which the loop could not deduce
  // one. The order terrain, heights, light is part of the hash, so changing it changes the pinned
  // value.
  for (const VXGridBase* grid : {static_cast<const VXGridBase*>(&t.terrain), static_cast<const VXGridBase*>(&t.heights),
                                 static_cast<const VXGridBase*>(&t.light)}) {
    for (u32 i = 0; i < grid->GetDataSize(); ++i) h = (h ^ grid->GetData()[i]) * 1099511628211ull;
  }
  return h;
}

// Ground shared by the generator tests: a valid 8192-unit request for two players. A test alters
// just the setting or file it is about, and starts from a fresh fixture.
class RandomMapGeneratorTest : public WorldClassesTest {
 protected:
  void SetUp() override {
    WorldClassesTest::SetUp();
    for (const auto& key : GENERATOR_KEYS) ASSERT_EQ(constants.SetString("RandomMap", key[0], key[1]), nullptr);
    // Two player sites on one land square, a ridge between them.
    dir.Write("data/RandomMap/two.bmp", Bmp24(512, 512, [](i32 x, i32 y) {
                // The first match decides the pixel, so the order matters: player discs, then
                // ridge dots, then the central lake, and last the land square. Pixels outside
                // 24..487 in either direction become a sea rim.
                auto disc = [&](i32 cx, i32 cy, i32 r) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; };
                if (disc(140, 256, 6) || disc(372, 256, 6)) return PLAYER;
                if (disc(256, 120, 2) || disc(256, 160, 2)) return MOUNTAIN;
                if (disc(256, 256, 40)) return SEA;
                return x >= 24 && x < 488 && y >= 24 && y < 488 ? LAND : SEA;
              }));
    dir.Write("data/RandomMap/two.rm.xml", TemplateXml("data/RandomMap/two.bmp"));
    dir.Write("data/RandomMap/terrainmix.xml",
              "<mix>\n<terrain-mix race=\"Gaul\"/>\n<terrain id=\"1\" height=\"2\"/>\n<terrain id=\"2\" height=\"1\"/>\n"
              "<terrain-mix race=\"Rome\"/>\n<terrain id=\"4\" height=\"1\"/>\n</mix>\n");
    dir.Write("data/RandomMap/placeobjects.xml", "<placeobjects/>\n");
    // The layouts carry a name and nothing else. The first word of each is also a race named in
    // the terrain mix above.
    for (const char* name : {"Gaul Town", "Gaul Village", "Rome Town", "Rome Village"}) {
      TSettlementLayout layout;
      layout.name = name;
      layouts.GetLayouts().push_back(layout);
    }
    settings.randommapXML = "data/RandomMap/two.rm.xml";
    settings.mapsize = 8192;
    // Both arrays are marked unused from end to end before two slots are filled, so exactly two
    // players take part, on different teams and of different races.
    std::fill(std::begin(settings.teams), std::end(settings.teams), RANDOM_MAP_UNUSED_SLOT);
    std::fill(std::begin(settings.race), std::end(settings.race), RANDOM_MAP_UNUSED_SLOT);
    settings.teams[0] = 1;
    settings.race[0] = 0;
    settings.teams[1] = 2;
    settings.race[1] = 1;
  }

  // Builds a new random source on each call, so the result depends on the seed and the settings
  // and not on earlier runs. Map, failure and sites are the fixture's own members, so a later call
  // overwrites what an earlier one left there.
  TErrorId Run(u32 seed) {
    CLcgRandom random;
    random.Seed(seed);
    return GenerateRandomMap(settings, random, constants, layouts, map, failure, &sites);
  }

  CHashIni constants{8, 32};
  CVXSettlementLayouts layouts;
  TVXRandomMapSettings settings;
  TTemplateFailure failure;
  TVillageSites sites;
};

// The empty template is recognised by its name in the path: letter case, folder and trailing text
// make no difference. The fixture writes none of these three files, so success also shows that no
// template has to exist.
TEST_F(RandomMapGeneratorTest, EmptyTemplatesMakeFlatGroundWithoutDraws) {
  for (const char* path : {"data/RandomMap/EMPTY.RM.XML", "elsewhere/deep/Empty.Rm.Xml", "x/empty.rm.xml.bak"}) {
    SCOPED_TRACE(path);
    settings.randommapXML = path;
    CScriptedRandom random;
    ASSERT_EQ(GenerateRandomMap(settings, random, constants, layouts, map, failure), nullptr);
    EXPECT_EQ(random.draws, 0u);
    CVXTerrainGrids& t = map->GetTerrain();
    for (u32 row = 0; row < 8192 / 64; ++row) {
      for (u32 column = 0; column < 8192 / 64; ++column) ASSERT_EQ(t.GetType(column, row), EMPTY_MAP_TERRAIN);
    }
    // Heights lie on a grid twice as fine as the terrain types: 8192 / 32 = 256 points a side
    // against 128 cells.
    for (u32 y = 0; y < 8192 / 32; ++y) {
      for (u32 x = 0; x < 8192 / 32; ++x) ASSERT_EQ(t.GetHeight(x, y), EMPTY_MAP_HEIGHT);
    }
  }
}

// The whole pipeline over a small template: every cell painted, slopes going
// down the map rise by 21 at most, the same seed gives the same map and
// another seed another one.
TEST_F(RandomMapGeneratorTest, GenerationIsCompleteBoundedAndRepeatable) {
  ASSERT_EQ(Run(7), nullptr) << failure.word << " " << failure.file;
  CVXTerrainGrids& t = map->GetTerrain();
  u32 water = 0;
  for (u32 row = 0; row < 8192 / 64; ++row) {
    for (u32 column = 0; column < 8192 / 64; ++column) {
      ASSERT_NE(t.GetType(column, row), TERRAIN_UNPAINTED) << column << "," << row;
      water += t.GetType(column, row) == TERRAIN_DEEP_WATER;
    }
  }
  EXPECT_GT(water, 0u);
  for (u32 y = 1; y < 8192 / 32; ++y) {
    // Compares each point with the one in the row above, hence the start at row 1. Just the rise
    // is bounded; a drop of any depth passes.
    for (u32 x = 0; x < 8192 / 32; ++x) ASSERT_LE(t.GetHeight(x, y), t.GetHeight(x, y - 1) + RANDOM_MAP_MAX_RISE);
  }
  // Taken before the next Run, which puts its result in the same map member; the terrain reference
  // above must not be used after that.
  const u64 first = TerrainHash(*map);
  // Pinned: the same in Test and Release builds.
  EXPECT_EQ(first, 0xcb9dd47fe46efb7full);
  ASSERT_EQ(Run(7), nullptr);
  EXPECT_EQ(TerrainHash(*map), first);
  ASSERT_EQ(Run(8), nullptr);
  EXPECT_NE(TerrainHash(*map), first);
}

// Every player's stronghold can be walked to from every other, whatever the
// water and mountains of the seed.
TEST_F(RandomMapGeneratorTest, StrongholdsReachEachOther) {
  for (u32 seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
    SCOPED_TRACE(seed);
    ASSERT_EQ(Run(seed), nullptr);
    std::vector<TPoint> strongholds;
    // A slot number below zero marks an entry without a player, whose stronghold must not be
    // counted.
    for (const TPlayerSites& s : sites.slots) {
      if (s.slot >= 0) strongholds.push_back(s.stronghold);
    }
    ASSERT_EQ(strongholds.size(), 2u);
    EXPECT_EQ(CountUnreachablePoints(*map, strongholds), 0u);
  }
}

TEST_F(RandomMapGeneratorTest, ReachabilityStopsAtBlockedCells) {
  // An open map of 2048 units replaces the generated one, so that the blocked cells below are the
  // sole obstacles. Pass cells are 16 units wide, which is why the walls are laid in steps of 16.
  map = std::make_unique<CVXMap>(2048);
  g_CurrentMap = map.get();
  const std::vector<TPoint> points{{100, 100}, {1900, 100}, {1900, 1900}};
  EXPECT_EQ(CountUnreachablePoints(*map, points), 0u);
  // A wall across the map, then a one-cell gap in it.
  for (i32 y = 0; y < 2048; y += 16) map->SetPassBlocked(1024, y, true);
  // Counting starts from the first point: the wall at x = 1024 cuts off both points at x = 1900,
  // giving 2.
  EXPECT_EQ(CountUnreachablePoints(*map, points), 2u);
  map->SetPassBlocked(1024, 512, false);
  EXPECT_EQ(CountUnreachablePoints(*map, points), 0u);
  // A start walled in on every side within the search reaches nothing.
  for (i32 y = 0; y < 2048; y += 16) {
    // Blocks the whole western part, start included. From x = 100 the nearest open ground begins
    // at x = 1280, 1180 units away.
    for (i32 x = 0; x < 1280; x += 16) map->SetPassBlocked(x, y, true);
  }
  EXPECT_EQ(CountUnreachablePoints(*map, {{100, 100}, {1900, 100}}), 1u);
  // With no other point to reach the count is 0, even though the start itself stands on blocked
  // ground.
  EXPECT_EQ(CountUnreachablePoints(*map, {{100, 100}}), 0u);
}

// A path alone yields a request that passes validation: 16384 units a side and two players. The
// call that takes just the path must agree with it, which the width of the finished map shows.
TEST_F(RandomMapGeneratorTest, TemplatePathsAloneMakeATwoPlayerMap) {
  const TVXRandomMapSettings request = MakeTemplateRequest("data/RandomMap/two.rm.xml");
  EXPECT_EQ(request.mapsize, 16384);
  EXPECT_EQ(request.CountPlayers(), 2u);
  EXPECT_EQ(request.Validate(), nullptr);
  EXPECT_EQ(request.GetFeatureWords().size(), RANDOM_MAP_FEATURES);
  CLcgRandom random;
  random.Seed(11);
  ASSERT_EQ(GenerateRandomMapFromFile("data/RandomMap/two.rm.xml", random, constants, layouts, map, failure), nullptr);
  EXPECT_EQ(map->GetWidth(), 16384u);
}

// The preview: one pixel per 64-unit cell, strongholds red; a disk that
// fills up leaves the old picture whole.
TEST_F(RandomMapGeneratorTest, PreviewShowsSitesAndReplacesOnlyWhenWhole) {
  ASSERT_EQ(Run(7), nullptr);
  CFailingFileService* service = CFailingFileService::Register(dir.Path());
  ASSERT_NE(service, nullptr);
  std::filesystem::create_directory("shots");
  const std::string path = dir.Path() + "/shots/preview.bmp";
  ASSERT_EQ(WriteRandomMapPreview(*map, sites, path.c_str()), nullptr);
  const std::string first = dir.Read("shots/preview.bmp");
  // A 54-byte header, then 128 x 128 pixels of 3 bytes. A row takes 384 bytes, already a multiple
  // of four, so the bitmap format adds no padding.
  ASSERT_EQ(first.size(), 54u + 128u * 128u * 3u);
  // Bottom-up rows of blue, green, red.
  const TPoint s = sites.slots[0].stronghold;
  // The row is flipped because the file starts with the bottom one. A stronghold at (2240, 4096),
  // for instance, is column 35 of row 64, so its pixel begins at 54 + 63 * 384 + 105 = 24351.
  const size_t at = 54 + (127 - static_cast<size_t>(s.y / 64)) * 128 * 3 + static_cast<size_t>(s.x / 64) * 3;
  // The explicit length keeps the two zero bytes, at which a plain string literal would end.
  EXPECT_EQ(first.substr(at, 3), std::string("\0\0\xFF", 3));
  // A different map is needed here: with the same one, an overwritten picture could not be told
  // from a preserved one.
  ASSERT_EQ(Run(8), nullptr);
  // The budgets stop the write at the very start, inside the 54-byte header and among the pixels;
  // the whole picture needs 49206 bytes.
  for (const u64 budget : {u64{0}, u64{40}, u64{30000}}) {
    SCOPED_TRACE(budget);
    service->SetBudget(budget);
    EXPECT_EQ(WriteRandomMapPreview(*map, sites, path.c_str()), ERR_DISKFULL);
    EXPECT_EQ(dir.Read("shots/preview.bmp"), first);
  }
  service->SetBudget(CFailingFileService::UNLIMITED);
  ASSERT_EQ(WriteRandomMapPreview(*map, sites, path.c_str()), nullptr);
  EXPECT_NE(dir.Read("shots/preview.bmp"), first);
}

// The drawn people replaces the placeholder in the caller's settings. An empty template draws
// nothing itself, so the single draw counted belongs to slot 1, and slot 0 with its fixed people
// costs none.
TEST_F(RandomMapGeneratorTest, PeopleFourIsDrawnInTheCallersRecord) {
  settings.race[1] = RANDOM_MAP_RANDOM_RACE;
  settings.randommapXML = "data/RandomMap/empty.rm.xml";
  CScriptedRandom random({1});
  ASSERT_EQ(GenerateRandomMap(settings, random, constants, layouts, map, failure), nullptr);
  EXPECT_EQ(settings.race[0], 0);
  EXPECT_EQ(settings.race[1], 1);
  EXPECT_EQ(random.draws, 1u);
}

TEST_F(RandomMapGeneratorTest, FailuresNameWhatFailed) {
  // A null dropKey, template_ or moveAway means that part stays intact. A null word accepts any
  // error, leaving the reported name as the exact check.
  struct Case {
    const char* name;
    const char* dropKey;
    const char* template_;
    const char* moveAway;
    TErrorId word;
    std::string what;
  };
  const Case cases[] = {
      {"missing village key", "pxBaseVillageDist", nullptr, nullptr, ERR_NOTFOUND, "pxBaseVillageDist"},
      {"missing influence key", "WaterInfFade", nullptr, nullptr, ERR_NOTFOUND, "WaterInfFade"},
      {"missing shipyard key", "SYMinDistDiffBound", nullptr, nullptr, ERR_NOTFOUND, "SYMinDistDiffBound"},
      {"missing template", nullptr, "data/RandomMap/gone.rm.xml", nullptr, nullptr, "data/randommap/gone.rm.xml"},
      {"missing terrain mix", nullptr, nullptr, "data/RandomMap/terrainmix.xml", nullptr, TERRAIN_MIX_PATH},
      {"missing placement script", nullptr, nullptr, "data/RandomMap/placeobjects.xml", nullptr,
       PLACEMENT_SCRIPT_PATH},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new set of constants for each case, so a key dropped earlier is present again.
    CHashIni partial(8, 32);
    for (const auto& key : GENERATOR_KEYS) {
      if (c.dropKey && std::string(key[0]) == c.dropKey) continue;
      ASSERT_EQ(partial.SetString("RandomMap", key[0], key[1]), nullptr);
    }
    settings.randommapXML = c.template_ ? c.template_ : "data/RandomMap/two.rm.xml";
    if (c.moveAway) std::filesystem::rename(c.moveAway, "data/RandomMap/file.away");
    CLcgRandom random;
    random.Seed(3);
    const TErrorId err = GenerateRandomMap(settings, random, partial, layouts, map, failure);
    // Put back before the first assertion, which could leave the test, and in time for the next
    // case.
    if (c.moveAway) std::filesystem::rename("data/RandomMap/file.away", c.moveAway);
    ASSERT_NE(err, nullptr);
    if (c.word) {
      EXPECT_EQ(err, c.word);
    }
    // The returned word and the recorded one must agree, so a caller may read either.
    EXPECT_EQ(failure.word, err);
    EXPECT_EQ(failure.file, c.what);
    // The partly built map stays.
    EXPECT_NE(map, nullptr);
  }
}

TEST_F(RandomMapGeneratorTest, RequestsOutsideTheLimitsAreRefusedBeforeAnyMap) {
  // 12000 lies between 8192 and 16384, which other tests generate, so being within a range is not
  // enough for a size to be accepted.
  for (i32 size : {0, 4096, 12000, 65536}) {
    SCOPED_TRACE(size);
    settings.mapsize = size;
    CScriptedRandom random;
    EXPECT_EQ(GenerateRandomMap(settings, random, constants, layouts, map, failure), ERR_BADPARAMS);
    EXPECT_EQ(map, nullptr);
  }
}

TEST_F(RandomMapGeneratorTest, PlacementScriptRunsInsideTheGeneration) {
  // A refused element only loses itself; the water level the script sets is
  // the generator's; each block of rules reports what it placed.
  dir.Write("data/RandomMap/placeobjects.xml",
            "<placeobjects>\n<water-level height=\"0.2\"/>\n<copy-perlin id=\"a\" from=\"none\"/>\n"
            "<PlaceGameObjects>\n<GameObj class=\"Nothing\" min=\"2\"/>\n</PlaceGameObjects>\n"
            "<ifndef id=\"wildlife\"><Window mapsize=\"0\" players=\"1\" size=\"1\"/></ifndef>\n"
            "</placeobjects>\n");
  settings.no_wildlife = 1;
  CLcgRandom random;
  random.Seed(9);
  TPlacementOutcome outcome;
  // Succeeds in spite of two refused elements: refusals are collected in the outcome and do not
  // become the generation's error.
  ASSERT_EQ(GenerateRandomMap(settings, random, constants, layouts, map, failure, &sites, &outcome), nullptr);
  // A minimum of 2 without a maximum is reported as the range 2-2. Placing none of them is a
  // result in the report, not a refusal.
  EXPECT_EQ(outcome.report, "\nGame Objects placed:\n  Nothing: 0 (2-2)\n");
  ASSERT_EQ(outcome.refusals.size(), 2u);
  EXPECT_EQ(outcome.refusals[0].element, "copy-perlin");
  EXPECT_EQ(outcome.refusals[0].line, 3u);
  EXPECT_EQ(outcome.refusals[1].word, ERR_BADPARAMS);
  EXPECT_EQ(outcome.refusals[1].line, 7u);
}

TEST_F(RandomMapGeneratorTest, PlacementStageErrorsEndTheGeneration) {
  // The stage's error word carries the verdict: ERR_INVALIDFORMAT if the influence map is built
  // and slot 1 is settled by then, ERR_UNKNOWN otherwise. The word Run returns therefore tests the
  // order of the steps too.
  SetRandomMapPlacementStage([](CVXRandomMapGenerator& g) -> TErrorId {
    // The stage sees the players' settlements and the built influence map.
    return g.GetInfluence().IsBuilt() && g.GetSites().slots[1].slot == 1 ? ERR_INVALIDFORMAT : ERR_UNKNOWN;
  });
  const TErrorId err = Run(5);
  // The hook is global and would otherwise still be in place for later tests.
  SetRandomMapPlacementStage(nullptr);
  EXPECT_EQ(err, ERR_INVALIDFORMAT);
  EXPECT_EQ(failure.file, PLACEMENT_SCRIPT_PATH);
}

TEST_F(RandomMapGeneratorTest, MemoryRunningOutFailsTheGenerationWithItsWord) {
  // The exception must not escape the generation: it has to come back as an error word, recorded
  // in the failure as well.
  SetRandomMapPlacementStage([](CVXRandomMapGenerator&) -> TErrorId { throw std::bad_alloc(); });
  const TErrorId err = Run(5);
  SetRandomMapPlacementStage(nullptr);
  EXPECT_EQ(err, ERR_ALLOCFAIL);
  EXPECT_EQ(failure.word, ERR_ALLOCFAIL);
}

}  // namespace

TEST(RandomMapLayers, InPlaceBlurReadsCellsAlreadyBlurred) {
  CVXPerlinMap layer(3);
  const float start[9] = {9, 0, 0, 0, 0, 0, 0, 0, 0};
  std::copy(start, start + 9, layer.GetValues());
  BlurLayerInPlace(layer, 1);
  // (0,0): mean of its 2 x 2 corner; (1,0) already sees the blurred (0,0).
  EXPECT_FLOAT_EQ(*layer.At(0, 0), 9.0f / 4);
  // The window at (1,0) is cut to 3 x 2 cells at the edge, and its only nonzero cell now holds
  // 2.25, giving 0.375. Reading the unblurred 9 would give 1.5, so a separate output buffer would
  // change the result.
  EXPECT_FLOAT_EQ(*layer.At(1, 0), (9.0f / 4) / 6);
  CVXPerlinMap flat(4);
  BlurLayerInPlace(flat, 0);
  EXPECT_EQ(*flat.At(0, 0), 0.0f);
}

// A layer cell covers 32 units, so x from 0 up to but not including 96 raises columns 0 to 2. In
// the downward case x = 70 is column 2 and y short of 40 touches rows 0 and 1; half width 1 then
// widens that to columns 1 to 3 and rows 0 to 2, with cells beyond the edge cut off.
TEST(RandomMapLayers, LinesRaiseOnlyLowerCellsAlongTheSegment) {
  struct Case {
    const char* name;
    i32 x1, y1, x2, y2, w;
    std::vector<std::pair<u32, u32>> raised;
  };
  const Case cases[] = {
      {"negative coordinate", -1, 40, 200, 40, 0, {}},
      {"zero length", 64, 64, 64, 64, 0, {}},
      {"across, end left out", 0, 40, 96, 40, 0, {{0, 1}, {1, 1}, {2, 1}}},
      {"down, half width 1", 70, 0, 70, 40, 1, {{1, 0}, {2, 0}, {3, 0}, {1, 1}, {2, 1}, {3, 1}, {1, 2}, {2, 2}, {3, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CVXPerlinMap layer(8);
    *layer.At(7, 7) = 0.9f;
    DrawLayerLine(layer, c.x1, c.y1, c.x2, c.y2, 0.5f, c.w);
    for (u32 y = 0; y < 8; ++y) {
      for (u32 x = 0; x < 8; ++x) {
        const bool want = std::find(c.raised.begin(), c.raised.end(), std::make_pair(x, y)) != c.raised.end();
        const float expected = x == 7 && y == 7 ? 0.9f : (want ? 0.5f : 0.0f);
        EXPECT_EQ(*layer.At(x, y), expected) << x << "," << y;
      }
    }
  }
}

TEST(RandomMapLayers, HeightsRiseBy21AtMostGoingDown) {
  CVXPerlinMap layer(64);
  for (u32 y = 0; y < 64; ++y) {
    // Row 2 jumps from 0 to the full 1.0 to set off the limit, and later rows ask for 0.5. Column
    // 0 goes negative instead, to show the clamp at zero.
    for (u32 x = 0; x < 64; ++x) *layer.At(x, y) = y < 2 ? 0.0f : (y == 2 ? 1.0f : (x == 0 ? -1.0f : 0.5f));
  }
  CVXTerrainGrids terrain(2048, 2048);
  WriteHeightsFromLayer(terrain, layer);
  EXPECT_EQ(terrain.GetHeight(5, 1), 0u);
  EXPECT_EQ(terrain.GetHeight(5, 2), 21u);
  EXPECT_EQ(terrain.GetHeight(5, 3), 42u);
  // The climb is 21, 42, 63, 84, 105, 126 in rows 2 to 7. Row 8 could reach 147 but the layer's
  // 0.5 asks for just 127, so here the limit no longer decides.
  EXPECT_EQ(terrain.GetHeight(5, 8), 127u);
  EXPECT_EQ(terrain.GetHeight(0, 8), 0u);
}
