/*
 * Builds a repeatable world for timing area queries and supplies a slow reference sum to check
 * them against. The constructor publishes the map and the area table, gives the players their
 * armies, attaches the AI to player 0 and then fills the armies with squads. SumByWalkingArmies
 * reads that state through the globals and takes no world argument, so it needs a live
 * TScanBenchWorld.
 */
#pragma once
// The area benchmarks' world: 200 areas (a 20 x 10 grid on a 4096 x 4096
// map) and 500 squads of eight players (two units each, in a random area,
// half of them bound for another), player 0 a computer player of Normal
// difficulty allied with player 1, so that an enemy's relation is narrowed
// from its view.
#include <memory>

#include "bench/game/services/GameBenchWorld.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXScriptClass.h"
#include "game/ai/AreaSquadScans.h"
#include "game/ai/CVXAI.h"
#include "game/ai/CVXArmy.h"
#include "game/ai/CVXGlobalAI.h"
#include "game/ai/TVXSquad.h"
#include "game/objects/CVXUnit.h"
#include "game/services/CVXPlayer.h"

namespace area_bench {

inline constexpr i32 SCAN_BENCH_MAP = 4096;
inline constexpr u32 SCAN_BENCH_COLUMNS = 20;
inline constexpr u32 SCAN_BENCH_ROWS = 10;
inline constexpr u32 SCAN_BENCH_AREAS = SCAN_BENCH_COLUMNS * SCAN_BENCH_ROWS;
inline constexpr u32 SCAN_BENCH_SQUADS = 500;
inline constexpr i32 SCAN_BENCH_PLAYERS = 8;
inline constexpr u32 SCAN_BENCH_SQUAD_SIZE = 2;
// Staying or coming, enemies of player 0.
inline constexpr u32 SCAN_BENCH_KINDS = SQUAD_AREA_STAYING | SQUAD_AREA_COMING;

struct TScanBenchWorld : game_bench::TWorldBase {
  TScanBenchWorld() : map(SCAN_BENCH_MAP) {
    g_CurrentMap = &map;
    footman.name = "Footman";
    footman.cppClass = "CVXUnit";
    footman.radius = 10;
    footman.maxHealth = 100;
    footman.sight = 300;
    footman.range = 40;
    // The areas: blocks of the AI's cells, each with its centre.
    const u16 cells = AICellCount(SCAN_BENCH_MAP);
    areas.slotresx = areas.slotresy = cells;
    areas.GAIKASlots.assign(size_t{cells} * cells, 0);
    // Areas are numbered from 1, so the table has 201 entries and index 0 stands for no area of
    // the grid. The AI below is given the same count.
    areas.GAIKAs.resize(SCAN_BENCH_AREAS + 1);
    for (u16 y = 0; y < cells; ++y) {
      for (u16 x = 0; x < cells; ++x) {
        areas.GAIKASlots[size_t{y} * cells + x] = static_cast<u16>(AreaOfCell(x, y, cells));
      }
    }
    for (u32 g = 1; g <= SCAN_BENCH_AREAS; ++g) areas.GAIKAs[g].ptm = CentreOf(g);
    g_GlobalAI = &areas;
    // Every army must exist before the squad loop, which dereferences GetPlayerArmy without a null
    // test.
    for (i32 p = 0; p < PLAYER_COUNT; ++p) {
      players.players[p].army = std::make_unique<CVXArmy>(&timers.timers.syncManager, p);
    }
    players.players[0].SetDiplomacy(players.players[1], RELATION_CEASE_FIRE);
    ai = std::make_unique<CVXAI>(&timers.timers.syncManager, 0, static_cast<u16>(SCAN_BENCH_AREAS + 1));
    ai->Difficulty = 2;
    SetPlayerAI(0, ai.get());
    game_bench::TPlaces next(5150);
    for (u32 s = 0; s < SCAN_BENCH_SQUADS; ++s) {
      // Squads are dealt out in turn: 500 over eight players gives players 0 to 3 63 squads each
      // and players 4 to 7 62 each.
      const i32 player = static_cast<i32>(s % SCAN_BENCH_PLAYERS);
      TVXSquad& squad = *GetPlayerArmy(player)->AllocSquad();
      const TPoint at = CentreOf(1 + static_cast<u32>(next(SCAN_BENCH_AREAS)));
      for (u32 i = 0; i < SCAN_BENCH_SQUAD_SIZE; ++i) {
        auto* unit = new CVXUnit(&footman);
        unit->SetPlayer(player);
        unit->SetPosition({at.x + next(60), at.y + next(60)}, false, false);
        (void)squad.AddUnit(unit->handle);
      }
      // Since s and s % 8 have the same parity, only players 0, 2, 4 and 6 get squads with a
      // destination; those of the odd players all stay put.
      if (s % 2 == 0) {
        const u16 dest = static_cast<u16>(1 + next(SCAN_BENCH_AREAS));
        AIChangeSquadDest(squad.Id, 0, dest);
        squad.DestGAIKA = dest;
      }
    }
  }
  // Player 0 lets go of the AI before it is freed, and the armies are released while the map and
  // timers are still published. The globals are cleared last, before the members they point to are
  // destroyed.
  ~TScanBenchWorld() {
    SetPlayerAI(0, nullptr);
    ai.reset();
    for (CVXPlayer& player : players.players) player.ReleaseArmy();
    map.ClearCells();
    g_GlobalAI = nullptr;
    g_CurrentMap = nullptr;
    g_GameTimers = nullptr;
  }
  // Multiplying before dividing spreads the cells over the grid even when they do not divide
  // evenly. With 32 cells a side, cell (31, 31) gives column 620 / 32 = 19 and row 310 / 32 = 9,
  // hence area 1 + 19 + 180 = 200.
  static u32 AreaOfCell(u32 x, u32 y, u32 cells) {
    return 1 + x * SCAN_BENCH_COLUMNS / cells + SCAN_BENCH_COLUMNS * (y * SCAN_BENCH_ROWS / cells);
  }
  // Takes g from 1, as g - 1 would wrap on 0. Area 22 is column 1, row 1; with blocks of 204 x 409
  // its centre is (306, 613).
  static TPoint CentreOf(u32 g) {
    const i32 column = static_cast<i32>((g - 1) % SCAN_BENCH_COLUMNS);
    const i32 row = static_cast<i32>((g - 1) / SCAN_BENCH_COLUMNS);
    const i32 w = SCAN_BENCH_MAP / static_cast<i32>(SCAN_BENCH_COLUMNS);
    const i32 h = SCAN_BENCH_MAP / static_cast<i32>(SCAN_BENCH_ROWS);
    return {column * w + w / 2, row * h + h / 2};
  }
  CVXMap map;
  CVXScriptClass footman;
  CVXGlobalAI areas;
  std::unique_ptr<CVXAI> ai;
};

// The same sums, walking every squad of every army for each area.
inline i64 SumByWalkingArmies() {
  i64 total = 0;
  for (u16 g = 1; g <= SCAN_BENCH_AREAS; ++g) {
    i64 sum = 0;
    for (i32 p = 0; p < PLAYER_COUNT; ++p) {
      const CVXArmy* army = GetPlayerArmy(p);
      if (!army || !(static_cast<u32>(PlayerRelation(0, p)) & SQUAD_SIDE_ENEMY)) continue;
      for (const auto& squad : army->Squads) {
        if (squad->Eval == 0) continue;
        // The relation is worked out for the area first and then narrowed from player 0's view. A
        // squad matching both wanted kinds still adds its Eval only once to this area's sum.
        const i32 kind = RefineEnemyRelation(SquadAreaRelation(squad.get(), g, false), squad.get(), g, 0);
        if (static_cast<u32>(kind) & SCAN_BENCH_KINDS) sum += squad->Eval;
      }
    }
    total += sum;
  }
  return total;
}

}  // namespace area_bench
