// The explorer's tree of an adventure of 20 maps with 2,000 items (the
// adventure, its current map, the 20 maps and 99 items below each, every
// item with its key and translated name, all expanded), built and taken
// down, beside a bare tree box filled with the same rows (text items linked
// in the same order). Goal: within 2 times.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "editor/CUIAdvBrowseable.h"
#include "editor/tools/CBrowser.h"
#include "zovm/ui/CUITree.h"

namespace {

constexpr int MAPS = 20;
constexpr int ITEMS_PER_MAP = 99;

std::string MapName(int map) { return "Map " + std::to_string(map + 1); }
std::string ItemName(int map, int item) { return "Area " + std::to_string(map * ITEMS_PER_MAP + item); }

void BM_ExplorerTreeOfTwentyMaps(benchmark::State& state) {
  u64 rows = 0;
  for (auto _ : state) {
    std::vector<std::unique_ptr<CUIAdvBrowseable>> items;
    items.reserve(2 + MAPS * (ITEMS_PER_MAP + 1));
    auto tree = std::make_unique<CUITreeBrowser>(nullptr, nullptr, 0, BROWSER_TREE_ID);
    const auto add = [&](const std::string& name, const std::string& key, CUIAdvBrowseable* parent) {
      items.push_back(std::make_unique<CUIAdvBrowseable>(name.c_str(), "", key.c_str(), BROWSE_NAME_TRANSLATED));
      CUIAdvBrowseable* item = items.back().get();
      item->SetTreeBrowser(tree.get());
      tree->InsertItem(item, parent, BROWSE_LAST_CHILD);
      return item;
    };
    CUIAdvBrowseable* top = add("Adventure", "Adventure", nullptr);
    add("Current map", "CurMap", top);
    for (int map = 0; map < MAPS; ++map) {
      CUIAdvBrowseable* folder = add(MapName(map), std::to_string(map + 1), top);
      for (int item = 0; item < ITEMS_PER_MAP; ++item) add(ItemName(map, item), std::to_string(item), folder);
    }
    for (auto& item : items) tree->Expand(item.get(), 0, 0);
    rows += top->visibleCount;
    // The tree lets its items go first.
    tree.reset();
  }
  benchmark::DoNotOptimize(rows);
}
BENCHMARK(BM_ExplorerTreeOfTwentyMaps)->Unit(benchmark::kMicrosecond);

void BM_BareTreeOfTheSameRows(benchmark::State& state) {
  u64 rows = 0;
  for (auto _ : state) {
    std::vector<std::unique_ptr<TTreeBoxItem>> items;
    std::vector<std::string> texts;
    items.reserve(2 + MAPS * (ITEMS_PER_MAP + 1));
    texts.reserve(items.capacity());
    auto tree = std::make_unique<CCommonTreeBox>(nullptr, nullptr, 0, 1, 0);
    const auto add = [&](std::string name, TTreeBoxItem* parent, TTreeBoxItem* before) {
      texts.push_back(std::move(name));
      items.push_back(std::make_unique<TTreeBoxItem>());
      TTreeBoxItem* item = items.back().get();
      item->text = texts.back().c_str();
      // After the previous child, else as the parent's first child.
      if (before) {
        (void)tree->InsertItem(item, before, TREE_INSERT_AFTER);
      } else {
        (void)tree->InsertItem(item, parent, parent ? TREE_INSERT_CHILD : TREE_INSERT_AFTER);
      }
      return item;
    };
    TTreeBoxItem* top = add("Adventure", nullptr, nullptr);
    TTreeBoxItem* last = add("Current map", top, nullptr);
    for (int map = 0; map < MAPS; ++map) {
      TTreeBoxItem* folder = add(MapName(map), top, last);
      last = folder;
      TTreeBoxItem* child = nullptr;
      for (int item = 0; item < ITEMS_PER_MAP; ++item) child = add(ItemName(map, item), folder, child);
    }
    for (auto& item : items) tree->Expand(item.get(), 0, 0);
    rows += top->visibleCount;
    tree.reset();
  }
  benchmark::DoNotOptimize(rows);
}
BENCHMARK(BM_BareTreeOfTheSameRows)->Unit(benchmark::kMicrosecond);

}  // namespace
