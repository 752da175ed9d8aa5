#pragma once
// The world of the settlement, sight, army, party and one-object query
// tests: the query fixture plus a 4096 map, a few script classes (Unit with
// Soldier and Archer below it, Building with Tower below it, Tree), map
// objects of those classes, and fakes of what the kinds ask above them
// (settlements by name, sight, armies, the party, players' see flags).

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/WorldServices.h"
#include "game/queries/CVXQueryKinds.h"
#include "tests/game/queries/QueryFixture.h"

namespace query_test {

// A named settlement of the fake world, in the map's list order.
struct TQKinds2Settlement {
  std::string name;
  TVXSettlementView view;
};

// What the fakes answer; one per test.
struct TQKinds2World {
  std::set<THandle> dead;
  std::map<THandle, i32> sight;
  std::vector<TQKinds2Settlement> settlements;
  std::map<THandle, std::vector<THandle>> armies;
  std::vector<THandle> party;
  u32 seeFlags[16] = {};
};
TQKinds2World& QKinds2World();

// Map objects die by the fake's list; the other answers are the query fixture's.
struct TQKinds2Objects : TQueryTestObjects {
  bool IsDeadOrNull(CHandleObject* object) override {
    return !object || QKinds2World().dead.count(object->handle) || TQueryTestObjects::IsDeadOrNull(object);
  }
};
struct TQKinds2Kinds : IVXQueryKinds {
  i32 GetSight(CVXMapObj* object) override {
    auto at = QKinds2World().sight.find(object->handle);
    return at == QKinds2World().sight.end() ? 0 : at->second;
  }
  bool FindSettlement(const std::string& name, TVXSettlementView& out) override {
    for (const TQKinds2Settlement& settlement : QKinds2World().settlements) {
      if (settlement.name != name) continue;
      out = settlement.view;
      return true;
    }
    return false;
  }
  bool GetArmy(CVXMapObj* hero, std::vector<THandle>& out) override {
    auto at = QKinds2World().armies.find(hero->handle);
    if (at == QKinds2World().armies.end()) return false;
    out = at->second;
    return true;
  }
};
struct TQKinds2Party : IVXAdventureParty {
  void GetPartyHandles(std::vector<THandle>& out) override { out = QKinds2World().party; }
};
struct TQKinds2Players : IVXWorldPlayers {
  u32 SeeFlags(i32 player) override { return player >= 0 && player < 16 ? QKinds2World().seeFlags[player] : 0; }
};

class QKinds2Fixture : public QueryFixture {
 protected:
  QKinds2Fixture();
  ~QKinds2Fixture() override;

  // A map object of the class owned by the player (-1: nobody), with extra
  // flags, placed at the point (the map's cells own it; the fixture keeps
  // those made at g_NoPoint).
  CVXMapObj* Place(const char* className, i32 player, TPoint at, u32 flags = 0);
  void Kill(CVXMapObj* object) { QKinds2World().dead.insert(object->handle); }

  std::unique_ptr<TQKinds2World> world = std::make_unique<TQKinds2World>();
  std::unique_ptr<CVXSCRegistry> classes;
  std::unique_ptr<CVXMap> map;
  std::vector<std::unique_ptr<CVXMapObj>> offMap;
  std::optional<TServiceScope<IVXQueryObjects, TQKinds2Objects>> kinds2Objects;
  std::optional<TServiceScope<IVXQueryKinds, TQKinds2Kinds>> kinds2Kinds;
  std::optional<TServiceScope<IVXAdventureParty, TQKinds2Party>> kinds2Party;
  std::optional<TServiceScope<IVXWorldPlayers, TQKinds2Players>> kinds2Players;
};

}  // namespace query_test
