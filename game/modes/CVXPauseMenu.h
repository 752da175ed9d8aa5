#pragma once

#include "zovm/ui/CUIIniDialog.h"

class CWindow;

// The dialog a paused game shows. Its resume button, the P and Pause keys
// and Esc ask the game to resume; the game closes it on its next frame (the
// dialog never deletes itself).
class CVXPauseMenu : public CUIIniDialog {
 public:
  explicit CVXPauseMenu(CWindow* owner) : CUIIniDialog(owner) {}

  i32 OnMessage(TMessage* msg) override;
  void OnKey(u32 event, std::uintptr_t key, std::uintptr_t code) override;
  // Closing asks for the resume instead of destroying the dialog.
  i32 Close(i32 result) override;

  bool ResumeAsked() const { return resumeAsked; }

 private:
  bool resumeAsked = false;
};

// The open pause dialog, null when closed.
extern CVXPauseMenu* g_PauseMenu;

// The file of the pause dialog and the id of its resume button.
inline constexpr char PAUSE_MENU_FILE[] = "menuini/Paused.ini";
inline constexpr u32 PAUSE_MENU_RESUME = 1;
// More top-level windows than this on the desktop and the dialog stays shut.
inline constexpr u32 PAUSE_MENU_MAX_WINDOWS = 6;

// Opens the dialog over desktop, centred, unless one is open (that one is
// answered) or the desktop holds more than six windows (null).
CVXPauseMenu* OpenPauseMenu(CWindow& desktop);
// Hides, closes and deletes the open dialog.
void ClosePauseMenuDialog();
// The keys that pause and resume a game: P and Pause.
bool IsPauseKey(std::uintptr_t key);

// The open dialogs that paused a local game (the game menu, the options, the
// notes, the inn travel), plus one when the game was paused already when the
// first of them opened. Shared by every dialog that pauses the game while
// it is open, so the last one to close decides.
extern i32 g_MenuPauseDepth;

// The dialogs over a running game that hold the player while open (the
// notes dialog, the options dialog): each counts itself here from its
// opening to its end. While any is open the map view takes no input, and
// Escape and F10 leave the game menu alone.
extern i32 g_GameDialogOpen;

// A game with other machines still connected: the menus neither pause it
// nor save, load or restart it.
bool NetworkPlayersConnected();

// What a dialog that pauses a running game does when it opens and closes.
// Begin pauses a local game (its pause dialog closed) and counts the dialog
// in g_MenuPauseDepth; false (nothing done) without a game or over the
// network. End undoes one Begin that returned true: the last one resumes
// the game unless it was paused before, when the pause dialog comes back.
bool BeginMenuPause();
void EndMenuPause();
// Begin for a dialog opened over the running game (the game menu, the notes,
// the inn travel): the first one open counts a pause the player made before.
bool BeginDialogPause();

// The game's dialogs: moves the window (with its controls) so that its
// centre is the desktop's.
void CentreOnDesktop(CWindow& desktop, CWindow& window);
// Hides the window and deletes it.
void HideAndDelete(CWindow* window);
