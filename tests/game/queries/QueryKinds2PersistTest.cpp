#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

#include "tests/game/queries/QueryKinds2Fixture.h"

namespace query_test {
namespace {

using QueryKinds2PersistTest = QKinds2Fixture;

// What a saved query of these kinds must give back: its kind, handle,
// counts, refresh times and parameters, in one comparable text.
std::string QKinds2Describe(CVXComplexQuery* query) {
  std::string text = std::string(query->GetClassId()) + " h" + std::to_string(query->handle) + " rc" +
                     std::to_string(query->refcount) + " next" + std::to_string(query->GetNextRefresh()) + " every" +
                     std::to_string(query->GetRefreshInterval());
  if (auto* q = ObjectCast<CVXBuildingsInSettlementQuery>(query)) text += " " + q->settlementName + "/" + q->className;
  if (auto* q = ObjectCast<CVXUnitsInSettlementQuery>(query)) {
    text += " " + q->settlementName + "/" + q->className + "/" + std::to_string(q->whichUnits);
  }
  if (auto* q = ObjectCast<CVXObjsInSightQuery>(query)) {
    text += " " + std::to_string(q->centre) + "/" + q->classText + "/" + std::to_string(q->range) + "/" +
            std::to_string(q->visibleOnly);
  }
  if (auto* q = ObjectCast<CVXAttachedUnitsQuery>(query)) text += " " + std::to_string(q->hero) + "/" + q->className;
  if (auto* q = ObjectCast<CVXObjQuery>(query)) text += " " + std::to_string(q->object);
  return text;
}

std::vector<std::string> QKinds2DescribeAll() {
  std::vector<std::string> out;
  for (TVXQueryList* list : {&g_BuildingsInSettlementQueries, &g_UnitsInSettlementQueries, &g_ObjsInSightQueries,
                             &g_AttachedUnitsQueries, &g_ObjQueries}) {
    for (CVXComplexQuery* query : *list) out.push_back(QKinds2Describe(query));
  }
  if (g_PartyQuery) out.push_back(QKinds2Describe(g_PartyQuery));
  return out;
}

TEST_F(QueryKinds2PersistTest, EveryKindKeepsItsParametersRefreshTimesAndListOrder) {
  CVXMapObj* hero = Place("Unit", 0, {1000, 1000});
  CVXMapObj* member = Place("Soldier", 0, {1100, 1000});
  world->sight[hero->handle] = 700;
  world->armies[hero->handle] = {member->handle};
  world->party = {member->handle};
  AdvanceTo(300);
  std::vector<CVXComplexQuery*> made = {
      CVXBuildingsInSettlementQuery::FindOrCreate("Rome", "Tower"),
      CVXBuildingsInSettlementQuery::FindOrCreate("Carthage", "Building"),
      CVXUnitsInSettlementQuery::FindOrCreate("Rome", "Unit", UNITS_GUARDING),
      CVXUnitsInSettlementQuery::FindOrCreate("Rome", "Unit", UNITS_HELD),
      CVXObjsInSightQuery::FindOrCreate(hero, "Soldier,Archer", -1, 1),
      CVXObjsInSightQuery::FindOrCreate(member, "", 250, 0),
      CVXAttachedUnitsQuery::FindOrCreate(hero, "Soldier"),
      CVXObjQuery::FindOrCreate(member->handle),
      CVXObjQuery::FindOrCreate(hero->handle),
      CVXPartyQuery::Get(),
  };
  for (size_t n = 0; n < made.size(); ++n) {
    for (size_t r = 0; r <= n % 3; ++r) made[n]->AddRef();
  }
  // Some are refreshed later than others.
  (void)made[1]->GetList();
  (void)made[4]->GetList();
  AdvanceTo(500);
  (void)made[7]->GetList();
  const std::vector<std::string> before = QKinds2DescribeAll();
  const std::vector<u8> saved = SaveRegistries();
  ClearNameRegistries();
  EXPECT_TRUE(g_ObjQueries.empty());
  ASSERT_EQ(LoadRegistries(saved), nullptr);
  EXPECT_EQ(QKinds2DescribeAll(), before);
  EXPECT_EQ(SaveRegistries(), saved);
  // The results were not saved: the loaded queries answer empty until due.
  for (TVXQueryList* list : {&g_ObjsInSightQueries, &g_AttachedUnitsQueries, &g_ObjQueries}) {
    for (CVXComplexQuery* query : *list) EXPECT_TRUE(query->result.handles.empty());
  }
  ASSERT_NE(g_PartyQuery, nullptr);
  EXPECT_EQ(CVXPartyQuery::Get(), g_PartyQuery);
  AdvanceTo(1500);  // the one-object query was refreshed at 500
  EXPECT_EQ(Handles(g_ObjQueries[0]->GetList()), (std::vector<THandle>{member->handle}));
  EXPECT_EQ(Handles(g_PartyQuery->GetList()), (std::vector<THandle>{member->handle}));
}

TEST_F(QueryKinds2PersistTest, LoadedQueriesOfDeadAnchorsOrUnknownClassesFindNothing) {
  CVXMapObj* centre = Place("Unit", 0, {1000, 1000});
  CVXMapObj* near = Place("Soldier", 0, {1100, 1000});
  world->armies[centre->handle] = {near->handle};
  CVXObjsInSightQuery* sight = CVXObjsInSightQuery::FindOrCreate(centre, "Soldier", 400, 0);
  CVXObjsInSightQuery* unknown = CVXObjsInSightQuery::FindOrCreate(near, "Nobody,Either", 400, 0);
  CVXAttachedUnitsQuery* army = CVXAttachedUnitsQuery::FindOrCreate(centre, "Soldier");
  CVXUnitsInSettlementQuery* units = CVXUnitsInSettlementQuery::FindOrCreate("Rome", "Nobody", UNITS_AROUND);
  for (CVXComplexQuery* query : std::initializer_list<CVXComplexQuery*>{sight, unknown, army, units}) query->AddRef();
  // A saved which_units outside 0..2 is not taken.
  units->whichUnits = 7;
  const THandle centreHandle = centre->handle;
  const std::vector<u8> saved = SaveRegistries();
  ClearNameRegistries();
  // The centre is gone before the load.
  centre->RemoveFromMap();
  delete centre;
  ASSERT_EQ(LoadRegistries(saved), nullptr);
  ASSERT_EQ(g_ObjsInSightQueries.size(), 2u);
  ASSERT_EQ(g_UnitsInSettlementQueries.size(), 1u);
  auto* loadedUnits = ObjectCast<CVXUnitsInSettlementQuery>(g_UnitsInSettlementQueries[0]);
  ASSERT_NE(loadedUnits, nullptr);
  EXPECT_EQ(loadedUnits->whichUnits, UNITS_HELD);
  world->settlements = {{"Rome", {{}, true, {near->handle}}}};
  for (TVXQueryList* list : {&g_ObjsInSightQueries, &g_AttachedUnitsQueries, &g_UnitsInSettlementQueries}) {
    for (CVXComplexQuery* query : *list) {
      SCOPED_TRACE(QKinds2Describe(query));
      EXPECT_TRUE(query->GetList().handles.empty());
      EXPECT_TRUE(query->IsEmptyNow());
      EXPECT_FALSE(query->Matches(near->handle));
    }
  }
  EXPECT_EQ(ObjectCast<CVXObjsInSightQuery>(g_ObjsInSightQueries[0])->centre, centreHandle);
}

}  // namespace
}  // namespace query_test

namespace query_test {
namespace {

// A crafted save can hold a set operation's operand nowhere else: the end of
// the game's queries must end it too, once, or it stays behind with its
// handle and a later load cannot take that handle again.
TEST_F(QueryKinds2PersistTest, TheTeardownEndsOperandsThatOnlyASetOperationHolds) {
  auto* loose = new CVXObjQuery(CVXAQuery::TCreate::ON_GAME, 77);
  loose->StartRefreshThread();
  auto* looseSet = new CVXSetOpQuery(CVXAQuery::TCreate::ON_GAME, SETOP_DIFFERENCE, loose, loose);
  looseSet->StartRefreshThread();
  CVXSetOpQuery* held = CVXSetOpQuery::FindOrCreate(SETOP_UNION, looseSet, CVXObjQuery::FindOrCreate(78));
  held->AddRef();
  const THandle looseHandle = loose->handle;
  const THandle looseSetHandle = looseSet->handle;
  ClearNameRegistries();
  EXPECT_EQ(HandleGet(looseSetHandle), nullptr);
  EXPECT_EQ(HandleGet(looseHandle), nullptr);
  EXPECT_TRUE(g_SetOpQueries.empty());
  CreateNameRegistries();
}

template <class T>
bool QKinds2AnyInTable() {
  for (u32 h = 0; h < HANDLE_NONE; ++h) {
    if (ObjectCast<T>(HandleGet(static_cast<THandle>(h)))) return true;
  }
  return false;
}

// A load that fails inside a set operation keeps the operands it read under
// their handles; their counts came from the save, so the set operation that
// died with the load gave back only its own reference. The end of the
// game's queries must end them too, or they stay behind with their handles
// (as a game that ends after a refused save). Every cut of the save fails
// somewhere.
TEST_F(QueryKinds2PersistTest, TheTeardownEndsWhatAFailedLoadLeftUnderHandles) {
  CVXObjQuery* shared = CVXObjQuery::FindOrCreate(77);
  CVXSetOpQuery* first = CVXSetOpQuery::FindOrCreate(SETOP_UNION, shared, CVXObjQuery::FindOrCreate(78));
  CVXSetOpQuery::FindOrCreate(SETOP_DIFFERENCE, first, shared)->AddRef();
  const std::vector<u8> saved = SaveRegistries();
  ClearNameRegistries();
  for (size_t cut = 1; cut < saved.size(); ++cut) {
    SCOPED_TRACE(cut);
    EXPECT_NE(LoadRegistries({saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(cut)}), nullptr);
    ClearNameRegistries();
    ASSERT_FALSE(QKinds2AnyInTable<CVXAQuery>());
  }
  ASSERT_EQ(LoadRegistries(saved), nullptr);
  EXPECT_EQ(g_SetOpQueries.size(), 2u);
  CreateNameRegistries();
}

// A saved operand of a class that is no query is refused by the stream, which
// ends it; refused after the stream handed it back, it stayed under its
// handle with nobody to end it.
TEST_F(QueryKinds2PersistTest, AnOperandOfAnotherClassIsRefusedAndEnded) {
  CVXSetOpQuery::FindOrCreate(SETOP_UNION, CVXObjQuery::FindOrCreate(77), CVXObjQuery::FindOrCreate(78))->AddRef();
  std::vector<u8> saved = SaveRegistries();
  ClearNameRegistries();
  // The first operand is the first one-object query after the set operation.
  const u16 setOp = g_ClassRegistry->GetNumber(CVXSetOpQuery::CLASS_ID);
  const u16 objQuery = g_ClassRegistry->GetNumber(CVXObjQuery::CLASS_ID);
  const u16 blank = g_ClassRegistry->GetNumber(CHandleObject::CLASS_ID);
  auto find = [&](u16 pid, size_t from) {
    for (size_t at = from; at + 1 < saved.size(); ++at) {
      if (saved[at] == (pid & 0xFF) && saved[at + 1] == (pid >> 8)) return at;
    }
    return saved.size();
  };
  const size_t operand = find(objQuery, find(setOp, 0) + 2);
  ASSERT_LT(operand, saved.size());
  saved[operand] = static_cast<u8>(blank & 0xFF);
  saved[operand + 1] = static_cast<u8>(blank >> 8);
  EXPECT_EQ(LoadRegistries(saved), ERR_INVALIDFORMAT);
  ClearNameRegistries();
  EXPECT_FALSE(QKinds2AnyInTable<CHandleObject>());
  CreateNameRegistries();
}

}  // namespace
}  // namespace query_test
