/*
 * Checks the map's area scan against a plain filter, and checks which classes a class text
 * selects. One helper records the objects VisitObjectsInArea hands to its callback; the other
 * tests every placed object and sorts the hits into scan order, so comparing the two lists catches
 * missing objects, repeats and wrong order at once. Random areas go through both helpers, while
 * edges and extreme coordinates are compared with short lists written by hand. The scans read
 * g_CurrentMap, so the fixture's map must exist first.
 */
#include <algorithm>
#include <climits>
#include <random>
#include <tuple>

#include "tests/game/queries/QueryKindsFixture.h"

namespace qkinds_test {
namespace {

// What a scan must visit: the objects inside the area whose flags meet the
// mask, in cell rows top to bottom, cells left to right, placing order.
template <class TArea>
std::vector<CVXMapObj*> QKindsBruteForce(const std::vector<CVXMapObj*>& placed, const TArea& area, u32 mask) {
  std::vector<CVXMapObj*> wanted;
  for (CVXMapObj* object : placed) {
    if ((object->dwFlags & mask) && area.ContainsPoint(object->GetPos())) wanted.push_back(object);
  }
  // The sort must be stable: objects in the same cell compare equal and have to keep their placing
  // order. The row is compared before the column.
  std::stable_sort(wanted.begin(), wanted.end(), [](CVXMapObj* a, CVXMapObj* b) {
    return std::make_tuple(a->GetPos().y >> MAP_CELL_SHIFT, a->GetPos().x >> MAP_CELL_SHIFT) <
           std::make_tuple(b->GetPos().y >> MAP_CELL_SHIFT, b->GetPos().x >> MAP_CELL_SHIFT);
  });
  return wanted;
}

template <class TArea>
std::vector<CVXMapObj*> QKindsVisited(const TArea& area, u32 mask, size_t stopAfter = SIZE_MAX) {
  // The callback returns true to go on. With stopAfter 5 the fifth object makes 5 < 5 false, so
  // five are recorded; the check follows the push, so even 0 would record one.
  std::vector<CVXMapObj*> visited;
  g_CurrentMap->VisitObjectsInArea(area, mask, [&](CVXMapObj* object) {
    visited.push_back(object);
    return visited.size() < stopAfter;
  });
  return visited;
}

class QKindsScanTest : public QKindsTest {};

TEST_F(QKindsScanTest, RandomAreasVisitWhatABruteForceFilterFinds) {
  // The fixed seed makes the same build draw the same objects and areas on each run, so a failure
  // can be repeated.
  std::mt19937 random(4512);
  const i32 size = static_cast<i32>(g_CurrentMap->GetWidth());
  std::uniform_int_distribution<i32> onMap(0, size - 1);
  std::vector<CVXMapObj*> placed;
  const u32 flagWords[] = {0, 1, 2, 4, 0x8000, 0x400001, 0x200002, 0x10000};
  for (int n = 0; n < 600; ++n) {
    // Some on the map's edges and on cell edges.
    i32 x = onMap(random), y = onMap(random);
    if (n % 7 == 0) x = (x / MAP_CELL_SIZE) * MAP_CELL_SIZE;
    // Of every eleventh object, those with odd n go to the top edge and those with even n to the
    // bottom: 11 gets y = 0, 22 gets size - 1.
    if (n % 11 == 0) y = n % 2 ? 0 : size - 1;
    placed.push_back(Place("Unit", x, y, flagWords[n % std::size(flagWords)]));
  }
  // Areas may start or end up to 3000 outside the map, so the scan has to clip its cell range and
  // cope with areas that miss the map.
  std::uniform_int_distribution<i32> around(-3000, size + 3000);
  std::uniform_int_distribution<i32> radius(0, 5000);
  const u32 masks[] = {~0u, 1, 2 | 4, 0x8000, 0x400000, 0x10000};
  for (int n = 0; n < 300; ++n) {
    const u32 mask = masks[n % std::size(masks)];
    i32 l = around(random), t = around(random), r = around(random), b = around(random);
    if (n % 3) std::tie(l, r) = std::minmax(l, r), std::tie(t, b) = std::minmax(t, b);
    const TRectArea rect(TRect{l, t, r, b});
    ASSERT_EQ(QKindsVisited(rect, mask), QKindsBruteForce(placed, rect, mask)) << l << " " << t << " " << r << " " << b;
    const TCircleArea circle(around(random), around(random), radius(random));
    ASSERT_EQ(QKindsVisited(circle, mask), QKindsBruteForce(placed, circle, mask))
        << circle.x << " " << circle.y << " " << circle.radius;
  }
  // A visit that stops ends the scan at once.
  const TRectArea all(g_CurrentMap->GetBounds());
  // A flag word of 0 meets no mask, so the 75 objects that carry it are left out and 525 of the
  // 600 remain, well over the five needed below.
  const std::vector<CVXMapObj*> everything = QKindsBruteForce(placed, all, ~0u);
  EXPECT_EQ(QKindsVisited(all, ~0u, 5), std::vector<CVXMapObj*>(everything.begin(), everything.begin() + 5));
}

TEST_F(QKindsScanTest, EdgesRadiiAndBoundaryAreas) {
  CVXMapObj* onCorner = Place("Unit", 1000, 2000, 1);
  CVXMapObj* onRadius = Place("Unit", 1300, 2400, 1);  // 300, 400 from (1000, 2000): 500 away
  // One unit from the corner object and inside several areas below, yet in none of their expected
  // lists.
  CVXMapObj* flagless = Place("Unit", 1000, 2001, 0);
  const std::vector<CVXMapObj*> none;
  const std::vector<CVXMapObj*> corner{onCorner};
  const std::vector<CVXMapObj*> both{onCorner, onRadius};
  EXPECT_EQ(QKindsVisited(TRectArea(TRect{1000, 2000, 1300, 2400}), ~0u), both);
  // The edges belong to the rectangle: both objects sit on corners of the one above, and moving
  // the left edge by one unit loses the object at x = 1000.
  EXPECT_EQ(QKindsVisited(TRectArea(TRect{1001, 2000, 1300, 2400}), ~0u), std::vector<CVXMapObj*>{onRadius});
  EXPECT_EQ(QKindsVisited(TCircleArea(1000, 2000, 500), ~0u), both);
  // 300² + 400² is 250000, exactly 500², so a radius of 500 includes the edge; 499² is 249001 and
  // falls short.
  EXPECT_EQ(QKindsVisited(TCircleArea(1000, 2000, 499), ~0u), corner);
  // A flag word of 0 is never visited, whatever the mask.
  EXPECT_EQ(QKindsVisited(TRectArea(TRect{1000, 2001, 1000, 2001}), ~0u), none);
  (void)flagless;
  // Wholly outside the map, negative radius, empty rectangle.
  EXPECT_EQ(QKindsVisited(TRectArea(TRect{-500, -500, -1, -1}), ~0u), none);
  EXPECT_EQ(QKindsVisited(TRectArea(TRect{9000, 0, 20000, 8000}), ~0u), none);
  EXPECT_EQ(QKindsVisited(TCircleArea(1000, 2000, -1), ~0u), none);
  EXPECT_EQ(QKindsVisited(TRectArea(TRect{1300, 2400, 1000, 2000}), ~0u), none);
  // Radii whose squares pass 2^31 and 2^63's neighbourhood, centres far off the map.
  EXPECT_EQ(QKindsVisited(TCircleArea(0, 0, 50000), ~0u), both);
  // Both coordinate differences are near 2^31, so the squared distance is near 2^63, about twice
  // the squared radius. Sums or products cut to 32 bits could wrap and report a hit.
  EXPECT_EQ(QKindsVisited(TCircleArea(INT_MAX, INT_MIN, INT_MAX), ~0u), none);
  EXPECT_EQ(QKindsVisited(TCircleArea(INT_MIN, INT_MIN, INT_MAX), ~0u), none);
  EXPECT_EQ(QKindsVisited(TCircleArea(0, 0, INT_MAX), ~0u), both);
  EXPECT_EQ(QKindsVisited(TRectArea(TRect{INT_MIN, INT_MIN, INT_MAX, INT_MAX}), 1), both);
  // The older circle search shares the bounds.
  TMapObjList found;
  // Centre plus radius is beyond the 32-bit range here, so the bounds must be worked out without
  // wrapping back onto the map.
  g_CurrentMap->FindObjectsInCircle(found, {INT_MAX, INT_MAX}, INT_MAX, ~0u, nullptr, nullptr, -1);
  EXPECT_EQ(found.size(), 0u);
}

TEST_F(QKindsScanTest, ClassTextsPickClassesAndTheirHeirs) {
  struct Case {
    const char* text;
    std::vector<const char*> matching;
    std::vector<const char*> missing;
  };
  // Matching runs from a named class down to its heirs: "Unit" takes Soldier, but "Soldier" takes
  // neither Unit nor Archer. Unknown names and empty pieces between commas add nothing and do not
  // spoil the other names.
  const Case cases[] = {
      {"Unit", {"Unit", "Soldier", "Archer"}, {"House", "Tree"}},
      {"Soldier,House", {"Soldier", "House"}, {"Unit", "Archer", "Tree"}},
      {"Soldier, House", {"Soldier"}, {"House", "Unit"}},  // " House" names no class
      {"Nothing,Tree", {"Tree"}, {"Unit"}},
      {"", {}, {"Unit", "Tree", "House"}},
      {",,", {}, {"Unit"}},
      {"unit", {}, {"Unit"}},  // names are case-sensitive
      {"Archer,,Tree,", {"Archer", "Tree"}, {"Soldier"}},
  };
  for (const Case& c : cases) {
    const TVXClassList list = BuildClassList(c.text);
    for (const char* name : c.matching) EXPECT_TRUE(ClassListMatches(list, classes->FindClass(name))) << c.text << name;
    for (const char* name : c.missing) EXPECT_FALSE(ClassListMatches(list, classes->FindClass(name))) << c.text << name;
  }
  EXPECT_FALSE(ClassListMatches(BuildClassList("Unit"), nullptr));
  // The length of 5 keeps the zero byte in the string, so the name differs from "Unit" and the
  // list comes out empty. Reading it as a C string would stop at the zero and find the class.
  EXPECT_TRUE(BuildClassList(std::string("Unit\0", 5)).empty());
}

}  // namespace
}  // namespace qkinds_test
