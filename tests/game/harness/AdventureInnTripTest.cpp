// The inns of the sample adventure carry the party: a pick in the travel
// list for an inn on the map one stands on moves the party at once; one for
// an inn on the other map asks the main loop for a change, which brings the
// party, whole, to that inn.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/world/CVXMapObj.h"
#include "game/buildings/CVXInns.h"
#include "game/modes/CVXGameAdv.h"
#include "game/queries/CVXGroupQuery.h"
#include "game/queries/CVXNameRegistry.h"
#include "game/services/CVXEnvironment.h"
#include "game/services/GameRequests.h"
#include "tests/harness/AdventureHarness.h"

namespace {

// The position of the named inn's hall on the current map.
bool InnHallPos(const char* name, TPoint& pos) {
  CVXGroupQuery* query = nullptr;
  if (!g_pNamedObjRegistry || g_pNamedObjRegistry->Find(name, query) || !query) return false;
  const auto& handles = query->GetList().handles;
  auto* hall = handles.empty() ? nullptr : ObjectCast<CVXMapObj>(HandleGet(handles.front()));
  if (!hall) return false;
  pos = hall->GetPos();
  return true;
}

// How many party units stand within reach of pos.
size_t PartyNear(CVXGameAdv& game, TPoint pos, i32 reach) {
  size_t near = 0;
  for (THandle handle : game.GetParty().handles) {
    auto* unit = ObjectCast<CVXMapObj>(HandleGet(handle));
    if (!unit) continue;
    const i64 dx = unit->GetPos().x - pos.x;
    const i64 dy = unit->GetPos().y - pos.y;
    if (dx * dx + dy * dy <= static_cast<i64>(reach) * reach) ++near;
  }
  return near;
}

size_t RowOf(const std::vector<TInnTravelEntry>& list, const char* name) {
  for (size_t row = 0; row < list.size(); ++row) {
    if (list[row].name == name) return row;
  }
  return list.size();
}

constexpr i32 INN_REACH = 1500;

TEST(AdventureInnTrip, PicksCarryThePartyToTheInnOnThisMapAndAcrossMaps) {
  CAdventureHarness adventure;
  ASSERT_EQ(adventure.Start(), nullptr);
  ASSERT_TRUE(adventure.Tick());
  // The glade's inn enters the list at the glade's first visit.
  ASSERT_EQ(adventure.ChangeMap(CAdventureHarness::OTHER_MAP, CAdventureHarness::GLADE_ENTRY), nullptr);
  ASSERT_TRUE(adventure.Tick());
  CVXGameAdv& game = adventure.Game();
  ASSERT_EQ(game.GetParty().handles.size(), 4u);
  ASSERT_NE(g_Environment, nullptr);
  std::vector<TInnTravelEntry> list = InnTravelList(*g_Environment);
  const size_t glade = RowOf(list, "GladeInn");
  const size_t ford = RowOf(list, "FordInn");
  ASSERT_LT(glade, list.size());
  ASSERT_LT(ford, list.size());

  // The inn on the glade: at once, no map change.
  TPoint hall{};
  ASSERT_TRUE(InnHallPos("GladeInn", hall));
  EXPECT_EQ(PartyNear(game, hall, INN_REACH), 0u) << "the party arrived at the glade's entry, away from its inn";
  ASSERT_TRUE(InnTravelPick(list, glade));
  EXPECT_EQ(g_GameRequests.mapChangeRequest, 0);
  EXPECT_EQ(game.GetParty().handles.size(), 4u);
  EXPECT_EQ(PartyNear(game, hall, INN_REACH), 4u);

  // The inn in the valley: the main loop's change, served as it serves it.
  ASSERT_TRUE(InnTravelPick(list, ford));
  ASSERT_EQ(g_GameRequests.mapChangeRequest, 1);
  EXPECT_EQ(g_GameRequests.mapChangeTarget, CAdventureHarness::START_MAP);
  game.Pause(0);
  const TErrorId changed = game.ChangeMap(g_GameRequests.mapChangeTarget.c_str());
  g_GameRequests.mapChangeRequest = 0;
  g_GameRequests.mapChangeTarget.clear();
  ASSERT_EQ(changed, nullptr);
  game.Resume(0);
  EXPECT_EQ(game.mapName, CAdventureHarness::START_MAP);
  ASSERT_TRUE(InnHallPos("FordInn", hall));
  EXPECT_EQ(game.GetParty().handles.size(), 4u);
  EXPECT_EQ(PartyNear(game, hall, INN_REACH), 4u);
  EXPECT_TRUE(adventure.Tick());
}

}  // namespace
