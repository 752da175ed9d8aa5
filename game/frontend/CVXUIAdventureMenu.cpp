/*
 * Lets the player pick an adventure pack and a difficulty, then hands the matching game settings
 * to the menu frame as the front end's result. Opening the page scans the adventures folder,
 * builds a settings record for each pack to learn its title, sorts the entries and fills the list.
 * The rows carry an index into entries, which the info text and the start both use to build the
 * record again. The rows also point at the title strings, so entries may change only while the
 * list is empty.
 */
#include "game/frontend/CVXUIAdventureMenu.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXLanguage.h"
#include "game/frontend/CVXUIMainMenu.h"
#include "game/frontend/FrontEnd.h"
#include "game/modes/GameFolder.h"
#include "game/modes/TVXGameSettings.h"
#include "zovm/base/Strings.h"
#include "zovm/file/CFile.h"
#include "zovm/ui/CUIComboBox.h"
#include "zovm/ui/CUIList.h"
#include "zovm/ui/CUITextW.h"

namespace {

constexpr char DIFFICULTY_CONTEXT[] = "Adventure difficulty level";

const char* TranslateText(const char* key, const char* context) {
  return g_GameTranslationTable ? g_GameTranslationTable->Translate(key, context) : key;
}

// The adventure's settings record, or null when it cannot be made.
std::unique_ptr<TVXBasicGameSettings> AdventureSettings(const std::string& folder) {
  std::unique_ptr<TVXBasicGameSettings> record;
  const std::string path = std::string(ADVENTURE_FOLDER) + folder;
  // A non-null error word means failure; whatever was made by then is dropped, so that callers
  // need only test for null.
  if (CreateGameSettings(path.c_str(), record, GAME_KIND_SINGLE, nullptr)) record.reset();
  return record;
}

}  // namespace

std::vector<std::string> AdventurePackNames(const std::vector<std::pair<std::string, bool>>& found) {
  std::vector<std::string> names;
  for (const auto& [name, folder] : found) {
    // The limit is checked on the whole entry name, extension included.
    if (folder || name.size() > ADVENTURE_NAME_LIMIT) continue;
    // The last dot decides: "Isle.v2.BFZP" gives "Isle.v2", while "Isle.bfzp.bak" is passed over.
    const std::string::size_type dot = name.rfind('.');
    if (dot == std::string::npos || StrICmp(name.c_str() + dot + 1, "bfzp") != 0) continue;
    names.push_back(name.substr(0, dot));
  }
  return names;
}

CVXUIAdventureMenu::~CVXUIAdventureMenu() {
  // The list's items point into the entries, which go first.
  if (auto* list = static_cast<CUISList*>(GetControl(ADVMENU_LIST, CUISList::CLASS_ID))) {
    (void)list->RemoveItems(0, list->GetCount(), 0);
  }
}

void CVXUIAdventureMenu::Open() {
  if (g_FrontEndActive) {
    if (CWindow* close = FindChild(ADVMENU_CLOSE)) close->ModifyStyle(0, WS_VISIBLE, 1);
  }
  if (auto* combo = static_cast<CUIComboBox*>(GetControl(ADVMENU_DIFFICULTY, CUIComboBox::CLASS_ID))) {
    difficulties.clear();
    // All texts are in place before the first pointer goes to the combo box, because a growing
    // vector could move the strings.
    for (const char* level : {"Easy", "Normal", "Hard"}) difficulties.emplace_back(TranslateText(level, DIFFICULTY_CONTEXT));
    for (u32 i = 0; i < difficulties.size(); ++i) (void)combo->AddItem(difficulties[i].c_str(), i);
    // Index 1 is Normal, the starting choice.
    combo->SetCurSel(1, 1);
  }
  // A search that succeeds without finding packs is no error: the page stays, with an empty info
  // text.
  if (FillAdventureList()) {
    if (g_MenuFrame) g_MenuFrame->ShowMenu(MakeWindow<CVXUIMainMenu>());
  } else if (auto* list = static_cast<CUISList*>(GetControl(ADVMENU_LIST, CUISList::CLASS_ID))) {
    if (list->GetCount() > 0) list->SelectOnly(0, 1, 1);
    ShowAdventureInfo();
  }
  CUIIniDialog::Open();
}

TErrorId CVXUIAdventureMenu::FillAdventureList() {
  auto* list = static_cast<CUISList*>(GetControl(ADVMENU_LIST, CUISList::CLASS_ID));
  if (!list) return ERR_UNKNOWN;
  const TQuietFill quiet;
  (void)list->RemoveItems(0, list->GetCount(), 1);
  // Cleared only after the rows are gone, since they point at these titles.
  entries.clear();

  std::vector<std::pair<std::string, bool>> found;
  TFindData find;
  TErrorId err = FileFindFirst(find, ADVENTURE_FOLDER);
  if (!err) {
    do {
      if (find.name) found.emplace_back(find.name, (find.attributes & FILE_ATTR_DIRECTORY) != 0);
    } while (!(err = FileFindNext(find)));
    (void)FileFindClose(find);
  }
  // Running out of files is the normal end of the search. Another error is kept and returned, but
  // the packs found before it are still listed.
  if (err == ERR_NOMOREFILES) err = nullptr;

  for (const std::string& folder : AdventurePackNames(found)) {
    if (std::unique_ptr<TVXBasicGameSettings> record = AdventureSettings(folder)) {
      entries.push_back(TAdventureEntry{record->gamedata.name, folder});
    }
  }
  // Sorting comes before the rows are added, because it moves the strings and changes the indices
  // that the rows hold. Packs with equal titles keep the order of the search.
  std::stable_sort(entries.begin(), entries.end(), [](const TAdventureEntry& a, const TAdventureEntry& b) {
    return StrICmp(a.title.c_str(), b.title.c_str()) < 0;
  });
  for (u32 i = 0; i < entries.size(); ++i) {
    (void)list->AddItem(entries[i].title.c_str(), nullptr, i, 0, list->GetCount(), 1);
  }
  return err;
}

void CVXUIAdventureMenu::ShowAdventureInfo() {
  std::string text;
  const auto* list = static_cast<CUISList*>(GetControl(ADVMENU_LIST, CUISList::CLASS_ID));
  const TListItem* item = list ? list->GetItem(list->GetFirstSelected()) : nullptr;
  if (item && item->user1 < entries.size()) {
    const TAdventureEntry& entry = entries[item->user1];
    if (std::unique_ptr<TVXBasicGameSettings> record = AdventureSettings(entry.folder)) {
      const TVXGameData& game = record->gamedata;
      text = game.name + "\n\n" + TranslateText("Author", nullptr) + ": " + game.author + "\n\n" + game.description;
    } else {
      // The settings could be made when the list was filled but not now; the title from then is
      // all there is to show.
      text = entry.title;
    }
  }
  if (auto* info = static_cast<CUITextW*>(GetControl(ADVMENU_INFO, CUITextW::CLASS_ID))) {
    TWinRect r;
    info->GetRect(&r);
    info->SetLayoutWidth(r.Width());
    (void)info->SetText(text.c_str(), 1);
  }
  for (auto [decor, scroll] : {std::pair{ADVMENU_INFO_SCROLL_DECOR, ADVMENU_INFO_SCROLL},
                               std::pair{ADVMENU_LIST_SCROLL_DECOR, ADVMENU_LIST_SCROLL}}) {
    CWindow* bar = FindChild(scroll);
    if (CWindow* shown = FindChild(decor)) {
      // The decoration follows its scroll bar as it stands after the new text was set; a missing
      // bar counts as hidden.
      const bool visible = bar && bar->HasStyle(WS_VISIBLE);
      shown->ModifyStyle(visible ? WS_VISIBLE : 0, visible ? 0 : WS_VISIBLE, 1);
    }
  }
}

TErrorId CVXUIAdventureMenu::StartAdventure() {
  const auto* list = static_cast<CUISList*>(GetControl(ADVMENU_LIST, CUISList::CLASS_ID));
  const TListItem* item = list ? list->GetItem(list->GetFirstSelected()) : nullptr;
  if (!item || item->user1 >= entries.size()) return ERR_UNKNOWN;
  std::unique_ptr<TVXBasicGameSettings> record = AdventureSettings(entries[item->user1].folder);
  if (!record) return ERR_UNKNOWN;
  if (const auto* combo = static_cast<CUIComboBox*>(GetControl(ADVMENU_DIFFICULTY, CUIComboBox::CLASS_ID))) {
    // The combo box rows were added in order, so the stored value is 0 for Easy, 1 for Normal and
    // 2 for Hard.
    record->difficulty = combo->GetCurSel();
  }
  g_FrontEndHost->SetEditorMode(0);
  if (g_MenuFrame) g_MenuFrame->EndWithResult(std::move(record));
  return nullptr;
}

i32 CVXUIAdventureMenu::OnMessage(TMessage* msg) {
  CWindow* list = FindChild(ADVMENU_LIST);
  const bool fromList = list && msg->sender == WindowAddress(list);
  if (fromList && msg->id == UIM_LIST_SELECT) {
    ShowAdventureInfo();
  } else if ((fromList && msg->id == UIM_LIST_DBLCLICK) || (msg->id == UIM_COMMAND && msg->param1 == ADVMENU_START)) {
    (void)StartAdventure();
  } else if (msg->id == UIM_COMMAND && msg->param1 == ADVMENU_BACK) {
    if (g_MenuFrame) g_MenuFrame->ShowMenu(MakeWindow<CVXUIMainMenu>());
  }
  return CUIIniDialog::OnMessage(msg);
}
