#include "zovm/ui/CUIList.h"

#include <algorithm>
#include <new>

#include "zovm/base/CPtrPool.h"
#include "zovm/base/Strings.h"
#include "zovm/gfx/CDC.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/COSApp.h"
#include "zovm/ui/CUIScroll.h"
#include "zovm/ui/RectList.h"
#include "zovm/ui/UIKeyState.h"
#include "zovm/ui/VirtualKeys.h"

namespace {

constexpr size_t ITEM_GROWTH = 32;


}  // namespace

CUIListBase::CUIListBase(CWindow* newParent, const TWinRect* newRect, u32 newStyle, u32 newId, u32 newTargetId,
                         u32 newScrollId, i16 newItemWidth, i16 newItemHeight)
    : CUIControl(newParent, newRect, newStyle, newId, newTargetId),
      scrollId(newScrollId),
      itemWidth(newItemWidth),
      itemHeight(newItemHeight) {}

CUIListBase::~CUIListBase() = default;

void CUIListBase::SetRect(const TWinRect& newRect, i32 invalidate, i32 moveChildren) {
  CUIControl::SetRect(newRect, invalidate, moveChildren);
  if (style & LS_SINGLE) itemWidth = static_cast<i16>(rect.Width() - spacingX);
  SetItemCount(count, invalidate);
}

void CUIListBase::SetStyle(u32 newStyle, i32 redraw) {
  CUIControl::SetStyle(newStyle, redraw);
  SetItemCount(count, redraw);
}

i32 CUIListBase::SlotOf(i32 index) const {
  if (index < 0 || first < 0 || index < first || index >= first + visibleCount) return -1;
  return index - first;
}

void CUIListBase::SetItemCount(i32 newCount, i32 redraw) {
  count = std::max(0, newCount);
  if (style & LS_SINGLE) {
    itemsPerLine = 1;
  } else if (style & LS_ROWS) {
    itemsPerLine = static_cast<i16>(itemWidth + spacingX > 0 ? rect.Width() / (itemWidth + spacingX) : 0);
  } else {
    itemsPerLine = static_cast<i16>(itemHeight + spacingY > 0 ? rect.Height() / (itemHeight + spacingY) : 0);
  }
  if (itemsPerLine <= 0) itemsPerLine = 1;
  if (hot >= count) hot = -1;
  if (current >= count) current = -1;
  if (anchor >= count) anchor = -1;
  (void)Layout(first, 1, redraw, 1);
}

i32 CUIListBase::ScrollMaximum() const {
  const i32 perLine = LineSize();
  i32 page = perLine;
  const i32 extent = (style & LS_ROWS) ? rect.Height() : rect.Width();
  const i32 pitch = (style & LS_ROWS) ? itemHeight + spacingY : itemWidth + spacingX;
  if ((style & LS_FIXED) && pitch > 0) page = std::max(1, extent / pitch) * perLine;
  if ((style & LS_TIGHTSCROLL) == LS_TIGHTSCROLL) {
    const i32 extra = perLine == 1 ? 0 : count % perLine + 1;
    return std::max(0, count - page + extra);
  }
  return std::max(0, count - 1);
}

TErrorId CUIListBase::Layout(i32 newFirst, i32 notify, i32 redraw, i32 updateScroll) {
  if (itemWidth <= 0 || itemHeight <= 0 || rect.IsEmpty()) return nullptr;
  const bool rows = (style & LS_ROWS) != 0;
  const i32 perLine = LineSize();
  const i32 extent = rows ? rect.Height() : rect.Width();
  const i32 pitch = rows ? itemHeight + spacingY : itemWidth + spacingX;
  const i32 maxLines = extent / std::max(1, pitch) + 1;
  first = count == 0 ? 0 : std::clamp(newFirst, 0, count - 1);
  first -= first % perLine;
  visibleCount = 0;
  const size_t slots = static_cast<size_t>(maxLines) * static_cast<size_t>(perLine);
  if (itemRects.size() != slots) {
    try {
      itemRects.assign(slots, TWinRect{});
    } catch (const std::bad_alloc&) {
      itemRects.clear();
      return ERR_ALLOCFAIL;
    }
  }
  i32 lineOffset = 0;
  for (i32 line = 0; line < maxLines && first + visibleCount < count; ++line) {
    const i32 lineFirst = visibleCount;
    i32 lineSize = rows ? itemHeight : itemWidth;
    for (i32 k = 0; k < perLine && first + visibleCount < count; ++k) {
      TListItemSize measured;
      GetItemSize(first + visibleCount, &measured);
      TWinRect& r = itemRects[static_cast<size_t>(visibleCount)];
      if (rows) {
        r.left = static_cast<i16>(spacingX / 2 + k * (itemWidth + spacingX));
        r.right = static_cast<i16>(r.left + itemWidth - 1);
        r.top = static_cast<i16>(lineOffset + spacingY / 2);
        r.bottom = static_cast<i16>(r.top + measured.height - 1);
        lineSize = std::max(lineSize, measured.height);
      } else {
        r.top = static_cast<i16>(spacingY / 2 + k * (itemHeight + spacingY));
        r.bottom = static_cast<i16>(r.top + itemHeight - 1);
        r.left = static_cast<i16>(lineOffset + spacingX / 2);
        r.right = static_cast<i16>(r.left + measured.width - 1);
        lineSize = std::max(lineSize, measured.width);
      }
      ++visibleCount;
    }
    if (style & LS_STRETCH) {
      for (i32 s = lineFirst; s < visibleCount; ++s) {
        TWinRect& r = itemRects[static_cast<size_t>(s)];
        if (rows) r.bottom = static_cast<i16>(r.top + lineSize - 1);
        else r.right = static_cast<i16>(r.left + lineSize - 1);
      }
    }
    const i32 linePitch = lineSize + (rows ? spacingY : spacingX);
    const bool fits = (style & LS_PARTIALITEM) ? lineOffset <= extent : lineOffset + linePitch <= extent;
    if (line > 0 && !fits) {
      visibleCount = lineFirst;
      break;
    }
    lineOffset += linePitch;
  }
  Invalidate(nullptr, 1);
  if (notify) Notify(targetId, UIM_LIST_LAYOUT, 0, 0, 0);
  if (updateScroll && scrollBar) {
    i32 page = perLine;
    if ((style & LS_FIXED) && pitch > 0) page = std::max(1, extent / pitch) * perLine;
    scrollBar->SetRange(0, ScrollMaximum(), page, perLine, redraw);
    scrollBar->SetPos(first, redraw);
  }
  return nullptr;
}

void CUIListBase::EnsureVisible(i32 index, i32 notify, i32 redraw) {
  if (index < 0 || index >= count) return;
  if (index >= first && index < first + visibleCount) return;
  i32 newFirst = index;
  if (index >= first && (style & LS_FIXED)) newFirst = index - visibleCount + 1;
  (void)Layout(newFirst, notify, redraw, 1);
}

TErrorId CUIListBase::InvalidateItem(i32 index) {
  if (index == -1) {
    Invalidate(nullptr, 1);
    return ERR_OUTOFRANGE;
  }
  TWinRect r;
  if (TErrorId err = GetItemRect(index, &r)) return err;
  Invalidate(&r, 1);
  return nullptr;
}

TErrorId CUIListBase::GetItemRect(i32 index, TWinRect* out) const {
  const i32 slot = SlotOf(index);
  if (slot < 0) return ERR_OUTOFRANGE;
  *out = WinRectOffset(itemRects[static_cast<size_t>(slot)], rect.left, rect.top);
  return nullptr;
}

i32 CUIListBase::ItemFromPoint(TWinPoint point, i32* nearest) {
  const i32 x = point.x - rect.left;
  const i32 y = point.y - rect.top;
  i32 found = -1;
  i32 bestDistance = 32000;
  if (nearest) *nearest = -1;
  for (i32 slot = 0; slot < visibleCount; ++slot) {
    const TWinRect& r = itemRects[static_cast<size_t>(slot)];
    if (r.Contains(x, y)) found = first + slot;
    if (nearest) {
      const i32 dx = std::min(std::abs(r.left - x), std::abs(r.right - x));
      const i32 dy = std::min(std::abs(r.top - y), std::abs(r.bottom - y));
      const i32 distance = std::max(dx, dy);
      if (distance <= bestDistance) {
        bestDistance = distance;
        *nearest = first + slot;
      }
    }
  }
  return found;
}

void CUIListBase::SetCurrent(i32 index, i32 notify, i32 redraw) {
  if (index >= count) index = -1;
  if (index == current) return;
  if (redraw && current >= 0) (void)InvalidateItem(current);
  current = index;
  if (redraw && current >= 0) (void)InvalidateItem(current);
  if (notify) Notify(targetId, UIM_LIST_CURRENT, static_cast<std::uintptr_t>(current), 0, 0);
}

void CUIListBase::SetHot(i32 index, i32 notify, i32 redraw) {
  if (index >= count) index = -1;
  if (index == hot) return;
  if (redraw && hot >= 0) (void)InvalidateItem(hot);
  hot = index;
  if (redraw && hot >= 0) (void)InvalidateItem(hot);
  if (notify) Notify(targetId, UIM_LIST_HOT, static_cast<std::uintptr_t>(hot), 0, 0);
}

i32 CUIListBase::Select(i32 index, i32 select, i32 notify, i32 redraw) {
  if (redraw) (void)InvalidateItem(index);
  if (notify) Notify(targetId, UIM_LIST_SELECT, 0, 0, 0);
  if (select) {
    if (index >= 0 && index < count) anchor = index;
  } else if (anchor == index || index == -1) {
    anchor = -1;
  }
  return select;
}

void CUIListBase::Paint(CDC* dc, const TWinRect& clip) {
  if (!dc) return;
  if (!(style & WS_TRANSPARENT)) {
    if (style & WS_COLORUPDATE) {
      const u8 colour[3] = {static_cast<u8>(background), static_cast<u8>(background >> 8),
                            static_cast<u8>(background >> 16)};
      dc->ColorToPixel(colour, &backgroundPixel);
      style &= ~WS_COLORUPDATE;
    }
    dc->FillRect(WinRectIntersect(clip, rect), backgroundPixel);
  }
  const TWinRect savedClip = dc->GetClipRect();
  const TWinRect relativeClip = WinRectOffset(WinRectIntersect(clip, rect), -rect.left, -rect.top);
  dc->OffsetOrigin(rect.left, rect.top);
  for (i32 slot = 0; slot < visibleCount; ++slot) {
    const TWinRect& r = itemRects[static_cast<size_t>(slot)];
    const TWinRect itemClip = WinRectIntersect(relativeClip, r);
    if (itemClip.IsEmpty()) continue;
    dc->SetClipRect(itemClip);
    DrawItem(first + slot, dc, r);
  }
  dc->OffsetOrigin(static_cast<i16>(-rect.left), static_cast<i16>(-rect.top));
  dc->SetClipRect(savedClip);
}

i32 CUIListBase::OnMessage(TMessage* msg) {
  switch (msg->id) {
    case UIM_MOUSEWHEEL:
      if (scrollBar) {
        const auto notches = static_cast<i32>(static_cast<std::intptr_t>(msg->param2));
        (void)Layout(std::clamp(first - notches, 0, ScrollMaximum()), 1, 1, 1);
        return 1;
      }
      break;
    case UIM_DIALOG_OPEN:
      if (scrollId) {
        scrollBar = ObjectCast<CUIScroll>(FindControl(scrollId));
        if (scrollBar) scrollBar->ModifyStyle(SBS_AUTOMOVE, 0, 1);
      }
      if (count != 0 && first >= count) first = 0;
      SetItemCount(count, 1);
      break;
    case UIM_SCROLL_PAGE:
    case UIM_SCROLL_STEP:
    case UIM_SCROLL_DRAG:
    case UIM_SCROLL_RELEASE:
      if (scrollBar && msg->sender == WindowAddress(scrollBar)) {
        (void)Layout(static_cast<i32>(static_cast<std::intptr_t>(msg->param1)), 1, 1, 0);
        return 1;
      }
      break;
    default: break;
  }
  return CUIControl::OnMessage(msg);
}

void CUIListBase::OnKey(u32 event, std::uintptr_t key, std::uintptr_t code) {
  const bool ctrlAdds = (style & LS_MULTISEL) && UIKeyHeld(this, VKEY_CONTROL);
  if (event == UIM_KILLFOCUS) {
    SetCurrent(-1, 1, 1);
  } else if (event == UIM_CHAR && (code & 0xFFFF) == u' ' && current >= 0 && current < count) {
    if (!(style & LS_MULTISEL)) Select(-1, 0, 0, 1);
    Select(current, 1, 1, 1);
  } else if (event == UIM_KEYDOWN && count > 0 &&
             (key == VKEY_LEFT || key == VKEY_UP || key == VKEY_RIGHT || key == VKEY_DOWN)) {
    const bool rows = (style & LS_ROWS) != 0;
    const i32 perLine = LineSize();
    i32 step = 0;
    const bool back = key == VKEY_LEFT || key == VKEY_UP;
    // The key across the lines moves a whole line; the other moves one item.
    if ((rows && (key == VKEY_UP || key == VKEY_DOWN)) || (!rows && (key == VKEY_LEFT || key == VKEY_RIGHT))) {
      step = back ? -perLine : perLine;
    } else if (!(style & LS_SINGLE)) {
      step = back ? -1 : 1;
    }
    const i32 next = std::clamp(current + step, 0, count - 1);
    if (step != 0 && next != current) {
      if (!ctrlAdds) Select(-1, 0, 0, 1);
      SetCurrent(next, 1, 1);
      Select(next, 1, 1, 1);
      EnsureVisible(next, 1, 1);
    }
  }
  CUIControl::OnKey(event, key, code);
}

void CUIListBase::OnMouse(u32 event, const TWinPoint* point) {
  if (point) {
    const i32 item = ItemFromPoint(*point, nullptr);
    if (event == MOUSE_LEAVE) {
      SetHot(-1, 1, 1);
    } else if (item >= 0) {
      SetHot(item, 1, 1);
      if (event == UIM_LBUTTONDBLCLK && IsSelected(item)) {
        Notify(targetId, UIM_LIST_DBLCLICK, static_cast<std::uintptr_t>(item), 0, 0);
      } else if (event == UIM_LBUTTONDOWN || event == UIM_LBUTTONDBLCLK) {
        SetCurrent(item, 1, 1);
        if (!((style & LS_MULTISEL) && UIKeyHeld(this, VKEY_CONTROL))) Select(-1, 0, 1, 1);
        Select(item, 1, 1, 1);
        Notify(targetId, UIM_LIST_CLICK, static_cast<std::uintptr_t>(item), 0, 0);
        if (!(style & LS_NOFOCUS) && desktop) desktop->SetFocus(this);
      }
    }
  }
  CUIControl::OnMouse(event, point);
}

// --- CUISList ------------------------------------------------------------------

CUISList::CUISList(CWindow* newParent, const TWinRect* newRect, u32 newStyle, u32 newId, u32 newTargetId,
                   u32 newScrollId, i16 newItemWidth, i16 newItemHeight)
    : CUIListBase(newParent, newRect, newStyle, newId, newTargetId, newScrollId, newItemWidth, newItemHeight),
      drawItem(UIListDrawItemDefault),
      measureItem(UIListMeasureItemDefault) {
  for (i32 s = 0; s < LIST_STATES; ++s) {
    fontColor[s] = 0;
    bkColor[s] = LIST_NO_BACKGROUND;
  }
  style |= WS_COLORUPDATE;
}

CUISList::~CUISList() {
  if (freeItem) {
    for (TListItem& item : items) freeItem(this, &item);
  }
}

void CUISList::SetStateColors(i32 state, u32 fontColour, u32 bkColour) {
  fontColor[state & 7] = fontColour;
  bkColor[state & 7] = bkColour;
  style |= WS_COLORUPDATE;
}

i32 CUISList::StateOf(i32 index) const {
  return (index == current ? LIST_STATE_CURRENT : 0) | (index == hot ? LIST_STATE_HOT : 0) |
         (IsSelected(index) ? LIST_STATE_SELECTED : 0);
}

void CUISList::Paint(CDC* dc, const TWinRect& clip) {
  if (!dc) return;
  const bool update = (style & WS_COLORUPDATE) != 0;
  if (update) {
    for (i32 s = 0; s < LIST_STATES; ++s) {
      const u8 text[3] = {static_cast<u8>(fontColor[s]), static_cast<u8>(fontColor[s] >> 8),
                          static_cast<u8>(fontColor[s] >> 16)};
      dc->ColorToPixel(text, &fontPixel[s]);
      if (bkColor[s] & LIST_NO_BACKGROUND) {
        bkPixel[s] = 0xFFFFFFFF;
      } else {
        const u8 back[3] = {static_cast<u8>(bkColor[s]), static_cast<u8>(bkColor[s] >> 8),
                            static_cast<u8>(bkColor[s] >> 16)};
        dc->ColorToPixel(back, &bkPixel[s]);
      }
    }
  }
  CUIListBase::Paint(dc, clip);
  style &= ~WS_COLORUPDATE;
}

void CUISList::DrawItem(i32 index, CDC* dc, const TWinRect& itemRect) {
  if (drawItem && index >= 0 && index < count && !items.empty()) drawItem(this, index, dc, itemRect);
}

void CUISList::GetItemSize(i32 index, TListItemSize* size) {
  *size = TListItemSize{itemWidth, itemHeight};
  if (measureItem && index >= 0 && index < count && !items.empty()) measureItem(this, index, size);
}

i32 CUISList::Select(i32 index, i32 select, i32 notify, i32 redraw) {
  const bool valid = index >= 0 && index < count;
  if (select) {
    anchor = index;
    if (valid) items[static_cast<size_t>(index)].flags |= LIST_ITEM_SELECTED;
    if (index == -1 && (style & LS_MULTISEL)) {
      for (TListItem& item : items) item.flags |= LIST_ITEM_SELECTED;
      if (redraw) Invalidate(nullptr, 1);
    }
  } else if (valid) {
    TListItem& item = items[static_cast<size_t>(index)];
    if ((item.flags & LIST_ITEM_SELECTED) && redraw) (void)InvalidateItem(index);
    item.flags &= static_cast<u16>(~LIST_ITEM_SELECTED);
    if (anchor == index) anchor = -1;
  } else {
    anchor = -1;
    if (index == -1) {
      for (i32 i = 0; i < count; ++i) {
        TListItem& item = items[static_cast<size_t>(i)];
        if ((item.flags & LIST_ITEM_SELECTED) && redraw) (void)InvalidateItem(i);
        item.flags &= static_cast<u16>(~LIST_ITEM_SELECTED);
      }
    }
  }
  if (redraw && valid) (void)InvalidateItem(index);
  if (notify) Notify(targetId, UIM_LIST_SELECT, 0, 0, 0);
  return select;
}

i32 CUISList::IsSelected(i32 index) const {
  return index >= 0 && index < count && (items[static_cast<size_t>(index)].flags & LIST_ITEM_SELECTED) != 0;
}

i32 CUISList::GetFirstSelected() const {
  for (i32 i = 0; i < count; ++i) {
    if (items[static_cast<size_t>(i)].flags & LIST_ITEM_SELECTED) return i;
  }
  return -1;
}

void CUISList::SelectOnly(i32 index, i32 notify, i32 redraw) {
  for (i32 i = 0; i < count; ++i) Select(i, i == index, notify, redraw);
}

TErrorId CUISList::AddItem(const char* text, const CBitmap* icon, u32 user1, u32 user2, i32 index, i32 relayout) {
  try {
    if (items.size() == items.capacity()) items.reserve(ITEM_GROWTH * (items.size() / ITEM_GROWTH + 1));
    const TListItem item{text, icon, 0, user1, user2};
    if (index >= 0 && index < count) items.insert(items.begin() + index, item);
    else items.push_back(item), index = count;
  } catch (const std::bad_alloc&) {
    return ERR_ALLOCFAIL;
  }
  ++count;
  // Indexes at or after the insertion follow their items.
  for (i32* tracked : {&current, &hot, &anchor}) {
    if (*tracked >= index && index < count - 1) ++*tracked;
  }
  if (style & LS_AUTOCALC) {
    TListItemSize size;
    GetItemSize(index, &size);
    if (style & LS_ROWS) itemWidth = static_cast<i16>(std::max<i32>(itemWidth, size.width));
    else itemHeight = static_cast<i16>(std::max<i32>(itemHeight, size.height));
  }
  if (relayout) SetItemCount(count, index < first + visibleCount ? 1 : 0);
  return nullptr;
}

TErrorId CUISList::RemoveItems(i32 index, i32 n, i32 relayout) {
  if (index < 0 || index >= count || n <= 0) return nullptr;
  n = std::min(n, count - index);
  if (freeItem) {
    for (i32 i = index; i < index + n; ++i) freeItem(this, &items[static_cast<size_t>(i)]);
  }
  items.erase(items.begin() + index, items.begin() + index + n);
  count -= n;
  for (i32* tracked : {&current, &hot, &anchor}) {
    if (*tracked >= index + n) *tracked -= n;
    else if (*tracked >= index) *tracked = -1;
  }
  if (relayout) SetItemCount(count, 1);
  return nullptr;
}

void UIListFreeItemText(CUISList* list, TListItem* item) {
  (void)list;
  if (!item || !item->text) return;
  GetDefaultPtrPool()->Free(const_cast<char*>(item->text));
  item->text = nullptr;
}

char* StrDup(const char* text) {
  if (!text) return nullptr;
  const u32 size = StrLength(text) + 1;
  auto* copy = static_cast<char*>(GetDefaultPtrPool()->Alloc(size));
  if (copy) MemCopy(copy, text, size);
  return copy;
}
