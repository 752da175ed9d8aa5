/*
 * Checks a list of points that keeps a minimum spacing: what AddPoint accepts, which point
 * FindNearest and PickNear give, and the bytes Persist writes and reads. Distances are integer
 * roots throughout, which decides both the spacing and ties. PickNear draws from a generator
 * passed in, so its results and the number of draws are part of what callers depend on; the tests
 * pin both.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/CVXPersistStream.h"
#include "engine/world/CVXPointList.h"
#include "zovm/base/Random.h"
#include "zovm/file/CBufFile.h"

namespace {

using Bytes = std::vector<u8>;

// Comparing as text checks both coordinates at once and shows them when a test fails.
std::string Text(TPoint p) { return std::to_string(p.x) + "," + std::to_string(p.y); }

TEST(PointList, AddPointKeepsTheSpacing) {
  struct Case {
    const char* name;
    i32 mindist;
    TPoint stored;
    TPoint added;
    int want;
  };
  const Case cases[] = {
      {"exactly mindist away", 10, {0, 0}, {10, 0}, 0},
      {"one more", 10, {0, 0}, {11, 0}, 1},
      // Distances are integer roots: sqrt(113) counts as 10, sqrt(128) as 11.
      {"root rounds down into the limit", 10, {0, 0}, {8, 7}, 0},
      {"root just past the limit", 10, {0, 0}, {8, 8}, 1},
      {"negative coordinates", 10, {-5, -5}, {-5, 5}, 0},
      {"the same point with mindist -1", -1, {3, 3}, {3, 3}, 1},
      // 70000 apart: a 32-bit square would wrap to about 24597.
      {"far points do not wrap", 50000, {0, 0}, {0, 70000}, 1},
      {"far points within the limit", 80000, {0, 0}, {0, 70000}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CVXPointList list(c.mindist);
    ASSERT_EQ(list.AddPoint(c.stored.x, c.stored.y), 1);
    // A point is stored when its distance to the stored ones is greater than mindist; exactly
    // mindist is too near. Hence -1 accepts even the same point again, at distance 0.
    EXPECT_EQ(list.AddPoint(c.added.x, c.added.y), c.want);
    EXPECT_EQ(list.GetPoints().size(), 1u + c.want);
  }
  // Every stored point is checked, not only the last.
  CVXPointList list(10);
  EXPECT_EQ(list.AddPoint(0, 0), 1);
  EXPECT_EQ(list.AddPoint(100, 0), 1);
  // 5 from the first point but 95 from the last.
  EXPECT_EQ(list.AddPoint(5, 0), 0);
}

TEST(PointList, FindNearestTakesTheFirstOfEquallyNearPoints) {
  CVXPointList empty(10);
  // An empty list gives 0,0, which looks like a real point; PickNear gives -1,-1 instead.
  EXPECT_EQ(Text(empty.FindNearest(50, 50)), "0,0");

  CVXPointList list(0);
  ASSERT_EQ(list.AddPoint(10, 0), 1);
  ASSERT_EQ(list.AddPoint(-10, 0), 1);
  ASSERT_EQ(list.AddPoint(0, 30), 1);
  // Both points on the axis are 10 away, and the one added first wins. From (-4, 0) they are 14
  // and 6 away, so order no longer matters.
  EXPECT_EQ(Text(list.FindNearest(0, 0)), "10,0");
  EXPECT_EQ(Text(list.FindNearest(-4, 0)), "-10,0");
  EXPECT_EQ(Text(list.FindNearest(0, 25)), "0,30");

  // Equal integer distances tie even when the squares differ: (3, 1) is
  // sqrt(10), (0, 3) is 3, both count as 3.
  CVXPointList roots(0);
  ASSERT_EQ(roots.AddPoint(3, 1), 1);
  ASSERT_EQ(roots.AddPoint(0, 3), 1);
  EXPECT_EQ(Text(roots.FindNearest(0, 0)), "3,1");
}

TEST(PointList, PickNearDrawsOncePerCall) {
  struct Case {
    const char* name;
    std::vector<TPoint> points;
    const char* want;
  };
  const Case cases[] = {
      {"empty list", {}, "-1,-1"},
      {"single point far away", {{9000, -9000}}, "9000,-9000"},
      {"single point under the place", {{0, 0}}, "0,0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CVXPointList list(0);
    for (const TPoint& p : c.points) ASSERT_EQ(list.AddPoint(p.x, p.y), 1);
    // The twin makes the one draw that a call to PickNear is expected to make. Equal seeds after
    // each call show that even an empty list or a single point, where there is nothing to choose,
    // uses up exactly one draw.
    CLcgRandom random, twin;
    random.Seed(111);
    twin.Seed(111);
    for (int n = 0; n < 5; ++n) {
      EXPECT_EQ(Text(list.PickNear(TPoint{0, 0}, random)), c.want);
      (void)twin.Range(0, 10000);
      EXPECT_EQ(random.GetSeed(), twin.GetSeed());
    }
  }
}

// The picks are pinned: floating point in synchronised code must give these
// exact points in every build type on every machine.
TEST(PointList, PickNearGoldenPicks) {
  // The spacing of 50 lets all eight points in; the closest pair, (60, 40) and (100, 0), is 56
  // apart.
  CVXPointList list(50);
  const TPoint points[] = {{0, 0}, {100, 0}, {0, 100}, {100, 100}, {60, 40}, {400, 400}, {-300, 120}, {250, -80}};
  for (const TPoint& p : points) ASSERT_EQ(list.AddPoint(p.x, p.y), 1);
  const TPoint places[] = {{50, 50}, {0, 0}, {70, 30}, {200, 200}, {-1000, 0}, {90, 95}, {1, 1}, {300, 300}};
  CLcgRandom random;
  random.Seed(111);
  std::string picks;
  // The generator runs on through the rounds, so the order of the places matters too. The same
  // place can give another point: (-1000, 0) yields 0,100, then 60,40, 0,0 and 100,0.
  for (int round = 0; round < 4; ++round) {
    for (const TPoint& p : places) picks += Text(list.PickNear(p, random)) + " ";
  }
  EXPECT_EQ(picks,
            "60,40 0,0 60,40 100,100 0,100 100,100 0,0 400,400 "
            "60,40 0,0 60,40 100,100 60,40 100,100 0,0 400,400 "
            "60,40 0,0 60,40 60,40 0,0 100,100 0,0 60,40 "
            "60,40 0,0 60,40 100,100 100,0 100,100 0,0 100,100 ");
}

TEST(PointList, PersistsCountPointsAndSpacing) {
  CVXPointList list(25);
  ASSERT_EQ(list.AddPoint(1, -2), 1);
  ASSERT_EQ(list.AddPoint(300, 70000), 1);
  Bytes buffer(64);
  CBufFile file(buffer.data(), static_cast<u32>(buffer.size()));
  {
    CVXPersistStreamSave save;
    save.Attach(&file);
    list.Persist(save);
  }
  // 4 bytes of count, 8 for each of two points and 4 of spacing.
  ASSERT_EQ(file.GetPosition(), 24u);
  // Little-endian: the count 2, then 1 and -2, then 300 (0x12C) and 70000 (0x11170), and the
  // spacing 25 last.
  const u8 want[24] = {2, 0, 0, 0, 1, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 0x2C, 1, 0, 0, 0x70, 0x11, 1, 0, 25, 0, 0, 0};
  EXPECT_EQ(std::memcmp(buffer.data(), want, sizeof want), 0);

  // Loading replaces what the list held.
  CVXPointList back(3);
  ASSERT_EQ(back.AddPoint(9, 9), 1);
  CBufFile in(buffer.data(), 24);
  {
    CVXPersistStreamLoad load;
    load.Attach(&in);
    back.Persist(load);
    EXPECT_EQ(load.GetBytesLeft(), 0u);
  }
  ASSERT_EQ(back.GetPoints().size(), 2u);
  EXPECT_EQ(Text(back.GetPoints()[1]), "300,70000");
  // The spacing comes from the stream as well; the 3 given at the making is gone.
  EXPECT_EQ(back.GetMinDistance(), 25);

  // A count beyond the bytes that follow is refused before anything is made.
  buffer[0] = 0xFF;
  buffer[3] = 0x7F;
  CBufFile bad(buffer.data(), 24);
  CVXPersistStreamLoad load;
  load.Attach(&bad);
  CVXPointList victim(0);
  EXPECT_THROW(victim.Persist(load), CVXPersistException);
}

}  // namespace
