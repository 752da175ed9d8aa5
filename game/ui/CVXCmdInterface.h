#pragma once

#include <string>
#include <vector>

#include "game/ui/CVXInterfaceWnd.h"

class CUIButton;
class CVXUserInput;
struct TVXCmdInfo;

// The bars' own messages: lay out anew (the selection changed, param1 0, or
// the same selection shown again, param1 1), and the command bar's own
// rebuild timer.
inline constexpr u32 UIM_BARS_UPDATE = 0x17050002;
inline constexpr u32 UIM_CMDBAR_TIMER = 0x17070000;
inline constexpr u32 CMDBAR_TIMER_PERIOD = 500;
// Control ids: the command buttons from the first one on, the template's
// cancel button.
inline constexpr u32 CMDBAR_BUTTON_FIRST = 0x6000;
inline constexpr u32 CMDBAR_BUTTON_LAST = 0x7000;
inline constexpr u32 CMDBAR_CANCEL_ID = 0x7003;
inline constexpr u32 CMDBAR_DEFAULT_BUTTONS = 16;
// Pixels between two command buttons.
inline constexpr i32 CMDBAR_BUTTON_GAP = 4;
// The state letters of a command's picture: normal, hover, pressed outside
// and inside, disabled, over three frames side by side.
inline constexpr const char* CMDBAR_FRAME_LETTERS = "ABAAC";

// The command bar: a button per command of the user input's command list
// (in its order, up to the button limit), greyed with the reason when a
// verifier refuses it, only the template's centred cancel button while a
// command waits for its target. It lays itself out anew when the input
// says so and every 500 ms, which catches the Ctrl key and the verifiers'
// answers changing; never while one of its buttons is held. A click or a
// hot key becomes a command of the local player started through the input.
class CVXCmdInterface : public CVXInterfaceWnd {
 public:
  // cmdList: the input's list of command numbers, which outlives the bar.
  CVXCmdInterface(CWindow* parent, const std::vector<i32>* cmdList, const char* templatePath);
  ~CVXCmdInterface() override;

  i32 OnMessage(TMessage* msg) override;
  void OnMouse(u32 event, const TWinPoint* point) override;
  void Open() override;
  void SetBlocked(i32 blocked) override;

  // Drops every button and allows n from now on (laid out at once).
  void SetMaxButtons(u32 n);
  void Rebuild();
  // Whether the command may be given now; reason receives the verifier's or
  // the one-time rule's text (empty: none).
  bool IsCommandAvailable(const TVXCmdInfo& info, std::string& reason) const;
  void IssueButtonCommand(u32 index);
  // The first shown button whose hot key (any case) is character issues its
  // command when available; true when a button had the key.
  bool HandleHotKey(u32 character);

  u32 GetMaxButtons() const { return static_cast<u32>(buttons.size()); }
  u32 GetButtonCount() const { return buttonCount; }
  CUIButton* GetButton(u32 index) const { return index < buttonCount ? buttons[index] : nullptr; }
  const TVXCmdInfo* GetButtonCmd(u32 index) const { return index < buttonCount ? commands[index] : nullptr; }
  CUIButton* GetCancelButton();

 private:
  void DestroyButtons();
  // The button of a command placed at the next index; null when none was made.
  CUIButton* MakeButton(TVXCmdInfo& info, bool available, const std::string& reason);
  void PlaceButtons(i32 totalWidth, i32 tallest);
  void OpenHelpTopic(const char* key);

  std::vector<CUIButton*> buttons;
  std::vector<TVXCmdInfo*> commands;
  u32 buttonCount = 0;
  const std::vector<i32>* cmdList;
};

// The user input that owns the bars (null when there is none).
CVXUserInput* BarsUserInput();
