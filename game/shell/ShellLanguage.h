#pragma once

#include <string>

#include "zovm/base/CObject.h"

class CVXRootFileSystem;

// The language used when neither the command line nor "settings.ini" names one.
inline constexpr char DEFAULT_LANGUAGE[] = "English";

// The language of this run: languageSwitch (the "-language=" value) when it
// is given, else "Language"/"Default" of "settings.ini", else
// DEFAULT_LANGUAGE. A name that could leave its folder is logged and
// replaced by DEFAULT_LANGUAGE.
std::string ChooseStartLanguage(const char* languageSwitch);

// Sets the language (so that start-up has a game table at once), mounts the
// root file system with that language's packs of "Local/" (remounting it when
// it was mounted), then sets the language again, which reads the game table
// from the new tree. The mount's error word, or null. Also switches the
// language of a running program: dialogs made afterwards show the new texts.
[[nodiscard]] TErrorId MountPacksWithLanguage(CVXRootFileSystem& root, const char* commandLine,
                                              const char* language);

// Ends the language with the scope: the tables (writing the untranslated keys
// to "logs/game.loc.xml"), the local folders and the text translator go while
// the file system still exists.
class CShellLanguageScope {
 public:
  CShellLanguageScope() = default;
  ~CShellLanguageScope();
  CShellLanguageScope(const CShellLanguageScope&) = delete;
  CShellLanguageScope& operator=(const CShellLanguageScope&) = delete;
};
