#pragma once

// Fills the tools dialog's slots for the decoration tool, the height tools
// and the terrain painter (slots already filled stay as they are), and the
// decoration tool's status path. The editor session calls it before it
// builds the dialog.
void RegisterBrushToolFactories();
