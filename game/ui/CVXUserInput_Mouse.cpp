// The mouse on the map view: hover, click and Shift-click selection, the
// dragged box, double click and Ctrl-release selection of a kind, right-click
// orders, the wheel through the own heroes, the middle button's zoom map, and
// the zoom map's clicks.

#include <algorithm>

#include "engine/render/CVXFog.h"
#include "engine/render/CVXMapWnd.h"
#include "engine/render/CVXVisible.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/render/CVXZoomMap.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/WorldServices.h"
#include "game/modes/CVXBasicGame.h"
#include "game/modes/CVXPauseMenu.h"
#include "game/objects/CVXHero.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnit.h"
#include "game/services/CVXPlayer.h"
#include "game/ui/CVXUserInput.h"
#include "game/ui/UserInputParts.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/VirtualKeys.h"

using user_input::IsEditorRunning;
using user_input::ScriptObjOf;

bool user_input::IsEditorRunning() { return g_WorldMode.IsRegistered() && g_WorldMode->IsEditor(); }

namespace {

// A window point packed as the desktop's mouse events carry it.
std::uintptr_t PackPoint(TPoint p) {
  return static_cast<std::uintptr_t>(static_cast<u16>(p.x)) |
         (static_cast<std::uintptr_t>(static_cast<u16>(p.y)) << 16);
}
TPoint UnpackPoint(std::uintptr_t packed) {
  return {static_cast<i16>(packed & 0xFFFF), static_cast<i16>((packed >> 16) & 0xFFFF)};
}

// The unit is inside the box when its x lies between the sides and the
// point two-fifths or two-sevenths up its picture lies between top and
// bottom (twice the picture's top over the ground point, negative upwards).
bool AddIfInBox(CVXScriptObj& unit, const TRect& box) {
  if ((unit.dwFlags & MAPOBJ_HIDDEN) || !(unit.dwFlags & MAPOBJ_UNIT) || unit.IsDead()) return false;
  const auto* asUnit = ObjectCast<CVXUnit>(&unit);
  if (asUnit && asUnit->HasFlag(UNITFLAG_NOSELECT)) return false;
  const TPoint p = unit.GetCurrentPos();
  if (p.x < box.left || p.x > box.right) return false;
  const i32 ground = CVXVisibleManager::MapToScreen(p.x, p.y).y;
  const bool drawn = unit.Visible && !unit.Visible->GetRect().IsEmpty();
  const i32 t = drawn ? 2 * std::min(0, unit.Visible->GetRect().top - ground) : 0;
  const auto inside = [&](i32 y) { return y >= box.top && y <= box.bottom; };
  return inside(ground + t / 5) || inside(ground + t / 7);
}

}  // namespace

void CVXUserInput::BoxReset() {
  dragging = false;
  if (!g_VisibleManager) return;
  g_VisibleManager->InvalidateRectOutline(g_VisibleManager->selRect);
  g_VisibleManager->selRect = TRect{0, 0, -1, -1};
}

void CVXUserInput::BoxSelect(const TRect& screenRect, CVXSelection& target) {
  const CVXPlayer* local = LocalPlayer();
  if (!g_CurrentMap || !g_VisibleManager || !local) return;
  if (screenRect.left > screenRect.right || screenRect.top > screenRect.bottom) return;
  // Pictures reach far above their ground points: the cells around the box
  // are searched too.
  TRect search = screenRect;
  search.Inflate(512, 512, 512, 512);
  const TRect mapRect = g_VisibleManager->ScreenRectToMapRectClamped(search);
  if (mapRect.IsEmpty()) return;
  TMapObjList found;
  g_CurrentMap->FindObjectsInRect(found, mapRect, MAPOBJ_UNIT, nullptr, nullptr, local->ID);
  for (CVXMapObj* object : found) {
    auto* unit = ObjectCast<CVXScriptObj>(object);
    if (unit && AddIfInBox(*unit, screenRect)) target.Add(unit->handle);
  }
}

void CVXUserInput::BoxUpdate() {
  g_VisibleManager->InvalidateRectOutline(g_VisibleManager->selRect);
  const TRect frame{std::min(dragScreen.x, mouseScreen.x), std::min(dragScreen.y, mouseScreen.y),
                    std::max(dragScreen.x, mouseScreen.x), std::max(dragScreen.y, mouseScreen.y)};
  g_VisibleManager->selRect = frame;
  g_VisibleManager->InvalidateRectOutline(frame);
  hovered.Clear();
  BoxSelect(frame, hovered);
  // A box over other players' objects selects nothing.
  if (!hovered.IsControllable()) hovered.Clear();
  ApplySelection(1);
}

CVXScriptObj* CVXUserInput::PickTarget(TPoint screenPoint) {
  if (!g_VisibleManager) return nullptr;
  auto* object =
      ObjectCast<CVXScriptObj>(g_VisibleManager->PickObjectAt(screenPoint, user_input::IsPickableObject));
  if (!object || !object->Visible || object->Visible->IsHidden() || object->Visible->IsFogHidden()) return nullptr;
  // Under the fog only what the local player sees at that point.
  const CVXPlayer* local = LocalPlayer();
  if (g_Fog && g_Fog->IsShown() && local && !object->IsVisibleToPlayer(local->ID)) return nullptr;
  return object;
}

CVXScriptObj* CVXUserInput::UpdateHover(TPoint screenPoint) {
  CVXScriptObj* object = PickTarget(screenPoint);
  hover = object ? object->handle : HANDLE_NONE;
  return object;
}

CVXScriptObj* CVXUserInput::GetHovered() const {
  CVXScriptObj* object = ScriptObjOf(hover);
  return CVXScriptObj::IsDeadOrNull(object) ? nullptr : object;
}

void CVXUserInput::EnsureBound() {
  // Made before the game knew its local player, or the player changed
  // without the game asking for the bars again.
  CVXPlayer* local = LocalPlayer();
  if (local && current.GetPlayer() != local) (void)CreateBars();
}

bool CVXUserInput::OnMouse(u32 event, TPoint windowPoint) {
  EnsureBound();
  switch (event) {
    case MOUSE_ENTER:
    case MOUSE_LEAVE:
    case UIM_MOUSEMOVE:
    case UIM_LBUTTONDOWN:
    case UIM_LBUTTONUP:
    case UIM_LBUTTONDBLCLK:
    case UIM_RBUTTONDOWN:
    case UIM_MBUTTONUP:
      return OnViewMouse(event, PackPoint(windowPoint), 0) != 0;
    default:
      return false;
  }
}

bool CVXUserInput::OnMessage(u32 id, std::uintptr_t first, std::uintptr_t second) {
  if (id != UIM_MOUSEWHEEL && id != UIM_VIEW_SCROLL_TICK) return false;
  EnsureBound();
  return OnViewMouse(id, first, second) != 0;
}

i32 CVXUserInput::OnViewMouse(u32 id, std::uintptr_t first, std::uintptr_t second) {
  if (id == MOUSE_LEAVE) {
    SetCursor("default");
    mouseInView = false;
    UpdateCatapultFeedback();
    return 1;
  }
  if (blocked || g_GameDialogOpen > 0 || !g_CurrentMap || !g_VisibleManager || !g_Game || IsEditorRunning()) return 0;
  // The zoom map covers the view: only the wheel still reaches it.
  if (zoomMapActive && id != UIM_MOUSEWHEEL) return 0;
  const bool timer = id == UIM_USERINPUT_VIEW_TIMER || id == UIM_USERINPUT_CURSOR_TIMER || id == UIM_VIEW_SCROLL_TICK;
  if (!timer && id != UIM_MOUSEWHEEL) {
    // The map view's own point, onto the screen plane within the scroll bounds.
    const TPoint window = UnpackPoint(first);
    mouseScreen = g_VisibleManager->WindowToScreen(window.x, window.y);
    const TRect& bounds = g_VisibleManager->GetScrollBounds();
    if (!bounds.IsEmpty()) {
      mouseScreen.x = std::clamp(mouseScreen.x, bounds.left, bounds.right);
      mouseScreen.y = std::clamp(mouseScreen.y, bounds.top, bounds.bottom);
    }
    mouseMap = CVXVisibleManager::ScreenToMap(mouseScreen.x, mouseScreen.y);
  }
  switch (id) {
    case MOUSE_ENTER:
      mouseInView = true;
      break;
    case UIM_LBUTTONDOWN:
      if (pending) {
        if (!Playing()) break;
        if (current.kind != SELECTION_KIND_NONE && current.IsControllable()) {
          CVXScriptObj* target = PickTarget(mouseScreen);
          TargetPendingCmd(mouseMap, target ? target->handle : HANDLE_NONE);
        }
        if (g_Desktop && g_MapWnd) g_Desktop->SetCapture(g_MapWnd);
        break;
      }
      dragging = true;
      SetCursor("default");
      dragScreen = mouseScreen;
      dragMap = mouseMap;
      if (!KeyHeld(VKEY_SHIFT)) ClearSelection(true);
      if (CVXScriptObj* object = UpdateHover(mouseScreen); object && object->Visible) {
        if (KeyHeld(VKEY_SHIFT) && current.Contains(object->handle)) {
          RemoveFromSelection(object, true);
        } else {
          AddToSelection(object, true);
        }
      }
      // The map view keeps the mouse while the button is down (a box may
      // be dragged over the bars).
      if (g_Desktop && g_MapWnd) g_Desktop->SetCapture(g_MapWnd);
      break;
    case UIM_LBUTTONUP:
      if (g_Desktop && g_MapWnd && g_Desktop->GetCapture() == g_MapWnd) g_Desktop->SetCapture(nullptr);
      BoxReset();
      if (hovered.IsControllable()) PlayFirstSelectSound(hovered);
      if (KeyHeld(VKEY_CONTROL)) SelectSameType();
      pendingSel.Rebuild();
      pendingSel.AddAll(hovered);
      hovered.Clear();
      ApplyCheckedSelection(1);
      break;
    case UIM_LBUTTONDBLCLK:
      BoxReset();
      if (hovered.IsControllable()) PlayFirstSelectSound(hovered);
      SelectSameType();
      ApplySelection(1);
      break;
    case UIM_RBUTTONDOWN:
      if (!Playing()) break;
      if (pending) {
        StartCmd(nullptr);
        break;
      }
      BoxReset();
      if (hovered.IsControllable()) PlayFirstSelectSound(hovered);
      IssueDefaultCmdAtCursor();
      break;
    case UIM_MBUTTONUP:
      if (g_ZoomMapInterface) g_ZoomMapInterface->Toggle();
      break;
    case UIM_MOUSEWHEEL:
      // The notches turned, positive away from the player.
      CycleHeroes(static_cast<i32>(static_cast<std::intptr_t>(second)));
      break;
    case UIM_USERINPUT_CURSOR_TIMER:
      if (Playing() && mouseInView) UpdateViewCursor(KeyHeld(VKEY_CONTROL));
      break;
    case UIM_USERINPUT_VIEW_TIMER:
      ViewTimer();
      [[fallthrough]];
    case UIM_MOUSEMOVE:
    case UIM_VIEW_SCROLL_TICK:
      UpdateCatapultFeedback();
      if (dragging) BoxUpdate();
      break;
    default:
      return 0;
  }
  return 1;
}

void CVXUserInput::ViewTimer() {
  // A looked-at object of another player that went into the fog is let go.
  const CVXPlayer* local = LocalPlayer();
  if (!local || current.IsControllable() || current.Count() != 1) return;
  CVXScriptObj* only = ScriptObjOf(current.GetHandles().front());
  if (only && only->IsVisibleToPlayer(local->ID)) return;
  ClearSelection(true);
}

void CVXUserInput::SelectSameType() {
  const CVXScriptObj* clicked = GetHovered();
  if (!clicked || !g_VisibleManager || (clicked->dwFlags & MAPOBJ_HIDDEN) || !(clicked->dwFlags & MAPOBJ_UNIT)) return;
  // A unit of a hero's army: the whole army, wherever it stands.
  const auto* unit = ObjectCast<CVXUnit>(const_cast<CVXScriptObj*>(clicked));
  if (unit && unit->hero != HANDLE_NONE) {
    if (const auto* hero = ObjectCast<CVXHero>(HandleGet(unit->hero))) {
      hovered.Clear();
      for (THandle member : hero->army.handles) hovered.Add(member);
      return;
    }
  }
  const CVXScriptClass* kind = clicked->GetScriptClass();
  if (!kind) return;
  hovered.Clear();
  BoxSelect(g_VisibleManager->GetViewRect(), hovered);
  if (!hovered.IsControllable()) {
    hovered.Clear();
    return;
  }
  // Units of the class or of classes derived from it; an invalid class
  // matches only itself.
  const bool exact = kind->name == CLASS_TEXT_UNSET;
  CVXSelection same(LocalPlayer());
  for (THandle handle : hovered.GetHandles()) {
    const CVXScriptObj* object = ScriptObjOf(handle);
    const CVXScriptClass* own = object ? object->GetScriptClass() : nullptr;
    if (own && (exact ? own == kind : own->IsKindOfName(kind->name.c_str()))) same.Add(handle);
  }
  hovered.Assign(same);
  hovered.Rebuild();
}
void CVXUserInput::CycleHeroes(i32 direction) {
  const CVXPlayer* local = LocalPlayer();
  if (!local || !g_CurrentMap) return;
  TMapObjList found;
  g_CurrentMap->FindObjectsInRect(found, g_CurrentMap->GetBounds(), MAPOBJ_HERO, nullptr, nullptr, -1);
  std::vector<CVXScriptObj*> heroes;
  for (CVXMapObj* object : found) {
    auto* hero = ObjectCast<CVXScriptObj>(object);
    if (hero && (hero->dwFlags & MAPOBJ_HERO) && !hero->IsDead() && hero->GetPlayerIndex() == local->ID) {
      heroes.push_back(hero);
    }
  }
  if (heroes.empty()) return;
  CVXScriptObj* chosen = nullptr;
  const CVXScriptObj* alone = current.Count() == 1 ? ScriptObjOf(current.GetHandles().front()) : nullptr;
  const auto at = alone ? std::find(heroes.begin(), heroes.end(), alone) : heroes.end();
  if (at != heroes.end()) {
    // The next one by handle, highest first, round the ends.
    std::sort(heroes.begin(), heroes.end(),
              [](const CVXScriptObj* a, const CVXScriptObj* b) { return a->handle > b->handle; });
    const auto self = std::find(heroes.begin(), heroes.end(), alone);
    const size_t i = static_cast<size_t>(self - heroes.begin()), n = heroes.size();
    chosen = heroes[direction > 0 ? (i + 1) % n : (i + n - 1) % n];
  } else {
    // The one nearest to the pointer by its edge (the distance less its
    // class's radius; the first of equals).
    i32 best = 0;
    for (CVXScriptObj* hero : heroes) {
      const i32 distance = hero->GetDistanceToPoint(mouseMap.x, mouseMap.y);
      if (!chosen || distance < best) {
        best = distance;
        chosen = hero;
      }
    }
  }
  ClearSelection(true);
  AddToSelection(chosen, true);
  if (g_VisibleManager) {
    const TPoint screen = CVXVisibleManager::MapToScreen(chosen->GetPos().x, chosen->GetPos().y);
    g_VisibleManager->CenterView(screen.x, screen.y);
  }
}

void CVXUserInput::CenterOnGroup() {
  if (!g_VisibleManager) return;
  i64 sx = 0, sy = 0, n = 0;
  for (THandle handle : current.GetHandles()) {
    if (const CVXScriptObj* object = ScriptObjOf(handle)) {
      TPoint pos;
      object->GetMapPos(pos);
      sx += pos.x;
      sy += pos.y;
      ++n;
    }
  }
  // None of the group is left: nowhere to go.
  if (n == 0) return;
  const TPoint screen = CVXVisibleManager::MapToScreen(static_cast<i32>(sx / n), static_cast<i32>(sy / n));
  const TPoint centre = g_VisibleManager->GetViewRect().GetCenter();
  const i64 dx = screen.x - centre.x, dy = screen.y - centre.y;
  const i64 limit = constants.viewDontChangeLimit;
  if (dx * dx + dy * dy > limit * limit) g_VisibleManager->CenterView(screen.x, screen.y);
}

void CVXUserInput::CenterOnSelection() {
  if (!g_VisibleManager || current.kind < SELECTION_KIND_UNIT || current.kind > SELECTION_KIND_ITEM_HOLDER) return;
  const std::vector<THandle>& handles = pendingSel.GetHandles();
  const CVXScriptObj* target = nullptr;
  if (current.kind == SELECTION_KIND_UNITS) {
    // The unit nearest to the group's centre.
    i64 sx = 0, sy = 0;
    std::vector<const CVXScriptObj*> units;
    for (THandle handle : handles) {
      if (const CVXScriptObj* unit = ScriptObjOf(handle)) {
        units.push_back(unit);
        sx += unit->GetPos().x;
        sy += unit->GetPos().y;
      }
    }
    if (units.empty()) return;
    const i64 cx = sx / static_cast<i64>(units.size()), cy = sy / static_cast<i64>(units.size());
    i64 best = -1;
    for (const CVXScriptObj* unit : units) {
      const i64 dx = unit->GetPos().x - cx, dy = unit->GetPos().y - cy;
      if (best < 0 || dx * dx + dy * dy < best) {
        best = dx * dx + dy * dy;
        target = unit;
      }
    }
  } else if (!handles.empty()) {
    target = ScriptObjOf(handles.front());
  }
  if (!target) return;
  TPoint pos;
  target->GetMapPos(pos);
  const TPoint screen = CVXVisibleManager::MapToScreen(pos.x, pos.y);
  g_VisibleManager->CenterView(screen.x, screen.y);
}

// -------------------------------------------------------------- zoom map

THandle CVXUserInput::FirstSelected() {
  return current.GetHandles().empty() ? HANDLE_NONE : current.GetHandles().front();
}

void CVXUserInput::ResetPointerState() {
  // The zoom map opens: a box in the making ends as it stood.
  BoxReset();
  if (hovered.IsControllable()) PlayFirstSelectSound(hovered);
  pendingSel.Rebuild();
  pendingSel.AddAll(hovered);
  hovered.Clear();
  zoomMapActive = true;
  if (g_Desktop) g_Desktop->SetCapture(nullptr);
  SetCursor("default");
}

EZoomPendingCmd CVXUserInput::PendingCommand() {
  if (!pending) return EZoomPendingCmd::NONE;
  return IsCatapultCmdPending() ? EZoomPendingCmd::BUILD_CATAPULT : EZoomPendingCmd::OTHER;
}

void CVXUserInput::UpdateHover(TPoint mapPoint, CVXMapObj* object, bool ctrl) {
  UpdateZoomMapCursor(mapPoint, object, ctrl);
}

void CVXUserInput::ClearPointerFlags() {
  zoomMapActive = false;
  mouseInView = false;
}

bool CVXUserInput::FogVisible() { return g_Fog && g_Fog->IsShown(); }

void CVXUserInput::MapClick(u32 kind, TPoint mapPoint, THandle handle) {
  if (!zoomMapActive || blocked || !g_CurrentMap || !g_VisibleManager || !g_Game) return;
  if (kind == UIM_RBUTTONDOWN) {
    if (pending) {
      StartCmd(nullptr);
    } else if (Playing()) {
      IssueDefaultCmd(mapPoint, handle);
    }
    return;
  }
  if (kind != UIM_LBUTTONDOWN) return;
  if (pending) {
    if (Playing()) TargetPendingCmd(mapPoint, handle);
    return;
  }
  if (CVXScriptObj* object = ScriptObjOf(handle)) {
    ClearSelection(true);
    AddToSelection(object, true);
  }
  ApplySelection(1);
}

