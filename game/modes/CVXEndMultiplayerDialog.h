#pragma once

#include "zovm/ui/CUIIniDialog.h"

class CWindow;

// The dialog a player who leaves a multiplayer game sees while the other
// machines learn of it. Any of its buttons, or closing it, asks the game to
// quit; the game does so on its next frame and deletes the dialog (it never
// deletes itself).
class CVXEndMultiplayerDialog : public CUIIniDialog {
 public:
  explicit CVXEndMultiplayerDialog(CWindow* owner) : CUIIniDialog(owner) {}
  // Clears g_EndMultiplayerDialog when it is this one (the desktop may
  // delete the dialog with its other children).
  ~CVXEndMultiplayerDialog() override;

  i32 OnMessage(TMessage* msg) override;
  i32 Close(i32 result) override;

  bool QuitAsked() const { return quitAsked; }

 private:
  bool quitAsked = false;
};

// The open dialog, null when closed.
extern CVXEndMultiplayerDialog* g_EndMultiplayerDialog;

inline constexpr char END_MULTIPLAYER_FILE[] = "MenuIni/EndMultiplayer.ini";

// Opens the dialog centred over desktop (the open one is answered) and posts
// the local player's leaving (CVXPlayerWantsToQuit, the local player both
// leaving and taken over) for the next tick.
CVXEndMultiplayerDialog* OpenEndMultiplayerDialog(CWindow& desktop);
// Hides and deletes the open dialog.
void CloseEndMultiplayerDialog();
