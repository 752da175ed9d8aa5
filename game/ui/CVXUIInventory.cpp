/*
 * Turns the items of the selected objects into icon entries and leads mouse events on those
 * entries back to the items. Panel messages clear the row and RefreshItems builds it anew; an
 * entry keeps its item's handle in words[0], and the glow, the use command, the help line and the
 * drag start from that handle instead of a pointer. Using an item only hands a command to the user
 * input, and dragging one only makes a record for the drop target. UIReadInventory makes the
 * control and fills in its images, glow times and display condition.
 */
#include "game/ui/CVXUIInventory.h"

#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXLanguage.h"
#include "engine/render/CVXConsole.h"
#include "engine/world/CVXScriptClass.h"
#include "game/buildings/CVXItemsReader.h"
#include "game/modes/CVXBasicGame.h"
#include "game/modes/TVXGameSettings.h"
#include "game/objects/CVXScriptObj.h"
#include "game/services/CVXPlayer.h"
#include "game/services/CVXSelection.h"
#include "game/ui/CVXInterfaceWnd.h"
#include "game/ui/CVXUIHelpDialog.h"
#include "game/ui/CVXUISpecials.h"
#include "game/ui/CVXUserInput.h"
#include "game/ui/GameControlTypes.h"
#include "game/ui/GameView.h"
#include "game/ui/UserInputParts.h"
#include "zovm/file/CHashIni.h"
#include "zovm/gfx/BitmapCache.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/COSApp.h"
#include "zovm/ui/CUIIniTypes.h"

namespace {

// Bytes of the stack buffer in which OnItemEvent formats an item's id and description. The way
// without a translation table joins strings instead and isn't bound by it.
constexpr u32 HELP_TEXT_SIZE = 512;

const CVXSelection* Selection() {
  const CVXUserInput* input = ActiveUserInput();
  return input ? &input->GetSelection() : nullptr;
}

CVXPlayer* LocalPlayer() { return g_Game ? g_Game->GetLocalPlayer() : nullptr; }

// Null for an item without a type or picture: its entry then has no icon, and a drag of it gets a
// cursor without image and the hot spot 0, 0.
const CBitmap* ItemIcon(const CVXItem& item) {
  const TVXItemType* type = item.GetType();
  return type && type->picture ? type->picture->GetBitmap() : nullptr;
}

// The nearest interface panel above a window; null outside one.
const CVXInterfaceWnd* PanelOf(const CWindow* window) {
  // The search starts at the parent, so a window that is itself a panel is not its own answer.
  for (CWindow* up = window ? window->GetParent() : nullptr; up; up = up->GetParent()) {
    if (auto* panel = dynamic_cast<const CVXInterfaceWnd*>(up)) return panel;
  }
  return nullptr;
}

}  // namespace

void SetGameHelpLine(const char* text) {
  if (CVXConsoleLine* line = g_Game ? g_Game->GetHelpText() : nullptr) line->SetText(text ? text : "");
}

CVXUIInventory::CVXUIInventory(CWindow* newParent, const TWinRect* newRect, u32 newStyle)
    : CVXUIIconList(newParent, newRect, newStyle) {
  specials = MakeWindow<CVXUISpecials>(this, nullptr, WS_VISIBLE);
  (void)specials->Load(SPECIALS_FILE);
  // The place at construction, from which PlaceSpecials measures how far the inventory has moved
  // since.
  specialsOrigin = {rect.left, rect.top};
}

void CVXUIInventory::PlaceSpecials() {
  // The specials' file places them within the inventory: they follow where
  // the inventory went since they were loaded.
  const i16 dx = static_cast<i16>(rect.left - specialsOrigin.x);
  const i16 dy = static_cast<i16>(rect.top - specialsOrigin.y);
  // Remembered before the early return, so a second call without a move in between shifts nothing.
  // For example, a move from 0, 0 to 200, 50 gives dx 200 and dy 50, and specials at 10, 5 go to
  // 210, 55; all four edges shift alike, which keeps their size.
  specialsOrigin = {rect.left, rect.top};
  if (dx == 0 && dy == 0) return;
  TWinRect r;
  specials->GetRect(&r);
  specials->SetRect({static_cast<i16>(r.left + dx), static_cast<i16>(r.top + dy), static_cast<i16>(r.right + dx),
                     static_cast<i16>(r.bottom + dy)},
                    0, 1);
}

CVXUIInventory::~CVXUIInventory() {
  // A drag of one of the items ends with its source.
  if (g_DragManager && g_DragManager->record && g_DragManager->record->source == this) g_DragManager->Cancel();
}

u32 CVXUIInventory::Now() const {
  COSApp* app = desktop ? desktop->GetOSApp() : nullptr;
  // Without a desktop or application the clock stands at 0.
  return app ? app->GetTime() : 0;
}

const CBitmap* CVXUIInventory::OverlayOf(THandle item) const {
  // The glow image needs both the glowing handle and phase 1. The test against HANDLE_NONE matters
  // because glowingItem holds that value until the first StartBlink.
  return item != HANDLE_NONE && item == glowingItem && glowPhase == 1 ? backGlowImage : backImage;
}

// Only appends entries, object by object in selection order; OnMessage empties the row first, and
// a call without that would list the items twice. Without a user input there is no selection and
// the specials stay as they are.
void CVXUIInventory::RefreshItems() {
  const CVXSelection* selection = Selection();
  if (!selection) return;
  for (THandle handle : selection->GetHandles()) {
    const auto* object = user_input::ScriptObjOf(handle);
    if (!object) continue;
    for (i32 n = 0; n < object->GetItemCount(); ++n) {
      const CVXItem* item = object->GetItem(n);
      if (!item) continue;
      TVXIconEntry entry;
      entry.icon = ItemIcon(*item);
      entry.transparentIcon = true;
      entry.overlay = OverlayOf(item->handle);
      // Items carry no bar: maximum 0, as the row's readers draw it.
      entry.barValue = 0;
      entry.barMax = 0;
      // A use count of 0 shows no number at all instead of a zero.
      entry.number = item->GetUseCount() != 0 ? item->GetUseCount() : ICON_NO_NUMBER;
      entry.words[0] = item->handle;
      AddEntry(entry);
    }
  }
  if (GetCount() > 0) {
    specials->Hide();
    return;
  }
  // Reached with an empty row only. Two selected units without items therefore show no specials,
  // as it takes exactly one object, and that one must be a unit.
  const auto* only = selection->Count() == 1 ? ObjectCast<CVXScriptObj>(selection->GetFirst()) : nullptr;
  if (only && (only->dwFlags & MAPOBJ_UNIT)) {
    specials->ShowFor(only);
  } else {
    specials->Hide();
  }
}

i32 CVXUIInventory::OnMessage(TMessage* msg) {
  if (msg->id == UIM_PANEL_REFRESH || msg->id == UIM_SELECTION_CHANGED || msg->id == UIMSG_ITEM_ADDED ||
      msg->id == UIMSG_ITEM_REMOVED) {
    RemoveAllEntries();
    if (condition.IsShown()) {
      ModifyStyle(0, UIS_INACTIVE, 0);
      RefreshItems();
    } else {
      ModifyStyle(UIS_INACTIVE, 0, 0);
      specials->Hide();
    }
    Invalidate(nullptr, 1);
  } else if (msg->id == UIM_INVENTORY_GLOW) {
    // Flips between 0 and 1. StartBlink leaves 0 behind, so the first step already shows the glow
    // image.
    glowPhase ^= 1;
    for (i32 n = 0; n < GetCount(); ++n) {
      TVXIconEntry& entry = EntryAt(n);
      if (entry.words[0] == glowingItem) entry.overlay = OverlayOf(glowingItem);
    }
    Invalidate(nullptr, 1);
    // The difference is unsigned and stays right when the clock wraps: a start at 0xFFFFFF00 and a
    // time of 0x100 give 0x200, or 512 ms.
    if (Now() - glowStart < glowPeriod) (void)PostMessage(this, UIM_INVENTORY_GLOW, 0, 0, glowInterval);
  }
  return CUIControl::OnMessage(msg);
}

// Remembers one item: a later call overwrites handle, start time and phase. The first step is
// posted with no delay, and the following ones come from OnMessage at glowInterval.
void CVXUIInventory::StartBlink(const CVXItem& item) {
  glowingItem = item.handle;
  glowStart = Now();
  glowPhase = 0;
  (void)PostMessage(this, UIM_INVENTORY_GLOW, 0, 0, 0);
}

void CVXUIInventory::SetHelpTextLine(const std::string& text) {
  helpTextBuffer = text;
  SetHelpText(text.c_str());
  const CVXConsoleLine* line = g_Game ? g_Game->GetHelpText() : nullptr;
  // The game's line is written only when its text differs, with a null text counted as empty. The
  // control's own help text and buffer are set in either case.
  if (line && text != (line->GetText() ? line->GetText() : "")) SetGameHelpLine(text.c_str());
}

void CVXUIInventory::OnItemEvent(i32 index, i32 kind) {
  const CVXPlayer* local = LocalPlayer();
  // In a replay, or once the local player no longer plays, even hovering and the interface help do
  // nothing.
  if (IsReplayPlayback() || !local || local->status != PLAYER_STATUS_PLAYING) return;
  const bool valid = index >= 0 && index < GetCount();
  const CVXItem* item = valid ? CVXItem::FromHandle(static_cast<THandle>(EntryAt(index).words[0])) : nullptr;
  const CVXSelection* selection = Selection();
  if ((kind == ICON_EVENT_DOUBLE_CLICK || kind == ICON_EVENT_CTRL_CLICK) && selection &&
      selection->IsControllable() && item) {
    const auto* first = ObjectCast<CVXScriptObj>(selection->GetFirst());
    // The first selected object must be a unit, whichever selected object carries the item, and
    // the item needs a script in at least one of the slots 0 to 2.
    if (first && (first->dwFlags & MAPOBJ_UNIT) && (item->HasScript(2) || item->HasScript(1) || item->HasScript(0))) {
      auto command = std::make_unique<CVXCmdUseItem>();
      command->Init(local->ID);
      command->item = item->handle;
      if (CVXUserInput* input = ActiveUserInput()) (void)input->StartCmd(std::move(command));
    }
  }
  if (kind == ICON_EVENT_RIGHT_CLICK) {
    const CHashIni* constants = g_GameViewHost.IsRegistered() ? g_GameViewHost->Constants() : nullptr;
    const char* topic = constants ? constants->GetString("GamePlay", "UpperInterfaceHelp") : nullptr;
    const CVXInterfaceWnd* panel = PanelOf(this);
    // Opens only when the topic is set and the enclosing panel's hover time has elapsed. The code
    // then goes on, so a right click also updates the help line.
    if (topic && *topic && panel && panel->HoverTimeElapsed()) (void)ShowHelpTopic(topic, nullptr);
  }
  if (index == -1) {
    SetHelpTextLine("");
    return;
  }
  // An index outside the row other than -1, or an entry whose item is gone by now, leaves the help
  // line as it was; -1 has cleared it above.
  if (!item || !item->GetType()) return;
  const TVXItemType& type = *item->GetType();
  char text[HELP_TEXT_SIZE];
  if (g_GameTranslationTable) {
    g_GameTranslationTable->Format(text, sizeof text, "%s1\n%s2", type.id.c_str(), type.description.c_str());
    SetHelpTextLine(text);
  } else {
    SetHelpTextLine(type.id + "\n" + type.description);
  }
}

CDragSource* CVXUIInventory::GetDragSource(TWinPoint point) {
  (void)point;
  // Decides for the row as a whole and ignores the point; whether the item under it may be dragged
  // is settled in CreateDragRecord.
  return RelationShown() ? this : nullptr;
}

CDDObject* CVXUIInventory::CreateDragRecord(const TWinPoint* position) {
  const CVXSelection* selection = Selection();
  const CVXPlayer* local = LocalPlayer();
  const auto* first = selection ? ObjectCast<CVXScriptObj>(selection->GetFirst()) : nullptr;
  if (!first || !local || !position) return nullptr;
  const CVXScriptClass* scriptClass = first->GetScriptClass();
  // The first selected object's class must have itemManage set and not 0, or none of the row's
  // items can be dragged.
  if (!scriptClass || scriptClass->itemManage == CLASS_INT_UNSET || scriptClass->itemManage == 0) return nullptr;
  if (!user_input::OwnerGrantsControl(*first, *local)) return nullptr;
  const i32 index = HitEntry(*position);
  if (index < 0) return nullptr;
  const CVXItem* item = CVXItem::FromHandle(static_cast<THandle>(EntryAt(index).words[0]));
  if (!item || !item->GetType() || item->GetType()->cursed) return nullptr;
  CBitmap* icon = const_cast<CBitmap*>(ItemIcon(*item));
  dragCursor.image = icon;
  dragCursor.hotX = static_cast<i16>(icon ? icon->GetWidth() / 2 : 0);
  dragCursor.hotY = static_cast<i16>(icon ? icon->GetHeight() / 2 : 0);
  // The icon's top-left pixel gives the cursor's transparent colour. The hot spot is the middle: a
  // 32 by 32 icon has it at 16, 16.
  dragCursor.transparent = icon ? icon->GetPixel(0, 0) : TRANSPARENT_NONE;
  // The record's second value, which CVXItemDropTarget::Drop reads back as the giver; the first
  // value is the item.
  const THandle carrier = item->GetOwner() ? item->GetOwner()->handle : HANDLE_NONE;
  auto* record = new CDDObject(DRAG_KIND_ITEM, 1, item->handle, carrier);
  // Points into this control, so the cursor must outlive the drag; the destructor cancels a drag
  // whose source is this inventory for that reason.
  record->image = &dragCursor;
  return record;
}

void CVXInventoryItemView::StartBlink(CVXItem& item) {
  const CVXUserInput* input = ActiveUserInput();
  CVXInterfaceWnd* bar = input ? input->GetInfoBar() : nullptr;
  // Found by id and type on each call, so an info bar without an inventory simply shows no glow.
  if (auto* inventory = bar ? ObjectCast<CVXUIInventory>(bar->FindChild(INVENTORY_WINDOW_ID)) : nullptr) {
    inventory->StartBlink(item);
  }
}

void CVXInventoryItemView::Send(u32 message, CVXScriptObj& object, CVXItem& item) {
  const CVXUserInput* input = ActiveUserInput();
  if (CVXInterfaceWnd* bar = input ? input->GetInfoBar() : nullptr) {
    (void)bar->SendMessage(bar, message, object.handle, item.handle, 0);
  }
}

// ---- The reader -------------------------------------------------------------------

TErrorId UIReadInventory(CWindow** window, CWindow* parent, CUIIniReader* reader) {
  auto* inventory = MakeGameControl<CVXUIInventory>(window, parent, WS_VISIBLE | WS_TRANSPARENT);
  if (!inventory) return ERR_BADPARAMS;
  TWinPoint point{-1, -1};
  // Both images are required: a missing one refuses the control with the name of its key. The two
  // glow times are optional and stay 0 when the file has none.
  inventory->backImage = UIHoldImage(reader, inventory, "BackImage", &point);
  if (!inventory->backImage) return UIRefuseControl(window, reader, "BackImage", nullptr);
  inventory->backGlowImage = UIHoldImage(reader, inventory, "BackGlowImage", &point);
  if (!inventory->backGlowImage) return UIRefuseControl(window, reader, "BackGlowImage", nullptr);
  (void)UIIniGetInt(reader, "GlowInterval", &inventory->glowInterval);
  (void)UIIniGetInt(reader, "GlowPeriod", &inventory->glowPeriod);
  inventory->condition.Read(reader);
  if (UIReadIconListKeys(inventory, reader)) return UIRefuseControl(window, reader, nullptr, nullptr);
  if (TErrorId err = UIReadControl(window, parent, reader)) return err;
  // Comes last, when the inventory has its final place; earlier, the shift would be measured
  // against an outdated rectangle.
  inventory->PlaceSpecials();
  return nullptr;
}
