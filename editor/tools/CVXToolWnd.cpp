#include "editor/tools/CVXToolWnd.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "editor/tools/EditorUndo.h"
#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXLanguage.h"
#include "engine/render/Colours.h"
#include "engine/render/CVXConsole.h"
#include "engine/render/CVXMapWnd.h"
#include "engine/render/CVXTerrainView.h"
#include "engine/render/CVXVisibleDecorObj.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/render/ViewServices.h"
#include "engine/world/CDecorGrid.h"
#include "engine/world/CVXMap.h"
#include "game/modes/ActionShortcuts.h"
#include "game/modes/EdgeScroll.h"
#include "zovm/gfx/CDC.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/VirtualKeys.h"

CVXToolWnd* g_CurrentToolWnd = nullptr;
CUIDialog* g_ToolOptionsPanel = nullptr;

namespace {

// The map view frame of the last mouse message a tool handled (main thread).
i32 g_LastToolFrame = -1;
CVXConsoleLine* g_StatusLines[2] = {nullptr, nullptr};
// The modifier keys as the tools' key messages told them (keys that were
// posted rather than typed do not reach the application's key state).
u32 g_ToolModifiers = 0;

void NoteModifier(u32 event, std::uintptr_t key) {
  u32 bit = 0;
  if (key == VKEY_CONTROL) bit = ACTION_MOD_CTRL;
  if (key == VKEY_SHIFT) bit = ACTION_MOD_SHIFT;
  if (key == VKEY_MENU) bit = ACTION_MOD_ALT;
  if (event == UIM_KEYDOWN) g_ToolModifiers |= bit;
  if (event == UIM_KEYUP) g_ToolModifiers &= ~bit;
}

// The highest ground lifts a point this far up the screen.
constexpr i32 MAX_GROUND_LIFT = 256;

TWinRect MapViewRect() {
  TWinRect r{0, 0, 1023, 767};
  if (g_MapWnd) g_MapWnd->GetRect(&r);
  return r;
}

// The screen point under a desktop point: clamped to the display, then
// moved by the view's origin within the map view.
TPoint ToScreenPoint(const TWinPoint& point) {
  const TRect display = DisplayRect();
  const i32 x = std::clamp<i32>(point.x, display.left, std::max(display.left, display.right));
  const i32 y = std::clamp<i32>(point.y, display.top, std::max(display.top, display.bottom));
  const TWinRect r = MapViewRect();
  if (!g_VisibleManager) return {x - r.left, y - r.top};
  return g_VisibleManager->WindowToScreen(x - r.left, y - r.top);
}

i32 CurrentViewFrame() { return g_MapWnd ? g_MapWnd->GetUpdateCount() : 0; }

// Whether window is still one of the desktop's (compared, never touched).
bool IsWindowOf(CWindow* root, const CWindow* window) {
  if (!root || !window) return false;
  if (root == window) return true;
  for (CWindow* child = root->GetFirstChild(); child; child = child->GetNextSibling()) {
    if (IsWindowOf(child, window)) return true;
  }
  return false;
}

bool IsMouseKind(u32 event) {
  switch (event) {
    case UIM_MOUSEMOVE:
    case UIM_LBUTTONDOWN:
    case UIM_LBUTTONUP:
    case UIM_LBUTTONDBLCLK:
    case UIM_RBUTTONDOWN:
    case UIM_RBUTTONUP:
    case UIM_RBUTTONDBLCLK:
      return true;
    default:
      return false;
  }
}

TRect Joined(const TRect& a, const TRect& b) {
  if (a.IsEmpty()) return b;
  if (b.IsEmpty()) return a;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

// The screen area of a circle's outline over the ground: its marker rect
// and the bounds of the drawn polygon, so no piece of it is left behind.
TRect CircleArea(CVXMap& map, TPoint centre, i32 radius) {
  TRect area = CircleScreenRect(map, centre.x, centre.y, radius);
  std::vector<TPoint> points;
  CircleOutlinePoints(map, centre.x, centre.y, radius, points);
  for (const TPoint& p : points) area = Joined(area, {p.x - 1, p.y - 1, p.x + 1, p.y + 1});
  return area;
}

}  // namespace

CVXToolWnd::CVXToolWnd() : CWindow(g_MapWnd, nullptr, WS_VISIBLE | WS_TRANSPARENT) {
  const TWinRect r = MapViewRect();
  SetRect(r, 0, 0);
}

CVXToolWnd::~CVXToolWnd() {
  if (g_CurrentToolWnd == this) g_CurrentToolWnd = nullptr;
}

void CVXToolWnd::Paint(CDC* dc, const TWinRect& clip) {
  if (!dc || !g_VisibleManager) return;
  TWinRect r;
  GetRect(&r);
  const TRect& view = g_VisibleManager->GetViewRect();
  const i16 dx = static_cast<i16>(r.left - view.left), dy = static_cast<i16>(r.top - view.top);
  dc->OffsetOrigin(dx, dy);
  DrawFeedback(*dc);
  dc->OffsetOrigin(static_cast<i16>(-dx), static_cast<i16>(-dy));
}

void CVXToolWnd::OnKey(u32 event, std::uintptr_t key, std::uintptr_t code) {
  if (g_MapWnd) g_MapWnd->OnKey(event, key, code);
}

i32 CVXToolWnd::OnMessage(TMessage* msg) {
  if (msg && msg->id == UIM_MOUSEMOVE) {
    const TWinPoint point = UnpackWinPoint(msg->param1);
    OnMouse(UIM_MOUSEMOVE, &point);
  }
  return 0;
}

void CVXToolWnd::Activate() {
  CDesktop* owner = GetDesktop();
  if (!owner) return;
  owner->SetFocus(this);
  (void)PostMessage(this, UIM_MOUSEMOVE, PackWinPoint(owner->GetMousePos()), 0, 0);
}

void CVXToolWnd::DispatchMove(i32 x, i32 y) {
  if (g_VisibleManager) {
    const TRect& bounds = g_VisibleManager->GetScrollBounds();
    if (!bounds.IsEmpty()) {
      x = std::clamp(x, bounds.left, bounds.right);
      y = std::clamp(y, bounds.top, bounds.bottom);
    }
  }
  cursorX = x;
  cursorY = y;
  if (leftHeld) {
    OnLeftDrag(x, y);
  } else if (rightHeld) {
    OnRightDrag(x, y);
  } else {
    OnMouseMove(x, y);
  }
}

void CVXToolWnd::OnMouse(u32 event, const TWinPoint* point) {
  if (!point || !IsMouseKind(event)) return;
  // At most one move per view update: the tools' feedback is drawn once a
  // frame anyway. Presses and releases always count.
  const i32 frame = CurrentViewFrame();
  if (event == UIM_MOUSEMOVE && frame == g_LastToolFrame) return;
  g_LastToolFrame = frame;
  const TPoint s = ToScreenPoint(*point);
  CDesktop* owner = GetDesktop();
  const auto press = [&](i32& held) {
    held = 1;
    if (!owner) return;
    savedCapture = owner->GetCapture();
    owner->SetCapture(this);
    owner->SetFocus(this);
  };
  const auto release = [&](i32& held) {
    held = 0;
    // The window that had the capture may be gone by now.
    if (owner) owner->SetCapture(IsWindowOf(owner, savedCapture) ? savedCapture : nullptr);
    savedCapture = nullptr;
  };
  switch (event) {
    case UIM_MOUSEMOVE: DispatchMove(s.x, s.y); break;
    case UIM_LBUTTONDOWN:
      press(leftHeld);
      OnLeftDown(s.x, s.y);
      break;
    case UIM_LBUTTONUP:
      release(leftHeld);
      OnLeftUp(s.x, s.y);
      break;
    case UIM_LBUTTONDBLCLK:
      press(leftHeld);
      OnLeftDown(s.x, s.y);
      OnLeftDoubleClick(s.x, s.y);
      break;
    case UIM_RBUTTONDOWN:
      press(rightHeld);
      OnRightDown(s.x, s.y);
      break;
    case UIM_RBUTTONUP:
      release(rightHeld);
      OnRightUp(s.x, s.y);
      break;
    case UIM_RBUTTONDBLCLK:
      press(rightHeld);
      OnRightDown(s.x, s.y);
      OnRightDoubleClick(s.x, s.y);
      break;
    default: break;
  }
}

void CVXToolWnd::OnViewScrolled(i32 dx, i32 dy) { DispatchMove(cursorX + dx, cursorY + dy); }

u32 CVXToolWnd::ModifierKeys() {
  COSApp* app = g_Desktop ? g_Desktop->GetOSApp() : nullptr;
  return ActionModifiers(app) | g_ToolModifiers;
}

void CVXToolWnd::NoteModifierKey(u32 event, std::uintptr_t key) { NoteModifier(event, key); }

void CVXToolWnd::InvalidateScreenRect(const TRect& rect) {
  if (g_VisibleManager && !rect.IsEmpty()) (void)g_VisibleManager->InvalidateRect(rect);
}

TPoint CVXBrushToolWnd::SnappedMapPoint(i32 screenX, i32 screenY) {
  const TPoint p = CVXVisibleManager::ScreenToMap(screenX, screenY);
  const i32 c = GetCellSize();
  if (c <= 0) return p;
  const auto snap = [c](i32 v) {
    const u32 shifted = static_cast<u32>(v) + static_cast<u32>(c / 2);
    return static_cast<i32>(shifted - shifted % static_cast<u32>(c));
  };
  return {snap(p.x), snap(p.y)};
}

i32 CVXBrushToolWnd::OutlineRadius(i32 size) { return static_cast<i32>((size + 0.5) * GetCellSize()); }

void CVXBrushToolWnd::DrawFeedback(CDC& surface) {
  if (outlineX == -1 || !g_CurrentMap) return;
  // Drawn where the outline was last invalidated, so that a redraw never
  // leaves a piece of an outline that moved without its area.
  const TPoint p = SnappedMapPoint(outlineX, outlineY);
  u32 pixel = 0;
  surface.ColorToPixel(OUTLINE_COLOUR, &pixel);
  DrawCircleOutline(surface, *g_CurrentMap, p.x, p.y, OutlineRadius(outlineSize), pixel);
}

void CVXBrushToolWnd::UpdateOutline() {
  if (g_CurrentMap && outlineX != -1) {
    InvalidateScreenRect(CircleArea(*g_CurrentMap, SnappedMapPoint(outlineX, outlineY), OutlineRadius(outlineSize)));
  }
  outlineX = cursorX;
  outlineY = cursorY;
  outlineSize = GetBrushSize();
  if (g_CurrentMap) {
    InvalidateScreenRect(CircleArea(*g_CurrentMap, SnappedMapPoint(outlineX, outlineY), OutlineRadius(outlineSize)));
  }
}

void CVXBrushToolWnd::OnMouseMove(i32 x, i32 y) {
  const TPoint at = CVXVisibleManager::ScreenToMap(x, y);
  bool moved = outlineX == -1;
  if (!moved) {
    const TPoint last = CVXVisibleManager::ScreenToMap(outlineX, outlineY);
    const i64 dx = i64{at.x} - last.x, dy = i64{at.y} - last.y;
    const i64 c = GetCellSize();
    // Beyond c exactly when the squared distance is at least (c + 1)^2,
    // which is what the integer square root above c means.
    moved = dx * dx + dy * dy >= (c + 1) * (c + 1);
  }
  if (moved) UpdateOutline();
  ReadOptions(g_ToolOptionsPanel);
  UpdateStatus();
}

void CVXBrushToolWnd::UpdateStatus() {
  const char* word = "Size";
  if (g_GameTranslationTable) {
    if (const char* shown = g_GameTranslationTable->Translate(word)) word = shown;
  }
  char line[128];
  std::snprintf(line, sizeof(line), "%s: %d", word, sizeStep);
  WriteEditorStatus(2, line);
}

void CVXBrushToolWnd::OnKey(u32 event, std::uintptr_t key, std::uintptr_t code) {
  NoteModifier(event, key);
  // A stroke in progress keeps every key away, the map view's too.
  if (leftHeld || rightHeld) return;
  CDesktop* owner = GetDesktop();
  const u32 modifiers = ActionModifiers(owner ? owner->GetOSApp() : nullptr) | g_ToolModifiers;
  switch (FindAction(event, (key << 16) | (code & 0xFFFF), 0, modifiers)) {
    case ACTION_UNDO:
      if (undoEnabled) {
        if (EditorUndo(true)) OnUndone();
        UpdateStatus();
      }
      break;
    case ACTION_REDO:
      if (undoEnabled) {
        if (EditorRedo(true)) OnRedone();
        UpdateStatus();
      }
      break;
    case ACTION_BRUSH_MINUS:
      if (sizeStep > 0) {
        --sizeStep;
        UpdateOutline();
        CVXBrushToolWnd::UpdateStatus();
      }
      break;
    case ACTION_BRUSH_PLUS:
      if (sizeStep < MAX_SIZE_STEP) {
        ++sizeStep;
        UpdateOutline();
        CVXBrushToolWnd::UpdateStatus();
      }
      break;
    default: break;
  }
  CVXToolWnd::OnKey(event, key, code);
}

void CVXBrushToolWnd::OnRedone() {
  InvalidateVisibleObjects();
  RefreshDecorVisibles();
  if (!g_UndoStack || !g_VisibleManager) return;
  const TRect changed = g_UndoStack->GetChangedRect();
  if (changed.IsEmpty()) return;
  // The ground of the area before and after the change: its rows flat and
  // lifted by the highest ground, a terrain cell wider on each side.
  const i32 top = (changed.top * 181) >> 8, bottom = (changed.bottom * 181) >> 8;
  const TRect screen{changed.left - 64, top - MAX_GROUND_LIFT, changed.right + 64, bottom + 64};
  if (CVXTerrainView* terrain = g_VisibleManager->GetTerrainView()) terrain->RedrawRect(screen);
  (void)g_VisibleManager->InvalidateRect(screen);
}

void SetCurrentTool(CUIDialog* panel, CVXToolWnd* tool) {
  g_ToolOptionsPanel = panel;
  // A new tool's first move is handled whatever frame the old one saw last.
  g_LastToolFrame = -1;
  if (tool) tool->Activate();
  CVXToolWnd* old = g_CurrentToolWnd;
  if (old && old != tool) {
    old->OnDeactivate(tool);
    CDesktop* owner = old->GetDesktop();
    if (owner && owner->GetFocus() == old) owner->SetFocus(nullptr);
    g_CurrentToolWnd = nullptr;
    delete old;
  }
  g_CurrentToolWnd = tool;
  g_ViewScrolledHook = tool ? &ToolViewScrolled : nullptr;
}

void ToolViewScrolled(i32 dx, i32 dy) {
  if (g_CurrentToolWnd && (dx || dy)) g_CurrentToolWnd->OnViewScrolled(dx, dy);
}

void SetEditorStatusLines(CVXConsoleLine* first, CVXConsoleLine* second) {
  g_StatusLines[0] = first;
  g_StatusLines[1] = second;
}

void WriteEditorStatus(i32 line, const char* text) {
  if (line < 1 || line > 2) return;
  if (CVXConsoleLine* status = g_StatusLines[line - 1]) status->SetText(text ? text : "");
}
