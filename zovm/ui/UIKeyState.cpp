/*
 * Follows the window to its desktop and application, any null link answering false.
 */
#include "zovm/ui/UIKeyState.h"

#include "zovm/ui/CDesktop.h"
#include "zovm/ui/COSApp.h"

bool UIKeyHeld(const CWindow* window, u16 virtualKey) {
  const CDesktop* desktop = window ? window->GetDesktop() : nullptr;
  return desktop && desktop->GetOSApp() && desktop->GetOSApp()->IsKeyDown(virtualKey);
}
