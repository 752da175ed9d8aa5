#pragma once

#include "game/frontend/FrontEnd.h"

struct TVXConfig;

// What the front end asks of the program: the values of "Config.ini" the
// start-up keeps, the editor switch and the updater's notes. Registered by
// the start-up around the front end.
class CShellFrontEndHost : public IVXFrontEndHost {
 public:
  explicit CShellFrontEndHost(const TVXConfig& runConfig) : config(runConfig) {}

  std::string SingleplayerMap() override;
  std::string DefaultPlayerName() override;
  void SetEditorMode(u32 mode) override;
  // Whether the program has an editor (the editor registered itself).
  bool CanStartEditor() override;
  bool IsUpdateAvailable() override;
  bool IsUpdateNew(const CHashIni* menuSettings) override;
  bool AcknowledgeUpdate(CHashIni* menuSettings) override;
  // The in-game help browser (a failure is logged by the browser's opening).
  void ShowHelp(const char* topic, const char* helpTemplate, const char* helpFile) override;
  // The credits page and the multiplayer lobby.
  CVXUIMenu* MakePage(EMenuPage page) override;
  bool HasPage(EMenuPage page) override;

 private:
  const TVXConfig& config;
};
