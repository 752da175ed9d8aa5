/*
 * Ties the explorer's tree items to their property pages and passes news of changes between the
 * open pages. Selecting an item makes, loads and opens its page; deselecting it applies what the
 * page still holds. An edit goes through Changed, which applies at once on a page without an
 * interval and otherwise queues its topic until the page's repeating UIM_PAGE_APPLY message, a
 * deselection or ApplyAllPages. After a successful ApplyPending the queued topics go to the other
 * pages, found in the shared list that page constructors and destructors maintain.
 */
#include "editor/CUIAdvBrowseable.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "editor/CUIAdvExplorerDlg.h"
#include "editor/CVXEditGame.h"
#include "engine/render/CVXConsole.h"
#include "game/modes/GameStatusLine.h"
#include "game/ui/GameControlTypes.h"
#include "zovm/base/TextTranslator.h"
#include "zovm/file/CLog.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CMessageHeap.h"
#include "zovm/ui/CUIComboBox.h"
#include "zovm/ui/CUIControl.h"
#include "zovm/ui/CUIIniTypes.h"
#include "zovm/ui/CUIList.h"
#include "zovm/ui/CUITextW.h"

namespace {

// The pointers do not own the pages and stand in creation order. Loops that call into pages walk a
// copy, since a call may create or destroy pages and change this list.
std::vector<CUIAdvPropertyPage*> g_OpenPropertyPages;

// Size of the buffer in ChangedFormat, terminator included: a longer topic is cut to 127
// characters.
constexpr u32 TOPIC_LIMIT = 128;
// Notices of filled controls: a combo box's edit text, the list's current
// item and selection, a list's change.
constexpr u32 UIM_COMBO_EDITCHANGE = 0x1A000003;
constexpr u32 LIST_NOTICES[] = {11, 13, 14};
constexpr const char* ITEM_TYPE_KINDS[] = {"Standard", "Customized", "Custom"};

// Tells every page but sender each topic, in list order; a page a topic
// destroys is not told the rest.
void TellOthers(const void* sender, const std::vector<std::string>& topics) {
  for (const std::string& topic : topics) {
    // Copied anew for each topic, so a page opened in response to one topic hears the next.
    const std::vector<CUIAdvPropertyPage*> pages = g_OpenPropertyPages;
    for (CUIAdvPropertyPage* page : pages) {
      if (page == sender) continue;
      // An earlier page's handler may have destroyed this one; the pointer is looked up before it
      // is followed.
      if (std::find(g_OpenPropertyPages.begin(), g_OpenPropertyPages.end(), page) == g_OpenPropertyPages.end()) continue;
      page->OnTopicChanged(topic.c_str());
    }
  }
}

// The window's own desktop comes first and the global one is the fallback. The result may be null,
// which the caller has to check.
CMessageHeap* QueueOf(const CWindow& window) {
  if (window.GetDesktop()) {
    if (CMessageHeap* heap = window.GetDesktop()->GetCancelHeap()) return heap;
  }
  return g_Desktop ? g_Desktop->GetCancelHeap() : nullptr;
}

// The delete-all item's page: any button runs the callback on the item.
class CUIAdvDeleteAllPage final : public CUIAdvPropertyPage {
 public:
  CUIAdvDeleteAllPage(CWindow* dialog, CUIAdvBrowseable* owningItem, TDeleteAllFn callback)
      : CUIAdvPropertyPage(dialog, owningItem, PAGE_APPLY_INTERVAL_MS), onDelete(std::move(callback)) {}

  i32 OnMessage(TMessage* msg) override {
    if (msg->id == UIM_COMMAND || msg->id == (UIM_COMMAND | UI_PASSED_UP)) {
      if (onDelete) onDelete(GetItem());
      return 0;
    }
    return CUIAdvPropertyPage::OnMessage(msg);
  }
  void OnTopicChanged(const char*) override {}

 private:
  TDeleteAllFn onDelete;
};

}  // namespace

// A failed write of a page shows on the status line and in the log; the
// page keeps its changes.
void ReportApplyError(TErrorId err) {
  // Null is accepted, so callers can pass on a result without testing it.
  if (!err) return;
  const std::string text = std::string(TranslateText("The changes could not be written", "editor")) + " (" + err + ")";
  if (g_StatusLine) g_StatusLine->SetText(text.c_str());
  CLog& log = GetLog();
  if (log.enabled) log.Printf("\r\n Editor: %s", text.c_str());
}

// --- Items ---------------------------------------------------------------------

CUIAdvBrowseable::CUIAdvBrowseable(const char* name, const char* templatePath, const char* itemKey,
                                   TBrowseName translate)
    : CUIPageBrowseable(name, templatePath, nullptr, translate) {
  SetKey(itemKey);
}

// A null key means no key at all, which hasKey keeps apart from an empty one.
void CUIAdvBrowseable::SetKey(const char* newKey) {
  hasKey = newKey != nullptr;
  key = newKey ? newKey : "";
}

// Keeps the low 16 bits and writes them in decimal: 0x10005 gives the key "5".
void CUIAdvBrowseable::SetKeyHandle(u32 handle) { SetKey(std::to_string(handle & 0xFFFFu).c_str()); }

CUIAdvPropertyPage* CUIAdvBrowseable::GetAdvPage() const { return dynamic_cast<CUIAdvPropertyPage*>(GetPage()); }

TErrorId CUIAdvBrowseable::OnSelect() {
  CUITreeBrowser* tree = GetTreeBrowser();
  CWindow* dialog = tree ? tree->GetParent() : nullptr;
  // A page that is already open is kept, and an item without a template has nothing to open;
  // neither counts as an error.
  if (!dialog || GetTemplate().empty() || GetPage()) return nullptr;
  // Until the layout has loaded, the local pointer owns the page. A load error therefore destroys
  // it, and its destructor takes it off the list of open pages.
  std::unique_ptr<CUIAdvPropertyPage> made = MakePage(dialog);
  if (!made) return nullptr;
  // The game's control types: pages show players and translated texts.
  if (TErrorId err = made->LoadFromIni(GetTemplate().c_str(), nullptr, nullptr, g_GameControlTypes)) return err;
  // Ownership passes to the item here, before the page is opened.
  CUIAdvPropertyPage* opened = made.release();
  AdoptPage(opened);
  opened->Open();
  return nullptr;
}

void CUIAdvBrowseable::OnDeselect() {
  CUIAdvPropertyPage* open = GetAdvPage();
  // The page goes: what it holds is written first, its topics told.
  if (open && open->IsDirty()) ReportApplyError(open->ApplyPending());
  CUIPageBrowseable::OnDeselect();
}

// --- Pages ---------------------------------------------------------------------

CUIAdvPropertyPage::CUIAdvPropertyPage(CWindow* dialog, CUIAdvBrowseable* owningItem, u32 applyInterval)
    : CUITreePage(dialog, owningItem, TREE_PAGE_LAYOUT, TREE_PAGE_WORD), interval(applyInterval) {
  // Starts the apply cycle: the message is posted with the interval as its delay, and OnMessage
  // posts the next one. An interval of 0 means no cycle.
  if (interval != 0) (void)PostMessage(this, UIM_PAGE_APPLY, 0, 0, interval);
  g_OpenPropertyPages.push_back(this);
}

CUIAdvPropertyPage::~CUIAdvPropertyPage() {
  std::erase(g_OpenPropertyPages, this);
  // Open made this page the dialog's item; the dialog must not keep a pointer to a destroyed page.
  if (auto* dialog = ObjectCast<CUIAdvPropertyDlg>(GetParent())) dialog->SetItem(nullptr);
}

// Null for a page made without an item, such as a dialog in a frame of its own.
CUIAdvBrowseable* CUIAdvPropertyPage::GetItem() const { return ObjectCast<CUIAdvBrowseable>(GetOwner()); }

void CUIAdvPropertyPage::Open() {
  CUITreePage::Open();
  // A virtual call: the derived page fills its controls before the dialog takes it as its item.
  Refresh();
  if (auto* dialog = ObjectCast<CUIAdvPropertyDlg>(GetParent())) dialog->SetItem(this);
}

// Returns 0 when the change was taken, or the nonzero hold value. While held, the scenario is
// still marked modified, but nothing is queued or applied.
i32 CUIAdvPropertyPage::Changed(const char* topic) {
  const i32 held = IsApplyHeld();
  SetEditorModified();
  if (held) return held;
  const std::string text = topic ? topic : "";
  // Such a page has no apply message to wait for, so it writes within this call.
  if (interval == 0) {
    applyError = Apply();
    ReportApplyError(applyError);
    TellOthers(this, {text});
    return 0;
  }
  // Typing five letters into one field queues its topic once, so the other pages are told once at
  // the next apply.
  if (std::find(queued.begin(), queued.end(), text) == queued.end()) queued.push_back(text);
  dirty = true;
  return 0;
}

// Builds the topic printf-style; a null format gives an empty topic.
i32 CUIAdvPropertyPage::ChangedFormat(const char* format, ...) {
  char topic[TOPIC_LIMIT];
  va_list args;
  va_start(args, format);
  std::vsnprintf(topic, sizeof topic, format ? format : "", args);
  va_end(args);
  return Changed(topic);
}

// Does nothing on a page without changes. After a failure the queue is kept as well, so a later
// success still tells those topics.
TErrorId CUIAdvPropertyPage::ApplyPending() {
  if (!dirty) return nullptr;
  dirty = false;
  applyError = Apply();
  if (applyError) {
    // The scenario keeps its old state: the page stays dirty and tells no
    // one of changes that are not written.
    dirty = true;
    return applyError;
  }
  // The queue is emptied before the round begins, so a topic queued during it lands in a fresh
  // list and waits for the next apply.
  TellOthers(this, std::exchange(queued, {}));
  return nullptr;
}

// A derived Refresh that fills controls after calling this has to discard the notices again, as
// the adventure page does.
void CUIAdvPropertyPage::Refresh() {
  dirty = false;
  DiscardControlNotices();
}

TErrorId CUIAdvPropertyPage::Apply() {
  dirty = false;
  return nullptr;
}

void CUIAdvPropertyPage::DiscardControlNotices() {
  CMessageHeap* heap = QueueOf(*this);
  if (!heap) return;
  const auto discard = [heap](const CWindow* window) {
    const std::uintptr_t address = WindowAddress(window);
    // Notices are cancelled by window address and message id, one pair at a time.
    for (const u32 id : {UIM_TEXT_CHANGED, UIM_COMBO_SELCHANGE, UIM_COMBO_EDITCHANGE}) heap->CancelMessages(address, id);
    for (const u32 id : LIST_NOTICES) heap->CancelMessages(address, id);
  };
  discard(this);
  for (CWindow* child = GetFirstChild(); child; child = child->GetNextSibling()) {
    // The list inside a combo box has an address of its own, so its notices need a separate pass.
    if (auto* combo = ObjectCast<CUIComboBox>(child)) {
      if (combo->GetList()) discard(combo->GetList());
    }
  }
}

// False leaves text untouched, which lets an Apply keep the stored value when the field is missing
// or cannot be read.
bool CUIAdvPropertyPage::ReadFieldText(u32 id, std::string& text) const {
  auto* field = ObjectCast<CUITextW>(const_cast<CUIAdvPropertyPage*>(this)->FindChild(id));
  // One character more than the limit, for the terminator. The resize below then cuts off the
  // unused zeros.
  std::string buffer(PAGE_TEXT_LIMIT + 1, '\0');
  if (!field || field->GetText(buffer.data(), static_cast<u32>(buffer.size()))) return false;
  buffer.resize(strnlen(buffer.data(), PAGE_TEXT_LIMIT));
  text = std::move(buffer);
  return true;
}

void CUIAdvPropertyPage::WriteFieldText(u32 id, const std::string& text) {
  if (auto* field = ObjectCast<CUITextW>(FindChild(id))) (void)field->SetText(text.c_str(), 1);
}

bool CUIAdvPropertyPage::ReadCheck(u32 id, i32& value) const {
  auto* box = ObjectCast<CUIButton>(const_cast<CUIAdvPropertyPage*>(this)->FindChild(id));
  if (!box) return false;
  // Any state other than 1 reads as 0.
  value = box->GetCheck() == 1 ? 1 : 0;
  return true;
}

void CUIAdvPropertyPage::WriteCheck(u32 id, i32 value) {
  if (auto* box = ObjectCast<CUIButton>(FindChild(id))) box->SetCheck(value ? 1 : 0, 1);
}

i32 CUIAdvPropertyPage::OnMessage(TMessage* msg) {
  if (msg->id != UIM_PAGE_APPLY) return CUITreePage::OnMessage(msg);
  // While applying is held the page stays dirty and is tried again at the next message; a failed
  // write is repeated the same way.
  if (IsApplyHeld() == 0 && dirty) ReportApplyError(ApplyPending());
  (void)PostMessage(this, UIM_PAGE_APPLY, 0, 0, interval);
  return 0;
}

CUIAdvObjectPage::CUIAdvObjectPage(CWindow* dialog, CUIAdvBrowseable* owningItem, u32 handle)
    : CUIAdvPropertyPage(dialog, owningItem, PAGE_APPLY_INTERVAL_MS), objects{static_cast<u16>(handle)} {}

CUIAdvObjectPage::CUIAdvObjectPage(CWindow* dialog, CUIAdvBrowseable* owningItem, const std::vector<u16>& handles)
    : CUIAdvPropertyPage(dialog, owningItem, PAGE_APPLY_INTERVAL_MS), objects(handles) {}

// The topic is the handle in decimal, such as "513", which OnTopicChanged turns back into a
// number.
i32 CUIAdvObjectPage::ChangedObject(u32 handle) { return ChangedFormat("%u", handle); }

i32 CUIAdvObjectPage::ChangedAllObjects() {
  if (const i32 held = IsApplyHeld()) return held;
  // Walks a copy, so the loop does not depend on the list staying unchanged during the calls.
  for (const u16 handle : std::vector<u16>(objects)) (void)ChangedObject(handle);
  return 0;
}

bool CUIAdvObjectPage::ContainsObject(u32 handle) const {
  // Tested before the cast to 16 bits, which could turn a larger number into a listed handle.
  if (handle >= NO_OBJECT_HANDLE) return false;
  return std::find(objects.begin(), objects.end(), static_cast<u16>(handle)) != objects.end();
}

// Word topics such as "Groups" parse to NO_OBJECT_HANDLE and are ignored here; a page that follows
// them overrides this method.
void CUIAdvObjectPage::OnTopicChanged(const char* topic) {
  const u32 handle = ParseHandleText(topic);
  if (handle != NO_OBJECT_HANDLE && ContainsObject(handle)) OnObjectChanged(handle);
}

CUIAdvDeleteAllBrowseable::CUIAdvDeleteAllBrowseable(const char* name, const char* itemKey, TDeleteAllFn callback)
    : CUIAdvBrowseable(name, DELETE_ALL_PAGE_INI, itemKey, BROWSE_NAME_TRANSLATED), onDelete(std::move(callback)) {}

// The page gets a copy of the callback, so the item can make another page later.
std::unique_ptr<CUIAdvPropertyPage> CUIAdvDeleteAllBrowseable::MakePage(CWindow* dialog) {
  return std::make_unique<CUIAdvDeleteAllPage>(dialog, this, onDelete);
}

// --- Topics ----------------------------------------------------------------------

const std::vector<CUIAdvPropertyPage*>& OpenPropertyPages() { return g_OpenPropertyPages; }

// Also marks the scenario modified, which NotifyAllPages does not.
void NotifyPagesExcept(const void* sender, const char* topic) {
  SetEditorModified();
  TellOthers(sender, {topic ? topic : ""});
}

// No page equals the null sender, so none is skipped.
void NotifyAllPages(const char* topic) { TellOthers(nullptr, {topic ? topic : ""}); }

TErrorId ApplyAllPages() {
  TErrorId first = nullptr;
  const std::vector<CUIAdvPropertyPage*> pages = g_OpenPropertyPages;
  for (CUIAdvPropertyPage* page : pages) {
    if (std::find(g_OpenPropertyPages.begin(), g_OpenPropertyPages.end(), page) == g_OpenPropertyPages.end()) continue;
    const TErrorId err = page->ApplyPending();
    // Keeps the first error but goes on, so one failing page does not stop the others from being
    // written.
    if (!first) first = err;
  }
  return first;
}

bool IsHandleText(const char* text) {
  if (!text || !*text) return false;
  u32 value = 0;
  for (const char* c = text; *c; ++c) {
    if (*c < '0' || *c > '9') return false;
    value = value * 10 + static_cast<u32>(*c - '0');
    // Tested after each digit, so the value cannot overflow: it is at most 65535 before the next
    // step. "65535" passes, "65536" does not, and leading zeros are accepted.
    if (value >= 0x10000) return false;
  }
  return true;
}

u32 ParseHandleText(const char* text) {
  if (!IsHandleText(text)) return NO_OBJECT_HANDLE;
  return static_cast<u32>(std::strtoul(text, nullptr, 10));
}

std::string ItemTypeKindSuffix(u32 kind) {
  // Kind 1 gives the translated "Customized" in brackets; a kind of 3 or more gives " ()".
  const char* word = kind < std::size(ITEM_TYPE_KINDS) ? TranslateText(ITEM_TYPE_KINDS[kind], "") : "";
  return std::string(" (") + (word ? word : "") + ")";
}

// A custom type 12 gives "citemtype12", a standard one "sitemtype12".
std::string FormatItemTypeKey(bool custom, u32 number) {
  return std::string(custom ? "c" : "s") + "itemtype" + std::to_string(number);
}
