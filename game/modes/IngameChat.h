#pragma once

#include <string>
#include <vector>

class CUIDialog;

// The in-game chat's process-wide state: the open chat dialog (null when none
// is open; the in-game interface opens it) and the chat message texts in
// the order they arrived (the console lines the chat commands print).
struct TVXIngameChat {
  CUIDialog* dialog = nullptr;
  std::vector<std::string> messages;
};
extern TVXIngameChat g_IngameChat;

// Closes and deletes an open chat dialog and empties the message list (its
// storage stays). With nothing open and no message it changes nothing. The
// game runs it when its data are unloaded, at the start and at the end.
void ResetIngameChat();
