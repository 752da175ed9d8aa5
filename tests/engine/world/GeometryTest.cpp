/*
 * Fixes the conventions of the integer rect and point types: edges belong to the rect, division
 * drops the fraction, and some operations change their object while others return a new value.
 */
#include "engine/world/Geometry.h"

#include <gtest/gtest.h>

namespace {

TEST(Geometry, RectEdgesAreInclusive) {
  // With inclusive edges a rect of equal corners still holds one point; it is empty once right
  // falls below left.
  EXPECT_FALSE((TRect{0, 0, 0, 0}.IsEmpty()));
  EXPECT_TRUE((TRect{0, 0, -1, -1}.IsEmpty()));
  struct Case {
    TRect a, b;
    bool overlaps;
  };
  const Case cases[] = {
      {{0, 0, 10, 10}, {10, 0, 20, 10}, true},
      {{0, 0, 10, 10}, {11, 0, 20, 10}, false},
      {{0, 0, 10, 10}, {0, 10, 10, 20}, true},
      {{0, 0, 10, 10}, {0, 11, 10, 20}, false},
      {{0, 0, 10, 10}, {3, 3, 4, 4}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.a.Overlaps(c.b), c.overlaps);
    EXPECT_EQ(c.b.Overlaps(c.a), c.overlaps);
  }
  const TRect r{1, 2, 3, 4};
  EXPECT_TRUE(r.IsInside(r));
  EXPECT_FALSE((TRect{0, 2, 3, 4}.IsInside(r)));
  TRect disjoint{0, 0, 10, 10};
  disjoint.Intersect({20, 20, 30, 30});
  EXPECT_TRUE(disjoint.IsEmpty());
}

TEST(Geometry, DivisionsTruncateTowardZero) {
  // -3 / 2 must give -1; an arithmetic shift would round down to -2.
  EXPECT_EQ((TRect{-3, -3, 0, 0}.GetCenter()), (TPoint{-1, -1}));
  EXPECT_EQ((TPoint{-7, 7}.Divide(2)), (TPoint{-3, 3}));
  EXPECT_EQ((TPoint{2, -3}.Scale(3)), (TPoint{6, -9}));
  EXPECT_EQ((TPoint{2, -3}.Add({1, 1})), (TPoint{3, -2}));
}

TEST(Geometry, ClampAnswersWhetherItWasInside) {
  const TRect r{0, 0, 10, 10};
  TPoint outside{-5, 20};
  EXPECT_FALSE(outside.ClampToRect(r));
  // Each coordinate is clamped separately: -5 rises to 0 and 20 drops to 10.
  EXPECT_EQ(outside, (TPoint{0, 10}));
  TPoint edge{10, 0};
  EXPECT_TRUE(edge.ClampToRect(r));
  EXPECT_TRUE(edge.IsInRect(r));
}

TEST(Geometry, InPlaceOperations) {
  TRect r{0, 0, 10, 10};
  r.Offset(5, -5);
  EXPECT_EQ(r, (TRect{5, -5, 15, 5}));
  // The amounts push left, top, right and bottom outwards in that order: 5 - 1, -5 - 2, 15 + 3, 5
  // + 4.
  r.Inflate(1, 2, 3, 4);
  EXPECT_EQ(r, (TRect{4, -7, 18, 9}));
  EXPECT_EQ(r.Minus({4, -7}), (TRect{0, 0, 14, 16}));
  // Minus above left r unchanged, so this sum still starts from {4, -7, 18, 9}.
  EXPECT_EQ(r.AddPoint({1, 1}), (TRect{5, -6, 19, 10}));
  TWinRect w;
  w.left = -1, w.top = -2, w.right = 3, w.bottom = -32768;
  r.FromWinRect(w);
  EXPECT_EQ(r, (TRect{-1, -2, 3, -32768}));
  TPoint p;
  p.FromWinPoint(TWinPoint{-1, 7});
  EXPECT_EQ(p, (TPoint{-1, 7}));
}

}  // namespace
