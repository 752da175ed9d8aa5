#pragma once

#include <array>
#include <vector>

#include "game/ui/InfobarControls.h"
#include "zovm/ui/CUIControl.h"

class CBitmap;
class CGlyphFont;

// A row of icons spread over the control's width, each with an optional bar,
// overlay picture and number. The building queue, the holder panel and the
// inventory derive from it: they fill the entries and answer OnItemEvent.

// The item events a row reports to OnItemEvent.
enum TVXIconEvent : i32 {
  ICON_EVENT_CLICK = 0,
  ICON_EVENT_CTRL_CLICK = 1,
  ICON_EVENT_SHIFT_CLICK = 3,
  ICON_EVENT_ALT_CLICK = 4,
  ICON_EVENT_HOVER = 6,  // index -1: the pointer left the entries
  ICON_EVENT_RIGHT_CLICK = 7,
  ICON_EVENT_DOUBLE_CLICK = 8,
};

// No bar (as the bar maximum) and no number.
inline constexpr i32 ICON_NO_BAR = -1;
inline constexpr i32 ICON_NO_NUMBER = -1;

struct TVXIconEntry {
  const CBitmap* icon = nullptr;  // not owned; may be none
  bool transparentIcon = false;   // drawn with the icon's see-through colour
  const CBitmap* overlay = nullptr;
  i32 barValue = 0;
  i32 barMax = ICON_NO_BAR;
  i32 number = ICON_NO_NUMBER;
  // Kept for the derived rows (the building queue's command id, a handle).
  std::array<u32, 4> words{};
};

// Where a row draws an entry: its left edge and the part of the control it
// shows (the whole icon, or in a crowded row what the one before leaves).
struct TVXIconCell {
  i32 x = 0;
  TWinRect visible;
};

// Where count icons go over a width: the gap kept between two icons, the
// step from one icon's left to the next and the pixels the steps leave over.
struct TVXIconLayout {
  i32 space = 1;
  i32 step = 0;
  i32 remainder = 0;
};

class CVXUIIconList : public CUIControl, public IVXIconRow {
  ZV_CLASS(CVXUIIconList, CUIControl)

 public:
  CVXUIIconList(CWindow* parent, const TWinRect* rect, u32 style);
  ~CVXUIIconList() override;

  void Paint(CDC* dc, const TWinRect& clip) override;
  void OnMouse(u32 event, const TWinPoint* point) override;
  // The row as Paint draws it once the relation test passed: each entry at
  // its place, clipped to what the one before leaves of it.
  void PaintEntries(CDC* dc);

  // Draws one entry with its left edge at x (derived rows draw their backs
  // first, then call this).
  virtual void DrawItem(CDC* dc, const TVXIconEntry& entry, i32 x);
  // An item event of the kinds of TVXIconEvent; empty here.
  virtual void OnItemEvent(i32 index, i32 kind) { (void)index, (void)kind; }

  void AddEntry(const TVXIconEntry& entry);
  void RemoveEntry(i32 index);  // an index out of range does nothing
  void RemoveAllEntries();
  i32 GetCount() const { return static_cast<i32>(entries.size()); }
  TVXIconEntry& EntryAt(i32 index) { return entries[static_cast<size_t>(index)]; }
  const TVXIconEntry& EntryAt(i32 index) const { return entries[static_cast<size_t>(index)]; }

  // The layout of count icons of iconWidth over rect; never divides by zero.
  static TVXIconLayout Layout(const TWinRect& rect, i32 count, i32 iconWidth, i32 minSpace, i32 maxSpace);
  // The cells of the entries in entry order (out is refilled).
  void PlaceEntries(std::vector<TVXIconCell>& out) const;
  // The entry under a window point, -1 none.
  i32 HitEntry(TWinPoint point) const;
  // The relation test of the row's own mask on the current selection.
  bool RelationShown() const;

  // IVXIconRow: the combiner places two rows side by side.
  i32 IconCount() const override { return GetCount(); }
  i32 IconWidth() const override { return iconWidth; }
  TVXIconRowMetrics LayoutRow(const TWinRect& rect, i32 count) override;

  // Read by the icon-list keys of the control readers.
  u32 relationMask{SHOW_ALL};
  i32 iconY{0};     // "IconYPosition"
  i32 barY{0};      // "HealthBarYPosition"
  i32 numberY{0};   // "NumberYPosition"
  i32 barWidth{0};  // "HealthWidth"
  u32 textColour{0};
  bool reverseDraw{false};
  const CBitmap* gradient{nullptr};  // "GradientImage", held by the control
  CGlyphFont* font{nullptr};         // "Font"
  i32 maxSpace{0};
  i32 minSpace{0};
  i32 iconWidth{0};
  i32 iconHeight{0};

 protected:
  i32 hotEntry{-1};
  i32 pressedEntry{-1};
  std::vector<TVXIconEntry> entries;

 private:
  std::vector<TVXIconCell> cells;  // PaintEntries' places, kept between paints
};

// The icon-list keys ("IconYPosition", "HealthBarYPosition", "NumberYPosition",
// "HealthWidth", "TextColor", "ReverseDraw", "GradientImage", "Font",
// "MaxIconSpace", "MinIconSpace", "IconWidth", "IconHeight" and the relation
// keys) that every icon-list reader reads before its own.
[[nodiscard]] TErrorId UIReadIconListKeys(CVXUIIconList* list, CUIIniReader* reader);
