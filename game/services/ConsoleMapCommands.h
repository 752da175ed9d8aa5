#pragma once

#include <string>

#include "engine/script/CScriptVM.h"
#include "engine/world/Geometry.h"
#include "zovm/base/SeamServices.h"

class CFile;
class CVXMap;
class CVXTerrainGrids;

// The developer console's commands over the current map: grid edits
// (terrain types, heights, light, passability, decorations), exports of the
// terrain and the objects, screenshots, asset batch tools, and the map
// view's overlays and drawing aids. RegisterConsoleBindings calls it.
// Answers 0.
i32 RegisterConsoleMapCommands(CScriptVM& vm);

// ConvTerrains over the terrain cells of the bounds: 5 becomes 4, 9 becomes
// 5, every other type stays.
void ConvertTerrainTypes(CVXTerrainGrids& terrain, const TRect& bounds);
// Every height node from the origin to the bounds' right and bottom edges
// set to 0.
void FlattenHeights(CVXTerrainGrids& terrain, const TRect& bounds);
// Each height node, row by row, becomes the mean of the nodes within radius
// of it (itself excluded, nodes off the grid skipped), later nodes seeing
// the smoothed ones. A radius below 1 does nothing; one above
// BLUR_RADIUS_LIMIT is cut to it.
inline constexpr i32 BLUR_RADIUS_LIMIT = 32;
void BlurHeights(CVXTerrainGrids& terrain, i32 radius);
// Clears the blocked bit of every 16-unit cell but the outermost ring.
void MakeInteriorPassable(CVXMap& map);
// The decoration cell (column, row); false (nothing set) outside the grid.
bool SetDecorCell(CVXMap& map, i32 column, i32 row, u32 decor);
// Every decoration cell from the origin to the bounds' right and bottom
// edges set to 0.
void ClearDecorCells(CVXMap& map);

// The names the file commands write when given none.
inline constexpr const char* EXPORT_OBJECTS_FILE = "exported.map.obj.xml";
inline constexpr const char* EXPORT_TERRAIN_FILE = "exported.map.terrain.grid";
// The path a file command writes: the default for an empty name, "" (no
// write) for a name that leaves the program's folder.
std::string ConsoleExportPath(const std::string& name, const char* fallback);
// Writes the terrain-type grid as a grid file ("DIRG", 64, 8, width,
// height, cells) through a temporary file.
[[nodiscard]] TErrorId ExportTerrainGrid(CVXMap& map, const char* path);
// ScreenShot's next file name, "frame%04d.bmp", numbered from 0 per run.
std::string NextFrameName();
// ScreenShot's work: the screen (g_ConsoleView) written under the next
// frame name through a temporary file; the write's error.
[[nodiscard]] TErrorId SaveScreenShot();

// What the map commands need of the running game's view. The game registers
// it while it lives; the defaults draw nothing.
class IVXConsoleView {
 public:
  virtual ~IVXConsoleView() = default;
  // Marks the whole view dirty.
  virtual void InvalidateAll() {}
  // Redraws the terrain in view and marks the view dirty.
  virtual void RedrawViewTerrain() {}
  // Marks the view's area dirty.
  virtual void InvalidateView() {}
  // Hides or shows every visible of the view's z-bins.
  virtual void SetVisiblesHidden(bool hidden) { (void)hidden; }
  // The map view draws its dirty regions now.
  virtual void RenderNow() {}
  // The desktop repaints its whole rectangle at once.
  virtual void RepaintDesktop() {}
  // The map view's next paint is a plain fill.
  virtual void PaintBlackOnce() {}
  // Toggles the view's whole-area mode and the drawing of dirty rectangles.
  virtual void ToggleWholeAreaMode() {}
  virtual void ToggleDirtyRectDrawing() {}
  // Centres the local view on the map point (the terrain height taken off);
  // the map point under the view's centre.
  virtual void CenterView(TPoint mapPoint) { (void)mapPoint; }
  virtual TPoint ViewCentre() { return {0, 0}; }
  // Writes a copy of the whole screen as a BMP into the file; NOTFOUND
  // without a screen.
  [[nodiscard]] virtual TErrorId WriteScreen(CFile& file);
  // The batch tools: the shrunk entity pictures (their count), the RLE
  // store.
  virtual i32 ShrinkEntityFiles() { return 0; }
  [[nodiscard]] virtual TErrorId ConvertImagesToRLE() { return nullptr; }
};
extern TService<IVXConsoleView> g_ConsoleView;
