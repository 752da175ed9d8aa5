#pragma once

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "engine/world/CVXScriptClass.h"
#include "engine/world/Geometry.h"
#include "zovm/base/SeamServices.h"
#include "game/queries/ObjListNatives.h"
#include "game/commands/CVXCmdBase.h"
#include "game/commands/TVXCmdInfo.h"

class CVXMapObj;
class CVXSCRegistry;
class CVXScriptClass;

// Kinds of a command-bar list entry.
enum ECmdBarKind : u8 {
  CMD_BAR_SHOWN = 0,
  CMD_BAR_STICKY = 1,
  CMD_BAR_EXCLUDED = 2,
};

// For one script class name: description index -> ECmdBarKind.
using TUCmdListInfo = std::map<i32, u8>;

// The prototypes that script methods of commands and events are found by.
inline constexpr u32 CMD_PROTOTYPE_COUNT = 11;

// The default command offered to an acting object for a target: its kind
// (OBJECT on the target object, POINT at the target point, VOID without a
// target), the acting class it was found at, the target class that matched
// (OBJECT only) and the description. All null/VOID when none is offered.
struct TVXTargetCmd {
  ECmdTargetKind kind = ECmdTargetKind::VOID;
  const CVXScriptClass* actingClass = nullptr;
  const CVXScriptClass* targetClass = nullptr;
  TVXCmdInfo* info = nullptr;
};

// Whether a script class lets one of its objects run a method: 0 yes (its
// check method says yes, or it has no check method but has the method), 1
// the check method says no, 2 neither exists, 3 the check script failed.
// The game objects implement these; until then every check answers 2 and
// every object belongs to player 0.
class IVXCmdClassChecks {
 public:
  virtual ~IVXCmdClassChecks() = default;
  virtual i32 CheckCommand(const CVXScriptClass& scriptClass, const char* method, CVXMapObj& object) {
    (void)scriptClass, (void)method, (void)object;
    return 2;
  }
  virtual i32 CheckCommandAt(const CVXScriptClass& scriptClass, const char* method, CVXMapObj& object, TPoint point) {
    (void)scriptClass, (void)method, (void)object, (void)point;
    return 2;
  }
  virtual i32 CheckCommandOn(const CVXScriptClass& scriptClass, const char* method, CVXMapObj& object,
                             CVXMapObj& target) {
    (void)scriptClass, (void)method, (void)object, (void)target;
    return 2;
  }
  // The index (0-15) of the player owning the object.
  virtual i32 Owner(CVXMapObj& object) {
    (void)object;
    return 0;
  }
};
extern TService<IVXCmdClassChecks> g_CmdClassChecks;

// The 16-bit string hash (seed 0) that the names hash sums.
u16 CmdNameHash16(const char* text);

// Every command class by type number (factory, synchronised flag, class id),
// the descriptions of the commands XML in reading order, and the tables of
// which script classes show which commands and which default commands they
// offer. Made once before any game; g_CmdRegistry points to it.
class CCmdRegistry {
 public:
  CCmdRegistry();
  ~CCmdRegistry();
  CCmdRegistry(const CCmdRegistry&) = delete;
  CCmdRegistry& operator=(const CCmdRegistry&) = delete;

  // The names hash: machines that registered the same descriptions agree.
  u32 GetHash() const { return namesHash; }
  // A new command of the type with its number set and no player; null for
  // a number without a class.
  std::unique_ptr<CVXCmdBase> CreateCmd(i32 type) const;
  // The first description of that exact name, -1 when none.
  i32 FindUICmdIndex(const char* name) const;
  // Null outside 0 ... count - 1.
  TVXCmdInfo* GetUICmd(i32 index) const;
  TVXCmdInfo* FindUICmd(const char* name) const { return GetUICmd(FindUICmdIndex(name)); }
  u32 GetUICmdCount() const { return static_cast<u32>(descriptions.size()); }

  // The default command for the acting object towards target (null: none)
  // at point: the acting class's default commands after Resolve, then its
  // base classes' up to one with noDefCmdInherit. Object targets are tried
  // through the target's class chain, then point and untargeted commands;
  // the first whose research verifier (for the owner) and class check agree
  // wins, and one refused is not tried again for a base class. Any non-zero
  // controlFlag asks the commands given with the control key.
  TVXTargetCmd ResolveTargetCmd(CVXMapObj& acting, CVXMapObj* target, TPoint point, u8 controlFlag) const;
  // A default command of the acting class towards targets of the named class
  // (none when the name names no class), kept until Resolve.
  void AddCmdListInfo(const CVXScriptClass* actingClass, const char* targetClassName, TVXCmdInfo* info,
                      u8 controlFlag);

  // Registers the command classes, reads every "*.xml" of the folder (no
  // subfolders; in byte order of their names, so indexes agree between
  // machines), computes the names hash and checks the script prototypes.
  // "Unknown error" when a prototype does not parse (the script types are
  // missing); a file that does not parse is logged and skipped.
  [[nodiscard]] TErrorId RegisterCmds(const char* folder);
  // Resolves the texts by class name, the command-bar lists (with
  // inheritance) and the pending default commands against the classes.
  // Answers the number of text targets that name no class.
  u32 Resolve(CVXSCRegistry& classes);
  void SetCmdType(CVXCmdBase* command) const;
  // One command record: the type byte "idx", then the command's Persist. On
  // load *command receives the new command (null and "Unknown error" for a
  // type without a class); failures of the stream throw as usual.
  [[nodiscard]] TErrorId PersistCmd(CVXPersistStream& stream, std::unique_ptr<CVXCmdBase>& command) const;
  // Loads prefix + button of every description through the bitmap cache.
  void LoadButton(const char* prefix);
  bool IsSyncCmd(const CVXCmdBase& command) const { return IsSyncType(command.type); }
  bool IsSyncType(i32 type) const;

  // Descriptions and lists as read (the handler and tests fill them).
  TVXCmdInfo& AddDescription(std::unique_ptr<TVXCmdInfo> info);
  void SetBarKind(const std::string& className, i32 index, u8 kind) { barLists[className][index] = kind; }
  const std::map<std::string, TUCmdListInfo>& GetBarLists() const { return barLists; }
  // The descriptions offered by (acting class, control flag) towards a
  // target class id ("" for none) after Resolve; null when none.
  const std::vector<TVXCmdInfo*>* FindDefaultCmds(const CVXScriptClass& actingClass, u8 controlFlag,
                                                  const std::string& targetClass) const;
  // The parsed prototype texts in their order (RegisterCmds).
  static const char* GetPrototypeText(u32 index);

 private:
  using TFactory = std::unique_ptr<CVXCmdBase> (*)();
  struct TTypeEntry {
    TFactory factory = nullptr;
    u8 sync = 0;
  };
  // (acting class name, control flag, target class name).
  using TPendingKey = std::tuple<std::string, u8, std::string>;
  struct TPending {
    const CVXScriptClass* actingClass = nullptr;
    std::vector<TVXCmdInfo*> infos;
  };
  // (control flag, acting class name) -> target class name ("" none) -> descriptions.
  using TDefaultKey = std::tuple<u8, std::string>;

  void RegisterTypes();
  void ComputeHash();

  std::map<std::string, TUCmdListInfo> barLists;
  std::map<TDefaultKey, std::map<std::string, std::vector<TVXCmdInfo*>>> defaultCmds;
  std::map<TPendingKey, TPending> pending;
  // Takes part in the names hash; always 0.
  u32 hashSalt = 0;
  u32 namesHash = 0;
  std::map<i32, TTypeEntry> types;
  std::map<TClassId, i32> typeByClass;
  std::vector<std::unique_ptr<TVXCmdInfo>> descriptions;
  CCmdXmlHandler handler;
};

// Hands the default commands of class files (IVXClassDefaultCmds) to a
// registry: the command of that name, when it has one.
class CCmdRegistryDefaultCmds final : public IVXClassDefaultCmds {
 public:
  explicit CCmdRegistryDefaultCmds(CCmdRegistry& target) : registry(target) {}
  bool AddDefaultCmd(const CVXScriptClass& actingClass, const char* target, const char* name, bool ctrl) override;

 private:
  CCmdRegistry& registry;
};

// The running program's registry, null when none.
extern CCmdRegistry* g_CmdRegistry;

// Makes the registry (replacing one made before), points g_CmdRegistry at it,
// has the class files read from then on give it their default commands, and
// registers the folder; answers RegisterCmds's result (the registry stays in
// either case).
[[nodiscard]] TErrorId CreateCmdRegistry(const char* folder);
// Deletes it; nothing without one.
void DestroyCmdRegistry();
// The game's data load, once its classes are read: resolves the program's
// registry against them (nothing without one). NOTFOUND when command texts
// name classes that do not exist (logged; the game goes on).
[[nodiscard]] TErrorId ResolveGameCmdMaps(CVXSCRegistry& classes);
