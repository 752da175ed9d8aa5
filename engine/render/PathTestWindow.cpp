/*
 * Lets a developer compare two pathfinders by dragging on a picture of the map. Mouse positions
 * become cell centres in map units, the routes are measured between them, and the lines are drawn
 * into g_PathTestBitmap, which Paint then copies to the screen. The script functions open and
 * close the window and start the statistics. The window owns its private pathfinder, while the
 * picture is global and outlives it.
 */
#include "engine/render/PathTestWindow.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "engine/script/CScriptVM.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXPathfinder.h"
#include "engine/world/CVXSmartPathfinder.h"
#include "engine/world/PathServices.h"
#include "engine/world/PathStatistics.h"
#include "engine/world/WorldServices.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/gfx/CDC.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/base/SyncGuard.h"

CVXPathTestWindow* g_PathTestWindow = nullptr;
std::unique_ptr<CBitmap> g_PathTestBitmap;

namespace {

constexpr const char* PICTURE = "areas_ex.bmp";
constexpr u32 YELLOW = 0xFFFF00;
constexpr u32 RED = 0xFF2F2F;
constexpr u32 GREEN = 0x20FF20;

void Print(const char* text) {
  g_PathConsole->Print(text);
}

// One window pixel stands for one 16-unit cell and yields the cell's centre: pixel (10, 3) becomes
// map point (168, 56).
TPoint CellPoint(TWinPoint p) { return {16 * p.x + 8, 16 * p.y + 8}; }

// A smart pathfinder built for this machine alone. Its construction marks the
// map's border in the passability grid; the game's grid is put back as it
// was, so that opening the window changes nothing the game synchronises.
std::unique_ptr<CVXSmartPathfinder> BuildPrivatePathfinder() {
  TPassGrid& grid = g_CurrentMap->GetPassGrid();
  const std::vector<u8> saved(grid.GetData(), grid.GetData() + grid.GetDataSize());
  auto pathfinder = std::make_unique<CVXSmartPathfinder>(CVXSmartPathfinder::EBuild::NOW);
  std::copy(saved.begin(), saved.end(), grid.GetData());
  return pathfinder;
}

}  // namespace

// g_CurrentMap must be set, since BuildPrivatePathfinder uses it untested; PfdHandler checks this
// before making the window.
CVXPathTestWindow::CVXPathTestWindow(CWindow* parentWindow)
    : CWindow(parentWindow, nullptr, WS_VISIBLE), pathfinder(BuildPrivatePathfinder()) {
  const TWinRect place{256, 0, 1280, 1024};
  SetRect(place, 1, 0);
}

CVXPathTestWindow::~CVXPathTestWindow() {
  // Clears the global also when the window is destroyed by something other than PfdHandler, so
  // that no dangling pointer stays behind. Another window's pointer is left alone.
  if (g_PathTestWindow == this) g_PathTestWindow = nullptr;
}

void CVXPathTestWindow::Paint(CDC* dc, const TWinRect&) {
  // Nothing to show until the picture is loaded.
  // The DC draws in desktop coordinates: the picture's corner is the window's.
  if (g_PathTestBitmap) dc->DrawBitmap(g_PathTestBitmap.get(), rect.left, rect.top, 32000, 32000, 0, 0, ~0u, nullptr);
}

void CVXPathTestWindow::DrawPolyline(const std::vector<TPoint>& points, u32 colour) {
  // Until a right click has loaded the picture, a drag still measures and prints but draws
  // nothing.
  if (!g_PathTestBitmap) return;
  CMemoryDC dc(g_PathTestBitmap.get());
  // Splits 0xRRGGBB into blue, green, red order: YELLOW (0xFFFF00) becomes 0x00, 0xFF, 0xFF.
  const u8 bgr[3] = {static_cast<u8>(colour), static_cast<u8>(colour >> 8), static_cast<u8>(colour >> 16)};
  u32 value = 0;
  dc.ColorToPixel(bgr, &value);
  for (size_t i = 1; i < points.size(); ++i) {
    const TPoint a = points[i - 1], b = points[i];
    // Undoes CellPoint: map point (168, 56) falls back on pixel (10, 3). Coordinates must fit 16
    // bits before the division.
    dc.DrawLine(static_cast<i16>(static_cast<i16>(a.x) / 16), static_cast<i16>(static_cast<i16>(a.y) / 16),
                static_cast<i16>(static_cast<i16>(b.x) / 16), static_cast<i16>(static_cast<i16>(b.y) / 16), value,
                0xFFFF);
  }
}

i32 CVXPathTestWindow::MeasurePath(CVXPathfinder& pf, u32 colour) {
  std::vector<TPoint> points;
  // The leading :: selects the free function; without it the member would hide it.
  const i32 length = ::MeasurePath(pf, start, end, &points);
  if (colour) DrawPolyline(points, colour);
  return length;
}

void CVXPathTestWindow::OnMouse(u32 event, const TWinPoint* point) {
  if (!point) return;
  TWinRect place;
  GetRect(&place);
  const TWinPoint p{static_cast<i16>(point->x - place.left), static_cast<i16>(point->y - place.top)};
  char text[80];
  switch (event) {
    case UIM_LBUTTONDOWN:
      start = CellPoint(p);
      break;
    case UIM_LBUTTONUP: {
      end = CellPoint(p);
      const i32 a = MeasurePath(*pathfinder, YELLOW);
      // The measurement that follows draws yellow once more on top, so red stays visible only
      // where that line does not cover it.
      DrawPolyline(g_LastSmartPath, RED);
      (void)MeasurePath(*pathfinder, YELLOW);
      const i32 b = g_Pathfinder ? MeasurePath(*g_Pathfinder, GREEN) : PATH_MEASURE_MISSED;
      Invalidate(nullptr, 1);
      // The private pathfinder's length comes first, so a positive difference means its route is
      // the longer one: 130 against 120 prints "130/120 (+10)".
      std::snprintf(text, sizeof text, "Pathlen: %d/%d (+%d)", a, b, a - b);
      Print(text);
      break;
    }
    case UIM_RBUTTONDOWN:
      // The routes are drawn into the bitmap itself, so loading the picture again also wipes all
      // earlier lines.
      g_PathTestBitmap = LoadBmp(PICTURE);
      Invalidate(nullptr, 1);
      std::snprintf(text, sizeof text, "Area: (%d)", pathfinder->GetAreaAt(CellPoint(p)));
      Print(text);
      break;
    default:
      break;
  }
}

void CVXPathTestWindow::RunStatistics() {
  if (!g_CurrentMap || !g_Pathfinder) return;
  std::vector<std::string> lines;
  RunPathStatistics(*g_CurrentMap, *g_Pathfinder, *pathfinder, lines);
  for (const std::string& line : lines) Print(line.c_str());
}

namespace {

i32 PfdHandler(TScriptStack&, const void*) {
  // Works as a toggle. Closing keeps the picture, so a window opened later shows it again with the
  // lines drawn so far.
  if (g_PathTestWindow) {
    delete g_PathTestWindow;
    g_PathTestWindow = nullptr;
  } else if (g_Desktop && g_CurrentMap) {
    g_PathTestWindow = MakeWindow<CVXPathTestWindow>(g_Desktop);
    g_WorldVisibles->InvalidateView();
  }
  return SCRIPT_CONTINUE;
}

i32 TestPfHandler(TScriptStack&, const void*) {
  // Does nothing without an open window, because the private pathfinder to be compared lives in
  // it.
  if (g_PathTestWindow) g_PathTestWindow->RunStatistics();
  return SCRIPT_CONTINUE;
}

}  // namespace

i32 RegisterPathTestNatives(CScriptVM& vm) {
  (void)vm.RegisterFunctionSig(PfdHandler, "pfd", "void");
  (void)vm.RegisterFunctionSig(TestPfHandler, "testpf", "void");
  return 0;
}
