#include "zovm/ui/CUITree.h"

#include <algorithm>
#include <vector>

#include "zovm/gfx/CAAFont.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/gfx/CDC.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CUIScroll.h"
#include "zovm/ui/VirtualKeys.h"

namespace {

constexpr u32 NO_PIXEL = 0xFFFFFFFF;
constexpr u32 HSCROLL_STYLE = SBS_AUTOMOVE | SBS_AUTOREPEAT | SBS_AUTODISABLE;
constexpr u32 VSCROLL_STYLE = HSCROLL_STYLE | SBS_VSCROLL;

std::uintptr_t ItemParam(const TTreeItem* item) { return reinterpret_cast<std::uintptr_t>(item); }

i16 Coord(i32 v) { return static_cast<i16>(std::clamp<i32>(v, -32768, 32767)); }

TWinRect MakeRect(i32 left, i32 top, i32 right, i32 bottom) {
  return TWinRect{Coord(left), Coord(top), Coord(right), Coord(bottom)};
}

// Flag-expanded: flag 1 without flag 2.
bool FlagOpen(const TTreeItem* item) {
  return (item->flags & (TREE_EXPANDED | TREE_COLLAPSED)) == TREE_EXPANDED;
}

bool HasBox(const TTreeItem* item) { return (item->flags & (TREE_EXPANDED | TREE_COLLAPSED)) != 0; }

// True when item lies below ancestor (not the ancestor itself).
bool IsBelow(const TTreeItem* item, const TTreeItem* ancestor) {
  for (const TTreeItem* p = item ? item->parent : nullptr; p; p = p->parent) {
    if (p == ancestor) return true;
  }
  return false;
}

u32 PixelOf(CDC* dc, u32 colour) {
  if (colour == TREE_NO_COLOR) return NO_PIXEL;
  const u8 bgr[3] = {static_cast<u8>(colour), static_cast<u8>(colour >> 8), static_cast<u8>(colour >> 16)};
  u32 pixel = 0;
  dc->ColorToPixel(bgr, &pixel);
  return pixel;
}

}  // namespace

CUITree::CUITree(CWindow* newParent, const TWinRect* newRect, u32 newStyle, u32 newId, u32 newTargetId)
    : CUIControl(newParent, newRect, newStyle, newId, newTargetId) {
  viewRows = std::max(0, rect.Height());
}

CUITree::~CUITree() = default;

bool CUITree::IsOpen(const TTreeItem* item) { return item->firstChild && FlagOpen(item); }

TErrorId CUITree::Init(TTreeItem* first, const CBitmap* newBoxImage, u32 transparent, i32 newRowHeight,
                       i32 newIndent, i32 newFrameCount, u32 newVScrollId, u32 newHScrollId, i32 newLeftMargin) {
  if (!newBoxImage || newRowHeight <= 0 || newFrameCount <= 0) return ERR_UNKNOWN;
  FinishAnimation();
  firstItem = first;
  boxImage = newBoxImage;
  boxTransparent = transparent;
  rowHeight = newRowHeight;
  indent = std::max(0, newIndent);
  frameCount = newFrameCount;
  vScrollId = newVScrollId;
  hScrollId = newHScrollId;
  leftMargin = newLeftMargin;
  current = hot = nullptr;
  firstVisible = firstItem;
  firstLevel = 1;
  firstRow = 0;
  viewRows = std::max(0, (rect.Height() + rowHeight - 1) / rowHeight);
  style |= WS_COLORUPDATE;
  totalRows = 0;
  for (TTreeItem* item = firstItem; item; item = item->nextSibling) {
    item->parent = nullptr;
    totalRows += 1 + static_cast<i32>(RecountSubtree(item));
  }
  RecomputeWidth();
  FindScrollBars();
  UpdateScrollBars();
  Redraw();
  return nullptr;
}

void CUITree::FindScrollBars() {
  vScroll = vScrollId ? ObjectCast<CUIScroll>(FindControl(vScrollId)) : nullptr;
  hScroll = hScrollId ? ObjectCast<CUIScroll>(FindControl(hScrollId)) : nullptr;
  if (vScroll) vScroll->ModifyStyle(VSCROLL_STYLE, 0, 1);
  if (hScroll) hScroll->ModifyStyle(HSCROLL_STYLE, 0, 1);
}

u32 CUITree::RecountSubtree(TTreeItem* root) {
  // Post-order without recursion, so that deep trees cannot exhaust the
  // stack; parent links are set on the way down.
  TTreeItem* node = root;
  for (;;) {
    if ((node->flags & (TREE_EXPANDED | TREE_COLLAPSED)) == (TREE_EXPANDED | TREE_COLLAPSED)) {
      node->flags &= ~TREE_EXPANDED;
    }
    if (node->firstChild && !HasBox(node)) node->flags |= TREE_COLLAPSED;
    if (node->firstChild) {
      node->firstChild->parent = node;
      node = node->firstChild;
      continue;
    }
    for (;;) {
      u32 sum = 0;
      if (FlagOpen(node)) {
        for (const TTreeItem* child = node->firstChild; child; child = child->nextSibling) {
          sum += 1 + child->visibleCount;
        }
      }
      node->visibleCount = sum;
      if (node == root) return sum;
      if (node->nextSibling) {
        node->nextSibling->parent = node->parent;
        node = node->nextSibling;
        break;
      }
      node = node->parent;
    }
  }
}

bool CUITree::AddToAncestors(TTreeItem* item, i32 delta) {
  for (TTreeItem* p = item->parent; p; p = p->parent) {
    if (!FlagOpen(p)) return false;
    p->visibleCount = static_cast<u32>(static_cast<i32>(p->visibleCount) + delta);
  }
  return true;
}

bool CUITree::IsInTree(const TTreeItem* item) const {
  if (!item) return false;
  const TTreeItem* root = item;
  while (root->parent) root = root->parent;
  for (const TTreeItem* top = firstItem; top; top = top->nextSibling) {
    if (top == root) return true;
  }
  return false;
}

i32 CUITree::LevelOf(const TTreeItem* item) const {
  if (!IsInTree(item)) return -1;
  i32 level = 1;
  for (const TTreeItem* p = item->parent; p; p = p->parent) ++level;
  return level;
}

i32 CUITree::RowOfItem(const TTreeItem* item) const {
  if (!IsInTree(item)) return -1;
  i32 row = 0;
  for (const TTreeItem* node = item; node; node = node->parent) {
    for (const TTreeItem* s = node->parent ? node->parent->firstChild : firstItem; s && s != node;
         s = s->nextSibling) {
      row += 1 + static_cast<i32>(s->visibleCount);
    }
    if (node->parent) ++row;
  }
  return row;
}

TTreeItem* CUITree::ItemOfRow(i32 row, i32* level) const {
  i32 base = 0;
  i32 depth = 1;
  TTreeItem* item = firstItem;
  while (item && row >= base) {
    if (row == base) {
      if (level) *level = depth;
      return item;
    }
    const i32 span = 1 + static_cast<i32>(item->visibleCount);
    if (row < base + span && IsOpen(item)) {
      ++base;
      ++depth;
      item = item->firstChild;
    } else {
      base += span;
      item = item->nextSibling;
    }
  }
  return nullptr;
}

TTreeItem* CUITree::NextVisible(TTreeItem* item, i32* level) const {
  if (!item) return nullptr;
  if (IsOpen(item)) {
    if (level) ++*level;
    return item->firstChild;
  }
  for (TTreeItem* node = item; node; node = node->parent) {
    if (node->nextSibling) return node->nextSibling;
    if (level) --*level;
  }
  return nullptr;
}

TTreeItem* CUITree::ItemAtRow(i32 n, i32* level) const {
  if (n < 1) return nullptr;
  i32 depth = firstLevel;
  TTreeItem* item = firstVisible;
  for (i32 i = 1; i < n && item; ++i) item = NextVisible(item, &depth);
  if (item && level) *level = depth;
  return item;
}

i32 CUITree::HScrollPos() const { return hScroll ? hScroll->GetPos() : 0; }

i32 CUITree::RowOriginX() const { return rect.left + leftMargin - HScrollPos(); }

TTreeItem* CUITree::ItemFromPoint(TWinPoint point) const {
  if (!firstItem || !rect.Contains(point.x, point.y)) return nullptr;
  // Rows count from 1: the first pixel line of the view is row 1.
  i32 level = 0;
  TTreeItem* item = ItemAtRow((point.y - rect.top) / rowHeight + 1, &level);
  if (!item) return nullptr;
  return point.x >= RowOriginX() + level * indent ? item : nullptr;
}

TWinRect CUITree::BoxRect(i32 level, i32 row) const {
  if (!boxImage || frameCount <= 0) return TWinRect{};
  const i32 width = boxImage->GetWidth() / frameCount;
  const i32 height = boxImage->GetHeight();
  const i32 left = RowOriginX() + (level - 1) * indent + (indent - width) / 2;
  const i32 top = rect.top + (row - 1) * rowHeight + (rowHeight - height) / 2;
  return MakeRect(left, top, left + width - 1, top + height - 1);
}

i32 CUITree::SubtreeWidth(TTreeItem* item, i32 level) {
  i32 widest = level * indent + GetItemWidth(item);
  if (!IsOpen(item)) return widest;
  // The shown rows inside the subtree, in display order.
  i32 depth = level;
  for (TTreeItem* node = NextVisible(item, &depth); node && depth > level; node = NextVisible(node, &depth)) {
    widest = std::max(widest, depth * indent + GetItemWidth(node));
  }
  return widest;
}

void CUITree::RecomputeWidth() {
  contentWidth = 0;
  i32 level = 1;
  for (TTreeItem* item = firstItem; item; item = NextVisible(item, &level)) {
    contentWidth = std::max(contentWidth, level * indent + GetItemWidth(item));
  }
}

void CUITree::ScrollTo(i32 row, i32 offset, i32 setBar) {
  const i32 last = std::max(0, totalRows - viewRows + 1);
  firstRow = std::clamp(row - offset, 0, last);
  firstLevel = 1;
  firstVisible = ItemOfRow(firstRow, &firstLevel);
  if (setBar && vScroll) vScroll->SetPos(firstRow, 1);
  Redraw();
}

void CUITree::ScrollToItem(TTreeItem* item, i32 offset, i32 setBar) { ScrollTo(RowOfItem(item), offset, setBar); }

void CUITree::UpdateScrollBars() {
  // The first visible item stays on top while it is shown; inside a subtree
  // that closed, its outermost closed ancestor takes its place.
  if (firstVisible && IsInTree(firstVisible)) {
    const TTreeItem* shown = firstVisible;
    for (const TTreeItem* p = firstVisible->parent; p; p = p->parent) {
      if (!FlagOpen(p)) shown = p;
    }
    firstRow = RowOfItem(shown);
  }
  const i32 last = std::max(0, totalRows - viewRows + 1);
  if (vScroll) vScroll->SetRange(0, last, viewRows, 1, 1);
  if (hScroll) {
    const i32 width = std::max(0, rect.Width());
    hScroll->SetRange(0, std::max(0, contentWidth + leftMargin - width), width, std::max(1, indent), 1);
  }
  ScrollTo(firstRow, 0, 1);
}

void CUITree::SetHot(TTreeItem* item) {
  if (!item || item == hot) return;
  hot = item;
  Notify(targetId, UIM_TREE_HOT, ItemParam(item), 0, 0);
}

void CUITree::SetCurrent(TTreeItem* item) {
  if (!item) return;
  if (item != current) Notify(targetId, UIM_TREE_CURRENT_CHANGING, ItemParam(item), 0, 0);
  if (current) current->flags &= ~TREE_CURRENT;
  current = item;
  item->flags |= TREE_CURRENT;
  Notify(targetId, UIM_TREE_CURRENT, ItemParam(item), 0, 0);
  Redraw();
}

void CUITree::FinishAnimation() {
  TTreeItem* item = animItem;
  const i32 direction = animDirection;
  animItem = nullptr;
  animFrame = 0;
  ++animSerial;  // voids a step still queued
  if (!item) return;
  if (direction) {
    Expand(item, 0, 1);
  } else {
    Collapse(item, 0, 1);
  }
}

void CUITree::Expand(TTreeItem* item, i32 animate, i32 redraw) {
  if (!item || FlagOpen(item)) return;
  if (animate) {
    FinishAnimation();  // an earlier animation ends first
    const i32 row = RowOfItem(item) - firstRow + 1;
    if (animRect.IsEmpty() || row < 1 || row > viewRows) animRect = BoxRect(LevelOf(item), row);
    animDirection = 1;
    animFrame = 1;
    animItem = item;
    SendMessage(this, UIM_TREE_ANIM_STEP, ItemParam(item), animSerial, 0);
    Notify(targetId, UIM_TREE_EXPAND_ANIM, ItemParam(item), 0, 0);
    return;
  }
  // The owner may fill in the children now: they are counted below.
  Notify(targetId, UIM_TREE_EXPANDING, ItemParam(item), 0, NOTIFY_SEND);
  if (!IsInTree(item)) return;
  item->flags = (item->flags | TREE_EXPANDED) & ~TREE_COLLAPSED;
  const i32 added = static_cast<i32>(RecountSubtree(item));
  if (AddToAncestors(item, added)) {
    totalRows += added;
    contentWidth = std::max(contentWidth, SubtreeWidth(item, LevelOf(item)));
  }
  UpdateScrollBars();
  if (redraw) Redraw();
}

void CUITree::Collapse(TTreeItem* item, i32 animate, i32 redraw) {
  if (!item || !FlagOpen(item)) return;
  if (animate) {
    FinishAnimation();
    const i32 row = RowOfItem(item) - firstRow + 1;
    if (animRect.IsEmpty() || row < 1 || row > viewRows) animRect = BoxRect(LevelOf(item), row);
    animDirection = 0;
    animFrame = 1;
    animItem = item;
    SendMessage(this, UIM_TREE_ANIM_STEP, ItemParam(item), animSerial, 0);
    Notify(targetId, UIM_TREE_COLLAPSE_ANIM, ItemParam(item), 0, 0);
    return;
  }
  const bool inTree = IsInTree(item);
  const i32 removed = static_cast<i32>(item->visibleCount);
  bool widest = false;
  if (inTree && AddToAncestors(item, -removed)) {
    totalRows -= removed;
    widest = SubtreeWidth(item, LevelOf(item)) >= contentWidth;
  }
  item->visibleCount = 0;
  item->flags = (item->flags & ~TREE_EXPANDED) | TREE_COLLAPSED;
  if (widest) RecomputeWidth();
  Notify(targetId, UIM_TREE_COLLAPSED, ItemParam(item), 0, NOTIFY_SEND);
  if (!inTree) return;
  UpdateScrollBars();
  if (redraw) Redraw();
}

void CUITree::Refresh(TTreeItem* item, i32 redraw) {
  Collapse(item, 0, 0);
  Expand(item, 0, redraw);
}

TErrorId CUITree::InsertItem(TTreeItem* item, TTreeItem* relative, u32 mode) {
  if (!item) return nullptr;
  if (mode != TREE_INSERT_BEFORE && mode != TREE_INSERT_AFTER && mode != TREE_INSERT_CHILD) return ERR_UNKNOWN;
  // An item already linked here would make a cycle.
  if (IsInTree(item)) return ERR_UNKNOWN;
  if (!firstItem) {
    item->parent = nullptr;
    item->nextSibling = nullptr;
    firstItem = firstVisible = item;
    firstLevel = 1;
    firstRow = 0;
  } else {
    if (!IsInTree(relative)) return ERR_UNKNOWN;
    if (mode == TREE_INSERT_CHILD) {
      item->parent = relative;
      item->nextSibling = relative->firstChild;
      relative->firstChild = item;
      // A leaf that gets a child shows it closed until it is expanded.
      if (!HasBox(relative)) relative->flags |= TREE_COLLAPSED;
    } else if (mode == TREE_INSERT_AFTER) {
      item->parent = relative->parent;
      item->nextSibling = relative->nextSibling;
      relative->nextSibling = item;
    } else {
      item->parent = relative->parent;
      item->nextSibling = relative;
      TTreeItem** link = relative->parent ? &relative->parent->firstChild : &firstItem;
      while (*link != relative) link = &(*link)->nextSibling;
      *link = item;
    }
  }
  const i32 rows = 1 + static_cast<i32>(RecountSubtree(item));
  if (AddToAncestors(item, rows)) {
    totalRows += rows;
    contentWidth = std::max(contentWidth, SubtreeWidth(item, LevelOf(item)));
  }
  UpdateScrollBars();
  return nullptr;
}

TErrorId CUITree::RemoveItem(TTreeItem* item) {
  if (!IsInTree(item)) return ERR_UNKNOWN;
  if (animItem == item || IsBelow(animItem, item)) {
    animItem = nullptr;
    animFrame = 0;
    ++animSerial;
  }
  if (hot == item || IsBelow(hot, item)) hot = nullptr;
  if (current == item || IsBelow(current, item)) {
    current->flags &= ~TREE_CURRENT;
    current = nullptr;
  }
  const i32 level = LevelOf(item);
  const i32 rows = 1 + static_cast<i32>(item->visibleCount);
  bool widest = false;
  if (AddToAncestors(item, -rows)) {
    totalRows -= rows;
    widest = SubtreeWidth(item, level) >= contentWidth;
  }
  if (firstVisible == item || IsBelow(firstVisible, item)) {
    // Without a next sibling the row number stays: what follows moves up.
    firstRow = RowOfItem(item);
    firstVisible = item->nextSibling;
  }
  TTreeItem** link = item->parent ? &item->parent->firstChild : &firstItem;
  while (*link != item) link = &(*link)->nextSibling;
  *link = item->nextSibling;
  item->parent = nullptr;
  item->nextSibling = nullptr;
  if (widest) RecomputeWidth();
  UpdateScrollBars();
  return nullptr;
}

void CUITree::SortChildren(TTreeItem* item, TTreeCompareFn compare, i32 keepLast) {
  if (!compare) return;
  std::vector<TTreeItem*> children;
  for (TTreeItem* child = item ? item->firstChild : firstItem; child; child = child->nextSibling) {
    children.push_back(child);
  }
  if (children.size() < 2) return;
  const size_t sorted = keepLast ? children.size() - 1 : children.size();
  // Stable, as exchanges of neighbours would be.
  std::stable_sort(children.begin(), children.begin() + static_cast<std::ptrdiff_t>(sorted),
                   [compare](const TTreeItem* a, const TTreeItem* b) { return compare(a, b) < 0; });
  (item ? item->firstChild : firstItem) = children.front();
  for (size_t i = 0; i + 1 < children.size(); ++i) children[i]->nextSibling = children[i + 1];
  children.back()->nextSibling = nullptr;
  UpdateScrollBars();
}

void CUITree::SetLineColor(u32 colour, u16 pattern) {
  lineColour = colour;
  linePattern = pattern;
  style |= WS_COLORUPDATE;
  Redraw();
}

void CUITree::SetRect(const TWinRect& newRect, i32 invalidate, i32 moveChildren) {
  CUIControl::SetRect(newRect, invalidate, moveChildren);
  viewRows = std::max(0, (rect.Height() + rowHeight - 1) / rowHeight);
  if (firstItem) UpdateScrollBars();
}

void CUITree::DrawRow(CDC* dc, TTreeItem* item, i32 level, i32 row) {
  const i32 x = RowOriginX();
  const i32 top = rect.top + (row - 1) * rowHeight;
  const i32 middle = top + rowHeight / 2;
  const i32 bottom = top + rowHeight - 1;
  if ((style & TREES_LINES) && linePixel != NO_PIXEL) {
    const i32 v = x + (level - 1) * indent + indent / 2;
    const bool hasParent = item->parent != nullptr;
    dc->DrawLine(Coord(v), Coord(hasParent ? top : middle), Coord(v),
                 Coord(hasParent && item->nextSibling ? bottom : middle), linePixel, linePattern);
    dc->DrawLine(Coord(v), Coord(middle), Coord(x + level * indent), Coord(middle), linePixel, linePattern);
    // Ancestors with more siblings below carry their line through the row.
    i32 across = v - indent;
    for (const TTreeItem* a = item->parent; a; a = a->parent, across -= indent) {
      if (a->nextSibling && a->parent) {
        dc->DrawLine(Coord(across), Coord(top), Coord(across), Coord(bottom), linePixel, linePattern);
      }
    }
  }
  // The animated box is drawn by Paint, frame by frame.
  if (HasBox(item) && !(animFrame && item == animItem)) {
    const TWinRect box = BoxRect(level, row);
    const i32 frame = FlagOpen(item) ? frameCount - 1 : 0;
    dc->DrawBitmap(boxImage, box.left, box.top, static_cast<i16>(box.Width()), static_cast<i16>(box.Height()),
                   static_cast<i16>(frame * box.Width()), 0, boxTransparent, nullptr);
  }
  DrawItem(dc, item, x + level * indent, top);
}

void CUITree::Paint(CDC* dc, const TWinRect& clip) {
  if (!dc || !boxImage) return;
  if (style & WS_COLORUPDATE) {
    linePixel = PixelOf(dc, lineColour);
    style &= ~WS_COLORUPDATE;
  }
  i32 level = firstLevel;
  TTreeItem* item = firstVisible;
  for (i32 row = 1; row <= viewRows && item; ++row) {
    DrawRow(dc, item, level, row);
    item = NextVisible(item, &level);
  }
  if (animFrame && animItem && !animRect.IsEmpty()) {
    // Collapsing plays the frames from open back to closed.
    const i32 frame = animDirection ? animFrame - 1 : frameCount - animFrame;
    dc->DrawBitmap(boxImage, animRect.left, animRect.top, static_cast<i16>(animRect.Width()),
                   static_cast<i16>(animRect.Height()), static_cast<i16>(frame * animRect.Width()), 0,
                   boxTransparent, nullptr);
  }
}

i32 CUITree::OnMessage(TMessage* msg) {
  switch (msg->id) {
    case UIM_DIALOG_OPEN:
      FindScrollBars();
      UpdateScrollBars();
      break;
    case UIM_TREE_ANIM_STEP:
      if (!animItem || msg->param2 != animSerial || msg->param1 != ItemParam(animItem)) return 1;  // voided
      ++animFrame;
      Invalidate(&animRect, 1);
      if (animFrame < frameCount) {
        (void)PostMessage(this, UIM_TREE_ANIM_STEP, msg->param1, animSerial,
                          animationTime / static_cast<u32>(frameCount));
      } else {
        FinishAnimation();
      }
      return 1;
    case UIM_MOUSEWHEEL:
      ScrollTo(firstRow - static_cast<i32>(static_cast<std::intptr_t>(msg->param2)), 0, 1);
      return 1;
    case UIM_SCROLL_PAGE:
    case UIM_SCROLL_STEP:
    case UIM_SCROLL_DRAG:
    case UIM_SCROLL_RELEASE:
      if (vScroll && msg->sender == WindowAddress(vScroll)) {
        ScrollTo(static_cast<i32>(static_cast<std::intptr_t>(msg->param1)), 0, 0);
        return 1;
      }
      if (hScroll && msg->sender == WindowAddress(hScroll)) {
        Redraw();
        return 1;
      }
      break;
    default: break;
  }
  return CUIControl::OnMessage(msg);
}

void CUITree::OnKey(u32 event, std::uintptr_t key, std::uintptr_t code) {
  if (event == UIM_KEYDOWN) {
    switch (key) {
      case VKEY_PRIOR: ScrollTo(firstRow - viewRows, 0, 1); break;
      case VKEY_NEXT: ScrollTo(firstRow + viewRows, 0, 1); break;
      case VKEY_UP: ScrollTo(firstRow - 1, 0, 1); break;
      case VKEY_DOWN: ScrollTo(firstRow + 1, 0, 1); break;
      case VKEY_HOME:
      case VKEY_END:
      case VKEY_LEFT:
      case VKEY_RIGHT:
        if (hScroll) {
          const i32 pos = key == VKEY_HOME  ? hScroll->GetMin()
                          : key == VKEY_END ? hScroll->GetMax()
                          : key == VKEY_LEFT ? hScroll->GetPos() - hScroll->GetPage()
                                             : hScroll->GetPos() + hScroll->GetPage();
          hScroll->SetPos(pos, 1);
          Redraw();
        }
        break;
      default: break;
    }
  }
  CUIControl::OnKey(event, key, code);
}

void CUITree::OnMouse(u32 event, const TWinPoint* point) {
  if (point && (event == UIM_MOUSEMOVE || event == MOUSE_ENTER)) SetHot(ItemFromPoint(*point));
  if (point && (event == UIM_LBUTTONDOWN || event == UIM_LBUTTONDBLCLK) && firstItem) {
    if (event == UIM_LBUTTONDOWN && desktop) desktop->SetFocus(this);
    if (point->x >= rect.left + leftMargin) {
      if (TTreeItem* item = ItemFromPoint(*point)) {
        if (event == UIM_LBUTTONDBLCLK) {
          Notify(targetId, UIM_TREE_DBLCLICK, ItemParam(item), 0, 0);
        } else {
          SetCurrent(item);
        }
      } else if (rect.Contains(point->x, point->y)) {
        // A press on an expand box opens or closes its item; a double-click
        // there toggles once more.
        const i32 row = (point->y - rect.top) / rowHeight + 1;
        i32 level = 0;
        TTreeItem* rowItem = ItemAtRow(row, &level);
        const TWinRect box = rowItem ? BoxRect(level, row) : TWinRect{};
        if (rowItem && HasBox(rowItem) && box.Contains(point->x, point->y)) {
          animRect = box;
          if (FlagOpen(rowItem)) {
            Collapse(rowItem, 1, 1);
          } else {
            Expand(rowItem, 1, 1);
          }
        }
      }
    }
  }
  CUIControl::OnMouse(event, point);
}

// --- CCommonTreeBox ---------------------------------------------------------------

CCommonTreeBox::CCommonTreeBox(CWindow* newParent, const TWinRect* newRect, u32 newStyle, u32 newId,
                               u32 newTargetId)
    : CUITree(newParent, newRect, newStyle, newId, newTargetId) {}

CCommonTreeBox::~CCommonTreeBox() = default;

TErrorId CCommonTreeBox::Init(CGlyphFont* newFont, TTreeItem* first, const CBitmap* newBoxImage, u32 transparent,
                              i32 newRowHeight, i32 newIndent, i32 newFrameCount, u32 newVScrollId,
                              u32 newHScrollId, i32 newLeftMargin) {
  font = newFont;
  return CUITree::Init(first, newBoxImage, transparent, newRowHeight, newIndent, newFrameCount, newVScrollId,
                       newHScrollId, newLeftMargin);
}

void CCommonTreeBox::SetColors(u32 selection, u32 text) {
  selectionColour = selection;
  textColour = text;
  style |= WS_COLORUPDATE;
  Redraw();
}

void CCommonTreeBox::Paint(CDC* dc, const TWinRect& clip) {
  if (dc && (style & WS_COLORUPDATE)) {
    selectionPixel = PixelOf(dc, selectionColour);
    textPixel = PixelOf(dc, textColour);
  }
  CUITree::Paint(dc, clip);
}

i32 CCommonTreeBox::GetItemWidth(TTreeItem* item) {
  const auto* boxItem = static_cast<const TTreeBoxItem*>(item);
  i32 width = boxItem->icon ? boxItem->icon->GetWidth() + iconOffsetX : 0;
  if (font && boxItem->text) width += FontMeasureText(font, boxItem->text, -1) + textGap;
  return width;
}

void CCommonTreeBox::DrawItem(CDC* dc, TTreeItem* item, i32 x, i32 y) {
  const auto* boxItem = static_cast<const TTreeBoxItem*>(item);
  const CBitmap* icon = boxItem->icon;
  const i32 iconWidth = icon ? icon->GetWidth() : 0;
  const i32 iconHeight = icon ? icon->GetHeight() : 0;
  const bool text = font && boxItem->text;
  const i32 textX = x + iconOffsetX + iconWidth + textGap;
  if (text && (style & TREES_SELECTION) && (item->flags & TREE_CURRENT) && selectionPixel != NO_PIXEL) {
    float metrics[GLYPH_METRIC_COUNT] = {};
    font->GetMetrics(metrics);
    const i32 height = std::max(iconHeight + iconOffsetY, static_cast<i32>(metrics[0] + metrics[4]));
    const i32 width = FontMeasureText(font, boxItem->text, -1);
    dc->FillRect(MakeRect(textX, y + textOffsetY, textX + width - 1, y + textOffsetY + height - 1), selectionPixel);
  }
  if (icon) {
    dc->DrawBitmap(icon, Coord(x + iconOffsetX), Coord(y + iconOffsetY), static_cast<i16>(iconWidth),
                   static_cast<i16>(iconHeight), 0, 0, boxTransparent, nullptr);
  }
  if (text && textPixel != NO_PIXEL) FontDrawText(dc, font, textX, y + textOffsetY, boxItem->text, -1, textPixel);
}
