// Object lists as queries and scripts use them: group membership (Contains)
// and the union of two lists (AddList, a lookup per handle), each beside
// std::unordered_set<u16> doing the same work, at 10,000 handles (the lists
// index their members) and at 8 (a small list stays a plain walk).
// Membership asks for handles in a fixed pseudo-random order, half of them
// held; the union joins two lists that share half their handles. Items are
// membership questions and handles offered to the union. Arguments are the
// number of handles.
#include <benchmark/benchmark.h>

#include <unordered_set>
#include <vector>

#include "game/queries/ObjList.h"

namespace {

constexpr u32 COUNT = 10000;
constexpr u32 SMALL = 8;
constexpr u32 QUERIES = 1024;

// Handles 0, 2, 4, ... in a scrambled but fixed order.
std::vector<THandle> EvenHandles(u32 count, u32 first) {
  std::vector<THandle> handles;
  u32 state = 12345;
  for (u32 i = 0; i < count; ++i) handles.push_back(static_cast<THandle>(2 * (first + i)));
  for (u32 i = count; i > 1; --i) {
    state = state * 1103515245u + 12345u;
    std::swap(handles[i - 1], handles[(state >> 8) % i]);
  }
  return handles;
}

// Questions: every other one names a held handle, the rest odd ones nobody holds.
std::vector<THandle> Questions(u32 count) {
  std::vector<THandle> questions;
  u32 state = 777;
  for (u32 i = 0; i < QUERIES; ++i) {
    state = state * 1103515245u + 12345u;
    const u32 n = (state >> 8) % count;
    questions.push_back(static_cast<THandle>(i % 2 ? 2 * n : 2 * n + 1));
  }
  return questions;
}

// Asks every question of holds (a handle -> bool function) per iteration.
template <class F>
void AskQuestions(benchmark::State& state, F&& holds) {
  const std::vector<THandle> questions = Questions(static_cast<u32>(state.range(0)));
  for (auto _ : state) {
    u32 held = 0;
    for (THandle q : questions) held += holds(q) ? 1 : 0;
    benchmark::DoNotOptimize(held);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * QUERIES);
}

void BM_ObjListContains(benchmark::State& state) {
  ObjList list;
  for (THandle h : EvenHandles(static_cast<u32>(state.range(0)), 0)) list.handles.push_back(h);
  AskQuestions(state, [&](THandle q) { return list.Contains(q); });
}
BENCHMARK(BM_ObjListContains)->Arg(COUNT)->Arg(SMALL);

void BM_UnorderedSetContains(benchmark::State& state) {
  const std::vector<THandle> handles = EvenHandles(static_cast<u32>(state.range(0)), 0);
  const std::unordered_set<u16> set(handles.begin(), handles.end());
  AskQuestions(state, [&](THandle q) { return set.count(q) != 0; });
}
BENCHMARK(BM_UnorderedSetContains)->Arg(COUNT)->Arg(SMALL);

void BM_ObjListUnion(benchmark::State& state) {
  const u32 count = static_cast<u32>(state.range(0));
  ObjList a, b;
  for (THandle h : EvenHandles(count, 0)) a.handles.push_back(h);
  for (THandle h : EvenHandles(count, count / 2)) b.handles.push_back(h);
  for (auto _ : state) {
    ObjList joined;
    joined.handles = a.handles;
    joined.AddList(b);
    benchmark::DoNotOptimize(joined.handles.size());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
}
BENCHMARK(BM_ObjListUnion)->Arg(COUNT)->Arg(SMALL)->Unit(benchmark::kMicrosecond);

void BM_UnorderedSetUnion(benchmark::State& state) {
  const u32 count = static_cast<u32>(state.range(0));
  const std::vector<THandle> a = EvenHandles(count, 0);
  const std::vector<THandle> b = EvenHandles(count, count / 2);
  for (auto _ : state) {
    std::unordered_set<u16> joined(a.begin(), a.end());
    joined.insert(b.begin(), b.end());
    benchmark::DoNotOptimize(joined.size());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * count);
}
BENCHMARK(BM_UnorderedSetUnion)->Arg(COUNT)->Arg(SMALL)->Unit(benchmark::kMicrosecond);

// The script loop "for (i...) { o = l[i]; if (l.Contains(o)) ... }" at
// 4,000 handles: each step reads an element of the list it then asks.
// Beside it the same loop reading from another list with the same handles,
// where reading cannot touch the asked list's index. Items are steps.
constexpr u32 READ_LOOP_COUNT = 4000;

template <bool SAME_LIST>
void ReadAndAsk(benchmark::State& state) {
  ObjList list, other;
  for (THandle h : EvenHandles(READ_LOOP_COUNT, 0)) {
    list.handles.push_back(h);
    other.handles.push_back(h);
  }
  ObjList& read = SAME_LIST ? list : other;
  for (auto _ : state) {
    u32 held = 0;
    for (u32 i = 0; i < read.handles.size(); ++i) {
      const THandle object = read.handles[i];
      if (list.Contains(object)) ++held;
    }
    benchmark::DoNotOptimize(held);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * READ_LOOP_COUNT);
}

void BM_ObjListReadThenContainsSameList(benchmark::State& state) { ReadAndAsk<true>(state); }
BENCHMARK(BM_ObjListReadThenContainsSameList);

void BM_ObjListReadThenContainsOtherList(benchmark::State& state) { ReadAndAsk<false>(state); }
BENCHMARK(BM_ObjListReadThenContainsOtherList);

}  // namespace
