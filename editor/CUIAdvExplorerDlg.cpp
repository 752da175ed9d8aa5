/*
 * Builds and manages the scenario explorer windows and keeps their item trees in step. Each dialog
 * adds itself to one shared list on construction and leaves it on destruction, and the functions
 * on all explorers walk that list. CUIAdvExplorerDlg::Open makes a top item, creates the dialog
 * around it, fills the tree and then places and shows the window. Later edits name an item by
 * path: FindItemByPath resolves the path separately in each tree, because every explorer holds its
 * own item objects for the same content. NoteExplorerViews and ReopenExplorerViews carry the
 * windows over a test play as plain values, so no item pointer has to outlive its tree.
 */
#include "editor/CUIAdvExplorerDlg.h"

#include <algorithm>
#include <cstdio>

#include "editor/CUIAdvAdventurePage.h"
#include "editor/CUIAdvBrowseable.h"
#include "editor/CUIAdvDiplomacyPage.h"
#include "editor/CUIAdvGroupItems.h"
#include "editor/CUIAdvMapsListPage.h"
#include "editor/CUIAdvPlayerPage.h"
#include "editor/CUIAdvScenarioPage.h"
#include "editor/CVXEditGame.h"
#include "editor/EditorWindows.h"
#include "editor/tools/CUITreePage.h"
#include "zovm/base/Strings.h"
#include "zovm/base/TextTranslator.h"
#include "zovm/file/CLog.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CUIControl.h"
#include "zovm/ui/CUITextW.h"
#include "zovm/ui/RectList.h"

namespace {

// Filled by the CUIAdvPropertyDlg constructor and emptied by its destructor, so a dialog deleted
// elsewhere drops out by itself. The entries are base pointers, which is why readers cast them
// before using explorer members.
std::vector<CUIAdvPropertyDlg*> g_OpenExplorers;
TWinPoint g_CascadePlace{EXPLORER_CASCADE_FIRST, EXPLORER_CASCADE_FIRST};

constexpr u32 LAYOUT_SWAPPED[] = {EXPLORER_TREE_LABEL, EXPLORER_TREE_FRAME, EXPLORER_TREE_HELP, BROWSER_TREE_ID,
                                  EXPLORER_TREE_BUTTONS};
constexpr char ROOT_ADVENTURE_NAME[] = "Adventure";
constexpr char ROOT_SCENARIO_NAME[] = "Scenario";
constexpr char MAP_ITEM_SCENARIO[] = "Map";

// The forms with UI_PASSED_UP count too, so a press that reaches the dialog by way of a child
// window also raises it.
bool IsButtonPress(u32 event) {
  return event == UIM_LBUTTONDOWN || event == UIM_RBUTTONDOWN || event == (UIM_LBUTTONDOWN | UI_PASSED_UP) ||
         event == (UIM_RBUTTONDOWN | UI_PASSED_UP);
}

// Compares addresses without touching the dialog, so it may be asked about a pointer whose dialog
// is already gone.
bool IsOpenExplorer(const CUIAdvPropertyDlg* dialog) {
  return std::find(g_OpenExplorers.begin(), g_OpenExplorers.end(), dialog) != g_OpenExplorers.end();
}

// Whether window lies inside holder (at any depth).
bool IsWithin(const CWindow* window, const CWindow* holder) {
  // The walk starts at the parent, so a window does not lie within itself, and a null window lies
  // in nothing.
  for (const CWindow* up = window ? window->GetParent() : nullptr; up; up = up->GetParent()) {
    if (up == holder) return true;
  }
  return false;
}

// The trees of the open explorers, in opening order.
std::vector<CUITreeBrowser*> ExplorerTrees() {
  std::vector<CUITreeBrowser*> trees;
  for (CUIAdvPropertyDlg* dialog : g_OpenExplorers) {
    auto* explorer = ObjectCast<CUIAdvExplorerDlg>(dialog);
    if (explorer && explorer->IsExplorer() && explorer->GetTree()) trees.push_back(explorer->GetTree());
  }
  return trees;
}

// What a path segment is matched against: the key, else the display text.
const std::string& PathNameOf(const CUITreeBrowseable* item) {
  // Items that are not CUIAdvBrowseable, or have no key, fall back to their display text; renaming
  // such an item therefore also changes its path.
  const auto* explorerItem = dynamic_cast<const CUIAdvBrowseable*>(item);
  if (explorerItem && explorerItem->HasKey()) return explorerItem->GetKey();
  return item->GetDisplayText();
}

// The comparison result is reduced to -1, 0 or 1 before it is narrowed to i16, so a large
// difference cannot lose its sign.
i16 CompareDisplayTexts(const TTreeItem* a, const TTreeItem* b) {
  const std::string& left = CUITreeBrowseable::FromNode(const_cast<TTreeItem*>(a))->GetDisplayText();
  const std::string& right = CUITreeBrowseable::FromNode(const_cast<TTreeItem*>(b))->GetDisplayText();
  const i32 order = StrICmp(left.c_str(), right.c_str());
  return static_cast<i16>(order < 0 ? -1 : order > 0 ? 1 : 0);
}

// Strictly below: an item is not below itself, so callers that mean the whole branch test for
// equality as well.
bool IsBelow(const TTreeItem* item, const TTreeItem* ancestor) {
  for (const TTreeItem* up = item ? item->parent : nullptr; up; up = up->parent) {
    if (up == ancestor) return true;
  }
  return false;
}

// Finds the sibling by walking forward from the first child, or from the tree's first item when
// there is no parent. A first child has nothing before it and gives null.
CUITreeBrowseable* PreviousSibling(const CUITreeBrowseable* item) {
  TTreeItem* parent = item->parent;
  CUITreeBrowser* tree = item->GetTreeBrowser();
  TTreeItem* child = parent ? parent->firstChild : tree ? tree->GetFirstItem() : nullptr;
  TTreeItem* before = nullptr;
  for (; child && child != item; child = child->nextSibling) before = child;
  return before ? CUITreeBrowseable::FromNode(before) : nullptr;
}

}  // namespace

// --- The dialogs -----------------------------------------------------------------

CUIAdvPropertyDlg::CUIAdvPropertyDlg(CWindow* owner) : CUIIniDialog(owner) {
  g_OpenExplorers.push_back(this);
  RegisterEditorWindow(this, EDITOR_WND_EXPLORERS);
}

CUIAdvPropertyDlg::~CUIAdvPropertyDlg() {
  UnregisterEditorWindow(this);
  std::erase(g_OpenExplorers, this);
}

void CUIAdvPropertyDlg::OnMouse(u32 event, const TWinPoint* point) {
  CWindow* owner = GetParent();
  // Reorders the owner's children when this dialog is not yet the last of them; a press on the
  // dialog already there changes nothing.
  if (IsButtonPress(event) && owner && owner->GetLastChild() != this && GetPrevSibling()) {
    owner->BringChildToFront(this, 1);
  }
  CUIDialog::OnMouse(event, point);
}

CUIAdvExplorerDlg* CUIAdvExplorerDlg::Open(i32 x, i32 y) {
  ShowHiddenEditorWindows(EDITOR_WND_ALL, true);
  if (!g_Desktop || !g_EditGame) return nullptr;
  // Both values must be -1 to ask for a cascade place; (-1, 5) is an ordinary offset.
  if (x == -1 && y == -1) {
    const TWinPoint next = NextExplorerCascadePlace();
    x = next.x;
    y = next.y;
  }
  const bool adventure = g_EditGame->gameData.adventure != 0;
  CUITreeBrowseable* root = MakeExplorerRoot(adventure);
  auto* dialog = new CUIAdvExplorerDlg(g_Desktop);
  // Keeps the offset, not the final position, because ReopenExplorerViews passes it to Open again
  // and OpenExplorerPlaces reports it.
  dialog->place = TWinPoint{static_cast<i16>(x), static_cast<i16>(y)};
  const TWinRect rect{static_cast<i16>(x), static_cast<i16>(y), static_cast<i16>(x + EXPLORER_WIDTH),
                      static_cast<i16>(y + EXPLORER_HEIGHT)};
  // A non-null error means the dialog could not be set up. Deleting it also takes it off the list
  // of open explorers, which its constructor had already joined.
  if (TErrorId err = CreateTreeBrowser(*dialog, rect, &dialog->tree, EXPLORER_DIALOG_INI, root)) {
    CLog& log = GetLog();
    if (log.enabled) log.Printf("\r\n Editor: %s: %s", EXPLORER_DIALOG_INI, err);
    delete dialog;
    return nullptr;
  }
  if (dialog->tree) BuildExplorerTree(*dialog->tree, adventure);
  if (auto* caption = static_cast<CUITextW*>(dialog->GetControl(EXPLORER_CAPTION, CUITextW::CLASS_ID))) {
    const std::string& pack = g_EditGame->GetPackName();
    // The caption shows the part of the pack name after the last slash: "Packs/Island" in a
    // scenario gives the translated "Scenario" followed by " - Island". A name without a slash is
    // shown whole.
    const size_t slash = pack.rfind('/');
    const std::string text = std::string(TranslateText(adventure ? ROOT_ADVENTURE_NAME : ROOT_SCENARIO_NAME, "editor")) +
                             " - " + (slash == std::string::npos ? pack : pack.substr(slash + 1));
    (void)caption->SetText(text.c_str(), 1);
  }
  TWinRect desk;
  g_Desktop->GetRect(&desk);
  TWinRect placed;
  dialog->GetRect(&placed);
  // Centres the dialog on the desktop and then adds the offset: on a desktop 1024 wide starting at
  // 0, a dialog 738 wide with x = 20 gets left = 143 + 20 = 163.
  const i16 left = static_cast<i16>(desk.left + (desk.Width() - placed.Width()) / 2 + x);
  const i16 top = static_cast<i16>(desk.top + (desk.Height() - placed.Height()) / 2 + y);
  dialog->SetRect(WinRectOffset(placed, left - placed.left, top - placed.top), 1, 1);
  dialog->ModifyStyle(WS_VISIBLE, 0, 1);
  g_Desktop->BringChildToFront(dialog, 1);
  return dialog;
}

i32 CUIAdvExplorerDlg::OnMessage(TMessage* msg) {
  if ((msg->id == UIM_COMMAND || msg->id == (UIM_COMMAND | UI_PASSED_UP)) && msg->param1 == EXPLORER_LAYOUT_SWITCH) {
    SwitchLayout();
    return 1;
  }
  return CUIIniDialog::OnMessage(msg);
}

void CUIAdvExplorerDlg::SetItem(CUITreePage* page) {
  // Must come before currentPage is replaced: SwitchLayout does nothing without a page, so
  // clearing it first would leave the tree controls hidden.
  if (!page && layoutSwitch == 1) SwitchLayout();
  currentPage = page;
  Fit();
}

// Toggles between tree with page (layoutSwitch 0) and page alone (1). The field holds the old
// state until the end, so each test of it below asks which layout is being left.
void CUIAdvExplorerDlg::SwitchLayout() {
  if (!currentPage) return;
  for (const u32 id : LAYOUT_SWAPPED) {
    if (CWindow* control = FindChild(id)) {
      // The first argument adds style bits and the second removes them: leaving state 0 hides
      // these controls, leaving state 1 shows them again.
      control->ModifyStyle(layoutSwitch == 0 ? 0 : WS_VISIBLE, layoutSwitch == 0 ? WS_VISIBLE : 0, 1);
    }
  }
  if (CWindow* control = FindChild(EXPLORER_PAGE_ONLY)) {
    control->ModifyStyle(layoutSwitch == 0 ? WS_VISIBLE : 0, layoutSwitch == 0 ? 0 : WS_VISIBLE, 1);
  }
  const u32 to = layoutSwitch == 0 ? EXPLORER_LAYOUT_PAGE_ONLY : EXPLORER_LAYOUT_WITH_TREE;
  // Read before LoadLayout, which replaces the page's layout; the difference between the two
  // rectangles is what the dialog must grow or shrink by.
  const TWinRect was = currentPage->GetLayout().rect;
  if (!currentPage->LoadLayout(to)) {
    // The dialog grows or shrinks by what the page's area does.
    const TWinRect now = currentPage->GetLayout().rect;
    TWinRect r;
    GetRect(&r);
    // If the page's area goes from 400 to 650 wide, the right edge moves out by 250 while the left
    // edge stays.
    r.right = static_cast<i16>(r.right + (now.Width() - was.Width()));
    r.bottom = static_cast<i16>(r.bottom + (now.Height() - was.Height()));
    SetRect(r, 1, 1);
  }
  // Flipped before Fit, after the page has its new layout, so that the size limits are worked out
  // from the new state.
  layoutSwitch = 1 - layoutSwitch;
  Fit();
}

// Sets the size limits for the present page and then pulls the dialog into them, keeping its top
// left corner in place.
void CUIAdvExplorerDlg::Fit() {
  TWinRect r;
  GetRect(&r);
  i16 minW = EXPLORER_MIN_WIDTH, minH = EXPLORER_MIN_HEIGHT, maxW = EXPLORER_MAX_WIDTH, maxH = EXPLORER_MAX_HEIGHT;
  if (currentPage) {
    // The page's limits and the dialog's frame around the page.
    TWinRect pageRect;
    currentPage->GetRect(&pageRect);
    // What the dialog needs besides the page: a dialog 738 wide around a page 400 wide has a frame
    // of 338.
    const i16 frameW = static_cast<i16>(r.Width() - pageRect.Width());
    const i16 frameH = static_cast<i16>(r.Height() - pageRect.Height());
    auto* page = static_cast<CUIDialog*>(currentPage);
    const TWinRect& layout = page->GetLayoutRect();
    // The smaller of the layout's size and the page's present size counts, so a page already below
    // its layout size does not force the dialog to grow. With a frame of 338, a layout of 380 and
    // a page of 400, the minimum width is 338 + 380 = 718.
    minW = static_cast<i16>(std::max<i32>(EXPLORER_MIN_WIDTH, frameW + std::min<i32>(layout.Width(), pageRect.Width())));
    minH = static_cast<i16>(std::max<i32>(EXPLORER_MIN_HEIGHT, frameH + std::min<i32>(layout.Height(), pageRect.Height())));
    // A large page can push the minimum past the fixed maximum. The maximum is raised with it,
    // since std::clamp requires that the lower bound does not exceed the upper.
    maxW = std::max(minW, EXPLORER_MAX_WIDTH);
    maxH = std::max(minH, EXPLORER_MAX_HEIGHT);
  }
  SetSizeLimits(minW, minH, maxW, maxH);
  TWinRect fitted = r;
  // The right edge is taken as the last column inside the rectangle, hence the -1: left 10 and
  // width 738 give right 747.
  fitted.right = static_cast<i16>(r.left + std::clamp<i32>(r.Width(), minW, maxW) - 1);
  fitted.bottom = static_cast<i16>(r.top + std::clamp<i32>(r.Height(), minH, maxH) - 1);
  if (fitted.right != r.right || fitted.bottom != r.bottom) SetRect(fitted, 1, 1);
}

// --- The list of explorers ---------------------------------------------------------

const std::vector<CUIAdvPropertyDlg*>& OpenExplorers() { return g_OpenExplorers; }

// Answers the stored place and moves the store on for the next caller. Both coordinates advance by
// the same rule, so 60 is followed by 20.
TWinPoint NextExplorerCascadePlace() {
  const TWinPoint place = g_CascadePlace;
  const auto advance = [](i16 v) {
    const i32 next = v + EXPLORER_CASCADE_STRIDE;
    return static_cast<i16>(next >= EXPLORER_CASCADE_WRAP ? EXPLORER_CASCADE_FIRST : next);
  };
  g_CascadePlace = TWinPoint{advance(g_CascadePlace.x), advance(g_CascadePlace.y)};
  return place;
}

void ResetExplorerCascade() { g_CascadePlace = TWinPoint{EXPLORER_CASCADE_FIRST, EXPLORER_CASCADE_FIRST}; }

std::vector<TWinPoint> OpenExplorerPlaces() {
  std::vector<TWinPoint> places;
  for (CUIAdvPropertyDlg* dialog : g_OpenExplorers) {
    if (auto* explorer = ObjectCast<CUIAdvExplorerDlg>(dialog)) places.push_back(explorer->GetPlace());
  }
  return places;
}

void HideExplorers() {
  for (CUIAdvPropertyDlg* dialog : g_OpenExplorers) dialog->ModifyStyle(0, WS_VISIBLE, 1);
}

void ShowExplorers() {
  for (CUIAdvPropertyDlg* dialog : g_OpenExplorers) dialog->ModifyStyle(WS_VISIBLE, 0, 1);
}

void CloseAllExplorers() {
  // Takes the last entry afresh each round instead of iterating, because deleting a dialog erases
  // it from this very vector.
  while (!g_OpenExplorers.empty()) {
    CUIAdvPropertyDlg* dialog = g_OpenExplorers.back();
    // The page goes first: its item still lives and writes it.
    if (auto* explorer = ObjectCast<CUIAdvExplorerDlg>(dialog)) {
      if (CUITreeBrowser* tree = explorer->GetTree()) {
        if (CUITreeBrowseable* current = tree->GetCurrent()) current->OnDeselect();
      }
    }
    delete dialog;
  }
}

// --- Around a test play ------------------------------------------------------------

std::vector<TExplorerView> NoteExplorerViews() {
  std::vector<TExplorerView> views;
  CWindow* focus = g_Desktop ? g_Desktop->GetFocus() : nullptr;
  for (CUIAdvPropertyDlg* dialog : g_OpenExplorers) {
    auto* explorer = ObjectCast<CUIAdvExplorerDlg>(dialog);
    if (!explorer) continue;
    // The reference points into the vector and holds until the next emplace_back, so it must not
    // be kept beyond this round.
    TExplorerView& view = views.emplace_back();
    explorer->GetRect(&view.rect);
    view.place = explorer->GetPlace();
    CUITreeBrowser* tree = explorer->GetTree();
    // The path stays empty when nothing is current, and also when the top item is; on reopening,
    // both select the top item.
    if (CUITreeBrowseable* current = tree ? tree->GetCurrent() : nullptr) view.path = ItemPathOf(current);
    if (auto* page = ObjectCast<CUIIniDialog>(explorer->GetCurrentPageWindow())) view.tab = page->GetCurrentPage();
    if (IsWithin(focus, explorer)) {
      view.focusId = focus->GetId();
      if (auto* field = ObjectCast<CUITextW>(focus)) view.caret = field->GetCaret();
    }
  }
  return views;
}

void ReopenExplorerViews(const std::vector<TExplorerView>& views) {
  for (const TExplorerView& view : views) {
    // The noted place was already resolved when the explorer was first opened, so reopening does
    // not use up a cascade place.
    CUIAdvExplorerDlg* explorer = CUIAdvExplorerDlg::Open(view.place.x, view.place.y);
    if (!explorer) return;
    explorer->SetRect(view.rect, 1, 1);
    CUITreeBrowser* tree = explorer->GetTree();
    // Populating is needed here: a fresh tree may not yet hold items that are made when their
    // parent is first opened.
    if (CUITreeBrowseable* item = tree ? FindItemByPath(tree, view.path, true) : nullptr) {
      // Every ancestor is expanded, since a collapsed one would leave the selected item without a
      // visible row.
      for (CUITreeBrowseable* up = item->GetParent(); up; up = up->GetParent()) tree->Expand(up, 0, 0);
      tree->SetCurrent(item);
      tree->ScrollToItem(item, 0, 1);
    }
    // Fetched after the selection has been restored, so the tab and the focus go to the page shown
    // for that item.
    auto* page = ObjectCast<CUIIniDialog>(explorer->GetCurrentPageWindow());
    if (page && view.tab) page->ShowPage(view.tab);
    // focusId is signed and 64 bits wide, so -1 for "no focus here" cannot collide with any u32
    // control id.
    if (view.focusId < 0 || !g_Desktop) continue;
    const u32 id = static_cast<u32>(view.focusId);
    CWindow* control = explorer->FindChild(id);
    if (!control && page) control = page->FindChild(id);
    if (!control) continue;
    g_Desktop->SetFocus(control);
    if (auto* field = ObjectCast<CUITextW>(control); field && view.caret >= 0) field->SetCaret(view.caret, 1, 0);
  }
}

// --- Paths ------------------------------------------------------------------------

CUITreeBrowseable* FindItemByPath(CBrowser* browser, const std::string& path, bool populate) {
  // A null browser or one that is not a tree yields no root, and so null.
  auto* tree = dynamic_cast<CUITreeBrowser*>(browser);
  CUITreeBrowseable* item = tree ? tree->GetRoot() : nullptr;
  if (!item) return nullptr;
  size_t at = 0;
  // Each round consumes one segment and steps down to the matching child; at is the start of the
  // next segment. An empty path skips the loop and gives the root.
  while (at < path.size()) {
    if (populate && !item->HasChildren()) item->Populate();
    CUITreeBrowseable* match = nullptr;
    for (CUITreeBrowseable* child = item->GetFirstChild(); child; child = child->GetNextSibling()) {
      const std::string& name = PathNameOf(child);
      // The child's whole name is compared at this point instead of splitting the path first, so a
      // display text that itself contains "/" can still match.
      if (path.compare(at, name.size(), name) != 0) continue;
      const size_t end = at + name.size();
      // A matching prefix is not enough: for the segment "12" a child named "1" is refused,
      // because the next character is "2" and not a slash or the end. Among children with equal
      // names the first one wins.
      if (end == path.size() || path[end] == '/') {
        match = child;
        at = end == path.size() ? end : end + 1;
        break;
      }
    }
    if (!match) return nullptr;
    item = match;
  }
  return item;
}

std::string ItemPathOf(const CUITreeBrowseable* item) {
  std::string path;
  // Stops at the item without a parent, so the top item is left out of the path and its own path
  // is empty.
  for (const CUITreeBrowseable* up = item; up && up->GetParent(); up = up->GetParent()) {
    path = PathNameOf(up) + (path.empty() ? "" : "/" + path);
  }
  return path;
}

// Only the low 16 bits of the number are used: 65537 gives the same path as 1.
std::string FormatIndexedPath(const std::string& path, u32 number) {
  return path + "/" + std::to_string(number & 0xFFFFu);
}

void RemoveItemIn(CUITreeBrowser& browser, CUITreeBrowseable* item, bool toParent) {
  if (!item) return;
  CUITreeBrowseable* current = browser.GetCurrent();
  // The selection must leave the branch before it is taken out, or the browser's current item
  // would no longer be in the tree. This covers a current item deeper inside the branch as well.
  if (current == item || IsBelow(current, item)) {
    CUITreeBrowseable* next = toParent ? nullptr : PreviousSibling(item);
    if (!next) next = item->GetParent();
    if (next) browser.SetCurrent(next);
  }
  browser.RemoveItem(item);
  browser.Invalidate(nullptr, 1);
}

void InsertItemIn(CUITreeBrowser& browser, CUITreeBrowseable* found, CUITreeBrowseable* made, TExplorerInsert mode) {
  if (!found || !made) return;
  made->SetTreeBrowser(&browser);
  switch (mode) {
    case EXPLORER_INSERT_AFTER: browser.InsertItem(made, found, BROWSE_AFTER); break;
    case EXPLORER_INSERT_FIRST_CHILD: browser.InsertItem(made, found, BROWSE_FIRST_CHILD); break;
    case EXPLORER_INSERT_BEFORE_LAST: {
      CUITreeBrowseable* last = nullptr;
      u32 count = 0;
      for (CUITreeBrowseable* child = found->GetFirstChild(); child; child = child->GetNextSibling()) {
        last = child;
        ++count;
      }
      // With children A, B and a placeholder, the new item lands between B and the placeholder.
      // With a single child it becomes the first child, which also puts it ahead of that one.
      if (count >= 2) {
        browser.InsertItem(made, last, BROWSE_BEFORE);
      } else {
        browser.InsertItem(made, found, BROWSE_FIRST_CHILD);
      }
      break;
    }
  }
  browser.Invalidate(nullptr, 1);
}

// A tree without the path passes null on, which RemoveItemIn ignores. The modified mark is set
// whether or not an explorer showed the item.
void RemoveItemByPath(const std::string& path, bool toParent) {
  for (CUITreeBrowser* tree : ExplorerTrees()) RemoveItemIn(*tree, FindItemByPath(tree, path), toParent);
  SetEditorModified();
}

void InsertItemByPath(const std::string& path, const TExplorerItemMaker& maker, TExplorerInsert mode) {
  for (CUITreeBrowser* tree : ExplorerTrees()) {
    CUITreeBrowseable* found = FindItemByPath(tree, path);
    if (!found || !maker) continue;
    // Called once for each tree that has the path, so the maker must return a new item every time;
    // one item cannot sit in two trees.
    CUITreeBrowseable* made = maker(found);
    if (made) InsertItemIn(*tree, found, made, mode);
  }
  SetEditorModified();
}

void RenameItemByPath(const std::string& path, const char* text) {
  for (CUITreeBrowser* tree : ExplorerTrees()) {
    if (CUITreeBrowseable* item = FindItemByPath(tree, path)) {
      item->SetDisplayText(text ? text : "");
      tree->RecomputeWidth();
      tree->Invalidate(nullptr, 1);
    }
  }
  SetEditorModified();
}

// Unlike the insert, remove and rename operations, this does not mark the scenario as modified; a
// visitor that changes content leaves that to its caller.
void UpdateItemByPath(const std::string& path, const TExplorerItemVisitor& visitor) {
  for (CUITreeBrowser* tree : ExplorerTrees()) {
    CUITreeBrowseable* item = FindItemByPath(tree, path);
    if (!item || !visitor) continue;
    const i32 goOn = visitor(item);
    tree->Invalidate(nullptr, 1);
    if (goOn == 0) break;
  }
}

void SortItemByPath(const std::string& path, bool keepLast) {
  for (CUITreeBrowser* tree : ExplorerTrees()) SortChildren(FindItemByPath(tree, path), keepLast);
}

void RemoveItemByIndex(const std::string& path, u32 number, bool toParent) {
  RemoveItemByPath(FormatIndexedPath(path, number), toParent);
}

void RenameItemByIndex(const std::string& path, u32 number, const char* text) {
  RenameItemByPath(FormatIndexedPath(path, number), text);
}

void SortChildren(CUITreeBrowseable* item, bool keepLast) {
  CUITreeBrowser* tree = item ? item->GetTreeBrowser() : nullptr;
  if (!tree) return;
  CUITreeBrowseable* current = tree->GetCurrent();
  // Only a current item below the sorted one can change rows through the sort, so the scroll
  // position is restored in that case alone.
  const bool follow = current && IsBelow(current, item);
  // The distance from the first visible row: a current item in row 12 with row 8 at the top is at
  // 4, and is scrolled back to 4 after the sort.
  const i32 shownAt = follow ? tree->RowOfItem(current) - tree->GetFirstRow() : 0;
  tree->SortChildren(item, &CompareDisplayTexts, keepLast ? 1 : 0);
  if (item->flags & BROWSE_EXPANDED) tree->Refresh(item, 0);
  if (follow) tree->ScrollToItem(current, shownAt, 1);
  tree->Invalidate(nullptr, 1);
}

void ClearExplorerTree(CUITreeBrowser& browser) {
  // Deepest first: each item leaves after its children.
  std::vector<CUITreeBrowseable*> order;
  // Items are gathered before any is removed, because removing them during the walk would change
  // the sibling links it follows. It is a std::function so that it can call itself.
  const std::function<void(CUITreeBrowseable*)> collect = [&](CUITreeBrowseable* item) {
    for (CUITreeBrowseable* child = item->GetFirstChild(); child; child = child->GetNextSibling()) collect(child);
    order.push_back(item);
  };
  CUITreeBrowseable* root = browser.GetRoot();
  if (!root) return;
  // Starts with the root's children, so the root itself stays in the browser.
  for (CUITreeBrowseable* child = root->GetFirstChild(); child; child = child->GetNextSibling()) collect(child);
  for (CUITreeBrowseable* item : order) browser.RemoveItem(item);
}

void ShowItemInExplorer(const std::string& path) {
  for (CUIAdvPropertyDlg* dialog : g_OpenExplorers) {
    auto* explorer = ObjectCast<CUIAdvExplorerDlg>(dialog);
    CUITreeBrowser* tree = explorer ? explorer->GetTree() : nullptr;
    if (tree && tree->GetCurrent() && ItemPathOf(tree->GetCurrent()) == path) {
      explorer->ModifyStyle(WS_VISIBLE, 0, 1);
      if (explorer->GetParent()) explorer->GetParent()->BringChildToFront(explorer, 1);
      return;
    }
  }
  CUIAdvExplorerDlg* opened = CUIAdvExplorerDlg::Open(-1, -1);
  // The pointer is checked against the list before it is used, so an explorer that did not stay
  // open is not touched.
  CUITreeBrowser* tree = opened && IsOpenExplorer(opened) ? opened->GetTree() : nullptr;
  if (CUITreeBrowseable* item = tree ? FindItemByPath(tree, path) : nullptr) {
    for (CUITreeBrowseable* up = item->GetParent(); up; up = up->GetParent()) tree->Expand(up, 0, 0);
    tree->SetCurrent(item);
    tree->ScrollToItem(item, 0, 1);
  }
}

// --- The tree ------------------------------------------------------------------------

CUITreeBrowseable* MakeExplorerRoot(bool adventure) {
  // The top item's page edits the game's description.
  CUIAdvBrowseable* root = adventure ? static_cast<CUIAdvBrowseable*>(new CUIAdvAdventureItem())
                                     : new CUIAdvScenarioBrowseable();
  (void)RegisterBrowseable(root);
  return root;
}

void BuildExplorerTree(CUITreeBrowser& browser, bool adventure) {
  CUITreeBrowseable* root = browser.GetRoot();
  if (!root) return;
  // The map's own item comes first below the top; the branches of the
  // scenario's content are added below it and the top by their kinds.
  CUIAdvBrowseable* map = adventure ? static_cast<CUIAdvBrowseable*>(new CUIAdvCurrentMapItem())
                                     : new CUIAdvBrowseable(MAP_ITEM_SCENARIO, "", EXPLORER_MAP_KEY, BROWSE_NAME_TRANSLATED);
  (void)RegisterBrowseable(map);
  // The item learns its browser before it is inserted, and the map must be in the tree before the
  // groups folder can be hung below it.
  map->SetTreeBrowser(&browser);
  browser.InsertItem(map, root, BROWSE_FIRST_CHILD);
  BuildGroupsFolder(browser, map);
  // The players' branches come first below the top: the players, then
  // their diplomacy.
  AddDiplomacyBranch(browser, root);
  BuildPlayersFolder(browser);
  browser.Expand(root, 0, 0);
  browser.SetCurrent(map);
  browser.Expand(map, 0, 1);
}
