#pragma once

#include <array>
#include <string>
#include <vector>

#include "zovm/ui/CUIComboBox.h"
#include "zovm/ui/CUIIniReader.h"

class CBitmap;
class CUITextW;
class CVXUIIcon;

// Controls of the game's menus and dialogs: a picture scrolling sideways
// without end, a row of selectable picture items, the list of the game's
// players and a menu entry with a frame and two bullets beside its text.

// Its own timer message.
inline constexpr u32 UIM_BMPSCROLL_TICK = 0x1304857;
inline constexpr u16 BMPSCROLL_UPDATE_DEFAULT = 10;
// Items a brush-size row holds at most ("Frames" has a digit per item).
inline constexpr u32 BRUSHSIZE_MAX_ITEMS = 7;
inline constexpr i32 PLAYER_COMBO_DEFAULT = 16;

// The picture, moved speed pixels per second to the left, joined to itself.
class CVXUIBmpScrollCtl : public CUIControl {
  ZV_CLASS(CVXUIBmpScrollCtl, CUIControl)

 public:
  CVXUIBmpScrollCtl(CWindow* parent, const TWinRect* rect, u32 style);

  void Paint(CDC* dc, const TWinRect& clip) override;
  i32 OnMessage(TMessage* msg) override;

  // Starts scrolling from the application clock's now (picture not owned).
  void Start(const CBitmap* picture, u16 pixelsPerSecond, u16 updateMs);
  // The offset at a due time of the timer.
  void Advance(u32 dueTime);
  i32 GetOffset() const { return currentOffset; }
  i32 GetOffsetAtStart() const { return offsetAtStart; }

 private:
  u32 Now() const;

  const CBitmap* image{nullptr};
  u16 speed{0};
  u16 updateTime{BMPSCROLL_UPDATE_DEFAULT};
  u32 startTime{0};
  i32 currentOffset{0};
  i32 offsetAtStart{0};
};

// A row of items cut from one picture: the selected item's from the
// picture's second row.
class CVXUIBrushSize : public CUIControl {
  ZV_CLASS(CVXUIBrushSize, CUIControl)

 public:
  CVXUIBrushSize(CWindow* parent, const TWinRect* rect, u32 style);

  void Paint(CDC* dc, const TWinRect& clip) override;
  void OnMouse(u32 event, const TWinPoint* point) override;

  // "Frames": a digit per item, '1' the picture's first frame. False (and
  // nothing changed) for an empty text, more than seven items or another
  // character.
  bool SetFrames(const char* digits);
  i32 GetSelected() const { return selected; }
  u32 GetItemCount() const { return itemCount; }
  u8 GetFrame(u32 item) const { return item < itemCount ? frames[item] : 0; }

  const CBitmap* image{nullptr};
  i16 itemWidth{0};
  i16 itemHeight{0};

 private:
  std::array<u8, BRUSHSIZE_MAX_ITEMS> frames{};
  u32 itemCount{0};
  i32 selected{0};
};

// The combo box of the game's players by name ("Player 2" for an unnamed
// second player).
class CVXUIPlayerComboBox : public CUIComboBox {
  ZV_CLASS(CVXUIPlayerComboBox, CUIComboBox)

 public:
  CVXUIPlayerComboBox(CWindow* parent, const TWinRect* rect, u32 style);

  i32 OnMessage(TMessage* msg) override;
  // Lists the players anew and makes the first current.
  void Fill(i32 notify);
  const std::vector<std::string>& GetNames() const { return names; }

  i32 numberPlayers{PLAYER_COMBO_DEFAULT};

 private:
  // The list shows these texts: they live as long as the items.
  std::vector<std::string> names;
};

// A menu entry: dark back, frame, centred text and a bullet on either side.
class CVXUIMenuBack : public CUIControl {
  ZV_CLASS(CVXUIMenuBack, CUIControl)

 public:
  CVXUIMenuBack(CWindow* parent, const TWinRect* rect, u32 style);

  // The bullets beside the text's first and last character.
  void LayoutBullets();

  CUITextW* text{nullptr};
  CVXUIIcon* leftBullet{nullptr};
  CVXUIIcon* rightBullet{nullptr};
  CWindow* darkFrame{nullptr};
  CWindow* frame{nullptr};
  i16 bulletY{0};
  i16 bulletDistance{0};
  i32 textWidth{0};
};

// The readers of "BmpScroll", "BrushSize", "PlayerCombobox" and "VXMenuBack".
[[nodiscard]] TErrorId UIReadBmpScroll(CWindow** window, CWindow* parent, CUIIniReader* reader);
[[nodiscard]] TErrorId UIReadBrushSize(CWindow** window, CWindow* parent, CUIIniReader* reader);
[[nodiscard]] TErrorId UIReadPlayerCombobox(CWindow** window, CWindow* parent, CUIIniReader* reader);
[[nodiscard]] TErrorId UIReadMenuBack(CWindow** window, CWindow* parent, CUIIniReader* reader);
