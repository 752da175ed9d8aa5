// Spreading the attack bonus rows to the subclasses of both classes: 1,221
// classes (a root, 20 groups of 20 kinds with two variants each) and 200
// rows between groups, kinds and variants, so a row covers from 3 to 1,221
// classes on each side.
//
// The peer spreads the same rows as the rule reads: for each row, every pair
// of registered classes is tested with IsBaseOf on both sides, and the
// closer row (the earlier at a tie) is kept per pair; the class list is made
// once, outside the timing. Both start from the rows alone.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/world/CVXSCRegistry.h"
#include "game/objects/CVXAttackBonusTable.h"

namespace {

constexpr u32 BONUS_BENCH_GROUPS = 20;
constexpr u32 BONUS_BENCH_KINDS = 20;
constexpr u32 BONUS_BENCH_VARIANTS = 2;
constexpr u32 BONUS_BENCH_ROWS = 200;

struct TBonusBenchWorld {
  TBonusBenchWorld() {
    Add("Root", "");
    for (u32 g = 0; g < BONUS_BENCH_GROUPS; ++g) {
      const std::string group = "G" + std::to_string(g);
      groups.push_back(Add(group, "Root"));
      for (u32 k = 0; k < BONUS_BENCH_KINDS; ++k) {
        const std::string kind = group + "K" + std::to_string(k);
        kinds.push_back(Add(kind, group));
        for (u32 v = 0; v < BONUS_BENCH_VARIANTS; ++v) variants.push_back(Add(kind + "V" + std::to_string(v), kind));
      }
    }
    (void)registry.ResolveParents();
    // Rows: groups against groups, kinds against groups, variants against
    // kinds, in a fixed mixed order.
    for (u32 r = 0; r < BONUS_BENCH_ROWS; ++r) {
      CVXScriptClass* a = nullptr;
      CVXScriptClass* d = nullptr;
      switch (r % 3) {
        case 0:
          a = groups[(r * 7) % groups.size()];
          d = groups[(r * 13 + 1) % groups.size()];
          break;
        case 1:
          a = kinds[(r * 31) % kinds.size()];
          d = groups[(r * 3) % groups.size()];
          break;
        default:
          a = variants[(r * 17) % variants.size()];
          d = kinds[(r * 11) % kinds.size()];
          break;
      }
      rowsOnly.AddRow(a, d, static_cast<i32>(50 + r));
    }
  }
  CVXScriptClass* Add(const std::string& name, const std::string& parent) {
    auto scriptClass = std::make_unique<CVXScriptClass>();
    scriptClass->name = name;
    scriptClass->parentName = parent;
    CVXScriptClass* added = &registry.AddClass(std::move(scriptClass));
    all.push_back(added);
    return added;
  }
  CVXSCRegistry registry;
  std::vector<CVXScriptClass*> all, groups, kinds, variants;
  CVXAttackBonusTable rowsOnly;
};

TBonusBenchWorld& BonusBenchWorld() {
  static TBonusBenchWorld world;
  return world;
}

void BM_BonusSpread(benchmark::State& state) {
  TBonusBenchWorld& world = BonusBenchWorld();
  size_t pairs = 0;
  for (auto _ : state) {
    CVXAttackBonusTable table = world.rowsOnly;
    table.Spread(world.registry);
    pairs = table.GetPairCount();
    benchmark::DoNotOptimize(pairs);
  }
  state.counters["pairs"] = static_cast<double>(pairs);
}
BENCHMARK(BM_BonusSpread)->Unit(benchmark::kMillisecond);

struct TBonusBenchKey {
  const CVXScriptClass* a;
  const CVXScriptClass* d;
  bool operator==(const TBonusBenchKey&) const = default;
};
struct TBonusBenchHash {
  size_t operator()(const TBonusBenchKey& k) const noexcept {
    return std::hash<const void*>()(k.a) * 31 + std::hash<const void*>()(k.d);
  }
};
struct TBonusBenchValue {
  i32 percent;
  u32 distance;
};

u32 BonusBenchDistance(const CVXScriptClass* from, const CVXScriptClass* up) {
  u32 distance = 0;
  for (; from != up; from = from->parent) ++distance;
  return distance;
}

void BM_BonusSpreadAllPairsPeer(benchmark::State& state) {
  TBonusBenchWorld& world = BonusBenchWorld();
  size_t pairs = 0;
  for (auto _ : state) {
    const std::vector<TVXAttackBonusRow> rows = world.rowsOnly.GetRows();
    std::unordered_map<TBonusBenchKey, TBonusBenchValue, TBonusBenchHash> table;
    for (const TVXAttackBonusRow& row : rows) table.emplace(TBonusBenchKey{row.attacker, row.defender}, TBonusBenchValue{row.percent, 0});
    for (const TVXAttackBonusRow& row : rows) {
      for (const CVXScriptClass* a : world.all) {
        if (!row.attacker->IsBaseOf(a)) continue;
        for (const CVXScriptClass* d : world.all) {
          if (!row.defender->IsBaseOf(d)) continue;
          const u32 distance = BonusBenchDistance(a, row.attacker) + BonusBenchDistance(d, row.defender);
          auto [it, added] = table.emplace(TBonusBenchKey{a, d}, TBonusBenchValue{row.percent, distance});
          if (!added && distance < it->second.distance) it->second = {row.percent, distance};
        }
      }
    }
    pairs = table.size();
    benchmark::DoNotOptimize(pairs);
  }
  state.counters["pairs"] = static_cast<double>(pairs);
}
BENCHMARK(BM_BonusSpreadAllPairsPeer)->Unit(benchmark::kMillisecond);

}  // namespace
