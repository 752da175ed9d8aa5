#pragma once

#include "zovm/base/Types.h"

class CWindow;

// Whether the key (a virtual-key code) is held, as the window's OS
// application sees it; false for a window without desktop or application.
bool UIKeyHeld(const CWindow* window, u16 virtualKey);
