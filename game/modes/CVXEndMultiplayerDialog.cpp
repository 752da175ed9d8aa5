/*
 * Keeps at most one dialog, held in g_EndMultiplayerDialog. Opening it also posts the local
 * player's leave command. From then on a button or Close only sets the flag that QuitAsked
 * reports, and CloseEndMultiplayerDialog does the deleting.
 */
#include "game/modes/CVXEndMultiplayerDialog.h"

#include <memory>

#include "game/commands/CVXCmdBase.h"
#include "game/modes/CVXBasicGame.h"
#include "game/modes/CVXPauseMenu.h"
#include "game/modes/ControlTypes.h"
#include "zovm/file/CLog.h"
#include "zovm/ui/CUIControl.h"
#include "zovm/ui/CUIIniTypes.h"
#include "zovm/ui/CWindow.h"
#include "zovm/base/SyncGuard.h"

CVXEndMultiplayerDialog* g_EndMultiplayerDialog = nullptr;

namespace {

// The window style bit of a shown window.
constexpr u32 END_DIALOG_VISIBLE = 0x2;

}  // namespace

CVXEndMultiplayerDialog::~CVXEndMultiplayerDialog() {
  if (g_EndMultiplayerDialog == this) g_EndMultiplayerDialog = nullptr;
}

i32 CVXEndMultiplayerDialog::OnMessage(TMessage* msg) {
  // Any command counts, whichever control sent it, and goes no further than here.
  if (msg->id == UIM_COMMAND) {
    quitAsked = true;
    return 0;
  }
  return CUIIniDialog::OnMessage(msg);
}

i32 CVXEndMultiplayerDialog::Close(i32 result) {
  quitAsked = true;
  return result;
}

CVXEndMultiplayerDialog* OpenEndMultiplayerDialog(CWindow& desktop) {
  // Returning here also keeps a repeated call from posting a second leave command.
  if (g_EndMultiplayerDialog) return g_EndMultiplayerDialog;
  auto* dialog = MakeWindow<CVXEndMultiplayerDialog>(&desktop);
  // A failed load is only logged: the dialog still opens and the leave command still goes out.
  if (TErrorId err = dialog->LoadFromIni(END_MULTIPLAYER_FILE, nullptr, nullptr, GameControlTypes)) {
    CLog& log = GetLog();
    if (log.enabled) log.Printf("\r\n End of game dialog: %s", err);
  }
  CentreOnDesktop(desktop, *dialog);
  dialog->Open();
  g_EndMultiplayerDialog = dialog;
  const CVXPlayer* local = g_Game ? g_Game->GetLocalPlayer() : nullptr;
  if (local) {
    auto leave = std::make_unique<CVXPlayerWantsToQuit>();
    leave->Init(local->ID);
    leave->quitting = local->ID;
    leave->playerToQuit = local->ID;
    (void)g_Game->PostCommand(std::move(leave));
  }
  return dialog;
}

void CloseEndMultiplayerDialog() {
  CVXEndMultiplayerDialog* dialog = g_EndMultiplayerDialog;
  if (!dialog) return;
  // Cleared before the delete, so the destructor's own check finds nothing left to clear.
  g_EndMultiplayerDialog = nullptr;
  dialog->ModifyStyle(0, END_DIALOG_VISIBLE, 1);
  delete dialog;
}
