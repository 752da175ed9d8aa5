// The item drop target of the game view: where a dragged item goes on the map.
#include <algorithm>
#include <cstring>
#include <memory>

#include "engine/render/Blink.h"
#include "engine/render/CVXMapWnd.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/render/ViewServices.h"
#include "game/commands/CVXCmdBase.h"
#include "game/modes/CVXBasicGame.h"
#include "game/objects/CVXItemHolder.h"
#include "game/objects/CVXScriptObj.h"
#include "game/services/CVXPlayer.h"
#include "game/ui/CVXUIInventory.h"
#include "game/ui/UserInputParts.h"
#include "zovm/base/TextTranslator.h"
#include "zovm/ui/CDesktop.h"

namespace {

// The relation bits of cease fire and shared control.
constexpr u32 RELATION_CEASE_FIRE_BIT = 0x1;
// Asked when the giver is a holder; a unit as target in the other cases needs the cease fire bit
// instead.
constexpr u32 RELATION_CONTROL_BIT = 0x20;

CVXPlayer* LocalPlayer() { return g_Game ? g_Game->GetLocalPlayer() : nullptr; }

// What the object's owner grants the local player; 0 without either.
u32 OwnerRelation(const CVXScriptObj& object, const CVXPlayer& local) {
  // Reads the owner's relation towards the local player, not the reverse. The range test guards
  // the index into the relations table.
  const CVXPlayer* owner = object.GetPlayer();
  return owner && local.ID >= 0 && local.ID < PLAYER_COUNT ? owner->relations[local.ID] : 0;
}

// The object under a drag's point.
CVXScriptObj* PickedAt(const CDDObject& record) {
  // The drag's point is in window coordinates and must become a screen point before picking. An
  // object that is no script object counts as nothing picked.
  if (!g_VisibleManager) return nullptr;
  const TPoint screen = g_VisibleManager->ClampedWindowToScreen(record.currentPos.x, record.currentPos.y);
  return ObjectCast<CVXScriptObj>(g_VisibleManager->PickObjectAt(screen));
}

bool IsItemRecord(const CDDObject* record) {
  return record && record->GetKind() && std::strcmp(record->GetKind(), DRAG_KIND_ITEM) == 0;
}

bool IsLiveUnit(const CVXScriptObj* object) { return object && (object->dwFlags & MAPOBJ_UNIT) && !object->IsDead(); }

// The quick-info icons over the map view see the drop point first: one of
// their icons under it takes the drop from the map.
bool OnQuickInfoIcon(const CDDObject& record) {
  TWinRect view{0, 0, -1, -1};
  if (g_MapWnd) g_MapWnd->GetRect(&view);
  // Takes the view's corner off the point: with the view at 100, 40 a drop at 130, 90 becomes 30,
  // 50. A negative corner, or no map window, takes off nothing.
  const TPoint windowPoint{record.currentPos.x - std::max<i32>(view.left, 0),
                           record.currentPos.y - std::max<i32>(view.top, 0)};
  // A false answer to the mouse move means an icon took it.
  return !g_MapWndInput->QuickInfoMouse(UIM_MOUSEMOVE, windowPoint);
}

}  // namespace


CVXItemDropTarget& ItemDropTarget() {
  static CVXItemDropTarget target;
  return target;
}

// Answers 1 over a unit or holder that qualifies and 0 elsewhere, also over the ground, where it
// still writes a help line. Drop makes its own, stricter checks and doesn't use this answer.
i32 CVXItemDropTarget::CanDrop(CDDObject* record) {
  if (!IsItemRecord(record)) return 0;
  CVXScriptObj* picked = PickedAt(*record);
  const CVXPlayer* local = LocalPlayer();
  const auto highlight = [&](CVXScriptObj& object, const char* text) {
    // Repeated calls over the same object start the blink once.
    if (object.handle != remembered) BlinkMapObj(object);
    remembered = object.handle;
    SetGameHelpLine(TranslateText(text, nullptr));
    return 1;
  };
  if (local && IsLiveUnit(picked) && (OwnerRelation(*picked, *local) & RELATION_CEASE_FIRE_BIT)) {
    return highlight(*picked, "Give item to this unit");
  }
  if (picked && ObjectCast<CVXItemHolder>(picked)) return highlight(*picked, "Put item in holder");
  // Forgotten here so that coming back to the same object makes it blink again.
  remembered = HANDLE_NONE;
  SetGameHelpLine(TranslateText("Drop item on the ground", nullptr));
  return 0;
}

// Turns the record into a give command, with a taker or with a place on the ground. Answers 1 only
// if PostCommand returned null, its sign of success.
i32 CVXItemDropTarget::Drop(CDDObject* record) {
  if (!IsItemRecord(record) || !g_Game || OnQuickInfoIcon(*record)) return 0;
  remembered = HANDLE_NONE;
  const CVXPlayer* local = LocalPlayer();
  if (!local) return 0;
  CVXScriptObj* picked = PickedAt(*record);
  // A dead unit still counts as the target here, so it refuses the drop below instead of letting
  // the item fall to the ground.
  CVXScriptObj* targetUnit = picked && (picked->dwFlags & MAPOBJ_UNIT) ? picked : nullptr;
  const auto itemHandle = static_cast<THandle>(record->GetValue1());
  // Looked up by handle, since the carrier may have died or vanished during the drag.
  CVXScriptObj* giver = user_input::ScriptObjOf(static_cast<THandle>(record->GetValue2()));
  if (!giver || giver->IsDead()) return 0;
  auto command = std::make_unique<CVXCmdGiveItem>();
  command->Init(local->ID);
  command->giver = giver->handle;
  command->item = itemHandle;
  // An item from a holder can't go to the ground or into another holder: without a unit as target
  // the drop ends here.
  if (ObjectCast<CVXItemHolder>(giver)) {
    // Out of a holder: only into a unit the player commands.
    if (!targetUnit || !(targetUnit->GetPlayerIndex() == local->ID ||
                         (OwnerRelation(*targetUnit, *local) & RELATION_CONTROL_BIT))) {
      return 0;
    }
    command->taker = targetUnit->handle;
  } else {
    if (targetUnit) {
      // The taker needs a free place: with a maximum of 6, a unit carrying 5 passes and one
      // carrying 6 is refused.
      if (targetUnit->IsDead() || !(OwnerRelation(*targetUnit, *local) & RELATION_CEASE_FIRE_BIT) ||
          targetUnit->GetItemCount() >= targetUnit->GetMaxItems()) {
        return 0;
      }
    } else if (!picked || !ObjectCast<CVXItemHolder>(picked)) {
      const TPoint screen = g_VisibleManager ? g_VisibleManager->ClampedWindowToScreen(record->currentPos.x,
                                                                                        record->currentPos.y)
                                             : TPoint{record->currentPos.x, record->currentPos.y};
      const TPoint at = CVXVisibleManager::ScreenToMap(screen.x, screen.y);
      // No taker and a map point mean the ground. Objects that are neither unit nor holder end up
      // here too.
      command->taker = HANDLE_NONE;
      command->destX = at.x;
      command->destY = at.y;
      return g_Game->PostCommand(std::move(command)) == nullptr ? 1 : 0;
    }
    const CVXItem* item = CVXItem::FromHandle(itemHandle);
    // The item may have changed hands since the drag began, so it must still belong to the giver;
    // giving it to its own carrier is refused as well.
    if (!item || item->GetOwner() != giver || giver == picked) return 0;
    command->taker = picked->handle;
  }
  return g_Game->PostCommand(std::move(command)) == nullptr ? 1 : 0;
}
