// The notifications' markers on a live zoom map and the notifications that
// follow objects: the animation rows, priorities where markers overlap, the
// place recomputed from the objects (or kept), objects dropping out, the
// click that centres the view, and the marker and its notification ending
// in either order.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/CVXImage.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/render/CVXZoomMap.h"
#include "engine/world/CVXMap.h"
#include "engine/world/Projection.h"
#include "engine/world/WorldServices.h"
#include "game/objects/CVXScriptObj.h"
#include "game/services/CVXNotificationMarker.h"
#include "game/services/CVXNotifications.h"
#include "tests/game/buildings/LiveZoomFixture.h"
#include "tests/game/services/NoticeWorld.h"
#include "tests/harness/GameHarness.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/SeamScopes.h"
#include "zovm/ui/CDesktop.h"

namespace {

class TMarkerSounds final : public IVXWorldObjects {
 public:
  void PlaySoundFile(const char* file, i32, i32, TPoint, u32, i32) override { played.push_back(file); }
  std::vector<std::string> played;
};

// Keys with the shipped markers: a four-row ring (priority 2), a still
// one-row mark (priority 1), and object keys that follow their objects
// (changepositiontime 0) or keep their first place (-1).
constexpr char MARKER_FILE[] =
    "<notifications>\n"
    " <notification id=\"attacked\" anim=\"UI/icons/notify_attack.rle\" sound=\"a.wav\" text=\"Attack\""
    " activetime=\"2500\" priority=\"2\"/>\n"
    " <notification id=\"place\" anim=\"UI/icons/notify_place.rle\" activetime=\"10000\" priority=\"1\"/>\n"
    " <notification id=\"follow\" anim=\"UI/icons/notify_unit.rle\" changepositiontime=\"0\" activetime=\"10000\""
    " objnotifytime=\"2000\"/>\n"
    " <notification id=\"still\" anim=\"UI/icons/notify_unit.rle\" activetime=\"10000\"/>\n"
    " <notification id=\"broken\" anim=\"UI/icons/missing.rle\" text=\"No picture\"/>\n"
    "</notifications>\n";

// The harness's game (its current map 16384 units wide) under a zoom map
// of the first 2048 units; the game loads the file above at its start.
class NotificationMarkerTest : public ::testing::Test {
 public:
  void SetUp() override {
    bldg_test::OpenLiveZoomMap(visibles, zoom);
    if (HasFatalFailure()) return;
    for (const char* icon : {"notify_attack.rle", "notify_place.rle", "notify_unit.rle"}) {
      std::filesystem::copy_file(SourceDir() + "/content/packs/data/UI/icons/" + icon,
                                 std::string("UI/icons/") + icon, std::filesystem::copy_options::overwrite_existing);
    }
    std::ofstream(NOTIFICATIONS_FILE) << MARKER_FILE;
    ASSERT_EQ(harness.Start(), nullptr);
    ASSERT_NE(GetNotifications(), nullptr);
    ASSERT_NE(GetNotifications()->Find("attacked"), nullptr);
  }
  void TearDown() override {
    harness.End();
    zoom.reset();
    visibles.reset();
  }

  // The marker's animation step, as its queue delivers it.
  static void Step(CVXNotificationMarker* marker) {
    TMessage msg;
    msg.id = UIM_NOTIFICATION_MARKER_FRAME;
    (void)marker->OnMessage(&msg);
  }
  static CVXNotificationMarker* Newest() {
    return g_NotificationMarkers.empty() ? nullptr : g_NotificationMarkers.back();
  }
  static TPoint RectCentre(const CVXNotificationMarker* marker) {
    TWinRect r;
    marker->GetRect(&r);
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
  // Where the zoom map puts a map point, for comparing marker places.
  TPoint PlaceOf(TPoint mapPoint) const {
    CVXMapMarker probe(*zoom, mapPoint.x, mapPoint.y, GetNotifications()->Find("still")->image.get());
    TWinRect r;
    probe.GetRect(&r);
    return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
  }
  TVXActiveNotification& OnlyShown(const char* key) {
    TVXNotificationState* state = GetNotifications()->GetState(key);
    EXPECT_NE(state, nullptr);
    EXPECT_EQ(state->shown.size(), 1u);
    return state->shown.front();
  }

  CGameHarness harness;
  std::unique_ptr<CVXVisibleManager> visibles;
  std::unique_ptr<CVXZoomMap> zoom;
  TServiceScope<IVXZoomMapHost, zoommap_test::TZoomMapTestHost> host{g_ZoomMapHost};
  TServiceScope<IVXNotificationParts, notice_test::TNoticeGame> clock{g_NotificationParts};
  TServiceScope<IVXWorldObjects, TMarkerSounds> sounds{g_WorldObjects};
};

}  // namespace

TEST_F(NotificationMarkerTest, RowsLoopAndHigherPrioritiesCoverLowerOnes) {
  PostNotification("attacked", "", 1000, 1000);
  CVXNotificationMarker* ring = Newest();
  ASSERT_NE(ring, nullptr);
  ASSERT_EQ(ring->Image()->GetRows(), 4);
  EXPECT_EQ(ring->Priority(), 2u);
  // One row per step, looping.
  for (const i32 row : {1, 2, 3, 0, 1}) {
    Step(ring);
    EXPECT_EQ(ring->GetCellRow(), row);
  }
  // A one-row picture stays still but lives on.
  PostNotification("place", "", 1010, 1000);
  CVXNotificationMarker* still = Newest();
  ASSERT_NE(still, ring);
  ASSERT_EQ(still->Image()->GetRows(), 1);
  Step(still);
  Step(still);
  EXPECT_EQ(still->GetCellRow(), 0);
  ASSERT_EQ(g_NotificationMarkers.size(), 2u);
  EXPECT_TRUE(still->Covered()) << "the priority-2 marker overlaps it";
  EXPECT_FALSE(ring->Covered());
  // The ring's notification expires; its next step ends it and the still
  // mark paints again.
  clock.impl.now = 1000 + 2500 + 1;
  Step(ring);
  ASSERT_EQ(g_NotificationMarkers.size(), 1u);
  EXPECT_EQ(Newest(), still);
  EXPECT_FALSE(still->Covered());
  EXPECT_EQ(GetNotifications()->ShownCount("attacked"), 1u) << "the entry stays until a posting drops it";
  EXPECT_FALSE(GetNotifications()->GetState("attacked")->shown.front().marked);
}

TEST_F(NotificationMarkerTest, NoMarkerWithoutAPlaceOnTheMapOrAPicture) {
  struct Case {
    const char* key;
    TPoint at;
  };
  const Case cases[] = {
      {"attacked", {-1, -1}},     // no place
      {"attacked", {20000, 100}}, // beyond the map
      {"broken", {300, 300}},     // its picture failed to load
  };
  for (const Case& c : cases) {
    clock.impl.now += 100000;
    PostNotification(c.key, "", c.at.x, c.at.y);
    EXPECT_TRUE(g_NotificationMarkers.empty()) << c.key << " " << c.at.x;
  }
  EXPECT_EQ(clock.impl.lines.back(), "No picture") << "text and sound stay";
}

TEST_F(NotificationMarkerTest, ObjectsMoveTheirNotificationOrNot) {
  CVXScriptObj* a = harness.Make("GaulAxeman", 0, {600, 600});
  CVXScriptObj* b = harness.Make("GaulAxeman", 0, {900, 600});
  ASSERT_TRUE(a && b);
  PostNotificationAtObject("follow", "", a);
  PostNotificationAtObject("still", "", a);
  ASSERT_EQ(g_NotificationMarkers.size(), 2u);
  CVXNotificationMarker* follow = g_NotificationMarkers[0];
  CVXNotificationMarker* still = g_NotificationMarkers[1];
  EXPECT_EQ(GetNotifications()->LastX(), 600);

  a->SetPosition({800, 600}, false, false);
  clock.impl.now = 1500;
  Step(follow);
  Step(still);
  EXPECT_EQ(RectCentre(follow), PlaceOf({800, 600})) << "changepositiontime 0 follows at each step";
  EXPECT_EQ(RectCentre(still), PlaceOf({600, 600})) << "changepositiontime -1 keeps its first place";
  EXPECT_EQ(follow->GetMapPoint(), (TPoint{600, 600})) << "the click still goes to the first place";

  // b posts 100 from the average: merged, and now counted.
  clock.impl.now = 2500;
  PostNotificationAtObject("follow", "", b);
  EXPECT_EQ(GetNotifications()->ShownCount("follow"), 1u);
  TVXActiveNotification& entry = OnlyShown("follow");
  EXPECT_EQ(entry.GetPosition(true, 2500), (TPoint{850, 600}));
  // a posted last at 1000: it drops out after 3000; b after 4500.
  clock.impl.now = 3001;
  Step(follow);
  EXPECT_EQ(entry.objects.size(), 1u);
  EXPECT_EQ(RectCentre(follow), PlaceOf({900, 600}));
  clock.impl.now = 4501;
  Step(follow);
  EXPECT_TRUE(entry.objects.empty());
  EXPECT_EQ(entry.average, NOTIFY_NO_PLACE);
  EXPECT_EQ(RectCentre(follow), PlaceOf({900, 600})) << "with no object left the marker stays";
}

TEST_F(NotificationMarkerTest, AClickCentresTheViewOnTheFirstPlaceAndClosesTheMap) {
  PostNotification("attacked", "", 1200, 800);
  CVXNotificationMarker* ring = Newest();
  ASSERT_NE(ring, nullptr);
  zoom->Show();
  ASSERT_TRUE(zoom->IsShown());
  ring->OnMouse(UIM_LBUTTONDOWN, nullptr);
  const TRect clicked = visibles->GetViewRect();
  EXPECT_FALSE(zoom->IsShown());
  visibles->SetViewRect({0, 0, 639, 479});
  const TPoint screen = MapToScreen(g_CurrentMap, {1200, 800});
  visibles->CenterView(screen.x, screen.y);
  EXPECT_TRUE(visibles->GetViewRect() == clicked);
  EXPECT_FALSE(clicked == (TRect{0, 0, 639, 479})) << "the view moved";
}

// The marker belongs to the zoom map and the entry to the service: whichever
// goes first, the other goes on without touching it.
TEST_F(NotificationMarkerTest, MarkerAndEntryEndInEitherOrder) {
  PostNotification("attacked", "", 1000, 1000);
  ASSERT_EQ(g_NotificationMarkers.size(), 1u);
  // The service goes first: its markers go with it.
  UnloadNotifications();
  EXPECT_TRUE(g_NotificationMarkers.empty());

  LoadNotifications();
  PostNotification("attacked", "", 1000, 1000);
  ASSERT_EQ(g_NotificationMarkers.size(), 1u);
  // A posting that finds the entry expired drops it and its marker.
  clock.impl.now = 10000;
  PostNotification("attacked", "", 1500, 1500);
  ASSERT_EQ(g_NotificationMarkers.size(), 1u);
  EXPECT_EQ(GetNotifications()->ShownCount("attacked"), 1u);

  // The zoom map goes first: the entry's marker is simply gone.
  zoom.reset();
  EXPECT_TRUE(g_NotificationMarkers.empty());
  EXPECT_EQ(OnlyShown("attacked").Marker(), nullptr);
  clock.impl.now = 20000;
  PostNotification("attacked", "", 1500, 1500);
  EXPECT_TRUE(g_NotificationMarkers.empty()) << "no zoom map, no marker";
  UnloadNotifications();
}

TEST_F(NotificationMarkerTest, ARedefinedKeyFreesItsPictureAndItsMarkers) {
  PostNotification("attacked", "", 1000, 1000);
  PostNotification("place", "", 1500, 1500);
  ASSERT_EQ(g_NotificationMarkers.size(), 2u);
  CVXNotifications* service = GetNotifications();
  ASSERT_EQ(service->ReadText("<n><notification id=\"attacked\" anim=\"UI/icons/notify_place.rle\"/></n>"),
            nullptr);
  ASSERT_EQ(g_NotificationMarkers.size(), 1u) << "the marker of the old picture went with it";
  EXPECT_EQ(Newest()->Image(), service->Find("place")->image.get());
  ASSERT_NE(service->Find("attacked")->image, nullptr);
  EXPECT_EQ(service->Find("attacked")->image->GetRows(), 1);
  // The shown notification lives on under the new definition.
  clock.impl.now = 1100;
  PostNotification("attacked", "", 1000, 1000);
  EXPECT_EQ(service->ShownCount("attacked"), 1u);
}
