#pragma once

#include <vector>

#include "zovm/ui/CUIControl.h"

class CBitmap;
class CFont;
class CGlyphFont;
class CUIScroll;

// List style bits.
inline constexpr u32 LS_SINGLE = 0x10000;       // one item per line
inline constexpr u32 LS_ROWS = 0x20000;         // lines are rows (items left to right, lines downward)
inline constexpr u32 LS_MULTISEL = 0x40000;     // Ctrl adds to the selection
inline constexpr u32 LS_FIXED = 0x80000;        // scrolls by whole pages of lines
inline constexpr u32 LS_STRETCH = 0x100000;     // items of a line take the line's size
inline constexpr u32 LS_TIGHTSCROLL = 0x280000; // the scroll range ends with the last page
inline constexpr u32 LS_PARTIALITEM = 0x400000; // a last line that is cut off still shows
inline constexpr u32 LS_NOFOCUS = 0x800000;     // a click does not take the focus
inline constexpr u32 LS_ICONS = 0x1000000;      // items show their icons
inline constexpr u32 LS_TEXT = 0x2000000;       // items show their texts
inline constexpr u32 LS_AUTOCALC = 0x4000000;   // the item size grows to fit added items
inline constexpr u32 LS_SELIMAGE = 0x8000000;   // icons hold unselected and selected pictures side by side

// Notices to the list's target (posted); param1 as noted.
inline constexpr u32 UIM_LIST_LAYOUT = 11;
inline constexpr u32 UIM_LIST_HOT = 12;      // the new hot item
inline constexpr u32 UIM_LIST_CURRENT = 13;  // the new current item
inline constexpr u32 UIM_LIST_SELECT = 14;
inline constexpr u32 UIM_LIST_CLICK = 15;     // the item
inline constexpr u32 UIM_LIST_DBLCLICK = 16;  // the item

// Item states index the colour arrays: 1 current, 2 hot, 4 selected.
inline constexpr i32 LIST_STATE_CURRENT = 1;
inline constexpr i32 LIST_STATE_HOT = 2;
inline constexpr i32 LIST_STATE_SELECTED = 4;
inline constexpr i32 LIST_STATES = 8;
// A background colour with its top byte set is not filled.
inline constexpr u32 LIST_NO_BACKGROUND = 0xFF000000;

struct TListItemSize {
  i32 width = 0;
  i32 height = 0;
};

// A grid of equal items flowing into lines inside the control, scrolled by
// the index of the first visible item, which an optional scroll bar (found by
// id when the dialog opens) follows. Keeps one selected item (the anchor);
// CUISList keeps a selection per item. Indexes are -1 for none.
class CUIListBase : public CUIControl {
  ZV_CLASS(CUIListBase, CUIControl)

 public:
  CUIListBase(CWindow* parent, const TWinRect* rect, u32 style, u32 id, u32 targetId, u32 scrollId, i16 itemWidth,
              i16 itemHeight);
  ~CUIListBase() override;

  void SetRect(const TWinRect& rect, i32 invalidate, i32 moveChildren) override;
  void SetStyle(u32 style, i32 redraw) override;
  void Paint(CDC* dc, const TWinRect& clip) override;
  i32 OnMessage(TMessage* msg) override;
  void OnKey(u32 event, std::uintptr_t key, std::uintptr_t code) override;
  void OnMouse(u32 event, const TWinPoint* point) override;

  virtual void DrawItem(i32 index, CDC* dc, const TWinRect& itemRect) {}
  virtual void EnsureVisible(i32 index, i32 notify, i32 redraw);
  // "OUTOFRANGE" for an item that is not visible (-1 invalidates all).
  [[nodiscard]] virtual TErrorId InvalidateItem(i32 index);
  virtual i32 ItemFromPoint(TWinPoint point, i32* nearest);
  virtual void SetCurrent(i32 index, i32 notify, i32 redraw);
  virtual void SetHot(i32 index, i32 notify, i32 redraw);
  virtual i32 Select(i32 index, i32 select, i32 notify, i32 redraw);
  virtual i32 IsSelected(i32 index) const { return index >= 0 && index == anchor; }
  virtual void GetItemSize(i32 index, TListItemSize* size) { *size = TListItemSize{itemWidth, itemHeight}; }
  // Lays the visible items out from first; "ALLOCFAIL" when the rect array
  // cannot grow.
  [[nodiscard]] virtual TErrorId Layout(i32 first, i32 notify, i32 redraw, i32 updateScroll);

  void SetItemCount(i32 count, i32 redraw);
  // The visible item's rect in desktop coordinates; "OUTOFRANGE" otherwise.
  [[nodiscard]] TErrorId GetItemRect(i32 index, TWinRect* out) const;
  void SetItemSize(i16 width, i16 height) {
    itemWidth = width;
    itemHeight = height;
  }
  // The scroll bar's id; the bar is found when the dialog opens.
  void SetScrollId(u32 id) { scrollId = id; }
  i16 GetSpacingX() const { return spacingX; }
  void SetSpacing(i16 x, i16 y) {
    spacingX = x;
    spacingY = y;
  }
  void SetBackground(u32 colour) {
    background = colour;
    style |= WS_COLORUPDATE;
  }

  i32 GetCount() const { return count; }
  i32 GetFirst() const { return first; }
  i32 GetVisibleCount() const { return visibleCount; }
  i32 GetHot() const { return hot; }
  i32 GetCurrent() const { return current; }
  i32 GetAnchor() const { return anchor; }
  i32 GetItemsPerLine() const { return itemsPerLine; }
  i16 GetItemWidth() const { return itemWidth; }
  i16 GetItemHeight() const { return itemHeight; }
  CUIScroll* GetScrollBar() const { return scrollBar; }
  // The item's rect relative to the control (visible items only).
  const TWinRect& VisibleRect(i32 slot) const { return itemRects[static_cast<size_t>(slot)]; }

 protected:
  // Index of the visible slot of an item, -1 when it is not visible.
  i32 SlotOf(i32 index) const;
  i32 LineSize() const { return itemsPerLine > 0 ? itemsPerLine : 1; }
  i32 ScrollMaximum() const;

  i32 count{0};
  i32 first{-1};
  i32 visibleCount{0};
  i32 hot{-1};
  i32 current{-1};
  i32 anchor{-1};
  u32 scrollId{0};
  i16 itemWidth{0};
  i16 itemHeight{0};
  i16 spacingX{2};
  i16 spacingY{2};
  i16 itemsPerLine{0};
  u32 background{0};
  u32 backgroundPixel{0};
  CUIScroll* scrollBar{nullptr};
  std::vector<TWinRect> itemRects;
};

class CUISList;

// One item: the text is not copied (see UIListFreeItemText), the icon not
// owned.
struct TListItem {
  const char* text = nullptr;
  const CBitmap* icon = nullptr;
  u16 flags = 0;  // bit 0: selected
  u32 user1 = 0;
  u32 user2 = 0;
};
inline constexpr u16 LIST_ITEM_SELECTED = 0x1;

using TListDrawItem = void (*)(CUISList* list, i32 index, CDC* dc, const TWinRect& itemRect);
using TListMeasureItem = void (*)(CUISList* list, i32 index, TListItemSize* size);
using TListFreeItem = void (*)(CUISList* list, TListItem* item);

// The list of the toolkit: item records with a selection bit each, drawn
// and measured by replaceable callbacks in eight state colours.
class CUISList : public CUIListBase {
  ZV_CLASS(CUISList, CUIListBase)

 public:
  CUISList(CWindow* parent, const TWinRect* rect, u32 style, u32 id, u32 targetId, u32 scrollId, i16 itemWidth,
           i16 itemHeight);
  // Hands every item to the free callback.
  ~CUISList() override;

  void Paint(CDC* dc, const TWinRect& clip) override;
  void DrawItem(i32 index, CDC* dc, const TWinRect& itemRect) override;
  i32 Select(i32 index, i32 select, i32 notify, i32 redraw) override;
  i32 IsSelected(i32 index) const override;
  void GetItemSize(i32 index, TListItemSize* size) override;

  // Inserts before index (any index at or past the end appends); "ALLOCFAIL".
  [[nodiscard]] TErrorId AddItem(const char* text, const CBitmap* icon, u32 user1, u32 user2, i32 index,
                                 i32 relayout);
  [[nodiscard]] TErrorId RemoveItems(i32 index, i32 n, i32 relayout);
  i32 GetFirstSelected() const;
  void SelectOnly(i32 index, i32 notify, i32 redraw);
  const TListItem* GetItem(i32 index) const {
    return index >= 0 && index < count ? &items[static_cast<size_t>(index)] : nullptr;
  }

  // The state of an item: LIST_STATE_* bits.
  i32 StateOf(i32 index) const;
  // Colours 0x00RRGGBB; a background with LIST_NO_BACKGROUND is not filled.
  void SetStateColors(i32 state, u32 fontColour, u32 bkColour);
  u32 GetFontColor(i32 state) const { return fontColor[state & 7]; }
  u32 GetFontPixel(i32 state) const { return fontPixel[state & 7]; }
  u32 GetBkPixel(i32 state) const { return bkPixel[state & 7]; }
  void SetCallbacks(TListDrawItem draw, TListMeasureItem measure) {
    drawItem = draw;
    measureItem = measure;
  }
  void SetFreeItem(TListFreeItem callback) { freeItem = callback; }
  // Glyph fonts for the template layouts, an 8-bit font for the default one;
  // none is owned.
  void SetFonts(CGlyphFont* glyphFont, CGlyphFont* boldGlyphFont) {
    font = glyphFont;
    boldFont = boldGlyphFont;
  }
  void SetBitmapFont(CFont* newFont) { bitmapFont = newFont; }
  void SetOffsets(i16 icon, i16 textGap) {
    iconOffset = icon;
    textOffset = textGap;
  }
  CGlyphFont* GetFont() const { return font; }
  CGlyphFont* GetBoldFont() const { return boldFont; }
  CFont* GetBitmapFont() const { return bitmapFont; }
  i16 GetIconOffset() const { return iconOffset; }
  i16 GetTextOffset() const { return textOffset; }

 private:
  std::vector<TListItem> items;
  i16 iconOffset{2};
  i16 textOffset{2};
  CGlyphFont* font{nullptr};
  CGlyphFont* boldFont{nullptr};
  CFont* bitmapFont{nullptr};
  u32 fontColor[LIST_STATES]{};
  u32 bkColor[LIST_STATES]{};
  u32 fontPixel[LIST_STATES]{};
  u32 bkPixel[LIST_STATES]{};
  TListDrawItem drawItem{nullptr};
  TListMeasureItem measureItem{nullptr};
  TListFreeItem freeItem{nullptr};
};

// The item layouts (draw and measure pairs).
void UIListDrawItemDefault(CUISList* list, i32 index, CDC* dc, const TWinRect& itemRect);
void UIListMeasureItemDefault(CUISList* list, i32 index, TListItemSize* size);
void UIListDrawItemIconTop(CUISList* list, i32 index, CDC* dc, const TWinRect& itemRect);
void UIListDrawItemIconTopLeftText(CUISList* list, i32 index, CDC* dc, const TWinRect& itemRect);
void UIListMeasureItemIconTop(CUISList* list, i32 index, TListItemSize* size);
void UIListDrawItemIconLeft(CUISList* list, i32 index, CDC* dc, const TWinRect& itemRect);
void UIListMeasureItemIconLeft(CUISList* list, i32 index, TListItemSize* size);
void UIListDrawItemTwoFonts(CUISList* list, i32 index, CDC* dc, const TWinRect& itemRect);
void UIListMeasureItemTwoFonts(CUISList* list, i32 index, TListItemSize* size);

// The free callback for texts made with StrDup.
void UIListFreeItemText(CUISList* list, TListItem* item);
// A copy of the text in default-pool memory; null when out of memory.
char* StrDup(const char* text);
