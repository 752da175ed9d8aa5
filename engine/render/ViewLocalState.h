#pragma once

#include "engine/core/Forward.h"
#include "zovm/base/Types.h"

// The state of the player's view: what it follows, how units and
// decorations show, and the renderer's debugging switches. Local state: the
// simulation never reads it and no save holds it. One record, so a fixture
// starts from a fresh view with `g_ViewLocal = {};`.
struct TVXViewLocal {
  // The object the view follows; 0xFFFF none.
  THandle followHandle = 0xFFFF;
  // The health-bar mode (0 none, 1 to 3 as the units draw them).
  i32 healthBarMode = 0;
  // 1 while the health-bar key is held; the time of its last press; the mode
  // a tap restores.
  i32 healthBarLatch = 0;
  u32 healthBarKeyTime = 0;
  i32 savedHealthBarMode = 1;
  // The next screenshot number.
  i32 screenshotCount = 0;
  // Decorations playing their animation now (at most DECOR_MAX_PLAYING).
  i32 decorAnimCount = 0;
  // The user option "NoObjectAnimations": decorations keep their first state
  // (their threads stay alive).
  i32 noObjectAnimations = 0;
  // Held on by the game view's input while the x-ray key is down: x-ray
  // layers draw at 40 % of their opacity.
  i32 xRayView = 0;
  // Debugging switches: the next window paint fills black; every dirty query
  // answers the whole view; every redrawn rect gets a white outline.
  i32 drawBlack = 0;
  i32 invalidateAllSwitch = 0;
  i32 showDirtyRects = 0;
};
extern TVXViewLocal g_ViewLocal;
