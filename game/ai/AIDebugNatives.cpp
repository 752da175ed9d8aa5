/*
 * Answers script calls that ask what the AI knows about areas, squads, variables and armies, by
 * printing to the console, pushing a value or moving the local selection and view. A handler pops
 * its arguments last one first, so its pops and its row in the registration at the end must change
 * together. Ids then go through lookups such as AIOfId and GAIKAOf, which answer null for what
 * does not exist, and a handler met by null does nothing or prints a short line. Scripts count
 * players from 1, while GetPlayerAI, GetPlayerArmy and GetPlayerSquad count from 0, hence the many
 * steps by one.
 */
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
#include "game/ai/AIShared.h"
#include "game/ai/CVXAI.h"
#include "game/ai/CVXArmy.h"
#include "game/ai/CVXGlobalAI.h"
#include "game/ai/CounterUnits.h"
#include "game/ai/TVXSquad.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXSettlement.h"
#include "game/modes/UserInput.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/NativeKit.h"
#include "game/queries/ObjectScriptTypes.h"
#include "game/services/CVXNotifications.h"
#include "game/services/ViewNatives.h"

#include "zovm/base/SyncGuard.h"

namespace {

// Zero-based: ShowPriorities compares it after lowering the local player number by one, so number
// 16 meets it.
constexpr i32 DEBUG_LOCAL_NONE = 15;
// Variables whose names start so are read as bit masks by PrintVars, which lists the numbers of
// their set bits.
constexpr const char* DEBUG_MASK_PREFIX = "AIMV_";
// The classes "DbgArmy" names after the peoples' basic units (AI_BASIC_UNITS):
// the hired and special ones.
constexpr const char* DEBUG_ARMY_EXTRA_CLASSES[] = {"GVikingLord", "RLiberatus", "TeutonWolf"};

// Calls visit with every class "DbgArmy" names first, in its order.
template <class F>
void ForDebugArmyClasses(F visit) {
  for (const auto& people : AI_BASIC_UNITS) {
    for (const TAIUnitName& unit : people) visit(unit.unit);
  }
  // DebugArmy walks this list twice, to print the named classes and to keep them out of the rest,
  // so a name added here changes both parts together.
  for (const char* name : DEBUG_ARMY_EXTRA_CLASSES) visit(name);
}

// The attribute lets the compiler check arguments against the format; callers therefore cast their
// i32, u16 and u32 values to the plain int or unsigned that %d and %x expect.
void ConsoleLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
void ConsoleLine(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  // Longer lines are cut at 511 characters plus the terminator. DebugArmy's text can grow past
  // that, so it goes to PrintConsole directly.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  g_NotificationParts->PrintConsole(text);
}

void PushText(TScriptStack& s, const std::string& text) {
  s.PushStr(ScriptStrNewN(text.data(), static_cast<u32>(text.size())));
}

// The AI of a 1-based player id; null outside 1..16 and for a player without one.
CVXAI* AIOfId(i32 id) { return id >= 1 && id <= AI_PLAYER_COUNT ? GetPlayerAI(id - 1) : nullptr; }

// Null without a global AI and for an id outside the areas. The range is tested on the full i32
// before the cast to u16, which would otherwise turn 65536 into 0. Area 0 passes, so a caller for
// whom 0 means "no area" has to test that itself.
const TVXGAIKA* GAIKAOf(i32 id) {
  if (!g_GlobalAI || id < 0 || static_cast<u32>(id) >= g_GlobalAI->GetGAIKACount()) return nullptr;
  return &g_GlobalAI->GetGAIKA(static_cast<u16>(id));
}

// 0 and negative values are named here and never reach the lookup, where the cast would turn -1
// into 65535.
std::string StateName(i32 v) { return v < 1 ? "SS_IDLE" : GetAIConstName(static_cast<u16>(v)); }
std::string StratName(i32 v) { return v < 1 ? "GS_NONE" : GetAIConstName(static_cast<u16>(v)); }

void DumpGAIKA(i32 id) {
  const TVXGAIKA* g = GAIKAOf(id);
  if (!g) return;
  // Stays "<empty>" for an area without a settlement. An id that finds no settlement, or one with
  // an empty class name, gives the unknown text instead. The pointer may borrow the settlement's
  // own string, so it is used at once.
  const char* type = "<empty>";
  if (g->settlement >= 0) {
    const CVXSettlement* settlement = CVXSettlement::FromId(g->settlement);
    type = settlement && !settlement->classOfFirstBuilding.empty() ? settlement->classOfFirstBuilding.c_str()
                                                                    : "<unknown settlement type>";
  }
  ConsoleLine("%s GAIKA %d at (%d,%d): squads: %d", type, static_cast<int>(id), static_cast<int>(g->ptm.x),
              static_cast<int>(g->ptm.y), g->squads ? static_cast<int>(g->squads->size()) : 0);
  for (i32 player = 1; player <= AI_PLAYER_COUNT; ++player) {
    // A player without an AI counts as strategy 0, and strategy 0 prints no line, so only players
    // with a plan for the area are listed.
    CVXAI* ai = AIOfId(player);
    const u16 strat = ai ? ai->GetGAIKAStrategy(static_cast<u16>(id)) : 0;
    if (strat != 0) ConsoleLine("  Player %d: %s", static_cast<int>(player), GetAIConstName(strat).c_str());
  }
}

// One line of a squad as the developers read it; nothing for word 0 or a
// squad that does not exist.
void DumpSquad(u32 word) {
  const TVXSquad* squad = word != 0 ? GetSquadOfWord(word) : nullptr;
  if (!squad) return;
  const u16 orderDest = squad->GetOrderDest();
  CVXAI* ai = GetPlayerAI(squad->GetPlayer());
  // The strategy shown belongs to the area the squad is ordered to, and to DestGAIKA only when
  // there is no order. With order 12 and DestGAIKA 7 it is area 12's.
  const u16 strat = ai ? ai->GetGAIKAStrategy(orderDest != 0 ? orderDest : squad->DestGAIKA) : 0;
  // The head reads index(player)[evaluation/number of unit handles], with the player raised to the
  // 1-based id scripts use: index 3 of player 0 with evaluation 40 and 5 units starts "Squad
  // 3(1)[40/5]".
  ConsoleLine("Squad %d(%d)[%d/%d], SrcGAIKA: %d, GAIKAIn %d, DestGAIKA %d, AIOrderDest %d, State %s, Flags: %04x, "
              "Strat: %s",
              static_cast<int>(squad->GetIndex()), static_cast<int>(squad->GetPlayer() + 1),
              static_cast<int>(squad->Eval), static_cast<int>(squad->Units.handles.size()),
              static_cast<int>(squad->SrcGAIKA), static_cast<int>(squad->GAIKAIn), static_cast<int>(squad->DestGAIKA),
              static_cast<int>(orderDest), StateName(squad->State).c_str(), static_cast<unsigned>(squad->Flags),
              strat != 0 ? GetAIConstName(strat).c_str() : "<none>");
}

// The squad of the first selected unit; the selection is cleared either way.
const TVXSquad* TakeSelectedSquad() {
  // Read before the selection is cleared, since afterwards there would be no first unit to find.
  const THandle first = g_UserInput->FirstSelected();
  auto* object = first == HANDLE_NONE ? nullptr : ObjectCast<CVXMapObj>(HandleGet(first));
  g_UserInput->ClearSelection(true);
  // A selected object without the unit flag gives null, so the callers then select nothing and the
  // selection stays empty.
  auto* unit = object && (object->dwFlags & MAPOBJ_UNIT) ? ObjectCast<CVXUnit>(object) : nullptr;
  return unit ? GetUnitSquad(unit) : nullptr;
}

void SelectUnits(const TVXSquad* squad, bool leaderOnly) {
  if (!squad) return;
  for (THandle handle : squad->Units.handles) {
    // A handle that no longer leads to a map object is passed over and the rest of the squad is
    // still selected.
    if (auto* object = handle == HANDLE_NONE ? nullptr : ObjectCast<CVXMapObj>(HandleGet(handle))) {
      g_UserInput->AddToSelection(object, true);
    }
    // The first handle in the list counts as the leader. This stands outside the test above, so no
    // second handle is tried even when the first leads to no object.
    if (leaderOnly) return;
  }
}

i32 SelectSelectedSquad(TScriptStack&, const void*) {
  SelectUnits(TakeSelectedSquad(), false);
  return SCRIPT_CONTINUE;
}

i32 SelectSelectedSquadLeader(TScriptStack&, const void*) {
  SelectUnits(TakeSelectedSquad(), true);
  return SCRIPT_CONTINUE;
}

i32 SelectPlayerSquad(TScriptStack& s, const void*) {
  const i32 index = s.Pop<i32>();
  const i32 id = s.Pop<i32>();
  // Cleared before the arguments are checked, so a bad player or squad number leaves an empty
  // selection, not the old one.
  g_UserInput->ClearSelection(true);
  if (id >= 1 && id <= AI_PLAYER_COUNT && index >= 0) SelectUnits(GetPlayerSquad(id - 1, static_cast<u32>(index)), false);
  return SCRIPT_CONTINUE;
}

i32 DumpSquadFunc(TScriptStack& s, const void*) {
  DumpSquad(static_cast<u32>(s.Pop<i32>()));
  return SCRIPT_CONTINUE;
}

// Every squad from the list's cursor on; the cursor ends at the end.
i32 DumpSquadList(TScriptStack& s, const void*) {
  const i32 index = s.Pop<i32>();
  // The argument is a copy the call owns (see SquadListNatives).
  SquadListFree(index);
  // The slot is looked up after the free, so InUse must be asked before its squads are touched.
  TSquadListSlot* slot = SquadListGet(index);
  if (!slot || !slot->InUse()) return SCRIPT_CONTINUE;
  // The list's own cursor is the loop variable: with 5 squads and the cursor at 2, the third to
  // the fifth are printed, and a second dump prints nothing until the cursor is moved back.
  for (; slot->cursor < slot->Size(); ++slot->cursor) DumpSquad((*slot->squads)[slot->cursor]);
  return SCRIPT_CONTINUE;
}

// The named classes first, then whatever else the army counts, by name.
i32 DebugArmy(TScriptStack& s, const void*) {
  const i32 id = s.Pop<i32>();
  const CVXArmy* army = id >= 1 && id <= AI_PLAYER_COUNT ? GetPlayerArmy(id - 1) : nullptr;
  // Built before the army is looked at, so an id without an army still prints this heading alone.
  std::string text = "Player " + std::to_string(id) + " Army: ";
  if (army) {
    auto add = [&text](const std::string& name, i32 count) {
      if (count != 0) text += "  " + name + ": " + std::to_string(count) + "\n";
    };
    ForDebugArmyClasses([&](const char* name) { add(name, army->GetClassCount(name)); });
    for (const auto& [name, count] : army->ClassCount) {
      // Compares the class with the whole named list by text, as the visitor cannot stop early. A
      // class already printed above is left out here, so no count appears twice.
      bool named = false;
      ForDebugArmyClasses([&](const char* n) { named |= name == n; });
      if (!named && !name.empty()) add(name, count);
    }
  }
  g_NotificationParts->PrintConsole(text);
  return SCRIPT_CONTINUE;
}

// Has no effect on the script or the game; a native debugger stopped here halts whenever a script
// calls it.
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
  // An id outside the list, or no global AI, also reads "ground", so that answer does not prove
  // that the area exists.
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
    // Matches at the start of the name only. The empty prefix matches every name, which is how
    // VarsAll lists them all.
    if (name.rfind(prefix, 0) != 0) continue;
    const i32 value = ai->Vars[i];
    // A mask of 0 has no bits to list and is printed as a plain number like the other variables.
    if (value == 0 || name.rfind(DEBUG_MASK_PREFIX, 0) != 0) {
      ConsoleLine("  %s = %d", name.c_str(), static_cast<int>(value));
      continue;
    }
    // Gathers the set bits from low to high: value 10 prints as "000A (1, 3)". The cast to
    // unsigned lets bit 31 of a negative value be read like the others.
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
  // The prefix is the last argument of this form of "AIV", so it comes off the stack before the
  // player id.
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
  // Runs the player's hook script on the spot and prints its answer; nothing here stores it as the
  // area's strategy. A hook that cannot be run answers 0, which shows as "GS_NONE".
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
  // Stays 0 without a global AI or a view rectangle. Otherwise the answer is the area under the
  // centre of the view, so it depends on where this machine's screen stands.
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
  // 0 is what ViewGAIKA pushes for "no area", yet GAIKAOf would accept it, so it is turned away
  // here.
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
  // Entry 0 of LAIKAs is passed over: n = 3 shows entries 1, 2 and 3. An n beyond the list stops
  // at its end, and one below 1 shows nothing.
  for (i32 p = 1; p <= n && static_cast<size_t>(p) < ai->LAIKAs.size(); ++p) {
    const TVXGAIKA* g = GAIKAOf(ai->LAIKAs[static_cast<size_t>(p)].GAIKA);
    // Uses the "building attacked" kind of notification to mark the area's point on the map.
    if (g) PostNotification("building attacked", "GAIKA Priority", g->ptm.x, g->ptm.y);
  }
  return SCRIPT_CONTINUE;
}

i32 IsTeutonTent(TScriptStack& s, const void*) {
  const auto* settlement = NativeSelf<CVXSettlement>(s.PopRef(), "Settlement::IsTeutonTent");
  const CVXBuilding* main = settlement ? settlement->GetCentralBuilding() : nullptr;
  const CVXScriptClass* cls = main ? main->GetScriptClass() : nullptr;
  // Looks for the text anywhere in the class's name or its altid. A settlement without a central
  // building answers false.
  s.PushBool(cls && (cls->name.find("TTent") != std::string::npos || cls->altid.find("TTent") != std::string::npos));
  return SCRIPT_CONTINUE;
}

}  // namespace

// "AIV" and "SelSquad" are each registered twice and told apart by their parameters alone. Errors
// are passed to KeepFirstError, and the return value is 0 whatever happens.
i32 RegisterAIDebugBindings(CScriptVM& vm) {
  KeepFirstError(vm, vm.RegisterFunction(&Breakpoint, "Breakpoint", SCRIPT_TYPE_VOID, {}));
  KeepFirstError(vm, vm.RegisterFunction(&DumpGAIKAFunc, "GAIKA::Dump", SCRIPT_TYPE_VOID, {SCRIPT_TYPE_GAIKA}));
  // The area comes first and the player second, so ProposedStrategy pops the player first.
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
  KeepFirstError(vm, vm.RegisterFunction(&SelectSelectedSquad, "SelSquad", SCRIPT_TYPE_VOID, {}));
  KeepFirstError(vm, vm.RegisterFunctionSig(&SelectPlayerSquad, "SelSquad", "void, int nPlayerID, int nSquad"));
  KeepFirstError(vm, vm.RegisterFunction(&SelectSelectedSquadLeader, "SelSquadLeader", SCRIPT_TYPE_VOID, {}));
  KeepFirstError(vm, vm.RegisterFunction(&DumpSquadFunc, "Squad::Dump", SCRIPT_TYPE_VOID, {SCRIPT_TYPE_SQUAD}));
  KeepFirstError(vm, vm.RegisterFunction(&DumpSquadList, "SquadList::Dump", SCRIPT_TYPE_VOID, {SCRIPT_TYPE_SQUADLIST}));
  KeepFirstError(vm, vm.RegisterFunctionSig(&DebugArmy, "DbgArmy", "void, int idPlayer"));
  return 0;
}
