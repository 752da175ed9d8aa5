/*
 * Turns the "ai.ini" files of the shared AI folder and of the profile folders into script
 * constants, variable values per difficulty and compiled scripts. Registration comes first: it
 * gathers the declared names into sorted sets, numbers them and publishes them in the VM's
 * constant table. LoadAIVars later fills an AI's Vars in that same order, so the number a script
 * holds for a variable is its position in g_VarNames. Compilation walks the profile list that
 * registration built. Faults from checking and compiling pass through one reporter, which keeps
 * them in a list and logs them.
 */
#include "game/ai/AIConfig.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/script/CScriptCompiler.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptSystem.h"
#include "game/ai/AIProfiles.h"
#include "game/ai/AIRunners.h"
#include "game/ai/CExecutionAI.h"
#include "game/ai/CVXAI.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"

#include "zovm/base/SyncGuard.h"

// Zero also means "not registered yet": GetAIConstName and GetAIVarName test their base for it
// before they look at the name lists.
i32 g_AIConstBase = 0;
i32 g_AIVarBase = 0;
i32 g_AIVarCount = 0;

namespace {

// The keys of these three sections share one number space, so a name declared in two of them gets
// a single value.
constexpr const char* CONST_SECTIONS[] = {"SquadStates", "GAIKAStrat", "EconomyScripts"};
constexpr const char* VAR_SECTIONS[] = {"Vars.All", "Vars.Easy", "Vars.Normal", "Vars.Hard"};
constexpr const char* SCRIPTS_SECTION = "Scripts";
constexpr const char* UNKNOWN_NAME = "?!?";
constexpr size_t MAX_PROFILE_NAME = 63;

struct TFixedConstant {
  const char* name;
  i32 value;
};
// Several values are bits meant to be combined: AI_FRIENDLY is AI_OWN | AI_ALLY, 1 + 2 = 3. The
// AI_COMING group and the AI_OWN group both start at 1, so flags of the two must not be mixed in
// one mask.
constexpr TFixedConstant FIXED_CONSTANTS[] = {
    {"AI_NONE", 0},     {"AI_ALL", 65535},   {"AI_COMING", 1},  {"AI_LEAVING", 2},   {"AI_STAYING", 4},
    {"AI_OWN", 1},      {"AI_ALLY", 2},      {"AI_ENEMY", 4},   {"AI_FRIENDLY", 3},  {"SF_NOAI", 1},
    {"SF_ADVCHOOSER", 2}, {"SF_PEACEFUL", 4}, {"GS_NONE", 0},   {"ES_NONE", 0},      {"SF_WANTDRUIDS", 16},
};

// The names while the bindings register; emptied afterwards.
TAINames g_ScanNames;
// What stays: the constant names by value (0 "SS_IDLE") and the variable names.
std::vector<std::string> g_ConstNames;
// A name's position here is both the constant's value in scripts and the index of its value in an
// AI's Vars.
std::vector<std::string> g_VarNames;
std::vector<TAIFault> g_Faults;
// Holds upper-case profile names; the shared folder is entered as the empty text.
std::set<std::string> g_DamagedProfiles;
// Paths enter on a failed load and stay for the rest of the run.
std::set<std::string> g_FailedScripts;

// Gives FileReadAll's buffer back to the pool it came from; the default delete of unique_ptr would
// not match that allocation.
struct TPoolText {
  void operator()(char* text) const { GetDefaultPtrPool()->Free(text); }
};

void Report(const std::string& file, u32 line, const std::string& message) {
  // Kept before the log is asked, so GetAIFaults is complete even with logging switched off.
  g_Faults.push_back({file, line, message});
  CLog& log = GetLog();
  if (!log.enabled) return;
  if (line) {
    log.PrintLine("%s(%u): %s", file.c_str(), static_cast<unsigned>(line), message.c_str());
  } else {
    log.PrintLine("%s: %s", file.c_str(), message.c_str());
  }
}

bool IsConstSection(const char* name) {
  for (const char* s : CONST_SECTIONS) {
    if (std::strcmp(s, name) == 0) return true;
  }
  return false;
}
bool IsVarSection(const char* name) {
  for (const char* s : VAR_SECTIONS) {
    if (std::strcmp(s, name) == 0) return true;
  }
  return false;
}

// Strips "\r" too, so files with Windows line ends read like others. "\n" is not in the set
// because the caller has split the lines already.
std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

bool IsPrintable(const std::string& text) {
  // Accepts the codes 32 to 126. Bytes above 127 fail whether char is signed or not: as negative
  // values they miss the lower bound, otherwise the upper one. An empty text passes, so both
  // callers test for it themselves.
  return std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' - 1 && c < 127; });
}

// Reads a whole file; false when it cannot be read.
bool ReadText(const std::string& path, std::string& text) {
  u32 size = 0;
  std::unique_ptr<char, TPoolText> bytes(FileReadAll(path.c_str(), nullptr, &size));
  if (!bytes) return false;
  // Copies by size and not up to a terminator, so a NUL byte in the file survives for
  // CheckAIIniText to find.
  text.assign(bytes.get(), size);
  return true;
}

// Checks one "ai.ini" and reports its faults; answers whether it had any.
bool CheckAndReport(const std::string& path, const std::string& text) {
  // A list of its own keeps the answer about this one text, whatever g_Faults holds already.
  std::vector<TAIFault> faults;
  CheckAIIniText(path.c_str(), text.c_str(), static_cast<u32>(text.size()), &g_ScriptVM, faults);
  for (const TAIFault& f : faults) Report(f.file, f.line, f.message);
  return !faults.empty();
}

// The value of a key when it reads as a whole integer.
bool ReadVar(const CHashIni& ini, const std::string& section, const std::string& key, i32& out) {
  const char* value = ini.GetString(section.c_str(), key.c_str());
  if (!value) return false;
  i32 parsed = 0;
  // ParseInt answers true on failure. out is written only after a good parse, so a caller can try
  // the next section with the same variable.
  if (CHashIni::ParseInt(value, parsed)) return false;
  out = parsed;
  return true;
}

const char* DifficultySection(u16 difficulty) {
  switch (difficulty) {
    case AI_DIFFICULTY_EASY:
      return "Vars.Easy";
    case AI_DIFFICULTY_NORMAL:
      return "Vars.Normal";
    case AI_DIFFICULTY_HARD:
      return "Vars.Hard";
    default:
      return nullptr;
  }
}

struct TOrderScript {
  const char* path;
  const char* signature;
};
// These are compiled last, with signatures fixed here and not read from an "ai.ini".
constexpr TOrderScript ORDER_SCRIPTS[] = {
    {"data/ai/AIOSendSquad.vs", "void, SquadList l, GAIKA g"},
    {"data/ai/AIOTrain.vs", "void, int nSetIdx, str UnitType, int nCount"},
    {"data/ai/AIOUpgradeSet.vs", "void, int nSetIdx"},
    {"data/ai/AIOSupplySet.vs", "void, int nSetSrc, int nSetDst"},
    {"data/ai/AIOSupplySquad.vs", "void, int nSetSrc, int nSquad"},
};

}  // namespace

std::string AIFolderOf(const std::string& profile) {
  return profile.empty() ? std::string(AI_FOLDER) : std::string(AI_FOLDER) + profile + "/";
}

// Hands out the live list and no copy: a later Report or ClearAIFaults can invalidate iterators
// into it.
const std::vector<TAIFault>& GetAIFaults() { return g_Faults; }
void ClearAIFaults() { g_Faults.clear(); }
void ReportAIFault(const std::string& file, u32 line, const std::string& message) { Report(file, line, message); }

void CollectAIIniNames(const CHashIni& ini, TAINames& names) {
  for (const TIniSection* s = ini.GetFirstSection(); s; s = CHashIni::GetNext(s)) {
    const char* section = CHashIni::GetSectionName(s);
    std::set<std::string>* into = IsConstSection(section) ? &names.constants
                                  : IsVarSection(section) ? &names.vars
                                                          : nullptr;
    if (!into) continue;
    for (const TIniKey* k = CHashIni::GetSectionKeys(s); k; k = CHashIni::GetNext(k)) {
      const char* name = CHashIni::GetKeyName(k);
      // Names a script could not use are dropped without a word here; CheckAIIniText applies the
      // same two tests and reports them. The set absorbs names repeated across sections and files.
      if (name && *name && IsValidScriptIdentifier(name) && std::strlen(name) < SCRIPT_NAME_SIZE) into->insert(name);
    }
  }
}

// Works on the raw text with a small state, the current section and whether one is open, because
// faults need line numbers. A faulty line is noted and the loop goes on, so one pass finds the
// faults of the whole text.
void CheckAIIniText(const char* path, const char* text, u32 size, const CScriptVM* vm, std::vector<TAIFault>& out) {
  const std::string file = path ? path : "";
  std::string section;
  bool inSection = false;
  u32 lineNo = 0;
  u32 at = 0;
  while (at < size) {
    u32 end = at;
    while (end < size && text[end] != '\n') ++end;
    // Counted before blank lines and comments are skipped, so the number matches what an editor
    // shows.
    ++lineNo;
    const std::string line = Trim(std::string(text + at, end - at));
    at = end + 1;
    if (line.empty() || line[0] == ';') continue;
    // Later checks go through c_str() and would stop at the NUL, judging only the front part of
    // the line.
    if (line.find('\0') != std::string::npos) {
      out.push_back({file, lineNo, "a NUL byte in the line"});
      continue;
    }
    if (line[0] == '[') {
      const size_t close = line.find(']');
      if (close == std::string::npos) {
        out.push_back({file, lineNo, "a section name without its closing ']'"});
        // Closes the section, so the keys below a broken header are reported too and not checked
        // by the rules of the section before it.
        inSection = false;
        continue;
      }
      // For "[Vars.All]" close is 9, so eight characters from position 1 are taken. Text behind
      // the bracket is ignored.
      section = Trim(line.substr(1, close - 1));
      inSection = true;
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos) {
      out.push_back({file, lineNo, "neither a section, a key=value line nor a comment"});
      continue;
    }
    const std::string key = Trim(line.substr(0, eq));
    std::string value = Trim(line.substr(eq + 1));
    // "5 ; note" becomes "5". The cut applies to signatures as well, so a value cannot contain a
    // ";".
    if (const size_t comment = value.find(';'); comment != std::string::npos) value = Trim(value.substr(0, comment));
    if (!inSection) {
      out.push_back({file, lineNo, "the key '" + key + "' stands before any section"});
      continue;
    }
    if (key.empty()) {
      out.push_back({file, lineNo, "a value without a key name"});
      continue;
    }
    if (IsConstSection(section.c_str()) || IsVarSection(section.c_str())) {
      if (!IsValidScriptIdentifier(key.c_str()) || key.size() >= SCRIPT_NAME_SIZE) {
        out.push_back({file, lineNo, "'" + key + "' is no name a script can use"});
        continue;
      }
    }
    if (IsVarSection(section.c_str())) {
      i32 parsed = 0;
      if (value.empty() || CHashIni::ParseInt(value.c_str(), parsed)) {
        out.push_back({file, lineNo, "the value of '" + key + "' is not an integer: '" + value + "'"});
      }
    } else if (section == SCRIPTS_SECTION) {
      if (!IsSafeAIScriptName(key)) {
        out.push_back({file, lineNo, "the script '" + key + "' leaves its folder"});
        continue;
      }
      TScriptParamInfo info;
      // ParseSignature answers true on success, the reverse of ParseInt above. Without a vm the
      // signature goes unchecked.
      if (vm && !vm->GetTables().ParseSignature(value.c_str(), info)) {
        out.push_back({file, lineNo, "the signature of '" + key + "' does not parse: '" + value + "'"});
      }
    }
  }
}

bool IsSafeAIProfileName(const std::string& name) {
  // The empty name is refused although it stands for the shared folder elsewhere; callers handle
  // that folder apart.
  if (name.empty() || name.size() > MAX_PROFILE_NAME || name == "." || name == "..") return false;
  if (!IsPrintable(name)) return false;
  return name.find_first_of("/\\:") == std::string::npos;
}

bool IsSafeAIScriptName(const std::string& name) {
  if (name.empty() || name.size() > 200 || !IsPrintable(name)) return false;
  if (name[0] == '/' || name.find_first_of("\\:") != std::string::npos) return false;
  size_t start = 0;
  // The "<=" lets a trailing slash fail: for "a/" the second round starts at 2, the size, and
  // finds an empty part.
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    const std::string part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

std::string ResolveAIProfile(const std::string& aiscript) {
  if (aiscript.empty() || !IsSafeAIProfileName(aiscript)) return {};
  // The comparison is exact and g_AIProfiles holds capitals, so "gaul" does not match a profile
  // "GAUL" and falls back to the shared folder.
  return std::find(g_AIProfiles.begin(), g_AIProfiles.end(), aiscript) != g_AIProfiles.end() ? aiscript
                                                                                               : std::string();
}

bool IsAIProfileDamaged(const std::string& profile) { return g_DamagedProfiles.count(profile) != 0; }

void ScanAIIniNames(const char* path) {
  CHashIni ini(8, 64);
  if (ini.Load(path)) return;
  CollectAIIniNames(ini, g_ScanNames);
}

void ScanAIProfileIni(const std::string& profile) {
  std::string upper = profile;
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  // The list takes the capitals, while the path below keeps the folder's spelling as it was found.
  if (!profile.empty()) g_AIProfiles.push_back(upper);
  const std::string path = AIFolderOf(profile) + AI_INI_NAME;
  std::string text;
  if (ReadText(path, text) && CheckAndReport(path, text)) g_DamagedProfiles.insert(upper);
  // Runs for a damaged file as well, so the names that can be read still get their numbers.
  ScanAIIniNames(path.c_str());
}

// The order matters: all names must be known before the first is numbered, and each base is read
// from the table size just before its block is registered.
i32 RegisterAIRunBindings(CScriptVM& vm) {
  for (const TFixedConstant& c : FIXED_CONSTANTS) (void)vm.RegisterConstant(c.name, c.value);
  g_AIProfiles.clear();
  g_DamagedProfiles.clear();
  g_ScanNames = {};
  ScanAIProfileIni({});
  for (const std::string& folder : ListAIProfileFolders()) {
    if (IsSafeAIProfileName(folder)) ScanAIProfileIni(folder);
  }
  // Sorting makes the order independent of how the folders were listed. Names differing only in
  // case are equal after capitalizing, and unique needs them side by side.
  std::sort(g_AIProfiles.begin(), g_AIProfiles.end());
  g_AIProfiles.erase(std::unique(g_AIProfiles.begin(), g_AIProfiles.end()), g_AIProfiles.end());
  g_AIConstBase = static_cast<i32>(vm.GetTables().constants.size());
  g_ConstNames.assign(1, "SS_IDLE");
  (void)vm.RegisterConstant("SS_IDLE", 0);
  i32 value = 1;
  // The set iterates in sorted order: with "ES_A" and "GS_B" declared, they get 1 and 2 after
  // "SS_IDLE". Adding a name shifts the value of those sorted behind it.
  for (const std::string& name : g_ScanNames.constants) {
    (void)vm.RegisterConstant(name.c_str(), value++);
    g_ConstNames.push_back(name);
  }
  g_AIVarCount = static_cast<i32>(g_ScanNames.vars.size());
  g_AIVarBase = static_cast<i32>(vm.GetTables().constants.size());
  g_VarNames.assign(g_ScanNames.vars.begin(), g_ScanNames.vars.end());
  // Variables count from 0 again, since their values are indexes into Vars.
  value = 0;
  for (const std::string& name : g_VarNames) (void)vm.RegisterConstant(name.c_str(), value++);
  g_ScanNames = {};
  RegisterAIRunnerFunctions(vm);
  return 1;
}

std::string GetAIConstName(u16 v) {
  if (g_AIConstBase == 0 || v >= g_ConstNames.size()) return UNKNOWN_NAME;
  return g_ConstNames[v];
}

std::string GetAIVarName(u16 i) {
  if (g_AIVarBase == 0 || i >= g_VarNames.size()) return UNKNOWN_NAME;
  return g_VarNames[i];
}

// Constants are searched first, so they win over a variable of the same name. For a variable the
// answer is its index, not its current content.
i32 FindAIConstValue(const char* name) {
  for (size_t v = 0; v < g_ConstNames.size(); ++v) {
    if (g_ConstNames[v] == name) return static_cast<i32>(v);
  }
  for (size_t i = 0; i < g_VarNames.size(); ++i) {
    if (g_VarNames[i] == name) return static_cast<i32>(i);
  }
  return -1;
}

std::vector<std::string> GetAIVarNames() { return g_VarNames; }

std::vector<i32> ReadAIVarValues(const CHashIni& shared, const CHashIni* profile, u16 difficulty,
                                 const std::vector<std::string>& varNames) {
  std::vector<i32> values(varNames.size(), 0);
  const char* section = DifficultySection(difficulty);
  if (!section) return values;
  for (size_t i = 0; i < varNames.size(); ++i) {
    const std::string& name = varNames[i];
    i32 v = 0;
    // The first success ends the chain, so the profile's "Vars.All" beats the shared difficulty
    // section: 5 in the former and 7 in the latter gives 5.
    if ((profile && (ReadVar(*profile, section, name, v) || ReadVar(*profile, "Vars.All", name, v))) ||
        ReadVar(shared, section, name, v) || ReadVar(shared, "Vars.All", name, v)) {
      values[i] = v;
    }
  }
  return values;
}

void LoadAIVars(i32 player) {
  if (g_AIVarCount == 0 || player < 0 || player >= AI_PLAYER_COUNT) return;
  CVXAI* ai = GetPlayerAI(player);
  if (!ai) return;
  const std::string path = std::string(AI_FOLDER) + AI_INI_NAME;
  CHashIni shared(8, 64);
  (void)shared.Load(path.c_str());
  std::unique_ptr<CHashIni> profile;
  const std::string name = ResolveAIProfile(ai->Profile);
  if (!name.empty()) {
    profile = std::make_unique<CHashIni>(8, 64);
    (void)profile->Load((AIFolderOf(name) + AI_INI_NAME).c_str());
  }
  // An unknown difficulty leaves Vars as they are; ReadAIVarValues would have answered zeros.
  if (!DifficultySection(ai->Difficulty)) return;
  ai->Vars = ReadAIVarValues(shared, profile.get(), ai->Difficulty, g_VarNames);
}

bool AIScriptFailed(const std::string& path) { return g_FailedScripts.count(path) != 0; }

bool CompileAIScript(const char* path, const char* signature) {
  if (!g_ScriptRegistry) return false;
  // A script listed twice is compiled once, and the signature of the first listing stays.
  if (g_ScriptRegistry->Find(path)) return true;
  const TErrorId err = g_ScriptRegistry->LoadFile(path, path, signature, false);
  if (!err) return true;
  g_FailedScripts.insert(path);
  // The compiler's message starts with "(line, column): ".
  const CScriptCompiler* compiler = CScriptCompiler::From(g_ScriptVM);
  u32 line = 0;
  std::string message = err;
  // Without the file there was nothing to compile, and the compiler's message could belong to
  // another script; the loader's own error is kept then.
  if (compiler && FileExists(path)) {
    const char* text = compiler->GetMessage();
    unsigned long l = 0;
    unsigned long c = 0;
    if (text && std::sscanf(text, "(%lu, %lu)", &l, &c) == 2) line = static_cast<u32>(l);
    message = compiler->GetMessageText();
  }
  Report(path, line, std::string("Error compiling ") + path + ": " + message);
  return false;
}

u32 LoadAIIni(const std::string& profile) {
  const std::string folder = AIFolderOf(profile);
  CHashIni ini(8, 64);
  // Load answers true on failure; a folder without a readable "ai.ini" counts as no failed script.
  if (ini.Load((folder + AI_INI_NAME).c_str())) return 0;
  u32 failed = 0;
  for (const TIniKey* k = ini.GetFirstKey(SCRIPTS_SECTION); k; k = CHashIni::GetNext(k)) {
    const std::string name = CHashIni::GetKeyName(k);
    if (name.empty()) continue;
    if (!IsSafeAIScriptName(name)) {
      Report(folder + AI_INI_NAME, 0, "the script '" + name + "' leaves its folder; not compiled");
      ++failed;
      continue;
    }
    if (!CompileAIScript((folder + name).c_str(), CHashIni::GetKeyValue(k))) ++failed;
  }
  return failed;
}

u32 CompileAIScripts() {
  u32 failed = LoadAIIni({});
  // Relies on g_AIProfiles, so the bindings have to be registered before this runs.
  for (const std::string& profile : g_AIProfiles) failed += LoadAIIni(profile);
  for (const TOrderScript& s : ORDER_SCRIPTS) {
    if (!CompileAIScript(s.path, s.signature)) ++failed;
  }
  return failed;
}
