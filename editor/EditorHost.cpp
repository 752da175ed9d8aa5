#include "editor/EditorHost.h"

#include "editor/CVXEditGame.h"
#include "editor/EditorDialogs.h"
#include "editor/EditorWindows.h"
#include "game/modes/TVXGameSettings.h"

namespace {

constexpr char TEST_QUESTION[] = "Before testing, the map must be saved. Do you want to save the map?";

}  // namespace

std::unique_ptr<CVXBasicGame> CEditorHost::MakeEditorGame() { return std::make_unique<CVXEditGame>(); }

TErrorId CEditorHost::PrepareTestPlay(std::unique_ptr<TVXBasicGameSettings>& out) {
  out.reset();
  if (!g_EditGame) return ERR_UNKNOWN;
  if (IsEditorModified()) {
    switch (AskYesNoCancel(TEST_QUESTION)) {
      case EDITOR_ANSWER_YES:
        // A game without a pack of its own is named first: the test waits.
        if (g_EditGame->IsNewGame() || g_EditGame->IsReadOnly()) {
          (void)ShowSaveDialog(g_EditGame->gameData.adventure ? EDITOR_ADVENTURES_FOLDER : EDITOR_SCENARIOS_FOLDER,
                               EDITFILE_PACK_EXTENSION, false);
          return ERR_UNKNOWN;
        }
        if (TErrorId err = g_EditGame->Save(g_EditGame->GetPackName().c_str())) return err;
        break;
      case EDITOR_ANSWER_NO:
        // The test plays the pack as it was last saved.
        break;
      default:
        return ERR_UNKNOWN;
    }
  }
  EditorSaveViewState();
  if (TErrorId err = g_EditGame->WriteGameFiles()) return err;
  // The record is made from the session, not read from the pack, which the
  // session holds open for writing until it closes.
  std::unique_ptr<TVXBasicGameSettings> test;
  if (g_EditGame->gameData.adventure) {
    test = std::make_unique<TVXGameAdvSettings>();
  } else {
    test = std::make_unique<TVXGameSingleSettings>();
  }
  g_EditGame->FillTestSettings(*test);
  out = std::move(test);
  return nullptr;
}

void CEditorHost::AfterTestPlay() { EditorRestoreViewState(); }

i32 CEditorHost::AskSaveChanges() {
  // The shell's answers: 1 goes on, 2 keeps the window.
  return ::AskSaveChanges() == EDITOR_ANSWER_CANCEL ? 2 : 1;
}
