#pragma once

#include "zovm/base/Types.h"

class CScriptVM;

// Script type ids of game objects. Every type here but ObjList is a 6-byte
// object reference (handle and offset) sharing one set of value handlers.
enum EObjectScriptType : u16 {
  SCRIPT_TYPE_UNIT = 21,
  SCRIPT_TYPE_BUILDING = 22,
  SCRIPT_TYPE_OBJLIST = 23,
  SCRIPT_TYPE_HERO = 24,
  SCRIPT_TYPE_TOWER = 25,
  SCRIPT_TYPE_WAGON = 26,
  SCRIPT_TYPE_SETTLEMENT = 27,
  SCRIPT_TYPE_ITEMHOLDER = 28,
  SCRIPT_TYPE_ITEM = 30,
  SCRIPT_TYPE_BARRACK = 33,
  SCRIPT_TYPE_DRUID = 35,
  SCRIPT_TYPE_GHOST = 37,
  SCRIPT_TYPE_CATAPULT = 38,
  SCRIPT_TYPE_SACRIFICE = 39,
  SCRIPT_TYPE_GATE = 43,
  SCRIPT_TYPE_TELEPORT = 44,
  SCRIPT_TYPE_SHIP = 45,
  SCRIPT_TYPE_FLYING = 46,
};

// The registrar of the object types: "Obj" and its kin with their base
// types, the assignments of Obj and Item references, "==" and "!=" of two
// objects (same handle and offset) and "Obj::IsValid" / "Item::IsValid".
// Then the type "ObjList" (ObjListScript.h); the query types come with the
// queries. Answers 0.
i32 RegisterObjectScriptTypes(CScriptVM& vm);
