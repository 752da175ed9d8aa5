#include "engine/world/MapCells.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "engine/world/MapCellFlags.h"
#include "tests/engine/world/WorldFixture.h"
#include "zovm/file/CXmlReader.h"
#include "zovm/base/Random.h"
#include "tests/support/SeamScopes.h"

namespace world_test {
namespace {

class MapCellsTest : public WorldTest {};

// The cell of every object and every cell's mask, as they must be. linked:
// whether the model expects the object in a cell (off after RemoveFromMap,
// which keeps the position).
void ExpectCellsExact(CVXMap& m, const std::vector<CVXMapObj*>& objects, const std::map<CVXMapObj*, bool>& linked) {
  std::map<TVXMapCell*, std::set<CVXMapObj*>> want;
  std::map<TVXMapCell*, u32> masks;
  for (CVXMapObj* o : objects) {
    if (!linked.at(o)) {
      ASSERT_EQ(o->Cell, nullptr);
      continue;
    }
    TVXMapCell* cell = &m.GetCell(static_cast<u32>(o->Pos.x) / 256, static_cast<u32>(o->Pos.y) / 256);
    ASSERT_EQ(o->Cell, cell);
    want[cell].insert(o);
    masks[cell] |= o->dwFlags;
  }
  for (u32 cy = 0; cy < m.GetCellRows(); ++cy) {
    for (u32 cx = 0; cx < MAP_CELLS_PER_ROW; ++cx) {
      TVXMapCell& cell = m.GetCell(cx, cy);
      std::set<CVXMapObj*> have;
      size_t index = 0;
      for (CVXMapObj* o = cell.Head; o; o = o->NextInCell, ++index) {
        ASSERT_EQ(o->NextInCell ? o->NextInCell->PrevInCell : cell.Tail, o);
        have.insert(o);
        // The member table holds the list in its order, flags as they are.
        ASSERT_LT(index, cell.Members.size()) << cx << "," << cy;
        ASSERT_EQ(cell.Members[index].object, o) << cx << "," << cy;
        ASSERT_EQ(cell.Members[index].flags, o->dwFlags) << cx << "," << cy;
        ASSERT_EQ(cell.Members[index].pos, o->Pos) << cx << "," << cy;
        ASSERT_EQ(o->CellIndex, index) << cx << "," << cy;
      }
      ASSERT_EQ(cell.Members.size(), index) << cx << "," << cy;
      ASSERT_EQ(have, want[&cell]) << cx << "," << cy;
      ASSERT_EQ(cell.Flags, masks[&cell]) << cx << "," << cy;
      // The map's flag row mirrors the mask exactly.
      ASSERT_EQ(m.GetFlagRow(cy)[cx], masks[&cell]) << cx << "," << cy;
      // The row's summary holds every bit of its cells.
      ASSERT_EQ(m.GetRowFlags(cy) & cell.Flags, cell.Flags) << cx << "," << cy;
    }
  }
}

TEST_F(MapCellsTest, MasksStayExactAsObjectsMoveAppearAndVanish) {
  CVXMap& m = MakeMap(4096);
  CLcgRandom random;
  random.Seed(7);
  std::vector<CVXMapObj*> objects;
  std::map<CVXMapObj*, bool> linked;
  const auto move = [&](CVXMapObj* o, TPoint p) {
    if (p != o->Pos) linked[o] = p.IsInRect(m.GetBounds());
    o->SetPosition(p, true, true);
  };
  for (u32 step = 0; step < 4000; ++step) {
    const i32 action = random.Range(0, 9);
    if (action == 0 || objects.empty()) {
      objects.push_back(NewObject("Unit", 1u << random.Range(0, 31)));
      linked[objects.back()] = false;
      move(objects.back(), {random.Range(0, 4095), random.Range(0, 4095)});
    } else if (action == 1) {
      const u32 i = static_cast<u32>(random.Range(0, static_cast<i32>(objects.size()) - 1));
      linked.erase(objects[i]);
      delete objects[i];
      objects.erase(objects.begin() + i);
    } else {
      CVXMapObj* o = objects[static_cast<u32>(random.Range(0, static_cast<i32>(objects.size()) - 1))];
      switch (random.Range(0, 6)) {
        case 0: move(o, g_NoPoint); break;
        case 1: o->AddFlags(1u << random.Range(0, 31)); break;
        case 2: o->ClearFlags(1u << random.Range(0, 31)); break;
        case 3: o->RemoveFromMap(), linked[o] = false; break;
        case 4: move(o, o->Pos); break;
        case 5:
          // Bits set on the object itself, then a recount (how a lock,
          // a party member or a loaded hidden object change theirs).
          o->dwFlags ^= 1u << random.Range(0, 31);
          if (o->Cell) o->Cell->RecalcFlags();
          break;
        default: move(o, {random.Range(-10, 4105), random.Range(-10, 4105)}); break;
      }
    }
    if (step % 97 == 0) ExpectCellsExact(m, objects, linked);
  }
  ExpectCellsExact(m, objects, linked);
  for (CVXMapObj* o : objects) delete o;
}

// Many objects losing a bit at once, spread over cells in no order: every
// cell ends as exact as one ClearFlags per object leaves it, a cell keeping
// the bit through an object not listed, objects off the map left alone.
TEST_F(MapCellsTest, ClearingABitOfManyObjectsCountsEachCellExactly) {
  CVXMap& m = MakeMap(4096);
  constexpr u32 MARK = 0x40;
  std::vector<CVXMapObj*> objects;
  std::map<CVXMapObj*, bool> linked;
  // Three cells of four objects each, listed cell after cell.
  for (i32 i = 0; i < 12; ++i) {
    CVXMapObj* o = NewObject("Unit", MARK | (1u << (i % 5)));
    o->SetPosition({300 + (i / 4) * 256 + (i % 4) * 20, 300}, true, true);
    objects.push_back(o);
    linked[o] = true;
  }
  CVXMapObj* away = NewObject("Unit", MARK);
  objects.push_back(away);
  linked[away] = false;
  // A bit set on an object itself, its member row not yet told.
  objects[9]->dwFlags |= 0x80;
  // Taken from the cells in turn; the second cell's object 7 keeps it.
  const std::vector<CVXMapObj*> leaving{objects[0], objects[4], objects[8], objects[1], objects[5], objects[9],
                                        objects[2], objects[6], objects[10], objects[3], objects[11], away};
  ClearObjectFlagsOfAll(leaving, MARK);
  for (CVXMapObj* o : leaving) EXPECT_FALSE(o->dwFlags & MARK);
  EXPECT_TRUE(objects[7]->dwFlags & MARK);
  ExpectCellsExact(m, objects, linked);
  EXPECT_FALSE(objects[0]->Cell->Flags & MARK) << "the first cell lost the bit with its last marked object";
  EXPECT_TRUE(objects[4]->Cell->Flags & MARK);
  // Nothing listed, or nothing to clear: the cells stay as they are.
  ClearObjectFlagsOfAll({}, MARK);
  ClearObjectFlagsOfAll(leaving, MARK);
  ExpectCellsExact(m, objects, linked);
  for (CVXMapObj* o : objects) delete o;
}

TEST_F(MapCellsTest, PlacementFollowsCellNumbers) {
  CVXMap& m = MakeMap(8192);
  CVXMapObj* o = NewObject("Tree", 0x400000);
  o->SetPosition({0, 0}, true, true);
  EXPECT_EQ(o->Cell, &m.GetCell(0, 0));
  o->SetPosition({255, 255}, true, true);
  EXPECT_EQ(o->Cell, &m.GetCell(0, 0));
  o->SetPosition({256, 0}, true, true);
  EXPECT_EQ(o->Cell, &m.GetCell(1, 0));
  EXPECT_EQ(m.GetCell(0, 0).Flags, 0u);
  o->SetPosition(g_NoPoint, true, true);
  EXPECT_EQ(o->Cell, nullptr);
  EXPECT_EQ(m.GetCell(1, 0).Flags, 0u);
  o->SetPosition({8191, 8191}, true, true);
  EXPECT_EQ(o->Cell, &m.GetCell(31, 31));
  delete o;
  EXPECT_EQ(m.GetCell(31, 31).Head, nullptr);
}

TEST_F(MapCellsTest, PositionHashMixesOnlyRealMovesOfHashedClasses) {
  MakeMap(4096);
  CVXMapObj* unit = NewObject("Unit");
  CVXMapObj* tree = NewObject("Tree");
  unit->SetPosition({10, 20}, true, true);
  const u32 afterMove = g_PosSyncHash;
  u32 want = 0;
  want = std::rotl(want, 1) ^ 10u;
  want = std::rotl(want, 1) ^ 20u;
  want = std::rotl(want, 1) ^ unit->handle;
  EXPECT_EQ(afterMove, want);
  unit->SetPosition({10, 20}, true, true);
  EXPECT_EQ(g_PosSyncHash, afterMove);
  tree->SetPosition({30, 40}, true, true);
  tree->SetPosition({31, 40}, true, true);
  EXPECT_EQ(g_PosSyncHash, afterMove);
  unit->SetPosition({11, 20}, true, true);
  EXPECT_NE(g_PosSyncHash, afterMove);
  delete unit;
  delete tree;
}

TEST_F(MapCellsTest, ScansHonourMasksAreasAndSeeFlags) {
  CVXMap& m = MakeMap(4096);
  struct TTwoSidedPlayers final : IVXWorldPlayers {
    u32 SeeFlags(i32 player) override { return player == 0 ? 0x0004 : 0x0003; }
  };
  const TServiceScope<IVXWorldPlayers, TTwoSidedPlayers> players(g_WorldPlayers);
  CVXMapObj* a = NewObject("Unit", MAPOBJ_UNIT);
  a->SetPosition({256, 0}, true, true);
  CVXMapObj* hidden = NewObject("Unit", MAPOBJ_UNIT | MAPOBJ_RESTRICTED | 0x0004);
  hidden->SetPosition({300, 10}, true, true);
  CVXMapObj* house = NewObject("House", MAPOBJ_BUILDING);
  house->SetPosition({1000, 1000}, true, true);
  TMapObjList out;
  m.FindObjectsInRect(out, {256, 0, 256, 0}, ~0u, nullptr, nullptr, -1);
  EXPECT_EQ(out, TMapObjList{a});
  m.FindObjectsInRect(out, {0, 0, 255, 255}, ~0u, nullptr, nullptr, -1);
  EXPECT_TRUE(out.empty());
  m.FindObjectsInRect(out, {-5000, -5000, -1, -1}, ~0u, nullptr, nullptr, -1);
  EXPECT_TRUE(out.empty());
  m.FindObjectsInRect(out, m.GetBounds(), MAPOBJ_UNIT, nullptr, nullptr, 0);
  EXPECT_EQ(out, (TMapObjList{a, hidden}));
  m.FindObjectsInRect(out, m.GetBounds(), MAPOBJ_UNIT, nullptr, nullptr, 1);
  EXPECT_EQ(out, TMapObjList{a});
  m.FindObjectsInRect(out, m.GetBounds(), MAPOBJ_BUILDING, nullptr, nullptr, -1);
  EXPECT_EQ(out, TMapObjList{house});
  m.FindObjectsInCircle(out, {1000, 1100}, 100, ~0u, nullptr, nullptr, -1);
  EXPECT_EQ(out, TMapObjList{house});
  m.FindObjectsInCircle(out, {1000, 1101}, 100, ~0u, nullptr, nullptr, -1);
  EXPECT_TRUE(out.empty());
  m.FindObjectsInCircle(out, {300, 0}, 100, ~0u, [](CVXMapObj* o, void* arg) { return o != arg ? 1 : 0; }, a, -1);
  EXPECT_EQ(out, TMapObjList{hidden});
  EXPECT_EQ(m.FindBestObjectInCircle({300, 0}, 100, ~0u, nullptr, nullptr, -1), a);
  EXPECT_EQ(m.FindBestObjectInCircle({300, 0}, 100, ~0u,
                                       [](CVXMapObj* c, CVXMapObj* best, void*) { return c->Pos.x > best->Pos.x ? 1 : 0; },
                                       nullptr, -1),
            hidden);
  delete a;
  delete hidden;
  delete house;
}

TEST_F(MapCellsTest, CircleScanEqualsBruteForce) {
  CVXMap& m = MakeMap(8192);
  CLcgRandom random;
  random.Seed(3);
  std::vector<CVXMapObj*> objects;
  for (u32 i = 0; i < 2000; ++i) {
    objects.push_back(NewObject("Unit", 1u << random.Range(20, 24)));
    objects.back()->SetPosition({random.Range(0, 8191), random.Range(0, 8191)}, true, true);
  }
  for (u32 q = 0; q < 200; ++q) {
    const TPoint c{random.Range(-500, 8700), random.Range(-500, 8700)};
    const i32 r = random.Range(0, 1500);
    const u32 mask = 1u << random.Range(20, 24);
    TMapObjList out;
    m.FindObjectsInCircle(out, c, r, mask, nullptr, nullptr, -1);
    std::set<CVXMapObj*> want;
    for (CVXMapObj* o : objects) {
      const i64 dx = o->Pos.x - c.x, dy = o->Pos.y - c.y;
      if ((o->dwFlags & mask) && dx * dx + dy * dy <= i64{r} * r) want.insert(o);
    }
    EXPECT_EQ(std::set<CVXMapObj*>(out.begin(), out.end()), want);
    EXPECT_EQ(out.size(), want.size());
  }
  for (CVXMapObj* o : objects) delete o;
}

// The member walk against the object scan it stands in for, on objects
// crowded onto cell edges and map edges, while they move, change owners and
// vanish: the same objects in the same order for every rect and mask.
TEST_F(MapCellsTest, MemberWalkVisitsWhatTheAreaScanVisits) {
  CVXMap& m = MakeMap(4096);
  CLcgRandom random;
  random.Seed(11);
  // Coordinates on and beside cell edges and the map's edges.
  const auto edgeCoordinate = [&random] {
    const i32 cell = random.Range(0, 16) * MAP_CELL_SIZE;
    return std::clamp(cell + random.Range(-1, 0), 0, 4095);
  };
  const auto edgePoint = [&] {
    return random.Range(0, 3) == 0 ? TPoint{random.Range(0, 4095), random.Range(0, 4095)}
                                   : TPoint{edgeCoordinate(), edgeCoordinate()};
  };
  std::vector<CVXMapObj*> objects;
  for (u32 i = 0; i < 600; ++i) {
    objects.push_back(NewObject("Unit", (1u << random.Range(0, 3)) | (random.Range(0, 1) ? MAPOBJ_UNIT : 0)));
    objects.back()->SetPosition(edgePoint(), true, true);
  }
  const u32 masks[] = {1u, 2u, 4u, 8u, 3u, MAPOBJ_UNIT, 1u | MAPOBJ_UNIT, 0u, ~0u};
  for (u32 round = 0; round < 40; ++round) {
    for (u32 n = 0; n < 60; ++n) {
      CVXMapObj* o = objects[static_cast<u32>(random.Range(0, static_cast<i32>(objects.size()) - 1))];
      switch (random.Range(0, 4)) {
        case 0: o->AddFlags(1u << random.Range(0, 3)); break;
        case 1: o->ClearFlags(1u << random.Range(0, 3)); break;
        case 2: o->RemoveFromMap(); break;
        default: o->SetPosition(edgePoint(), true, true); break;
      }
    }
    for (u32 q = 0; q < 25; ++q) {
      const i32 x0 = random.Range(0, 1) ? edgeCoordinate() : random.Range(-300, 4400);
      const i32 y0 = random.Range(0, 1) ? edgeCoordinate() : random.Range(-300, 4400);
      const TRect rect = q == 0 ? m.GetBounds()
                                : TRect{x0, y0, x0 + random.Range(0, 1) * 255 + random.Range(0, 2000),
                                        y0 + random.Range(0, 1) * 255 + random.Range(0, 2000)};
      for (const u32 mask : masks) {
        std::vector<CVXMapObj*> scanned, walked;
        m.VisitObjectsInArea(TRectArea(rect), mask, [&scanned](CVXMapObj* o) {
          scanned.push_back(o);
          return true;
        });
        m.VisitMembersInRect(rect, mask, [&walked](CVXMapObj* o) {
          walked.push_back(o);
          return true;
        });
        ASSERT_EQ(walked, scanned) << "round " << round << " mask " << mask << " rect " << rect.left << ","
                                   << rect.top << "," << rect.right << "," << rect.bottom;
      }
    }
  }
  // A visit answering false ends the walk at once.
  u32 visits = 0;
  m.VisitMembersInRect(m.GetBounds(), ~0u, [&visits](CVXMapObj*) { return ++visits < 3; });
  EXPECT_EQ(visits, 3u);
  for (CVXMapObj* o : objects) delete o;
}

TRect AreaBounds(const TCircleArea& area) { return area.GetBounds(); }
TRect AreaBounds(const TRectArea& area) { return area.GetRect(); }

// What a collecting scan must answer: every object of the area (within its
// bounds: a circle of negative radius holds nothing) whose flags meet the
// mask, cell rows top to bottom, cells left to right, each cell's list from
// its head.
template <class TArea>
std::vector<CVXMapObj*> PlainAreaWalk(CVXMap& m, const TArea& area, u32 mask) {
  std::vector<CVXMapObj*> found;
  const TRect bounds = AreaBounds(area);
  for (u32 cy = 0; cy < m.GetCellRows(); ++cy) {
    for (u32 cx = 0; cx < MAP_CELLS_PER_ROW; ++cx) {
      for (CVXMapObj* o = m.GetCell(cx, cy).Head; o; o = o->NextInCell) {
        if ((o->dwFlags & mask) && o->Pos.IsInRect(bounds) && area.ContainsPoint(o->Pos)) found.push_back(o);
      }
    }
  }
  return found;
}

// The collecting scans against the plain walk over one map's objects, for
// circles and rects at the map's corners and cell edges, of radius 0, 1 and
// beyond any map, and masks of one bit, several and none.
void ExpectCollectingScansAnswerThePlainWalk(CVXMap& m, const std::string& where) {
  struct TCircleCase {
    TPoint centre;
    i32 radius;
  };
  const TCircleCase circles[] = {
      {{1024, 1024}, 256},       // objects exactly on the circle
      {{1024, 1024}, 0},         // only those on the centre
      {{1023, 1024}, 1},         // a cell edge through the centre
      {{0, 0}, 700},             // the map's corner
      {{4095, 4095}, 300},       // the opposite corner
      {{-200, 2048}, 230},       // centre off the map, the circle reaching in
      {{-300, -300}, 100},       // wholly off the map
      {{2048, 2048}, 0x7FFFFFFF},  // beyond any map
      {{2048, 2048}, -5},        // nothing
      {{1536, 512}, 1536},       // cells wholly inside and cut
  };
  const TRect rects[] = {
      {512, 512, 512, 512},   {511, 511, 512, 512},     {0, 0, 4095, 4095},      {-100, -100, 255, 255},
      {256, 0, 767, 4200},    {4000, 4000, 9000, 9000}, {600, 600, 500, 700},    {-9000, -9000, -1, -1},
      {1, 1, 1022, 1022},
  };
  const u32 masks[] = {~0u, 1u, 2u | 4u, MAPOBJ_UNIT, MAPOBJ_BUILDING | 8u, 0u};
  for (const TCircleCase& c : circles) {
    const TCircleArea area(c.centre.x, c.centre.y, c.radius);
    for (const u32 mask : masks) {
      const std::vector<CVXMapObj*> want = PlainAreaWalk(m, area, mask);
      TMapObjList out;
      m.FindObjectsInCircle(out, c.centre, c.radius, mask, nullptr, nullptr, -1);
      ASSERT_EQ(std::vector<CVXMapObj*>(out.begin(), out.end()), want)
          << where << " circle " << c.centre.x << "," << c.centre.y << " r " << c.radius << " mask "
          << mask;
      // The filter sees the same candidates in the same order.
      std::vector<CVXMapObj*> offered;
      m.FindObjectsInCircle(
          out, c.centre, c.radius, mask,
          [](CVXMapObj* o, void* argument) {
            static_cast<std::vector<CVXMapObj*>*>(argument)->push_back(o);
            return 0;
          },
          &offered, -1);
      ASSERT_EQ(offered, want);
      ASSERT_TRUE(out.empty());
      EXPECT_EQ(m.FindBestObjectInCircle(c.centre, c.radius, mask, nullptr, nullptr, -1),
                want.empty() ? nullptr : want.front());
    }
  }
  for (const TRect& rect : rects) {
    const TRectArea area(rect);
    for (const u32 mask : masks) {
      TMapObjList out;
      m.FindObjectsInRect(out, rect, mask, nullptr, nullptr, -1);
      ASSERT_EQ(std::vector<CVXMapObj*>(out.begin(), out.end()), PlainAreaWalk(m, area, mask))
          << where << " rect " << rect.left << "," << rect.top << "," << rect.right << ","
          << rect.bottom << " mask " << mask;
    }
  }
}

// The collecting scans read the cells' member tables; they must find what
// the plain walk finds, in its order, for circles and rects at the map's
// corners and cell edges, of radius 0, 1 and beyond any map, objects lying
// on the boundaries, while flags are lost (member flags then hold more than
// the objects) and objects move between and within cells.
TEST_F(MapCellsTest, CollectingScansAnswerWhatAPlainWalkFinds) {
  CVXMap& m = MakeMap(4096);
  CLcgRandom random;
  random.Seed(5);
  std::vector<CVXMapObj*> objects;
  // Stacks of objects on the corners of cells and one unit beside them.
  for (i32 y = 0; y <= 4096; y += 512) {
    for (i32 x = 0; x <= 4096; x += 512) {
      for (const TPoint d : {TPoint{0, 0}, TPoint{-1, 0}, TPoint{0, -1}, TPoint{-1, -1}, TPoint{256, 0}, TPoint{0, 1}}) {
        const TPoint p{std::clamp(x + d.x, 0, 4095), std::clamp(y + d.y, 0, 4095)};
        objects.push_back(NewObject("Unit", (1u << random.Range(0, 3)) | (random.Range(0, 1) ? MAPOBJ_UNIT : 0)));
        objects.back()->SetPosition(p, true, true);
      }
    }
  }
  for (u32 i = 0; i < 300; ++i) {
    objects.push_back(NewObject("Unit", (1u << random.Range(0, 3)) | (random.Range(0, 1) ? MAPOBJ_BUILDING : 0)));
    objects.back()->SetPosition({random.Range(0, 4095), random.Range(0, 4095)}, true, true);
  }
  for (u32 round = 0; round < 12; ++round) {
    ExpectCollectingScansAnswerThePlainWalk(m, "round " + std::to_string(round));
    if (HasFatalFailure()) break;
    for (u32 n = 0; n < 80; ++n) {
      CVXMapObj* o = objects[static_cast<u32>(random.Range(0, static_cast<i32>(objects.size()) - 1))];
      switch (random.Range(0, 4)) {
        // A bit cleared behind the cell's back: its member keeps it.
        case 0: o->dwFlags &= ~(1u << random.Range(0, 3)); break;
        case 1: o->AddFlags(1u << random.Range(0, 3)); break;
        case 2: o->SetPosition(o->Pos.Add({random.Range(-3, 3), random.Range(-3, 3)}), true, true); break;
        case 3: o->RemoveFromMap(); break;
        default: o->SetPosition({random.Range(0, 4095), random.Range(0, 4095)}, true, true); break;
      }
    }
  }
  for (CVXMapObj* o : objects) delete o;
}

// Every write of a position keeps the member tables in step: objects moved
// by each path (steps within a cell and across cells, jumps, off the map
// and back, off their cell with the position alone written, placement from
// the map objects file, the place of another object copied) and then a
// save loaded are found by the collecting scans as the plain walk finds
// them, each member holding its object's position and row.
TEST_F(MapCellsTest, MemberPositionsFollowEveryWriteOfAPosition) {
  CVXMap* m = &MakeMap(4096);
  CLcgRandom random;
  random.Seed(9);
  const auto anyPoint = [&random] { return TPoint{random.Range(0, 4095), random.Range(0, 4095)}; };
  std::vector<CVXMapObj*> objects;
  for (u32 i = 0; i < 400; ++i) {
    objects.push_back(NewObject("Unit", (1u << random.Range(0, 3)) | (random.Range(0, 1) ? MAPOBJ_UNIT : 0)));
    objects.back()->SetPosition(anyPoint(), true, true);
  }
  // A point of the map near p (p itself off the map: anywhere).
  const auto near = [&](TPoint p, i32 reach) {
    if (!p.IsInRect(m->GetBounds())) return anyPoint();
    return TPoint{std::clamp(p.x + random.Range(-reach, reach), 0, 4095),
                  std::clamp(p.y + random.Range(-reach, reach), 0, 4095)};
  };
  const auto placeFromFile = [&](CVXMapObj& o, TPoint p) {
    std::string x = "x", y = "y", xv = std::to_string(p.x), yv = std::to_string(p.y);
    TXmlAttribute attributes[] = {{x.data(), xv.data()}, {y.data(), yv.data()}};
    TXmlElement element;
    element.attributeCount = 2;
    element.attributes = attributes;
    EXPECT_EQ(o.ReadXml(element), nullptr);
  };
  struct TMovePath {
    const char* name;
    std::function<void(CVXMapObj&)> move;
  };
  const TMovePath paths[] = {
      {"a step inside the cell",
       [&](CVXMapObj& o) {
         const TPoint p = near(o.Pos, 0);
         o.SetPosition({(p.x & ~255) + random.Range(0, 255), (p.y & ~255) + random.Range(0, 255)}, true, true);
       }},
      {"a step across cells", [&](CVXMapObj& o) { o.SetPosition(near(o.Pos, 300), true, true); }},
      {"a jump", [&](CVXMapObj& o) { o.SetPosition(anyPoint(), false, false); }},
      {"off the map and back",
       [&](CVXMapObj& o) {
         o.SetPosition(g_NoPoint, true, true);
         o.SetPosition(anyPoint(), true, true);
       }},
      {"off its cell, the position alone, placed again",
       [&](CVXMapObj& o) {
         o.RemoveFromMap();
         o.StorePos(anyPoint());
         o.SetPosition(near(o.Pos, 50), true, true);
       }},
      {"placed from the map objects file", [&](CVXMapObj& o) { placeFromFile(o, near(o.Pos, 400)); }},
      {"the place of another",
       [&](CVXMapObj& o) {
         objects[static_cast<u32>(random.Range(0, static_cast<i32>(objects.size()) - 1))]->CopyStateTo(o);
       }},
  };
  const auto linkedObjects = [](CVXMap& scanned, std::vector<CVXMapObj*>& all, std::map<CVXMapObj*, bool>& linked) {
    all.clear();
    linked.clear();
    for (u32 cy = 0; cy < scanned.GetCellRows(); ++cy) {
      for (u32 cx = 0; cx < MAP_CELLS_PER_ROW; ++cx) {
        for (CVXMapObj* o = scanned.GetCell(cx, cy).Head; o; o = o->NextInCell) all.push_back(o), linked[o] = true;
      }
    }
  };
  std::vector<CVXMapObj*> all;
  std::map<CVXMapObj*, bool> linked;
  for (const TMovePath& path : paths) {
    for (u32 n = 0; n < 150; ++n) path.move(*objects[static_cast<u32>(random.Range(0, 399))]);
    linkedObjects(*m, all, linked);
    ExpectCellsExact(*m, all, linked);
    ExpectCollectingScansAnswerThePlainWalk(*m, path.name);
    if (HasFatalFailure()) return;
  }
  // Objects on no cell are no map's: they go before the save.
  for (CVXMapObj* o : objects) {
    if (!o->Cell) delete o;
  }
  const Bytes saved = Save([&](CVXPersistStream& s) {
    HandleTablePersist(s);
    m->Persist(s);
  });
  DestroyMap();
  HandleTableReset();
  ASSERT_EQ(Load(saved,
                 [&](CVXPersistStream& s) {
                   HandleTablePersist(s);
                   m = &MakeMap(4096);
                   m->Persist(s);
                 }),
            nullptr);
  linkedObjects(*m, all, linked);
  EXPECT_GT(all.size(), 300u);
  ExpectCellsExact(*m, all, linked);
  ExpectCollectingScansAnswerThePlainWalk(*m, "loaded");
}

TEST(MapAreas, CircleClassifiesRects) {
  const TCircleArea circle(100, 100, 50);
  EXPECT_EQ(circle.ClassifyRect({0, 0, 300, 300}), AREA_OVERLAPS);
  EXPECT_EQ(circle.ClassifyRect({90, 90, 110, 110}), AREA_INSIDE);
  EXPECT_EQ(circle.ClassifyRect({151, 0, 300, 300}), AREA_OUTSIDE);
  EXPECT_EQ(circle.ClassifyRect({140, 140, 200, 200}), AREA_OUTSIDE);
  EXPECT_EQ(circle.ClassifyRect({130, 130, 200, 200}), AREA_OVERLAPS);
  EXPECT_EQ(circle.ClassifyPoint({150, 100}), AREA_INSIDE);
  EXPECT_EQ(circle.ClassifyPoint({150, 101}), AREA_OUTSIDE);
  const TRectArea area({0, 0, 100, 100});
  EXPECT_EQ(area.ClassifyRect({0, 0, 100, 100}), AREA_INSIDE);
  EXPECT_EQ(area.ClassifyRect({50, 50, 150, 150}), AREA_OVERLAPS);
  EXPECT_EQ(area.ClassifyRect({101, 0, 150, 150}), AREA_OUTSIDE);
}

}  // namespace
}  // namespace world_test
