/*
 * Puts new map objects of one class on the map by mouse. Previews and the units of a dragged block
 * are real map objects registered with the tool's feedback; releasing the button runs the verdict
 * on each, then either deletes the object or takes it out of the feedback, which leaves that same
 * object standing as a placed one. A press has to come before a drag, since the block is laid out
 * from the press point. The tool keeps handles and resolves them at each use, while owner and
 * spacings pass through g_PlaceToolShared, read from the page before a verdict and written back
 * after it.
 */
#include "editor/tools/CVXObjPlaceTool.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "editor/tools/BrushToolFactories.h"
#include "editor/tools/CVXDefaultToolWnd.h"
#include "editor/tools/MapToolsDialog.h"
#include "editor/tools/ToolOptions.h"
#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXLanguage.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/Passability.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXSettlement.h"
#include "game/modes/CVXBasicGame.h"
#include "game/modes/TVXPlayerData.h"
#include "game/objects/CVXItemHolder.h"
#include "game/services/CVXPlayer.h"
#include "zovm/file/CLog.h"
#include "zovm/ui/CUIComboBox.h"
#include "zovm/ui/CUIDialog.h"
#include "zovm/ui/CUIList.h"

TPlaceToolShared g_PlaceToolShared;
i32& g_EditorPlayer = g_PlaceToolShared.player;
CVXSettlementLayouts* g_EditorSettlementLayouts = nullptr;

namespace {

constexpr char OTHER_CAVE_SIDE[] = "Place the other side of the cave";

// Falls back to the key itself when there is no table or no text for it, so the status line still
// shows a readable sentence.
const char* PlaceToolText(const char* key, const char* context) {
  if (!g_GameTranslationTable) return key;
  const char* shown = g_GameTranslationTable->Translate(key, context);
  return shown ? shown : key;
}

bool PlacedKindOf(const CVXScriptClass& cls, const char* kind) { return cls.IsKindOfName(kind); }

bool HasLayoutName(const CVXScriptClass& cls) {
  return !cls.importSettlement.empty() && cls.importSettlement != CLASS_TEXT_UNSET;
}

CUIComboBox* OwnerCombo(CUIDialog* panel) {
  return panel ? static_cast<CUIComboBox*>(panel->GetControl(PLACE_OWNER_COMBO, CUIComboBox::CLASS_ID)) : nullptr;
}

void ShowControl(CUIDialog* panel, u32 id, bool shown) {
  CWindow* control = panel ? panel->FindChild(id) : nullptr;
  if (control) control->ModifyStyle(shown ? WS_VISIBLE : 0, shown ? 0 : WS_VISIBLE, 1);
}

// The owner list names the players (an unnamed one by its slot). The list
// keeps the texts' pointers: the names live in place for the process.
char g_PlaceOwnerNames[PLACE_OWNER_COUNT][64];

// The selected row is used as the player index, so rows must stay in slot order. A list that
// already has PLACE_OWNER_COUNT rows is left alone; a shorter one is emptied and filled again.
void FillOwnerCombo(CUIComboBox& combo) {
  CUISList* items = combo.GetList();
  if (!items || items->GetCount() >= PLACE_OWNER_COUNT) return;
  (void)items->RemoveItems(0, items->GetCount(), 1);
  for (i32 i = 0; i < PLACE_OWNER_COUNT; ++i) {
    const CVXPlayer* player = g_Game ? g_Game->GetPlayer(static_cast<u32>(i)) : nullptr;
    const std::string name = player && !player->playername.empty() ? player->playername : PlayerSlotName(i);
    // Copied out of the local string because the list keeps the pointer; a name longer than 63
    // bytes is cut.
    std::snprintf(g_PlaceOwnerNames[i], sizeof g_PlaceOwnerNames[i], "%s", name.c_str());
    (void)combo.AddItem(g_PlaceOwnerNames[i], 0);
  }
  (void)items->Layout(0, 0, 1, 1);
}

// Adds in 64 bits so that the sum cannot wrap, then bounds it: 2147483640 + 100 gives 2147483647,
// and 5 + -20 gives 0.
i64 SaturatedAdd(i64 a, i64 b) { return std::clamp<i64>(a + b, 0, INT32_MAX); }

void AddHouseBonus(CVXSettlement& settlement, const CVXScriptClass* cls) {
  settlement.maxPopulation =
      static_cast<i32>(SaturatedAdd(settlement.maxPopulation, ClassIntOrZero(cls, &CVXScriptClass::housePopBonus)));
}

}  // namespace

// Class, index and handle are checked before the settlement goes into its slot, so a failure
// leaves at most an empty slot behind. The map's slot owns the settlement; the caller gets a plain
// pointer.
CVXSettlement* FoundSettlement(CVXBuilding& building, i32 player) {
  CVXMap* map = g_CurrentMap;
  const CVXScriptClass* cls = building.GetScriptClass();
  if (!map || !cls) return nullptr;
  const i32 id = CVXSettlement::GetFreeIndex();
  if (id >= SETTLEMENT_MAX_SLOTS) return nullptr;
  auto& slots = map->GetSettlements();
  // The id is also the slot's index: with 3 slots and id 5 the list grows to 6, the new slots
  // starting empty.
  if (static_cast<size_t>(id) >= slots.size()) slots.resize(static_cast<size_t>(id) + 1);
  auto founded = std::make_unique<CVXSettlement>(id, player, *cls, -1, -1, -1, -1, -1, -1, -1);
  if (founded->handle == HANDLE_NONE) return nullptr;
  CVXSettlement* settlement = founded.get();
  slots[static_cast<size_t>(id)] = std::move(founded);
  settlement->StartThreads();
  building.SetSettlement(id);
  return settlement;
}

// Clears the override first, so that an owner found by an earlier check is not taken for this
// one's. The qualified call is needed: the virtual one would lead back to the tool's own verdict
// and recurse without end.
bool CVXObjPlaceTool::CPlaceFeedback::BaseVerdict(CVXMapObj& object) {
  playerOverride = -1;
  return CVXObjectFeedback::IsPlacementValid(object);
}

CVXObjPlaceTool::CVXObjPlaceTool(CVXScriptClass& placed) : placedClass(&placed) {}

// Runs while the feedback member still exists; its destructor then deletes block units that are
// still shown. A pending cave has already left the feedback, so it has to be deleted here unless
// the next tool took it over.
CVXObjPlaceTool::~CVXObjPlaceTool() {
  if (CVXMapObj* shown = GetPreview()) feedback.RemoveObject(*shown, true);
  if (!handedOver) {
    if (CVXTeleport* cave = GetPendingCave()) EditorDeleteObject(cave);
  }
}

i32 CVXObjPlaceTool::BlockStep(i32 radius, i32 spacing) {
  // A spacing of -2r or below would step 0 or backwards: one unit apart.
  const i64 step = 2 * i64{std::max(radius, 0)} + spacing;
  // Radius 16 and spacing 10 give a step of 42; radius 16 and spacing -40 give -8, which becomes
  // 1. A step of at least 1 also keeps the division in LayOutBlock valid.
  return static_cast<i32>(std::clamp<i64>(step, 1, INT32_MAX / 2));
}

// Handles whose object is gone are skipped, so the result can be shorter than the block.
std::vector<CVXMapObj*> CVXObjPlaceTool::GetBlock() const {
  std::vector<CVXMapObj*> out;
  for (THandle h : block) {
    if (CVXMapObj* object = MapObjectOf(h)) out.push_back(object);
  }
  return out;
}

// Without a view, or with an empty one, the screen point is converted unclamped.
TPoint CVXObjPlaceTool::CursorMapPoint(i32 x, i32 y) const {
  if (g_VisibleManager && !g_VisibleManager->GetViewRect().IsEmpty()) {
    const TRect& view = g_VisibleManager->GetViewRect();
    x = std::clamp(x, view.left, view.right);
    y = std::clamp(y, view.top, view.bottom);
  }
  return CVXVisibleManager::ScreenToMap(x, y);
}

void CVXObjPlaceTool::NewPreview(TPoint at) {
  CVXMapObj* made = feedback.CreateObject(at, *placedClass, g_EditorPlayer);
  preview = made ? made->handle : HANDLE_NONE;
}

// The preview is made before the page is set up, because ShowPageControls reads the preview's
// flags to choose what to show.
void CVXObjPlaceTool::Activate() {
  feedback.Start();
  CVXToolWnd::Activate();
  if (!GetPreview()) NewPreview(g_NoPoint);
  ShowPageControls();
  WriteOptions(g_ToolOptionsPanel);
}

void CVXObjPlaceTool::ShowPageControls() {
  CUIDialog* panel = g_ToolOptionsPanel;
  if (!panel) return;
  if (CUIComboBox* owner = OwnerCombo(panel)) FillOwnerCombo(*owner);
  CVXMapObj* shown = GetPreview();
  // Without a preview the flags are 0, which hides the owner list and the block controls.
  const u32 flags = shown ? shown->dwFlags : 0;
  const bool unit = (flags & MAPOBJ_UNIT) != 0, building = (flags & MAPOBJ_BUILDING) != 0;
  // A building that is not a settlement's centre takes the owner of the
  // settlement it joins.
  const bool owner =
      unit || (building && ClassIntOrZero(placedClass, &CVXScriptClass::isCentralBuilding) != 0);
  ShowControl(panel, PLACE_OWNER_COMBO, owner);
  for (u32 id = PLACE_BLOCK_FIRST; id <= PLACE_BLOCK_LAST; ++id) ShowControl(panel, id, unit);
}

// With no row selected the owner stays as it was. The lower bound on spacings follows from the
// class radius: for radius 16 it is 1 - 32 = -31, which gives a step of exactly 1.
void CVXObjPlaceTool::ReadOptions(CUIDialog* panel) {
  if (CUIComboBox* owner = OwnerCombo(panel); owner && owner->GetCurSel() >= 0) {
    g_EditorPlayer = std::min(owner->GetCurSel(), PLACE_OWNER_COUNT - 1);
  }
  // Spacings from -2r down would lay units on one another forever.
  const i32 least = 1 - 2 * std::clamp(ClassIntOrZero(placedClass, &CVXScriptClass::radius), 0, PLACE_SPACING_MAX);
  TPlaceToolShared& shared = g_PlaceToolShared;
  shared.spacingX = ReadNumberText(panel, PLACE_SPACING_X, shared.spacingX, least, PLACE_SPACING_MAX);
  shared.spacingY = ReadNumberText(panel, PLACE_SPACING_Y, shared.spacingY, least, PLACE_SPACING_MAX);
}

void CVXObjPlaceTool::WriteOptions(CUIDialog* panel) {
  if (CUIComboBox* owner = OwnerCombo(panel); owner && owner->GetCurSel() != g_EditorPlayer) {
    owner->SetCurSel(g_EditorPlayer, 1);
  }
  // A field is written only when it shows another number: text being typed
  // stays.
  for (const auto& [id, value] : {std::pair{PLACE_SPACING_X, g_PlaceToolShared.spacingX},
                                  std::pair{PLACE_SPACING_Y, g_PlaceToolShared.spacingY}}) {
    // The fallback of value - 1 differs from the value on purpose: a field that yields no number
    // then counts as different and gets written.
    if (ReadNumberText(panel, id, value - 1, INT32_MIN, INT32_MAX) != value) WriteNumberText(panel, id, value);
  }
}

// More than a query: it takes over the page's options and may change g_EditorPlayer and the
// object's owner. It runs at release and, through CPlaceFeedback, at each tint.
bool CVXObjPlaceTool::IsPlacementValid(CVXMapObj& object) {
  ReadOptions(g_ToolOptionsPanel);
  if (PlacedKindOf(*placedClass, "BaseShipyard") && object.Pos != g_NoPoint && g_CurrentMap) {
    const TRect& b = g_CurrentMap->GetBounds();
    const TPoint p = object.Pos;
    // Measured in 64 bits from each edge. With a left edge at 0, x = 1023 is refused and x = 1024
    // passes.
    if (i64{p.x} - b.left < SHIPYARD_EDGE_MARGIN || i64{p.y} - b.top < SHIPYARD_EDGE_MARGIN ||
        i64{b.right} - p.x < SHIPYARD_EDGE_MARGIN || i64{b.bottom} - p.y < SHIPYARD_EDGE_MARGIN) {
      return false;
    }
  }
  const bool valid = feedback.BaseVerdict(object);
  // The base verdict has already given the object to the settlement's player. Taking that player
  // over here, before the page is written, makes the owner list and the next preview agree with
  // it.
  if (feedback.GetPlayerOverride() >= 0) g_EditorPlayer = feedback.GetPlayerOverride();
  WriteOptions(g_ToolOptionsPanel);
  return valid;
}

void CVXObjPlaceTool::UpdateStatus() {
  if (GetPendingCave()) WriteEditorStatus(1, PlaceToolText(OTHER_CAVE_SIDE, "editor"));
}

void CVXObjPlaceTool::OnMouseMove(i32 x, i32 y) {
  ReadOptions(g_ToolOptionsPanel);
  // Set before the move, so that the verdict and the tint made by the move use the owner chosen on
  // the page.
  feedback.SetOwner(g_EditorPlayer);
  if (CVXMapObj* shown = GetPreview()) feedback.MoveObject(*shown, CursorMapPoint(x, y));
  // Written last, because the message comes from the verdict that the move has just run.
  WriteEditorStatus(1, PlaceToolText(feedback.GetMessage(), "editor"));
}

void CVXObjPlaceTool::OnLeftDown(i32 x, i32 y) {
  // The last drag's units were placed or dropped at its release.
  block.clear();
  pressPoint = CursorMapPoint(x, y);
}

// With erase the units are deleted; without it they leave the feedback but stay on the map.
void CVXObjPlaceTool::ClearBlock(bool erase) {
  for (CVXMapObj* unit : GetBlock()) {
    unit->InvalidateVisible();
    feedback.RemoveObject(*unit, erase);
  }
  block.clear();
}

void CVXObjPlaceTool::LayOutBlock(TPoint to) {
  CVXMapObj* shown = GetPreview();
  if (!shown || !(shown->dwFlags & MAPOBJ_UNIT)) return;
  // The preview makes way for the block, whose first unit stands at the press point.
  feedback.MoveObject(*shown, g_NoPoint);
  const i32 radius = ClassIntOrZero(placedClass, &CVXScriptClass::radius);
  // The step takes the sign of the drag, so distance and step agree and the quotient below is
  // never negative. With a step of 42, a press at x = 100 and the cursor at 230, 130 / 42 + 1
  // gives 4 columns, at 100, 142, 184 and 226.
  const i32 stepX = BlockStep(radius, g_PlaceToolShared.spacingX) * (to.x > pressPoint.x ? 1 : -1);
  const i32 stepY = BlockStep(radius, g_PlaceToolShared.spacingY) * (to.y > pressPoint.y ? 1 : -1);
  i64 columns = (i64{to.x} - pressPoint.x) / stepX + 1;
  i64 rows = (i64{to.y} - pressPoint.y) / stepY + 1;
  // The block stays within PLACE_BLOCK_MAX_UNITS: columns first, then rows.
  columns = std::clamp<i64>(columns, 1, PLACE_BLOCK_MAX_UNITS);
  // With 30 columns, 400 / 30 leaves at most 13 rows. Columns are already capped at 400, so this
  // bound is at least 1.
  rows = std::clamp<i64>(rows, 1, PLACE_BLOCK_MAX_UNITS / columns);
  for (i64 c = 0; c < columns; ++c) {
    for (i64 r = 0; r < rows; ++r) {
      const TPoint at{static_cast<i32>(std::clamp<i64>(pressPoint.x + c * stepX, INT32_MIN + 1, INT32_MAX)),
                      static_cast<i32>(std::clamp<i64>(pressPoint.y + r * stepY, INT32_MIN + 1, INT32_MAX))};
      // A unit that cannot be created leaves a gap; the rest of the block is still laid.
      if (CVXMapObj* unit = feedback.CreateObject(at, *placedClass, g_EditorPlayer)) block.push_back(unit->handle);
    }
  }
}

void CVXObjPlaceTool::OnLeftDrag(i32 x, i32 y) {
  ReadOptions(g_ToolOptionsPanel);
  // Each drag step deletes the units of the step before and lays the block anew, so nothing piles
  // up as the rectangle changes.
  ClearBlock(true);
  CVXMapObj* shown = GetPreview();
  if (!shown) return;
  if (shown->dwFlags & MAPOBJ_UNIT) {
    LayOutBlock(CursorMapPoint(x, y));
  } else if (shown->dwFlags & MAPOBJ_BUILDING) {
    feedback.MoveObject(*shown, CursorMapPoint(x, y));
  }
}

// Expects a current map and a building that the feedback has already released; OnLeftUp sees to
// both.
bool CVXObjPlaceTool::PlaceBuilding(CVXBuilding& building) {
  CVXMap& map = *g_CurrentMap;
  const CVXScriptClass* cls = building.GetScriptClass();
  if (g_EditorSettlementLayouts && cls && HasLayoutName(*cls)) {
    CVXSettlementLayouts& layouts = *g_EditorSettlementLayouts;
    layouts.ReloadWorkHeights(map);
    const TErrorId err = layouts.ImportSettlement(map, -1, cls->importSettlement, building.Pos.x, building.Pos.y,
                                                  g_EditorPlayer + 1, true, true);
    if (!err) {
      // OnLeftUp took the building out of the feedback as placed. It goes back in, because the
      // imported layout stands in its place and the building serves as the preview again.
      feedback.AddObject(building);
      return false;
    }
    // A layout the pack lacks: the building is placed as it is, not lost.
    CLog& log = GetLog();
    if (log.enabled) log.PrintLine("Settlement layout %s: %s", cls->importSettlement.c_str(), err);
  }
  auto* cave = ObjectCast<CVXTeleport>(&building);
  if (cave) {
    CVXTeleport* first = GetPendingCave();
    if (!first) {
      // The waiting side stands on the map: its ground is taken at once,
      // as a save's recompute of the whole map would take it.
      pendingCave = cave->handle;
      MarkObjectFootprint(map, *cave);
      cave->RefreshVisible();
      return true;
    }
    // Second click: both sides are linked and each founds a settlement of its own.
    first->LinkTo(*cave);
    FoundSettlement(*cave, g_EditorPlayer);
    FoundSettlement(*first, g_EditorPlayer);
    cave->RefreshVisible();
    first->RefreshVisible();
    // Cleared so that the destructor no longer deletes the first side and the next click starts a
    // new pair.
    pendingCave = HANDLE_NONE;
    MarkObjectFootprint(map, *first);
    MarkObjectFootprint(map, *cave);
    return true;
  }
  MarkObjectFootprint(map, building);
  CVXSettlement* settlement = nullptr;
  if (ClassIntOrZero(cls, &CVXScriptClass::isCentralBuilding) != 0) {
    // A central building starts a settlement; any other joins that of the nearest member in reach.
    // Either way the class's house bonus is added below.
    settlement = FoundSettlement(building, g_EditorPlayer);
  } else if (auto* near = ObjectCast<CVXBuilding>(FindSettlementBuildingNear(building))) {
    settlement = near->GetSettlement();
    if (settlement) settlement->AddBuilding(building.handle);
  }
  if (settlement) AddHouseBonus(*settlement, cls);
  return true;
}

// Settles the block first, then the preview, then makes a new preview. A preview still at
// g_NoPoint fails the verdict and is deleted, so it adds no extra unit to a block.
void CVXObjPlaceTool::OnLeftUp(i32 x, i32 y) {
  if (!g_CurrentMap) return;
  bool placed = false;
  for (CVXMapObj* unit : GetBlock()) {
    unit->InvalidateVisible();
    const bool valid = IsPlacementValid(*unit);
    // Marked inside the loop, so the next unit's verdict sees the ground as this one left it.
    if (valid) MarkObjectFootprint(*g_CurrentMap, *unit);
    feedback.RemoveObject(*unit, !valid);
    placed = placed || valid;
  }
  block.clear();
  if (CVXMapObj* shown = GetPreview()) {
    shown->InvalidateVisible();
    const bool valid = IsPlacementValid(*shown);
    feedback.RemoveObject(*shown, !valid);
    // From here on the object is no longer the preview: it is either deleted or an ordinary map
    // object.
    preview = HANDLE_NONE;
    if (valid) {
      placed = true;
      // Every placed item holder is listed in the explorer (and no preview).
      if (ObjectCast<CVXItemHolder>(shown) && g_DefaultToolHooks.itemHolderCreated) {
        const THandle h = shown->handle;
        g_DefaultToolHooks.itemHolderCreated(*shown);
        // Looked up again by handle, so that an object deleted during the hook is left out of the
        // steps below.
        shown = MapObjectOf(h);
      }
      if (auto* building = shown ? ObjectCast<CVXBuilding>(shown) : nullptr) {
        if (!PlaceBuilding(*building)) {
          // The layout came in its place: the preview stays the preview.
          preview = building->handle;
          NoteToolEdit();
          return;
        }
      } else if (shown) {
        MarkObjectFootprint(*g_CurrentMap, *shown);
      }
    }
  }
  // Reached after a refusal too, since the old preview was placed or deleted in either case.
  NewPreview(CursorMapPoint(cursorX, cursorY));
  if (placed) NoteToolEdit();
  UpdateStatus();
}

void CVXObjPlaceTool::OnRightDown(i32 x, i32 y) { PostDecorToolLeave(); }

void CVXObjPlaceTool::OnDeactivate(CVXToolWnd* next) {
  auto* other = ObjectCast<CVXObjPlaceTool>(next);
  if (!other || !PlacedKindOf(other->GetClass(), "Teleport") || !GetPendingCave()) return;
  // Both tools now hold the handle. The flag set below keeps this tool's destructor from deleting
  // the cave that the next tool is to link.
  other->pendingCave = pendingCave;
  handedOver = true;
}

// Keeps points, not handles, because the objects themselves are deleted. The preview also needs a
// flag: its point alone cannot tell a preview at g_NoPoint from none at all.
void CVXObjPlaceTool::StashPreviews() {
  for (CVXMapObj* unit : GetBlock()) {
    savedBlockPoints.push_back(unit->Pos);
    feedback.RemoveObject(*unit, true);
  }
  block.clear();
  CVXMapObj* shown = GetPreview();
  previewStashed = shown != nullptr;
  savedPreviewPoint = shown ? shown->Pos : g_NoPoint;
  if (shown) feedback.RemoveObject(*shown, true);
  preview = HANDLE_NONE;
}

// Builds new objects at the kept points with the tool's class and the current owner. The saved
// state is then reset, so a second call without a stash adds nothing.
void CVXObjPlaceTool::RestorePreviews() {
  for (TPoint at : savedBlockPoints) {
    if (CVXMapObj* unit = feedback.CreateObject(at, *placedClass, g_EditorPlayer)) block.push_back(unit->handle);
  }
  savedBlockPoints.clear();
  // A preview off the map (the cursor was elsewhere) comes back too: the
  // tool would otherwise place nothing until the next click.
  if (previewStashed && !GetPreview()) NewPreview(savedPreviewPoint.x < 0 ? g_NoPoint : savedPreviewPoint);
  previewStashed = false;
  savedPreviewPoint = g_NoPoint;
}

const CVXMapObj* CVXPlaceToolSession::CSelection::SelectedPlacingObject() {
  auto* tool = ObjectCast<CVXObjPlaceTool>(g_CurrentToolWnd);
  return tool ? tool->GetPendingCave() : nullptr;
}

// The registration is declared after the selection it refers to, so it is built later and
// destroyed earlier. With null layouts PlaceBuilding skips the import and places the building
// itself.
CVXPlaceToolSession::CVXPlaceToolSession(std::unique_ptr<CVXSettlementLayouts> layouts)
    : held(std::move(layouts)), registration(g_EditorPlaceTool, selection) {
  g_EditorSettlementLayouts = held.get();
}

CVXPlaceToolSession::~CVXPlaceToolSession() {
  // Cleared only while it still names this session's layouts, so that those of another session
  // stay in use.
  if (g_EditorSettlementLayouts == held.get()) g_EditorSettlementLayouts = nullptr;
}

void RegisterPlaceObjectToolFactory() {
  g_MapToolFactories.placeObject = [](CVXScriptClass& placed) -> CVXToolWnd* { return new CVXObjPlaceTool(placed); };
}
