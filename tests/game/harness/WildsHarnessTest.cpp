// The wilds and the trade road of the sample map in the real game: the
// village of Brivodurum with its ox carts on the road to Dunocorum, a druid
// by each people's town, the Gauls' sacred circle with its two druids, the
// flocks of crows and the ghost of the haunted ruin are where the map puts
// them and of their engine kinds; and their scripts drive them: a cart
// completes its trip and its town sends one back, a druid heals a wounded
// friend, the crows land, the ghost drains an enemy who comes near, the
// circle draws on its druids.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/ISqrt.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXSacrifice.h"
#include "game/buildings/CVXSettlement.h"
#include "game/buildings/CVXWagon.h"
#include "game/buildings/CVXWarehouse.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnit.h"
#include "tests/harness/GameHarness.h"

namespace {

// How long the scripts get for what they do (ticks).
constexpr u32 WILDS_TICK_LIMIT = 4000;
constexpr i32 WILDS_GAULS = 0;
constexpr i32 WILDS_NOBODY = 14;

bool IsEngineKind(CObject* object, std::string_view kind) {
  return object && std::string_view(object->GetClassId()) == kind;
}

i32 Distance(TPoint a, TPoint b) {
  const i64 dx = a.x - b.x;
  const i64 dy = a.y - b.y;
  return static_cast<i32>(ISqrt(static_cast<u32>(dx * dx + dy * dy)));
}

class WildsHarnessTest : public ::testing::Test {
 public:
  void SetUp() override {
    const TErrorId started = harness.Start();
    ASSERT_EQ(started, nullptr) << started;
  }

  // The script objects of the class on the map, in scan order.
  std::vector<CVXScriptObj*> OfClass(const char* className) {
    std::vector<CVXScriptObj*> out;
    for (CVXScriptObj* object : harness.ScriptObjects()) {
      if (object->GetScriptClass()->name == className && !object->IsDead()) out.push_back(object);
    }
    return out;
  }
  // The Gauls' ox carts (the Romans have carts of their own by their hall).
  std::vector<CVXScriptObj*> GaulCarts() {
    std::vector<CVXScriptObj*> out = OfClass("OxCart");
    std::erase_if(out, [](const CVXScriptObj* cart) { return cart->GetPlayerIndex() != WILDS_GAULS; });
    return out;
  }
  // The map objects of the class, script objects or plain ones.
  std::vector<CVXMapObj*> MapObjectsOf(const char* className) {
    TMapObjList all;
    harness.Map()->FindObjectsInRect(all, harness.Map()->GetBounds(), ~0u, nullptr, nullptr, -1);
    std::vector<CVXMapObj*> out;
    for (CVXMapObj* object : all) {
      if (object->GetScriptClass() && object->GetScriptClass()->name == className) out.push_back(object);
    }
    return out;
  }
  TPoint HallOf(const char* settlement) {
    CVXSettlement* town = harness.Settlement(settlement);
    if (!town) return {-1, -1};
    auto* hall = ObjectCast<CVXBuilding>(HandleGet(town->centralBuilding));
    return hall ? hall->GetPos() : TPoint{-1, -1};
  }
  // Ticks until the condition holds; false when it never did.
  bool TickUntil(const std::function<bool()>& done) {
    for (u32 i = 0; i < WILDS_TICK_LIMIT; ++i) {
      if (done()) return true;
      if (!harness.Tick()) return false;
    }
    return done();
  }

  CGameHarness harness;
};

// Every class of the wilds makes an object of its engine kind; the
// fighters of the four peoples are military, the druids, carts and crows
// are not.
TEST_F(WildsHarnessTest, ClassesAreOfTheirEngineKindsAndTheFightersAreMilitary) {
  const std::pair<const char*, const char*> kinds[] = {
      {"OxCart", "CVXWagon"},          {"GaulDruid", "CVXDruid"},      {"RomanDruid", "CVXDruid"},
      {"CarthageDruid", "CVXDruid"},   {"IberianDruid", "CVXDruid"},   {"SacredCircle", "CVXSacrifice"},
      {"Crow", "CVXFlyingUnit"},       {"Ghost", "CVXGhost"},          {"HauntedRuin", "CVXMapObj"},
  };
  for (const auto& [className, kind] : kinds) {
    SCOPED_TRACE(className);
    CVXScriptClass* scriptClass = g_SCRegistry->FindClass(className);
    ASSERT_NE(scriptClass, nullptr);
    CVXMapObj* made = nullptr;
    ASSERT_EQ(CVXScriptClass::CreateObject(scriptClass, &made), nullptr);
    EXPECT_TRUE(IsEngineKind(made, kind)) << made->GetClassId();
    delete made;
  }
  for (const char* fighter : {"GaulAxeman", "GaulSlinger", "RomanLegionary", "RomanJavelineer", "CarthageSwordsman",
                              "CarthageSkirmisher", "IberianWarrior", "IberianSlinger"}) {
    EXPECT_TRUE(g_SCRegistry->FindClass(fighter)->IsKindOfName("Military")) << fighter;
  }
  for (const char* other : {"OxCart", "GaulDruid", "Crow", "Ghost", "GaulHero", "GaulCrew"}) {
    EXPECT_FALSE(g_SCRegistry->FindClass(other)->IsKindOfName("Military")) << other;
  }
}

// The layout the map gives: the village is a settlement of the Gauls; its
// carts stand on the road to Dunocorum; each people's druid stands by its
// town; two Gaulish druids stand by the circle; at most twenty crows in
// three flocks; the ghost at its ruin.
TEST_F(WildsHarnessTest, TheMapPutsTheWildsWhereTheyBelong) {
  CVXSettlement* village = harness.Settlement("Brivodurum");
  ASSERT_NE(village, nullptr);
  EXPECT_EQ(village->GetPlayerIndex(), WILDS_GAULS);
  EXPECT_EQ(village->GetBuildingObjects().size(), 3u);
  const TPoint villageHall = HallOf("Brivodurum");
  const TPoint townHall = HallOf("Dunocorum");
  const i32 road = Distance(villageHall, townHall);
  ASSERT_GT(road, 1000);

  const auto carts = GaulCarts();
  ASSERT_EQ(carts.size(), 3u);
  for (CVXScriptObj* cart : carts) {
    EXPECT_TRUE(IsEngineKind(cart, "CVXWagon"));
    EXPECT_EQ(cart->GetPlayerIndex(), WILDS_GAULS);
    // On the road: not much longer a way through the cart than the road.
    EXPECT_LT(Distance(cart->GetPos(), villageHall) + Distance(cart->GetPos(), townHall), road + 400);
  }

  const std::pair<const char*, const char*> druids[] = {
      {"RomanDruid", "Castra Vetera"}, {"CarthageDruid", "Gadir"}, {"IberianDruid", "Oretum"}};
  for (const auto& [className, town] : druids) {
    SCOPED_TRACE(className);
    const auto found = OfClass(className);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0]->GetPlayerIndex(), harness.Settlement(town)->GetPlayerIndex());
    EXPECT_LT(Distance(found[0]->GetPos(), HallOf(town)), 1000);
  }

  const auto circles = OfClass("SacredCircle");
  ASSERT_EQ(circles.size(), 1u);
  EXPECT_TRUE(IsEngineKind(circles[0], "CVXSacrifice"));
  EXPECT_EQ(circles[0]->GetPlayerIndex(), WILDS_GAULS);
  EXPECT_LT(Distance(circles[0]->GetPos(), townHall), 2000);
  i32 byCircle = 0;
  i32 byTown = 0;
  for (CVXScriptObj* druid : OfClass("GaulDruid")) {
    byCircle += Distance(druid->GetPos(), circles[0]->GetPos()) < 400;
    byTown += Distance(druid->GetPos(), townHall) < 1000;
  }
  EXPECT_EQ(byCircle, 2);
  EXPECT_GE(byTown, 1);

  // Each crow has a flock mate near it; the flocks lie far apart.
  const auto crows = OfClass("Crow");
  EXPECT_GE(crows.size(), 9u);
  EXPECT_LE(crows.size(), 20u);
  std::vector<TPoint> flocks;
  for (CVXScriptObj* crow : crows) {
    EXPECT_EQ(crow->GetPlayerIndex(), WILDS_NOBODY);
    const bool known = std::any_of(flocks.begin(), flocks.end(),
                                   [&](TPoint f) { return Distance(f, crow->GetPos()) < 500; });
    if (!known) flocks.push_back(crow->GetPos());
  }
  EXPECT_EQ(flocks.size(), 3u);

  const auto ruins = MapObjectsOf("HauntedRuin");
  const auto ghosts = OfClass("Ghost");
  ASSERT_EQ(ruins.size(), 1u);
  ASSERT_EQ(ghosts.size(), 1u);
  EXPECT_LT(Distance(ruins[0]->GetPos(), ghosts[0]->GetPos()), 300);
}

// The cart nearest the village carries food to Dunocorum: it drives there,
// empties its load into the town's store and is gone, and the town sends a
// cart of its own back from there, which loads at the hall and drives off
// for the village.
TEST_F(WildsHarnessTest, ACartCompletesItsTripAndTheTownSendsOneBack) {
  const TPoint townHall = HallOf("Dunocorum");
  auto carts = GaulCarts();
  ASSERT_EQ(carts.size(), 3u);
  std::sort(carts.begin(), carts.end(), [&](CVXScriptObj* a, CVXScriptObj* b) {
    return Distance(a->GetPos(), townHall) > Distance(b->GetPos(), townHall);
  });
  const THandle far = carts[0]->handle;
  std::vector<THandle> before;
  for (CVXScriptObj* cart : carts) before.push_back(cart->handle);
  CVXWarehouse* store = harness.Settlement("Dunocorum")->GetWarehouse();
  ASSERT_NE(store, nullptr);
  // Its food arrives in one piece as it goes: in that tick the store gains
  // at least its load, counting what the cart sent back took from it at once
  // (the other carts' loads come at other ticks, the town's own production
  // adds less at a time).
  const i32 load = ObjectCast<CVXWagon>(carts[0])->amount;
  i32 foodBefore = store->GetStock(RESOURCE_FOOD);
  i32 rise = 0;
  TPoint arrived = carts[0]->GetPos();
  ASSERT_TRUE(TickUntil([&] {
    const i32 food = store->GetStock(RESOURCE_FOOD);
    rise = food - foodBefore;
    foodBefore = food;
    auto* cart = ObjectCast<CVXScriptObj>(HandleGet(far));
    if (cart && !cart->IsDead()) arrived = cart->GetPos();
    return !cart || cart->IsDead();
  }));
  EXPECT_LT(Distance(arrived, townHall), 500);
  for (CVXScriptObj* cart : GaulCarts()) {
    auto* wagon = ObjectCast<CVXWagon>(cart);
    if (std::find(before.begin(), before.end(), cart->handle) == before.end() && wagon->type == RESOURCE_FOOD &&
        Distance(cart->GetPos(), arrived) < 200) {
      rise += wagon->amount;
    }
  }
  EXPECT_GE(rise, load);
  // A new cart where it stopped, which loads what the town's store has
  // more of and sets off for the village.
  THandle sent = HANDLE_NONE;
  for (CVXScriptObj* cart : GaulCarts()) {
    if (std::find(before.begin(), before.end(), cart->handle) == before.end() &&
        Distance(cart->GetPos(), arrived) < 200) {
      sent = cart->handle;
    }
  }
  ASSERT_NE(sent, HANDLE_NONE);
  auto* wagon = ObjectCast<CVXWagon>(HandleGet(sent));
  ASSERT_NE(wagon, nullptr);
  EXPECT_EQ(wagon->GetPlayerIndex(), WILDS_GAULS);
  ASSERT_TRUE(TickUntil([&] {
    auto* w = ObjectCast<CVXWagon>(HandleGet(sent));
    return w && w->amount > 0;
  }));
  // Bound for the village.
  wagon = ObjectCast<CVXWagon>(HandleGet(sent));
  EXPECT_EQ(wagon->user, 2);
  ASSERT_TRUE(TickUntil([&] {
    auto* w = ObjectCast<CVXWagon>(HandleGet(sent));
    return w && Distance(w->GetPos(), townHall) > 600;
  }));
}

// Roman fighters standing by a Gaulish cart wear its drivers' loyalty down
// (its loyalty, set low here, would last twenty seconds at full) and it goes over
// to the Romans with its load; then it drives off with it.
TEST_F(WildsHarnessTest, EnemyFightersNearACartTakeItOver) {
  const TPoint townHall = HallOf("Dunocorum");
  auto carts = GaulCarts();
  ASSERT_EQ(carts.size(), 3u);
  std::sort(carts.begin(), carts.end(), [&](CVXScriptObj* a, CVXScriptObj* b) {
    return Distance(a->GetPos(), townHall) > Distance(b->GetPos(), townHall);
  });
  auto* cart = ObjectCast<CVXWagon>(carts[0]);
  ASSERT_NE(cart, nullptr);
  const THandle handle = cart->handle;
  const i32 load = cart->amount;
  cart->loyalty = 50;
  const TPoint at = cart->GetPos();
  constexpr i32 WILDS_ROMANS = 1;
  ASSERT_NE(harness.Make("RomanLegionary", WILDS_ROMANS, {at.x + 90, at.y}), nullptr);
  ASSERT_NE(harness.Make("RomanLegionary", WILDS_ROMANS, {at.x - 90, at.y}), nullptr);
  ASSERT_TRUE(TickUntil([&] {
    auto* c = ObjectCast<CVXWagon>(HandleGet(handle));
    return !c || c->IsDead() || c->GetPlayerIndex() == WILDS_ROMANS;
  }));
  cart = ObjectCast<CVXWagon>(HandleGet(handle));
  ASSERT_NE(cart, nullptr);
  ASSERT_FALSE(cart->IsDead());
  EXPECT_EQ(cart->GetPlayerIndex(), WILDS_ROMANS);
  EXPECT_EQ(cart->amount, load);
  EXPECT_EQ(cart->capture, 0);
  ASSERT_TRUE(TickUntil([&] {
    auto* c = ObjectCast<CVXWagon>(HandleGet(handle));
    return c && Distance(c->GetPos(), at) > 300;
  }));
}

// The druid by Dunocorum walks up to a wounded Gaul near it and heals him.
TEST_F(WildsHarnessTest, ADruidHealsAWoundedFriend) {
  const TPoint townHall = HallOf("Dunocorum");
  CVXScriptObj* druid = nullptr;
  for (CVXScriptObj* d : OfClass("GaulDruid")) {
    if (Distance(d->GetPos(), townHall) < 1000) druid = d;
  }
  ASSERT_NE(druid, nullptr);
  const TPoint at = druid->GetPos();
  CVXScriptObj* wounded = harness.Make("GaulSlinger", WILDS_GAULS, {at.x + 300, at.y});
  ASSERT_NE(wounded, nullptr);
  wounded->SetHealth(wounded->maxhealth / 3);
  // A healing at once: 20 and the druid's level (a unit's own mending
  // gains a point now and then).
  i32 before = wounded->health;
  ASSERT_TRUE(TickUntil([&] {
    const bool healed = wounded->health - before >= 20;
    before = wounded->health;
    return healed;
  }));
  EXPECT_LE(wounded->health, wounded->maxhealth);
}

// Crows land near their flock and rise again.
TEST_F(WildsHarnessTest, CrowsLandAndRiseAgain) {
  const auto crows = OfClass("Crow");
  ASSERT_FALSE(crows.empty());
  std::vector<THandle> handles;
  for (CVXScriptObj* crow : crows) handles.push_back(crow->handle);
  const auto inAir = [](THandle h) {
    auto* unit = ObjectCast<CVXUnit>(HandleGet(h));
    return unit && unit->HasFlag(UNITFLAG_IN_AIR) != 0;
  };
  THandle landed = HANDLE_NONE;
  ASSERT_TRUE(TickUntil([&] {
    for (THandle h : handles) {
      if (HandleGet(h) && !inAir(h)) landed = h;
    }
    return landed != HANDLE_NONE;
  }));
  ASSERT_TRUE(TickUntil([&] { return inAir(landed); }));
}

// A Gaul who comes near the ruin (a crewman, who stands where he is put) is
// drained by its ghost, at most five a
// step, down to half his health and no further; he is bound to the ghost
// meanwhile (and the ghost, nobody's, stays nobody's), and the ghost stays
// by its ruin.
TEST_F(WildsHarnessTest, TheGhostDrainsAnEnemyNearItsRuinDownToHalf) {
  const auto ghosts = OfClass("Ghost");
  ASSERT_EQ(ghosts.size(), 1u);
  // Held by handle, as the test's other objects.
  const THandle ghost = ghosts[0]->handle;
  const TPoint at = ghosts[0]->GetPos();
  auto* victim = ObjectCast<CVXUnit>(harness.Make("GaulCrew", WILDS_GAULS, {at.x + 120, at.y + 60}));
  ASSERT_NE(victim, nullptr);
  // Far from a store he would starve: he does not eat here.
  victim->dwUnitFlags &= ~UNITFLAG_FEEDS;
  const THandle handle = victim->handle;
  const i32 half = victim->maxhealth / 2;
  i32 before = victim->health;
  bool bound = false;
  ASSERT_TRUE(TickUntil([&] {
    auto* v = ObjectCast<CVXUnit>(HandleGet(handle));
    if (!v) return true;
    EXPECT_LE(before - v->health, 5);
    before = v->health;
    bound = bound || v->damage_magic == ghost;
    return v->health <= half;
  }));
  EXPECT_TRUE(bound);
  auto* haunting = ObjectCast<CVXScriptObj>(HandleGet(ghost));
  ASSERT_NE(haunting, nullptr);
  EXPECT_EQ(haunting->GetPlayerIndex(), WILDS_NOBODY);
  // No further: a point the unit mends by itself now and then is drained
  // again at the next step.
  for (u32 i = 0; i < 300; ++i) {
    ASSERT_TRUE(harness.Tick());
    auto* v = ObjectCast<CVXUnit>(HandleGet(handle));
    ASSERT_NE(v, nullptr);
    ASSERT_GE(v->health, half);
    ASSERT_LT(v->health, half + 5);
  }
  const auto ruins = MapObjectsOf("HauntedRuin");
  ASSERT_EQ(ruins.size(), 1u);
  haunting = ObjectCast<CVXScriptObj>(HandleGet(ghost));
  ASSERT_NE(haunting, nullptr);
  EXPECT_LT(Distance(haunting->GetPos(), ruins[0]->GetPos()), 600);
}

// The circle takes its two druids in and draws on their life: both are
// committed to it, it consumes again and again, and they lose health,
// never below a tenth of it, while they stay by the circle.
TEST_F(WildsHarnessTest, TheSacredCircleDrawsOnItsDruids) {
  const auto circles = OfClass("SacredCircle");
  ASSERT_EQ(circles.size(), 1u);
  auto* circle = ObjectCast<CVXSacrifice>(circles[0]);
  ASSERT_NE(circle, nullptr);
  std::vector<THandle> committed;
  for (CVXScriptObj* druid : OfClass("GaulDruid")) {
    if (Distance(druid->GetPos(), circle->GetPos()) < 400) committed.push_back(druid->handle);
  }
  ASSERT_EQ(committed.size(), 2u);
  ASSERT_TRUE(TickUntil([&] { return circle->consumecount >= 3; }));
  std::vector<THandle> listed;
  for (const TVXSacrificeEntry& entry : circle->Entries()) listed.push_back(entry.druid);
  std::sort(listed.begin(), listed.end());
  std::sort(committed.begin(), committed.end());
  EXPECT_EQ(listed, committed);
  for (THandle h : committed) {
    auto* d = ObjectCast<CVXScriptObj>(HandleGet(h));
    ASSERT_NE(d, nullptr);
    EXPECT_LT(d->health, d->maxhealth);
    EXPECT_GT(d->health, d->maxhealth / 10);
    EXPECT_LT(Distance(d->GetPos(), circle->GetPos()), 600);
  }
}

}  // namespace
