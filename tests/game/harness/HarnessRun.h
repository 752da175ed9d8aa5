#pragma once
// What the long harness runs share: the save ticks drawn from a fixed seed,
// the open ground nearest a wanted place, and the run on from a reloaded
// save compared with the uninterrupted run
// tick by tick (a tick's state is folded by HarnessFold).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "engine/world/CVXMap.h"
#include "engine/world/PathBudget.h"
#include "engine/world/SharedRoutes.h"
#include "game/commands/CVXCmdBase.h"
#include "game/modes/CVXBasicGame.h"
#include "game/objects/CVXFormObj.h"
#include "game/services/CVXTalkWaitList.h"
#include "tests/harness/GameHarness.h"
#include "zovm/base/Random.h"

namespace harness_run {

// What a run records of one tick: the game's hash words and a word folded
// (HarnessFold) over what the test watches.
struct TTickWords {
  TVXGameHashes hashes;
  u64 watched = 0;
  bool operator==(const TTickWords&) const = default;
};

// One save tick in each of the run's `saves` parts, drawn from `seed`.
inline std::vector<u32> SaveTicks(u32 seed, u32 ticks, u32 saves) {
  CLcgRandom pick;
  pick.Seed(seed);
  std::vector<u32> out;
  const u32 part = ticks / saves;
  for (u32 q = 0; q < saves; ++q) out.push_back(q * part + static_cast<u32>(pick.Range(1, static_cast<i32>(part) - 1)));
  return out;
}

// The player selects the unit alone and right-clicks the target standing at
// `at`: the commands a click posts (the selection, then the default order),
// run at the next tick. The first error of a post.
inline TErrorId RightClickWith(CVXBasicGame& game, i32 player, THandle unit, THandle target, TPoint at) {
  auto select = std::make_unique<CVXCmdSelAdd>();
  select->handles.push_back(unit);
  auto click = std::make_unique<CVXCmdDefault>();
  click->handle = target;
  click->x = at.x;
  click->y = at.y;
  click->replace = 1;
  std::vector<TCmdPtr> sequence;
  sequence.push_back(std::move(select));
  sequence.push_back(std::move(click));
  for (TCmdPtr& next : sequence) {
    next->Init(player);
    if (TErrorId err = game.PostCommand(std::move(next))) return err;
  }
  return nullptr;
}

// The passable point of the map nearest the wanted one on a 16-unit spiral
// of up to `rings` rings (a test failure and the wanted point when none is
// free); the wanted point without a map.
inline TPoint FreePlace(const CVXMap* map, TPoint wanted, i32 rings) {
  if (!map) return wanted;
  for (i32 ring = 0; ring < rings; ++ring) {
    for (i32 dy = -ring; dy <= ring; ++dy) {
      for (i32 dx = -ring; dx <= ring; ++dx) {
        if (std::max(std::abs(dx), std::abs(dy)) != ring) continue;
        const TPoint at{wanted.x + dx * 16, wanted.y + dy * 16};
        if (!map->IsPassBlocked(at.x, at.y)) return at;
      }
    }
  }
  ADD_FAILURE() << "no open ground near " << wanted.x << ", " << wanted.y;
  return wanted;
}

// Runs ticks `from` to `last` (each by `runTick`, which may fail fatally)
// and compares what `observe` sees with `straight`; the first difference is
// reported through `describe(tick, seen)` and ends the run.
template <class TTick, class RunTick, class Observe, class Describe>
void RunOnAndCompare(u32 from, u32 last, const std::vector<TTick>& straight, RunTick runTick, Observe observe,
                     Describe describe) {
  for (u32 tick = from; tick <= last; ++tick) {
    runTick(tick);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    const TTick seen = observe();
    if (seen != straight[tick]) {
      ADD_FAILURE() << "first difference at tick " << tick << ": " << describe(seen, straight[tick]);
      break;
    }
  }
}

// Saves of the versions before the talk wait list was saved: the list of the
// running game made to stand out (one entry of handles no object has), and
// that block cut out of a save's bytes; false when the block is not found.
inline constexpr THandle MARKED_TALK_SOURCE = 0xA5A1;
inline constexpr THandle MARKED_TALK_TARGET = 0xA5A2;
inline void MarkTalkWaitList() {
  CreateTalkWaitList();
  // Alone in the list: the sample map's own talk waits there too.
  while (!g_TalkWaitList->Entries().empty()) {
    const TVXWaitInfo first = g_TalkWaitList->Entries().front();
    (void)g_TalkWaitList->Remove(&first.querysrc, &first.querytarget);
  }
  g_TalkWaitList->Add(&MARKED_TALK_SOURCE, &MARKED_TALK_TARGET);
}
inline bool CutTalkWaitList(std::vector<u8>& bytes) {
  const u8 block[13] = {1, 0, 0, 0, 0, 0xA1, 0xA5, 0xA2, 0xA5, 0xFF, 0xFF, 0xFF, 0xFF};
  const auto at = std::search(bytes.begin(), bytes.end(), std::begin(block), std::end(block));
  if (at == bytes.end()) return false;
  bytes.erase(at, at + 13);
  return true;
}

// The pathfinder's search state made to stand out for a save of a version
// before it (105): no budget window, a spent count no game reaches, nothing
// carried, no route kept for a group, no search held; CutPathSearchState
// takes those words out of the saved bytes (false when they are not found).
inline void MarkPathSearchState() {
  g_PathBudget.Reset();
  g_PathBudget.Spend(0xA5A5A5A5u);
  g_SharedRoutes.Reset();
  g_FutileSearches.Reset();
}
inline bool CutPathSearchState(std::vector<u8>& bytes) {
  // The window, the spent count, none carried; no order given, no route
  // kept, no member noted; no search held.
  const u8 words[28] = {0xFF, 0xFF, 0xFF, 0xFF, 0xA5, 0xA5, 0xA5, 0xA5};
  const auto at = std::search(bytes.begin(), bytes.end(), std::begin(words), std::end(words));
  if (at == bytes.end()) return false;
  bytes.erase(at, at + 28);
  return true;
}

// Saves of the versions before formations kept whether their sample path
// has length to go: while the scope lasts every formation's flag stands out
// (a word no formation sets), and CutFormationFlags takes those words out of
// a save's bytes (the number cut).
inline constexpr u8 MARKED_FORMATION_FLAG[4] = {0xF1, 0xA5, 0xF1, 0xA5};
class TMarkedFormationFlags {
 public:
  TMarkedFormationFlags() {
    for (CVXFormObj* formation : g_FormationList) {
      kept.emplace_back(formation, formation->samplePathOpen);
      formation->samplePathOpen = static_cast<i32>(0xA5F1A5F1u);
    }
  }
  ~TMarkedFormationFlags() {
    for (auto [formation, flag] : kept) formation->samplePathOpen = flag;
  }
  TMarkedFormationFlags(const TMarkedFormationFlags&) = delete;
  TMarkedFormationFlags& operator=(const TMarkedFormationFlags&) = delete;
  size_t Count() const { return kept.size(); }

 private:
  std::vector<std::pair<CVXFormObj*, i32>> kept;
};
inline size_t CutFormationFlags(std::vector<u8>& bytes) {
  size_t cut = 0;
  for (auto at = bytes.begin();;) {
    at = std::search(at, bytes.end(), std::begin(MARKED_FORMATION_FLAG), std::end(MARKED_FORMATION_FLAG));
    if (at == bytes.end()) return cut;
    at = bytes.erase(at, at + 4);
    ++cut;
  }
}

}  // namespace harness_run
