/*
 * Ties a dialog's controls to a CNetLobby: commands and the enter key become lobby calls, and
 * Refresh copies the lobby's players and chat back into the controls. Refresh runs on opening and
 * after a chat line is sent; other changes show only when a caller runs it again. The player lines
 * last shown are kept, both to skip needless rebuilding and to find the slot behind a selected
 * row.
 */
#include "game/frontend/NetLobbyDialog.h"

#include <cstdlib>

#include "game/frontend/NetLobby.h"
#include "game/modes/CVXPauseMenu.h"
#include "game/modes/ControlTypes.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/file/CLog.h"
#include "zovm/ui/CUIControl.h"
#include "zovm/ui/CUIIniTypes.h"
#include "zovm/ui/CUIList.h"
#include "zovm/ui/CUITextW.h"
#include "zovm/ui/CWindow.h"

i32 CVXNetLobbyDialog::OnMessage(TMessage* msg) {
  if (msg->id == UIM_TEXT_ENTER) {
    SendChatLine();
    return 0;
  }
  if (msg->id == UIM_COMMAND) {
    switch (static_cast<u32>(msg->param1)) {
      case LOBBY_DIALOG_START:
        (void)lobby.StartGame();
        return 0;
      case LOBBY_DIALOG_KICK: {
        const auto* list = ObjectCast<CUISList>(FindChild(LOBBY_DIALOG_PLAYERS));
        const i32 row = list ? list->GetFirstSelected() : -1;
        // The row is looked up in the lines on screen, not in the lobby's current table. atoi
        // stops at the blank, so "2 Anna" kicks slot 2.
        if (row >= 0 && static_cast<size_t>(row) < shownPlayers.size()) {
          // A row starts with its slot.
          (void)lobby.Kick(std::atoi(shownPlayers[static_cast<size_t>(row)].c_str()));
        }
        return 0;
      }
      case LOBBY_DIALOG_LEAVE:
        lobby.Leave();
        return 0;
      default:
        break;
    }
  }
  return CUIIniDialog::OnMessage(msg);
}

i32 CVXNetLobbyDialog::Close(i32 result) {
  // Has no effect once the game has started or the lobby was already left.
  lobby.Leave();
  return result;
}

void CVXNetLobbyDialog::SendChatLine() {
  auto* input = ObjectCast<CUITextW>(FindChild(LOBBY_DIALOG_INPUT));
  if (!input) return;
  char text[NET_LOBBY_CHAT_MAX] = {};
  if (input->GetText(text, sizeof(text)) || !text[0]) return;
  (void)lobby.Say(text);
  (void)input->SetText("", 1);
  Refresh();
}

void CVXNetLobbyDialog::Refresh() {
  const std::vector<std::string> players = lobby.PlayerLines();
  if (players != shownPlayers) {
    shownPlayers = players;
    if (auto* list = ObjectCast<CUISList>(FindChild(LOBBY_DIALOG_PLAYERS))) {
      list->SetFreeItem(UIListFreeItemText);
      (void)list->RemoveItems(0, list->GetCount(), 1);
      for (const std::string& line : shownPlayers) {
        char* text = StrDup(line.c_str());
        // A nonzero result means the list did not take the item, so the copy is freed here.
        if (text && list->AddItem(text, nullptr, 0, 0, -1, 1)) GetDefaultPtrPool()->Free(text);
      }
    }
  }
  const std::vector<std::string>& chat = lobby.ChatLines();
  // The lobby only appends to its chat, so comparing the sizes is enough to notice new lines.
  if (chat.size() != shownChat) {
    shownChat = chat.size();
    // The latest lines that fit the history's buffer.
    std::string history;
    for (size_t i = chat.size(); i-- > 0;) {
      // The 2 stands for the newline and the final zero: with 3990 bytes held, a line of 8 still
      // fits and one of 9 ends the loop.
      if (history.size() + chat[i].size() + 2 > 4000) break;
      history.insert(0, chat[i] + "\n");
    }
    if (auto* text = ObjectCast<CUITextW>(FindChild(LOBBY_DIALOG_HISTORY))) (void)text->SetText(history.c_str(), 1);
  }
}

CVXNetLobbyDialog* OpenNetLobbyDialog(CWindow& desktop, CNetLobby& lobby) {
  auto* dialog = MakeWindow<CVXNetLobbyDialog>(&desktop, lobby);
  if (TErrorId err = dialog->LoadFromIni(LOBBY_DIALOG_FILE, nullptr, nullptr, GameControlTypes)) {
    CLog& log = GetLog();
    if (log.enabled) log.Printf("\r\n Lobby dialog: %s", err);
  }
  dialog->SetIds(LOBBY_DIALOG_INPUT, LOBBY_DIALOG_LEAVE, 0);
  CentreOnDesktop(desktop, *dialog);
  dialog->Refresh();
  dialog->Open();
  return dialog;
}
