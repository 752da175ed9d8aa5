#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "zovm/ui/CUIIniDialog.h"

class CNGameShell;

inline constexpr char MP_CHAT_INI[] = "MenuIni/MPChat.ini";
inline constexpr u32 MPCHAT_HISTORY = 36866;
inline constexpr u32 MPCHAT_INPUT = 36867;
// A line typed into the chat is sent with at most this many bytes.
inline constexpr u32 MPCHAT_INPUT_MAX = 256;
// The history keeps this much room free for the next line and takes at
// most this many characters of one line.
inline constexpr u32 MPCHAT_ROOM = 1024;
inline constexpr u32 MPCHAT_LINE_MAX = 1000;

// Appends line to a history that holds at most capacity characters. When
// less than MPCHAT_ROOM is left, whole lines go from the front (with the
// line breaks after them) until there is; the line is cut to
// MPCHAT_LINE_MAX characters and never beyond the capacity.
void AppendChatHistory(std::u16string& history, u32 capacity, std::u16string_view line);

// The chat window of a network game's setup page: the history (36866) and
// the input (36867) on the desktop. Return sends the input to every player
// and adds it to the history with the local player's name; Escape presses
// the Esc button of the open settings dialog, else of the frame's page. The
// window does not own the shell.
class CVXUIMPChat : public CUIIniDialog {
 public:
  CVXUIMPChat(CWindow* owner, CNGameShell* lobbyShell) : CUIIniDialog(owner), shell(lobbyShell) {}

  // Loads the template and gives the input the keyboard focus.
  void Open() override;
  i32 OnMessage(TMessage* msg) override;
  void OnMouse(u32 event, const TWinPoint* point) override;

  // Adds text (UTF-8; it normally starts with the line break that joins it to
  // the history). Without force a text the history already ends with (from
  // its second character on) is not added again.
  void AddLine(const char* text, bool force);
  // A player's line "name: text", after a line break unless the history is empty.
  void AddPlayerLine(const std::string& name, const char* text);
  void SetShell(CNGameShell* lobbyShell) { shell = lobbyShell; }
  // The name the local player's lines carry.
  void SetLocalName(std::string name) { localName = std::move(name); }

 private:
  void FocusInput();
  void SendInput();

  CNGameShell* shell;
  std::string localName;
};
