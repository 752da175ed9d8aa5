#pragma once

#include <string>
#include <vector>

#include "zovm/ui/CUIIniDialog.h"

// The editor's own file dialogs (open, save, import maps from another game)
// and its question boxes. The dialogs only post requests (RequestLoadGame,
// RequestSaveGame); the main loop serves them through the editor session.

inline constexpr char EDITOR_OPEN_DIALOG_INI[] = "EditorIni/opendlg.ini";
inline constexpr char EDITOR_SAVE_DIALOG_INI[] = "EditorIni/savedlg.ini";
inline constexpr char EDITOR_YES_NO_BOX_INI[] = "EditorIni/yesnomsgbox.ini";
inline constexpr char EDITOR_YES_NO_CANCEL_BOX_INI[] = "EditorIni/yesnocancelmsgbox.ini";
inline constexpr char EDITOR_OK_BOX_INI[] = "editorini/OkMsgBox.ini";
// The folders of the editor's games and their packs' extension.
inline constexpr char EDITOR_ADVENTURES_FOLDER[] = "adventures/";
inline constexpr char EDITOR_SCENARIOS_FOLDER[] = "scenarios/";
inline constexpr char EDITFILE_PACK_EXTENSION[] = "bfzp";
// The prefix a game whose maps are imported is mounted under meanwhile.
inline constexpr char IMPORT_MAPS_PREFIX[] = "Temp2398/";

// Controls of the file dialogs' templates; any other command closes them.
enum TEditFileDlgId : u32 {
  EDITFILEDLG_OK = 4097,
  EDITFILEDLG_LIST = 4100,
  EDITFILEDLG_NAME = 4102,
};
// Buttons of the question boxes, and the text control they write the question into.
enum TEditorBoxId : u32 {
  EDITORBOX_YES = 4096,
  EDITORBOX_NO = 4097,
  EDITORBOX_DEFAULT = 4098,
  EDITORBOX_OK = 4098,
  EDITORBOX_TEXT = 100,
};
// The answers of AskYesNoCancel and AskSaveChanges.
enum TEditorAnswer : i32 {
  EDITOR_ANSWER_YES = 0,
  EDITOR_ANSWER_NO = 1,
  EDITOR_ANSWER_CANCEL = 2,
  EDITOR_ANSWER_GO_ON = 3,
};
// The name store's size: names past it are not listed.
inline constexpr u32 EDIT_FILE_NAME_STORE = 8192;
// The longest name read from the name field, in bytes.
inline constexpr u32 EDIT_FILE_NAME_LIMIT = 512;

enum TEditFileDlgMode : u8 {
  EDITFILE_SAVE = 0,
  EDITFILE_OPEN = 1,
  // Open, modal, handing the chosen name to ImportMapsFromGame.
  EDITFILE_IMPORT_MAPS = 2,
};

// One file dialog over a folder of packs with one extension. Non-modal ones
// live until accepted or closed (several may be open); they destroy themselves.
class CVXEditFileDlg : public CUIIniDialog {
 public:
  // folder gets a "/" appended when it lacks one; extension has no dot.
  // quitAfter (save only): the editor quits once the save is requested.
  // adventure (import only): whether the game to import from is an adventure.
  CVXEditFileDlg(CWindow* owner, const char* folder, const char* extension, TEditFileDlgMode mode,
                 bool quitAfter = false, bool adventure = false);
  ~CVXEditFileDlg() override;

  // Loads the template, fills the list, shows the dialog in front with the
  // focus in the name field. The template's error (the dialog still shows).
  [[nodiscard]] TErrorId Start(const char* iniPath);
  // Enter, OK, a double click: see the source for each mode. Returns whether
  // the dialog was accepted (it may be gone then, unless importing).
  bool Accept();

  i32 OnMessage(TMessage* msg) override;
  void OnKey(u32 event, std::uintptr_t key, std::uintptr_t code) override;

  const std::string& GetFolder() const { return folder; }
  const std::vector<std::string>& GetListedNames() const { return listed; }
  bool IsDone() const { return done; }
  // The error of the last import (import mode).
  TErrorId GetImportError() const { return importError; }

 private:
  void FillList();
  void Finish();
  std::string NameText();

  std::string folder;
  std::string extension;
  TEditFileDlgMode mode;
  bool quitAfter;
  bool adventure;
  bool done = false;
  TErrorId importError = nullptr;
  // The listed names (without the dot and extension) one after the other,
  // each with a terminator; the list's items point into it.
  std::vector<char> nameStore;
  std::vector<std::string> listed;
};

// Save under a name: "EditorIni/savedlg.ini". The dialog (owned by the desktop).
CVXEditFileDlg* ShowSaveDialog(const char* folder, const char* extension, bool quitAfter);
// Open a pack: "EditorIni/opendlg.ini".
CVXEditFileDlg* ShowOpenDialog(const char* folder, const char* extension);
// Chooses a game and imports its maps; modal: runs the application's pump
// until the dialog is done or the program ends. The import's error, null
// when nothing was chosen.
[[nodiscard]] TErrorId ShowImportMapsDialog(const char* folder, const char* extension, bool adventure);

// Copies every map folder of the game name (one path component, under
// "adventures/" or "scenarios/" by the flag) into "CurrentGame/Maps/" under
// numbers after the highest numbered map there. BADPARAMS for an empty name
// or one that is no single path component; the pack's open or mount error
// (nothing copied); the first copy error (the maps copied before it stay,
// the half-copied one is removed).
[[nodiscard]] TErrorId ImportMapsFromGame(const char* name, bool adventure);

// The yes/no/cancel box with the text translated (empty context): 0 yes,
// 1 no, 2 cancel (also when the box cannot run).
i32 AskYesNoCancel(const char* text);
// The yes/no box: true only for yes.
bool AskYesNo(const char* text);
// The OK box with the text translated.
void ShowEditorMessage(const char* text);
// Before something replaces the edited game: 3 to go on (not the editor,
// nothing modified, "no", or "yes" and the save succeeded), 2 to stay (cancel,
// or a save that failed or must first ask for a name).
i32 AskSaveChanges();

// Whether a typed name is one path component: not empty, not "." or "..",
// without "/", "\" or ':' and without control characters.
bool IsSinglePathComponent(const std::string& name);
// Remembers the path as "LastMap" of "Editor": in the menu frame's settings
// when the frame is open, else in "settings.ini" through a replacing write.
[[nodiscard]] TErrorId RememberLastMap(const std::string& path);
