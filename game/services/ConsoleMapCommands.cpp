/*
 * Turns script calls from the console into edits of the current map's grids, files in the
 * developer folder and redraw requests. A native pops its arguments, hands the work to a free
 * function that takes the map or its grids, and answers SCRIPT_CONTINUE, so a refused request does
 * not stop the calling script. Edits reach the map through WithMap, which skips them when there is
 * no current map, and what must show on screen goes through g_ConsoleView. MAP_COMMANDS ties
 * script names and signatures to the natives and has to be registered with the VM before scripts
 * can call them. Two values last between calls: the hidden state of the visibles and the
 * screenshot number.
 */
#include "game/services/ConsoleMapCommands.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/FileReplacement.h"
#include "engine/render/Overlay.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/world/CVXMap.h"
#include "engine/world/Heights.h"
#include "engine/world/MapFiles.h"
#include "engine/world/Passability.h"
#include "engine/world/TerrainGrids.h"
#include "game/objects/NativeKit.h"
#include "game/services/CVXNotifications.h"
#include "game/services/ConsoleBindings.h"
#include "game/services/EnvNatives.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CLog.h"

#include "zovm/base/SyncGuard.h"

TService<IVXConsoleView> g_ConsoleView;

TErrorId IVXConsoleView::WriteScreen(CFile& file) {
  (void)file;
  // An error instead of success lets SaveScreenShot report that no picture was written when the
  // registered view has no screen to copy.
  return ERR_NOTFOUND;
}

namespace {

// Cell sizes in map units. One terrain or decoration cell spans 2 by 2 height steps and 4 by 4
// passability cells.
constexpr i32 TERRAIN_CELL = 64;
constexpr i32 HEIGHT_CELL = 32;
constexpr i32 PASS_CELL = 16;
constexpr u32 TERRAIN_BITS = 8;
// Indexed by the old type, holding the new one. A second run is not neutral: cells that went from
// 9 to 5 in the first run go from 5 to 4 in the next.
constexpr std::array<u8, 16> TERRAIN_RENUMBER = {0, 1, 2, 3, 4, 4, 6, 7, 8, 5, 10, 11, 12, 13, 14, 15};
constexpr i32 RAY_X_LIMIT = 17;
constexpr i32 PRELIT_MINIMUM = 16;
constexpr i32 PRELIT_X = 2;
constexpr i32 PRELIT_Y = 2;
constexpr i32 PRELIT_Z = 3;

void MapPrint(const std::string& text) { g_NotificationParts->PrintConsole(text); }

// Runs the edit on the current map; nothing without one.
template <class TEdit>
void WithMap(TEdit&& edit) {
  // The edit runs before WithMap returns, so the lambdas may capture the native's locals by
  // reference.
  if (g_CurrentMap) edit(*g_CurrentMap);
}

// The light of the whole map computed anew, then the view redrawn.
void RelightAndRedraw(CVXMap& map) {
  // Callers have just changed the height grid, which leaves the stored light out of date; it is
  // computed before the view is asked to draw again.
  ComputeLightRect(map.GetTerrain(), map.GetBounds());
  g_ConsoleView->InvalidateAll();
}

i32 ConvTerrains(TScriptStack&, const void*) {
  WithMap([](CVXMap& map) { ConvertTerrainTypes(map.GetTerrain(), map.GetBounds()); });
  return SCRIPT_CONTINUE;
}

i32 FlatTerrain(TScriptStack&, const void*) {
  WithMap([](CVXMap& map) {
    FlattenHeights(map.GetTerrain(), map.GetBounds());
    RelightAndRedraw(map);
  });
  return SCRIPT_CONTINUE;
}

i32 BlurTerrain(TScriptStack& s, const void*) {
  const i32 radius = s.Pop<i32>();
  // Leaves before the map is touched, which also spares the relighting of the whole map.
  // BlurHeights repeats the test for its other callers.
  if (radius < 1) return SCRIPT_CONTINUE;
  WithMap([radius](CVXMap& map) {
    BlurHeights(map.GetTerrain(), radius);
    RelightAndRedraw(map);
  });
  return SCRIPT_CONTINUE;
}

i32 ShowFlatTerrain(TScriptStack&, const void*) {
  WithMap([](CVXMap& map) {
    MarkFlatTerrain(map.GetTerrain());
    RelightAndRedraw(map);
  });
  return SCRIPT_CONTINUE;
}

i32 PreLit(TScriptStack&, const void*) {
  WithMap([](CVXMap& map) {
    ComputeLightDirectional(map.GetTerrain(), map.GetBounds(), PRELIT_MINIMUM, PRELIT_X, PRELIT_Y, PRELIT_Z);
  });
  MapPrint("BuildLight()");
  return SCRIPT_CONTINUE;
}

// Arguments lie on the stack in signature order, so the last one, Ambient, is popped first. All
// four are taken before the range test, because a return with arguments left behind would
// unbalance the script's stack.
i32 RayOfLight(TScriptStack& s, const void*) {
  const i32 ambient = s.Pop<i32>();
  const i32 z = s.Pop<i32>();
  const i32 y = s.Pop<i32>();
  const i32 x = s.Pop<i32>();
  // 16 is the largest X accepted. Y, Z and Ambient go to the light computation as given.
  if (x >= RAY_X_LIMIT) {
    MapPrint("RayOfLight: X must be below 17; the light stays as it was.");
    return SCRIPT_CONTINUE;
  }
  WithMap([&](CVXMap& map) { ComputeLightWithShadows(map.GetTerrain(), map.GetBounds(), ambient, x, y, z); });
  MapPrint("BuildLight() executed!");
  return SCRIPT_CONTINUE;
}

// The three arguments are popped although nothing uses them: the signature makes the caller push
// them, and they must be off the stack on return.
i32 DeepWater(TScriptStack& s, const void*) {
  (void)s.Pop<i32>();
  (void)s.Pop<i32>();
  (void)s.Pop<i32>();
  MapPrint("BuildDark() cannot be executed - the source has been commented.");
  return SCRIPT_CONTINUE;
}

i32 MakePassable(TScriptStack&, const void*) {
  WithMap([](CVXMap& map) { MakeInteriorPassable(map); });
  return SCRIPT_CONTINUE;
}

i32 RebuildPass(TScriptStack&, const void*) {
  WithMap([](CVXMap& map) { RecalcPassabilityRect(map, map.GetBounds()); });
  return SCRIPT_CONTINUE;
}

// x and y are cell numbers, not map units: column 3, row 2 is the cell whose corner lies at map
// point (192, 128).
i32 InsDecor(TScriptStack& s, const void*) {
  const i32 decor = s.Pop<i32>();
  const i32 row = s.Pop<i32>();
  const i32 column = s.Pop<i32>();
  WithMap([&](CVXMap& map) {
    // The low 16 bits of the number are kept, so 0x10005 stores 5 and -1 stores 0xFFFF. A cell
    // outside the grid changes nothing and causes no repaint.
    if (SetDecorCell(map, column, row, static_cast<u32>(decor) & 0xFFFF)) g_ConsoleView->RepaintDesktop();
  });
  return SCRIPT_CONTINUE;
}

i32 DelDecor(TScriptStack& s, const void*) {
  const i32 row = s.Pop<i32>();
  const i32 column = s.Pop<i32>();
  WithMap([&](CVXMap& map) {
    // 0 is the value of an empty cell, the same one RemoveDecors and ClearDecorCells write.
    if (SetDecorCell(map, column, row, 0)) g_ConsoleView->RepaintDesktop();
  });
  return SCRIPT_CONTINUE;
}

// Wipes the grid's storage in one stroke, including cells beyond the map bounds, whereas
// ClearDecors walks the cells up to the bounds and leaves the redraw to another command.
i32 RemoveDecors(TScriptStack&, const void*) {
  WithMap([](CVXMap& map) {
    CDecorGrid& grid = map.GetDecorGrid();
    // A grid without storage has a null data pointer, which memset must not be given.
    if (grid.GetData()) std::memset(grid.GetData(), 0, grid.GetDataSize());
    g_ConsoleView->InvalidateAll();
  });
  return SCRIPT_CONTINUE;
}

i32 ClearDecors(TScriptStack&, const void*) {
  WithMap([](CVXMap& map) { ClearDecorCells(map); });
  return SCRIPT_CONTINUE;
}

// The export's file in the developer folder, "" for a name outside it.
std::string DevExportPath(const std::string& name, const char* fallback) {
  // A refused name comes back as "" before MakeDevFilePath is asked, so no folder is made for it,
  // and the exports read "" as "do not write". With the default folder, an empty name given to
  // ExportObjs ends as "Developer/exported.map.obj.xml".
  const std::string inside = ConsoleExportPath(name, fallback);
  return inside.empty() ? inside : MakeDevFilePath(inside);
}

i32 ExportObjs(TScriptStack& s, const void*) {
  const std::string path = DevExportPath(NativePopText(s), EXPORT_OBJECTS_FILE);
  if (path.empty()) return SCRIPT_CONTINUE;
  WithMap([&](CVXMap& map) {
    MapObjectsXmlHandler writer(map);
    (void)writer.SaveMapObjectsXml(path.c_str());
  });
  return SCRIPT_CONTINUE;
}

i32 ExportTerrain(TScriptStack& s, const void*) {
  const std::string path = DevExportPath(NativePopText(s), EXPORT_TERRAIN_FILE);
  if (path.empty()) return SCRIPT_CONTINUE;
  WithMap([&](CVXMap& map) { (void)ExportTerrainGrid(map, path.c_str()); });
  return SCRIPT_CONTINUE;
}

i32 ScreenShot(TScriptStack&, const void*) {
  (void)SaveScreenShot();
  return SCRIPT_CONTINUE;
}

i32 ShrinkEntities(TScriptStack&, const void*) {
  // The batch work happens while the trace's arguments are evaluated: dropping this trace would
  // drop the shrinking too.
  DebugTrace("ShrinkEntities: %d entities\n", g_ConsoleView->ShrinkEntityFiles());
  return SCRIPT_CONTINUE;
}

i32 BuildRLEMMap(TScriptStack&, const void*) {
  (void)g_ConsoleView->ConvertImagesToRLE();
  return SCRIPT_CONTINUE;
}

// Shared by several table entries, so that scripts and key bindings naming those commands still
// find a function to call.
i32 DoesNothing(TScriptStack&, const void*) { return SCRIPT_CONTINUE; }

// The table holds plain function pointers and these commands take no arguments, so overlay and
// direction are fixed as template parameters, giving a separate native for each pair.
template <TMapOverlay OVERLAY, bool ADD>
i32 SetOverlay(TScriptStack&, const void*) {
  if (ADD) {
    AddMapOverlay(OVERLAY);
  } else {
    RemoveMapOverlay(OVERLAY);
  }
  g_ConsoleView->RedrawViewTerrain();
  return SCRIPT_CONTINUE;
}

i32 ToggleLD(TScriptStack&, const void*) {
  // The list of active overlays is itself the state. With no flag of its own, the toggle stays
  // right when other code adds or removes the overlay.
  if (IsMapOverlay(&DestLockOverlay)) {
    RemoveMapOverlay(&DestLockOverlay);
  } else {
    AddMapOverlay(&DestLockOverlay);
  }
  g_ConsoleView->RedrawViewTerrain();
  return SCRIPT_CONTINUE;
}

i32 InvalidateView(TScriptStack&, const void*) {
  g_ConsoleView->InvalidateView();
  return SCRIPT_CONTINUE;
}

// The point type is popped to balance the stack and otherwise unused; the effect is that of
// DisablePtDraw and EnablePtDraw, a view marked dirty.
i32 TogglePtDraw(TScriptStack& s, const void*) {
  (void)s.Pop<i32>();
  g_ConsoleView->InvalidateView();
  return SCRIPT_CONTINUE;
}

// Whether ToggleVis hid the visibles last (the view's own state, not the game's).
bool g_VisiblesHidden = false;

i32 ToggleVis(TScriptStack&, const void*) {
  // Starts out false, so the first call hides the visibles and the second shows them again.
  g_VisiblesHidden = !g_VisiblesHidden;
  g_ConsoleView->SetVisiblesHidden(g_VisiblesHidden);
  return SCRIPT_CONTINUE;
}

i32 Invalidate(TScriptStack&, const void*) {
  g_ConsoleView->InvalidateAll();
  return SCRIPT_CONTINUE;
}

i32 Render(TScriptStack&, const void*) {
  g_ConsoleView->RenderNow();
  return SCRIPT_CONTINUE;
}

i32 RedrawAll(TScriptStack&, const void*) {
  g_ConsoleView->RepaintDesktop();
  return SCRIPT_CONTINUE;
}

i32 Black(TScriptStack&, const void*) {
  // Arms the view's next paint, which the repaint on the following line then triggers. In the
  // other order the desktop would repaint normally and the plain fill would wait for some later
  // paint.
  g_ConsoleView->PaintBlackOnce();
  g_ConsoleView->RepaintDesktop();
  return SCRIPT_CONTINUE;
}

i32 InvalidateAllToggle(TScriptStack&, const void*) {
  g_ConsoleView->ToggleWholeAreaMode();
  return SCRIPT_CONTINUE;
}

i32 ToggleInvRects(TScriptStack&, const void*) {
  g_ConsoleView->ToggleDirtyRectDrawing();
  return SCRIPT_CONTINUE;
}

// The signature names the result type first, then the parameters in the order the caller pushes
// them. A native must pop exactly these, in reverse order and with matching types, so change both
// together. Several names may share a native, as "Invalidate" and "F5" do.
constexpr TScriptSigFunction MAP_COMMANDS[] = {
    {"ConvTerrains", "void", &ConvTerrains},
    {"FlatTerrain", "void", &FlatTerrain},
    {"BlurTerrain", "void, int i", &BlurTerrain},
    {"ShowFlatTerrain", "void", &ShowFlatTerrain},
    {"PreLit", "void", &PreLit},
    {"RayOfLight", "void, int X, int Y, int Z, int Ambient", &RayOfLight},
    {"DeepWater", "void, int Level, int Step, int Size", &DeepWater},
    {"MakePassable", "void", &MakePassable},
    {"RebuildPass", "void", &RebuildPass},
    {"InsDecor", "void, int x, int y, int decor", &InsDecor},
    {"DelDecor", "void, int x, int y", &DelDecor},
    {"RemoveDecors", "void", &RemoveDecors},
    {"ClearDecors", "void", &ClearDecors},
    {"ExportObjs", "void, str name", &ExportObjs},
    {"ExportTerrain", "void, str name", &ExportTerrain},
    {"ScreenShot", "void", &ScreenShot},
    {"ShrinkEntities", "void", &ShrinkEntities},
    {"BuildRLEMMap", "void", &BuildRLEMMap},
    {"PerlinTest", "void", &DoesNothing},
    {"GenTransTables", "void", &DoesNothing},
    {"IngameDebugSelected", "void", &DoesNothing},
    {"AddFD", "void", &SetOverlay<&PassGridOverlay, true>},
    {"RemFD", "void", &SetOverlay<&PassGridOverlay, false>},
    {"ToggleLD", "void", &ToggleLD},
    {"TogglePtDraw", "void, int ptTypeToToggle", &TogglePtDraw},
    {"DisablePtDraw", "void", &InvalidateView},
    {"EnablePtDraw", "void", &InvalidateView},
    {"ToggleVis", "void", &ToggleVis},
    {"Invalidate", "void", &Invalidate},
    {"F5", "void", &Invalidate},
    {"Render", "void", &Render},
    {"_RedrawAll", "void", &RedrawAll},
    {"_Black", "void", &Black},
    {"_InvalidateAllToggle", "void", &InvalidateAllToggle},
    {"_ToggleInvRects", "void", &ToggleInvRects},
};

// The frame number of the next screenshot of this run.
i32 g_NextFrame = 0;

}  // namespace

void ConvertTerrainTypes(CVXTerrainGrids& terrain, const TRect& bounds) {
  // Bounds include their last unit, hence the + 1, and whole cells alone count: 0 to 1023 gives
  // 1024 / 64 = 16 rows. The walk starts at cell 0, with the bounds giving just the number of
  // cells.
  const i32 rows = std::min((bounds.bottom - bounds.top + 1) / TERRAIN_CELL, terrain.terrain.GetLastRow() + 1);
  const i32 columns = std::min((bounds.right - bounds.left + 1) / TERRAIN_CELL, terrain.terrain.GetLastColumn() + 1);
  for (i32 row = 0; row < rows; ++row) {
    for (i32 column = 0; column < columns; ++column) {
      const u32 type = terrain.GetType(static_cast<u32>(column), static_cast<u32>(row));
      // The size test keeps types of 16 and above from reading past the table; they stay as they
      // are.
      if (type < TERRAIN_RENUMBER.size() && TERRAIN_RENUMBER[type] != type) {
        terrain.SetType(static_cast<u32>(column), static_cast<u32>(row), TERRAIN_RENUMBER[type]);
      }
    }
  }
}

void FlattenHeights(CVXTerrainGrids& terrain, const TRect& bounds) {
  // An index, not a count, so the loops run up to and including it: a bottom edge of 1023 gives
  // 1023 / 32 = 31, nodes 0 to 31. The grid's own last node caps it.
  const i32 lastRow = std::min(bounds.bottom / HEIGHT_CELL, terrain.heights.GetLastRow());
  const i32 lastColumn = std::min(bounds.right / HEIGHT_CELL, terrain.heights.GetLastColumn());
  for (i32 ny = 0; ny <= lastRow; ++ny) {
    for (i32 nx = 0; nx <= lastColumn; ++nx) terrain.SetHeight(static_cast<u32>(nx), static_cast<u32>(ny), 0);
  }
}

// In place, row by row: the window's column sums follow every store, so a
// node costs the same at any radius.
void BlurHeights(CVXTerrainGrids& terrain, i32 radius) {
  if (radius < 1) return;
  const i32 r = std::min(radius, BLUR_RADIUS_LIMIT);
  const i32 width = terrain.heights.GetLastColumn() + 1;
  const i32 height = terrain.heights.GetLastRow() + 1;
  // A lone node has no neighbours and would make the divisor below 0. With two or more nodes and a
  // radius of at least 1, there is at least one neighbour.
  if (width <= 0 || height <= 0 || (width == 1 && height == 1)) return;
  const auto at = [width](i32 x, i32 y) { return static_cast<size_t>(y) * static_cast<size_t>(width) + x; };
  // Worked on as signed numbers, because the change of a node may be negative.
  std::vector<i32> v(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (i32 y = 0; y < height; ++y) {
    for (i32 x = 0; x < width; ++x) v[at(x, y)] = static_cast<i32>(terrain.GetHeight(x, y));
  }
  const std::vector<i32> before = v;
  // Invariant: while row y is worked on, columnSum[x] is the sum of column x over rows y - r to y
  // + r, cut to the grid. The loop below sets it up for row 0.
  std::vector<i64> columnSum(static_cast<size_t>(width), 0);
  for (i32 y = 0; y <= std::min(r, height - 1); ++y) {
    for (i32 x = 0; x < width; ++x) columnSum[x] += v[at(x, y)];
  }
  for (i32 y = 0; y < height; ++y) {
    if (y > 0) {
      if (y + r < height) {
        for (i32 x = 0; x < width; ++x) columnSum[x] += v[at(x, y + r)];
      }
      // The row leaving the window was smoothed earlier, and its changes were added to columnSum
      // at that time, so subtracting its present values removes exactly what the sum holds.
      if (y - 1 - r >= 0) {
        for (i32 x = 0; x < width; ++x) columnSum[x] -= v[at(x, y - 1 - r)];
      }
    }
    // Cut at the edges: for radius 2 in a large grid, row 0 sees rows 0 to 2, so 3 rows. In the
    // corner that makes 3 * 3 - 1 = 8 neighbours.
    const i64 rowsIn = std::min(height - 1, y + r) - std::max(0, y - r) + 1;
    i64 window = 0;
    for (i32 c = 0; c <= std::min(r, width - 1); ++c) window += columnSum[c];
    for (i32 x = 0; x < width; ++x) {
      const i64 columnsIn = std::min(width - 1, x + r) - std::max(0, x - r) + 1;
      const i64 count = rowsIn * columnsIn - 1;
      i32& cell = v[at(x, y)];
      // The node's own height is taken out of the sum, and the division drops the fraction. In a 2
      // by 2 grid of 10, 20 / 30, 40 the first node becomes (100 - 10) / 3 = 30; the window is
      // then 120, so the second becomes (120 - 20) / 3 = 33.
      const i32 smoothed = static_cast<i32>((window - cell) / count);
      const i32 delta = smoothed - cell;
      cell = smoothed;
      // Both sums must follow the store: the column sum serves the rows below, the window the next
      // nodes of this row.
      columnSum[x] += delta;
      window += delta;
      // Slides the window to x + 1: the column entering on the right is added, the one leaving on
      // the left taken off, each if it lies in the grid.
      if (x + 1 + r < width) window += columnSum[x + 1 + r];
      if (x - r >= 0) window -= columnSum[x - r];
    }
  }
  for (i32 y = 0; y < height; ++y) {
    for (i32 x = 0; x < width; ++x) {
      // Unchanged nodes are not stored again.
      if (v[at(x, y)] != before[at(x, y)]) terrain.SetHeight(x, y, static_cast<u32>(v[at(x, y)]));
    }
  }
}


void MakeInteriorPassable(CVXMap& map) {
  const i32 columns = static_cast<i32>(map.GetPassGrid().GetLastColumn()) + 1;
  const i32 rows = static_cast<i32>(map.GetPassGrid().GetLastRow()) + 1;
  // Starting at 1 and stopping before the last index spares the outer ring. A grid with fewer than
  // three rows or columns has no interior, and nothing changes.
  for (i32 row = 1; row < rows - 1; ++row) {
    for (i32 column = 1; column < columns - 1; ++column) map.SetPassBlocked(column * PASS_CELL, row * PASS_CELL, false);
  }
}

bool SetDecorCell(CVXMap& map, i32 column, i32 row, u32 decor) {
  CDecorGrid& grid = map.GetDecorGrid();
  // Tested on cell numbers, before the multiplication by 64, so a huge number from a script cannot
  // overflow there.
  if (column < 0 || row < 0 || column > grid.GetLastColumn() || row > grid.GetLastRow()) return false;
  grid.Set(column * TERRAIN_CELL, row * TERRAIN_CELL, decor);
  return true;
}

void ClearDecorCells(CVXMap& map) {
  CDecorGrid& grid = map.GetDecorGrid();
  const TRect& bounds = map.GetBounds();
  // Unlike ConvertTerrainTypes, the cell that holds the edge is included even when the bounds
  // cover just part of it.
  const i32 lastRow = std::min(bounds.bottom / TERRAIN_CELL, grid.GetLastRow());
  const i32 lastColumn = std::min(bounds.right / TERRAIN_CELL, grid.GetLastColumn());
  for (i32 row = 0; row <= lastRow; ++row) {
    for (i32 column = 0; column <= lastColumn; ++column) grid.Set(column * TERRAIN_CELL, row * TERRAIN_CELL, 0);
  }
}

std::string ConsoleExportPath(const std::string& name, const char* fallback) {
  // The fallback is a constant of the calling command and skips the path test that a script's name
  // has to pass.
  if (name.empty()) return fallback;
  return ScriptPathStaysInside(name) ? name : std::string();
}

// The path is used as given; ExportTerrain has already passed it through DevExportPath.
TErrorId ExportTerrainGrid(CVXMap& map, const char* path) {
  return WriteReplacingFile(path, [&map](CFile& file) {
    return WriteGridFile(file, map.GetTerrain().terrain, TERRAIN_CELL, TERRAIN_BITS);
  });
}

std::string NextFrameName() {
  char name[32];
  // Four digits are a minimum, so number 12345 gives "frame12345.bmp". Even ten digits need 20
  // bytes with the terminator, well within the buffer.
  std::snprintf(name, sizeof name, "frame%04d.bmp", g_NextFrame);
  // Stops at the largest i32, since going past it would be undefined; from there on the same name
  // repeats.
  if (g_NextFrame < 0x7FFFFFFF) ++g_NextFrame;
  return name;
}

TErrorId SaveScreenShot() {
  // The number is used up before the write, so a failed screenshot leaves a gap. Numbering
  // restarts with each run, so a new run replaces the pictures of an earlier one.
  const std::string path = MakeDevFilePath(NextFrameName());
  return WriteReplacingFile(path.c_str(), [](CFile& file) { return g_ConsoleView->WriteScreen(file); });
}

i32 RegisterConsoleMapCommands(CScriptVM& vm) {
  RegisterSigFunctions(vm, MAP_COMMANDS);
  return 0;
}
