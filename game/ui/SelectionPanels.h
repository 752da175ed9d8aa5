#pragma once

#include <string>

#include "game/ui/TVXDisplayCondition.h"
#include "zovm/ui/CUIIniReader.h"
#include "zovm/ui/CUITextW.h"

class CBitmap;
class CGlyphFont;
class CVXScriptObj;

// The info bar's selection panels: what is selected and how many, the health
// of one selected object as numbers, and a health bar summed over the
// selection or a selected hero's army. Each paints only while its display
// condition holds.

// "Name" of the selection: "3/5 Swordsmen", a hero's "Name/4 Units", or the
// display name of one object. The count and the plural name are those of the
// last selection change, so that losses show as 3/5.
class CVXUISelectionName : public CUITextW {
  ZV_CLASS(CVXUISelectionName, CUITextW)

 public:
  CVXUISelectionName(CWindow* parent, const TWinRect* rect, u32 style);

  void Paint(CDC* dc, const TWinRect& clip) override;
  i32 OnMessage(TMessage* msg) override;

  // The selection changed: count and name are taken anew.
  void OnSelectionChanged();
  // The text for the current selection.
  std::string Compose() const;
  u32 GetStoredCount() const { return storedCount; }
  const std::string& GetStoredName() const { return storedName; }

  TVXDisplayCondition condition;

 private:
  u32 storedCount{0};
  std::string storedName;
};

// "health/maximum" of the one selected object (not of a hero with an army).
class CVXUISelectionHealthText : public CUITextW {
  ZV_CLASS(CVXUISelectionHealthText, CUITextW)

 public:
  CVXUISelectionHealthText(CWindow* parent, const TWinRect* rect, u32 style);

  void Paint(CDC* dc, const TWinRect& clip) override;
  i32 OnMessage(TMessage* msg) override;
  // The text for the current selection.
  static std::string Compose();

  TVXDisplayCondition condition;

 private:
  u32 storedCount{0};
};

// Where the bar's parts go: the marker at markerX, the filled parts left and
// right of it (empty when left > right).
struct TVXHealthBarLayout {
  i32 markerX = 0;
  TWinRect bar{};
  TWinRect leftPart{};
  TWinRect rightPart{};
};

// The health bar: a marker picture moved along the control's width by the
// measured objects' health over their summed maximum.
class CVXUISelectionHealth : public CUIControl {
  ZV_CLASS(CVXUISelectionHealth, CUIControl)

 public:
  CVXUISelectionHealth(CWindow* parent, const TWinRect* rect, u32 style);

  void Paint(CDC* dc, const TWinRect& clip) override;
  i32 OnMessage(TMessage* msg) override;

  // The summed health of the measured objects now.
  i64 CurrentValue() const;
  i64 GetMaximum() const { return maximum; }
  // The parts of the bar in rect for a marker of that size; the divisor is
  // the maximum, at least 1.
  static TVXHealthBarLayout Layout(const TWinRect& rect, i32 markerWidth, i32 markerHeight, i64 value,
                                   i64 maximum);

  TVXDisplayCondition condition;
  const CBitmap* gradient{nullptr};  // held by the control
  CGlyphFont* font{nullptr};         // read with the bar, not drawn
  bool armyMode{false};

 private:
  // The hero whose army is measured (army mode), else null.
  static const CVXScriptObj* ArmyHero();
  void Recompute();

  i64 maximum{0};
};

// The readers of "SelectionName", "SelectionHealth" and "SelectionHealthText".
[[nodiscard]] TErrorId UIReadSelectionName(CWindow** window, CWindow* parent, CUIIniReader* reader);
[[nodiscard]] TErrorId UIReadSelectionHealth(CWindow** window, CWindow* parent, CUIIniReader* reader);
[[nodiscard]] TErrorId UIReadSelectionHealthText(CWindow** window, CWindow* parent, CUIIniReader* reader);
