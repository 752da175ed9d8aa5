/*
 * Starts the game's modules on the mounted packs without running a game, then walks the AI's
 * configuration, scripts and counter-unit table. The AI code reports into one global fault list,
 * which is copied and cleared between stages, so that each fault lands once in the local list.
 * That local list alone decides the last line printed and the status after start-up. The profile
 * checks borrow player slot 0, because script paths are looked up by player and not by profile
 * name.
 */
#include "tools/zai/ZaiCheck.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/render/CVXVisibleObj.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptSystem.h"
#include "game/ai/AIConfig.h"
#include "game/ai/AIHooks.h"
#include "game/ai/AIProfiles.h"
#include "game/ai/CVXAI.h"
#include "game/ai/CounterUnits.h"
#include "game/shell/GameModules.h"
#include "game/shell/MountPacks.h"
#include "tools/common/ToolFileSystem.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"

namespace {

constexpr const char* DIFFICULTY_NAMES[] = {"Easy", "Normal", "Hard"};

void PrintFault(const TAIFault& f) {
  if (f.line) {
    std::printf("%s:%u: %s\n", f.file.c_str(), static_cast<unsigned>(f.line), f.message.c_str());
  } else {
    std::printf("%s: %s\n", f.file.c_str(), f.message.c_str());
  }
}

// Whether a compiled script's parameters are those of the signature text.
bool SameParameters(const TScriptParamInfo& have, const TScriptParamInfo& want) {
  // The counts are compared before the loop, so one index is good for both parameter lists.
  if (have.resultType != want.resultType || have.resultOut != want.resultOut || have.paramCount != want.paramCount) {
    return false;
  }
  for (u16 i = 0; i < have.paramCount; ++i) {
    if (have.params[i].type != want.params[i].type || have.params[i].out != want.params[i].out) return false;
  }
  return true;
}

// The player slot a profile is checked with: player 0 plays it.
class CProfilePlayer {
 public:
  // The slot is given the address of the member ai, so the object must stay in place while it is
  // registered; that is why it cannot be copied and why the destructor clears the slot.
  explicit CProfilePlayer(const std::string& profile) {
    ai.Profile = profile;
    SetPlayerAI(0, &ai);
  }
  ~CProfilePlayer() { SetPlayerAI(0, nullptr); }
  CProfilePlayer(const CProfilePlayer&) = delete;
  CProfilePlayer& operator=(const CProfilePlayer&) = delete;

 private:
  CVXAI ai;
};

// The scripts a player of the profile runs: "Main.vs" and the hooks, each
// compiled and with its signature.
void CheckProfileScripts(const std::string& profile, std::vector<TAIFault>& faults) {
  // Must stay alive through the whole function: each GetAIScriptPath(0, ...) below depends on the
  // AI in slot 0. The caller makes sure that g_ScriptRegistry is not null.
  CProfilePlayer player(profile);
  const std::string label = profile.empty() ? std::string("(shared)") : profile;
  const std::string main = GetAIScriptPath(0, "Main.vs");
  if (!g_ScriptRegistry->Find(main.c_str())) {
    faults.push_back({main, 0, "no compiled main script: a computer player of " + label + " stays passive"});
  }
  for (const TAIHookScript& hook : AI_HOOK_SCRIPTS) {
    const std::string path = GetAIScriptPath(0, hook.name);
    const TScriptParamInfo* have = g_ScriptRegistry->GetSignatureInfo(path.c_str());
    // A hook without a compiled script is only listed, not counted as a fault, unlike a missing
    // "Main.vs".
    if (!have) {
      std::printf("  %-22s %s: default answer\n", hook.name, label.c_str());
      continue;
    }
    TScriptParamInfo want;
    // A signature text that cannot be parsed is reported in the same way as one that differs from
    // the script.
    if (!g_ScriptVM.GetTables().ParseSignature(hook.signature, want) || !SameParameters(*have, want)) {
      faults.push_back({path, 1, std::string("the hook's signature is not \"") + hook.signature + "\""});
    }
  }
}

void PrintVariables(const std::string& profile) {
  const std::vector<std::string> names = GetAIVarNames();
  CHashIni shared(8, 64);
  (void)shared.Load((std::string(AI_FOLDER) + AI_INI_NAME).c_str());
  // Stays null for the empty profile, which stands for the shared folder; ReadAIVarValues then
  // gets the shared values alone.
  std::unique_ptr<CHashIni> own;
  if (!profile.empty()) {
    own = std::make_unique<CHashIni>(8, 64);
    (void)own->Load((AIFolderOf(profile) + AI_INI_NAME).c_str());
  }
  std::printf("variables of %s (%s / %s / %s):\n", profile.empty() ? "the shared folder" : profile.c_str(),
              DIFFICULTY_NAMES[0], DIFFICULTY_NAMES[1], DIFFICULTY_NAMES[2]);
  // One row per difficulty, each in the order of names: values[2][i] is the Hard value of
  // names[i]. The printing below needs exactly these three rows.
  std::vector<std::vector<i32>> values;
  for (u16 d = AI_DIFFICULTY_EASY; d <= AI_DIFFICULTY_HARD; ++d) {
    values.push_back(ReadAIVarValues(shared, own.get(), d, names));
  }
  for (size_t i = 0; i < names.size(); ++i) {
    std::printf("  %-24s %d / %d / %d\n", names[i].c_str(), values[0][i], values[1][i], values[2][i]);
  }
}

}  // namespace

int ZaiCheck() {
  GetLog().enabled = 0;
  CToolFileSystem files;
  if (TErrorId err = files.GetError()) {
    std::fprintf(stderr, "zai: %s\n", err);
    return 1;
  }
  CVXRootFileSystem root;
  if (TErrorId err = root.MountPacks("", "")) {
    std::fprintf(stderr, "zai: Packs/: %s\n", err);
    return 1;
  }
  HandleTableReset();
  ClearAIFaults();
  auto seams = std::make_unique<CVXVisibleSeams>();
  if (TErrorId err = InitGameModules("")) std::fprintf(stderr, "zai: the game's modules: %s\n", err);
  // Copied before the list is cleared, so the start-up faults are kept apart from those the script
  // compiler adds later.
  std::vector<TAIFault> faults = GetAIFaults();
  ClearAIFaults();

  std::printf("profiles:");
  for (const std::string& p : g_AIProfiles) std::printf(" %s", p.c_str());
  std::printf("\nconstants:\n");
  // The constants are numbered from 0 without a known count; the name "?!?" marks the first number
  // past the end.
  for (u16 v = 0;; ++v) {
    const std::string name = GetAIConstName(v);
    if (name == "?!?") break;
    std::printf("  %-24s %u\n", name.c_str(), static_cast<unsigned>(v));
  }
  PrintVariables({});
  for (const std::string& p : g_AIProfiles) PrintVariables(p);

  // Taken before compiling, because the number of compiled scripts is the growth of the registry:
  // 40 entries before and 65 after give 25.
  const u32 entries = g_ScriptRegistry ? g_ScriptRegistry->GetEntryCount() : 0;
  // Without a registry nothing can be compiled, and the summary reads 0 compiled, 1 failed.
  const u32 failed = g_ScriptRegistry ? CompileAIScripts() : 1;
  for (const TAIFault& f : GetAIFaults()) faults.push_back(f);
  const u32 compiled = g_ScriptRegistry ? g_ScriptRegistry->GetEntryCount() - entries : 0;
  std::printf("scripts: %u compiled, %u failed\nhooks:\n", static_cast<unsigned>(compiled),
              static_cast<unsigned>(failed));
  if (g_ScriptRegistry) {
    // The empty name checks the shared folder first, then each profile follows.
    CheckProfileScripts({}, faults);
    for (const std::string& p : g_AIProfiles) CheckProfileScripts(p, faults);
  }
  // The counter-unit table, read as a game's AI reads it.
  ClearAIFaults();
  ResetCounterUnits();
  const bool counters = LoadCounterUnits();
  // The list was cleared just before the load, so this adds the table's own faults and does not
  // repeat those of the scripts.
  for (const TAIFault& f : GetAIFaults()) faults.push_back(f);
  std::printf("counter units: %d classes%s\n", counters ? GetCounterTable().count : 0, counters ? "" : ", not loaded");
  seams.reset();
  (void)ShutdownGameModules();
  HandleTableReset();
  root.Unmount();
  // The faults are held in a local copy, so they can still be printed after the modules and packs
  // are gone.
  for (const TAIFault& f : faults) PrintFault(f);
  std::printf("%s\n", faults.empty() ? "ok" : "faults found");
  return faults.empty() ? 0 : 1;
}
