// The script object tests' world is compiled into this executable too.
#include "tests/game/objects/ScriptObjFixture.cpp"

#include "tests/game/ai/SquadFixture.h"

#include "game/ai/CVXAI.h"

namespace squad_test {

void SquadWorldTest::SetUp() {
  ScriptObjTest::SetUp();
  if (HasFatalFailure()) return;
  druids = MakeDruidServices();
  // The class files must be in the folder before LoadAll reads it below.
  std::filesystem::copy(FixtureDir() + "/squads", std::filesystem::path(dir->Path()) / "squads",
                        std::filesystem::copy_options::recursive);
  classes = std::make_unique<CVXSCRegistry>();
  g_SCRegistry = classes.get();
  ASSERT_EQ(classes->LoadAll("squads"), nullptr) << TakeLog();
  RegisterAIClasses(*g_ClassRegistry);
  (void)TakeLog();
  // Two areas: cells of x below 1024 are GAIKA 1, the others GAIKA 2.
  globalAI.GAIKAs.resize(3);
  globalAI.slotresx = globalAI.slotresy = AICellCount(map->GetWidth());
  // Every cell starts in area 1; the loop then gives the right half of each row to area 2. Cells
  // are stored row by row, so column x of row y is at y * slotresx + x.
  globalAI.GAIKASlots.assign(size_t{globalAI.slotresx} * globalAI.slotresy, 1);
  for (u16 y = 0; y < globalAI.slotresy; ++y) {
    for (u16 x = globalAI.slotresx / 2; x < globalAI.slotresx; ++x) globalAI.GAIKASlots[size_t{y} * globalAI.slotresx + x] = 2;
  }
  g_GlobalAI = &globalAI;
  for (i32 p = 0; p < AI_PLAYER_COUNT; ++p) {
    // The armies take the timers' sync manager, so the base SetUp has to come first.
    players->players[p].army = std::make_unique<CVXArmy>(&timers->syncManager, p);
  }
}

void SquadWorldTest::TearDown() {
  // Objects go first, then the armies, while the global AI and the base world are still in place.
  DestroyObjects();
  // players can be null when the base SetUp stopped early.
  if (players) {
    for (CVXPlayer& player : players->players) player.ReleaseArmy();
  }
  g_GlobalAI = nullptr;
  druids.reset();
  ScriptObjTest::TearDown();
}

CVXUnit* SquadWorldTest::Unit(const char* className, i32 player, TPoint at) {
  auto* unit = ObjectCast<CVXUnit>(Make(className, player, at));
  EXPECT_NE(unit, nullptr) << className;
  return unit;
}

std::vector<CVXUnit*> SquadWorldTest::Row(const char* className, i32 player, TPoint at, i32 count, i32 step) {
  std::vector<CVXUnit*> units;
  // Five units from {340, 300} with step 40 stand at x 340, 380, 420, 460 and 500.
  for (i32 i = 0; i < count; ++i) units.push_back(Unit(className, player, {at.x + i * step, at.y}));
  return units;
}

CVXArmy& SquadWorldTest::Army(i32 player) { return *GetPlayerArmy(player); }

std::vector<u32> SquadWorldTest::Listed(u16 gaika) const {
  const TVXGAIKA& g = globalAI.GAIKAs[gaika];
  return g.squads ? std::vector<u32>(g.squads->begin(), g.squads->end()) : std::vector<u32>{};
}

}  // namespace squad_test
