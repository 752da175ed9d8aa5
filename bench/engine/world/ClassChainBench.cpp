// CVXSCRegistry::ResolveParents over one chain of classes 1,000 to 80,000
// deep (each class the parent of the next, registered in name order from the
// deepest), beside a plain walk doing the same work: each parent found by
// name in an ordered map, each depth counted once from the parent's. Goal:
// linear in the depth, as the plain walk (a mod's chain is data).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"

namespace {

// The id of the class at a level: the deepest comes first in name order.
std::string ChainBenchId(i64 depth, i64 level) {
  char text[24];
  std::snprintf(text, sizeof text, "C%07lld", static_cast<long long>(depth - 1 - level));
  return text;
}

void BM_ResolveParentsOfADeepChain(benchmark::State& state) {
  const i64 depth = state.range(0);
  CVXSCRegistry registry;
  for (i64 level = 0; level < depth; ++level) {
    auto record = std::make_unique<CVXScriptClass>();
    record->name = ChainBenchId(depth, level);
    if (level > 0) record->parentName = ChainBenchId(depth, level - 1);
    (void)registry.AddClass(std::move(record));
  }
  for (auto _ : state) {
    const TErrorId err = registry.ResolveParents();
    benchmark::DoNotOptimize(err);
    if (err) state.SkipWithError("the chain did not resolve");
  }
  state.SetComplexityN(depth);
}
BENCHMARK(BM_ResolveParentsOfADeepChain)->RangeMultiplier(4)->Range(1000, 80000)->Complexity();

// The peer: the same links and depths in plain containers.
struct TChainBenchNode {
  std::string parentName;
  i64 parent = -1;
  u32 depth = 0;
  bool known = false;
};

void BM_PlainChainWalk(benchmark::State& state) {
  const i64 depth = state.range(0);
  std::map<std::string, i64, std::less<>> byName;
  std::vector<TChainBenchNode> nodes(static_cast<size_t>(depth));
  for (i64 level = 0; level < depth; ++level) {
    byName.emplace(ChainBenchId(depth, level), level);
    if (level > 0) nodes[static_cast<size_t>(level)].parentName = ChainBenchId(depth, level - 1);
  }
  std::vector<i64> walk;
  for (auto _ : state) {
    for (TChainBenchNode& node : nodes) {
      node.known = false;
      node.parent = node.parentName.empty() ? -1 : byName.find(node.parentName)->second;
    }
    for (const auto& entry : byName) {
      walk.clear();
      i64 at = entry.second;
      for (; at >= 0 && !nodes[static_cast<size_t>(at)].known; at = nodes[static_cast<size_t>(at)].parent) {
        walk.push_back(at);
      }
      u32 d = at >= 0 ? nodes[static_cast<size_t>(at)].depth + 1 : 0;
      for (auto it = walk.rbegin(); it != walk.rend(); ++it, ++d) {
        nodes[static_cast<size_t>(*it)].depth = d;
        nodes[static_cast<size_t>(*it)].known = true;
      }
    }
    benchmark::DoNotOptimize(nodes.front().depth);
  }
  state.SetComplexityN(depth);
}
BENCHMARK(BM_PlainChainWalk)->RangeMultiplier(4)->Range(1000, 80000)->Complexity();

}  // namespace
