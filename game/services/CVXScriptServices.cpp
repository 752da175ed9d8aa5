/*
 * Holds the player scripts, AI helper and player bonus of each running world and keeps the
 * matching globals up to date. Creating, deleting and loading go through ReplaceServiceObject,
 * which ends the old object before the new one is installed. An entry in the shared map appears on
 * first use of a wheel and goes once it holds nothing. The two path functions serve lists of
 * script files: one stores or loads a list, the other compiles its files again.
 */
#include "game/services/CVXScriptServices.h"

#include <map>
#include <memory>

#include "engine/core/CVXClassRegistry.h"
#include "engine/core/CVXPersistStream.h"
#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/script/ScriptSystem.h"
#include "game/services/CVXSequenceManager.h"
#include "zovm/base/SyncGuard.h"

namespace {

// The objects of each running world, by the synchronised wheel of its game
// (tests run more than one game at a time); the globals point at those of
// the world made or loaded last.
struct TServiceObjects {
  std::unique_ptr<CVXPlayerScripts> playerScripts;
  std::unique_ptr<CVXAIHelper> aiHelper;
  std::unique_ptr<CVXPlayerBonus> playerBonus;
};
// The wheel pointer serves only as a key. A std::map keeps its entries in place, so a reference to
// one world's objects survives the adding of another world.
std::map<const ThreadManager*, TServiceObjects> g_ServiceObjects;

// A path is at least its length word.
constexpr u32 SCRIPT_PATH_MIN_BYTES = 4;

// The world's object of a kind becomes object (null: none); the old one ends
// its threads first, while it is still the known one.
template <class T>
void ReplaceServiceObject(std::unique_ptr<T>& owned, T*& global, std::unique_ptr<T> object) {
  // A global that points at another world's object is left alone, so an older world can go without
  // disturbing a newer one.
  if (global == owned.get()) global = nullptr;
  // The caller has already built the new object, so its constructor ran while the old one still
  // existed.
  owned.reset();
  owned = std::move(object);
  if (owned) global = owned.get();
}

template <class T>
void PersistServiceObject(CVXPersistStream& stream, std::unique_ptr<T>& owned, T*& global, const char* name) {
  // The old object goes before the stream is read, so it does not outlive a load that reads null
  // or throws.
  if (stream.loading) ReplaceServiceObject(owned, global, std::unique_ptr<T>());
  PersistOwnedPointer(owned, stream, name);
  if (owned) global = owned.get();
}

// Drops a wheel's entry once it holds nothing.
void ForgetEmptyWheel(const ThreadManager* wheel) {
  const auto found = g_ServiceObjects.find(wheel);
  if (found == g_ServiceObjects.end()) return;
  const TServiceObjects& objects = found->second;
  // Erasing ends all references into the entry, so callers do this last.
  if (!objects.playerScripts && !objects.aiHelper && !objects.playerBonus) g_ServiceObjects.erase(found);
}

}  // namespace

void RegisterScriptServiceClasses(CVXClassRegistry& registry) {
  (void)registry.RegisterByName(CVXAIHelper::CLASS_ID, &MakeBlank<CVXAIHelper>);
  (void)registry.RegisterByName(CVXSequenceManager::CLASS_ID, &MakeBlank<CVXSequenceManager>);
  (void)registry.RegisterByName(CVXSequence::CLASS_ID, &MakeBlank<CVXSequence>);
  (void)registry.RegisterByName(CVXPlayerBonus::CLASS_ID, &MakeBlank<CVXPlayerBonus>);
  (void)registry.RegisterByName(CVXPlayerScripts::CLASS_ID, &MakeBlank<CVXPlayerScripts>);
}

void CreatePlayerScripts(ThreadManager* wheel) {
  ReplaceServiceObject(g_ServiceObjects[wheel].playerScripts, g_PlayerScripts, std::make_unique<CVXPlayerScripts>(wheel));
}

void CreateAIHelper(ThreadManager* wheel, const CHashIni* constants) {
  ReplaceServiceObject(g_ServiceObjects[wheel].aiHelper, g_AIHelper,
                       std::make_unique<CVXAIHelper>(wheel, ReadAIHelperExecutionInterval(constants)));
}

void CreatePlayerBonus(ThreadManager* wheel, std::span<const TBonusChoice, BONUS_PLAYERS> choices,
                       std::span<const TBonusTownhall> townhalls) {
  ReplaceServiceObject(g_ServiceObjects[wheel].playerBonus, g_PlayerBonus, std::make_unique<CVXPlayerBonus>(wheel));
  // The call above has just set the global to the new object, so it is not null here.
  g_PlayerBonus->ApplyBonuses(choices, townhalls);
}

void DeletePlayerScripts(const ThreadManager* wheel) {
  // For an unknown wheel the lookup makes an empty entry, which ForgetEmptyWheel removes again, so
  // a second delete changes nothing.
  ReplaceServiceObject(g_ServiceObjects[wheel].playerScripts, g_PlayerScripts, std::unique_ptr<CVXPlayerScripts>());
  ForgetEmptyWheel(wheel);
}

void DeleteAIHelper(const ThreadManager* wheel) {
  ReplaceServiceObject(g_ServiceObjects[wheel].aiHelper, g_AIHelper, std::unique_ptr<CVXAIHelper>());
  ForgetEmptyWheel(wheel);
}

void DeletePlayerBonus(const ThreadManager* wheel) {
  ReplaceServiceObject(g_ServiceObjects[wheel].playerBonus, g_PlayerBonus, std::unique_ptr<CVXPlayerBonus>());
  ForgetEmptyWheel(wheel);
}

void PersistScriptServices(CVXPersistStream& stream, const ThreadManager* wheel) {
  TServiceObjects& objects = g_ServiceObjects[wheel];
  PersistServiceObject(stream, objects.aiHelper, g_AIHelper, "aihelper");
  PersistServiceObject(stream, objects.playerScripts, g_PlayerScripts, "playerscripts");
  PersistServiceObject(stream, objects.playerBonus, g_PlayerBonus, "playerbonus");
  ForgetEmptyWheel(wheel);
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
  // A count of 10 needs at least 40 bytes left. The list is emptied only after this passes, so a
  // refused count leaves it as it was.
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
    // This value stands when there is no script registry: any path then fails, while an empty list
    // passes.
    TErrorId err = ERR_INVALIDFORMAT;
    if (g_ScriptRegistry) {
      err = signature ? g_ScriptRegistry->LoadFile(path.c_str(), path.c_str(), signature, false)
                      : g_ScriptRegistry->LoadFileWithHeader(path.c_str(), path.c_str(), false, nullptr);
      // A header that does not parse compiles nothing.
      if (!err && !g_ScriptRegistry->Find(path.c_str())) err = ERR_INVALIDFORMAT;
    }
    // Whatever the failure, the same error is thrown, and the first one ends the loop with the
    // earlier paths already loaded.
    if (err) throw CVXPersistException(ERR_INVALIDFORMAT);
  }
}
