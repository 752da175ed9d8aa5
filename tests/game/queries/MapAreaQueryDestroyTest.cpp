// Destroying a map-area query takes it out of its kind's live list and leaves
// the others in their order.

#include "tests/game/queries/QueryKindsFixture.h"

namespace qkinds_test {
namespace {

using MapAreaQueryDestroyTest = QKindsTest;

TEST_F(MapAreaQueryDestroyTest, DestroyLeavesItsKindsListWithTheOthersInOrder) {
  const TRectArea rect(TRect{0, 0, 999, 999});
  CVXRectAreaQuery* first = CVXRectAreaQuery::FindOrCreate(rect, "Unit");
  CVXRectAreaQuery* second = CVXRectAreaQuery::FindOrCreate(TRectArea(TRect{0, 0, 500, 500}), "Unit");
  // The same rectangle with other classes: a query of its own.
  CVXRectAreaQuery* sameRect = CVXRectAreaQuery::FindOrCreate(rect, "House");
  CVXRectAreaQuery* last = CVXRectAreaQuery::FindOrCreate(TRectArea(TRect{10, 10, 20, 20}), "Unit");
  CVXCircleAreaQuery* circle = CVXCircleAreaQuery::FindOrCreate(TCircleArea(500, 500, 100), "Unit");
  const TVXQueryList all{first, second, sameRect, last};
  ASSERT_EQ(g_RectAreaQueries, all);

  const THandle secondHandle = second->handle;
  second->Destroy(1);
  EXPECT_EQ(g_RectAreaQueries, (TVXQueryList{first, sameRect, last}));
  EXPECT_EQ(HandleGet(secondHandle), nullptr);

  // The first of two queries over one rectangle goes; the second stays.
  first->Destroy(1);
  EXPECT_EQ(g_RectAreaQueries, (TVXQueryList{sameRect, last}));
  EXPECT_EQ(g_CircleAreaQueries, (TVXQueryList{circle}));

  // A query that is on no list leaves the lists as they are.
  CVXPersistent* blank = g_ClassRegistry->Create(48);
  ASSERT_NE(blank, nullptr);
  blank->Destroy(1);
  EXPECT_EQ(g_RectAreaQueries, (TVXQueryList{sameRect, last}));

  circle->Destroy(1);
  EXPECT_TRUE(g_CircleAreaQueries.empty());
  EXPECT_EQ(g_RectAreaQueries, (TVXQueryList{sameRect, last}));
}

}  // namespace
}  // namespace qkinds_test
