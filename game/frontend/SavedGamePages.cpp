/*
 * Finds, lists, previews, saves, loads and deletes the game and replay files of one folder. A
 * folder search yields records of name, extension and time; they become item texts "name|date
 * (time)", and the name cut back out of an item rebuilds the path to act on. Two pages share a
 * base that holds the list, the preview and the yes/no questions, and each needs its start routine
 * called after construction. Selecting an item loads the picture stored beside the file. A
 * question hides the page, and its answer arrives later as a closing message.
 */
#include "game/frontend/SavedGamePages.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <tuple>

#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXLanguage.h"
#include "engine/core/FileReplacement.h"
#include "engine/render/CVXMapWnd.h"
#include "engine/render/ImageScale.h"
#include "game/frontend/CVXUIGameMenu.h"
#include "game/frontend/CVXUIMainMenu.h"
#include "game/frontend/CVXUIMenu.h"
#include "game/frontend/MenuPageOpeners.h"
#include "game/modes/CVXBasicGame.h"
#include "game/modes/CVXPauseMenu.h"
#include "game/modes/ControlTypes.h"
#include "game/modes/GameShell.h"
#include "game/modes/PlayerProfile.h"
#include "game/modes/SavedGames.h"
#include "game/modes/TVXGameSettings.h"
#include "game/services/GameRequests.h"
#include "zovm/base/Strings.h"
#include "zovm/base/UnattendedRun.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CWinFileService.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CDC.h"
#include "zovm/gfx/CImage.h"
#include "zovm/gfx/WrappedText.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/COSWindow.h"
#include "zovm/ui/CUIComboBox.h"
#include "zovm/ui/CUIImgButton.h"
#include "zovm/ui/CUIIniTypes.h"
#include "zovm/ui/CUIList.h"
#include "zovm/ui/CUITextW.h"
#include "zovm/ui/CWin32App.h"
#include "zovm/ui/VirtualKeys.h"

// Set by the opener and cleared by the destructor of the page it points to, so it must be tested
// before use.
CVXUISaveGamePage* g_SaveGamePage = nullptr;
CVXUILoadGamePage* g_LoadGamePage = nullptr;

namespace {

// When the list returns this value as an item's background, DrawSavedItem leaves out the fill and
// what lies behind the item stays visible.
constexpr u32 NO_ITEM_PIXEL = 0xFFFFFFFF;

// Without a translation table the key itself is returned, so the kind selector still gets its
// words.
const char* SavedText(const char* key) {
  return g_GameTranslationTable ? g_GameTranslationTable->Translate(key, nullptr) : key;
}

struct TFileErrorEntry {
  TErrorId id;
  const char* text;
};

// FileErrorMessage searches from the top and takes the first match, so a second entry for the same
// id would have no effect.
const TFileErrorEntry FILE_ERROR_TEXTS[] = {
    {ERR_NOTENOUGHMEM, "Not enough memory to complete the operation."},
    {ERR_READFAIL, "Generic read failure."},
    {ERR_WRITEFAIL, "Generic write failure."},
    {ERR_EOF, "Operation passed the end of file."},
    {ERR_BADOPENMODE, "Bad open mode."},
    {ERR_TRUNCFAIL, "Cannot truncate file."},
    {ERR_TOOMANYOPENFILES, "Too many open files."},
    {ERR_BADVOLUME, "Bad volume."},
    {ERR_UNKNOWNPID, "Unknown PID."},
    {ERR_SHARING, "File sharing error."},
    {ERR_FLUSHFAIL, "Cannot flush file."},
    {ERR_NOMOREFILES, "No more files."},
    {ERR_NOTREADY, "Not ready."},
    {ERR_SEEKFAIL, "Seek fail. This may be caused by a corrupt savegame file."},
    {ERR_FILENOTFOUND, "The specified file cannot be found. Check the spelling."},
    {ERR_BADFILEFORMAT, "Bad file format. This may be caused by a corrupt savegame file."},
    {ERR_OPENFAIL, "Cannot open file. This may be caused by a corrupt savegame file."},
    {ERR_PATHNOTFOUND, "The specified path cannot be found. Check the spelling."},
    {ERR_ACCESSDENIED, "Access to this file was denied."},
    {ERR_FILEEXIST, "A file with the same name already exists and cannot be overwritten."},
    {ERR_VOLUMENOTFOUND, "The specified disk volume cannot be found."},
    {ERR_WRITEPROTECTED, "The file is write protected and cannot be overwritten."},
    {ERR_DISKFULL, "The specified disk is full. Free more space and try again."},
    {ERR_ALREADYEXISTS, "A file with the specified name already exists."},
    {ERR_BADPARAMS, "The specified file name and/or path is invalid."},
};

// Converts only the first length bytes, which lets a caller cut the name out of "name|date". They
// are copied into a string first because the decoder reads up to a terminator. The n + 1 counts
// the terminator that std::u16string keeps behind its last unit. Null text, a length of 0 or less
// and a failed conversion all give an empty string.
std::u16string Utf16Text(const char* text, i32 length) {
  if (!text || length <= 0) return std::u16string();
  const std::string part(text, static_cast<size_t>(length));
  const u32 n = Utf8DecodedLength(part.c_str());
  std::u16string out(n, u'\0');
  if (n > 0 && !Utf8ToUtf16(out.data(), n + 1, part.c_str(), static_cast<i32>(part.size()))) out.clear();
  return out;
}

// The item painter: "name|date (time)" as the date right-aligned and the name
// left-aligned beside it, 5 pixels apart.
void DrawSavedItem(CUISList* list, i32 index, CDC* dc, const TWinRect& r) {
  const TListItem* item = list->GetItem(index);
  if (!item || !item->text) return;
  const i32 state = list->StateOf(index);
  const u32 back = list->GetBkPixel(state);
  if (back != NO_ITEM_PIXEL) dc->FillRect(r, back);
  CGlyphFont* font = list->GetFont();
  if (!font) return;
  const u32 ink = list->GetFontPixel(state);
  const char* text = item->text;
  // The first '|' is the separator, as names holding one are kept out of the list. An item without
  // it has no known time, and its name gets the whole width.
  const char* bar = std::strchr(text, '|');
  TWinRect nameRect = r;
  if (bar) {
    const std::u16string when = Utf16Text(bar + 1, static_cast<i32>(std::strlen(bar + 1)));
    // The first pass has no dc and only measures, leaving the date's width in size[0]; the second
    // draws it at the right edge. With r from 10 to 300 and a date 90 wide, the name's rectangle
    // ends at 300 - 90 - 5 = 205. A date wider than the item would put that end left of r.left, so
    // it is held there.
    i16 size[2] = {0, 0};
    DrawWrappedText(r, size, font, when.c_str(), static_cast<i32>(when.size()), nullptr, ink, NO_ITEM_PIXEL, WRAP_NONE);
    DrawWrappedText(r, nullptr, font, when.c_str(), static_cast<i32>(when.size()), dc, ink, NO_ITEM_PIXEL, WRAP_RIGHT);
    nameRect.right = static_cast<i16>(std::max<i32>(r.left, r.right - size[0] - 5));
  }
  const std::u16string name = Utf16Text(text, static_cast<i32>(bar ? bar - text : std::strlen(text)));
  DrawWrappedText(nameRect, nullptr, font, name.c_str(), static_cast<i32>(name.size()), dc, ink, NO_ITEM_PIXEL,
                  WRAP_NONE);
}

void MeasureSavedItem(CUISList* list, i32, TListItemSize* size) {
  *size = TListItemSize{list->GetItemWidth(), list->GetItemHeight()};
}

// Puts the largest unit first so that comparing tuples compares times: 2024-01-02 is later than
// 2023-12-31 because the year decides before month and day are looked at.
std::tuple<i32, i32, i32, i32, i32, i32> TimeKey(const TSavedFileTime& t) {
  return {t.year, t.month, t.day, t.hour, t.minute, t.second};
}

// The screen's picture: the OS window's surface as a 5-5-5 bitmap.
std::unique_ptr<CBitmap> ScreenPicture() {
  // A missing desktop, window or surface, or an empty surface, gives null. Callers have to allow
  // for that: MakeSnapshot falls back to a blank picture.
  COSWindow* window = g_Desktop ? g_Desktop->GetOSWindow() : nullptr;
  CBitmap* surface = window ? window->GetSurface() : nullptr;
  if (!surface || surface->GetWidth() <= 0 || surface->GetHeight() <= 0) return nullptr;
  auto picture = std::make_unique<CBitmap>();
  if (picture->Create(surface->GetWidth(), surface->GetHeight(), PIXEL_555, nullptr, ROW_BOTTOM_UP, 0)) return nullptr;
  CMemoryDC dc(picture.get());
  // Rectangles and drawing sizes are 16-bit here, so a larger surface is cut to 32000, below the
  // limit of 32767.
  const i16 width = static_cast<i16>(std::min<i32>(surface->GetWidth(), 32000));
  const i16 height = static_cast<i16>(std::min<i32>(surface->GetHeight(), 32000));
  dc.DrawBitmap(surface, 0, 0, width, height, 0, 0, TRANSPARENT_NONE, nullptr);
  return picture;
}

// The game view before a menu was drawn over it (see KeepGameViewPicture).
std::unique_ptr<CBitmap> g_KeptGameView;

// A black picture of the preview's size, for a screen that cannot be read.
std::unique_ptr<CBitmap> BlankPreview() {
  auto picture = std::make_unique<CBitmap>();
  if (picture->Create(SAVED_PREVIEW_WIDTH, SAVED_PREVIEW_HEIGHT, PIXEL_555, nullptr, ROW_BOTTOM_UP, 0)) return nullptr;
  // Each pixel is written, so the black does not rest on what Create leaves in the bitmap.
  for (i32 y = 0; y < SAVED_PREVIEW_HEIGHT; ++y) {
    for (i32 x = 0; x < SAVED_PREVIEW_WIDTH; ++x) picture->SetPixel(x, y, 0);
  }
  return picture;
}

}  // namespace

// Replaces whatever was kept before, even by null when the screen cannot be read;
// GameViewPictureKept then answers false. Call it while the game view is still uncovered, since it
// copies the surface as it stands.
void KeepGameViewPicture() { g_KeptGameView = ScreenPicture(); }

void DropGameViewPicture() { g_KeptGameView.reset(); }

bool GameViewPictureKept() { return g_KeptGameView != nullptr; }

TErrorId WritePreviewPicture(const char* path, CBitmap& picture) {
  // The picture is the player's: a cut write never takes its name.
  CFileReplacement replacement;
  TErrorId err = nullptr;
  TFilePtr file = replacement.Begin(path, FILE_MODE_CREATE_ALWAYS, &err);
  // Begin can fail without setting err; ERR_OPENFAIL then keeps the caller from taking a null
  // result for success.
  if (!file) return err ? err : ERR_OPENFAIL;
  // Returning here skips Commit, the step that puts the new file under path, so the former picture
  // stays.
  if (TErrorId written = WriteBmp(file.get(), &picture)) return written;
  return replacement.Commit(std::move(file));
}

// ---- Files and texts ----

const char* SavedGameExtension(i32 kind) {
  // The result serves both as the search filter of FillList and as the ending of each path the
  // pages build, so the two must go on using the same text.
  switch (kind) {
    case SAVED_KIND_ADVENTURE:
      return "adv";
    case SAVED_KIND_SCENARIO:
      return "snr";
    case SAVED_KIND_REPLAY:
      return "dmo";
    default:
      return "xxx";
  }
}

std::optional<TSavedFileTime> SavedFileTimeAt(i64 seconds) {
  if (seconds == 0) return std::nullopt;
  const std::time_t when = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (!localtime_r(&when, &local)) return std::nullopt;
  // std::tm counts years from 1900 and months from 0: tm_year 124 with tm_mon 0 becomes year 2024,
  // month 1.
  return TSavedFileTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                        local.tm_hour,        local.tm_min,      local.tm_sec};
}

std::optional<TSavedFileTime> ReadSavedFileTime(const char* path) {
  TSystemTime local;
  // A non-zero result is an error and means no time. The fields of TSystemTime are taken over
  // unshifted, unlike those of std::tm above.
  if (FileGetModifiedTime(path, &local)) return std::nullopt;
  return TSavedFileTime{local.year, local.month, local.day, local.hour, local.minute, local.second};
}

namespace {

// The extension of a listed name (after its last '.'); null for a name
// without '.' or holding '|' (the list splits its items there).
const char* SavedNameExtension(const char* name) {
  // The last '.' counts, so "camp.old.adv" has the extension "adv" and keeps "camp.old" as its
  // name.
  const char* dot = std::strrchr(name, '.');
  if (!dot || std::strchr(name, '|')) return nullptr;
  return dot + 1;
}

bool SavedExtensionWanted(const char* extension, const std::vector<const char*>& extensions) {
  return std::any_of(extensions.begin(), extensions.end(),
                     [&](const char* e) { return StrICmp(extension, e) == 0; });
}

// The disk search's name filter: names of the list only, before any entry
// is examined.
bool SavedNameWanted(const char* name, const void* context) {
  // The context has to be the vector of extensions that FindSavedFiles puts in wantedContext; the
  // cast does not check it.
  const char* extension = SavedNameExtension(name);
  return extension && SavedExtensionWanted(extension, *static_cast<const std::vector<const char*>*>(context));
}

}  // namespace

bool SavedFileMatches(const char* name, bool directory, const std::vector<const char*>& extensions, TSavedFile& out) {
  if (!name || directory) return false;
  const char* extension = SavedNameExtension(name);
  if (!extension || !SavedExtensionWanted(extension, extensions)) return false;
  // The extension starts one past the dot, so extension - 1 - name is the length before the dot:
  // for "camp.adv" it starts at 5, which leaves 4 characters.
  out.name.assign(name, static_cast<size_t>(extension - 1 - name));
  out.extension.assign(extension);
  // A record used before may still hold the time of another file.
  out.time.reset();
  return true;
}

void SortSavedFiles(std::vector<TSavedFile>& files) {
  std::stable_sort(files.begin(), files.end(), [](const TSavedFile& a, const TSavedFile& b) {
    // An unknown time goes before a known one, while two unknown times count as equal. Answering
    // true for both orders of such a pair would break the strict ordering that std::stable_sort
    // requires.
    if (!a.time || !b.time) return !a.time && b.time;
    return TimeKey(*a.time) > TimeKey(*b.time);
  });
}

std::vector<TSavedFile> FindSavedFiles(const std::string& folder, const std::vector<const char*>& extensions) {
  std::vector<TSavedFile> files;
  TFindData find;
  // The disk leaves other names out unexamined; services that list every
  // name are filtered below.
  find.wanted = SavedNameWanted;
  // Only the address is stored, so extensions must live until the search is closed; as the
  // caller's argument it does.
  find.wantedContext = &extensions;
  // A failed search gives an empty list and no error, so callers cannot tell a missing folder from
  // one without saved files.
  if (FileFindFirst(find, folder.c_str())) return files;
  std::string path;
  do {
    TSavedFile file;
    // In a do-while loop, continue jumps to the condition, so FileFindNext still runs and the
    // search moves on past a rejected entry.
    if (!SavedFileMatches(find.name, (find.attributes & FILE_ATTR_DIRECTORY) != 0, extensions, file)) continue;
    // The search's own time when it has one; a link or another service's
    // entry is looked at by its path.
    if (find.writeTime != 0) {
      file.time = SavedFileTimeAt(find.writeTime);
    } else {
      path.assign(folder).append(find.name);
      file.time = ReadSavedFileTime(path.c_str());
    }
    files.push_back(std::move(file));
  } while (!FileFindNext(find));
  (void)FileFindClose(find);
  SortSavedFiles(files);
  return files;
}

std::string SavedFileItemText(const TSavedFile& file) {
  if (!file.time) return file.name;
  const TSavedFileTime& t = *file.time;
  // A time no calendar holds is shown as unknown (the locale's formats may
  // index names by month).
  if (t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31 || t.hour < 0 || t.hour > 23 || t.minute < 0 ||
      t.minute > 59 || t.second < 0 || t.second > 60) {
    return file.name;
  }
  // Undoes the shifts made when the time was read: 2024 becomes 124 and month 1 becomes 0, as
  // strftime expects. In the "C" locale the 5th of March 2024 at 14:07 gives "camp|03/05/24
  // (14:07)" for the name "camp".
  std::tm local{};
  local.tm_year = file.time->year - 1900;
  local.tm_mon = file.time->month - 1;
  local.tm_mday = file.time->day;
  local.tm_hour = file.time->hour;
  local.tm_min = file.time->minute;
  local.tm_sec = file.time->second;
  // The saved time does not tell whether daylight saving applied; a negative value marks that as
  // unknown.
  local.tm_isdst = -1;
  char date[128] = {};
  char time[128] = {};
  // The user's short date and the time of day without seconds.
  (void)std::strftime(date, sizeof date, "%x", &local);
  (void)std::strftime(time, sizeof time, "%H:%M", &local);
  return file.name + "|" + date + " (" + time + ")";
}

// Reverses SavedFileItemText for the name. A text without '|' is a name alone and comes back
// whole, and null gives an empty string.
std::string SavedItemName(const char* itemText) {
  if (!itemText) return std::string();
  const char* bar = std::strchr(itemText, '|');
  return bar ? std::string(itemText, static_cast<size_t>(bar - itemText)) : std::string(itemText);
}

i32 NewestSavedGameKind(const std::string& folder) {
  const std::vector<TSavedFile> files = FindSavedFiles(folder, {"adv", "snr"});
  // The list is sorted, so its front decides. The extension is kept as found on the disk, hence
  // the comparison without regard to case.
  if (!files.empty() && StrICmp(files.front().extension.c_str(), "adv") == 0) return SAVED_KIND_ADVENTURE;
  return SAVED_KIND_SCENARIO;
}

std::string FileErrorMessage(TErrorId error) {
  if (!error) return std::string();
  for (const TFileErrorEntry& entry : FILE_ERROR_TEXTS) {
    if (entry.id == error) return entry.text;
  }
  return std::string("Error (") + error + ").";
}

// Callers hand in their result unchecked, as null returns at once and shows nothing. When
// FailUnattendedRun takes the message no box opens, and without a desktop there is none either. In
// the box, Escape and Return answer 1 and other keys -1.
void FileErrorText(TErrorId error) {
  if (!error) return;
  const std::string text = FileErrorMessage(error);
  if (FailUnattendedRun(text.c_str())) return;
  CWin32App* app = g_GameShell->OSApp();
  if (!g_Desktop) return;
  (void)UIMessageBox(app, FILE_ERROR_BOX_INI, text.c_str(), FILE_ERROR_BOX_TEXT, nullptr, GameControlTypes,
                     [](std::uintptr_t key, std::uintptr_t) { return key == VKEY_ESCAPE || key == VKEY_RETURN ? 1 : -1; });
}

// ---- The common page ----

CVXUISavedGamePage::CVXUISavedGamePage(CWindow* owner, const std::string& pageFolder, i32 pageKind, i32 pageOrigin)
    : CUIIniDialog(owner), folder(pageFolder + "/"), kind(pageKind), origin(pageOrigin) {}

CVXUISavedGamePage::~CVXUISavedGamePage() {
  // The control shows a bitmap it does not own, so it has to go before loadedPreview is released.
  DropPreviewControl();
  shownPicture = nullptr;
  loadedPreview.reset();
  // The page is about to vanish, so an answer to a question still open must not be sent to it any
  // more.
  ForgetQuestionsTo(this);
  if (pausedGame) EndMenuPause();
  if (origin == PAGE_ORIGIN_GAME_MENU || origin == PAGE_ORIGIN_END_MENU) {
    ReturnFromMenu();
  } else if (g_Desktop && g_MapWnd && !g_GameMenu) {
    // Reached for pages opened from the main menu or with no origin, including a save page that
    // has just saved. The map gets the focus only while no game menu is open, since that menu
    // would need it.
    g_Desktop->SetFocus(g_MapWnd);
  }
}

// Must run before the list is filled. The template's error is kept and returned only at the end,
// so a page that loaded in part still opens and can be closed by the player.
TErrorId CVXUISavedGamePage::Start(const char* templatePath) {
  pausedGame = BeginMenuPause();
  const TErrorId err = LoadFromIni(templatePath, nullptr, nullptr, GameControlTypes);
  (void)PlaceTitleImages(this, INIDLG_CAPTION, MSGBOX_TITLE_LEFT, MSGBOX_TITLE_RIGHT);
  if (CUISList* list = List()) {
    // The painter understands the "name|date" texts. The free function releases them, so it must
    // be set before FillList adds its allocated copies.
    list->SetCallbacks(&DrawSavedItem, &MeasureSavedItem);
    list->SetFreeItem(&UIListFreeItemText);
  }
  ModifyStyle(DLG_MODAL | WS_VISIBLE, 0, 1);
  CUIIniDialog::Open();
  return err;
}

// Asking GetControl for the class CUISList is what justifies the static cast. The template may
// lack the control, so callers test for null.
CUISList* CVXUISavedGamePage::List() {
  return static_cast<CUISList*>(GetControl(SAVEDPAGE_LIST, CUISList::CLASS_ID));
}

// An empty result does not prove that nothing is selected: a file called ".adv" is listed with an
// empty name. Code that must know asks the list for its selected index.
std::string CVXUISavedGamePage::SelectedName() {
  CUISList* list = List();
  const TListItem* item = list ? list->GetItem(list->GetFirstSelected()) : nullptr;
  return item ? SavedItemName(item->text) : std::string();
}

void CVXUISavedGamePage::EnableButton(u32 id, bool enable) {
  // ModifyStyle takes the bits to add first and those to remove second, so enabling removes
  // UIS_DISABLED and disabling adds it.
  if (CWindow* control = FindChild(id)) control->ModifyStyle(enable ? 0 : UIS_DISABLED, enable ? UIS_DISABLED : 0, 1);
}

// Rebuilds the list from the disk for the current folder and kind. It does not choose a selection;
// callers select an item and refresh the preview afterwards.
void CVXUISavedGamePage::FillList() {
  CUISList* list = List();
  if (!list) return;
  const TQuietFill quiet;
  (void)list->RemoveItems(0, list->GetCount(), 1);
  for (const TSavedFile& file : FindSavedFiles(folder, {SavedGameExtension(kind)})) {
    // The list takes over this copy and frees it through UIListFreeItemText. If it cannot be
    // added, the list never owned it, so it is freed here through a temporary item. Either failure
    // ends the filling and keeps the items added so far.
    char* text = StrDup(SavedFileItemText(file).c_str());
    if (!text) break;
    if (list->AddItem(text, nullptr, 0, 0, list->GetCount(), 1)) {
      TListItem dropped{text};
      UIListFreeItemText(list, &dropped);
      break;
    }
  }
}

TErrorId CVXUISavedGamePage::LoadPreview() {
  const std::string name = SelectedName();
  // The order matters: first the control that shows the picture, then the pointer to it, then the
  // bitmap itself.
  DropPreviewControl();
  shownPicture = nullptr;
  loadedPreview.reset();
  // The index is asked for too, because a selected item may have an empty name.
  if (name.empty() && (!List() || List()->GetFirstSelected() < 0)) return nullptr;
  // The picture's ending follows the full file name, giving "camp.adv.bmp", so an adventure and a
  // scenario of the same name keep separate pictures.
  const std::string path = folder + name + "." + SavedGameExtension(kind) + ".bmp";
  TErrorId err = nullptr;
  std::unique_ptr<CBitmap> picture = LoadBmp(path.c_str(), &err);
  if (!picture) return err ? err : ERR_READFAIL;
  loadedPreview = std::move(picture);
  shownPicture = loadedPreview.get();
  return nullptr;
}

void CVXUISavedGamePage::DropPreviewControl() {
  if (!previewControl) return;
  TWinRect r;
  // The rectangle is read before the control is deleted, as it is needed afterwards to repaint
  // what lay beneath.
  previewControl->GetRect(&r);
  delete previewControl;
  previewControl = nullptr;
  Invalidate(&r, 1);
}

void CVXUISavedGamePage::ShowPreview() {
  DropPreviewControl();
  if (!shownPicture) return;
  CWindow* frameControl = FindChild(SAVEDPAGE_PREVIEW_FRAME);
  if (!frameControl) return;
  TWinRect f;
  frameControl->GetRect(&f);
  // Edges are inclusive, so 2 to 201 across and 2 to 151 down make 200 by 150 pixels, the size of
  // a preview. A frame at 100, 50 gives a picture from 102, 52 to 301, 201.
  const TWinRect r{static_cast<i16>(f.left + 2), static_cast<i16>(f.top + 2), static_cast<i16>(f.left + 201),
                   static_cast<i16>(f.top + 151)};
  auto image = std::make_unique<CBitmapImage>();
  // The page keeps the picture; the button only shows it.
  if (image->SetBitmap(const_cast<CBitmap*>(shownPicture), 1, 1, 0)) return;
  auto* button = MakeWindow<CUIImgButton>(this, &r, WS_VISIBLE, SAVEDPAGE_PREVIEW, 0u);
  if (button->SetImage(std::move(image), "AAAAA")) {
    delete button;
    return;
  }
  // Stored only once the image is in place, so previewControl is either null or a finished
  // control.
  previewControl = button;
  CUIIniDialog::Open();
  Invalidate(&r, 1);
}

TErrorId CVXUISavedGamePage::DeleteSelected() {
  CUISList* list = List();
  const i32 index = list ? list->GetFirstSelected() : -1;
  if (index < 0) return nullptr;
  const std::string path = folder + SelectedName() + "." + SavedGameExtension(kind);
  const TErrorId pictureErr = FileDelete((path + ".bmp").c_str());
  // A missing picture is no obstacle. With other errors the game file is left alone, so it is not
  // removed while its picture stays behind.
  if (pictureErr && pictureErr != ERR_NOTFOUND && pictureErr != ERR_FILENOTFOUND) return pictureErr;
  const TErrorId err = FileDelete(path.c_str());
  FillList();
  // Keeps the selection near the deleted item: of five items, deleting index 1 selects the one
  // that moved up to 1, and deleting index 4 selects 3, the new last. The refresh after it also
  // covers a list that is now empty.
  if (list->GetCount() > 0) list->SelectOnly(std::min(index, list->GetCount() - 1), 0, 1);
  (void)OnSelectionChanged();
  return err;
}

// A read error is dropped on purpose of display only: LoadPreview then leaves no picture, and
// ShowPreview leaves the frame empty.
TErrorId CVXUISavedGamePage::OnSelectionChanged() {
  (void)LoadPreview();
  ShowPreview();
  return nullptr;
}

// Returns before the player has answered. The id comes back through question when the dialog
// closes, and because 0 there means that nothing was asked, an id must not be 0.
void CVXUISavedGamePage::Ask(u32 id, const char* text) {
  ModifyStyle(0, WS_VISIBLE, 1);
  AskQuestion(*this, question, static_cast<i32>(id), text);
}

// Runs for a refusal too, since the page was hidden by Ask and has to reappear with the focus. A
// confirmed deletion and its error box come before that.
void CVXUISavedGamePage::OnAnswer(i32 answer, u32 id) {
  if (answer == 0 && id == SAVEDPAGE_DELETE) FileErrorText(DeleteSelected());
  ModifyStyle(WS_VISIBLE, 0, 1);
  if (desktop) desktop->SetFocus(this);
}

i32 CVXUISavedGamePage::OnMessage(TMessage* msg) {
  CUISList* list = List();
  if (list && msg->sender == WindowAddress(list) && msg->id == UIM_LIST_SELECT) {
    (void)OnSelectionChanged();
    return 1;
  }
  if (msg->id == UIM_COMMAND && msg->param1 == SAVEDPAGE_DELETE) {
    Ask(SAVEDPAGE_DELETE, "Delete this saved game?");
    return 1;
  }
  if (msg->id == UIM_COMMAND && msg->param1 == SAVEDPAGE_BACK) {
    (void)Close(0);
    return 1;
  }
  // A closing message counts as an answer only while a question is pending; otherwise it goes on
  // to the dialog class.
  if (msg->id == UIM_DIALOG_CLOSING && question != 0) {
    const i32 asked = question;
    // Cleared before OnAnswer, so that a new question asked from there is not wiped out and the
    // page is not touched after an answer that closes it.
    question = 0;
    OnAnswer(msg->param1 == 0 ? 0 : 1, static_cast<u32>(asked));
    return 1;
  }
  return CUIIniDialog::OnMessage(msg);
}

// ---- The save page ----

CVXUISaveGamePage::CVXUISaveGamePage(CWindow* owner, const std::string& pageFolder, i32 pageKind, i32 pageOrigin)
    : CVXUISavedGamePage(owner, pageFolder, pageKind, pageOrigin) {}

CVXUISaveGamePage::~CVXUISaveGamePage() {
  if (g_SaveGamePage == this) g_SaveGamePage = nullptr;
  // The snapshot belongs to this class and is destroyed before the base destructor runs. The
  // control and pointer that refer to it must therefore go here, although the base drops them
  // again.
  DropPreviewControl();
  shownPicture = nullptr;
}

TErrorId CVXUISaveGamePage::StartSavePage() {
  const TErrorId err = Start(SAVE_PAGE_INI);
  FillList();
  MakeSnapshot();
  ShowPreview();
  auto* name = static_cast<CUITextW*>(GetControl(SAVEDPAGE_NAME, CUITextW::CLASS_ID));
  if (name) name->SetCharFilter(SAVED_NAME_FILTER);
  CUISList* list = List();
  if (list && list->GetCount() > 0) {
    // Proposes the first item's name, normally the newest save. Saving under it unchanged leads to
    // the overwrite question in RequestSave.
    if (name) (void)name->SetText(SavedItemName(list->GetItem(0)->text).c_str(), 1);
    list->SelectOnly(0, 0, 1);
  }
  if (name && g_Desktop) g_Desktop->SetFocus(name);
  // A page opened from the main menu keeps the place its template gives it.
  if (origin != PAGE_ORIGIN_MAIN_MENU && g_Desktop) CentreOnDesktop(*g_Desktop, *this);
  EnableButton(SAVEDPAGE_DELETE, false);
  // Opened again where it now stands, so that its layout keeps that place.
  CUIIniDialog::Open();
  return err;
}

void CVXUISaveGamePage::MakeSnapshot() {
  snapshotShown = true;
  DropPreviewControl();
  loadedPreview.reset();
  // The picture is taken once per page. Later calls only show it again, because by then the screen
  // holds this page and not the game.
  if (!snapshot) {
    // Moving the kept picture out also empties g_KeptGameView, so it serves a single page. Without
    // one, the screen as it stands is used.
    std::unique_ptr<CBitmap> screen = g_KeptGameView ? std::move(g_KeptGameView) : ScreenPicture();
    if (screen) {
      auto small = std::make_unique<CBitmap>();
      // Create returns an error, so the negation means success. Both rectangles have inclusive
      // edges, hence the - 1 on each size.
      if (!small->Create(SAVED_PREVIEW_WIDTH, SAVED_PREVIEW_HEIGHT, PIXEL_555, nullptr, ROW_BOTTOM_UP, 0)) {
        const TWinRect target{0, 0, SAVED_PREVIEW_WIDTH - 1, SAVED_PREVIEW_HEIGHT - 1};
        const TWinRect source{0, 0, static_cast<i16>(screen->GetWidth() - 1), static_cast<i16>(screen->GetHeight() - 1)};
        ImageScaleRect(*small, target, *screen, source, target);
        snapshot = std::move(small);
      }
    }
    if (!snapshot) snapshot = BlankPreview();
  }
  shownPicture = snapshot.get();
}

TErrorId CVXUISaveGamePage::LoadPreview() {
  if (shownPicture == snapshot.get()) {
    DropPreviewControl();
    shownPicture = nullptr;
  }
  CUISList* list = List();
  // Follows the selection and not the result of reading: a selected file without a picture still
  // clears the flag, so returning to the name field brings the snapshot back.
  if (list && list->GetFirstSelected() >= 0) snapshotShown = false;
  return CVXUISavedGamePage::LoadPreview();
}

TErrorId CVXUISaveGamePage::OnSelectionChanged() {
  CUISList* list = List();
  if (list && list->GetFirstSelected() >= 0) {
    if (auto* name = static_cast<CUITextW*>(GetControl(SAVEDPAGE_NAME, CUITextW::CLASS_ID))) {
      const TQuietFill quiet;
      // The name field follows the selection, so the save button then aims at the selected file.
      // An error here returns before the preview changes.
      if (TErrorId err = name->SetText(SelectedName().c_str(), 1)) return err;
    }
    (void)LoadPreview();
    EnableButton(SAVEDPAGE_DELETE, true);
  } else {
    EnableButton(SAVEDPAGE_DELETE, false);
    // With the selection gone, the picture shown should again be the one a new save would get.
    if (!snapshotShown) MakeSnapshot();
  }
  ShowPreview();
  return nullptr;
}

TErrorId CVXUISaveGamePage::SaveToFile() {
  std::string base;
  char name[SAVED_NAME_BUFFER] = {};
  auto* field = static_cast<CUITextW*>(GetControl(SAVEDPAGE_NAME, CUITextW::CLASS_ID));
  // GetText returns an error, so base is filled only on success. A missing or unreadable field
  // ends in ERR_BADPARAMS before anything is written.
  if (field && !field->GetText(name, sizeof name)) base = folder + name;
  if (base.empty()) return ERR_BADPARAMS;
  // A selected file's picture may be on show; the snapshot replaces it, as it is what goes with
  // the new save.
  MakeSnapshot();
  ShowPreview();
  const std::string path = base + "." + SavedGameExtension(kind);
  const TErrorId err = kind == SAVED_KIND_REPLAY ? WriteReplayHeader(path.c_str()) : SaveGame(path.c_str());
  // The picture follows the file only once the file is written, so a failed
  // save keeps the former file and its picture together.
  if (!err && snapshot) (void)WritePreviewPicture((path + ".bmp").c_str(), *snapshot);
  return err;
}

void CVXUISaveGamePage::RequestSave() {
  char name[SAVED_NAME_BUFFER] = {};
  auto* field = static_cast<CUITextW*>(GetControl(SAVEDPAGE_NAME, CUITextW::CLASS_ID));
  const bool readable = field && !field->GetText(name, sizeof name);
  const std::string path = folder + name + "." + SavedGameExtension(kind);
  // An unreadable name skips the question and goes on to SaveNow, where SaveToFile reports the
  // error.
  if (readable && FileExists(path.c_str())) {
    // The button's id doubles as the question's id, by which OnAnswer knows that a yes means save
    // and not delete.
    Ask(SAVEDPAGE_ACTION, "Overwrite this file?");
    return;
  }
  SaveNow();
}

void CVXUISaveGamePage::SaveNow() {
  const TErrorId err = SaveToFile();
  FileErrorText(err);
  if (!err) {
    // Set before Close, as the destructor reads it: with no origin it does not call
    // ReturnFromMenu, so a page opened from the game menu does not leave that menu after saving.
    origin = PAGE_ORIGIN_NONE;
    (void)Close(0);
  } else if (desktop) {
    // The page stays and takes the keys back from the error box.
    desktop->SetFocus(this);
  }
}

void CVXUISaveGamePage::OnAnswer(i32 answer, u32 id) {
  if (answer == 0 && id == SAVEDPAGE_ACTION) {
    // Ask hid the page; it is shown again before saving, because a failed save leaves it open.
    ModifyStyle(WS_VISIBLE, 0, 1);
    SaveNow();
    // The save may have closed the page, so the base's handling, which shows and focuses it, is
    // skipped.
    return;
  }
  CVXUISavedGamePage::OnAnswer(answer, id);
}

i32 CVXUISaveGamePage::OnMessage(TMessage* msg) {
  CUISList* list = List();
  const bool fromList = list && msg->sender == WindowAddress(list);
  // A double click on a listed file acts like the save button and so also asks before overwriting.
  if ((msg->id == UIM_COMMAND && msg->param1 == SAVEDPAGE_ACTION) || (fromList && msg->id == UIM_LIST_DBLCLICK)) {
    RequestSave();
    return 1;
  }
  CWindow* name = FindChild(SAVEDPAGE_NAME);
  // Entering the name field means a name of the player's own: the selection is dropped, the
  // snapshot returns and Delete is disabled because no file is chosen. The text in the field stays
  // as it was.
  if (name && msg->id == UIM_TEXT_FOCUS && msg->sender == WindowAddress(name)) {
    if (list && list->GetFirstSelected() >= 0) {
      const TQuietFill quiet;
      (void)list->Select(list->GetFirstSelected(), 0, 0, 1);
    }
    if (!snapshotShown) {
      MakeSnapshot();
      ShowPreview();
    }
    EnableButton(SAVEDPAGE_DELETE, false);
    return 1;
  }
  return CVXUISavedGamePage::OnMessage(msg);
}

// ---- The load page ----

CVXUILoadGamePage::CVXUILoadGamePage(CWindow* owner, const std::string& pageFolder, i32 pageKind, i32 pageOrigin)
    : CVXUISavedGamePage(owner, pageFolder, pageKind, pageOrigin) {}

CVXUILoadGamePage::~CVXUILoadGamePage() {
  if (g_LoadGamePage == this) g_LoadGamePage = nullptr;
  // Lets the main menu work again. The cast yields a menu only if the current one is of that
  // class, so another menu is left untouched.
  if (origin == PAGE_ORIGIN_MAIN_MENU && g_MenuFrame) {
    if (auto* menu = ObjectCast<CVXUIMainMenu>(g_MenuFrame->GetCurrentMenu())) menu->SetBusy(0);
  }
}

TErrorId CVXUILoadGamePage::StartLoadPage() {
  const TErrorId err = Start(LOAD_PAGE_INI);
  if (auto* combo = static_cast<CUIComboBox*>(GetControl(SAVEDPAGE_KIND, CUIComboBox::CLASS_ID))) {
    kindTexts.clear();
    // All texts are stored before a pointer to one is handed out, since a growing vector may move
    // its strings and make earlier pointers invalid.
    for (const char* word : {"Adventure", "Scenario", "Replay"}) kindTexts.emplace_back(SavedText(word));
    for (u32 i = 0; i < kindTexts.size(); ++i) (void)combo->AddItem(kindTexts[i].c_str(), i + 1);
  }
  if (g_Desktop) CentreOnDesktop(*g_Desktop, *this);
  // Replaces the requested kind by that of the newest saved game; a request for replays is kept.
  // This has to come before the selector is set and the list filled, as both use kind.
  if (origin == PAGE_ORIGIN_MAIN_MENU && kind != SAVED_KIND_REPLAY) kind = NewestSavedGameKind(folder);
  if (auto* combo = static_cast<CUIComboBox*>(GetControl(SAVEDPAGE_KIND, CUIComboBox::CLASS_ID))) {
    // Selector positions count from 0 and kinds from 1, so adventure is 0 and replay 2.
    combo->SetCurSel(kind - 1, 0);
  }
  FillList();
  if (CUISList* list = List(); list && list->GetCount() > 0) list->SelectOnly(0, 0, 1);
  (void)OnSelectionChanged();
  CUIIniDialog::Open();
  return err;
}

TErrorId CVXUILoadGamePage::OnSelectionChanged() {
  CUISList* list = List();
  // Loading and deleting both need a file, so the two buttons follow the selection together.
  const bool selected = list && list->GetFirstSelected() >= 0;
  EnableButton(SAVEDPAGE_ACTION, selected);
  EnableButton(SAVEDPAGE_DELETE, selected);
  (void)LoadPreview();
  ShowPreview();
  return nullptr;
}

// Only places a request and returns; the game is not loaded yet when this gives null. A null
// result lets OnMessage close the page.
TErrorId CVXUILoadGamePage::LoadSelected() {
  CUISList* list = List();
  if (!list || list->GetFirstSelected() < 0) return ERR_UNKNOWN;
  const std::string path = folder + SelectedName() + "." + SavedGameExtension(kind);
  if (kind == SAVED_KIND_ADVENTURE || kind == SAVED_KIND_SCENARIO) {
    RequestLoadGame(path.c_str());
  } else if (kind == SAVED_KIND_REPLAY) {
    RequestPlayReplay(path.c_str());
  } else {
    return ERR_UNKNOWN;
  }
  // From the main menu the front end ends, so that the program's loop serves
  // the request.
  if (origin == PAGE_ORIGIN_MAIN_MENU && g_MenuFrame) g_MenuFrame->EndWithResult(nullptr);
  return nullptr;
}

void CVXUILoadGamePage::ChangeKind(i32 newKind) {
  // Choosing the same kind again would otherwise read the folder anew and move the selection back
  // to the first item.
  if (newKind == kind) return;
  kind = newKind;
  FillList();
  if (CUISList* list = List(); list && list->GetCount() > 0) list->SelectOnly(0, 0, 1);
  (void)OnSelectionChanged();
}

i32 CVXUILoadGamePage::OnMessage(TMessage* msg) {
  CUISList* list = List();
  const bool fromList = list && msg->sender == WindowAddress(list);
  if ((msg->id == UIM_COMMAND && msg->param1 == SAVEDPAGE_ACTION) || (fromList && msg->id == UIM_LIST_DBLCLICK)) {
    const TErrorId err = LoadSelected();
    FileErrorText(err);
    // On an error the page stays open, so that another file can be chosen.
    if (!err) (void)Close(0);
    return 1;
  }
  CWindow* combo = FindChild(SAVEDPAGE_KIND);
  if (combo && msg->id == UIM_COMBO_SELCHANGE && msg->sender == WindowAddress(combo)) {
    const i32 index = static_cast<i32>(static_cast<std::intptr_t>(msg->param1));
    // Position 2 becomes kind 3. A negative position means no choice and is ignored, though the
    // message still counts as handled.
    if (index >= 0 && index + 1 != kind) ChangeKind(index + 1);
    return 1;
  }
  return CVXUISavedGamePage::OnMessage(msg);
}

// ---- Openers ----

namespace {

std::string ProfileFolder() {
  // The page appends "/" to this folder, so without a profile a save gets a path such as
  // "./camp.adv".
  const TVXProfile* profile = g_GameShell->CurrentProfile();
  // Without a profile the saves live in the current folder.
  return profile && !profile->folder.empty() ? profile->folder : std::string(".");
}

}  // namespace

TErrorId OpenSavePage(i32 kind, i32 origin) {
  if (kind == 0) return ERR_BADPARAMS;
  // Cleared before the desktop is tested, so that a call which opens nothing leaves no pointer to
  // an earlier page.
  g_SaveGamePage = nullptr;
  if (!g_Desktop) return nullptr;
  auto* page = MakeWindow<CVXUISaveGamePage>(g_Desktop, ProfileFolder(), kind, origin);
  // Registered before the start, so the global is already valid for code that runs while the page
  // opens. An error of the start is not passed on, since the page is open all the same.
  g_SaveGamePage = page;
  (void)page->StartSavePage();
  return nullptr;
}

// Follows the same order as OpenSavePage: kind 0 is refused before the global is touched, and the
// page is registered before it starts.
TErrorId OpenLoadPage(i32 kind, i32 origin) {
  if (kind == 0) return ERR_BADPARAMS;
  g_LoadGamePage = nullptr;
  if (!g_Desktop) return nullptr;
  auto* page = MakeWindow<CVXUILoadGamePage>(g_Desktop, ProfileFolder(), kind, origin);
  g_LoadGamePage = page;
  (void)page->StartLoadPage();
  return nullptr;
}
