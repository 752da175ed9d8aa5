// A notification on a real X display, through the program's own run of the
// sample game: a building of the local player's is attacked far from the
// view, its marker animates on the opened zoom map, and a left click on the
// marker (an SDL event in the window's queue) closes the zoom map and puts
// the view over the place. The pictures are kept in "<build>/tests/screens/"
// as "notify_1_marker.bmp" and "notify_2_jumped.bmp".

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/render/CVXMapWnd.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/render/CVXZoomMap.h"
#include "engine/world/CVXMap.h"
#include "engine/world/Projection.h"
#include "game/modes/CVXGame.h"
#include "game/modes/GameFolder.h"
#include "game/modes/GameShell.h"
#include "game/modes/TVXGameSettings.h"
#include "game/services/CVXNotificationMarker.h"
#include "game/services/CVXNotifications.h"
#include "game/shell/MainLoop.h"
#include "game/shell/ShellServices.h"
#include "game/ui/GameView.h"
#include "tests/game/shell/GameMenuXvfb.h"
#include "tests/game/shell/GameViewFixture.h"
#include "zovm/base/Timer.h"
#include "zovm/gfx/CResourceLoader.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

constexpr u32 NOTIFY_PASS_LIMIT = 1200;
constexpr u32 NOTIFY_PASS_REST_MS = 10;
// The Romans' side of the sample map, far from the Gauls' start.
constexpr TPoint NOTIFY_PLACE{9000, 4200};

class NotificationXvfbTest : public SampleGameXvfbFixture {
 protected:
  void Screenshot(const std::string& name) const { screenshots.Take(name); }
  const TWindowScreenshots screenshots{"notify_"};
  const TServiceRegistration<IVXGameShell> shellForGame{g_GameShell, ShellForGame()};
};

TEST_F(NotificationXvfbTest, AClickOnAMarkerJumpsToItsPlace) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler outsideLibraries;
#endif
  TResourceCacheScope cache;
  CMainLoopServices services(CMainLoopServices::TOptions{});
  CGameView view(TGameViewOptions{});
  ASSERT_EQ(LoadGameSettingsXml("data/settings.xml", g_GameSettings), nullptr);
  ASSERT_EQ(StartGameFromSettings(), nullptr);

  u32 wait = 0;
  CVXNotificationMarker* marker = nullptr;
  TRect before{};
  std::vector<TViewStep> steps = {
      {"the sample's intro is over", SAMPLE_INTRO_PASSES, [] { return SampleIntroOver(); }},
      {"the game starts with its zoom map and notifications", 200,
       [&] {
         return g_Game && g_MapWnd && g_Game->GetGameTimeNow() && g_ZoomMap && GetNotifications() &&
                GetNotifications()->Find("building attacked");
       }},
      {"the view settles", 30, [&] { return ++wait >= 20; }},
      {"a building is attacked far away: a marker on the opened zoom map", 40,
       [&] {
         if (!wait++) {
           before = g_VisibleManager->GetViewRect();
           PostNotification("building attacked", "", NOTIFY_PLACE.x, NOTIFY_PLACE.y);
           g_ZoomMapInterface->Show();
         }
         marker = g_NotificationMarkers.empty() ? nullptr : g_NotificationMarkers.back();
         return marker && g_ZoomMap->IsShown() && wait > 10;
       }},
      {"the marker animates", 40,
       [&] {
         if (marker->GetCellRow() == 0) return false;
         Screenshot("1_marker");
         return true;
       }},
      {"a left click on the marker closes the map and moves the view there", 40,
       [&] {
         if (wait++ == 0) {
           TWinRect r;
           marker->GetRect(&r);
           ClickProgramAt((r.left + r.right) / 2, (r.top + r.bottom) / 2);
           return false;
         }
         if (g_ZoomMap->IsShown()) return false;
         const TRect& now = g_VisibleManager->GetViewRect();
         const i32 cx = (now.left + now.right) / 2, cy = (now.top + now.bottom) / 2;
         const i32 wantY = MapToScreen(g_CurrentMap, NOTIFY_PLACE).y;
         EXPECT_FALSE(now == before) << "the view did not move";
         EXPECT_NEAR(cx, NOTIFY_PLACE.x, 64);
         EXPECT_NEAR(cy, wantY, 64);
         Screenshot("2_jumped");
         return true;
       }},
  };

  PlayViewSteps(view, steps, NOTIFY_PASS_LIMIT, NOTIFY_PASS_REST_MS, screenshots, [&] { wait = 0; });
}

}  // namespace
