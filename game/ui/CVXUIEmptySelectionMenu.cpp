/*
 * Decides which of the bar's buttons work, runs the action of a clicked one and opens help for a
 * right-clicked one. Open takes a snapshot of the running game as a TEmptyBarGame and greys the
 * buttons that EmptyBarDisabledIds names, so a later change of state shows at the next Open.
 * Commands come in through OnMessage, which drops them while the input is blocked, and go on to
 * RunAction. Quick save and quick load build their path with the same function, so both address
 * one file while profile, language and game name stay the same.
 */
#include "game/ui/CVXUIEmptySelectionMenu.h"

#include <algorithm>

#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXLanguage.h"
#include "engine/render/CVXMiniMap.h"
#include "engine/world/CVXMapObj.h"
#include "game/modes/CVXBasicGame.h"
#include "game/modes/CVXGame.h"
#include "game/modes/GameShell.h"
#include "game/modes/PlayerProfile.h"
#include "game/modes/TVXGameSettings.h"
#include "game/queries/ObjList.h"
#include "game/services/GameRequests.h"
#include "game/ui/CVXCmdInterface.h"
#include "game/ui/CVXUIHelpDialog.h"
#include "game/ui/CVXUINotesDialog.h"
#include "game/ui/CVXUserInput.h"
#include "game/ui/GameView.h"
#include "game/objects/CVXScriptObj.h"
#include "game/ui/UserInputParts.h"
#include "zovm/file/CHashIni.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CUIControl.h"
#include "zovm/ui/VirtualKeys.h"

TService<IVXEmptyBarDialogs> g_EmptyBarDialogs;

namespace {

// A release over one of the buttons reaches the bar as a message passed up by the child, which has
// its own event number.
constexpr u32 CONTROL_RBUTTONUP = UIM_RBUTTONUP + UI_PASSED_UP;

struct THelpKey {
  u32 id;
  const char* key;
};
constexpr THelpKey HELP_KEYS[] = {
    {EMPTYBAR_GAME_MENU, "MainMenuHelp"}, {EMPTYBAR_NOTES, "NotesHelp"},       {EMPTYBAR_QUICK_SAVE, "QSaveHelp"},
    {EMPTYBAR_QUICK_LOAD, "QLoadHelp"},   {EMPTYBAR_DIPLOMACY, "DiplomacyHelp"}, {EMPTYBAR_CHAT, "ChatHelp"},
    {EMPTYBAR_ZOOM_MAP, "MiniMapHelp"},   {EMPTYBAR_HELP, "HelpHelp"},         {EMPTYBAR_PARTY, "PartyHelp"},
};

// The languages whose quick-save file carries no adventure name.
constexpr const char* PLAIN_NAME_LANGUAGES[] = {"japanese", "traditional chinese", "korean", "simplified chinese"};

// A file name that stays in its folder whatever a translation or an
// adventure's name holds.
std::string FileNamePart(std::string text) {
  // Works on single bytes. The unsigned cast matters: bytes from 0x80 up, which make up multi-byte
  // UTF-8 characters, would be negative in a signed char and be replaced. A name such as a:b/c
  // becomes a_b_c.
  for (char& c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F || c == '/' || c == '\\' || c == ':') c = '_';
  }
  // An empty name becomes "_" and ".." becomes "_..", so neither can name a folder.
  if (text.empty() || text == "." || text == "..") text = "_" + text;
  return text;
}

// Without a table the key itself is the text, so a file name can still be built.
std::string Translated(CTranslationTable* table, const std::string& key) {
  return table ? std::string(table->Translate(key.c_str(), "")) : key;
}

}  // namespace

bool IsNetworkGame() {
  if (!g_Game || !ObjectCast<CVXGameMultiplayer>(g_Game)) return false;
  const auto* settings = ObjectCast<TVXGameMultiSettings>(g_GameSettings.get());
  if (!settings) return false;
  const auto peers = std::count_if(std::begin(settings->peerAddresses), std::end(settings->peerAddresses),
                                   [](u32 address) { return address != 0; });
  // Zero entries are unused addresses; a single nonzero one is not enough to make the game a
  // network game.
  return peers > 1;
}

CVXUIEmptySelectionMenu::CVXUIEmptySelectionMenu(CWindow* newParent, const char* templatePath)
    : CVXInterfaceWnd(newParent, templatePath) {}

// A replay is decided first and ignores the other flags; its list is already in id order and
// leaves quick load usable.
std::vector<u32> EmptyBarDisabledIds(const TEmptyBarGame& game) {
  if (game.replay) return {EMPTYBAR_NOTES, EMPTYBAR_QUICK_SAVE, EMPTYBAR_DIPLOMACY, EMPTYBAR_CHAT};
  std::vector<u32> out;
  if (!game.adventure) out.insert(out.end(), {EMPTYBAR_NOTES, EMPTYBAR_PARTY});
  if (game.network) {
    out.insert(out.end(), {EMPTYBAR_QUICK_SAVE, EMPTYBAR_QUICK_LOAD});
  } else {
    out.push_back(EMPTYBAR_DIPLOMACY);
  }
  if (game.ended) out.push_back(EMPTYBAR_QUICK_SAVE);
  // An ended network game names quick save twice. The sort comes first because std::unique removes
  // only neighbouring duplicates; in an adventure the result is 0x1003 and 0x1004.
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Without a game the adventure, network and ended flags all stay false; the replay flag is asked
// separately.
TEmptyBarGame CurrentEmptyBarGame() {
  TEmptyBarGame game;
  game.replay = IsReplayPlayback();
  game.adventure = g_Game && g_Game->gameData.adventure != 0;
  game.network = IsNetworkGame();
  game.ended = g_Game && g_Game->gameOver != 0;
  return game;
}

void CVXUIEmptySelectionMenu::Open() {
  CVXInterfaceWnd::Open();
  const std::vector<u32> disabled = EmptyBarDisabledIds(CurrentEmptyBarGame());
  for (CWindow* child = firstChild; child; child = child->GetNextSibling()) {
    const u32 id = child->GetId();
    // The test relies on the button ids running without a gap from 0x1001 to 0x1009; other
    // children of the bar keep their style.
    if (id < EMPTYBAR_GAME_MENU || id > EMPTYBAR_PARTY) continue;
    const bool off = std::find(disabled.begin(), disabled.end(), id) != disabled.end();
    // One of the two masks is always the disabled bit, so a button greyed at an earlier opening is
    // enabled again when the game now allows it.
    child->ModifyStyle(off ? UIS_DISABLED : 0, off ? 0 : UIS_DISABLED, 1);
  }
}

void CVXUIEmptySelectionMenu::RunAction(u32 id) {
  CVXUserInput* input = BarsUserInput();
  switch (id) {
    case EMPTYBAR_GAME_MENU:
      g_GameViewHost->OpenGameMenu();
      break;
    case EMPTYBAR_NOTES:
      (void)OpenNotesDialog("");
      break;
    case EMPTYBAR_QUICK_SAVE:
      QuickSave();
      break;
    case EMPTYBAR_QUICK_LOAD:
      QuickLoad();
      break;
    case EMPTYBAR_DIPLOMACY:
      g_EmptyBarDialogs->OpenDiplomacy();
      break;
    case EMPTYBAR_CHAT:
      g_EmptyBarDialogs->OpenChat(input && input->IsKeyHeld(VKEY_CONTROL));
      break;
    case EMPTYBAR_ZOOM_MAP:
      ToggleMiniMap(desktop, false, EVXMiniMapSight::LOCAL_SIDE);
      break;
    case EMPTYBAR_HELP:
      (void)ShowHelpTopic(nullptr, nullptr);
      break;
    case EMPTYBAR_PARTY:
      SelectParty();
      break;
    default:
      break;
  }
}

i32 CVXUIEmptySelectionMenu::OnMessage(TMessage* msg) {
  CVXUserInput* input = BarsUserInput();
  // Returning here also keeps the message from the base class, not just from RunAction.
  if (!input || input->IsBlocked()) return 0;
  if (msg->id == UIM_COMMAND) RunAction(static_cast<u32>(msg->param1));
  return CVXInterfaceWnd::OnMessage(msg);
}

void CVXUIEmptySelectionMenu::OnMouse(u32 event, const TWinPoint* point) {
  if (event == CONTROL_RBUTTONUP) {
    CWindow* hovered = desktop ? desktop->GetHover() : nullptr;
    const u32 id = hovered ? hovered->GetId() : 0;
    for (const THelpKey& entry : HELP_KEYS) {
      std::string topic;
      // The constants are asked before the hover time, and a button without a text there opens
      // nothing. Ids are unique in the table, so one release opens at most one topic.
      if (entry.id == id && GetGamePlayText(entry.key, topic) && HoverTimeElapsed()) {
        (void)ShowHelpTopic(topic.c_str(), nullptr);
      }
    }
  }
  CVXInterfaceWnd::OnMouse(event, point);
}

void CVXUIEmptySelectionMenu::SelectParty() {
  CVXUserInput* input = BarsUserInput();
  if (!input || !g_Game) return;
  input->ClearSelection(true);
  // The loop runs over a copy of the handles, so it stays valid even if selecting an object
  // changes the party's queue. Handles that no longer lead to a script object are skipped.
  for (THandle handle : std::vector<THandle>(g_Game->GetParty().handles.Queue().begin(),
                                             g_Game->GetParty().handles.Queue().end())) {
    if (CVXScriptObj* object = user_input::ScriptObjOf(handle)) input->AddToSelection(object, true);
  }
}

void CVXUIEmptySelectionMenu::QuickSave() { RequestSaveGame(GetQuickSavePath().c_str()); }

void CVXUIEmptySelectionMenu::QuickLoad() { RequestLoadGame(GetQuickSavePath().c_str()); }

// With folder "p", text "quicksave" and adventure "Isle" the path is p/quicksave-Isle.adv, in
// Korean p/quicksave-adv.adv, and outside an adventure p/quicksave.snr. Only the file name is
// filtered, since the folder needs its separators.
std::string QuickSavePath(const std::string& profileFolder, const std::string& quickSaveText,
                          const std::string& language, bool adventure, const std::string& adventureName) {
  std::string name = quickSaveText;
  const bool plain = std::any_of(std::begin(PLAIN_NAME_LANGUAGES), std::end(PLAIN_NAME_LANGUAGES),
                                 [&](const char* word) { return language == word; });
  if (plain) {
    name += adventure ? "-adv.adv" : ".snr";
  } else if (adventure) {
    name += "-" + adventureName + ".adv";
  } else {
    name += ".snr";
  }
  // Without a profile the file stays in the program's folder, never at the root.
  return profileFolder.empty() ? FileNamePart(name) : profileFolder + "/" + FileNamePart(name);
}

std::string CVXUIEmptySelectionMenu::GetQuickSavePath() {
  const TVXProfile* profile = g_GameShell->CurrentProfile();
  const bool adventure = g_Game && g_Game->gameData.adventure != 0;
  // The adventure flag already implies a game, so its name is read only when g_Game is not null.
  return QuickSavePath(profile ? profile->folder : std::string(), Translated(g_GameTranslationTable, "quicksave"),
                       g_Language.GetLanguage(), adventure,
                       adventure ? Translated(g_AdvTranslationTable, g_Game->gameData.name) : std::string());
}

// A key that is present with an empty value still returns true; only the return value tells it
// from a missing key.
bool CVXUIEmptySelectionMenu::GetGamePlayText(const char* key, std::string& text) {
  const CHashIni* constants = g_GameShell->Constants();
  const char* value = constants ? constants->GetString("GamePlay", key) : nullptr;
  text = value ? value : "";
  return value != nullptr;
}
