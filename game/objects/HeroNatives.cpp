// The script functions of the Hero type and "GetRandomHeroClass".

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/GameTimers.h"
#include "engine/core/SyncGameTime.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptStr.h"
#include "engine/script/ScriptValues.h"
#include "engine/world/CVXPathRetry.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "game/commands/CmdDispatch.h"
#include "game/objects/CVXFormObj.h"
#include "game/objects/CVXFormationTable.h"
#include "game/objects/CVXHero.h"
#include "game/objects/NativeKit.h"
#include "game/objects/UnitMoveNatives.h"
#include "game/queries/ObjListScript.h"
#include "game/queries/ObjectScriptTypes.h"
#include "game/services/CVXPlayer.h"

#include "zovm/base/SyncGuard.h"

namespace {

// Gives scripts access to a hero's army, formation and last attack, and picks a random hero class
// for a player. The plain functions pop a hero reference, resolve it through HeroNativeSelf and
// push an answer, with a fixed fallback when there is no hero. The formation moves are latent:
// they read their arguments in place from a move frame, run one round on the hero and let
// MoveFinish act on the outcome. The class picker gathers the classes of the wanted kind, sets
// aside those the player already has and draws from the rest.
constexpr TScriptType HN_INT = SCRIPT_TYPE_INT;
constexpr TScriptType HN_BOOL = SCRIPT_TYPE_BOOL;
constexpr TScriptType HN_POINT = SCRIPT_TYPE_POINT;
constexpr TScriptType HN_STR = SCRIPT_TYPE_STR;
constexpr TScriptType HN_OBJ = SCRIPT_TYPE_OBJ;
constexpr TScriptType HN_HERO = SCRIPT_TYPE_HERO;
constexpr TScriptType HN_VOID = SCRIPT_TYPE_VOID;
// Size of a reference in the argument frame. The latent functions add it up to find their later
// arguments, so their offsets depend on it.
constexpr u32 HN_REF = SCRIPT_REF_SIZE;

// The hero a reference names while it lives, or null (reported).
CVXHero* HeroNativeSelf(const TScriptObjRef& ref, const char* function) {
  // Reporting is left to UnitNativeSelf; a valid unit that is no hero becomes null only at the
  // cast.
  CVXUnit* unit = UnitNativeSelf(ref, function, true);
  return unit ? ObjectCast<CVXHero>(unit) : nullptr;
}

// ---- plain functions

i32 HeroArmy(TScriptStack& s, const void*) {
  // Because the script receives the hero's own list, changes to that list reach the army itself.
  // Without a hero it gets a new empty list, so there is still a list to work with.
  CVXHero* hero = HeroNativeSelf(s.PopRef(), "Hero::army");
  // The hero's own list, named by the hero and its place: a reference, not a copy.
  ScriptPushObjList(s, hero ? &hero->army : ScriptNewObjList());
  return SCRIPT_CONTINUE;
}

// Makes one native out of each yes-or-no question about a hero. INVALID is the answer when no hero
// resolves: IsHeroArmyFull then says true, while HasArmy and IsArmyOutside say false.
template <TNativeName NAME, bool INVALID, bool (*QUERY)(CVXHero&)>
i32 HeroBoolQuery(TScriptStack& s, const void*) {
  CVXHero* hero = HeroNativeSelf(s.PopRef(), NAME.text);
  s.PushBool(hero ? QUERY(*hero) : INVALID);
  return SCRIPT_CONTINUE;
}

bool HeroArmyFull(CVXHero& hero) { return hero.IsArmyFull(); }
bool HeroHasArmy(CVXHero& hero) { return !hero.army.handles.empty(); }
bool HeroArmyOutside(CVXHero& hero) { return hero.IsArmyOutside(); }

// The counterpart for actions without a result: with no hero the action is skipped and nothing is
// pushed.
template <TNativeName NAME, void (*ACTION)(CVXHero&)>
i32 HeroAction(TScriptStack& s, const void*) {
  if (CVXHero* hero = HeroNativeSelf(s.PopRef(), NAME.text)) ACTION(*hero);
  return SCRIPT_CONTINUE;
}

void HeroDetachArmy(CVXHero& hero) { hero.ReleaseArmy(); }
void HeroCancelBoard(CVXHero& hero) { hero.CancelArmyBoard(); }

i32 HeroTimePastLastAttack(TScriptStack& s, const void*) {
  CVXHero* hero = HeroNativeSelf(s.PopRef(), "Hero::TimePastLastAttack");
  // With the clock at 5000 and the last attack at 4200 the answer is 800. Without a hero it is the
  // whole clock, the same as for a hero whose lastattack is 0.
  s.Push<i32>(hero ? static_cast<i32>(SyncGameTime()) - hero->lastattack : static_cast<i32>(SyncGameTime()));
  return SCRIPT_CONTINUE;
}

i32 HeroLastAttacker(TScriptStack& s, const void*) {
  CVXHero* hero = HeroNativeSelf(s.PopRef(), "Hero::LastAttacker");
  s.PushRef({hero ? static_cast<THandle>(hero->lastattacker) : HANDLE_NONE, 0});
  return SCRIPT_CONTINUE;
}

i32 HeroSetFormation(TScriptStack& s, const void*) {
  // The text is copied before the release, as the popped string must not be read afterwards.
  TScriptStr* name = s.PopStr();
  const std::string text = ScriptStrText(name);
  ScriptStrRelease(name);
  CVXHero* hero = HeroNativeSelf(s.PopRef(), "Hero::SetFormation");
  // A name the table does not know leaves the formation as it was.
  if (hero && hero->formation && g_FormationTable.Find(text)) hero->formation->SetShapeClass(text.c_str());
  return SCRIPT_CONTINUE;
}

i32 HeroFormRadius(TScriptStack& s, const void*) {
  CVXHero* hero = HeroNativeSelf(s.PopRef(), "Hero::FormRadius");
  s.Push<i32>(hero && hero->formation ? hero->formation->GetRadius() : 0);
  return SCRIPT_CONTINUE;
}

i32 HeroFormPathLeft(TScriptStack& s, const void*) {
  CVXHero* hero = HeroNativeSelf(s.PopRef(), "Hero::FormPathLeft");
  CVXFormObj* formation = hero ? hero->formation.get() : nullptr;
  // Zero stands for no hero, no formation and no sample path alike, so a script cannot tell these
  // from a finished path.
  s.Push<i32>(formation && formation->samplepath ? formation->samplepath->GetRemaining() : 0);
  return SCRIPT_CONTINUE;
}

// ---- latent formation moves

// Hero, point dest, int range, int minrange, bool b.
i32 HeroFormSetupToPoint(TScriptStack& s, const void*) {
  // The size must match the registered parameters: the reference, 8 bytes of point, two 4-byte
  // ints and a 1-byte bool. A change to the parameter list has to be made here and in the offsets
  // below too.
  const TMoveFrame frame = MoveFrameOf(s, HN_REF + 8 + 4 + 4 + 1, 0);
  CVXHero* hero = HeroNativeSelf(ScriptRefRead(frame.args), "Hero::FormSetupAndMoveTo");
  // A missing hero finishes the move as done, so the calling script is not left waiting for it.
  if (!hero) return MoveFinish(s, frame, {EMoveRound::DONE_TRUE, 0}, true);
  const u8* at = frame.args + HN_REF;
  // Counted from behind the hero reference, x lies at 0, y at 4, range at 8, minrange at 12 and
  // the bool at 16.
  const TPoint dest{NativeIntAt(at), NativeIntAt(at + 4)};
  return MoveFinish(s, frame,
                    hero->FormSetupRound(dest, HANDLE_NONE, false, NativeIntAt(at + 8), NativeIntAt(at + 12), at[16] != 0),
                    true);
}

// Hero, Obj target, int range, int minrange, bool b.
i32 HeroFormSetupToObject(TScriptStack& s, const void*) {
  const TMoveFrame frame = MoveFrameOf(s, HN_REF + HN_REF + 4 + 4 + 1, 0);
  CVXHero* hero = HeroNativeSelf(ScriptRefRead(frame.args), "Hero::FormSetupAndMoveTo");
  if (!hero) return MoveFinish(s, frame, {EMoveRound::DONE_TRUE, 0}, true);
  const u8* at = frame.args + HN_REF;
  // Only the handle is passed on; the target is not resolved here. FormSetupRound gets g_NoPoint
  // and true in place of the point and false of the other variant.
  const THandle target = ScriptRefRead(at).handle;
  at += HN_REF;
  return MoveFinish(s, frame,
                    hero->FormSetupRound(g_NoPoint, target, true, NativeIntAt(at), NativeIntAt(at + 4), at[8] != 0), true);
}

// Hero, int time.
i32 HeroFormKeepMoving(TScriptStack& s, const void*) {
  const TMoveFrame frame = MoveFrameOf(s, HN_REF + 4, 0);
  CVXHero* hero = HeroNativeSelf(ScriptRefRead(frame.args), "Hero::FormKeepMoving");
  if (!hero) return MoveFinish(s, frame, {EMoveRound::DONE_TRUE, 0}, true);
  return MoveFinish(s, frame, hero->HeroKeepMovingRound(NativeIntAt(frame.args + HN_REF), frame.first), true);
}

// ---- GetRandomHeroClass

// Whether the player owns a hero of the class: on the map or inside a holder.
std::vector<const CVXScriptClass*> HeroClassesInUse(u32 playerFlag) {
  std::vector<const CVXScriptClass*> used;
  // Goes through every handle value below HANDLE_NONE, so the cost follows the size of the handle
  // range and not the number of heroes.
  for (u32 h = 0; h < HANDLE_NONE; ++h) {
    auto* hero = ObjectCast<CVXHero>(HandleGet(static_cast<THandle>(h)));
    if (!hero || !(hero->dwFlags & MAPOBJ_HERO) || !(hero->dwFlags & playerFlag)) continue;
    // A hero without a position counts only while inside a holder; otherwise its class stays
    // available. Two heroes of one class enter it twice, which does not matter to the search
    // later.
    if (hero->Pos == g_NoPoint && !hero->IsInHolder()) continue;
    used.push_back(hero->GetScriptClass());
  }
  return used;
}

i32 HeroRandomClass(TScriptStack& s, const void*) {
  const i32 player = s.Pop<i32>();
  TScriptStr* base = s.PopStr();
  const std::string baseName = ScriptStrText(base);
  ScriptStrRelease(base);
  // Players are numbered 1 to 16; any other number (or no game) answers "".
  const CVXPlayer* record = player >= 1 && player <= 16 ? g_GamePlayers->PlayerOfIndex(player - 1) : nullptr;
  // Without a player record or a class registry the script still gets a string, an empty one.
  if (!record || !g_SCRegistry) {
    s.PushStr(ScriptStrNew(""));
    return SCRIPT_CONTINUE;
  }
  std::vector<const CVXScriptClass*> candidates;
  g_SCRegistry->ForEachClass([&](const CVXScriptClass& c) {
    if (c.IsKindOfName(baseName.c_str())) candidates.push_back(&c);
  });
  const std::vector<const CVXScriptClass*> used = HeroClassesInUse(record->playerflag);
  std::vector<const CVXScriptClass*> free;
  bool anyEntity = false;
  for (const CVXScriptClass* c : candidates) {
    // Classes without an entity name are never chosen. anyEntity remembers that at least one
    // candidate has such a name, even if all of those are in use.
    if (!c->HasEntityName()) continue;
    anyEntity = true;
    if (std::find(used.begin(), used.end(), c) == used.end()) free.push_back(c);
  }
  std::string answer;
  if (!free.empty()) {
    // Both ends of the range can be drawn, hence the minus 1: four free classes need an index from
    // 0 to 3.
    answer = free[static_cast<size_t>(g_CmdGame->SyncRange(0, static_cast<i32>(free.size()) - 1))]->name;
  } else if (anyEntity) {
    // Every class is in use: classes repeat, drawn among all candidates.
    for (;;) {
      // A candidate without an entity name is thrown back and drawn again. The loop can end only
      // because anyEntity promises at least one that qualifies; entering it without that check
      // would spin forever.
      const CVXScriptClass* c =
          candidates[static_cast<size_t>(g_CmdGame->SyncRange(0, static_cast<i32>(candidates.size()) - 1))];
      if (c->HasEntityName()) {
        answer = c->name;
        break;
      }
    }
  }
  // If no candidate has an entity name, neither branch ran and the answer is the empty string.
  s.PushStr(ScriptStrNew(answer.c_str()));
  return SCRIPT_CONTINUE;
}

}  // namespace

i32 RegisterHeroBindings(CScriptVM& vm) {
  RegisterNative(vm, HeroArmy, "Hero::army", SCRIPT_TYPE_OBJLIST, {HN_HERO});
  RegisterNative(vm, HeroBoolQuery<"Hero::IsHeroArmyFull", true, HeroArmyFull>, "Hero::IsHeroArmyFull", HN_BOOL,
                 {HN_HERO});
  RegisterNative(vm, HeroBoolQuery<"Hero::HasArmy", false, HeroHasArmy>, "Hero::HasArmy", HN_BOOL, {HN_HERO});
  RegisterNative(vm, HeroAction<"Hero::DetachArmy", HeroDetachArmy>, "Hero::DetachArmy", HN_VOID, {HN_HERO});
  RegisterNative(vm, HeroAction<"Hero::CancelArmyBoard", HeroCancelBoard>, "Hero::CancelArmyBoard", HN_VOID, {HN_HERO});
  RegisterNative(vm, HeroTimePastLastAttack, "Hero::TimePastLastAttack", HN_INT, {HN_HERO});
  RegisterNative(vm, HeroLastAttacker, "Hero::LastAttacker", HN_OBJ, {HN_HERO});
  RegisterNative(vm, HeroSetFormation, "Hero::SetFormation", HN_VOID, {HN_HERO, HN_STR});
  RegisterNative(vm, HeroFormRadius, "Hero::FormRadius", HN_INT, {HN_HERO});
  RegisterNative(vm, HeroFormPathLeft, "Hero::FormPathLeft", HN_INT, {HN_HERO});
  // Both variants carry the same script name and are told apart by the second parameter, a point
  // or an Obj.
  KeepFirstError(vm, vm.RegisterLatentFunction(HeroFormSetupToPoint, "Hero::FormSetupAndMoveTo", 0, HN_VOID,
                                               {HN_HERO, HN_POINT, HN_INT, HN_INT, HN_BOOL}));
  KeepFirstError(vm, vm.RegisterLatentFunction(HeroFormSetupToObject, "Hero::FormSetupAndMoveTo", 0, HN_VOID,
                                               {HN_HERO, HN_OBJ, HN_INT, HN_INT, HN_BOOL}));
  KeepFirstError(vm,
                 vm.RegisterLatentFunction(HeroFormKeepMoving, "Hero::FormKeepMoving", 0, HN_VOID, {HN_HERO, HN_INT}));
  RegisterNative(vm, HeroRandomClass, "GetRandomHeroClass", HN_STR, {HN_STR, HN_INT});
  return 0;
}

// Registered apart from the other Hero functions: RegisterHeroBindings does not call this, so it
// needs its own call.
i32 RegisterHeroArmyOutsideBinding(CScriptVM& vm) {
  RegisterNative(vm, HeroBoolQuery<"Hero::IsArmyOutside", false, HeroArmyOutside>, "Hero::IsArmyOutside", HN_BOOL,
                 {HN_HERO});
  return 0;
}
