#pragma once
// The adventure's inn travel window: the adventure's overview map with an
// icon for every inn the environment lists under "/Inns/"; hovering an inn
// tells its name and state, a click on an open one travels there (within
// the map, or by a map change to the inn's map), a click on the inn the
// window was opened at, a right click or Escape closes it. The game waits
// while it is open, counted with the other pausing dialogs.

#include <memory>
#include <string>
#include <vector>

#include "game/buildings/CVXInns.h"
#include "zovm/ui/CUIIniDialog.h"

class CBitmap;
class CWindow;

inline constexpr char INNS_DIALOG_FILE[] = "gameini/common/transportation.ini";
inline constexpr u32 INNS_STATUS = 0x1001;
inline constexpr u32 INNS_MAP_AREA = 0x1002;
// The pictures: the overview map of the game folder and the four icons.
inline constexpr char INNS_MAP_PICTURE[] = "CurrentGame//global_map.bmp";
inline constexpr char INNS_ICON_ENABLED[] = "UI/icons/inn_enabled.bmp";
inline constexpr char INNS_ICON_DISABLED[] = "UI/icons/inn_disabled.bmp";
inline constexpr char INNS_ICON_THIS[] = "UI/icons/inn_this.bmp";
inline constexpr char INNS_ICON_SELECTED[] = "UI/icons/inn_selected.bmp";
// The most of the map picture shown: a larger one is cut, a smaller one
// drawn as it is.
inline constexpr i32 INNS_MAP_WIDTH = 640;
inline constexpr i32 INNS_MAP_HEIGHT = 480;
inline constexpr char INNS_HINT[] = "Select an inn to visit or rightclick to cancel.";

class CVXUIInnsDialog : public CUIIniDialog {
 public:
  // Pauses a game and reads the template, pictures and inns for the hall
  // (its inn is the current one; null or an inn without entry: none).
  CVXUIInnsDialog(CWindow* owner, CVXTownHall* hall);
  // Focus back to the map view, the pause counted off, the capture let go.
  ~CVXUIInnsDialog() override;

  void PaintOver(CDC* dc, const TWinRect& clip) override;
  void OnKey(u32 event, std::uintptr_t key, std::uintptr_t code) override;
  void OnMouse(u32 event, const TWinPoint* point) override;

  const std::vector<TInnTravelEntry>& Inns() const { return inns; }
  // Indexes into Inns(), -1 for none.
  i32 Current() const { return current; }
  i32 Selected() const { return selected; }
  // The top-left of the map picture on the desktop.
  TWinPoint Origin() const;
  // An inn's icon rectangle on the desktop: the enabled icon's size centred
  // on it, one pixel wider and higher (both edges inclusive).
  TWinRect IconRect(const TInnTravelEntry& inn) const;
  THandle Hall() const { return hall; }

 private:
  void Hover(TWinPoint point);
  void Click();
  void DrawIcon(CDC* dc, const CBitmap* icon, const TInnTravelEntry& inn) const;

  THandle hall;
  std::unique_ptr<CBitmap> map;
  std::unique_ptr<CBitmap> enabled;
  std::unique_ptr<CBitmap> disabled;
  std::unique_ptr<CBitmap> thisInn;
  std::unique_ptr<CBitmap> selectedIcon;
  u32 iconTransparent = 0;
  u32 mapTransparent = 0;
  std::vector<TInnTravelEntry> inns;
  i32 current = -1;
  i32 selected = -1;
  bool paused = false;
};

// The open window, null when none.
extern CVXUIInnsDialog* g_InnsDialog;

// Opens the window over the desktop for the hall unless one is open (that
// one is answered); null without a desktop.
CVXUIInnsDialog* ShowInnsDialog(CVXTownHall* hall);
// Destroys the open window; nothing when none is open.
void CloseInnsDialog();

// The dialog host the running program registers for g_InnTravelDialogHost.
class CVXInnTravelDialogHost : public IVXInnTravelDialog {
 public:
  void Open(CVXTownHall& inn) override;
  void Close() override;
};
