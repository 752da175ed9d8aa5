#pragma once

#include "zovm/base/CObject.h"

// How long the sample scene runs.
struct TSampleSceneOptions {
  // Pump rounds before the scene ends by itself; 0: until the window closes
  // or Esc is pressed.
  u32 frames = 0;
  // When set, the back buffer is saved here as a BMP file at the end.
  const char* screenshot = nullptr;
};

// Opens the game window g_OSWindow (1024 x 768, 16-bit 5-5-5, the program
// icon) over the mounted data and shows a desktop of panels drawn from the
// sample images: the tiled ground, the banner, and panels that come to the
// front when clicked. The desktop goes at the end; the window stays. Returns
// "Unknown error" without CreateOSApp or when no window can be opened (no
// display).
[[nodiscard]] TErrorId RunSampleScene(const TSampleSceneOptions& options);
