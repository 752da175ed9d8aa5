#pragma once

#include "zovm/base/CObject.h"

class CGlyphFont;
class CVXConsoleLine;

// The status line of a game: the frame rate and counters while "ToggleFPS"
// shows them, 400 pixels left of the map view's right edge and 40 above its
// bottom. Null while no game view shows it.
extern CVXConsoleLine* g_StatusLine;

// Makes the status line (empty) for a map view of that size; an existing one
// is replaced.
void CreateStatusLine(i32 viewWidth, i32 viewHeight, CGlyphFont* font);
void DestroyStatusLine();
