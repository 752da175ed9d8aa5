#include "zovm/gfx/TWinRect.h"

#include <gtest/gtest.h>

namespace {

// Each edge keeps its low 16 bits, sign and all; the rect is changed in place.
TEST(TWinRectTest, SetCutsEachEdgeToSixteenBits) {
  struct TWinRectSetCase {
    i32 l, t, r, b;
    TWinRect want;
  };
  const TWinRectSetCase cases[] = {
      {0, 0, 0, 0, {0, 0, 0, 0}},
      {-5, -6, 799, 599, {-5, -6, 799, 599}},
      {32767, -32768, 32768, -32769, {32767, -32768, -32768, 32767}},
      {65536 + 7, 65535, -65536, 0x12345678, {7, -1, 0, 0x5678}},
      {1, 1, 0, 0, {1, 1, 0, 0}},
  };
  for (const TWinRectSetCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.l << "," << c.t << "," << c.r << "," << c.b);
    TWinRect rect{3, 4, 5, 6};
    TWinRect& same = rect.Set(c.l, c.t, c.r, c.b);
    EXPECT_EQ(&same, &rect);
    EXPECT_EQ(rect, c.want);
  }
}

// The difference in 16-bit arithmetic: it wraps instead of growing.
TEST(TWinRectTest, PointMinusWrapsInSixteenBits) {
  struct TWinPointMinusCase {
    TWinPoint a, b, want;
  };
  const TWinPointMinusCase cases[] = {
      {{10, 20}, {3, 25}, {7, -5}},
      {{0, 0}, {0, 0}, {0, 0}},
      {{-32768, 32767}, {1, -1}, {32767, -32768}},
      {{100, -100}, {-32768, 32767}, {-32668, 32669}},
  };
  for (const TWinPointMinusCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a.x << "," << c.a.y << " - " << c.b.x << "," << c.b.y);
    const TWinPoint before = c.a;
    EXPECT_EQ(c.a.Minus(c.b), c.want);
    EXPECT_EQ(c.a, before);
  }
}

// Centring keeps the size; a centre is (left + right) / 2 truncated toward zero.
TEST(TWinRectTest, CentresKeepTheSizeAndDropTheRemainder) {
  struct Case {
    const char* name;
    TWinRect rect;
    TWinPoint point;
    TWinRect want;
  };
  const Case cases[] = {
      {"0..9 on 100 (centre 4, not 4.5)", {0, 0, 9, 9}, {100, 100}, {96, 96, 105, 105}},
      {"odd size exactly centred", {0, 0, 10, 4}, {-20, 7}, {-25, 5, -15, 9}},
      {"negative edges truncate toward zero", {-9, -9, 0, 0}, {0, 0}, {-5, -5, 4, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TWinRect r = c.rect;
    EXPECT_EQ(r.CenterOn(c.point), c.want);
  }
  // On another rectangle: the centre of 0..399 x 0..299 is (199, 149).
  TWinRect dialog{10, 10, 109, 59};
  EXPECT_EQ(dialog.CenterOnRect(TWinRect{0, 0, 399, 299}), (TWinRect{150, 125, 249, 174}));
}

}  // namespace
