// A game started from a random-map setup page over the templates, placement
// script and settlement layouts the build generates: the map is generated as
// the game starts, from the setup's template, size, teams and peoples and its
// seed, with each player's stronghold and village on it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "zovm/base/CObject.h"
#include "engine/world/CVXMap.h"
#include "engine/world/TerrainGrids.h"
#include "game/buildings/CVXSettlement.h"
#include "game/frontend/GameSetup.h"
#include "game/modes/CVXGame.h"
#include "game/modes/RandomMapWorld.h"
#include "game/modes/TVXGameSettings.h"
#include "tests/harness/GameHarness.h"
#include "tests/support/BuildPaths.h"

namespace fs = std::filesystem;

namespace {

// What tells two generated maps apart: each 256-unit cell's height and
// terrain type, and the owners of the settlements.
struct TMapPrint {
  std::vector<u32> ground;
  std::map<i32, int> settlementsByOwner;
  bool operator==(const TMapPrint&) const = default;
};

TMapPrint PrintOf(CVXMap& map) {
  TMapPrint print;
  CVXTerrainGrids& terrain = map.GetTerrain();
  for (u32 y = 0; y < map.GetHeight() / 32; y += 8) {
    for (u32 x = 0; x < map.GetWidth() / 32; x += 8) {
      print.ground.push_back(terrain.GetHeight(x, y) << 8 | terrain.GetType(x / 2, y / 2));
    }
  }
  for (const std::unique_ptr<CVXPersistent>& slot : map.GetSettlements()) {
    if (const auto* settlement = ObjectCast<CVXSettlement>(slot.get())) ++print.settlementsByOwner[settlement->GetPlayerIndex()];
  }
  return print;
}

class RandomMapStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The generated content beside the harness's data: the templates and
    // the placement script copied onto the disk (a file read through a link
    // would measure as the link), the layouts' pack in "Packs/".
    const std::string content = BinaryDir() + "/content/randommap/data/RandomMap";
    ASSERT_TRUE(fs::exists(content)) << content;
    fs::copy(content, "data/RandomMap", fs::copy_options::recursive);
    fs::create_symlink(BinaryDir() + "/run/Packs/RandomMapSettlements.bfzp", "Packs/RandomMapSettlements.bfzp");
  }

  // The continent at the small size: a human Gaul on team 1, a Roman
  // computer on team 2, the other slots closed.
  static TVXGameSetup ContinentSetup(const char* templatePath, u32 seed) {
    TVXGameSetup setup;
    MakeDefaultSetup(setup, 1);
    SetSetupText(setup.map, sizeof setup.map, templatePath);
    setup.mapSize = 0;
    setup.players = 2;
    setup.seed = seed;
    // Each slot its own player, as the single game's page keeps them.
    for (u32 s = 0; s < SETUP_SLOTS; ++s) setup.owner[s] = static_cast<u8>(s);
    setup.key = ComputeSetupKey(setup);
    return setup;
  }

  ESetupStart Prepare(const TVXGameSetup& setup, TSetupStartFailure& failure) {
    TVXSetupSlot slots[SETUP_SLOTS];
    slots[0] = {"Ana", SLOT_HUMAN, 0, 1, rGaul, 1, 0};
    slots[1] = {"", SLOT_COMPUTER, 1, 0, rRoman, 2, 0};
    for (u32 s = 2; s < SETUP_SLOTS; ++s) slots[s] = {"", SLOT_CLOSED, -1, 0, rRandom, 0, 0};
    CSingleSetupSlots source(setup, slots);
    settings.reset();
    return PrepareSetupStart(setup, source, settings, &failure);
  }

  TErrorId Start() {
    return harness.Start([this](TVXGameSingleSettings& played) {
      played = *ObjectCast<TVXGameSingleSettings>(settings.get());
    });
  }

  CGameHarness harness;
  std::unique_ptr<TVXBasicGameSettings> settings;
};

TEST_F(RandomMapStartTest, TheContinentStartsWithEachPlayersStrongholdAndVillage) {
  TSetupStartFailure failure;
  ASSERT_EQ(Prepare(ContinentSetup(DEFAULT_SETUP_TEMPLATE, 20261215), failure), ESetupStart::READY) << failure.where;
  ASSERT_NE(ObjectCast<TVXGameSingleSettings>(settings.get()), nullptr);
  EXPECT_EQ(settings->rmsettings.mapsize, 8192);
  const TErrorId started = Start();
  ASSERT_EQ(started, nullptr) << started;
  CVXMap* map = harness.Map();
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->GetWidth(), 8192u);
  const TMapPrint first = PrintOf(*map);
  // Each player holds its stronghold and its village.
  std::string owners;
  for (const auto& [owner, count] : first.settlementsByOwner) owners += std::to_string(owner) + ":" + std::to_string(count) + " ";
  EXPECT_GE(first.settlementsByOwner.count(0) ? first.settlementsByOwner.at(0) : 0, 2) << owners;
  EXPECT_GE(first.settlementsByOwner.count(1) ? first.settlementsByOwner.at(1) : 0, 2) << owners;
  for (int n = 0; n < 10; ++n) harness.Tick();
  // Its save loads without a game folder: the map comes from the save.
  const Bytes saved = harness.Save();
  const TErrorId loaded = harness.Load(saved);
  ASSERT_EQ(loaded, nullptr) << loaded;
  EXPECT_EQ(PrintOf(*harness.Map()), first);

  // The same setup and seed make the same map; another seed another one.
  ASSERT_EQ(Start(), nullptr);
  EXPECT_EQ(PrintOf(*harness.Map()), first);
  ASSERT_EQ(Prepare(ContinentSetup(DEFAULT_SETUP_TEMPLATE, 7), failure), ESetupStart::READY);
  ASSERT_EQ(Start(), nullptr);
  EXPECT_NE(PrintOf(*harness.Map()).ground, first.ground);
}

TEST_F(RandomMapStartTest, ABrokenTemplateStopsTheStartWithItsError) {
  {
    std::FILE* f = std::fopen("data/RandomMap/broken.rm.xml", "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("<template>\n<bitmap file=\"x.bmp\"</template>\n", f);
    std::fclose(f);
  }
  struct TCase {
    const char* path;
    const char* where;
  };
  const TCase cases[] = {{"data/RandomMap/broken.rm.xml", "data/randommap/broken.rm.xml:2"},
                         {"data/RandomMap/Missing.rm.xml", "data/randommap/missing.rm.xml:1"}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.path);
    TSetupStartFailure failure;
    EXPECT_EQ(Prepare(ContinentSetup(c.path, 1), failure), ESetupStart::RANDOM_MAP);
    EXPECT_EQ(settings, nullptr);
    ASSERT_NE(failure.word, nullptr);
    EXPECT_EQ(failure.where, c.where);
  }
}

// A template that reads but whose bitmap is gone passes the start's check;
// its map fails as the game starts, and the failure goes to the watch the
// front end keeps (not to the game's error box) with the bitmap's place.
TEST_F(RandomMapStartTest, AMapThatCannotBeGeneratedIsToldToTheWatch) {
  {
    std::FILE* f = std::fopen("data/RandomMap/gone.rm.xml", "wb");
    ASSERT_NE(f, nullptr);
    std::fputs("<?xml version=\"1.0\"?>\n<map-template name=\"Gone\">\n"
               "  <limit map-size=\"small\" max-players=\"4\"/>\n"
               "  <bitmap file=\"data/randommap/gone.bmp\"/>\n</map-template>\n",
               f);
    std::fclose(f);
  }
  TSetupStartFailure failure;
  ASSERT_EQ(Prepare(ContinentSetup("data/RandomMap/gone.rm.xml", 1), failure), ESetupStart::READY) << failure.where;
  CMapGenerationWatch outer;
  {
    CMapGenerationWatch watch;
    EXPECT_NE(Start(), nullptr);
    ASSERT_NE(watch.word, nullptr);
    EXPECT_EQ(watch.where.rfind("data/randommap/gone.bmp", 0), 0u) << watch.where;
    EXPECT_EQ(outer.word, nullptr);
  }
  // The outer watch takes the next failure once the inner one is gone.
  EXPECT_EQ(ActiveMapGenerationWatch(), &outer);
  EXPECT_NE(Start(), nullptr);
  EXPECT_NE(outer.word, nullptr);
}

}  // namespace
