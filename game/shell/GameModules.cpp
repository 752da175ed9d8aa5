#include "game/shell/GameModules.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/CVXClassRegistry.h"
#include "engine/render/EntityDesc.h"
#include "engine/render/CVXMiniMap.h"
#include "engine/render/CVXZoomMap.h"
#include "engine/script/CScriptCompiler.h"
#include "engine/script/ScriptSystem.h"
#include "engine/world/MapScriptFunctions.h"
#include "engine/render/PathTestWindow.h"
#include "engine/world/SmartPathBuild.h"
#include "engine/world/WorldServices.h"
#include "game/queries/CVXGroupQuery.h"
#include "game/queries/ObjListNatives.h"
#include "game/queries/ObjListScript.h"
#include "game/queries/ObjectScriptTypes.h"
#include "game/commands/CCmdRegistry.h"
#include "game/shell/ShellTrace.h"
#include "game/modes/TVXGameSettings.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/base/Strings.h"
#include "zovm/file/CBFZP.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CShadowFile.h"
#include "zovm/file/CXmlReader.h"
#include "zovm/file/CZPFS.h"

namespace {

// An entry whose subsystem is still to come (or that registers nothing).
i32 RegistersNothing(CScriptVM&) { return 0; }

// Name and function of each slot.
struct TRegistrarSlot {
  const char* name;
  TScriptRegistrar function;
};

constexpr std::array<TRegistrarSlot, GAME_REGISTRAR_COUNT> REGISTRAR_SLOTS = {{
    {"RegisterMapScriptFunctions", &RegisterMapScriptFunctions},
    {"RegisterObjectScriptTypes", &RegisterObjectScriptTypes},
    {"none", &RegistersNothing},
    {"RegisterQueryFunctions", &RegistersNothing},
    {"building functions", &RegistersNothing},
    {"catapult functions", &RegistersNothing},
    {"unit functions", &RegistersNothing},
    {"hero functions", &RegistersNothing},
    {"druid functions", &RegistersNothing},
    {"RegisterScriptEditorBindings", &RegistersNothing},
    {"RegisterDialogEditorBindings", &RegistersNothing},
    {"RegisterChooseBindings", &RegistersNothing},
    {"minimap functions", &RegisterMiniMapNatives},
    {"zoom map functions", &RegisterZoomMapNatives},
    {"wagon functions", &RegistersNothing},
    {"none", &RegistersNothing},
    {"settlement functions", &RegistersNothing},
    {"item holder functions", &RegistersNothing},
    {"settlement supply functions", &RegistersNothing},
    {"RegisterObjListFunctions", &RegisterObjListFunctions},
    {"RegisterConversationBindings", &RegistersNothing},
    {"RegisterEnvBindings", &RegistersNothing},
    {"RegisterSequenceBindings", &RegistersNothing},
    {"RegisterGameScriptFunctions", &RegistersNothing},
    {"area functions", &RegistersNothing},
    {"sacrifice functions", &RegistersNothing},
    {"RegisterNoteBindings", &RegistersNothing},
    {"feedback function", &RegistersNothing},
    {"RegisterDiplomacyBindings", &RegistersNothing},
    {"gate functions", &RegistersNothing},
    {"teleport functions", &RegistersNothing},
    {"ship functions", &RegistersNothing},
    {"unit bonus functions", &RegistersNothing},
    {"item functions", &RegistersNothing},
    {"flying unit functions", &RegistersNothing},
    {"RegisterAIBindings", &RegistersNothing},
    {"RegisterConsoleBindings", &RegistersNothing},
    {"RegisterWaitBindings", &RegistersNothing},
    {"RegisterNotificationBindings", &RegistersNothing},
    {"RegisterAIHelperBindings", &RegistersNothing},
    {"pathfinder test functions", &RegisterPathTestNatives},
    {"RegisterSmartPathfinderNatives", &RegisterSmartPathfinderNatives},
    {"inn functions", &RegistersNothing},
    {"RegisterMiscBindings", &RegistersNothing},
    {"RegisterEditorToolBindings", &RegistersNothing},
    {"RegisterPlayerScriptBindings", &RegistersNothing},
    {"RegisterAnnouncementBindings", &RegistersNothing},
    {"RegisterMiscBindings2", &RegistersNothing},
}};

// Each entry of the VM's table: records its turn, then registers.
template <u32 N>
i32 RunSlot(CScriptVM& vm) {
  ShellTrace(std::string("registrar ") + REGISTRAR_SLOTS[N].name);
  return REGISTRAR_SLOTS[N].function(vm);
}

template <u32... N>
constexpr std::array<TGameRegistrar, sizeof...(N)> MakeTable(std::integer_sequence<u32, N...>) {
  return {{{REGISTRAR_SLOTS[N].name, &RunSlot<N>}...}};
}

constexpr std::array<TGameRegistrar, GAME_REGISTRAR_COUNT> REGISTRARS =
    MakeTable(std::make_integer_sequence<u32, GAME_REGISTRAR_COUNT>{});

TGameModuleHooks g_GameModuleHooks = [] {
  TGameModuleHooks hooks;
  hooks.createCmdRegistry = &CreateCmdRegistry;
  hooks.destroyCmdRegistry = &DestroyCmdRegistry;
  return hooks;
}();

// The module objects this file makes.
std::unique_ptr<CVXSCRegistry> g_OwnedSCRegistry;
std::unique_ptr<CScriptRegistry> g_OwnedScriptRegistry;

constexpr char GAME_PACK_SUFFIX[] = ".BFZP";
constexpr char GAME_PACK_MAGIC[] = "ZPFS";
constexpr u32 XML_BUFFER = 2048;
constexpr u16 MODE_READ_WRITE = 0x43;
constexpr u16 MODE_WRITE_CREATE = 0x0E;

// Reads "name" (and "descr") of the "map" element.
class CMapNameReader : public CXmlHandler {
 public:
  std::string name;
  std::string descr;

  void OnStartElement(CXmlReader&, TXmlElement& element) override {
    if (!element.name || StrICmp(element.name, "map") != 0) return;
    for (u32 i = 0; i < element.attributeCount; ++i) {
      const TXmlAttribute& attribute = element.attributes[i];
      if (!attribute.name || !attribute.value) continue;
      if (StrICmp(attribute.name, "name") == 0) name = XmlUnescape(attribute.value);
      if (StrICmp(attribute.name, "descr") == 0) descr = XmlUnescape(attribute.value);
    }
  }
  void OnEndElement(CXmlReader&, TXmlElement&) override {}
};

// Takes every service registered under exactly GAME_FOLDER_PREFIX out of the
// mount table, in the order in which they own the paths.
std::vector<CFileService*> TakeGameFolderStack() {
  std::vector<CFileService*> stack;
  while (CFileService* service = UnregisterFileService(GAME_FOLDER_PREFIX)) stack.push_back(service);
  return stack;
}

// Registers service under GAME_FOLDER_PREFIX so that it owns the paths while
// it stands: a folder mounted over another one (a "Config.ini" mount line, or
// a game folder read while the editor's is mounted) lies on top of it until
// it is unmounted. The table owns the prefix only by pointer; the constant
// outlives every entry. On failure the table is as it was.
TErrorId RegisterOnTop(CFileService* service) {
  std::vector<CFileService*> below = TakeGameFolderStack();
  TErrorId err = RegisterFileService(GAME_FOLDER_PREFIX, service);
  // Equal prefixes keep their registration order: those below follow.
  for (CFileService* other : below) (void)RegisterFileService(GAME_FOLDER_PREFIX, other);
  return err;
}

}  // namespace

std::span<const TGameRegistrar, GAME_REGISTRAR_COUNT> GetGameRegistrars() { return REGISTRARS; }

void ShellLogLine(const char* text) {
  CLog& log = GetLog();
  if (log.enabled) log.Printf("\r\n %s", text);
}

void SetGameModuleHooks(const TGameModuleHooks& hooks) { g_GameModuleHooks = hooks; }

TErrorId InitScriptVM(const char* statsPath) {
  TFilePtr stats;
  if (statsPath && *statsPath) stats = FileOpen(statsPath, MODE_WRITE_CREATE, nullptr);
  std::vector<TScriptRegistrar> table;
  for (const TGameRegistrar& entry : REGISTRARS) table.push_back(entry.registrar);
  g_ScriptVM.SetCompilerFactory(&CreateScriptCompiler);
  ShellTrace("create script VM");
  return g_ScriptVM.Init(table.data(), static_cast<u32>(table.size()), std::move(stats));
}

TErrorId InitGameModules(const char* statsPath) {
  ShellTrace("create class registry");
  const TClassRegistrar registrars[] = {&RegisterSettingsClasses, &RegisterQueryClasses};
  CreateClassRegistry(registrars);
  // A failing registrar shows itself through the VM's own error handling.
  if (TErrorId err = InitScriptVM(statsPath)) {
    CLog& log = GetLog();
    if (log.enabled) log.PrintLine("Script VM: %s", err);
  }
  ShellTrace("create script class registry");
  g_OwnedSCRegistry = std::make_unique<CVXSCRegistry>();
  g_SCRegistry = g_OwnedSCRegistry.get();
  ShellTrace("create script registry");
  g_OwnedScriptRegistry = std::make_unique<CScriptRegistry>();
  g_ScriptRegistry = g_OwnedScriptRegistry.get();
  ShellTrace("create item readers");
  if (g_GameModuleHooks.createItemReaders) (void)g_GameModuleHooks.createItemReaders();
  ShellTrace("create command registry");
  return g_GameModuleHooks.createCmdRegistry ? g_GameModuleHooks.createCmdRegistry("data/commands/") : nullptr;
}

TErrorId ShutdownGameModules() {
  ShellTrace("destroy item readers");
  if (g_GameModuleHooks.destroyItemReaders) g_GameModuleHooks.destroyItemReaders();
  ShellTrace("destroy command registry");
  if (g_GameModuleHooks.destroyCmdRegistry) g_GameModuleHooks.destroyCmdRegistry();
  ShellTrace("destroy script registry");
  g_ScriptRegistry = nullptr;
  g_OwnedScriptRegistry.reset();
  ShellTrace("destroy script class registry");
  g_SCRegistry = nullptr;
  g_OwnedSCRegistry.reset();
  ShellTrace("clear entity cache");
  EntityCacheClear();
  ShellTrace("destroy class registry");
  DestroyClassRegistry();
  ShellTrace("shut down script VM");
  g_ScriptVM.Shutdown();
  return nullptr;
}

TErrorId MountGameFolderPack(const char* gamePath, TVXGameFolder& folder, TFilePtr shadowStore) {
  if (!gamePath || std::strlen(gamePath) + sizeof(GAME_PACK_SUFFIX) > GAME_PATH_LIMIT) return ERR_BADPARAMS;
  const std::string path = std::string(gamePath) + GAME_PACK_SUFFIX;
  u32 readOnly = 0;
  TFilePtr file = FileOpen(path.c_str(), MODE_READ_WRITE, nullptr);
  if (!file) {
    file = FileOpen(path.c_str(), FILE_MODE_READ_SHARED, nullptr);
    readOnly = 1;
  }
  if (!file) return ERR_FILENOTFOUND;
  char magic[4] = {};
  u32 done = 0;
  if (file->Read(magic, sizeof(magic), &done) || done != sizeof(magic) ||
      std::memcmp(magic, GAME_PACK_MAGIC, sizeof(magic)) != 0) {
    return ERR_UNKNOWN;
  }
  auto pool = std::make_unique<CBFZP>(nullptr, true);
  CShadowFile* shadow = nullptr;
  if (shadowStore) {
    auto view = std::make_unique<CShadowFile>(std::move(shadowStore), TFileHold(std::move(file)),
                                              GAME_FOLDER_SHADOW_BLOCK);
    shadow = view.get();
    file = std::move(view);
  }
  // The pool owns the file (or the view over it) from here, and closes it
  // when the attach fails.
  if (pool->Attach(std::move(file))) return ERR_ALLOCFAIL;
  auto service = std::make_unique<CZPFS>(pool.release());
  if (TErrorId err = RegisterOnTop(service.get())) return err;
  ShellTrace(std::string("mount ") + GAME_FOLDER_PREFIX + (readOnly ? " read-only" : " read-write") +
             (shadow ? " shadowed" : ""));
  folder.service = service.release();
  folder.readOnly = readOnly;
  folder.shadow = shadow;
  return nullptr;
}

TErrorId UnmountGameFolder(TVXGameFolder& folder) {
  if (!folder.service) return nullptr;
  std::vector<CFileService*> stack = TakeGameFolderStack();
  const auto own = std::find(stack.begin(), stack.end(), folder.service);
  const bool registered = own != stack.end();
  if (registered) stack.erase(own);
  // The others were registered before: they get their places back.
  for (CFileService* other : stack) (void)RegisterFileService(GAME_FOLDER_PREFIX, other);
  ShellTrace(std::string("unmount ") + GAME_FOLDER_PREFIX);
  // A service someone else took out of the table is theirs to delete now.
  if (registered) delete folder.service;
  folder.service = nullptr;
  folder.readOnly = 0;
  folder.shadow = nullptr;
  return nullptr;
}

TErrorId ReadMapName(const char* path, std::string& name) {
  CMapNameReader handler;
  CXmlReader reader(&handler, GetDefaultPtrPool(), false);
  TErrorId err = reader.ParseFile(path, XML_BUFFER);
  name = handler.name;
  return err;
}

TErrorId EnumGameMaps(const char* folder, std::map<std::string, std::string>& maps) {
  const std::size_t prefixLength = folder ? std::strlen(folder) : GAME_PATH_LIMIT;
  if (prefixLength >= GAME_PATH_LIMIT) {
    ShellLogLine("Path too long");
    return ERR_BADPARAMS;
  }
  TFindData find;
  if (FileFindFirst(find, folder)) return nullptr;
  std::vector<std::string> names;
  do {
    if (find.name && (find.attributes & FILE_ATTR_DIRECTORY)) names.emplace_back(find.name);
  } while (!FileFindNext(find));
  (void)FileFindClose(find);
  for (const std::string& entry : names) {
    if (prefixLength + entry.size() + 9 > GAME_PATH_LIMIT) {
      ShellLogLine("Path too long");
      return ERR_BADPARAMS;
    }
    std::string display;
    if (ReadMapName((std::string(folder) + entry + "/map.xml").c_str(), display)) {
      ShellLogLine("Error in map enumeration");
      continue;
    }
    maps[entry] = display;
  }
  return nullptr;
}
