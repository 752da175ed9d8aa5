/*
 * Lets scripts read and change what players grant each other, and explores the map to match. The
 * script functions pop their arguments, turn player numbers into records and work on the relation
 * word one player holds for another. Granting a shared view also runs ExploreSharedView and
 * ExploreObjectsInArea, so the receiver need not wait for the objects to move. RecreateExploration
 * instead resets the exploration and rebuilds it from the objects on the map. Both work on
 * g_CurrentMap and do nothing without it.
 */
#include "game/modes/Diplomacy.h"

#include <cstdio>
#include <string>

#include "engine/render/CVXVisibleManager.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptValues.h"
#include "engine/world/CVXExploration.h"
#include "engine/world/CVXMap.h"
#include "game/modes/CVXBasicGame.h"
#include "game/objects/CVXScriptObj.h"
#include "game/services/CVXNotifications.h"
#include "game/services/CVXPlayer.h"
#include "zovm/base/SyncGuard.h"

namespace {

// Bits of the exploration mask: only the first eight players have an
// exploration grid.
constexpr u32 EXPLORED_PLAYERS = 0xFF;

CVXPlayer* RecordOfNumber(i32 number) {
  if (number < 1 || number > PLAYER_COUNT || !g_Game) return nullptr;
  return g_Game->GetPlayer(static_cast<u32>(number - 1));
}

// The records of two script numbers; when either is missing the console
// says which numbers came.
bool RecordsOf(i32 first, i32 second, CVXPlayer*& a, CVXPlayer*& b) {
  a = RecordOfNumber(first);
  b = RecordOfNumber(second);
  if (a && b) return true;
  char line[64];
  std::snprintf(line, sizeof line, "(called for players %d and %d)", first, second);
  g_NotificationParts->PrintConsole(line);
  return false;
}

template <u32 BIT>
i32 DiplSet(TScriptStack& s, const void*) {
  // Arguments come off the stack last one first, so the pops run against the registered signature:
  // on, then p2, then p1.
  const bool on = s.PopBool();
  const i32 second = s.Pop<i32>();
  const i32 first = s.Pop<i32>();
  CVXPlayer* a = nullptr;
  CVXPlayer* b = nullptr;
  if (!RecordsOf(first, second, a, b)) return SCRIPT_CONTINUE;
  const u32 word = a->relations[b->ID];
  // SetDiplomacy is given a whole word, so the other grants are carried over and only BIT changes.
  a->SetDiplomacy(*b, on ? word | BIT : word & ~BIT);
  // The grant runs from a to b: b is the receiver and a's objects do the exploring. Withdrawing
  // the view makes no such call.
  if (BIT == RELATION_SHARE_VIEW && on) ExploreSharedView(b->ID, a->playerflag);
  return SCRIPT_CONTINUE;
}

template <u32 BIT>
i32 DiplGet(TScriptStack& s, const void*) {
  const i32 second = s.Pop<i32>();
  const i32 first = s.Pop<i32>();
  CVXPlayer* a = nullptr;
  CVXPlayer* b = nullptr;
  // RecordsOf has to come first, since it fills a and b; a wrong number pushes false, so the
  // script still gets a result.
  s.PushBool(RecordsOf(first, second, a, b) && (a->relations[b->ID] & BIT) != 0);
  return SCRIPT_CONTINUE;
}

i32 DiplClear(TScriptStack&, const void*) {
  ClearDiplomacy();
  return SCRIPT_CONTINUE;
}

i32 DiplRecreateExploration(TScriptStack&, const void*) {
  RecreateExploration();
  return SCRIPT_CONTINUE;
}

i32 DiplAllied(TScriptStack& s, const void*) {
  const i32 second = s.Pop<i32>();
  const i32 first = s.Pop<i32>();
  const CVXPlayer* a = RecordOfNumber(first);
  const CVXPlayer* b = RecordOfNumber(second);
  // A wrong number answers false here without the console line that DiplGet prints.
  s.PushBool(a && b && PlayersAllied(*a, *b));
  return SCRIPT_CONTINUE;
}

}  // namespace

void ExploreObjectsInArea(CVXMap& map, const TRect& area, u32 ownerMask, u32 exploreMask) {
  ownerMask &= MAPOBJ_OWNER_MASK;
  exploreMask &= EXPLORED_PLAYERS;
  if (!ownerMask || !exploreMask) return;
  CVXExploration& exploration = map.GetExploration();
  map.VisitObjectsInArea(TRectArea(area), ownerMask, [&](CVXMapObj* object) {
    auto* scriptObj = ObjectCast<CVXScriptObj>(object);
    if (scriptObj && !(scriptObj->dwFlags & MAPOBJ_HIDDEN)) {
      const TPoint at = scriptObj->GetPos();
      exploration.ExploreCircle(at.x, at.y, scriptObj->sight, exploreMask);
    }
    return true;
  });
}

void ExploreSharedView(i32 receiver, u32 ownerMask) {
  if (!g_CurrentMap || receiver < 0 || receiver >= PLAYER_COUNT) return;
  // Player index 9 gives bit 0x200, which the 0xFF mask in ExploreObjectsInArea clears, so past
  // the first eight players the call ends without a walk.
  const u32 receiverBit = 1u << receiver;
  ExploreObjectsInArea(*g_CurrentMap, g_CurrentMap->GetBounds(), ownerMask | receiverBit, receiverBit);
}

void ClearDiplomacy() {
  if (!g_Game) return;
  for (u32 a = 0; a < PLAYER_COUNT; ++a) {
    for (u32 b = 0; b < PLAYER_COUNT; ++b) {
      // Relations are held per direction, so both orders of a pair are visited; a player's word
      // for itself is RELATION_SELF, not 0.
      g_Game->GetPlayer(a)->SetDiplomacy(*g_Game->GetPlayer(b), a == b ? RELATION_SELF : 0);
    }
  }
}

void RecreateExploration() {
  if (!g_CurrentMap) return;
  // The reset has to precede the walk, or it would wipe what the walk explores.
  g_CurrentMap->ResetExploration();
  // One walk: an object explores for every player its owner shares its view
  // with, as it does when it moves.
  CVXExploration& exploration = g_CurrentMap->GetExploration();
  g_CurrentMap->VisitObjectsInArea(TRectArea(g_CurrentMap->GetBounds()), MAPOBJ_OWNER_MASK, [&](CVXMapObj* object) {
    auto* scriptObj = ObjectCast<CVXScriptObj>(object);
    if (!scriptObj || (scriptObj->dwFlags & MAPOBJ_HIDDEN)) return true;
    const i32 owner = scriptObj->GetPlayerIndex();
    const CVXPlayer* record = g_Game && owner >= 0 ? g_Game->GetPlayer(static_cast<u32>(owner)) : nullptr;
    // View flags of 0x105 become 0x05: the object explores for indexes 0 and 2, and bit 8 is
    // dropped for want of a grid. Without an owner record the object's own owner bits serve.
    const u32 mask = (record ? record->viewflags : (scriptObj->dwFlags & MAPOBJ_OWNER_MASK)) & EXPLORED_PLAYERS;
    const TPoint at = scriptObj->GetPos();
    if (mask) exploration.ExploreCircle(at.x, at.y, scriptObj->sight, mask);
    return true;
  });
  if (g_VisibleManager) g_VisibleManager->InvalidateAll();
}

// Each result goes to KeepFirstError and the answer is 0 either way, so a failed registration does
// not stop those after it.
i32 RegisterDiplomacyBindings(CScriptVM& vm) {
  KeepFirstError(vm, vm.RegisterFunctionSig(&DiplSet<RELATION_CEASE_FIRE>, "DiplCeaseFire",
                                            "void, int p1, int p2, bool on"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&DiplSet<RELATION_SHARE_VIEW>, "DiplShareView",
                                            "void, int p1, int p2, bool on"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&DiplSet<RELATION_SHARE_CONTROL>, "DiplShareControl",
                                            "void, int p1, int p2, bool on"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&DiplSet<RELATION_SHARE_SUPPORT>, "DiplShareSupport",
                                            "void, int p1, int p2, bool on"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&DiplGet<RELATION_CEASE_FIRE>, "DiplGetCeaseFire", "bool, int p1, int p2"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&DiplGet<RELATION_SHARE_VIEW>, "DiplGetShareView", "bool, int p1, int p2"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&DiplGet<RELATION_SHARE_CONTROL>, "DiplGetShareControl",
                                            "bool, int p1, int p2"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&DiplGet<RELATION_SHARE_SUPPORT>, "DiplGetShareSupport",
                                            "bool, int p1, int p2"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&DiplClear, "ClearDiplomacy", "void"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&DiplRecreateExploration, "RecreateExploration", "void"));
  return 0;
}

i32 RegisterDiplAreAllied(CScriptVM& vm) {
  KeepFirstError(vm, vm.RegisterFunctionSig(&DiplAllied, "DiplAreAllied", "bool, int p1, int p2"));
  return 0;
}
