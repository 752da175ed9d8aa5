/*
 * Picks the language of the run and mounts the file system with that language's packs.
 * ChooseStartLanguage comes first, and its result is meant for MountPacksWithLanguage.
 */
#include "game/shell/ShellLanguage.h"

#include "engine/core/CVXLanguage.h"
#include "game/shell/MountPacks.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"

namespace {

constexpr char SETTINGS_INI[] = "settings.ini";

void LogLanguage(const char* format, const char* name) {
  CLog& log = GetLog();
  if (!log.enabled) return;
  log.WriteRaw(LOG_SEPARATOR);
  log.PrintLine(format, name);
}

}  // namespace

std::string ChooseStartLanguage(const char* languageSwitch) {
  std::string name;
  if (languageSwitch && *languageSwitch) {
    name = languageSwitch;
  } else {
    CHashIni settings(16, 128);
    // Load returns an error word, so a settings file that cannot be read counts as naming no
    // language.
    const char* chosen = settings.Load(SETTINGS_INI) ? nullptr : settings.GetString("Language", "Default");
    name = chosen && *chosen ? chosen : DEFAULT_LANGUAGE;
  }
  // Names from the command line and from the settings file both pass through this check.
  if (!IsPlainFolderName(name.c_str())) {
    LogLanguage("Language \"%s\" refused: not a folder name", name.c_str());
    name = DEFAULT_LANGUAGE;
  }
  return name;
}

TErrorId MountPacksWithLanguage(CVXRootFileSystem& root, const char* commandLine, const char* language) {
  if (!g_Language.SetLanguage(language)) return ERR_BADPARAMS;
  // Reached only after the language was accepted, so a refused name leaves the current mount
  // untouched.
  root.Unmount();
  if (TErrorId err = root.MountPacks(commandLine, language)) return err;
  (void)g_Language.SetLanguage(language);
  LogLanguage("Language: %s", language);
  return nullptr;
}

CShellLanguageScope::~CShellLanguageScope() { g_Language.Shutdown(); }
