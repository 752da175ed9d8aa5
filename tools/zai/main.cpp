// zai MAPFOLDER [-bmp=FILE]: loads a map folder with its classes, runs the
// computer players' map analysis on it as a game does, and prints the land
// and water areas ("LSA"), the strategic areas ("GAIKA"), the settlements'
// areas and the picture of the area grid (one character per 128-unit cell,
// the area index in base 62, "." for none). -bmp=FILE also writes the area
// grid as a 24-bit bitmap, one pixel per cell, each area its own colour.
// Exit status 0 on success, 1 when the map cannot be read or the bitmap not
// written, 2 for a bad command line.
// zai -check: checks the AI configuration and compiles every AI script (see
// ZaiCheck.h).
// The first argument chooses what zai does: "-check", or a map folder to analyse.

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/GameTimers.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/MapFiles.h"
#include "game/ai/AreaAnalysis.h"
#include "game/ai/CVXGlobalAI.h"
#include "tools/common/MapToolSession.h"
#include "tools/common/ToolUsage.h"
#include "tools/zai/ZaiCheck.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CWinFileService.h"

namespace {

constexpr char USAGE[] = "usage: zai MAPFOLDER [-bmp=FILE]\n       zai -check\n";


std::string List(const std::vector<u16>& values) {
  std::string text;
  for (u16 v : values) text += (text.empty() ? "" : " ") + std::to_string(v);
  return text;
}

void PrintAnalysis(const CVXGlobalAI& ai, const TVXAnalysisMap& map) {
  std::printf("grid %u x %u\n", ai.slotresx, ai.slotresy);
  for (size_t k = 1; k < ai.LSAs.size(); ++k) {
    const TVXLSA& l = ai.LSAs[k];
    std::string dists;
    for (size_t u = 1; u < l.dists.size(); ++u) {
      dists += (dists.empty() ? "" : " ") + (l.dists[u] == LSA_UNREACHABLE ? std::string("-") : std::to_string(l.dists[u]));
    }
    std::printf("LSA %zu %s coverage %d adj [%s] dists [%s]\n", k, l.type == LSA_WATER ? "water" : "land", l.coverage,
                List(l.adj).c_str(), dists.c_str());
  }
  for (size_t j = 1; j < ai.GAIKAs.size(); ++j) {
    const TVXGAIKA& g = ai.GAIKAs[j];
    std::printf("GAIKA %zu box %u %u %u %u centre %d %d LSA %u settlement %d coverage %u adj [%s]\n", j, g.left, g.top,
                g.right, g.bottom, g.ptm.x, g.ptm.y, g.LSA, g.settlement, g.coverage, List(g.adj).c_str());
  }
  for (size_t s = 0; s < map.settlements.size(); ++s) {
    const TVXAnalysisSettlement& settlement = map.settlements[s];
    if (!settlement.eligible) continue;
    std::printf("settlement %zu GAIKA %u", s, ai.GetSettlementGAIKA(static_cast<i32>(s)));
    if (settlement.shipyard) std::printf(" shipyard land %u water %u", settlement.landLSA, settlement.waterLSA);
    std::printf("\n");
  }
  std::fputs(AreaGridPicture(ai).c_str(), stdout);
}

bool WriteAreaBitmap(const CVXGlobalAI& ai, const std::string& path) {
  const u32 w = ai.slotresx, h = ai.slotresy;
  const u32 stride = (w * 3 + 3) & ~3u;
  const u32 size = 54 + stride * h;
  std::vector<unsigned char> bytes(size, 0);
  auto put32 = [&](u32 at, u32 v) {
    for (u32 b = 0; b < 4; ++b) bytes[at + b] = static_cast<unsigned char>(v >> (8 * b));
  };
  bytes[0] = 'B';
  bytes[1] = 'M';
  put32(2, size);
  put32(10, 54);
  put32(14, 40);
  put32(18, w);
  put32(22, h);
  bytes[26] = 1;
  bytes[28] = 24;
  put32(34, stride * h);
  for (u32 y = 0; y < h; ++y) {
    for (u32 x = 0; x < w; ++x) {
      const u16 g = ai.GAIKASlots[y * w + x];
      // Rows go bottom-up; each area a colour of its own, none black.
      const u32 at = 54 + (h - 1 - y) * stride + x * 3;
      const u32 colour = g == 0 ? 0 : (g * 2654435761u) | 0x404040u;
      bytes[at] = static_cast<unsigned char>(colour);
      bytes[at + 1] = static_cast<unsigned char>(colour >> 8);
      bytes[at + 2] = static_cast<unsigned char>(colour >> 16);
    }
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

int AnalyseMap(const char* folder, const char* bmpPath) {
  CMapToolSession session;
  if (!session.fileService) {
    std::fprintf(stderr, "zai: no file service\n");
    return 1;
  }
  // A map folder need not bring its classes: objects without one are skipped.
  const TErrorId classError = LoadMapClasses(folder, session.classes);
  if (classError && classError != ERR_NOTFOUND) {
    std::fprintf(stderr, "zai: cannot read the classes of %s: %s\n", folder, classError);
    return 1;
  }
  std::map<std::string, u32> missing;
  if (TErrorId err = LoadMapFromFolder(folder, session.map, nullptr, &missing)) {
    std::fprintf(stderr, "zai: cannot read the map %s: %s\n", folder, err);
    return 1;
  }
  for (const auto& [name, skipped] : missing) {
    std::fprintf(stderr, "zai: class %s missing: %u objects skipped\n", name.c_str(), skipped);
  }
  g_CurrentMap = session.map.get();
  TVXAnalysisMap description = DescribeMapForAI(*session.map);
  CVXGlobalAI ai;
  ai.BuildAreas(description);
  PrintAnalysis(ai, description);
  if (bmpPath && !WriteAreaBitmap(ai, bmpPath)) {
    std::fprintf(stderr, "zai: cannot write %s\n", bmpPath);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int check = ToolCheckArguments(argc, argv, USAGE, {"-bmp=", "-check"}, EOptionScan::ALL_ARGUMENTS);
  if (check != TOOL_GO_ON) return check;
  if (argc == 2 && std::strcmp(argv[1], "-check") == 0) return ZaiCheck();
  const char* folder = nullptr;
  const char* bmpPath = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "-bmp=", 5) == 0 && argv[i][5]) {
      bmpPath = argv[i] + 5;
    } else if (!folder && argv[i][0] != '-') {
      folder = argv[i];
    } else {
      return ToolUsageError(USAGE);
    }
  }
  if (!folder) return ToolUsageError(USAGE);
  return AnalyseMap(folder, bmpPath);
}
