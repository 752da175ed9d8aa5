/*
 * Measures how often two pathfinders stop short of targets they could reach, on random grids of
 * four kinds. One generator, seeded once, draws the grids and the route ends in sequence, so a
 * change in the number or order of draws alters everything after it. Each grid becomes the global
 * current map, then the smart pathfinder is built on it, the free cells are labelled by component,
 * and pairs from one component are routed by both pathfinders. Counts and times add up in one row
 * per kind.
 */
#include "tools/zpf/Survey.h"

#include <chrono>
#include <cstdlib>
#include <deque>
#include <memory>

#include "engine/world/CVXMap.h"
#include "engine/world/CVXPath.h"
#include "engine/world/CVXSmartPathfinder.h"
#include "engine/world/CVXTilePathfinder.h"
#include "engine/world/PathDestSet.h"
#include "zovm/base/Random.h"

namespace {

// Cells are 16 map units wide, so the map spans 256 * 16 = 4096 units and cell 3 has its centre at
// 3 * 16 + 8 = 56.
constexpr i32 CELLS = 256;
constexpr u32 MAP_SIZE = CELLS * 16;
// Smallest distance between route ends, in cells, as the sum of the x and y differences.
constexpr i32 MIN_APART = 32;

using TClock = std::chrono::steady_clock;

double MillisecondsSince(TClock::time_point start) {
  return std::chrono::duration<double, std::milli>(TClock::now() - start).count();
}

// Owns one generated grid and publishes it through g_CurrentMap. The constructor doesn't save the
// earlier pointer and the destructor leaves null, so two of these must not overlap in lifetime.
class CSurveyMap {
 public:
  explicit CSurveyMap(CRandom& rng) : map(std::make_unique<CVXMap>(MAP_SIZE)), random(rng) {
    g_CurrentMap = map.get();
  }
  ~CSurveyMap() { g_CurrentMap = nullptr; }
  CSurveyMap(const CSurveyMap&) = delete;
  CSurveyMap& operator=(const CSurveyMap&) = delete;

  // Cells off the map are ignored, which lets the wall builders run past the edge without clipping
  // their lengths.
  void Block(i32 x, i32 y, bool blocked = true) {
    if (x >= 0 && y >= 0 && x < CELLS && y < CELLS) map->SetPassBlocked(x * 16 + 8, y * 16 + 8, blocked);
  }
  bool Blocked(i32 x, i32 y) const { return IsPassCellBlocked(*map, x, y); }

  void Scatter(i32 percent) {
    for (i32 y = 0; y < CELLS; ++y) {
      for (i32 x = 0; x < CELLS; ++x) {
        if (random.Range(0, 99) < percent) Block(x, y);
      }
    }
  }

  // A wall across the whole map with one gap of three cells, and light scatter.
  void WallWithGap() {
    Scatter(5);
    // The column falls in 64..192 and the gap starts in 16..236, so the three open cells always
    // lie inside the map.
    const i32 column = random.Range(CELLS / 4, 3 * CELLS / 4), gap = random.Range(16, CELLS - 20);
    for (i32 y = 0; y < CELLS; ++y) {
      // Passing false in the gap also clears scatter that landed there. Both columns of the wall
      // open on the same rows, otherwise the gap would not lead through.
      Block(column, y, y < gap || y > gap + 2);
      Block(column + 1, y, y < gap || y > gap + 2);
    }
  }

  // Rooms of 3 x 3 cells behind one-cell walls, joined by a random spanning
  // tree of doors (a perfect maze).
  void Maze() {
    for (i32 y = 0; y < CELLS; ++y) {
      for (i32 x = 0; x < CELLS; ++x) {
        if (x % 4 == 0 || y % 4 == 0) Block(x, y);
      }
    }
    // 256 / 4 - 1 = 63 rooms a side, room r covering cells 4r+1 to 4r+3. The strip from cell 253
    // on stays as closed pockets, too small to hold two ends MIN_APART cells apart.
    const i32 rooms = CELLS / 4 - 1;
    std::vector<u8> seen(static_cast<size_t>(rooms) * rooms, 0);
    std::vector<TPoint> stack{{0, 0}};
    seen[0] = 1;
    // Depth-first walk with its own stack: go on to a random unseen neighbour, or step back when
    // none is left. Each room is entered once, so exactly one route joins any two rooms.
    while (!stack.empty()) {
      const TPoint r = stack.back();
      TPoint next[4];
      i32 count = 0;
      for (const TPoint d : {TPoint{1, 0}, TPoint{-1, 0}, TPoint{0, 1}, TPoint{0, -1}}) {
        const TPoint n{r.x + d.x, r.y + d.y};
        if (n.x >= 0 && n.y >= 0 && n.x < rooms && n.y < rooms && !seen[static_cast<size_t>(n.y * rooms + n.x)]) {
          next[count++] = n;
        }
      }
      if (count == 0) {
        stack.pop_back();
        continue;
      }
      const TPoint n = next[random.Range(0, count - 1)];
      seen[static_cast<size_t>(n.y * rooms + n.x)] = 1;
      // The door: the middle cell of the wall between the two rooms.
      const i32 dx = n.x - r.x, dy = n.y - r.y;
      // From room (0, 0) to (1, 0) this opens cell (4, 2), in the wall column x = 4.
      Block(4 * r.x + 2 + 2 * dx, 4 * r.y + 2 + 2 * dy, false);
      stack.push_back(n);
    }
  }

  // Long one-cell diagonal walls, each with one gap of a few cells.
  void DiagonalWalls() {
    Scatter(3);
    for (int w = 0; w < 8; ++w) {
      const i32 x = random.Range(0, CELLS - 1), y = random.Range(0, CELLS - 1);
      const i32 length = random.Range(60, 200), gap = random.Range(10, length - 10);
      const i32 sx = (w & 1) ? 1 : -1;
      for (i32 i = 0; i < length; ++i) {
        // Leaves out four cells, gap to gap + 3. They are skipped, not cleared, so scatter or
        // another wall may still fill them.
        if (i < gap || i > gap + 3) Block(x + sx * i, y + i);
      }
    }
  }

  // The benchmark's kind of field: 15% scattered cells and straight walls.
  void Scattered() {
    Scatter(15);
    for (int w = 0; w < 40; ++w) {
      const i32 x = random.Range(0, CELLS - 1), y = random.Range(0, CELLS - 1), length = random.Range(20, 100);
      for (i32 i = 0; i < length; ++i) {
        if (w & 1) {
          Block(x, y + i);
        } else {
          Block(x + i, y);
        }
      }
    }
  }

  // Side-connected components of the free cells (0: blocked).
  std::vector<u32> Components() const {
    std::vector<u32> label(static_cast<size_t>(CELLS) * CELLS, 0);
    u32 next = 0;
    std::deque<TPoint> queue;
    for (i32 y = 0; y < CELLS; ++y) {
      for (i32 x = 0; x < CELLS; ++x) {
        if (Blocked(x, y) || label[static_cast<size_t>(y * CELLS + x)]) continue;
        // Labels start at 1 and are set when a cell is queued, not when it is taken out, so no
        // cell is queued twice. The neighbour loop depends on Blocked being true off the map, as
        // nothing else bounds the index.
        label[static_cast<size_t>(y * CELLS + x)] = ++next;
        queue.push_back({x, y});
        while (!queue.empty()) {
          const TPoint c = queue.front();
          queue.pop_front();
          for (const TPoint n : {TPoint{c.x + 1, c.y}, TPoint{c.x - 1, c.y}, TPoint{c.x, c.y + 1}, TPoint{c.x, c.y - 1}}) {
            if (Blocked(n.x, n.y) || label[static_cast<size_t>(n.y * CELLS + n.x)]) continue;
            label[static_cast<size_t>(n.y * CELLS + n.x)] = next;
            queue.push_back(n);
          }
        }
      }
    }
    return label;
  }

  std::unique_ptr<CVXMap> map;

 private:
  CRandom& random;
};

bool EndsShort(CVXPathfinder& pf, TPoint from, TPoint to) {
  // The destination set is kept outside the pathfinder, so it is reset and filled before each
  // search.
  PathSearchResetAroundPoint(to.x, to.y, 0, nullptr);
  PathDestAddPoint(to.x, to.y);
  CVXSPath path(200);
  pf.FindPath(from.x, from.y, to.x, to.y, nullptr, path);
  // The last point must equal the target exactly, whatever the status says.
  return path.GetSuccess() != PATH_REACHED || path.GetPoints().empty() || path.GetPoints().back() != to;
}

}  // namespace

std::vector<TSurveyRow> RunRouteSurvey(u32 mapsPerKind, u32 routesPerMap, u32 seed) {
  CLcgRandom random;
  random.Seed(seed);
  std::vector<TSurveyRow> rows;
  for (const char* kind : {"wall+gap", "maze", "diagonal", "scattered"}) {
    TSurveyRow row;
    row.kind = kind;
    for (u32 m = 0; m < mapsPerKind; ++m) {
      CSurveyMap survey(random);
      const std::string name = kind;
      if (name == "wall+gap") {
        survey.WallWithGap();
      } else if (name == "maze") {
        survey.Maze();
      } else if (name == "diagonal") {
        survey.DiagonalWalls();
      } else {
        survey.Scattered();
      }
      // The smart build marks the border first; the pairs are chosen after,
      // on the grid both pathfinders search.
      const TClock::time_point built = TClock::now();
      CVXSmartPathfinder smart(CVXSmartPathfinder::EBuild::NOW);
      row.buildMs += MillisecondsSince(built);
      CVXTilePathfinder tile;
      const std::vector<u32> component = survey.Components();
      ++row.maps;
      // The limit on tries ends the loop on grids with few suitable pairs, so a map may give fewer
      // than routesPerMap routes; row.routes holds the true number.
      for (u32 r = 0, tries = 0; r < routesPerMap && tries < 100000; ++tries) {
        const TPoint a{random.Range(0, CELLS - 1), random.Range(0, CELLS - 1)};
        const TPoint b{random.Range(0, CELLS - 1), random.Range(0, CELLS - 1)};
        const u32 ca = component[static_cast<size_t>(a.y * CELLS + a.x)];
        if (ca == 0 || ca != component[static_cast<size_t>(b.y * CELLS + b.x)]) continue;
        // Cells (10, 10) and (30, 20) are 30 apart and skipped; (10, 10) and (30, 22) are 32 apart
        // and used.
        if (std::abs(a.x - b.x) + std::abs(a.y - b.y) < MIN_APART) continue;
        const TPoint from = CellCentre(a), to = CellCentre(b);
        TClock::time_point start = TClock::now();
        row.tileShort += EndsShort(tile, from, to) ? 1 : 0;
        row.tileMs += MillisecondsSince(start);
        start = TClock::now();
        row.smartShort += EndsShort(smart, from, to) ? 1 : 0;
        row.smartMs += MillisecondsSince(start);
        ++row.routes;
        ++r;
      }
      survey.map->ClearCells();
    }
    rows.push_back(row);
  }
  return rows;
}
