/*
 * Shows and edits the properties of map objects in a dialog of up to seven pages, held in a frame
 * on the desktop. OpenObjectProperties drops dead handles, raises a dialog already open on the
 * same set or builds a new one, with a layout chosen from the kind of objects. Data flows out
 * through FillPages, which looks the handles up again and writes the fields, and back through
 * OnMessage, which sends each control notice to the handler for texts, combos, lists or commands.
 * The filling flag parts the two ways: while it is set, notices are not taken as edits. Objects
 * are kept as handles, since edits and scripts can erase them.
 */
#include "editor/CObjPropsDlg.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "editor/CUIAdvExplorerDlg.h"
#include "editor/CVXEditGame.h"
#include "editor/EditorWindows.h"
#include "editor/tools/CVXDefaultToolWnd.h"
#include "editor/tools/CVXToolWnd.h"
#include "editor/tools/MapToolsDialog.h"
#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXLanguage.h"
#include "engine/render/CVXConsole.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/MapFiles.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXInns.h"
#include "game/buildings/CVXItem.h"
#include "game/buildings/CVXSettlement.h"
#include "game/buildings/CVXTownHall.h"
#include "game/buildings/CVXWagon.h"
#include "game/buildings/CVXWarehouse.h"
#include "game/modes/GameStatusLine.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnit.h"
#include "game/queries/CVXGroupQuery.h"
#include "game/queries/CVXNameRegistry.h"
#include "game/services/CVXEnvironment.h"
#include "game/ui/GameControlTypes.h"
#include "zovm/base/TextTranslator.h"
#include "zovm/file/CLog.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CUIComboBox.h"
#include "zovm/ui/CUIControl.h"
#include "zovm/ui/CUIList.h"
#include "zovm/ui/CUITextW.h"
#include "zovm/ui/RectList.h"

// Every callback is tested before it is called, so one left unset just drops its action.
TObjPropsHooks g_ObjPropsHooks;

namespace {

// Held in order of construction. The frame's constructor adds the pointer and its destructor takes
// it out, so no entry outlives its frame.
std::vector<CObjPropsFrame*> g_ObjPropsFrames;
// One offset shared by all frames; OpenObjectProperties adds it to the position of each new
// dialog's frame.
u16 g_ObjPropsCascade = 0;

// The longest text the dialog reads from a field, in bytes.
constexpr u32 OBJP_TEXT_LIMIT = 511;
constexpr char TOPIC_SELECTION[] = "Selection";
constexpr char TOPIC_GROUPS[] = "Groups";
constexpr char TOPIC_SETTLEMENTS[] = "Settlements";
constexpr char TOPIC_ITEM_TYPES[] = "ItemTypes";
constexpr char TOPIC_PLAYERS[] = "Players";
constexpr char OUTPOSTS_PATH[] = "CurMap/Outposts";
constexpr char KIND_INN[] = "Inn";
constexpr char KIND_OUTPOST[] = "Outpost";
constexpr char KIND_UNIT[] = "Unit";
constexpr u32 UIM_PASSED_COMMAND = UIM_COMMAND | UI_PASSED_UP;
// Bits 1 to 7 set. Pages count from 1, so bit 0 stays unused.
constexpr u32 ALL_PAGES = 0xFE;

constexpr u32 PageBit(u32 page) { return 1u << page; }

bool IsFramePress(u32 event) {
  return event == UIM_LBUTTONDOWN || event == UIM_RBUTTONDOWN || event == (UIM_LBUTTONDOWN | UI_PASSED_UP) ||
         event == (UIM_RBUTTONDOWN | UI_PASSED_UP);
}

// Null for HANDLE_NONE and for a handle that gives no script object. Looking a handle up again
// with this is how the code finds out that an object has gone.
CVXScriptObj* LiveScriptObject(THandle handle) {
  return handle == HANDLE_NONE ? nullptr : ObjectCast<CVXScriptObj>(HandleGet(handle));
}

// Accepts null, so callers can chain it onto a lookup without a test of their own.
CVXUnit* AsUnitObject(CVXScriptObj* object) {
  return object && (object->dwFlags & MAPOBJ_UNIT) ? ObjectCast<CVXUnit>(object) : nullptr;
}

bool ClassIsKindOf(const CVXScriptObj& object, const char* kind) {
  const CVXScriptClass* cls = object.GetScriptClass();
  return cls && cls->IsKindOfName(kind);
}

// The translated key formatted with the arguments; without a table the key
// with its directives put as printf would.
template <class... TArgs>
std::string FormatLine(const char* key, const TArgs&... args) {
  char line[512] = "";
  if (g_GameTranslationTable) return g_GameTranslationTable->Format(line, sizeof line, key, args...);
  std::string out;
  out.reserve(64);
  const TTransArg list[] = {TTransArg(args)...};
  const char* plain = key;
  for (const char* c = key; *c; ++c) {
    // The tests run left to right and stop at the terminator, so a '%' near the end of the key
    // never reads past it. The key "%s1 at (%d2, %d3)" with "Inn", 10 and 20 gives "Inn at (10,
    // 20)".
    const bool directive = c[0] == '%' && (c[1] == 's' || c[1] == 'd') && c[2] >= '1' && c[2] <= '9';
    const size_t index = directive ? static_cast<size_t>(c[2] - '1') : 0;
    // A directive numbered above the argument count stays in the output as plain text, because the
    // start of the pending run is not moved.
    if (!directive || index >= sizeof...(TArgs)) continue;
    out.append(plain, static_cast<size_t>(c - plain));
    // The kind of the argument decides how it is written; the letter s or d only marks a
    // directive.
    if (list[index].GetKind() == TTransArg::TEXT) {
      out += list[index].GetText();
    } else {
      // The longest 64-bit number, with its minus sign and terminator, takes 21 bytes.
      char number[24];
      out.append(number, static_cast<size_t>(std::snprintf(number, sizeof number, "%lld",
                                                           static_cast<long long>(list[index].GetNumber()))));
    }
    // Stops on the digit of the directive; the loop's own step then moves past it. The next plain
    // run starts right after that digit.
    c += 2;
    plain = c + 1;
  }
  out += plain;
  return out;
}

std::string ObjectLine(CVXScriptObj& object) {
  return FormatLine("%s1 at (%d2, %d3)", object.GetDisplayName(), object.Pos.x, object.Pos.y);
}

// The decimal number of a text; 0 for anything else.
i32 NumberOfText(const std::string& text) {
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  // No digits were read. Digits followed by other text do count: "12abc" gives 12.
  if (end == text.c_str()) return 0;
  // Saturates instead of wrapping: "3000000000" becomes 2147483647.
  return static_cast<i32>(std::clamp<long long>(value, INT32_MIN, INT32_MAX));
}

void SetHealthPercent(CVXScriptObj& object, i32 percent) {
  // A script object of health 0 would be a corpse on the map.
  const i64 clamped = std::clamp(percent, 1, 100);
  // The product is taken in 64 bits so a large maxhealth cannot overflow. With maxhealth 50, 1
  // percent divides down to 0 and is raised to 1.
  object.SetHealth(static_cast<i32>(std::max<i64>(1, i64{object.maxhealth} * clamped / 100)));
}

// Rounds down, so 199 of 200 shows as 99. A percentage set on a small maxhealth may read back
// differently: 1 percent of 50 is stored as 1, which shows as 2.
i32 HealthPercent(const CVXScriptObj& object) {
  if (object.maxhealth <= 0) return 0;
  return static_cast<i32>(i64{object.health} * 100 / object.maxhealth);
}

void SetObjectFlag(CVXScriptObj& object, u32 flag, bool on) {
  if (on) {
    object.AddFlags(flag);
  } else {
    object.ClearFlags(flag);
  }
  object.RefreshVisible();
}

// Three states: 0 every unit (object) without, 1 with, 2 mixed or none.
// The units' state of one check box, counted in one walk.
struct TCheckCount {
  i32 on = 0;
  i32 off = 0;
  void Add(bool has) { (has ? on : off) += 1; }
  // With 3 on and 0 off the state is 1, with 0 and 2 it is 0, with 2 and 1 it is 2. No units at
  // all also give 2, so an empty count does not look like a cleared box.
  i16 State() const { return on + off == 0 || (on && off) ? 2 : on ? 1 : 0; }
};

// Null for null, for an object that is not a building and for a building without a settlement.
CVXSettlement* SettlementOf(CVXScriptObj* object) {
  auto* building = object && (object->dwFlags & MAPOBJ_BUILDING) ? ObjectCast<CVXBuilding>(object) : nullptr;
  return building ? building->GetSettlement() : nullptr;
}

// Stays empty without a registry; ShownGroupName turns an empty name into the text the lists show.
std::string GroupName(CVXGroupQuery* group) {
  std::string name;
  if (g_pGroupRegistry) (void)g_pGroupRegistry->GetName(group, name);
  return name;
}

std::string ShownGroupName(const std::string& name) {
  return name.empty() ? std::string(TranslateText("(Unnamed)", "editor")) : name;
}

// Fills a list with copies of the texts (item data: the position).
void FillListTexts(CUISList& list, const std::vector<std::string>& texts) {
  (void)list.RemoveItems(0, list.GetCount(), 0);
  // Set before the first copy goes in, because the list has to release the texts made by StrDup
  // below.
  list.SetFreeItem(UIListFreeItemText);
  for (size_t i = 0; i < texts.size(); ++i) {
    char* copy = StrDup(texts[i].c_str());
    if (!copy) break;
    // The list did not take the copy, so it is freed here with the same function the list uses.
    // Filling ends at the first failure, and the list can then be shorter than the texts; callers
    // must loop to its own count.
    if (list.AddItem(copy, nullptr, static_cast<u32>(i), 0, -1, 0)) {
      TListItem lost;
      lost.text = copy;
      UIListFreeItemText(&list, &lost);
      break;
    }
  }
  list.SetItemCount(list.GetCount(), 1);
}

// A picture file the unit may take: a path inside the mounted data.
bool IsPictureNameAllowed(const std::string& name) {
  // The path check sees a C string and would stop at an embedded zero byte, so a name holding one
  // is refused first.
  return name.find('\0') == std::string::npos && IsConfinedPath(name.c_str());
}

CVXDefaultToolWnd* FreshDefaultTool() {
  // The current tool is read only after this refresh. The result is null when that tool is not a
  // default tool window.
  EditorRefreshView();
  return ObjectCast<CVXDefaultToolWnd>(g_CurrentToolWnd);
}

bool PointInView(TPoint at) {
  // Without a view there is nothing to scroll, so every point counts as visible.
  if (!g_VisibleManager) return true;
  const TPoint s = CVXVisibleManager::MapToScreen(at.x, at.y);
  const TRect& view = g_VisibleManager->GetViewRect();
  return !view.IsEmpty() && s.x >= view.left && s.x <= view.right && s.y >= view.top && s.y <= view.bottom;
}

void CentreViewOn(TPoint at) {
  // A point already on screen leaves the view where it is, so clicking through visible objects
  // does not make the map jump.
  if (!g_VisibleManager || PointInView(at)) return;
  const TPoint s = CVXVisibleManager::MapToScreen(at.x, at.y);
  g_VisibleManager->CenterView(s.x, s.y);
}

std::string InnPathFor(CVXTownHall& hall) {
  if (!g_Environment) return {};
  std::string path = hall.GetInnPath();
  // Asking for the path has a side effect: a hall without one gets a new inn entry. The result can
  // be empty without an environment, so callers test it.
  if (path.empty()) path = InnsAddEntry(*g_Environment, hall);
  return path;
}

CVXTownHall* InnHall(CVXScriptObj* object) {
  return object && ClassIsKindOf(*object, KIND_INN) ? ObjectCast<CVXTownHall>(object) : nullptr;
}

}  // namespace

// --- The frame ---------------------------------------------------------------------

CObjPropsFrame::CObjPropsFrame(CWindow* owner) : CUIIniDialog(owner) {
  g_ObjPropsFrames.push_back(this);
  RegisterEditorWindow(this, EDITOR_WND_EXPLORERS);
}

CObjPropsFrame::~CObjPropsFrame() {
  // The dialog writes its names while the frame still stands.
  for (CWindow* child = GetFirstChild(); child;) {
    // Read before the delete, since the child's links are gone afterwards.
    CWindow* next = child->GetNextSibling();
    if (ObjectCast<CObjPropsDlg>(child)) delete child;
    child = next;
  }
  UnregisterEditorWindow(this);
  // CloseObjPropsFrames depends on this removal to reach the end of its loop.
  std::erase(g_ObjPropsFrames, this);
}

void CObjPropsFrame::OnMouse(u32 event, const TWinPoint* point) {
  CWindow* owner = GetParent();
  // The first child is the front one; the test avoids reordering the windows on each press inside
  // a frame that is already in front.
  if (IsFramePress(event) && owner && owner->GetFirstChild() != this) owner->BringChildToFront(this, 1);
  CUIDialog::OnMouse(event, point);
}

const std::vector<CObjPropsFrame*>& ObjPropsFrames() { return g_ObjPropsFrames; }

void ShowObjPropsFrames() {
  // ModifyStyle sets the bits of its first argument and clears those of its second; the calls
  // below use it the same way.
  for (CObjPropsFrame* frame : g_ObjPropsFrames) frame->ModifyStyle(WS_VISIBLE, 0, 1);
}

void HideObjPropsFrames() {
  for (CObjPropsFrame* frame : g_ObjPropsFrames) frame->ModifyStyle(0, WS_VISIBLE, 1);
}

// Deleting a frame erases it from the list, which would break an iterator over it. Taking the last
// one until none is left avoids that.
void CloseObjPropsFrames() {
  while (!g_ObjPropsFrames.empty()) delete g_ObjPropsFrames.back();
}

u16 ObjPropsCascade() { return g_ObjPropsCascade; }
void ResetObjPropsCascade() { g_ObjPropsCascade = 0; }

// --- Opening ---------------------------------------------------------------------

bool SameObjectSet(const std::vector<u16>& a, const std::vector<u16>& b) {
  // Order does not matter but repeats do: {3, 1, 2} equals {1, 2, 3}, while {1, 1, 2} differs from
  // {1, 2, 2}. Copies are sorted so the callers' order stays as it was.
  if (a.size() != b.size()) return false;
  std::vector<u16> left = a, right = b;
  std::sort(left.begin(), left.end());
  std::sort(right.begin(), right.end());
  return left == right;
}

// Several objects share one layout whatever their kinds. The wagon test stands before the unit
// flag, so a wagon that also carries that flag still gets its own layout. Null means there is no
// dialog for the object.
const char* ObjPropsDialogName(const std::vector<CVXScriptObj*>& live) {
  if (live.empty()) return nullptr;
  if (live.size() > 1) return OBJ_PROPS_MULTIPLE;
  CVXScriptObj* object = live.front();
  if (object->dwFlags & MAPOBJ_BUILDING) return OBJ_PROPS_BUILDING;
  if (ObjectCast<CVXWagon>(object)) return OBJ_PROPS_WAGON;
  if (object->dwFlags & MAPOBJ_UNIT) return OBJ_PROPS_UNIT;
  return nullptr;
}

// Null means no error, not that a dialog was made: it is also returned when no handle is live,
// when no layout fits and when the set is already open. A caller's frame is used as it is; without
// one a new frame is loaded.
TErrorId OpenObjectProperties(const std::vector<THandle>& selection, CObjPropsFrame* frame, u32 page) {
  std::vector<u16> kept;
  std::vector<CVXScriptObj*> objects;
  for (THandle handle : selection) {
    if (CVXScriptObj* object = LiveScriptObject(handle)) {
      kept.push_back(handle);
      objects.push_back(object);
    }
  }
  if (kept.empty()) return nullptr;
  // Compares only the live handles, so a selection with dead entries can still match an open
  // dialog. On a match the given frame and page are not used.
  for (CUIAdvPropertyPage* open : OpenPropertyPages()) {
    auto* dialog = ObjectCast<CObjPropsDlg>(open);
    if (!dialog || !SameObjectSet(dialog->GetObjects(), kept)) continue;
    CWindow* holder = dialog->GetParent();
    if (holder && holder->GetParent()) holder->GetParent()->BringChildToFront(holder, 1);
    return nullptr;
  }
  const char* layout = ObjPropsDialogName(objects);
  if (!layout || !g_Desktop) return nullptr;
  if (!frame) {
    frame = new CObjPropsFrame(g_Desktop);
    if (TErrorId err = frame->LoadFromIni(OBJ_PROPS_INI, OBJ_PROPS_FRAME_NAME, nullptr, g_GameControlTypes)) {
      delete frame;
      return err;
    }
    frame->Open();
  }
  TWinRect r;
  frame->GetRect(&r);
  const i32 dx = g_ObjPropsCascade + OBJ_PROPS_FRAME_LEFT;
  const i32 dy = g_ObjPropsCascade + OBJ_PROPS_FRAME_TOP;
  frame->SetRect(WinRectOffset(r, dx, dy), 1, 1);
  // Moves on one step for each dialog, and returns to 0 once past the wrap limit, so that frames
  // opened in a row do not cover each other exactly.
  g_ObjPropsCascade = static_cast<u16>(g_ObjPropsCascade + OBJ_PROPS_CASCADE_STEP);
  if (g_ObjPropsCascade > OBJ_PROPS_CASCADE_WRAP) g_ObjPropsCascade = 0;
  auto* dialog = new CObjPropsDlg(frame, nullptr, kept);
  if (TErrorId err = dialog->LoadFromIni(OBJ_PROPS_INI, layout, nullptr, g_GameControlTypes)) {
    delete dialog;
    return err;
  }
  dialog->Open();
  // Open returns no result here; a failure has to be fetched separately before the dialog is
  // shown.
  if (TErrorId err = dialog->GetOpenError()) {
    delete dialog;
    return err;
  }
  if (page != 1) dialog->ShowPage(page);
  frame->ModifyStyle(WS_VISIBLE, 0, 1);
  g_Desktop->BringChildToFront(frame, 1);
  ShowHiddenEditorWindows(EDITOR_WND_EXPLORERS, true);
  return nullptr;
}

void ReportObjPropsError(TErrorId err) {
  // A null error means success, so callers can pass on any result without a test.
  if (!err) return;
  const std::string text = std::string(OBJ_PROPS_INI) + ": " + err;
  if (g_StatusLine) g_StatusLine->SetText(text.c_str());
  CLog& log = GetLog();
  if (log.enabled) log.Printf("\r\n Editor: %s", text.c_str());
}

// Blanks inside the text stay: "  Old  Inn " becomes "Old  Inn". In a text of blanks only, the
// first loop reaches the end, the second never runs and the result is empty.
std::string TrimObjectName(const std::string& text) {
  // Blanks are bytes of code 32 or below and the ideographic space (UTF-8
  // E3 80 80).
  const auto blankAt = [&](size_t at) -> size_t {
    // The cast matters where char is signed: the bytes of non-ASCII letters would be negative
    // there and count as blanks.
    if (static_cast<unsigned char>(text[at]) <= 32) return 1;
    // The comparison is cut off at the end of the text, so an incomplete sequence there does not
    // match.
    if (text.compare(at, 3, "\xE3\x80\x80") == 0) return 3;
    return 0;
  };
  size_t first = 0;
  while (first < text.size()) {
    const size_t n = blankAt(first);
    if (!n) break;
    first += n;
  }
  size_t last = text.size();
  while (last > first) {
    // The ideographic space ends in byte 80 hex, which is above 32, so it falls through to the
    // three-byte test. That test also needs three bytes left after first, or it would reach into
    // the part already trimmed.
    if (static_cast<unsigned char>(text[last - 1]) <= 32) {
      --last;
    } else if (last - first >= 3 && text.compare(last - 3, 3, "\xE3\x80\x80") == 0) {
      last -= 3;
    } else {
      break;
    }
  }
  return text.substr(first, last - first);
}

// --- The dialog ----------------------------------------------------------------------

CObjPropsDlg::CObjPropsDlg(CWindow* frame, CUIAdvBrowseable* owningItem, const std::vector<u16>& handles)
    : CUIAdvObjectPage(frame, owningItem, handles) {}

// Names still being typed are trimmed and stored here, which needs the controls and the frame
// alive. The frame therefore deletes its dialogs itself.
CObjPropsDlg::~CObjPropsDlg() {
  TrimField(OBJP_NAME);
  TrimField(OBJP_TOWN_NAME);
}

// Keeps the order of GetObjects. Many pages and edits use only the front object, so that order
// decides which one they act on.
std::vector<CVXScriptObj*> CObjPropsDlg::LiveObjects() const {
  std::vector<CVXScriptObj*> out;
  out.reserve(GetObjects().size());
  for (u16 handle : GetObjects()) {
    if (CVXScriptObj* object = LiveScriptObject(handle)) out.push_back(object);
  }
  return out;
}

// A layout has a page exactly when it has that page's button, with an id counted up from
// OBJP_PAGE_BUTTON.
bool CObjPropsDlg::HasPage(u32 page) const {
  return const_cast<CObjPropsDlg*>(this)->FindChild(OBJP_PAGE_BUTTON + page) != nullptr;
}

CUIComboBox* CObjPropsDlg::Combo(u32 id) const {
  return ObjectCast<CUIComboBox>(const_cast<CObjPropsDlg*>(this)->FindChild(id));
}

CUISList* CObjPropsDlg::List(u32 id) const {
  return ObjectCast<CUISList>(const_cast<CObjPropsDlg*>(this)->FindChild(id));
}

// Gives 0 for a missing control, a field without the number style and a failed read, so
// OnTextChanged can call it for any field.
i32 CObjPropsDlg::ReadNumber(u32 id) const {
  auto* field = ObjectCast<CUITextW>(const_cast<CObjPropsDlg*>(this)->FindChild(id));
  std::string text;
  if (!field || !(field->GetStyle() & TEXTW_NUMBER) || !ReadFieldText(id, text)) return 0;
  return NumberOfText(text.substr(0, OBJP_TEXT_LIMIT));
}

void CObjPropsDlg::OnTopicChanged(const char* topic) {
  if (!topic) return;
  u32 pages = 0;
  // A topic may be the text of a handle. One that names an object of this dialog refills all
  // pages, like a change of selection.
  const u32 handle = ParseHandleText(topic);
  if ((handle != NO_OBJECT_HANDLE && ContainsObject(handle)) || std::strcmp(topic, OBJ_PROPS_TOPIC) == 0 ||
      std::strcmp(topic, TOPIC_SELECTION) == 0) {
    pages = ALL_PAGES;
  } else if (std::strcmp(topic, TOPIC_GROUPS) == 0) {
    pages = PageBit(2);
  } else if (std::strcmp(topic, TOPIC_SETTLEMENTS) == 0) {
    pages = PageBit(3);
  } else if (std::strcmp(topic, TOPIC_ITEM_TYPES) == 0) {
    // Only the pages that show items are refilled, 6 and 7, which gives the mask 0xC0.
    pages = PageBit(6) | PageBit(7);
  } else if (std::strcmp(topic, TOPIC_PLAYERS) == 0) {
    // The pages with an owner box, 1 and 3, giving the mask 0x0A. A topic matched by no branch
    // leaves the mask 0 and fills nothing.
    pages = PageBit(1) | PageBit(3);
  }
  if (pages) FillPages(pages);
}

void CObjPropsDlg::Refresh() { FillPages(ALL_PAGES); }

void CObjPropsDlg::FillPages(u32 pageBits) {
  // Looked up once, so all pages filled in this call show the same set of objects.
  const std::vector<CVXScriptObj*> live = LiveObjects();
  // Writing a field can send the same notice as typing does. OnMessage hands notices to the base
  // class while this is set, so a refresh does not edit the objects.
  filling = true;
  if ((pageBits & PageBit(1)) && HasPage(1)) FillGeneral(live);
  if ((pageBits & PageBit(2)) && HasPage(2)) FillGroups(live);
  if ((pageBits & PageBit(3)) && HasPage(3)) FillSettlement(live);
  if ((pageBits & PageBit(4)) && HasPage(4)) FillState(live);
  if ((pageBits & PageBit(5)) && HasPage(5)) FillPicture(live);
  if ((pageBits & PageBit(6)) && HasPage(6)) FillSlots(live);
  if ((pageBits & PageBit(7)) && HasPage(7)) FillItemList(live);
  filling = false;
  CUIAdvPropertyPage::Refresh();
}

void CObjPropsDlg::FillGeneral(const std::vector<CVXScriptObj*>& live) {
  // The control with this id is a list in some layouts and a plain text field in others; the field
  // shows the last object only.
  if (CUISList* lines = List(OBJP_LINES)) {
    std::vector<std::string> texts;
    texts.reserve(live.size());
    for (CVXScriptObj* object : live) texts.push_back(ObjectLine(*object));
    FillListTexts(*lines, texts);
    // The item data is the handle.
    for (i32 i = 0; i < lines->GetCount(); ++i) {
      const_cast<TListItem*>(lines->GetItem(i))->user1 = live[static_cast<size_t>(i)]->handle;
    }
  } else if (!live.empty()) {
    WriteFieldText(OBJP_LINES, ObjectLine(*live.back()));
  }
  // The walk ends on what the last object sets (the name: the last one
  // that has one); the fields are written once with that.
  i32 common = -2;
  std::string name;
  // Searches from the back and stops at the first name that is not empty.
  for (auto it = live.rbegin(); it != live.rend() && name.empty(); ++it) name = (*it)->GetName();
  for (CVXScriptObj* object : live) {
    const i32 player = object->GetPlayerIndex();
    // Here -2 means no object seen yet and -1 means the owners differ. Owners 2, 2 leave 2; owners
    // 2, 3, 3 go to 2, then -1, and stay at -1.
    common = common == -2 ? player : common == player ? common : -1;
  }
  if (!live.empty()) {
    CVXScriptObj* last = live.back();
    WriteFieldText(OBJP_HEALTH, std::to_string(HealthPercent(*last)));
    if (!name.empty()) WriteFieldText(OBJP_NAME, name);
    const bool named = (last->dwFlags & (MAPOBJ_UNIT | MAPOBJ_BUILDING)) != 0;
    WriteFieldText(OBJP_DISPLAY_NAME, named ? last->GetDisplayName() : std::string());
    if (CWindow* inn = FindChild(OBJP_INN)) {
      // The button is hidden for anything but an inn, and greyed for an inn without a name.
      // SetObjectName switches the same bit while a name is typed.
      const bool unnamed = last->GetName().empty();
      if (!InnHall(last)) {
        inn->ModifyStyle(0, WS_VISIBLE, 1);
      } else {
        inn->ModifyStyle(unnamed ? UIS_DISABLED : 0, unnamed ? 0 : UIS_DISABLED, 1);
      }
    }
  }
  // The position in the box is the player index, as OnComboChanged also assumes; -1 shows no
  // owner.
  if (CUIComboBox* box = Combo(OBJP_OWNER)) box->SetCurSel(common >= 0 ? common : -1, 0);
}

void CObjPropsDlg::FillGroups(const std::vector<CVXScriptObj*>& live) {
  std::vector<std::string> names;
  std::vector<std::string> held;
  std::vector<THandle> listed;
  listed.reserve(live.size());
  for (CVXScriptObj* object : live) listed.push_back(object->handle);
  // Needed by the binary search over the group members below.
  std::sort(listed.begin(), listed.end());
  if (g_pGroupRegistry) {
    std::vector<THandle> found;
    for (CVXGroupQuery* group : g_pGroupRegistry->GetQueries()) {
      const std::string name = GroupName(group);
      names.push_back(ShownGroupName(name));
      // The listed objects in the group, each once.
      found.clear();
      for (THandle member : group->GetList().handles) {
        if (std::binary_search(listed.begin(), listed.end(), member)) found.push_back(member);
      }
      std::sort(found.begin(), found.end());
      // A group can hold the same object more than once, so repeats are dropped before counting.
      // With three objects listed and found members 5, 5 and 9, the count is 2 and the line ends
      // in "(2 / 3)".
      const i32 inGroup = static_cast<i32>(std::unique(found.begin(), found.end()) - found.begin());
      if (inGroup == 0) continue;
      // The line must begin with the shown group name, followed by nothing or a blank, because
      // OnListNotice finds the group again from this text.
      held.push_back(live.size() == 1 ? ShownGroupName(name)
                                         : FormatLine("%s1 (%d2 / %d3)", ShownGroupName(name), inGroup,
                                                      static_cast<i32>(live.size())));
    }
  }
  if (CUIComboBox* box = Combo(OBJP_GROUP)) {
    if (box->GetList()) FillListTexts(*box->GetList(), names);
    box->SetCurSel(-1, 0);
  }
  if (CUISList* list = List(OBJP_GROUPS)) FillListTexts(*list, held);
}

void CObjPropsDlg::FillSettlement(const std::vector<CVXScriptObj*>& live) {
  // Only the first object counts. If it has no settlement, the fields are left untouched.
  CVXSettlement* settlement = live.empty() ? nullptr : SettlementOf(live.front());
  if (!settlement) return;
  WriteFieldText(OBJP_TOWN_NAME, settlement->name);
  if (CUIComboBox* box = Combo(OBJP_TOWN_OWNER)) box->SetCurSel(settlement->GetPlayerIndex(), 0);
  if (CVXWarehouse* store = settlement->GetWarehouse()) {
    WriteFieldText(OBJP_GOLD, std::to_string(store->stock[RESOURCE_GOLD]));
    WriteFieldText(OBJP_FOOD, std::to_string(store->stock[RESOURCE_FOOD]));
  }
  WriteFieldText(OBJP_POPULATION, std::to_string(settlement->population));
  WriteFieldText(OBJP_MAX_POPULATION, std::to_string(settlement->maxPopulation));
  const bool none = settlement->maxPopulation == 0 || settlement->maxPopulation == SETTLEMENT_NO_POPULATION;
  // Walks the ids as a range, so the population controls must keep consecutive ids.
  for (u32 id = OBJP_POPULATION_FIRST; id <= OBJP_MAX_POPULATION; ++id) {
    CWindow* control = FindChild(id);
    if (!control) continue;
    if (none) {
      // Clearing both bits marks the control as taken off its page, a state the branch below
      // recognises when a population comes back.
      control->ModifyStyle(0, WS_VISIBLE | INIDLG_PAGE_HIDDEN, 1);
    } else if (!(control->GetStyle() & (WS_VISIBLE | INIDLG_PAGE_HIDDEN))) {
      // Back on its page: shown when the page is, else hidden with it.
      control->ModifyStyle(GetCurrentPage() == 3 ? WS_VISIBLE : INIDLG_PAGE_HIDDEN, 0, 1);
    }
  }
}

void CObjPropsDlg::FillState(const std::vector<CVXScriptObj*>& live) {
  i32 percent = -1;
  bool differ = false;
  CVXUnit* lastUnit = nullptr;
  for (CVXScriptObj* object : live) {
    const i32 p = HealthPercent(*object);
    // -1 stands for no object yet. Health of 50, 50 and 80 percent sets differ at the third
    // object, and the field is then left empty.
    differ = differ || (percent != -1 && p != percent);
    percent = p;
    if (CVXUnit* unit = AsUnitObject(object)) lastUnit = unit;
  }
  // The empty text would read as 0 if it were taken for typing; the filling flag keeps it from
  // reaching SetHealthPercent.
  WriteFieldText(OBJP_STATE_HEALTH, differ || percent < 0 ? std::string() : std::to_string(percent));
  if (lastUnit) WriteFieldText(OBJP_LEVEL, std::to_string(lastUnit->GetInherentLevel()));
  if (auto* wagon = live.empty() ? nullptr : ObjectCast<CVXWagon>(live.front())) {
    WriteFieldText(OBJP_CARGO, std::to_string(wagon->amount));
    SetRadioSelection(wagon->type == RESOURCE_GOLD ? OBJP_CARGO_GOLD : OBJP_CARGO_FOOD, 0);
  }
  // Only units take part.
  TCheckCount templates, messengers, party, noAI, noFood;
  for (CVXScriptObj* object : live) {
    CVXUnit* unit = AsUnitObject(object);
    if (!unit) continue;
    templates.Add((unit->dwFlags & SCRIPTOBJ_TEMPLATE) != 0);
    messengers.Add((unit->dwFlags & SCRIPTOBJ_MESSENGER) != 0);
    party.Add((unit->dwFlags & MAPOBJ_PARTY) != 0);
    noAI.Add(unit->HasFlag(UNITFLAG_NOAI) != 0);
    // The box says the opposite of the flag: a unit without UNITFLAG_FEEDS counts as checked.
    // OnCommand turns it round again when storing.
    noFood.Add(unit->HasFlag(UNITFLAG_FEEDS) == 0);
  }
  const std::pair<u32, const TCheckCount*> boxes[] = {
      {OBJP_TEMPLATE, &templates}, {OBJP_MESSENGER, &messengers}, {OBJP_PARTY, &party},
      {OBJP_NO_AI, &noAI},         {OBJP_NO_FOOD, &noFood}};
  for (const auto& [id, count] : boxes) {
    if (auto* box = ObjectCast<CUIButton>(FindChild(id))) box->SetCheck(count->State(), 1);
  }
}

void CObjPropsDlg::FillPicture(const std::vector<CVXScriptObj*>& live) {
  CVXUnit* unit = live.empty() ? nullptr : AsUnitObject(live.front());
  if (!unit) return;
  WriteFieldText(OBJP_PICTURE, unit->GetIconName());
  CUIComboBox* box = Combo(OBJP_CLASS);
  if (!box || !box->GetList() || !g_SCRegistry) return;
  std::vector<std::string> texts;
  i32 current = -1;
  const CVXScriptClass* unitKind = g_SCRegistry->FindClass(KIND_UNIT);
  g_SCRegistry->ForEachClass([&](CVXScriptClass& cls) {
    if (!unitKind || !cls.IsKindOf(unitKind) || !cls.HasEntityName()) return;
    // The size before the append is the row this class is about to get. If the unit's class is
    // filtered out above, current stays -1 and the box shows no choice.
    if (&cls == unit->GetScriptClass()) current = static_cast<i32>(texts.size());
    // A class with no display name, or with the unset marker, is listed under its class name.
    const bool shown = !cls.displayName.empty() && cls.displayName != CLASS_TEXT_UNSET;
    texts.emplace_back(TranslateText(shown ? cls.displayName.c_str() : cls.name.c_str(), ""));
  });
  FillListTexts(*box->GetList(), texts);
  box->SetCurSel(current, 0);
  // The class is shown, not changed: a unit keeps the class it was made of.
  box->ModifyStyle(UIS_DISABLED, 0, 1);
}

void CObjPropsDlg::FillSlots(const std::vector<CVXScriptObj*>& live) {
  CVXUnit* unit = live.empty() ? nullptr : AsUnitObject(live.front());
  if (!unit) return;
  for (i32 slot = 0; slot < OBJ_PROPS_SLOTS; ++slot) {
    CUIComboBox* box = Combo(OBJP_SLOT_FIRST + static_cast<u32>(slot));
    if (!box || !box->GetList()) continue;
    const CVXItem* item = unit->GetItem(slot);
    // The list and the position below come from the same item type order that ApplySlots reads
    // back, so the three calls have to agree on it.
    FillItemTypeList(*box->GetList(), item);
    box->SetCurSel(GetItemTypeListPosition(item), 0);
  }
}

void CObjPropsDlg::FillItemList(const std::vector<CVXScriptObj*>& live) {
  CUISList* list = List(OBJP_ITEMS);
  if (!list) return;
  std::vector<std::string> texts;
  // Runs parallel to texts, one pair for each line. The list text alone could not tell two equal
  // items of one carrier apart.
  std::vector<std::pair<THandle, THandle>> owners;
  for (CVXScriptObj* object : live) {
    if (!AsUnitObject(object)) continue;
    for (i32 i = 0; i < object->GetItemCount(); ++i) {
      CVXItem* item = object->GetItem(i);
      if (!item) continue;
      const std::string type = item->GetType() ? item->GetType()->GetId() : std::string();
      texts.push_back(FormatLine("%s1  in %s2 at (%d3, %d4)", type, object->GetDisplayName(), object->Pos.x,
                                 object->Pos.y));
      owners.emplace_back(object->handle, item->handle);
    }
  }
  FillListTexts(*list, texts);
  for (i32 i = 0; i < list->GetCount(); ++i) {
    auto* entry = const_cast<TListItem*>(list->GetItem(i));
    // user1 is the carrier and user2 the item; the remove command and the double click read them
    // back. The loop runs to the list's count as the list may hold fewer lines than owners.
    entry->user1 = owners[static_cast<size_t>(i)].first;
    entry->user2 = owners[static_cast<size_t>(i)].second;
  }
}

// --- Edits -----------------------------------------------------------------------------

i32 CObjPropsDlg::OnMessage(TMessage* msg) {
  const bool command = msg->id == UIM_COMMAND || msg->id == UIM_PASSED_COMMAND;
  CWindow* sender = nullptr;
  if (!command) {
    // Commands carry the control's id in param1. Other notices give only the sender's address, so
    // it is matched against the direct children; without a match the id stays 0 and the base class
    // gets the message.
    for (CWindow* child = GetFirstChild(); child && !sender; child = child->GetNextSibling()) {
      if (WindowAddress(child) == msg->sender) sender = child;
    }
  }
  const u32 id = command ? static_cast<u32>(msg->param1) : sender ? sender->GetId() : 0;
  if (id == 0 || filling) return CUIAdvPropertyPage::OnMessage(msg);
  switch (msg->id) {
    case UIM_TEXT_CHANGED:
      if (OnTextChanged(id)) return 1;
      break;
    case UIM_TEXT_KILLFOCUS:
      // Trimming waits until the focus leaves the field; doing it on each change would swallow a
      // blank typed between two words.
      if (id == OBJP_NAME || id == OBJP_TOWN_NAME) TrimField(id);
      break;
    case UIM_COMBO_SELCHANGE:
      if (OnComboChanged(id, static_cast<i32>(msg->param1))) return 1;
      break;
    case UIM_LIST_SELECT:
    case UIM_LIST_DBLCLICK:
      if (OnListNotice(id, msg->id, static_cast<i32>(msg->param1))) return 1;
      break;
    case UIM_COMMAND:
    case UIM_PASSED_COMMAND: {
      // The cargo buttons are handled and still passed to the base class, while other handled
      // commands end here with 1.
      const bool radio = id == OBJP_CARGO_GOLD || id == OBJP_CARGO_FOOD;
      if (OnCommand(id, static_cast<i32>(msg->param2)) && !radio) return 1;
      break;
    }
    default: break;
  }
  return CUIAdvPropertyPage::OnMessage(msg);
}

bool CObjPropsDlg::OnTextChanged(u32 id) {
  const std::vector<CVXScriptObj*> live = LiveObjects();
  std::string text;
  (void)ReadFieldText(id, text);
  if (text.size() > OBJP_TEXT_LIMIT) text.resize(OBJP_TEXT_LIMIT);
  // Stays 0 for the text fields, whose cases use text instead.
  const i32 number = ReadNumber(id);
  CVXSettlement* settlement = live.empty() ? nullptr : SettlementOf(live.front());
  switch (id) {
    case OBJP_NAME: SetObjectName(text); return true;
    case OBJP_DISPLAY_NAME: SetObjectDisplayName(text); return true;
    case OBJP_HEALTH:
    case OBJP_STATE_HEALTH:
      // An emptied field reads as 0, which SetHealthPercent raises to 1 percent, so clearing the
      // number to type a new one does not kill the object.
      for (CVXScriptObj* object : live) SetHealthPercent(*object, number);
      (void)ChangedAllObjects();
      return true;
    case OBJP_LEVEL:
      for (CVXScriptObj* object : live) {
        if (CVXUnit* unit = AsUnitObject(object)) unit->SetLevel(number);
      }
      (void)ChangedAllObjects();
      return true;
    case OBJP_CARGO:
      if (auto* wagon = live.empty() ? nullptr : ObjectCast<CVXWagon>(live.front())) {
        wagon->SetAmount(std::clamp(number, 0, OBJ_PROPS_MAX_CARGO));
        SetEditorModified();
      }
      return true;
    case OBJP_PICTURE:
      if (CVXUnit* unit = live.empty() ? nullptr : AsUnitObject(live.front())) {
        // A name that leaves the data folders (absolute, "..", a drive) is
        // not taken; the unit keeps its picture.
        if (text.empty() || IsPictureNameAllowed(text)) unit->SetIcon(text);
        (void)ChangedAllObjects();
      }
      return true;
    case OBJP_TOWN_NAME:
      if (settlement) {
        settlement->name = text;
        (void)Changed(TOPIC_SETTLEMENTS);
      }
      return true;
    case OBJP_GOLD:
    case OBJP_FOOD:
      if (CVXWarehouse* store = settlement ? settlement->GetWarehouse() : nullptr) {
        const i32 r = id == OBJP_GOLD ? RESOURCE_GOLD : RESOURCE_FOOD;
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // requires. With a maximum of 500, a typed 900 is stored as 500.
        store->stock[r] = std::clamp(number, 0, std::max(0, store->maxStock[r]));
        (void)Changed(TOPIC_SETTLEMENTS);
        (void)ChangedAllObjects();
      }
      return true;
    case OBJP_POPULATION:
    case OBJP_MAX_POPULATION:
      // The lower bound is 1, not 0, because FillSettlement takes a maximum of 0 as a settlement
      // without population and hides these controls.
      if (settlement) {
        (id == OBJP_POPULATION ? settlement->population : settlement->maxPopulation) =
            std::clamp(number, 1, OBJ_PROPS_MAX_POPULATION);
        (void)Changed(TOPIC_SETTLEMENTS);
        (void)ChangedAllObjects();
      }
      return true;
    default: return false;
  }
}

bool CObjPropsDlg::OnComboChanged(u32 id, i32 index) {
  CUIComboBox* box = Combo(id);
  // An index outside the list is not handled here and goes on to the base class.
  if (!box || !box->GetList() || index < 0 || index >= box->GetList()->GetCount()) return false;
  (void)ChangedAllObjects();
  const std::vector<CVXScriptObj*> live = LiveObjects();
  if (id == OBJP_OWNER) {
    for (CVXScriptObj* object : live) object->SetPlayer(index);
  } else if (id == OBJP_TOWN_OWNER) {
    if (CVXSettlement* settlement = live.empty() ? nullptr : SettlementOf(live.front())) {
      settlement->SetPlayer(index);
      (void)Changed(TOPIC_SETTLEMENTS);
    }
  } else if (id >= OBJP_SLOT_FIRST && id < OBJP_SLOT_FIRST + OBJ_PROPS_SLOTS) {
    // One changed slot compares and applies the whole set, since the unit's items are rebuilt in
    // order.
    ApplySlots();
  }
  return true;
}

void CObjPropsDlg::ApplySlots() {
  const std::vector<CVXScriptObj*> live = LiveObjects();
  CVXUnit* unit = live.empty() ? nullptr : AsUnitObject(live.front());
  if (!unit) return;
  std::vector<std::string> wanted;
  for (i32 slot = 0; slot < OBJ_PROPS_SLOTS; ++slot) {
    CUIComboBox* box = Combo(OBJP_SLOT_FIRST + static_cast<u32>(slot));
    // All slot boxes must exist; with one missing the choice is incomplete and the unit is left
    // alone.
    if (!box) return;
    // The first box without a selection ends the reading, so later boxes are not looked at.
    if (box->GetCurSel() < 0) break;
    wanted.push_back(GetItemTypeAtListPosition(box->GetCurSel()));
  }
  // The unit keeps the items it has where they already stand as chosen.
  std::vector<std::string> held;
  for (i32 i = 0; i < unit->GetItemCount(); ++i) {
    const CVXItem* item = unit->GetItem(i);
    held.push_back(item && item->GetType() ? item->GetType()->GetId() : std::string());
  }
  std::vector<std::string> wantedItems;
  for (const std::string& id : wanted) {
    // Rows without an item type are dropped and the rest close up: A, none, B becomes A, B.
    if (!id.empty()) wantedItems.push_back(id);
  }
  // Without this every notice would destroy and recreate equal items, giving them new handles.
  if (held == wantedItems) return;
  const THandle self = unit->handle;
  while (unit->GetItemCount() > 0) {
    (void)unit->RemoveItem(unit->GetItemCount() - 1, true);
    // Taking an item away can erase the unit as well, so the pointer is used again only while its
    // saved handle still leads to it.
    if (LiveScriptObject(self) != unit) return;
  }
  for (const std::string& id : wantedItems) {
    CVXItem* item = CVXItem::CreateByName(id);
    if (!item) continue;
    // An item the unit does not accept still belongs to this function and is deleted here.
    if (!unit->AddItem(item)) delete item;
    // An equip script may erase its carrier.
    if (LiveScriptObject(self) != unit) return;
  }
  // Only the item list needs a refill; the slot boxes already show the choice just made.
  FillPages(PageBit(7));
}

bool CObjPropsDlg::OnCommand(u32 id, i32 check) {
  if (g_Desktop) g_Desktop->SetFocus(nullptr);
  const std::vector<CVXScriptObj*> live = LiveObjects();
  // Only state 1 counts as on; the mixed state 2 is stored as off.
  const auto flagOn = [&](u32 box) {
    auto* button = ObjectCast<CUIButton>(FindChild(box));
    return button && button->GetCheck() == 1;
  };
  switch (id) {
    case OBJP_TEMPLATE:
    case OBJP_MESSENGER:
    case OBJP_PARTY: {
      const u32 flag = id == OBJP_TEMPLATE ? SCRIPTOBJ_TEMPLATE : id == OBJP_MESSENGER ? SCRIPTOBJ_MESSENGER : MAPOBJ_PARTY;
      for (CVXScriptObj* object : live) SetObjectFlag(*object, flag, flagOn(id));
      (void)ChangedAllObjects();
      return true;
    }
    case OBJP_NO_AI:
    case OBJP_NO_FOOD: {
      // A checked no-food box gives on = false, which clears UNITFLAG_FEEDS; FillState then counts
      // the unit as checked again.
      const bool on = id == OBJP_NO_AI ? flagOn(id) : !flagOn(id);
      for (CVXScriptObj* object : live) {
        if (CVXUnit* unit = AsUnitObject(object)) (void)unit->SetFlag(id == OBJP_NO_AI ? UNITFLAG_NOAI : UNITFLAG_FEEDS, on);
      }
      (void)ChangedAllObjects();
      return true;
    }
    case OBJP_CARGO_GOLD:
    case OBJP_CARGO_FOOD:
      // The button stands for the cargo it shows: gold or food.
      if (auto* wagon = live.empty() ? nullptr : ObjectCast<CVXWagon>(live.front())) {
        // Only the button that has just been switched on sets the cargo type; the amount is kept.
        if (check == 1) {
          wagon->SetCargo(id == OBJP_CARGO_GOLD ? RESOURCE_GOLD : RESOURCE_FOOD, wagon->amount);
          SetEditorModified();
        }
      }
      return true;
    case OBJP_SELECT: PickIntoDefaultTool(GetObjects(), false); return true;
    case OBJP_SELECT_ALL:
      if (List(OBJP_LINES)) PickIntoDefaultTool(GetObjects(), true);
      return true;
    case OBJP_INN:
      if (CVXTownHall* hall = live.empty() ? nullptr : InnHall(live.front())) {
        if (g_ObjPropsHooks.openInnPositions) g_ObjPropsHooks.openInnPositions(hall->handle);
        (void)ChangedAllObjects();
      }
      return true;
    case OBJP_GROUP_ADD:
    case OBJP_GROUP_REMOVE: OnGroupButton(id == OBJP_GROUP_ADD); return true;
    case OBJP_ITEM_REMOVE: {
      CUISList* list = List(OBJP_ITEMS);
      // With no line selected there is nothing to remove, and the command still counts as handled.
      const TListItem* line = list ? list->GetItem(list->GetFirstSelected()) : nullptr;
      if (!line) return true;
      // The item leaves its carrier (else the line would come back with the
      // next refresh).
      CVXScriptObj* carrier = LiveScriptObject(static_cast<THandle>(line->user1));
      auto* item = CVXItem::FromHandle(static_cast<THandle>(line->user2));
      // The position is looked up now, as the carrier's items may have changed since the list was
      // filled. If the carrier or item is gone the index is -1, and only the refresh follows.
      const i32 index = carrier && item ? carrier->GetItemIndex(item) : -1;
      if (index >= 0) (void)carrier->RemoveItem(index, true);
      (void)ChangedAllObjects();
      FillPages(PageBit(6) | PageBit(7));
      return true;
    }
    default: return false;
  }
}

bool CObjPropsDlg::OnListNotice(u32 id, u32 notice, i32 index) {
  CUISList* list = List(id);
  if (!list || index < 0 || index >= list->GetCount()) return false;
  const TListItem* line = list->GetItem(index);
  if (id == OBJP_LINES) {
    const THandle handle = static_cast<THandle>(line->user1);
    if (notice == UIM_LIST_DBLCLICK) {
      if (g_Desktop) g_Desktop->SetFocus(nullptr);
      (void)OpenObjectProperties({handle});
    } else {
      // A single handle makes PickIntoDefaultTool leave the view alone, so the centring is done
      // here and only when the object is off screen.
      PickIntoDefaultTool({handle}, false);
      if (CVXScriptObj* object = LiveScriptObject(handle)) CentreViewOn(object->Pos);
    }
    return true;
  }
  if (id == OBJP_GROUPS) {
    // The line's text starts with the group's shown name.
    const std::string text = line->text ? line->text : "";
    CUIComboBox* box = Combo(OBJP_GROUP);
    std::string group;
    if (box && box->GetList()) {
      i32 found = -1;
      for (i32 i = 0; i < box->GetList()->GetCount(); ++i) {
        const char* name = box->GetList()->GetItem(i)->text;
        const size_t n = name ? std::strlen(name) : 0;
        // A name matches when the line ends after it or goes on with a blank, and the longest
        // match wins. For "North Gate (1 / 2)" both "North" and "North Gate" match, and the longer
        // one is taken.
        if (n && text.compare(0, n, name) == 0 && (text.size() == n || text[n] == ' ') &&
            (found < 0 || n > std::strlen(box->GetList()->GetItem(found)->text))) {
          found = i;
        }
      }
      // The selection only mirrors the clicked line, so its notice must not be treated as a choice
      // by the user.
      filling = true;
      box->SetCurSel(found, 0);
      filling = false;
      if (found >= 0) group = box->GetList()->GetItem(found)->text;
    }
    if (notice == UIM_LIST_DBLCLICK && !group.empty() && g_ObjPropsHooks.showGroup) {
      if (g_Desktop) g_Desktop->SetFocus(nullptr);
      g_ObjPropsHooks.showGroup(group);
    }
    return true;
  }
  if (id == OBJP_ITEMS && notice == UIM_LIST_DBLCLICK) {
    if (g_Desktop) g_Desktop->SetFocus(nullptr);
    (void)OpenObjectProperties({static_cast<THandle>(line->user1)}, nullptr, 6);
    return true;
  }
  // A single click on an item line is handled but changes nothing; for other lists the notice goes
  // to the base class.
  return id == OBJP_ITEMS;
}

void CObjPropsDlg::OnGroupButton(bool add) {
  CUIComboBox* box = Combo(OBJP_GROUP);
  char text[OBJP_TEXT_LIMIT + 1] = "";
  // A result other than zero from GetText is a failure, and nothing is changed then.
  if (!box || !box->GetTextField() || box->GetTextField()->GetText(text, sizeof text)) return;
  const std::string name = text;
  if (name.empty() || !g_pGroupRegistry) return;
  CVXGroupQuery* group = GroupNamed(name, add);
  if (!group) return;
  for (CVXScriptObj* object : LiveObjects()) {
    if (add && !group->HasObject(object)) group->Add(object);
    // The loop below repeats because a group can hold the object several times. Adding tests
    // first, so it does not create such repeats.
    if (!add) {
      while (group->HasObject(object)) group->Remove(object);
    }
  }
  // The other open pages are told, while this one is left out and refills its own group page next.
  NotifyPagesExcept(this, TOPIC_GROUPS);
  // This refill resets the group box to no selection, which is why the name is written back
  // afterwards.
  FillPages(PageBit(2));
  // The name typed stays in the box.
  filling = true;
  (void)box->GetTextField()->SetText(name.c_str(), 1);
  filling = false;
  DiscardControlNotices();
}

void CObjPropsDlg::PickIntoDefaultTool(const std::vector<THandle>& handles, bool centreOnBox) {
  CVXDefaultToolWnd* tool = FreshDefaultTool();
  if (!tool) return;
  // Starts inside out, so the first live object sets all four edges. If none is live, left stays
  // greater than right, which is tested below.
  TRect box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (THandle handle : handles) {
    CVXScriptObj* object = LiveScriptObject(handle);
    if (!object) continue;
    tool->ToggleSelect(*object);
    box = TRect{std::min(box.left, object->Pos.x), std::min(box.top, object->Pos.y), std::max(box.right, object->Pos.x),
                std::max(box.bottom, object->Pos.y)};
  }
  tool->MergeSelection();
  // One handle never moves the view here, whichever command asked for the pick.
  if (handles.size() == 1 || box.left > box.right) return;
  if (centreOnBox) {
    // The middle of the bounding box, not the average: x positions 0, 10 and 100 give 50. The sum
    // is taken in 64 bits because two large coordinates could overflow 32.
    CentreViewOn({static_cast<i32>((i64{box.left} + box.right) / 2), static_cast<i32>((i64{box.top} + box.bottom) / 2)});
  } else {
    tool->CenterOnSelection();
  }
}

void CObjPropsDlg::TrimField(u32 id) {
  std::string text;
  if (!FindChild(id) || !ReadFieldText(id, text)) return;
  if (text.size() > OBJP_TEXT_LIMIT) text.resize(OBJP_TEXT_LIMIT);
  const std::string trimmed = TrimObjectName(text);
  // The field is rewritten only when trimming changed it, under the flag so that the write does
  // not come back as an edit.
  if (trimmed != text) {
    filling = true;
    WriteFieldText(id, trimmed);
    filling = false;
  }
  if (id == OBJP_NAME) {
    // An unnamed object stays unnamed: the empty field names nothing new.
    const std::vector<CVXScriptObj*> live = LiveObjects();
    // SetObjectName reports a change and may touch inn entries and list names, so it runs only
    // when the field was trimmed or the stored name differs.
    if (trimmed != text || (!live.empty() && live.front()->GetName() != trimmed)) SetObjectName(trimmed);
  } else if (CVXSettlement* settlement = LiveObjects().empty() ? nullptr : SettlementOf(LiveObjects().front())) {
    if (settlement->name != trimmed) {
      settlement->name = trimmed;
      (void)Changed(TOPIC_SETTLEMENTS);
    }
  }
  ReportApplyError(ApplyPending());
}

// Renames the first live object only. An inn also updates its entry, an outpost also its line in
// the outpost list, and a unit also calls the hook.
void CObjPropsDlg::SetObjectName(const std::string& text) {
  const std::vector<CVXScriptObj*> live = LiveObjects();
  if (live.empty()) return;
  CVXScriptObj* object = live.front();
  (void)ChangedAllObjects();
  // The inn entry is touched only in a layout that has the inn button. InnPathFor may create the
  // entry at this point.
  if (CVXTownHall* hall = InnHall(object); hall && FindChild(OBJP_INN) && g_Environment) {
    const std::string path = InnPathFor(*hall);
    if (!path.empty()) InnsSetName(*g_Environment, path, text);
    if (CWindow* inn = FindChild(OBJP_INN)) {
      inn->ModifyStyle(text.empty() ? UIS_DISABLED : 0, text.empty() ? 0 : UIS_DISABLED, 1);
    }
  }
  if (ClassIsKindOf(*object, KIND_OUTPOST)) {
    // The placeholder goes into the outpost list only; the object itself takes the empty name at
    // the end.
    const std::string shown = text.empty() ? std::string(TranslateText("Unnamed", "editor")) : text;
    RenameItemByIndex(OUTPOSTS_PATH, object->handle, shown.c_str());
  } else if (object->dwFlags & MAPOBJ_UNIT) {
    // An empty text on a unit that has no name is no change, so neither the name nor the hook is
    // touched.
    if (!text.empty() || !object->GetName().empty()) {
      // Saved before SetName so that the hook gets the handle without reading the object again.
      const THandle self = object->handle;
      (void)object->SetName(text);
      if (g_ObjPropsHooks.unitNameChanged) g_ObjPropsHooks.unitNameChanged(self, text);
    }
    // Units have had their name set above; going on would set it a second time.
    return;
  }
  (void)object->SetName(text);
}

void CObjPropsDlg::SetObjectDisplayName(const std::string& text) {
  const std::vector<CVXScriptObj*> live = LiveObjects();
  if (live.empty()) return;
  (void)ChangedAllObjects();
  CVXScriptObj* object = live.front();
  object->SetDisplayName(text);
  CVXTownHall* hall = InnHall(object);
  // Everything but an inn is finished once the object has its display name.
  if (!hall || !FindChild(OBJP_INN) || !g_Environment) return;
  const std::string path = InnPathFor(*hall);
  if (!path.empty()) InnsSetDisplayName(*g_Environment, path, text);
  // A display name enables the inn button, while an empty one leaves it as it was.
  if (!text.empty()) FindChild(OBJP_INN)->ModifyStyle(0, UIS_DISABLED, 1);
}
