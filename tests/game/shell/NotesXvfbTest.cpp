// The notes dialog in the running sample game on a real X display, driven by
// SDL clicks: two notes given by the game's script functions (one with a
// place on this map and the notes' icon, one of another map), the dialog
// opened as the empty-selection bar's notes button opens it, the first note
// shown on the map by a click on its button (the view centred on it, the zoom
// map opened with the note's marker), then closed by a click; the note taken
// back, its marker goes. The game waits while the dialog is open. Screenshots: "<build>/tests/screens/notes_*.bmp".

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/render/CVXMapWnd.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/render/CVXZoomMap.h"
#include "engine/world/CVXMap.h"
#include "game/modes/CVXGame.h"
#include "game/modes/CVXPauseMenu.h"
#include "game/modes/GameFolder.h"
#include "game/modes/GameShell.h"
#include "game/modes/TVXGameSettings.h"
#include "game/objects/CVXScriptObj.h"
#include "game/services/NotesManager.h"
#include "game/shell/MainLoop.h"
#include "game/shell/ProgramMain.h"
#include "game/shell/ShellServices.h"
#include "game/ui/CVXUINotesDialog.h"
#include "tests/game/shell/GameViewFixture.h"
#include "zovm/base/Timer.h"
#include "zovm/gfx/CResourceLoader.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CUIList.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

constexpr u32 NOTES_PASS_LIMIT = 1200;
constexpr u32 NOTES_PASS_REST_MS = 10;

class NotesXvfbTest : public SampleGameXvfbFixture {
 protected:
  void Screenshot(const std::string& name) const { screenshots.Take(name); }

  const TWindowScreenshots screenshots{"notes_"};
  const TServiceRegistration<IVXGameShell> shellForGame{g_GameShell, ShellForGame()};
};

// The window point at the middle of a control of the open dialog (controls
// keep desktop rectangles, and the desktop is the window).
TPoint ControlCentre(u32 id) {
  CWindow* control = g_NotesDialog ? g_NotesDialog->FindChild(id) : nullptr;
  if (!control) return TPoint{-1, -1};
  TWinRect rect;
  control->GetRect(&rect);
  return TPoint{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

TEST_F(NotesXvfbTest, TheDialogShowsTheNotesAndANotesPlaceOnTheMap) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler outsideLibraries;
#endif
  TResourceCacheScope cache;
  CMainLoopServices services(CMainLoopServices::TOptions{});
  CGameView view(TGameViewOptions{});
  ASSERT_EQ(LoadGameSettingsXml("data/settings.xml", g_GameSettings), nullptr);
  ASSERT_EQ(StartGameFromSettings(), nullptr);

  u32 window = 0;
  auto click = [&window](TPoint at) {
    PushMotion(window, at.x, at.y);
    PushButton(window, SDL_BUTTON_LEFT, 1, at.x, at.y, true);
    PushButton(window, SDL_BUTTON_LEFT, 1, at.x, at.y, false);
  };
  TPoint place{};
  u32 wait = 0;
  u32 timeOpen = 0;

  const std::vector<TViewStep> steps = {
      {"the sample's intro is over", SAMPLE_INTRO_PASSES, [] { return SampleIntroOver(); }},
      {"the game starts", 60,
       [&] {
         if (!g_Game || !g_MapWnd || !g_Game->GetGameTimeNow() || !g_MapNoteSet) return false;
         std::uintptr_t id = 0;
         if (g_OSWindow->GetProperty(OSWND_PROP_HANDLE, &id) || !id) return false;
         window = SDL_GetWindowID(reinterpret_cast<SDL_Window*>(id));
         const CVXScriptObj* own = CentreOnALocalUnit();
         if (!own) return false;
         // A place away from the view, so that showing it moves the view.
         place = TPoint{std::min<i32>(own->GetPos().x + 2500, g_CurrentMap->GetBounds().right - 200),
                        own->GetPos().y};
         CVXNote& camp = g_MapNoteSet->ByName()["A camp by the river"];
         camp.text = "Scouts saw a camp by the river.";
         camp.icon = "MapObjects/Notes/note_flag_run.rle";
         camp.mapname = g_Game->mapName;
         camp.x = place.x;
         camp.y = place.y;
         CVXNote& far = g_MapNoteSet->ByName()["Far hills"];
         far.text = "Beyond the hills lies another land.";
         far.mapname = "Far Hills";
         far.x = 100;
         far.y = 100;
         return g_Game->RunScriptText("GiveNote(\"Far hills\"); GiveNote(\"A camp by the river\");") == nullptr;
       }},
      {"the notes button opens the dialog", 40,
       [&] {
         if (!OpenNotesDialog("")) return false;
         timeOpen = g_Game->GetGameTimeNow();
         return true;
       }},
      {"the dialog lists both notes and the game waits", 60,
       [&] {
         if (++wait < 20) return false;
         auto* list = ObjectCast<CUISList>(g_NotesDialog->FindChild(NOTES_LIST));
         EXPECT_NE(list, nullptr);
         EXPECT_EQ(list ? list->GetCount() : 0, 2);
         EXPECT_EQ(g_Game->GetGameTimeNow(), timeOpen) << "paused while the notes are read";
         Screenshot("1_dialog");
         click(ControlCentre(NOTES_SHOW));
         return true;
       }},
      {"the view centres on the note and the zoom map shows its marker", 120,
       [&] {
         if (!g_ZoomMap || !g_ZoomMap->IsShown()) return false;
         bool marker = false;
         for (CWindow* child = g_ZoomMap->GetFirstChild(); child; child = child->GetNextSibling()) {
           const auto* note = dynamic_cast<CVXNoteMarker*>(child);
           marker = marker || (note && note->NoteName() == "A camp by the river");
         }
         if (!marker || ++wait < 40) return false;
         const TRect& rect = g_VisibleManager->GetViewRect();
         EXPECT_LE(std::abs((rect.left + rect.right) / 2 - place.x), 64) << "the view stands over the note";
         Screenshot("2_shown_on_map");
         click(ControlCentre(NOTES_CLOSE));
         return true;
       }},
      {"the close button closes the dialog and the game runs on", 120,
       [&] {
         if (g_NotesDialog || g_GameDialogOpen) return false;
         if (g_Game->GetGameTimeNow() <= timeOpen || ++wait < 20) return false;
         Screenshot("3_closed");
         // Taken back, the note's marker goes at its next tick.
         return g_Game->RunScriptText("RemoveNote(\"A camp by the river\");") == nullptr;
       }},
      {"the marker of the note taken back is gone", 40,
       [&] {
         for (CWindow* child = g_ZoomMap ? g_ZoomMap->GetFirstChild() : nullptr; child; child = child->GetNextSibling()) {
           if (dynamic_cast<CVXNoteMarker*>(child)) return false;
         }
         return true;
       }},
  };

  size_t reached = 0;
  const TErrorId err = RunViewSteps(
      view, steps, NOTES_PASS_LIMIT, NOTES_PASS_REST_MS, screenshots, [&] { wait = 0; },
      [] { return "game time " + std::to_string(g_Game ? g_Game->GetGameTimeNow() : 0); }, reached);
  CloseNotesDialog();
  EndMainLoopGame();
  EXPECT_EQ(err, nullptr) << err;
  EXPECT_EQ(reached, steps.size()) << "the script stopped at: "
                                   << (reached < steps.size() ? steps[reached].what : "its end");
}

}  // namespace
