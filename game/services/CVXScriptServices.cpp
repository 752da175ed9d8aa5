#include "game/services/CVXScriptServices.h"

#include <memory>

#include "engine/core/CVXClassRegistry.h"
#include "engine/core/CVXPersistStream.h"
#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/script/ScriptSystem.h"
#include "game/services/CVXSequenceManager.h"
#include "zovm/base/SyncGuard.h"

namespace {

// The objects of the running world, owned here; the globals point at them.
std::unique_ptr<CVXPlayerScripts> g_OwnedPlayerScripts;
std::unique_ptr<CVXAIHelper> g_OwnedAIHelper;
std::unique_ptr<CVXPlayerBonus> g_OwnedPlayerBonus;

// A path is at least its length word.
constexpr u32 SCRIPT_PATH_MIN_BYTES = 4;

template <class T>
void ReplaceServiceObject(std::unique_ptr<T>& owned, T*& global, std::unique_ptr<T> object) {
  // The old object ends its threads while it is still the known one.
  owned.reset();
  global = nullptr;
  owned = std::move(object);
  global = owned.get();
}

template <class T>
void PersistServiceObject(CVXPersistStream& stream, std::unique_ptr<T>& owned, T*& global, const char* name) {
  if (stream.loading) ReplaceServiceObject(owned, global, std::unique_ptr<T>());
  PersistOwnedPointer(owned, stream, name);
  global = owned.get();
}

}  // namespace

void RegisterScriptServiceClasses(CVXClassRegistry& registry) {
  (void)registry.RegisterByName(CVXAIHelper::CLASS_ID, &MakeBlank<CVXAIHelper>);
  (void)registry.RegisterByName(CVXSequenceManager::CLASS_ID, &MakeBlank<CVXSequenceManager>);
  (void)registry.RegisterByName(CVXSequence::CLASS_ID, &MakeBlank<CVXSequence>);
  (void)registry.RegisterByName(CVXPlayerBonus::CLASS_ID, &MakeBlank<CVXPlayerBonus>);
  (void)registry.RegisterByName(CVXPlayerScripts::CLASS_ID, &MakeBlank<CVXPlayerScripts>);
}

void CreatePlayerScripts(ThreadManager* manager) {
  ReplaceServiceObject(g_OwnedPlayerScripts, g_PlayerScripts, std::make_unique<CVXPlayerScripts>(manager));
}

void CreateAIHelper(ThreadManager* manager, const CHashIni* constants) {
  ReplaceServiceObject(g_OwnedAIHelper, g_AIHelper,
          std::make_unique<CVXAIHelper>(manager, ReadAIHelperExecutionInterval(constants)));
}

void CreatePlayerBonus(ThreadManager* manager, std::span<const TBonusChoice, BONUS_PLAYERS> choices,
                       std::span<const TBonusTownhall> townhalls) {
  ReplaceServiceObject(g_OwnedPlayerBonus, g_PlayerBonus, std::make_unique<CVXPlayerBonus>(manager));
  g_PlayerBonus->ApplyBonuses(choices, townhalls);
}

void DeletePlayerScripts() { ReplaceServiceObject(g_OwnedPlayerScripts, g_PlayerScripts, std::unique_ptr<CVXPlayerScripts>()); }
void DeleteAIHelper() { ReplaceServiceObject(g_OwnedAIHelper, g_AIHelper, std::unique_ptr<CVXAIHelper>()); }
void DeletePlayerBonus() { ReplaceServiceObject(g_OwnedPlayerBonus, g_PlayerBonus, std::unique_ptr<CVXPlayerBonus>()); }

void PersistScriptServices(CVXPersistStream& stream) {
  PersistServiceObject(stream, g_OwnedAIHelper, g_AIHelper, "aihelper");
  PersistServiceObject(stream, g_OwnedPlayerScripts, g_PlayerScripts, "playerscripts");
  PersistServiceObject(stream, g_OwnedPlayerBonus, g_PlayerBonus, "playerbonus");
}

void PersistScriptPaths(CVXPersistStream& stream, std::vector<std::string>& paths, const char* itemName) {
  i32 count = static_cast<i32>(paths.size());
  {
    CVXPersistTag properties(stream, "properties");
    stream.PersistInt(count, "count");
  }
  if (!stream.loading) {
    for (std::string& path : paths) {
      CVXPersistTag object(stream, "object");
      stream.PersistString(path, itemName);
    }
    return;
  }
  if (count < 0) throw CVXPersistException(ERR_INVALIDFORMAT);
  stream.CheckCount(static_cast<u64>(count), SCRIPT_PATH_MIN_BYTES);
  paths.clear();
  for (i32 i = 0; i < count; ++i) {
    CVXPersistTag object(stream, "object");
    std::string path;
    stream.PersistString(path, itemName);
    paths.push_back(std::move(path));
  }
}

void RecompileScriptPaths(const std::vector<std::string>& paths, const char* signature) {
  for (const std::string& path : paths) {
    TErrorId err = ERR_INVALIDFORMAT;
    if (g_ScriptRegistry) {
      err = signature ? g_ScriptRegistry->LoadFile(path.c_str(), path.c_str(), signature, false)
                      : g_ScriptRegistry->LoadFileWithHeader(path.c_str(), path.c_str(), false, nullptr);
      // A header that does not parse compiles nothing.
      if (!err && !g_ScriptRegistry->Find(path.c_str())) err = ERR_INVALIDFORMAT;
    }
    if (err) throw CVXPersistException(ERR_INVALIDFORMAT);
  }
}
