#pragma once

#include <cstddef>
#include <vector>

#include "game/buildings/CVXInns.h"
#include "zovm/ui/CUIIniDialog.h"

class CWindow;

// The adventure's inn travel dialog: the inns of the adventure as a plain
// list, one row per open or closed inn (its "Click to visit this inn" or
// "is closed" text). A double click on an open inn, or its row and the
// travel button (Return), starts the trip (the adventure game travels within
// the map or asks for the map change, which closes the dialog); the close
// button and Esc close it. The list is read when the dialog opens.
class CVXUIInnTravel : public CUIIniDialog {
 public:
  CVXUIInnTravel(CWindow* owner, THandle innHandle);
  // Forgets g_InnTravelDialog when it is this dialog.
  ~CVXUIInnTravel() override;

  i32 OnMessage(TMessage* msg) override;

  // The rows from the game's environment (none without one), into the
  // list control when the layout has one.
  void Fill();
  // Travels to the inn of the row: false for a row outside the list, a
  // closed inn or a trip the game does not start. A started trip closes the
  // dialog (unless the game closed it already): the dialog must not be used
  // after a true answer.
  bool Pick(std::size_t row);

  const std::vector<TInnTravelEntry>& Entries() const { return entries; }
  // The inn the dialog was opened at.
  THandle Inn() const { return inn; }

 private:
  std::vector<TInnTravelEntry> entries;
  THandle inn;
  // The game stands still while the inns are chosen (shared pause count).
  bool paused;
};

// The open dialog, null when none.
extern CVXUIInnTravel* g_InnTravelDialog;

// The layout file, the ids of its list and of its travel and close buttons.
inline constexpr char INN_TRAVEL_FILE[] = "menuini/InnTravel.ini";
inline constexpr u32 INN_TRAVEL_LIST = 1101;
inline constexpr u32 INN_TRAVEL_GO = 1;
inline constexpr u32 INN_TRAVEL_CLOSE = 2;

// Opens the dialog at the inn over desktop, centred, unless one is open
// (that one is answered).
CVXUIInnTravel* OpenInnTravelDialog(CWindow& desktop, CVXTownHall& inn);
// Hides, closes and deletes the open dialog; nothing when none is open (the
// host's Close, which CloseInnTravelDialog reaches).
void DestroyInnTravelDialog();

// The dialog host the running program registers for g_InnTravelDialogHost:
// opens the dialog over g_Desktop (nothing without a desktop).
class CVXInnTravelDialogHost : public IVXInnTravelDialog {
 public:
  void Open(CVXTownHall& inn) override;
  void Close() override;
};
