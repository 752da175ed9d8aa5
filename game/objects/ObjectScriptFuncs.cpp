#include "game/objects/ObjectScriptFuncs.h"

#include <iterator>
#include <utility>

#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptStr.h"
#include "engine/script/ScriptValues.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "game/objects/CVXCmd.h"
#include "game/objects/CVXDruid.h"
#include "game/objects/CVXFlyingUnit.h"
#include "game/objects/CVXGhost.h"
#include "game/objects/CVXItemHolder.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/ObjNatives.h"
#include "game/objects/ScriptObjStoreBin.h"
#include "game/objects/UnitFight.h"
#include "game/objects/UnitMoveNatives.h"
#include "game/queries/ObjectScriptTypes.h"

#include "zovm/base/SyncGuard.h"

namespace {

constexpr const char* RACE_NAMES[] = {"Gaul", "Rome", "Carthage", "Iberia"};
constexpr const char* RACE_PREFIXES[] = {"G", "R", "C", "I"};
constexpr const char* RACE_PREFIXES_LOW[] = {"g", "r", "c", "i"};
constexpr i32 RACE_WORDS = 4;

// The map object a reference names, null when it does not resolve.
CVXMapObj* RefMapObj(const TScriptObjRef& ref) { return ObjectCast<CVXMapObj>(ScriptRefObject(ref)); }

// ---- casts

// Which objects a cast accepts. The class casts name classes that come with
// later work (barracks): until their classes exist no object is one of
// them, and those casts answer the null reference. Item holders, druids,
// ghosts and flying units are told by their class, catapults, wagons, ships
// and sacrifices by their class's factory row.
struct TObjCast {
  const char* name;
  u16 resultType;
  u32 flag;  // the object flag the cast asks for; 0: a class cast
};

constexpr TObjCast OBJ_CASTS[] = {
    {"Obj::AsUnit", SCRIPT_TYPE_UNIT, MAPOBJ_UNIT},
    {"Obj::AsBuilding", SCRIPT_TYPE_BUILDING, MAPOBJ_BUILDING},
    {"Obj::AsTower", SCRIPT_TYPE_TOWER, MAPOBJ_BUILDING},
    {"Obj::AsHero", SCRIPT_TYPE_HERO, MAPOBJ_HERO},
    {"Obj::AsDruid", SCRIPT_TYPE_DRUID, 0},
    {"Obj::AsGhost", SCRIPT_TYPE_GHOST, 0},
    {"Obj::AsWagon", SCRIPT_TYPE_WAGON, 0},
    {"Obj::AsCatapult", SCRIPT_TYPE_CATAPULT, 0},
    {"Obj::AsItemHolder", SCRIPT_TYPE_ITEMHOLDER, 0},
    {"Obj::AsBarrack", SCRIPT_TYPE_BARRACK, 0},
    {"Obj::AsSacrifice", SCRIPT_TYPE_SACRIFICE, 0},
    {"Obj::AsShip", SCRIPT_TYPE_SHIP, 0},
    {"Obj::AsFlying", SCRIPT_TYPE_FLYING, 0},
};

// The cast of row N: the same object at offset 0, or the null reference.
template <u32 N>
i32 ObjCastTo(TScriptStack& s, const void*) {
  const TObjCast& cast = OBJ_CASTS[N];
  const TScriptObjRef ref = s.PopRef();
  CVXMapObj* object = RefMapObj(ref);
  bool accepted = object && cast.flag != 0 && (object->dwFlags & cast.flag) != 0;
  if (cast.resultType == SCRIPT_TYPE_ITEMHOLDER) accepted = ObjectCast<CVXItemHolder>(object) != nullptr;
  if (cast.resultType == SCRIPT_TYPE_DRUID) accepted = ObjectCast<CVXDruid>(object) != nullptr;
  if (cast.resultType == SCRIPT_TYPE_GHOST) accepted = ObjectCast<CVXGhost>(object) != nullptr;
  if (cast.resultType == SCRIPT_TYPE_FLYING) accepted = ObjectCast<CVXFlyingUnit>(object) != nullptr;
  // Sacrifices live above this folder: the engine class their class names
  // tells them (the protective one is a sacrifice too).
  if (cast.resultType == SCRIPT_TYPE_SACRIFICE) {
    const CVXScriptClass* scriptClass = object ? object->GetScriptClass() : nullptr;
    accepted = scriptClass &&
               (scriptClass->cppClass == "CVXSacrifice" || scriptClass->cppClass == "CVXProtectiveSacrifice");
  }
  // Catapults, barracks, wagons and ships live above this folder: their
  // class's engine class tells them (each is made by the factory row of that
  // name).
  const char* engineClass = cast.resultType == SCRIPT_TYPE_CATAPULT  ? "CVXCatapult"
                            : cast.resultType == SCRIPT_TYPE_BARRACK ? "CVXBarrack"
                            : cast.resultType == SCRIPT_TYPE_WAGON   ? "CVXWagon"
                            : cast.resultType == SCRIPT_TYPE_SHIP    ? "CVXShip"
                                                                     : nullptr;
  if (engineClass) {
    const CVXScriptClass* scriptClass = object ? object->GetScriptClass() : nullptr;
    accepted = scriptClass && scriptClass->cppClass == engineClass;
  }
  s.PushRef(accepted ? TScriptObjRef{object->handle, 0} : TScriptObjRef{});
  return SCRIPT_CONTINUE;
}

// ---- race

// The object's class's race into race; false (and the report) for an
// invalid object.
bool ObjectRace(TScriptStack& s, const char* function, i32& race) {
  const CVXMapObj* object = RefMapObj(s.PopRef());
  if (!object) {
    NoOpReport("The function '%s' called for an uninitialized or invalid object.", function);
    return false;
  }
  const CVXScriptClass* scriptClass = object->GetScriptClass();
  race = scriptClass ? scriptClass->race : -1;
  return true;
}

void PushText(TScriptStack& s, const char* text) { s.PushStr(ScriptStrNew(text)); }

i32 GetClassRace(TScriptStack& s, const void*) {
  TScriptStr* name = s.PopStr();
  const CVXScriptClass* scriptClass = g_SCRegistry ? g_SCRegistry->FindClass(ScriptStrText(name)) : nullptr;
  ScriptStrRelease(name);
  s.Push<i32>(scriptClass ? scriptClass->race : -1);
  return SCRIPT_CONTINUE;
}

i32 ObjRace(TScriptStack& s, const void*) {
  i32 race = 0;
  s.Push<i32>(ObjectRace(s, "Obj::race", race) ? race : 0);
  return SCRIPT_CONTINUE;
}

// The words of the object's race: 0 the name, 1 the prefix, 2 in lower case.
constexpr const char* RACE_WORD_FUNCTIONS[] = {"Obj::raceStr", "Obj::raceStrPref", "Obj::raceStrPrefLow"};
template <int WORDS>
i32 ObjRaceWord(TScriptStack& s, const void*) {
  i32 race = -1;
  (void)ObjectRace(s, RACE_WORD_FUNCTIONS[WORDS], race);
  PushText(s, WORDS == 0 ? GetRaceName(race) : GetRacePrefix(race, WORDS == 2));
  return SCRIPT_CONTINUE;
}

template <int WORDS>
i32 RaceWord(TScriptStack& s, const void*) {
  const i32 race = s.Pop<i32>();
  PushText(s, WORDS == 0 ? GetRaceName(race) : GetRacePrefix(race, WORDS == 2));
  return SCRIPT_CONTINUE;
}

// ---- owner

// "Obj::player": the owner counted from 1 (a dead object's too); -1 (and
// the report) for an invalid object.
i32 ObjPlayer(TScriptStack& s, const void*) {
  const CVXScriptObj* object = ObjectCast<CVXScriptObj>(ScriptRefObject(s.PopRef()));
  if (!object) {
    NoOpReport("The function 'Obj::player' called for an uninitialized or invalid object.");
    s.Push<i32>(-1);
    return SCRIPT_CONTINUE;
  }
  s.Push<i32>(object->GetPlayerIndex() + 1);
  return SCRIPT_CONTINUE;
}

template <u32... N>
void RegisterCasts(CScriptVM& vm, std::integer_sequence<u32, N...>) {
  (KeepFirstError(vm,
                  vm.RegisterFunction(&ObjCastTo<N>, OBJ_CASTS[N].name, OBJ_CASTS[N].resultType, {SCRIPT_TYPE_OBJ})),
   ...);
}

}  // namespace

const char* GetRaceName(i32 race) { return race >= 0 && race < RACE_WORDS ? RACE_NAMES[race] : ""; }

const char* GetRacePrefix(i32 race, bool lower) {
  if (race < 0 || race >= RACE_WORDS) return "";
  return lower ? RACE_PREFIXES_LOW[race] : RACE_PREFIXES[race];
}

i32 RegisterGameObjectScriptTypes(CScriptVM& vm) {
  (void)RegisterObjectScriptTypes(vm);
  constexpr TScriptType OBJ = SCRIPT_TYPE_OBJ;
  constexpr TScriptType INT = SCRIPT_TYPE_INT;
  constexpr TScriptType STR = SCRIPT_TYPE_STR;
  RegisterCasts(vm, std::make_integer_sequence<u32, std::size(OBJ_CASTS)>{});
  KeepFirstError(vm, vm.RegisterFunction(GetClassRace, "GetClassRace", INT, {STR}));
  KeepFirstError(vm, vm.RegisterFunction(ObjRace, "Obj::race", INT, {OBJ}));
  KeepFirstError(vm, vm.RegisterFunction(ObjPlayer, "Obj::player", INT, {OBJ}));
  RegisterStoreBinBindings(vm);
  RegisterObjMiscNatives(vm);
  (void)RegisterUnitMoveBindings(vm);
  RegisterUnitFightBindings(vm);
  (void)RegisterObjItemBindings(vm);
  RegisterObjNatives(vm);
  KeepFirstError(vm, vm.RegisterFunction(ObjRaceWord<0>, RACE_WORD_FUNCTIONS[0], STR, {OBJ}));
  KeepFirstError(vm, vm.RegisterFunction(ObjRaceWord<1>, RACE_WORD_FUNCTIONS[1], STR, {OBJ}));
  KeepFirstError(vm, vm.RegisterFunction(ObjRaceWord<2>, RACE_WORD_FUNCTIONS[2], STR, {OBJ}));
  KeepFirstError(vm, vm.RegisterFunction(RaceWord<0>, "GetRaceStr", STR, {INT}));
  KeepFirstError(vm, vm.RegisterFunction(RaceWord<1>, "GetRaceStrPref", STR, {INT}));
  KeepFirstError(vm, vm.RegisterFunction(RaceWord<2>, "GetRaceStrPrefLow", STR, {INT}));
  for (i32 race = 0; race < RACE_WORDS; ++race) KeepFirstError(vm, vm.RegisterConstant(RACE_NAMES[race], race));
  ResetCmdPrototypes();
  if (!CompileCmdPrototypes(vm.GetTables())) KeepFirstError(vm, ERR_UNKNOWN);
  return 0;
}
