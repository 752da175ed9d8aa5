#pragma once

#include <string>
#include <vector>

#include "zovm/ui/CUIIniDialog.h"

class CWindow;

// The choose dialog: a title and a list whose rows are the lines of a text.
// A double click on a row, or its row and the choose button (Return), sets
// the result to that line; the close button and Esc set it to the empty
// text. The dialog stays open with its result until its owner closes it.
class CVXChooseDialog : public CUIIniDialog {
 public:
  CVXChooseDialog(CWindow* owner, u32 dialogId);
  ~CVXChooseDialog() override;

  i32 OnMessage(TMessage* msg) override;

  // The title and the rows ("\r\n" or "\n" between lines); into the
  // layout's controls when it has them.
  void Fill(const std::string& title, const std::string& text);

  bool IsDecided() const { return decided; }
  const std::string& Result() const { return result; }
  const std::vector<std::string>& Lines() const { return lines; }
  u32 Id() const { return id; }

 private:
  void Decide(std::string text);

  u32 id;
  std::vector<std::string> lines;
  std::string result;
  bool decided = false;
};

// The layout file and the ids of its caption, list and buttons.
inline constexpr char CHOOSE_DIALOG_FILE[] = "Commonini/ChooseDlg.ini";
inline constexpr u32 CHOOSE_DIALOG_CAPTION = 0x1007f;
inline constexpr u32 CHOOSE_DIALOG_LIST = 1101;
inline constexpr u32 CHOOSE_DIALOG_CHOOSE = 1;
inline constexpr u32 CHOOSE_DIALOG_CLOSE = 2;

// Opens a choose dialog over parent, centred; its id (never 0), by which
// its owner asks for the result and closes it. Script threads that wait for
// a choice keep the id, never the dialog: a thread that dies (or a save
// that outlives the dialog) leaves at most an id that names nothing.
u32 ShowChooseDialog(CWindow& parent, const std::string& title, const std::string& text);
// The dialog of an id, null when it was closed (or never opened).
CVXChooseDialog* FindChooseDialog(u32 id);
// Whether the dialog of the id has its result (the chosen line, or the empty
// text for a button), into result. False while it waits, and for an id
// that names no dialog.
bool ChooseDialogResult(u32 id, std::string& result);
// Hides, closes and deletes the dialog of the id; nothing for an id that
// names none.
void CloseChooseDialog(u32 id);
// Closes every open choose dialog (a game that ends).
void CloseAllChooseDialogs();
