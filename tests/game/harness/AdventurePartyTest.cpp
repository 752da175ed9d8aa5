// The sample adventure's party when things go wrong: a member falls and the
// others still leave through the exit, a fallen member's handle taken by
// another object leaves that object out of the party (also from a save that
// still lists the fallen member), a map whose state file
// cannot be written keeps the party standing on it, and a map whose world
// cannot be rebuilt on a return ends the change with the build's error.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXScriptClass.h"
#include "game/modes/CVXGameAdv.h"
#include "game/modes/GameSteps.h"
#include "game/objects/CVXArea.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnit.h"
#include "game/services/GameRequests.h"
#include "tests/game/harness/HarnessRun.h"
#include "tests/harness/AdventureHarness.h"
#include "tests/support/FailingFileService.h"
#include "zovm/file/CMountFS.h"

namespace fs = std::filesystem;

namespace {

constexpr u32 TICK_LIMIT = 200;

// The valley's exit to the glade.
CVXAdvArea* ValleyExit(CVXGameAdv& game) {
  TMapObjList found;
  game.GetMap()->FindObjectsInRect(found, game.GetMap()->GetBounds(), 0xFFFFFFFFu, nullptr, nullptr, -1);
  for (CVXMapObj* object : found) {
    auto* exit = ObjectCast<CVXAdvArea>(object);
    if (exit && exit->NextMap == CAdventureHarness::OTHER_MAP) return exit;
  }
  return nullptr;
}

std::vector<THandle> PartyHandles(CVXGameAdv& game) {
  const auto& queue = game.GetParty().handles.Queue();
  return {queue.begin(), queue.end()};
}

// The party's units standing on the map, by handle.
std::vector<THandle> PartyOnMap(CVXGameAdv& game) {
  std::vector<THandle> out;
  for (THandle handle : PartyHandles(game)) {
    auto* unit = ObjectCast<CVXUnit>(HandleGet(handle));
    if (unit && unit->Cell) out.push_back(handle);
  }
  return out;
}

// The classes of the units under the handles (a map entered for the first
// time gives the party new handles).
std::vector<std::string> ClassesOf(const std::vector<THandle>& handles) {
  std::vector<std::string> out;
  for (THandle handle : handles) {
    auto* unit = ObjectCast<CVXScriptObj>(HandleGet(handle));
    out.push_back(unit && unit->GetScriptClass() ? unit->GetScriptClass()->name : "");
  }
  return out;
}

// Fails one step of the game's operations and leaves the others to the
// harness's own answer.
class CFailingStep final : public IVXGameSteps {
 public:
  CFailingStep(EVXGameStep step, TErrorId error) : failAt(step), failWith(error), inner(g_GameSteps.Get()) {}
  TErrorId Run(EVXGameStep step, bool& claimed) override {
    return step == failAt ? failWith : inner.Run(step, claimed);
  }
  void Persist(EVXGameStep step, CVXPersistStream& stream) override { inner.Persist(step, stream); }

 private:
  EVXGameStep failAt;
  TErrorId failWith;
  IVXGameSteps& inner;
};

class AdventurePartyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const TErrorId started = adventure.Start();
    ASSERT_EQ(started, nullptr) << started;
    ASSERT_TRUE(adventure.Tick());
    ASSERT_EQ(PartyHandles(Game()).size(), 4u);
  }

  CVXGameAdv& Game() { return adventure.Game(); }

  // Kills the party's member at index and runs ticks until its object is
  // gone and its handle free.
  THandle KillMember(size_t index) {
    const THandle handle = PartyHandles(Game()).at(index);
    auto* unit = ObjectCast<CVXScriptObj>(HandleGet(handle));
    EXPECT_NE(unit, nullptr);
    if (!unit) return handle;
    unit->Die();
    for (u32 t = 0; t < TICK_LIMIT && HandleGet(handle); ++t) EXPECT_TRUE(adventure.Tick());
    EXPECT_EQ(HandleGet(handle), nullptr) << "the fallen member is erased";
    return handle;
  }

  // Puts the party's members inside the exit and runs ticks until the exit
  // asks for the change (false when it never does).
  bool WalkIntoTheExit() {
    CVXAdvArea* exit = ValleyExit(Game());
    EXPECT_NE(exit, nullptr);
    if (!exit) return false;
    for (THandle handle : PartyHandles(Game())) {
      if (auto* unit = ObjectCast<CVXScriptObj>(HandleGet(handle))) {
        unit->SetPosition(exit->GetRandomPassablePoint(1000), true, true);
      }
    }
    for (u32 t = 0; t < TICK_LIMIT && !g_GameRequests.mapChangeRequest; ++t) EXPECT_TRUE(adventure.Tick());
    return g_GameRequests.mapChangeRequest != 0;
  }

  // Serves the exit's request as the main loop does.
  TErrorId ServeChange() {
    Game().Pause(0);
    const TErrorId err = Game().ChangeMap(g_GameRequests.mapChangeTarget.c_str());
    g_GameRequests.mapChangeRequest = 0;
    g_GameRequests.mapChangeTarget.clear();
    if (!err) Game().Resume(0);
    return err;
  }

  CAdventureHarness adventure;
};

TEST_F(AdventurePartyTest, AFallenMemberLeavesThePartyAndTheOthersLeaveThroughTheExit) {
  const std::vector<THandle> before = PartyHandles(Game());
  const THandle fallen = KillMember(1);
  std::vector<THandle> survivors = before;
  survivors.erase(survivors.begin() + 1);
  EXPECT_EQ(PartyHandles(Game()), survivors);
  const std::vector<std::string> classes = ClassesOf(survivors);

  ASSERT_TRUE(WalkIntoTheExit()) << "the exit waits for no fallen member";
  EXPECT_EQ(g_GameRequests.mapChangeTarget, CAdventureHarness::OTHER_MAP);
  ASSERT_EQ(ServeChange(), nullptr);
  EXPECT_EQ(Game().mapName, CAdventureHarness::OTHER_MAP);
  EXPECT_EQ(ClassesOf(PartyOnMap(Game())), classes);
  EXPECT_EQ(PartyHandles(Game()).size(), classes.size());
  EXPECT_EQ(HandleGet(fallen), nullptr);
}

TEST_F(AdventurePartyTest, AnObjectUnderAFallenMembersHandleIsNoMember) {
  const std::vector<THandle> before = PartyHandles(Game());
  const THandle fallen = KillMember(2);
  // Another object takes the freed handle, as the next allocation reaching
  // it in the list would.
  CVXScriptObj* stranger =
      adventure.Base().Make("GaulAxeman", 0, harness_run::FreePlace(Game().GetMap(), {6000, 6000}, 12));
  ASSERT_NE(stranger, nullptr);
  const THandle own = stranger->handle;
  HandleFree(own);
  ASSERT_EQ(HandleClaim(stranger, fallen), nullptr);
  stranger->handle = fallen;

  EXPECT_FALSE(Game().GetParty().Contains(fallen));
  EXPECT_EQ(stranger->dwFlags & PARTY_MEMBER_FLAG, 0u);
  std::vector<THandle> survivors = before;
  survivors.erase(survivors.begin() + 2);
  const std::vector<std::string> classes = ClassesOf(survivors);
  ASSERT_TRUE(WalkIntoTheExit()) << "the stranger standing elsewhere holds no one back";
  ASSERT_EQ(ServeChange(), nullptr);
  EXPECT_EQ(ClassesOf(PartyOnMap(Game())), classes) << "the stranger stays on the valley";
  EXPECT_EQ(PartyHandles(Game()).size(), classes.size());
}

// A save whose party still lists a fallen member, as the game left it before
// fallen members left the party, loads without it, whoever holds its handle.
TEST_F(AdventurePartyTest, ASaveListingAFallenMemberLoadsWithoutIt) {
  const std::vector<THandle> before = PartyHandles(Game());
  const THandle fallen = KillMember(0);
  Game().GetParty().Add(fallen);
  CVXScriptObj* stranger =
      adventure.Base().Make("GaulAxeman", 0, harness_run::FreePlace(Game().GetMap(), {6000, 6000}, 12));
  ASSERT_NE(stranger, nullptr);
  HandleFree(stranger->handle);
  ASSERT_EQ(HandleClaim(stranger, fallen), nullptr);
  stranger->handle = fallen;
  ASSERT_EQ(adventure.SaveGame("fallen.sav"), nullptr);

  const TErrorId loaded = adventure.LoadGame("fallen.sav");
  ASSERT_EQ(loaded, nullptr) << loaded;
  const std::vector<THandle> survivors(before.begin() + 1, before.end());
  EXPECT_EQ(PartyHandles(Game()), survivors);
  EXPECT_EQ(PartyOnMap(Game()), survivors);
  auto* loadedStranger = ObjectCast<CVXScriptObj>(HandleGet(fallen));
  ASSERT_NE(loadedStranger, nullptr);
  EXPECT_EQ(loadedStranger->dwFlags & PARTY_MEMBER_FLAG, 0u);
}

TEST_F(AdventurePartyTest, AStateFileThatCannotBeWrittenKeepsThePartyOnTheMap) {
  const std::vector<THandle> before = PartyHandles(Game());
  const std::vector<std::string> classes = ClassesOf(before);
  // The pack steps aside for a disk folder that fills up.
  CFileService* pack = UnregisterFileService(ADVENTURE_PACK_PREFIX);
  ASSERT_NE(pack, nullptr);
  fs::create_directories("AdvSave");
  CFailingFileService* disk = CFailingFileService::Register("AdvSave");
  ASSERT_NE(disk, nullptr);
  for (u64 budget : {u64{0}, u64{4096}, u64{65536}}) {
    SCOPED_TRACE(budget);
    disk->SetBudget(budget);
    std::vector<TPoint> places;
    for (THandle handle : before) places.push_back(ObjectCast<CVXMapObj>(HandleGet(handle))->GetPos());
    Game().RequestMapChange(CAdventureHarness::OTHER_MAP, CAdventureHarness::GLADE_ENTRY);
    const TErrorId err = ServeChange();
    EXPECT_NE(err, nullptr);
    EXPECT_TRUE(Game().MapKeptByFailedChange());
    EXPECT_EQ(Game().mapName, CAdventureHarness::START_MAP);
    EXPECT_EQ(PartyHandles(Game()), before) << "the same members under the same handles";
    EXPECT_EQ(PartyOnMap(Game()), before);
    for (size_t n = 0; n < before.size(); ++n) {
      auto* unit = ObjectCast<CVXMapObj>(HandleGet(before[n]));
      ASSERT_NE(unit, nullptr);
      EXPECT_EQ(unit->GetPos(), places[n]) << "where it stood";
      EXPECT_NE(unit->dwFlags & PARTY_MEMBER_FLAG, 0u);
    }
    Game().Resume(0);
    EXPECT_TRUE(adventure.Tick()) << "the game goes on";
  }
  delete UnregisterFileService(ADVENTURE_PACK_PREFIX);
  ASSERT_EQ(RegisterFileService(ADVENTURE_PACK_PREFIX, pack), nullptr);

  // With the pack back the same change goes through with everyone.
  ASSERT_EQ(adventure.ChangeMap(CAdventureHarness::OTHER_MAP, CAdventureHarness::GLADE_ENTRY), nullptr);
  EXPECT_FALSE(Game().MapKeptByFailedChange());
  EXPECT_EQ(Game().mapName, CAdventureHarness::OTHER_MAP);
  EXPECT_EQ(ClassesOf(PartyOnMap(Game())), classes);
}

TEST_F(AdventurePartyTest, AReturnWhoseWorldCannotBeBuiltEndsWithTheBuildsError) {
  for (EVXGameStep step : {EVXGameStep::LoadTerrainLayers, EVXGameStep::CreateEmptyMap}) {
    SCOPED_TRACE(GameStepName(step));
    ASSERT_EQ(adventure.Start(), nullptr);
    ASSERT_EQ(adventure.ChangeMap(CAdventureHarness::OTHER_MAP, CAdventureHarness::GLADE_ENTRY), nullptr);
    CFailingStep failing(step, ERR_READFAIL);
    TErrorId err = nullptr;
    {
      TServiceRegistration<IVXGameSteps> registration(g_GameSteps, failing);
      Game().RequestMapChange(CAdventureHarness::START_MAP, CAdventureHarness::VALLEY_ENTRY);
      err = ServeChange();
    }
    EXPECT_EQ(err, ERR_READFAIL);
    EXPECT_FALSE(Game().MapKeptByFailedChange()) << "the glade was left";
    adventure.End();
  }
}

}  // namespace
