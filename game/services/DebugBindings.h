#pragma once

#include "zovm/base/CObject.h"

// The developer's key bindings of "data/scdebug.xml": keys bound to script
// statements (for the whole run; a later binding of a key replaces the
// earlier text) and watches on script classes.
[[nodiscard]] TErrorId LoadDebugBindings(const char* path);
// Runs the statement bound to a virtual-key code, if any (compiled anew on
// every call); the map view calls it when a key is released.
void RunKeyBoundScript(u16 virtualKey);
// Empties the key bindings (tests, shut-down).
void ClearDebugBindings();
