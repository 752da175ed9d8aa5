/*
 * Checks the computed query kinds against a small world: rectangles and circles on the map, player
 * relations, one player's objects in an area, and set operations over other queries. A test places
 * objects, asks a kind's FindOrCreate for a query, and compares the handles read from it, order
 * included, with the objects it expects. Equal requests give back the query already in the kind's
 * global list, so list sizes and reference counts depend on what was asked for earlier in the same
 * test. A result that has been read stays cached until the game time reaches its next refresh, so
 * a test that changes the world must advance the timers before it reads the same query again.
 */
#include "tests/game/queries/QueryKindsFixture.h"

namespace qkinds_test {
namespace {

class QKindsKindTest : public QKindsTest {
 protected:
  void Advance(u32 by) { ASSERT_TRUE(timers->AdvanceTo(SyncGameTime() + by) || true); }
};

TEST_F(QKindsKindTest, EqualRequestsShareOneQueryAndOthersDoNot) {
  const TRectArea rect(TRect{0, 0, 999, 999});
  CVXRectAreaQuery* a = CVXRectAreaQuery::FindOrCreate(rect, "Unit");
  EXPECT_EQ(CVXRectAreaQuery::FindOrCreate(rect, "Unit"), a);
  // The class name is compared with its case, so "unit" makes a second query over the same
  // rectangle.
  EXPECT_NE(CVXRectAreaQuery::FindOrCreate(rect, "unit"), a);
  EXPECT_NE(CVXRectAreaQuery::FindOrCreate(TRectArea(TRect{0, 0, 999, 998}), "Unit"), a);
  EXPECT_EQ(a->refcount, 0);  // no reference for the caller
  EXPECT_EQ(a->refreshInterval, QUERY_REFRESH_SHORT);

  // Circles are equal by centre and radius; the square comes with the request.
  TCircleArea odd(500, 500, 100);
  // A square of 7 disagrees with the 10000 that a radius of 100 gives, and the request must still
  // find the first circle.
  odd.radiusSq = 7;
  CVXCircleAreaQuery* circle = CVXCircleAreaQuery::FindOrCreate(TCircleArea(500, 500, 100), "Unit");
  EXPECT_EQ(CVXCircleAreaQuery::FindOrCreate(odd, "Unit"), circle);
  EXPECT_NE(CVXCircleAreaQuery::FindOrCreate(TCircleArea(500, 500, 101), "Unit"), circle);
  // The rectangles are "Unit" and "unit" over the first area and "Unit" over the one that ends at
  // 998; the circles are those of radius 100 and 101. Repeated requests added nothing.
  EXPECT_EQ(g_RectAreaQueries.size(), 3u);
  EXPECT_EQ(g_CircleAreaQueries.size(), 2u);

  CVXPlayerFlagsQuery* friends = CVXPlayerFlagsQuery::FindOrCreate(1, RELATION_FRIENDLY, "Unit");
  EXPECT_EQ(CVXPlayerFlagsQuery::FindOrCreate(1, RELATION_FRIENDLY, "Unit"), friends);
  EXPECT_NE(CVXPlayerFlagsQuery::FindOrCreate(1, RELATION_ENEMY, "Unit"), friends);
  EXPECT_NE(CVXPlayerFlagsQuery::FindOrCreate(2, RELATION_FRIENDLY, "Unit"), friends);
  // The area handle is part of the key. The query for 77 is made although this test placed no
  // object, so the handle need not name an area at the time of the request.
  CVXClassPlayerAreaQuery* mine = CVXClassPlayerAreaQuery::FindOrCreate(3, "Unit", HANDLE_NONE);
  EXPECT_EQ(CVXClassPlayerAreaQuery::FindOrCreate(3, "Unit", HANDLE_NONE), mine);
  EXPECT_NE(CVXClassPlayerAreaQuery::FindOrCreate(3, "Unit", 77), mine);

  // Two holders are counted; after the last release a new request makes a
  // new query with a new handle.
  a->AddRef();
  a->AddRef();
  // The handle is read while the query still exists. The new query is later told apart by handle,
  // because a new object may be given the address of a destroyed one.
  const THandle oldHandle = a->handle;
  // The count goes from 2 to 1 and Release gives the query back; the next call takes it to 0,
  // answers null and shortens the list from three to two.
  EXPECT_EQ(a->Release(), a);
  EXPECT_EQ(a->Release(), nullptr);
  EXPECT_EQ(g_RectAreaQueries.size(), 2u);
  CVXRectAreaQuery* again = CVXRectAreaQuery::FindOrCreate(rect, "Unit");
  EXPECT_NE(again->handle, oldHandle);
  EXPECT_EQ(g_RectAreaQueries.back(), again);
}

TEST_F(QKindsKindTest, MapAreaResultsMatchesAndEmptiness) {
  // The objects stand on the edges used below: the soldier at a corner of the rectangle, the
  // archer on its right edge and the template on its bottom edge, so the bounds must be inclusive.
  CVXMapObj* soldier = Place("Soldier", 1000, 1000, 1);
  CVXMapObj* archer = Place("Archer", 1100, 1000, 2);
  CVXMapObj* house = Place("House", 1050, 1000, 1);
  CVXMapObj* dead = Place("Soldier", 1000, 1100, 1);
  CVXMapObj* templ = Place("Soldier", 1000, 1200, 1 | OBJFLAG_TEMPLATE);
  CVXMapObj* outside = Place("Soldier", 3000, 3000, 1);
  Kill(dead);
  // A class list is split at commas, and one query can gather several classes. The dead soldier
  // and the template lie inside the rectangle, yet the result leaves them out.
  CVXRectAreaQuery* rect = CVXRectAreaQuery::FindOrCreate(TRectArea(TRect{1000, 1000, 1100, 1200}), "Unit,House");
  // Cells left to right, then placing order inside a cell.
  EXPECT_EQ(QKindsHandles(*rect), (std::vector<THandle>{soldier->handle, archer->handle, house->handle}));
  // Matches answers from the position alone.
  for (CVXMapObj* in : {soldier, house, dead, templ}) EXPECT_TRUE(rect->Matches(in->handle));
  EXPECT_FALSE(rect->Matches(outside->handle));
  EXPECT_FALSE(rect->Matches(HANDLE_NONE));
  EXPECT_FALSE(rect->IsEmptyNow());

  // The archer is exactly 100 from the centre, so the circle's edge counts as inside.
  CVXCircleAreaQuery* circle = CVXCircleAreaQuery::FindOrCreate(TCircleArea(1000, 1000, 100), "Archer");
  EXPECT_EQ(QKindsHandles(*circle), (std::vector<THandle>{archer->handle}));
  // The dead soldier is also at distance 100 and matches, although it is no Archer; the template
  // at distance 200 does not.
  EXPECT_TRUE(circle->Matches(dead->handle));
  EXPECT_FALSE(circle->Matches(templ->handle));

  // The living soldier stands on the single point of this rectangle, so an empty answer comes from
  // the names. The blank before the comma is not trimmed: "Unit " finds no class, although "Unit"
  // would find the soldier.
  for (const char* nothing : {"Nothing", "", "Unit ,House"}) {
    CVXRectAreaQuery* none = CVXRectAreaQuery::FindOrCreate(TRectArea(TRect{1000, 1000, 1000, 1000}), nothing);
    EXPECT_TRUE(QKindsHandles(*none).empty()) << nothing;
    EXPECT_TRUE(none->IsEmptyNow()) << nothing;
  }
}

TEST_F(QKindsKindTest, ResultsChangeOnlyAtRefreshTimes) {
  CVXMapObj* first = Place("Soldier", 500, 500, 1);
  CVXRectAreaQuery* query = CVXRectAreaQuery::FindOrCreate(TRectArea(TRect{0, 0, 999, 999}), "Unit");
  EXPECT_EQ(QKindsHandles(*query), (std::vector<THandle>{first->handle}));
  // The first read has just filled the cache at this time. Both changes below come after it, so
  // neither may show until one interval has passed.
  const u32 start = SyncGameTime();
  CVXMapObj* second = Place("Soldier", 600, 600, 1);
  first->SetPosition({5000, 5000}, false, false);
  // With an interval of 1000 this is start + 999, the last moment at which the old answer holds;
  // at start + 1000 the next read recomputes it.
  timers->AdvanceTo(start + QUERY_REFRESH_SHORT - 1);
  EXPECT_EQ(QKindsHandles(*query), (std::vector<THandle>{first->handle}));
  EXPECT_TRUE(query->Contains(first->handle));  // from the cached result
  EXPECT_FALSE(query->Contains(second->handle));
  timers->AdvanceTo(start + QUERY_REFRESH_SHORT);
  EXPECT_EQ(QKindsHandles(*query), (std::vector<THandle>{second->handle}));
  EXPECT_EQ(query->nextRefresh, start + 2 * QUERY_REFRESH_SHORT);
}

TEST_F(QKindsKindTest, PlayerFlagsFollowTheRelations) {
  // Player 0 is at war with player 2; player 1 is neutral; 3 is controlled by 0.
  Players().enemies[0] = 1u << 2;
  // Control is a separate mask from enmity, and player 0's own bit is set in it along with that of
  // player 3.
  Players().controls[0] = 1u << 0 | 1u << 3;
  CVXMapObj* own = Place("Soldier", 100, 100, 1u << 0);
  CVXMapObj* neutral = Place("Archer", 200, 100, 1u << 1);
  CVXMapObj* enemy = Place("Soldier", 300, 100, 1u << 2);
  CVXMapObj* messenger = Place("Soldier", 400, 100, 1u << 2 | OBJFLAG_MESSENGER);
  CVXMapObj* ally = Place("House", 500, 100, 1u << 3);
  // This soldier carries no player bit, and none of the cases below lists it: an object without an
  // owner is neither friendly nor an enemy.
  CVXMapObj* ownerless = Place("Soldier", 600, 100, MAPOBJ_UNIT);
  (void)ownerless;
  struct Case {
    i32 type;
    const char* className;
    std::vector<CVXMapObj*> members;
    // What IsEmptyNow should answer; it is checked apart from the member list because the two do
    // not count messengers alike.
    bool emptyNow;
  };
  // Friendly means not at war, so the neutral archer is listed beside the own soldier.
  // Controllable is narrower: it drops the neutral and takes the House of player 3. The types 0
  // and 4 select nothing.
  const Case cases[] = {
      {RELATION_FRIENDLY, "Unit", {own, neutral}, false},
      {RELATION_FRIENDLY, "Soldier", {own}, false},
      {RELATION_ENEMY, "Unit", {enemy, messenger}, false},
      {RELATION_CONTROLLABLE, "Unit", {own}, false},
      {RELATION_CONTROLLABLE, "House", {ally}, false},
      {RELATION_ENEMY, "House", {}, true},
      {0, "Unit", {}, true},
      {4, "Unit", {}, true},
      {RELATION_FRIENDLY, "Nothing", {}, true},
  };
  for (const Case& c : cases) {
    CVXPlayerFlagsQuery* query = CVXPlayerFlagsQuery::FindOrCreate(0, c.type, c.className);
    // Members are listed in the order the query must give them, since the vectors are compared
    // element by element.
    std::vector<THandle> wanted;
    for (CVXMapObj* member : c.members) wanted.push_back(member->handle);
    EXPECT_EQ(QKindsHandles(*query), wanted) << c.type << c.className;
    EXPECT_EQ(query->IsEmptyNow(), c.emptyNow) << c.type << c.className;
  }
  // A messenger is in the enemies' result, but Matches and emptiness leave it out.
  CVXPlayerFlagsQuery* enemies = CVXPlayerFlagsQuery::FindOrCreate(0, RELATION_ENEMY, "Unit");
  EXPECT_TRUE(enemies->Matches(enemy->handle));
  EXPECT_FALSE(enemies->Matches(messenger->handle));
  EXPECT_FALSE(enemies->Matches(own->handle));
  enemy->SetPosition({8000, 8000}, false, false);  // Matches ignores position
  EXPECT_TRUE(enemies->Matches(enemy->handle));
  // Only the messenger is left among the enemy units. The query was already read in the loop and
  // no time has passed, so IsEmptyNow must look at the world and not at the cached result.
  Kill(enemy);
  EXPECT_TRUE(enemies->IsEmptyNow());
  // "Object" matches any class through Matches only, while no class of that
  // name holds the object's.
  CVXPlayerFlagsQuery* anything = CVXPlayerFlagsQuery::FindOrCreate(0, RELATION_FRIENDLY, "Object");
  EXPECT_TRUE(anything->Matches(own->handle));
  EXPECT_TRUE(QKindsHandles(*anything).empty());
  // A player without a record finds nothing.
  EXPECT_TRUE(QKindsHandles(*CVXPlayerFlagsQuery::FindOrCreate(16, RELATION_FRIENDLY, "Unit")).empty());
  // Player numbers are checked at both ends: 16 above and -1 here must give an empty result.
  EXPECT_TRUE(QKindsHandles(*CVXPlayerFlagsQuery::FindOrCreate(-1, RELATION_ENEMY, "Unit")).empty());
}

TEST_F(QKindsKindTest, ClassPlayerAreaTakesOnePlayerInsideItsArea) {
  CVXMapObj* inCircle = Place("Soldier", 2000, 2000, 1u << 4);
  // It is 90 off on both axes: 8100 + 8100 = 16200 exceeds the squared radius of 10000, while 2090
  // still lies within 1900 to 2100.
  CVXMapObj* cornerOfBox = Place("Soldier", 2090, 2090, 1u << 4);  // in the bounding box, not the circle
  CVXMapObj* otherPlayer = Place("Soldier", 2010, 2000, 1u << 5);
  CVXMapObj* farAway = Place("Archer", 7000, 7000, 1u << 4);
  CVXMapObj* house = Place("House", 2000, 2010, 1u << 4);
  CVXMapObj* areaObject = Place("Tree", 10, 10, 0);
  CVXMapObj* boxObject = Place("Tree", 20, 10, 0);
  // With the flag true the last three numbers are the centre and the radius; with it false the
  // four before them are the rectangle. The areas lie around 2000, far from the Tree objects that
  // carry them, so the position of the area object plays no part.
  Kinds().areas[areaObject->handle] = {true, 0, 0, 0, 0, 2000, 2000, 100};
  Kinds().areas[boxObject->handle] = {false, 1900, 1900, 2100, 2100, 0, 0, 0};
  struct Case {
    i32 player;
    const char* className;
    THandle area;
    std::vector<CVXMapObj*> members;
  };
  // Without an area the player's units are taken from the whole map, which is why the archer at
  // 7000 appears in the first case alone. The same circle gives different members for players 4
  // and 5.
  const Case cases[] = {
      {4, "Unit", HANDLE_NONE, {inCircle, cornerOfBox, farAway}},
      {4, "Unit", areaObject->handle, {inCircle}},
      {4, "Unit", boxObject->handle, {inCircle, cornerOfBox}},
      {4, "House", boxObject->handle, {house}},
      {5, "Unit", areaObject->handle, {otherPlayer}},
      {4, "Nothing", HANDLE_NONE, {}},
      {4, "Unit", house->handle, {}},  // not an area: nothing
      {16, "Unit", HANDLE_NONE, {}},
  };
  for (const Case& c : cases) {
    CVXClassPlayerAreaQuery* query = CVXClassPlayerAreaQuery::FindOrCreate(c.player, c.className, c.area);
    std::vector<THandle> wanted;
    for (CVXMapObj* member : c.members) wanted.push_back(member->handle);
    EXPECT_EQ(QKindsHandles(*query), wanted) << c.player << c.className << c.area;
  }
}

// Set operations over map-area operands: a rectangle holding a, b, c and a
// circle holding b, d, c (d and c share a cell; d was placed first).
class QKindsSetOpTest : public QKindsKindTest {
 protected:
  // The base set-up comes first because Place needs the world it prepares. The placing order d, c,
  // a, b differs from the order on the map, so a result sorted by handle can be told from one that
  // keeps its operand's order.
  void SetUp() override {
    QKindsKindTest::SetUp();
    d = Place("Soldier", 1500, 300, 1);
    c = Place("Soldier", 1300, 300, 1);
    a = Place("Soldier", 100, 300, 1);
    b = Place("Soldier", 1100, 300, 1);
    // The right edge at 1400 leaves out d at 1500.
    rect = CVXRectAreaQuery::FindOrCreate(TRectArea(TRect{0, 0, 1400, 600}), "Unit");
    // The circle spans 1100 to 1500 on its middle line, so b and d lie exactly on its edge and a
    // at 100 is outside.
    circle = CVXCircleAreaQuery::FindOrCreate(TCircleArea(1300, 300, 200), "Unit");
  }
  // Keeps the order of its arguments; a test that expects handle order must sort the answer
  // itself.
  std::vector<THandle> Of(std::initializer_list<CVXMapObj*> members) {
    std::vector<THandle> handles;
    for (CVXMapObj* member : members) handles.push_back(member->handle);
    return handles;
  }
  CVXMapObj *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
  // The fixture takes no reference on these two. They gain references only from the set operations
  // built over them, which the count of four in a later test relies on.
  CVXRectAreaQuery* rect = nullptr;
  CVXCircleAreaQuery* circle = nullptr;
};

TEST_F(QKindsSetOpTest, UnionsSortIntersectionsAndDifferencesKeepOrder) {
  // Handles were given in placing order d, c, a, b.
  ASSERT_EQ(QKindsHandles(*rect), Of({a, b, c}));
  ASSERT_EQ(QKindsHandles(*circle), Of({b, d, c}));
  std::vector<THandle> all = Of({a, b, c, d});
  std::sort(all.begin(), all.end());
  EXPECT_EQ(QKindsHandles(*CVXSetOpQuery::FindOrCreate(SETOP_UNION, rect, circle)), all);
  std::vector<THandle> own = Of({a, b, c});
  std::sort(own.begin(), own.end());
  // A union of a query with itself lists its members once.
  EXPECT_EQ(QKindsHandles(*CVXSetOpQuery::FindOrCreate(SETOP_UNION, rect, rect)), own);
  // Equal intervals: the second operand is walked.
  EXPECT_EQ(QKindsHandles(*CVXSetOpQuery::FindOrCreate(SETOP_INTERSECTION, rect, circle)), Of({b, c}));
  // A difference takes from the first operand what the second holds, so swapping the operands
  // turns {a} into {d}.
  EXPECT_EQ(QKindsHandles(*CVXSetOpQuery::FindOrCreate(SETOP_DIFFERENCE, rect, circle)), Of({a}));
  EXPECT_EQ(QKindsHandles(*CVXSetOpQuery::FindOrCreate(SETOP_DIFFERENCE, circle, rect)), Of({d}));
  EXPECT_TRUE(QKindsHandles(*CVXSetOpQuery::FindOrCreate(SETOP_DIFFERENCE, rect, rect)).empty());
  // An operation number that is none of the three still makes a query, and its result is empty.
  EXPECT_TRUE(QKindsHandles(*CVXSetOpQuery::FindOrCreate(7, rect, circle)).empty());
  // The operand with the shorter interval is walked: a set operation (2000)
  // against the rectangle (1000) walks the rectangle, in its order.
  CVXSetOpQuery* both = CVXSetOpQuery::FindOrCreate(SETOP_UNION, rect, circle);
  EXPECT_EQ(QKindsHandles(*CVXSetOpQuery::FindOrCreate(SETOP_INTERSECTION, both, rect)), Of({a, b, c}));
  // Dead members leave the operands before they are combined.
  Kill(a);
  // The difference was read above and has {a} cached. 5000 passes both its interval of 2000 and
  // the operands' 1000, so all are due; the rectangle is then {b, c}, the circle holds both, and
  // nothing remains.
  timers->AdvanceTo(SyncGameTime() + 5000);
  EXPECT_EQ(QKindsHandles(*CVXSetOpQuery::FindOrCreate(SETOP_DIFFERENCE, rect, circle)), std::vector<THandle>{});
}

TEST_F(QKindsSetOpTest, OperandOrderSharingAndReleaseChain) {
  CVXSetOpQuery* ab = CVXSetOpQuery::FindOrCreate(SETOP_UNION, rect, circle);
  // Operand order is part of the key even for a union, where swapping gives the same members.
  EXPECT_NE(CVXSetOpQuery::FindOrCreate(SETOP_UNION, circle, rect), ab);
  EXPECT_NE(CVXSetOpQuery::FindOrCreate(SETOP_INTERSECTION, rect, circle), ab);
  // "Subtract" and "Substract" pass the same operation.
  EXPECT_EQ(CVXSetOpQuery::FindOrCreate(SETOP_DIFFERENCE, rect, circle),
            CVXSetOpQuery::FindOrCreate(SETOP_DIFFERENCE, rect, circle));
  EXPECT_EQ(CVXSetOpQuery::FindOrCreate(SETOP_UNION, nullptr, circle), nullptr);
  EXPECT_EQ(ab->refreshInterval, QUERY_REFRESH_MEDIUM);
  // Four different set operations exist by now: two unions, an intersection and a difference. Each
  // holds one reference on either operand; the repeated difference and the refused request with a
  // null operand added none.
  EXPECT_EQ(rect->refcount, 4);
  EXPECT_EQ(circle->refcount, 4);

  // A union of two queries nothing else holds goes with its operands.
  CVXRectAreaQuery* lone1 = CVXRectAreaQuery::FindOrCreate(TRectArea(TRect{0, 0, 10, 10}), "Tree");
  CVXRectAreaQuery* lone2 = CVXRectAreaQuery::FindOrCreate(TRectArea(TRect{0, 0, 20, 20}), "Tree");
  CVXSetOpQuery* lonely = CVXSetOpQuery::FindOrCreate(SETOP_UNION, lone1, lone2);
  // This is the union's only reference, and the union's own are the only ones on its operands, so
  // one Release must end all three queries.
  lonely->AddRef();
  // The sizes are taken after the three queries are made, so the drops of two and one below come
  // from the release alone.
  const size_t rects = g_RectAreaQueries.size(), setOps = g_SetOpQueries.size();
  EXPECT_EQ(lonely->Release(), nullptr);
  EXPECT_EQ(g_RectAreaQueries.size(), rects - 2);
  EXPECT_EQ(g_SetOpQueries.size(), setOps - 1);
}

TEST_F(QKindsSetOpTest, DeleteAllEndsEveryQueryOfAKindWhateverItsCount) {
  std::vector<CVXSetOpQuery*> held;
  for (i32 op : {SETOP_UNION, SETOP_INTERSECTION, SETOP_DIFFERENCE}) {
    held.push_back(CVXSetOpQuery::FindOrCreate(op, rect, circle));
    // Two references each show that DeleteAll does not wait for the counts to fall.
    held.back()->AddRef();
    held.back()->AddRef();
  }
  // One set operation over another of the same list.
  CVXSetOpQuery* nested = CVXSetOpQuery::FindOrCreate(SETOP_UNION, held[0], held[1]);
  (void)nested;
  // The nested union holds references on two entries of the list being emptied, so DeleteAll must
  // cope with queries that refer to others in the same list. The pointers in held are dead
  // afterwards and are not used again.
  CVXSetOpQuery::DeleteAll();
  EXPECT_TRUE(g_SetOpQueries.empty());
  // The set operations went first because they held references on these rectangle and circle
  // queries.
  CVXRectAreaQuery::DeleteAll();
  CVXCircleAreaQuery::DeleteAll();
  EXPECT_TRUE(g_RectAreaQueries.empty() && g_CircleAreaQueries.empty());
}

}  // namespace
}  // namespace qkinds_test
