// "_RandomTerrain2" typed at the console of a running single game: the
// running map gives way to one generated from the template with the game's
// synchronised generator, and the game plays on over it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/CVXFog.h"
#include "engine/world/CVXExploration.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/TerrainGrids.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXSettlement.h"
#include "game/modes/CVXGame.h"
#include "game/objects/CVXScriptObj.h"
#include "game/services/CVXNotifications.h"
#include "game/services/CVXPlayer.h"
#include "tests/game/shell/RandomMapContent.h"
#include "tests/harness/GameHarness.h"
#include "tests/support/SeamScopes.h"
#include "zovm/base/CObject.h"


namespace {

constexpr char CONTINENT[] = "data/RandomMap/continent.rm.xml";

// Every 32-unit height and 64-unit terrain type of a map, folded.
u64 GroundHash(CVXMap& map) {
  CVXTerrainGrids& terrain = map.GetTerrain();
  u64 word = HARNESS_FOLD_START;
  word = HarnessFold(word, map.GetWidth());
  for (u32 y = 0; y < map.GetHeight() / 32; ++y) {
    for (u32 x = 0; x < map.GetWidth() / 32; ++x) {
      word = HarnessFold(word, terrain.GetHeight(x, y) << 8 | terrain.GetType(x / 2, y / 2));
    }
  }
  return word;
}

// The central building of each player's settlements, by class name.
std::map<i32, std::vector<std::string>> HallsByOwner(CVXMap& map) {
  std::map<i32, std::vector<std::string>> halls;
  for (const std::unique_ptr<CVXPersistent>& slot : map.GetSettlements()) {
    const auto* settlement = ObjectCast<CVXSettlement>(slot.get());
    const CVXBuilding* hall = settlement ? settlement->GetCentralBuilding() : nullptr;
    if (hall && hall->GetScriptClass()) halls[settlement->GetPlayerIndex()].push_back(hall->GetScriptClass()->name);
  }
  return halls;
}

// The nearest point to `from` whose 16-unit pass cells around it are all
// open, searched on a spiral of 64-unit steps; `from` itself when none is.
TPoint OpenGroundNear(CVXMap& map, TPoint from) {
  const auto open = [&](TPoint p) {
    for (i32 dy = -48; dy <= 48; dy += 16) {
      for (i32 dx = -48; dx <= 48; dx += 16) {
        if (map.IsPassBlocked(p.x + dx, p.y + dy)) return false;
      }
    }
    return true;
  };
  for (i32 ring = 0; ring < 40; ++ring) {
    for (i32 dy = -ring; dy <= ring; ++dy) {
      for (i32 dx = -ring; dx <= ring; ++dx) {
        if (std::abs(dx) != ring && std::abs(dy) != ring) continue;
        const TPoint p{from.x + dx * 64, from.y + dy * 64};
        const TRect& b = map.GetBounds();
        if (p.x < b.left + 256 || p.y < b.top + 256 || p.x > b.right - 256 || p.y > b.bottom - 256) continue;
        if (open(p)) return p;
      }
    }
  }
  return from;
}

// The game's console as the harness has none: the lines printed on it.
struct TConsoleLines : IVXNotificationParts {
  void PrintConsole(const std::string& text) override { lines.push_back(text); }
  std::vector<std::string> lines;
};

class RandomTerrainConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PutRandomMapContent();
  }

  void StartGame() {
    const TErrorId started = harness.Start();
    ASSERT_EQ(started, nullptr) << started;
    ASSERT_NE(harness.Map(), nullptr);
  }

  void Run(const std::string& text) {
    const TErrorId ran = harness.Game().RunScriptText(text.c_str());
    ASSERT_EQ(ran, nullptr) << text;
  }

  void Ticks(int count) {
    for (int n = 0; n < count; ++n) ASSERT_TRUE(harness.Tick()) << "tick " << n;
  }

  CGameHarness harness;
};

TEST_F(RandomTerrainConsoleTest, TheCallReplacesTheRunningMapWithAPlayableOne) {
  StartGame();
  const u32 oldWidth = harness.Map()->GetWidth();
  const u64 before = GroundHash(*harness.Map());
  ASSERT_FALSE(HallsByOwner(*harness.Map()).empty());
  Ticks(5);

  Run(std::string("_RandomTerrain2(\"") + CONTINENT + "\");");
  CVXMap* map = harness.Map();
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(g_CurrentMap, map);
  // The template's request is 16384 units square, whatever the old size.
  EXPECT_EQ(map->GetWidth(), 16384u) << "old width " << oldWidth;
  EXPECT_EQ(map->GetHeight(), 16384u);
  EXPECT_NE(GroundHash(*map), before);

  // Each of the two players holds its stronghold and its village; the
  // other settlements are the template's independent ones.
  const auto halls = HallsByOwner(*map);
  std::string seen;
  for (const auto& [owner, names] : halls) {
    for (const std::string& name : names) seen += std::to_string(owner) + ":" + name + " ";
  }
  for (i32 owner : {0, 1}) {
    ASSERT_TRUE(halls.count(owner)) << seen;
    std::vector<std::string> names = halls.at(owner);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"GaulHall", "VillageHall"})) << seen;
  }
  for (const auto& [owner, names] : halls) EXPECT_TRUE(owner <= 1 || owner >= 14) << seen;
  // The local player's start point is its new stronghold.
  const CVXPlayer* local = harness.Game().GetLocalPlayer();
  ASSERT_NE(local, nullptr);
  const CVXSettlement* home = nullptr;
  for (const std::unique_ptr<CVXPersistent>& slot : map->GetSettlements()) {
    const auto* settlement = ObjectCast<CVXSettlement>(slot.get());
    const CVXBuilding* hall = settlement ? settlement->GetCentralBuilding() : nullptr;
    if (hall && settlement->GetPlayerIndex() == local->ID && hall->GetScriptClass()->name != "VillageHall") home = settlement;
  }
  ASSERT_NE(home, nullptr) << seen;
  const TPoint hallAt = home->GetCentralBuilding()->GetPos();
  EXPECT_LT(std::hypot(double(local->startX - hallAt.x), double(local->startY - hallAt.y)), 400.0);

  // The world made from the map follows it: the fog stands, the exploration
  // is the new map's, every object on the map lies inside it.
  ASSERT_NE(harness.Game().GetFog(), nullptr);
  EXPECT_EQ(map->GetExploration().GetSize(), 16384u);
  for (CVXScriptObj* object : harness.ScriptObjects()) {
    const TPoint at = object->GetPos();
    EXPECT_TRUE(at.x >= 0 && at.y >= 0 && at.x < 16384 && at.y < 16384) << at.x << "," << at.y;
  }

  // A unit ordered across open ground near the stronghold gets there.
  const TPoint from = OpenGroundNear(*map, {hallAt.x + 700, hallAt.y + 700});
  const TPoint to = OpenGroundNear(*map, {from.x + 600, from.y + 300});
  ASSERT_FALSE(map->IsPassBlocked(from.x, from.y));
  ASSERT_FALSE(map->IsPassBlocked(to.x, to.y));
  CVXScriptObj* walker = harness.Make("GaulAxeman", 0, from);
  ASSERT_NE(walker, nullptr);
  ASSERT_EQ(harness.Order(0, walker, "move", to), nullptr);
  Ticks(100);
  const TPoint arrived = walker->GetPos();
  EXPECT_LT(std::hypot(double(arrived.x - to.x), double(arrived.y - to.y)), 160.0)
      << "from " << from.x << "," << from.y << " to " << to.x << "," << to.y << " at " << arrived.x << "," << arrived.y;
}

// Two fresh games in the same state make the same map from the same call:
// every draw comes from the game's synchronised generator.
TEST_F(RandomTerrainConsoleTest, TheSameStateMakesTheSameMap) {
  std::vector<u64> maps;
  std::vector<TVXGameHashes> words;
  for (int game = 0; game < 2; ++game) {
    StartGame();
    Ticks(3);
    Run(std::string("_RandomTerrain2(\"") + CONTINENT + "\");");
    ASSERT_NE(harness.Map(), nullptr);
    maps.push_back(GroundHash(*harness.Map()));
    Ticks(10);
    words.push_back(harness.Hashes());
    harness.End();
  }
  EXPECT_EQ(maps[0], maps[1]);
  EXPECT_EQ(words[0].slots, words[1].slots);
  EXPECT_EQ(words[0].threads, words[1].threads);
}

// A template that does not read or is not there: the console names the file
// and the game plays on over what the generator left.
TEST_F(RandomTerrainConsoleTest, AFailedGenerationIsReportedAndTheGameGoesOn) {
  {
    std::ofstream broken("data/RandomMap/broken.rm.xml", std::ios::binary);
    broken << "<randommap><bitmap file=\"data/RandomMap/nowhere.bmp\"";
  }
  StartGame();
  TServiceScope<IVXNotificationParts, TConsoleLines> console(g_NotificationParts);
  for (const char* path : {"data/RandomMap/missing.rm.xml", "data/RandomMap/broken.rm.xml", "../outside.rm.xml"}) {
    SCOPED_TRACE(path);
    console.impl.lines.clear();
    Run(std::string("_RandomTerrain2(\"") + path + "\");");
    EXPECT_EQ(console.impl.lines, std::vector<std::string>{std::string("Error generating map with settings from '") + path + "'."});
    ASSERT_NE(harness.Map(), nullptr);
    EXPECT_EQ(g_CurrentMap, harness.Map());
    EXPECT_NE(harness.Game().GetFog(), nullptr);
    Ticks(20);
  }
  // A call that works after failed ones makes the whole map and prints nothing.
  console.impl.lines.clear();
  Run(std::string("_RandomTerrain2(\"") + CONTINENT + "\");");
  EXPECT_TRUE(console.impl.lines.empty());
  EXPECT_EQ(HallsByOwner(*harness.Map()).count(1), 1u);
  Ticks(20);
}

// A script that waits runs on as a thread of the map: its call replaces
// the map once the step that ran it is over, and the thread goes with the
// old map.
TEST_F(RandomTerrainConsoleTest, ACallFromAScriptThreadTakesEffectAfterItsStep) {
  StartGame();
  const CVXMap* before = harness.Map();
  const u64 ground = GroundHash(*harness.Map());
  Run(std::string("Sleep(1); _RandomTerrain2(\"") + CONTINENT + "\"); Sleep(1); _RandomTerrain2(\"x.rm.xml\");");
  EXPECT_EQ(harness.Map(), before);
  for (int n = 0; n < 10 && GroundHash(*harness.Map()) == ground; ++n) Ticks(1);
  ASSERT_NE(GroundHash(*harness.Map()), ground);
  EXPECT_EQ(harness.Map()->GetWidth(), 16384u);
  EXPECT_EQ(HallsByOwner(*harness.Map()).count(0), 1u);
  // The second call never comes: its thread went with the map it ran on.
  const u64 generated = GroundHash(*harness.Map());
  Ticks(30);
  EXPECT_EQ(GroundHash(*harness.Map()), generated);
}

}  // namespace
