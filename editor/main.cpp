// The one executable of the game and the editor.
#include "editor/EditorHost.h"
#include "game/shell/ProgramMain.h"

int main(int argc, char** argv) {
  const CEditorRun editor;
  return ProgramMain(argc, argv);
}
