/*
 * Answers the front end's questions by passing each to the part of the program that knows: the
 * run's settings, the editor, the updater, the help browser or the page makers. Settings are read
 * through a reference at each call, so the config must outlive the host.
 */
#include "game/shell/FrontEndHost.h"

#include "game/frontend/CVXUICreditsMenu.h"
#include "game/frontend/CVXUIMultiplayerLobby.h"
#include "game/services/Updater.h"
#include "game/shell/EditorHost.h"
#include "game/shell/ShellConfig.h"
#include "game/shell/ShellWindow.h"
#include "game/ui/CVXUIHelpDialog.h"
#include "zovm/file/CLog.h"

std::string CShellFrontEndHost::SingleplayerMap() { return config.singleplayerMap; }

std::string CShellFrontEndHost::DefaultPlayerName() { return config.defaultPlayerName; }

void CShellFrontEndHost::SetEditorMode(u32 mode) { g_EditorMode = mode; }

bool CShellFrontEndHost::CanStartEditor() { return EditorAvailable(); }

bool CShellFrontEndHost::IsUpdateAvailable() { return UpdateFileExists(); }

bool CShellFrontEndHost::IsUpdateNew(const CHashIni* menuSettings) { return IsNewUpdateAvailable(menuSettings); }

bool CShellFrontEndHost::AcknowledgeUpdate(CHashIni* menuSettings) { return ShowUpdateNotes(menuSettings); }

void CShellFrontEndHost::ShowHelp(const char* topic, const char* helpTemplate, const char* helpFile) {
  // An error ends here: the caller is not told, and a null topic is logged as empty text.
  if (TErrorId err = ShowHelpFile(topic, helpTemplate, helpFile)) {
    CLog& log = GetLog();
    if (log.enabled) log.PrintLine("help %s: %s", topic ? topic : "", err);
  }
}

CVXUIMenu* CShellFrontEndHost::MakePage(EMenuPage page) {
  switch (page) {
    case EMenuPage::CREDITS: return StartCreditsMenu();
    case EMenuPage::LOBBY: return MakeWindow<CVXUIMultiplayerLobby>();
  }
  // HasPage names the same pages as this switch; change both together.
  return nullptr;
}

bool CShellFrontEndHost::HasPage(EMenuPage page) { return page == EMenuPage::CREDITS || page == EMenuPage::LOBBY; }
