/*
 * Implements the editor's tree of selectable items and the pages they open in the surrounding
 * dialog. Items are linked through their TTreeItem pointers, addressed by paths of child numbers
 * that count from 1 and end with 0, and populated on demand when expanded or looked up. A change
 * of the current item deselects the old one, which closes its page, and then selects the new one,
 * which may build a page from its template. The tree does not own its items: they sit in one
 * shared list, and tree, items and pages clear their pointers to each other as they go.
 */
#include "editor/tools/CBrowser.h"

#include <utility>

#include "editor/tools/CUITreePage.h"
#include "zovm/base/TextTranslator.h"
#include "zovm/file/CRLCache.h"
#include "zovm/gfx/CAAFont.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CUIIniDialog.h"
#include "zovm/ui/CUIIniTypes.h"

namespace {

// Every item the editor made, destroyed together when the session closes.
// Main thread only.
std::vector<CBrowseable*> g_Browseables;

constexpr u32 BROWSER_STYLE = 0x30000003;
constexpr u32 TREE_TEXT_COLOUR = 0xE8E8E8;
constexpr u32 TREE_LINE_COLOUR = 0xA4A4A4;
constexpr u32 TREE_SELECTION_COLOUR = 0x34404C;
constexpr i32 TREE_ROW_HEIGHT = 18;
constexpr i32 TREE_INDENT = 4;
constexpr i32 TREE_LEFT_MARGIN = 2;
constexpr i32 TREE_ARROW_FRAMES = 2;
constexpr char TREE_ARROWS[] = "EditorRes/TreeArrows.bmp";
constexpr char TREE_FONT[] = "fonts/tahoma13b.apf";

// The number (from 1) of child among item's children; 0 when it is not one.
u32 ChildNumber(const CBrowseable& item, const CBrowseable* child) {
  u32 number = 1;
  for (CBrowseable* at = item.GetFirstChild(); at; at = at->GetNextSibling(), ++number) {
    if (at == child) return number;
  }
  return 0;
}

// The walk of a path below item: item itself for an ended path.
CBrowseable* WalkPath(CBrowseable& item, const u32* path, bool populate) {
  // The path {2, 1, 0} leads to item's second child, then to that child's first child, where the 0
  // ends the walk. A number beyond the last child gives null.
  if (!path || *path == 0) return &item;
  // Only an item without children is populated, so a lookup does not fill one that already has
  // them.
  if (populate && !item.HasChildren()) item.Populate();
  CBrowseable* child = item.GetFirstChild();
  for (u32 n = 1; child && n < *path; ++n) child = child->GetNextSibling();
  return child ? child->FindByPath(path + 1, populate) : nullptr;
}

// A parent without text for the top-level items, while a path is asked of
// the whole tree: the top-level items are numbered like children.
class CTopItemScope {
 public:
  // The top-level links must not change while the scope lives, because the destructor walks the
  // same chain from the first item recorded here.
  explicit CTopItemScope(CUITreeBrowser& tree) : first(tree.GetFirstItem()) {
    top.firstChild = first;
    for (TTreeItem* item = first; item; item = item->nextSibling) item->parent = &top;
  }
  ~CTopItemScope() {
    // The parents go back to null before top is destroyed; otherwise the top-level items would
    // keep pointing at a dead object.
    for (TTreeItem* item = first; item; item = item->nextSibling) item->parent = nullptr;
    top.firstChild = nullptr;
  }
  CTopItemScope(const CTopItemScope&) = delete;
  CTopItemScope& operator=(const CTopItemScope&) = delete;
  CUITreeBrowseable& Top() { return top; }

 private:
  TTreeItem* first;
  CUITreeBrowseable top{nullptr, 0, 0, nullptr, BROWSE_NAME_AS_IS};
};

}  // namespace

bool CBrowseable::GetPath(TBrowsePath& out, CBrowseable* child, u32 value) {
  CBrowseable* parent = GetParent();
  // The parent writes first, so the path runs from the top down. A true answer means it is already
  // finished and this item adds nothing.
  if (parent && parent->GetPath(out, this, 0)) return true;
  out.push_back(value);
  return true;
}

CBrowseable* CBrowseable::FindByPath(const u32* path, bool populate) { return WalkPath(*this, path, populate); }

CUITreeBrowseable::CUITreeBrowseable(const char* name, u32 firstWord, u32 secondWord, CUITreeBrowser* owner,
                                     TBrowseName translate)
    : browser(owner), word1(firstWord), word2(secondWord) {
  if (name) SetDisplayText(translate == BROWSE_NAME_TRANSLATED ? TranslateText(name, "editortree") : name);
}

CUITreeBrowseable::~CUITreeBrowseable() = default;

void CUITreeBrowseable::SetDisplayText(const char* name) {
  displayText = name ? name : "";
  // The base's text points into displayText, so it has to be set again after each change of the
  // string. A null name leaves no text at all, not an empty one.
  text = name ? displayText.c_str() : nullptr;
}

CBrowser* CUITreeBrowseable::GetBrowser() const { return browser; }

bool CUITreeBrowseable::GetPath(TBrowsePath& out, CBrowseable* child, u32 value) {
  // Ancestors append their numbers first. For the third child of the second top-level item, inside
  // a CTopItemScope, top adds 2, the parent adds 3 and the item itself, asked without a child,
  // adds the closing 0: {2, 3, 0}.
  if (CUITreeBrowseable* up = GetParent()) (void)up->GetPath(out, this, 0);
  if (!child) {
    out.push_back(0);
    return true;
  }
  if (const u32 number = ChildNumber(*this, child)) out.push_back(number);
  return false;
}

CBrowseable* CUITreeBrowseable::FindByPath(const u32* path, bool populate) { return WalkPath(*this, path, populate); }

CUIPageBrowseable::CUIPageBrowseable(const char* name, const char* templatePath, CUITreeBrowser* owner,
                                     TBrowseName translate)
    : CUITreeBrowseable(name, 0, 0, owner, translate),
      pageTemplate(std::string(templatePath ? templatePath : "").substr(0, TEMPLATE_LIMIT)) {}

CUIPageBrowseable::~CUIPageBrowseable() {
  // A page still open (its dialog outlives the item) forgets its owner.
  if (page) page->ForgetOwner();
}

TErrorId CUIPageBrowseable::OnSelect() {
  CUITreeBrowser* tree = GetTreeBrowser();
  CWindow* dialog = tree ? tree->GetParent() : nullptr;
  // Having nothing to do is not an error. A page that is already there, such as one received
  // through HandPageTo, is kept and not built again.
  if (!dialog || pageTemplate.empty() || page) return nullptr;
  // The unique_ptr holds the page until it has loaded and opened, so both error returns destroy it
  // and leave the member page null.
  auto made = std::make_unique<CUITreePage>(dialog, this, TREE_PAGE_LAYOUT, TREE_PAGE_WORD);
  if (TErrorId err = made->LoadFromIni(pageTemplate.c_str(), nullptr, nullptr, g_UIControlTypes)) return err;
  made->Open();
  if (TErrorId err = made->GetOpenError()) return err;
  page = made.release();
  return nullptr;
}

// Passes the open page on without rebuilding it. This has to happen before the selection moves:
// afterwards this item's OnDeselect finds no page to close, and next's OnSelect finds one and
// makes none.
void CUIPageBrowseable::HandPageTo(CUIPageBrowseable& next) {
  if (&next == this || !page) return;
  // A page next had already goes (its kind keeps no values of it here).
  next.CUIPageBrowseable::OnDeselect();
  next.page = std::exchange(page, nullptr);
  next.page->SetOwner(&next);
}

void CUIPageBrowseable::OnDeselect() {
  // The pointer is cleared and the owner forgotten before the delete, so neither side refers to
  // the other when the page's destructor runs.
  CUITreePage* open = std::exchange(page, nullptr);
  if (!open) return;
  open->ForgetOwner();
  delete open;
}

CUITreeBrowser::CUITreeBrowser(CWindow* owner, const TWinRect* place, u32 treeStyle, u32 id)
    : CCommonTreeBox(owner, place, treeStyle, id, 0) {}

CUITreeBrowser::~CUITreeBrowser() {
  // Visits the items without recursion: down to the first child, else on to the next sibling, else
  // up until an ancestor has one. With A holding B and C, followed by D, the order is A, B, C, D.
  // Climbing past the top level gives null and ends the loop.
  for (TTreeItem* item = GetFirstItem(); item;) {
    CUITreeBrowseable::FromNode(item)->SetTreeBrowser(nullptr);
    if (item->firstChild) {
      item = item->firstChild;
      continue;
    }
    while (item && !item->nextSibling) item = item->parent;
    if (item) item = item->nextSibling;
  }
}

void* CUITreeBrowser::CastTo(TClassId classId) {
  if (classId == CLASS_ID) return this;
  if (void* tree = CCommonTreeBox::CastTo(classId)) return tree;
  return CBrowser::CastTo(classId);
}

CBrowseable* CUITreeBrowser::FindByPath(const u32* path, bool populate) {
  // An empty path names no item, since the tree itself is not one.
  if (!path || *path == 0) return nullptr;
  // The top-level items numbered as children of one top; walked without a
  // stand-in parent, so that items made on the way join the real tree.
  CUITreeBrowseable* item = GetRoot();
  for (u32 n = 1; item && n < *path; ++n) item = item->GetNextSibling();
  return item ? item->FindByPath(path + 1, populate) : nullptr;
}

void CUITreeBrowser::InsertItem(CBrowseable* item, CBrowseable* reference, TBrowseInsert where) {
  auto* node = ObjectCast<CUITreeBrowseable>(item);
  auto* ref = ObjectCast<CUITreeBrowseable>(reference);
  // A null reference is allowed and stands for the top level, but a reference of another kind is
  // refused.
  if (!node || (reference && !ref)) return;
  node->SetTreeBrowser(this);
  // Old flags are dropped, so an item inserted again starts closed and not current, marked as
  // expandable only if it brings children along.
  node->flags = node->firstChild ? BROWSE_EXPAND_MARK : 0;
  TErrorId err = nullptr;
  if (where == BROWSE_LAST_CHILD && ref && ref->firstChild) {
    // Children are mostly appended one after another: the item appended last
    // is still the last child unless something was linked after it.
    TTreeItem* last = lastAppended && lastAppended->parent == ref && !lastAppended->nextSibling ? lastAppended
                                                                                               : ref->firstChild;
    while (last->nextSibling) last = last->nextSibling;
    err = CCommonTreeBox::InsertItem(node, last, TREE_INSERT_AFTER);
  } else if (where == BROWSE_LAST_CHILD && !ref) {
    TTreeItem* last = GetFirstItem();
    while (last && last->nextSibling) last = last->nextSibling;
    err = CCommonTreeBox::InsertItem(node, last, TREE_INSERT_AFTER);
  } else if (where == BROWSE_FIRST_CHILD || where == BROWSE_LAST_CHILD) {
    // Reached for a first child, including an append to a parent that has none yet. A closed
    // parent gets the mark that lets a click open it.
    if (ref && !(ref->flags & BROWSE_EXPANDED)) ref->flags |= BROWSE_EXPAND_MARK;
    err = CCommonTreeBox::InsertItem(node, ref, TREE_INSERT_CHILD);
  } else {
    err = CCommonTreeBox::InsertItem(node, ref, where == BROWSE_BEFORE ? TREE_INSERT_BEFORE : TREE_INSERT_AFTER);
  }
  if (err) {
    node->SetTreeBrowser(nullptr);
  } else if (where == BROWSE_LAST_CHILD) {
    lastAppended = node;
  }
}

void CUITreeBrowser::RemoveItem(CBrowseable* item) {
  auto* node = ObjectCast<CUITreeBrowseable>(item);
  if (!node || !IsInTree(node)) return;
  // A removed item may be destroyed next: it is never walked from again.
  lastAppended = nullptr;
  if (node->flags & BROWSE_EXPANDED) node->OnCollapse();
  // Parent and current state are read before the removal, while the node is still linked.
  TTreeItem* above = node->parent;
  const bool wasCurrent = (node->flags & BROWSE_CURRENT) != 0;
  if (CCommonTreeBox::RemoveItem(node)) return;
  if (wasCurrent) {
    // Deselecting closes the page of a removed current item, which would otherwise stay open for
    // an item no longer in the tree.
    node->OnDeselect();
    node->flags &= ~BROWSE_CURRENT;
  }
  node->SetTreeBrowser(nullptr);
  // A parent that lost its last child has nothing left to open, so both marks go.
  if (above && !above->firstChild) above->flags &= ~(BROWSE_EXPANDED | BROWSE_EXPAND_MARK);
}

void CUITreeBrowser::GetPath(TBrowsePath& out, CBrowseable* item) {
  if (!item) return;
  CTopItemScope scope(*this);
  (void)item->GetPath(out, nullptr, 0);
}

void CUITreeBrowser::AttachItems(CUITreeBrowseable* item, bool wholeSubtree) {
  if (!item) item = GetRoot();
  if (!item) return;
  item->SetTreeBrowser(this);
  if (!wholeSubtree) return;
  for (CUITreeBrowseable* child = item->GetFirstChild(); child; child = child->GetNextSibling()) {
    AttachItems(child, true);
  }
  // Later siblings are attached as well, which is how a call with null reaches the whole top level
  // and not just its first item.
  for (CUITreeBrowseable* next = item->GetNextSibling(); next; next = next->GetNextSibling()) {
    next->SetTreeBrowser(this);
    if (CUITreeBrowseable* child = next->GetFirstChild()) AttachItems(child, true);
  }
}

TErrorId CUITreeBrowser::SetUp(CGlyphFont* textFont, CUITreeBrowseable* first, const CBitmap* arrows) {
  if (TErrorId err = CCommonTreeBox::Init(textFont, first, arrows, 0, TREE_ROW_HEIGHT, TREE_INDENT, TREE_ARROW_FRAMES, 0,
                                          0, TREE_LEFT_MARGIN)) {
    return err;
  }
  // These items arrive already linked and did not pass through InsertItem, so their browser
  // pointers are set here.
  AttachItems(nullptr, true);
  return nullptr;
}

void CUITreeBrowser::SetCurrent(TTreeItem* item) {
  if (!item) return;
  CUITreeBrowseable* before = GetCurrent();
  CCommonTreeBox::SetCurrent(item);
  // Choosing the current item again keeps its page; otherwise the old page closes before the new
  // one is made.
  if (before == item) return;
  if (before) before->OnDeselect();
  // A page that cannot be made leaves the item current without one.
  (void)CUITreeBrowseable::FromNode(item)->OnSelect();
}

void CUITreeBrowser::Expand(TTreeItem* item, i32 animate, i32 redraw) {
  if (!item) return;
  CUITreeBrowseable* node = CUITreeBrowseable::FromNode(item);
  // Children are made before the base class expands the item, so they are there to be shown.
  if (!node->HasChildren()) node->Populate();
  CCommonTreeBox::Expand(item, animate, redraw);
}

void CUITreeBrowser::Collapse(TTreeItem* item, i32 animate, i32 redraw) {
  if (!item) return;
  // Read beforehand, because the base call may clear the flag.
  const bool open = (item->flags & BROWSE_EXPANDED) != 0;
  CCommonTreeBox::Collapse(item, animate, redraw);
  // An animated collapse ends in a plain one, which tells the item.
  if (open && !animate) CUITreeBrowseable::FromNode(item)->OnCollapse();
}

void CUITreeBrowser::OnMouse(u32 event, const TWinPoint* point) {
  if (event == UIM_LBUTTONDOWN && point) {
    if (TTreeItem* item = ItemFromPoint(*point)) {
      CUITreeBrowseable* node = CUITreeBrowseable::FromNode(item);
      // The mark counts as well as real children, since an item not yet populated has none but can
      // still be opened.
      if (node->HasChildren() || (item->flags & BROWSE_EXPAND_MARK)) {
        if (item->flags & BROWSE_EXPANDED) {
          Collapse(item, 0, 1);
        } else {
          Expand(item, 0, 1);
        }
      }
    }
  }
  CCommonTreeBox::OnMouse(event, point);
}

// Hands the item back so that a call can wrap its creation. Register an item only once, because
// DeleteAllBrowseables destroys each entry.
CBrowseable* RegisterBrowseable(CBrowseable* item) {
  if (item) g_Browseables.push_back(item);
  return item;
}

void DeleteAllBrowseables() {
  // The list is emptied first, so the loop runs over its own copy even if destroying an item
  // touches the registry.
  std::vector<CBrowseable*> items = std::exchange(g_Browseables, {});
  for (CBrowseable* item : items) item->Destroy();
}

size_t CountRegisteredBrowseables() { return g_Browseables.size(); }

TErrorId CreateTreeBrowser(CUIIniDialog& dialog, const TWinRect& rect, CUITreeBrowser** out, const char* iniPath,
                           CUITreeBrowseable* root) {
  if (out) *out = nullptr;
  if (TErrorId err = dialog.LoadFromIni(iniPath, nullptr, nullptr, g_UIControlTypes)) return err;
  // The layout holds a placeholder control under the tree's id; the tree takes over its rectangle,
  // alignment and layout before the placeholder is deleted.
  auto* marker = ObjectCast<CUIControl>(dialog.FindChild(BROWSER_TREE_ID));
  if (!marker) return ERR_NOTFOUND;
  TWinRect place;
  marker->GetRect(&place);
  void* arrows = nullptr;
  void* font = nullptr;
  if (g_ResourceCache) {
    // Missing art leaves the tree without arrows or text; it still works.
    if (g_ResourceCache->Load(RESOURCE_BMP, TREE_ARROWS, &arrows, RESOURCE_EXTRA_NONE)) arrows = nullptr;
    if (g_ResourceCache->Load(RESOURCE_AAFONT, TREE_FONT, &font, RESOURCE_EXTRA_NONE)) font = nullptr;
  }
  auto* tree = new CUITreeBrowser(&dialog, &place, BROWSER_STYLE, BROWSER_TREE_ID);
  if (out) *out = tree;
  tree->SetAlign(marker->GetHAlign(), marker->GetVAlign());
  tree->SetLayoutRect(marker->GetLayoutRect());
  tree->SetColors(TREE_SELECTION_COLOUR, TREE_TEXT_COLOUR);
  tree->SetLineColor(TREE_LINE_COLOUR, 0x5555);
  if (arrows) tree->HoldResource(RESOURCE_BMP, arrows);
  if (font) tree->HoldResource(RESOURCE_AAFONT, font);
  // The callback is there to release the held arrows and font when the tree is destroyed.
  tree->SetDestroyCallback(&UIReleaseHeld);
  // Without the arrow strip the tree cannot lay out its rows: it stays empty.
  if (arrows) {
    (void)tree->SetUp(static_cast<CGlyphFont*>(font), root, static_cast<const CBitmap*>(arrows));
  }
  delete marker;
  dialog.Open();
  dialog.SetRect(rect, 1, 1);
  return nullptr;
}
