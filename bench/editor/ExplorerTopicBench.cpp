// One topic told to 20 open explorer pages, each answering it as a page
// over map objects does (is the topic one of its handles?). Goal: under
// 1 ms.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "editor/CUIAdvBrowseable.h"

namespace {

constexpr int OPEN_PAGES = 20;

class CCountingObjectPage final : public CUIAdvObjectPage {
 public:
  explicit CCountingObjectPage(const std::vector<u16>& handles) : CUIAdvObjectPage(nullptr, nullptr, handles) {}
  void OnObjectChanged(u32) override { ++heard; }
  u64 heard = 0;
};

void BM_OneTopicToTwentyPages(benchmark::State& state) {
  std::vector<std::unique_ptr<CCountingObjectPage>> pages;
  for (int n = 0; n < OPEN_PAGES; ++n) {
    std::vector<u16> handles;
    for (u16 h = 0; h < 16; ++h) handles.push_back(static_cast<u16>(n * 16 + h));
    pages.push_back(std::make_unique<CCountingObjectPage>(handles));
  }
  for (auto _ : state) NotifyAllPages("37");
  u64 heard = 0;
  for (const auto& page : pages) heard += page->heard;
  benchmark::DoNotOptimize(heard);
}
BENCHMARK(BM_OneTopicToTwentyPages)->Unit(benchmark::kMicrosecond);

}  // namespace
