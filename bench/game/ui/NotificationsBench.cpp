// 10,000 postings of one key merged into the 200 notifications shown on a
// 16384-unit map (a grid of places 800 apart, suspendradius 500): each
// posting walks the shown ones to the one it lies near. Beside it the plain
// loop over the same 200 entries (a place and an expiry each) doing the
// same distance test and the same update. Goal: the service within 1.5
// times the plain loop.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/ISqrt.h"
#include "game/services/CVXNotifications.h"
#include "tests/game/services/NoticeWorld.h"
#include "zovm/base/SeamServices.h"

namespace {

constexpr i32 SHOWN = 200;
constexpr i32 POSTINGS = 10000;
constexpr i32 GRID = 20;
constexpr i32 SPACING = 800;
constexpr i32 RADIUS = 500;
constexpr i32 ACTIVE = 0x7FFFFFF;

// The place of posting n: near shown notification n % 200, a little off.
TPoint PostingPlace(i32 n) {
  const i32 k = n % SHOWN;
  return {400 + (k % GRID) * SPACING + (n % 7) * 20, 400 + (k / GRID) * SPACING + (n % 5) * 20};
}

void BM_NotificationMerge(benchmark::State& state) {
  notice_test::TNoticeWorld world(16384);
  notice_test::TNoticeGame clock;
  const TServiceRegistration<IVXNotificationParts> registration(g_NotificationParts, clock);
  CVXNotifications notices;
  const std::string file = "<n><notification id=\"attack\" suspendradius=\"" + std::to_string(RADIUS) +
                           "\" activetime=\"" + std::to_string(ACTIVE) + "\"/></n>";
  if (notices.ReadText(file)) {
    state.SkipWithError("the definition does not read");
    return;
  }
  const std::string key = "attack";
  for (i32 n = 0; n < SHOWN; ++n) {
    const TPoint at = PostingPlace(n);
    notices.Post(key, "", at.x, at.y);
  }
  if (notices.ShownCount(key) != SHOWN) {
    state.SkipWithError("the places do not make 200 notifications");
    return;
  }
  for (auto _ : state) {
    ++clock.now;
    for (i32 n = 0; n < POSTINGS; ++n) {
      const TPoint at = PostingPlace(n);
      notices.Post(key, "", at.x, at.y);
    }
  }
  if (notices.ShownCount(key) != SHOWN) state.SkipWithError("a posting did not merge");
  state.SetItemsProcessed(state.iterations() * POSTINGS);
}
BENCHMARK(BM_NotificationMerge)->Unit(benchmark::kMicrosecond);

// The peer: the same 200 entries in a plain array, each posting tested
// against them in order with the same distance and the same update.
void BM_PlainLoopMerge(benchmark::State& state) {
  struct TEntry {
    TPoint at;
    i64 expiry;
  };
  std::vector<TEntry> entries;
  for (i32 n = 0; n < SHOWN; ++n) entries.push_back({PostingPlace(n), 1000 + ACTIVE});
  i64 now = 1000;
  for (auto _ : state) {
    ++now;
    for (i32 n = 0; n < POSTINGS; ++n) {
      const TPoint at = PostingPlace(n);
      for (TEntry& entry : entries) {
        if (now > entry.expiry) continue;
        const i64 dx = i64{at.x} - entry.at.x, dy = i64{at.y} - entry.at.y;
        if (ISqrt(static_cast<u32>(dx * dx + dy * dy)) < RADIUS) {
          entry.expiry = now + ACTIVE;
          break;
        }
      }
    }
    benchmark::DoNotOptimize(entries.data());
  }
  state.SetItemsProcessed(state.iterations() * POSTINGS);
}
BENCHMARK(BM_PlainLoopMerge)->Unit(benchmark::kMicrosecond);

}  // namespace
