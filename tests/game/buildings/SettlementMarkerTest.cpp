// The settlement marker on a live zoom map: hidden until its place is
// explored and then kept, the selection cell, clicks passed to the map on the
// central building, the owner's colour, and the marker's life beside the
// zoom map's and the settlement's.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/render/CVXVisibleManager.h"
#include "engine/render/CVXZoomMap.h"
#include "engine/render/TVXDrawEffects.h"
#include "engine/world/CVXExploration.h"
#include "game/buildings/CVXSettlementMarker.h"
#include "tests/engine/render/ZoomMapFixture.h"
#include "tests/game/buildings/BldgFixture.h"
#include "tests/game/buildings/LiveZoomFixture.h"
#include "tests/support/SeamScopes.h"
#include "zovm/ui/CDesktop.h"

namespace {

struct TFireMarkerClick {
  u32 kind;
  TPoint at;
  THandle handle;
};

class SettlementMarkerTest : public bldg_test::BldgTest {
 public:
  void SetUp() override {
    BldgTest::SetUp();
    if (HasFatalFailure()) return;
    bldg_test::OpenLiveZoomMap(visibles, zoom);
    if (HasFatalFailure()) return;
    host.impl.firstSelected = [this] { return firstSelected; };
    host.impl.isSelected = [this](THandle h) { return h == firstSelected; };
    host.impl.mapClick = [this](u32 kind, TPoint at, THandle h) {
      clicks.push_back({kind, at, h});
      if (kind == UIM_LBUTTONDOWN) firstSelected = h;  // the map view selects what was clicked
    };
    hall = MakeBuilding("Keep", 2, {1200, 900});
    town = MakeTown(2, 100, 100, 10, {hall});
    ASSERT_EQ(town->centralBuilding, hall->handle);
    marker = view.MakeMarker(*town, hall->Pos, nullptr);
    ASSERT_NE(marker, nullptr);
    town->marker = marker;
  }
  void TearDown() override {
    zoom.reset();
    visibles.reset();
    BldgTest::TearDown();
  }

  // The marker's own refresh message, as its queue delivers it.
  void Refresh() {
    TMessage msg;
    msg.id = UIM_SETTLEMENT_MARKER_REFRESH;
    EXPECT_EQ(marker->OnMessage(&msg), 1);
  }

  std::unique_ptr<CVXVisibleManager> visibles;
  std::unique_ptr<CVXZoomMap> zoom;
  TServiceScope<IVXZoomMapHost, zoommap_test::TZoomMapTestHost> host{g_ZoomMapHost};
  CVXSettlementViewService view;
  THandle firstSelected = HANDLE_NONE;
  std::vector<TFireMarkerClick> clicks;
  CVXBuilding* hall = nullptr;
  CVXSettlement* town = nullptr;
  CVXSettlementMarker* marker = nullptr;
};

TEST_F(SettlementMarkerTest, HiddenUntilExploredThenKept) {
  EXPECT_FALSE(marker->HasStyle(WS_VISIBLE));
  Refresh();
  EXPECT_FALSE(marker->HasStyle(WS_VISIBLE));
  // Another place explored: still hidden.
  map->GetExploration().ExploreCircleExact(200, 200, 100, 1);
  Refresh();
  EXPECT_FALSE(marker->HasStyle(WS_VISIBLE));
  map->GetExploration().ExploreCircleExact(1200, 900, 100, 1);
  Refresh();
  EXPECT_TRUE(marker->HasStyle(WS_VISIBLE));
  // The central building moves on to a place never explored: the marker stays.
  hall->SetPosition({1900, 1900}, false, false);
  ASSERT_FALSE(map->GetExploration().IsExplored({1900, 1900}, 0));
  Refresh();
  EXPECT_TRUE(marker->HasStyle(WS_VISIBLE));
}

TEST_F(SettlementMarkerTest, ShowsTheSelectionAtEachRefreshAndAtOnceAfterALeftClick) {
  Refresh();
  EXPECT_EQ(marker->IsSelected(), 0);
  EXPECT_EQ(marker->GetCellRow(), 1);
  firstSelected = hall->handle;
  Refresh();
  EXPECT_EQ(marker->IsSelected(), 1);
  EXPECT_EQ(marker->GetCellRow(), 0);
  firstSelected = HANDLE_NONE;
  Refresh();
  EXPECT_EQ(marker->GetCellRow(), 1);

  // Clicks select nothing themselves: the map gets them on the central
  // building, and the marker shows what that did.
  for (u32 kind : {UIM_LBUTTONDOWN, UIM_LBUTTONDBLCLK}) {
    firstSelected = HANDLE_NONE;
    clicks.clear();
    marker->OnMouse(kind, nullptr);
    ASSERT_EQ(clicks.size(), 1u);
    EXPECT_EQ(clicks[0].kind, UIM_LBUTTONDOWN);
    EXPECT_EQ(clicks[0].at, hall->Pos);
    EXPECT_EQ(clicks[0].handle, hall->handle);
    EXPECT_EQ(marker->IsSelected(), 1);
    EXPECT_EQ(marker->GetCellRow(), 0);
  }
  clicks.clear();
  firstSelected = HANDLE_NONE;
  marker->OnMouse(UIM_RBUTTONDOWN, nullptr);
  ASSERT_EQ(clicks.size(), 1u);
  EXPECT_EQ(clicks[0].kind, UIM_RBUTTONDOWN);
  EXPECT_EQ(clicks[0].handle, hall->handle);
}

TEST_F(SettlementMarkerTest, DrawsInTheCurrentOwnersColour) {
  TVXDrawEffects effects;
  marker->ApplyDrawEffects(effects);
  ASSERT_EQ(effects.count, 1);
  EXPECT_EQ(effects.Kind(0), EFFECT_PLAYER);
  EXPECT_EQ(effects.params[0], 3);
  town->SetPlayer(5);
  TVXDrawEffects after;
  marker->ApplyDrawEffects(after);
  EXPECT_EQ(after.params[0], 6);
}

TEST_F(SettlementMarkerTest, LivesNoLongerThanTheZoomMapOrTheSettlement) {
  // The zoom map goes first and takes its children: the settlement forgets
  // its marker, so its own end deletes nothing twice.
  zoom.reset();
  EXPECT_EQ(town->GetMarker(), nullptr);
  EXPECT_EQ(g_ZoomMap, nullptr);
  EXPECT_EQ(view.MakeMarker(*town, hall->Pos, nullptr), nullptr);
}

}  // namespace
