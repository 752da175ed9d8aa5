#pragma once

#include <vector>

#include "zovm/ui/CWindow.h"

class CVXUserInput;
struct TVXCmdInfo;

// Where the buttons' pictures are (the descriptions' "button" names).
inline constexpr const char* CMD_BUTTON_FOLDER = "data/ui/commands/";
// Room the map view leaves below itself for the command bar.
inline constexpr i16 CMD_BAR_HEIGHT = 54;
// A button's square and the gap between two.
inline constexpr i16 CMD_BAR_BUTTON = 44;
inline constexpr i16 CMD_BAR_GAP = 4;

// The command bar: one button per command the selection offers (its picture
// from "data/ui/commands"), in the band below the map view, left to right,
// and a cancel button at the end while a command waits for its target. A
// click on a button starts its command through the user input; commands
// that may not be given now (a one-time command waiting for its tick) show
// greyed and do nothing. A child of the desktop, owned by the user input.
class CVXCmdBar final : public CWindow {
  ZV_CLASS(CVXCmdBar, CWindow)

 public:
  explicit CVXCmdBar(CVXUserInput& owner);
  // The input lets go of a bar its desktop deleted first.
  ~CVXCmdBar() override;

  // Lays the buttons out again for the input's command list and pending
  // command, and follows the desktop's size.
  void Rebuild();
  void SetHidden(bool hidden);
  // The description of the button at a desktop point; null for none (also
  // for the cancel button, see IsCancelAt).
  TVXCmdInfo* CommandAt(TWinPoint point) const;
  bool IsCancelAt(TWinPoint point) const;
  // The buttons shown, left to right (null: the cancel button).
  const std::vector<TVXCmdInfo*>& GetButtons() const { return buttons; }
  TWinRect ButtonRect(size_t index) const;

  void Paint(CDC* dc, const TWinRect& clip) override;
  void OnMouse(u32 event, const TWinPoint* point) override;

 private:
  i32 ButtonAt(TWinPoint point) const;

  CVXUserInput& input;
  std::vector<TVXCmdInfo*> buttons;
};
