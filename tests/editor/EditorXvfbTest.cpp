// The editor as a user runs it, on a real X display over the packs the build
// makes: "zvgame -edit" opens the empty scenario; by SDL mouse and key events
// the help of a button shows, Ctrl+Tab hides and shows the windows, a new
// adventure is made, its season stepped, saved under a typed name, played
// as a test game, the window's close brings the editor back; with a change
// the quit button asks, Escape cancels and the editor stays, No ends the
// program; a random map replaces the edited one through the bar's dialog.
// Screenshots are kept in the build folder (editor_*.bmp).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <functional>
#include <string>
#include <vector>

#include "editor/CMapLabelPlaceDlg.h"
#include "editor/CUIAdvAdventurePage.h"
#include "editor/CUIAdvDiplomacyPage.h"
#include "editor/CUIAdvExplorerDlg.h"
#include "editor/CUIAdvScenarioPage.h"
#include "editor/CUIAdvMapsListPage.h"
#include "editor/CUIAdvPlayerPage.h"
#include "editor/CVXEditGame.h"
#include "editor/EditorHost.h"
#include "editor/EditorWindows.h"
#include "editor/RandomMapDialog.h"
#include "engine/render/CVXConsole.h"
#include "engine/render/CVXMiniMap.h"
#include "engine/render/CVXZoomMap.h"
#include "engine/render/MapLabels.h"
#include "game/modes/GameStatusLine.h"
#include "game/services/CVXPlayer.h"
#include "game/services/GameRequests.h"
#include "game/shell/OSApp.h"
#include "game/shell/ProgramMain.h"
#include "game/shell/ShellTrace.h"
#include "tests/editor/MapToolsClicks.h"
#include "tests/game/shell/ProgramXvfbFixture.h"
#include "tests/support/BuildPaths.h"
#include "tests/zovm/ui/SdlTestSupport.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CUIComboBox.h"
#include "zovm/ui/CMessageHeap.h"
#include "zovm/ui/CUIDialog.h"
#include "zovm/ui/CUIList.h"
#include "zovm/ui/CUITextW.h"
#include "zovm/ui/CWin32Window.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Centres of the command bar's buttons (editorini/cmdbareditor.ini).
constexpr i32 BAR_Y = 40;
constexpr i32 NEW_ADVENTURE_X = 362;
constexpr i32 SAVE_AS_X = 522;
constexpr i32 TEST_X = 578;
constexpr i32 SEASON_X = 618;
constexpr i32 ZOOM_MAP_X = 26;
constexpr i32 RANDOM_MAP_X = 66;
constexpr i32 EXPLORER_X = 186;
// The maps tab of the front explorer's "Current map" page
// (editorini/AdvCurMap.ini, the explorer at the cascade place 25).
constexpr i32 NEW_MAP_X = 540;
constexpr i32 OPEN_MAP_X = 673;
constexpr i32 DELETE_MAP_X = 807;
constexpr i32 MAP_BUTTONS_Y = 492;
constexpr i32 MAP_ROW_X = 560;
constexpr i32 FIRST_MAP_ROW_Y = 182;
// The current map page's tab buttons: its description, then its maps.
constexpr i32 DESCRIPTION_TAB_X = 538;
constexpr i32 PAGE_TABS_Y = 663;
constexpr i32 SECOND_MAP_ROW_Y = 202;
constexpr i32 QUIT_X = 674;
constexpr i32 SAVE_X = 482;
// The front explorer's tree rows: the adventure, its current map (below the
// players and their diplomacy).
constexpr i32 TREE_ROW_X = 240;
constexpr i32 ADVENTURE_ROW_Y = 170;
constexpr i32 MAP_ROW_Y = 224;
// The current map page's labels tab and its buttons.
constexpr i32 LABELS_TAB_X = 811;
constexpr i32 LABELS_TABS_Y = 649;
constexpr i32 NEW_LABEL_X = 543;
constexpr i32 NEW_LABEL_Y = 570;
constexpr i32 PLACE_LABEL_X = 677;
constexpr i32 PLACE_LABEL_Y = 530;
// The adventure page's picture path and its Import button.
constexpr i32 PICTURE_PATH_X = 630;
constexpr i32 IMPORT_X = 831;
constexpr i32 PICTURE_ROW_Y = 402;
constexpr char GLOBAL_MAP_SOURCE[] = "globalsrc.bmp";
// How far the label is dragged on the zoom map.
constexpr i16 LABEL_DRAG_X = 60;
constexpr i16 LABEL_DRAG_Y = 40;
// The question box's No button (editorini/yesnocancelmsgbox.ini, centred).
constexpr i32 BOX_NO_X = 512;
constexpr i32 BOX_NO_Y = 437;
// The save dialog's Save button (editorini/savedlg.ini).
constexpr i32 SAVE_BUTTON_X = 139;
constexpr i32 SAVE_BUTTON_Y = 364;
// Messages to let pass between two steps, so that each one's effect is drawn.
constexpr u32 SETTLE = 60;
// The command bar's area of the picture.
constexpr TWinRect BAR_AREA{0, 0, 1023, 79};
// The question box's Yes button (beside No).
constexpr i32 BOX_YES_X = 372;

bool AnyLit(const std::vector<u32>& pixels) {
  for (const u32 pixel : pixels) {
    if (pixel != 0) return true;
  }
  return false;
}

// A 24-bit BMP of a colour ramp, written as the file's bytes.
void WriteBmp24(const char* path, u32 width, u32 height) {
  const u32 row = (width * 3 + 3) & ~3u;
  const u32 size = 54 + row * height;
  std::string bytes(size, '\0');
  const auto put = [&bytes](size_t at, u32 value, int count) {
    for (int i = 0; i < count; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
  };
  bytes[0] = 'B';
  bytes[1] = 'M';
  put(2, size, 4);
  put(10, 54, 4);
  put(14, 40, 4);
  put(18, width, 4);
  put(22, height, 4);
  put(26, 1, 2);
  put(28, 24, 2);
  put(34, row * height, 4);
  for (u32 y = 0; y < height; ++y) {
    for (u32 x = 0; x < width; ++x) {
      const size_t at = 54 + y * row + x * 3;
      put(at, 90 | (y * 2) << 8 | (x * 255 / width) << 16, 3);
    }
  }
  std::ofstream(path, std::ios::binary) << bytes;
}

// One step of the run: when its condition holds (after SETTLE messages since
// the step before), it acts once.
struct TEditorStep {
  const char* name;
  std::function<bool()> ready;
  std::function<void()> act;
};

struct TEditorWatch {
  std::vector<TEditorStep> steps;
  size_t next = 0;
  u32 wait = 0;
  std::vector<std::string> done;
  std::string helpText;
  u32 hiddenAfterToggle = 0;
  i32 season = 0;
  bool testGameSeen = false;
  bool backInEditor = false;
  bool stayedAfterCancel = false;
  i32 zoomMapWidth = 0;
  std::string packBack;
  std::vector<TWinPoint> explorerPlaces;
  std::vector<std::string> explorerCurrent;
  i32 explorerPages = 0;
  std::string mapsAfterDelete;
  // The name shown on the current map's description tab.
  std::string mapNameShown;
  std::string mapNameHeld;
  std::string itemAfterChange;
  i32 rowAfterChange = -1;
  i32 markedAfterChange = -1;
  i32 tabAfterChange = -1;
  bool adventurePageShown = false;
  bool scenarioPageShown = false;
  i32 globalMapWidth = 0;
  std::string labelsAfterNew;
  // The label's point when the placing dialog opened and after the drag.
  TPoint labelBefore{-1, -1};
  TPoint labelAfter{-1, -1};
  TPoint labelInFile{-1, -1};
  // The labels the test game's zoom map reads, and whether it was shown.
  TPoint labelInGame{-1, -1};
  std::string labelTextInGame;
  bool gameZoomMapShown = false;
  i32 labelPixelsInGame = 0;
  // The explorers after the second test play: their current items and the
  // front one's tab.
  std::vector<std::string> explorersBack;
  i32 tabBack = -1;
  TWinPoint dragFrom{0, 0};
  // The command bar's stretch of the picture at the start, before the test
  // play, during it and back in the editor.
  std::vector<u32> barAtStart;
  std::vector<u32> barBeforeTest;
  std::vector<u32> barInTest;
  std::vector<u32> barBack;
};
TEditorWatch* g_EditorWatch = nullptr;

u32 EditorWindowId() {
  std::uintptr_t handle = 0;
  (void)g_OSWindow->GetProperty(OSWND_PROP_HANDLE, &handle);
  return SDL_GetWindowID(reinterpret_cast<SDL_Window*>(handle));
}

void Click(i32 x, i32 y) {
  const u32 id = EditorWindowId();
  PushMotion(id, x, y);
  PushButton(id, SDL_BUTTON_LEFT, 1, x, y, true);
  PushButton(id, SDL_BUTTON_LEFT, 1, x, y, false);
}

void Press(SDL_Keycode key, SDL_Scancode scancode, u16 mod) {
  const u32 id = EditorWindowId();
  PushKey(id, key, scancode, mod, true);
  PushKey(id, key, scancode, mod, false);
}

// Ctrl held down and a key pressed: the program reads the keys held when it
// takes the key's message, so Ctrl goes up only in a later step.
void PressWithCtrl(SDL_Keycode key, SDL_Scancode scancode) {
  const u32 id = EditorWindowId();
  PushKey(id, SDLK_LCTRL, SDL_SCANCODE_LCTRL, KMOD_LCTRL, true);
  Press(key, scancode, KMOD_LCTRL);
}
void ReleaseCtrl() { PushKey(EditorWindowId(), SDLK_LCTRL, SDL_SCANCODE_LCTRL, 0, false); }

std::string ReadFileBytes(const char* path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The maps tab of the front explorer, once its tree is built.
CUIAdvMapsListPage* FrontMapsPage() {
  if (OpenExplorers().empty()) return nullptr;
  auto* front = ObjectCast<CUIAdvExplorerDlg>(OpenExplorers().back());
  return front ? dynamic_cast<CUIAdvMapsListPage*>(front->GetCurrentPageWindow()) : nullptr;
}

// The front explorer's current page.
CUITreePage* FrontPage() {
  if (OpenExplorers().empty()) return nullptr;
  auto* front = ObjectCast<CUIAdvExplorerDlg>(OpenExplorers().back());
  return front ? front->GetCurrentPageWindow() : nullptr;
}

CUIAdvCurrentMapPage* FrontMapPage() { return dynamic_cast<CUIAdvCurrentMapPage*>(FrontPage()); }

// The label placing dialog once it shows the zoom map.
CMapLabelPlaceDlg* PlaceDialog() {
  auto* dialog = g_Desktop ? ObjectCast<CMapLabelPlaceDlg>(g_Desktop->GetModal()) : nullptr;
  return dialog && dialog->IsReady() ? dialog : nullptr;
}

TPoint FirstLabel() {
  CUIAdvCurrentMapPage* page = FrontMapPage();
  if (!page || page->GetLabels().GetLabels().empty()) return TPoint{-1, -1};
  const TMapLabel& label = page->GetLabels().GetLabels().front();
  return TPoint{label.x, label.y};
}

// The editor shows map folder with the explorers built over it.
bool MapShown(const char* folder) {
  return g_EditGame && g_EditGame->mapName == folder && g_EditGame->HasRunFrame() && FrontMapsPage();
}

bool Modal() { return g_Desktop && g_Desktop->GetModal(); }

bool EditorRuns() { return g_EditGame != nullptr && g_EditGame->GetMap() != nullptr; }
// The session is open and the main loop runs it (not within its opening).
bool EditorLoopRuns() { return EditorRuns() && g_EditGame->HasRunFrame(); }
// The test game runs and shows itself (its screen no longer held still).
bool TestGameShown() {
  return g_GameRequests.testPlay && !g_EditGame && g_Game && g_Game->gameTime.tickCount > 5 && g_Desktop &&
         !g_Desktop->HasStyle(DS_SUSPENDED);
}

i32 WatchEditor(TMessage*, i32*) {
  TEditorWatch* watch = g_EditorWatch;
  if (!watch || watch->next >= watch->steps.size()) return 1;
  if (g_GameRequests.testPlay && !g_EditGame && g_Game) watch->testGameSeen = true;
  if (watch->wait > 0) {
    --watch->wait;
    return 1;
  }
  TEditorStep& step = watch->steps[watch->next];
  if (!step.ready()) return 1;
  step.act();
  watch->done.push_back(step.name);
  ++watch->next;
  watch->wait = SETTLE;
  return 1;
}

// Runs the program with these arguments while the watch takes its steps;
// every step must have been taken.
void RunWatchedEditor(TEditorWatch& watch, std::vector<const char*> args) {
  g_EditorWatch = &watch;
  CShellTraceScope trace;
  trace.onEvent = [](const std::string& event) {
    if (event == "start-mode loop" && g_MessageHeap) (void)g_MessageHeap->AddFilter(&WatchEditor, 0);
  };
  EXPECT_EQ(ProgramMain(static_cast<int>(args.size()), const_cast<char**>(args.data())), 0);
  g_EditorWatch = nullptr;
  EXPECT_EQ(watch.done.size(), watch.steps.size()) << "stopped after " << (watch.done.empty() ? "none" : watch.done.back());
}

using EditorXvfbTest = ProgramXvfbTest;

TEST_F(EditorXvfbTest, AUserMakesSavesTestsAndQuitsAnAdventure) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler outsideLibraries;
#endif
  // Saved games go to a folder of the test's own, not the build's.
  std::filesystem::remove("adventures");
  std::filesystem::create_directory("adventures");
  // The picture the user imports as the adventure's global map: any size.
  WriteBmp24(GLOBAL_MAP_SOURCE, 200, 120);
  const CEditorRun editor;
  TEditorWatch watch;
  // Each step waits for the effect of the one before, then acts.
  watch.steps = {
      {"opened", EditorLoopRuns,
       [&] {
         KeepProgramPicture("editor_start.bmp");
         watch.barAtStart = SampleProgramPicture(BAR_AREA);
         PushMotion(EditorWindowId(), QUIT_X, BAR_Y);
       }},
      {"help shown",
       [] { return EditorRuns() && g_StatusLine && std::string(g_StatusLine->GetText()) == "Quit the editor"; },
       [&] {
         watch.helpText = g_StatusLine->GetText();
         PressWithCtrl(SDLK_TAB, SDL_SCANCODE_TAB);
       }},
      {"hidden", [] { return (GetHiddenEditorWindows() & EDITOR_WND_MINIMAP) != 0; },
       [&] {
         watch.hiddenAfterToggle = GetHiddenEditorWindows();
         KeepProgramPicture("editor_hidden.bmp");
         ReleaseCtrl();
       }},
      {"ctrl up", EditorRuns, [] { PressWithCtrl(SDLK_TAB, SDL_SCANCODE_TAB); }},
      {"shown again", [] { return GetHiddenEditorWindows() == 0; }, [] { ReleaseCtrl(); }},
      {"ctrl up again", EditorRuns, [] { Click(EXPLORER_X, BAR_Y); }},
      {"scenario explorer", [] { return OpenExplorers().size() == 1 && FrontPage() == nullptr; },
       [] { Click(TREE_ROW_X - EXPLORER_CASCADE_STEP, ADVENTURE_ROW_Y - EXPLORER_CASCADE_STEP); }},
      {"scenario page", [] { return dynamic_cast<CUIAdvScenarioPage*>(FrontPage()) != nullptr; }, [] {}},
      {"scenario page shown", [] { return dynamic_cast<CUIAdvScenarioPage*>(FrontPage()) != nullptr; },
       [&] {
         KeepProgramPicture("editor_scenario_page.bmp");
         watch.scenarioPageShown = true;
         Click(NEW_ADVENTURE_X, BAR_Y);
       }},
      {"adventure open", [] { return EditorRuns() && g_EditGame->gameData.adventure != 0; },
       [] { Click(ZOOM_MAP_X, BAR_Y); }},
      {"zoom map built", [] { return EditorRuns() && g_EditGame->mapDescr.explored == EDITOR_ZOOM_MAP_FILE; },
       [&] {
         std::unique_ptr<CBitmap> picture = LoadBmp(EDITOR_ZOOM_MAP_FILE);
         watch.zoomMapWidth = picture ? picture->GetWidth() : 0;
         Click(SEASON_X, BAR_Y);
       }},
      {"season stepped", [] { return EditorRuns() && g_EditGame->GetSeason() == 2; },
       [&] {
         watch.season = g_EditGame->GetSeason();
         KeepProgramPicture("editor_season.bmp");
         Click(SAVE_AS_X, BAR_Y);
       }},
      {"save dialog", EditorRuns,
       [] {
         KeepProgramPicture("editor_saveas.bmp");
         PushText(EditorWindowId(), "xvtest");
       }},
      {"name typed", EditorRuns,
       [] {
         KeepProgramPicture("editor_typed.bmp");
         Click(SAVE_BUTTON_X, SAVE_BUTTON_Y);
       }},
      {"saved", [] { return EditorRuns() && g_EditGame->GetPackName() == "adventures/xvtest"; },
       [&] {
         watch.barBeforeTest = SampleProgramPicture(BAR_AREA);
         Click(TEST_X, BAR_Y);
       }},
      {"test game", [] { return g_GameRequests.testPlay && !g_EditGame && g_Game && g_Game->GetMap(); }, [] {}},
      {"test game plays", TestGameShown, [] {}},
      {"test game shown", TestGameShown,
       [&] {
         KeepProgramPicture("editor_testplay.bmp");
         watch.barInTest = SampleProgramPicture(BAR_AREA);
         PushWindowEvent(EditorWindowId(), SDL_WINDOWEVENT_CLOSE);
       }},
      {"back in the editor", [] { return EditorLoopRuns() && !g_GameRequests.testPlay; },
       [&] {
         watch.backInEditor = true;
         watch.packBack = g_EditGame->GetPackName();
         KeepProgramPicture("editor_back.bmp");
         watch.barBack = SampleProgramPicture(BAR_AREA);
         Click(SEASON_X, BAR_Y);
       }},
      {"changed", [] { return EditorRuns() && IsEditorModified(); }, [] { Click(EXPLORER_X, BAR_Y); }},
      {"explorer open", [] { return OpenExplorers().size() == 1; }, [] { Click(EXPLORER_X, BAR_Y); }},
      {"two explorers", [] { return OpenExplorers().size() == 2; }, [] {}},
      {"explorers shown",
       [] {
         // Each explorer shows the page of its map item.
         if (OpenExplorers().size() != 2) return false;
         for (CUIAdvPropertyDlg* dialog : OpenExplorers()) {
           auto* explorer = ObjectCast<CUIAdvExplorerDlg>(dialog);
           if (!explorer || !explorer->GetCurrentPageWindow()) return false;
         }
         return true;
       },
       [&] {
         KeepProgramPicture("editor_explorers.bmp");
         watch.explorerPlaces = OpenExplorerPlaces();
         for (CUIAdvPropertyDlg* dialog : OpenExplorers()) {
           auto* explorer = ObjectCast<CUIAdvExplorerDlg>(dialog);
           CUITreeBrowser* tree = explorer ? explorer->GetTree() : nullptr;
           watch.explorerCurrent.push_back(tree && tree->GetCurrent() ? ItemPathOf(tree->GetCurrent()) : "");
           watch.explorerPages += explorer && explorer->GetCurrentPageWindow() ? 1 : 0;
         }
         Click(NEW_MAP_X, MAP_BUTTONS_Y);
       }},
      {"map made", [] { return EditorRuns() && g_EditGame->EditMaps().size() == 2; },
       [] {
         KeepProgramPicture("editor_maps.bmp");
         Click(MAP_ROW_X, SECOND_MAP_ROW_Y);
       }},
      {"map row chosen", EditorRuns, [] { Click(OPEN_MAP_X, MAP_BUTTONS_Y); }},
      {"map opened", [] { return MapShown("2"); }, [] {}},
      {"map opened shown", [] { return MapShown("2"); },
       [&] {
         KeepProgramPicture("editor_map_opened.bmp");
         // The explorer used comes back on its item, tab and row.
         auto* front = OpenExplorers().empty() ? nullptr : ObjectCast<CUIAdvExplorerDlg>(OpenExplorers().back());
         CUITreeBrowser* tree = front ? front->GetTree() : nullptr;
         watch.itemAfterChange = tree && tree->GetCurrent() ? ItemPathOf(tree->GetCurrent()) : "";
         auto* page = front ? dynamic_cast<CUIAdvMapsListPage*>(front->GetCurrentPageWindow()) : nullptr;
         auto* list = page ? static_cast<CUISList*>(page->GetControl(page->ControlId(MAPSLIST_LIST), CUISList::CLASS_ID))
                           : nullptr;
         watch.rowAfterChange = list ? list->GetFirstSelected() : -1;
         watch.markedAfterChange = page ? page->GetMarkedRow() : -1;
         watch.tabAfterChange = page ? static_cast<i32>(page->GetCurrentPage()) : -1;
         Click(MAP_ROW_X, FIRST_MAP_ROW_Y);
       }},
      {"first row chosen", EditorRuns, [] { Click(OPEN_MAP_X, MAP_BUTTONS_Y); }},
      {"first map again", [] { return MapShown("1"); }, [] {}},
      {"first map again shown", [] { return MapShown("1"); },
       [] { Click(MAP_ROW_X, SECOND_MAP_ROW_Y); }},
      {"second row chosen", EditorRuns, [] { Click(DELETE_MAP_X, MAP_BUTTONS_Y); }},
      {"map deleted", [] { return EditorRuns() && g_EditGame->EditMaps().size() == 1; },
       [&] {
         watch.mapsAfterDelete = g_EditGame->EditMaps().begin()->first;
         Click(DESCRIPTION_TAB_X, PAGE_TABS_Y);
       }},
      {"description tab", [] { return FrontMapsPage() && FrontMapsPage()->GetCurrentPage() == 1; }, [] {}},
      {"description tab shown", [] { return FrontMapsPage() && FrontMapsPage()->GetCurrentPage() == 1; },
       [&] {
         KeepProgramPicture("editor_map_description.bmp");
         auto* name = ObjectCast<CUITextW>(FrontMapsPage()->FindChild(CURMAP_NAME));
         char text[256] = {};
         if (name && !name->GetText(text, sizeof text)) watch.mapNameShown = text;
         watch.mapNameHeld = g_EditGame->mapDescr.name;
         Click(TREE_ROW_X, ADVENTURE_ROW_Y);
       }},
      {"adventure page", [] { return dynamic_cast<CUIAdvAdventurePage*>(FrontPage()) != nullptr; }, [] {}},
      {"adventure page shown", [] { return dynamic_cast<CUIAdvAdventurePage*>(FrontPage()) != nullptr; },
       [&] {
         KeepProgramPicture("editor_adventure_page.bmp");
         watch.adventurePageShown = true;
         // A picture of the disk becomes the adventure's global map.
         Click(PICTURE_PATH_X, PICTURE_ROW_Y);
         PushText(EditorWindowId(), GLOBAL_MAP_SOURCE);
       }},
      {"picture named", EditorRuns, [] { Click(IMPORT_X, PICTURE_ROW_Y); }},
      {"picture imported",
       [] {
         auto* page = dynamic_cast<CUIAdvAdventurePage*>(FrontPage());
         return page && page->GetPreview() != nullptr;
       },
       [&] {
         KeepProgramPicture("editor_global_map.bmp");
         std::unique_ptr<CBitmap> stored = LoadBmp(GLOBAL_MAP_FILE);
         watch.globalMapWidth = stored ? stored->GetWidth() : 0;
         // The press that chose the top item closed it: a second opens it.
         Click(TREE_ROW_X, ADVENTURE_ROW_Y);
       }},
      {"adventure open again", [] { return dynamic_cast<CUIAdvAdventurePage*>(FrontPage()) != nullptr; },
       [] { Click(TREE_ROW_X, MAP_ROW_Y); }},
      {"map page again", [] { return FrontMapPage() != nullptr; }, [] { Click(LABELS_TAB_X, LABELS_TABS_Y); }},
      {"labels tab", [] { return FrontMapPage() && FrontMapPage()->GetCurrentPage() == 3; },
       [] { Click(NEW_LABEL_X, NEW_LABEL_Y); }},
      {"label made", [] { return FrontMapPage() && FrontMapPage()->GetLabels().GetLabels().size() == 1; },
       [&] {
         KeepProgramPicture("editor_labels.bmp");
         watch.labelsAfterNew = FrontMapPage()->GetLabels().GetLabels().front().text;
         Click(PLACE_LABEL_X, PLACE_LABEL_Y);
       }},
      {"placing", [] { return PlaceDialog() != nullptr; }, [] {}},
      {"placing shown", [] { return PlaceDialog() != nullptr; },
       [&] {
         KeepProgramPicture("editor_label_place.bmp");
         watch.labelBefore = FirstLabel();
         TWinRect text;
         PlaceDialog()->FindChild(LABEL_PLACE_TEXT)->GetRect(&text);
         watch.dragFrom = TWinPoint{static_cast<i16>(text.left + text.Width() / 2),
                                    static_cast<i16>(text.top + text.Height() / 2)};
         const u32 id = EditorWindowId();
         PushMotion(id, watch.dragFrom.x, watch.dragFrom.y);
         PushButton(id, SDL_BUTTON_LEFT, 1, watch.dragFrom.x, watch.dragFrom.y, true);
         for (i16 step = 1; step <= 4; ++step) {
           PushMotion(id, watch.dragFrom.x + LABEL_DRAG_X * step / 4, watch.dragFrom.y + LABEL_DRAG_Y * step / 4);
         }
         PushButton(id, SDL_BUTTON_LEFT, 1, watch.dragFrom.x + LABEL_DRAG_X, watch.dragFrom.y + LABEL_DRAG_Y, false);
       }},
      {"label dragged", [&] { return PlaceDialog() && FirstLabel().x != watch.labelBefore.x; },
       [&] {
         KeepProgramPicture("editor_label_dragged.bmp");
         watch.labelAfter = FirstLabel();
         TMapLabelList stored;
         if (!LoadMapLabels(MAP_LABELS_PATH, stored) && !stored.empty()) watch.labelInFile = TPoint{stored[0].x, stored[0].y};
         // Close, at the dialog's bottom right.
         TWinRect r;
         PlaceDialog()->FindChild(0x10080)->GetRect(&r);
         Click(r.left + r.Width() / 2, r.top + r.Height() / 2);
       }},
      {"placing closed", [] { return !Modal() && FrontMapPage(); },
       [] {
         KeepProgramPicture("editor_label_placed.bmp");
         Click(TEST_X, BAR_Y);
       }},
      // Saved before the test play; the test game's zoom map shows the label.
      {"save before test asked", Modal, [] { Click(BOX_YES_X, BOX_NO_Y); }},
      {"second test game shown", TestGameShown,
       [] { PushKey(EditorWindowId(), SDLK_SPACE, SDL_SCANCODE_SPACE, 0, true); }},
      {"game zoom map", [] { return TestGameShown() && g_ZoomMapInterface && g_ZoomMapInterface->IsShown(); }, [] {}},
      {"game zoom map shown", [] { return TestGameShown() && g_ZoomMapInterface && g_ZoomMapInterface->IsShown(); },
       [&] {
         KeepProgramPicture("game_zoom_map_label.bmp");
         watch.gameZoomMapShown = true;
         TMapLabelList stored;
         if (!LoadMapLabels(MAP_LABELS_PATH, stored) && !stored.empty()) {
           watch.labelInGame = TPoint{stored[0].x, stored[0].y};
           watch.labelTextInGame = stored[0].text;
         }
         if (CBitmap* base = g_ZoomMapInterface->TakeBaseImage(false, nullptr)) {
           (void)SaveBmp((BinaryDir() + "/game_zoom_map_base.bmp").c_str(), base);
           for (i32 y = 0; y < base->GetHeight(); ++y) {
             for (i32 x = 0; x < base->GetWidth(); ++x) watch.labelPixelsInGame += base->GetPixel(x, y) == 0x7FFF ? 1 : 0;
           }
         }
         PushKey(EditorWindowId(), SDLK_SPACE, SDL_SCANCODE_SPACE, 0, false);
         PushWindowEvent(EditorWindowId(), SDL_WINDOWEVENT_CLOSE);
       }},
      {"back after the second test", [] { return EditorLoopRuns() && !g_GameRequests.testPlay; }, [] {}},
      {"explorers back", [] { return EditorLoopRuns() && OpenExplorers().size() == 2 && FrontMapPage(); },
       [&] {
         KeepProgramPicture("editor_back_with_explorers.bmp");
         for (CUIAdvPropertyDlg* dialog : OpenExplorers()) {
           auto* explorer = ObjectCast<CUIAdvExplorerDlg>(dialog);
           CUITreeBrowser* tree = explorer ? explorer->GetTree() : nullptr;
           watch.explorersBack.push_back(tree && tree->GetCurrent() ? ItemPathOf(tree->GetCurrent()) : "");
         }
         watch.tabBack = static_cast<i32>(FrontMapPage()->GetCurrentPage());
         Click(SEASON_X, BAR_Y);
       }},
      {"changed after the test", [] { return EditorRuns() && IsEditorModified(); }, [] { Click(QUIT_X, BAR_Y); }},
      {"quit asks", Modal, [] {}},
      {"question shown", Modal,
       [] {
         KeepProgramPicture("editor_quit_question.bmp");
         Press(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 0);
       }},
      {"cancelled", [] { return !Modal() && EditorRuns(); },
       [&] {
         watch.stayedAfterCancel = true;
         Click(QUIT_X, BAR_Y);
       }},
      {"quit asks again", Modal, [] { Click(BOX_NO_X, BOX_NO_Y); }},
  };
  RunWatchedEditor(watch, {"./zvgame", "-edit", "-nosplash", "-frames=6000", "-screenshot=editor_end.bmp"});
  EXPECT_EQ(watch.helpText, "Quit the editor");
  EXPECT_NE(watch.hiddenAfterToggle & EDITOR_WND_MINIMAP, 0u);
  EXPECT_EQ(watch.season, 2);
  EXPECT_GT(watch.zoomMapWidth, 0);
  // Two explorers from the bar: the first free cascade places, each on its
  // map item.
  ASSERT_EQ(watch.explorerPlaces.size(), 2u);
  EXPECT_EQ(watch.explorerPlaces[0].x, 0);
  EXPECT_EQ(watch.explorerPlaces[1].x, EXPLORER_CASCADE_STEP);
  EXPECT_EQ(watch.explorerCurrent, (std::vector<std::string>{EXPLORER_MAP_KEY, EXPLORER_MAP_KEY}));
  EXPECT_EQ(watch.explorerPages, 2);
  // A new map made on the maps tab, then deleted: the open map stays.
  EXPECT_EQ(watch.mapsAfterDelete, "1");
  EXPECT_EQ(watch.mapNameShown, watch.mapNameHeld);
  // The adventure's own page, then a label made on the map's labels tab and
  // dragged on the zoom map: right and down, written at once.
  EXPECT_TRUE(watch.scenarioPageShown);
  EXPECT_TRUE(watch.adventurePageShown);
  EXPECT_EQ(watch.globalMapWidth, GLOBAL_MAP_WIDTH);
  EXPECT_EQ(watch.labelsAfterNew, "<New label>");
  EXPECT_GT(watch.labelAfter.x, watch.labelBefore.x);
  EXPECT_GT(watch.labelAfter.y, watch.labelBefore.y);
  EXPECT_EQ(watch.labelInFile.x, watch.labelAfter.x);
  EXPECT_EQ(watch.labelInFile.y, watch.labelAfter.y);
  // Saved and played: the test game's zoom map reads the placed label, and
  // the explorers come back as they were, the front one on the labels tab.
  EXPECT_TRUE(watch.gameZoomMapShown);
  EXPECT_EQ(watch.labelInGame.x, watch.labelAfter.x);
  EXPECT_EQ(watch.labelInGame.y, watch.labelAfter.y);
  EXPECT_EQ(watch.labelTextInGame, "<New label>");
  EXPECT_GT(watch.labelPixelsInGame, 0);
  EXPECT_EQ(watch.explorersBack.size(), 2u);
  EXPECT_EQ(watch.tabBack, 3);
  EXPECT_FALSE(watch.mapNameShown.empty());
  // Opened from the tab: the explorer is rebuilt on the same item, tab and
  // row, and the row of the new map is marked open.
  EXPECT_EQ(watch.itemAfterChange, EXPLORER_MAP_KEY);
  EXPECT_EQ(watch.tabAfterChange, static_cast<i32>(MAPS_LIST_TAB));
  EXPECT_EQ(watch.rowAfterChange, 1);
  EXPECT_EQ(watch.markedAfterChange, 1);
  EXPECT_TRUE(watch.testGameSeen);
  EXPECT_TRUE(watch.backInEditor);
  EXPECT_EQ(watch.packBack, "adventures/xvtest");
  EXPECT_TRUE(watch.stayedAfterCancel);
  // The first picture is the editor's, painted at once; the test game
  // paints over the whole screen, and so does the editor coming back.
  EXPECT_TRUE(AnyLit(watch.barAtStart));
  EXPECT_NE(watch.barInTest, watch.barBeforeTest);
  EXPECT_NE(watch.barBack, watch.barInTest);
  EXPECT_TRUE(AnyLit(watch.barBack));
  EXPECT_TRUE(std::filesystem::exists("adventures/xvtest.bfzp"));
  std::ifstream settings("settings.ini");
  const std::string text((std::istreambuf_iterator<char>(settings)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("LastMap=adventures/xvtest"), std::string::npos) << text;
}

// How the user answers the save question when the window closes over an
// edited scenario.
enum class ECloseAnswer : u8 { Yes, No, Cancel };

TEST_F(EditorXvfbTest, ClosingTheWindowAsksToSaveAndFollowsTheAnswer) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler outsideLibraries;
#endif
  const struct {
    ECloseAnswer answer;
    const char* picture;
    bool saved;
  } cases[] = {
      {ECloseAnswer::Yes, "editor_close_yes.bmp", true},
      {ECloseAnswer::No, "editor_close_no.bmp", false},
      {ECloseAnswer::Cancel, "editor_close_cancel.bmp", false},
  };
  const std::filesystem::path pack = std::filesystem::path(BinaryDir()) / "run/Packs/emptyscn.BFZP";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.picture);
    // The editor opens the scenario the settings remember.
    std::filesystem::remove_all("scenarios");
    std::filesystem::create_directory("scenarios");
    std::filesystem::copy_file(pack, "scenarios/closetest.bfzp");
    const std::string before = ReadFileBytes("scenarios/closetest.bfzp");
    dir.Write("settings.ini",
              "[Language]\nDefault=English\n[Options]\nResolution=1\n[Editor]\nLastMap=scenarios/closetest\n");
    const CEditorRun editor;
    TEditorWatch watch;
    watch.steps = {
        {"opened", [] { return EditorRuns() && g_EditGame->GetPackName() == "scenarios/closetest"; },
         [] { Click(SEASON_X, BAR_Y); }},
        {"changed", [] { return EditorRuns() && IsEditorModified(); },
         [] { PushWindowEvent(EditorWindowId(), SDL_WINDOWEVENT_CLOSE); }},
        {"asked", Modal,
         [&] {
           KeepProgramPicture(c.picture);
           switch (c.answer) {
             case ECloseAnswer::Yes: Click(BOX_YES_X, BOX_NO_Y); break;
             case ECloseAnswer::No: Click(BOX_NO_X, BOX_NO_Y); break;
             case ECloseAnswer::Cancel: Press(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 0); break;
           }
         }},
    };
    if (c.answer == ECloseAnswer::Cancel) {
      // The window stays with its edits; closed again, No ends the program.
      watch.steps.push_back({"stayed", [] { return !Modal() && EditorRuns() && IsEditorModified(); },
                             [&] {
                               watch.stayedAfterCancel = true;
                               PushWindowEvent(EditorWindowId(), SDL_WINDOWEVENT_CLOSE);
                             }});
      watch.steps.push_back({"asked again", Modal, [] { Click(BOX_NO_X, BOX_NO_Y); }});
    }
    RunWatchedEditor(watch, {"./zvgame", "-edit", "-nosplash", "-frames=3000"});
    EXPECT_EQ(watch.stayedAfterCancel, c.answer == ECloseAnswer::Cancel);
    // Yes wrote the pack before the program ended; No and Cancel left it.
    EXPECT_EQ(ReadFileBytes("scenarios/closetest.bfzp") != before, c.saved);
  }
}

// The bar's random map button opens the dialog; Generate asks, Enter says
// yes, and the map is replaced by a generated one of the dialog's size; the
// quit question's Yes saves it.
TEST_F(EditorXvfbTest, ARandomMapReplacesTheEditedMapAndIsSaved) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler outsideLibraries;
#endif
  std::filesystem::create_directory("scenarios");
  std::filesystem::copy_file(std::filesystem::path(BinaryDir()) / "run/Packs/emptyscn.BFZP", "scenarios/rmtest.bfzp");
  const std::string before = ReadFileBytes("scenarios/rmtest.bfzp");
  dir.Write("settings.ini", "[Language]\nDefault=English\n[Options]\nResolution=1\n[Editor]\nLastMap=scenarios/rmtest\n");
  const CEditorRun editor;
  TEditorWatch watch;
  static u32 widthBefore = 0;
  static u32 widthAfter = 0;
  widthBefore = widthAfter = 0;
  const auto asked = [] { return Modal() && g_Desktop->GetModal() != GetRandomMapDlg(); };
  const auto generated = [] { return !Modal() && EditorLoopRuns() && g_EditGame->GetMap()->GetWidth() != widthBefore; };
  const auto dialogShown = [] {
    CRandomMapDlg* dialog = GetRandomMapDlg();
    if (!EditorRuns() || !dialog || !dialog->HasStyle(WS_VISIBLE | DLG_OPEN) || g_Desktop->GetModal() != dialog) {
      return false;
    }
    // Centred: the bar's command has run to its end (this watch also sees
    // the messages sent while the dialog opens).
    TWinRect desk;
    TWinRect r;
    g_Desktop->GetRect(&desk);
    dialog->GetRect(&r);
    return std::abs((r.left + r.right) - (desk.left + desk.right)) <= 1 &&
           std::abs((r.top + r.bottom) - (desk.top + desk.bottom)) <= 1;
  };
  watch.steps = {
      {"opened", [] { return EditorLoopRuns() && g_EditGame->GetPackName() == "scenarios/rmtest"; },
       [] {
         widthBefore = g_EditGame->GetMap()->GetWidth();
         Click(RANDOM_MAP_X, BAR_Y);
       }},
      {"dialog shown", dialogShown, [] {}},
      {"dialog drawn", dialogShown,
       [] {
         KeepProgramPicture("editor_random_dialog.bmp");
         // A child's rectangle is kept in screen coordinates.
         TWinRect button;
         GetRandomMapDlg()->FindChild(RMDLG_GENERATE)->GetRect(&button);
         Click((button.left + button.right) / 2, (button.top + button.bottom) / 2);
       }},
      {"asked", asked, [] {}},
      {"question shown", asked,
       [] {
         KeepProgramPicture("editor_random_question.bmp");
         Press(SDLK_RETURN, SDL_SCANCODE_RETURN, 0);
       }},
      {"generated", generated, [] { widthAfter = g_EditGame->GetMap()->GetWidth(); }},
      {"generated map shown", generated,
       [] {
         KeepProgramPicture("editor_random_map.bmp");
         Click(QUIT_X, BAR_Y);
       }},
      {"quit asks", Modal, [] { Click(BOX_YES_X, BOX_NO_Y); }},
  };
  RunWatchedEditor(watch, {"./zvgame", "-edit", "-nosplash", "-frames=3000"});
  // The dialog's first size is "Normal".
  EXPECT_EQ(widthAfter, 16384u);
  EXPECT_TRUE(ReadFileBytes("scenarios/rmtest.bfzp") != before) << "the pack was not saved";
}

// --- The players --------------------------------------------------------------------

// The front explorer's tree.
CUITreeBrowser* FrontTree() {
  if (OpenExplorers().empty()) return nullptr;
  auto* front = ObjectCast<CUIAdvExplorerDlg>(OpenExplorers().back());
  return front ? front->GetTree() : nullptr;
}

TWinPoint TreeRowPoint(const char* path);

// The front explorer is on the screen with its players' folder in view.
bool FrontTreeShown() {
  if (OpenExplorers().empty() || !OpenExplorers().back()->HasStyle(WS_VISIBLE)) return false;
  return EditorLoopRuns() && TreeRowPoint(PLAYERS_FOLDER_KEY).x >= 0;
}

// The middle of the row of the front tree's item at path; (-1, -1) when the
// row is not in view.
TWinPoint TreeRowPoint(const char* path) {
  CUITreeBrowser* tree = FrontTree();
  return TreeItemRowPoint(tree, tree ? FindItemByPath(tree, path) : nullptr);
}

bool ClickTreeRow(const char* path) {
  const TWinPoint p = TreeRowPoint(path);
  if (p.x < 0) return false;
  Click(p.x, p.y);
  return true;
}

// The middle of a control of the front page.
bool ClickPageControl(u32 id) {
  CWindow* control = FrontPage() ? FrontPage()->FindChild(id) : nullptr;
  if (!control) return false;
  TWinRect r;
  control->GetRect(&r);
  Click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  return true;
}

CUIComboBox* FrontCombo(u32 id) {
  return FrontPage() ? static_cast<CUIComboBox*>(FrontPage()->GetControl(id, CUIComboBox::CLASS_ID)) : nullptr;
}

std::string FrontFieldText(u32 id) {
  auto* field = FrontPage() ? ObjectCast<CUITextW>(FrontPage()->FindChild(id)) : nullptr;
  char text[256] = {};
  return field && !field->GetText(text, sizeof text) ? text : "";
}

// The steps that pick an entry from a page's combo box clicked open.
void AddComboChoiceSteps(TEditorWatch& watch, u32 id, i32 entry) {
  watch.steps.push_back({"box open", [id] { return FrontCombo(id) && FrontCombo(id)->IsOpen(); },
                         [id, entry] {
                           TWinRect r;
                           if (FrontCombo(id)->GetList()->GetItemRect(entry, &r)) return;
                           Click((r.left + r.right) / 2, (r.top + r.bottom) / 2);
                         }});
  watch.steps.push_back({"entry chosen", [id, entry] { return FrontCombo(id) && FrontCombo(id)->GetCurSel() == entry; },
                         [] {}});
}

// The steps that name a player and pick its computer profile on its page:
// its row under "Players", the name field emptied and typed, the AI box
// opened and its entry chosen, then the page's timed apply.
void AddPlayerSteps(TEditorWatch& watch, i32 index, const char* name, i32 entry, const char* profile) {
  const std::string key = "players/Player " + std::to_string(index);
  const auto onPage = [index] {
    auto* page = dynamic_cast<CUIAdvPlayerPage*>(FrontPage());
    return page && FrontTree() && FrontTree()->GetCurrent() &&
           ItemPathOf(FrontTree()->GetCurrent()) == "players/Player " + std::to_string(index);
  };
  watch.steps.push_back({"player row shown", [key] { return TreeRowPoint(key.c_str()).x >= 0; },
                         [key] { (void)ClickTreeRow(key.c_str()); }});
  watch.steps.push_back({"player page", onPage, [] {
                           (void)ClickPageControl(PLAYER_NAME);
                           Press(SDLK_END, SDL_SCANCODE_END, 0);
                           for (int i = 0; i < 12; ++i) Press(SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, 0);
                         }});
  watch.steps.push_back({"name emptied", [] { return FrontFieldText(PLAYER_NAME).empty(); },
                         [name] { PushText(EditorWindowId(), name); }});
  watch.steps.push_back({"name typed", [name] { return FrontFieldText(PLAYER_NAME) == name; },
                         [] { (void)ClickPageControl(PLAYER_CONTROL_BOX); }});
  AddComboChoiceSteps(watch, PLAYER_CONTROL_BOX, ctrComputer);
  watch.steps.push_back({"computer control", [] { return FrontCombo(PLAYER_AI) && !FrontCombo(PLAYER_AI)->HasStyle(UIS_DISABLED); },
                         [] { (void)ClickPageControl(PLAYER_AI); }});
  AddComboChoiceSteps(watch, PLAYER_AI, entry);
  watch.steps.push_back({"AI chosen and applied",
                         [index, profile] {
                           const TVXPlayerData* data = g_EditGame ? g_EditGame->GetPlayerData(index) : nullptr;
                           return data && data->aiscript == profile;
                         },
                         [] {}});
}

// A user names two players and gives them computer profiles on their pages,
// makes a mutual cease fire between them on the diplomacy page, saves and
// quits; the editor opened again on the scenario shows what was made.
TEST_F(EditorXvfbTest, PlayersNamedGivenProfilesAndACeaseFireStandAfterASave) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler outsideLibraries;
#endif
  std::filesystem::create_directory("scenarios");
  std::filesystem::copy_file(std::filesystem::path(BinaryDir()) / "run/Packs/emptyscn.BFZP", "scenarios/players.bfzp");
  const std::string before = ReadFileBytes("scenarios/players.bfzp");
  dir.Write("settings.ini", "[Language]\nDefault=English\n[Options]\nResolution=1\n[Editor]\nLastMap=scenarios/players\n");
  const CEditorRun editor;
  const auto applied = [](i32 index, const char* name, const char* profile) {
    const TVXPlayerData* data = g_EditGame ? g_EditGame->GetPlayerData(index) : nullptr;
    return data && data->name == name && data->aiscript == profile;
  };
  const auto ceaseFire = [] {
    const CVXPlayer* first = g_EditGame ? g_EditGame->GetPlayer(0) : nullptr;
    const CVXPlayer* second = g_EditGame ? g_EditGame->GetPlayer(1) : nullptr;
    return first && second && (first->relations[1] & RELATION_CEASE_FIRE) && (second->relations[0] & RELATION_CEASE_FIRE);
  };
  {
    TEditorWatch watch;
    watch.steps = {
        {"opened", [] { return EditorLoopRuns() && g_EditGame->GetPackName() == "scenarios/players"; },
         [] {
           // Both players start at war.
           for (const auto& [a, b] : {std::pair{0u, 1u}, std::pair{1u, 0u}}) {
             g_EditGame->GetPlayer(a)->SetDiplomacy(*g_EditGame->GetPlayer(b), 0);
             g_EditGame->GetPlayerData(static_cast<i32>(a))->relation[b] = 0;
           }
           Click(EXPLORER_X, BAR_Y);
         }},
        {"explorer open", FrontTreeShown, [] {}},
        {"explorer shown", FrontTreeShown, [] { (void)ClickTreeRow(PLAYERS_FOLDER_KEY); }},
    };
    AddPlayerSteps(watch, 0, "Brenna", 4, "RAIDER");
    watch.steps.push_back({"first player shown", [&] { return applied(0, "Brenna", "RAIDER"); },
                           [] { KeepProgramPicture("editor_player_page.bmp"); }});
    AddPlayerSteps(watch, 1, "Cassius", 0, "BUILDER");
    watch.steps.push_back({"second player shown", [&] { return applied(1, "Cassius", "BUILDER"); },
                           [] { (void)ClickTreeRow(DIPLOMACY_BRANCH_KEY); }});
    watch.steps.push_back({"diplomacy open", [] { return TreeRowPoint("playersdiplomacy/Player 0").x >= 0; },
                           [] { (void)ClickTreeRow("playersdiplomacy/Player 0"); }});
    watch.steps.push_back({"diplomacy page", [] { return dynamic_cast<CUIAdvDiplomacyPage*>(FrontPage()) != nullptr; },
                           [] { (void)ClickPageControl(DiplomacyControlId(1, DIPLOMACY_CEASE_FIRE)); }});
    watch.steps.push_back({"cease fire ticked",
                           [] {
                             auto* page = dynamic_cast<CUIAdvDiplomacyPage*>(FrontPage());
                             return page && (page->GetEditedWord(1) & RELATION_CEASE_FIRE);
                           },
                           [] { (void)ClickPageControl(DiplomacyControlId(1, DIPLOMACY_MUTUAL)); }});
    watch.steps.push_back({"cease fire applied", ceaseFire, [] {}});
    watch.steps.push_back({"cease fire shown", ceaseFire,
                           [] {
                             KeepProgramPicture("editor_diplomacy_page.bmp");
                             Click(SAVE_X, BAR_Y);
                           }});
    watch.steps.push_back({"saved", [] { return EditorRuns() && !IsEditorModified(); }, [] { Click(QUIT_X, BAR_Y); }});
    RunWatchedEditor(watch, {"./zvgame", "-edit", "-nosplash", "-frames=6000"});
  }
  EXPECT_TRUE(ReadFileBytes("scenarios/players.bfzp") != before) << "the pack was not saved";

  // Opened again: the names, profiles and the cease fire stand.
  static std::string names;
  static bool stood = false;
  names.clear();
  stood = false;
  TEditorWatch again;
  again.steps = {
      {"reopened", [] { return EditorLoopRuns() && g_EditGame->GetPackName() == "scenarios/players"; },
       [&] {
         stood = applied(0, "Brenna", "RAIDER") && applied(1, "Cassius", "BUILDER") && ceaseFire();
         Click(EXPLORER_X, BAR_Y);
       }},
      {"explorer again", FrontTreeShown, [] {}},
      {"explorer shown again", FrontTreeShown, [] { (void)ClickTreeRow(PLAYERS_FOLDER_KEY); }},
      {"players listed", [] { return TreeRowPoint("players/Player 1").x >= 0; },
       [] {
         KeepProgramPicture("editor_players_reopened.bmp");
         for (CUITreeBrowseable* c = FindItemByPath(FrontTree(), PLAYERS_FOLDER_KEY)->GetFirstChild(); c;
              c = c->GetNextSibling()) {
           names += c->GetDisplayText() + ";";
         }
         Click(QUIT_X, BAR_Y);
       }},
  };
  RunWatchedEditor(again, {"./zvgame", "-edit", "-nosplash", "-frames=3000"});
  EXPECT_TRUE(stood);
  EXPECT_EQ(names.substr(0, 15), "Brenna;Cassius;");
}

}  // namespace
