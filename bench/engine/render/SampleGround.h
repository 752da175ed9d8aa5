#pragma once

// The sample map's ground for the render benchmarks: its terrain types with
// their textures ("data/terrains.xml" of the terrain pack), its terrain,
// height and light grids and the transition masks. TSampleGround loads them
// into grids the caller owns (its own, or a map's) and a view over them.

#include <filesystem>
#include <memory>
#include <string>

#include "engine/render/CVXTerrainView.h"
#include "engine/world/MapFiles.h"
#include "engine/world/TerrainGrids.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CWinFileService.h"
#include "tests/support/BuildPaths.h"

struct TSampleGround {
  // The sample map's size in map units.
  static constexpr u32 MAP_SIZE = 16384;

  explicit TSampleGround(CVXTerrainGrids& grids) {
    GetLog().enabled = 0;
    if (FileSystemInit(32) || RegisterWinFileService()) return;
    mounted = true;
    const std::filesystem::path old = std::filesystem::current_path();
    std::filesystem::current_path(SourceDir() + "/content/packs/terrain");
    const std::string base = SourceDir() + "/content/packs/maps/maps/sample/terrain";
    ok = types.Load("data/terrains.xml") == nullptr;
    struct Grid { const char* ending; VXGridBase* grid; u32 cell; };
    for (const Grid& g : {Grid{GRID_TERRAIN, &grids.terrain, 64}, Grid{GRID_HEIGHT, &grids.heights, 32},
                          Grid{GRID_LIGHT, &grids.light, 32}}) {
      TFilePtr file = FileOpen((base + g.ending).c_str(), FILE_READ, nullptr);
      ok = ok && file && ReadGridFile(*file, *g.grid, g.cell, 8) == nullptr;
    }
    view = std::make_unique<CVXTerrainView>(grids, types, nullptr);
    ok = ok && LoadTerrainTransitions(*view) == nullptr;
    std::filesystem::current_path(old);
  }
  ~TSampleGround() {
    view.reset();
    types.Reset();
    if (mounted) {
      (void)UnregisterWinFileService();
      (void)FileSystemShutdown();
    }
  }
  TSampleGround(const TSampleGround&) = delete;
  TSampleGround& operator=(const TSampleGround&) = delete;

  CVXTerrainTypeList types;
  std::unique_ptr<CVXTerrainView> view;
  bool mounted = false;
  bool ok = false;
};
