#pragma once

#include <deque>
#include <memory>

#include "game/modes/ControlTypes.h"
#include "zovm/ui/CUIControl.h"
#include "zovm/ui/CUIIniDialog.h"

class CHashIni;
class TVXBasicGameSettings;

// Sent by the frame to itself: param1 the page to show, param2 0.
inline constexpr u32 UIM_SHOW_MENU = 0x35430000;
// Sent by the frame to itself after a page opened while a menu path is
// set: param1 the page whose control is to be pressed.
inline constexpr u32 UIM_MENU_PATH = 0x35430100;

// The user settings file the frame keeps loaded while it lives.
// The user's settings file; every page that keeps settings writes it under
// this one name.
inline constexpr char MENU_SETTINGS_INI[] = "settings.ini";
// The frame's own template (the backdrop behind every page).
inline constexpr char MENU_BACK_INI[] = "menuini/menuback.ini";

// Keeps control notifications off while a page fills its controls.
struct TQuietFill {
  bool saved = g_SuppressNotify;
  TQuietFill() { g_SuppressNotify = true; }
  ~TQuietFill() { g_SuppressNotify = saved; }
  TQuietFill(const TQuietFill&) = delete;
  TQuietFill& operator=(const TQuietFill&) = delete;
};

// The control types the game's dialogs are read with: GameControlTypes
// (game/modes/ControlTypes.h).

// A page of the front end. Every page is a child of the frame (g_MenuFrame
// must exist when a page is made) and starts from the frame's dialog state
// (layout rect, focus, Enter and Esc ids, size limits, page); its own
// template, read by LoadMenuIni when the frame shows it, overrides that.
// A page never deletes itself: it hands the next page to
// CVXUIMenuFrame::ShowMenu and the frame deletes it at the switch.
class CVXUIMenu : public CUIIniDialog {
  ZV_CLASS(CVXUIMenu, CUIDialog)

 public:
  CVXUIMenu();

  // Reads the page's template; the frame ignores the answer.
  [[nodiscard]] virtual TErrorId LoadMenuIni() = 0;

 protected:
  // Loads path ("menuini/...") as the whole page: no dialog name, no
  // constants section, GameControlTypes.
  [[nodiscard]] TErrorId LoadMenuFile(const char* path);
};

// The full-screen dialog of the front end: shows one page at a time,
// centred, and ends the front end with a game to start or with the quit.
// Keeps "Settings.ini" loaded from construction to destruction, when it is
// saved once (through the replacing write of CHashIni::Save).
class CVXUIMenuFrame : public CUIIniDialog {
  ZV_CLASS(CVXUIMenuFrame, CUIDialog)

 public:
  // resultSlot receives the settings record of EndWithResult (in the
  // program g_GameSettings); it must outlive the frame.
  explicit CVXUIMenuFrame(std::unique_ptr<TVXBasicGameSettings>* resultSlot);
  // Saves "Settings.ini", gives the focus back to the window that held it at
  // Open, then deletes every page (shown or still queued).
  ~CVXUIMenuFrame() override;

  i32 OnMessage(TMessage* msg) override;
  // The frame is never dragged or sized.
  void OnMouse(u32 event, const TWinPoint* point) override {}
  // Takes the whole desktop and remembers the focused window.
  void Open() override;

  // Shows menu (which the frame owns from now on) once the current message
  // handler has returned; pages posted before the queue is served show in
  // order. A null page is ignored (and logged).
  void ShowMenu(CVXUIMenu* menu);
  // Ends the front end with a game to start: the record goes to the result
  // slot. The last of EndWithResult and EndQuit wins.
  void EndWithResult(std::unique_ptr<TVXBasicGameSettings> record);
  // Ends the front end with the program's quit.
  void EndQuit() { endFlag = 0; }

  // -1 while the front end runs, 1 for a game, 0 for the quit.
  i32 GetEndFlag() const { return endFlag; }
  CVXUIMenu* GetCurrentMenu() const { return currentMenu; }
  // The user settings the pages read and write.
  CHashIni& GetSettings() { return *settings; }
  // Control ids to press, one on each page as it opens (the path is the
  // caller's and must outlive the frame; null: none). A button that is
  // missing, hidden or disabled ends the path (logged).
  void SetMenuPath(std::deque<u32>* path) { menuPath = path; }

 private:
  // A new page copies the frame's dialog state.
  friend class CVXUIMenu;

  std::unique_ptr<TVXBasicGameSettings>* resultSlot;
  CWindow* savedFocus{nullptr};
  CVXUIMenu* currentMenu{nullptr};  // owned as a child window
  i32 endFlag{-1};
  std::unique_ptr<CHashIni> settings;
  std::deque<u32>* menuPath{nullptr};

  void PressPathControl(CVXUIMenu* page);
};

// The frame while the front end runs; null otherwise.
extern CVXUIMenuFrame* g_MenuFrame;
// Set once the front end has loaded its frame template; never cleared
// (pages hide their in-game close button 51728 while it is set).
extern u32 g_FrontEndActive;
// Asks the front-end loop for a new frame and main menu (after a video mode
// change).
extern u32 g_FrontEndRestart;
