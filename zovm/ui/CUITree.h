#pragma once

#include <cstdint>

#include "zovm/ui/CUIControl.h"

class CBitmap;
class CGlyphFont;
class CUIScroll;

// Flags of a tree item. An item with children has EXPANDED or COLLAPSED; an
// item with both counts as collapsed.
inline constexpr u32 TREE_EXPANDED = 1;
inline constexpr u32 TREE_COLLAPSED = 2;
inline constexpr u32 TREE_CURRENT = 4;

// Where InsertItem links an item, relative to another one.
inline constexpr u32 TREE_INSERT_BEFORE = 14180;
inline constexpr u32 TREE_INSERT_AFTER = 14181;
inline constexpr u32 TREE_INSERT_CHILD = 14182;  // as its first child

// Tree style bits.
inline constexpr u32 TREES_LINES = 0x10000000;      // dotted connector lines
inline constexpr u32 TREES_SELECTION = 0x20000000;  // the current item's text on a selection rect

// Notices to the tree's target; param1 is the item.
inline constexpr u32 UIM_TREE_HOT = 0xC100001;              // the hot item changed
inline constexpr u32 UIM_TREE_CURRENT_CHANGING = 0xC100002;  // the current item is about to change
inline constexpr u32 UIM_TREE_CURRENT = 0xC100003;          // an item became current
inline constexpr u32 UIM_TREE_DBLCLICK = 0xC100004;
inline constexpr u32 UIM_TREE_EXPANDING = 0xC100005;      // sent before the rows are counted
inline constexpr u32 UIM_TREE_EXPAND_ANIM = 0xC100006;    // an animated expansion started
inline constexpr u32 UIM_TREE_COLLAPSED = 0xC100007;      // sent at once
inline constexpr u32 UIM_TREE_COLLAPSE_ANIM = 0xC100008;  // an animated collapse started
// The tree's own animation step; param1 the item, param2 the animation serial.
inline constexpr u32 UIM_TREE_ANIM_STEP = 0xC100009;

// A colour (0x00RRGGBB) that is not drawn.
inline constexpr u32 TREE_NO_COLOR = 0xFFFFFFFF;

// The caller's record of one item; the tree links these and keeps their
// counts. visibleCount is the number of rows the item's descendants take
// while it is expanded, else 0.
struct TTreeItem {
  TTreeItem* parent = nullptr;  // null at the top level
  TTreeItem* firstChild = nullptr;
  TTreeItem* nextSibling = nullptr;
  u32 flags = 0;
  u32 visibleCount = 0;
};

// An item of CCommonTreeBox: a text and an icon, both optional and not owned.
struct TTreeBoxItem : TTreeItem {
  const char* text = nullptr;  // UTF-8
  const CBitmap* icon = nullptr;
};

// Orders two children for SortChildren; only the sign counts.
using TTreeCompareFn = i16 (*)(const TTreeItem* a, const TTreeItem* b);

// A hierarchy of items one row each, indented per level, with connector
// lines, expand boxes (animated when they open or close), a current and a
// hot item and two optional scroll bars (found by id). The items belong to
// the caller: the tree links and counts them, so scrolling and row lookup
// never walk hidden items. View rows count from 1 (the first visible item);
// display rows of RowOfItem and ScrollTo count from 0 at the first item.
class CUITree : public CUIControl {
  ZV_CLASS(CUITree, CUIControl)

 public:
  CUITree(CWindow* parent, const TWinRect* rect, u32 style, u32 id, u32 targetId);
  ~CUITree() override;

  void SetRect(const TWinRect& rect, i32 invalidate, i32 moveChildren) override;
  void Paint(CDC* dc, const TWinRect& clip) override;
  i32 OnMessage(TMessage* msg) override;
  void OnKey(u32 event, std::uintptr_t key, std::uintptr_t code) override;
  void OnMouse(u32 event, const TWinPoint* point) override;

  // The items from first on (a chain of top-level siblings, may be null),
  // the expand-box strip (frameCount frames side by side, closed first, open
  // last; not owned) with its see-through value, the row height and indent,
  // the scroll bars' ids (0: none) and the left margin. "Unknown error"
  // without a strip, with row height 0 or frame count 0.
  [[nodiscard]] TErrorId Init(TTreeItem* first, const CBitmap* boxImage, u32 transparent, i32 rowHeight, i32 indent,
                              i32 frameCount, u32 vScrollId, u32 hScrollId, i32 leftMargin);

  virtual void SetHot(TTreeItem* item);
  virtual void SetCurrent(TTreeItem* item);
  // The first visible row becomes row - offset, kept within the rows; with
  // setBar the vertical bar follows.
  virtual void ScrollTo(i32 row, i32 offset, i32 setBar);
  // ScrollTo the item's row (-1 when it is not in the tree).
  virtual void ScrollToItem(TTreeItem* item, i32 offset, i32 setBar);
  virtual bool IsInTree(const TTreeItem* item) const;
  virtual void Expand(TTreeItem* item, i32 animate, i32 redraw);
  virtual void Collapse(TTreeItem* item, i32 animate, i32 redraw);
  // Collapses and expands again without animation: counts the item's
  // subtree anew after the caller changed it.
  virtual void Refresh(TTreeItem* item, i32 redraw);
  // Unlinks the item with its subtree (nothing is freed). "Unknown error"
  // when it is not in the tree.
  [[nodiscard]] virtual TErrorId RemoveItem(TTreeItem* item);
  // Links the item (with any children it has) relative to another item by
  // a TREE_INSERT_* mode. "Unknown error" for another mode, or when the tree
  // has items and relative is not one of them.
  [[nodiscard]] virtual TErrorId InsertItem(TTreeItem* item, TTreeItem* relative, u32 mode);
  // Draws the item's content with its top-left at (x, y).
  virtual void DrawItem(CDC* dc, TTreeItem* item, i32 x, i32 y) {}
  virtual i32 GetItemWidth(TTreeItem* item) { return 0; }
  // The item after this one in display order; level follows it (may be null).
  virtual TTreeItem* NextVisible(TTreeItem* item, i32* level) const;
  // Adds delta to the counts of the item's ancestors up to the first one
  // that is collapsed (its rows are hidden, so its count stays 0); true when
  // every ancestor is open, that is when the item is shown.
  virtual bool AddToAncestors(TTreeItem* item, i32 delta);
  virtual void RecomputeWidth();
  // The item on view row n (1: the first visible one); null past the end.
  virtual TTreeItem* ItemAtRow(i32 n, i32* level) const;
  // The item whose content (not its indentation) lies under the point.
  virtual TTreeItem* ItemFromPoint(TWinPoint point) const;
  // The item's display row from the first item; -1 when it is not in the tree.
  virtual i32 RowOfItem(const TTreeItem* item) const;
  // 1 + the number of ancestors; -1 when the item is not in the tree.
  virtual i32 LevelOf(const TTreeItem* item) const;
  virtual void UpdateScrollBars();
  virtual void DrawRow(CDC* dc, TTreeItem* item, i32 level, i32 row);

  // Children of item in compare order (all but the last with keepLast).
  void SortChildren(TTreeItem* item, TTreeCompareFn compare, i32 keepLast);
  // Connector line colour (0x00RRGGBB, TREE_NO_COLOR: none) and pattern.
  void SetLineColor(u32 colour, u16 pattern);
  // Total time of an expand or collapse animation in ms.
  void SetAnimationTime(u32 ms) { animationTime = ms; }

  TTreeItem* GetFirstItem() const { return firstItem; }
  TTreeItem* GetCurrent() const { return current; }
  TTreeItem* GetHot() const { return hot; }
  TTreeItem* GetFirstVisible() const { return firstVisible; }
  i32 GetFirstRow() const { return firstRow; }
  i32 GetTotalRows() const { return totalRows; }
  i32 GetViewRows() const { return viewRows; }
  i32 GetContentWidth() const { return contentWidth; }
  i32 GetAnimationFrame() const { return animFrame; }
  CUIScroll* GetVScroll() const { return vScroll; }
  CUIScroll* GetHScroll() const { return hScroll; }

 protected:
  static bool IsOpen(const TTreeItem* item);
  // Counts the item's subtree from its children up; answers its count.
  u32 RecountSubtree(TTreeItem* item);
  i32 SubtreeWidth(TTreeItem* item, i32 level);
  // The horizontal bar's position (0 without one).
  i32 HScrollPos() const;
  // X of the level-0 indent cell: client left + margin - horizontal position.
  i32 RowOriginX() const;
  TWinRect BoxRect(i32 level, i32 row) const;
  void FindScrollBars();
  void FinishAnimation();
  void Redraw() { Invalidate(nullptr, 1); }
  // The item and its level on display row (from 0), found with the counts.
  TTreeItem* ItemOfRow(i32 row, i32* level) const;

  TTreeItem* firstItem{nullptr};
  const CBitmap* boxImage{nullptr};
  u32 boxTransparent{0};
  i32 frameCount{0};
  u32 animationTime{0};
  i32 leftMargin{0};
  i32 animFrame{0};  // 0: no animation
  i32 animDirection{0};  // 1 expanding, 0 collapsing
  TWinRect animRect{};
  TTreeItem* animItem{nullptr};
  u32 animSerial{0};
  TTreeItem* current{nullptr};
  TTreeItem* hot{nullptr};
  CUIScroll* vScroll{nullptr};
  CUIScroll* hScroll{nullptr};
  u32 vScrollId{0};
  u32 hScrollId{0};
  u32 lineColour{TREE_NO_COLOR};
  u32 linePixel{0xFFFFFFFF};
  u16 linePattern{0x5555};
  i32 rowHeight{1};
  i32 indent{1};
  i32 totalRows{0};
  i32 viewRows{0};
  i32 contentWidth{0};
  TTreeItem* firstVisible{nullptr};
  i32 firstLevel{0};
  i32 firstRow{0};
};

// A tree whose items (TTreeBoxItem) show an icon and a text in a glyph font,
// the current item's text on a selection rect with TREES_SELECTION.
class CCommonTreeBox : public CUITree {
  ZV_CLASS(CCommonTreeBox, CUITree)

 public:
  CCommonTreeBox(CWindow* parent, const TWinRect* rect, u32 style, u32 id, u32 targetId);
  ~CCommonTreeBox() override;

  void Paint(CDC* dc, const TWinRect& clip) override;
  void DrawItem(CDC* dc, TTreeItem* item, i32 x, i32 y) override;
  i32 GetItemWidth(TTreeItem* item) override;

  // As CUITree::Init, the font (not owned) first; items must be TTreeBoxItems.
  [[nodiscard]] TErrorId Init(CGlyphFont* font, TTreeItem* first, const CBitmap* boxImage, u32 transparent,
                              i32 rowHeight, i32 indent, i32 frameCount, u32 vScrollId, u32 hScrollId,
                              i32 leftMargin);
  // Colours 0x00RRGGBB; TREE_NO_COLOR draws no selection rect or no text.
  void SetColors(u32 selection, u32 text);
  void SetIconOffset(i32 x, i32 y) {
    iconOffsetX = x;
    iconOffsetY = y;
  }
  void SetTextPlacement(i32 gap, i32 offsetY) {
    textGap = gap;
    textOffsetY = offsetY;
  }

 private:
  u32 selectionColour{0x808080};
  u32 selectionPixel{0xFFFFFFFF};
  u32 textColour{0};
  u32 textPixel{0xFFFFFFFF};
  i32 iconOffsetX{0};
  i32 iconOffsetY{0};
  i32 textGap{2};
  i32 textOffsetY{0};
  CGlyphFont* font{nullptr};
};
