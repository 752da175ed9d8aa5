// zsc [--root=DIR] [--strict] FOLDER [CLASS]: loads a script class folder as the game
// does (every ".sc.xml" file, the parents linked, properties and methods
// inherited, the scripts the classes name compiled with the game's natives)
// and prints the class tree, one class a line, indented by depth, in id
// order with its engine class. The commands of "data/commands/" are read
// first, as the game reads them, for the classes' default commands. With CLASS: that class's identity, each
// property with its value and the class whose file set it, its sounds and
// information values, its methods, verifiers, finish scripts, behaviours and
// events. Paths inside the class files (scripts) are relative to the root:
// DIR, else the current folder; FOLDER is taken from there too.
// Exit status 0; 1 when the load fails (the loader's message on stderr, after
// the log lines of the load), when CLASS is not a class of the folder, or,
// with --strict, when the load logged anything (a script that did not
// compile, an unknown element or keyword: what the game passes over with a
// log line); 2 for a wrong command line.

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/script/CScriptCompiler.h"
#include "engine/script/ScriptSystem.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "game/commands/CCmdRegistry.h"
#include "game/shell/GameModules.h"
#include "tools/common/ToolFileSystem.h"
#include "tools/common/ToolUsage.h"
#include "zovm/file/CFile.h"
#include "zovm/gfx/BitmapCache.h"
#include "zovm/os/DebugOutput.h"

namespace {

constexpr char USAGE[] = "usage: zsc [--root=DIR] [--strict] FOLDER [CLASS]\n";
constexpr char ROOT_OPTION[] = "--root=";
constexpr char STRICT_OPTION[] = "--strict";

// Whether the log wrote anything but blanks and line ends.
bool g_ZscLogged = false;

// Text for stderr: the log's and the compiler's "\r\n" line ends become "\n".
void PutDiagnostic(const char* text) {
  for (const char* p = text; *p; ++p) {
    if (*p != '\r') std::fputc(*p, stderr);
  }
}

// The log's way out: the debugger output.
void DiagnosticSink(const char* text, void*) {
  for (const char* p = text; *p && !g_ZscLogged; ++p) g_ZscLogged = *p != ' ' && *p != '\r' && *p != '\n';
  PutDiagnostic(text);
}

// The script machine's message stream ("Now compiling", compile errors).
class CDiagnosticStream : public CFile {
  ZV_CLASS(CDiagnosticStream, CFile)

 public:
  [[nodiscard]] TErrorId Write(const void* buffer, u32 length, u32* done) override {
    PutDiagnostic(std::string(static_cast<const char*>(buffer), length).c_str());
    if (done) *done = length;
    return nullptr;
  }
};

// The engine state a class load needs, made and removed in order: the file
// system, the debugger output on stderr, the script machine with the game's
// natives, the compiled-script registry and the class registry.
class CClassSession {
 public:
  CClassSession() {
    previousSink = OsSetDebugOutputSink(&DiagnosticSink, nullptr, &previousContext);
    if ((error = files.GetError())) return;
    HandleTableReset();
    std::vector<TScriptRegistrar> registrars;
    for (const TGameRegistrar& entry : GetGameRegistrars()) registrars.push_back(entry.registrar);
    g_ScriptVM.SetCompilerFactory(&CreateScriptCompiler);
    vmStarted = true;
    if ((error = g_ScriptVM.Init(registrars.data(), static_cast<u32>(registrars.size()),
                                 TFilePtr(new CDiagnosticStream)))) {
      return;
    }
    g_ScriptRegistry = &scripts;
    g_SCRegistry = &classes;
    // The game's commands, which the classes' default commands name.
    commandsMade = true;
    if ((error = CreateCmdRegistry("data/commands/"))) return;
    // The commands' own lines (their scripts compiled) are no problem of the classes.
    g_ZscLogged = false;
  }
  ~CClassSession() {
    if (commandsMade) {
      DestroyCmdRegistry();
      // The commands' queue icons stay cached: they go before the memory they live in.
      BitmapCachePurge();
    }
    g_SCRegistry = nullptr;
    g_ScriptRegistry = nullptr;
    if (vmStarted) g_ScriptVM.Shutdown();
    OsSetDebugOutputSink(previousSink, previousContext, nullptr);
  }
  CClassSession(const CClassSession&) = delete;
  CClassSession& operator=(const CClassSession&) = delete;

  TErrorId GetError() const { return error; }
  CVXSCRegistry& Classes() { return classes; }

 private:
  TDebugOutputSink previousSink = nullptr;
  void* previousContext = nullptr;
  CToolFileSystem files;
  bool vmStarted = false;
  bool commandsMade = false;
  // The script classes go before the scripts they name, both before the VM.
  CScriptRegistry scripts;
  CVXSCRegistry classes;
  TErrorId error = nullptr;
};

// --- The tree

void PrintSubtree(const CVXScriptClass& node, const std::map<const CVXScriptClass*, std::vector<const CVXScriptClass*>>& children,
                  u32 indent) {
  std::printf("%*s%s", static_cast<int>(indent * 2), "", node.name.c_str());
  if (!node.altid.empty()) std::printf(" (also %s)", node.altid.c_str());
  std::printf("  %s\n", node.cppClass.c_str());
  const auto found = children.find(&node);
  if (found == children.end()) return;
  for (const CVXScriptClass* child : found->second) PrintSubtree(*child, children, indent + 1);
}

void PrintTree(const CVXSCRegistry& classes) {
  // Children in id order under each parent; the roots first.
  std::map<const CVXScriptClass*, std::vector<const CVXScriptClass*>> children;
  std::vector<const CVXScriptClass*> roots;
  classes.ForEachClass([&](const CVXScriptClass& c) {
    if (c.parent) {
      children[c.parent].push_back(&c);
    } else {
      roots.push_back(&c);
    }
  });
  for (const CVXScriptClass* root : roots) PrintSubtree(*root, children, 0);
}

// --- One class

// The nearest class up from c (c included) whose own file set one of the
// attributes, or null.
const CVXScriptClass* SetBy(const CVXScriptClass& c, std::initializer_list<std::string> attributes) {
  for (const CVXScriptClass* at = &c; at; at = at->parent) {
    for (const std::string& attribute : attributes) {
      if (at->ownProperties.count(attribute)) return at;
    }
  }
  return nullptr;
}

std::string Quoted(const std::string& text) {
  if (text == CLASS_TEXT_UNSET) return "unset";
  return "\"" + text + "\"";
}

std::string IntText(i32 value) { return value == CLASS_INT_UNSET ? "unset" : std::to_string(value); }

std::string HexText(i32 value) {
  char buffer[16];
  std::snprintf(buffer, sizeof(buffer), "0x%X", static_cast<unsigned>(value));
  return buffer;
}

std::string DamageTypeText(i32 value) {
  static const char* const NAMES[] = {"slash", "pierce", "siege", "none"};
  if (value >= 0 && value < 4) return NAMES[value];
  return "not set (" + std::to_string(value) + ")";
}

std::string RaceText(i32 value) {
  static const char* const NAMES[] = {"Gaul", "Rome", "Carthage", "Iberia", "invalid", "mutable"};
  if (value == -1) return "none";
  if (value >= 0 && value < 6) return NAMES[value];
  return std::to_string(value);
}

std::string SpecialityText(i32 value) {
  if (value == CLASS_INT_UNSET) return "unset";
  std::string names;
  for (u32 bit = 0; bit < CLASS_SPECIALITY_COUNT; ++bit) {
    if (!(static_cast<u32>(value) & (1u << bit))) continue;
    if (!names.empty()) names += ", ";
    names += g_ClassSpecialityNames[bit];
  }
  return HexText(value) + (names.empty() ? "" : " (" + names + ")");
}

std::string InterfaceText(i32 value) {
  if (value == CLASS_INT_UNSET) return "unset";
  struct TFlag {
    u32 bit;
    const char* name;
  };
  static const TFlag FLAGS[] = {{CLASS_IFACE_HOLDER, "holder"},        {CLASS_IFACE_QUEUE, "queue"},
                                {CLASS_IFACE_ITEMS, "items"},          {CLASS_IFACE_THUMB, "thumb"},
                                {CLASS_IFACE_HEALTH, "health"},        {CLASS_IFACE_ARMY_HEALTH, "armyhealth"},
                                {CLASS_IFACE_EMPTY, "empty"}};
  std::string names;
  for (const TFlag& flag : FLAGS) {
    if (!(static_cast<u32>(value) & flag.bit)) continue;
    if (!names.empty()) names += ", ";
    names += flag.name;
  }
  return HexText(value) + (names.empty() ? "" : " (" + names + ")");
}

std::string PropertyText(const CVXScriptClass& c, const TClassProperty& property) {
  const i32 number = property.intField ? c.*property.intField : 0;
  switch (property.kind) {
    case EClassPropKind::INT:
      return IntText(number);
    case EClassPropKind::TEXT:
    case EClassPropKind::TRANSLATED:
      return property.textField ? Quoted(c.*property.textField) : "";
    case EClassPropKind::DAMAGE_TYPE:
      return DamageTypeText(number);
    case EClassPropKind::RACE:
      return RaceText(number);
    case EClassPropKind::AUTO_REPAIR:
      return number == CLASS_INT_UNSET ? "unset" : number == 1 ? "yes" : number == 0 ? "no" : std::to_string(number);
    case EClassPropKind::ICON:
      return c.icon ? "loaded" : "none";
    case EClassPropKind::SPECIALITY:
      return SpecialityText(number);
    case EClassPropKind::INTERFACE:
      return InterfaceText(number);
  }
  return "";
}

// Where a value came from: the class whose file set it, else "default"
// (a value every class gets when the whole chain leaves it out) or "unset".
std::string OriginText(const CVXScriptClass* by, bool unset) {
  if (by) return by->name;
  return unset ? "unset" : "default";
}

bool IsUnsetText(const std::string& text) { return text == CLASS_TEXT_UNSET || text.empty(); }

void PrintProperties(const CVXScriptClass& c) {
  std::printf("properties\n");
  for (const TClassProperty& property : CVXScriptClass::Properties()) {
    const std::string value = PropertyText(c, property);
    bool unset = value == "unset";
    if (property.kind == EClassPropKind::ICON) unset = !c.icon;
    const CVXScriptClass* by = SetBy(c, {property.name});
    std::printf("  %s = %s  (%s)\n", property.name, value.c_str(), OriginText(by, unset).c_str());
  }
}

// The attribute of "sounds" that sets animation anim (1..28) besides "anim%d".
const char* SoundGroup(u32 anim) {
  if (anim >= 1 && anim <= 4) return "walk";
  if (anim >= 5 && anim <= 8) return "attack";
  if (anim >= 9 && anim <= 12) return "die";
  if (anim >= 13 && anim <= 16) return "idle";
  if (anim == 20) return "taunt";
  return nullptr;
}

void PrintSounds(const CVXScriptClass& c) {
  std::printf("sounds\n");
  bool any = false;
  for (u32 anim = 1; anim <= CLASS_ANIM_SOUNDS; ++anim) {
    const std::string& sound = c.soundNames[anim - 1];
    if (sound.empty()) continue;
    const std::string own = "anim" + std::to_string(anim);
    const char* group = SoundGroup(anim);
    const CVXScriptClass* by = group ? SetBy(c, {own, group}) : SetBy(c, {own});
    std::printf("  anim%u = \"%s\"  (%s)\n", anim, sound.c_str(), OriginText(by, false).c_str());
    any = true;
  }
  const struct {
    const char* name;
    const std::string& value;
  } named[] = {{"select", c.selectSound}, {"command", c.commandSound}};
  for (const auto& sound : named) {
    if (IsUnsetText(sound.value)) continue;
    std::printf("  %s = \"%s\"  (%s)\n", sound.name, sound.value.c_str(), OriginText(SetBy(c, {sound.name}), false).c_str());
    any = true;
  }
  if (!any) std::printf("  none\n");
}

void PrintValues(const CVXScriptClass& c) {
  std::printf("values\n");
  bool any = false;
  for (u32 i = 0; i < CLASS_VALUES; ++i) {
    const TClassValue& value = c.values[i];
    // Every derived class marks its values inherited: only what holds something shows.
    const bool holds = value.script || value.icon || !value.help.empty() ||
                       value.flags != static_cast<i32>(0x80000000u) || value.state == 2;
    if (!holds) continue;
    std::printf("  value%u: script %s%s, icon %s, flags %s, help \"%s\"\n", i, value.script ? "compiled" : "none",
                value.script && !value.ownsScript ? " (inherited)" : "", value.icon ? "loaded" : "none",
                HexText(value.flags).c_str(), value.help.c_str());
    any = true;
  }
  if (!any) std::printf("  none\n");
}

// A parsed signature written back as its text: "void, Obj this".
std::string SignatureText(const TScriptParamInfo& info) {
  const CScriptTables& tables = g_ScriptVM.GetTables();
  auto typeName = [&](TScriptType type) -> std::string {
    if (ScriptTypeId(type) == 0) return "void";
    const TScriptTypeRecord* record = tables.GetType(ScriptTypeId(type));
    return record ? record->name : "?";
  };
  std::string text = typeName(info.resultType);
  if (info.resultOut) text += " OUT";
  for (u16 i = 0; i < info.paramCount && i < SCRIPT_MAX_ARGS; ++i) {
    const TScriptParamInfo::TParam& param = info.params[i];
    text += ", " + typeName(param.type);
    if (ScriptTypeIsRef(param.type)) text += "*";
    if (param.out) text += " OUT";
    text += " ";
    text += param.name;
  }
  return text;
}

bool IsEventName(const std::string& name) { return name == "ondie" || name == "onkill" || name == "onenter"; }

// The entries of a map other than the events.
void PrintMethodMap(const char* title, const TMethodMap& map) {
  std::printf("%s\n", title);
  bool any = false;
  for (const auto& [key, script] : map) {
    if (IsEventName(key.name)) continue;
    std::printf("  %s (%s) = %s\n", key.name.c_str(), SignatureText(key.info).c_str(), script.c_str());
    any = true;
  }
  if (!any) std::printf("  none\n");
}

void PrintClass(const CVXScriptClass& c) {
  std::printf("class %s\n", c.name.c_str());
  if (!c.altid.empty()) std::printf("  altid %s\n", c.altid.c_str());
  std::printf("  parent %s\n", c.parent ? c.parent->name.c_str() : "none");
  std::printf("  cpp_class %s\n", c.cppClass.c_str());
  std::printf("  depth %u\n", c.depth);
  static const char* const ENTITY_KEYS[CLASS_ENTITY_NAMES] = {"entity", "entity_spring", "entity_autumn",
                                                              "entity_winter"};
  for (u32 i = 0; i < CLASS_ENTITY_NAMES; ++i) {
    if (!c.entityNames[i].empty()) std::printf("  %s %s\n", ENTITY_KEYS[i], c.entityNames[i].c_str());
  }
  if (c.noDefCmdInherit) std::printf("  nodefcmdinherit\n");
  PrintProperties(c);
  PrintSounds(c);
  PrintValues(c);
  PrintMethodMap("methods", c.methods);
  PrintMethodMap("verifiers", c.verifiers);
  PrintMethodMap("finish scripts", c.finishScripts);
  std::printf("behaviours\n");
  for (u32 i = 0; i < c.behaviourCount && i < CLASS_MAX_BEHAVIOURS; ++i) {
    std::printf("  %s\n", c.behaviourScripts[i].c_str());
  }
  if (c.behaviourCount == 0) std::printf("  none\n");
  // The three events in their fixed order, each shown also when absent.
  std::printf("events\n");
  for (const char* event : {"ondie", "onkill", "onenter"}) {
    bool found = false;
    for (const auto& [key, script] : c.methods) {
      if (key.name != event) continue;
      std::printf("  %s (%s) = %s\n", event, SignatureText(key.info).c_str(), script.c_str());
      found = true;
    }
    if (!found) std::printf("  %s none\n", event);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int check = ToolCheckArguments(argc, argv, USAGE, {ROOT_OPTION, STRICT_OPTION}, EOptionScan::ALL_ARGUMENTS);
  if (check != TOOL_GO_ON) return check;
  std::string root;
  bool strict = false;
  std::vector<const char*> operands;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], STRICT_OPTION) == 0) {
      strict = true;
    } else if (std::strncmp(argv[i], ROOT_OPTION, std::strlen(ROOT_OPTION)) == 0) {
      root = argv[i] + std::strlen(ROOT_OPTION);
    } else {
      operands.push_back(argv[i]);
    }
  }
  if (operands.empty() || operands.size() > 2) return ToolUsageError(USAGE);
  const std::string folder = operands[0];
  if (!root.empty()) {
    std::error_code error;
    std::filesystem::current_path(root, error);
    if (error) {
      std::fprintf(stderr, "zsc: can not enter %s: %s\n", root.c_str(), error.message().c_str());
      return 1;
    }
  }
  CClassSession session;
  if (TErrorId err = session.GetError()) {
    std::fprintf(stderr, "zsc: the script machine failed to start: %s\n", err);
    return 1;
  }
  CVXSCRegistry& classes = session.Classes();
  if (TErrorId err = classes.LoadAll(folder.c_str())) {
    std::fflush(stdout);
    std::fprintf(stderr, "\nzsc: %s: %s\n", folder.c_str(), err);
    return 1;
  }
  if (strict && g_ZscLogged) {
    std::fprintf(stderr, "\nzsc: %s: the load logged problems (see above)\n", folder.c_str());
    return 1;
  }
  if (operands.size() == 1) {
    PrintTree(classes);
    return 0;
  }
  const CVXScriptClass* wanted = classes.FindClass(operands[1]);
  if (!wanted) {
    std::fprintf(stderr, "zsc: %s has no class %s\n", folder.c_str(), operands[1]);
    return 1;
  }
  PrintClass(*wanted);
  return 0;
}
