// Spreading the attack bonus rows to the subclasses of both classes: 1,221
// classes (a root, 20 groups of 20 kinds with two variants each) and 200
// rows between groups, kinds and variants, so a row covers from 3 to 1,221
// classes on each side.
//
// The peer spreads the same rows the way a careful user of the class tree
// would: each class's ancestors with their distances are worked out once
// (memoised through the parent's list), then for each row the classes whose
// ancestors hold the row's attacker, and those whose ancestors hold its
// defender, are paired; the closer row (the earlier at a tie) is kept per
// pair, in a table reserved for the pairs the rows cover. The class list is
// made once, outside the timing; both start from the rows alone.
//
// Times depend on the allocator: with glibc's default trimming the table
// the spreading frees goes back to the system and is faulted in again on
// the next run (several times the work); compare with
// MALLOC_TRIM_THRESHOLD_ raised, or by instruction counts.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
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

// Each class's ancestors (itself first, at distance 0) with their distances,
// made once per class from its parent's list.
using TBonusBenchAncestors = std::vector<std::pair<const CVXScriptClass*, u32>>;
const TBonusBenchAncestors& BonusBenchAncestorsOf(
    const CVXScriptClass* cls, std::unordered_map<const CVXScriptClass*, TBonusBenchAncestors>& memo) {
  if (const auto found = memo.find(cls); found != memo.end()) return found->second;
  TBonusBenchAncestors list{{cls, 0}};
  if (cls->parent) {
    for (const auto& [up, distance] : BonusBenchAncestorsOf(cls->parent, memo)) list.emplace_back(up, distance + 1);
  }
  return memo.emplace(cls, std::move(list)).first->second;
}

// The distance from cls up to ancestor, or -1 when it is none of cls's.
i64 BonusBenchDistanceUp(const TBonusBenchAncestors& ancestors, const CVXScriptClass* ancestor) {
  for (const auto& [up, distance] : ancestors) {
    if (up == ancestor) return distance;
  }
  return -1;
}

void BM_BonusSpreadAncestorPeer(benchmark::State& state) {
  TBonusBenchWorld& world = BonusBenchWorld();
  size_t pairs = 0;
  for (auto _ : state) {
    const std::vector<TVXAttackBonusRow> rows = world.rowsOnly.GetRows();
    std::unordered_map<const CVXScriptClass*, TBonusBenchAncestors> memo;
    memo.reserve(world.all.size());
    std::vector<const TBonusBenchAncestors*> ancestors;
    ancestors.reserve(world.all.size());
    for (const CVXScriptClass* cls : world.all) ancestors.push_back(&BonusBenchAncestorsOf(cls, memo));
    // The classes under each side of each row, with their distances.
    using TCovered = std::vector<std::pair<const CVXScriptClass*, u32>>;
    std::vector<std::pair<TCovered, TCovered>> covered(rows.size());
    u64 total = rows.size();
    for (size_t r = 0; r < rows.size(); ++r) {
      for (size_t c = 0; c < world.all.size(); ++c) {
        const i64 up = BonusBenchDistanceUp(*ancestors[c], rows[r].attacker);
        if (up >= 0) covered[r].first.emplace_back(world.all[c], static_cast<u32>(up));
        const i64 down = BonusBenchDistanceUp(*ancestors[c], rows[r].defender);
        if (down >= 0) covered[r].second.emplace_back(world.all[c], static_cast<u32>(down));
      }
      total += static_cast<u64>(covered[r].first.size()) * covered[r].second.size();
    }
    std::unordered_map<TBonusBenchKey, TBonusBenchValue, TBonusBenchHash> table;
    const u64 classCount = world.all.size();
    table.reserve(static_cast<size_t>(std::min(total, classCount * classCount)));
    for (const TVXAttackBonusRow& row : rows) table.emplace(TBonusBenchKey{row.attacker, row.defender}, TBonusBenchValue{row.percent, 0});
    for (size_t r = 0; r < rows.size(); ++r) {
      for (const auto& [a, up] : covered[r].first) {
        for (const auto& [d, down] : covered[r].second) {
          auto [it, added] = table.try_emplace(TBonusBenchKey{a, d}, TBonusBenchValue{rows[r].percent, up + down});
          if (!added && up + down < it->second.distance) it->second = {rows[r].percent, up + down};
        }
      }
    }
    pairs = table.size();
    benchmark::DoNotOptimize(pairs);
  }
  state.counters["pairs"] = static_cast<double>(pairs);
}
BENCHMARK(BM_BonusSpreadAncestorPeer)->Unit(benchmark::kMillisecond);

}  // namespace
