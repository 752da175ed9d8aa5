#pragma once

// A script class: one ".sc.xml" file of the class folder read into a record
// (its engine class, entity, scripts, sounds and flat properties), linked to
// its parent by the registry (CVXSCRegistry.h), with the properties, methods
// and behaviours it leaves out taken from the parent chain.

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "engine/script/CScriptVM.h"
#include "engine/world/Geometry.h"
#include "zovm/base/CObject.h"
#include "zovm/base/SeamServices.h"
#include "zovm/file/CXmlReader.h"

class CCachedBitmap;
class CHandleObject;
class CVXMapObj;
struct TScriptBlock;
struct TVXEntityDesc;

// Markers of a property the class file did not set.
inline constexpr i32 CLASS_INT_UNSET = -15000000;
inline constexpr char CLASS_TEXT_UNSET[] = "**Invalid**";
// An empty animation sound written in the file: stays empty, not inherited.
inline constexpr char CLASS_SOUND_DONT_INHERIT[] = "**DontInherit**";

inline constexpr u32 CLASS_ANIM_SOUNDS = 28;
inline constexpr u32 CLASS_MAX_BEHAVIOURS = 4;
inline constexpr u32 CLASS_VALUES = 4;
inline constexpr u32 CLASS_ENTITY_NAMES = 4;  // default, spring, autumn, winter

// Errors of the class load.
ZV_ERROR_WORD(ERR_CLASS_INVALID_PARENT, "Invalid parent");
ZV_ERROR_WORD(ERR_CLASS_INHERITANCE_LOOP, "Loop in inheritance tree");
ZV_ERROR_WORD(ERR_CLASS_NO_IDLE, "Script class doesn't have and doesn't inherit an idle method");

// Speciality bits (1 << index of the name in "defensive stand", "rage", ...).
inline constexpr u32 CLASS_SPECIALITY_COUNT = 14;
extern const char* const g_ClassSpecialityNames[CLASS_SPECIALITY_COUNT];

// Interface flag bits.
inline constexpr u32 CLASS_IFACE_HOLDER = 0x1;
inline constexpr u32 CLASS_IFACE_QUEUE = 0x2;
inline constexpr u32 CLASS_IFACE_ITEMS = 0x4;
inline constexpr u32 CLASS_IFACE_THUMB = 0x10;
inline constexpr u32 CLASS_IFACE_HEALTH = 0x20;
inline constexpr u32 CLASS_IFACE_ARMY_HEALTH = 0x40;
inline constexpr u32 CLASS_IFACE_EMPTY = 0x80;
inline constexpr u32 CLASS_IFACE_DEFAULT = 0x30;

// The fixed signatures of the lookups (parsed once on first use).
inline constexpr char SIG_METHOD[] = "void, Obj this";
inline constexpr char SIG_METHOD_AT[] = "void, Obj this, point pt";
inline constexpr char SIG_METHOD_ON[] = "void, Obj this, Obj other";
inline constexpr char SIG_VERIFY[] = "bool, Obj this";
inline constexpr char SIG_VERIFY_AT[] = "bool, Obj this, point pt";
inline constexpr char SIG_VERIFY_ON[] = "bool, Obj this, Obj other";
inline constexpr char SIG_ON_FINISH[] = "void, Obj This, bool bCanceled";
inline constexpr char SIG_ON_DIE[] = "void, Obj This";
inline constexpr char SIG_ON_KILL[] = "void, Obj This, Obj Victim";
inline constexpr char SIG_ON_ENTER[] = "void, Obj This, Settlement sett";
inline constexpr char SIG_BEHAVIOUR[] = "void, Obj This";

// A method's name with the signature of its script. Ordered by the name
// (byte-wise), then result type, parameter count and the parameter types;
// parameter names take no part.
struct TMethodKey {
  std::string name;
  TScriptParamInfo info;

  bool operator<(const TMethodKey& other) const;
};
using TMethodMap = std::map<TMethodKey, std::string>;

// One information value of the user interface (four per class).
struct TClassValue {
  CCachedBitmap* icon = nullptr;
  TScriptBlock* script = nullptr;  // "str OUT, Obj this"; null when absent or not compiled
  u32 ownsScript = 1;              // 0: the block belongs to the parent class
  i32 flags = static_cast<i32>(0x80000000u);
  u32 state = 0;  // 0 not defined, 1 defined or inherited, 2 a debugging watch
  std::string help;
};

// How a property of the "properties" element is read.
enum class EClassPropKind : u8 {
  INT,          // StrToInt
  TEXT,         // the text
  DAMAGE_TYPE,  // "slash", "pierce", "siege", "none"
  RACE,         // "Gaul", "Rome", ...
  AUTO_REPAIR,  // "yes", "no"
  ICON,         // a bitmap of the cache
  SPECIALITY,   // a list of speciality names
  INTERFACE,    // a list of interface keywords
  TRANSLATED,   // a translation key
};

class CVXScriptClass;

// One property of the "properties" element: its attribute name, how it is
// read, and the field (an int or a text member; both null for the icon).
struct TClassProperty {
  const char* name;
  EClassPropKind kind;
  i32 CVXScriptClass::* intField;
  std::string CVXScriptClass::* textField;
};

// The running game's season as the classes pick their entity names:
// 0 default, 1 spring, 2 autumn, 3 winter. Default: 0.
class IVXGameSeason {
 public:
  virtual ~IVXGameSeason() = default;
  virtual i32 Season() { return 0; }
};
extern TService<IVXGameSeason> g_GameSeason;

// Where the default commands of the class files go ("defaultcmd" elements
// with their "cmd" entries): the command registry in the running program.
// Default: no command is known, so each entry is logged as unknown.
class IVXClassDefaultCmds {
 public:
  virtual ~IVXClassDefaultCmds() = default;
  // Adds the command called name as a default command of actingClass towards
  // targets of the class named target ("" none); ctrl: given with the control
  // key. False when no command has that name.
  virtual bool AddDefaultCmd(const CVXScriptClass& actingClass, const char* target, const char* name, bool ctrl) {
    (void)actingClass, (void)target, (void)name, (void)ctrl;
    return false;
  }
};
extern TService<IVXClassDefaultCmds> g_ClassDefaultCmds;

// Writes a message of the class load to the process log (while it is on):
// the separator, then the line.
void ScriptClassLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Makes an object of a class; the factory table's rows hold one each.
using TScriptObjFactory = CVXMapObj* (*)(CVXScriptClass& scriptClass);

// The factory table of CVXScriptClass::CreateObject, by "cpp_class" (compared
// exactly, in this order). The world fills "CVXMapObj"; every other row is a
// slot its library fills at start-up with a CVXClassFactoryRegistration.
inline constexpr u32 CLASS_FACTORY_ROWS = 24;
extern const char* const g_ClassFactoryNames[CLASS_FACTORY_ROWS];

// Fills the row of a cpp_class for its own lifetime (the previous filler comes
// back when it ends; registrations of a row end in reverse order).
class CVXClassFactoryRegistration {
 public:
  CVXClassFactoryRegistration(const char* cppClass, TScriptObjFactory factory);
  ~CVXClassFactoryRegistration();
  CVXClassFactoryRegistration(const CVXClassFactoryRegistration&) = delete;
  CVXClassFactoryRegistration& operator=(const CVXClassFactoryRegistration&) = delete;

 private:
  u32 row;
  TScriptObjFactory mine;
  TScriptObjFactory previous;
};

// A script class record; reads its own file.
class CVXScriptClass : public CXmlHandler {
 public:
  // An empty record: every inheritable property at its marker.
  CVXScriptClass();
  // Releases the icons and the value scripts it owns.
  virtual ~CVXScriptClass();
  CVXScriptClass(const CVXScriptClass&) = delete;
  CVXScriptClass& operator=(const CVXScriptClass&) = delete;

  // --- File (CVXScriptClass.cpp)
  // Reads one class file; the parse error, or INVALIDFORMAT without an id or a cpp_class.
  [[nodiscard]] TErrorId LoadFromFile(const char* path);
  // The element reader; never stops the parse.
  void OnStartElement(CXmlReader& reader, TXmlElement& element) override;
  void OnEndElement(CXmlReader& reader, TXmlElement& element) override;
  // Fills the unset properties from the parent chain (the parent first).
  [[nodiscard]] TErrorId InheritProperties();
  // The entity of the season, else the default one, else the parent's;
  // looked up on first use, null when none.
  TVXEntityDesc* GetEntity();
  // Whether the default entity name or the season's is set.
  bool HasEntityName() const;
  // A record made in code (tests, tools): every property still at its
  // marker becomes 0 or the empty text, damage_type 4 stays.
  void ClearUnsetProperties();
  // The properties of the "properties" element, in the file's documented order.
  static std::span<const TClassProperty> Properties();

  // --- Registry side (CVXSCRegistry.cpp)
  // Makes an object of the class by its cpp_class and sizes its script slots;
  // BADPARAMS for a null class or a cpp_class no row fills.
  [[nodiscard]] static TErrorId CreateObject(CVXScriptClass* scriptClass, CVXMapObj** out);
  // This class is other or one of other's ancestors.
  bool IsBaseOf(const CVXScriptClass* other) const;
  // other is this class or one of its ancestors; false for null.
  bool IsKindOf(const CVXScriptClass* other) const;
  // IsKindOf the class registered under the id (its id or altid).
  bool IsKindOfName(const char* id) const;
  // The nearest class both descend from, or null.
  static CVXScriptClass* CommonAncestor(CVXScriptClass* a, CVXScriptClass* b);
  // Forgets the resolved entity.
  void ResetEntity() {
    entity = nullptr;
    entityResolved = 0;
  }

  // --- Methods (CVXScriptClass_Methods.cpp)
  // Takes the parent's behaviours, methods, verifiers and finish scripts the
  // class lacks; fails without an "idle" method, own or inherited.
  [[nodiscard]] TErrorId InheritMethods();
  // The script name of (name, signature), or null.
  const char* FindMethodScript(const char* method, const TScriptParamInfo& info) const;
  // Copies behaviour script index out; false when index >= the count.
  bool GetBehaviourScript(u32 index, std::string& out) const;
  // 0 may run, 1 the verifier said no, 2 no such method, 3 the verifier failed.
  i32 CheckCommand(const char* method, CVXMapObj& object) const;
  i32 CheckCommandAt(const char* method, CVXMapObj& object, TPoint point) const;
  i32 CheckCommandOn(const char* method, CVXMapObj& object, CVXMapObj* target) const;
  // Runs the method's finish script (nothing for an empty name).
  void RunOnFinish(const char* method, CVXMapObj& object, bool cancelled) const;
  // The events: "ondie", "onkill" (victim), "onenter" (settlement, may be null).
  void RunOnDie(CVXMapObj& object) const;
  void RunOnKill(CVXMapObj& object, CVXMapObj& victim) const;
  void RunOnEnter(CVXMapObj& object, const CHandleObject* settlement) const;
  // A fixed signature parsed (cached per text); the empty record when it does not parse.
  static const TScriptParamInfo& FixedSignature(const char* signature);

  // --- Identity and links
  std::string name;        // "id"
  std::string altid;       // second id the registry also knows
  std::string parentName;  // "parent"; empty for a root
  std::string cppClass;    // "cpp_class"
  std::array<std::string, CLASS_ENTITY_NAMES> entityNames{};
  CVXScriptClass* parent = nullptr;  // set by the registry
  u32 depth = 0;                     // 0 for a root

  // --- Scripts
  TMethodMap methods;
  TMethodMap verifiers;
  TMethodMap finishScripts;
  std::array<std::string, CLASS_MAX_BEHAVIOURS> behaviourScripts{};
  u32 behaviourCount = 0;
  u8 methodsResolved = 0;

  // --- Command lists (offered, sticky, not taken from the parent): command
  // numbers of the command registry, which adds the class's own entries and
  // then has every class inherit once.
  // Each appends the number unless its list holds it already.
  void AddOfferedCmd(i32 command);
  void AddStickyCmd(i32 command);
  void AddExcludedCmd(i32 command);
  // Once per class: the parent inherits first, then its offered and sticky
  // numbers that this class neither holds nor excludes follow the class's
  // own, in the parent's order; the excluded list is then emptied.
  void InheritCommandLists();
  std::vector<i32> barCmds;
  std::vector<i32> stickyBarCmds;
  std::vector<i32> excludedBarCmds;
  bool barCmdsInherited = false;  // command lists resolved
  i32 noDefCmdInherit = 0;        // "nodefcmdinherit": no default commands from the parents

  // --- Entity
  u32 entityResolved = 0;
  TVXEntityDesc* entity = nullptr;  // borrowed; the entity cache owns it. Non-null counts as resolved.

  // --- Properties ("properties" element; CLASS_INT_UNSET / CLASS_TEXT_UNSET while unset)
  i32 maxHealth = CLASS_INT_UNSET;
  i32 inventorySize = CLASS_INT_UNSET;
  i32 minAttack = CLASS_INT_UNSET;
  i32 maxAttack = CLASS_INT_UNSET;
  i32 damageType = 4;  // 0 slash, 1 pierce, 2 siege, 3 none, 4 not set
  i32 attackDelay = CLASS_INT_UNSET;
  i32 defenseSlash = CLASS_INT_UNSET;
  i32 defensePierce = CLASS_INT_UNSET;
  i32 maxFood = CLASS_INT_UNSET;
  i32 speciality = CLASS_INT_UNSET;  // bit set (g_ClassSpecialityNames)
  i32 speed = CLASS_INT_UNSET;
  i32 speedModify = CLASS_INT_UNSET;
  i32 sight = CLASS_INT_UNSET;
  i32 range = CLASS_INT_UNSET;
  i32 minRange = CLASS_INT_UNSET;
  i32 radius = CLASS_INT_UNSET;
  i32 selectionRadius = CLASS_INT_UNSET;
  i32 formationRadius = CLASS_INT_UNSET;
  i32 repairRate = CLASS_INT_UNSET;
  i32 autoRepair = CLASS_INT_UNSET;  // 1 yes, 0 no
  i32 exitInterval = CLASS_INT_UNSET;
  i32 snapDistance = CLASS_INT_UNSET;
  i32 alwaysVisibleOnMinimap = CLASS_INT_UNSET;
  std::string importSettlement = CLASS_TEXT_UNSET;
  i32 desyncHash = CLASS_INT_UNSET;
  // Sound of animation index i (animation number i + 1, "sounds"); an empty
  // attribute reads "**DontInherit**" until inherited.
  std::array<std::string, CLASS_ANIM_SOUNDS> soundNames{};
  i32 maxArmy = CLASS_INT_UNSET;
  i32 heroArmyExpGain = CLASS_INT_UNSET;
  i32 splashRadius = CLASS_INT_UNSET;
  i32 targetPriority = CLASS_INT_UNSET;
  i32 damagedByGhost = CLASS_INT_UNSET;
  i32 feeds = CLASS_INT_UNSET;
  i32 canBeInvisible = CLASS_INT_UNSET;
  i32 feedingSpeed = CLASS_INT_UNSET;
  i32 shamanFoodGain = CLASS_INT_UNSET;
  std::string respawnItem = CLASS_TEXT_UNSET;
  i32 respawnTime = CLASS_INT_UNSET;
  i32 itemManage = CLASS_INT_UNSET;
  std::string itemTypes = CLASS_TEXT_UNSET;
  i32 minLevel = CLASS_INT_UNSET;
  i32 levelPerItem = CLASS_INT_UNSET;
  i32 healthBarOffset = CLASS_INT_UNSET;
  std::string selectClass = CLASS_TEXT_UNSET;
  std::string help = CLASS_TEXT_UNSET;
  CCachedBitmap* icon = nullptr;  // one reference held
  std::array<TClassValue, CLASS_VALUES> values{};
  i32 interfaceFlags = CLASS_INT_UNSET;  // "interface" (CLASS_IFACE_*)
  std::string displayName = CLASS_TEXT_UNSET;
  std::string displayNamePlural = CLASS_TEXT_UNSET;
  std::string editTreePos = CLASS_TEXT_UNSET;
  std::string wallSet = CLASS_TEXT_UNSET;
  std::string projectileClass = CLASS_TEXT_UNSET;
  std::string projectileShadow = CLASS_TEXT_UNSET;
  std::string projectileFire = CLASS_TEXT_UNSET;
  std::string projectileExplosion = CLASS_TEXT_UNSET;
  std::string ambientSound1 = CLASS_TEXT_UNSET;
  std::string ambientSound2 = CLASS_TEXT_UNSET;
  i32 shotTan = CLASS_INT_UNSET;
  i32 shotHeight = CLASS_INT_UNSET;
  i32 maxLoad = CLASS_INT_UNSET;
  i32 deleteEmpty = CLASS_INT_UNSET;
  i32 formationPriority = CLASS_INT_UNSET;
  i32 isCentralBuilding = CLASS_INT_UNSET;
  i32 canBeCaptured = CLASS_INT_UNSET;
  i32 canBeAttacked = CLASS_INT_UNSET;
  i32 producesGold = CLASS_INT_UNSET;
  i32 producesFood = CLASS_INT_UNSET;
  i32 isSingleBuilding = CLASS_INT_UNSET;
  i32 settlementFood = CLASS_INT_UNSET;
  i32 settlementGold = CLASS_INT_UNSET;
  i32 settlementMaxFood = CLASS_INT_UNSET;
  i32 settlementMaxGold = CLASS_INT_UNSET;
  i32 population = CLASS_INT_UNSET;
  i32 maxPopulation = CLASS_INT_UNSET;
  i32 maxUnits = CLASS_INT_UNSET;
  std::string settlementIconName = CLASS_TEXT_UNSET;
  i32 captureHealthPercent = CLASS_INT_UNSET;
  i32 canBeCloned = CLASS_INT_UNSET;
  i32 exitVectorX = CLASS_INT_UNSET;  // inherited with exitVectorY as a pair
  i32 exitVectorY = CLASS_INT_UNSET;
  i32 housePopBonus = CLASS_INT_UNSET;
  std::string buildingProjectileClass = CLASS_TEXT_UNSET;
  std::string selectSound = CLASS_TEXT_UNSET;   // "sounds" "select"
  std::string commandSound = CLASS_TEXT_UNSET;  // "sounds" "command"
  i32 targetFactor = CLASS_INT_UNSET;
  i32 waterUnit = CLASS_INT_UNSET;
  i32 buildShipVariation = CLASS_INT_UNSET;
  i32 maxUnitsToBoard = CLASS_INT_UNSET;
  i32 hidesUnits = CLASS_INT_UNSET;
  i32 noTransparentDraw = CLASS_INT_UNSET;
  i32 initialZ = CLASS_INT_UNSET;
  i32 race = -1;  // 0 Gaul, 1 Rome, 2 Carthage, 3 Iberia, 5 mutable, 4 invalid, -1 none
  std::string minimapIconType = CLASS_TEXT_UNSET;

  // Attribute names (lower case) of "properties" and "sounds" that this
  // class's own file set, for tools that show where a value came from.
  std::set<std::string, std::less<>> ownProperties;

 private:
  void ReadClassElement(const TXmlElement& element);
  void ReadMethodElement(const TXmlElement& element);
  void ReadBehaviourElement(const TXmlElement& element);
  void ReadValueElement(u32 index, const TXmlElement& element);
  void ReadPropertiesElement(const TXmlElement& element);
  void ReadSoundsElement(const TXmlElement& element);
  // A "cmd" entry of a "defaultcmd" element, handed to g_ClassDefaultCmds.
  void ReadDefaultCmdElement(const TXmlElement& element);
  void ReadProperty(const TClassProperty& property, const char* value);
  // Runs the script of key (name, signature) of a map with the object first.
  void RunEvent(const TMethodMap& map, const char* method, const char* signature, std::span<const TScriptArg> args) const;
  i32 Verify(const char* method, const char* verifySig, const char* methodSig, CVXMapObj& object,
             const TScriptArg* extra) const;

  // One step of each inheritance, from a parent whose own step is done.
  void InheritPropertiesStep();
  [[nodiscard]] TErrorId InheritMethodsStep();
  void InheritCommandListsStep();
  void ResolveEntityStep();
  // This class and its ancestors up to the first that done answers true for
  // (or the root), the root-most first. The inheritances walk it downwards
  // instead of recursing once per ancestor: chains of any depth are data.
  template <class Done>
  std::vector<CVXScriptClass*> ChainToResolve(Done done) {
    std::vector<CVXScriptClass*> chain;
    for (CVXScriptClass* c = this; c && !done(*c); c = c->parent) chain.push_back(c);
    std::reverse(chain.begin(), chain.end());
    return chain;
  }

  u8 propertiesInherited = 0;
  const char* loadingPath = nullptr;
};
