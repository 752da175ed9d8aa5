// What the game objects answer an order's dispatch (the immediate, research
// and holder steps, the map clamp) and the object changes of the list
// functions.

#include <algorithm>

#include "engine/render/CVXVisibleManager.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXScriptClass.h"
#include "game/buildings/CVXHolder.h"
#include "game/commands/TVXCmdInfo.h"
#include "game/modes/GameObjectServices.h"
#include "game/objects/CVXCmd.h"
#include "game/objects/CVXHero.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/PlaceNatives.h"
#include "game/services/CVXPlayer.h"

#include "zovm/base/SyncGuard.h"

namespace {

// The cast that the order functions share. Null means the object is no script object, and callers
// test for it before going on.
CVXScriptObj* OrdersScriptObj(CHandleObject* object) { return ObjectCast<CVXScriptObj>(object); }

}  // namespace

// ---- the dispatch's side

void CVXGameObjectServices::ClampToMap(TPoint& point) {
  // Without a map there is no rectangle to clamp to, and the point stays as it came.
  if (!g_CurrentMap) return;
  // The whole map the view can scroll over, as a map rectangle: the same on
  // every machine, whatever each one's view shows.
  const TRect bounds = CVXVisibleManager::ScrollBoundsOf(g_CurrentMap->GetBounds());
  const TRect area = CVXVisibleManager::ScreenRectToMapRect(bounds.left, bounds.top, bounds.right, bounds.bottom);
  // std::clamp requires a low bound that is not above the high one, and the inner max ensures it
  // even for an inverted rectangle. With left 0 and right 500, an x of 700 becomes 500 and one of
  // -20 becomes 0.
  point.x = std::clamp(point.x, area.left, std::max(area.left, area.right));
  point.y = std::clamp(point.y, area.top, std::max(area.top, area.bottom));
}

bool CVXGameObjectServices::AcceptCommand(CHandleObject* object, CVXCmd* command) {
  CVXScriptObj* scriptObj = OrdersScriptObj(object);
  // False covers a missing script object, a missing command and the object's own refusal. Nothing
  // is queued or deleted here.
  return scriptObj && command && scriptObj->OnCommandAdd(*command);
}

void CVXGameObjectServices::RunCommand(CHandleObject* object, CVXCmd* command) {
  // The object is only checked to be a script object; the command is then run directly, without
  // passing through the queue here.
  if (!OrdersScriptObj(object) || !command) return;
  (void)command->RunNow();
}

TVXCmdQueueFront CVXGameObjectServices::GetQueueFront(CHandleObject* object) {
  const CVXScriptObj* scriptObj = OrdersScriptObj(object);
  // A missing script object and an empty queue give the same empty answer, and front() is not
  // reached with an empty list.
  if (!scriptObj || scriptObj->cmdlist.empty()) return {};
  const CVXCmd* front = scriptObj->cmdlist.front();
  return {static_cast<u32>(scriptObj->cmdlist.size()), front->method == "idle", front->cmd};
}

void CVXGameObjectServices::KillRunningThread(CHandleObject* object) {
  // No end call: the command stays queued and runs again later.
  if (CVXScriptObj* scriptObj = OrdersScriptObj(object)) (void)scriptObj->KillThread(CMD_THREAD_SLOT, 0, 0);
}

void CVXGameObjectServices::NotifyCommandEnd(CHandleObject* object) {
  // The global flag is read at the moment of the call, so it must already say whether the ending
  // command was cancelled.
  if (CVXScriptObj* scriptObj = OrdersScriptObj(object)) scriptObj->NotifyCommandEnd(g_CmdCanceled != 0);
}

void CVXGameObjectServices::PushFront(CHandleObject* object, CVXCmd* command) {
  CVXScriptObj* scriptObj = OrdersScriptObj(object);
  if (!command) return;
  if (!scriptObj) {
    // With no queue to hold it the command is deleted, so the caller gives it up in either case.
    delete command;
    return;
  }
  // This only places the command ahead of the old front. Starting it is a separate call,
  // StartNextCommand.
  scriptObj->cmdlist.push_front(command);
}

void CVXGameObjectServices::StartNextCommand(CHandleObject* object) {
  CVXScriptObj* scriptObj = OrdersScriptObj(object);
  // A dead object starts nothing, even if commands still wait in its queue.
  if (scriptObj && !scriptObj->IsDead()) scriptObj->StartNextCommand();
}

CHandleObject* CVXGameObjectServices::GetHolderOwner(THandle holder) {
  const CVXHolder* inside = ObjectCast<CVXHolder>(HandleGet(holder));
  return inside ? inside->GetOwnerObj() : nullptr;
}

u8 CVXGameObjectServices::GroundAt(TPoint point) {
  // The answer 0 also stands for no map and for a point outside the grid, so callers cannot tell
  // these from terrain type 0.
  if (!g_CurrentMap) return 0;
  const CVXTerrainGrids& terrain = g_CurrentMap->GetTerrain();
  // The cell whose centre is nearest: the grid is read half a cell on.
  const i64 x = static_cast<i64>(point.x) + 32;
  const i64 y = static_cast<i64>(point.y) + 32;
  // The coordinates were widened to i64 so that adding 32 cannot overflow. An x of -32 becomes 0
  // and still reads the first cell, while -33 becomes -1 and counts as outside.
  if (x < 0 || y < 0 || x >= terrain.GetWidth() || y >= terrain.GetHeightUnits()) return 0;
  return static_cast<u8>(terrain.GetTypeAt(static_cast<i32>(x), static_cast<i32>(y)));
}

bool CVXGameObjectServices::IsWaterUnit(CHandleObject* object) {
  const CVXMapObj* mapObj = ObjectCast<CVXMapObj>(object);
  const CVXScriptClass* scriptClass = mapObj ? mapObj->GetScriptClass() : nullptr;
  return scriptClass && scriptClass->waterUnit != 0;
}

void CVXGameObjectServices::Unboard(CHandleObject* holderOwner, const ObjList& units, TPoint destination,
                                    bool replace) {
  CVXScriptObj* owner = OrdersScriptObj(holderOwner);
  if (!owner) return;
  TVXCmdArgs args;
  args.x = destination.x;
  args.y = destination.y;
  // Only the address is stored, so units must stay alive while the command is made from it.
  args.list = &units;
  CVXCmd* command = CVXScriptObj::CreateCommand(owner, "unboard", CMDKIND_OBJLIST_POINT, args);
  if (!command) return;
  // Replacing goes through ExecCommand, otherwise the command joins the end of the queue. Either
  // call returns false if it did not take the command, which is then still owned here.
  const bool queued = replace ? owner->ExecCommand(command, true) : owner->AddCommand(command, false);
  if (!queued) delete command;
}

bool CVXGameObjectServices::IsScriptObject(CHandleObject* object) { return OrdersScriptObj(object) != nullptr; }

// ---- the list functions' object changes

void CVXGameObjectServices::CLists::StopAnim(CHandleObject* object) {
  if (CVXMapObj* mapObj = ObjectCast<CVXMapObj>(object)) mapObj->StopAnim();
}

void CVXGameObjectServices::CLists::FaceTowards(CHandleObject* object, TScriptPoint point) {
  if (CVXMapObj* mapObj = ObjectCast<CVXMapObj>(object)) mapObj->FaceTowards({point.x, point.y});
}

void CVXGameObjectServices::CLists::SetFood(CHandleObject* unit, i32 food) {
  CVXUnit* fed = ObjectCast<CVXUnit>(unit);
  if (!fed) return;
  fed->food = food;
  // Has to follow the assignment, so that the flag is worked out from the new food.
  fed->UpdateFoodFlag();
}

void CVXGameObjectServices::CLists::SetPlayer(CHandleObject* object, i32 playerIndex) {
  // An index outside the player slots is ignored and the owner stays, so passing -1 does not make
  // an object ownerless.
  if (playerIndex < 0 || playerIndex >= PLAYER_COUNT) return;
  if (CVXScriptObj* scriptObj = OrdersScriptObj(object)) scriptObj->SetPlayer(playerIndex);
}

void CVXGameObjectServices::CLists::SetVisible(CHandleObject* object, bool visible) {
  if (CVXScriptObj* scriptObj = OrdersScriptObj(object)) scriptObj->SetVisible(visible);
}

const ObjList* CVXGameObjectServices::CLists::GetAttachedUnits(CHandleObject* hero) {
  const CVXHero* leader = ObjectCast<CVXHero>(hero);
  // This is the hero's own list and not a copy: it shows later changes and must not be used once
  // the hero is gone.
  return leader ? &leader->army : nullptr;
}

bool CVXGameObjectServices::CLists::FindSettlementHolder(const char* name, THandle* holder) {
  if (!name || !holder) return false;
  *holder = g_PlaceSettlements->HolderOfSettlement(name);
  // For a name without a holder, *holder has by now been overwritten with HANDLE_NONE; an earlier
  // value in it is lost.
  return *holder != HANDLE_NONE;
}

THandle CVXGameObjectServices::CLists::GetHolder(CHandleObject* unit) {
  const CVXUnit* inside = ObjectCast<CVXUnit>(unit);
  return inside ? inside->holder : HANDLE_NONE;
}
