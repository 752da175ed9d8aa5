/*
 * Reads command descriptions from XML files, ties them to script classes and picks the default
 * command for an object and its target. RegisterCmds comes first, as default commands added later
 * look descriptions up by name. Those wait in a pending table until Resolve, which needs the
 * script classes to exist, moves them into the lookup that ResolveTargetCmd walks. A separate
 * table, filled from the command traits, creates commands by type number and saves and loads them.
 */
#include "game/commands/CCmdRegistry.h"

#include <algorithm>
#include <optional>
#include <string>

#include "engine/script/CScriptVM.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/WorldServices.h"
#include "game/commands/CmdDispatch.h"
#include "game/commands/CmdTraits.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CXmlReader.h"
#include "zovm/file/FileTree.h"
#include "zovm/gfx/BitmapCache.h"
#include "zovm/base/SyncGuard.h"

// Borrowed from g_OwnedCmdRegistry; null before CreateCmdRegistry and after DestroyCmdRegistry.
CCmdRegistry* g_CmdRegistry = nullptr;

namespace {

constexpr u32 XML_CHUNK = 2048;

// The command checks (the first six) and the event methods of script classes.
constexpr const char* PROTOTYPES[CMD_PROTOTYPE_COUNT] = {
    "bool, Obj this, Obj other", "void, Obj this, Obj other",    "bool, Obj this, point pt",
    "void, Obj this, point pt",  "void, Obj this",               "bool, Obj this",
    "void, Obj This, bool bCanceled", "void, Obj This, Obj Victim", "void, Obj This, Settlement sett",
    "void, Obj This",            "void, Obj This, bool bCanceled",
};

void LogLine(const std::string& line) {
  CLog& log = GetLog();
  if (log.enabled) log.Printf("%s%s", LOG_SEPARATOR, line.c_str());
}

}  // namespace

// Each step adds the hash, the hash rotated right by one within 16 bits, and twice the character.
// "A" gives 130; "AB" gives 65 + 130 + 132 = 327. A negative character adds 0xFFFF instead, and
// null hashes like empty text, to 0.
u16 CmdNameHash16(const char* text) {
  u32 h = 0;
  for (const char* p = text ? text : ""; *p; ++p) {
    const i8 c = static_cast<i8>(*p);
    const u32 rotated = ((h >> 1) | (h << 15)) & 0xFFFF;
    h = (rotated + h + (c < 0 ? 0xFFFFu : 2u * static_cast<u32>(c))) & 0xFFFF;
  }
  return static_cast<u16>(h);
}

CCmdRegistry::CCmdRegistry() : handler(*this) {}

CCmdRegistry::~CCmdRegistry() = default;

const char* CCmdRegistry::GetPrototypeText(u32 index) { return index < CMD_PROTOTYPE_COUNT ? PROTOTYPES[index] : nullptr; }

// Fills both directions: type number to factory and sync flag, and class id back to type number
// for SetCmdType. Running it again only overwrites the same entries.
void CCmdRegistry::RegisterTypes() {
  for (const TVXCmdTraits& row : CMD_TRAITS) {
    types[row.type] = TTypeEntry{row.make, static_cast<u8>(row.sync ? 1 : 0)};
    typeByClass[row.classId] = row.type;
  }
}

// Answers null for an unknown type or one without a factory, so callers must check before use.
std::unique_ptr<CVXCmdBase> CCmdRegistry::CreateCmd(i32 type) const {
  auto it = types.find(type);
  if (it == types.end() || !it->second.factory) return nullptr;
  std::unique_ptr<CVXCmdBase> command = it->second.factory();
  command->type = type;
  return command;
}

i32 CCmdRegistry::FindUICmdIndex(const char* name) const {
  if (!name) return -1;
  // The first description with the name wins if several share it.
  for (const auto& info : descriptions) {
    if (info->name == name) return info->index;
  }
  return -1;
}

TVXCmdInfo* CCmdRegistry::GetUICmd(i32 index) const {
  if (index < 0 || static_cast<u32>(index) >= descriptions.size()) return nullptr;
  return descriptions[static_cast<u32>(index)].get();
}

TVXCmdInfo& CCmdRegistry::AddDescription(std::unique_ptr<TVXCmdInfo> info) {
  // The index is the position in the list, which GetUICmd relies on, so entries must not be
  // removed or reordered. The list holds owning pointers, so the raw pointers kept in other tables
  // survive its growth.
  info->index = static_cast<i32>(descriptions.size());
  descriptions.push_back(std::move(info));
  return *descriptions.back();
}

// Only queues the command. The target is kept as a name, so its class need not be known until
// Resolve; a null target is stored as "".
void CCmdRegistry::AddCmdListInfo(const CVXScriptClass* actingClass, const char* targetClassName, TVXCmdInfo* info,
                                  u8 controlFlag) {
  if (!actingClass || !info) return;
  // Any non-zero flag is the control key.
  const u8 control = controlFlag ? 1 : 0;
  TPending& entry = pending[TPendingKey{actingClass->name, control, targetClassName ? targetClassName : ""}];
  entry.actingClass = actingClass;
  entry.infos.push_back(info);
}

void CCmdRegistry::ComputeHash() {
  u32 sum = 0;
  // Each method adds twice its hash, so "AB" adds 654. The count and hashSalt are mixed in
  // afterwards, which is why this runs once all files are read.
  for (const auto& info : descriptions) sum += 2u * CmdNameHash16(info->method.c_str());
  const u32 count = static_cast<u32>(descriptions.size());
  namesHash = sum ^ (~(count * hashSalt) ^ (count + hashSalt));
}

TErrorId CCmdRegistry::RegisterCmds(const char* folder) {
  RegisterTypes();
  const std::string prefix = folder ? folder : "";
  std::vector<std::string> files;
  TFindData find;
  // The find functions answer null on success, and the first call already fills in an entry, hence
  // the do loop.
  if (!FileFindFirst(find, prefix.c_str())) {
    do {
      if (find.name && !(find.attributes & FILE_ATTR_DIRECTORY) && WildcardMatch(find.name, "*.xml")) {
        files.emplace_back(find.name);
      }
    } while (!FileFindNext(find));
    (void)FileFindClose(find);
  }
  // Description indexes travel between machines: read in one fixed order.
  std::sort(files.begin(), files.end());
  for (const std::string& file : files) {
    const std::string path = prefix + file;
    CXmlReader reader(&handler, GetDefaultPtrPool(), false);
    // A file that fails is logged and the remaining ones are still read; it does not make
    // RegisterCmds fail.
    if (reader.ParseFile(path.c_str(), XML_CHUNK)) LogLine("Error registering commands: " + path);
  }
  ComputeHash();
  const CScriptTables& tables = g_ScriptVM.GetTables();
  // A trial parse of each prototype against the script tables, so a bad one is reported at
  // startup. The descriptions read so far stay registered when this fails.
  for (const char* text : PROTOTYPES) {
    TScriptParamInfo info;
    if (!tables.ParseSignature(text, info)) {
      LogLine("Can't parse script description in RegisterCmds.");
      return ERR_UNKNOWN;
    }
  }
  return nullptr;
}

// Counts only command texts whose class is unknown. An unknown class in a bar list is skipped
// without being counted.
u32 CCmdRegistry::Resolve(CVXSCRegistry& classes) {
  u32 failures = 0;
  for (const auto& info : descriptions) {
    for (auto& [className, texts] : info->textsByClassName) {
      const CVXScriptClass* scriptClass = className.empty() ? nullptr : classes.FindClass(className.c_str());
      if (!className.empty() && !scriptClass) {
        LogLine("Can't find class named " + className + " when resolving cmd texts");
        ++failures;
        continue;
      }
      // Kept under the class's own id, whichever name the text gave.
      info->textsByClass.emplace(scriptClass ? scriptClass->name : std::string(), texts);
    }
    // Emptied so that a second call does not resolve and count the same names again.
    info->textsByClassName.clear();
  }
  for (const auto& [className, list] : barLists) {
    CVXScriptClass* scriptClass = classes.FindClass(className.c_str());
    if (!scriptClass) continue;
    for (const auto& [index, kind] : list) {
      if (kind == CMD_BAR_SHOWN) {
        scriptClass->AddOfferedCmd(index);
      } else if (kind == CMD_BAR_STICKY) {
        scriptClass->AddStickyCmd(index);
      } else if (kind == CMD_BAR_EXCLUDED) {
        scriptClass->AddExcludedCmd(index);
      } else {
        LogLine("CCmdRegistry::Resolve::Invalid BYTE in TUCmdListInfo");
      }
    }
  }
  // Runs after every bar list is applied, because classes can only pass on lists that are already
  // filled.
  classes.ForEachClass([](CVXScriptClass& scriptClass) { scriptClass.InheritCommandLists(); });
  for (const auto& [key, entry] : pending) {
    // The target class under its own id (an altid finds it too); "" none.
    const CVXScriptClass* targetClass = classes.FindClass(std::get<2>(key).c_str());
    const std::string target = targetClass ? targetClass->name : std::string();
    // The key changes shape: a pending entry (A, 1, B) goes to the table (1, A) under target B.
    // Lists are appended, since two names of one target class end up in the same place.
    std::vector<TVXCmdInfo*>& list = defaultCmds[TDefaultKey{std::get<1>(key), std::get<0>(key)}][target];
    list.insert(list.end(), entry.infos.begin(), entry.infos.end());
  }
  // Without this a later Resolve would append the same commands twice. The descriptions themselves
  // are owned elsewhere and stay.
  pending.clear();
  return failures;
}

namespace {

bool WasTried(const std::vector<const TVXCmdInfo*>& tried, const TVXCmdInfo* info) {
  return std::find(tried.begin(), tried.end(), info) != tried.end();
}

}  // namespace

TService<IVXCmdClassChecks> g_CmdClassChecks;

// Climbs from the acting object's class to its ancestors and returns the first command that
// agrees. For each class it tries the target's classes from nearest to base, then the point, then
// no target at all. A point command of the object's own class therefore beats an object command of
// its parent class.
TVXTargetCmd CCmdRegistry::ResolveTargetCmd(CVXMapObj& acting, CVXMapObj* target, TPoint point,
                                             u8 controlFlag) const {
  IVXCmdClassChecks& checks = g_CmdClassChecks.Get();
  // Folded to 0 or 1 as in AddCmdListInfo, or the keys would not match.
  const u8 flag = controlFlag ? 1 : 0;
  const i32 owner = checks.Owner(acting);
  auto researchAgrees = [&](const TVXCmdInfo* info) {
    std::string reason;
    return info->RunResearchVerifier(owner, reason);
  };
  // Descriptions refused once per kind are not asked again for a base class.
  std::vector<const TVXCmdInfo*> triedOn;
  // Kept apart by kind, because a description refused for the target object may still be accepted
  // for the point or without a target.
  std::vector<const TVXCmdInfo*> triedAt;
  std::vector<const TVXCmdInfo*> triedVoid;
  for (const CVXScriptClass* actingClass = acting.GetScriptClass(); actingClass; actingClass = actingClass->parent) {
    auto table = defaultCmds.find(TDefaultKey{flag, actingClass->name});
    if (table != defaultCmds.end()) {
      const auto& byTarget = table->second;
      if (target) {
        for (const CVXScriptClass* targetClass = target->GetScriptClass(); targetClass;
             targetClass = targetClass->parent) {
          auto list = byTarget.find(targetClass->name);
          if (list == byTarget.end()) continue;
          for (TVXCmdInfo* info : list->second) {
            if (WasTried(triedOn, info)) continue;
            // The research test comes first, so the class check is not run for a command that
            // research rules out. A check result of 0 means accepted.
            if (researchAgrees(info) && checks.CheckCommandOn(*actingClass, info->method.c_str(), acting, *target) == 0) {
              return {ECmdTargetKind::OBJECT, actingClass, targetClass, info};
            }
            triedOn.push_back(info);
          }
        }
      }
      auto untargeted = byTarget.find(std::string());
      if (untargeted != byTarget.end()) {
        for (TVXCmdInfo* info : untargeted->second) {
          if (WasTried(triedAt, info)) continue;
          if (researchAgrees(info) && checks.CheckCommandAt(*actingClass, info->method.c_str(), acting, point) == 0) {
            return {ECmdTargetKind::POINT, actingClass, nullptr, info};
          }
          triedAt.push_back(info);
        }
        // A second pass over the same list: every command gets its chance at the point before any
        // is tried without a target.
        for (TVXCmdInfo* info : untargeted->second) {
          if (WasTried(triedVoid, info)) continue;
          if (researchAgrees(info) && checks.CheckCommand(*actingClass, info->method.c_str(), acting) == 0) {
            return {ECmdTargetKind::VOID, actingClass, nullptr, info};
          }
          triedVoid.push_back(info);
        }
      }
    }
    // Verifier scripts may have looked at these.
    g_CmdParam.clear();
    g_CmdRollover.clear();
    // A class with this flag ends the climb after its own table, so its ancestors' defaults are
    // not considered.
    if (actingClass->noDefCmdInherit) break;
  }
  return {};
}

const std::vector<TVXCmdInfo*>* CCmdRegistry::FindDefaultCmds(const CVXScriptClass& actingClass, u8 controlFlag,
                                                             const std::string& targetClass) const {
  // Looks at this exact class without climbing to parents. The flag is used as given, so callers
  // must pass 0 or 1.
  auto table = defaultCmds.find(TDefaultKey{controlFlag, actingClass.name});
  if (table == defaultCmds.end()) return nullptr;
  auto list = table->second.find(targetClass);
  return list == table->second.end() ? nullptr : &list->second;
}

void CCmdRegistry::SetCmdType(CVXCmdBase* command) const {
  if (!command) return;
  auto it = typeByClass.find(command->GetClassId());
  command->type = it == typeByClass.end() ? CMD_NO_TYPE : it->second;
}

// A command is stored as one byte of type followed by its own data. Loading replaces the caller's
// command only after the new one has been read, but an unknown type leaves the caller with null.
TErrorId CCmdRegistry::PersistCmd(CVXPersistStream& stream, std::unique_ptr<CVXCmdBase>& command) const {
  if (stream.loading) {
    u8 index = 0;
    stream.PersistUChar(index, "idx");
    std::unique_ptr<CVXCmdBase> read = CreateCmd(index);
    if (!read) {
      command.reset();
      return ERR_UNKNOWN;
    }
    read->Persist(stream);
    command = std::move(read);
    return nullptr;
  }
  // Refused before anything is written, so the stream gets no type byte that could not be loaded
  // again.
  if (!command || !types.count(command->type)) return ERR_UNKNOWN;
  // Type numbers must fit in 0 to 255 to survive this cast.
  u8 index = static_cast<u8>(command->type);
  stream.PersistUChar(index, "idx");
  command->Persist(stream);
  return nullptr;
}

void CCmdRegistry::LoadButton(const char* prefix) {
  for (const auto& info : descriptions) {
    // The old image is released first, so the method can be called again with another prefix. A
    // missing image is logged and the other buttons still load.
    info->ReleaseButton();
    if (info->button.empty()) continue;
    const std::string path = std::string(prefix ? prefix : "") + info->button;
    info->buttonImage = BitmapCacheGet(path.c_str());
    if (!info->buttonImage) LogLine("Cannot load button '" + info->button + "'");
  }
}

bool CCmdRegistry::IsSyncType(i32 type) const {
  auto it = types.find(type);
  return it != types.end() && it->second.sync;
}

// --------------------------------------------------------------- the program's

bool CCmdRegistryDefaultCmds::AddDefaultCmd(const CVXScriptClass& actingClass, const char* target,
                                            const char* name, bool ctrl) {
  // The command must already be described; an unknown name queues nothing and answers false.
  TVXCmdInfo* info = registry.FindUICmd(name);
  if (!info) return false;
  registry.AddCmdListInfo(&actingClass, target, info, ctrl ? 1 : 0);
  return true;
}

namespace {
// Declared in order of dependence, so at program exit the registration goes first, then the
// adapter it refers to, then the registry.
std::unique_ptr<CCmdRegistry> g_OwnedCmdRegistry;
std::optional<CCmdRegistryDefaultCmds> g_OwnedDefaultCmds;
std::optional<TServiceRegistration<IVXClassDefaultCmds>> g_DefaultCmdsRegistration;
}  // namespace

TErrorId CreateCmdRegistry(const char* folder) {
  // Removes an earlier registry and its registration before new ones take their place.
  DestroyCmdRegistry();
  g_OwnedCmdRegistry = std::make_unique<CCmdRegistry>();
  g_CmdRegistry = g_OwnedCmdRegistry.get();
  // The class files read from now on hand their default commands to it.
  g_OwnedDefaultCmds.emplace(*g_CmdRegistry);
  g_DefaultCmdsRegistration.emplace(g_ClassDefaultCmds, *g_OwnedDefaultCmds);
  // The new registry stays installed even when this answers an error.
  return g_CmdRegistry->RegisterCmds(folder);
}

// Undoes CreateCmdRegistry in reverse: the registration refers to the adapter and the adapter to
// the registry, so the registry must go last.
void DestroyCmdRegistry() {
  g_DefaultCmdsRegistration.reset();
  g_OwnedDefaultCmds.reset();
  g_CmdRegistry = nullptr;
  g_OwnedCmdRegistry.reset();
}

TErrorId ResolveGameCmdMaps(CVXSCRegistry& classes) {
  if (!g_CmdRegistry) return nullptr;
  // One unresolved text is enough for ERR_NOTFOUND, although everything else has been resolved by
  // then. Having no registry counts as success.
  return g_CmdRegistry->Resolve(classes) ? ERR_NOTFOUND : nullptr;
}
