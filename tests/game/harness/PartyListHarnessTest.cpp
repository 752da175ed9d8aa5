// The adventure's party list on the sample adventure: the party (a hero, two
// axemen and a slinger on the valley map) is stored off the map and placed
// again, on the same map (the stored copies hand their handles back) and on
// the glade (new handles); names, groups, armies and the local player's
// numbered group 3 come along; units inside a holder, missing and dead
// objects, name clashes and the choice of the points by area and around a
// town hall.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXPathfinder.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/GridCells.h"
#include "game/buildings/CVXHolder.h"
#include "game/buildings/CVXSettlement.h"
#include "game/buildings/CVXTownHall.h"
#include "game/modes/CVXGame.h"
#include "game/modes/CVXPartyList.h"
#include "game/modes/TVXGameSettings.h"
#include "game/objects/CVXArea.h"
#include "game/objects/CVXHero.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/ScriptObjStoreBin.h"
#include "game/queries/CVXNameRegistry.h"
#include "game/queries/QueryHooks.h"
#include "game/services/CVXPlayer.h"
#include "tests/harness/GameHarness.h"

namespace {

constexpr char PARTY_ENTRY_VALLEY[] = "FromGlade";
constexpr char PARTY_ENTRY_GLADE[] = "FromValley";
// Each later unit stands within this of the first anchor, so two units stand
// at most twice as far apart.
constexpr u32 PARTY_SPREAD = 1000;

// The valley's party, as the game keeps it: the objects with the party flag
// in the game's party list, the hero first.
struct TPartySample {
  CVXHero* hero = nullptr;
  std::vector<CVXUnit*> soldiers;  // the axemen, then the slinger
  std::vector<CVXUnit*> All() const {
    std::vector<CVXUnit*> all{hero};
    all.insert(all.end(), soldiers.begin(), soldiers.end());
    return all;
  }
};

TErrorId PartyStart(CGameHarness& harness, const char* map) {
  return harness.Start([map](TVXGameSingleSettings& settings) {
    settings.gamepath = CGameHarness::ADVENTURE_PATH;
    settings.gamedata.startMap = map;
  });
}

TPartySample PartyJoinSample(CGameHarness& harness) {
  TPartySample party;
  for (CVXScriptObj* object : harness.ScriptObjects()) {
    auto* unit = ObjectCast<CVXUnit>(object);
    if (!unit || !(unit->dwFlags & OBJFLAG_PARTY)) continue;
    if (auto* hero = ObjectCast<CVXHero>(unit)) {
      party.hero = hero;
    } else {
      party.soldiers.push_back(unit);
    }
  }
  std::stable_sort(party.soldiers.begin(), party.soldiers.end(), [](CVXUnit* a, CVXUnit* b) {
    return a->GetScriptClass()->name < b->GetScriptClass()->name;
  });
  ObjList& list = harness.Game().GetParty();
  list.handles.clear();
  for (CVXUnit* unit : party.All()) list.handles.push_back(unit->handle);
  return party;
}

bool PartyOnPassableGround(TPoint p) {
  const CVXMap* map = g_CurrentMap;
  return map && GridContains(map->GetPassGrid(), p.x, p.y) && !map->IsPassBlocked(p.x, p.y);
}

u32 PartyDistance(TPoint a, TPoint b) { return ISqrt64(SquaredDistance(a, b)); }

// Every unit placed: a handle that leads to it, on passable ground, close
// to the others.
void PartyExpectPlaced(const std::vector<CVXUnit*>& units) {
  for (CVXUnit* unit : units) {
    SCOPED_TRACE(unit->GetScriptClass()->name);
    ASSERT_NE(unit->handle, HANDLE_NONE);
    EXPECT_EQ(HandleGet(unit->handle), unit);
    EXPECT_TRUE(PartyOnPassableGround(unit->Pos)) << unit->Pos.x << "," << unit->Pos.y;
    for (CVXUnit* other : units) EXPECT_LE(PartyDistance(unit->Pos, other->Pos), PARTY_SPREAD);
  }
}

CVXPlayer& PartyLocalPlayer(CGameHarness& harness) { return *harness.Game().GetLocalPlayer(); }

CVXTownHall* PartyInnOfMap(CGameHarness& harness) {
  for (CVXScriptObj* object : harness.ScriptObjects()) {
    auto* hall = ObjectCast<CVXTownHall>(object);
    if (hall && object->GetScriptClass()->IsKindOfName("Inn")) return hall;
  }
  return nullptr;
}

// A trip within the valley: the stored copies keep the handles, names and
// groups on the map; placing hands them back to the units, joins the armies
// again and restores group 3.
TEST(PartyList, TripWithinTheMapKeepsHandlesNamesGroupsArmiesAndGroupThree) {
  CGameHarness harness;
  ASSERT_EQ(PartyStart(harness, "sample"), nullptr);
  TPartySample party = PartyJoinSample(harness);
  ASSERT_NE(party.hero, nullptr);
  ASSERT_EQ(party.soldiers.size(), 3u);
  CVXHero& hero = *party.hero;
  CVXUnit& guard = *party.soldiers[0];
  CVXUnit& second = *party.soldiers[1];
  CVXUnit& slinger = *party.soldiers[2];
  // Group 3: a party axeman, the hero and a unit that stays (set before the
  // armies form: a selection shows an army by its hero).
  auto* loner = ObjectCast<CVXUnit>(harness.Make("GaulSlinger", 0, {hero.Pos.x - 60, hero.Pos.y}));
  ASSERT_NE(loner, nullptr);
  CVXSelection& group3 = PartyLocalPlayer(harness).groups[3];
  group3.Clear();
  for (CVXUnit* member : {&guard, static_cast<CVXUnit*>(&hero), loner}) group3.Add(member->handle);
  ASSERT_EQ(group3.Count(), 3u);
  // Both axemen follow the party's hero; a soldier of the hero stays
  // behind; the slinger serves a hero that stays behind.
  ASSERT_TRUE(guard.AttachHero(&hero));
  ASSERT_TRUE(second.AttachHero(&hero));
  auto* stayer = ObjectCast<CVXUnit>(harness.Make("GaulAxeman", 0, {hero.Pos.x + 60, hero.Pos.y}));
  ASSERT_NE(stayer, nullptr);
  ASSERT_TRUE(stayer->AttachHero(&hero));
  auto* otherHero = ObjectCast<CVXHero>(harness.Make("GaulHero", 0, {slinger.Pos.x + 60, slinger.Pos.y}));
  ASSERT_NE(otherHero, nullptr);
  ASSERT_TRUE(slinger.AttachHero(otherHero));
  hero.SetName("Chief");
  guard.SetName("Bodyguard");
  GroupNamed("Scouts", true)->Add(&slinger);
  GroupNamed("Travellers", true)->Add(&hero);
  GroupNamed("Travellers", true)->Add(&guard);
  std::map<CVXUnit*, THandle> before;
  for (CVXUnit* unit : party.All()) before[unit] = unit->handle;

  CVXPartyList list;
  list.Store();

  ASSERT_EQ(list.GetPositions().size(), 4u);
  for (CVXUnit* unit : party.All()) {
    SCOPED_TRACE(unit->GetScriptClass()->name);
    EXPECT_EQ(unit->handle, HANDLE_NONE) << "off the map without a handle";
    auto* copy = ObjectCast<CVXUnit>(HandleGet(before[unit]));
    ASSERT_NE(copy, nullptr) << "the copy answers to the unit's handle";
    EXPECT_NE(copy, unit);
    EXPECT_EQ(copy->GetScriptClass(), unit->GetScriptClass());
    EXPECT_TRUE(g_ScriptObjStoreBin.Contains(before[unit]));
  }
  EXPECT_EQ(ObjectCast<CVXScriptObj>(HandleGet(before[&hero]))->GetName(), "Chief");
  EXPECT_TRUE(GroupNamed("Scouts", false)->GetList().Contains(before[&slinger]));
  EXPECT_EQ(stayer->hero, HANDLE_NONE) << "the soldier left behind is released";
  EXPECT_FALSE(otherHero->InArmy(before[&slinger])) << "the slinger left the hero that stays";
  const CVXPartyList::TNames* heroNames = list.GetNames(hero);
  ASSERT_NE(heroNames, nullptr);
  EXPECT_EQ(*heroNames, (CVXPartyList::TNames{{"Travellers", true}, {"Chief", false}}))
      << "names collected before the handle went to the copy";

  CVXArea* entry = FindAreaByName(PARTY_ENTRY_VALLEY);
  ASSERT_NE(entry, nullptr);
  list.Place(*entry, 0);

  EXPECT_TRUE(list.Empty());
  EXPECT_EQ(g_ScriptObjStoreBin.handles.size(), 0u) << "each copy gave its handle back and went";
  EXPECT_EQ(hero.handle, before[&hero]);
  EXPECT_EQ(guard.handle, before[&guard]) << "found by its name";
  // The unnamed ones take the handle of the last stored copy of their class.
  EXPECT_EQ(std::set<THandle>({second.handle, slinger.handle}),
            std::set<THandle>({before[&second], before[&slinger]}));
  PartyExpectPlaced(party.All());
  EXPECT_EQ(hero.GetName(), "Chief");
  EXPECT_EQ(guard.GetName(), "Bodyguard");
  EXPECT_TRUE(GroupNamed("Scouts", false)->HasObject(&slinger));
  EXPECT_TRUE(GroupNamed("Travellers", false)->HasObject(&hero));
  EXPECT_TRUE(GroupNamed("Travellers", false)->HasObject(&guard));
  EXPECT_EQ(group3.GetHandles(), (std::vector<THandle>{guard.handle, hero.handle}))
      << "group 3 keeps its party units only";
  EXPECT_EQ(slinger.hero, HANDLE_NONE);

  // The axemen's "attach" orders run with the next ticks.
  for (int i = 0; i < 4; ++i) harness.Tick();
  EXPECT_TRUE(hero.InArmy(guard.handle));
  EXPECT_TRUE(hero.InArmy(second.handle));
  EXPECT_EQ(guard.hero, hero.handle);
  EXPECT_FALSE(hero.InArmy(stayer->handle));
}

// The party leaves the valley's world and arrives on the glade, whose store
// bin holds nothing: new handles, names and groups made on the new map.
TEST(PartyList, ArrivalOnAnotherMapGivesNewHandlesAndRegistersNamesAgain) {
  CGameHarness harness;
  ASSERT_EQ(PartyStart(harness, "sample"), nullptr);
  TPartySample party = PartyJoinSample(harness);
  ASSERT_NE(party.hero, nullptr);
  party.hero->SetName("Chief");
  GroupNamed("Scouts", true)->Add(party.soldiers[2]);
  PartyLocalPlayer(harness).groups[3].Clear();
  PartyLocalPlayer(harness).groups[3].Add(party.hero->handle);

  CVXPartyList list;
  list.Store();
  harness.Game().GetParty().handles.clear();
  ASSERT_EQ(harness.Game().DestroyWorld(), nullptr);
  ASSERT_EQ(harness.Game().CreateWorld("glade", 1), nullptr);
  EXPECT_EQ(g_ScriptObjStoreBin.handles.size(), 0u);
  CVXArea* entry = FindAreaByName(PARTY_ENTRY_GLADE);
  ASSERT_NE(entry, nullptr);
  list.Place(*entry, 0);

  EXPECT_TRUE(list.Empty());
  PartyExpectPlaced(party.All());
  EXPECT_EQ(party.hero->GetName(), "Chief");
  EXPECT_TRUE(GroupNamed("Scouts", false)->HasObject(party.soldiers[2]));
  EXPECT_EQ(PartyLocalPlayer(harness).groups[3].GetHandles(), std::vector<THandle>{party.hero->handle});
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(harness.Tick());
  for (CVXUnit* unit : party.All()) EXPECT_FALSE(unit->IsDead());
}

// The unit's name on the map entered, by what the name's registry entry
// holds there.
TEST(PartyList, ObjectNameOnArrivalDependsOnWhatHoldsTheName) {
  struct TCase {
    const char* what;
    bool holderAlive;  // some other object is named so on the map entered
    bool holderDead;   // the named object is dead
    bool unitNamed;    // the arriving hero carries the name
  };
  const TCase cases[] = {
      {"free name: a new query", false, false, true},
      {"held by a dead object: the hero joins its query", false, true, true},
      {"held by a living object: the hero stays unnamed", true, false, false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    CGameHarness harness;
    ASSERT_EQ(PartyStart(harness, "sample"), nullptr);
    TPartySample party = PartyJoinSample(harness);
    party.hero->SetName("Chief");
    CVXPartyList list;
    list.Store();
    harness.Game().GetParty().handles.clear();
    ASSERT_EQ(harness.Game().DestroyWorld(), nullptr);
    ASSERT_EQ(harness.Game().CreateWorld("glade", 1), nullptr);
    CVXArea* entry = FindAreaByName(PARTY_ENTRY_GLADE);
    ASSERT_NE(entry, nullptr);
    CVXScriptObj* holder = nullptr;
    if (c.holderAlive || c.holderDead) {
      holder = harness.Make("GaulSlinger", 1, {entry->GetCenter().x + 900, entry->GetCenter().y});
      ASSERT_NE(holder, nullptr);
      holder->SetName("Chief");
      if (c.holderDead) holder->SetHealth(0);
    }
    list.Place(*entry, 0);
    EXPECT_EQ(party.hero->GetName(), c.unitNamed ? "Chief" : "");
    if (c.holderAlive) {
      EXPECT_EQ(holder->GetName(), "Chief") << "the name stays with its holder";
    }
    CVXGroupQuery* named = g_pNamedObjRegistry->Get("Chief");
    ASSERT_NE(named, nullptr);
    EXPECT_EQ(named->GetList().Contains(party.hero->handle), c.unitNamed);
    harness.End();
  }
}

// Objects of the party list that cannot travel stay where they are: a freed
// handle, a dead unit, a building; a unit inside a holder leaves it and
// travels from the holder's position.
TEST(PartyList, SkipsMissingDeadAndNonUnitsAndTakesUnitsOutOfTheirHolder) {
  CGameHarness harness;
  ASSERT_EQ(PartyStart(harness, "sample"), nullptr);
  TPartySample party = PartyJoinSample(harness);
  CVXTownHall* hall = PartyInnOfMap(harness);
  ASSERT_NE(hall, nullptr);
  CVXSettlement* settlement = hall->GetSettlement();
  ASSERT_NE(settlement, nullptr);
  auto* holder = ObjectCast<CVXHolder>(HandleGet(settlement->holder));
  ASSERT_NE(holder, nullptr);
  CVXUnit& inside = *party.soldiers[0];
  ASSERT_TRUE(holder->TakeIn(inside, true));
  ASSERT_TRUE(inside.IsInHolder());
  TPoint holderPos;
  inside.GetMapPos(holderPos);
  auto* dead = ObjectCast<CVXUnit>(harness.Make("GaulAxeman", 0, {party.hero->Pos.x + 80, party.hero->Pos.y}));
  ASSERT_NE(dead, nullptr);
  dead->SetHealth(0);
  ObjList& list = harness.Game().GetParty();
  list.handles.push_back(dead->handle);
  list.handles.push_back(hall->handle);
  list.handles.push_back(static_cast<THandle>(60000));  // leads nowhere

  CVXPartyList party2;
  party2.Store();
  ASSERT_EQ(party2.GetPositions().size(), 4u);
  EXPECT_EQ(party2.GetPositions()[1].unit, &inside);
  EXPECT_EQ(party2.GetPositions()[1].pos, holderPos) << "a unit inside travels from its holder's place";
  EXPECT_FALSE(holder->unitList.Contains(inside.handle));
  EXPECT_FALSE(holder->unitList.handles.Holds(HANDLE_NONE));
  EXPECT_NE(dead->handle, HANDLE_NONE) << "the dead unit stays";
  EXPECT_NE(hall->handle, HANDLE_NONE);
  const i32 inHolderBefore = holder->units;

  party2.Place(*FindAreaByName(PARTY_ENTRY_VALLEY), 0);
  EXPECT_FALSE(inside.IsInHolder());
  EXPECT_EQ(holder->units, inHolderBefore);
  PartyExpectPlaced(party.All());
}

// A loaded party list may name a unit twice: the unit travels once, leaves
// one copy, and afterwards answers to one handle only (a second entry would
// outlive the unit).
TEST(PartyList, UnitNamedTwiceInTheListTravelsOnce) {
  CGameHarness harness;
  ASSERT_EQ(PartyStart(harness, "sample"), nullptr);
  TPartySample party = PartyJoinSample(harness);
  ASSERT_NE(party.hero, nullptr);
  ObjList& list = harness.Game().GetParty();
  list.handles.push_back(party.hero->handle);
  list.handles.push_back(party.soldiers[0]->handle);
  const THandle heroBefore = party.hero->handle;

  CVXPartyList party2;
  party2.Store();
  EXPECT_EQ(party2.GetPositions().size(), party.All().size());
  EXPECT_EQ(g_ScriptObjStoreBin.handles.size(), party.All().size()) << "one copy per unit";

  party2.Place(*FindAreaByName(PARTY_ENTRY_VALLEY), 0);
  PartyExpectPlaced(party.All());
  EXPECT_EQ(party.hero->handle, heroBefore);
  std::vector<CHandleObject*> held;
  HandleTableObjects(held);
  for (CVXUnit* unit : party.All()) {
    SCOPED_TRACE(unit->GetScriptClass()->name);
    EXPECT_EQ(std::count(held.begin(), held.end(), unit), 1);
  }
}

// Flagged units outside the game's party list stay with the map left: a
// flagged hero of a travelling soldier and a flagged unit of group 3 are
// not named on the map entered after the old world is gone.
TEST(PartyList, FlaggedUnitsOutsideThePartyStayBehind) {
  CGameHarness harness;
  ASSERT_EQ(PartyStart(harness, "sample"), nullptr);
  TPartySample party = PartyJoinSample(harness);
  CVXUnit& soldier = *party.soldiers[0];
  auto* leader = ObjectCast<CVXHero>(harness.Make("GaulHero", 1, {soldier.Pos.x + 50, soldier.Pos.y}));
  auto* flagged = ObjectCast<CVXUnit>(harness.Make("GaulAxeman", 1, {soldier.Pos.x - 50, soldier.Pos.y}));
  ASSERT_NE(leader, nullptr);
  ASSERT_NE(flagged, nullptr);
  leader->dwFlags |= OBJFLAG_PARTY;
  flagged->dwFlags |= OBJFLAG_PARTY;
  ASSERT_TRUE(soldier.AttachHero(leader));
  CVXSelection& group3 = PartyLocalPlayer(harness).groups[3];
  group3.Clear();
  group3.Add(flagged->handle);

  CVXPartyList list;
  list.Store();
  EXPECT_EQ(soldier.hero, HANDLE_NONE);
  harness.Game().GetParty().handles.clear();
  ASSERT_EQ(harness.Game().DestroyWorld(), nullptr);
  ASSERT_EQ(harness.Game().CreateWorld("glade", 1), nullptr);
  list.Place(*FindAreaByName(PARTY_ENTRY_GLADE), 0);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(harness.Tick());
  EXPECT_EQ(soldier.hero, HANDLE_NONE);
  EXPECT_EQ(PartyLocalPlayer(harness).groups[3].Count(), 0u);
  PartyExpectPlaced(party.All());
}

// The points: each unit on passable ground of the area, at least the least
// distance from its centre when the area allows it, the party together;
// around a town hall within its class's "sight" and beyond its "radius";
// an area with no room still takes the party (its last candidates).
TEST(PartyList, PointsByAreaAndAroundATownHall) {
  struct TCase {
    const char* what;
    enum { ENTRY, ENTRY_FAR, TOWN_HALL, NO_HALL, NO_ROOM } where;
  };
  const TCase cases[] = {
      {"the entry area", TCase::ENTRY},
      {"the entry area, a least distance beyond it", TCase::ENTRY_FAR},
      {"around the inn", TCase::TOWN_HALL},
      {"no town hall: nothing placed", TCase::NO_HALL},
      {"a blocked area", TCase::NO_ROOM},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    CGameHarness harness;
    ASSERT_EQ(PartyStart(harness, "sample"), nullptr);
    TPartySample party = PartyJoinSample(harness);
    CVXTownHall* inn = PartyInnOfMap(harness);
    ASSERT_NE(inn, nullptr);
    CVXArea* entry = FindAreaByName(PARTY_ENTRY_VALLEY);
    ASSERT_NE(entry, nullptr);
    CVXPartyList list;
    list.Store();
    switch (c.where) {
      case TCase::ENTRY: {
        list.Place(*entry, 0);
        PartyExpectPlaced(party.All());
        for (CVXUnit* unit : party.All()) EXPECT_TRUE(entry->ContainsPoint(unit->Pos));
        break;
      }
      case TCase::ENTRY_FAR: {
        const TRect bounds = entry->GetBounds();
        const i32 beyond = (bounds.right - bounds.left) * 4;
        list.Place(*entry, beyond);
        for (CVXUnit* unit : party.All()) {
          ASSERT_NE(unit->handle, HANDLE_NONE);
          EXPECT_TRUE(entry->ContainsPoint(unit->Pos)) << "the last candidate of the area";
        }
        break;
      }
      case TCase::TOWN_HALL: {
        const CVXScriptClass& hallClass = *inn->GetScriptClass();
        ASSERT_GT(hallClass.sight, hallClass.radius);
        list.PlaceAtTownHall(inn);
        PartyExpectPlaced(party.All());
        for (CVXUnit* unit : party.All()) {
          EXPECT_LE(PartyDistance(unit->Pos, inn->Pos), static_cast<u32>(hallClass.sight));
          EXPECT_GE(PartyDistance(unit->Pos, inn->Pos), static_cast<u32>(hallClass.radius));
        }
        break;
      }
      case TCase::NO_HALL: {
        list.PlaceAtTownHall(nullptr);
        EXPECT_FALSE(list.Empty()) << "the party waits";
        for (CVXUnit* unit : party.All()) EXPECT_EQ(unit->handle, HANDLE_NONE);
        // The game closes with the party still on its way: the units go
        // after the world they left.
        ASSERT_EQ(harness.Game().DestroyWorld(), nullptr);
        list.Release();
        EXPECT_TRUE(list.Empty());
        ASSERT_EQ(harness.Game().CreateWorld("sample", 1), nullptr);
        break;
      }
      case TCase::NO_ROOM: {
        const TRect bounds = entry->GetBounds();
        for (i32 y = bounds.top - 400; y <= bounds.bottom + 400; y += 16) {
          for (i32 x = bounds.left - 400; x <= bounds.right + 400; x += 16) {
            if (GridContains(g_CurrentMap->GetPassGrid(), x, y)) g_CurrentMap->SetPassBlocked(x, y, true);
          }
        }
        list.Place(*entry, 0);
        for (CVXUnit* unit : party.All()) {
          ASSERT_NE(unit->handle, HANDLE_NONE);
          EXPECT_TRUE(entry->ContainsPoint(unit->Pos));
        }
        break;
      }
    }
    harness.End();
  }
}

// The same store and placement twice gives the same points and handles:
// the points come from the game's synchronised generator.
TEST(PartyList, PlacementRepeatsExactly) {
  std::vector<std::vector<i32>> runs;
  for (int run = 0; run < 2; ++run) {
    CGameHarness harness;
    ASSERT_EQ(PartyStart(harness, "sample"), nullptr);
    TPartySample party = PartyJoinSample(harness);
    CVXPartyList list;
    list.Store();
    harness.Game().GetParty().handles.clear();
    ASSERT_EQ(harness.Game().DestroyWorld(), nullptr);
    ASSERT_EQ(harness.Game().CreateWorld("glade", 1), nullptr);
    list.Place(*FindAreaByName(PARTY_ENTRY_GLADE), 0);
    std::vector<i32> seen;
    for (CVXUnit* unit : party.All()) seen.insert(seen.end(), {unit->Pos.x, unit->Pos.y, unit->handle});
    runs.push_back(seen);
  }
  EXPECT_EQ(runs[0], runs[1]);
}

}  // namespace
