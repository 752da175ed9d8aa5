/*
 * Script calls are answered by popping the arguments, turning ids into records and pushing one
 * result, or by changing a player's view and pushing nothing. Two lookups share the checking:
 * AreaRecord finds the record common to all players, PlayerAreaView one player's view of that
 * area, and a null from either leads to the default answer. Scripts count players from 1, the AI
 * tables and hooks from 0, so the number drops by one on the way in. The data stays with the
 * global AI, the players' AIs and the current map. RegisterAreaNatives binds functions to script
 * names, with parameters listed in the reverse of their popping order.
 */
#include "game/ai/AreaNatives.h"

#include <string>

#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptValues.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXPathfinder.h"
#include "engine/world/CVXScriptClass.h"
#include "game/ai/AIHooks.h"
#include "game/ai/AIScriptTypes.h"
#include "game/ai/CVXAI.h"
#include "game/ai/CVXGlobalAI.h"
#include "game/ai/SiegeSpots.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXGate.h"
#include "game/buildings/CVXHolder.h"
#include "game/buildings/CVXSettlement.h"
#include "game/buildings/CVXTeleport.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/NativeKit.h"
#include "game/queries/ObjectScriptTypes.h"
#include "game/services/CVXPlayer.h"

#include "zovm/base/SyncGuard.h"

namespace {

// Gates farther than this from the unit are not taken as its way in.
constexpr u32 AREA_GATE_REACH = 200000;
// How far beyond the nearest gate a unit stops before a stronghold.
constexpr i32 AREA_BEYOND_GATE = 450;
// How far from an occupied outpost a unit stops.
constexpr i32 AREA_OUTPOST_DISTANCE = 1300;
// The owner slot of the rescued settlements, never held against anyone.
constexpr i32 AREA_RESCUE_OWNER = 15;

constexpr TScriptType AREA_GAIKA = static_cast<TScriptType>(SCRIPT_TYPE_GAIKA);

// Takes a position in the map's settlement list, which is what an area record stores. A negative
// index, one past the end, or a slot that holds no CVXSettlement gives null. The map keeps
// ownership of the result.
CVXSettlement* AreaSettlementAt(i32 index) {
  if (!g_CurrentMap || index < 0) return nullptr;
  auto& settlements = g_CurrentMap->GetSettlements();
  if (static_cast<size_t>(index) >= settlements.size()) return nullptr;
  return dynamic_cast<CVXSettlement*>(settlements[static_cast<size_t>(index)].get());
}

// Without a map no point counts as on it, so callers drop to their last fallback.
bool AreaOnMap(TPoint p) { return g_CurrentMap && p.IsInRect(g_CurrentMap->GetBounds()); }

// Judges a settlement by the script class of its central building; one without such a building, or
// whose building has no class, is of no kind.
bool AreaKindOf(const CVXSettlement& settlement, const char* kind) {
  const CVXBuilding* main = settlement.GetCentralBuilding();
  const CVXScriptClass* c = main ? main->GetScriptClass() : nullptr;
  return c && c->IsKindOfName(kind);
}

// Either sign is enough: a positive unit count or a handle in the unit list.
bool AreaHolderOccupied(const CVXSettlement& settlement) {
  const CVXHolder* holder = settlement.GetHolder();
  return holder && (holder->units > 0 || !holder->unitList.handles.empty());
}

// The occupied outpost's stop: 1300 from it towards the unit, else a
// quarter turn either way around it, the first on the map.
TPoint AreaOutpostStop(TPoint s, TPoint u) {
  // The second argument is the unit's mirror image through s, so moving away from it means moving
  // towards the unit. With s (5000, 5000) and u (9000, 5000) the mirror is (1000, 5000) and the
  // stop (6300, 5000).
  const TPoint ahead = PointAwayFrom(s, {2 * s.x - u.x, 2 * s.y - u.y}, AREA_OUTPOST_DISTANCE);
  const i32 ox = ahead.x - s.x;
  const i32 oy = ahead.y - s.y;
  // The order is the preference. For the offset (1300, 0) from s (5000, 5000) the two turns give
  // (5000, 6300) and then (5000, 3700).
  for (const TPoint candidate : {ahead, TPoint{s.x - oy, s.y + ox}, TPoint{s.x + oy, s.y - ox}}) {
    if (AreaOnMap(candidate)) return candidate;
  }
  return s;
}

// ---------------------------------------------------------------------------
// The natives. Arguments come off the stack last first.

i32 AreaPopPlayerAndArea(TScriptStack& s, i32& gaika) {
  // The player was pushed after the area, so it comes off first. A function with further
  // parameters must pop those before calling this.
  const i32 player = s.Pop<i32>();
  gaika = s.Pop<i32>();
  return player;
}

// AreaRecord accepts ids from 0 up to this count less one.
i32 AreaNatGAIKACount(TScriptStack& s, const void*) {
  s.Push<i32>(g_GlobalAI ? static_cast<i32>(g_GlobalAI->GetGAIKACount()) : 0);
  return SCRIPT_CONTINUE;
}

// GetGAIKA(int) and GAIKA::ID: the value passes unchanged.
i32 AreaNatSameWord(TScriptStack& s, const void*) {
  const i32 v = s.Pop<i32>();
  s.Push<i32>(v);
  return SCRIPT_CONTINUE;
}

// The report does not end the call: the null object still goes on to GetObjGAIKA, because the
// script expects its one result on the stack.
i32 AreaNatGAIKAOfObj(TScriptStack& s, const void*) {
  const auto* object = ObjectCast<CVXMapObj>(ScriptRefObject(s.PopRef()));
  if (!object) NoOpReport("Parameter #1 in function 'GetGAIKA' is uninitialized or invalid object.");
  s.Push<i32>(GetObjGAIKA(object));
  return SCRIPT_CONTINUE;
}

i32 AreaNatGAIKAOfPoint(TScriptStack& s, const void*) {
  const TScriptPoint p = s.PopPoint();
  s.Push<i32>(g_GlobalAI ? g_GlobalAI->GetGAIKAAt(p.x, p.y) : 0);
  return SCRIPT_CONTINUE;
}

// The second coordinate lies on top of the stack; popping x first would swap the two.
i32 AreaNatGAIKAOfXY(TScriptStack& s, const void*) {
  const i32 y = s.Pop<i32>();
  const i32 x = s.Pop<i32>();
  s.Push<i32>(g_GlobalAI ? g_GlobalAI->GetGAIKAAt(x, y) : 0);
  return SCRIPT_CONTINUE;
}

// Goes from a position in the player's list of views to the area id, the opposite way to
// GAIKA::GetLAIKA. The index is cut to 16 bits first, so 65537 reads position 1 and -1 becomes
// 65535, which then has to pass the size test.
i32 AreaNatLAIKA(TScriptStack& s, const void*) {
  const u32 index = static_cast<u32>(s.Pop<i32>()) & 0xFFFF;
  const i32 player = s.Pop<i32>();
  const CVXAI* ai = player >= 1 && player <= AI_PLAYER_COUNT ? GetPlayerAI(player - 1) : nullptr;
  s.Push<i32>(ai && index < ai->LAIKAs.size() ? ai->LAIKAs[index].GAIKA : 0);
  return SCRIPT_CONTINUE;
}

i32 AreaNatCenter(TScriptStack& s, const void*) {
  const TVXGAIKA* area = AreaRecord(s.Pop<i32>());
  s.PushPoint(area ? TScriptPoint{area->ptm.x, area->ptm.y} : TScriptPoint{0, 0});
  return SCRIPT_CONTINUE;
}

// Tests whether the area has a squad list at all, not how long the list is. An unknown area counts
// as empty too.
i32 AreaNatEmpty(TScriptStack& s, const void*) {
  const TVXGAIKA* area = AreaRecord(s.Pop<i32>());
  s.PushBool(!area || !area->squads);
  return SCRIPT_CONTINUE;
}

// Answers 1 for an area with a settlement, else 0. The field is a list index, so 0 is a real
// settlement and only negative values mean none.
i32 AreaNatType(TScriptStack& s, const void*) {
  const TVXGAIKA* area = AreaRecord(s.Pop<i32>());
  s.Push<i32>(area && area->settlement >= 0 ? 1 : 0);
  return SCRIPT_CONTINUE;
}

i32 AreaNatDestPoint(TScriptStack& s, const void*) {
  const auto* unit = ObjectCast<CVXScriptObj>(ScriptRefObject(s.PopRef()));
  // Popped even when the unit is invalid, since a word left behind would shift what the script
  // reads next.
  const i32 gaika = s.Pop<i32>();
  TPoint p{0, 0};
  if (!unit) {
    NoOpReport("Parameter #2 in function 'GAIKA::GetDestPoint' is uninitialized or invalid object.");
  } else {
    p = AreaDestPoint(gaika, *unit);
  }
  s.PushPoint({p.x, p.y});
  return SCRIPT_CONTINUE;
}

// An area without settlement, or with an index that leads to none, gives an empty reference and no
// report.
i32 AreaNatSettlement(TScriptStack& s, const void*) {
  const TVXGAIKA* area = AreaRecord(s.Pop<i32>());
  const CVXSettlement* settlement = area ? AreaSettlementAt(area->settlement) : nullptr;
  s.PushRef(settlement ? TScriptObjRef{settlement->handle, 0} : TScriptObjRef{});
  return SCRIPT_CONTINUE;
}

// Reads the map from area id to view position directly, so unlike PlayerAreaView it also looks up
// area 0. An answer of 0 means the player keeps no view of the area.
i32 AreaNatGetLAIKA(TScriptStack& s, const void*) {
  i32 gaika = 0;
  const i32 player = AreaPopPlayerAndArea(s, gaika);
  const CVXAI* ai = player >= 1 && player <= AI_PLAYER_COUNT ? GetPlayerAI(player - 1) : nullptr;
  const bool known = ai && gaika >= 0 && static_cast<size_t>(gaika) < ai->GAIKAMap.size();
  s.Push<i32>(known ? ai->GAIKAMap[static_cast<size_t>(gaika)] : 0);
  return SCRIPT_CONTINUE;
}

i32 AreaNatGetPriority(TScriptStack& s, const void*) {
  i32 gaika = 0;
  const i32 player = AreaPopPlayerAndArea(s, gaika);
  const LAIKA* view = PlayerAreaView(gaika, player);
  s.Push<i32>(view ? view->priority : 0);
  return SCRIPT_CONTINUE;
}

// The view serves here only as a check: when it is not null the player has an AI, so the pointer
// below is used untested. The value goes through SetLAIKAPriority and is not written into the view
// directly.
i32 AreaNatSetPriority(TScriptStack& s, const void*) {
  const i32 priority = s.Pop<i32>();
  i32 gaika = 0;
  const i32 player = AreaPopPlayerAndArea(s, gaika);
  if (PlayerAreaView(gaika, player)) {
    CVXAI* ai = GetPlayerAI(player - 1);
    ai->SetLAIKAPriority(ai->PositionOf(static_cast<u16>(gaika)), priority);
  }
  return SCRIPT_CONTINUE;
}

// Runs the priority hook and hands its answer to the script; this function stores nothing in the
// view itself.
i32 AreaNatCalcPriority(TScriptStack& s, const void*) {
  i32 gaika = 0;
  const i32 player = AreaPopPlayerAndArea(s, gaika);
  const bool known = PlayerAreaView(gaika, player) != nullptr;
  s.Push<i32>(known ? RunCalcGAIKAPriorityHook(player - 1, static_cast<u16>(gaika)) : 0);
  return SCRIPT_CONTINUE;
}

// What a view answers as a bool.
template <u16 FLAG>
bool AreaViewFlag(const LAIKA& view) {
  // The flag is a template argument so that each instance has the plain signature AreaNatViewBool
  // takes as its test.
  return (view.flags & FLAG) != 0;
}
bool AreaViewExplored(const LAIKA& view) { return view.IsExplored(); }
bool AreaViewRevealed(const LAIKA& view) { return view.IsRevealed(); }

// The test is fixed at compile time, which gives each script name a function pointer of its own to
// register. Without a view the test is not run and the answer is false.
template <bool (*TEST)(const LAIKA&)>
i32 AreaNatViewBool(TScriptStack& s, const void*) {
  i32 gaika = 0;
  const i32 player = AreaPopPlayerAndArea(s, gaika);
  const LAIKA* view = PlayerAreaView(gaika, player);
  s.PushBool(view && TEST(*view));
  return SCRIPT_CONTINUE;
}

// Sets or clears a flag of a view, when there is one.
void AreaSetViewFlag(LAIKA* view, u16 flag, bool on) {
  // The bit operations widen to int, hence the cast back. Other bits stay as they were: flags 5
  // with flag 4 cleared leave 1.
  if (view) view->flags = static_cast<u16>(on ? view->flags | flag : view->flags & ~flag);
}

// One body for all the setters that name an area by id; the new state is the last parameter and so
// is popped before the pair.
template <u16 FLAG>
i32 AreaNatSetFlag(TScriptStack& s, const void*) {
  const bool on = s.PopBool();
  i32 gaika = 0;
  const i32 player = AreaPopPlayerAndArea(s, gaika);
  AreaSetViewFlag(PlayerAreaView(gaika, player), FLAG, on);
  return SCRIPT_CONTINUE;
}

i32 AreaNatCanExplore(TScriptStack& s, const void*) {
  i32 gaika = 0;
  const i32 player = AreaPopPlayerAndArea(s, gaika);
  s.PushBool(AreaCanExplore(gaika, player));
  return SCRIPT_CONTINUE;
}

// A missing view answers 0, which a script cannot tell from a stored 0.
i32 AreaNatLastSeen(TScriptStack& s, const void*) {
  i32 gaika = 0;
  const i32 player = AreaPopPlayerAndArea(s, gaika);
  const LAIKA* view = PlayerAreaView(gaika, player);
  s.Push<i32>(view ? static_cast<i32>(view->LastSeen) : 0);
  return SCRIPT_CONTINUE;
}

// Asks the hook which strategy it names for the area, while GAIKA::StratRunning reads the one the
// AI has on record. This hook takes the area before the player, the priority hook the player
// before the area; both are integers, so a swap would still compile.
i32 AreaNatGetStrat(TScriptStack& s, const void*) {
  i32 gaika = 0;
  const i32 player = AreaPopPlayerAndArea(s, gaika);
  const bool known = PlayerAreaView(gaika, player) != nullptr;
  s.Push<i32>(known ? RunGetGAIKAStratHook(static_cast<u16>(gaika), player - 1) : 0);
  return SCRIPT_CONTINUE;
}

i32 AreaNatStratRunning(TScriptStack& s, const void*) {
  i32 gaika = 0;
  const i32 player = AreaPopPlayerAndArea(s, gaika);
  const bool known = PlayerAreaView(gaika, player) != nullptr;
  s.Push<i32>(known ? GetPlayerAI(player - 1)->GetGAIKAStrategy(static_cast<u16>(gaika)) : 0);
  return SCRIPT_CONTINUE;
}

// Only the low 16 bits of the strategy are passed on, so 65537 means strategy 1. Without a view
// nothing is started.
i32 AreaNatRunStrat(TScriptStack& s, const void*) {
  const i32 strat = s.Pop<i32>();
  i32 gaika = 0;
  const i32 player = AreaPopPlayerAndArea(s, gaika);
  if (PlayerAreaView(gaika, player)) {
    GetPlayerAI(player - 1)->SetGAIKAStrategy(static_cast<u16>(gaika), static_cast<u16>(strat & 0xFFFF));
  }
  return SCRIPT_CONTINUE;
}

// SetNoAttack and SetNoRecruit by a settlement's name.
template <u16 FLAG>
i32 AreaNatSetFlagByName(TScriptStack& s, const void*) {
  const bool on = s.PopBool();
  const i32 player = s.Pop<i32>();
  const std::string name = NativePopText(s);
  // An unknown name resolves to area 0, for which PlayerAreaView answers null, so the call then
  // changes nothing.
  AreaSetViewFlag(PlayerAreaView(AreaOfSettlementName(name), player), FLAG, on);
  return SCRIPT_CONTINUE;
}

// The running AI player is held as a 0-based index; adding one gives the id that the other
// functions here expect.
i32 AreaNatAIGetPlayer(TScriptStack& s, const void*) {
  s.Push<i32>(GetCurrentAIPlayer() + 1);
  return SCRIPT_CONTINUE;
}

}  // namespace

// Id 0 is accepted here, though PlayerAreaView refuses it. The pointer leads into the global AI's
// own storage and is not the caller's to free.
const TVXGAIKA* AreaRecord(i32 gaika) {
  if (!g_GlobalAI || gaika < 0 || static_cast<u32>(gaika) >= g_GlobalAI->GetGAIKACount()) return nullptr;
  return &g_GlobalAI->GetGAIKA(static_cast<u16>(gaika));
}

// Goes through two tables: GAIKAMap turns the area id into a position, and LAIKAs holds the view
// there. If area 7 maps to 4 for player 3, the result is entry 4 of the AI with index 2. The
// pointer leads into that list, so fetch it anew after anything that may change the list.
LAIKA* PlayerAreaView(i32 gaika, i32 idPlayer) {
  if (idPlayer < 1 || idPlayer > AI_PLAYER_COUNT || gaika <= 0) return nullptr;
  CVXAI* ai = GetPlayerAI(idPlayer - 1);
  if (!ai || static_cast<size_t>(gaika) >= ai->GAIKAMap.size()) return nullptr;
  const u16 position = ai->GAIKAMap[static_cast<size_t>(gaika)];
  // Position 0 stands for an area without a view, so that entry is never handed out.
  return position != 0 && position < ai->LAIKAs.size() ? &ai->LAIKAs[position] : nullptr;
}

// Works from the special cases to the plain one, each with a simpler point to fall back on: the
// area's centre when no settlement is found, the settlement's own position when neither the
// stronghold nor the outpost rule applies.
TPoint AreaDestPoint(i32 gaika, const CVXScriptObj& unit) {
  const TVXGAIKA* area = AreaRecord(gaika);
  if (!area) return {0, 0};
  if (area->settlement < 0) return area->ptm;
  const CVXSettlement* settlement = AreaSettlementAt(area->settlement);
  if (!settlement) return area->ptm;
  const TPoint s = settlement->GetCenterPos();
  TPoint u;
  unit.GetMapPos(u);
  if (AreaKindOf(*settlement, "BaseTownhall")) {
    const CVXGate* nearest = nullptr;
    // Starting at the reach with a strict comparison leaves out a gate exactly 200000 away. Of two
    // equally near gates the earlier in the list stays.
    u32 best = AREA_GATE_REACH;
    for (THandle handle : settlement->GetBuildings().handles) {
      // A building may be gone while its handle is still listed, and many buildings are not gates;
      // both come out as null and are skipped.
      const auto* gate = handle == HANDLE_NONE ? nullptr : ObjectCast<CVXGate>(HandleGet(handle));
      if (!gate) continue;
      const u32 distance = PointDistance(gate->GetPos(), u);
      if (distance < best) {
        best = distance;
        nearest = gate;
      }
    }
    if (!nearest) return s;
    // The step continues the line from the settlement's centre through the gate. With the centre
    // at (5000, 5000) and the gate at (6000, 5000) the unit goes to (6450, 5000).
    const TPoint beyond = PointAwayFrom(nearest->GetPos(), s, AREA_BEYOND_GATE);
    return AreaOnMap(beyond) ? beyond : nearest->GetPos();
  }
  if (AreaKindOf(*settlement, "Outpost")) {
    const i32 owner = settlement->GetPlayerIndex();
    const i32 mover = unit.GetPlayerIndex();
    const CVXPlayer* ownerRecord = settlement->GetPlayer();
    // The relation is read from the owner's side, and a cease-fire is enough to count as allied.
    // The mover's index is checked first because it indexes the relations array.
    const bool allied = ownerRecord && mover >= 0 && mover < AI_PLAYER_COUNT &&
                        (ownerRecord->relations[mover] & RELATION_CEASE_FIRE) != 0;
    // An empty outpost, an ally's, or one in the rescue slot is entered directly; the unit keeps
    // its distance only when none of these holds.
    if (owner != AREA_RESCUE_OWNER && !allied && AreaHolderOccupied(*settlement)) return AreaOutpostStop(s, u);
  }
  return s;
}

// Tries the bordering areas first and walks the map's settlements for teleports only when none of
// them is explored. A player without views gets null from each lookup and ends at false.
bool AreaCanExplore(i32 gaika, i32 idPlayer) {
  const TVXGAIKA* area = AreaRecord(gaika);
  if (!area) return false;
  for (u16 neighbour : area->adj) {
    const LAIKA* view = PlayerAreaView(neighbour, idPlayer);
    if (view && view->IsExplored()) return true;
  }
  if (!g_CurrentMap) return false;
  for (const auto& slot : g_CurrentMap->GetSettlements()) {
    const auto* settlement = dynamic_cast<const CVXSettlement*>(slot.get());
    const auto* teleport = settlement ? ObjectCast<CVXTeleport>(settlement->GetCentralBuilding()) : nullptr;
    if (!teleport) continue;
    const TPoint at = settlement->GetCenterPos();
    // The global AI is used untested here because AreaRecord has already answered with a record,
    // which it does only when there is one.
    if (g_GlobalAI->GetGAIKAAt(at.x, at.y) != gaika) continue;
    const CVXTeleport* partner = teleport->GetDestinationTeleport();
    const CVXSettlement* far = partner ? partner->GetSettlement() : nullptr;
    // A teleport without a partner, or whose partner belongs to no settlement, opens no way.
    if (!far) continue;
    const TPoint there = far->GetCenterPos();
    // The far end need not border this area: a teleport in area 5 leading to an explored area 12
    // makes 5 explorable.
    const LAIKA* view = PlayerAreaView(g_GlobalAI->GetGAIKAAt(there.x, there.y), idPlayer);
    if (view && view->IsExplored()) return true;
  }
  return false;
}

// Compares whole names in list order, so of two settlements with the same name the earlier wins.
// The list position i is also the key the global AI uses for a settlement's area.
u16 AreaOfSettlementName(std::string_view name) {
  if (!g_CurrentMap || !g_GlobalAI) return 0;
  const auto& settlements = g_CurrentMap->GetSettlements();
  for (size_t i = 0; i < settlements.size(); ++i) {
    const auto* settlement = dynamic_cast<const CVXSettlement*>(settlements[i].get());
    if (settlement && settlement->name == name) return g_GlobalAI->GetSettlementGAIKA(static_cast<i32>(i));
  }
  return 0;
}

// The types in each entry must agree with what the function pops and pushes, since the functions
// read the stack without checking types. GetGAIKA is registered four times and told apart by its
// parameters alone.
i32 RegisterAreaNatives(CScriptVM& vm) {
  constexpr TScriptType INT = SCRIPT_TYPE_INT;
  constexpr TScriptType BOOL = SCRIPT_TYPE_BOOL;
  constexpr TScriptType POINT = SCRIPT_TYPE_POINT;
  constexpr TScriptType VOID = SCRIPT_TYPE_VOID;
  constexpr TScriptType G = AREA_GAIKA;
  RegisterNative(vm, &AreaNatGAIKACount, "GAIKACount", INT, {});
  RegisterNative(vm, &AreaNatSameWord, "GetGAIKA", G, {INT});
  RegisterNative(vm, &AreaNatGAIKAOfObj, "GetGAIKA", G, {SCRIPT_TYPE_OBJ});
  RegisterNative(vm, &AreaNatGAIKAOfPoint, "GetGAIKA", G, {POINT});
  RegisterNative(vm, &AreaNatGAIKAOfXY, "GetGAIKA", G, {INT, INT});
  RegisterNative(vm, &AreaNatLAIKA, "LAIKA", G, {INT, INT});
  RegisterNative(vm, &AreaNatSameWord, "GAIKA::ID", INT, {G});
  RegisterNative(vm, &AreaNatEmpty, "GAIKA::Empty", BOOL, {G});
  RegisterNative(vm, &AreaNatType, "GAIKA::Type", INT, {G});
  RegisterNative(vm, &AreaNatCenter, "GAIKA::Center", POINT, {G});
  RegisterNative(vm, &AreaNatDestPoint, "GAIKA::GetDestPoint", POINT, {G, SCRIPT_TYPE_UNIT});
  RegisterNative(vm, &AreaNatSettlement, "GAIKA::settlement", SCRIPT_TYPE_SETTLEMENT, {G});
  RegisterNative(vm, &AreaNatGetPriority, "GAIKA::GetPriority", INT, {G, INT});
  RegisterNative(vm, &AreaNatGetLAIKA, "GAIKA::GetLAIKA", INT, {G, INT});
  RegisterNative(vm, &AreaNatCalcPriority, "GAIKA::CalcPriority", INT, {G, INT});
  RegisterNative(vm, &AreaNatSetPriority, "GAIKA::SetPriority", VOID, {G, INT, INT});
  RegisterNative(vm, &AreaNatViewBool<&AreaViewFlag<LAIKA_PRIORITY_SET>>, "GAIKA::Prioritized", BOOL, {G, INT});
  RegisterNative(vm, &AreaNatViewBool<&AreaViewExplored>, "GAIKA::Explored", BOOL, {G, INT});
  RegisterNative(vm, &AreaNatSetFlag<LAIKA_EXPLORED>, "GAIKA::Explore", VOID, {G, INT, BOOL});
  RegisterNative(vm, &AreaNatCanExplore, "GAIKA::CanExplore", BOOL, {G, INT});
  RegisterNative(vm, &AreaNatViewBool<&AreaViewRevealed>, "GAIKA::Revealed", BOOL, {G, INT});
  RegisterNative(vm, &AreaNatLastSeen, "GAIKA::LastSeen", INT, {G, INT});
  RegisterNative(vm, &AreaNatViewBool<&AreaViewFlag<LAIKA_NO_ATTACK>>, "GAIKA::NoAttack", BOOL, {G, INT});
  RegisterNative(vm, &AreaNatSetFlag<LAIKA_NO_ATTACK>, "GAIKA::SetNoAttack", VOID, {G, INT, BOOL});
  RegisterNative(vm, &AreaNatViewBool<&AreaViewFlag<LAIKA_NO_RECRUIT>>, "GAIKA::NoRecruit", BOOL, {G, INT});
  RegisterNative(vm, &AreaNatSetFlag<LAIKA_NO_RECRUIT>, "GAIKA::SetNoRecruit", VOID, {G, INT, BOOL});
  KeepFirstError(vm, vm.RegisterFunctionSig(&AreaNatGetStrat, "GAIKA::GetStrat", "int, GAIKA g, int idPlayer"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&AreaNatStratRunning, "GAIKA::StratRunning", "int, GAIKA g, int idPlayer"));
  KeepFirstError(vm,
                 vm.RegisterFunctionSig(&AreaNatRunStrat, "GAIKA::RunStrat", "void, GAIKA g, int idPlayer, int Strat"));
  RegisterNative(vm, &AreaNatSetFlagByName<LAIKA_NO_ATTACK>, "SetNoAttack", VOID, {SCRIPT_TYPE_STR, INT, BOOL});
  RegisterNative(vm, &AreaNatSetFlagByName<LAIKA_NO_RECRUIT>, "SetNoRecruit", VOID, {SCRIPT_TYPE_STR, INT, BOOL});
  // Shares its function with GAIKA::Center: an area is a plain integer on the stack, so a script
  // may pass the number itself.
  KeepFirstError(vm, vm.RegisterFunctionSig(&AreaNatCenter, "GetGaikaCenter", "point, int nGaika"));
  RegisterNative(vm, &ScriptReadsCurrent<&AreaNatAIGetPlayer>, "AIGetPlayer", INT, {});
  return 0;
}
