// The timed message queue beside std::priority_queue, and the desktop's
// dirty-rectangle list (invalidate, merge, flush).

#include <benchmark/benchmark.h>

#include <memory>
#include <queue>
#include <vector>

#include "zovm/gfx/CBitmap.h"
#include "zovm/gfx/CDC.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CMessageHeap.h"
#include "zovm/ui/COSApp.h"
#include "zovm/ui/COSWindow.h"
#include "zovm/ui/RectList.h"

namespace {

// Times CMessageHeap against std::priority_queue on the same timer messages, then dirty-rectangle
// handling on a desktop that draws into memory, and finally the rectangle list functions alone.
// Both queues take their times from DueTimes and their messages from TimerMessage, so a delivery
// ends in CountMessage on either side. The desktop cases each build their own TBenchDesktop and
// feed it SmallRects. The generators start from fixed seeds, which keeps the load identical from
// run to run.
u32 g_Delivered = 0;
i32 CountMessage(TMessage*) {
  ++g_Delivered;
  return 0;
}

// Due times of a timer-like load: a spread of delays, many equal.
std::vector<u32> DueTimes(size_t n) {
  std::vector<u32> due(n);
  u32 seed = 1;
  for (u32& d : due) {
    // Unsigned arithmetic wraps, which the generator relies on. The high half is used because the
    // low bits of such a sequence repeat quickly. From seed 1 the first state is 2745024, whose
    // high half is 41, so the first due time is 41. Times stay within 0 to 1999, so 10000 messages
    // must share many of them.
    seed = seed * 214013u + 2531011u;
    d = (seed >> 16) % 2000;
  }
  return due;
}

TMessage TimerMessage(u32 due, u32 serial) {
  TMessage msg;
  msg.receiverKind = RECEIVER_FUNCTION;
  // The function's address travels as an integer; the priority queue loops cast it back to
  // TMessageFunction before calling it.
  msg.receiver = reinterpret_cast<std::uintptr_t>(&CountMessage);
  msg.dueTime = due;
  msg.serial = serial;
  return msg;
}

// Post n messages, then deliver them all.
void BM_MessageHeap_PostDispatch(benchmark::State& state) {
  const std::vector<u32> due = DueTimes(static_cast<size_t>(state.range(0)));
  CMessageHeap heap(1024, 10);
  for (auto _ : state) {
    u32 serial = 0;
    for (u32 d : due) benchmark::DoNotOptimize(heap.Post(TimerMessage(d, serial++)));
    // Both limits are at their maximum, far above the latest due time of 1999, so the heap is
    // empty again before serials restart at 0.
    heap.DispatchDue(0xFFFFFFFF, 0xFFFFFFFF);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MessageHeap_PostDispatch)->Arg(100)->Arg(1000)->Arg(10000);

// std::priority_queue keeps its greatest element on top, so the order is reversed: the later
// message counts as smaller. With equal due times the lower serial leaves first; of serials 3 and
// 7 both due at 41, 3 is delivered before 7.
struct TLater {
  bool operator()(const TMessage& a, const TMessage& b) const {
    if (a.dueTime != b.dueTime) return a.dueTime > b.dueTime;
    return a.serial > b.serial;
  }
};

void BM_PriorityQueue_PostDispatch(benchmark::State& state) {
  const std::vector<u32> due = DueTimes(static_cast<size_t>(state.range(0)));
  std::priority_queue<TMessage, std::vector<TMessage>, TLater> queue;
  for (auto _ : state) {
    u32 serial = 0;
    for (u32 d : due) queue.push(TimerMessage(d, serial++));
    while (!queue.empty()) {
      // Copied out before pop, because top returns a reference to the element that pop removes.
      TMessage msg = queue.top();
      queue.pop();
      reinterpret_cast<TMessageFunction>(msg.receiver)(&msg);
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_PriorityQueue_PostDispatch)->Arg(100)->Arg(1000)->Arg(10000);

// Steady state: n timers pending; each step delivers the one due and posts
// its successor (a timer re-arming itself).
void BM_MessageHeap_SteadyTimers(benchmark::State& state) {
  const std::vector<u32> due = DueTimes(static_cast<size_t>(state.range(0)));
  CMessageHeap heap(1024, 10);
  u32 serial = 0;
  for (u32 d : due) (void)heap.Post(TimerMessage(d, serial++));
  u32 now = 0;
  for (auto _ : state) {
    now = heap.GetNextDueTime();
    heap.DispatchDue(now, 1);
    // One out and one in keeps n timers pending. Once the initial times up to 1999 have passed,
    // every pending timer lies within 400 of now.
    benchmark::DoNotOptimize(heap.Post(TimerMessage(now + 400, serial++)));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MessageHeap_SteadyTimers)->Arg(100)->Arg(1000);

void BM_PriorityQueue_SteadyTimers(benchmark::State& state) {
  const std::vector<u32> due = DueTimes(static_cast<size_t>(state.range(0)));
  std::priority_queue<TMessage, std::vector<TMessage>, TLater> queue;
  u32 serial = 0;
  for (u32 d : due) queue.push(TimerMessage(d, serial++));
  for (auto _ : state) {
    TMessage msg = queue.top();
    queue.pop();
    reinterpret_cast<TMessageFunction>(msg.receiver)(&msg);
    queue.push(TimerMessage(msg.dueTime + 400, serial++));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PriorityQueue_SteadyTimers)->Arg(100)->Arg(1000);

// A 1024 x 768 5-5-5 OS window without a screen.
class CBenchApp : public COSApp {
 public:
  using COSApp::COSApp;
};

// Painting goes to the memory surface, and Present does nothing, so the desktop figures contain no
// copy to a screen.
class CBenchWindow : public COSWindow {
 public:
  explicit CBenchWindow(COSApp* newApp) : COSWindow(newApp) {
    (void)surface.Create(1024, 768, PIXEL_555, nullptr, ROW_TOP_DOWN, 0);
  }
  // Edges are inclusive: 0 to 1023 is 1024 pixels, matching the surface's size.
  void GetRect(TWinRect* out, i32) override { *out = TWinRect{0, 0, 1023, 767}; }
  std::unique_ptr<CDC> GetDC(i32) override { return std::make_unique<CMemoryDC>(&surface); }
  void Present(std::unique_ptr<CDC>, const TWinRect*, i16) override {}
  TErrorId SetPaintRegion(const TWinRect*, i16) override { return nullptr; }
  CBitmap surface;
};

// A panel that fills its area.
class CPanel : public CWindow {
 public:
  CPanel(CWindow* newParent, TWinRect r, u32 newPixel) : CWindow(newParent, &r, WS_VISIBLE), pixel(newPixel) {}
  void Paint(CDC* dc, const TWinRect& clip) override { dc->FillRect(clip, pixel); }
  u32 pixel;
};

// A game-like screen: a full-size view, a bar at the bottom with buttons and
// a few panels.
struct TBenchDesktop {
  TBenchDesktop() : heap(1024, 10), app(&heap), window(&app) {
    desktop = MakeWindow<CDesktop>(&window);
    MakeWindow<CPanel>(desktop, TWinRect{0, 0, 1023, 767}, 0x1234);
    CWindow* bar = MakeWindow<CPanel>(desktop, TWinRect{0, 640, 1023, 767}, 0x2345);
    for (i16 i = 0; i < 12; ++i) {
      // Buttons are 64 wide with gaps of 16; the last one starts at 900 and ends at 963, inside
      // the bar.
      const i16 left = static_cast<i16>(20 + i * 80);
      MakeWindow<CPanel>(bar, TWinRect{left, 660, static_cast<i16>(left + 63), 723}, 0x3456);
    }
    MakeWindow<CPanel>(desktop, TWinRect{800, 20, 1003, 220}, 0x4567);
    desktop->UpdateVisibility(1);
    // Paints the initial screen here, so that work stays out of the timed loops.
    desktop->Flush();
  }
  // Runs before the members are destroyed, so the window, app and heap still exist while the
  // desktop is torn down.
  ~TBenchDesktop() { delete desktop; }

  // Declaration order matters: app takes the heap's address and window takes the app's, so each
  // must be constructed after the one it points to.
  CMessageHeap heap;
  CBenchApp app;
  CBenchWindow window;
  CDesktop* desktop = nullptr;
};

std::vector<TWinRect> SmallRects(size_t n) {
  std::vector<TWinRect> rects(n);
  u32 seed = 7;
  for (TWinRect& r : rects) {
    seed = seed * 214013u + 2531011u;
    const i16 x = static_cast<i16>((seed >> 16) % 1000);
    seed = seed * 214013u + 2531011u;
    const i16 y = static_cast<i16>((seed >> 16) % 740);
    // Each rect is 24 by 28 pixels with inclusive edges. The largest corner is 999 + 23 = 1022 by
    // 739 + 27 = 766, so none leaves the screen.
    r = TWinRect{x, y, static_cast<i16>(x + 23), static_cast<i16>(y + 27)};
  }
  return rects;
}

// Invalidating n sprite-sized rects into the 50-entry list (merging), without
// painting.
void BM_Desktop_InvalidateMerge(benchmark::State& state) {
  TBenchDesktop bench;
  const std::vector<TWinRect> rects = SmallRects(static_cast<size_t>(state.range(0)));
  bench.desktop->ModifyStyle(DS_SUSPENDED, 0, 0);
  for (auto _ : state) {
    for (const TWinRect& r : rects) bench.desktop->InvalidateRect(r, bench.desktop, 0);
    benchmark::DoNotOptimize(bench.desktop->GetDirtyCount());
    state.PauseTiming();
    // With the clock stopped, suspension is lifted just long enough to flush, so the next pass
    // does not start with this pass's rects in the list.
    bench.desktop->ModifyStyle(0, DS_SUSPENDED, 0);
    bench.desktop->Flush();
    bench.desktop->ModifyStyle(DS_SUSPENDED, 0, 0);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Desktop_InvalidateMerge)->Arg(1)->Arg(10)->Arg(50)->Arg(200);

// A whole frame: invalidate n rects and flush them (painting included).
void BM_Desktop_InvalidateFlush(benchmark::State& state) {
  TBenchDesktop bench;
  const std::vector<TWinRect> rects = SmallRects(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    for (const TWinRect& r : rects) bench.desktop->InvalidateRect(r, bench.desktop, 0);
    bench.desktop->Flush();
  }
  // kIsRate divides the count by the elapsed time, giving frames per second.
  state.counters["flushes"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Desktop_InvalidateFlush)->Arg(1)->Arg(10)->Arg(50)->Arg(200);

// The region algebra of a paint region: 20 overlapping rects made disjoint,
// then normalised into bands.
void BM_RectList_AddDisjointNormalize(benchmark::State& state) {
  const std::vector<TWinRect> rects = SmallRects(20);
  for (auto _ : state) {
    TWinRect list[128];
    i16 count = 0;
    (void)RectListAddDisjoint(list, &count, 128, rects.data(), static_cast<i16>(rects.size()));
    TWinRect out[128];
    // Holds the capacity of out on entry and is read as the result afterwards, so it is set again
    // on each pass.
    i16 outCount = 128;
    (void)RectListNormalize(list, count, out, &outCount);
    benchmark::DoNotOptimize(outCount);
  }
}
BENCHMARK(BM_RectList_AddDisjointNormalize);

}  // namespace
