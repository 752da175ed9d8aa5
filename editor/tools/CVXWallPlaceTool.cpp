/*
 * Turns pointer moves and clicks into a growing chain of walls, gates and towers. A move refreshes
 * the modifier flags and runs Propose, which picks the segment whose free end falls nearest the
 * cursor and hands that end to TowerStep; both show their choice as preview objects in the
 * placement feedback. OnLeftUp settles the previewed objects on the map, moves the anchor to the
 * free end and replays the move for the next proposal. The choice Propose leaves in chosen and
 * chosenEnd must still describe the shown previews when the click arrives.
 */
#include "editor/tools/CVXWallPlaceTool.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "editor/tools/BrushToolFactories.h"
#include "editor/tools/MapToolsDialog.h"
#include "editor/tools/ToolOptions.h"
#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXLanguage.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/render/EntityDesc.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/CVXPathfinder.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/Passability.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXSettlement.h"
#include "game/modes/ActionShortcuts.h"
#include "game/objects/CVXScriptObj.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CUIComboBox.h"
#include "zovm/ui/CUITextW.h"
#include "zovm/ui/VirtualKeys.h"

namespace {

// Building point kinds of the wall sets: a segment's ends, its inside.
constexpr i32 WALL_POINT_END = 7;
constexpr i32 WALL_POINT_INSIDE = 8;
// The worst distance and tie value a candidate may have.
constexpr i64 WALL_NO_CANDIDATE = 2000000000;
// The worst distance of an automatic tower's inside to the settlement.
constexpr i64 WALL_NO_TOWER = 200000000;

// An object without a script class is of no kind.
bool ClassKindOf(const CVXMapObj& object, const char* kind) {
  const CVXScriptClass* cls = object.GetScriptClass();
  return cls && cls->IsKindOfName(kind);
}

// The cast is unchecked, so it relies on the class's entity being a full description; null means
// the class has no entity.
const TVXEntityDescFull* FullEntityOf(CVXScriptClass& cls) {
  const TVXEntityDesc* entity = cls.GetEntity();
  return entity ? static_cast<const TVXEntityDescFull*>(entity) : nullptr;
}

// The first point of a kind of the class's entity; (0, 0) without one.
TPoint FirstPointOf(CVXScriptClass& cls, i32 kind) {
  TPoint at{0, 0};
  if (const TVXEntityDescFull* full = FullEntityOf(cls)) (void)full->GetPoints(kind, &at, 1);
  return at;
}

i64 SquaredSpan(TPoint a, TPoint b) { return static_cast<i64>(SquaredDistance(a, b)); }

TPoint Plus(TPoint a, TPoint b) { return {a.x + b.x, a.y + b.y}; }
TPoint Minus(TPoint a, TPoint b) { return {a.x - b.x, a.y - b.y}; }

// Falls back to the key itself, so the caller gets a pointer it may have to copy before the key's
// storage goes.
const char* TranslatedWallText(const char* key, const char* context) {
  if (!g_GameTranslationTable) return key;
  const char* shown = g_GameTranslationTable->Translate(key, context);
  return shown ? shown : key;
}

// Whether an object of the kind stands within the snap distance of a point;
// the first such object other than `except`.
CVXMapObj* KindNear(TPoint at, const char* kind, const CVXMapObj* except) {
  CVXMap* map = g_CurrentMap;
  if (!map) return nullptr;
  CVXMapObj* found = nullptr;
  const TCircleArea area(at.x, at.y, WALL_SNAP_DISTANCE);
  // Returning true carries the search on; returning false ends it at the first match.
  map->VisitObjectsInArea(area, ~0u, [&](CVXMapObj* object) {
    if (object == except || !ClassKindOf(*object, kind)) return true;
    found = object;
    return false;
  });
  return found;
}

}  // namespace

TWallSegmentRecord MakeWallSegmentRecord(CVXScriptClass& scriptClass) {
  TWallSegmentRecord record;
  record.scriptClass = &scriptClass;
  if (const TVXEntityDescFull* full = FullEntityOf(scriptClass)) {
    TPoint ends[2] = {{0, 0}, {0, 0}};
    (void)full->GetPoints(WALL_POINT_END, ends, 2);
    record.endA = ends[0];
    record.endB = ends[1];
    (void)full->GetPoints(WALL_POINT_INSIDE, &record.inside, 1);
  }
  return record;
}

bool IsTowerClassObject(const CVXMapObj& object) { return ClassKindOf(object, "Tower"); }

bool IsWallClassObject(const CVXMapObj& object) { return ClassKindOf(object, "Wall"); }

CVXWallPlaceTool::CVXWallPlaceTool(const std::string& wallSet) {
  flip = (ModifierKeys() & ACTION_MOD_SHIFT) ? 1 : 0;
  std::vector<std::pair<std::string, CVXScriptClass*>> entries;
  if (g_SCRegistry) {
    g_SCRegistry->ForEachClass([&](const CVXScriptClass& c) {
      CollectWallSetEntry(entries, const_cast<CVXScriptClass&>(c));
    });
  }
  // Only set names are compared and the sort is stable, so the classes of one set keep the order
  // they were collected in. That order gives the towers their places in the choice and lets the
  // earlier record win a full tie in Propose.
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [set, cls] : entries) {
    if (set != wallSet) continue;
    // A class goes into the first list whose kind fits, and one of none of the three kinds is left
    // out. The segment lists are filled only here, which keeps the chosen pointer into them valid
    // for the tool's life.
    if (cls->IsKindOfName("Tower")) {
      towers.push_back(cls);
    } else if (cls->IsKindOfName("Wall")) {
      walls.push_back(MakeWallSegmentRecord(*cls));
    } else if (cls->IsKindOfName("Gate")) {
      gates.push_back(MakeWallSegmentRecord(*cls));
    }
  }
}

// The feedback is declared last and so destroyed first, while the fields its verdict reads through
// the tool still exist.
CVXWallPlaceTool::~CVXWallPlaceTool() {
  // A tower the chain snapped to stands on the map: the feedback lets it go
  // rather than deleting it with the previews.
  ForgetSnappedTower();
}

// The stored pointer is only compared until the handle lookup returns the same address, so neither
// a deleted object nor another one that took over its handle is ever handed out.
CVXMapObj* CVXWallPlaceTool::Kept(const TKept& kept) {
  return kept.object && MapObjectOf(kept.handle) == kept.object ? kept.object : nullptr;
}

CVXWallPlaceTool::TKept CVXWallPlaceTool::Keep(CVXMapObj* object) {
  return object ? TKept{object->handle, object} : TKept{};
}

CVXSettlement* CVXWallPlaceTool::GetChainSettlement() const {
  return chainSettlement >= 0 ? CVXSettlement::FromId(chainSettlement) : nullptr;
}

TPoint CVXWallPlaceTool::MapPointOf(i32 x, i32 y) {
  // std::clamp needs a lower bound that doesn't exceed the upper one, hence the test for an empty
  // view.
  if (g_VisibleManager && !g_VisibleManager->GetViewRect().IsEmpty()) {
    const TRect& view = g_VisibleManager->GetViewRect();
    x = std::clamp(x, view.left, view.right);
    y = std::clamp(y, view.top, view.bottom);
  }
  return CVXVisibleManager::ScreenToMap(x, y);
}

void CVXWallPlaceTool::OnKey(u32 event, std::uintptr_t key, std::uintptr_t code) {
  if (key != VKEY_SHIFT && key != VKEY_CONTROL) {
    CVXToolWnd::OnKey(event, key, code);
    return;
  }
  if (event != UIM_KEYDOWN && event != UIM_KEYUP) return;
  // The key must be noted before the replayed move, because OnMouseMove reads the gate and flip
  // flags from ModifierKeys. Replaying the last point updates the proposal without the mouse
  // moving.
  NoteModifierKey(event, key);
  OnMouseMove(lastX, lastY);
}

void CVXWallPlaceTool::Activate() {
  feedback.Start();
  CUIDialog* panel = g_ToolOptionsPanel;
  auto* combo = panel ? static_cast<CUIComboBox*>(panel->GetControl(WALL_PAGE_TOWER_COMBO, CUIComboBox::CLASS_ID))
                      : nullptr;
  if (combo) {
    choiceTexts.clear();
    choiceTexts.reserve(towers.size() + 1);
    choiceTexts.emplace_back(TranslatedWallText("Auto", nullptr));
    // "Auto" holds place 0, so towers[i] stands at place i + 1, the numbering ChooseTower undoes.
    for (CVXScriptClass* cls : towers) choiceTexts.emplace_back(TranslatedWallText(cls->name.c_str(), "editor"));
    // The combo box keeps the texts' pointers: the list is complete first.
    for (size_t i = 0; i < choiceTexts.size(); ++i) (void)combo->AddItem(choiceTexts[i].c_str(), static_cast<u32>(i));
    combo->SetCurSel(0, 1);
  }
  WriteOptions(panel);
}

void CVXWallPlaceTool::UpdateStatus() { WriteEditorStatus(0, TranslatedWallText(feedback.GetMessage(), "editor")); }

void CVXWallPlaceTool::ReadOptions(CUIDialog* panel) {
  auto* combo = panel ? static_cast<CUIComboBox*>(panel->GetControl(WALL_PAGE_TOWER_COMBO, CUIComboBox::CLASS_ID))
                      : nullptr;
  // A negative selection counts as place 0, "Auto".
  if (combo) ChooseTower(std::max(combo->GetCurSel(), 0));
}

// Place 1 is towers[0]; place 0 or one past the list gives null, which means automatic. A new
// class replaces the shown preview on the spot, while a change to automatic leaves the preview
// until TowerStep next picks a class.
void CVXWallPlaceTool::ChooseTower(i32 index) {
  CVXScriptClass* cls = index > 0 && static_cast<size_t>(index) <= towers.size() ? towers[index - 1] : nullptr;
  if (cls == chosenTower) return;
  chosenTower = cls;
  CVXMapObj* old = GetTowerPreview();
  if (!cls || !old) return;
  // The position is copied first because the removal below deletes the old preview.
  const TPoint at = old->Pos;
  feedback.RemoveObject(*old, true);
  towerPreview = Keep(feedback.CreateObject(at, *cls, player));
}

void CVXWallPlaceTool::WriteOptions(CUIDialog* panel) {
  auto* text = panel ? static_cast<CUITextW*>(panel->GetControl(WALL_PAGE_OWNER_TEXT, CUITextW::CLASS_ID)) : nullptr;
  const bool placeable = feedback.AllPlaceable();
  // The override is taken before the text control is looked at, so new previews get the right
  // owner even on a page without that line.
  if (feedback.GetPlayerOverride() >= 0) player = feedback.GetPlayerOverride();
  if (!text) return;
  char line[128] = "";
  if (placeable) {
    CTranslationTable none;
    CTranslationTable& table = g_GameTranslationTable ? *g_GameTranslationTable : none;
    // Players count from 0 inside and from 1 on the page: player 0 reads "Player 1".
    table.Format(line, sizeof line, "Player %d1", player + 1);
  } else {
    std::snprintf(line, sizeof line, "%s", TranslatedWallText("Can't place", "editor"));
  }
  (void)text->SetText(line, 1);
}

// The order matters: WriteOptions may change the player that Propose then creates previews for,
// and ReadOptions comes after Propose so that a changed tower choice replaces the preview just
// shown. The raw point is kept for the replays from OnKey and RestorePreviews.
void CVXWallPlaceTool::OnMouseMove(i32 x, i32 y) {
  lastX = x;
  lastY = y;
  const u32 keys = ModifierKeys();
  gateMode = (keys & ACTION_MOD_CTRL) ? 1 : 0;
  flip = (keys & ACTION_MOD_SHIFT) ? 1 : 0;
  WriteOptions(g_ToolOptionsPanel);
  Propose(MapPointOf(x, y));
  ReadOptions(g_ToolOptionsPanel);
  UpdateStatus();
}

// Until the chain starts there is only a tower under the cursor. Afterwards each record is tried
// both ways round, end 0 fixing endA to the anchor and end 1 fixing endB. With the anchor at (500,
// 300), endA (-40, 0) and endB (40, 0), the free end falls at (580, 300) or (420, 300); a cursor
// at (600, 310) picks end 0.
void CVXWallPlaceTool::Propose(TPoint at) {
  if (!chainStarted) {
    TowerStep(at);
    return;
  }
  const std::vector<TWallSegmentRecord>& list = gateMode ? gates : walls;
  const CVXSettlement* settlement = GetChainSettlement();
  const TPoint centre = settlement ? settlement->GetCenterPos() : g_NoPoint;
  // Without a map the bounds hold no point, so each candidate is refused and the previews go.
  const TRect bounds = g_CurrentMap ? g_CurrentMap->GetBounds() : TRect{0, 0, -1, -1};
  i64 bestD = WALL_NO_CANDIDATE, bestL = WALL_NO_CANDIDATE;
  const TWallSegmentRecord* best = nullptr;
  i32 bestEnd = 0;
  for (const TWallSegmentRecord& r : list) {
    const TPoint e0 = Plus(anchor, Minus(r.endB, r.endA));
    const TPoint e1 = Plus(anchor, Minus(r.endA, r.endB));
    const i64 d0 = PointDistance(e0, at), d1 = PointDistance(e1, at);
    const i32 end = d0 < d1 ? 0 : 1;
    const TPoint e = end == 0 ? e0 : e1;
    const i64 d = end == 0 ? d0 : d1;
    // The tie value counts only between equally near candidates: the one with its inside closer to
    // the settlement's centre wins, and flip negates the value so that the farther one does.
    // Without a settlement the values are all equal and the first record stays.
    i64 tie = centre != g_NoPoint ? SquaredSpan(Plus(r.inside, e), centre) : WALL_NO_CANDIDATE;
    if (flip) tie = -tie;
    if (!e.IsInRect(bounds)) continue;
    if (d < bestD || (d == bestD && tie < bestL)) {
      best = &r;
      bestEnd = end;
      bestD = d;
      bestL = tie;
    }
  }
  chosen = best;
  chosenEnd = bestEnd;
  CVXMapObj* shownSegment = GetSegmentPreview();
  if (!best) {
    DropSegmentPreview();
    DropTowerPreview();
    ForgetSnappedTower();
    return;
  }
  // The same class at the same end is already shown, so the previews stay as they are. The anchor
  // can't have moved meanwhile, since OnLeftUp empties segmentPreview when it moves it.
  if (shownSegment && shownSegment->GetScriptClass() == best->scriptClass && segmentEnd == bestEnd) return;
  DropSegmentPreview();
  const TPoint attached = bestEnd == 0 ? best->endA : best->endB;
  const TPoint free = bestEnd == 0 ? best->endB : best->endA;
  // Places the object so that its attached end meets the anchor: anchor (500, 300) less endA (-40,
  // 0) gives (540, 300).
  const TPoint position = Minus(anchor, attached);
  // The old preview has to be dropped before this search, which excepts no object. When a wall
  // already stands here no segment is shown, but chosen stays set, so a click still carries the
  // chain along that wall.
  if (!KindNear(position, "Wall", nullptr)) {
    segmentPreview = Keep(feedback.CreateObject(position, *best->scriptClass, player));
    segmentEnd = bestEnd;
  }
  TowerStep(Plus(anchor, Minus(free, attached)));
}

void CVXWallPlaceTool::TowerStep(TPoint q) {
  CVXMapObj* preview = GetTowerPreview();
  // The tool's own preview is excepted, or the tower would snap to itself.
  CVXMapObj* standing = KindNear(q, "Tower", preview);
  if (chainSettlement < 0) {
    if (CVXSettlement* found = feedback.GetFoundSettlement()) chainSettlement = found->id;
  }
  if (standing) {
    DropTowerPreview();
    CVXMapObj* snapped = GetSnappedTower();
    // The feedback already holds this tower; adding it again is avoided.
    if (snapped == standing) return;
    ForgetSnappedTower();
    snappedTower = Keep(standing);
    feedback.AddObject(*standing);
    return;
  }
  ForgetSnappedTower();
  CVXScriptClass* cls = AutoTowerClass(q);
  if (!cls) return;
  // A preview of the right class is moved rather than made anew on each step.
  if (preview && preview->GetScriptClass() == cls) {
    feedback.MoveObject(*preview, q);
    return;
  }
  DropTowerPreview();
  towerPreview = Keep(feedback.CreateObject(q, *cls, player));
}

// An explicit choice wins. Otherwise the tower whose inside point comes nearest the settlement's
// centre is taken: at q (100, 100) with the centre at (100, 400), an inside of (0, 30) beats one
// of (0, -30). With no centre known, the first tower serves.
CVXScriptClass* CVXWallPlaceTool::AutoTowerClass(TPoint q) const {
  if (chosenTower) return chosenTower;
  if (towers.empty()) return nullptr;
  const CVXSettlement* settlement = GetChainSettlement();
  if (!settlement) settlement = feedback.GetFoundSettlement();
  const TPoint centre = settlement ? settlement->GetCenterPos() : g_NoPoint;
  if (centre == g_NoPoint) return towers.front();
  CVXScriptClass* best = towers.front();
  i64 bestDistance = WALL_NO_TOWER;
  for (CVXScriptClass* cls : towers) {
    const i64 d = PointDistance(Plus(q, FirstPointOf(*cls, WALL_POINT_INSIDE)), centre);
    if (d < bestDistance) {
      bestDistance = d;
      best = cls;
    }
  }
  return best;
}

void CVXWallPlaceTool::DropSegmentPreview() {
  if (CVXMapObj* segment = GetSegmentPreview()) feedback.RemoveObject(*segment, true);
  segmentPreview = {};
}

void CVXWallPlaceTool::DropTowerPreview() {
  if (CVXMapObj* tower = GetTowerPreview()) feedback.RemoveObject(*tower, true);
  towerPreview = {};
}

void CVXWallPlaceTool::ForgetSnappedTower() {
  // The false flag leaves the object on the map, unlike the preview drops above, which delete
  // theirs.
  if (CVXMapObj* tower = GetSnappedTower()) feedback.RemoveObject(*tower, false);
  snappedTower = {};
}

// Also runs for a standing tower the chain snapped to, so that tower joins the chain's settlement
// as well.
void CVXWallPlaceTool::Settle(CVXMapObj& object) {
  if (g_CurrentMap) MarkObjectFootprint(*g_CurrentMap, object);
  auto* building = ObjectCast<CVXBuilding>(&object);
  if (building && GetChainSettlement()) building->SetSettlement(chainSettlement);
  feedback.RemoveObject(object, false);
}

void CVXWallPlaceTool::OnLeftUp(i32 x, i32 y) {
  CVXMapObj* snapped = GetSnappedTower();
  CVXMapObj* tower = snapped ? snapped : GetTowerPreview();
  // One unplaceable object in the feedback blocks the whole click, so a segment is not placed
  // without its tower.
  if (!tower || !feedback.AllPlaceable()) return;
  if (chainStarted) {
    if (!chosen) return;
    const TPoint attached = chosenEnd == 0 ? chosen->endA : chosen->endB;
    const TPoint free = chosenEnd == 0 ? chosen->endB : chosen->endA;
    anchor = Plus(anchor, Minus(free, attached));
    if (CVXMapObj* segment = GetSegmentPreview()) Settle(*segment);
    segmentPreview = {};
  } else {
    CVXMapObj* member = FindSettlementBuildingNear(*tower);
    auto* memberBuilding = ObjectCast<CVXBuilding>(member);
    CVXSettlement* settlement = memberBuilding ? memberBuilding->GetSettlement() : nullptr;
    // The first tower's neighbourhood decides the settlement, replacing whatever TowerStep noted
    // while the cursor wandered.
    chainSettlement = settlement ? settlement->id : -1;
    // The chain grows from where the tower stands (its class may snap it).
    anchor = tower->Pos;
    chainStarted = 1;
  }
  Settle(*tower);
  // The placed tower must be forgotten here; a kept record would let the next TowerStep move or
  // delete it as a preview.
  towerPreview = {};
  snappedTower = {};
  chosen = nullptr;
  NoteToolEdit();
  // The next proposal shows at once, without waiting for a move.
  OnMouseMove(x, y);
}

void CVXWallPlaceTool::OnRightUp(i32 x, i32 y) {
  lastX = x;
  lastY = y;
  chainStarted = 0;
  chainSettlement = -1;
  ForgetSnappedTower();
  // A shown segment, not chainStarted, decides whether this click merely stops the chain or leaves
  // the tool.
  if (GetSegmentPreview()) {
    DropSegmentPreview();
    chosen = nullptr;
    return;
  }
  // The switch deletes this tool: it runs once the mouse handling returned.
  PostDecorToolLeave();
}

// The anchor, the chain flag and the settlement are left alone, so replaying the last move is
// enough to rebuild the previews.
void CVXWallPlaceTool::StashPreviews() {
  DropSegmentPreview();
  DropTowerPreview();
  ForgetSnappedTower();
}

void CVXWallPlaceTool::RestorePreviews() { OnMouseMove(lastX, lastY); }

// The feedback asks this through its override, so the usual checks must be reached by
// BaseIsPlacementValid; the virtual call would come straight back here. Before the chain starts, a
// snapped tower skips those checks because it already stands. The verdict also has a side effect:
// it gives the object the settlement's player.
bool CVXWallPlaceTool::IsPlacementValid(CVXMapObj& object) {
  if (!chainStarted && &object != GetSnappedTower() && !IsWallClassObject(object)) {
    return feedback.BaseIsPlacementValid(object);
  }
  if (CVXSettlement* settlement = GetChainSettlement()) {
    if (auto* scriptObject = ObjectCast<CVXScriptObj>(&object)) scriptObject->SetPlayer(settlement->GetPlayerIndex());
  }
  return true;
}

void RegisterWallToolFactory() {
  // A factory already registered is kept, so repeated calls change nothing.
  if (g_MapToolFactories.placeWall) return;
  g_MapToolFactories.placeWall = [](const std::string& wallSet) -> CVXToolWnd* {
    return new CVXWallPlaceTool(wallSet);
  };
}
