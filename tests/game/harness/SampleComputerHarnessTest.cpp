// The Romans, a computer player of the sample game, start with ox carts by
// their hall, and once the sample game's script has sent out their
// fighters, their hero leads the men standing in his ranks.

#include <gtest/gtest.h>

#include <vector>

#include "engine/world/CVXMap.h"
#include "engine/world/CVXScriptClass.h"
#include "game/buildings/CVXWagon.h"
#include "game/objects/CVXHero.h"
#include "game/objects/CVXScriptObj.h"
#include "tests/harness/GameHarness.h"

namespace {

constexpr i32 COMPUTER_ROMANS = 1;
constexpr const char* COMPUTER_SCRIPT = "valley_war";
// The men make_sample_armies.py stands in the Roman hero's ranks.
constexpr u32 COMPUTER_HERO_MEN = 7;
constexpr u32 COMPUTER_MUSTER_TICKS = 120;

TEST(SampleComputerHarnessTest, TheRomansHaveWagonsAndAHeroLeadingHisRanks) {
  CGameHarness harness;
  const TErrorId started = harness.Start();
  ASSERT_EQ(started, nullptr) << started;
  std::vector<CVXWagon*> wagons;
  CVXHero* hero = nullptr;
  for (CVXScriptObj* object : harness.ScriptObjects()) {
    if (object->GetPlayerIndex() != COMPUTER_ROMANS) continue;
    if (auto* wagon = ObjectCast<CVXWagon>(object)) wagons.push_back(wagon);
    if (auto* h = ObjectCast<CVXHero>(object)) hero = h;
  }
  ASSERT_EQ(wagons.size(), 2u);
  ASSERT_NE(hero, nullptr);
  EXPECT_EQ(hero->ArmySize(), 0) << "a map does not say whose army a man is in";

  ASSERT_NE(g_CurrentMap, nullptr);
  const TErrorId scriptStarted = g_CurrentMap->StartVictoryScripts(COMPUTER_SCRIPT, "");
  ASSERT_EQ(scriptStarted, nullptr) << scriptStarted;
  const THandle heroHandle = hero->handle;
  const auto led = [&] {
    const auto* h = ObjectCast<CVXHero>(HandleGet(heroHandle));
    return h ? static_cast<u32>(h->ArmySize()) : 0u;
  };
  EXPECT_TRUE(harness.TickUntil(COMPUTER_MUSTER_TICKS, [&] { return led() == COMPUTER_HERO_MEN; }))
      << "the hero leads " << led() << " men";
}

}  // namespace
