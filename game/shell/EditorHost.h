#pragma once

#include <memory>

#include "game/modes/CVXBasicGame.h"
#include "zovm/base/SeamServices.h"

class TVXBasicGameSettings;

// What the shell asks of the editor, which sits above it: the editor
// registers itself for the run (editor/main.cpp). Without it the program has
// no editor: "-edit" and the main menu's editor button start nothing.
class IVXEditorHost {
 public:
  virtual ~IVXEditorHost() = default;
  // The editor's game for the main loop (not begun); null without an editor.
  virtual std::unique_ptr<CVXBasicGame> MakeEditorGame() { return nullptr; }
  // Before a test play of the running editor game: the save question, the
  // windows' places noted, the game files written; fills out with the test
  // game's settings. An error (or a cancelled question) leaves the editor as
  // it is.
  [[nodiscard]] virtual TErrorId PrepareTestPlay(std::unique_ptr<TVXBasicGameSettings>& out) { return ERR_UNKNOWN; }
  // Once the editor runs again after a test play: its windows' places back.
  virtual void AfterTestPlay() {}
  // Before the window closes over the editor: 0 yes (saved), 1 no (go on),
  // 2 cancel (the window stays; also when the save failed or needs a name).
  virtual i32 AskSaveChanges() { return 1; }
};

extern TService<IVXEditorHost> g_EditorHost;

// Whether the program has an editor to start.
inline bool EditorAvailable() { return g_EditorHost.IsRegistered(); }
