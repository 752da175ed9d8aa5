// The sample game with a computer player (the Romans, player 1, on the
// shipped DEFAULT profile) and the program's AI services: two armies fight
// at the ford while units change owner and gain levels. Every few ticks the
// AI's accounts are recounted from the units themselves: each army's unit
// count and strength, each squad's strength and members, and whether the
// computer player's view of each area holds a force of its own or of a
// friend there (revealed) or not.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/script/CInterpreter.h"
#include "engine/script/CScriptCompiler.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptSystem.h"
#include "game/ai/AIConfig.h"
#include "game/ai/CVXAI.h"
#include "game/ai/CVXArmy.h"
#include "game/ai/CVXGlobalAI.h"
#include "game/ai/GameAIServices.h"
#include "game/ai/TVXSquad.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXSettlement.h"
#include "game/buildings/CVXShip.h"
#include "game/modes/TVXGameSettings.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/UnitEval.h"
#include "game/services/CVXPlayer.h"
#include "tests/game/harness/GrownArmies.h"
#include "tests/harness/GameHarness.h"

namespace {

constexpr i32 PRESENCE_AI_PLAYER = 1;
constexpr i32 PRESENCE_SIDE_UNITS = 24;
constexpr u32 PRESENCE_TICKS = 600;
constexpr u32 PRESENCE_CHECK_EVERY = 20;
// When units change owner and when one gains levels.
constexpr u32 PRESENCE_CONVERT_TICK = 120;
constexpr u32 PRESENCE_LEVEL_TICK = 160;
constexpr i32 PRESENCE_CONVERTED = 3;

// What the AI should count of a player: from the units.
struct TPresenceRecount {
  i64 units = 0;
  i64 eval = 0;
};

bool PresenceCounted(const CVXUnit& unit) {
  const i32 owner = unit.GetPlayerIndex();
  if (owner < 0 || owner >= AI_PLAYER_COUNT) return false;
  if ((unit.dwFlags & 0x08000000) || unit.HasFlag(UNITFLAG_NOT_COUNTED)) return false;
  // A dead unit leaves its army when it dies, not when its body goes.
  if (unit.IsDead()) return false;
  return unit.Pos != g_NoPoint || unit.IsInHolder();
}

class AIPresenceHarnessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AIEnabled = 1;
    const TErrorId started = harness.Start([](TVXGameSingleSettings& settings) {
      TVXPlayerData& computer = settings.playerdata[PRESENCE_AI_PLAYER];
      computer.control = ctrComputer;
      computer.aiscript = "DEFAULT";
      computer.difficulty = AI_DIFFICULTY_NORMAL;
    });
    ASSERT_EQ(started, nullptr) << started;
    ASSERT_NE(g_GlobalAI, nullptr);
    ASSERT_NE(GetPlayerAI(PRESENCE_AI_PLAYER), nullptr);
  }
  void TearDown() override {
    harness.End();
    AIEnabled = 0;
  }

  // Each side's units in rows around its centre, ordered to attack the other's.
  std::array<std::vector<THandle>, 2> MakeSides() {
    std::array<std::vector<THandle>, 2> sides;
    for (i32 side = 0; side < 2; ++side) {
      for (i32 n = 0; n < PRESENCE_SIDE_UNITS; ++n) {
        const TPoint wanted{grown_armies::ARMY_CENTRES[side].x + (n % 8 - 4) * grown_armies::ARMY_SPACING,
                            grown_armies::ARMY_CENTRES[side].y + (n / 8 - 1) * grown_armies::ARMY_SPACING};
        CVXScriptObj* unit = harness.Make(grown_armies::ARMY_CLASSES[side][n % 2], side,
                                          harness_run::FreePlace(harness.Map(), wanted, 16));
        if (unit) sides[static_cast<size_t>(side)].push_back(unit->handle);
      }
    }
    for (i32 side = 0; side < 2; ++side) {
      grown_armies::OrderArmy(harness, side, sides[static_cast<size_t>(side)], "attack",
                              grown_armies::ARMY_CENTRES[1 - side]);
    }
    return sides;
  }

  // The armies' and squads' accounts against the units.
  void ExpectArmiesFollowTheUnits() {
    std::array<TPresenceRecount, AI_PLAYER_COUNT> recount{};
    for (u32 h = 0; h + 1 < HANDLE_COUNT; ++h) {
      const auto* unit = ObjectCast<CVXUnit>(HandleGet(static_cast<THandle>(h)));
      if (!unit || !PresenceCounted(*unit)) continue;
      TPresenceRecount& r = recount[static_cast<size_t>(unit->GetPlayerIndex())];
      ++r.units;
      r.eval += CalcUnitEval(*unit);
    }
    for (i32 p = 0; p < AI_PLAYER_COUNT; ++p) {
      const CVXArmy* army = GetPlayerArmy(p);
      ASSERT_NE(army, nullptr) << p;
      SCOPED_TRACE("player " + std::to_string(p));
      EXPECT_EQ(i64{army->MilUnits} + army->CivUnits, recount[static_cast<size_t>(p)].units);
      EXPECT_EQ(i64{army->MilEval} + army->CivEval, recount[static_cast<size_t>(p)].eval);
      for (const auto& squad : army->Squads) {
        i64 eval = 0;
        for (THandle h : squad->Units.handles) {
          const auto* unit = ObjectCast<CVXUnit>(HandleGet(h));
          ASSERT_NE(unit, nullptr) << "squad " << squad->Id << " keeps a gone unit";
          EXPECT_EQ(unit->squad, squad->Id);
          EXPECT_EQ(unit->GetPlayerIndex(), p) << "a unit of another owner in squad " << squad->Id;
          eval += static_cast<u16>(CalcUnitEval(*unit));
        }
        EXPECT_EQ(squad->Eval, eval) << "squad " << squad->Id;
      }
    }
  }

  // The computer player's views: revealed exactly where a squad of its own
  // or of a player sharing its view stands (by its leader), or it or such a
  // player owns the settlement. Answers the number of revealed areas.
  i32 ExpectViewsFollowTheForces() {
    const CVXAI* ai = GetPlayerAI(PRESENCE_AI_PLAYER);
    const CVXPlayer* self = harness.Game().GetPlayer(PRESENCE_AI_PLAYER);
    u32 friends = 1u << PRESENCE_AI_PLAYER;
    for (i32 j = 0; j < AI_PLAYER_COUNT; ++j) {
      if (self && (self->relations[j] & RELATION_SHARE_VIEW)) friends |= 1u << j;
    }
    std::vector<u32> present(g_GlobalAI->GetGAIKACount(), 0);
    // A fallen leader stays where it fell until it is erased: the squad's
    // area is whatever it was, so the areas of such squads are not judged.
    std::vector<bool> unsure(present.size(), false);
    for (i32 p = 0; p < AI_PLAYER_COUNT; ++p) {
      for (const auto& squad : GetPlayerArmy(p)->Squads) {
        const CVXUnit* leader = squad->GetLeader();
        if (!leader) continue;
        const u16 at = GetObjGAIKA(leader);
        if (leader->IsDead()) {
          unsure[at] = unsure[squad->GAIKAIn] = true;
          continue;
        }
        EXPECT_EQ(squad->GAIKAIn, at) << "squad " << squad->Id << " stands where its leader does not";
        present[at] |= 1u << p;
      }
    }
    for (u32 g = 1; g < present.size(); ++g) {
      const i32 settlement = g_GlobalAI->GetGAIKA(static_cast<u16>(g)).settlement;
      const auto& slots = harness.Map()->GetSettlements();
      if (settlement < 0 || static_cast<size_t>(settlement) >= slots.size()) continue;
      const auto* town = dynamic_cast<const CVXSettlement*>(slots[static_cast<size_t>(settlement)].get());
      if (town && town->GetPlayerIndex() >= 0) present[g] |= 1u << town->GetPlayerIndex();
    }
    i32 revealed = 0;
    for (u32 g = 1; g < present.size(); ++g) {
      const LAIKA& view = ai->LAIKAs[ai->PositionOf(static_cast<u16>(g))];
      const bool shown = (view.flags & LAIKA_REVEALED) != 0;
      if (unsure[g]) continue;
      EXPECT_EQ(shown, (present[g] & friends) != 0) << "area " << g;
      revealed += shown ? 1 : 0;
    }
    return revealed;
  }

  CVXGameAIRegistration services;
  CGameHarness harness;
};

TEST_F(AIPresenceHarnessTest, TheAccountsFollowTheUnitsThroughFightsOwnerChangesAndLevels) {
  const std::array<std::vector<THandle>, 2> sides = MakeSides();
  ASSERT_EQ(sides[0].size(), static_cast<size_t>(PRESENCE_SIDE_UNITS));
  ASSERT_EQ(sides[1].size(), static_cast<size_t>(PRESENCE_SIDE_UNITS));
  const i32 startUnits = GetPlayerArmy(0)->MilUnits;
  std::vector<THandle> converted;
  THandle levelled = HANDLE_NONE;
  i32 levelledFrom = 0;
  i32 revealedMost = 0;
  for (u32 tick = 1; tick <= PRESENCE_TICKS; ++tick) {
    ASSERT_TRUE(harness.Tick());
    if (tick == PRESENCE_CONVERT_TICK) {
      // Gauls go over to the Romans, as a conversion or capture gives them.
      for (THandle h : sides[0]) {
        auto* unit = ObjectCast<CVXUnit>(HandleGet(h));
        if (!unit || unit->IsDead() || static_cast<i32>(converted.size()) == PRESENCE_CONVERTED) continue;
        unit->SetPlayer(PRESENCE_AI_PLAYER);
        converted.push_back(h);
      }
    }
    if (tick == PRESENCE_LEVEL_TICK) {
      for (THandle h : sides[1]) {
        auto* unit = ObjectCast<CVXUnit>(HandleGet(h));
        if (!unit || unit->IsDead()) continue;
        levelled = h;
        levelledFrom = unit->GetLevel();
        unit->SetExperience(100000, true);
        break;
      }
    }
    if (tick % PRESENCE_CHECK_EVERY != 0) continue;
    SCOPED_TRACE("tick " + std::to_string(tick));
    ExpectArmiesFollowTheUnits();
    revealedMost = std::max(revealedMost, ExpectViewsFollowTheForces());
    if (HasFailure()) return;
  }
  // The run did what it is for: units fell, changed owner and rose in level.
  EXPECT_LT(GetPlayerArmy(0)->MilUnits, startUnits - PRESENCE_CONVERTED);
  EXPECT_EQ(static_cast<i32>(converted.size()), PRESENCE_CONVERTED);
  const auto* risen = ObjectCast<CVXUnit>(HandleGet(levelled));
  if (risen) EXPECT_GT(risen->GetLevel(), levelledFrom);
  EXPECT_GT(revealedMost, 0);
  bool fought = false;
  for (const auto& squad : GetPlayerArmy(PRESENCE_AI_PLAYER)->Squads) fought = fought || squad->LastFight > 0;
  EXPECT_TRUE(fought) << "the computer player's squads met no fight";
}

// A ship entering the game inside Onoba's shipyard (placed in its holder by
// a script) counts in the water area of the shipyard, not in the land area
// its hall stands in; erased there, it leaves that count again.
TEST_F(AIPresenceHarnessTest, AShipInTheShipyardCountsInTheShipyardsWaterArea) {
  CVXSettlement* onoba = harness.Settlement("Onoba");
  ASSERT_NE(onoba, nullptr);
  const CVXBuilding* yard = onoba->GetCentralBuilding();
  ASSERT_NE(yard, nullptr);
  const u16 water = yard->lsaWater;
  ASSERT_NE(water, BUILDING_NO_AREA) << "the analysis gives the shipyard its water";
  const u16 land = g_GlobalAI->GetLSAAt(yard->GetPos().x, yard->GetPos().y);
  ASSERT_NE(land, water);
  const i32 owner = onoba->GetPlayerIndex();
  const i32 inWater = g_GlobalAI->GetShipCount(owner, water), onLand = g_GlobalAI->GetShipCount(owner, land);
  const size_t listed = g_GlobalAI->GetShips(water)->handles.size();

  const std::string text = "PlaceInHolder(\"ShipL\", \"Onoba\", " + std::to_string(owner + 1) + ");";
  TScriptBlock* block = ScriptCompile(text.c_str(), "void", nullptr);
  ASSERT_NE(block, nullptr);
  {
    CInterpreter interpreter(g_ScriptVM, block, {});
    interpreter.Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr);
    EXPECT_EQ(interpreter.GetEndState(), SCRIPT_FINISHED);
  }
  ScriptBlockFree(block);

  EXPECT_EQ(g_GlobalAI->GetShipCount(owner, water), inWater + 1);
  EXPECT_EQ(g_GlobalAI->GetShipCount(owner, land), onLand);
  const ObjList* ships = g_GlobalAI->GetShips(water);
  ASSERT_EQ(ships->handles.size(), listed + 1);
  auto* ship = ObjectCast<CVXShip>(HandleGet(ships->handles.back()));
  ASSERT_NE(ship, nullptr);
  EXPECT_TRUE(ship->IsInHolder());
  EXPECT_EQ(ship->GetHolderSettlement(), onoba->handle);

  ship->Erase();
  EXPECT_EQ(g_GlobalAI->GetShipCount(owner, water), inWater);
  EXPECT_EQ(g_GlobalAI->GetShips(water)->handles.size(), listed);
}

}  // namespace
