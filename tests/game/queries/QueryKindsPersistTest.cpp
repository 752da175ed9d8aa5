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

}  // namespace
}  // namespace qkinds_test
