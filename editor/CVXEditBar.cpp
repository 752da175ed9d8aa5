/*
 * Builds the editor's two bars from their templates, shows help for the control under the mouse
 * and carries out the editor's commands. The command bar's OnMessage hands button ids to
 * RunEditorCommand, which needs no bar and works through the session, the editor's windows and the
 * shell's requests. Loading, ordinary saving and test play are requested, while the zoom map, the
 * season step and the save before quitting run at once. Both saving and quitting ask NeedsSaveAs
 * whether the pack may keep its name.
 */
#include "editor/CVXEditBar.h"

#include <cstring>

#include "editor/CObjPropsDlg.h"
#include "editor/CUIAdvExplorerDlg.h"
#include "editor/CVXEditGame.h"
#include "editor/EditorDialogs.h"
#include "editor/EditorWindows.h"
#include "editor/RandomMapDialog.h"
#include "editor/tools/CVXDefaultToolWnd.h"
#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXLanguage.h"
#include "engine/render/CVXConsole.h"
#include "engine/render/CVXMiniMap.h"
#include "engine/world/CVXMapObj.h"
#include "game/modes/GameStatusLine.h"
#include "game/services/CVXEnvironment.h"
#include "game/services/GameRequests.h"
#include "game/sound/CVXCursorSet.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CUIControl.h"
#include "zovm/ui/CUIIniTypes.h"

namespace {

constexpr char QUIT_QUESTION[] = "You have made changes which are not saved. Do you want to save the map?";
constexpr u32 HELP_TEXT_LIMIT = 512;
constexpr u32 MOUSE_OVER_CHILD = UIM_MOUSEMOVE | UI_PASSED_UP;
constexpr u32 MOUSE_LEFT_CHILD = MOUSE_LEAVE | UI_PASSED_UP;

void ShowStatus(const char* text) {
  if (g_StatusLine) g_StatusLine->SetText(text);
}

// The save dialog over the folder of the edited game's kind.
void ShowSaveAs(bool quitAfter) {
  // Without a session the scenarios folder is used.
  const char* folder = g_EditGame && g_EditGame->gameData.adventure ? EDITOR_ADVENTURES_FOLDER : EDITOR_SCENARIOS_FOLDER;
  (void)ShowSaveDialog(folder, EDITFILE_PACK_EXTENSION, quitAfter);
}

// A new game, or one whose pack is read-only, is saved under a new name.
bool NeedsSaveAs() { return !g_EditGame || g_EditGame->IsNewGame() || g_EditGame->IsReadOnly(); }

void RequestNew(const char* pack) {
  // The scripts' environment is emptied before the load is requested, so that values of the game
  // being left do not pass into the new one.
  if (g_Environment) g_Environment->Clear();
  RequestLoadGame(pack);
}

void BuildZoomMap() {
  if (!g_EditGame) return;
  (void)SetCursorByName("wait");
  // An error is shown rather than returned, so the cursor set to "wait" is put back on both paths.
  if (TErrorId err = g_EditGame->BuildZoomMap()) ShowStatus(err);
  (void)SetCursorByName("default");
}

void StepSeason() {
  if (!g_EditGame) return;
  (void)SetCursorByName("wait");
  // NextSeason counts up from 1 and goes back to 1 after SEASON_COUNT. When SetSeason fails it
  // restores the old season, so showing the error is enough here.
  if (TErrorId err = g_EditGame->SetSeason(NextSeason(g_EditGame->GetSeason()))) ShowStatus(err);
  (void)SetCursorByName("default");
}

}  // namespace

std::unique_ptr<CVXEditBar> CVXEditBar::Make(EVXEditBarKind kind, CWindow& desktop) {
  auto bar = std::make_unique<CVXEditBar>(&desktop, kind);
  const char* path = kind == EVXEditBarKind::Info ? EDITOR_INFO_BAR_INI : EDITOR_COMMAND_BAR_INI;
  if (TErrorId err = bar->LoadFromIni(path, nullptr, nullptr, g_UIControlTypes)) {
    UILogLine((std::string("Editor bar ") + path + ": " + err).c_str());
    return nullptr;
  }
  bar->Open();
  TWinRect desk;
  desktop.GetRect(&desk);
  TWinRect place = desk;
  // The rectangle's edges are inclusive, hence the heights less one. On a desktop with rows 0 to
  // 767 the info bar starts at 767 - 53 = 714 and covers 54 rows; the command bar covers rows 0 to
  // 79.
  if (kind == EVXEditBarKind::Info) {
    place.top = static_cast<i16>(desk.bottom - (EDITOR_INFO_BAR_HEIGHT - 1));
  } else {
    place.bottom = static_cast<i16>(desk.top + (EDITOR_COMMAND_BAR_HEIGHT - 1));
  }
  bar->SetRect(place, 1, 1);
  return bar;
}

CVXEditBar::CVXEditBar(CWindow* owner, EVXEditBarKind barKind) : CUIIniDialog(owner), kind(barKind) {}

i32 CVXEditBar::OnMessage(TMessage* msg) {
  // Buttons can report directly or through a parent, which adds the passed-up bit, so both forms
  // count. The base still gets the message after the command has run.
  if (kind == EVXEditBarKind::Command && (msg->id == UIM_COMMAND || msg->id == (UIM_COMMAND | UI_PASSED_UP))) {
    RunEditorCommand(static_cast<u32>(msg->param1));
  }
  return CUIIniDialog::OnMessage(msg);
}

void CVXEditBar::OnMouse(u32 event, const TWinPoint* point) {
  if (event == MOUSE_LEFT_CHILD || event == MOUSE_OVER_CHILD) {
    // The text starts empty, so leaving a control, or moving over one without help, clears the
    // status line.
    char text[HELP_TEXT_LIMIT] = {};
    if (event == MOUSE_OVER_CHILD && point) {
      auto* control = ObjectCast<CUIControl>(WindowFromPoint(*point));
      // The point may lie on the bar itself, which counts as having no help.
      const char* help = control && control != static_cast<CWindow*>(this) ? control->GetHelpText() : nullptr;
      if (help && *help) {
        const char* shown = g_GameTranslationTable ? g_GameTranslationTable->Translate(help) : help;
        // At most 511 bytes are copied into the zeroed buffer, so the last byte stays the
        // terminator.
        std::strncpy(text, shown ? shown : help, sizeof(text) - 1);
      }
    }
    // Mouse moves come in quick succession; the line is set only when its text differs, with a
    // null text compared as empty.
    if (g_StatusLine && std::strcmp(g_StatusLine->GetText() ? g_StatusLine->GetText() : "", text) != 0) {
      g_StatusLine->SetText(text);
    }
  }
  CUIIniDialog::OnMouse(event, point);
}

void RunEditorCommand(u32 command) {
  switch (command) {
    case EDITCMD_ZOOM_MAP: BuildZoomMap(); break;
    case EDITCMD_RANDOM_MAP: ShowRandomMapDlg(); break;
    case EDITCMD_MAP_TOOLS: ToggleEditorWindows(EDITOR_WND_MAP_TOOLS, false); break;
    case EDITCMD_MINIMAP:
      // The first use has to make the minimap; once it exists, the button toggles its window like
      // the others.
      if (!g_MiniMap && g_Desktop) {
        ToggleMiniMap(g_Desktop, false);
      } else {
        ToggleEditorWindows(EDITOR_WND_MINIMAP, false);
      }
      break;
    case EDITCMD_EXPLORER: {
      const TWinPoint place = FirstFreeCascadePlace(OpenExplorerPlaces());
      (void)CUIAdvExplorerDlg::Open(place.x, place.y);
      break;
    }
    case EDITCMD_OBJECT_PROPERTIES:
      // With "Edit objects" current: the properties of its selection.
      if (auto* tool = ObjectCast<CVXDefaultToolWnd>(g_CurrentToolWnd)) {
        std::vector<THandle> handles;
        // The property dialogs take handles, so the selection's object pointers are not passed on.
        for (CVXMapObj* object : tool->GetSelection()) handles.push_back(object->handle);
        ReportObjPropsError(OpenObjectProperties(handles));
      }
      break;
    case EDITCMD_HIDE_WINDOWS: ToggleEditorWindows(EDITOR_WND_ALL, true); break;
    case EDITCMD_NEW_SCENARIO: RequestNew(EMPTY_SCENARIO_PACK); break;
    case EDITCMD_NEW_ADVENTURE: RequestNew(EMPTY_ADVENTURE_PACK); break;
    case EDITCMD_OPEN_ADVENTURE: (void)ShowOpenDialog(EDITOR_ADVENTURES_FOLDER, EDITFILE_PACK_EXTENSION); break;
    case EDITCMD_OPEN_SCENARIO: (void)ShowOpenDialog(EDITOR_SCENARIOS_FOLDER, EDITFILE_PACK_EXTENSION); break;
    case EDITCMD_SAVE:
      if (NeedsSaveAs()) {
        ShowSaveAs(false);
      } else {
        // NeedsSaveAs is true without a session, so g_EditGame is not null in this branch.
        RequestSaveGame(g_EditGame->GetPackName().c_str());
      }
      break;
    case EDITCMD_SAVE_AS: ShowSaveAs(false); break;
    case EDITCMD_TEST:
      // A new game is first saved under the test play's pack; the shell
      // starts the test play from the quit request.
      if (g_EditGame && g_EditGame->IsNewGame()) RequestSaveGame(TEST_PLAY_PACK);
      RequestEditorSwitch();
      break;
    case EDITCMD_QUIT: QuitEditor(); break;
    case EDITCMD_NEXT_SEASON: StepSeason(); break;
    // The command bar passes on every command id it receives; ids without a case do nothing.
    default: break;
  }
}

void QuitEditor() {
  if (!g_EditGame) return;
  if (IsEditorModified()) {
    const char* question = g_GameTranslationTable ? g_GameTranslationTable->Translate(QUIT_QUESTION, "editor")
                                                  : QUIT_QUESTION;
    switch (AskYesNoCancel(question ? question : QUIT_QUESTION)) {
      case EDITOR_ANSWER_YES:
        if (NeedsSaveAs()) {
          // The save dialog takes over, with the wish to quit as its flag; this call returns
          // without quitting.
          ShowSaveAs(true);
          return;
        }
        // Saved now, not by request: the quit must not outrun the save. A
        // save that fails keeps the editor open with its edits.
        if (TErrorId err = g_EditGame->Save(g_EditGame->GetPackName().c_str())) {
          ShowStatus(err);
          return;
        }
        break;
      // No goes on to Quit with the edits unsaved; cancel, or an answer not listed here, returns
      // and leaves the editor open.
      case EDITOR_ANSWER_NO: break;
      default: return;
    }
  }
  // Reached when nothing was unsaved, after a save that worked, or after the answer No.
  g_EditGame->Quit();
}
