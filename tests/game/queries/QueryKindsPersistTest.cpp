#include "tests/game/queries/QueryFixture.h"
#include "tests/game/queries/QueryKindsFixture.h"

namespace qkinds_test {
namespace {

class QKindsPersistTest : public QKindsTest {};

TEST_F(QKindsPersistTest, ListsKeepTheirOrderSharingAndParameters) {
  CVXRectAreaQuery* a = CVXRectAreaQuery::FindOrCreate(TRectArea(TRect{1, 2, 300, 400}), "Soldier,House");
  CVXCircleAreaQuery* c = CVXCircleAreaQuery::FindOrCreate(TCircleArea(50, 60, 70), "Archer");
  CVXRectAreaQuery* b = CVXRectAreaQuery::FindOrCreate(TRectArea(TRect{0, 0, 10, 10}), "Tree");
  CVXSetOpQuery* u = CVXSetOpQuery::FindOrCreate(SETOP_UNION, a, c);
  u->AddRef();  // a script value's
  CVXSetOpQuery* d = CVXSetOpQuery::FindOrCreate(SETOP_DIFFERENCE, u, b);
  d->AddRef();
  CVXPlayerFlagsQuery* p = CVXPlayerFlagsQuery::FindOrCreate(3, RELATION_ENEMY, "Object");
  CVXClassPlayerAreaQuery* q = CVXClassPlayerAreaQuery::FindOrCreate(2, "Unit", HANDLE_NONE);
  Place("Soldier", 100, 100, 1);
  (void)a->GetList();
  timers->AdvanceTo(SyncGameTime() + 300);
  (void)d->GetList();
  (void)p->GetList();
  struct TSaved {
    THandle handle;
    i32 refcount;
    u32 nextRefresh;
  };
  auto saved = [](CVXComplexQuery* query) { return TSaved{query->handle, query->refcount, query->nextRefresh}; };
  const std::vector<TSaved> before = {saved(a), saved(c), saved(b), saved(u), saved(d), saved(p), saved(q)};

  const std::vector<u8> bytes = query_test::SaveRegistries();
  ClearNameRegistries();
  CreateNameRegistries();
  ASSERT_EQ(query_test::LoadRegistries(bytes), nullptr);
  EXPECT_EQ(query_test::SaveRegistries(), bytes);

  ASSERT_EQ(g_RectAreaQueries.size(), 2u);
  ASSERT_EQ(g_CircleAreaQueries.size(), 1u);
  ASSERT_EQ(g_SetOpQueries.size(), 2u);
  ASSERT_EQ(g_PlayerFlagsQueries.size(), 1u);
  ASSERT_EQ(g_ClassPlayerAreaQueries.size(), 1u);
  auto* la = ObjectCast<CVXRectAreaQuery>(g_RectAreaQueries[0]);
  auto* lb = ObjectCast<CVXRectAreaQuery>(g_RectAreaQueries[1]);
  auto* lc = ObjectCast<CVXCircleAreaQuery>(g_CircleAreaQueries[0]);
  auto* lu = ObjectCast<CVXSetOpQuery>(g_SetOpQueries[0]);
  auto* ld = ObjectCast<CVXSetOpQuery>(g_SetOpQueries[1]);
  auto* lp = ObjectCast<CVXPlayerFlagsQuery>(g_PlayerFlagsQueries[0]);
  auto* lq = ObjectCast<CVXClassPlayerAreaQuery>(g_ClassPlayerAreaQueries[0]);
  ASSERT_TRUE(la && lb && lc && lu && ld && lp && lq);
  const std::vector<CVXComplexQuery*> after = {la, lc, lb, lu, ld, lp, lq};
  for (size_t n = 0; n < after.size(); ++n) {
    EXPECT_EQ(after[n]->handle, before[n].handle) << n;
    EXPECT_EQ(after[n]->refcount, before[n].refcount) << n;
    EXPECT_EQ(after[n]->nextRefresh, before[n].nextRefresh) << n;
    EXPECT_TRUE(after[n]->result.handles.empty()) << n;
  }
  // The operands are the listed queries themselves.
  EXPECT_EQ(lu->first, la);
  EXPECT_EQ(lu->second, lc);
  EXPECT_EQ(ld->first, lu);
  EXPECT_EQ(ld->second, lb);
  EXPECT_EQ(ld->operation, SETOP_DIFFERENCE);
  EXPECT_EQ(la->area.GetRect(), (TRect{1, 2, 300, 400}));
  EXPECT_EQ(la->classText, "Soldier,House");
  EXPECT_EQ(lc->area.radiusSq, 4900);
  EXPECT_EQ(lc->refreshInterval, QUERY_REFRESH_SHORT);
  EXPECT_EQ(lu->refreshInterval, QUERY_REFRESH_MEDIUM);
  EXPECT_EQ(lp->refreshInterval, QUERY_REFRESH_LONG);
  EXPECT_EQ(lp->anyClass, 1);
  EXPECT_EQ(lp->scriptClass, classes->FindClass("Object"));
  EXPECT_EQ(lq->scriptClass, classes->FindClass("Unit"));
  EXPECT_EQ(lq->player, 2);
  EXPECT_EQ(lq->area, HANDLE_NONE);
  // Equal requests find the loaded queries.
  EXPECT_EQ(CVXSetOpQuery::FindOrCreate(SETOP_UNION, la, lc), lu);
  EXPECT_EQ(CVXCircleAreaQuery::FindOrCreate(TCircleArea(50, 60, 70), "Archer"), lc);
}

TEST_F(QKindsPersistTest, BadSetOperationsRefuseToLoad) {
  // The operand's list is saved before the set operations': a load that
  // fails leaves it listed, and the teardown ends it.
  CVXClassPlayerAreaQuery* a = CVXClassPlayerAreaQuery::FindOrCreate(1, "Unit", HANDLE_NONE);
  CVXSetOpQuery* u = CVXSetOpQuery::FindOrCreate(SETOP_UNION, a, a);
  struct Case {
    i32 operation;
    i32 operandCount;
    TErrorId error;
  };
  const Case cases[] = {
      {SETOP_DIFFERENCE, 2, nullptr},
      {3, 2, ERR_BADPARAMS},
      {-1, 2, ERR_BADPARAMS},
      {SETOP_UNION, 0, ERR_INVALIDFORMAT},  // an operand that counts nobody
      {SETOP_UNION, 1, ERR_INVALIDFORMAT},  // held twice, counted once
  };
  for (const Case& c : cases) {
    u->operation = c.operation;
    a->refcount = c.operandCount;
    const std::vector<u8> bytes = query_test::SaveRegistries();
    u->operation = SETOP_UNION;
    a->refcount = 2;
    // Loading over the live lists would list the same handles twice: load
    // into a cleared world, then make the two queries again.
    ClearNameRegistries();
    CreateNameRegistries();
    EXPECT_EQ(query_test::LoadRegistries(bytes), c.error) << c.operation;
    ClearNameRegistries();  // ends whatever was read: ASan shows any fault
    CreateNameRegistries();
    a = CVXClassPlayerAreaQuery::FindOrCreate(1, "Unit", HANDLE_NONE);
    u = CVXSetOpQuery::FindOrCreate(SETOP_UNION, a, a);
  }
}

// Every listed query and the party's read, and a script value taken on each
// and dropped, as a game that goes on after the load would.
void UseLoadedQueries() {
  std::vector<THandle> handles;
  for (const TVXQueryListInfo& info : GetComputedQueryLists()) {
    for (CVXComplexQuery* query : *info.list) handles.push_back(query->handle);
  }
  if (g_PartyQuery) handles.push_back(g_PartyQuery->handle);
  for (THandle handle : handles) {
    auto* query = ObjectCast<CVXAQuery>(HandleGet(handle));
    if (!query) continue;
    (void)query->GetList();
    query->AddRef();
    (void)query->Release();
  }
}

// A chain of set operations one deeper than the function makes, each
// holding the one below twice.
void MakeChainPastTheDeepest() {
  CVXAQuery* below = CVXClassPlayerAreaQuery::FindOrCreate(1, "Unit", HANDLE_NONE);
  for (i32 n = 0; n <= SETOP_MAX_DEPTH; ++n) {
    auto* above = new CVXSetOpQuery(CVXAQuery::TCreate::ON_GAME, SETOP_UNION, below, below);
    above->JoinInstanceList(g_SetOpQueries);
    above->StartRefreshThread();
    below = above;
  }
  below->AddRef();
}

// A load refuses counts below the references it makes itself (registries,
// the party's place, set operations' operands: the first holder to let go
// would free the query under the others), a set operation among its own
// operands, one due at every read and a chain past the deepest; a set
// operation refused while loading gives back nothing it did not take.
// The teardown after each load ends what it read: ASan shows any fault.
TEST_F(QKindsPersistTest, LoadsRefuseCountsBelowTheirReferencesAndEndlessChains) {
  struct Case {
    const char* name;
    void (*make)();
    TErrorId want;
  };
  const Case cases[] = {
      {"a set operation over a group and a scan", [] {
         CVXGroupQuery* group = GroupNamed("g", true);
         CVXClassPlayerAreaQuery* scan = CVXClassPlayerAreaQuery::FindOrCreate(1, "Unit", HANDLE_NONE);
         CVXSetOpQuery::FindOrCreate(SETOP_UNION, group, scan)->AddRef();
       }, nullptr},
      {"a registered group that is also an operand, counted for its entry only", [] {
         CVXGroupQuery* group = GroupNamed("g", true);
         (void)CVXSetOpQuery::FindOrCreate(SETOP_UNION, group,
                                           CVXClassPlayerAreaQuery::FindOrCreate(1, "Unit", HANDLE_NONE));
         group->refcount = 1;
       }, ERR_INVALIDFORMAT},
      {"a query of another kind in the party's place, counted by nobody", [] {
         auto* other = new CVXObjQuery(CVXAQuery::TCreate::ON_GAME, HANDLE_NONE);
         other->StartRefreshThread();
         g_PartyQuery = other;
       }, ERR_INVALIDFORMAT},
      {"a set operation refused after reading a registered operand", [] {
         CVXGroupQuery* group = GroupNamed("g", true);
         CVXObjQuery* one = CVXObjQuery::FindOrCreate(HANDLE_NONE);
         (void)CVXSetOpQuery::FindOrCreate(SETOP_UNION, group, one);
         group->refcount = 1;
         one->refcount = 0;
       }, ERR_INVALIDFORMAT},
      {"two set operations holding each other", [] {
         CVXClassPlayerAreaQuery* scan = CVXClassPlayerAreaQuery::FindOrCreate(1, "Unit", HANDLE_NONE);
         CVXSetOpQuery* u = CVXSetOpQuery::FindOrCreate(SETOP_UNION, scan, scan);
         CVXSetOpQuery* d = CVXSetOpQuery::FindOrCreate(SETOP_DIFFERENCE, u, scan);
         u->first = d;
         d->AddRef();
       }, ERR_INVALIDFORMAT},
      {"a set operation due at every read", [] {
         CVXClassPlayerAreaQuery* scan = CVXClassPlayerAreaQuery::FindOrCreate(1, "Unit", HANDLE_NONE);
         CVXSetOpQuery::FindOrCreate(SETOP_UNION, scan, scan)->refreshInterval = 0;
       }, ERR_INVALIDFORMAT},
      {"a chain one past the deepest", &MakeChainPastTheDeepest, ERR_INVALIDFORMAT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    const std::vector<u8> bytes = query_test::SaveRegistries();
    ClearNameRegistries();
    CreateNameRegistries();
    const TErrorId error = query_test::LoadRegistries(bytes);
    EXPECT_EQ(error, c.want);
    if (!error) UseLoadedQueries();
    ClearNameRegistries();
    CreateNameRegistries();
  }
}

}  // namespace
}  // namespace qkinds_test
