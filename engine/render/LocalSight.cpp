/*
 * Decides which units and catapults of a map the local side gets dots for, and reports them
 * through a callback. Without the fog one pass over units and buildings settles it. With the fog
 * the first pass dots what is seen directly, collects the objects that have sight, and parks the
 * undecided rest in a set of marks; the seers' circles and then the friendly armies take objects
 * out of that set and dot them. Removal from the set is what keeps an object from getting two
 * dots, so the steps must run in this order.
 */
#include "engine/render/LocalSight.h"

#include <algorithm>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/render/CVXZoomMap.h"
#include "engine/render/LocalPlayer.h"
#include "engine/render/MiniMapServices.h"
#include "engine/render/ZoomMapServices.h"
#include "engine/world/CVXExploration.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "zovm/base/SyncGuard.h"

namespace {

// Objects with these bits are never dotted: hidden in the game, destination locks.
constexpr u32 NOT_DOTTED = MAPOBJ_HIDDEN | MAPOBJ_DEST_LOCK;
// A relation word's bit: the other player shares its army's sight.
constexpr u32 RELATION_ARMY_SIGHT = 0x10;

bool IsScriptObj(CVXMapObj& o) { return g_MapObjectQueries->IsScriptObj(o); }
bool IsAlive(CVXMapObj& o) { return !g_MapObjectQueries->IsDead(o); }
bool IsCatapult(CVXMapObj& o) { return g_ZoomMapWorld->IsCatapult(o); }
bool OnMap(CVXMapObj& o) { return !(g_UnitFlags->Of(o) & UNIT_OFF_MAP); }

}  // namespace

void ForEachSeenDot(CVXMap& map, bool fogShown, const std::function<void(CVXMapObj&, EVXSeenDot)>& dot,
                    std::set<THandle>* marksOut) {
  std::set<THandle> ownMarks;
  // The caller's set doubles as the working set, so what is left in it at the end is the answer;
  // without the fog it comes back empty.
  std::set<THandle>& marks = marksOut ? *marksOut : ownMarks;
  marks.clear();
  const i32 player = g_LocalPlayer->Index();
  const u32 see = LocalSeeFlags();
  // A negative index would turn into a huge unsigned number, so it counts as player 0 for the
  // exploration.
  const u32 explorer = static_cast<u32>(std::max(player, 0));
  const CVXExploration& exploration = map.GetExploration();
  auto explored = [&](const CVXMapObj& o) { return exploration.IsExplored(o.Pos, explorer); };
  TMapObjList objects;
  if (!fogShown) {
    map.FindObjectsInRect(objects, map.GetBounds(), MAPOBJ_UNIT | MAPOBJ_BUILDING, nullptr, nullptr, -1);
    for (CVXMapObj* o : objects) {
      if (!IsScriptObj(*o) || !IsAlive(*o) || (o->dwFlags & NOT_DOTTED) || !explored(*o)) continue;
      // A see bit matters here for restricted objects alone; the others need just explored ground.
      if (!(o->dwFlags & see) && (o->dwFlags & MAPOBJ_RESTRICTED)) continue;
      if (o->dwFlags & MAPOBJ_UNIT) {
        if (OnMap(*o)) dot(*o, EVXSeenDot::UNIT);
      } else if (IsCatapult(*o)) {
        dot(*o, EVXSeenDot::CATAPULT);
      }
    }
    return;
  }
  // Fog on: what the local side sees directly, and around its objects with sight.
  std::vector<THandle> seers;
  map.FindObjectsInRect(objects, map.GetBounds(), MAPOBJ_OWNER_MASK, nullptr, nullptr, -1);
  for (CVXMapObj* o : objects) {
    if ((o->dwFlags & NOT_DOTTED) || !IsScriptObj(*o)) continue;
    const bool restricted = (o->dwFlags & MAPOBJ_RESTRICTED) != 0;
    if (o->dwFlags & MAPOBJ_UNIT) {
      if (!IsAlive(*o) || !OnMap(*o)) continue;
      if (o->dwFlags & see) {
        dot(*o, EVXSeenDot::UNIT);
        if (g_ZoomMapWorld->Sight(*o) > 0) seers.push_back(o->handle);
      } else if (!restricted) {
        if (g_ZoomMapWorld->AlwaysVisibleOnMinimap(*o) && explored(*o)) {
          dot(*o, EVXSeenDot::UNIT);
        } else {
          // Undecided for now: a seer's circle or a friendly army may still bring this unit its
          // dot.
          marks.insert(o->handle);
        }
      }
    } else if (o->dwFlags & MAPOBJ_BUILDING) {
      if (!IsAlive(*o)) continue;
      if (o->dwFlags & see) {
        if (IsCatapult(*o)) dot(*o, EVXSeenDot::CATAPULT);
        if (g_ZoomMapWorld->Sight(*o) > 0) seers.push_back(o->handle);
      } else if (!restricted) {
        if (IsCatapult(*o) && g_ZoomMapWorld->AlwaysVisibleOnMinimap(*o) && explored(*o)) {
          dot(*o, EVXSeenDot::CATAPULT);
        } else {
          marks.insert(o->handle);
        }
      }
    } else if ((o->dwFlags & see) && IsAlive(*o) && g_ZoomMapWorld->Sight(*o) > 0) {
      // Neither unit nor building: such an object gets no dot but still lends its sight.
      seers.push_back(o->handle);
    }
  }
  // A marked object inside a seer's sight loses its mark and gets its dot.
  for (THandle h : seers) {
    // A handle that no longer resolves to a map object is skipped; once no marks are left, the
    // remaining circles have nothing to find.
    auto* seer = ObjectCast<CVXMapObj>(HandleGet(h));
    if (!seer || marks.empty()) continue;
    TMapObjList inside;
    map.FindObjectsInCircle(inside, seer->Pos, g_ZoomMapWorld->Sight(*seer), MAPOBJ_UNIT | MAPOBJ_BUILDING, nullptr,
                            nullptr, -1);
    for (CVXMapObj* o : inside) {
      // erase answers how many entries it removed, so an object inside two overlapping circles is
      // handled in the first one and skipped in the second.
      if (!marks.erase(o->handle) || (o->dwFlags & MAPOBJ_RESTRICTED)) continue;
      if (o->dwFlags & MAPOBJ_UNIT) {
        if (IsAlive(*o) && OnMap(*o)) dot(*o, EVXSeenDot::UNIT);
      } else if (IsCatapult(*o)) {
        dot(*o, EVXSeenDot::CATAPULT);
      }
    }
  }
  // The armies of the local player and of players sharing their army's sight.
  struct TArmyVisit {
    // The army visitor is a lambda without captures, so its state travels through the context
    // pointer.
    const std::function<void(CVXMapObj&, EVXSeenDot)>* dot;
    std::set<THandle>* marks;
  } visit{&dot, &marks};
  for (i32 p = 0; p < 16; ++p) {
    if (p != player && !(g_ZoomMapWorld->Relation(p, player) & RELATION_ARMY_SIGHT)) continue;
    g_ZoomMapWorld->ForEachArmyUnit(
        p,
        [](THandle unit, void* context) {
          auto& v = *static_cast<TArmyVisit*>(context);
          auto* o = ObjectCast<CVXMapObj>(HandleGet(unit));
          if (!o || !(o->dwFlags & (MAPOBJ_UNIT | MAPOBJ_BUILDING)) || (o->dwFlags & MAPOBJ_RESTRICTED)) return;
          if (!v.marks->erase(unit)) return;
          if (o->dwFlags & MAPOBJ_UNIT) {
            // A unit whose Holder is not HANDLE_NONE has lost its mark by now but gets no dot.
            if (IsAlive(*o) && OnMap(*o) && g_ZoomMapWorld->Holder(*o) == HANDLE_NONE) (*v.dot)(*o, EVXSeenDot::UNIT);
          } else if (IsCatapult(*o)) {
            (*v.dot)(*o, EVXSeenDot::CATAPULT);
          }
        },
        &visit);
  }
}
