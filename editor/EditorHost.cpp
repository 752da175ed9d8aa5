#include "editor/EditorHost.h"

#include "editor/CVXEditGame.h"
#include "editor/EditorWindows.h"
#include "game/modes/GameFolder.h"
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
  std::unique_ptr<TVXBasicGameSettings> test;
  if (TErrorId err = CreateGameSettings(g_EditGame->GetPackName().c_str(), test, GAME_KIND_SINGLE, nullptr)) {
    return err;
  }
  g_EditGame->FillTestSettings(*test);
  out = std::move(test);
  return nullptr;
}

void CEditorHost::AfterTestPlay() { EditorRestoreViewState(); }
