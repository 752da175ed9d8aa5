// Feeds arbitrary bytes to the AI configuration as "data/ai/ai.ini" and, after
// the first byte 0xFF, as the "ai.ini" of the profile "P"; the first byte
// picks the computer player's difficulty. The AI's registrar scans both
// (profiles, constant and variable names, the line check), then an AI of that
// profile loads its variables. Every name registered is a script name, in
// sorted order; the AI gets one value per variable.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/core/CHandleObject.h"
#include "engine/script/CScriptCompiler.h"
#include "engine/script/CScriptVM.h"
#include "fuzz/zovm/file/FuzzMemoryFiles.h"
#include "game/ai/AIConfig.h"
#include "game/ai/AIProfiles.h"
#include "game/ai/AIScriptTypes.h"
#include "game/ai/CVXAI.h"
#include "game/modes/TVXGameSettings.h"
#include "zovm/file/CLog.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

bool WriteFolder(const char* parent, const char* name) {
  const TErrorId err = FileMakeDir(parent, name);
  return !err || err == ERR_ALREADYEXISTS;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 18)) return 0;
  GetLog().enabled = 0;
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t cut = input.find('\xFF');
  const std::string shared = input.substr(0, cut);
  const std::string profile = cut == std::string::npos ? std::string() : input.substr(cut + 1);

  const CFuzzInputMemoryFiles files;
  Check(files.Ready());
  Check(WriteFolder("", "data") && WriteFolder("data", "ai"));
  Check(FuzzWriteMemoryFile("data/ai/ai.ini", shared.data(), shared.size()));
  if (cut != std::string::npos) {
    Check(WriteFolder("data/ai", "P"));
    Check(FuzzWriteMemoryFile("data/ai/P/ai.ini", profile.data(), profile.size()));
  }

  HandleTableReset();
  ClearAIFaults();
  g_ScriptVM.SetCompilerFactory(&CreateScriptCompiler);
  const TScriptRegistrar registrars[] = {&RegisterAIBindings};
  if (g_ScriptVM.Init(registrars, 1, nullptr)) {
    g_ScriptVM.Shutdown();
    return 0;
  }
  for (const TAIFault& f : GetAIFaults()) Check(f.line >= 1 && f.line <= size);
  Check(g_AIConstBase > 0);
  Check(GetAIConstName(0) == "SS_IDLE");
  std::string last;
  for (u16 v = 1;; ++v) {
    const std::string name = GetAIConstName(v);
    if (name == "?!?") break;
    Check(IsValidScriptIdentifier(name.c_str()) && name > last);
    last = name;
  }
  const std::vector<std::string> names = GetAIVarNames();
  Check(static_cast<i32>(names.size()) == g_AIVarCount);

  g_GameSettings = std::make_unique<TVXBasicGameSettings>();
  g_GameSettings->playerdata[0].aiscript = "P";
  g_GameSettings->playerdata[0].difficulty = data[0] % 5;
  {
    CVXAI ai(nullptr, 0, 4);
    SetPlayerAI(0, &ai);
    LoadAIVars(0);
    Check(ai.Vars.size() == names.size());
    Check(ai.Difficulty >= 1 && ai.Difficulty <= 3);
    SetPlayerAI(0, nullptr);
  }
  g_GameSettings.reset();
  g_AIProfiles.clear();
  g_ScriptVM.Shutdown();
  HandleTableReset();
  return 0;
}
