/*
 * Runs the in-game chat window, from opening it to posting the typed line as a chat command.
 * OpenChatDialog loads the layout and calls Prepare, which fills the player list and registers the
 * dialog in g_IngameChat; Enter or a send button then leads through Send to CloseIngameChat.
 * Closing deletes the dialog, and its destructor writes position and choices to g_ChatMemory, from
 * which the next Prepare restores them. The line history lives there too, so it outlasts each
 * dialog.
 */
#include "game/ui/CVXUIChatDialog.h"

#include <memory>

#include "engine/render/CVXMapWnd.h"
#include "engine/render/CVXVisibleManager.h"
#include "game/commands/CVXCmdBase.h"
#include "game/modes/CVXBasicGame.h"
#include "game/modes/IngameChat.h"
#include "game/services/CVXPlayer.h"
#include "game/ui/CVXUIEmptySelectionMenu.h"
#include "game/ui/GameControlTypes.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/base/Strings.h"
#include "zovm/file/CLog.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CUIComboBox.h"
#include "zovm/ui/CUIControl.h"
#include "zovm/ui/CUIList.h"
#include "zovm/ui/CUITextW.h"
#include "zovm/ui/UIKeyState.h"
#include "zovm/ui/VirtualKeys.h"

TVXChatMemory g_ChatMemory;

namespace {

// The highest combo index a saved layout may bring back.
constexpr i32 CHAT_COMBO_LAST = 7;

// The other human players among the first eight records, in index order.
std::vector<const CVXPlayer*> OtherHumans() {
  // Prepare fills the combo box in this order and Send maps the selected index back through a new
  // call, so both depend on the same filter and order.
  std::vector<const CVXPlayer*> out;
  if (!g_Game) return out;
  const CVXPlayer* local = g_Game->GetLocalPlayer();
  for (i32 i = 0; i < CHAT_PLAYER_SLOTS; ++i) {
    const CVXPlayer* player = g_Game->GetPlayer(static_cast<u32>(i));
    if (player && player->control == 0 && player != local) out.push_back(player);
  }
  return out;
}

// The top two bits of a continuation byte are 10: 0xA9 gives 0x80, while the lead byte 0xC3 gives
// 0xC0.
bool IsUtf8Continuation(char c) { return (static_cast<u8>(c) & 0xC0) == 0x80; }

}  // namespace

std::string CutUtf8(const std::string& text, std::size_t max) {
  if (text.size() <= max) return text;
  // The limit counts bytes, and text[end] is the first byte dropped. For "aé" (61 C3 A9) and a
  // limit of 2, that is A9, so end steps back to 1, where C3 is a lead byte, and "a" remains.
  std::size_t end = max;
  // Back to the lead byte of the character that would be cut.
  while (end > 0 && IsUtf8Continuation(text[end])) --end;
  return text.substr(0, end);
}

u16 ChatPlayersMask(i32 item, u32 senderEnemyFlags, i32 chosenIndex, i32 senderId) {
  u32 mask = 0;
  if (item == CHAT_ITEM_ALL) {
    mask = 0xFFFF;
  } else if (item == CHAT_ITEM_ALLIES) {
    // Everyone not flagged as an enemy counts as an ally. Enemy flags 0x0006 invert to 0xFFF9 once
    // the final cast drops the upper half.
    mask = ~senderEnemyFlags;
  } else if (item == CHAT_ITEM_ONE && chosenIndex >= 0 && chosenIndex < PLAYER_COUNT) {
    mask = 1u << chosenIndex;
  }
  // Senders always see their own line: player 0 writing to player 3 gives 0x0008 | 0x0001 =
  // 0x0009. With no valid choice only the sender's bit is set.
  if (senderId >= 0 && senderId < PLAYER_COUNT) mask |= 1u << senderId;
  return static_cast<u16>(mask);
}

// The cast is unchecked, so g_IngameChat.dialog must hold nothing but a chat dialog or null.
CVXUIChatDialog* ChatDialog() { return static_cast<CVXUIChatDialog*>(g_IngameChat.dialog); }

CVXUIChatDialog::CVXUIChatDialog(CWindow* owner) : CUIIniDialog(owner) {}

CVXUIChatDialog::~CVXUIChatDialog() {
  ModifyStyle(0, WS_VISIBLE, 1);
  g_ChatMemory.saved = true;
  g_ChatMemory.radio = GetRadioSelection(CHAT_RADIO_GROUP);
  // The children are still there in this destructor body; the base class's destructor runs after
  // it, so their state has to be read here.
  auto* combo = ObjectCast<CUIComboBox>(FindChild(CHAT_PLAYERS));
  g_ChatMemory.combo = combo ? combo->GetCurSel() : 0;
  GetRect(&g_ChatMemory.dialogRect);
  CDesktop* home = GetDesktop();
  if (home) home->GetRect(&g_ChatMemory.desktopRect);
  // Keys go back to the map, provided it is on the same desktop as the dialog.
  if (home && g_MapWnd && g_MapWnd->GetDesktop() == home) home->SetFocus(g_MapWnd);
  if (g_IngameChat.dialog == this) g_IngameChat.dialog = nullptr;
}

void CVXUIChatDialog::Prepare() {
  ModifyStyle(WS_TRANSPARENT, 0, 0);
  if (auto* combo = ObjectCast<CUIComboBox>(FindChild(CHAT_PLAYERS))) {
    // The list keeps copies of the names; they go with it.
    if (CUISList* list = combo->GetList()) list->SetFreeItem(UIListFreeItemText);
    for (const CVXPlayer* player : OtherHumans()) {
      char* name = StrDup(player->playername.c_str());
      // A non-zero answer means the list didn't take the copy, so it is freed here; otherwise the
      // list owns it.
      if (name && combo->AddItem(name, 0)) GetDefaultPtrPool()->Free(name);
    }
    combo->SetCurSel(0, 0);
  }
  SetRadioSelection(CHAT_RADIO_GROUP, CHAT_ITEM_ALL);
  g_IngameChat.dialog = this;
  CDesktop* home = GetDesktop();
  if (home) {
    if (CWindow* line = FindChild(CHAT_LINE)) home->SetFocus(line);
  }
  (void)PlaceTitleImages(this, CHAT_CAPTION, CHAT_TITLE_LEFT, CHAT_TITLE_RIGHT);
  Open();
  if (!home) return;
  TWinRect desk, own;
  home->GetRect(&desk);
  GetRect(&own);
  // The remembered place is used only on a desktop of the same rectangle. After a change of
  // resolution it could lie off the screen, so the dialog is centred instead.
  if (g_ChatMemory.saved && desk == g_ChatMemory.desktopRect) {
    own = g_ChatMemory.dialogRect;
  } else {
    own.CenterOnRect(desk);
  }
  SetRect(own, 1, 1);
  if (!g_ChatMemory.saved) return;
  // The remembered button may be 0 when none was checked; anything outside the three items becomes
  // "all".
  const i32 radio = g_ChatMemory.radio >= CHAT_ITEM_ALL && g_ChatMemory.radio <= CHAT_ITEM_ONE ? g_ChatMemory.radio
                                                                                               : CHAT_ITEM_ALL;
  SetRadioSelection(CHAT_RADIO_GROUP, radio);
  if (auto* combo = ObjectCast<CUIComboBox>(FindChild(CHAT_PLAYERS))) {
    combo->SetCurSel(g_ChatMemory.combo > CHAT_COMBO_LAST ? 1 : g_ChatMemory.combo, 0);
  }
}

std::string CVXUIChatDialog::Line() const {
  const auto* line = ObjectCast<CUITextW>(const_cast<CVXUIChatDialog*>(this)->FindChild(CHAT_LINE));
  if (!line) return {};
  // The whole text, then cut: a line longer than the limit is sent shortened,
  // never refused or split inside a character.
  const char16_t* text = line->GetTextW();
  std::u16string_view units(text);
  // A UTF-16 unit takes at most three bytes in UTF-8, and a surrogate pair four for its two units.
  // Ten units thus need at most 31 bytes with the terminator; the resize below drops the unused
  // rest.
  std::string utf8(units.size() * 3 + 1, '\0');
  (void)Utf16ToUtf8(utf8.data(), static_cast<u32>(utf8.size()), text, -1);
  utf8.resize(std::char_traits<char>::length(utf8.c_str()));
  return CutUtf8(utf8, CHAT_LINE_MAX);
}

i32 CVXUIChatDialog::Recipients() {
  for (i32 item = CHAT_ITEM_ALL; item <= CHAT_ITEM_ONE; ++item) {
    // The radio buttons' ids must follow CHAT_RADIO_GROUP in the order of the items. 0 means that
    // none is checked.
    const auto* button = ObjectCast<CUIButton>(FindChild(CHAT_RADIO_GROUP + static_cast<u32>(item)));
    if (button && button->GetCheck() != 0) return item;
  }
  return 0;
}

void CVXUIChatDialog::Send() {
  if (!g_Game) return;
  const std::string line = Line();
  // Outside network games the line is the local player's console: it runs
  // here only, typed by this player, and never travels as a script.
  if (!IsNetworkGame() && !line.empty()) {
    if (TErrorId err = g_Game->RunScriptText(line.c_str())) {
      CLog& log = GetLog();
      if (log.enabled) log.Printf("\r\n Chat line: %s", err);
    }
  }
  // The script just run may have ended the game, so g_Game is read again instead of relying on the
  // check at the top.
  const CVXPlayer* local = g_Game ? g_Game->GetLocalPlayer() : nullptr;
  if (local && g_Game) {
    auto command = std::make_unique<CVXChatMessage>();
    command->Init(local->ID);
    command->message = line;
    if ((g_ChatMemory.withLocation || UIKeyHeld(this, VKEY_CONTROL)) && g_VisibleManager) {
      const TRect& view = g_VisibleManager->GetViewRect();
      // The place sent is the middle of the visible part of the map: left 100 and right 740 give
      // 420.
      command->x = (view.left + view.right) / 2;
      command->y = (view.top + view.bottom) / 2;
    }
    i32 chosen = -1;
    auto* combo = ObjectCast<CUIComboBox>(FindChild(CHAT_PLAYERS));
    const std::vector<const CVXPlayer*> others = OtherHumans();
    const i32 selected = combo ? combo->GetCurSel() : -1;
    // An index beyond the current list leaves chosen at -1, which adds no recipient to the mask.
    if (selected >= 0 && static_cast<std::size_t>(selected) < others.size()) chosen = others[selected]->ID;
    command->playersMask = ChatPlayersMask(Recipients(), local->enemyflags, chosen, local->ID);
    (void)g_Game->PostCommand(std::move(command));
  }
  g_ChatMemory.history.push_back(line);
  // From 0 the first Up key wraps to the newest line: with three lines kept, it shows index 2.
  g_ChatMemory.cursor = 0;
}

void CVXUIChatDialog::ShowHistoryEntry() {
  auto* line = ObjectCast<CUITextW>(FindChild(CHAT_LINE));
  if (!line || g_ChatMemory.cursor >= g_ChatMemory.history.size()) return;
  // A kept line always fits: the control held it when it was typed.
  (void)line->SetText(g_ChatMemory.history[g_ChatMemory.cursor].c_str(), 1);
  // The caret goes behind the text, so typing continues the recalled line.
  line->SetCaret(line->GetLength(), 1, 0);
}

i32 CVXUIChatDialog::OnMessage(TMessage* msg) {
  const auto control = static_cast<u32>(msg->param1);
  const std::size_t count = g_ChatMemory.history.size();
  switch (msg->id) {
    case UIM_TEXT_ENTER:
      Send();
      // This deletes the dialog itself. Nothing may touch a member or call the base class
      // afterwards, hence the immediate return here and in the other closing cases.
      CloseIngameChat();
      return 0;
    case UIM_TEXT_ESCAPE:
      CloseIngameChat();
      return 0;
    case UIM_TEXT_UPKEY:
      if (count > 0) {
        // Both arrow keys wrap around: with three lines, Up goes 2, 1, 0, 2 and Down goes from 2
        // to 0.
        g_ChatMemory.cursor = g_ChatMemory.cursor == 0 ? count - 1 : g_ChatMemory.cursor - 1;
        ShowHistoryEntry();
      }
      break;
    case UIM_TEXT_DOWNKEY:
      if (count > 0) {
        g_ChatMemory.cursor = g_ChatMemory.cursor + 1 >= count ? 0 : g_ChatMemory.cursor + 1;
        ShowHistoryEntry();
      }
      break;
    case UIM_COMMAND:
      if (control == CHAT_SEND || control == CHAT_SEND_WITH_PLACE) {
        // Set before Send, which reads it. It stays set until OpenChatDialog assigns it again.
        if (control == CHAT_SEND_WITH_PLACE) g_ChatMemory.withLocation = true;
        Send();
        CloseIngameChat();
        return 0;
      }
      if (control == CHAT_CANCEL) {
        CloseIngameChat();
        return 0;
      }
      break;
    case UIM_COMBO_SELCHANGE:
      // Picking a name implies writing to that player, so the matching radio button is checked
      // too.
      SetRadioSelection(CHAT_RADIO_GROUP, CHAT_ITEM_ONE);
      break;
    default:
      break;
  }
  return CUIIniDialog::OnMessage(msg);
}

void CVXUIChatDialog::OnKey(u32 event, std::uintptr_t key, std::uintptr_t code) {
  // Tab arrives here passed up from a child such as the text line. It steps to the next recipient
  // item and from the last back to the first, and is used up even when no button is checked.
  if (event == (UIM_KEYDOWN | UI_PASSED_UP) && key == VKEY_TAB) {
    const i32 item = Recipients();
    if (item != 0) SetRadioSelection(CHAT_RADIO_GROUP, item == CHAT_ITEM_ONE ? CHAT_ITEM_ALL : item + 1);
    return;
  }
  CUIIniDialog::OnKey(event, key, code);
}

void CVXUIChatDialog::OnMouse(u32 event, const TWinPoint* point) {
  if ((event & ~UI_PASSED_UP) == UIM_LBUTTONUP) {
    CDesktop* home = GetDesktop();
    CWindow* line = FindChild(CHAT_LINE);
    // Releasing the mouse button anywhere in the dialog returns the focus to the text line, so
    // typing can go on after a click on another control.
    if (home && line) home->SetFocus(line);
  }
  CUIIniDialog::OnMouse(event, point);
}

CVXUIChatDialog* OpenChatDialog(bool withLocation) {
  g_ChatMemory.withLocation = withLocation;
  // There is one dialog at a time: a second call only changes the location mode and focuses the
  // open one.
  if (CVXUIChatDialog* open = ChatDialog()) {
    if (CDesktop* home = open->GetDesktop()) home->SetFocus(open);
    return open;
  }
  if (!g_Desktop || !g_Game) return nullptr;
  auto* dialog = MakeWindow<CVXUIChatDialog>(g_Desktop);
  // A load error is logged, not returned. Prepare still runs and tests the combo box and the text
  // line before using them.
  if (TErrorId err = dialog->LoadFromIni(CHAT_DIALOG_FILE, nullptr, nullptr, g_GameControlTypes)) {
    CLog& log = GetLog();
    if (log.enabled) log.Printf("\r\n Chat dialog: %s", err);
  }
  dialog->Prepare();
  return dialog;
}

void CloseIngameChat() {
  CVXUIChatDialog* dialog = ChatDialog();
  if (!dialog) return;
  // The area is marked for redrawing while the dialog still has its rectangle. Deleting it then
  // also clears g_IngameChat.dialog, so a second call does nothing.
  dialog->Invalidate(nullptr, 1);
  delete dialog;
}
