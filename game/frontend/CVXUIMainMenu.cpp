/*
 * Drives the main menu page, together with two parts that work without it: making the settings
 * record the editor starts with, and stepping through the tips. LoadMenuIni has to run before
 * Open, because Open already shows a tip from the list it loads. After that OnMessage serves a
 * timer that posts itself again and passes button commands to Command, which queues another page
 * on the frame, ends the front end through it or opens something over the menu. The tip position
 * is read from the settings when the first tip is wanted and written back by the destructor.
 */
#include "game/frontend/CVXUIMainMenu.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/FileReplacement.h"
#include "engine/render/Colours.h"
#include "game/frontend/CVXUIAdventureMenu.h"
#include "game/frontend/CVXUIGameMenu.h"
#include "game/frontend/CVXUIMultiplayerGame.h"
#include "game/frontend/CVXUIProfile.h"
#include "game/frontend/FrontEnd.h"
#include "game/frontend/MenuPageOpeners.h"
#include "game/frontend/ProfileSummaryLines.h"
#include "game/frontend/ProgramVersion.h"
#include "game/frontend/SavedGamePages.h"
#include "game/modes/GameFolder.h"
#include "game/modes/GameShell.h"
#include "game/modes/PlayerProfile.h"
#include "game/modes/TVXGameSettings.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/base/Strings.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CHashIni.h"
#include "zovm/ui/CWin32App.h"
#include "zovm/ui/CUIList.h"
#include "zovm/ui/CUITextW.h"

namespace {

constexpr char TIPS_SECTION[] = "Tips";
constexpr char TIPS_ALL_SHOWN[] = "AllShown";
constexpr char TIPS_LAST[] = "LastTip";
constexpr char NOTICE_LOCAL[] = "CurrentLang/copyrights.txt";
constexpr char NOTICE_DATA[] = "data/copyrights.txt";
constexpr char HELP_TEMPLATE[] = "gameini/Help/Help.ini";
// The update notes in the help browser's window of their own.
constexpr char UPDATE_TEMPLATE[] = "gameini/Help/Update.ini";
constexpr char UPDATE_NOTES[] = "./update.xml";
constexpr u32 TIPS_SETTINGS_SECTIONS = 16;
constexpr u32 TIPS_SETTINGS_KEYS = 128;

void SetControlText(CUIDialog& page, u32 id, const char* text) {
  if (auto* control = static_cast<CUITextW*>(page.GetControl(id, CUITextW::CLASS_ID))) {
    (void)control->SetText(text, 1);
  }
}

void EnableControl(CUIDialog& page, u32 id, bool enable) {
  // ModifyStyle takes the bits to set first and the bits to clear second, so the disabled bit
  // moves from one argument to the other.
  if (CWindow* control = page.FindChild(id)) control->ModifyStyle(enable ? 0 : UIS_DISABLED, enable ? UIS_DISABLED : 0, 1);
}

u32 AppTime() {
  CWin32App* app = g_GameShell->OSApp();
  return app ? app->GetTime() : 0;
}

}  // namespace

bool IsEditorLastMap(const std::string& path) {
  // The settings file is the user's to edit: only a game of the editor's two
  // folders is opened from it.
  if (!IsSafeGamePath(path)) return false;
  for (const char* folder : {"adventures/", "scenarios/"}) {
    const size_t length = std::strlen(folder);
    // "Adventures/castle" passes. "adventures/" alone fails the length test, and "scenarios/a/b"
    // fails because of the second slash, so only direct children of the two folders are accepted.
    if (path.size() > length && StrNICmp(path.c_str(), folder, static_cast<u32>(length)) == 0 &&
        path.find('/', length) == std::string::npos) {
      return true;
    }
  }
  return false;
}

TErrorId MakeEditorSettings(CHashIni& menuSettings, std::unique_ptr<TVXBasicGameSettings>& out) {
  out.reset();
  char lastMap[EDITOR_LAST_MAP_SIZE] = {};
  // ReadString answers null on success. A name that IsEditorLastMap refuses is passed over but
  // stays in the settings; only one that passes and then fails to load is emptied below, so that
  // it is not tried again at the next start.
  if (!menuSettings.ReadString(EDITOR_SECTION, EDITOR_LAST_MAP, lastMap, sizeof lastMap) && lastMap[0] != '\0' &&
      IsEditorLastMap(lastMap)) {
    if (CreateGameSettings(lastMap, out, GAME_KIND_EDIT, nullptr)) {
      // The failed call may have left something in out, and the test below takes a filled out as
      // success.
      out.reset();
      (void)menuSettings.SetString(EDITOR_SECTION, EDITOR_LAST_MAP, "");
    }
  }
  if (out) return nullptr;
  if (TErrorId err = CreateGameSettings(EDITOR_EMPTY_MAP, out, GAME_KIND_EDIT, nullptr)) {
    out.reset();
    return err;
  }
  return nullptr;
}

void TTipRotation::Next(i32 count, u32 draw) {
  if (lastTip < -1) lastTip = -1;
  // Without tips the stored position is kept, so a tips file that is missing for one run does not
  // restart the rotation.
  if (count <= 0) return;
  const i32 previous = lastTip;
  // With three tips and lastTip at -1, three calls give 0, 1 and 2. The fourth finds 2 + 1 >= 3,
  // sets allTipsShown and goes on to the random pick in the same call, so every call with tips
  // yields one.
  if (!allTipsShown) {
    // A stored position at or past the end of a list that shrank ends the
    // in-order run at once (also at the largest index).
    if (static_cast<i64>(lastTip) + 1 >= count) {
      allTipsShown = true;
    } else {
      ++lastTip;
    }
  }
  if (allTipsShown) {
    i32 pick = static_cast<i32>(draw % static_cast<u32>(count));
    // With count 5, previous 4 and draw 9, the pick is 9 % 5 = 4, the tip just shown, so it moves
    // on to (4 + 1) % 5 = 0. A single tip has no neighbour and repeats.
    if (pick == previous) pick = (pick + 1) % count;
    lastTip = pick;
  }
}

CVXUIMainMenu::~CVXUIMainMenu() {
  // The summary list's items point into summaryLines, which go first.
  if (auto* list = static_cast<CUISList*>(GetControl(MAINMENU_PROFILE_LIST, CUISList::CLASS_ID))) {
    (void)list->RemoveItems(0, list->GetCount(), 0);
  }
  // The file is loaded before the two keys are set because the table replaces the whole file:
  // starting from an empty table would drop every other setting in it.
  CHashIni ini(TIPS_SETTINGS_SECTIONS, TIPS_SETTINGS_KEYS);
  (void)ini.Load(MENU_SETTINGS_INI);
  (void)ini.SetInt(TIPS_SECTION, TIPS_ALL_SHOWN, rotation.allTipsShown ? 1 : 0);
  (void)ini.SetInt(TIPS_SECTION, TIPS_LAST, rotation.lastTip);
  (void)ReplaceWithIni(ini, MENU_SETTINGS_INI);
  // The frame saves its own copy of the same file later: it carries the tip
  // position too, or its save would undo this one.
  if (auto* frame = ObjectCast<CVXUIMenuFrame>(GetParent())) {
    (void)frame->GetSettings().SetInt(TIPS_SECTION, TIPS_ALL_SHOWN, rotation.allTipsShown ? 1 : 0);
    (void)frame->GetSettings().SetInt(TIPS_SECTION, TIPS_LAST, rotation.lastTip);
  }
}

TErrorId CVXUIMainMenu::LoadMenuIni() {
  tips = std::make_unique<CVXTipsReader>();
  // A missing or broken file leaves no tips.
  (void)tips->LoadFile(TIPS_FILE);
  return LoadMenuFile(MAIN_MENU_INI);
}

void CVXUIMainMenu::Open() {
  // The notice in the current language comes first; the one in the data folder stands in when that
  // file is absent.
  const char* noticePath = FileExists(NOTICE_LOCAL) ? NOTICE_LOCAL : NOTICE_DATA;
  if (char* notice = FileReadAll(noticePath)) {
    SetControlText(*this, MAINMENU_NOTICE, notice);
    SetControlText(*this, MAINMENU_NOTICE2, notice);
    // The buffer from FileReadAll is the caller's to release and goes back to the default pool.
    GetDefaultPtrPool()->Free(notice);
  }
  const std::string version = FormatVersion(PROGRAM_VERSION);
  SetControlText(*this, MAINMENU_VERSION, version.c_str());
  SetControlText(*this, MAINMENU_VERSION2, version.c_str());
  if (const TVXProfile* profile = g_GameShell->CurrentProfile()) {
    FillProfileSummary(*this, MAINMENU_PROFILE_LIST, MAINMENU_PROFILE_NAME, profile, summaryLines);
    if (profile->name == g_FrontEndHost->DefaultPlayerName()) {
      if (auto* button = static_cast<CUIButton*>(GetControl(MAINMENU_PROFILE, CUIButton::CLASS_ID))) {
        button->SetCheck(1, 1);
      }
    }
  }
  // The seed matters only once all tips were shown; until then the order is fixed and the draw
  // goes unused.
  std::srand(AppTime());
  // The tip has to be chosen before UpdateTipHelp, which enables the help button by the link of
  // the tip at lastTip.
  NextTip();
  UpdateTipHelp();
  DisableMissingPages();
  (void)PostMessage(this, UIM_MAINMENU_TIMER, 0, 0, 0);
  CUIIniDialog::Open();
}

void CVXUIMainMenu::DisableMissingPages() {
  // Pages the program does not have yet: the game setup.
  for (u32 id : {MAINMENU_SETUP}) {
    EnableControl(*this, id, false);
  }
  EnableControl(*this, MAINMENU_EDITOR, g_FrontEndHost->CanStartEditor());
  EnableControl(*this, MAINMENU_LOBBY, g_FrontEndHost->HasPage(EMenuPage::LOBBY));
  EnableControl(*this, MAINMENU_CREDITS, g_FrontEndHost->HasPage(EMenuPage::CREDITS));
}

void CVXUIMainMenu::SetBusy(i32 value) {
  busy = value;
  if (value) {
    ModifyStyle(0, WS_VISIBLE, 1);
  } else {
    ModifyStyle(WS_VISIBLE, 0, 1);
  }
}

void CVXUIMainMenu::NextTip() {
  // -1 means that no position has been taken over yet. Once a tip has been shown the index is 0 or
  // more, so later calls step on from memory and do not go back to the stored value.
  if (rotation.lastTip == -1) {
    const auto readPosition = [this](const CHashIni& ini) {
      i32 allShown = 0;
      i32 last = -1;
      // GetInt answers nonzero on failure; the default is then put back, so the result does not
      // depend on what the call left in the variable.
      if (ini.GetInt(TIPS_SECTION, TIPS_ALL_SHOWN, allShown)) allShown = 0;
      if (ini.GetInt(TIPS_SECTION, TIPS_LAST, last)) last = -1;
      rotation.allTipsShown = allShown != 0;
      rotation.lastTip = last;
    };
    if (auto* frame = ObjectCast<CVXUIMenuFrame>(GetParent())) {
      // The frame read the same file when it was made, and every main menu's
      // going writes the position into both: its copy is the file's content
      // without reading the file again.
      readPosition(frame->GetSettings());
    } else {
      CHashIni ini(TIPS_SETTINGS_SECTIONS, TIPS_SETTINGS_KEYS);
      if (!ini.Load(MENU_SETTINGS_INI)) readPosition(ini);
    }
  }
  const i32 count = tips ? static_cast<i32>(tips->GetTips().size()) : 0;
  rotation.Next(count, static_cast<u32>(std::rand()));
  // When there are no tips, Next leaves a stored index such as 7 in place, so the index is checked
  // against the list before it is used. The control then keeps its present text.
  if (count > 0 && rotation.lastTip >= 0 && rotation.lastTip < count) {
    SetControlText(*this, MAINMENU_TIP, tips->GetTips()[static_cast<size_t>(rotation.lastTip)].text.c_str());
  }
}

void CVXUIMainMenu::UpdateTipHelp() {
  bool link = false;
  if (tips && rotation.lastTip >= 0 && rotation.lastTip < static_cast<i32>(tips->GetTips().size())) {
    link = !tips->GetTips()[static_cast<size_t>(rotation.lastTip)].link.empty();
  }
  EnableControl(*this, MAINMENU_TIP_HELP, link);
}

i32 CVXUIMainMenu::OnMessage(TMessage* msg) {
  // Open posts the first of these without a delay, so the update button is set as soon as messages
  // are served; each one then queues its successor. The message ends here and does not reach the
  // base class.
  if (msg->id == UIM_MAINMENU_TIMER) {
    (void)PostMessage(this, UIM_MAINMENU_TIMER, 0, 0, MAINMENU_TIMER_MS);
    if (auto* button = static_cast<CUIButton*>(GetControl(MAINMENU_UPDATE, CUIButton::CLASS_ID))) {
      EnableControl(*this, MAINMENU_UPDATE, g_FrontEndHost->IsUpdateAvailable());
      CHashIni* settings = g_MenuFrame ? &g_MenuFrame->GetSettings() : nullptr;
      button->SetCheck(g_FrontEndHost->IsUpdateNew(settings) ? 1 : 0, 1);
    }
    return 0;
  }
  // ShowMenu only queues the page switch, so this page still exists when the base class handles
  // the message after Command. While busy is set the command is dropped, but the base class still
  // receives it.
  if (msg->id == UIM_COMMAND && busy == 0) Command(static_cast<u32>(msg->param1));
  return CUIIniDialog::OnMessage(msg);
}

void CVXUIMainMenu::Command(u32 id) {
  CVXUIMenuFrame* frame = g_MenuFrame;
  if (!frame) return;
  switch (id) {
    case MAINMENU_SINGLE:
      frame->ShowMenu(MakeSingleGamePage());
      return;
    case MAINMENU_LOBBY:
      frame->ShowMenu(g_FrontEndHost->MakePage(EMenuPage::LOBBY));
      return;
    case MAINMENU_CREDITS:
      frame->ShowMenu(g_FrontEndHost->MakePage(EMenuPage::CREDITS));
      return;
    case MAINMENU_QUIT:
      frame->EndQuit();
      return;
    case MAINMENU_EDITOR: {
      // Pressed through a menu path while disabled too: without an editor
      // there is nothing to start.
      if (!g_FrontEndHost->CanStartEditor()) return;
      g_FrontEndHost->SetEditorMode(1);
      if (const CHashIni* constants = g_GameShell->Constants()) LoadPlayerColors(*constants);
      std::unique_ptr<TVXBasicGameSettings> record;
      // Neither folder readable: the page stays.
      if (MakeEditorSettings(frame->GetSettings(), record)) return;
      // Hands the record to the frame's result slot and sets its end flag to 1, which marks the
      // end of the front end with a game to start.
      frame->EndWithResult(std::move(record));
      return;
    }
    case MAINMENU_SAVED:
      // The menu takes no commands while the load page is open over it.
      SetBusy(1);
      // A nonzero answer means that the load page did not open, so the menu is shown again at
      // once. Otherwise it stays hidden and busy after this handler returns.
      if (OpenLoadPage(SAVED_KIND_SCENARIO, PAGE_ORIGIN_MAIN_MENU)) SetBusy(0);
      return;
    case MAINMENU_OPTIONS:
      (void)OpenOptions(1);
      return;
    case MAINMENU_ADVENTURES:
      frame->ShowMenu(MakeWindow<CVXUIAdventureMenu>());
      return;
    case MAINMENU_PROFILE:
      frame->ShowMenu(MakeWindow<CVXUIProfile>());
      return;
    case MAINMENU_UPDATE:
      if (auto* button = static_cast<CUIButton*>(GetControl(MAINMENU_UPDATE, CUIButton::CLASS_ID))) {
        // The mark goes at once instead of at the next timer message, up to 15 seconds later,
        // which sets it afresh from IsUpdateNew.
        button->SetCheck(0, 1);
      }
      if (g_FrontEndHost->AcknowledgeUpdate(&frame->GetSettings())) {
        g_FrontEndHost->ShowHelp(nullptr, UPDATE_TEMPLATE, UPDATE_NOTES);
      }
      return;
    case MAINMENU_NEXT_TIP:
      NextTip();
      UpdateTipHelp();
      return;
    case MAINMENU_TIP_HELP:
      // The same range check as in UpdateTipHelp: the command can arrive when there is no tip list
      // or the index lies outside it, and then nothing opens.
      if (tips && rotation.lastTip >= 0 && rotation.lastTip < static_cast<i32>(tips->GetTips().size())) {
        g_FrontEndHost->ShowHelp(tips->GetTips()[static_cast<size_t>(rotation.lastTip)].link.c_str(), HELP_TEMPLATE,
                                 nullptr);
      }
      return;
    default:
      return;
  }
}
