// The Unit script functions of the unit's own values and flags: food,
// experience and levels, training, the party, selection, the minimap and AI
// flags, the sacrifice, speech, the players' experience modifiers and the
// speciality constants.

#include "game/objects/UnitNatives.h"

#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptValues.h"
#include "engine/world/CVXScriptClass.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/NativeKit.h"
#include "game/objects/UnitGame.h"
#include "game/objects/UnitLevels.h"
#include "game/objects/UnitNativeForms.h"
#include "game/queries/ObjectScriptTypes.h"
#include "game/services/CVXPlayer.h"

#include "zovm/base/SyncGuard.h"

namespace {

// Gives scripts access to a unit's stored values and flag bits, and to the experience modifiers of
// the players. Most entries are a small getter or setter wrapped by a form from UnitNativeForms.h,
// which pops the arguments, resolves the unit and pushes the answer; a few handlers work on the
// stack themselves. Changes that concern more than the unit go through g_UnitGame, and the
// modifiers through g_GamePlayers, so both must be set up before scripts call these functions.
// Three registrars publish the entries, two of them for a single function each.
constexpr TScriptType UN_INT = SCRIPT_TYPE_INT;
constexpr TScriptType UN_BOOL = SCRIPT_TYPE_BOOL;
constexpr TScriptType UN_UNIT = SCRIPT_TYPE_UNIT;
constexpr TScriptType UN_VOID = SCRIPT_TYPE_VOID;

// The speciality bits of a unit's flag word and the AI flag, as scripts name them.
struct TUnitConstant {
  const char* name;
  i32 value;
};
// The numbered entries are single bits, so scripts can combine them for Unit::GetFlags: a mask of
// 3 asks for spec_defensive_stand or spec_rage. The numbers must stay equal to the bits in the
// unit's flag word.
constexpr TUnitConstant UNIT_CONSTANTS[] = {
    {"spec_defensive_stand", 1},
    {"spec_rage", 2},
    {"spec_spread_damage", 4},
    {"spec_combat_skill", 8},
    {"spec_full_armor", 16},
    {"spec_death_blow", 32},
    {"spec_charge", 64},
    {"spec_trample_damage", 128},
    {"spec_spike_damage", 256},
    {"spec_splash_damage", 512},
    {"spec_vampire_blow", 1024},
    {"spec_penetrating", 2048},
    {"spec_freedom", static_cast<i32>(UNITFLAG_SPEC_FREEDOM)},
    {"spec_bleeding", 8192},
    {"spec_mask", static_cast<i32>(UNITFLAG_SPEC_MASK)},
    {"UNITFLAG_NOAI", static_cast<i32>(UNITFLAG_NOAI)},
};

// Answers 0 both without a class and for an unset value, so scripts never see CLASS_INT_UNSET.
i32 UnitClassMaxFood(CVXUnit& unit) {
  const CVXScriptClass* cls = unit.GetScriptClass();
  return cls && cls->maxFood != CLASS_INT_UNSET ? cls->maxFood : 0;
}

bool UnitIsRanged(CVXUnit& unit) {
  const CVXScriptClass* cls = unit.GetScriptClass();
  return cls && cls->IsKindOfName("Ranged");
}

void UnitSetFood(CVXUnit& unit, i32 value) {
  // The value is stored as given, without a limit from maxfood. UpdateFoodFlag takes no argument,
  // so the new food must be in place before it runs.
  unit.food = value;
  unit.UpdateFoodFlag();
}

void UnitSetParty(CVXUnit& unit, bool on) {
  if (on) {
    g_UnitGame->AddPartyUnit(unit);
  } else {
    g_UnitGame->RemovePartyUnit(unit);
  }
}

THandle UnitSacrificeOf(CVXUnit& unit) {
  // Starts as HANDLE_NONE because the result of GetSacrifice is ignored; a unit for which nothing
  // is written then answers no object.
  THandle out = HANDLE_NONE;
  unit.GetSacrifice(out);
  return out;
}

THandle UnitTrainingTarget(CVXUnit& unit) {
  const CVXUnit* partner = unit.BestTrainingTarget();
  return partner ? partner->handle : HANDLE_NONE;
}

// A unit made unselectable leaves the AI's accounting once.
void UnitSetNoSelect(CVXUnit& unit, bool on) {
  // The old flag has to be tested before SetFlag changes it, otherwise the removal would never
  // run. Clearing the flag does not enter the unit into the AI's accounting again.
  if (on && !unit.HasFlag(UNITFLAG_NOSELECT)) g_UnitGame->AIOnUnitRemoved(unit);
  (void)unit.SetFlag(UNITFLAG_NOSELECT, on);
}

// Unit, int mask -> bool: whether any bit of the mask is set.
i32 UnitGetFlags(TScriptStack& s, const void*) {
  const u32 mask = static_cast<u32>(s.Pop<i32>());
  CVXUnit* unit = UnitNativeSelf(s.PopRef(), "Unit::GetFlags");
  s.PushBool(unit && unit->HasFlag(mask) != 0);
  return SCRIPT_CONTINUE;
}

// The record of a player index 0..15, else null.
CVXPlayer* UnitModifierPlayer(i32 player) {
  // The range test comes first, so PlayerOfIndex is never asked for an index outside the table.
  return player >= 0 && player < PLAYER_COUNT ? g_GamePlayers->PlayerOfIndex(player) : nullptr;
}

// int player, int value.
i32 UnitSetExperienceModifier(TScriptStack& s, const void*) {
  // The value was pushed last and comes off first. A bad player index is ignored silently, and the
  // value is stored without a range check. ChanceMultiply shows the scale of a modifier: with 150,
  // a gain of 10 becomes 20, plus 10 more on draws 0 to 49.
  const i32 value = s.Pop<i32>();
  if (CVXPlayer* player = UnitModifierPlayer(s.Pop<i32>())) player->expmodifier = value;
  return SCRIPT_CONTINUE;
}

// int player -> int.
i32 UnitGetExperienceModifier(TScriptStack& s, const void*) {
  const CVXPlayer* player = UnitModifierPlayer(s.Pop<i32>());
  // A bad index gives 0, which a script cannot tell from a player whose modifier is 0.
  s.Push<i32>(player ? player->expmodifier : 0);
  return SCRIPT_CONTINUE;
}

// Takes no arguments and only pushes. The value is -1 until the unit constants have been loaded.
i32 UnitMaxTrainOneLevel(TScriptStack& s, const void*) {
  s.Push<i32>(g_UnitConstants.maxTrain1Level);
  return SCRIPT_CONTINUE;
}

// The flag is a template argument, so each use becomes its own function that fits a form. It suits
// only flags whose change needs no further work; UnitSetNoSelect exists because its flag does.
template <u32 FLAG>
void UnitFlagSet(CVXUnit& unit, bool on) {
  (void)unit.SetFlag(FLAG, on);
}

template <u32 FLAG>
bool UnitFlagGet(CVXUnit& unit) {
  return unit.HasFlag(FLAG) != 0;
}

}  // namespace

i32 RegisterUnitBindings(CScriptVM& vm) {
  using namespace unit_forms;
  UNIT_FORM(
      vm, IntQuery, "Unit::user", [](CVXUnit& u) { return u.user; }, UN_INT, UN_UNIT);
  UNIT_FORM(
      vm, IntQuery, "Unit::food", [](CVXUnit& u) { return u.food; }, UN_INT, UN_UNIT);
  UNIT_FORM(vm, IntQuery, "Unit::maxfood", UnitClassMaxFood, UN_INT, UN_UNIT);
  // Spelled out with Register because UNIT_FORM has no place for the extra form arguments. The
  // true here is LIVE: a dead unit is reported and answers 0.
  Register(vm, IntQuery<"Unit::experience", [](CVXUnit& u) { return u.experience; }, true>, "Unit::experience", UN_INT,
           {UN_UNIT});
  // The final 1 is the answer without a unit, the level that GetLevelForExperience gives for no
  // experience. LIVE is false, so a dead unit still answers its level.
  Register(vm, IntQuery<"Unit::level", [](CVXUnit& u) { return u.GetLevel(); }, false, 1>, "Unit::level", UN_INT,
           {UN_UNIT});
  Register(vm, IntQuery<"Unit::inherentlevel", [](CVXUnit& u) { return u.GetInherentLevel(); }, false, 1>,
           "Unit::inherentlevel", UN_INT, {UN_UNIT});
  UNIT_FORM(vm, IntAction, "Unit::SetUser", ([](CVXUnit& u, i32 v) { u.user = v; }), UN_VOID, UN_UNIT, UN_INT);
  UNIT_FORM(vm, IntAction, "Unit::SetFood", UnitSetFood, UN_VOID, UN_UNIT, UN_INT);
  UNIT_FORM(vm, BoolQuery, "Unit::feeds", UnitFlagGet<UNITFLAG_FEEDS>, UN_BOOL, UN_UNIT);
  UNIT_FORM(vm, BoolAction, "Unit::SetFeeding", UnitFlagSet<UNITFLAG_FEEDS>, UN_VOID, UN_UNIT, UN_BOOL);

  UNIT_FORM(vm, ObjQuery, "Unit::BestTrainingTarget", UnitTrainingTarget, SCRIPT_TYPE_OBJ, UN_UNIT);
  UNIT_FORM(
      vm, VoidAction, "Unit::StartTraining", [](CVXUnit& u) { u.SetTraining(true); }, UN_VOID, UN_UNIT);
  UNIT_FORM(
      vm, VoidAction, "Unit::StopTraining", [](CVXUnit& u) { u.SetTraining(false); }, UN_VOID, UN_UNIT);
  UNIT_FORM(
      vm, BoolQuery, "Unit::IsTraining", [](CVXUnit& u) { return u.IsTraining(); }, UN_BOOL, UN_UNIT);

  // Both setters for experience and level use LIVE, so a call on a dead unit is reported and
  // changes nothing.
  Register(vm, IntAction<"Unit::SetExperience", [](CVXUnit& u, i32 v) { u.SetExperience(v, true); }, true>,
           "Unit::SetExperience", UN_VOID, {UN_UNIT, UN_INT});
  Register(vm, IntAction<"Unit::SetLevel", [](CVXUnit& u, i32 v) { u.SetLevel(v); }, true>, "Unit::SetLevel", UN_VOID,
           {UN_UNIT, UN_INT});

  UNIT_FORM(vm, BoolAction, "Unit::SetParty", UnitSetParty, UN_VOID, UN_UNIT, UN_BOOL);
  // Reads MAPOBJ_PARTY straight from dwFlags, while SetParty changes membership through g_UnitGame
  // and writes no flag here.
  UNIT_FORM(
      vm, BoolQuery, "Unit::GetParty", [](CVXUnit& u) { return (u.dwFlags & MAPOBJ_PARTY) != 0; }, UN_BOOL, UN_UNIT);
  UNIT_FORM(vm, ObjQuery, "Unit::GetSacrifice", UnitSacrificeOf, SCRIPT_TYPE_SACRIFICE, UN_UNIT);
  Register(vm, UnitMaxTrainOneLevel, "max_train_1_level", UN_INT, {});
  // Only the getter is registered here; its setter has a registrar of its own,
  // RegisterUnitFreedomBinding.
  UNIT_FORM(vm, BoolQuery, "Unit::HasFreedom", UnitFlagGet<UNITFLAG_SPEC_FREEDOM>, UN_BOOL, UN_UNIT);
  Register(vm, UnitGetFlags, "Unit::GetFlags", UN_BOOL, {UN_UNIT, UN_INT});
  Register(vm, UnitSetExperienceModifier, "SetExperienceModifier", UN_VOID, {UN_INT, UN_INT});
  Register(vm, UnitGetExperienceModifier, "GetExperienceModifier", UN_INT, {UN_INT});
  UNIT_FORM(vm, BoolAction, "Unit::SetCommanded", UnitFlagSet<UNITFLAG_COMMANDED>, UN_VOID, UN_UNIT, UN_BOOL);
  UNIT_FORM(vm, BoolQuery, "Unit::GetCommanded", UnitFlagGet<UNITFLAG_COMMANDED>, UN_BOOL, UN_UNIT);
  UNIT_FORM(vm, BoolQuery, "Unit::IsRanged", UnitIsRanged, UN_BOOL, UN_UNIT);
  UNIT_FORM(vm, BoolAction, "Unit::SetNoselectFlag", UnitSetNoSelect, UN_VOID, UN_UNIT, UN_BOOL);
  UNIT_FORM(vm, BoolAction, "Unit::SetMinimapFlag", UnitFlagSet<UNITFLAG_MINIMAP>, UN_VOID, UN_UNIT, UN_BOOL);
  UNIT_FORM(vm, BoolAction, "Unit::SetNoAIFlag", UnitFlagSet<UNITFLAG_NOAI>, UN_VOID, UN_UNIT, UN_BOOL);
  UNIT_FORM(
      vm, VoidAction, "Unit::Talk", [](CVXUnit& u) { g_UnitGame->PlayUnitTalk(u); }, UN_VOID, UN_UNIT);
  UNIT_FORM(vm, BoolQuery, "Unit::IsCursed", UnitFlagGet<UNITFLAG_CURSED>, UN_BOOL, UN_UNIT);


  // A failed constant does not end the loop; KeepFirstError notes it and the remaining names are
  // still tried.
  for (const TUnitConstant& constant : UNIT_CONSTANTS) {
    KeepFirstError(vm, vm.RegisterConstant(constant.name, constant.value));
  }
  return 0;
}

// Kept apart from RegisterUnitBindings, so a machine has Unit::SetFreedom only if this is called
// as well.
i32 RegisterUnitFreedomBinding(CScriptVM& vm) {
  UNIT_FORM(vm, BoolAction, "Unit::SetFreedom", UnitFlagSet<UNITFLAG_SPEC_FREEDOM>, UN_VOID, UN_UNIT, UN_BOOL);
  return 0;
}

// Works on the same bit as Unit::SetFeeding with the opposite sense: SetNoFeedingFlag(true) clears
// UNITFLAG_FEEDS just as SetFeeding(false) does, and the later call wins.
i32 RegisterUnitNoFeedingBinding(CScriptVM& vm) {
  UNIT_FORM(vm, BoolAction, "Unit::SetNoFeedingFlag",
            ([](CVXUnit& u, bool off) { (void)u.SetFlag(UNITFLAG_FEEDS, !off); }), UN_VOID, UN_UNIT, UN_BOOL);
  return 0;
}
