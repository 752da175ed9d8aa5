/*
 * Backs the AI's script functions with a fixed pool of reference-counted squad lists, kind tests
 * by script class, access to the environment, read-outs of the area records and a route search
 * over the LSA graph. The pool, the class caches and the route arrays are file-level state that
 * outlives a call, so a route search must not start inside another. FindLSARoute asks
 * FindBoardingShip about water areas, which in turn asks ShipIsFree about the player's living
 * ships. Asking for a route therefore also changes state: dead handles leave the ship lists, and a
 * failed search can raise a shipneed counter.
 */
#include "game/ai/AIShared.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/core/CVXPersistStream.h"
#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptValues.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "game/ai/CVXGlobalAI.h"
#include "game/ai/TVXSquad.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXSettlement.h"
#include "game/buildings/CVXShip.h"
#include "game/commands/CCmdRegistry.h"
#include "game/commands/TVXCmdInfo.h"
#include "game/objects/CVXCmd.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnit.h"
#include "game/queries/ObjList.h"
#include "game/services/CVXEnvironment.h"

#include "zovm/base/SyncGuard.h"

namespace {

// ---- the pool

std::array<TSquadListSlot, SQUAD_LIST_POOL_SIZE> g_SquadListPool;

// Frees the slot whatever its holder count; code that must respect other holders goes through
// SquadListFree.
void ClearSlot(TSquadListSlot& slot) {
  slot.squads.reset();
  slot.cursor = 0;
  slot.holders = 0;
}

// ---- class caches

// A script class looked up by name once per class registry: the cache is
// asked again when the registry or its number of keys changes, and while
// the class is absent.
struct TClassCache {
  // Only the name is given when the caches below are built; the null class makes the first
  // question do the lookup.
  const char* name;
  const CVXSCRegistry* registry = nullptr;
  u32 keys = 0;
  const CVXScriptClass* cls = nullptr;
};

const CVXScriptClass* CachedClass(TClassCache& cache) {
  const CVXSCRegistry* registry = g_SCRegistry;
  if (!registry) return nullptr;
  // The key count is compared as well as the address because a registry that gains classes in
  // place keeps its address: a class found at 120 keys is looked up again at 121.
  if (cache.cls && cache.registry == registry && cache.keys == registry->GetKeyCount()) return cache.cls;
  cache.registry = registry;
  cache.keys = registry->GetKeyCount();
  cache.cls = registry->FindClass(cache.name);
  return cache.cls;
}

TClassCache g_TownhallClass{"BaseTownhall"};
TClassCache g_VillageClass{"BaseVillage"};
TClassCache g_OutpostClass{"Outpost"};
TClassCache g_ShipyardClass{"BaseShipyard"};
std::array<TClassCache, 4> g_BarrackClasses{{{"Barrack"}, {"RBarracks"}, {"CBarracks"}, {"IBarracks"}}};
std::array<TClassCache, 2> g_PeacefulClasses{{{"Peaceful"}, {"Animal"}}};
TClassCache g_TowerClass{"Tower"};

// A missing class on either side means false. The cache is passed by mutable reference because the
// test may refresh it.
bool ClassIsKindOf(const CVXScriptClass* cls, TClassCache& cache) {
  if (!cls) return false;
  const CVXScriptClass* wanted = CachedClass(cache);
  return wanted && cls->IsKindOf(wanted);
}

// The class of the building under a settlement's main-building handle.
const CVXScriptClass* MainBuildingClass(const CVXSettlement* settlement) {
  if (!settlement) return nullptr;
  // The handle is resolved on each call, so the answer follows the settlement's current main
  // building; no building ends as null, which ClassIsKindOf turns into false.
  const auto* building = ObjectCast<CVXMapObj>(HandleGet(settlement->centralBuilding));
  return building ? building->GetScriptClass() : nullptr;
}

// ---- route search work arrays: scratch kept between searches, sized to
// the LSA count (derived state, never saved).

inline constexpr u32 ROUTE_UNSET = 0xFFFF;
// Steps from the source by LSA index, ROUTE_UNSET where the search has not arrived.
std::vector<u32> g_RouteDistance;
// Three states per LSA: ROUTE_UNSET not asked yet, 0 no free ship, 1 a free ship. It keeps one
// search from scanning the same ship list twice.
std::vector<u32> g_RouteShipOK;

// The pointer goes into the LSAs vector, so it holds only while that vector is not resized. Index
// 0 passes here and gives the blank record.
const TVXLSA* LSAOf(u32 lsa) {
  return g_GlobalAI && lsa < g_GlobalAI->LSAs.size() ? &g_GlobalAI->LSAs[lsa] : nullptr;
}

// A player's ship whose current command leaves it free for a transport.
bool ShipIsFree(CVXShip& ship, const char* commandName, i32 key, i32 object) {
  const CVXCmd* command = ship.GetCommand(0);
  // A ship without commands stands idle.
  if (!command || command->method == "idle") return true;
  if (command->method == "advance") {
    TVXSquad* squad = GetUnitSquad(&ship);
    if (!squad) return true;
    // The squad's order destination takes precedence; DestGAIKA counts only when that is 0. An
    // area that is still 0 or outside the table leaves the ship free.
    const u16 area = squad->GetOrderDest() ? squad->GetOrderDest() : squad->DestGAIKA;
    if (!g_GlobalAI || area == 0 || area >= g_GlobalAI->GetGAIKACount()) return true;
    i64 enemies = 0;
    (void)SumGAIKASquadEval(area, enemies, 0xFFFF, ship.GetPlayerIndex(), 4, false);
    return enemies == 0;
  }
  if (command->method == "boardunit") {
    // The transport point holds the key and the object here, not a map position: a ship boarding
    // for key 7 and object 42 carries (7, 42) and is refused to any other pair. A null command
    // name compares as empty text.
    const TPoint at = ship.GetAiTransportPoint();
    return ship.GetAiTransportSig() == (commandName ? commandName : "") && at.x == key && at.y == object;
  }
  return false;
}

}  // namespace

// ---- the pool

i32 SquadListAlloc() {
  // The lowest free index wins: with 0 and 1 held the answer is 2, and once 1 is freed the next
  // call answers 1.
  for (i32 i = 0; i < SQUAD_LIST_POOL_SIZE; ++i) {
    TSquadListSlot& slot = g_SquadListPool[static_cast<size_t>(i)];
    if (slot.InUse()) continue;
    ClearSlot(slot);
    slot.holders = 1;
    return i;
  }
  return SQUAD_LIST_NONE;
}

// A free slot is returned too, so callers test InUse before they touch its words.
TSquadListSlot* SquadListGet(i32 index) {
  if (index < 0 || index >= SQUAD_LIST_POOL_SIZE) return nullptr;
  return &g_SquadListPool[static_cast<size_t>(index)];
}

void SquadListFree(i32 index) {
  TSquadListSlot* slot = SquadListGet(index);
  if (!slot || !slot->InUse()) return;
  // With two holders the first drop leaves the words in place and the second clears them. The
  // InUse test above keeps the unsigned count from wrapping below 0.
  if (--slot->holders == 0) ClearSlot(*slot);
}

void SquadListRetain(i32 index) {
  TSquadListSlot* slot = SquadListGet(index);
  // The count stops at its maximum, since wrapping to 0 would make a held slot look free and let
  // SquadListAlloc hand it out again.
  if (slot && slot->InUse() && slot->holders < std::numeric_limits<u32>::max()) ++slot->holders;
}

void SquadListAdd(i32 index, u32 squadWord) {
  TSquadListSlot* slot = SquadListGet(index);
  if (!slot || !slot->InUse()) return;
  if (!slot->squads) slot->squads = std::make_unique<std::deque<u32>>();
  // Words are kept in the order added, duplicates included, and at the full 32 bits.
  slot->squads->push_back(squadWord);
}

// Holder counts are ignored, so call this only when the script values naming the slots are going
// away as well.
void ResetSquadLists() {
  for (TSquadListSlot& slot : g_SquadListPool) ClearSlot(slot);
}

// One body both saves and loads, so the order of the Persist calls is the format. Free slots are
// written too, because a slot's index is its position in the stream.
void PersistSquadLists(CVXPersistStream& stream) {
  CVXPersistSection lists(stream, "squadlists");
  for (TSquadListSlot& slot : g_SquadListPool) {
    CVXPersistSection one(stream, "squadlist");
    u32 holders = slot.holders;
    stream.PersistUInt(holders, "valid");
    u32 count = slot.Size();
    stream.PersistUInt(count, "count");
    if (stream.loading) {
      // The count comes from the stream, so it is checked at 2 bytes per word before the loop
      // trusts it: 5 words need 10 bytes. A throw here leaves this slot as it was, but earlier
      // slots are already replaced.
      stream.CheckCount(count, 2);
      ClearSlot(slot);
      slot.holders = holders;
      for (u32 n = 0; n < count; ++n) {
        u16 word = 0;
        stream.PersistUShort(word, "squad");
        if (!slot.squads) slot.squads = std::make_unique<std::deque<u32>>();
        slot.squads->push_back(word);
      }
      // Words of a free slot have no holder to reach them.
      if (!slot.InUse()) slot.squads.reset();
    } else if (slot.squads) {
      // Words are saved in 16 bits: the high half does not survive.
      for (u32 word : *slot.squads) {
        u16 low = static_cast<u16>(word);
        stream.PersistUShort(low, "squad");
      }
    }
    // When loading, holders and words are already restored at this point, so the same test that
    // decided whether the section was written decides whether it is read.
    if (slot.InUse() && slot.squads) {
      CVXPersistSection iter(stream, "iter");
      u32 index = slot.cursor;
      stream.PersistUInt(index, "index");
      if (stream.loading) slot.cursor = std::min(index, slot.Size());
    }
  }
}

// ---- kind tests

bool IsBaseTownhall(const CVXSettlement* settlement) {
  // The main building alone decides the settlement's kind; its other buildings are not looked at.
  return ClassIsKindOf(MainBuildingClass(settlement), g_TownhallClass);
}
bool IsBaseVillage(const CVXSettlement* settlement) {
  return ClassIsKindOf(MainBuildingClass(settlement), g_VillageClass);
}
bool IsOutpost(const CVXSettlement* settlement) { return ClassIsKindOf(MainBuildingClass(settlement), g_OutpostClass); }
bool IsBaseShipyard(const CVXSettlement* settlement) {
  return ClassIsKindOf(MainBuildingClass(settlement), g_ShipyardClass);
}

bool IsBarracks(const CVXBuilding* building) {
  const CVXScriptClass* cls = building ? building->GetScriptClass() : nullptr;
  // The search stops at the first match, so later caches may stay unfilled until a building gets
  // that far.
  return std::any_of(g_BarrackClasses.begin(), g_BarrackClasses.end(),
                     [&](TClassCache& cache) { return ClassIsKindOf(cls, cache); });
}

bool IsPeacefulOrAnimal(const CVXUnit* unit) {
  const CVXScriptClass* cls = unit ? unit->GetScriptClass() : nullptr;
  return std::any_of(g_PeacefulClasses.begin(), g_PeacefulClasses.end(),
                     [&](TClassCache& cache) { return ClassIsKindOf(cls, cache); });
}

bool IsTower(const CVXMapObj* object) { return object && ClassIsKindOf(object->GetScriptClass(), g_TowerClass); }

CVXSettlement* AIParamSettlement(const TScriptObjRef& ref, const char* function) {
  auto* settlement = ObjectCast<CVXSettlement>(ScriptRefObject(ref));
  // The report does not stop the script function; the caller has to return on null.
  if (!settlement) NoOpReport("Parameter #1 in function '%s' is uninitialized or invalid object.", function);
  return settlement;
}

// A null what makes the lookup silent, for callers to whom a missing command is no error.
const TVXCmdInfo* AIFindCommand(const std::string& name, const char* what) {
  const TVXCmdInfo* info = g_CmdRegistry ? g_CmdRegistry->FindUICmd(name.c_str()) : nullptr;
  if (!info && what) NoOpReport("%s %s", what, name.c_str());
  return info;
}

// Returns a copy, so the text stays valid after a later AIEnvSet. An absent key and an empty value
// look the same to the caller.
std::string AIEnvText(const std::string& fullKey) {
  const std::string* value = g_Environment ? g_Environment->FindRaw(fullKey) : nullptr;
  return value ? *value : std::string();
}

i32 AIEnvInt(const std::string& fullKey) {
  const std::string* value = g_Environment ? g_Environment->FindRaw(fullKey) : nullptr;
  return value ? EnvDecimalPrefix(*value) : 0;
}

void AIEnvSet(const std::string& fullKey, const std::string& value) {
  if (g_Environment) g_Environment->SetRaw(fullKey, value);
}

void AIWriteIntRef(const TScriptObjRef& ref, i32 value) {
  if (u8* at = ScriptRefPlainAddress(ref, 4)) std::memcpy(at, &value, 4);
}

// ---- area read-outs

i32 ClampToI32(i64 value) {
  // A plain cast would turn 3,000,000,000 into a negative number; the clamp gives 2,147,483,647.
  return static_cast<i32>(std::clamp<i64>(value, std::numeric_limits<i32>::min(), std::numeric_limits<i32>::max()));
}

u16 GetGAIKALSA(u16 gaika) {
  // Area 0 counts as no area, so the 0 answered for failure can be passed on to the LSA read-outs,
  // which then read the blank record.
  if (!g_GlobalAI || gaika == 0 || gaika >= g_GlobalAI->GetGAIKACount()) return 0;
  return g_GlobalAI->GetGAIKA(gaika).LSA;
}

u16 GetLSAAtPoint(i32 x, i32 y) { return GetGAIKALSA(g_GlobalAI ? g_GlobalAI->GetGAIKAAt(x, y) : 0); }

u16 GetObjLSA(const CVXMapObj* object) {
  if (!object) return 0;
  const TPoint at = object->GetPos();
  return GetLSAAtPoint(at.x, at.y);
}

i32 GetLSAShipCount(i32 player, u32 lsa) {
  const TVXLSA* record = LSAOf(lsa);
  return record && player >= 0 && player < AI_PLAYER_COUNT ? record->shipcount[player] : 0;
}

i32 GetShipNeed(i32 player, u32 lsa) {
  const TVXLSA* record = LSAOf(lsa);
  return record && player >= 0 && player < AI_PLAYER_COUNT ? record->shipneed[player] : 0;
}

namespace {

i32 SumShipsByRelation(i32 player, u32 lsa, i32 relation) {
  const TVXLSA* record = LSAOf(lsa);
  if (!record || player < 0 || player >= AI_PLAYER_COUNT) return 0;
  i64 sum = 0;
  for (i32 i = 0; i < AI_PLAYER_COUNT; ++i) {
    // Whether the player's own ships are counted rests on what PlayerRelation answers for a player
    // and itself.
    if (PlayerRelation(player, i) == relation) sum += record->shipcount[i];
  }
  return ClampToI32(sum);
}

}  // namespace

// Relation 2 selects allies here, and 4 enemies below.
i32 GetAlliedShipCount(i32 player, u32 lsa) { return SumShipsByRelation(player, lsa, 2); }
i32 GetEnemyShipCount(i32 player, u32 lsa) { return SumShipsByRelation(player, lsa, 4); }

// ---- ships and routes

CVXShip* FindBoardingShip(u16 waterLSA, const char* commandName, i32 key, i32 object, i32 player) {
  ObjList* ships = g_GlobalAI ? g_GlobalAI->GetShips(waterLSA) : nullptr;
  if (!ships) return nullptr;
  auto& handles = ships->handles;
  // The loop header has no increment: erase already yields the next position, and stepping again
  // would skip a ship.
  for (auto it = handles.begin(); it != handles.end();) {
    auto* ship = ObjectCast<CVXShip>(HandleGet(*it));
    if (CVXScriptObj::IsDeadOrNull(ship)) {
      it = handles.erase(it);
      continue;
    }
    // The first match in list order is returned, so dead handles behind it stay until a later scan
    // reaches them.
    if (ship->GetPlayerIndex() == player && ShipIsFree(*ship, commandName, key, object)) return ship;
    ++it;
  }
  return nullptr;
}

// Searches breadth first from the source, then walks the distances back from the destination. The
// result counts LSAs, not steps: land 3, water 5, land 8 gets distances 0, 1, 2 and answers 3. The
// route is cleared first, so it is empty after any failure.
i32 FindLSARoute(u16 source, u16 destination, i32 player, const char* commandName, i32 key, i32 object,
                 std::deque<u16>* route) {
  if (route) route->clear();
  const TVXLSA* from = LSAOf(source);
  const TVXLSA* to = LSAOf(destination);
  if (!from || !to) return 0;
  // Answered before any ship is asked for, so staying within one water LSA needs no free ship.
  if (source == destination) {
    if (route) route->push_back(source);
    return 1;
  }
  // Both ends must be of the same type; a route from land to water is refused at once.
  if (from->type != to->type) return 0;
  const std::vector<TVXLSA>& lsas = g_GlobalAI->LSAs;
  const u32 count = static_cast<u32>(lsas.size());
  g_RouteDistance.assign(count, ROUTE_UNSET);
  g_RouteShipOK.assign(count, ROUTE_UNSET);
  const bool knownPlayer = player >= 0 && player < AI_PLAYER_COUNT;
  std::deque<u16> queue{source};
  g_RouteDistance[source] = 0;
  u32 shipless = 0;  // 0: none remembered (LSA 0 is the blank record)
  while (!queue.empty()) {
    const u16 v = queue.front();
    queue.pop_front();
    const u32 next = g_RouteDistance[v] + 1;
    for (u16 w : lsas[v].adj) {
      if (w >= count) continue;
      const TVXLSA& lsa = lsas[w];
      if (lsa.type == LSA_WATER) {
        // The ship question comes after the distance test because it is the costly part and can
        // alter the ship list.
        if (next < g_RouteDistance[w]) {
          if (g_RouteShipOK[w] == ROUTE_UNSET) {
            g_RouteShipOK[w] = FindBoardingShip(w, commandName, key, object, player) ? 1 : 0;
          }
          if (g_RouteShipOK[w]) {
            g_RouteDistance[w] = next;
            queue.push_back(w);
          }
        }
        // A water LSA without ships usually keeps an unset distance, and two unset distances
        // compare equal. The first one met in breadth-first order thus stays remembered unless one
        // with a smaller, known distance turns up.
        if (knownPlayer && lsa.shipcount[player] == 0 &&
            (shipless == 0 || g_RouteDistance[w] < g_RouteDistance[shipless])) {
          shipless = w;
        }
      } else if (next < g_RouteDistance[w] && lsas[v].type != LSA_LAND) {
        g_RouteDistance[w] = next;
        queue.push_back(w);
      }
    }
  }
  if (g_RouteDistance[destination] == ROUTE_UNSET) {
    // The need adds up: each failed search that remembers an LSA raises it by one more. An LSA is
    // remembered only for a player in range, which keeps the index valid.
    if (shipless != 0) g_GlobalAI->LSAs[shipless].shipneed[player] += 1;
    return 0;
  }
  // Back from the destination: every step goes to a neighbour one nearer,
  // so the walk takes distance[destination] steps; adjacency that does not
  // lead back (a damaged table) ends it without a route.
  std::deque<u16> found{destination};
  u16 current = destination;
  size_t at = 0;
  while (current != source) {
    const std::vector<u16>& adj = lsas[current].adj;
    bool stepped = false;
    for (size_t n = 0; n < adj.size() && !stepped; ++n) {
      // The scan starts at a moving position and wraps round, which decides between neighbours
      // equally near. After a match at position 2, an LSA with 3 neighbours is scanned from (2 +
      // 1) % 3 = 0.
      const size_t position = (at + n) % adj.size();
      const u16 u = adj[position];
      // An unset neighbour gives 0xFFFF + 1 = 0x10000 in 32 bits, which does not wrap to 0 and so
      // cannot pass for one step nearer.
      if (u < count && g_RouteDistance[u] + 1 == g_RouteDistance[current]) {
        found.push_front(u);
        current = u;
        // The max keeps the divisor at 1 or more when the next LSA has no neighbours.
        at = (position + 1) % std::max<size_t>(lsas[u].adj.size(), 1);
        stepped = true;
      }
    }
    if (!stepped) return 0;
  }
  if (route) *route = found;
  return static_cast<i32>(found.size());
}

// ---- command verifier

bool RunCmdVerifierForAI(const TVXCmdInfo& command, std::span<const THandle> objects, i32 player,
                         std::string& reason) {
  // A research verifier takes precedence and sees only the player; the objects are not consulted.
  if (command.compiledResearchVerifier) return command.RunResearchVerifier(player, reason);
  // With neither verifier the command is allowed and reason keeps whatever the caller had in it.
  if (!command.compiledGroupVerifier) return true;
  ObjList list;
  for (THandle handle : objects) list.Add(handle);
  // The command's texts reach the group verifier through these globals and not as arguments, so
  // they must be set before it runs.
  g_CurrentCmdParam = command.param;
  g_CurrentCmdRollover = command.rollover;
  const bool ok = command.RunGroupVerifier(list, reason);
  g_CurrentCmdParam.clear();
  return ok;
}

