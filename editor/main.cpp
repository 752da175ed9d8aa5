// The one executable of the game and the editor.
#include "game/shell/ProgramMain.h"

int main(int argc, char** argv) { return ProgramMain(argc, argv); }
