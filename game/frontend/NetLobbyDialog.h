#pragma once

#include <string>
#include <vector>

#include "zovm/ui/CUIIniDialog.h"

class CNetLobby;
class CWindow;

inline constexpr char LOBBY_DIALOG_FILE[] = "menuini/NetLobby.ini";
inline constexpr u32 LOBBY_DIALOG_START = 1;
inline constexpr u32 LOBBY_DIALOG_KICK = 2;
inline constexpr u32 LOBBY_DIALOG_LEAVE = 3;
inline constexpr u32 LOBBY_DIALOG_PLAYERS = 1201;
inline constexpr u32 LOBBY_DIALOG_HISTORY = 1202;
inline constexpr u32 LOBBY_DIALOG_INPUT = 1203;

// The plain lobby dialog over a CNetLobby: the player list, the chat history
// and field, Start, Kick and Leave. Refresh shows the lobby's table and chat
// as they stand; the lobby outlives the dialog.
class CVXNetLobbyDialog : public CUIIniDialog {
 public:
  CVXNetLobbyDialog(CWindow* owner, CNetLobby& netLobby) : CUIIniDialog(owner), lobby(netLobby) {}

  i32 OnMessage(TMessage* msg) override;
  i32 Close(i32 result) override;
  void Refresh();

 private:
  void SendChatLine();

  CNetLobby& lobby;
  std::vector<std::string> shownPlayers;
  size_t shownChat = 0;
};

// Opens the dialog centred on the desktop.
CVXNetLobbyDialog* OpenNetLobbyDialog(CWindow& desktop, CNetLobby& lobby);
