// The placement functions: objects made by class name at a point, in a
// settlement's holder, in blocks, and summoned through a command.

#include "game/objects/PlaceNatives.h"

#include <algorithm>
#include <string>
#include <utility>

#include "engine/render/LocalPlayer.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptDiagnostics.h"
#include "engine/script/ScriptStr.h"
#include "engine/script/ScriptValues.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "game/commands/CVXCmdBase.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/NativeKit.h"
#include "game/queries/CVXGroupQuery.h"
#include "game/queries/QueryHooks.h"
#include "game/services/CVXNotifications.h"
#include "zovm/file/CLog.h"

#include "zovm/base/SyncGuard.h"

TService<IVXScriptCommandPost> g_ScriptCommandPost;
TService<IVXPlaceSettlements> g_PlaceSettlements;

namespace {

constexpr i32 PLACE_PLAYERS = 16;
// How far _PlaceEx keeps its objects from the map's edges.
constexpr i32 PLACE_EX_MARGIN = 48;

bool PlacePlayerOk(i32 player) { return player >= 1 && player <= PLACE_PLAYERS; }

TScriptObjRef PlaceRef(const CVXScriptObj* object) {
  return object ? TScriptObjRef{object->handle, 0} : TScriptObjRef{};
}

// An object of the class from the registry; null when nothing is made.
CVXMapObj* PlaceInstantiate(const std::string& className) {
  CVXMapObj* object = nullptr;
  if (!g_SCRegistry || g_SCRegistry->Instantiate(className.c_str(), &object)) return nullptr;
  return object;
}

// The common step of every placement: a script object gets its owner and
// position, and a unit standing on the map is announced to the AI; another
// map object is only positioned. Answers the script object.
CVXScriptObj* PlaceSetUp(CVXMapObj& made, i32 playerIndex, TPoint at) {
  auto* object = ObjectCast<CVXScriptObj>(&made);
  if (object) object->SetPlayer(playerIndex);
  made.SetPosition(at, true, true);
  if (object && at.x >= 0 && ObjectCast<CVXUnit>(object)) g_QueryProgram->AIOnUnitAdded(object);
  return object;
}

bool PlaceInMap(TPoint at) {
  if (!g_CurrentMap) return false;
  const TRect& r = g_CurrentMap->GetBounds();
  return at.x >= r.left && at.x <= r.right && at.y >= r.top && at.y <= r.bottom;
}

// Place(str class, point pt, int player).
i32 PlaceAt(TScriptStack& s, const void*) {
  const i32 player = s.Pop<i32>();
  const TScriptPoint p = s.PopPoint();
  const std::string className = NativePopText(s);
  const TPoint at{p.x, p.y};
  CVXScriptObj* placed = nullptr;
  CVXMapObj* made = nullptr;
  if (!PlacePlayerOk(player)) {
    NoOpReport("Place: invalid player %d for class '%s'.", player, className.c_str());
  } else if (at != g_NoPoint && !PlaceInMap(at)) {
    NoOpReport("Place: point (%d, %d) outside the map for class '%s'.", at.x, at.y, className.c_str());
  } else if (!(made = PlaceInstantiate(className))) {
    NoOpReport("Place: cannot create an object of class '%s'.", className.c_str());
  } else {
    placed = PlaceSetUp(*made, player - 1, at);
  }
  s.PushRef(PlaceRef(placed));
  return SCRIPT_CONTINUE;
}

// PlaceInHolder(str class, str settlement, int player).
i32 PlaceInHolder(TScriptStack& s, const void*) {
  const i32 player = s.Pop<i32>();
  const std::string settlement = NativePopText(s);
  const std::string className = NativePopText(s);
  CVXUnit* placed = nullptr;
  THandle holder = HANDLE_NONE;
  if (!PlacePlayerOk(player)) {
    NoOpReport("PlaceInHolder: invalid player %d for class '%s'.", player, className.c_str());
  } else if ((holder = g_PlaceSettlements->HolderOfSettlement(settlement)) == HANDLE_NONE) {
    NoOpReport("PlaceInHolder: no settlement named '%s'.", settlement.c_str());
  } else if (CVXMapObj* made = PlaceInstantiate(className); !(placed = ObjectCast<CVXUnit>(made))) {
    delete made;
    NoOpReport("PlaceInHolder: class '%s' makes no unit.", className.c_str());
  } else {
    placed->SetPlayer(player - 1);
    const THandle self = placed->handle;
    (void)placed->EnterHolder(holder, true);
    // Its enter hook may have erased it.
    if (HandleGet(self) == placed) {
      g_QueryProgram->AIOnUnitAdded(placed);
    } else {
      placed = nullptr;
    }
  }
  s.PushRef(PlaceRef(placed));
  return SCRIPT_CONTINUE;
}

// _PlaceEx(str cls, int x, int y, int player): the point kept 48 inside the
// map's edges. A player outside 1-16 makes nothing.
i32 PlaceEx(TScriptStack& s, const void*) {
  const i32 player = s.Pop<i32>();
  const i32 y = s.Pop<i32>();
  const i32 x = s.Pop<i32>();
  const std::string className = NativePopText(s);
  CVXScriptObj* placed = nullptr;
  if (!PlacePlayerOk(player) || !g_CurrentMap) {
    NoOpReport("_PlaceEx: invalid player %d for class '%s'.", player, className.c_str());
  } else if (CVXMapObj* made = PlaceInstantiate(className); !made) {
    g_NotificationParts->PrintConsole("PlaceEx cannot create object '" + className + "'!");
  } else {
    const TRect& r = g_CurrentMap->GetBounds();
    // std::max first: a map narrower than the margins keeps the low edge.
    const TPoint at{std::max(r.left + PLACE_EX_MARGIN, std::min(x, r.right - PLACE_EX_MARGIN)),
                    std::max(r.top + PLACE_EX_MARGIN, std::min(y, r.bottom - PLACE_EX_MARGIN))};
    placed = PlaceSetUp(*made, player - 1, at);
    if (!placed) g_NotificationParts->PrintConsole("MapObj created (" + className + ")");
  }
  s.PushRef(PlaceRef(placed));
  return SCRIPT_CONTINUE;
}

// _PlaceBlockEx(str cls, int player, int x, int y, int nx, int ny, int
// deltax, int deltay[, str group]): column by column, each column top down.
template <bool GROUP>
i32 PlaceBlockEx(TScriptStack& s, const void*) {
  const std::string groupName = GROUP ? NativePopText(s) : std::string();
  const i32 dy = s.Pop<i32>();
  const i32 dx = s.Pop<i32>();
  const i32 ny = s.Pop<i32>();
  const i32 nx = s.Pop<i32>();
  const i32 y = s.Pop<i32>();
  const i32 x = s.Pop<i32>();
  const i32 player = s.Pop<i32>();
  const std::string className = NativePopText(s);
  if (!PlacePlayerOk(player)) {
    NoOpReport("_PlaceBlockEx: invalid player %d for class '%s'.", player, className.c_str());
    return SCRIPT_CONTINUE;
  }
  CVXGroupQuery* group = GROUP ? GroupNamed(groupName, true) : nullptr;
  for (i32 i = 0; i < nx; ++i) {
    for (i32 j = 0; j < ny; ++j) {
      CVXMapObj* made = PlaceInstantiate(className);
      if (!made || !made->GetEntity()) {
        delete made;
        if (GetLog().enabled) GetLog().PrintLine("Coulnd't instantiate class %s", className.c_str());
        return SCRIPT_CONTINUE;
      }
      auto* object = ObjectCast<CVXScriptObj>(made);
      if (!object) {
        // Objects of other kinds are not placed.
        delete made;
        continue;
      }
      // 64-bit steps: a script's far grid wraps nothing.
      const auto coord = [](i32 base, i32 index, i32 delta) {
        return static_cast<i32>(
            std::clamp<i64>(static_cast<i64>(base) + static_cast<i64>(index) * delta, INT32_MIN, INT32_MAX));
      };
      const TPoint at{coord(x, i, dx), coord(y, j, dy)};
      if (g_CurrentMap && !PlaceInMap(at)) {
        // Off the map it would belong to no cell and outlive the map.
        delete made;
        continue;
      }
      (void)PlaceSetUp(*object, player - 1, at);
      if (group) group->Add(object);
    }
  }
  return SCRIPT_CONTINUE;
}

// _Summon(str cls, int x, int y, int player): a summon command of the local
// player, posted; the object is made when the command runs.
i32 PlaceSummon(TScriptStack& s, const void*) {
  const i32 player = s.Pop<i32>();
  const i32 y = s.Pop<i32>();
  const i32 x = s.Pop<i32>();
  std::string className = NativePopText(s);
  if (!PlacePlayerOk(player)) {
    NoOpReport("_Summon: invalid player %d for class '%s'.", player, className.c_str());
    return SCRIPT_CONTINUE;
  }
  auto command = std::make_unique<CVXCmdSummonObject>();
  command->Init(g_LocalPlayer->Index());
  command->owner = player - 1;
  command->x = x;
  command->y = y;
  command->className = std::move(className);
  g_ScriptCommandPost->PostCommand(std::move(command));
  return SCRIPT_CONTINUE;
}

void PlaceCheck(CScriptVM& vm, TErrorId err) {
  if (err && !vm.GetTables().state) vm.GetTables().state = err;
}

}  // namespace

THandle SummonObjectAt(const std::string& className, i32 playerIndex, TPoint point) {
  if (playerIndex < 0 || playerIndex >= PLACE_PLAYERS) return HANDLE_NONE;
  CVXMapObj* made = PlaceInstantiate(className);
  if (!made) return HANDLE_NONE;
  CVXScriptObj* object = PlaceSetUp(*made, playerIndex, point);
  return object ? object->handle : HANDLE_NONE;
}

void RegisterPlaceNatives(CScriptVM& vm) {
  constexpr TScriptType OBJ = SCRIPT_TYPE_OBJ;
  constexpr TScriptType STR = SCRIPT_TYPE_STR;
  constexpr TScriptType INT = SCRIPT_TYPE_INT;
  PlaceCheck(vm, vm.RegisterFunction(PlaceAt, "Place", OBJ, {STR, SCRIPT_TYPE_POINT, INT}));
  PlaceCheck(vm, vm.RegisterFunction(PlaceInHolder, "PlaceInHolder", OBJ, {STR, STR, INT}));
  PlaceCheck(vm, vm.RegisterFunctionSig(PlaceEx, "_PlaceEx", "Obj, str cls, int x, int y, int player"));
  PlaceCheck(vm, vm.RegisterFunctionSig(PlaceBlockEx<false>, "_PlaceBlockEx",
                                        "void, str cls, int player, int x, int y, int nx, int ny, int deltax, "
                                        "int deltay"));
  PlaceCheck(vm, vm.RegisterFunctionSig(PlaceBlockEx<true>, "_PlaceBlockEx",
                                        "void, str cls, int player, int x, int y, int nx, int ny, int deltax, "
                                        "int deltay, str group"));
  PlaceCheck(vm, vm.RegisterFunctionSig(PlaceSummon, "_Summon", "void, str cls, int x, int y, int player"));
}
