// zpf MAPFOLDER X1 Y1 X2 Y2 [--smart|--tile]: loads a map folder (its pass
// grid and objects), finds a path from (X1, Y1) to (X2, Y2) (numbers, a
// leading minus included, are coordinates, never options) with the named
// pathfinder (the tile pathfinder by default), and prints each point as
// "x y" on a line, then "length N" and, for the tile pathfinder, "nodes N"
// (nodes the search expanded).
// zpf MAPFOLDER --stats: builds the smart pathfinder and prints its deviation
// lines against the tile pathfinder on the statistics' sample pairs.
// zpf --survey [MAPS]: generates MAPS maps (10 by default) of each kind and
// prints, per kind, how many ordered routes to reachable targets each
// pathfinder leaves short, with the search and build times.
// Exit status 0 when the target was reached, 1 when the map cannot be read,
// 2 when no path reaches the target (the partial path is still printed, with
// the search status on stderr) or the command line is wrong.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/GameTimers.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXPath.h"
#include "engine/world/CVXSmartPathfinder.h"
#include "engine/world/CVXTilePathfinder.h"
#include "engine/world/MapFiles.h"
#include "engine/world/PathDestSet.h"
#include "engine/world/PathStatistics.h"
#include "tools/common/MapToolSession.h"
#include "tools/common/ToolUsage.h"
#include "tools/zpf/Survey.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CWinFileService.h"

namespace {

constexpr char USAGE[] =
    "usage: zpf MAPFOLDER X1 Y1 X2 Y2 [--smart|--tile]\n       zpf MAPFOLDER --stats\n       zpf --survey [MAPS]\n";

bool ParseInt(const char* text, i32& out) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (!*text || *end || value < -2147483647L - 1 || value > 2147483647L) return false;
  out = static_cast<i32>(value);
  return true;
}


}  // namespace

int main(int argc, char** argv) {
  // A number is a coordinate even with a sign: only the other arguments are
  // looked at as options.
  std::vector<const char*> words;
  for (int i = 0; i < argc; ++i) {
    i32 number = 0;
    if (i == 0 || !ParseInt(argv[i], number)) words.push_back(argv[i]);
  }
  const int check = ToolCheckArguments(static_cast<int>(words.size()), words.data(), USAGE,
                                       {"--smart", "--tile", "--stats", "--survey"}, EOptionScan::ALL_ARGUMENTS);
  if (check != TOOL_GO_ON) return check;
  const char* operands[5] = {};
  int count = 0;
  bool smart = false;
  bool stats = false;
  bool survey = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--survey") == 0) {
      survey = true;
    } else if (std::strcmp(argv[i], "--stats") == 0) {
      stats = true;
    } else if (std::strcmp(argv[i], "--smart") == 0) {
      smart = true;
    } else if (std::strcmp(argv[i], "--tile") == 0) {
      smart = false;
    } else if (count < 5) {
      operands[count++] = argv[i];
    } else {
      return ToolUsageError(USAGE);
    }
  }
  if (survey) {
    i32 maps = 10;
    if (count > 1 || stats || (count == 1 && (!ParseInt(operands[0], maps) || maps < 1))) return ToolUsageError(USAGE);
    CMapToolSession session;
    const std::vector<TSurveyRow> rows = RunRouteSurvey(static_cast<u32>(maps), 25, 20261213);
    std::printf("%-10s %5s %6s %10s %11s %9s %10s %9s\n", "kind", "maps", "routes", "tile_short", "smart_short",
                "tile_ms", "smart_ms", "build_ms");
    for (const TSurveyRow& r : rows) {
      std::printf("%-10s %5u %6u %10u %11u %9.1f %10.1f %9.1f\n", r.kind.c_str(), r.maps, r.routes, r.tileShort,
                  r.smartShort, r.tileMs, r.smartMs, r.buildMs);
    }
    return 0;
  }
  i32 c[4] = {};
  if (count != (stats ? 1 : 5)) return ToolUsageError(USAGE);
  for (int i = 0; i < count - 1; ++i) {
    if (!ParseInt(operands[i + 1], c[i])) return ToolUsageError(USAGE);
  }

  CMapToolSession session;
  if (!session.fileService) {
    std::fprintf(stderr, "zpf: no file service\n");
    return 1;
  }
  const std::string folder = operands[0];
  // A map folder need not bring its classes: objects without one are skipped.
  const TErrorId classError = LoadMapClasses(folder.c_str(), session.classes);
  if (classError && classError != ERR_NOTFOUND) {
    std::fprintf(stderr, "zpf: cannot read the classes of %s: %s\n", folder.c_str(), classError);
    return 1;
  }
  std::map<std::string, u32> missing;
  if (TErrorId err = LoadMapFromFolder(folder.c_str(), session.map, nullptr, &missing)) {
    std::fprintf(stderr, "zpf: cannot read the map %s: %s\n", folder.c_str(), err);
    return 1;
  }
  for (const auto& [name, skipped] : missing) {
    std::fprintf(stderr, "zpf: class %s missing: %u objects skipped\n", name.c_str(), skipped);
  }
  if (stats) {
    CVXSmartPathfinder smartPf(CVXSmartPathfinder::EBuild::NOW);
    CVXTilePathfinder tile;
    std::vector<std::string> lines;
    RunPathStatistics(*session.map, tile, smartPf, lines);
    for (const std::string& line : lines) std::printf("%s\n", line.c_str());
    return 0;
  }
  const TRect& bounds = session.map->GetBounds();
  for (const TPoint p : {TPoint{c[0], c[1]}, TPoint{c[2], c[3]}}) {
    if (!p.IsInRect(bounds)) {
      std::fprintf(stderr, "zpf: (%d, %d) lies outside the map (0..%d, 0..%d)\n", p.x, p.y, bounds.right,
                   bounds.bottom);
      return 2;
    }
  }
  CVXSPath path(200);
  if (smart) {
    CVXSmartPathfinder pathfinder(CVXSmartPathfinder::EBuild::NOW);
    PathSearchResetAroundPoint(c[2], c[3], 0, nullptr);
    PathDestAddPoint(c[2], c[3]);
    pathfinder.FindPath(c[0], c[1], c[2], c[3], nullptr, path);
    for (const TPoint& p : path.GetPoints()) std::printf("%d %d\n", p.x, p.y);
    std::printf("length %d\n", path.GetRemaining());
  } else {
    CVXTilePathfinder pathfinder;
    PathSearchResetAroundPoint(c[2], c[3], 0, nullptr);
    PathDestAddPoint(c[2], c[3]);
    pathfinder.FindPath(c[0], c[1], c[2], c[3], nullptr, path);
    for (const TPoint& p : path.GetPoints()) std::printf("%d %d\n", p.x, p.y);
    std::printf("length %d\nnodes %u\n", path.GetRemaining(), pathfinder.GetLastExpanded());
  }
  if (path.GetSuccess() != PATH_REACHED) {
    std::fprintf(stderr, "zpf: no path reaches (%d, %d): search status %d\n", c[2], c[3],
                 static_cast<int>(path.GetSuccess()));
    return 2;
  }
  return 0;
}
