/*
 * Puts the editor's questions to the user and runs the file dialog that opens a pack, saves one or
 * imports maps from one. The dialog turns the typed name into a path without extension, asks about
 * unsaved changes or an existing file, and then posts a load or save request, or does the work at
 * once when quitting or importing. The edited game is reached through g_EditGame and the modified
 * flag, which decide whether a question is needed at all. Question boxes return their answer to
 * the caller, the open and save dialogs live on after the call that shows them, and the import
 * dialog pumps messages until it is done.
 */
#include "editor/EditorDialogs.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

#include "editor/CVXEditGame.h"
#include "engine/core/FileReplacement.h"
#include "game/frontend/CVXUIMainMenu.h"
#include "game/frontend/CVXUIMenu.h"
#include "game/modes/ActionShortcuts.h"
#include "game/modes/GameShell.h"
#include "game/services/GameRequests.h"
#include "game/ui/GameControlTypes.h"
#include "zovm/base/Strings.h"
#include "zovm/base/TextTranslator.h"
#include "zovm/file/CBFZP.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CZPFS.h"
#include "zovm/file/FileTree.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CUIList.h"
#include "zovm/ui/CUITextW.h"
#include "zovm/ui/CWin32App.h"
#include "zovm/ui/VirtualKeys.h"

namespace {

// Must lie under IMPORT_MAPS_PREFIX, where CImportMount registers the source pack; otherwise the
// import would find no folders.
constexpr char IMPORT_MAPS_SOURCE[] = "Temp2398/Maps/";
constexpr char CURRENT_GAME_MAPS[] = "CurrentGame/Maps/";
constexpr char GAME_PACK_MAGIC[] = "ZPFS";
constexpr char REPLACE_QUESTION[] = "Do you want to replace the existing file '%s1'?";
constexpr char SAVE_CHANGES_QUESTION[] = "Do you want to save the changes?";
constexpr char NOT_ONE_NAME[] = "Please enter a name without folders.";

// The OS application that runs the boxes' and the import dialog's pumps:
// the desktop's, else the program's.
COSApp* DialogApp() {
  if (g_Desktop && g_Desktop->GetOSApp()) return g_Desktop->GetOSApp();
  return g_GameShell->OSApp();
}

// The question boxes' keys: the actions "yes" and "no" of the shortcut table.
i32 AnswerKey(std::uintptr_t key, std::uintptr_t code) {
  // Packs both values into one parameter, the key in the upper part and the low 16 bits of the
  // code below: key 0x59 with code 0x15 gives 0x590015.
  const std::uintptr_t first = (key << 16) | (code & 0xFFFF);
  const i32 action = FindAction(UIM_KEYUP, first, 0, ActionModifiers(DialogApp()));
  if (action == ACTION_YES) return EDITORBOX_YES;
  if (action == ACTION_NO) return EDITORBOX_NO;
  // Any other key gives no answer, so the box goes on waiting.
  return -1;
}

// Gives the pressed button's id, or -1 when there is no desktop or application to show the box on.
// Callers must treat -1 as "not answered", never as a yes.
i32 RunEditorBox(const char* path, const char* text) {
  COSApp* app = DialogApp();
  if (!g_Desktop || !app) return -1;
  return UIMessageBox(app, path, text, EDITORBOX_TEXT, nullptr, g_GameControlTypes, &AnswerKey);
}

// The number a map folder's name reads as; 0 for a name that is no number.
i64 MapNumber(const char* name) {
  if (!name || !*name) return 0;
  i64 value = 0;
  for (const char* c = name; *c; ++c) {
    // One character that is no digit makes the whole name count as 0: "12a" gives 0, not 12.
    if (!std::isdigit(static_cast<unsigned char>(*c))) return 0;
    // The cap is applied after every digit, so value * 10 stays far inside 64 bits however long
    // the name is. "007" gives 7, and "99999999999" gives INT32_MAX.
    value = std::min<i64>(value * 10 + (*c - '0'), INT32_MAX);
  }
  return value;
}

// The sub-folders of folder, in the order their numbers (then names) give.
std::vector<std::string> SubFolders(const char* folder) {
  std::vector<std::string> names;
  TFindData find;
  // A non-zero result means there is nothing to list, so a missing folder reads the same as an
  // empty one.
  if (FileFindFirst(find, folder)) return names;
  do {
    if (!find.name || !(find.attributes & FILE_ATTR_DIRECTORY)) continue;
    if (std::strcmp(find.name, ".") == 0 || std::strcmp(find.name, "..") == 0) continue;
    names.emplace_back(find.name);
  } while (!FileFindNext(find));
  (void)FileFindClose(find);
  // Numeric order puts "2" before "10", which plain text order would not. Names without a number
  // count as 0 and come first, sorted among themselves: "10", "intro", "2" become "intro", "2",
  // "10".
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    const i64 na = MapNumber(a.c_str());
    const i64 nb = MapNumber(b.c_str());
    return na != nb ? na < nb : a < b;
  });
  return names;
}

// A game pack mounted read-only under IMPORT_MAPS_PREFIX for one import.
class CImportMount {
 public:
  CImportMount() = default;
  ~CImportMount() {
    // The service is deleted only if it is the one the prefix gives back. After a failed Mount the
    // pointer is still null and nothing is unregistered.
    if (service && UnregisterFileService(IMPORT_MAPS_PREFIX) == service) delete service;
  }
  CImportMount(const CImportMount&) = delete;
  CImportMount& operator=(const CImportMount&) = delete;

  // Opens the pack, checks its first four bytes, and stacks the block file and the file system on
  // it before registering the result. Each step hands its object to the next, so an early return
  // frees what was built so far. The mount lasts as long as this object does.
  TErrorId Mount(const std::string& path) {
    TErrorId openError = nullptr;
    TFilePtr file = FileOpen(path.c_str(), FILE_MODE_READ_SHARED, &openError);
    if (!file) return openError ? openError : ERR_FILENOTFOUND;
    char magic[4] = {};
    u32 done = 0;
    if (TErrorId err = file->Read(magic, sizeof magic, &done)) return err;
    if (done != sizeof magic || std::memcmp(magic, GAME_PACK_MAGIC, sizeof magic) != 0) return ERR_INVALIDFORMAT;
    auto pool = std::make_unique<CBFZP>(nullptr, true);
    if (TErrorId err = pool->Attach(TFileHold(std::move(file)))) return err;
    // The pool belongs to the file system from here on.
    auto files = std::make_unique<CZPFS>(pool.release());
    if (TErrorId err = RegisterFileService(IMPORT_MAPS_PREFIX, files.get())) return err;
    // Ownership is given up only after registration succeeded; until then the unique_ptr still
    // frees the file system on an error.
    service = files.release();
    return nullptr;
  }

 private:
  CFileService* service = nullptr;
};

// The edited game's side of the questions.
bool EditorSessionRuns() { return g_EditGame != nullptr; }
// A new game has no pack of its own yet, and a read-only pack cannot take
// the changes: both are saved under a name asked for first.
bool EditorSessionNeedsName() { return g_EditGame && (g_EditGame->IsNewGame() || g_EditGame->IsReadOnly()); }
// Without a session the scenarios folder is the answer.
const char* EditorGamesFolder() {
  return g_EditGame && g_EditGame->gameData.adventure ? EDITOR_ADVENTURES_FOLDER : EDITOR_SCENARIOS_FOLDER;
}
TErrorId EditorSessionSave(const char* pack) { return g_EditGame ? g_EditGame->Save(pack) : ERR_UNKNOWN; }

void ShowSaveError(TErrorId err) {
  ShowEditorMessage((std::string(TranslateText("Error saving game", "editor")) + " (" + err + ")").c_str());
}

}  // namespace

// --- Names and settings --------------------------------------------------------

bool IsSinglePathComponent(const std::string& name) {
  // "." and ".." are refused as whole names only; a name such as "a..b" passes.
  if (name.empty() || name == "." || name == "..") return false;
  for (const char c : name) {
    // Separators and the colon could lead out of the folder the name is appended to. The cast
    // keeps bytes above 0x7F from looking negative, so names with accented letters are accepted.
    if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20) return false;
  }
  return true;
}

// While the menu frame exists, the value goes into its settings object and the file is not written
// here. Otherwise the settings file is read, changed and replaced as a whole, so that its other
// entries survive. The path is stored as given, which for the file dialog means without extension.
TErrorId RememberLastMap(const std::string& path) {
  if (g_MenuFrame) return g_MenuFrame->GetSettings().SetString(EDITOR_SECTION, EDITOR_LAST_MAP, path.c_str());
  CHashIni ini(16, 128);
  if (TErrorId err = ini.Load(MENU_SETTINGS_INI)) {
    // A settings file that is there but cannot be read keeps what it holds.
    if (FileExists(MENU_SETTINGS_INI)) return err;
  }
  if (TErrorId err = ini.SetString(EDITOR_SECTION, EDITOR_LAST_MAP, path.c_str())) return err;
  return ReplaceWithIni(ini, MENU_SETTINGS_INI);
}

// --- Question boxes ------------------------------------------------------------

i32 AskYesNoCancel(const char* text) {
  const i32 button = RunEditorBox(EDITOR_YES_NO_CANCEL_BOX_INI, text);
  if (button == EDITORBOX_YES) return EDITOR_ANSWER_YES;
  if (button == EDITORBOX_NO) return EDITOR_ANSWER_NO;
  // Everything but a clear yes or no counts as cancel, including a box that could not be shown, so
  // unsaved work is not dropped unasked.
  return EDITOR_ANSWER_CANCEL;
}

// False also when no box can be shown; an existing file is then not replaced.
bool AskYesNo(const char* text) { return RunEditorBox(EDITOR_YES_NO_BOX_INI, text) == EDITORBOX_YES; }

void ShowEditorMessage(const char* text) {
  // Without a box the text goes to the log instead, if that is enabled.
  if (RunEditorBox(EDITOR_OK_BOX_INI, text) == -1) {
    CLog& log = GetLog();
    if (log.enabled) log.Printf("\r\n Editor: %s", text);
  }
}

// GO_ON means the caller may replace the session: nothing was modified, the user gave up the
// changes, or they were saved here. CANCEL means the caller must stop, also after a failed save.
i32 AskSaveChanges() {
  if (!EditorSessionRuns() || !IsEditorModified()) return EDITOR_ANSWER_GO_ON;
  switch (AskYesNoCancel(SAVE_CHANGES_QUESTION)) {
    case EDITOR_ANSWER_YES:
      break;
    case EDITOR_ANSWER_NO:
      return EDITOR_ANSWER_GO_ON;
    default:
      return EDITOR_ANSWER_CANCEL;
  }
  // Without a pack of its own to take the changes, the game is saved under a
  // name asked for first: what was about to replace it waits.
  if (EditorSessionNeedsName()) {
    (void)ShowSaveDialog(EditorGamesFolder(), EDITFILE_PACK_EXTENSION, false);
    // The save dialog has only been opened at this point and nothing is saved yet, so going on
    // would lose the changes.
    return EDITOR_ANSWER_CANCEL;
  }
  if (TErrorId err = EditorSessionSave(g_EditGame->GetPackName().c_str())) {
    ShowSaveError(err);
    return EDITOR_ANSWER_CANCEL;
  }
  return EDITOR_ANSWER_GO_ON;
}

// --- Importing maps ------------------------------------------------------------

TErrorId ImportMapsFromGame(const char* name, bool adventure) {
  // The name is joined to a folder path below, so it must not contain folders of its own.
  if (!name || !IsSinglePathComponent(name)) return ERR_BADPARAMS;
  const std::string pack =
      std::string(adventure ? EDITOR_ADVENTURES_FOLDER : EDITOR_SCENARIOS_FOLDER) + name + "." + EDITFILE_PACK_EXTENSION;
  // Has to live until the last copy is done, since its destructor takes the source folders away.
  CImportMount mount;
  if (TErrorId err = mount.Mount(pack)) return err;
  i64 highest = 0;
  // Imported maps are numbered after the highest existing one, so no map is overwritten and gaps
  // stay unused: with folders 1, 2 and 7, two imported maps become 8 and 9.
  for (const std::string& folder : SubFolders(CURRENT_GAME_MAPS)) highest = std::max(highest, MapNumber(folder.c_str()));
  for (const std::string& folder : SubFolders(IMPORT_MAPS_SOURCE)) {
    // MapNumber caps at INT32_MAX, so a higher folder number could no longer be told from that
    // one.
    if (highest >= INT32_MAX) return ERR_OUTOFRANGE;
    const std::string target = std::string(CURRENT_GAME_MAPS) + std::to_string(++highest);
    if (TErrorId err = CopyTree((IMPORT_MAPS_SOURCE + folder).c_str(), target.c_str(), true)) {
      // A map copied in part would be listed as a broken map.
      (void)DeleteTree(target.c_str(), true, true);
      return err;
    }
    // Set after each map rather than once at the end: if a later copy fails, the maps already
    // copied stay in the game and still have to be saved.
    SetEditorModified();
  }
  return nullptr;
}

// --- The file dialog -----------------------------------------------------------

CVXEditFileDlg::CVXEditFileDlg(CWindow* owner, const char* folderPath, const char* fileExtension,
                               TEditFileDlgMode dialogMode, bool quit, bool isAdventure)
    : CUIIniDialog(owner),
      folder(folderPath ? folderPath : ""),
      extension(fileExtension ? fileExtension : ""),
      mode(dialogMode),
      quitAfter(quit),
      adventure(isAdventure) {
  // File names are appended directly to the folder, so "packs" must become "packs/".
  if (folder.empty() || folder.back() != '/') folder += '/';
}

CVXEditFileDlg::~CVXEditFileDlg() = default;

// A load error does not stop the dialog from opening; it is only returned at the end. The list is
// filled after loading because its control comes from the template, and the window is made visible
// after that.
TErrorId CVXEditFileDlg::Start(const char* iniPath) {
  const TErrorId err = LoadFromIni(iniPath, nullptr, nullptr, g_GameControlTypes);
  Open();
  FillList();
  ModifyStyle(WS_VISIBLE, 0, 1);
  if (CDesktop* desk = GetDesktop()) {
    if (parent) parent->BringChildToFront(this, 1);
    if (CWindow* name = FindChild(EDITFILEDLG_NAME)) desk->SetFocus(name);
  }
  return err;
}

void CVXEditFileDlg::FillList() {
  listed.clear();
  std::vector<std::string> names;
  TFindData find;
  if (!FileFindFirst(find, folder.c_str())) {
    do {
      if (!find.name || (find.attributes & FILE_ATTR_DIRECTORY)) continue;
      const char* dot = std::strrchr(find.name, '.');
      if (!dot || StrICmp(dot + 1, extension.c_str()) != 0) continue;
      // Takes the characters before the last dot: "my.map.bfzp" is listed as "my.map".
      names.emplace_back(find.name, dot);
    } while (!FileFindNext(find));
    (void)FileFindClose(find);
  }
  // The same order on every file system.
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return StrICmp(a.c_str(), b.c_str()) < 0; });
  // The list shows pointers into the store: it is filled whole before the
  // first item goes in, and not changed while the dialog lives.
  nameStore.assign(EDIT_FILE_NAME_STORE, '\0');
  std::vector<u32> offsets;
  u32 stored = 0;
  for (const std::string& name : names) {
    // A name keeps the room of its extension in the store, as a file name.
    const u32 size = static_cast<u32>(name.size() + 1 + extension.size() + 1);
    // A name that doesn't fit is left out, but a shorter one after it may still go in. With the
    // extension "bfzp", "alpha" takes 5 + 1 + 4 + 1 = 11 bytes.
    if (stored + size > EDIT_FILE_NAME_STORE) continue;
    // No terminator is copied; the zero fill of the store ends each string.
    std::memcpy(nameStore.data() + stored, name.data(), name.size());
    offsets.push_back(stored);
    stored += size;
    listed.push_back(name);
  }
  auto* list = static_cast<CUISList*>(GetControl(EDITFILEDLG_LIST, CUISList::CLASS_ID));
  if (!list) return;
  for (const u32 offset : offsets) (void)list->AddItem(nameStore.data() + offset, nullptr, 0, 0, -1, 0);
  list->SetItemCount(list->GetCount(), 1);
}

// A missing field and a failed read both give an empty string, which Accept ignores without a
// message.
std::string CVXEditFileDlg::NameText() {
  auto* field = static_cast<CUITextW*>(GetControl(EDITFILEDLG_NAME, CUITextW::CLASS_ID));
  char text[EDIT_FILE_NAME_LIMIT] = {};
  if (!field || field->GetText(text, sizeof text)) return std::string();
  return text;
}

// An import dialog is owned by ShowImportMapsDialog, whose loop waits for this flag and then hides
// and deletes the window. The other modes have no such loop and close themselves.
void CVXEditFileDlg::Finish() {
  if (mode == EDITFILE_IMPORT_MAPS) {
    done = true;
    return;
  }
  ModifyStyle(0, WS_VISIBLE, 1);
  (void)Close(0);
}

// Returns true once the dialog is finished, and false when it stays open for another try: no name,
// a bad name, a cancelled question or a failed save before quitting. A failed import also finishes
// it, after its message.
bool CVXEditFileDlg::Accept() {
  const std::string text = NameText();
  if (text.empty()) return false;
  if (!IsSinglePathComponent(text)) {
    ShowEditorMessage(TranslateText(NOT_ONE_NAME, "editor"));
    return false;
  }
  if (mode == EDITFILE_IMPORT_MAPS) {
    importError = ImportMapsFromGame(text.c_str(), adventure);
    if (importError) {
      ShowEditorMessage((std::string(TranslateText("Maps not imported", "editor")) + " (" + importError + ")").c_str());
    }
    Finish();
    return true;
  }
  // Kept without extension, as the save and load functions take a pack name; only the check for an
  // existing file adds it.
  const std::string path = folder + text;
  if (mode == EDITFILE_OPEN) {
    // On cancel this dialog stays open, also when the question led to a save dialog that is now
    // waiting for a name.
    if (AskSaveChanges() == EDITOR_ANSWER_CANCEL) return false;
    RequestLoadGame(path.c_str());
  } else {
    if (FileExists((path + "." + extension).c_str())) {
      std::string question = TranslateText(REPLACE_QUESTION, nullptr);
      if (const std::size_t at = question.find("%s1"); at != std::string::npos) question.replace(at, 3, text);
      if (!AskYesNo(question.c_str())) return false;
    }
    if (quitAfter) {
      // The program ends before the main loop would serve a posted save:
      // save now, and quit only when the changes are in the pack.
      if (TErrorId err = EditorSessionSave(path.c_str())) {
        ShowSaveError(err);
        return false;
      }
    } else {
      RequestSaveGame(path.c_str());
    }
  }
  // The load or save is already under way or done by now, so a failure here is only logged.
  if (TErrorId err = RememberLastMap(path)) {
    CLog& log = GetLog();
    if (log.enabled) log.Printf("\r\n Editor: LastMap not kept: %s", err);
  }
  if (quitAfter && g_Game) g_Game->Quit();
  Finish();
  return true;
}

i32 CVXEditFileDlg::OnMessage(TMessage* msg) {
  CWindow* list = FindChild(EDITFILEDLG_LIST);
  if (list && msg->sender == WindowAddress(list)) {
    if (msg->id == UIM_LIST_SELECT) {
      auto* items = ObjectCast<CUISList>(list);
      const i32 index = items ? items->GetFirstSelected() : -1;
      auto* field = static_cast<CUITextW*>(GetControl(EDITFILEDLG_NAME, CUITextW::CLASS_ID));
      if (index >= 0 && field && items->GetItem(index)) (void)field->SetText(items->GetItem(index)->text, 1);
      return 1;
    }
    if (msg->id == UIM_LIST_DBLCLICK) {
      (void)Accept();
      return 1;
    }
  }
  // Any command except OK, the list and the name field closes the dialog, so further template
  // buttons act as cancel.
  if (msg->id == UIM_COMMAND) {
    const auto id = static_cast<u32>(msg->param1);
    if (id == EDITFILEDLG_OK) {
      (void)Accept();
      return 1;
    }
    if (id != EDITFILEDLG_LIST && id != EDITFILEDLG_NAME) {
      Finish();
      return 1;
    }
  }
  return CUIIniDialog::OnMessage(msg);
}

void CVXEditFileDlg::OnKey(u32 event, std::uintptr_t key, std::uintptr_t code) {
  // A key passed up from a child window carries an extra flag; without it, both cases compare
  // equal to UIM_KEYDOWN.
  const u32 plain = event & ~UI_PASSED_UP;
  if (key == VKEY_RETURN || key == VKEY_ESCAPE) {
    // Handled on the press; the release would press the template's buttons again.
    if (plain == UIM_KEYDOWN) {
      if (key == VKEY_RETURN) (void)Accept();
      else Finish();
    }
    return;
  }
  CUIIniDialog::OnKey(event, key, code);
}

namespace {

// Null only without a desktop. A template that fails to load is logged, and the dialog is returned
// all the same, so a non-null result doesn't prove that its controls exist.
CVXEditFileDlg* ShowFileDialog(const char* iniPath, const char* folder, const char* extension, TEditFileDlgMode mode,
                               bool quitAfter, bool adventure) {
  if (!g_Desktop) return nullptr;
  auto* dialog = MakeWindow<CVXEditFileDlg>(g_Desktop, folder, extension, mode, quitAfter, adventure);
  if (TErrorId err = dialog->Start(iniPath)) {
    CLog& log = GetLog();
    if (log.enabled) log.Printf("\r\n Editor: %s: %s", iniPath, err);
  }
  return dialog;
}

}  // namespace

CVXEditFileDlg* ShowSaveDialog(const char* folder, const char* extension, bool quitAfter) {
  // The last argument matters to imports only, so the open and save dialogs pass false.
  return ShowFileDialog(EDITOR_SAVE_DIALOG_INI, folder, extension, EDITFILE_SAVE, quitAfter, false);
}

CVXEditFileDlg* ShowOpenDialog(const char* folder, const char* extension) {
  return ShowFileDialog(EDITOR_OPEN_DIALOG_INI, folder, extension, EDITFILE_OPEN, false, false);
}

// Returns only after the dialog is finished or the application stops pumping messages, unlike the
// open and save dialogs.
TErrorId ShowImportMapsDialog(const char* folder, const char* extension, bool adventure) {
  CVXEditFileDlg* dialog = ShowFileDialog(EDITOR_OPEN_DIALOG_INI, folder, extension, EDITFILE_IMPORT_MAPS, false, adventure);
  if (!dialog) return ERR_BADPARAMS;
  std::unique_ptr<CVXEditFileDlg> owned(dialog);
  dialog->ModifyStyle(DLG_MODAL, 0, 0);
  if (g_Desktop) g_Desktop->SetModal(dialog);
  COSApp* app = DialogApp();
  while (app && !dialog->IsDone()) {
    // A false result ends the wait even though the user has not answered; otherwise the loop would
    // keep the program from ending.
    if (!app->PumpMessages()) break;
  }
  // Read before the reset below deletes the dialog.
  const TErrorId err = dialog->GetImportError();
  dialog->ModifyStyle(0, WS_VISIBLE | DLG_MODAL, 1);
  dialog->Invalidate(nullptr, 1);
  owned.reset();
  return err;
}
