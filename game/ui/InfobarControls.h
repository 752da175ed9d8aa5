#pragma once

#include <memory>
#include <string>

#include "game/ui/TVXDisplayCondition.h"
#include "zovm/gfx/PixelConverters.h"
#include "zovm/ui/CUIIniReader.h"
#include "zovm/ui/CUITextW.h"

class CBitmap;
class CVXImage;

// The info bar's picture and text controls. Each shows itself only while its
// display condition holds for the current selection (hit tests fail while
// it does not) and redraws on the panel's refresh and selection messages.

// Messages of the interface panels the controls answer.
inline constexpr u32 UIM_SELECTION_CHANGED = 0x17050002;
// The colour index of a selection of several owners (or none).
inline constexpr i32 THUMBNAIL_MIXED_COLOUR = 15;
// Instructions a text script may run while the bar paints.
inline constexpr u32 INFOBAR_TEXT_BUDGET = 100000;

// A fixed picture; only its opaque pixels are hit.
class CVXUIIcon : public CUIControl {
  ZV_CLASS(CVXUIIcon, CUIControl)

 public:
  CVXUIIcon(CWindow* parent, const TWinRect* rect, u32 style);

  void Paint(CDC* dc, const TWinRect& clip) override;
  i32 HitTest(TWinPoint point) override;
  i32 OnMessage(TMessage* msg) override;

  // The picture (not owned) and its see-through value (TRANSPARENT_NONE).
  void SetImage(const CBitmap* picture, u32 transparentValue);
  const CBitmap* GetImage() const { return image; }
  void SetAlwaysShown(bool on) { alwaysShown = on; }

  TVXDisplayCondition condition;

 private:
  bool Shown() const { return alwaysShown || condition.IsShown(); }

  u32 transparent{TRANSPARENT_NONE};
  bool alwaysShown{false};
  const CBitmap* image{nullptr};
};

// The icon of interface entry "Value" of the selection's class.
class CVXUIInfobarIcon : public CUIControl {
  ZV_CLASS(CVXUIInfobarIcon, CUIControl)

 public:
  CVXUIInfobarIcon(CWindow* parent, const TWinRect* rect, u32 style);

  void Paint(CDC* dc, const TWinRect& clip) override;
  i32 HitTest(TWinPoint point) override;
  i32 OnMessage(TMessage* msg) override;
  void OnMouse(u32 event, const TWinPoint* point) override;

  TVXDisplayCondition condition;
};

// The text that the text script of interface entry "Value" gives for the
// first selected object.
class CVXUIInfobarText : public CUITextW {
  ZV_CLASS(CVXUIInfobarText, CUITextW)

 public:
  CVXUIInfobarText(CWindow* parent, const TWinRect* rect, u32 style);

  void Paint(CDC* dc, const TWinRect& clip) override;
  i32 HitTest(TWinPoint point) override;
  i32 OnMessage(TMessage* msg) override;
  void OnMouse(u32 event, const TWinPoint* point) override;
  // Runs the script now and keeps its text (empty without a script).
  void UpdateText();

  TVXDisplayCondition condition{SHOW_ALL, 0, DISPLAY_ANY};
};

// The selection's picture on a back coloured for its owner.
class CVXUIThumbnail : public CUIControl {
  ZV_CLASS(CVXUIThumbnail, CUIControl)

 public:
  CVXUIThumbnail(CWindow* parent, const TWinRect* rect, u32 style);
  ~CVXUIThumbnail() override;

  void Paint(CDC* dc, const TWinRect& clip) override;
  i32 HitTest(TWinPoint point) override;
  i32 OnMessage(TMessage* msg) override;
  void OnMouse(u32 event, const TWinPoint* point) override;

  // "BackImage"; the key's or the image loader's error.
  [[nodiscard]] TErrorId ReadBackImage(CUIIniReader* reader);
  // The owner's player index when every selected object has that owner,
  // else THUMBNAIL_MIXED_COLOUR.
  static i32 ColourIndex();
  // The picture of the selection (null: none).
  static const CBitmap* Picture();
  // The help topic of a right click.
  static std::string HelpTopic();

  TVXDisplayCondition condition;

 private:
  std::unique_ptr<CVXImage> back;
};

// An icon row the combiner can place: the icon-list controls.
struct TVXIconRowMetrics {
  i32 iconWidth = 0;
  i32 step = 0;       // from one icon's left to the next one's, beyond the icon
  i32 remainder = 0;  // pixels left over when count icons share the width
};
class IVXIconRow {
 public:
  virtual ~IVXIconRow() = default;
  virtual i32 IconCount() const = 0;
  virtual i32 IconWidth() const = 0;
  // The metrics of count icons laid out over rect as this row lays them out.
  virtual TVXIconRowMetrics LayoutRow(const TWinRect& rect, i32 count) = 0;
};

// Two icon rows side by side as one: the first gets the part its icons take
// in a row of both lists' icons, the second the rest. It has no picture of
// its own: see-through, covering nothing and never hit, also while the panel
// shows all its controls; at the dialog's opening it goes under its siblings,
// so that the panel hands it every message after the rows have answered it.
class CVXUICombiner : public CUIControl {
  ZV_CLASS(CVXUICombiner, CUIControl)

 public:
  CVXUICombiner(CWindow* parent, const TWinRect* rect, u32 style);

  i32 OnMessage(TMessage* msg) override;
  i32 HitTest(TWinPoint point) override;
  // None: the rows under it show through.
  [[nodiscard]] TErrorId GetOpaqueRegion(TWinRect* out, i16* count) override;
  // Places the two rows for the current selection.
  void Arrange();
  // The two rects for counts of icons in a row of rect with the first row's
  // metrics and the second row's icon width; never divides by zero.
  static void Split(const TWinRect& rect, i32 count1, i32 count2, const TVXIconRowMetrics& metrics,
                    i32 secondIconWidth, TWinRect* first, TWinRect* second);

  TVXDisplayCondition condition;
  u32 firstId{0};
  u32 secondId{0};

 private:
  CUIControl* first{nullptr};
  CUIControl* second{nullptr};
};

// The readers of "Icon", "InfobarIcon", "InfobarText", "Thumbnail" and
// "Combiner".
[[nodiscard]] TErrorId UIReadIcon(CWindow** window, CWindow* parent, CUIIniReader* reader);
[[nodiscard]] TErrorId UIReadInfobarIcon(CWindow** window, CWindow* parent, CUIIniReader* reader);
[[nodiscard]] TErrorId UIReadInfobarText(CWindow** window, CWindow* parent, CUIIniReader* reader);
[[nodiscard]] TErrorId UIReadThumbnail(CWindow** window, CWindow* parent, CUIIniReader* reader);
[[nodiscard]] TErrorId UIReadCombiner(CWindow** window, CWindow* parent, CUIIniReader* reader);

// The image of a control's "BackImage" key (the first name of its value),
// drawn in a player's colour; the key's or the image loader's error.
[[nodiscard]] TErrorId LoadBackImage(CUIIniReader* reader, std::unique_ptr<CVXImage>& out);

// The class whose interface entry index has a text script of its own: the
// selection's class or its nearest ancestor that defines one; null.
const CVXScriptClass* EntryScriptClass(const CVXScriptClass* selectionClass, i32 index);
// The help topic of interface entry index for the selection's class.
std::string EntryHelpTopic(const CVXScriptClass* selectionClass, i32 index);
