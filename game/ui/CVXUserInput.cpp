#include "game/ui/CVXUserInput.h"

#include <algorithm>

#include "engine/core/CVXPersistStream.h"
#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/render/Blink.h"
#include "engine/render/CVXFog.h"
#include "engine/render/CVXMapWnd.h"
#include "engine/render/CVXVisible.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/WorldMessages.h"
#include "game/commands/CCmdRegistry.h"
#include "game/commands/CVXCmdBase.h"
#include "game/modes/CVXBasicGame.h"
#include "game/modes/GameShell.h"
#include "game/ui/CVXTeamStatus.h"
#include "game/objects/CVXScriptObj.h"
#include "game/services/CVXPlayer.h"
#include "game/ui/CVXCmdBar.h"
#include "zovm/file/CHashIni.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/COSApp.h"
#include "zovm/ui/VirtualKeys.h"

namespace {

// Objects a click on the map may pick: living units (but those that cannot
// be chosen) and buildings.
bool IsPickableObject(CVXMapObj& object) {
  auto* scriptObj = ObjectCast<CVXScriptObj>(&object);
  if (CVXScriptObj::IsDeadOrNull(scriptObj)) return false;
  return (object.dwFlags & (MAPOBJ_UNIT | MAPOBJ_BUILDING)) != 0;
}

CVXScriptObj* ScriptObjOf(THandle handle) {
  return handle == HANDLE_NONE ? nullptr : ObjectCast<CVXScriptObj>(HandleGet(handle));
}

// The digit and application time of the last group recalled by a single
// tap (for the double tap), kept from game to game.
i32 g_LastGroupDigit = -1;
u32 g_LastGroupTime = 0;

i32 GamePlayConstant(const char* key, i32 fallback) {
  i32 value = fallback;
  if (const CHashIni* constants = g_GameShell->Constants()) (void)constants->GetInt("GamePlay", key, value);
  return value;
}
// The application's clock (ms); 0 without a desktop.
u32 AppClock() { return g_Desktop && g_Desktop->GetOSApp() ? g_Desktop->GetOSApp()->GetTime() : 0; }

// How soon a second tap of a group's digit counts as a double tap (ms), and
// how far the group must stand from the view's centre for the view to move
// (screen pixels).
u32 GroupWaitTime() { return static_cast<u32>(std::max(0, GamePlayConstant("UserInputCenterSelectionWaitTime", 500))); }
i64 ViewDontChangeLimit() { return std::max(0, GamePlayConstant("UserInputViewDontChangeLimit", 100)); }

}  // namespace

CVXUserInput::CVXUserInput()
    : objectGone(g_ObjectDestroyed, ObjectLifeOrder::USER_INPUT, [this](CVXMapObj& object) { ForgetObject(object); }) {
  CVXPlayer* local = LocalPlayer();
  pendingSel.SetPlayer(local);
  hovered.SetPlayer(local);
  sent.SetPlayer(local);
  current.SetPlayer(local);
}

CVXUserInput::~CVXUserInput() {
  ReleaseBars();
  // The objects keep no mark of a selection that is gone.
  for (THandle handle : current.GetHandles()) {
    if (CVXScriptObj* object = ScriptObjOf(handle)) MarkObject(*object, false);
  }
}

CVXPlayer* CVXUserInput::LocalPlayer() const { return g_Game ? g_Game->GetLocalPlayer() : nullptr; }

bool CVXUserInput::Playing() const {
  const CVXPlayer* local = LocalPlayer();
  return local && local->status == PLAYER_STATUS_PLAYING;
}

bool CVXUserInput::KeyHeld(u16 virtualKey) const {
  // The OS's key state when there is one; else what the key events said.
  if (g_Desktop && g_Desktop->GetOSApp()) return g_Desktop->GetOSApp()->IsKeyDown(virtualKey) != 0;
  if (virtualKey == VKEY_SHIFT) return shiftDown;
  if (virtualKey == VKEY_CONTROL) return ctrlDown;
  return false;
}

// ------------------------------------------------------------------ bars

TErrorId CVXUserInput::CreateBars() {
  // The controller starts over for the local player and shows what the
  // player's record holds as selected.
  CVXPlayer* local = LocalPlayer();
  oneTimeCmds.clear();
  if (pending) StartCmd(nullptr);
  ClearPendingAndHovered();
  for (CVXSelection* selection : {&pendingSel, &hovered, &sent, &current}) selection->SetPlayer(local);
  ApplySelection(1);
  if (local) {
    for (THandle handle : local->selection.GetHandles()) {
      CVXScriptObj* object = ScriptObjOf(handle);
      if (!object || !object->IsVisibleToPlayer(local->ID) || (object->dwFlags & MAPOBJ_HIDDEN)) continue;
      pendingSel.Add(handle);
    }
  }
  ApplySelection(1);
  sent.Assign(pendingSel);
  if (!cmdBar) {
    // The buttons' pictures, once per bar.
    if (g_CmdRegistry) g_CmdRegistry->LoadButton(CMD_BUTTON_FOLDER);
    cmdBar = std::make_unique<CVXCmdBar>(*this);
  }
  cmdBar->SetHidden(barsHidden);
  UpdateBars();
  return nullptr;
}

void CVXUserInput::ReleaseBars() { cmdBar.reset(); }

void CVXUserInput::OnCmdBarGone(CVXCmdBar& bar) {
  // ReleaseBars has already let go (reset clears the pointer first).
  if (cmdBar.get() == &bar) (void)cmdBar.release();
}

void CVXUserInput::RefreshBars() {
  RebuildCmdList();
  UpdateBars();
}

void CVXUserInput::UpdateBars() {
  selectionChanged = false;
  if (cmdBar) cmdBar->Rebuild();
}

void CVXUserInput::SetBlocked(int block, int bars) {
  if (!Playing()) return;
  blocked = block != 0;
  barsHidden = blocked && bars != 0;
  BoxReset();
  if (g_Desktop) g_Desktop->SetCapture(nullptr);
  if (cmdBar) cmdBar->SetHidden(barsHidden);
  UpdateBars();
}

// ------------------------------------------------------------- selection

void CVXUserInput::ClearPendingAndHovered() {
  pendingSel.Clear();
  hovered.Clear();
  cmdList.clear();
}

void CVXUserInput::MarkObject(CVXMapObj& object, bool selected) {
  if (selected) {
    object.AddFlags(MAPOBJ_SELECTED);
  } else {
    object.ClearFlags(MAPOBJ_SELECTED);
  }
  object.RefreshVisible();
}

void CVXUserInput::AddToSelection(CVXMapObj* object, bool apply) {
  if (!object) return;
  const CVXPlayer* local = LocalPlayer();
  if (!local || !object->IsVisibleToPlayer(local->ID) || (object->dwFlags & MAPOBJ_HIDDEN)) return;
  auto* handled = ObjectCast<CVXScriptObj>(object);
  if (!handled) return;
  pendingSel.Add(handled->handle);
  ApplySelection(apply ? 1 : 0);
}

void CVXUserInput::RemoveFromSelection(CVXMapObj* object, bool apply) {
  auto* handled = ObjectCast<CVXScriptObj>(object);
  if (!handled) return;
  pendingSel.RemoveHandle(handled->handle);
  hovered.RemoveHandle(handled->handle);
  ApplySelection(apply ? 1 : 0);
}

void CVXUserInput::ForgetObject(CVXMapObj& object) {
  auto* handled = ObjectCast<CVXScriptObj>(&object);
  if (!handled) return;
  const THandle handle = handled->handle;
  if (!current.Contains(handle) && !pendingSel.Contains(handle) && !hovered.Contains(handle)) return;
  MarkObject(object, false);
  current.RemoveHandle(handle);
  pendingSel.RemoveHandle(handle);
  hovered.RemoveHandle(handle);
  ApplySelection(1);
}

void CVXUserInput::ClearSelection(bool apply) {
  ClearPendingAndHovered();
  ApplySelection(apply ? 1 : 0);
}

void CVXUserInput::ApplySelection(i32 flag) {
  const std::vector<THandle> before = current.GetHandles();
  for (THandle handle : before) {
    if (CVXScriptObj* object = ScriptObjOf(handle)) MarkObject(*object, false);
  }
  current.Clear();
  current.AddAll(pendingSel);
  current.AddAll(hovered);
  for (THandle handle : current.GetHandles()) {
    if (CVXScriptObj* object = ScriptObjOf(handle)) MarkObject(*object, true);
  }
  // A building that newly joined blinks (only the first newcomer).
  for (THandle handle : current.GetHandles()) {
    if (std::find(before.begin(), before.end(), handle) != before.end()) continue;
    CVXScriptObj* object = ScriptObjOf(handle);
    if (object && (object->dwFlags & MAPOBJ_SELECTED) && (object->dwFlags & MAPOBJ_BUILDING)) BlinkMapObj(*object);
    break;
  }
  selectionChanged = true;
  // The bars follow at once; without the flag they follow with the next
  // refresh (the frame's RefreshBars, or the next applied change).
  if (flag) RefreshBars();
}

void CVXUserInput::RevalidateSelection(i32 flag) {
  pendingSel.Rebuild();
  hovered.Rebuild();
  ApplySelection(flag);
}

void CVXUserInput::SyncSelection() {
  CVXPlayer* local = LocalPlayer();
  if (!local || !g_Game) return;
  sent.Refilter();
  pendingSel.Refilter();
  pendingSel.AddAll(hovered);
  hovered.Clear();
  auto filter = std::make_unique<CVXCmdSelFilter>();
  filter->Init(local->ID);
  (void)g_Game->PostCommand(std::move(filter));

  auto remove = std::make_unique<CVXCmdSelRemove>();
  for (THandle handle : std::vector<THandle>(sent.GetHandles())) {
    if (pendingSel.Contains(handle)) continue;
    remove->handles.push_back(handle);
    sent.RemoveHandle(handle);
  }
  if (!remove->handles.empty()) {
    remove->Init(local->ID);
    (void)g_Game->PostCommand(std::move(remove));
  }

  auto add = std::make_unique<CVXCmdSelAdd>();
  for (THandle handle : pendingSel.GetHandles()) {
    if (sent.Contains(handle)) continue;
    add->handles.push_back(handle);
    sent.Add(handle);
  }
  if (!add->handles.empty()) {
    add->Init(local->ID);
    (void)g_Game->PostCommand(std::move(add));
  }
}

void CVXUserInput::AssignSelectionGroup(i32 number) {
  CVXPlayer* local = LocalPlayer();
  if (!local || !g_Game) return;
  pendingSel.Refilter();
  pendingSel.AddAll(hovered);
  hovered.Clear();
  ApplySelection(0);
  SyncSelection();
  auto assign = std::make_unique<CVXCmdSelSetNum>();
  assign->number = static_cast<u8>(number);
  assign->Init(local->ID);
  (void)g_Game->PostCommand(std::move(assign));
}

bool CVXUserInput::RecallSelectionGroup(i32 number, bool add) {
  CVXPlayer* local = LocalPlayer();
  if (!local || !g_Game) return false;
  BoxReset();
  if (!add) {
    ClearPendingAndHovered();
    ApplySelection(1);
  }
  SyncSelection();
  CVXSelection* group = local->GetControlGroup(number);
  if (!group || !group->IsControllable()) return false;
  pendingSel.AddAll(*group);
  ApplySelection(1);
  auto shortcut = std::make_unique<CVXCmdSelShortcut>();
  shortcut->number = static_cast<u8>(number);
  shortcut->add = add ? 1 : 0;
  shortcut->Init(local->ID);
  (void)g_Game->PostCommand(std::move(shortcut));
  // The game holds exactly this once the command ran.
  sent.Assign(current);
  return true;
}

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
  TRect search = screenRect;
  search.Inflate(512, 512, 512, 512);
  const TRect mapRect = g_VisibleManager->ScreenRectToMapRectClamped(search);
  if (mapRect.IsEmpty()) return;
  TMapObjList found;
  g_CurrentMap->FindObjectsInRect(found, mapRect, MAPOBJ_UNIT, nullptr, nullptr, local->ID);
  for (CVXMapObj* object : found) {
    auto* unit = ObjectCast<CVXScriptObj>(object);
    if (!unit || (unit->dwFlags & MAPOBJ_HIDDEN) || unit->IsDead() || !(unit->dwFlags & MAPOBJ_UNIT)) continue;
    const TPoint p = unit->GetCurrentPos();
    if (p.x < screenRect.left || p.x > screenRect.right) continue;
    const i32 ground = CVXVisibleManager::MapToScreen(p.x, p.y).y;
    // Twice the top of the picture above the ground point (negative up).
    const bool drawn = unit->Visible && !unit->Visible->GetRect().IsEmpty();
    const i32 top = drawn ? 2 * std::min(0, unit->Visible->GetRect().top - ground) : 0;
    const auto inside = [&](i32 y) { return y >= screenRect.top && y <= screenRect.bottom; };
    if (inside(ground) || inside(ground + top / 5) || inside(ground + top / 7)) target.Add(unit->handle);
  }
}

// ----------------------------------------------------------------- mouse

CVXScriptObj* CVXUserInput::PickTarget(TPoint screenPoint) {
  if (!g_VisibleManager) return nullptr;
  auto* object = ObjectCast<CVXScriptObj>(g_VisibleManager->PickObjectAt(screenPoint, IsPickableObject));
  if (!object || !object->Visible || object->Visible->IsHidden() || object->Visible->IsFogHidden()) return nullptr;
  const CVXPlayer* local = LocalPlayer();
  if (g_Fog && g_Fog->IsShown() && local && !object->IsVisibleToPlayer(local->ID)) return nullptr;
  return object;
}

CVXScriptObj* CVXUserInput::PickHover(TPoint screenPoint) {
  CVXScriptObj* object = PickTarget(screenPoint);
  hover = object ? object->handle : HANDLE_NONE;
  return object;
}

void CVXUserInput::EnsureBound() {
  // Made before the game knew its local player, or the player changed
  // without the game asking for the bars again.
  CVXPlayer* local = LocalPlayer();
  if (local && current.GetPlayer() != local) (void)CreateBars();
}

bool CVXUserInput::OnMouse(u32 event, TPoint windowPoint) {
  EnsureBound();
  if (event == MOUSE_LEAVE) {
    mouseInView = false;
    return true;
  }
  if (blocked || !g_CurrentMap || !g_VisibleManager || !g_Game) return false;
  // The zoom map covers the view: its own clicks count.
  if (zoomMapActive) return false;
  switch (event) {
    case MOUSE_ENTER:
    case UIM_MOUSEMOVE:
    case UIM_LBUTTONDOWN:
    case UIM_LBUTTONUP:
    case UIM_LBUTTONDBLCLK:
    case UIM_RBUTTONDOWN:
      OnViewMouse(event, windowPoint);
      return true;
    default:
      return false;
  }
}

bool CVXUserInput::OnMessage(u32 id, std::uintptr_t first, std::uintptr_t second) {
  (void)first;
  if (id != UIM_MOUSEWHEEL || blocked || !g_Game) return false;
  EnsureBound();
  // The notches turned, positive away from the player.
  CycleHeroes(static_cast<i32>(static_cast<std::intptr_t>(second)));
  return true;
}

void CVXUserInput::OnViewMouse(u32 event, TPoint windowPoint) {
  // The map view's own point, onto the screen plane within the scroll bounds.
  mouseScreen = g_VisibleManager->WindowToScreen(windowPoint.x, windowPoint.y);
  const TRect& bounds = g_VisibleManager->GetScrollBounds();
  if (!bounds.IsEmpty()) {
    mouseScreen.x = std::clamp(mouseScreen.x, bounds.left, bounds.right);
    mouseScreen.y = std::clamp(mouseScreen.y, bounds.top, bounds.bottom);
  }
  mouseMap = CVXVisibleManager::ScreenToMap(mouseScreen.x, mouseScreen.y);
  switch (event) {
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
        break;
      }
      dragging = true;
      dragScreen = mouseScreen;
      // The map view keeps the mouse while the button is down (a box may
      // be dragged over the bars).
      if (g_Desktop && g_MapWnd) g_Desktop->SetCapture(g_MapWnd);
      if (!KeyHeld(VKEY_SHIFT)) ClearSelection(true);
      if (CVXScriptObj* object = PickHover(mouseScreen)) {
        if (KeyHeld(VKEY_SHIFT) && current.Contains(object->handle)) {
          RemoveFromSelection(object, true);
        } else {
          AddToSelection(object, true);
        }
      }
      break;
    case UIM_LBUTTONUP:
      if (g_Desktop && g_MapWnd && g_Desktop->GetCapture() == g_MapWnd) g_Desktop->SetCapture(nullptr);
      BoxReset();
      if (KeyHeld(VKEY_CONTROL)) SelectSameType();
      pendingSel.Refilter();
      pendingSel.AddAll(hovered);
      hovered.Clear();
      ApplySelection(1);
      break;
    case UIM_LBUTTONDBLCLK:
      BoxReset();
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
      IssueDefaultCmdAtCursor();
      break;
    case UIM_MOUSEMOVE:
      if (!dragging) break;
      {
        g_VisibleManager->InvalidateRectOutline(g_VisibleManager->selRect);
        TRect frame{std::min(dragScreen.x, mouseScreen.x), std::min(dragScreen.y, mouseScreen.y),
                    std::max(dragScreen.x, mouseScreen.x), std::max(dragScreen.y, mouseScreen.y)};
        g_VisibleManager->selRect = frame;
        g_VisibleManager->InvalidateRectOutline(frame);
        hovered.Clear();
        BoxSelect(frame, hovered);
        // A box over other players' objects selects nothing.
        if (!hovered.IsControllable()) hovered.Clear();
        ApplySelection(1);
      }
      break;
    default:
      break;
  }
}

void CVXUserInput::SelectSameType() {
  const CVXScriptObj* clicked = ScriptObjOf(hover);
  if (!clicked || !g_VisibleManager || (clicked->dwFlags & MAPOBJ_HIDDEN) || !(clicked->dwFlags & MAPOBJ_UNIT)) return;
  const CVXScriptClass* kind = clicked->GetScriptClass();
  if (!kind || clicked->IsDead()) return;
  hovered.Clear();
  BoxSelect(g_VisibleManager->GetViewRect(), hovered);
  if (!hovered.IsControllable()) {
    hovered.Clear();
    return;
  }
  // Units of the class or of classes derived from it; an invalid class
  // matches only itself.
  const bool exact = kind->name == "**Invalid**";
  CVXSelection same(LocalPlayer());
  for (THandle handle : hovered.GetHandles()) {
    const CVXScriptObj* object = ScriptObjOf(handle);
    const CVXScriptClass* own = object ? object->GetScriptClass() : nullptr;
    if (own && (exact ? own == kind : own->IsKindOfName(kind->name.c_str()))) same.Add(handle);
  }
  hovered.Assign(same);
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
    // The one nearest to the pointer (the first of equals).
    i64 best = -1;
    for (CVXScriptObj* hero : heroes) {
      const i64 dx = hero->GetPos().x - mouseMap.x, dy = hero->GetPos().y - mouseMap.y;
      if (best < 0 || dx * dx + dy * dy < best) {
        best = dx * dx + dy * dy;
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
  const i64 limit = ViewDontChangeLimit();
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
  pendingSel.Refilter();
  pendingSel.AddAll(hovered);
  hovered.Clear();
  zoomMapActive = true;
  if (g_Desktop) g_Desktop->SetCapture(nullptr);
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

// ------------------------------------------------------------------ keys

bool CVXUserInput::OnKey(u32 event, std::uintptr_t key, std::uintptr_t flags) {
  (void)flags;
  const u16 code = static_cast<u16>(key);
  if (code == VKEY_SHIFT) shiftDown = event == UIM_KEYDOWN;
  if (code == VKEY_CONTROL) ctrlDown = event == UIM_KEYDOWN;
  if (!g_Game) return false;
  EnsureBound();
  if (OnHotKey(event, code)) return true;
  if (blocked || !Playing() || event != UIM_KEYDOWN) return false;
  if (code >= '0' && code <= '9') {
    const i32 number = code - '0';
    if (KeyHeld(VKEY_CONTROL)) {
      if (current.IsControllable()) AssignSelectionGroup(number);
      return true;
    }
    const u32 now = AppClock();
    if (number == g_LastGroupDigit && now - g_LastGroupTime < GroupWaitTime() && current.Count() != 0) {
      // A double tap: the group again, and the view goes to it when it
      // stands far enough from the view's centre.
      if (RecallSelectionGroup(number, KeyHeld(VKEY_SHIFT))) CenterOnGroup();
      return true;
    }
    if (RecallSelectionGroup(number, KeyHeld(VKEY_SHIFT))) {
      g_LastGroupTime = now;
      g_LastGroupDigit = number;
    }
    return true;
  }
  if (code == VKEY_OEM_COMMA) {
    // Shift: the next hero, else the previous one.
    CycleHeroes(KeyHeld(VKEY_SHIFT) ? 1 : -1);
    return true;
  }
  // Letters start the command of the bar whose hot key they are.
  if (code >= 'A' && code <= 'Z') {
    for (TVXCmdInfo* info : cmdList) {
      if (info->hotKey.size() != 1 || (info->hotKey[0] & ~0x20) != code) continue;
      if (IsOneTimeCmdAvailable(*info)) StartUICmd(info);
      return true;
    }
  }
  return false;
}

bool CVXUserInput::OnHotKey(u32 event, u16 key) {
  if (event == UIM_KEYUP && key == VKEY_ESCAPE) {
    // The pending command first, then the selection.
    if (pending) {
      StartCmd(nullptr);
      return true;
    }
    if (current.Count() != 0) {
      ClearSelection(true);
      return true;
    }
    return false;
  }
  if (event != UIM_KEYDOWN) return false;
  // Escape acts when released; its press is the input's too while there is
  // something to cancel or clear, so that nobody else takes it.
  if (key == VKEY_ESCAPE) return pending || current.Count() != 0;
  if (key == VKEY_HOME) {
    CenterOnSelection();
    return true;
  }
  if (key == 'P' || key == VKEY_PAUSE) {
    g_Game->TogglePause(0);
    return true;
  }
  // The team status's score table.
  if (g_TeamStatus && (key == VKEY_OEM_2 || key == VKEY_F4)) {
    if (key == VKEY_OEM_2 && KeyHeld(VKEY_SHIFT)) {
      g_TeamStatus->PrevScoreMode();
    } else {
      g_TeamStatus->NextScoreMode();
    }
    return true;
  }
  if (g_TeamStatus && key == VKEY_OEM_PERIOD) {
    g_TeamStatus->ToggleStatusOnly();
    return true;
  }
  return false;
}

// -------------------------------------------------------------- persist

void CVXUserInput::Persist(CVXPersistStream& stream) {
  CVXPersistSection section(stream, "UserInput");
  if (stream.loading) {
    if (pending) StartCmd(nullptr);
    ClearPendingAndHovered();
    ApplySelection(1);
  }
  pendingSel.Persist(stream);
  current.Persist(stream);
  sent.Persist(stream);
  i32 blockedWord = blocked ? 1 : 0;
  stream.PersistInt(blockedWord, nullptr);
  if (stream.loading) {
    hovered.Clear();
    mouseInView = false;
    selectionChanged = true;
    if (Playing()) {
      blocked = blockedWord != 0;
      barsHidden = blocked;
      BoxReset();
      if (cmdBar) cmdBar->SetHidden(barsHidden);
    }
    // What the objects show follows the loaded selection.
    ApplySelection(1);
  }
  PersistOneTimeCmdMap(stream, oneTimeCmds);
}
