#include "game/modes/CVXPartyList.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>

#include "engine/core/CHandleObject.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXPathfinder.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/GridCells.h"
#include "game/commands/CmdDispatch.h"
#include "game/modes/CVXBasicGame.h"
#include "game/objects/CVXArea.h"
#include "game/objects/CVXCmd.h"
#include "game/objects/CVXHero.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/ScriptObjStoreBin.h"
#include "game/objects/UnitGame.h"
#include "game/queries/CVXNameRegistry.h"
#include "game/queries/QueryHooks.h"
#include "game/services/CVXPlayer.h"
#include "zovm/file/CLog.h"

#include "zovm/base/SyncGuard.h"

namespace {

// The square the first unit's anchor is drawn from: 100 by 100, its left
// edge 50 left of the area's centre, its top 250 below it.
constexpr i32 PARTY_SQUARE_LEFT = -50;
constexpr i32 PARTY_SQUARE_TOP = 250;
constexpr i32 PARTY_SQUARE_SIZE = 100;
constexpr i32 PARTY_ANCHOR_TRIES = 30;
constexpr i32 PARTY_POINT_TRIES = 1000;
constexpr i32 PARTY_AREA_POINT_TRIES = 1000;
// Later units stand within this of the anchor when the area allows.
constexpr u32 PARTY_ANCHOR_REACH = 500;
constexpr char PARTY_AREA_CLASS[] = "Area";
constexpr char PARTY_ATTACH_METHOD[] = "attach";

// The trace prints the low 32 bits of an address.
u32 PartyTraceAddress(const void* object) { return static_cast<u32>(reinterpret_cast<std::uintptr_t>(object)); }

const char* PartyClassName(const CVXScriptObj& object) {
  const CVXScriptClass* scriptClass = object.GetScriptClass();
  return scriptClass ? scriptClass->name.c_str() : "";
}

// Saves the AI switch and turns the AI off for the life of the scope.
class CPartyAIOff {
 public:
  CPartyAIOff() : saved(g_QueryProgram->GetAIEnabled()) { g_QueryProgram->SetAIEnabled(0); }
  ~CPartyAIOff() { g_QueryProgram->SetAIEnabled(saved); }
  CPartyAIOff(const CPartyAIOff&) = delete;
  CPartyAIOff& operator=(const CPartyAIOff&) = delete;

 private:
  i32 saved;
};

// A point whose passability cell is clear; points off the grid count as
// blocked.
bool PartyPointPassable(TPoint p) {
  const CVXMap* map = g_CurrentMap;
  if (!map || !GridContains(map->GetPassGrid(), p.x, p.y)) return false;
  return !map->IsPassBlocked(p.x, p.y);
}

u32 PartyDistance(TPoint a, TPoint b) { return ISqrt64(SquaredDistance(a, b)); }

// The point of one unit (see Place); anchor is none until the first unit's
// anchor is found, then stays for the later units.
TPoint PartyChoosePoint(const CVXArea& area, u32 minDistance, std::optional<TPoint>& anchor) {
  const TPoint centre = area.GetCenter();
  for (i32 t = 0; !anchor && t < PARTY_ANCHOR_TRIES; ++t) {
    const i32 r1 = g_CmdGame->SyncRange(0, PARTY_SQUARE_SIZE);
    const i32 r2 = g_CmdGame->SyncRange(0, PARTY_SQUARE_SIZE);
    const TPoint candidate{centre.x + PARTY_SQUARE_LEFT + r2, centre.y + PARTY_SQUARE_TOP + r1};
    if (PartyPointPassable(candidate) && PartyDistance(candidate, centre) >= minDistance) anchor = candidate;
  }
  for (i32 t = 0; t < PARTY_POINT_TRIES; ++t) {
    const TPoint candidate = area.GetRandomPassablePoint(PARTY_AREA_POINT_TRIES);
    if (PartyDistance(candidate, centre) < minDistance) continue;
    if (!anchor) {
      anchor = candidate;
      return candidate;
    }
    if (PartyDistance(candidate, *anchor) <= PARTY_ANCHOR_REACH) return candidate;
  }
  TPoint candidate = centre;
  for (i32 t = 0; t < PARTY_POINT_TRIES; ++t) {
    candidate = area.GetRandomPassablePoint(PARTY_AREA_POINT_TRIES);
    if (PartyDistance(candidate, centre) < minDistance) continue;
    if (!anchor) anchor = candidate;
    return candidate;
  }
  return candidate;
}

CVXPlayer* PartyLocalPlayer() { return g_Game ? g_Game->GetLocalPlayer() : nullptr; }

// The party units of the game in list order: live units only, each once. A
// loaded list may name a handle twice; a unit stored twice would leave a
// copy and a handle behind for each extra time.
std::vector<CVXUnit*> PartyUnits() {
  std::vector<CVXUnit*> units;
  if (!g_Game) return units;
  for (THandle handle : g_Game->GetParty().handles.Queue()) {
    auto* unit = ObjectCast<CVXUnit>(HandleGet(handle));
    if (CVXScriptObj::IsDeadOrNull(unit) || std::find(units.begin(), units.end(), unit) != units.end()) continue;
    units.push_back(unit);
  }
  return units;
}

}  // namespace

CVXPartyList::CVXPartyList() = default;

CVXPartyList::~CVXPartyList() { Release(); }

bool CVXPartyList::Empty() const { return positions.empty(); }

const CVXPartyList::TNames* CVXPartyList::GetNames(const CVXUnit& unit) const {
  const auto found = names.find(&unit);
  return found == names.end() ? nullptr : &found->second;
}

void CVXPartyList::Release() {
  for (const TPosition& position : positions) delete position.unit;
  positions.clear();
  names.clear();
  for (std::vector<CVXUnit*>& group : groups) group.clear();
  heroes.clear();
}

void CVXPartyList::CollectNames(CVXUnit& unit) {
  TNames& list = names[&unit];
  const std::pair<CVXNameRegistry*, bool> registries[] = {{g_pGroupRegistry, true}, {g_pNamedObjRegistry, false}};
  for (const auto& [registry, group] : registries) {
    if (!registry) continue;
    for (const auto& [name, query] : registry->GetEntries()) {
      if (query->HasObject(&unit)) list.emplace_back(name, group);
    }
  }
}

void CVXPartyList::Store() {
  DebugTrace("\nStoring party before moving to another map:\n");
  names.clear();
  CVXPlayer* local = PartyLocalPlayer();
  for (i32 k = 0; k < static_cast<i32>(groups.size()); ++k) {
    groups[k].clear();
    if (!local) continue;
    for (THandle handle : local->groups[k].GetHandles()) {
      auto* unit = ObjectCast<CVXUnit>(HandleGet(handle));
      if (!CVXScriptObj::IsDeadOrNull(unit) && (unit->dwFlags & OBJFLAG_PARTY)) groups[k].push_back(unit);
    }
  }

  const std::vector<CVXUnit*> party = PartyUnits();
  // Every party unit leaves its hero's army; the pairs whose hero travels too
  // are joined again on the map entered.
  for (CVXUnit* unit : party) {
    DebugTrace("Party unit of class %s, this ptr is 0x%08x, handle is %d\n", PartyClassName(*unit),
               PartyTraceAddress(unit), static_cast<i32>(unit->handle));
    if (unit->hero == HANDLE_NONE) continue;
    CVXUnit* hero = unit->GetHero();
    if (hero && (hero->dwFlags & OBJFLAG_PARTY)) {
      DebugTrace("-- AIP unit %d -> hero %d\n", static_cast<i32>(unit->handle), static_cast<i32>(hero->handle));
      heroes.emplace_back(unit, hero);
    }
    unit->DetachHero();
  }

  for (CVXUnit* unit : party) {
    TPoint pos;
    unit->GetMapPos(pos);
    // The names go with the handle below: collect them while the unit still
    // answers to it.
    CollectNames(*unit);
    CVXUnit* copy = nullptr;
    {
      const CPartyAIOff aiOff;
      std::unique_ptr<CVXMapObj> clone(unit->Clone());
      copy = ObjectCast<CVXUnit>(clone.get());
      if (copy) (void)clone.release();
    }
    if (!copy) {
      names.erase(unit);
      continue;
    }
    // The copy keeps the unit's script name: the naming query's member
    // becomes the copy with the handle.
    copy->name = unit->name;
    g_UnitGame->AIOnUnitRemoved(*unit);
    g_UnitGame->AIOnUnitRemoved(*copy);
    // Soldiers that stay behind follow the handle that leaves with the hero:
    // the hero's removal from the map releases them.
    if (auto* hero = ObjectCast<CVXHero>(unit); hero && (unit->dwFlags & OBJFLAG_HERO)) {
      for (THandle member : hero->army.handles.Queue()) {
        if (auto* soldier = ObjectCast<CVXUnit>(HandleGet(member))) soldier->hero = copy->handle;
      }
    }
    if (unit->IsInHolder()) {
      g_UnitHolders->LeaveHolder(unit->holder, unit->handle);
      unit->holder = HANDLE_NONE;
      copy->holder = HANDLE_NONE;
    }
    copy->SwapHandles(*unit);
    copy->ClearCommands(false);
    (void)copy->RemoveCommand(0);
    positions.push_back({pos, unit, copy->handle});
    copy->SetPosition(g_NoPoint, false, false);
    AddToStoreBin(*copy);
    unit->RemoveFromMap();
    // The naming query stays with the copy on the map left.
    unit->name = SCRIPTOBJ_UNNAMED;
  }
  // Units with the party flag that did not travel (not in the game's list)
  // stay with the map left: no army or group of the map entered names them.
  const auto travels = [this](const CVXUnit* unit) {
    return std::any_of(positions.begin(), positions.end(), [unit](const TPosition& p) { return p.unit == unit; });
  };
  std::erase_if(heroes, [&](const auto& pair) { return !travels(pair.first) || !travels(pair.second); });
  for (std::vector<CVXUnit*>& group : groups) std::erase_if(group, [&](CVXUnit* unit) { return !travels(unit); });
}

std::string CVXPartyList::ObjectName(CVXUnit& unit) const {
  const TNames* list = GetNames(unit);
  if (!list) return {};
  for (auto it = list->rbegin(); it != list->rend(); ++it) {
    if (!it->second) return it->first;
  }
  return {};
}

void CVXPartyList::ReRegisterNames(CVXUnit& unit) {
  const auto found = names.find(&unit);
  if (found == names.end()) return;
  TNames list = std::move(found->second);
  names.erase(found);
  for (const auto& [name, group] : list) {
    if (group) {
      if (CVXGroupQuery* query = GroupNamed(name, true)) query->Add(&unit);
      continue;
    }
    if (!g_pNamedObjRegistry) continue;
    CVXNamedObjQuery* query = g_pNamedObjRegistry->GetNamedObj(name);
    if (query) {
      query->RemoveDead();
      // The unit already answers to the member's handle when it took back
      // its stored copy's.
      if (query->HasObject(&unit)) {
        unit.name = query->handle;
        continue;
      }
      if (query->IsEmpty()) {
        query->Add(&unit);
        continue;
      }
    }
    // The name belongs to another living object: the unit stays unnamed.
    if (query) continue;
    CVXNamedObjQuery* made = CVXNamedObjQuery::Create();
    (void)g_pNamedObjRegistry->AddNamedObj(name, made);
    made->Add(&unit);
  }
}

void CVXPartyList::PlaceUnit(CVXUnit& unit, TPoint point, CVXUnit* stored) {
  DebugTrace("Party unit of class %s, this ptr is 0x%08x, old handle is %d\n", PartyClassName(unit),
             PartyTraceAddress(&unit), static_cast<i32>(unit.handle));
  if (stored) {
    RemoveFromStoreBin(*stored);
    g_UnitGame->AIOnUnitRemoved(*stored);
    unit.SwapHandles(*stored);
    DebugTrace("--- unit found in storebin, object is %08x, stored handle is %d\n", PartyTraceAddress(stored),
               static_cast<i32>(unit.handle));
    delete stored;
  } else if (unit.handle == HANDLE_NONE) {
    (void)HandleAllocSync(&unit.handle, &unit);
  }
  unit.RestartBehaviorScripts();
  unit.SetPosition(point, true, true);
  unit.RecalcAttributes();
  ReRegisterNames(unit);
  if (g_Game) g_Game->AddPartyUnit(unit);
}

void CVXPartyList::ForgetPlaced() {
  positions.clear();
  names.clear();
  heroes.clear();
  for (std::vector<CVXUnit*>& group : groups) group.clear();
}

void CVXPartyList::Place(CVXArea& area, i32 minDistance) {
  DebugTrace("Entering new map...");
  DumpStoreBin();
  DebugTrace("\nPlacing party on new map:\n");
  const u32 reach = static_cast<u32>(std::max(minDistance, 0));
  std::optional<TPoint> anchor;
  for (const TPosition& position : positions) {
    CVXUnit& unit = *position.unit;
    const TPoint point = PartyChoosePoint(area, reach, anchor);
    const std::string objectName = ObjectName(unit);
    // An unnamed unit is matched by its class only.
    auto* stored = ObjectCast<CVXUnit>(FindInStoreBin(unit, objectName.empty() ? nullptr : objectName.c_str()));
    PlaceUnit(unit, point, stored);
  }
  AttachHeroes();
  RestoreNumberedGroups();
  ForgetPlaced();
}

void CVXPartyList::ReturnToMap() {
  for (const TPosition& position : positions) {
    // The copy that kept the unit's handle, unless a script took it out of
    // the bin meanwhile: then the unit comes back under a new handle.
    auto* stored = ObjectCast<CVXUnit>(HandleGet(position.copyHandle));
    const bool held = stored && g_ScriptObjStoreBin.Contains(position.copyHandle);
    CVXUnit& unit = *position.unit;
    PlaceUnit(unit, position.pos, held ? stored : nullptr);
    // The soldiers that stayed followed the handle that left with their
    // hero: they follow the hero again.
    if (auto* hero = ObjectCast<CVXHero>(&unit); hero && (unit.dwFlags & OBJFLAG_HERO)) {
      for (THandle member : hero->army.handles.Queue()) {
        if (auto* soldier = ObjectCast<CVXUnit>(HandleGet(member))) soldier->hero = unit.handle;
      }
    }
  }
  // The numbered groups of the map still name the handles taken back.
  AttachHeroes();
  ForgetPlaced();
}

void CVXPartyList::AttachHeroes() {
  for (const auto& [unit, hero] : heroes) {
    DebugTrace("attaching unit %d to hero %d\n", static_cast<i32>(unit->handle), static_cast<i32>(hero->handle));
    TVXCmdArgs args;
    args.target = hero->handle;
    CVXCmd* command = CVXScriptObj::CreateCommand(unit, PARTY_ATTACH_METHOD, CMDKIND_OBJECT, args);
    if (command && !unit->ExecCommand(command, true)) delete command;
  }
}

void CVXPartyList::RestoreNumberedGroups() {
  CVXPlayer* local = PartyLocalPlayer();
  for (i32 k = 0; k < static_cast<i32>(groups.size()); ++k) {
    if (local) {
      local->groups[k].Clear();
      for (CVXUnit* unit : groups[k]) local->groups[k].Add(unit->handle);
    }
    groups[k].clear();
  }
}

void CVXPartyList::PlaceAtTownHall(CVXScriptObj* townHall) {
  if (!townHall) return;
  CVXScriptClass* areaClass = g_SCRegistry ? g_SCRegistry->FindClass(PARTY_AREA_CLASS) : nullptr;
  const CVXScriptClass* hallClass = townHall->GetScriptClass();
  // Without the class of areas the party stays held.
  if (!areaClass || !hallClass) return;
  const std::unique_ptr<CVXArea> area = std::make_unique<CVXArea>(areaClass);
  area->InitMaxScripts();
  area->SetCircle(townHall->Pos, std::max(hallClass->sight, 0));
  Place(*area, std::max(hallClass->radius, 0));
}
