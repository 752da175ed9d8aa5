#pragma once

#include "zovm/base/CObject.h"

// Builds the run-length images an entity description names from their BMP
// sources beside it (draw mode and grid as the description says; the
// player-colour files as name.red.bmp, name.green.bmp, name.blue.bmp) and
// writes each as an inline ".rle" file into outFolder (which must exist),
// with the description and its pass file copied beside them. Returns the
// first error: the description's, an image's build error, or a write error.
[[nodiscard]] TErrorId ConvertEntityToRLE(const char* entityPath, const char* outFolder);
