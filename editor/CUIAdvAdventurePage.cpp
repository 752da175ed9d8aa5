/*
 * Edits an adventure's description and its global map picture on a page that extends the maps list
 * page. Refresh copies g_EditGame->gameData into the controls, a user's edit is reported through
 * Changed, and Apply copies the controls back before the base class applies its own part. Import
 * replaces the picture file at once, tells the other pages and refreshes this one. The start map
 * box depends on startMaps and startTitles staying parallel to its rows. The preview bitmap and
 * the button showing it are made and dropped together, and Refresh builds them when there is no
 * preview yet.
 */
#include "editor/CUIAdvAdventurePage.h"

#include <algorithm>
#include <cstring>

#include "editor/CUIAdvDiplomacyPage.h"
#include "editor/CUIAdvExplorerDlg.h"
#include "editor/CVXEditGame.h"
#include "engine/core/FileReplacement.h"
#include "engine/render/Colours.h"
#include "engine/render/CVXConsole.h"
#include "engine/render/ImageScale.h"
#include "game/modes/GameStatusLine.h"
#include "game/ui/FurtherControls.h"
#include "zovm/base/TextTranslator.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CLog.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/ui/CUIComboBox.h"
#include "zovm/ui/CUIControl.h"
#include "zovm/ui/CUIList.h"
#include "zovm/ui/CUITextW.h"

namespace {

// Equals the top byte of this tab's control ids: 0x1007002 >> 24 is 1.
constexpr u32 ADVENTURE_TAB = 1;
constexpr char ADVENTURE_MAPS_TOPIC[] = "MapsList";
// The preview sits this far below the path field's top-left corner.
constexpr i16 PREVIEW_OFFSET = 30;

// The whole source scaled into a new 5-5-5 picture of the size.
TErrorId ScalePicture(const CBitmap& source, i16 width, i16 height, std::unique_ptr<CBitmap>& out) {
  auto scaled = std::make_unique<CBitmap>();
  if (TErrorId err = scaled->Create(width, height, PIXEL_555, nullptr, ROW_TOP_DOWN, 0)) return err;
  // Rectangles include their right and bottom edges, so a width of 640 spans 0 to 639.
  const TWinRect to{0, 0, static_cast<i16>(width - 1), static_cast<i16>(height - 1)};
  const TWinRect from{0, 0, static_cast<i16>(source.GetWidth() - 1), static_cast<i16>(source.GetHeight() - 1)};
  ImageScaleRect(*scaled, to, source, from, to);
  // The result is handed over last; a failed Create leaves out as it was.
  out = std::move(scaled);
  return nullptr;
}

// The error must not be null, because it is appended to the text.
void ShowImportError(TErrorId err) {
  const std::string text = std::string(TranslateText("The picture could not be imported", "editor")) + " (" + err + ")";
  if (g_StatusLine) g_StatusLine->SetText(text.c_str());
  CLog& log = GetLog();
  if (log.enabled) log.Printf("\r\n Editor: %s", text.c_str());
}

}  // namespace

// Empties out first, so a caller that passed an old picture does not keep it after a failure.
TErrorId LoadGlobalMapPicture(const char* path, std::unique_ptr<CBitmap>& out) {
  out.reset();
  TErrorId err = nullptr;
  // A 24-bit picture comes in as 15 bits; other depths are refused.
  std::unique_ptr<CBitmap> read = LoadBmpAs15(path, &err);
  // A missing picture without an error code still has to report a failure, since null means
  // success to the callers.
  if (!read) return err ? err : ERR_BADPARAMS;
  // A width of 0 would give ScalePicture a right edge of -1.
  if (read->GetWidth() <= 0 || read->GetHeight() <= 0) return ERR_BADPARAMS;
  return ScalePicture(*read, GLOBAL_MAP_WIDTH, GLOBAL_MAP_HEIGHT, out);
}

// The source is read and scaled before the target is begun, so an unreadable picture ends the
// import without touching the stored one.
TErrorId ImportGlobalMap(const char* path, const char* target) {
  std::unique_ptr<CBitmap> picture;
  if (TErrorId err = LoadGlobalMapPicture(path, picture)) return err;
  // The adventure's picture: a cut write never takes its name.
  CFileReplacement replacement;
  TErrorId err = nullptr;
  TFilePtr file = replacement.Begin(target, FILE_MODE_CREATE_ALWAYS, &err);
  if (!file) return err ? err : ERR_OPENFAIL;
  if ((err = WriteBmp(file.get(), picture.get()))) return err;
  if ((err = replacement.Commit(std::move(file)))) return err;
  // Reached only once the new file has taken the target's name; a failed import does not mark the
  // scenario.
  SetEditorModified();
  return nullptr;
}

CUIAdvAdventurePage::CUIAdvAdventurePage(CWindow* dialog, CUIAdvBrowseable* owningItem)
    : CUIAdvMapsListPage(MAPS_LIST_TAB, dialog, owningItem) {
  // The translated names are kept in a member because box entries point at their text instead of
  // holding it.
  for (const char* people : INTERFACE_PEOPLES) peoples.emplace_back(TranslateText(people, "editor"));
}

// The button must go here: members, the bitmap among them, are destroyed before the base class
// destructor runs.
CUIAdvAdventurePage::~CUIAdvAdventurePage() { DropPreview(); }

CUIComboBox* CUIAdvAdventurePage::Combo(u32 id) {
  return static_cast<CUIComboBox*>(GetControl(id, CUIComboBox::CLASS_ID));
}

// Refresh selects by index in the player and people boxes, so they get their entries before the
// base class opens the page.
void CUIAdvAdventurePage::Open() {
  if (auto* players = ObjectCast<CVXUIPlayerComboBox>(FindChild(ADVENTURE_START_PLAYER))) {
    players->numberPlayers = ADVENTURE_PLAYERS;
    players->Fill(0);
  }
  if (CUIComboBox* people = Combo(ADVENTURE_PEOPLE); people && people->GetList()) {
    (void)people->GetList()->RemoveItems(0, people->GetList()->GetCount(), 1);
    for (size_t i = 0; i < peoples.size(); ++i) (void)people->AddItem(peoples[i].c_str(), static_cast<u32>(i));
  }
  CUIAdvMapsListPage::Open();
  // The description opens first; the maps are the second tab.
  ShowPage(ADVENTURE_TAB);
}

// Rebuilds the box from the listed maps; row n stands for the folder startMaps[n] and shows
// startTitles[n].
void CUIAdvAdventurePage::FillStartMaps() {
  CUIComboBox* box = Combo(ADVENTURE_START_MAP);
  if (!box || !box->GetList()) return;
  (void)box->GetList()->RemoveItems(0, box->GetList()->GetCount(), 1);
  // The box was emptied first, because its old entries point into the titles cleared here.
  startMaps.clear();
  startTitles.clear();
  for (const auto& [folder, title] : GetListedMaps()) {
    startMaps.push_back(folder);
    startTitles.push_back(title);
  }
  // The entries point at the titles: they are added once the titles stand.
  for (size_t i = 0; i < startTitles.size(); ++i) (void)box->AddItem(startTitles[i].c_str(), static_cast<u32>(i));
  // The conditional yields a temporary string, and binding it to the reference keeps it alive
  // until the function ends.
  const std::string& start = g_EditGame ? g_EditGame->gameData.startMap : std::string();
  const auto at = std::find(startMaps.begin(), startMaps.end(), start);
  // A start map that is third in the list selects row 2; one that is not listed selects nothing
  // (-1).
  box->SetCurSel(at == startMaps.end() ? -1 : static_cast<i32>(at - startMaps.begin()), 0);
  // With no row selected, the text field is emptied so that it does not name another map.
  if (at == startMaps.end() && box->GetTextField()) (void)box->GetTextField()->SetText("", 1);
}

void CUIAdvAdventurePage::Refresh() {
  CUIAdvMapsListPage::Refresh();
  if (g_EditGame) {
    const TVXGameData& game = g_EditGame->gameData;
    WriteFieldText(ADVENTURE_NAME, game.name);
    WriteFieldText(ADVENTURE_AUTHOR, game.author);
    WriteFieldText(ADVENTURE_DESCRIPTION, game.description);
    FillStartMaps();
    // A stored number outside 0 to 3 is shown as the nearest people: 7 selects row 3.
    if (CUIComboBox* people = Combo(ADVENTURE_PEOPLE)) people->SetCurSel(std::clamp(game.userInterface, 0, 3), 0);
    if (CUIComboBox* player = Combo(ADVENTURE_START_PLAYER)) player->SetCurSel(game.startPlayer, 0);
  }
  // An existing preview is kept. Whoever changes the picture file has to call DropPreview first to
  // have it read again.
  if (!preview) BuildPreview();
  // Filling the controls can queue change notices, which would otherwise come back as edits by the
  // user.
  DiscardControlNotices();
}

void CUIAdvAdventurePage::Reload() {
  // The maps list's reload refills the list and tells "MapsList"; the start
  // map box follows the new list.
  CUIAdvMapsListPage::Reload();
  FillStartMaps();
  DiscardControlNotices();
}

// Fields that cannot be read and boxes without a selection leave their stored values unchanged.
TErrorId CUIAdvAdventurePage::Apply() {
  if (!g_EditGame) return CUIAdvMapsListPage::Apply();
  TVXGameData& game = g_EditGame->gameData;
  (void)ReadFieldText(ADVENTURE_NAME, game.name);
  (void)ReadFieldText(ADVENTURE_AUTHOR, game.author);
  (void)ReadFieldText(ADVENTURE_DESCRIPTION, game.description);
  if (CUIComboBox* box = Combo(ADVENTURE_START_MAP)) {
    const i32 row = box->GetCurSel();
    // Row -1 also stands for a start map missing from the list, so its stored folder survives an
    // Apply.
    if (row >= 0 && static_cast<size_t>(row) < startMaps.size()) game.startMap = startMaps[static_cast<size_t>(row)];
  }
  if (CUIComboBox* people = Combo(ADVENTURE_PEOPLE); people && people->GetCurSel() >= 0) {
    game.userInterface = people->GetCurSel();
  }
  if (CUIComboBox* player = Combo(ADVENTURE_START_PLAYER); player && player->GetCurSel() >= 0) {
    game.startPlayer = player->GetCurSel();
  }
  return CUIAdvMapsListPage::Apply();
}

void CUIAdvAdventurePage::OnTopicChanged(const char* topic) {
  if (!topic) return;
  for (const char* mine : {ADVENTURE_MAPS_TOPIC, GAME_PROPS_TOPIC, PLAYER_ITEMS_TOPIC, GLOBAL_MAP_TOPIC}) {
    if (std::strcmp(topic, mine) == 0) {
      // Without the drop, Refresh would keep showing the old picture.
      if (std::strcmp(topic, GLOBAL_MAP_TOPIC) == 0) DropPreview();
      Refresh();
      return;
    }
  }
}

void CUIAdvAdventurePage::DropPreview() {
  // The button shows the picture: both go together.
  delete previewButton;
  previewButton = nullptr;
  preview.reset();
}

void CUIAdvAdventurePage::BuildPreview() {
  // Held locally until the button has accepted it; after a failure preview stays null and the next
  // Refresh tries again.
  std::unique_ptr<CBitmap> stored;
  TErrorId err = nullptr;
  std::unique_ptr<CBitmap> read = LoadBmpAs15(GLOBAL_MAP_FILE, &err);
  // Without a picture there is no preview.
  if (!read || ScalePicture(*read, GLOBAL_MAP_PREVIEW_WIDTH, GLOBAL_MAP_PREVIEW_HEIGHT, stored)) return;
  CWindow* field = FindChild(ADVENTURE_IMPORT_PATH);
  TWinRect at{0, 0, 0, 0};
  if (field) field->GetRect(&at);
  // With the path field at (20, 100) the preview covers 20 to 275 across and 130 to 321 down.
  // Without the field it is placed from (0, 0).
  const TWinRect place{at.left, static_cast<i16>(at.top + PREVIEW_OFFSET),
                       static_cast<i16>(at.left + GLOBAL_MAP_PREVIEW_WIDTH - 1),
                       static_cast<i16>(at.top + PREVIEW_OFFSET + GLOBAL_MAP_PREVIEW_HEIGHT - 1)};
  DropPreview();
  previewButton = new CUIButton(this, &place, 0, ADVENTURE_PREVIEW, GetId());
  // A nonzero result is a failure. The button is deleted before the local bitmap goes out of
  // scope.
  if (previewButton->SetBitmap(stored.get(), -1, -1, "AAAAA", 1)) {
    DropPreview();
    return;
  }
  preview = std::move(stored);
  (void)SendMessage(previewButton, UIM_DIALOG_OPEN, 0, 0, 0);
  // The preview belongs to the description tab.
  const bool shown = GetCurrentPage() == ADVENTURE_TAB || GetCurrentPage() == 0;
  // The two styles are swapped as a pair: a preview built while another tab shows gets
  // INIDLG_PAGE_HIDDEN in place of WS_VISIBLE.
  previewButton->ModifyStyle(shown ? WS_VISIBLE : INIDLG_PAGE_HIDDEN, shown ? INIDLG_PAGE_HIDDEN : WS_VISIBLE, 1);
  // It follows the page's size from where it stands now.
  (void)SendMessage(previewButton, UIM_STORE_LAYOUT, 0, 0, 0);
}

void CUIAdvAdventurePage::Import() {
  std::string path;
  if (!ReadFieldText(ADVENTURE_IMPORT_PATH, path) || path.empty()) return;
  importError = ImportGlobalMap(path.c_str());
  if (importError) {
    // The old picture and its preview stay.
    ShowImportError(importError);
    return;
  }
  // Refresh builds a preview only when there is none, so the old one has to go first.
  DropPreview();
  // This page is left out of the round and refreshes itself below.
  NotifyPagesExcept(this, GLOBAL_MAP_TOPIC);
  Refresh();
}

i32 CUIAdvAdventurePage::OnMessage(TMessage* msg) {
  const bool command = msg->id == UIM_COMMAND || msg->id == (UIM_COMMAND | UI_PASSED_UP);
  if (command && static_cast<u32>(msg->param1) == ADVENTURE_IMPORT) {
    Import();
    return 1;
  }
  if (msg->id == UIM_TEXT_CHANGED || msg->id == UIM_COMBO_SELCHANGE) {
    // The notice names its sender by window address, so the page's children are searched for the
    // control id.
    for (CWindow* child = GetFirstChild(); child; child = child->GetNextSibling()) {
      if (WindowAddress(child) != msg->sender) continue;
      const u32 id = child->GetId();
      // Controls of the other tab are left to the maps list page.
      if (id >> 24 != ADVENTURE_TAB) break;
      // The import path is no part of the description.
      if (id != ADVENTURE_IMPORT_PATH) (void)Changed(GAME_PROPS_TOPIC);
      return 1;
    }
  }
  return CUIAdvMapsListPage::OnMessage(msg);
}

CUIAdvAdventureItem::CUIAdvAdventureItem()
    : CUIAdvBrowseable(EXPLORER_ADVENTURE_KEY, ADVENTURE_PAGE, EXPLORER_ADVENTURE_KEY, BROWSE_NAME_TRANSLATED) {}

// CUIAdvBrowseable::OnSelect calls this, then loads the layout and opens the page.
std::unique_ptr<CUIAdvPropertyPage> CUIAdvAdventureItem::MakePage(CWindow* dialog) {
  return std::make_unique<CUIAdvAdventurePage>(dialog, this);
}
