#pragma once

#include "game/shell/EditorHost.h"

// What the editor answers the shell: its game, the test play's preparation
// and return. Registered for the program's run by main.cpp (CEditorRun).
class CEditorHost final : public IVXEditorHost {
 public:
  std::unique_ptr<CVXBasicGame> MakeEditorGame() override;
  // With unsaved changes the question whether to save first: yes saves (a
  // new or read-only game gets the save dialog and the test waits), no plays
  // the pack as last saved, cancel (or no box) refuses ("Unknown error", as
  // does a save dialog); then the windows' places are noted, the game files written and the test game's settings
  // made from the session (a single game, or an adventure's).
  [[nodiscard]] TErrorId PrepareTestPlay(std::unique_ptr<TVXBasicGameSettings>& out) override;
  void AfterTestPlay() override;
  // The editor's save question (AskSaveChanges of EditorDialogs.h).
  i32 AskSaveChanges() override;
};

// The editor registered with the shell for its lifetime.
class CEditorRun {
 public:
  CEditorRun() : registration(g_EditorHost, host) {}
  CEditorRun(const CEditorRun&) = delete;
  CEditorRun& operator=(const CEditorRun&) = delete;

 private:
  CEditorHost host;
  TServiceRegistration<IVXEditorHost> registration;
};
