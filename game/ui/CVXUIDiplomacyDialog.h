#pragma once
// The diplomacy dialog: for each other player of the game what the local
// player grants it and what it grants the local player, and the local
// player's allied flag. Confirmed changes travel as diplomacy commands
// through the pump, so every machine applies them in the same tick; the
// other side's grants follow each executed command.

#include <vector>

#include "game/modes/GameCommandServices.h"
#include "game/ui/CVXUIEmptySelectionMenu.h"
#include "zovm/ui/CUIIniDialog.h"

inline constexpr char DIPLOMACY_DIALOG_FILE[] = "menuini/Diplomacy.ini";
inline constexpr u32 DIPLOMACY_CAPTION = 0x1007f;
inline constexpr u32 DIPLOMACY_TITLE_LEFT = 30190;
inline constexpr u32 DIPLOMACY_TITLE_RIGHT = 30191;
inline constexpr u32 DIPLOMACY_CONFIRM = 0x1000;
inline constexpr u32 DIPLOMACY_CANCEL = 0x1001;
inline constexpr u32 DIPLOMACY_ALLIED = 0x100A;
// The bottom controls that move with the rows' height, and the two frames
// whose bottom follows it.
inline constexpr u32 DIPLOMACY_BOTTOM_FIRST = 0x1000;
inline constexpr u32 DIPLOMACY_BOTTOM_LAST = 0x100B;
inline constexpr u32 DIPLOMACY_FRAME_A = 0x1100;
inline constexpr u32 DIPLOMACY_FRAME_B = 0x1101;
// Rows 1 to 7, each 40 pixels high; row r's controls are 16r to 16r + 10:
// colour, name, the four own grants, the four grants of the row's player
// (always disabled), one more control.
inline constexpr i32 DIPLOMACY_ROWS = 7;
inline constexpr i32 DIPLOMACY_ROW_HEIGHT = 40;
inline constexpr u32 DIPLOMACY_ROW_CONTROLS = 11;
inline constexpr u32 DiplomacyRowId(i32 row, u32 offset) { return 16u * static_cast<u32>(row) + offset; }
inline constexpr u32 DIPLOMACY_COLOUR = 0;
inline constexpr u32 DIPLOMACY_NAME = 1;
inline constexpr u32 DIPLOMACY_OWN_GRANTS = 2;
inline constexpr u32 DIPLOMACY_THEIR_GRANTS = 6;
// The relation bits of the grant buttons in their order, and all of them.
inline constexpr u32 DIPLOMACY_GRANT_BITS[4] = {0x01, 0x10, 0x04, 0x20};
inline constexpr u32 DIPLOMACY_GRANTS = 0x35;

class CVXUIDiplomacyDialog : public CUIIniDialog {
 public:
  explicit CVXUIDiplomacyDialog(CWindow* owner);
  // Forgets the open dialog when it is this one.
  ~CVXUIDiplomacyDialog() override;

  i32 OnMessage(TMessage* msg) override;

  // Lists the other players in use (at most seven), hides and shrinks away
  // the rows left, fills the rows and centres the dialog.
  void Prepare();
  // The other side's grants of every row from the records.
  void Refresh();
  // Posts a command for each relation whose grants changed and one for the
  // allied flag when it changed.
  void Confirm();

  const std::vector<i32>& Listed() const { return listed; }

 private:
  std::vector<i32> listed;
};

// The open dialog, null when none.
extern CVXUIDiplomacyDialog* g_DiplomacyDialog;

// Opens the dialog unless it is open or the game is an adventure; with no
// other player in use nothing stays open. The diplomacy key and the empty
// bar's button call it.
CVXUIDiplomacyDialog* ShowDiplomacyDialog();
inline CVXUIDiplomacyDialog* OpenDiplomacyDialog() { return ShowDiplomacyDialog(); }
// The open dialog shows the other side's grants anew; nothing when closed.
void RefreshDiplomacyDialog();
void CloseDiplomacyDialog();
// The relation word a confirmed change posts: the grant bits from the
// buttons, every other bit of the old word kept.
u32 DiplomacyNewRelation(u32 old, u32 grants);

// The interface's answers to the commands' effects (the dialog refreshed
// after a diplomacy command) and to the empty bar's diplomacy and chat
// buttons; the program registers both.
class CVXInGameDialogs : public IVXCmdEffectParts, public IVXEmptyBarDialogs {
 public:
  void RefreshDiplomacyDialog() override;
  void OpenDiplomacy() override;
  void OpenChat(bool ctrlHeld) override;
  bool ChatOpen() override;
};
CVXInGameDialogs& InGameDialogs();
