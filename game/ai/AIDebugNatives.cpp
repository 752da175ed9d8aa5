#include "game/ai/AIDebugNatives.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "engine/core/CHandleObject.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptValues.h"
#include "engine/world/CVXScriptClass.h"
#include "game/ai/AIConfig.h"
#include "game/ai/AIHooks.h"
#include "game/ai/AIScriptTypes.h"
#include "game/ai/CVXAI.h"
#include "game/ai/CVXGlobalAI.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXSettlement.h"
#include "game/objects/NativeKit.h"
#include "game/queries/ObjectScriptTypes.h"
#include "game/services/CVXNotifications.h"
#include "game/services/ViewNatives.h"

#include "zovm/base/SyncGuard.h"

namespace {

constexpr i32 DEBUG_LOCAL_NONE = 15;
constexpr const char* DEBUG_MASK_PREFIX = "AIMV_";

void ConsoleLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ConsoleLine(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  g_NotificationParts->PrintConsole(text);
}

void PushText(TScriptStack& s, const std::string& text) {
  s.PushStr(ScriptStrNewN(text.data(), static_cast<u32>(text.size())));
}

// The AI of a 1-based player id; null outside 1..16 and for a player without one.
CVXAI* AIOfId(i32 id) { return id >= 1 && id <= AI_PLAYER_COUNT ? GetPlayerAI(id - 1) : nullptr; }

const TVXGAIKA* GAIKAOf(i32 id) {
  if (!g_GlobalAI || id < 0 || static_cast<u32>(id) >= g_GlobalAI->GetGAIKACount()) return nullptr;
  return &g_GlobalAI->GetGAIKA(static_cast<u16>(id));
}

std::string StateName(i32 v) { return v < 1 ? "SS_IDLE" : GetAIConstName(static_cast<u16>(v)); }
std::string StratName(i32 v) { return v < 1 ? "GS_NONE" : GetAIConstName(static_cast<u16>(v)); }

void DumpGAIKA(i32 id) {
  const TVXGAIKA* g = GAIKAOf(id);
  if (!g) return;
  const char* type = "<empty>";
  if (g->settlement >= 0) {
    const CVXSettlement* settlement = CVXSettlement::FromId(g->settlement);
    type = settlement && !settlement->classOfFirstBuilding.empty() ? settlement->classOfFirstBuilding.c_str()
                                                                    : "<unknown settlement type>";
  }
  ConsoleLine("%s GAIKA %d at (%d,%d): squads: %d", type, static_cast<int>(id), static_cast<int>(g->ptm.x),
              static_cast<int>(g->ptm.y), g->squads ? static_cast<int>(g->squads->size()) : 0);
  for (i32 player = 1; player <= AI_PLAYER_COUNT; ++player) {
    CVXAI* ai = AIOfId(player);
    const u16 strat = ai ? ai->GetGAIKAStrategy(static_cast<u16>(id)) : 0;
    if (strat != 0) ConsoleLine("  Player %d: %s", static_cast<int>(player), GetAIConstName(strat).c_str());
  }
}

i32 Breakpoint(TScriptStack&, const void*) { return SCRIPT_CONTINUE; }

i32 SquadStateText(TScriptStack& s, const void*) {
  PushText(s, StateName(s.Pop<i32>()));
  return SCRIPT_CONTINUE;
}

i32 StrategyText(TScriptStack& s, const void*) {
  PushText(s, StratName(s.Pop<i32>()));
  return SCRIPT_CONTINUE;
}

i32 LsaText(TScriptStack& s, const void*) {
  const i32 lsa = s.Pop<i32>();
  const bool water = g_GlobalAI && lsa >= 0 && static_cast<u32>(lsa) < g_GlobalAI->GetLSACount() &&
                     g_GlobalAI->LSAs[static_cast<size_t>(lsa)].type == LSA_WATER;
  PushText(s, water ? "water" : "ground");
  return SCRIPT_CONTINUE;
}

void PrintVars(i32 id, const std::string& prefix) {
  CVXAI* ai = AIOfId(id);
  if (!ai) {
    ConsoleLine("No AI for player %d", static_cast<int>(id));
    return;
  }
  ConsoleLine("AIVars for player %d (%s*):", static_cast<int>(id), prefix.c_str());
  for (size_t i = 0; i < ai->Vars.size(); ++i) {
    const std::string name = GetAIVarName(static_cast<u16>(i));
    if (name.rfind(prefix, 0) != 0) continue;
    const i32 value = ai->Vars[i];
    if (value == 0 || name.rfind(DEBUG_MASK_PREFIX, 0) != 0) {
      ConsoleLine("  %s = %d", name.c_str(), static_cast<int>(value));
      continue;
    }
    std::string bits;
    for (u32 b = 0; b < 32; ++b) {
      if ((static_cast<u32>(value) >> b & 1) == 0) continue;
      bits += (bits.empty() ? "" : ", ") + std::to_string(b);
    }
    ConsoleLine("  %s = %04X (%s)", name.c_str(), static_cast<unsigned>(value), bits.c_str());
  }
}

i32 VarsAll(TScriptStack& s, const void*) {
  PrintVars(s.Pop<i32>(), "");
  return SCRIPT_CONTINUE;
}

i32 VarsWithPrefix(TScriptStack& s, const void*) {
  const std::string prefix = NativePopText(s);
  PrintVars(s.Pop<i32>(), prefix);
  return SCRIPT_CONTINUE;
}

i32 DebugAI(TScriptStack& s, const void*) {
  const i32 id = s.Pop<i32>();
  if (const CVXAI* ai = AIOfId(id)) {
    ConsoleLine("Player %d AI: \"%s\", difficulty: %d", static_cast<int>(id), ai->Profile.c_str(),
                static_cast<int>(ai->Difficulty));
  } else {
    ConsoleLine("No AI for player %d", static_cast<int>(id));
  }
  return SCRIPT_CONTINUE;
}

i32 ProposedStrategy(TScriptStack& s, const void*) {
  const i32 id = s.Pop<i32>();
  const i32 gaika = s.Pop<i32>();
  if (id < 1 || id > AI_PLAYER_COUNT || !GAIKAOf(gaika)) return SCRIPT_CONTINUE;
  const u16 strat = RunGetGAIKAStratHook(static_cast<u16>(gaika), id - 1);
  ConsoleLine("GetGAIKAStrat for GAIKA %d is %s", static_cast<int>(gaika), StratName(strat).c_str());
  return SCRIPT_CONTINUE;
}

i32 DumpGAIKAFunc(TScriptStack& s, const void*) {
  DumpGAIKA(s.Pop<i32>());
  return SCRIPT_CONTINUE;
}

i32 ViewGAIKA(TScriptStack& s, const void*) {
  TRect view;
  i32 gaika = 0;
  if (g_GlobalAI && g_ViewScriptGame->GetViewRect(view)) {
    const TPoint at = g_ViewScriptGame->ScreenToMap(view.GetCenter());
    gaika = g_GlobalAI->GetGAIKAAt(at.x, at.y);
  }
  s.Push<i32>(gaika);
  return SCRIPT_CONTINUE;
}

i32 ViewAndDumpGAIKA(TScriptStack& s, const void*) {
  const i32 id = s.Pop<i32>();
  const TVXGAIKA* g = id > 0 ? GAIKAOf(id) : nullptr;
  if (!g) return SCRIPT_CONTINUE;
  CenterViewOnMapPoint(g->ptm, false);
  DumpGAIKA(id);
  return SCRIPT_CONTINUE;
}

// Lights up the n areas the local player's AI rates highest.
i32 ShowPriorities(TScriptStack& s, const void*) {
  const i32 n = s.Pop<i32>();
  // The local record's index; the record of no player (15) and none read as player 0.
  i32 local = g_ViewScriptGame->LocalPlayerNumber() - 1;
  if (local < 0 || local == DEBUG_LOCAL_NONE) local = 0;
  const CVXAI* ai = GetPlayerAI(local);
  if (!ai || !g_GlobalAI) return SCRIPT_CONTINUE;
  for (i32 p = 1; p <= n && static_cast<size_t>(p) < ai->LAIKAs.size(); ++p) {
    const TVXGAIKA* g = GAIKAOf(ai->LAIKAs[static_cast<size_t>(p)].GAIKA);
    if (g) PostNotification("building attacked", "GAIKA Priority", g->ptm.x, g->ptm.y);
  }
  return SCRIPT_CONTINUE;
}

i32 IsTeutonTent(TScriptStack& s, const void*) {
  const auto* settlement = NativeSelf<CVXSettlement>(s.PopRef(), "Settlement::IsTeutonTent");
  const CVXBuilding* main = settlement ? settlement->GetCentralBuilding() : nullptr;
  const CVXScriptClass* cls = main ? main->GetScriptClass() : nullptr;
  s.PushBool(cls && (cls->name.find("TTent") != std::string::npos || cls->altid.find("TTent") != std::string::npos));
  return SCRIPT_CONTINUE;
}

}  // namespace

i32 RegisterAIDebugBindings(CScriptVM& vm) {
  KeepFirstError(vm, vm.RegisterFunction(&Breakpoint, "Breakpoint", SCRIPT_TYPE_VOID, {}));
  KeepFirstError(vm, vm.RegisterFunction(&DumpGAIKAFunc, "GAIKA::Dump", SCRIPT_TYPE_VOID, {SCRIPT_TYPE_GAIKA}));
  KeepFirstError(vm, vm.RegisterFunction(&ProposedStrategy, "PrGAIKAStrat", SCRIPT_TYPE_VOID,
                                         {SCRIPT_TYPE_GAIKA, SCRIPT_TYPE_INT}));
  KeepFirstError(vm, vm.RegisterFunction(&ViewGAIKA, "ViewGAIKA", SCRIPT_TYPE_GAIKA, {}));
  KeepFirstError(vm, vm.RegisterFunctionSig(&ViewAndDumpGAIKA, "vg", "void, int gaika"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&SquadStateText, "SS_STR", "str, int state"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&StrategyText, "GS_STR", "str, int strat"));
  KeepFirstError(vm, vm.RegisterFunction(&IsTeutonTent, "Settlement::IsTeutonTent", SCRIPT_TYPE_BOOL,
                                         {SCRIPT_TYPE_SETTLEMENT}));
  KeepFirstError(vm, vm.RegisterFunction(&VarsAll, "AIV", SCRIPT_TYPE_VOID, {SCRIPT_TYPE_INT}));
  KeepFirstError(vm, vm.RegisterFunction(&VarsWithPrefix, "AIV", SCRIPT_TYPE_VOID, {SCRIPT_TYPE_INT, SCRIPT_TYPE_STR}));
  KeepFirstError(vm, vm.RegisterFunctionSig(&DebugAI, "DbgAI", "void, int idPlayer"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&ShowPriorities, "dp", "void, int n"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&LsaText, "LsaStr", "str, int lsa"));
  return 0;
}
