#pragma once
// The in-game chat: one line typed to everybody, the allies or one other
// human player, sent as a chat command through the game's pump (and, in a
// game without other machines, run as a script statement: the same line is
// the local player's script console).

#include <string>
#include <vector>

#include "zovm/gfx/TWinRect.h"
#include "zovm/ui/CUIIniDialog.h"

inline constexpr char CHAT_DIALOG_FILE[] = "menuini/IngameChat.ini";
inline constexpr u32 CHAT_CAPTION = 0x1007f;
inline constexpr u32 CHAT_TITLE_LEFT = 30190;
inline constexpr u32 CHAT_TITLE_RIGHT = 30191;
// The recipients' radio group and its three buttons (items 1 to 3).
inline constexpr u32 CHAT_RADIO_GROUP = 0x20100;
inline constexpr u32 CHAT_TO_ALL = 0x20101;
inline constexpr u32 CHAT_TO_ALLIES = 0x20102;
inline constexpr u32 CHAT_TO_ONE = 0x20103;
inline constexpr i32 CHAT_ITEM_ALL = 1;
inline constexpr i32 CHAT_ITEM_ALLIES = 2;
inline constexpr i32 CHAT_ITEM_ONE = 3;
inline constexpr u32 CHAT_PLAYERS = 0x2009;  // the other human players
inline constexpr u32 CHAT_LINE = 0x1004;
inline constexpr u32 CHAT_SEND = 0x1001;
inline constexpr u32 CHAT_CANCEL = 0x1002;
inline constexpr u32 CHAT_SEND_WITH_PLACE = 0x1007;
// The players the combo box may list: the first eight records.
inline constexpr i32 CHAT_PLAYER_SLOTS = 8;
// A sent line holds at most this many bytes: longer ones are cut at the
// last whole UTF-8 character that fits.
inline constexpr std::size_t CHAT_LINE_MAX = 511;

// What the chat keeps between its openings (process-wide).
struct TVXChatMemory {
  bool withLocation = false;
  // The layout at the last closing.
  bool saved = false;
  i32 radio = CHAT_ITEM_ALL;
  i32 combo = 0;
  TWinRect dialogRect;
  TWinRect desktopRect;
  // Every line sent, oldest first, and the index the arrows show next from
  // (0 after each send).
  std::vector<std::string> history;
  std::size_t cursor = 0;
};
extern TVXChatMemory g_ChatMemory;

class CVXUIChatDialog : public CUIIniDialog {
 public:
  explicit CVXUIChatDialog(CWindow* owner);
  // Closing: the layout is kept, the map view gets the focus back and the
  // open chat is forgotten (however the dialog goes).
  ~CVXUIChatDialog() override;

  i32 OnMessage(TMessage* msg) override;
  void OnKey(u32 event, std::uintptr_t key, std::uintptr_t code) override;
  void OnMouse(u32 event, const TWinPoint* point) override;

  // Fills the players, the recipients, the focus, the caption and the place
  // (centred, or where it was closed on a desktop of the same size).
  void Prepare();
  // Posts the line to the chosen players (and runs it as a script outside
  // network games); it joins the history.
  void Send();
  // The line as typed (UTF-8, cut to CHAT_LINE_MAX bytes).
  std::string Line() const;
  // The radio item on: 1 everybody, 2 allies, 3 one player; 0 none.
  i32 Recipients();

 private:
  void ShowHistoryEntry();
};

// Opens the chat over the desktop, or gives the open one the focus. The
// flag asks for the view's centre to go with the message (Ctrl held when it
// was asked for). Enter on the map view and the empty bar's chat button call
// it; null without a desktop or a game.
CVXUIChatDialog* OpenChatDialog(bool withLocation);
// Closes the open chat; nothing when none is open.
void CloseIngameChat();
// The open chat, null when none.
CVXUIChatDialog* ChatDialog();

// The line cut to at most max bytes, never inside a UTF-8 character.
std::string CutUtf8(const std::string& text, std::size_t max);
// The recipients' mask of a chat: every bit (item 1), the players the
// sender does not count as enemies (item 2), the chosen player's bit (item
// 3, chosen < 0 for none); the sender's own bit always.
u16 ChatPlayersMask(i32 item, u32 senderEnemyFlags, i32 chosenIndex, i32 senderId);
