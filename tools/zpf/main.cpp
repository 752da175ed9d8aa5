// zpf MAPFOLDER X1 Y1 X2 Y2 [--smart|--tile]: loads a map folder (its pass
// grid and objects), finds a path from (X1, Y1) to (X2, Y2) with the named
// pathfinder (the tile pathfinder by default), and prints each point as
// "x y" on a line, then "length N" and "nodes N" (nodes the search expanded).
// Exit status 0 when the target was reached, 1 when the map cannot be read,
// 2 when no path reaches the target (the partial path is still printed, with
// the search status on stderr) or the command line is wrong.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "engine/core/CHandleObject.h"
#include "engine/core/GameTimers.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXPath.h"
#include "engine/world/CVXTilePathfinder.h"
#include "engine/world/MapFiles.h"
#include "engine/world/PathDestSet.h"
#include "tools/common/ToolUsage.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CWinFileService.h"

namespace {

constexpr char USAGE[] = "usage: zpf MAPFOLDER X1 Y1 X2 Y2 [--smart|--tile]\n";

bool ParseInt(const char* text, i32& out) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (!*text || *end || value < -2147483647L - 1 || value > 2147483647L) return false;
  out = static_cast<i32>(value);
  return true;
}

// The map's classes from its "classes.ini" when there is one.
void LoadClasses(const std::string& folder, CVXSCRegistry& classes) {
  CHashIni ini(64, 16);
  if (ini.Load((folder + "/classes.ini").c_str())) return;
  for (TIniSection* s = ini.GetFirstSection(); s; s = CHashIni::GetNext(s)) {
    auto c = std::make_unique<CVXScriptClass>();
    c->name = CHashIni::GetSectionName(s);
    (void)ini.GetInt(c->name.c_str(), "radius", c->radius);
    classes.AddClass(std::move(c));
  }
}

// The engine state a map load needs, set up and torn down in order.
class CMapSession {
 public:
  CMapSession() : timers(&checksum) {
    GetLog().enabled = 0;
    fileService = !FileSystemInit(32) && !RegisterWinFileService();
    HandleTableReset();
    g_GameTimers = &timers;
    g_SCRegistry = &classes;
  }
  ~CMapSession() {
    g_CurrentMap = nullptr;
    map.reset();
    g_SCRegistry = nullptr;
    g_GameTimers = nullptr;
    HandleTableReset();
    if (fileService) {
      (void)UnregisterWinFileService();
      (void)FileSystemShutdown();
    }
  }
  CMapSession(const CMapSession&) = delete;
  CMapSession& operator=(const CMapSession&) = delete;

  u32 checksum = 0;
  CGameTimers timers;
  CVXSCRegistry classes;
  std::unique_ptr<CVXMap> map;
  bool fileService = false;
};

}  // namespace

int main(int argc, char** argv) {
  const int check = ToolCheckArguments(argc, argv, USAGE, {"--smart", "--tile"}, EOptionScan::ALL_ARGUMENTS);
  if (check != TOOL_GO_ON) return check;
  const char* operands[5] = {};
  int count = 0;
  bool smart = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--smart") == 0) {
      smart = true;
    } else if (std::strcmp(argv[i], "--tile") == 0) {
      smart = false;
    } else if (count < 5) {
      operands[count++] = argv[i];
    } else {
      return ToolUsageError(USAGE);
    }
  }
  i32 c[4] = {};
  if (count != 5) return ToolUsageError(USAGE);
  for (int i = 0; i < 4; ++i) {
    if (!ParseInt(operands[i + 1], c[i])) return ToolUsageError(USAGE);
  }
  if (smart) {
    std::fprintf(stderr, "zpf: the smart pathfinder is not available in this build\n");
    return 2;
  }

  CMapSession session;
  if (!session.fileService) {
    std::fprintf(stderr, "zpf: no file service\n");
    return 1;
  }
  const std::string folder = operands[0];
  LoadClasses(folder, session.classes);
  if (TErrorId err = LoadMapFromFolder(folder.c_str(), session.map)) {
    std::fprintf(stderr, "zpf: cannot read the map %s: %s\n", folder.c_str(), err);
    return 1;
  }
  const TRect& bounds = session.map->GetBounds();
  for (const TPoint p : {TPoint{c[0], c[1]}, TPoint{c[2], c[3]}}) {
    if (!p.IsInRect(bounds)) {
      std::fprintf(stderr, "zpf: (%d, %d) lies outside the map (0..%d, 0..%d)\n", p.x, p.y, bounds.right,
                   bounds.bottom);
      return 2;
    }
  }
  CVXTilePathfinder pathfinder;
  CVXSPath path(200);
  PathSearchResetAroundPoint(c[2], c[3], 0, nullptr);
  PathDestAddPoint(c[2], c[3]);
  pathfinder.FindPath(c[0], c[1], c[2], c[3], nullptr, path);
  for (const TPoint& p : path.GetPoints()) std::printf("%d %d\n", p.x, p.y);
  std::printf("length %d\nnodes %u\n", path.GetRemaining(), pathfinder.GetLastExpanded());
  if (path.GetSuccess() != PATH_REACHED) {
    std::fprintf(stderr, "zpf: no path reaches (%d, %d): search status %d\n", c[2], c[3],
                 static_cast<int>(path.GetSuccess()));
    return 2;
  }
  return 0;
}
