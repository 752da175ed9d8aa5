/*
 * Sets up and takes down the world of these query tests. The constructor publishes the fake world,
 * builds the class tree and the map, and puts the fakes in place of the services. Place then makes
 * objects from those classes, and the destructor undoes it all in reverse.
 */
#include "tests/game/queries/QueryKinds2Fixture.h"

namespace query_test {

namespace {

TQKinds2World* g_QKinds2World = nullptr;

}  // namespace

// Valid only between the fixture's constructor and destructor; the pointer is not checked.
TQKinds2World& QKinds2World() { return *g_QKinds2World; }

QKinds2Fixture::QKinds2Fixture() {
  g_QKinds2World = world.get();
  classes = std::make_unique<CVXSCRegistry>();
  g_SCRegistry = classes.get();
  const char* const tree[][2] = {{"Unit", ""},          {"Soldier", "Unit"}, {"Archer", "Unit"}, {"Building", ""},
                                 {"Tower", "Building"}, {"Tree", ""},        {" Archer", ""}};
  for (const auto& row : tree) {
    auto record = std::make_unique<CVXScriptClass>();
    record->name = row[0];
    record->parentName = row[1];
    (void)classes->AddClass(std::move(record));
  }
  EXPECT_EQ(classes->ResolveParents(), nullptr);
  map = std::make_unique<CVXMap>(4096);
  g_CurrentMap = map.get();
  kinds2Objects.emplace(g_QueryObjects);
  kinds2Kinds.emplace(g_QueryKinds);
  kinds2Party.emplace(g_AdventureParty);
  kinds2Players.emplace(g_WorldPlayers);
}

QKinds2Fixture::~QKinds2Fixture() {
  // The queries hold handles only: they may outlive the objects.
  g_CurrentMap = nullptr;
  // Objects go before the services and classes they were made with.
  map.reset();
  offMap.clear();
  kinds2Players.reset();
  kinds2Party.reset();
  kinds2Kinds.reset();
  kinds2Objects.reset();
  g_SCRegistry = nullptr;
  classes.reset();
  g_QKinds2World = nullptr;
}

CVXMapObj* QKinds2Fixture::Place(const char* className, i32 player, TPoint at, u32 flags) {
  CVXMapObj* object = nullptr;
  EXPECT_EQ(classes->Instantiate(className, &object), nullptr);
  if (!object) return nullptr;
  // Each owner has one low bit: player 0 sets 1, player 1 sets 2, and -1 sets none.
  object->dwFlags |= flags | (player >= 0 ? 1u << player : 0u);
  if (at == g_NoPoint) {
    offMap.emplace_back(object);
  } else {
    object->SetPosition(at, false, false);
  }
  return object;
}

}  // namespace query_test
