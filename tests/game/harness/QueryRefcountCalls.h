#pragma once
// Scripts of calls of the query, named-object, object-list, group and
// spawning functions, as the reference tests and the query calls' fuzz
// target write them. Every script has the signature QUERY_CALLS_SIGNATURE
// and starts (Script) with values that give it values of each kind
// in each state: a live query (qa), a dead object's query (qd), an
// unassigned one (qn), a released one (qr: held once, then dropped), a named
// object's query (na) and an unassigned one (nb), a list of its own (la),
// an unassigned one (ln), a hero's army (lf, a list its hero owns) and a
// released one (lr); objects living (o), dead (d) and missing (x), and a
// hero (h), and an empty rectangle (rr). Each argument of a call is drawn from the values of its type by
// a byte; byte 0 always draws a live value.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "engine/script/CScriptVM.h"
#include "game/queries/ObjectScriptTypes.h"
#include "game/queries/QueryScript.h"

namespace query_calls {

inline constexpr const char* SIGNATURE = "void, Obj o, Obj d, Obj x, Hero h";
// The declarations come first (a script declares before its statements),
// then a caller's own declarations, then SETUP.
inline constexpr const char* DECLARATIONS =
    "Query qa; Query qd; Query qn; Query qr; NamedObj na; NamedObj nb;\n"
    "ObjList la; ObjList ln; ObjList lf; ObjList lr; rect rr;\n";
inline constexpr const char* SETUP =
    "qa = o; qd = d; qr = o; qr = qn;\n"
    "na = GetNamedObj(\"refnamed\");\n"
    "la = qa.GetObjList(); lf = h.army(); lr = qa.GetObjList(); lr = ln;\n";

// The whole script: declarations, the caller's, SETUP, the statements.
inline std::string Script(const std::string& declarations, const std::string& statements) {
  return std::string(DECLARATIONS) + declarations + SETUP + statements;
}

inline constexpr const char* PREFIXES[] = {"Query::", "ObjList::", "NamedObj::"};
inline constexpr const char* GLOBALS[] = {"Union",
                                          "Intersect",
                                          "Substract",
                                          "Subtract",
                                          "ClassPlayerAreaObjs",
                                          "ClassPlayerObjs",
                                          "BuildingsInSettlement",
                                          "UnitsInSettlement",
                                          "UnitsAroundSettlement",
                                          "UnitsGuardingSettlement",
                                          "EnemyObjs",
                                          "FriendlyObjs",
                                          "ControllableObjs",
                                          "AreaObjs",
                                          "ObjsInRect",
                                          "ObjsInCircle",
                                          "ObjsInSight",
                                          "VisibleObjsInSight",
                                          "ObjsInRange",
                                          "AttachedUnits",
                                          "PartyQuery",
                                          "Group",
                                          "GetGroupSize",
                                          "SpawnGroup",
                                          "SpawnGroupInHolder",
                                          "SpawnNamed",
                                          "ReduceGroup",
                                          "ModLevel",
                                          "GetNamedObj",
                                          "DistributeExperience",
                                          "AttackArea",
                                          "MoveToArea",
                                          "NearestObj"};

inline bool InFamily(const std::string& name) {
  for (const char* prefix : PREFIXES) {
    if (name.rfind(prefix, 0) == 0) return true;
  }
  for (const char* global : GLOBALS) {
    if (name == global) return true;
  }
  return false;
}

// The family's natives registered with vm, in registration order.
inline std::vector<TScriptFuncDesc> Natives(const CScriptVM& vm) {
  std::vector<TScriptFuncDesc> out;
  for (const TScriptFuncDesc& desc : vm.GetTables().functions) {
    if (InFamily(desc.name)) out.push_back(desc);
  }
  return out;
}

// The values a byte draws from, by type; the first is the live one.
inline constexpr const char* QUERIES[] = {"qa", "qd", "qn", "qr", "na", "nb", "o", "d", "x"};
inline constexpr const char* QUERY_RECEIVERS[] = {"qa", "qd", "qn", "qr", "na", "nb"};
inline constexpr const char* NAMED[] = {"na", "nb"};
inline constexpr const char* LISTS[] = {"la", "ln", "lf", "lr"};
inline constexpr const char* OBJECTS[] = {"o", "d", "x", "h"};
inline constexpr const char* INTS[] = {"1",          "2",     "0", "(0 - 1)", "17", "3", "500", "(0 - 2147483647 - 1)",
                                       "2147483647", "100000"};
inline constexpr const char* TEXTS[] = {
    "\"GaulAxeman\"", "\"refgroup\"",   "\"refnamed\"", "\"\"", "\"GaulAxeman,RomanLegionary\"",
    "\"Object\"",     "\"NoSuchName\"", "\"move\""};

template <size_t N>
const char* Pick(const char* const (&values)[N], u8 byte) {
  return values[byte % N];
}

// One statement calling desc with arguments drawn by next(); empty when the
// function takes a kind of value these scripts do not make.
inline std::string Statement(const TScriptFuncDesc& desc, const std::function<u8()>& next) {
  const std::string name = desc.name;
  const size_t colons = name.find("::");
  std::string receiver;
  std::string args;
  for (u16 i = 0; i < desc.argCount; ++i) {
    const TScriptType type = desc.argTypes[i];
    if (ScriptTypeIsRef(type)) return {};
    const u16 id = ScriptTypeId(type);
    const bool isReceiver = i == 0 && colons != std::string::npos;
    std::string value;
    if (id == SCRIPT_TYPE_QUERY) {
      value = isReceiver ? Pick(QUERY_RECEIVERS, next()) : Pick(QUERIES, next());
    } else if (id == SCRIPT_TYPE_NAMEDOBJ) {
      value = Pick(NAMED, next());
    } else if (id == SCRIPT_TYPE_OBJLIST) {
      value = Pick(LISTS, next());
    } else if (id == SCRIPT_TYPE_OBJ || id == SCRIPT_TYPE_UNIT || id == SCRIPT_TYPE_BUILDING) {
      value = Pick(OBJECTS, next());
    } else if (id == SCRIPT_TYPE_HERO) {
      value = "h";
    } else if (id == SCRIPT_TYPE_INT) {
      value = Pick(INTS, next());
    } else if (id == SCRIPT_TYPE_BOOL) {
      value = next() & 1 ? "true" : "false";
    } else if (id == SCRIPT_TYPE_POINT) {
      const u8 b = next();
      value = std::string("Point(") + Pick(INTS, b & 15) + ", " + Pick(INTS, b >> 4) + ")";
    } else if (id == SCRIPT_TYPE_RECT) {
      value = "rr";
    } else if (id == SCRIPT_TYPE_STR) {
      value = Pick(TEXTS, next());
    } else {
      return {};
    }
    if (isReceiver) {
      receiver = value;
    } else {
      args += (args.empty() ? "" : ", ") + value;
    }
  }
  if (colons != std::string::npos && receiver.empty()) return {};
  std::string call =
      receiver.empty() ? name + "(" + args + ")" : receiver + "." + name.substr(colons + 2) + "(" + args + ")";
  // Results of the three kinds go into the released values half the time,
  // so "=" drops what they held.
  const u16 result = ScriptTypeId(desc.resultType);
  const bool keep = next() & 1;
  if (keep && result == SCRIPT_TYPE_QUERY) call = "qr = " + call;
  if (keep && result == SCRIPT_TYPE_NAMEDOBJ) call = "nb = " + call;
  if (keep && result == SCRIPT_TYPE_OBJLIST) call = "lr = " + call;
  return call + ";\n";
}

}  // namespace query_calls
