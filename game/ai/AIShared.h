#pragma once
// What the AI's script functions, squads, army and the game statistics
// share: the squad list pool behind the script type SquadList, the kind
// tests of settlements, buildings and units by script class, read-outs of
// the area records, a unit's strength, the search for a ship that can carry
// units, the route search across land and water areas, and the check of a
// command's verifier for a group of objects.

#include <deque>
#include <memory>
#include <span>
#include <string>

#include "engine/core/CHandleObject.h"
#include "game/ai/AreaSquadScans.h"
#include "game/objects/UnitEval.h"
#include "zovm/base/Types.h"

class CVXBuilding;
class CVXMapObj;
class CVXPersistStream;
class CVXSettlement;
class CVXShip;
class CVXUnit;
struct TScriptObjRef;
struct TVXCmdInfo;

// ---- the squad list pool

inline constexpr i32 SQUAD_LIST_POOL_SIZE = 1024;
// The script value of no list.
inline constexpr i32 SQUAD_LIST_NONE = -1;

// One slot: its squad words (null until the first one is added), the cursor
// (a position counted from the start: it stays valid while words are
// appended; at the size it stands at the end) and the number of holders of
// the slot (0: free). Every script value naming the slot is a holder: a copy
// adds one, the destruction of a copy drops one, and the slot is freed with
// its last holder, so no value ever names a slot that was freed under it.
struct TSquadListSlot {
  std::unique_ptr<std::deque<u32>> squads;
  u32 cursor = 0;
  u32 holders = 0;

  u32 Size() const { return squads ? static_cast<u32>(squads->size()) : 0; }
  bool InUse() const { return holders != 0; }
  // In use and the cursor on a squad.
  bool IsOpen() const { return holders != 0 && cursor < Size(); }
};

// The first free slot, now in use with one holder and its cursor at the
// start; SQUAD_LIST_NONE when all are in use.
i32 SquadListAlloc();
// The slot of an index, null outside 0..SQUAD_LIST_POOL_SIZE - 1.
TSquadListSlot* SquadListGet(i32 index);
// Drops one holder of an in-use slot; the last one frees its words. An index
// outside the pool or a free slot changes nothing.
void SquadListFree(i32 index);
// Adds a holder to an in-use slot (a copy of its script value).
void SquadListRetain(i32 index);
// Appends a squad word to an in-use slot (its list is made on first use).
void SquadListAdd(i32 index, u32 squadWord);
// Frees every slot (a game ends or another is loaded).
void ResetSquadLists();
// Saves or loads the whole pool (scope "squadlists": per slot "valid" the
// holders, "count", the words as u16 "squad", and for an in-use slot with
// words the cursor, "iter"/"index"). A load replaces every slot; a count
// past the stream's bytes throws, a cursor past the end stands at the end.
void PersistSquadLists(CVXPersistStream& stream);

// ---- kind tests (a null object answers false; each looks its class up once
// per class registry)

bool IsBaseTownhall(const CVXSettlement* settlement);
bool IsBaseVillage(const CVXSettlement* settlement);
bool IsOutpost(const CVXSettlement* settlement);
bool IsBaseShipyard(const CVXSettlement* settlement);
// "Barrack", "RBarracks", "CBarracks" or "IBarracks".
bool IsBarracks(const CVXBuilding* building);
// "Peaceful" or "Animal"; a unit without script class is false.
bool IsPeacefulOrAnimal(const CVXUnit* unit);
// The object's class is, or derives from, "Tower"; false for no object and
// while the class registry lacks "Tower" (looked up again on the next call).
bool IsTower(const CVXMapObj* object);

// The settlement a native's argument names, or null after the report
// "Parameter #1 in function '<function>' is uninitialized or invalid object.".
CVXSettlement* AIParamSettlement(const TScriptObjRef& ref, const char* function);
// The command description of that exact name in the program's registry, or
// null (after the report "<what> <name>" when what is given).
const TVXCmdInfo* AIFindCommand(const std::string& name, const char* what);

// The environment's value under a full key ("" or 0 when absent or without
// an environment) and its writer (nothing without one). Full keys only: the
// running script's label is never read.
std::string AIEnvText(const std::string& fullKey);
i32 AIEnvInt(const std::string& fullKey);
void AIEnvSet(const std::string& fullKey, const std::string& value);
// Writes an int through a native's reference argument (nothing when it
// names no plain int variable).
void AIWriteIntRef(const TScriptObjRef& ref, i32 value);

// ---- area read-outs: 0 without a global AI, for a player outside 0..15 and
// for an area or LSA outside the tables

u16 GetGAIKALSA(u16 gaika);
u16 GetLSAAtPoint(i32 x, i32 y);
u16 GetObjLSA(const CVXMapObj* object);
i32 GetLSAShipCount(i32 player, u32 lsa);
i32 GetShipNeed(i32 player, u32 lsa);
// The ships of the player's allies (enemies) in the LSA, summed in 64 bits
// and held within the 32-bit range.
i32 GetAlliedShipCount(i32 player, u32 lsa);
i32 GetEnemyShipCount(i32 player, u32 lsa);

// A 64-bit sum held within the 32-bit signed range.
i32 ClampToI32(i64 value);

// The area squad filter (SumGAIKASquadEval and its kin): AreaSquadScans.h.

// ---- unit strength: CalcUnitEval and CalcUnitEvalByHandle (UnitEval.h)

// ---- ships and routes

// A ship of the player in a water LSA that is free to carry units: an idle
// one (or one without commands), one advancing where no enemy squad waits,
// or one already boarding for the same transport (command name, key and
// object as its AI transport's signature and point). Dead ships met on the
// way leave the LSA's ship list. Null when there is none.
CVXShip* FindBoardingShip(u16 waterLSA, const char* commandName, i32 key, i32 object, i32 player);
// The number of LSAs on the player's route from source to destination (1
// for the same LSA, 0 for none), crossing water only where a ship of the
// player is free (FindBoardingShip); route, when given, receives the LSAs
// from source to destination. Without a route the "shipneed" of the nearest
// water LSA where the player has no ship rises by 1.
i32 FindLSARoute(u16 source, u16 destination, i32 player, const char* commandName, i32 key, i32 object,
                 std::deque<u16>* route = nullptr);

// ---- command verifier

// Whether a command may be given to the objects for a player (0-15): its
// research verifier when it has one, else its group verifier over the
// objects (with the command's texts current), else true. reason receives the
// verifier's text.
bool RunCmdVerifierForAI(const TVXCmdInfo& command, std::span<const THandle> objects, i32 player,
                         std::string& reason);
