/*
 * Selects, drags, copies, turns and deletes map objects with the mouse and keyboard. Two handle
 * lists carry the state: the pending list holds what the current press or band has picked, and the
 * selection holds what stays picked; a press or release merges the first into the second. A drag
 * either moves the selection, with a feedback object judging whether the objects can be placed, or
 * stretches a band, and the release settles or reverts it. Objects are kept by handle and resolved
 * again at use, because hooks, questions and deletions can make them vanish. Clearing one list
 * takes the selected flag off its objects even when the other list holds them too, so the
 * selection's flags are set again afterwards.
 */
#include "editor/tools/CVXDefaultToolWnd.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <string>
#include <utility>

#include "editor/tools/MapToolsDialog.h"
#include "editor/tools/ToolOptions.h"
#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXLanguage.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/MapMemberWalk.h"
#include "engine/world/Passability.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXInns.h"
#include "game/buildings/CVXSettlement.h"
#include "game/buildings/CVXTeleport.h"
#include "game/buildings/CVXTownHall.h"
#include "game/modes/ActionShortcuts.h"
#include "game/modes/CVXBasicGame.h"
#include "game/objects/CVXArea.h"
#include "game/objects/CVXItemHolder.h"
#include "game/objects/CVXScriptObj.h"
#include "game/queries/CVXGroupQuery.h"
#include "game/queries/CVXNameRegistry.h"
#include "game/services/CVXEnvironment.h"
#include "zovm/file/CLog.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/VirtualKeys.h"

TDefaultToolHooks g_DefaultToolHooks;

namespace {

constexpr char CAVE_QUESTION[] = "Do you realy want to delete both sides of this cave?";
constexpr char TOWNHALL_QUESTION[] = "Do you realy want to delete this townhall and the whole settlement?";
// The least reach of the pick by ground point.
constexpr i32 PICK_MIN_RADIUS = 24;

// True when the object's class names an import settlement; both an empty text and the unset marker
// count as none. Such objects can be selected, but a press does not start moving them.
bool HasImportSettlement(const CVXMapObj& object) {
  const CVXScriptClass* cls = object.GetScriptClass();
  return cls && !cls->importSettlement.empty() && cls->importSettlement != CLASS_TEXT_UNSET;
}

bool IsItemHolder(CVXMapObj& object) { return ObjectCast<CVXItemHolder>(&object) != nullptr; }

// 1 for a building or an item holder, which are selected alone (a unit is
// neither: no cast asked).
i32 SelectKind(CVXMapObj& object) {
  if (object.dwFlags & MAPOBJ_BUILDING) return 1;
  return !(object.dwFlags & MAPOBJ_UNIT) && IsItemHolder(object) ? 1 : 0;
}

// Units and buildings are never areas.
bool IsArea(CVXMapObj& object) {
  return !(object.dwFlags & (MAPOBJ_UNIT | MAPOBJ_BUILDING)) && ObjectCast<CVXArea>(&object) != nullptr;
}

bool Listed(const std::vector<THandle>& list, THandle handle) {
  return std::find(list.begin(), list.end(), handle) != list.end();
}

void Unlist(std::vector<THandle>& list, THandle handle) {
  list.erase(std::remove(list.begin(), list.end(), handle), list.end());
}

// Falls back to the key itself when there is no table or the lookup returns null, so callers get a
// printable text.
const char* TranslatedText(const char* key, const char* context) {
  if (!g_GameTranslationTable) return key;
  const char* shown = g_GameTranslationTable->Translate(key, context);
  return shown ? shown : key;
}

// Without a hook the answer is no, so a central building that needs a confirmation is kept.
bool AskDeleteQuestion(const char* text) {
  return g_DefaultToolHooks.askYesNo ? g_DefaultToolHooks.askYesNo(text) : false;
}

void NotifyPagesOf(const char* topic) {
  if (g_DefaultToolHooks.notifyPages) g_DefaultToolHooks.notifyPages(topic);
}

// The screen rect that a dragged object is held in. With neither view bounds nor a map it returns
// an inverted, empty rect, which MoveSelection takes as no limit.
TRect MapScreenBounds() {
  if (g_VisibleManager && !g_VisibleManager->GetScrollBounds().IsEmpty()) return g_VisibleManager->GetScrollBounds();
  return g_CurrentMap ? CVXVisibleManager::ScrollBoundsOf(g_CurrentMap->GetBounds()) : TRect{0, 0, -1, -1};
}

TPoint ClampIntoMap(TPoint p) {
  if (!g_CurrentMap) return p;
  const TRect& b = g_CurrentMap->GetBounds();
  return {std::clamp(p.x, b.left, b.right), std::clamp(p.y, b.top, b.bottom)};
}

// The objects whose position lies in the map rect, in the map's cell order.
std::vector<CVXMapObj*> ObjectsInMapRect(const TRect& rect) {
  std::vector<CVXMapObj*> out;
  if (!g_CurrentMap) return out;
  WalkMapMembersInRect(*g_CurrentMap, rect, ~0u, [&](CVXMapObj* object) {
    out.push_back(object);
    return true;
  });
  return out;
}

// The class "Object", whose kind a band takes; null where no class has that
// name: every object with a class is then taken.
const CVXScriptClass* BandKind() { return g_SCRegistry ? g_SCRegistry->FindClass("Object") : nullptr; }

// Objects without a class and areas are not taken by a band, whatever the kind.
bool IsBandCandidate(CVXMapObj& object, const CVXScriptClass* kind) {
  const CVXScriptClass* cls = object.GetScriptClass();
  if (!cls || IsArea(object)) return false;
  return !kind || cls->IsKindOf(kind);
}

}  // namespace

// The order and the marks must agree, so both are changed together; an unlisted handle leaves both
// alone.
void THandleList::erase(THandle h) {
  if (!contains(h)) return;
  order.erase(std::remove(order.begin(), order.end(), h), order.end());
  Mark(h, false);
}

void THandleList::clear() {
  // The order tells which marks to take off, so it is emptied last.
  for (THandle h : order) Mark(h, false);
  order.clear();
}

// Clears before it copies, so the argument must not refer to this list's own storage.
void THandleList::assign(const std::vector<THandle>& handles) {
  clear();
  for (THandle h : handles) push_back(h);
}

CVXDefaultToolWnd::CVXDefaultToolWnd() {
  feedback.Start();
  // Shift may already be down when the tool starts, so its state is read here instead of waiting
  // for a key message.
  shiftHeld = (ModifierKeys() & ACTION_MOD_SHIFT) ? 1 : 0;
  WriteEditorStatus(1, "");
  WriteEditorStatus(2, "");
}

// Abandons a drag in progress: the objects go back to their recorded positions and their
// footprints are marked again, since the start of a move had lifted them. The feedback is removed
// while the selection still lists its handles, because ClearSelectionFlags empties the list.
CVXDefaultToolWnd::~CVXDefaultToolWnd() {
  if (moving) {
    for (const auto& [h, at] : startPositions) {
      if (CVXMapObj* object = MapObjectOf(h)) object->SetPosition(at, true, true);
    }
    for (CVXMapObj* object : GetSelection()) {
      if (g_CurrentMap) MarkObjectFootprint(*g_CurrentMap, *object);
    }
  }
  ClearSelectionFlags(pending);
  SetSelectionFlags(selection);
  for (CVXMapObj* object : GetSelection()) feedback.RemoveObject(*object, false);
  ClearSelectionFlags(selection);
  SetBand({0, 0, -1, -1});
}

// A handle can outlast its object; those that no longer resolve drop out here.
void CVXDefaultToolWnd::Prune(THandleList& list) {
  list.remove_if([](THandle h) { return MapObjectOf(h) == nullptr; });
}

// Returns a new vector of the objects that still exist, so callers may change the list while
// looping. The pointers hold only until one of the objects is deleted.
std::vector<CVXMapObj*> CVXDefaultToolWnd::GetSelection() const {
  std::vector<CVXMapObj*> out;
  for (THandle h : selection) {
    if (CVXMapObj* object = MapObjectOf(h)) out.push_back(object);
  }
  return out;
}

std::vector<CVXMapObj*> CVXDefaultToolWnd::GetPending() const {
  std::vector<CVXMapObj*> out;
  for (THandle h : pending) {
    if (CVXMapObj* object = MapObjectOf(h)) out.push_back(object);
  }
  return out;
}

// Takes the selected flag off the listed objects and then empties the list. An object that is also
// in the other list loses its flag as well, which is why callers follow up with SetSelectionFlags.
void CVXDefaultToolWnd::ClearSelectionFlags(THandleList& list) {
  for (THandle h : list) {
    if (CVXMapObj* object = MapObjectOf(h)) {
      object->ClearFlags(MAPOBJ_SELECTED);
      object->RefreshVisible();
    }
  }
  list.clear();
}

void CVXDefaultToolWnd::SetSelectionFlags(const THandleList& list) {
  for (THandle h : list) {
    if (CVXMapObj* object = MapObjectOf(h)) {
      object->AddFlags(MAPOBJ_SELECTED);
      object->RefreshVisible();
    }
  }
}

// Adds or removes one object under the selection rules, working mainly on the pending list. An
// unlisted object is added, and buildings or item holders do not mix with units. For a listed one
// the result depends on its kind, on Shift and on whether a band or double click is running. Areas
// and objects without a handle are ignored.
void CVXDefaultToolWnd::ToggleSelect(CVXMapObj& object) {
  if (object.handle == HANDLE_NONE || IsArea(object)) return;
  const THandle h = object.handle;
  const i32 kind = SelectKind(object);
  const bool inPending = pending.contains(h);
  if (!inPending && !selection.contains(h)) {
    // A building or an item holder stands alone; a unit replaces them.
    if (kind == 1) {
      ClearSelectionFlags(pending);
      ClearSelectionFlags(selection);
    } else {
      if (pendingKind == 1) ClearSelectionFlags(pending);
      // The buildings and item holders are gathered first and erased afterwards, because erasing
      // during the loop would disturb the list being walked.
      THandleList alone;
      for (THandle s : selection) {
        CVXMapObj* o = MapObjectOf(s);
        if (o && SelectKind(*o) == 1) alone.push_back(s);
      }
      for (THandle s : alone) selection.erase(s);
      ClearSelectionFlags(alone);
    }
    pending.push_back(h);
    pendingKind = kind;
    object.AddFlags(MAPOBJ_SELECTED);
    object.RefreshVisible();
    return;
  }
  if (kind == 1) {
    // With nothing of this kind pending, an already selected building or item holder simply stays
    // selected.
    if (pendingKind == 0) return;
    if (ShiftHeld() && !pending.empty() && pending.front() == h) {
      pending.clear();
      return;
    }
    ClearSelectionFlags(pending);
    ClearSelectionFlags(selection);
    pending.push_back(h);
    object.AddFlags(MAPOBJ_SELECTED);
    object.RefreshVisible();
    return;
  }
  // A unit takes the place of a pending building or item holder, just as for an unlisted unit
  // above.
  if (pendingKind == 1) {
    ClearSelectionFlags(pending);
    pendingKind = 0;
    pending.push_back(h);
    object.AddFlags(MAPOBJ_SELECTED);
  } else if (!selecting && ShiftHeld()) {
    if (selection.contains(h)) {
      selection.erase(h);
      object.ClearFlags(MAPOBJ_SELECTED);
    } else {
      selection.push_back(h);
      object.AddFlags(MAPOBJ_SELECTED);
    }
  } else if (inPending) {
    if (!ShiftHeld()) return;
    pending.erase(h);
    object.ClearFlags(MAPOBJ_SELECTED);
  } else {
    // The object is in the selection but not pending: it joins the pending list too and the rest
    // of the selection stays, so a press on one of several selected units can drag them together.
    pending.push_back(h);
    object.AddFlags(MAPOBJ_SELECTED);
  }
  object.RefreshVisible();
}

// Copies the pending handles and leaves the pending list filled; callers empty it when they are
// done with it.
void CVXDefaultToolWnd::MergeSelection() {
  for (THandle h : pending) {
    selection.push_back(h);
  }
}

// Replaces the selection, with the handles passing through ToggleSelect in order, so its rules on
// kinds apply. Without Shift, a unit, a building and another unit end with the last unit alone:
// the building clears the first unit and is then cleared itself.
void CVXDefaultToolWnd::SelectObjects(const std::vector<THandle>& handles) {
  ClearSelectionFlags(pending);
  ClearSelectionFlags(selection);
  pendingKind = 0;
  for (THandle h : handles) {
    if (CVXMapObj* object = MapObjectOf(h)) ToggleSelect(*object);
  }
  MergeSelection();
  // Emptied without touching flags, since these objects now belong to the selection.
  pending.clear();
  SetSelectionFlags(selection);
}

// Averages the map positions and then projects the result. The sums are 64-bit so that many large
// coordinates cannot overflow; x values of 100 and 301 give 200, as the division drops the
// fraction.
void CVXDefaultToolWnd::CenterOnSelection() {
  const std::vector<CVXMapObj*> objects = GetSelection();
  if (objects.empty() || !g_VisibleManager) return;
  i64 x = 0, y = 0;
  for (CVXMapObj* object : objects) x += object->Pos.x, y += object->Pos.y;
  const i64 n = static_cast<i64>(objects.size());
  const TPoint s = CVXVisibleManager::MapToScreen(static_cast<i32>(x / n), static_cast<i32>(y / n));
  g_VisibleManager->CenterView(s.x, s.y);
}

// What the view reports under the screen point wins. Otherwise the nearest object by ground
// distance is taken, if the point lies within its class radius, or within 24 units for smaller
// ones. An object 20 and 10 units away has the square 500, under 24 * 24 = 576, and is hit. Of two
// equally near objects the first one walked stays.
CVXMapObj* CVXDefaultToolWnd::PickAt(i32 x, i32 y) {
  if (g_VisibleManager) {
    if (CVXMapObj* hit = g_VisibleManager->PickObjectAt({x, y})) return hit;
  }
  if (!g_CurrentMap) return nullptr;
  const TPoint ground = CVXVisibleManager::ScreenToMap(x, y);
  CVXMapObj* best = nullptr;
  i64 bestSq = INT64_MAX;
  // Objects positioned farther than this from the point along either axis are not considered,
  // however large their radius.
  const i32 reach = 512;
  const TRect area{ground.x - reach, ground.y - reach, ground.x + reach, ground.y + reach};
  WalkMapMembersInRect(*g_CurrentMap, area, ~0u, [&](CVXMapObj* object) {
    if (ObjectCast<CVXArea>(object)) return true;
    const i32 r = std::max(PICK_MIN_RADIUS, ClassIntOrZero(object->GetScriptClass(), &CVXScriptClass::radius));
    const i64 dx = i64{object->Pos.x} - ground.x, dy = i64{object->Pos.y} - ground.y;
    const i64 sq = dx * dx + dy * dy;
    if (sq <= i64{r} * r && sq < bestSq) best = object, bestSq = sq;
    return true;
  });
  return best;
}

// The old outline is invalidated before the band is replaced, or it would remain on screen.
// Callers pass the inverted rect 0, 0, -1, -1 to remove the band.
void CVXDefaultToolWnd::SetBand(const TRect& frame) {
  if (g_VisibleManager) g_VisibleManager->InvalidateRectOutline(band);
  band = frame;
  if (g_VisibleManager) {
    g_VisibleManager->selRect = frame;
    g_VisibleManager->InvalidateRectOutline(frame);
  }
}

// Begins a drag of the selection or, with copy set, of clones that take its place. Originals are
// lifted off the passability map first, and the start positions are recorded for a refused or
// abandoned move.
void CVXDefaultToolWnd::StartMove(CVXMapObj& object, i32 x, i32 y, bool copy) {
  grabbed = object.handle;
  moving = 1;
  copying = copy ? 1 : 0;
  const TPoint s = CVXVisibleManager::MapToScreen(object.Pos.x, object.Pos.y);
  // The distance from the object's screen position to the cursor is kept through the drag, so the
  // object does not jump. With the object at (300, 200) and the press at (310, 195) it is (10,
  // -5); a cursor at (350, 195) then puts the object at (340, 200).
  grabX = x - s.x;
  grabY = y - s.y;
  pressX = x;
  pressY = y;
  if (copy) {
    // The pending list collects the clones from here on, so it has to start empty.
    ClearSelectionFlags(pending);
    for (CVXMapObj* source : GetSelection()) {
      // Objects whose class does not allow cloning get no copy and drop out when the clones become
      // the selection.
      if (ClassIntOrZero(source->GetScriptClass(), &CVXScriptClass::canBeCloned) == 0) continue;
      CVXMapObj* copyObject = source->Clone();
      // A clone without a handle could not be tracked by the lists, so it is deleted at once.
      if (!copyObject || copyObject->handle == HANDLE_NONE) {
        delete copyObject;
        continue;
      }
      pending.push_back(copyObject->handle);
      // The drag now measures from the clone, so the original stays where it is.
      if (source->handle == grabbed) grabbed = copyObject->handle;
      if (ObjectCast<CVXScriptObj>(source) && g_pGroupRegistry) {
        for (CVXGroupQuery* group : g_pGroupRegistry->GetQueries()) {
          // The clone joins the groups that hold its source.
          if (group->HasObject(source)) group->Add(copyObject);
        }
      }
      auto* building = ObjectCast<CVXBuilding>(copyObject);
      if (CVXSettlement* settlement = building ? building->GetSettlement() : nullptr) {
        // The clone raises its settlement's population limit by its class bonus: a limit of 40 and
        // a bonus of 5 give 45. DeleteSelection subtracts the same bonus when the building goes.
        const i64 limit = i64{settlement->maxPopulation} +
                          ClassIntOrZero(copyObject->GetScriptClass(), &CVXScriptClass::housePopBonus);
        settlement->maxPopulation = static_cast<i32>(std::clamp<i64>(limit, 0, INT32_MAX));
      }
    }
    ClearSelectionFlags(selection);
    MergeSelection();
    // This takes the flag off the clones as well; the release sets it again for those that stay.
    ClearSelectionFlags(pending);
  } else {
    for (CVXMapObj* lifted : GetSelection()) {
      const TPoint at = lifted->Pos;
      // Takes the object off the map, recomputes the passability where it stood and puts it back,
      // so that its own footprint does not count as an obstacle to the move. The footprint is
      // marked again when the drag ends.
      lifted->SetPosition(g_NoPoint, true, true);
      if (TVXEntityDesc* entity = lifted->GetEntity(); entity && g_CurrentMap && at != g_NoPoint) {
        RecalcPassabilityForEntity(*g_CurrentMap, *entity, at);
      }
      lifted->SetPosition(at, true, true);
    }
  }
  startPositions.clear();
  for (CVXMapObj* dragged : GetSelection()) {
    startPositions.emplace_back(dragged->handle, dragged->Pos);
    const TPoint d = dragged->GetDirection();
    dragged->SetDirection(d.x, d.y);
    feedback.AddObject(*dragged);
  }
}

void CVXDefaultToolWnd::OnLeftDown(i32 x, i32 y) {
  shiftHeld = (ModifierKeys() & ACTION_MOD_SHIFT) ? 1 : 0;
  CVXMapObj* object = PickAt(x, y);
  if (object && !ObjectCast<CVXArea>(object)) {
    // The pair -1, -1 means that no band was started, which OnLeftDrag tests.
    bandStartX = bandStartY = -1;
    // A plain press on an unselected object starts a new selection; on a selected one the
    // selection is kept so that it can be dragged as a whole.
    if (!ShiftHeld() && !(object->dwFlags & MAPOBJ_SELECTED)) ClearSelectionFlags(selection);
    ToggleSelect(*object);
    MergeSelection();
    // A Shift click may just have taken the object out of the selection, in which case there is
    // nothing to drag.
    if ((object->dwFlags & MAPOBJ_SELECTED) && !HasImportSettlement(*object)) {
      StartMove(*object, x, y, (ModifierKeys() & ACTION_MOD_CTRL) != 0);
    }
  } else {
    if (!ShiftHeld()) ClearSelectionFlags(selection);
    bandStartX = x;
    bandStartY = y;
    SetBand({x, y, x, y});
  }
  UpdateStatus();
}

// Moves the selection when a drag was started on an object, else stretches the band and works out
// its pick anew. While selecting is set, ToggleSelect does not use Shift to take objects out of
// the selection.
void CVXDefaultToolWnd::OnLeftDrag(i32 x, i32 y) {
  selecting = 1;
  UpdateStatus();
  if (moving) {
    MoveSelection(x, y);
    return;
  }
  // The press hit an object that may not be moved, so there is neither a move nor a band.
  if (bandStartX == -1 && bandStartY == -1) return;
  SetBand({std::min(bandStartX, x), std::min(bandStartY, y), std::max(bandStartX, x), std::max(bandStartY, y)});
  const TRect mapRect = CVXVisibleManager::ScreenRectToMapRect(band.left, band.top, band.right, band.bottom);
  const CVXScriptClass* kind = BandKind();
  std::vector<CVXMapObj*>& covered = bandCovered;
  covered.clear();
  // Stays true while neither the earlier pick nor the newly covered objects include a building or
  // an item holder.
  bool plain = pendingKind == 0;
  if (g_CurrentMap) {
    WalkMapMembersInRect(*g_CurrentMap, mapRect, ~0u, [&](CVXMapObj* object) {
      if (!IsBandCandidate(*object, kind)) return true;
      covered.push_back(object);
      plain = plain && SelectKind(*object) == 0;
      return true;
    });
  }
  if (plain) {
    // No building or item holder before or now: the pick comes to the
    // covered objects in order, so only the objects whose flag changes are
    // touched.
    THandleList& next = bandPick;
    next.clear();
    for (CVXMapObj* object : covered) next.push_back(object->handle);
    for (THandle h : pending) {
      // Objects the band has left lose their flag, unless the selection holds them in their own
      // right.
      CVXMapObj* object = next.contains(h) || selection.contains(h) ? nullptr : MapObjectOf(h);
      if (!object) continue;
      object->ClearFlags(MAPOBJ_SELECTED);
      object->RefreshVisible();
    }
    for (CVXMapObj* object : covered) {
      if (object->dwFlags & MAPOBJ_SELECTED) continue;
      object->AddFlags(MAPOBJ_SELECTED);
      object->RefreshVisible();
    }
    // The old pick goes into the spare list, which is emptied at the next drag step.
    std::swap(pending, next);
    return;
  }
  // With a building or item holder involved the pick is rebuilt from nothing, since one object can
  // displace others. The selection's flags are restored in between, because clearing the pending
  // list may have removed them.
  ClearSelectionFlags(pending);
  pendingKind = 0;
  SetSelectionFlags(selection);
  for (CVXMapObj* object : covered) ToggleSelect(*object);
}

// Shifts the objects by the distance from the grabbed object's present position to its new target,
// so each step builds on the last one. With the grabbed object at (1000, 1000) and a target of
// (1064, 980), an object at (500, 500) goes to (564, 480). The sums are 64-bit and are clamped
// twice, into the 32-bit range and into the map. If the grabbed object is gone, nothing moves.
void CVXDefaultToolWnd::MoveSelection(i32 x, i32 y) {
  CVXMapObj* grab = MapObjectOf(grabbed);
  if (!grab) return;
  const TRect bounds = MapScreenBounds();
  i32 sx = x - grabX, sy = y - grabY;
  if (!bounds.IsEmpty()) {
    sx = std::clamp(sx, bounds.left, bounds.right);
    sy = std::clamp(sy, bounds.top, bounds.bottom);
  }
  const TPoint target = CVXVisibleManager::ScreenToMap(sx, sy);
  const TPoint from = grab->Pos;
  const i64 dx = i64{target.x} - from.x, dy = i64{target.y} - from.y;
  for (CVXMapObj* object : GetSelection()) {
    const TPoint to{static_cast<i32>(std::clamp<i64>(object->Pos.x + dx, INT32_MIN, INT32_MAX)),
                    static_cast<i32>(std::clamp<i64>(object->Pos.y + dy, INT32_MIN, INT32_MAX))};
    feedback.MoveObject(*object, ClampIntoMap(to));
  }
  NoteToolEdit();
}

void CVXDefaultToolWnd::OnLeftUp(i32 x, i32 y) {
  if (moving) {
    // One object that cannot be placed refuses the whole drop: clones are deleted, originals
    // return to their start positions.
    if (!feedback.AllPlaceable()) {
      if (copying) {
        for (CVXMapObj* object : GetSelection()) feedback.RemoveObject(*object, false);
        DeleteSelection();
      } else {
        // Back exactly where each stood (a snapped return could miss).
        for (const auto& [h, at] : startPositions) {
          if (CVXMapObj* object = MapObjectOf(h)) object->SetPosition(at, true, true);
        }
      }
    }
    // The selection is read again, since clones may just have been deleted. Marking the footprints
    // makes up for the lifting at the start of the move.
    for (CVXMapObj* object : GetSelection()) {
      if (g_CurrentMap) MarkObjectFootprint(*g_CurrentMap, *object);
    }
  } else {
    // The band's pick joins the selection before the pending list is cleared, or it would be lost.
    // The flags are set again because clearing removed them from the merged objects.
    MergeSelection();
    ClearSelectionFlags(pending);
    SetSelectionFlags(selection);
    SetBand({0, 0, -1, -1});
  }
  ClearSelectionFlags(pending);
  pendingKind = 0;
  Prune(selection);
  SetSelectionFlags(selection);
  // The feedback is removed after both outcomes, when the positions are final.
  for (CVXMapObj* object : GetSelection()) feedback.RemoveObject(*object, false);
  selecting = moving = copying = 0;
  grabbed = HANDLE_NONE;
  startPositions.clear();
  bandStartX = bandStartY = -1;
  UpdateStatus();
}

void CVXDefaultToolWnd::OnLeftDoubleClick(i32 x, i32 y) {
  CVXMapObj* clicked = PickAt(x, y);
  if (!clicked || !clicked->GetScriptClass() || !g_CurrentMap) return;
  // The press that came with the double click may have started a move.
  if (moving) {
    for (CVXMapObj* object : GetSelection()) feedback.RemoveObject(*object, false);
    // With moving off, a following release takes the band branch of OnLeftUp, which merges the
    // objects gathered below into the selection.
    moving = copying = 0;
  }
  const CVXScriptClass* kind = clicked->GetScriptClass();
  // The search covers the part of the map in view, or the whole map when there is no view.
  TRect mapRect = g_CurrentMap->GetBounds();
  if (g_VisibleManager && !g_VisibleManager->GetViewRect().IsEmpty()) {
    const TRect& view = g_VisibleManager->GetViewRect();
    mapRect = CVXVisibleManager::ScreenRectToMapRect(view.left, view.top, view.right, view.bottom);
  }
  selecting = 1;
  for (CVXMapObj* object : ObjectsInMapRect(mapRect)) {
    const CVXScriptClass* cls = object->GetScriptClass();
    // Classes derived from the clicked object's class match as well.
    if (cls && cls->IsKindOf(kind)) ToggleSelect(*object);
  }
  selecting = 0;
}

void CVXDefaultToolWnd::OpenProperties() {
  const std::vector<CVXMapObj*> objects = GetSelection();
  if (objects.empty()) return;
  // The first selected object decides: an item holder opens its own view, otherwise the live
  // handles of the whole selection go to the properties hook.
  if (IsItemHolder(*objects.front())) {
    if (g_DefaultToolHooks.showItemHolder) g_DefaultToolHooks.showItemHolder(*objects.front());
  } else if (g_DefaultToolHooks.openProperties) {
    Prune(selection);
    g_DefaultToolHooks.openProperties(selection.Handles());
  }
}

void CVXDefaultToolWnd::OnRightDown(i32 x, i32 y) {
  shiftHeld = (ModifierKeys() & ACTION_MOD_SHIFT) ? 1 : 0;
  CVXMapObj* object = PickAt(x, y);
  if (object && (object->dwFlags & MAPOBJ_SELECTED)) {
    OpenProperties();
    return;
  }
  const TPoint at = CVXVisibleManager::ScreenToMap(x, y);
  for (CVXMapObj* turned : GetSelection()) {
    if (ShiftHeld()) {
      // With Shift the objects turn away from the click: one at (100, 100) and a click at (160,
      // 100) give the direction (-60, 0).
      turned->SetDirection(turned->Pos.x - at.x, turned->Pos.y - at.y);
    } else {
      turned->FaceTowards(at);
    }
    NoteToolEdit();
  }
}

void CVXDefaultToolWnd::OnKey(u32 event, std::uintptr_t key, std::uintptr_t code) {
  // The modifier is noted before the state is read, and both happen before the early return, so
  // Shift stays up to date while a mouse button is held.
  NoteModifierKey(event, key);
  shiftHeld = (ModifierKeys() & ACTION_MOD_SHIFT) ? 1 : 0;
  if (leftHeld || rightHeld) return;
  // The press of a key this tool acts on at its release stays here: the
  // map view would take Enter's press for the chat line.
  if (event == UIM_KEYDOWN) {
    // Asks what the release of this same key would do; the key goes into the upper bits and the
    // low 16 bits of the code below it.
    const i32 onRelease = FindAction(UIM_KEYUP, (key << 16) | (code & 0xFFFF), 0, ModifierKeys());
    if (onRelease == ACTION_DEL_OBJECTS || onRelease == ACTION_OBJ_PROPS) return;
  }
  switch (FindAction(event, (key << 16) | (code & 0xFFFF), 0, ModifierKeys())) {
    case ACTION_DEL_OBJECTS: DeleteSelection(); break;
    case ACTION_OBJ_PROPS: OpenProperties(); break;
    default: CVXToolWnd::OnKey(event, key, code); break;
  }
}

// A running move comes first, then a running selection, then the object under the cursor.
void CVXDefaultToolWnd::UpdateStatus() {
  char line[512] = "";
  if (moving) {
    std::snprintf(line, sizeof line, "%s", TranslatedText(feedback.GetMessage(), nullptr));
  } else if (selecting) {
    std::snprintf(line, sizeof line, "%s", TranslatedText("Selecting object(s)", "editor"));
  } else if (CVXMapObj* under = PickAt(cursorX, cursorY); under && under->GetScriptClass()) {
    const CVXScriptClass* cls = under->GetScriptClass();
    // The class name stands in where the display name is empty or unset.
    const char* name = cls->displayName.empty() || cls->displayName == CLASS_TEXT_UNSET ? cls->name.c_str()
                                                                                          : cls->displayName.c_str();
    if (g_GameTranslationTable) {
      g_GameTranslationTable->Format(line, sizeof line, "Object: [ %s1 ]", name);
    } else {
      // An empty table still fills in the name, so the line reads the same without translations.
      CTranslationTable none;
      none.Format(line, sizeof line, "Object: [ %s1 ]", name);
    }
  } else {
    std::snprintf(line, sizeof line, "%s", TranslatedText("Object: [ None ]", "editor"));
  }
  WriteEditorStatus(1, line);
}

// Works in two passes. The first deletes ordinary objects at once and sets central buildings
// aside, after a question where one is needed; the second deletes those together with their
// settlements. Deleting a settlement takes its other buildings along, so doing it in the first
// pass would remove objects still to be handled.
void CVXDefaultToolWnd::DeleteSelection() {
  std::vector<THandle> centres, kept;
  const std::vector<THandle> listed = selection.Handles();
  for (THandle h : listed) {
    CVXMapObj* object = MapObjectOf(h);
    // Skips objects already gone and the far side of a cave already taken, so a pair is asked
    // about once when the first answer is yes.
    if (!object || Listed(centres, h)) continue;
    auto* building = ObjectCast<CVXBuilding>(object);
    const CVXScriptClass* cls = object->GetScriptClass();
    if (building && ClassIntOrZero(cls, &CVXScriptClass::isCentralBuilding) != 0) {
      // Central buildings flagged as single need no question; an inn also has its entry removed
      // from the environment.
      if (ClassIntOrZero(cls, &CVXScriptClass::isSingleBuilding) != 0) {
        auto* hall = ObjectCast<CVXTownHall>(object);
        if (hall && cls->IsKindOfName("Inn") && g_Environment) {
          const std::string path = hall->GetInnPath();
          if (!path.empty()) InnsRemoveEntry(*g_Environment, path);
        }
        centres.push_back(h);
        continue;
      }
      const bool cave = ObjectCast<CVXTeleport>(object) != nullptr;
      const bool yes = AskDeleteQuestion(cave ? TranslatedText(CAVE_QUESTION, "editor")
                                              : TranslatedText(TOWNHALL_QUESTION, nullptr));
      // The question ran the program on: the object may be gone.
      object = MapObjectOf(h);
      if (!object) continue;
      if (!yes) {
        // After a no the object stays in the selection.
        if (!Listed(centres, h)) kept.push_back(h);
        continue;
      }
      centres.push_back(h);
      if (auto* teleport = ObjectCast<CVXTeleport>(object)) {
        const THandle pair = teleport->GetDestination();
        CVXMapObj* other = MapObjectOf(pair);
        if (other && (other->dwFlags & MAPOBJ_BUILDING) && !Listed(centres, pair)) {
          centres.push_back(pair);
          // The other side may have been refused earlier in the loop; this yes overrides that, so
          // it must not stay selected.
          Unlist(kept, pair);
        }
      }
      continue;
    }
    if (building) {
      if (CVXSettlement* settlement = building->GetSettlement()) {
        const i32 bonus = ClassIntOrZero(cls, &CVXScriptClass::housePopBonus);
        // Takes the building's bonus back out of the limit, not below zero: a limit of 3 and a
        // bonus of 5 give 0.
        settlement->maxPopulation = static_cast<i32>(std::max<i64>(0, i64{settlement->maxPopulation} - bonus));
        settlement->RemoveBuilding(h);
      }
    }
    const bool holder = IsItemHolder(*object);
    if (holder && g_DefaultToolHooks.itemHolderRemoved) g_DefaultToolHooks.itemHolderRemoved(*object);
    // Resolved again because the hook may have deleted the object.
    object = MapObjectOf(h);
    if (!object) continue;
    auto* scriptObject = ObjectCast<CVXScriptObj>(object);
    // The items page needs to hear about item holders and about units that carry something.
    const bool carried = holder || ((object->dwFlags & MAPOBJ_UNIT) && scriptObject && scriptObject->GetItemCount() != 0);
    if (carried) NotifyPagesOf("ItemsLocator");
    feedback.RemoveObject(*object, false);
    EditorDeleteObject(object);
  }
  // What was refused remains selected; the other handles are dropped.
  selection.assign(kept);
  Prune(selection);
  for (THandle h : centres) {
    auto* building = ObjectCast<CVXBuilding>(MapObjectOf(h));
    // A building set aside may already have gone with the settlement of an earlier one.
    if (!building) continue;
    feedback.RemoveObject(*building, false);
    if (CVXSettlement* settlement = building->GetSettlement()) {
      DeleteSettlementAndBuildings(*settlement);
    } else {
      EditorDeleteObject(building);
    }
  }
  // Deleting settlements can remove objects that the lists still name.
  Prune(selection);
  Prune(pending);
  NoteToolEdit();
  NotifyPagesOf("Selection");
}

// Takes buildings off the front of the settlement's own list until it is empty. Each turn unlists
// the handle before deleting its object, so the list shrinks and the loop ends. The settlement is
// destroyed last, because the loop works on a list it owns.
void DeleteSettlementAndBuildings(CVXSettlement& settlement) {
  TObjListHandles& buildings = settlement.GetBuildings().handles;
  while (!buildings.empty()) {
    const THandle first = buildings.front();
    const size_t before = buildings.size();
    settlement.RemoveBuilding(first);
    // A handle of no building stays in the list: dropped here.
    if (buildings.size() == before && !buildings.empty() && buildings.front() == first) buildings.pop_front();
    EditorDeleteObject(MapObjectOf(first));
  }
  settlement.Destroy();
}

void RegisterDefaultToolFactory() {
  g_MapToolFactories.editObjects = []() -> CVXToolWnd* { return new CVXDefaultToolWnd(); };
}
