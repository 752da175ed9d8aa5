// The renderer in the seams: the view's move heard by its subscribers in
// their fixed order whatever the order in which they started, and a new
// map's bounds reaching the view. Built alone (outside the unity batches):
// the messages' template shares its name with the window system's record.

#include <optional>
#include <string>
#include <vector>

#include "engine/render/CVXVisibleObj.h"
#include "engine/render/ViewMessages.h"
#include "engine/render/LocalPlayer.h"
#include "engine/world/WorldServices.h"
#include "tests/support/SeamScopes.h"
#include "engine/world/WorldMessages.h"
#include "tests/engine/render/VisibleFixture.h"

namespace visible_test {
namespace {

class RenderSeamsTest : public VisibleTest {
 public:
  void SetUp() override {
    VisibleTest::SetUp();
    desc = MakeDesc(&draws);
    classes->FindClass("Unit")->entity = desc.get();
  }
  std::unique_ptr<TVXEntityDescFull> desc;
};

TEST_F(RenderSeamsTest, AViewMoveReachesItsSubscribersInOrderWhateverTheirStart) {
  MakeMap(8192);
  const TPoint far = CVXVisibleManager::MapToScreen(5000, 5000);
  const TRect farView{far.x - 320, far.y - 240, far.x + 319, far.y + 239};
  for (const bool visiblesFirst : {true, false}) {
    SCOPED_TRACE(visiblesFirst ? "the visibles subscribed first" : "the probes subscribed first");
    manager->SetViewRect({0, 0, 639, 479});
    CVXMapObj* unit = NewObject("Unit", MAPOBJ_UNIT);
    unit->InitMaxScripts();
    unit->SetPosition({5000, 5000}, true, true);
    ASSERT_EQ(unit->Visible, nullptr);
    // Probes just before and just after the visibles, and after the fog:
    // what each saw of the unit's visible.
    std::vector<std::string> heard;
    const auto probe = [&](const char* name) {
      return [&heard, unit, name](const TRect& view, const TRect& old) {
        heard.push_back(std::string(name) + (unit->Visible ? ": made" : ": none"));
        EXPECT_FALSE(view == old);
      };
    };
    std::optional<CVXVisibleSeams> visibles;
    if (visiblesFirst) visibles.emplace();
    const TSubscription<const TRect&, const TRect&> last(g_ViewMoved, ViewMovedOrder::FOG + 1, probe("after the fog"));
    const TSubscription<const TRect&, const TRect&> after(g_ViewMoved, ViewMovedOrder::VISIBLES + 1,
                                                          probe("after the visibles"));
    const TSubscription<const TRect&, const TRect&> before(g_ViewMoved, ViewMovedOrder::VISIBLES - 1,
                                                           probe("before the visibles"));
    if (!visiblesFirst) visibles.emplace();
    manager->SetViewRect(farView);
    EXPECT_EQ(heard, (std::vector<std::string>{"before the visibles: none", "after the visibles: made",
                                               "after the fog: made"}));
    EXPECT_NE(unit->Visible, nullptr);
    delete unit;
  }
}

TEST_F(RenderSeamsTest, ANewMapSetsTheScrollBoundsOfTheViewBetweenTheWorldAndTheGame) {
  MakeMap(4096);
  const TRect bounds{0, 0, 4095 - 32, (4095 * 181 >> 8) - 255 - 32};
  // Without the renderer's visibles nobody moves the bounds.
  manager->SetScrollBounds({});
  g_MapBoundsChanged.Send();
  EXPECT_TRUE(manager->GetScrollBounds().IsEmpty());
  for (const bool visiblesFirst : {true, false}) {
    SCOPED_TRACE(visiblesFirst ? "the visibles subscribed first" : "the probes subscribed first");
    manager->SetScrollBounds({});
    std::vector<bool> boundsSeen;
    const auto probe = [&] { boundsSeen.push_back(!manager->GetScrollBounds().IsEmpty()); };
    std::optional<CVXVisibleSeams> visibles;
    if (visiblesFirst) visibles.emplace();
    const TSubscription<> game(g_MapBoundsChanged, MapBoundsChangedOrder::GAME, probe);
    const TSubscription<> world(g_MapBoundsChanged, MapBoundsChangedOrder::WORLD, probe);
    if (!visiblesFirst) visibles.emplace();
    g_MapBoundsChanged.Send();
    EXPECT_EQ(boundsSeen, (std::vector<bool>{false, true}));
    EXPECT_EQ(manager->GetScrollBounds(), bounds);
  }
}

}  // namespace
}  // namespace visible_test

namespace render_seams_test {
namespace {

struct TSeamsOwnBitPlayers : IVXWorldPlayers {
  u32 SeeFlags(i32 player) override { return 1u << player; }
};

}  // namespace

// Objects of no player (the map scene's sample people) must reveal the fog
// and show while no players are registered; once the game registers its
// players, the local player's own flags rule.
TEST(RenderSeams, TheLocalSeeFlagsTakeEveryFlagUntilPlayersAreRegistered) {
  EXPECT_EQ(LocalSeeFlags(), 0xFFFFFFFFu);
  {
    TServiceScope<IVXWorldPlayers, TSeamsOwnBitPlayers> players(g_WorldPlayers);
    EXPECT_EQ(LocalSeeFlags(), 1u);  // the default local player is player 0
  }
  EXPECT_EQ(LocalSeeFlags(), 0xFFFFFFFFu);
}

}  // namespace render_seams_test
