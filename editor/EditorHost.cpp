#include "editor/EditorHost.h"

#include "editor/CVXEditGame.h"
#include "editor/EditorWindows.h"
#include "game/modes/TVXGameSettings.h"

std::unique_ptr<CVXBasicGame> CEditorHost::MakeEditorGame() { return std::make_unique<CVXEditGame>(); }

TErrorId CEditorHost::PrepareTestPlay(std::unique_ptr<TVXBasicGameSettings>& out) {
  out.reset();
  if (!g_EditGame) return ERR_UNKNOWN;
  if (IsEditorModified()) {
    // A game without a pack of its own must be named first (save-as).
    if (g_EditGame->IsNewGame() || g_EditGame->IsReadOnly()) return ERR_UNKNOWN;
    if (TErrorId err = g_EditGame->Save(g_EditGame->GetPackName().c_str())) return err;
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
