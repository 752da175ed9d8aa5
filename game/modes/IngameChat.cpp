/*
 * Holds the chat state and clears it on request.
 */
#include "game/modes/IngameChat.h"

#include "zovm/ui/CUIDialog.h"

#include "zovm/base/SyncGuard.h"

TVXIngameChat g_IngameChat;

void ResetIngameChat() {
  if (CUIDialog* open = g_IngameChat.dialog) {
    // Cleared before the delete, so code run by the dialog's destructor finds no open dialog.
    g_IngameChat.dialog = nullptr;
    delete open;
  }
  g_IngameChat.messages.clear();
}
