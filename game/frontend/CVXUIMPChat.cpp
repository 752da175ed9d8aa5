/*
 * Runs a chat window built from a history control and an input control. Return in the input
 * reaches OnMessage as UIM_TEXT_ENTER; SendInput then passes the text to the shell and, through
 * AddPlayerLine and AddLine, into the history. AddLine copies the shown history, has
 * AppendChatHistory trim and extend the copy, and writes it all back, so the control itself is the
 * store of past lines. Controls are looked up by id on every use, and a missing one quietly ends
 * the action.
 */
#include "game/frontend/CVXUIMPChat.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "game/frontend/CVXUIMenu.h"
#include "game/frontend/CVXUIMultiplayerSettings.h"
#include "zovm/base/Strings.h"
#include "zovm/net/CNGameShell.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CUIControl.h"
#include "zovm/ui/CUITextW.h"
#include "zovm/ui/VirtualKeys.h"

namespace {

std::u16string ChatUtf16(const char* text) {
  // The extra element holds the terminator, at which the string built below stops.
  std::vector<char16_t> wide(Utf8DecodedLength(text) + 1);
  (void)Utf8ToUtf16(wide.data(), static_cast<u32>(wide.size()), text, -1);
  return std::u16string(wide.data());
}

}  // namespace

void AppendChatHistory(std::u16string& history, u32 capacity, std::u16string_view line) {
  // A history already over capacity counts as no room; a plain unsigned subtraction would wrap to
  // a huge value.
  const size_t room = capacity > history.size() ? capacity - history.size() : 0;
  if (room < MPCHAT_ROOM) {
    // The first line start after which enough room is left; every line when none.
    const size_t needed = MPCHAT_ROOM - room;
    size_t cut = history.size();
    for (size_t at = history.find(u'\n'); at != std::u16string::npos; at = history.find(u'\n', at + 1)) {
      // With capacity 4096 and 3500 characters held, room is 596 and 428 characters must go: the
      // first break at index 427 or later is taken, and the cut falls just after it.
      if (at + 1 >= needed) {
        cut = at + 1;
        break;
      }
    }
    while (cut < history.size() && history[cut] == u'\n') ++cut;
    history.erase(0, cut);
  }
  size_t take = std::min<size_t>(line.size(), MPCHAT_LINE_MAX);
  // A capacity below MPCHAT_ROOM can never leave that much room, so the history is emptied above
  // and this second limit still cuts the line to fit.
  take = std::min(take, capacity > history.size() ? capacity - history.size() : 0);
  history.append(line.substr(0, take));
}

void CVXUIMPChat::Open() {
  (void)LoadFromIni(MP_CHAT_INI, nullptr, nullptr, GameControlTypes);
  FocusInput();
  CUIIniDialog::Open();
}

void CVXUIMPChat::FocusInput() {
  auto* input = static_cast<CUITextW*>(GetControl(MPCHAT_INPUT, CUITextW::CLASS_ID));
  if (!input) return;
  if (CDesktop* desk = GetDesktop()) desk->SetFocus(input);
  input->ModifyStyle(TEXTW_CURSORVISIBLE, 0, 1);
  input->SetCaret(input->GetLength(), 1, 0);
}

void CVXUIMPChat::OnMouse(u32 event, const TWinPoint* point) {
  if (event == (UIM_LBUTTONUP | UI_PASSED_UP)) FocusInput();
}

void CVXUIMPChat::SendInput() {
  auto* input = static_cast<CUITextW*>(GetControl(MPCHAT_INPUT, CUITextW::CLASS_ID));
  if (!input) return;
  char text[MPCHAT_INPUT_MAX + 1] = {};
  // A text longer than the buffer arrives cut at a whole character.
  (void)input->GetText(text, sizeof text);
  if (!*text) return;
  if (shell) (void)shell->SendChat(text);
  AddPlayerLine(localName, text);
  (void)input->SetText("", 1);
}

void CVXUIMPChat::AddPlayerLine(const std::string& name, const char* text) {
  auto* history = static_cast<CUITextW*>(GetControl(MPCHAT_HISTORY, CUITextW::CLASS_ID));
  // The line break goes in front of a line, not after it, so the history never starts with an
  // empty row.
  const bool first = !history || history->GetLength() == 0;
  // Forced, so a player who sends the same words twice sees both lines.
  AddLine(((first ? "" : "\n") + name + ": " + text).c_str(), true);
}

i32 CVXUIMPChat::OnMessage(TMessage* msg) {
  CWindow* input = FindChild(MPCHAT_INPUT);
  const bool fromInput = input && msg->sender == WindowAddress(input);
  if (fromInput && msg->id == UIM_TEXT_ENTER) {
    SendInput();
  } else if (fromInput && msg->id == UIM_TEXT_ESCAPE) {
    // Escape in the chat presses the Esc button of the settings dialog while
    // that is open, else the page's own.
    CWindow* target = g_MultiplayerSettings;
    if (!target && g_MenuFrame) target = g_MenuFrame->GetCurrentMenu();
    if (target) target->OnKey(UIM_KEYUP, VKEY_ESCAPE, 0);
  }
  return CUIIniDialog::OnMessage(msg);
}

void CVXUIMPChat::AddLine(const char* text, bool force) {
  auto* history = static_cast<CUITextW*>(GetControl(MPCHAT_HISTORY, CUITextW::CLASS_ID));
  if (!history || !text) return;
  std::u16string shown(history->GetTextW(), static_cast<size_t>(history->GetLength()));
  const std::u16string line = ChatUtf16(text);
  if (!force && !line.empty()) {
    // The first character, normally the joining line break, is left out: "\nhi" is dropped when
    // the history ends with "hi". A lone line break has an empty tail, which matches any history,
    // and is dropped too.
    const std::u16string_view tail = std::u16string_view(line).substr(1);
    if (shown.size() >= tail.size() && shown.compare(shown.size() - tail.size(), tail.size(), tail) == 0) return;
  }
  AppendChatHistory(shown, static_cast<u32>(history->GetCapacity()), line);
  (void)history->SetTextW(shown.c_str(), 1);
  history->ScrollToCaret(static_cast<i32>(shown.size()), 1);
}
