/*
 * Gives scripts natives that query the map, the party and the local selection, and that explore
 * ground for a player. RegisterMapQueryBindings ties each native to its script name and signature;
 * when called, a native pops its arguments, last one first, pushes its result if it has one and
 * lets the script continue. A missing map, game or interface gives a neutral result instead of
 * stopping the script. The answer of NoTents is state kept between calls until ResetNoTentsAnswer
 * clears it.
 */
#include "game/shell/MapQueryNatives.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptValues.h"
#include "engine/world/CVXExploration.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/CVXPathfinder.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/GridCells.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXSettlement.h"
#include "game/buildings/CVXWagon.h"
#include "game/buildings/CVXWarehouse.h"
#include "game/modes/CVXBasicGame.h"
#include "game/objects/CVXArea.h"
#include "game/objects/CVXHero.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/NativeKit.h"
#include "game/queries/ObjList.h"
#include "game/queries/ObjListScript.h"
#include "game/services/CVXPlayer.h"
#include "game/ui/CVXUserInput.h"

namespace {

// Scripts number players from 1, while GetPlayer counts from 0: script player 1 is slot 0 and 16
// is slot 15.
constexpr i32 EXPLORE_FIRST_PLAYER = 1;
constexpr i32 EXPLORE_LAST_PLAYER = 16;
// Centres farther than this outside the map explore nothing; radii beyond
// what covers the whole map from any accepted centre are cut to that (the
// same slots explored, a bounded walk).
constexpr i64 EXPLORE_CENTRE_REACH = 65536;
constexpr i64 EXPLORE_MARGIN = 2048;
constexpr u32 HERO_FLAG = 0x1000000;

// NoTents' kept answer: -1 not yet asked, 1 no tent settlement, 0 some.
i32 g_NoTentsAnswer = -1;

// Clamps instead of wrapping, so a sum of 5000000000 becomes 2147483647 and keeps its sign.
i32 Saturate(i64 value) {
  return static_cast<i32>(std::clamp<i64>(value, std::numeric_limits<i32>::min(), std::numeric_limits<i32>::max()));
}

// The local player's selection as the interface shows it: local state, which
// differs between the machines of a network game.
std::vector<THandle> LocalSelection() {
  // The registered input may be of another class; the cast then gives null and the selection
  // counts as empty.
  auto* input = g_UserInput.IsRegistered() ? dynamic_cast<CVXUserInput*>(&g_UserInput.Get()) : nullptr;
  if (!input) return {};
  return input->GetSelection().GetHandles();
}

void ExploreFor(i32 player, TPoint centre, i32 radius) {
  if (player < EXPLORE_FIRST_PLAYER || player > EXPLORE_LAST_PLAYER || radius <= 0 || !g_CurrentMap || !g_Game) return;
  const CVXPlayer* record = g_Game->GetPlayer(static_cast<u32>(player - 1));
  if (!record) return;
  const TRect& b = g_CurrentMap->GetBounds();
  // The comparisons run in 64 bits, so adding the reach to a bound near the i32 limits cannot
  // wrap.
  const i64 x = centre.x, y = centre.y;
  if (x < b.left - EXPLORE_CENTRE_REACH || x > b.right + EXPLORE_CENTRE_REACH || y < b.top - EXPLORE_CENTRE_REACH ||
      y > b.bottom + EXPLORE_CENTRE_REACH) {
    return;
  }
  const i64 span = std::max<i64>(i64{b.right} - b.left, i64{b.bottom} - b.top);
  // On either axis an accepted centre is at most span plus reach from the far edge, so twice that
  // exceeds the distance to the farthest corner. For a map 10000 wide and high, cover is 2 *
  // (10000 + 65536) + 2048 = 153120, and larger radii are cut to it.
  const i64 cover = 2 * (span + EXPLORE_CENTRE_REACH) + EXPLORE_MARGIN;
  const i32 r = static_cast<i32>(std::min<i64>(radius, cover));
  // Explores for the viewflags of the player's record, not for the player number itself.
  g_CurrentMap->GetExploration().ExploreCircleExact(centre.x, centre.y, r, record->viewflags);
}

i32 ExploreCircle(TScriptStack& s, const void*) {
  const i32 radius = s.Pop<i32>();
  const TScriptPoint centre = s.PopPoint();
  const i32 player = s.Pop<i32>();
  ExploreFor(player, {centre.x, centre.y}, radius);
  return SCRIPT_CONTINUE;
}

i32 ExploreArea(TScriptStack& s, const void*) {
  const std::string name = NativePopText(s);
  const i32 player = s.Pop<i32>();
  const CVXArea* area = g_CurrentMap ? GetAreaByName(name) : nullptr;
  if (!area) {
    NoOpReport("Could not find area named '%s' in function 'ExploreArea'. Check the spelling.", name.c_str());
    return SCRIPT_CONTINUE;
  }
  const TPoint centre = area->GetCenter();
  // The circle reaches from the centre down to the bottom edge, whatever the area's width: a
  // centre at y 200 with the bottom at 300 gives radius 100. With no height the radius is 0 and
  // nothing is explored.
  ExploreFor(player, centre, Saturate(i64{area->GetBounds().bottom} - centre.y));
  return SCRIPT_CONTINUE;
}

i32 Party(TScriptStack& s, const void*) {
  // Made before the game is checked, so the script gets a list, if an empty one, even without a
  // game.
  ObjList* list = ScriptNewObjList();
  if (g_Game) list->AddList(g_Game->GetParty());
  ScriptPushObjList(s, list);
  return SCRIPT_CONTINUE;
}

i32 SelAvgLevel(TScriptStack& s, const void*) {
  i64 sum = 0, n = 0;
  for (THandle handle : LocalSelection()) {
    const auto* unit = ObjectCast<CVXUnit>(HandleGet(handle));
    // Both the class and the flag must say unit. Units in a selected hero's army are not looked up
    // here, unlike in SelAvgFood. With nothing counted the result is 1.
    if (!unit || !(unit->dwFlags & MAPOBJ_UNIT)) continue;
    sum += unit->GetLevel();
    ++n;
  }
  s.Push<i32>(RoundedAverage(sum, n, 1));
  return SCRIPT_CONTINUE;
}

i32 SelAvgFood(TScriptStack& s, const void*) {
  i64 sum = 0, n = 0;
  for (THandle handle : LocalSelection()) {
    auto* object = ObjectCast<CVXMapObj>(HandleGet(handle));
    if (!object) continue;
    if (const auto* unit = ObjectCast<CVXUnit>(object); unit && (object->dwFlags & MAPOBJ_UNIT)) {
      sum += unit->food;
      ++n;
    }
    // No else: an object that passes both tests adds its own food and then that of its army. Army
    // members need only be a CVXUnit, without the flag test.
    const auto* hero = ObjectCast<CVXHero>(object);
    if (!hero || !(object->dwFlags & HERO_FLAG)) continue;
    for (THandle member : hero->army.handles) {
      const auto* attached = ObjectCast<CVXUnit>(HandleGet(member));
      if (!attached) continue;
      sum += attached->food;
      ++n;
    }
  }
  s.Push<i32>(RoundedAverage(sum, n, 0));
  return SCRIPT_CONTINUE;
}

// One instance per resource; wagons carrying another type add nothing.
template <i32 CARGO>
i32 SelectionCargo(TScriptStack& s, const void*) {
  i64 sum = 0;
  for (THandle handle : LocalSelection()) {
    const auto* wagon = ObjectCast<CVXWagon>(HandleGet(handle));
    if (wagon && wagon->type == CARGO) sum += wagon->amount;
  }
  s.Push<i32>(Saturate(sum));
  return SCRIPT_CONTINUE;
}

i32 GetMapRect(TScriptStack& s, const void*) {
  // Without a map: all four zero.
  const TRect b = g_CurrentMap ? g_CurrentMap->GetBounds() : TRect{0, 0, 0, 0};
  s.PushRect({b.left, b.top, b.right, b.bottom});
  return SCRIPT_CONTINUE;
}

i32 GetVec(TScriptStack& s, const void*) {
  const i32 length = s.Pop<i32>();
  const TScriptPoint to = s.PopPoint();
  const TScriptPoint from = s.PopPoint();
  const TPoint v = ScriptVecTowards({from.x, from.y}, {to.x, to.y}, length);
  s.PushPoint({v.x, v.y});
  return SCRIPT_CONTINUE;
}

template <bool WIDE>
i32 IsPassable(TScriptStack& s, const void*) {
  const TScriptPoint p = s.PopPoint();
  bool free = false;
  if (g_CurrentMap) free = WIDE ? MapPointPassable3x3(*g_CurrentMap, {p.x, p.y}) : MapPointPassable(*g_CurrentMap, {p.x, p.y});
  s.PushBool(free);
  return SCRIPT_CONTINUE;
}

i32 NoTents(TScriptStack& s, const void*) {
  // A map is needed for the first answer: without one nothing is kept yet.
  if (g_NoTentsAnswer < 0 && g_CurrentMap) {
    // Assumes no tents until the first settlement whose central building is a TTent proves
    // otherwise. Settlements without a central building or class do not count as tents. The answer
    // is then kept, so later changes on the map go unnoticed until the reset.
    g_NoTentsAnswer = 1;
    for (const auto& slot : g_CurrentMap->GetSettlements()) {
      const auto* settlement = ObjectCast<CVXSettlement>(slot.get());
      const CVXBuilding* central = settlement ? settlement->GetCentralBuilding() : nullptr;
      const CVXScriptClass* kind = central ? central->GetScriptClass() : nullptr;
      if (kind && kind->IsKindOfName("TTent")) {
        g_NoTentsAnswer = 0;
        break;
      }
    }
  }
  // The unasked state -1 also reads as false here.
  s.PushBool(g_NoTentsAnswer == 1);
  return SCRIPT_CONTINUE;
}

}  // namespace

// Scales the direction to the wanted length in whole numbers: from (0, 0) to (30, 40) with length
// 10 the distance is 50 and the result (6, 8). A negative length points away from the target, and
// equal points give (0, 0).
TPoint ScriptVecTowards(TPoint from, TPoint to, i32 length) {
  const i64 dx = i64{to.x} - from.x, dy = i64{to.y} - from.y;
  const u64 ax = static_cast<u64>(dx < 0 ? -dx : dx), ay = static_cast<u64>(dy < 0 ? -dy : dy);
  // A difference is below 2^32, so each square fits u64; only their sum can overflow.
  const u64 sx = ax * ax, sy = ay * ay;
  // Differences near 2^32 overflow the sum of squares: the distance is then
  // taken over the halved differences (the same on every machine).
  const u64 d = sx <= std::numeric_limits<u64>::max() - sy ? ISqrt64(sx + sy)
                                                          : 2 * u64{ISqrt64((ax / 2) * (ax / 2) + (ay / 2) * (ay / 2))};
  if (d == 0) return {0, 0};
  const i64 divisor = static_cast<i64>(d);
  // The product stays below 2^63 in size, as length is at most 2^31 and a difference less than
  // 2^32.
  return {Saturate(length * dx / divisor), Saturate(length * dy / divisor)};
}

bool MapPointPassable(const CVXMap& map, TPoint p) {
  if (!p.IsInRect(map.GetBounds())) return false;
  const TPassGrid& grid = map.GetPassGrid();
  // The grid is checked separately from the map bounds, before the cell is read. A cell value of 0
  // means passable.
  if (!GridContains(grid, p.x, p.y)) return false;
  return GridGetAt(grid, p.x, p.y) == 0;
}

bool MapPointPassable3x3(const CVXMap& map, TPoint p) {
  // The neighbours are one map unit apart: for (100, 200) x runs from 99 to 101 and y from 199 to
  // 201. One blocked or outside neighbour fails the whole point.
  for (i32 dy = -1; dy <= 1; ++dy) {
    for (i32 dx = -1; dx <= 1; ++dx) {
      const i64 x = i64{p.x} + dx, y = i64{p.y} + dy;
      if (x < std::numeric_limits<i32>::min() || x > std::numeric_limits<i32>::max() ||
          y < std::numeric_limits<i32>::min() || y > std::numeric_limits<i32>::max()) {
        return false;
      }
      if (!MapPointPassable(map, {static_cast<i32>(x), static_cast<i32>(y)})) return false;
    }
  }
  return true;
}

// Adding half of n rounds to nearest for sums that are not negative: 5 over 2 gives 3, 10 over 3
// gives 3. The caller chooses the value for no items, which also avoids dividing by zero.
i32 RoundedAverage(i64 sum, i64 n, i32 empty) {
  if (n <= 0) return empty;
  return Saturate((sum + n / 2) / n);
}

// Needed when the map changes, or NoTents would go on answering for the earlier one.
void ResetNoTentsAnswer() { g_NoTentsAnswer = -1; }

// Each signature must list its parameters in the reverse of the native's pops and name the type it
// pushes. Results of the registrations go to KeepFirstError; the return value is 0 regardless.
i32 RegisterMapQueryBindings(CScriptVM& vm) {
  KeepFirstError(vm, vm.RegisterFunctionSig(&ExploreCircle, "ExploreCircle", "void, int PlayerID, point ptCenter, int radius"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&ExploreArea, "ExploreArea", "void, int PlayerID, str area"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&Party, "Party", "ObjList"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&SelAvgLevel, "SelAvgLevel", "int"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&SelAvgFood, "SelAvgFood", "int"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&GetMapRect, "GetMapRect", "rect"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&GetVec, "GetVec", "point, point from, point to, int length"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&IsPassable<false>, "IsPassable", "bool, point pt"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&IsPassable<true>, "IsPassable3x3", "bool, point pt"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&SelectionCargo<RESOURCE_GOLD>, "SelectionGold", "int"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&SelectionCargo<RESOURCE_FOOD>, "SelectionFood", "int"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&NoTents, "NoTents", "bool"));
  return 0;
}
