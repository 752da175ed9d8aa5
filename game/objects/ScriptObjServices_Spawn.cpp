// The live copies that groups and named templates spawn from template units.

#include "engine/world/CVXMapObj.h"
#include "game/objects/CVXHero.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/ItemSeams.h"
#include "game/objects/ScriptObjServices.h"
#include "game/objects/UnitGame.h"

#include "zovm/base/SyncGuard.h"

CHandleObject* CVXScriptObjServices::CloneTemplate(CHandleObject* templateObject) {
  auto* source = ObjectCast<CVXUnit>(templateObject);
  if (!source) return nullptr;
  auto* copy = ObjectCast<CVXUnit>(source->Clone());
  if (!copy) return nullptr;
  // The clone took the template's flag word: it is a live unit now.
  copy->ClearFlags(SCRIPTOBJ_TEMPLATE);
  copy->AddFlags(MAPOBJ_UNIT);
  if (copy->dwFlags & MAPOBJ_PARTY) g_UnitGame->AddPartyUnit(*copy);
  if (ObjectCast<CVXHero>(copy)) copy->AddFlags(MAPOBJ_HERO);
  // Shown as the live unit it now is.
  copy->UpdateVisibleAnim();
  return copy;
}

void CVXScriptObjServices::PlaceLikeTemplate(CHandleObject* copy, CHandleObject* templateObject) {
  auto* placed = ObjectCast<CVXMapObj>(copy);
  auto* source = ObjectCast<CVXMapObj>(templateObject);
  if (!placed || !source) return;
  placed->SetPosition(source->GetPos(), true, true);
  const TPoint direction = source->GetDirection();
  placed->SetDirection(direction.x, direction.y);
}

void CVXScriptObjServices::CopyItems(CHandleObject* copy, CHandleObject* templateObject) {
  auto* carrier = ObjectCast<CVXScriptObj>(copy);
  auto* source = ObjectCast<CVXScriptObj>(templateObject);
  if (!carrier || !source) return;
  const THandle self = carrier->handle;
  while (carrier->GetItemCount() > 0) {
    const i32 before = carrier->GetItemCount();
    // A remove script that keeps its item must not stall the loop.
    if (carrier->RemoveItem(before - 1, true) >= before) break;
    // One that erases the copy ends it.
    if (HandleGet(self) != carrier) return;
  }
  for (i32 index = 0; index < source->GetItemCount(); ++index) {
    const CVXItem* held = source->GetItem(index);
    if (!held) continue;
    CVXItem* item = g_Items->CreateByName(g_Items->TypeId(*held));
    if (item && !carrier->AddItem(item)) g_Items->Destroy(item);
  }
}
