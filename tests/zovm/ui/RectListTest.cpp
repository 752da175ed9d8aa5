/*
 * Checks the rectangle-list functions against small tables of cases and against a brute-force
 * pixel model. Rects are inclusive on all four sides, so {0, 0, 9, 9} covers 100 pixels. Where the
 * cutting into pieces is free, PixelsOf turns input and output into pixel sets that must match,
 * and Disjoint shows that no pixel is covered twice. Where the exact form matters, as in
 * splitting, clipping and normalising, the rects themselves are compared in order. The random test
 * joins both helpers to try layouts the tables do not list.
 */
#include "zovm/ui/RectList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <set>
#include <utility>
#include <vector>

#include "tests/zovm/ui/WinRectPrint.h"

namespace {

// Empty because right is less than left and bottom less than top. SplitBy compares against it
// exactly, so a missing piece has to come back as these four values, not merely as some empty
// rect.
constexpr TWinRect kEmpty{1, 1, 0, 0};

using TPixels = std::set<std::pair<int, int>>;

// An empty rect adds nothing, since its loops never start. The counters are int, so a side at
// 32767 would still end the loop. The cost grows with the area, so keep the rects small.
TPixels PixelsOf(const std::vector<TWinRect>& rects) {
  TPixels pixels;
  for (const TWinRect& r : rects) {
    for (int y = r.top; y <= r.bottom; ++y) {
      for (int x = r.left; x <= r.right; ++x) pixels.insert({x, y});
    }
  }
  return pixels;
}

// Tests each pair once; a list of zero or one rect counts as disjoint.
bool Disjoint(const std::vector<TWinRect>& rects) {
  for (size_t i = 0; i < rects.size(); ++i) {
    for (size_t j = i + 1; j < rects.size(); ++j) {
      if (WinRectOverlaps(rects[i], rects[j])) return false;
    }
  }
  return true;
}

TEST(RectList, SplitBy) {
  struct Case {
    const char* name;
    TWinRect a, b;
    TWinRect left, above, right, below;
  };
  // Above and below take the full width of a, while left and right cover only the rows shared with
  // b. For the hole {12, 13, 15, 16}, above is rows 10 to 12 across columns 10 to 19, and left is
  // columns 10 to 11 in rows 13 to 16 only.
  const TWinRect a{10, 10, 19, 19};
  const Case cases[] = {
      {"b contains a: four empty", a, {0, 0, 30, 30}, kEmpty, kEmpty, kEmpty, kEmpty},
      {"b equals a: four empty", a, a, kEmpty, kEmpty, kEmpty, kEmpty},
      {"b below a: above is all of a", a, {10, 25, 19, 30}, kEmpty, a, kEmpty, kEmpty},
      {"b above a: below is all of a", a, {0, 0, 40, 5}, kEmpty, kEmpty, kEmpty, a},
      {"b right of a: left is all of a", a, {25, 10, 30, 19}, a, kEmpty, kEmpty, kEmpty},
      {"b left of a: right is all of a", a, {0, 10, 5, 19}, kEmpty, kEmpty, a, kEmpty},
      {"hole in the middle", a, {12, 13, 15, 16},
       {10, 13, 11, 16}, {10, 10, 19, 12}, {16, 13, 19, 16}, {10, 17, 19, 19}},
      {"b over the right half", a, {15, 0, 40, 40}, {10, 10, 14, 19}, kEmpty, kEmpty, kEmpty},
      {"edges at the 16-bit limits", {-32768, -32768, 32767, 32767}, {-32768, -32768, 32767, 0},
       kEmpty, kEmpty, kEmpty, {-32768, 1, 32767, 32767}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TWinRect left, above, right, below;
    WinRectSplitBy(c.a, c.b, &left, &above, &right, &below);
    EXPECT_EQ(left, c.left);
    EXPECT_EQ(above, c.above);
    EXPECT_EQ(right, c.right);
    EXPECT_EQ(below, c.below);
  }
}

TEST(RectList, IsInsideAndMoveInside) {
  const TWinRect bound{0, 0, 99, 99};
  struct Case {
    const char* name;
    TWinRect r;
    i32 inside;
    TWinRect moved;
    i32 noShift;
  };
  // The rect is shifted, never resized: {95, 98, 104, 103} moves by -5 and -4 to {90, 94, 99, 99}.
  // One that is too large lines up right and bottom, so 109 becomes 99 and -10 becomes -20. The
  // call returns 1 only when nothing had to move.
  const Case cases[] = {
      {"inside", {10, 10, 20, 20}, 1, {10, 10, 20, 20}, 1},
      {"on the edges", {0, 0, 99, 99}, 1, {0, 0, 99, 99}, 1},
      {"left of bound", {-5, 0, 4, 9}, 0, {0, 0, 9, 9}, 0},
      {"past the bottom right", {95, 98, 104, 103}, 0, {90, 94, 99, 99}, 0},
      {"larger than bound ends right and bottom", {-10, -10, 109, 109}, 0, {-20, -20, 99, 99}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WinRectIsInside(c.r, bound), c.inside);
    TWinRect r = c.r;
    EXPECT_EQ(WinRectMoveInside(&r, bound), c.noShift);
    EXPECT_EQ(r, c.moved);
  }
}

TEST(RectList, ClipKeepsOrderAndDropsEmpty) {
  // The second rect lies wholly outside the clip, so the third must move up into its slot.
  TWinRect list[] = {{0, 0, 9, 9}, {50, 50, 60, 60}, {5, 5, 30, 30}, kEmpty};
  i16 count = 4;
  RectListClip(list, &count, TWinRect{5, 0, 20, 20});
  ASSERT_EQ(count, 2);
  EXPECT_EQ(list[0], (TWinRect{5, 0, 9, 9}));
  EXPECT_EQ(list[1], (TWinRect{5, 5, 20, 20}));
}

TEST(RectList, Subtract) {
  struct Case {
    const char* name;
    std::vector<TWinRect> work;
    std::vector<TWinRect> items;
    i32 room;
    TErrorId want;
  };
  // The hole needs four pieces, so a room of 3 fails. A room below the starting count fails even
  // with no items to subtract.
  const Case cases[] = {
      {"itself leaves nothing", {{0, 0, 9, 9}}, {{0, 0, 9, 9}}, 8, nullptr},
      {"hole: four pieces", {{0, 0, 9, 9}}, {{3, 3, 5, 5}}, 8, nullptr},
      {"disjoint item keeps the list", {{0, 0, 9, 9}, {20, 0, 29, 9}}, {{40, 40, 50, 50}}, 8, nullptr},
      {"several items", {{0, 0, 99, 9}}, {{10, 0, 19, 9}, {30, 2, 39, 5}, {90, 0, 120, 20}}, 16, nullptr},
      {"two rects, one cut", {{0, 0, 9, 9}, {20, 0, 29, 9}}, {{5, 0, 24, 4}}, 8, nullptr},
      {"no room for the pieces", {{0, 0, 9, 9}}, {{3, 3, 5, 5}}, 3, ERR_BUFFERTOOSMALL},
      {"room smaller than the list", {{0, 0, 9, 9}, {20, 0, 29, 9}}, {}, 1, ERR_BUFFERTOOSMALL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Sized by the larger of the two, because in the last case two rects are copied in while the
    // call is told there is room for one.
    std::vector<TWinRect> area(std::max<size_t>(c.room, c.work.size()));
    std::copy(c.work.begin(), c.work.end(), area.begin());
    i16 count = static_cast<i16>(c.work.size());
    EXPECT_EQ(RectListSubtract(area.data(), &count, c.room, c.items.data(), static_cast<i16>(c.items.size())),
              c.want);
    if (c.want) continue;
    const std::vector<TWinRect> result(area.begin(), area.begin() + count);
    // Erasing a pixel that was never in the set does nothing, so items may reach past the work
    // rects, as {90, 0, 120, 20} does.
    TPixels want = PixelsOf(c.work);
    for (const auto& p : PixelsOf(c.items)) want.erase(p);
    EXPECT_EQ(PixelsOf(result), want);
    EXPECT_TRUE(Disjoint(result));
  }
}

TEST(RectList, AddDisjoint) {
  TWinRect list[8];
  i16 count = 0;
  const TWinRect a{0, 0, 9, 9};
  ASSERT_EQ(RectListAddDisjoint(list, &count, 8, &a, 1), nullptr);
  ASSERT_EQ(RectListAddDisjoint(list, &count, 8, &a, 1), nullptr);
  EXPECT_EQ(count, 1) << "the same rect twice leaves the list unchanged";

  // The first rect shares columns and rows 5 to 9 with a, so only its remainder may be added.
  const TWinRect more[] = {{5, 5, 14, 14}, {100, 100, 100, 100}, kEmpty};
  ASSERT_EQ(RectListAddDisjoint(list, &count, 8, more, 3), nullptr);
  const std::vector<TWinRect> result(list, list + count);
  EXPECT_TRUE(Disjoint(result));
  EXPECT_EQ(PixelsOf(result), PixelsOf({a, more[0], more[1]}));

  TWinRect full[1] = {{0, 0, 1, 1}};
  i16 one = 1;
  const TWinRect far{10, 10, 11, 11};
  EXPECT_EQ(RectListAddDisjoint(full, &one, 1, &far, 1), ERR_BUFFERTOOSMALL);
  // The failed call must leave the count as it was.
  EXPECT_EQ(one, 1);
}

TEST(RectList, Normalize) {
  struct Case {
    const char* name;
    std::vector<TWinRect> in;
    std::vector<TWinRect> want;
  };
  // The expected order is top to bottom, then left to right. In the L shape the columns change at
  // row 5, giving bands 0 to 4 and 5 to 9; bands join only when they touch and have equal columns.
  const Case cases[] = {
      {"touching side by side: one rect", {{0, 0, 9, 9}, {10, 0, 19, 9}}, {{0, 0, 19, 9}}},
      {"touching on top of each other: one rect", {{0, 0, 9, 4}, {0, 5, 9, 9}}, {{0, 0, 9, 9}}},
      {"overlapping equal columns", {{0, 0, 9, 9}, {0, 3, 9, 20}}, {{0, 0, 9, 20}}},
      {"one column gap stays two", {{0, 0, 9, 9}, {11, 0, 19, 9}}, {{0, 0, 9, 9}, {11, 0, 19, 9}}},
      {"L shape: two bands", {{0, 0, 9, 9}, {0, 5, 19, 9}}, {{0, 0, 9, 4}, {0, 5, 19, 9}}},
      {"empty input rects ignored", {kEmpty, {2, 2, 3, 3}}, {{2, 2, 3, 3}}},
      {"gap band breaks the extension", {{0, 0, 9, 1}, {0, 5, 9, 6}}, {{0, 0, 9, 1}, {0, 5, 9, 6}}},
      {"nothing", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TWinRect out[16];
    // Holds the room on entry and the number of rects written on return, so it is set again for
    // each case.
    i16 outCount = 16;
    ASSERT_EQ(RectListNormalize(c.in.data(), static_cast<i16>(c.in.size()), out, &outCount), nullptr);
    EXPECT_EQ(std::vector<TWinRect>(out, out + outCount), c.want);
  }
  // Too little room: the part that fits, and the error.
  const TWinRect cross[] = {{5, 0, 6, 20}, {0, 8, 20, 9}};
  // The cross needs three bands, rows 0 to 7, 8 to 9 and 10 to 20, one more than fits.
  TWinRect out[2];
  i16 outCount = 2;
  EXPECT_EQ(RectListNormalize(cross, 2, out, &outCount), ERR_BUFFERTOOSMALL);
  EXPECT_EQ(outCount, 2);
}

// Normalising random overlapping sets covers exactly their union with
// disjoint rects.
TEST(RectList, NormalizeCoversUnionDisjointly) {
  // The fixed seed gives the same rects on each run, so a reported round can be repeated. The u32
  // arithmetic wraps by definition.
  u32 seed = 12345;
  auto next = [&seed](int range) {
    seed = seed * 214013u + 2531011u;
    return static_cast<int>((seed >> 16) % range);
  };
  for (int round = 0; round < 200; ++round) {
    std::vector<TWinRect> in;
    const int n = 1 + next(12);
    for (int i = 0; i < n; ++i) {
      // Left and top run from -5 to 34, and adding 0 to 14 gives sides of 1 to 15 pixels, so no
      // input is empty.
      const i16 left = static_cast<i16>(next(40) - 5);
      const i16 top = static_cast<i16>(next(40) - 5);
      in.push_back(TWinRect{left, top, static_cast<i16>(left + next(15)), static_cast<i16>(top + next(15))});
    }
    TWinRect out[128];
    i16 outCount = 128;
    ASSERT_EQ(RectListNormalize(in.data(), static_cast<i16>(in.size()), out, &outCount), nullptr);
    const std::vector<TWinRect> result(out, out + outCount);
    EXPECT_EQ(PixelsOf(result), PixelsOf(in)) << "round " << round;
    EXPECT_TRUE(Disjoint(result)) << "round " << round;
  }
}

TEST(RectList, MulDiv64) {
  struct Case { i32 a, b, c, want; };
  // -7 * 3 / 2 is -10.5 and gives -10. A quotient beyond i32 is held at the maximum: the minimum
  // divided by -1 would be 2147483648, one too many.
  const Case cases[] = {
      {100000, 100000, 1000, 10000000},  // the product needs 64 bits
      {7, 3, 2, 10},
      {-7, 3, 2, -10},                   // truncated toward zero
      {7, -3, -2, 10},
      {5, 5, 0, 0},                      // no divisor: 0
      {std::numeric_limits<i32>::max(), 4, 1, std::numeric_limits<i32>::max()},
      {std::numeric_limits<i32>::min(), 1, -1, std::numeric_limits<i32>::max()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MulDiv64(c.a, c.b, c.c), c.want) << c.a << "*" << c.b << "/" << c.c;
  }
}

}  // namespace
