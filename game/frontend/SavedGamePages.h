#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zovm/gfx/CBitmap.h"
#include "zovm/ui/CUIIniDialog.h"

class CUISList;
class CUIImgButton;

// The pages on which the player saves, loads and deletes games and replays:
// a list of the files of one kind in the profile's folder, newest first, with
// a preview picture of the selected one.

inline constexpr char SAVE_PAGE_INI[] = "menuini/SaveGame.ini";
inline constexpr char LOAD_PAGE_INI[] = "menuini/LoadGame.ini";
// The message box of file errors and its text control.
inline constexpr char FILE_ERROR_BOX_INI[] = "MenuIni/TransErr.ini";
inline constexpr u32 FILE_ERROR_BOX_TEXT = 666;
// Save kinds (the page's kind).
inline constexpr i32 SAVED_KIND_ADVENTURE = 1;
inline constexpr i32 SAVED_KIND_SCENARIO = 2;
inline constexpr i32 SAVED_KIND_REPLAY = 3;
// Where a page was opened from (0: nowhere to return to).
inline constexpr i32 PAGE_ORIGIN_NONE = 0;
inline constexpr i32 PAGE_ORIGIN_MAIN_MENU = 1;
inline constexpr i32 PAGE_ORIGIN_GAME_MENU = 2;
inline constexpr i32 PAGE_ORIGIN_END_MENU = 3;

// The game view as the screen shows it now, kept for the next save's
// preview: called before a menu or page is drawn over the game, so that the
// preview shows the game and not the menu. The save page takes (and so ends)
// what is kept; ReturnFromMenu drops it.
void KeepGameViewPicture();
void DropGameViewPicture();
bool GameViewPictureKept();

// The preview picture of a saved file: its path with ".bmp" appended.
inline constexpr i16 SAVED_PREVIEW_WIDTH = 200;
inline constexpr i16 SAVED_PREVIEW_HEIGHT = 150;

// Controls of the two templates.
enum TSavedGamePageId : u32 {
  SAVEDPAGE_ACTION = 4097,
  SAVEDPAGE_DELETE = 4098,
  SAVEDPAGE_BACK = 4099,
  SAVEDPAGE_NAME = 4100,
  SAVEDPAGE_PREVIEW_FRAME = 4103,
  SAVEDPAGE_KIND = 4106,
  SAVEDPAGE_LIST = 4117,
};
// The preview picture's own control (made over the frame).
inline constexpr u32 SAVEDPAGE_PREVIEW = 4104;
// The longest name the save page reads from its name field, in bytes.
inline constexpr u32 SAVED_NAME_BUFFER = 2048;
// Characters a saved game's name may not hold (the name field's filter).
inline constexpr char16_t SAVED_NAME_FILTER[] = u"-<>:\"/\\|?*";

// The extension of a kind's files ("adv", "snr", "dmo"; "xxx" for any other).
const char* SavedGameExtension(i32 kind);

// A file's last write time in local time (the day of the week is not kept).
struct TSavedFileTime {
  i32 year = 0;
  i32 month = 0;
  i32 day = 0;
  i32 hour = 0;
  i32 minute = 0;
  i32 second = 0;
};

// One file of a saved-game list: its name without the extension, its
// extension as found, and its time when that could be read.
struct TSavedFile {
  std::string name;
  std::string extension;
  std::optional<TSavedFileTime> time;
};

// Seconds since 1970 in local time; nothing for 0.
std::optional<TSavedFileTime> SavedFileTimeAt(i64 seconds);
// The file's last write time; nothing when the file cannot be found or its
// time is 0.
std::optional<TSavedFileTime> ReadSavedFileTime(const char* path);
// Whether a folder entry is a file of the list (see FindSavedFiles); out
// takes its name and extension (no time).
bool SavedFileMatches(const char* name, bool directory, const std::vector<const char*>& extensions, TSavedFile& out);
// Files with an unknown time first, then the newest first; equal times keep
// no particular order.
void SortSavedFiles(std::vector<TSavedFile>& files);
// The files of the folder (ending in "/") whose extension after the last '.'
// is one of extensions, compared without regard to case; folders, names
// without '.' and names holding '|' (the list splits items there) are left
// out. Sorted as SortSavedFiles.
std::vector<TSavedFile> FindSavedFiles(const std::string& folder, const std::vector<const char*>& extensions);
// "name" alone (also for a time outside the calendar), or "name|date (time)"
// with the user's short date and the time without seconds.
std::string SavedFileItemText(const TSavedFile& file);
// The name part of an item text (up to its first '|').
std::string SavedItemName(const char* itemText);
// The kind of the newest "adv" or "snr" file of the folder (unknown times
// counting as newest): adventure for an "adv" file, scenario otherwise and
// when there is none.
i32 NewestSavedGameKind(const std::string& folder);

// Writes a preview picture as a BMP file through a replacing write (a failed
// write keeps the former picture); the first error.
[[nodiscard]] TErrorId WritePreviewPicture(const char* path, CBitmap& picture);

// The player's text for a file error id (untranslated): the table's text,
// or "Error (<id>)." for an id it does not hold; empty for none.
std::string FileErrorMessage(TErrorId error);
// Shows the translated FileErrorMessage in the file error box; nothing for 0.
void FileErrorText(TErrorId error);

// The common saved-game page: a modal dialog over the desktop listing the
// files of one kind in a folder, with a preview and a delete button. While it
// is open over a running game that is not a network game, the game stays
// paused (BeginMenuPause); each page undoes only the pause it made. Its
// questions are CVXUIConfirm dialogs; closing a page opened from the game's
// menus returns to the game (ReturnFromMenu).
class CVXUISavedGamePage : public CUIIniDialog {
  ZV_CLASS(CVXUISavedGamePage, CUIIniDialog)

 public:
  // folder is used with "/" appended.
  CVXUISavedGamePage(CWindow* owner, const std::string& folder, i32 kind, i32 origin);
  ~CVXUISavedGamePage() override;

  // Pauses the game under it, loads the template and opens the page modal;
  // the template's error (the page still opens with what it made).
  [[nodiscard]] TErrorId Start(const char* templatePath);

  i32 OnMessage(TMessage* msg) override;

  virtual void FillList();
  // The selected item's preview picture into the page; its read error (no
  // picture then); 0 without a selection.
  [[nodiscard]] virtual TErrorId LoadPreview();
  // Shows the page's picture (if any) over the preview frame.
  virtual void ShowPreview();
  // Deletes the selected file's picture, then (when that is gone or was
  // missing) the file; the error id, or 0 (also with nothing selected).
  [[nodiscard]] virtual TErrorId DeleteSelected();
  [[nodiscard]] virtual TErrorId OnSelectionChanged();
  // A question's answer (0 yes) for the question with that id.
  virtual void OnAnswer(i32 answer, u32 id);

  // Asks a yes/no question, the page hidden meanwhile; its answer arrives
  // as UIM_DIALOG_CLOSING, then OnAnswer.
  void Ask(u32 id, const char* text);

  const std::string& GetFolder() const { return folder; }
  i32 GetKind() const { return kind; }
  i32 GetOrigin() const { return origin; }
  CUISList* List();
  // The selected item's name; empty without a selection.
  std::string SelectedName();
  // The picture the page shows (null: none).
  const CBitmap* GetPreviewPicture() const { return shownPicture; }
  CUIImgButton* GetPreviewControl() const { return previewControl; }

 protected:
  void EnableButton(u32 id, bool enable);
  // Drops the preview control (before the picture it shows goes).
  void DropPreviewControl();

  std::string folder;
  i32 kind = 0;
  i32 origin = 0;
  // The picture read from the selected file's preview, and the one shown
  // (that one, the save page's snapshot or none).
  std::unique_ptr<CBitmap> loadedPreview;
  const CBitmap* shownPicture = nullptr;
  CUIImgButton* previewControl = nullptr;
  // This page paused the running game.
  bool pausedGame = false;
  // The question asked and not yet answered (0: none).
  i32 question = 0;
};

// The save page: the name field, the snapshot of the game as its picture,
// and saving (the game, or with kind 3 the replay) under the typed name.
class CVXUISaveGamePage : public CVXUISavedGamePage {
  ZV_CLASS(CVXUISaveGamePage, CVXUISavedGamePage)

 public:
  CVXUISaveGamePage(CWindow* owner, const std::string& folder, i32 kind, i32 origin);
  ~CVXUISaveGamePage() override;

  // The common start with SAVE_PAGE_INI, then the list, the snapshot and
  // the name field.
  [[nodiscard]] TErrorId StartSavePage();

  i32 OnMessage(TMessage* msg) override;
  [[nodiscard]] TErrorId LoadPreview() override;
  [[nodiscard]] TErrorId OnSelectionChanged() override;
  void OnAnswer(i32 answer, u32 id) override;

  // Takes the picture of the screen, scaled to the preview's size, once;
  // it becomes the picture shown.
  virtual void MakeSnapshot();
  // Writes the game (or the replay) under the name field's name, then its
  // preview picture; the writer's error id.
  [[nodiscard]] virtual TErrorId SaveToFile();
  // The save button: asks before overwriting, then saves; a save without
  // error closes the page with origin 0.
  void RequestSave();
  bool SnapshotShown() const { return snapshotShown; }
  const CBitmap* GetSnapshot() const { return snapshot.get(); }

 private:
  void SaveNow();

  std::unique_ptr<CBitmap> snapshot;
  bool snapshotShown = false;
};

// The load page: the kind selector and loading the selected file through the
// application shell.
class CVXUILoadGamePage : public CVXUISavedGamePage {
  ZV_CLASS(CVXUILoadGamePage, CVXUISavedGamePage)

 public:
  CVXUILoadGamePage(CWindow* owner, const std::string& folder, i32 kind, i32 origin);
  ~CVXUILoadGamePage() override;

  // The common start with LOAD_PAGE_INI, the selector, the kind chosen from
  // the folder when opened from the main menu, the list.
  [[nodiscard]] TErrorId StartLoadPage();

  i32 OnMessage(TMessage* msg) override;
  [[nodiscard]] TErrorId OnSelectionChanged() override;
  // Asks the application shell to load the selected game or play the
  // selected replay; "Unknown error" without a selection.
  [[nodiscard]] virtual TErrorId LoadSelected();
  // Shows the files of another kind (1..3).
  void ChangeKind(i32 newKind);

 private:
  std::vector<std::string> kindTexts;
};

// The open pages (null: none).
extern CVXUISaveGamePage* g_SaveGamePage;
extern CVXUILoadGamePage* g_LoadGamePage;
