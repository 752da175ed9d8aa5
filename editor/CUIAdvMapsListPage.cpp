/*
 * Lists the edited game's maps and lets the user add, open, delete and import them, and edits the
 * description of the open map. The list of maps belongs to g_EditGame: the commands change the
 * disk, read that list again and only then fill the rows, and a row number is turned back into a
 * folder name through rowFolders. A change of map runs in two halves: ChangeToMap notes the place
 * to come back to and asks for the change, and RebuildExplorersAfterMapChange later rebuilds the
 * trees and uses that place once.
 */
#include "editor/CUIAdvMapsListPage.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "editor/CUIAdvExplorerDlg.h"
#include "editor/CVXEditGame.h"
#include "editor/EditorDialogs.h"
#include "editor/EditorWindows.h"
#include "engine/core/CVXLanguage.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/world/TVXMapDescr.h"
#include "game/buildings/CVXInns.h"
#include "game/services/CVXEnvironment.h"
#include "game/services/GameRequests.h"
#include "game/services/Notes.h"
#include "zovm/base/TextTranslator.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CRLCache.h"
#include "zovm/file/FileTree.h"
#include "zovm/file/XmlRecord.h"
#include "zovm/ui/CUIList.h"
#include "zovm/ui/CUIComboBox.h"
#include "zovm/ui/CUIControl.h"
#include "zovm/ui/CUITextW.h"

namespace {

constexpr char MAPS_LIST_TOPIC[] = "MapsList";
constexpr char MAP_PROPS_TOPIC[] = "MapProps";
constexpr u32 DESCRIPTION_TAB = 1;
constexpr char MAP_TEMPLATE_CONTEXT[] = "map template";

// The explorer, item path, tab and row a change of map comes back to.
struct TMapChangeReturn {
  CUIAdvExplorerDlg* explorer = nullptr;
  TBrowsePath path;
  u32 tab = 0;
  i32 row = -1;
  // Set by each request, even one made without an explorer; such a request is used up without
  // moving a tree.
  bool pending = false;
};
// There is one slot for the whole editor, so a second request before the map changes replaces the
// first.
TMapChangeReturn g_MapChangeReturn;

// Gives the game's own list, not a copy: what a caller changes here is seen by all pages. Null
// while no game is edited.
std::map<std::string, std::string>* EditedMaps() { return g_EditGame ? &g_EditGame->EditMaps() : nullptr; }

TErrorId ReloadEditedMaps() {
  std::map<std::string, std::string>* maps = EditedMaps();
  if (!maps) return ERR_UNKNOWN;
  // Emptied first so that a deleted folder cannot linger. After a failed reading the old entries
  // are gone as well.
  maps->clear();
  return EnumGameMaps(GAME_MAPS_FOLDER, *maps);
}

// The new map's name in the user's language.
void NameNewMap(const std::string& folder) {
  const std::string path = std::string(GAME_MAPS_FOLDER) + folder + "/map.xml";
  TVXMapDescr description;
  // A description that does not read stays as copied.
  if (XmlLoadRecordFile(description, path.c_str()) || description.GetElementResult()) return;
  const char* translated = TranslateText(description.name.c_str(), MAP_TEMPLATE_CONTEXT);
  // A null translation keeps the template's name. The conditional builds a new string before the
  // assignment, so a result pointing into the old name would still be read in time.
  description.name = translated ? translated : description.name;
  (void)description.WriteXml(path.c_str());
}

CUIAdvExplorerDlg* ExplorerOf(const CWindow* page) {
  return page ? ObjectCast<CUIAdvExplorerDlg>(page->GetParent()) : nullptr;
}

}  // namespace

u32 FreeMapNumber(const std::map<std::string, std::string>& maps) {
  // Gaps are filled first: with "1", "2" and "4" listed the answer is 3. A folder called "01" or
  // "test" matches no number and blocks none.
  for (u32 n = 1; n < MAP_NUMBER_LIMIT; ++n) {
    if (!maps.contains(std::to_string(n))) return n;
  }
  return 0;
}

TErrorId CreateNewMap(std::string& folder) {
  folder.clear();
  std::map<std::string, std::string>* maps = EditedMaps();
  if (!maps) return ERR_UNKNOWN;
  // The number is sought in the list in memory, so that list has to match the folders on disk when
  // this is called.
  const u32 number = FreeMapNumber(*maps);
  if (number == 0) return ERR_OUTOFRANGE;
  const std::string name = std::to_string(number);
  const std::string target = GAME_MAPS_FOLDER + name;
  if (TErrorId err = CopyTree(NEW_MAP_TEMPLATE, target.c_str(), true)) {
    // A map copied in part would be listed as a broken map.
    (void)DeleteTree(target.c_str(), true, true);
    return err;
  }
  // Named before the list is read again, so that the list picks up the translated name.
  NameNewMap(name);
  // The map exists from here on: if the last reading fails, the caller gets an error together with
  // a folder name.
  folder = name;
  SetEditorModified();
  return ReloadEditedMaps();
}

TErrorId DeleteGameMap(const std::string& folder) {
  std::map<std::string, std::string>* maps = EditedMaps();
  if (!maps) return ERR_UNKNOWN;
  // An empty name or a dot would name the folder of every map.
  if (!IsPlainFolderName(folder.c_str()) || folder == "." || !maps->contains(folder)) return ERR_BADPARAMS;
  // g_EditGame is not null here, because EditedMaps has given a list.
  if (folder == g_EditGame->mapName) return ERR_BADPARAMS;
  TVXGameData& game = g_EditGame->gameData;
  // The neighbour is sought while the folder is still listed. With "1", "2" and "3", a start map
  // "2" passes to "3", and "3" passes to "2". Keys are ordered as text, so "10" comes before "2".
  if (game.startMap == folder) {
    auto at = maps->find(folder);
    auto next = std::next(at);
    if (next != maps->end()) {
      game.startMap = next->first;
    } else if (at != maps->begin()) {
      game.startMap = std::prev(at)->first;
    } else {
      // Reached when the folder is the only one listed.
      game.startMap.clear();
    }
  }
  if (g_Environment) {
    const i32 count = InnsGetCount(*g_Environment);
    for (i32 index = 0; index < count; ++index) {
      const std::string path = InnsGetPath(*g_Environment, index);
      if (!path.empty() && InnsGetMapFolder(*g_Environment, path) == folder) InnsRemoveEntry(*g_Environment, path);
    }
  }
  // Marked before the deletion, because the start map and the inns have changed even if the folder
  // then cannot be deleted.
  SetEditorModified();
  if (TErrorId err = DeleteTree((GAME_MAPS_FOLDER + folder).c_str(), true, true)) return err;
  return ReloadEditedMaps();
}

// The tab number is kept in the top byte, ready to be combined with an id: tab 2 becomes
// 0x2000000, and ControlId(0x7001) gives 0x2007001.
CUIAdvMapsListPage::CUIAdvMapsListPage(u32 tabNumber, CWindow* dialog, CUIAdvBrowseable* owningItem)
    : CUIAdvPropertyPage(dialog, owningItem, PAGE_APPLY_INTERVAL_MS), tab(tabNumber << 24) {
  // Without the icon the page still works: the open map's row has no picture, and the destructor
  // has nothing to release.
  if (g_ResourceCache && g_ResourceCache->Load(RESOURCE_BMP, CURRENT_MAP_ICON, &icon, RESOURCE_EXTRA_NONE)) {
    icon = nullptr;
  }
}

CUIAdvMapsListPage::~CUIAdvMapsListPage() {
  // The list's rows point at the icon: they go first.
  if (auto* list = static_cast<CUISList*>(GetControl(ControlId(MAPSLIST_LIST), CUISList::CLASS_ID))) {
    (void)list->RemoveItems(0, list->GetCount(), 0);
  }
  if (icon && g_ResourceCache) (void)g_ResourceCache->Release(RESOURCE_BMP, &icon);
}

// A negative row and one past the end both give an empty name, which the callers take as "no map".
std::string CUIAdvMapsListPage::FolderOfRow(i32 row) const {
  return row >= 0 && static_cast<size_t>(row) < rowFolders.size() ? rowFolders[static_cast<size_t>(row)] : "";
}

TErrorId CUIAdvMapsListPage::FillList() {
  auto* list = static_cast<CUISList*>(GetControl(ControlId(MAPSLIST_LIST), CUISList::CLASS_ID));
  if (!list) return ERR_INVALIDFORMAT;
  // Remembered by folder, because row numbers shift when maps come or go, and read now, because
  // the rows and rowFolders are emptied below.
  const std::string kept = FolderOfRow(list->GetFirstSelected());
  (void)list->RemoveItems(0, list->GetCount(), 0);
  // The old rows are gone by now, so the strings they were made from can be replaced. The copy
  // keeps what this page shows apart from later changes of the shared list.
  listed = EditedMaps() ? *EditedMaps() : std::map<std::string, std::string>{};
  rowFolders.clear();
  markedRow = -1;
  const std::string open = g_EditGame ? g_EditGame->mapName : "";
  i32 keptRow = -1;
  for (const auto& [folder, title] : listed) {
    const bool isOpen = folder == open;
    const i32 row = static_cast<i32>(rowFolders.size());
    // The folder is pushed only after its row was added, so rowFolders[row] names the map of that
    // row even when a failed add ends the filling early.
    if (list->AddItem(title.c_str(), isOpen ? static_cast<const CBitmap*>(icon) : nullptr, 0, 0, row, 1)) break;
    rowFolders.push_back(folder);
    if (isOpen) markedRow = row;
    if (folder == kept) keptRow = row;
  }
  if (keptRow >= 0) list->SelectOnly(keptRow, 0, 1);
  list->Invalidate(nullptr, 1);
  return nullptr;
}

void CUIAdvMapsListPage::Open() {
  CUIAdvPropertyPage::Open();
  ShowPage(tab >> 24);
}

void CUIAdvMapsListPage::Refresh() {
  CUIAdvPropertyPage::Refresh();
  (void)FillList();
  DiscardControlNotices();
}

// The shared list is read before the topic goes out, because a page answering the topic only
// copies that list and does not read the disk.
void CUIAdvMapsListPage::Reload() {
  (void)ReloadEditedMaps();
  (void)FillList();
  (void)Changed(MAPS_LIST_TOPIC);
}

void CUIAdvMapsListPage::OnTopicChanged(const char* topic) {
  // Refresh and not Reload: Reload would announce the same topic again.
  if (topic && std::strcmp(topic, MAPS_LIST_TOPIC) == 0) Refresh();
}

void CUIAdvMapsListPage::ChangeToMap(i32 row) {
  const std::string folder = FolderOfRow(row);
  if (folder.empty() || !g_EditGame) return;
  CUIAdvExplorerDlg* explorer = ExplorerOf(this);
  // Cleared first, so that a request without an explorer, tree or item does not inherit the place
  // of an earlier one.
  g_MapChangeReturn = TMapChangeReturn{};
  if (explorer && explorer->GetTree() && GetItem()) {
    g_MapChangeReturn.explorer = explorer;
    // A path is kept instead of the item's address, since the rebuilt tree has new items.
    explorer->GetTree()->GetPath(g_MapChangeReturn.path, GetItem());
  }
  g_MapChangeReturn.tab = tab >> 24;
  g_MapChangeReturn.row = row;
  g_MapChangeReturn.pending = true;
  // The main loop changes the map outside every window's handler: the trees
  // (and this page) are rebuilt then.
  RequestMapChange(folder.c_str());
}

i32 CUIAdvMapsListPage::OnMessage(TMessage* msg) {
  auto* list = static_cast<CUISList*>(GetControl(ControlId(MAPSLIST_LIST), CUISList::CLASS_ID));
  if (list && msg->sender == WindowAddress(list) && msg->id == UIM_LIST_DBLCLICK_NOTICE) {
    ChangeToMap(static_cast<i32>(msg->param1));
    return 1;
  }
  if (msg->id != UIM_COMMAND && msg->id != (UIM_COMMAND | UI_PASSED_UP)) return CUIAdvPropertyPage::OnMessage(msg);
  const u32 id = static_cast<u32>(msg->param1);
  // For tab 2 the id 0x2007004 passes, while 0x1007002 has another top byte and goes to the base
  // class.
  if (!list || (id & 0xFF000000u) != tab) return CUIAdvPropertyPage::OnMessage(msg);
  const i32 row = list->GetFirstSelected();
  switch (id & 0xFFFFFFu) {
    case MAPSLIST_NEW: {
      std::string folder;
      if (TErrorId err = CreateNewMap(folder)) ShowEditorMessage(err);
      // Runs after a failure too, so the rows show what is on the disk.
      Reload();
      return 1;
    }
    case MAPSLIST_CHANGE:
      ChangeToMap(row);
      return 1;
    case MAPSLIST_DELETE: {
      const std::string folder = FolderOfRow(row);
      // The open map is passed over without a message; DeleteGameMap would answer it with an
      // error.
      if (folder.empty() || (g_EditGame && folder == g_EditGame->mapName)) return 1;
      if (TErrorId err = DeleteGameMap(folder)) ShowEditorMessage(err);
      Reload();
      return 1;
    }
    case MAPSLIST_IMPORT_ADVENTURE:
    case MAPSLIST_IMPORT_SCENARIO: {
      const bool adventure = (id & 0xFFFFFFu) == MAPSLIST_IMPORT_ADVENTURE;
      if (TErrorId err = ShowImportMapsDialog(adventure ? EDITOR_ADVENTURES_FOLDER : EDITOR_SCENARIOS_FOLDER,
                                              EDITFILE_PACK_EXTENSION, adventure)) {
        ShowEditorMessage(err);
      }
      Reload();
      return 1;
    }
    default:
      return CUIAdvPropertyPage::OnMessage(msg);
  }
}

// Reads "120, -45" in two rounds: the first stops at the comma, the second skips ", " and reads
// -45. "120" alone fails, because the second round finds no digits.
bool ParseStartPoint(const char* text, i32& x, i32& y) {
  if (!text) return false;
  i64 values[2] = {};
  const char* at = text;
  for (i64& value : values) {
    while (*at == ' ' || *at == ',' || *at == '\t') ++at;
    char* end = nullptr;
    // strtoll reports an overflow through errno and does not clear it on success, so an old value
    // has to go first.
    errno = 0;
    const long long read = std::strtoll(at, &end, 10);
    // The 32-bit limits are checked apart from ERANGE: 3000000000 fits a long long but is above
    // INT32_MAX.
    if (end == at || errno == ERANGE || read < INT32_MIN || read > INT32_MAX) return false;
    value = read;
    at = end;
  }
  while (*at == ' ' || *at == '\t') ++at;
  // Anything after the second number fails the text: in "10, 20, 30" the second comma is not
  // skipped.
  if (*at != '\0') return false;
  // Stored only now that both numbers and the end of the text have passed.
  x = static_cast<i32>(values[0]);
  y = static_cast<i32>(values[1]);
  return true;
}

size_t RenameNotesMap(const std::string& oldName, const std::string& newName) {
  size_t changed = 0;
  // An empty name is that of the notes that belong to no map.
  if (oldName.empty() || oldName == newName) return 0;
  // Takes the base note by reference, so the same step serves the named map and the list. Only
  // mapname changes; the keys of the set stay.
  const auto rename = [&](CVXNote& note) {
    if (note.mapname != oldName) return;
    note.mapname = newName;
    ++changed;
  };
  for (CVXNoteSet* set : {g_MapNoteSet, g_GameNoteSet}) {
    if (!set) continue;
    for (auto& [name, note] : set->ByName()) rename(note);
    for (CVXNamedNote& note : set->List()) rename(note);
  }
  return changed;
}

// Handing tab 2 to the base class also makes Open show the maps first, not the description.
CUIAdvCurrentMapPage::CUIAdvCurrentMapPage(CWindow* dialog, CUIAdvBrowseable* owningItem)
    : CUIAdvMapsListPage(MAPS_LIST_TAB, dialog, owningItem), labels(this, CURMAP_LABELS_BASE) {}

void CUIAdvCurrentMapPage::WriteStartPoint() {
  if (!g_EditGame) return;
  const TVXMapDescr& map = g_EditGame->mapDescr;
  // Written in the form ParseStartPoint reads, so an untouched field gives the same point back on
  // an apply.
  WriteFieldText(CURMAP_START_POINT, std::to_string(map.startX) + ", " + std::to_string(map.startY));
}

void CUIAdvCurrentMapPage::Refresh() {
  CUIAdvMapsListPage::Refresh();
  labels.Reload();
  if (g_EditGame) {
    const TVXMapDescr& map = g_EditGame->mapDescr;
    WriteFieldText(CURMAP_NAME, map.name);
    WriteFieldText(CURMAP_DISPLAY_NAME, map.displayName);
    WriteFieldText(CURMAP_DESCRIPTION, map.description);
    WriteFieldText(CURMAP_USER_ART, map.explored);
    WriteCheck(CURMAP_NO_FOG, map.noFog);
    WriteCheck(CURMAP_NO_EXPLORE, map.noExplore);
    WriteStartPoint();
  }
  DiscardControlNotices();
}

TErrorId CUIAdvCurrentMapPage::Apply() {
  // A failed write of the labels keeps the page dirty; the description is
  // taken all the same.
  const TErrorId labelsError = labels.Save();
  if (!g_EditGame) return labelsError ? labelsError : CUIAdvMapsListPage::Apply();
  TVXMapDescr& map = g_EditGame->mapDescr;
  // A field the page lacks leaves its value as it is.
  std::string name = map.name;
  if (ReadFieldText(CURMAP_NAME, name) && name != map.name) {
    (void)RenameNotesMap(map.name, name);
    // Assigned after the notes are renamed, since they are found by the old name.
    map.name = name;
  }
  (void)ReadFieldText(CURMAP_DISPLAY_NAME, map.displayName);
  (void)ReadFieldText(CURMAP_DESCRIPTION, map.description);
  (void)ReadFieldText(CURMAP_USER_ART, map.explored);
  (void)ReadCheck(CURMAP_NO_FOG, map.noFog);
  (void)ReadCheck(CURMAP_NO_EXPLORE, map.noExplore);
  // A point that does not read keeps the last one.
  std::string point;
  if (ReadFieldText(CURMAP_START_POINT, point)) (void)ParseStartPoint(point.c_str(), map.startX, map.startY);
  const TErrorId listError = CUIAdvMapsListPage::Apply();
  return labelsError ? labelsError : listError;
}

void CUIAdvCurrentMapPage::Reload() {
  // This puts the names from the files back into the shared list, so the open map's name has to be
  // set again below and the rows filled a second time.
  CUIAdvMapsListPage::Reload();
  // The open map is listed under the name being edited, not the one its
  // folder in the game holds until the next save.
  std::map<std::string, std::string>* maps = EditedMaps();
  // The check keeps the assignment below from adding an entry for a folder the game does not list.
  if (!maps || !g_EditGame || !maps->contains(g_EditGame->mapName)) return;
  (*maps)[g_EditGame->mapName] = g_EditGame->mapDescr.name;
  (void)FillList();
}

void CUIAdvCurrentMapPage::OnTopicChanged(const char* topic) {
  if (topic && (std::strcmp(topic, MAPS_LIST_TOPIC) == 0 || std::strcmp(topic, MAP_PROPS_TOPIC) == 0)) Refresh();
  labels.OnTopicChanged(topic);
}

i32 CUIAdvCurrentMapPage::OnMessage(TMessage* msg) {
  if (msg->id == UIM_TEXT_CHANGED || msg->id == UIM_COMBO_SELCHANGE) {
    CWindow* control = nullptr;
    // Only direct children are compared, so a notice from a deeper window finds no control and
    // goes on to the labels and the base class.
    for (CWindow* child = GetFirstChild(); child && !control; child = child->GetNextSibling()) {
      if (WindowAddress(child) == msg->sender) control = child;
    }
    if (control) {
      const u32 id = control->GetId();
      if (id >> 24 == DESCRIPTION_TAB) (void)Changed(MAP_PROPS_TOPIC);
      if (id == CURMAP_NAME && g_EditGame) {
        // The maps list shows the name from the file: it is written now.
        ReportApplyError(ApplyPending());
        // The apply above comes first because it moves the typed name into mapDescr, which is what
        // gets written.
        ReportApplyError(g_EditGame->mapDescr.WriteXml(MAP_DESCRIPTION_FILE));
        Reload();
      }
      return 1;
    }
  }
  if (msg->id == UIM_COMMAND || msg->id == (UIM_COMMAND | UI_PASSED_UP)) {
    switch (static_cast<u32>(msg->param1)) {
      case CURMAP_START_FROM_VIEW:
        if (g_EditGame && g_VisibleManager) {
          const TRect& view = g_VisibleManager->GetViewRect();
          // Added in 64 bits: edges of 2000000000 and 2000000100 would overflow an i32 before the
          // halving, while the middle, 2000000050, fits.
          g_EditGame->mapDescr.startX = static_cast<i32>((static_cast<i64>(view.left) + view.right) / 2);
          g_EditGame->mapDescr.startY = static_cast<i32>((static_cast<i64>(view.top) + view.bottom) / 2);
          // The field must follow at once, because the next apply reads the point back from its
          // text.
          WriteStartPoint();
          (void)Changed(MAP_PROPS_TOPIC);
        }
        return 1;
      case CURMAP_NO_FOG:
      case CURMAP_NO_EXPLORE:
        (void)Changed(MAP_PROPS_TOPIC);
        return 1;
      case CURMAP_VIEW_TO_START:
        if (g_EditGame && g_VisibleManager) {
          // Uses the point in the description, so text typed since the last apply does not count
          // yet.
          g_VisibleManager->CenterView(g_EditGame->mapDescr.startX, g_EditGame->mapDescr.startY);
        }
        return 1;
      default:
        break;
    }
  }
  if (labels.OnMessage(msg)) return 1;
  return CUIAdvMapsListPage::OnMessage(msg);
}

CUIAdvCurrentMapItem::CUIAdvCurrentMapItem()
    : CUIAdvBrowseable("Current map", CURRENT_MAP_PAGE, EXPLORER_MAP_KEY, BROWSE_NAME_TRANSLATED) {}

std::unique_ptr<CUIAdvPropertyPage> CUIAdvCurrentMapItem::MakePage(CWindow* dialog) {
  return std::make_unique<CUIAdvCurrentMapPage>(dialog, this);
}

void RebuildExplorersAfterMapChange() {
  const bool adventure = g_EditGame && g_EditGame->gameData.adventure != 0;
  for (CUIAdvPropertyDlg* dialog : OpenExplorers()) {
    auto* explorer = ObjectCast<CUIAdvExplorerDlg>(dialog);
    if (!explorer || !explorer->GetTree()) continue;
    BuildExplorerTree(*explorer->GetTree(), adventure);
    // The map's windows were forgotten with the old map's interface.
    RegisterEditorWindow(explorer, EDITOR_WND_EXPLORERS);
    if (explorer->GetParent()) explorer->GetParent()->BringChildToFront(explorer, 1);
  }
  // Taken and cleared in one step, so a later change of map that did not start from a list moves
  // no tree.
  TMapChangeReturn back = std::exchange(g_MapChangeReturn, TMapChangeReturn{});
  if (!back.pending || !back.explorer) return;
  const std::vector<CUIAdvPropertyDlg*>& open = OpenExplorers();
  // The explorer may have been closed while the change was waiting, so its address is only
  // compared until it is found among the open ones.
  if (std::find(open.begin(), open.end(), back.explorer) == open.end()) return;
  CUITreeBrowser* tree = back.explorer->GetTree();
  CBrowseable* item = tree && !back.path.empty() ? tree->FindByPath(back.path.data(), true) : nullptr;
  auto* treeItem = dynamic_cast<CUITreeBrowseable*>(item);
  if (!treeItem) return;
  tree->SetCurrent(treeItem);
  tree->ScrollToItem(treeItem, 0, 1);
  // Asked for after SetCurrent, because the page is taken from the tree's current item.
  auto* current = dynamic_cast<CUIAdvBrowseable*>(tree->GetCurrent());
  auto* page = current ? dynamic_cast<CUIAdvMapsListPage*>(current->GetAdvPage()) : nullptr;
  if (!page) return;
  page->ShowPage(back.tab);
  if (auto* list = static_cast<CUISList*>(page->GetControl(page->ControlId(MAPSLIST_LIST), CUISList::CLASS_ID))) {
    // The row still names the same map as long as the same folders are listed, since rows follow
    // the order of the folder names.
    list->SelectOnly(back.row, 0, 1);
  }
}
