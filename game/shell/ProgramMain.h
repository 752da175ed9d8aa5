#pragma once

class CAAFont;
class CHashIni;

// Start-up, the run and shut-down of the program. Returns the exit status: 0,
// 1 when the configuration, a described map or the screenshot failed, 2 for a
// command-line switch value the run cannot follow (with a message on stderr).
int ProgramMain(int argc, char** argv);

// The game-play constants of "data/Const.ini" and the default font, while the
// shell is set up; null otherwise.
extern CHashIni* g_ConstIni;
extern CAAFont* g_DefaultFont;
