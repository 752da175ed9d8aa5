#pragma once

#include <memory>
#include <string>

#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXPersistStream.h"

// The game's two translation tables: the game's own texts
// ("CurrentLang/game.loc.xml", made by CVXLanguage::SetLanguage) and the
// current adventure's ("LocalGameData/adventure.loc.xml", made by
// CVXLanguage::MountLocalData). Null until first made; owned by g_Language.
extern CTranslationTable* g_GameTranslationTable;
extern CTranslationTable* g_AdvTranslationTable;

// The chosen language and the folders of its local data. The game reads the
// local texts of an adventure under "LocalGameData/" and those of a map
// under "LocalMapData/", whatever the language: both are aliases of
// "CurrentGame/local/<language>/" (and its "maps/<map>/"), mounted when a map
// is opened.
class CVXLanguage final : public CVXPersistent {
  ZV_CLASS(CVXLanguage, CVXPersistent)

 public:
  static constexpr char GAME_TABLE_PATH[] = "CurrentLang/game.loc.xml";
  static constexpr char GAME_MISSING_PATH[] = "logs/game.loc.xml";
  static constexpr char ADV_TABLE_PATH[] = "LocalGameData/adventure.loc.xml";
  static constexpr char LOCAL_GAME_PREFIX[] = "LocalGameData/";
  static constexpr char LOCAL_MAP_PREFIX[] = "LocalMapData/";
  // Present in a language's local folder when the folder is usable.
  static constexpr char LOCAL_MARKER[] = "notes.xml";

  CVXLanguage() = default;
  ~CVXLanguage() override;
  CVXLanguage(const CVXLanguage&) = delete;
  CVXLanguage& operator=(const CVXLanguage&) = delete;

  // Stores the language and (re)loads the game table from GAME_TABLE_PATH
  // (made on first use, recording untranslated keys into GAME_MISSING_PATH);
  // a missing file leaves it empty. Installs the game table as the window
  // system's text translator. A name that could leave its folder (empty, or
  // holding "/", "\", ":" or "..") is refused: false, nothing changes.
  bool SetLanguage(const char* name);
  const std::string& GetLanguage() const { return language; }

  // Mounts the local folders of the language for mapName (below). False when
  // the language has no local folder ("notes.xml" missing: nothing changes),
  // when mapName could leave its folder, or when a mount failed (logged; the
  // former mounts are gone then).
  bool MountLocalData(const char* mapName);
  // Unmounts both local folders and deletes the adventure table.
  void UnmountLocalData();
  // A table of the file at path, without recorder; null unless the local
  // game folder is mounted, or when the load fails.
  std::unique_ptr<CTranslationTable> LoadTranslationFile(const char* path) const;

  // Writes "Language_index" and "Language_found" as 4-byte integers; a load
  // reads them and applies neither.
  void Persist(CVXPersistStream& stream) override;

  bool IsLocalFound() const { return found; }
  i32 GetLanguageIndex() const { return languageIndex; }

  // Unmounts, removes the text translator and deletes both tables (exit, and
  // tests).
  void Shutdown();

 private:
  i32 languageIndex = -1;
  bool found = false;
  std::string language;
  // The tables g_GameTranslationTable and g_AdvTranslationTable point at.
  std::unique_ptr<CTranslationTable> gameTable;
  std::unique_ptr<CTranslationTable> advTable;
};

// The process's language.
extern CVXLanguage g_Language;

// Whether name can be used as one folder name of a path: not empty, and
// without "/", "\", ":" or "..".
bool IsPlainFolderName(const char* name);
