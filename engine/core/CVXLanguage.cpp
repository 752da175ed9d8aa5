#include "engine/core/CVXLanguage.h"

#include <cstring>

#include "engine/core/CMissingTranslationLog.h"
#include "zovm/base/TextTranslator.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CTransFS.h"

#include "zovm/base/SyncGuard.h"

CTranslationTable* g_GameTranslationTable = nullptr;
CTranslationTable* g_AdvTranslationTable = nullptr;
CVXLanguage g_Language;

namespace {

constexpr char LOCAL_ROOT[] = "CurrentGame/local/";
constexpr char LOCAL_MAPS[] = "maps/";

// The window system's translator: the game table, when there is one.
const char* TranslateGameText(const char* key, const char* context) {
  return g_GameTranslationTable ? g_GameTranslationTable->Translate(key, context) : key;
}

// Unregisters the service under prefix and destroys it, if there is one.
void UnmountPrefix(const char* prefix) {
  if (CFileService* service = UnregisterFileService(prefix)) delete service;
}

void LogMessage(const char* text) {
  CLog& log = GetLog();
  if (!log.enabled) return;
  log.WriteRaw(LOG_SEPARATOR);
  log.PrintLine("%s", text);
}

}  // namespace

bool IsPlainFolderName(const char* name) {
  if (!name || !*name) return false;
  if (std::strpbrk(name, "/\\:")) return false;
  return std::strstr(name, "..") == nullptr;
}

CVXLanguage::~CVXLanguage() {
  // At exit the file system may be gone already: nothing is written then.
  for (CTranslationTable* table : {gameTable.get(), advTable.get()}) {
    if (table && table->GetRecorder()) table->GetRecorder()->Forget();
  }
  if (GetTextTranslator() == &TranslateGameText) SetTextTranslator(nullptr);
  g_GameTranslationTable = nullptr;
  g_AdvTranslationTable = nullptr;
}

bool CVXLanguage::SetLanguage(const char* name) {
  // The name becomes part of paths: a name that could leave its folder is refused.
  if (!IsPlainFolderName(name)) return false;
  language = name;
  if (gameTable) {
    gameTable->Clear();
  } else {
    gameTable = std::make_unique<CTranslationTable>(GAME_MISSING_PATH);
    g_GameTranslationTable = gameTable.get();
  }
  // A missing file leaves the table empty: texts show untranslated.
  (void)gameTable->Load(GAME_TABLE_PATH);
  SetTextTranslator(&TranslateGameText);
  return true;
}

bool CVXLanguage::MountLocalData(const char* mapName) {
  if (!IsPlainFolderName(mapName) || language.empty()) return false;
  const std::string base = std::string(LOCAL_ROOT) + language + "/";
  found = FileExists((base + LOCAL_MARKER).c_str()) != 0;
  if (!found) return false;

  UnmountPrefix(LOCAL_GAME_PREFIX);
  if (MountTransFS(LOCAL_GAME_PREFIX, base.c_str())) {
    LogMessage("Unable to mount local game folder");
    return false;
  }
  UnmountPrefix(LOCAL_MAP_PREFIX);
  const std::string mapFolder = base + LOCAL_MAPS + mapName + "/";
  if (MountTransFS(LOCAL_MAP_PREFIX, mapFolder.c_str())) {
    LogMessage("Unable to mount local map folder");
    return false;
  }

  if (advTable) {
    advTable->Clear();
  } else {
    // Untranslated adventure keys are collected, not written.
    advTable = std::make_unique<CTranslationTable>("");
    g_AdvTranslationTable = advTable.get();
  }
  (void)advTable->Load(ADV_TABLE_PATH);
  return true;
}

void CVXLanguage::UnmountLocalData() {
  UnmountPrefix(LOCAL_GAME_PREFIX);
  UnmountPrefix(LOCAL_MAP_PREFIX);
  found = false;
  g_AdvTranslationTable = nullptr;
  advTable.reset();
}

std::unique_ptr<CTranslationTable> CVXLanguage::LoadTranslationFile(const char* path) const {
  if (!found) return nullptr;
  auto table = std::make_unique<CTranslationTable>();
  if (table->Load(path)) return nullptr;
  return table;
}

void CVXLanguage::Persist(CVXPersistStream& stream) {
  // Saved for the file's layout only: the language comes from the settings
  // and the found flag from MountLocalData.
  i32 index = languageIndex;
  i32 foundValue = found ? 1 : 0;
  stream.PersistInt(index, "Language_index");
  stream.PersistInt(foundValue, "Language_found");
}

void CVXLanguage::Shutdown() {
  UnmountLocalData();
  if (GetTextTranslator() == &TranslateGameText) SetTextTranslator(nullptr);
  g_GameTranslationTable = nullptr;
  gameTable.reset();
  language.clear();
}
