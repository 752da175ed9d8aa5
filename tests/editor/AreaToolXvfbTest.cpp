// The area tools as a user drives them, on a real X display over the packs
// the build makes: "zvgame -edit" opens a copy of the empty scenario; the
// user opens "Area" and picks "Place circular area" in the map tools tree,
// clicks the map, finds the new area being edited (drawn darkened), saves and
// quits. Opened again, the scenario holds the area.
// Screenshots are kept in the build folder (editor_areas_*.bmp).

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "editor/CVXEditGame.h"
#include "editor/EditorHost.h"
#include "editor/tools/CVXAreaToolWnd.h"
#include "editor/tools/CVXDefaultToolWnd.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/world/CVXMap.h"
#include "game/modes/GameFolder.h"
#include "game/objects/CVXArea.h"
#include "tests/editor/MapToolsClicks.h"
#include "tests/editor/ToolXvfbWatch.h"
#include "tests/game/shell/ProgramXvfbFixture.h"
#include "tests/zovm/ui/SdlTestSupport.h"
#include "zovm/ui/CDesktop.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

constexpr i32 AREAS_QUIT_X = 674;
constexpr i32 AREAS_BAR_Y = 40;
constexpr i32 AREAS_SAVE_X = 482;
constexpr char AREAS_PACK[] = "scenarios/areatest";
// Where the area goes: window pixels of the map view clear of the dialogs.
constexpr i32 AREAS_CLICK_X = 900;
constexpr i32 AREAS_CLICK_Y = 600;

std::string AreasPackBytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool AreasEditorRuns() {
  return g_EditGame != nullptr && g_EditGame->GetMap() != nullptr && g_VisibleManager &&
         g_EditGame->GetPackName() == AREAS_PACK;
}

// The circles of radius 300 on the map.
i32 CountPlacedCircles() {
  RebuildAreaList();
  i32 count = 0;
  for (const CVXArea* area : GetAreaList()) count += area->IsCircular() && area->circle.radius == AREA_PLACE_RADIUS;
  return count;
}

void RunAreasEditor(TToolXvfbWatch& watch) { RunToolXvfb(watch, {"./zvgame", "-edit", "-nosplash", "-frames=5000"}); }

using AreaToolXvfbTest = ProgramXvfbTest;

TEST_F(AreaToolXvfbTest, AUserPlacesACircularAreaEditsItSavesAndReopensIt) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler outsideLibraries;
#endif
  std::filesystem::create_directory("scenarios");
  std::filesystem::copy_file(std::filesystem::path(BinaryDir()) / "run/Packs/emptyscn.BFZP", "scenarios/areatest.bfzp");
  dir.Write("settings.ini", "[Language]\nDefault=English\n[Options]\nResolution=1\n[Editor]\nLastMap=scenarios/areatest\n");
  const std::string before = AreasPackBytes("scenarios/areatest.bfzp");
  const CEditorRun editor;
  const std::vector<const char*> path = {"Area", "Place circular area"};
  i32 placed = 0;
  bool edited = false;
  TToolXvfbWatch watch;
  watch.steps = {
      {"opened", [] { return AreasEditorRuns() && ObjectCast<CVXDefaultToolWnd>(g_CurrentToolWnd); },
       [&] { ASSERT_TRUE(ClickMapToolsItem(ToolXvfbWindowId(), {path[0]})); }},
      {"area open", [&] { return MapToolsItem({path[0], path[1]}) != nullptr; },
       [&] { ASSERT_TRUE(ClickMapToolsItem(ToolXvfbWindowId(), {path[0], path[1]})); }},
      {"placing tool", [] { return ObjectCast<CVXPlaceAreaToolWnd>(g_CurrentToolWnd) != nullptr; },
       [&] {
         std::vector<std::function<void()>>& events = g_ToolXvfbWatch->events;
         events.push_back([] { PushMotion(ToolXvfbWindowId(), AREAS_CLICK_X, AREAS_CLICK_Y); });
         events.push_back([] { PushButton(ToolXvfbWindowId(), SDL_BUTTON_LEFT, 1, AREAS_CLICK_X, AREAS_CLICK_Y, true); });
         events.push_back([] { PushButton(ToolXvfbWindowId(), SDL_BUTTON_LEFT, 1, AREAS_CLICK_X, AREAS_CLICK_Y, false); });
       }},
      {"area made", [] { return CountPlacedCircles() > 0; },
       [] {}},
      {"editing the area",
       [] {
         auto* tool = ObjectCast<CVXEditAreaToolWnd>(g_CurrentToolWnd);
         return tool && tool->GetEditedArea();
       },
       [&] {
         KeepProgramPicture("editor_areas_placed.bmp");
         placed = CountPlacedCircles();
         edited = true;
         ToolXvfbClickNow(AREAS_SAVE_X, AREAS_BAR_Y);
       }},
      {"saved", [] { return AreasEditorRuns() && !IsEditorModified(); },
       [] { ToolXvfbClickNow(AREAS_QUIT_X, AREAS_BAR_Y); }},
  };
  RunAreasEditor(watch);
  EXPECT_TRUE(edited);
  EXPECT_EQ(placed, 1);
  EXPECT_TRUE(AreasPackBytes("scenarios/areatest.bfzp") != before) << "the pack was not saved";

  i32 reopened = 0;
  TToolXvfbWatch again;
  again.steps = {
      {"reopened", [] { return AreasEditorRuns() && ObjectCast<CVXDefaultToolWnd>(g_CurrentToolWnd); }, [] {}},
      {"reopened shown", [] { return AreasEditorRuns(); },
       [&] {
         reopened = CountPlacedCircles();
         ToolXvfbClickNow(AREAS_QUIT_X, AREAS_BAR_Y);
       }},
  };
  RunAreasEditor(again);
  EXPECT_EQ(reopened, 1);
}

}  // namespace
