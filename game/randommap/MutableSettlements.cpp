/*
 * Swaps placeholder strongholds and villages on a map for settlement layouts chosen by race.
 * ReplaceMutableSettlements gathers the placeholders as handles and handles those of playing
 * owners first, because the others take their race from the nearest of these. Each replacement
 * saves the position, name and settlement record, removes the old buildings and imports a layout
 * at the same spot. Passability is recalculated once, after the last replacement.
 */
#include "game/randommap/MutableSettlements.h"

#include <string>

#include "engine/core/CHandleObject.h"
#include "engine/core/ISqrt.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/Passability.h"
#include "engine/world/WorldServices.h"
#include "game/randommap/CVXSettlementLayouts.h"
#include "zovm/file/CLog.h"

#include "zovm/base/SyncGuard.h"

namespace {

// The lowest owner bit of an object: its player index; -1 for none.
i32 OwnerIndex(const CVXMapObj& o) {
  const u32 owners = o.dwFlags & MAPOBJ_OWNER_MASK;
  for (i32 i = 0; i < 16; ++i) {
    if (owners & (1u << i)) return i;
  }
  return -1;
}

bool IsPlaceholderClass(const CVXScriptClass* c) {
  return c && (c->IsKindOfName(MUTABLE_STRONGHOLD_CLASS) || c->IsKindOfName(MUTABLE_VILLAGE_CLASS));
}

// The object name a named-object entry gives the object; empty for none.
std::string ObjectName(CVXMapObj& object) {
  if (!g_MapGroups.IsRegistered()) return {};
  std::vector<TVXMapGroupRecord> groups;
  g_MapGroups->ListGroups(groups);
  for (const TVXMapGroupRecord& g : groups) {
    // Only groups of type 0 count as names; the replacement is later added under the same type.
    if (g.type != 0) continue;
    for (CVXMapObj* m : g.members) {
      if (m == &object) return g.name;
    }
  }
  return {};
}

u32 PointApart(TPoint a, TPoint b) {
  const i64 dx = a.x - b.x, dy = a.y - b.y;
  const u64 squared = static_cast<u64>(dx * dx + dy * dy);
  // Squares past 32 bits are capped, so distances from 65535 up compare as equal.
  return ISqrt(squared > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<u32>(squared));
}

}  // namespace

void CollectMutableBuildings(CVXMap& map, std::vector<CVXMapObj*>& out) {
  out.clear();
  TMapObjList found;
  map.FindObjectsInRect(found, map.GetBounds(), 0xFFFFFFFFu, nullptr, nullptr, -1);
  for (CVXMapObj* o : found) {
    if (IsPlaceholderClass(o->GetScriptClass())) out.push_back(o);
  }
}

bool HasMutableSettlement(CVXMap& map, i32 player) {
  // The player is used as a bit number below, so it must be 0 to 15.
  if (player < 0 || player > 15) return false;
  TMapObjList found;
  map.FindObjectsInRect(found, map.GetBounds(), 0xFFFFFFFFu, nullptr, nullptr, -1);
  for (CVXMapObj* o : found) {
    if ((o->dwFlags & (1u << player)) && IsPlaceholderClass(o->GetScriptClass())) return true;
  }
  return false;
}

void MarkMutablePlayers(CVXMap& map, u8 (&races)[16]) {
  for (i32 i = 0; i < 16; ++i) {
    // Players without a placeholder keep the race they came with.
    if (HasMutableSettlement(map, i)) races[i] = MUTABLE_RACE;
  }
}

// True only when a new layout stands. False does not mean the map is unchanged: a building of the
// wrong class is kept, but the later failures come after the old settlement has been removed.
bool ReplaceMutableSettlement(CVXMap& map, CVXMapObj& building, CVXSettlementLayouts& layouts, i32 people,
                              const TMutablePlayers& players, CRandom& random) {
  const CVXScriptClass* c = building.GetScriptClass();
  const bool village = c && c->IsKindOfName("BaseVillage");
  if (!village && !(c && c->IsKindOfName("BaseTownhall"))) {
    DebugTrace("placeholder %s is neither a stronghold nor a village: kept\n", c ? c->name.c_str() : "");
    return false;
  }
  // Position, name and owner are read now, because the building is removed before they are needed.
  const TPoint at = building.GetPos();
  const std::string objectName = ObjectName(building);
  const i32 owner = OwnerIndex(building);
  // The settlement as the map holds it: name, owner, stock and population.
  TVXSettlementRecord kept;
  const i32 id = g_MapSettlements->BuildingSettlementId(building);
  if (id >= 0) {
    std::vector<TVXSettlementRecord> all;
    g_MapSettlements->ListSettlements(map, all);
    for (const TVXSettlementRecord& r : all) {
      if (r.id == id) kept = r;
    }
  }
  // Tear it down: its other buildings first, the placeholder (which takes
  // the settlement with it) last.
  std::vector<CVXMapObj*> members;
  // The members are collected before any removal, so the search does not run over a map that is
  // changing.
  if (id >= 0) {
    TMapObjList found;
    map.FindObjectsInRect(found, map.GetBounds(), 0xFFFFFFFFu, nullptr, nullptr, -1);
    for (CVXMapObj* o : found) {
      if (o != &building && g_MapSettlements->BuildingSettlementId(*o) == id) members.push_back(o);
    }
  }
  members.push_back(&building);
  for (CVXMapObj* o : members) g_WorldObjects->RemoveMisplacedObject(*o);
  if (id >= 0) g_MapSettlements->DeleteSettlement(map, id);
  // The settlement's own player goes before the owner bit of the building, which serves when the
  // record names none.
  const i32 f = kept.player >= 0 ? kept.player : owner;
  if (f < 0 || f > 15) return false;
  // Only a playing owner can stay out of the game: the neutral owners'
  // placeholders are always replaced.
  if (f < MUTABLE_PLAYING_OWNERS && players.control[f] == PLAYER_CONTROL_DISABLED) return false;
  kept.loyalty = MUTABLE_FULL_LOYALTY;
  const i32 layout = village ? layouts.VillageLayout(people, random) : layouts.TownLayout(people, random);
  TLayoutImport made;
  // f counts from 0 and the import is handed f + 1, so owner bit 0 goes in as player 1. The saved
  // record is passed only if the placeholder had a settlement; otherwise the import gets none.
  if (layout < 0 || layouts.ImportMapObjects(map, nullptr, 0.0f, layout, at.x, at.y, f + 1, nullptr, made,
                                             id >= 0 ? &kept : nullptr)) {
    return false;
  }
  // Gives the new object the old one's name, so that lookups by that name find it.
  if (!objectName.empty() && made.object && g_MapGroups.IsRegistered()) {
    g_MapGroups->AddToGroup(objectName, 0, *made.object);
  }
  return true;
}

u32 ReplaceMutableSettlements(CVXMap& map, CVXSettlementLayouts& layouts, const TMutablePlayers& players,
                              CRandom& random) {
  std::vector<CVXMapObj*> found;
  CollectMutableBuildings(map, found);
  if (found.empty()) return 0;
  std::vector<THandle> handles;
  for (CVXMapObj* o : found) handles.push_back(o->handle);
  struct TReplaced {
    TPoint at;
    i32 people;
  };
  std::vector<TReplaced> replaced;
  u32 count = 0;
  // A replacement may remove another placeholder of its settlement: each is
  // looked up by its handle when its turn comes.
  auto live = [](THandle h) {
    CHandleObject* o = h != HANDLE_NONE ? HandleGet(h) : nullptr;
    CVXMapObj* m = dynamic_cast<CVXMapObj*>(o);
    // The class is checked again, so a handle that no longer leads to a placeholder is passed
    // over.
    return m && IsPlaceholderClass(m->GetScriptClass()) ? m : nullptr;
  };
  for (THandle h : handles) {
    CVXMapObj* o = live(h);
    if (!o) continue;
    const i32 owner = OwnerIndex(*o);
    if (owner < 0 || owner >= MUTABLE_PLAYING_OWNERS) continue;
    const i32 people = players.race[owner];
    // Noted before the replacement, which removes the object, and kept even if that fails: a
    // disabled player's race still counts for its neighbours.
    replaced.push_back({o->GetPos(), people});
    count += ReplaceMutableSettlement(map, *o, layouts, people, players, random);
  }
  for (THandle h : handles) {
    CVXMapObj* o = live(h);
    if (!o) continue;
    const i32 owner = OwnerIndex(*o);
    if (owner >= 0 && owner < MUTABLE_PLAYING_OWNERS) continue;
    // Stays 0 when no playing owner had a placeholder. Otherwise the nearest noted place decides,
    // the earlier one on ties: with places 900 and 400 units away, the second gives its race.
    i32 people = 0;
    u32 best = 0;
    for (size_t i = 0; i < replaced.size(); ++i) {
      const u32 d = PointApart(replaced[i].at, o->GetPos());
      if (i == 0 || d < best) best = d, people = replaced[i].people;
    }
    count += ReplaceMutableSettlement(map, *o, layouts, people, players, random);
  }
  // Runs even when no replacement succeeded, since buildings may have been removed all the same.
  RecalcPassabilityRect(map, map.GetBounds());
  return count;
}
