#pragma once

#include <memory>
#include <vector>

#include "engine/world/Geometry.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/ui/CWindow.h"

class CScriptVM;
class CVXPathfinder;
class CVXSmartPathfinder;

// A developer window over the map at one pixel per pass cell: a left drag
// picks a start and an end and draws the routes of a private smart
// pathfinder (yellow, its polyline red) and of g_Pathfinder (green); a right
// click reloads the picture "areas_ex.bmp" and reports the area under it.
// Lines go to the game's console (g_PathConsole).
class CVXPathTestWindow : public CWindow {
 public:
  // On the parent at (256, 0, 1280, 1024), visible, with a private smart
  // pathfinder built at once over g_CurrentMap.
  explicit CVXPathTestWindow(CWindow* parentWindow);
  ~CVXPathTestWindow() override;

  void Paint(CDC* dc, const TWinRect& clip) override;
  void OnMouse(u32 event, const TWinPoint* point) override;

  // The deviation lines of RunPathStatistics against g_Pathfinder, printed.
  void RunStatistics();
  // The route's length from start to end (PATH_MEASURE_MISSED when it ends
  // short); colour non-zero draws it into the picture.
  i32 MeasurePath(CVXPathfinder& pathfinder, u32 colour);
  // Lines between the points, each coordinate / 16, into the picture.
  static void DrawPolyline(const std::vector<TPoint>& points, u32 colour);

  CVXSmartPathfinder* GetPrivatePathfinder() const { return pathfinder.get(); }
  TPoint start{0, 0};
  TPoint end{0, 0};

 private:
  std::unique_ptr<CVXSmartPathfinder> pathfinder;
};

// The open window (null when none) and its picture (kept when it closes).
extern CVXPathTestWindow* g_PathTestWindow;
extern std::unique_ptr<CBitmap> g_PathTestBitmap;

// "pfd" (opens or closes the window on g_Desktop) and "testpf".
i32 RegisterPathTestNatives(CScriptVM& vm);
