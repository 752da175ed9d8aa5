/*
 * Natives that pop their arguments from the script stack, hand them to the AI or the pathfinder,
 * and push the answer where there is one. RegisterMiscBindings2 ties them to script names,
 * interleaved with bindings that other subsystems register through their own functions. The random
 * path cast keeps its generator state for the whole program run, so what it draws depends on how
 * many draws came before.
 */
#include "game/shell/MiscBindings2.h"

#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptValues.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXPath.h"
#include "engine/world/CVXPathfinder.h"
#include "engine/world/PathDestSet.h"
#include "engine/world/WorldServices.h"
#include "game/ai/AIScriptTypes.h"
#include "game/buildings/CVXItem.h"
#include "game/modes/Diplomacy.h"
#include "game/objects/CVXHero.h"
#include "game/objects/UnitNatives.h"
#include "game/services/ConsoleObjectCommands.h"
#include "game/shell/AdventureScriptsGame.h"
#include "game/shell/ScriptServicesGame.h"

namespace {

// The C library's generator, a copy of its own: x = x * 214013 + 2531011,
// answering bits 16 to 30.
class CCrtRandom {
 public:
  // The product wraps modulo 2^32. From state 1 the first step gives 2745024, whose bits 16 to 30
  // answer 41.
  u32 Next() {
    state = state * 214013u + 2531011u;
    return (state >> 16) & 0x7FFFu;
  }

 private:
  u32 state = 1;
};

CCrtRandom g_PathCastRandom;

// Arguments come off the stack in reverse of the signature: value, player, then the GAIKA. The
// other natives here pop the same way.
i32 SetControlFlag(TScriptStack& s, const void*) {
  const bool value = s.PopBool();
  const i32 player = s.Pop<i32>();
  const i32 gaika = s.Pop<i32>();
  g_ConsoleAI->SetControlFlag(gaika, player, value);
  return SCRIPT_CONTINUE;
}

i32 GetControlFlag(TScriptStack& s, const void*) {
  const i32 player = s.Pop<i32>();
  const i32 gaika = s.Pop<i32>();
  s.PushBool(g_ConsoleAI->GetControlFlag(gaika, player));
  return SCRIPT_CONTINUE;
}

i32 ControlledNeighbors(TScriptStack& s, const void*) {
  const i32 player = s.Pop<i32>();
  const i32 gaika = s.Pop<i32>();
  s.Push<i32>(g_ConsoleAI->ControlledNeighbors(gaika, player));
  return SCRIPT_CONTINUE;
}

i32 SquadLastAttacker(TScriptStack& s, const void*) {
  const THandle attacker = g_ConsoleAI->LastAttackerOf(s.Pop<i32>());
  // No attacker is pushed as a default reference, so the script still finds an object on the
  // stack.
  s.PushRef(attacker == HANDLE_NONE ? TScriptObjRef{} : TScriptObjRef{attacker, 0});
  return SCRIPT_CONTINUE;
}

i32 ApproachingSquads(TScriptStack& s, const void*) {
  const i32 second = s.Pop<i32>();
  const i32 first = s.Pop<i32>();
  const i32 gaika = s.Pop<i32>();
  s.Push<i32>(g_ConsoleAI->ApproachingSquads(gaika, first, second));
  return SCRIPT_CONTINUE;
}

i32 RandomPathCastNative(TScriptStack&, const void*) {
  RandomPathCast();
  return SCRIPT_CONTINUE;
}

bool HasType(CScriptVM& vm, u16 type) { return vm.GetTables().GetType(type) != nullptr; }

}  // namespace

// Separate statements fix the order of the draws, y before x for each point. With width 100 a
// fresh generator draws 41, 67, 34 and 0: from (67, 41), target (0, 34). Width 0 returns before
// the generator moves.
TPathCastDraw DrawPathCast(u32 width) {
  TPathCastDraw draw;
  if (width == 0) return draw;
  const u32 r1 = g_PathCastRandom.Next() % width;
  const u32 r2 = g_PathCastRandom.Next() % width;
  const u32 r3 = g_PathCastRandom.Next() % width;
  const u32 r4 = g_PathCastRandom.Next() % width;
  draw.from = {static_cast<i32>(r2), static_cast<i32>(r1)};
  draw.target = {static_cast<i32>(r4), static_cast<i32>(r3)};
  return draw;
}

void RandomPathCast() {
  if (!g_CurrentMap || !g_Pathfinder) return;
  const TRect& bounds = g_CurrentMap->GetBounds();
  // Both edges belong to the bounds, hence the + 1: left 0 and right 99 give 100. The 64-bit
  // arithmetic keeps extreme bounds from overflowing.
  const i64 width = static_cast<i64>(bounds.right) - bounds.left + 1;
  if (width <= 0 || width > 0x7FFFFFFF) return;
  const TPathCastDraw draw = DrawPathCast(static_cast<u32>(width));
  // FindPath is given only the starting point, so the target has to be set up before it, reset
  // first and then added. The path found is dropped on return.
  PathSearchResetAroundPoint(draw.target.x, draw.target.y, 0, nullptr);
  PathDestAddPoint(draw.target.x, draw.target.y);
  CVXSPath path;
  (void)g_Pathfinder->FindPath(draw.from.x, draw.from.y, 0, 0, nullptr, path);
}

i32 RegisterMiscBindings2(CScriptVM& vm) {
  // The types must already be in the VM's tables when this runs. The answer is used twice, since
  // the AI functions sit at two places in the order.
  const bool ai = HasType(vm, SCRIPT_TYPE_SQUAD) && HasType(vm, SCRIPT_TYPE_GAIKA);
  if (ai) {
    KeepFirstError(vm, vm.RegisterFunctionSig(&SetControlFlag, "GAIKA::SetControlFlag",
                                              "void, GAIKA g, int player, bool value"));
    KeepFirstError(vm, vm.RegisterFunctionSig(&GetControlFlag, "GAIKA::GetControlFlag", "bool, GAIKA g, int player"));
    KeepFirstError(vm,
                   vm.RegisterFunctionSig(&ControlledNeighbors, "GAIKA::ControlledNeighbors", "int, GAIKA g, int player"));
  }
  (void)RegisterUnitFreedomBinding(vm);
  (void)RegisterEndGameTextBinding(vm);
  (void)RegisterHeroArmyOutsideBinding(vm);
  RegisterNative(vm, &RandomPathCastNative, "RandomPathCast", SCRIPT_TYPE_VOID, {});
  (void)RegisterDiplAreAllied(vm);
  if (ai) {
    RegisterNative(vm, &SquadLastAttacker, "Squad::GetLastAttacker", SCRIPT_TYPE_OBJ,
                   {static_cast<TScriptType>(SCRIPT_TYPE_SQUAD)});
    RegisterNative(vm, &ApproachingSquads, "GAIKA::ApproachingSquads", SCRIPT_TYPE_INT,
                   {static_cast<TScriptType>(SCRIPT_TYPE_GAIKA), SCRIPT_TYPE_INT, SCRIPT_TYPE_INT});
  }
  (void)RegisterItemUseCountBindings(vm);
  (void)RegisterGameWaitForMapChangeBinding(vm);
  (void)RegisterUnitNoFeedingBinding(vm);
  return 0;
}
