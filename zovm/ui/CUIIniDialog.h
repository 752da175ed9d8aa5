#pragma once

#include <functional>
#include <string>
#include <vector>

#include "zovm/ui/CUIDialog.h"
#include "zovm/ui/CUIIniReader.h"

class COSApp;

// Reserved ids of an INI dialog's direct children.
inline constexpr u32 INIDLG_SIZING_FIRST = 0x10001;  // sizing handles: code = id - 0x10000
inline constexpr u32 INIDLG_SIZING_LAST = 0x10015;
inline constexpr u32 INIDLG_CAPTION = 0x1007f;       // a CUITextW mirrored to the OS window's title
inline constexpr u32 INIDLG_CLOSE_FIRST = 0x10080;   // close buttons: result = id - 0x10080
inline constexpr u32 INIDLG_CLOSE_LAST = 0x100ff;
inline constexpr u32 INIDLG_RADIO = 0x02;            // byte 2 of a radio button's id (group, index)
inline constexpr u32 INIDLG_PAGE_BUTTON = 0x03;      // byte 2 of a page button's id (page)
// Style of a control hidden because its page is not shown.
inline constexpr u32 INIDLG_PAGE_HIDDEN = 0x8000;

// The message box's caption images beside the caption.
inline constexpr u32 MSGBOX_TITLE_LEFT = 30190;
inline constexpr u32 MSGBOX_TITLE_RIGHT = 30191;

// One control (or the dialog's own section) that could not be made: where
// in the file and why.
struct TUIIniLoadError {
  TErrorId error = nullptr;
  std::string file;
  i32 line = 0;  // 0 when the line cannot be found
  std::string section;
  std::string key;
  std::string detail;
  // "file:line: [section] key: ERROR (detail)".
  std::string Text() const;
};

// A dialog filled from an INI dialog file: the dialog's section, its
// constants ("<name> Params") and its controls ("<name> Objects", in that
// order). Reserved child ids give sizing handles, a caption, close buttons,
// radio groups and pages (a control whose id has a non-zero top byte is on
// that page; page 1 shows on Open). A control that fails is left out and
// reported with its file, line and key; the other controls are still made.
class CUIIniDialog : public CUIDialog {
 public:
  explicit CUIIniDialog(CWindow* parent);
  ~CUIIniDialog() override;

  i32 OnMessage(TMessage* msg) override;
  void OnKey(u32 event, std::uintptr_t key, std::uintptr_t code) override;
  void Open() override;
  i16 GetSizingArea(TWinPoint point, CCursor** cursorOut) override;
  u32 GetTabPage() const override { return currentPage; }

  // Loads the file at path: a null name is the file name (after the last
  // "/", at most 40 characters, cut at its first "."); a null constants
  // section is the name's first 32 characters and " Params". The INI file
  // lives only while loading. BADPARAMS for an empty path; the file's load
  // error; the error of the dialog's own section; else the last control's
  // failure. Every failure is also logged and kept (GetLoadErrors).
  [[nodiscard]] virtual TErrorId LoadFromIni(const char* path, const char* name, const char* params,
                                             const TUIControlType* table);
  // Makes the controls from the reader; subclasses add or post-process.
  [[nodiscard]] virtual TErrorId CreateControls(CUIIniReader* reader, const TUIControlType* table);

  void ShowPage(u32 page);
  u32 GetCurrentPage() const { return currentPage; }
  // The index (low byte) of the checked button of id's radio group; -1.
  i32 GetRadioSelection(u32 id);
  // Checks index (non-zero: replaces the id's low byte) of id's group.
  void SetRadioSelection(u32 id, i32 index);
  const std::vector<TUIIniLoadError>& GetLoadErrors() const { return loadErrors; }

 protected:
  // Copies the caption's text to the OS window's title (own OS window only).
  void UpdateTitle();
  // Gives check state 1 to the group member with that id, 0 to the others.
  void CheckRadio(u32 id);

  u32 currentPage{0};
  std::vector<TUIIniLoadError> loadErrors;

 private:
  static void OnControlMade(CWindow* control, CUIIniReader* reader, TErrorId error, void* context);
  std::string loadingPath;
};

// A key's answer to a message box: a result, or -1 to leave the key alone.
using TUIMessageBoxKeyFn = std::function<i32(std::uintptr_t key, std::uintptr_t code)>;

// The dialog of UIMessageBox: keeps the id of the button that ended it.
// Close buttons and closing end the box with their id instead of destroying
// it while UIMessageBox still waits for the result.
class CUIMessageBoxDlg : public CUIIniDialog {
 public:
  CUIMessageBoxDlg(CWindow* parent, TUIMessageBoxKeyFn keyCallback);

  i32 OnMessage(TMessage* msg) override;
  void OnKey(u32 event, std::uintptr_t key, std::uintptr_t code) override;
  void Open() override;
  // Takes the result (when none yet) and leaves the destroying to the box.
  i32 Close(i32 result) override;

  i32 GetResult() const { return result; }

 private:
  i32 result{-1};
  TUIMessageBoxKeyFn keyCallback;
};

// Runs a modal message box from the INI file over g_Desktop: the text goes
// into the CUITextW with textId (left out when the file has none), the
// application's pump runs (calling idle between rounds) until a button or
// the key callback gives a result or the application quits. Returns the
// result: the id of the button pressed, the key callback's answer, or -1.
i32 UIMessageBox(COSApp* app, const char* path, const char* text, u32 textId, const std::function<void()>& idle,
                 const TUIControlType* table, TUIMessageBoxKeyFn keyCallback);

// True while UIMessageBox runs (other key handlers leave keys alone then).
bool UIMessageBoxOpen();

// Places the two caption images beside the caption's drawn text (at most
// its control's half width from the centre): the left one ends 21 pixels
// left of it, the right one starts 20 right of it, both centred on the
// caption's line height; their layout references follow. False (nothing
// moves) without dialog, caption or left image; without the right image
// only the left one moves.
bool PlaceTitleImages(CUIDialog* dialog, u32 captionId, u32 leftId, u32 rightId);

// The line of section's key in the INI file at path (1-based), of the
// section header when the key is not in it; 0 when neither is found.
i32 UIIniFindLine(const char* path, const char* section, const char* key);
