// A scripted adventure over the sample adventure's two maps: ten map changes
// with a fight on each map between them. A saved game taken after each change
// loads back onto the uninterrupted run, tick by tick and across the next
// change; each map found again holds no more handles, scheduled threads and
// objects than it did when the party left it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/world/CVXMap.h"
#include "game/modes/CVXGameAdv.h"
#include "game/objects/CVXScriptObj.h"
#include "tests/game/harness/HarnessRun.h"
#include "tests/harness/AdventureHarness.h"

namespace {

constexpr u32 RUN_CHANGES = 10;
constexpr u32 TICKS_BETWEEN = 6;

// The party's first unit standing on the map (null when none is).
CVXScriptObj* PartyUnit(CVXGameAdv& game) {
  for (THandle handle : game.GetParty().handles) {
    if (auto* unit = ObjectCast<CVXScriptObj>(HandleGet(handle))) return unit;
  }
  return nullptr;
}

class AdventureRun {
 public:
  explicit AdventureRun(CAdventureHarness& harness) : adventure(harness) {}

  // One stretch of the run: a fight near the party on the map it stands on,
  // some ticks, the change to the other map, some ticks. The words of each
  // tick, the change's census in between.
  std::vector<TVXGameHashes> Stretch(u32 index, TAdventureCensus* arrived = nullptr,
                                     TAdventureCensus* leaving = nullptr) {
    std::vector<TVXGameHashes> words;
    CVXGameAdv& game = adventure.Game();
    CVXScriptObj* party = PartyUnit(game);
    EXPECT_NE(party, nullptr) << "stretch " << index;
    if (party) {
      const TPoint near{party->GetPos().x + 200, party->GetPos().y + 120};
      CVXScriptObj* enemy =
          adventure.Base().Make("GaulAxeman", 1, harness_run::FreePlace(game.GetMap(), near, 12));
      EXPECT_NE(enemy, nullptr);
      if (enemy) {
        EXPECT_EQ(HarnessOrder(&game, 1, enemy, "attack", party->GetPos(), true, party->handle), nullptr);
      }
    }
    for (u32 t = 0; t < TICKS_BETWEEN; ++t) {
      EXPECT_TRUE(adventure.Tick());
      words.push_back(adventure.Base().Hashes());
    }
    if (leaving) *leaving = adventure.Census();
    const bool onValley = game.mapName == CAdventureHarness::START_MAP;
    const TErrorId changed =
        onValley ? adventure.ChangeMap(CAdventureHarness::OTHER_MAP, CAdventureHarness::GLADE_ENTRY)
                 : adventure.ChangeMap(CAdventureHarness::START_MAP, CAdventureHarness::VALLEY_ENTRY);
    EXPECT_EQ(changed, nullptr) << "stretch " << index;
    if (arrived) *arrived = adventure.Census();
    for (u32 t = 0; t < TICKS_BETWEEN; ++t) {
      EXPECT_TRUE(adventure.Tick());
      words.push_back(adventure.Base().Hashes());
    }
    return words;
  }

 private:
  CAdventureHarness& adventure;
};

// The map's own part of a census: the destination locks of walks (a moving
// party unit takes its lock along) left out, and on the map the party's
// units (fewer when some fell in a fight). The handles count the party
// whole: a unit that fell elsewhere keeps its handle in the store bin of the
// map it left. The party's threads cannot be told apart: the map found again
// may hold fewer, never more.
bool NoMoreThanLeft(const TAdventureCensus& arrived, const TAdventureCensus& left) {
  return arrived.handles - arrived.destinationLocks <= left.handles - left.destinationLocks &&
         arrived.mapObjects - arrived.party - arrived.destinationLocks <=
             left.mapObjects - left.party - left.destinationLocks &&
         arrived.syncThreads <= left.syncThreads && arrived.asyncThreads <= left.asyncThreads;
}

TEST(AdventureRunTest, TenMapChangesWithFightsLoadBackOntoTheUninterruptedRun) {
  CAdventureHarness adventure;
  ASSERT_EQ(adventure.Start(), nullptr);
  ASSERT_TRUE(adventure.Tick());
  AdventureRun run(adventure);

  struct TSavePoint {
    std::string path;
    u32 clock = 0;
    std::vector<TVXGameHashes> next;  // the stretch that follows it
  };
  std::vector<TSavePoint> saves;
  // What each map held when the party last left it, and when it came back.
  TAdventureCensus leftValley, leftGlade;
  bool glade = false;
  for (u32 i = 0; i < RUN_CHANGES; ++i) {
    SCOPED_TRACE(testing::Message() << "change " << i + 1);
    TSavePoint point;
    point.path = "run" + std::to_string(i) + ".sav";
    point.clock = adventure.Clock();
    ASSERT_EQ(adventure.SaveGame(point.path), nullptr);
    TAdventureCensus arrived, leaving;
    point.next = run.Stretch(i, &arrived, &leaving);
    ASSERT_FALSE(HasFatalFailure());
    // The map arrived at was left before (from the third change on): the
    // party came and went, the rest is as it was left, with nothing more.
    TAdventureCensus& leftHere = glade ? leftValley : leftGlade;
    if (i >= 2) {
      EXPECT_TRUE(NoMoreThanLeft(arrived, leftHere))
          << "handles " << arrived.handles << " / " << leftHere.handles << ", sync " << arrived.syncThreads << " / "
          << leftHere.syncThreads << ", async " << arrived.asyncThreads << " / " << leftHere.asyncThreads
          << ", objects " << arrived.mapObjects << " / " << leftHere.mapObjects << ", party " << arrived.party
          << " / " << leftHere.party << ", locks " << arrived.destinationLocks << " / " << leftHere.destinationLocks;
    }
    (glade ? leftGlade : leftValley) = leaving;
    glade = !glade;
    saves.push_back(std::move(point));
  }
  EXPECT_EQ(adventure.Game().GetMapChangeCounter(), RUN_CHANGES);

  for (u32 i = 0; i < saves.size(); ++i) {
    SCOPED_TRACE(saves[i].path);
    adventure.SetClock(saves[i].clock);
    const TErrorId loaded = adventure.LoadGame(saves[i].path);
    ASSERT_EQ(loaded, nullptr) << loaded;
    EXPECT_EQ(adventure.Game().GetMapChangeCounter(), i);
    const std::vector<TVXGameHashes> again = run.Stretch(i);
    ASSERT_EQ(again.size(), saves[i].next.size());
    for (size_t t = 0; t < again.size(); ++t) {
      ASSERT_TRUE(again[t] == saves[i].next[t]) << "tick " << t + 1 << " after the save";
    }
  }
}

}  // namespace
