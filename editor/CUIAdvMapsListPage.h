#pragma once

#include <map>
#include <string>

#include "editor/CMapLabelsPanel.h"
#include "editor/CUIAdvBrowseable.h"

class CBitmap;

// The maps of the edited game as a tab of a property page: the list of
// "CurrentGame/Maps/" with the open map marked, new map, change to a map,
// delete, and the import of another game's maps. The controls carry the
// tab's number in their top byte.

inline constexpr char GAME_MAPS_FOLDER[] = "CurrentGame/Maps/";
inline constexpr char NEW_MAP_TEMPLATE[] = "Packs/newmap/Maps/1";
inline constexpr char CURRENT_MAP_ICON[] = "EditorRes/curmap.bmp";
inline constexpr char CURRENT_MAP_PAGE[] = "EditorIni/AdvCurMap.ini";
// Map folders are numbered below this.
inline constexpr u32 MAP_NUMBER_LIMIT = 10000;
inline constexpr u32 MAPS_LIST_TAB = 2;
enum TMapsListControl : u32 {
  MAPSLIST_LIST = 0x1,
  MAPSLIST_NEW = 0x7001,
  MAPSLIST_CHANGE = 0x7003,
  MAPSLIST_DELETE = 0x7004,
  MAPSLIST_IMPORT_ADVENTURE = 0x7005,
  MAPSLIST_IMPORT_SCENARIO = 0x7006,
};
inline constexpr u32 UIM_LIST_DBLCLICK_NOTICE = 16;

// The smallest number from 1 whose text is no folder of maps; 0 when every
// number below the limit is taken.
u32 FreeMapNumber(const std::map<std::string, std::string>& maps);
// A new map from the template under the free number, its name in the
// user's language; the game's map list read again. OUTOFRANGE when the
// numbers are used up; the copy's error (no part of the map is left).
[[nodiscard]] TErrorId CreateNewMap(std::string& folder);
// Deletes the map folder with its content: BADPARAMS for a name that is no
// single folder ("", ".", "..": they would reach every map), the open map
// or one the game does not list. The start map passes to the next map (the
// one before for the last); the inns on the map go. The game's map list is
// read again.
[[nodiscard]] TErrorId DeleteGameMap(const std::string& folder);

class CUIAdvMapsListPage : public CUIAdvPropertyPage {
 public:
  CUIAdvMapsListPage(u32 tabNumber, CWindow* dialog, CUIAdvBrowseable* owningItem);
  ~CUIAdvMapsListPage() override;

  // The page opens on its tab.
  void Open() override;
  void Refresh() override;
  // Reads the game's maps again, fills the list and tells "MapsList".
  virtual void Reload();
  void OnTopicChanged(const char* topic) override;
  i32 OnMessage(TMessage* msg) override;
  // Nothing of the list is written by an apply.
  [[nodiscard]] TErrorId Apply() override { return CUIAdvPropertyPage::Apply(); }

  // Asks the editor to change to the row's map; the explorer comes back on
  // this item, tab and row once the map has changed.
  void ChangeToMap(i32 row);
  u32 ControlId(u32 id) const { return tab | id; }
  // The folders of the list's rows in order, and the row marked open.
  const std::map<std::string, std::string>& GetListedMaps() const { return listed; }
  i32 GetMarkedRow() const { return markedRow; }

 protected:
  // Fills the list keeping the current row's folder; INVALIDFORMAT without a list.
  TErrorId FillList();

 private:
  std::string FolderOfRow(i32 row) const;

  u32 tab = 0;
  std::map<std::string, std::string> listed;
  std::vector<std::string> rowFolders;
  void* icon = nullptr;
  i32 markedRow = -1;
};

// The labels part of the current map's page carries tab 3.
inline constexpr u32 CURMAP_LABELS_BASE = 0x3000000;
// Tab 1 of the current map's page: the map's description.
enum TCurrentMapControl : u32 {
  CURMAP_NAME = 0x1007002,
  CURMAP_DISPLAY_NAME = 0x1007032,
  CURMAP_DESCRIPTION = 0x1007005,
  CURMAP_USER_ART = 0x1007008,
  CURMAP_NO_FOG = 0x100700A,
  CURMAP_NO_EXPLORE = 0x100700C,
  CURMAP_START_POINT = 0x100700F,
  CURMAP_START_FROM_VIEW = 0x1007010,
  CURMAP_VIEW_TO_START = 0x1007011,
};

// Reads a start point written "x, y" (spaces and the comma as separators,
// each number 32-bit); false leaves the point unchanged.
bool ParseStartPoint(const char* text, i32& x, i32& y);
// Every note of the map's and the game's note sets that names the map
// oldName names newName (none for an empty oldName: that is the name of the
// notes of no map). The number of notes changed.
size_t RenameNotesMap(const std::string& oldName, const std::string& newName);

// The current map's page: its description on tab 1, the maps on tab 2, the
// map's labels on tab 3.
// Changes of tab 1 are told as "MapProps" and written by the timed apply;
// a new name is written to the map's description file at once.
class CUIAdvCurrentMapPage final : public CUIAdvMapsListPage {
 public:
  CUIAdvCurrentMapPage(CWindow* dialog, CUIAdvBrowseable* owningItem);

  void Refresh() override;
  void Reload() override;
  [[nodiscard]] TErrorId Apply() override;
  void OnTopicChanged(const char* topic) override;
  i32 OnMessage(TMessage* msg) override;

  CMapLabelsPanel& GetLabels() { return labels; }

 private:
  void WriteStartPoint();

  CMapLabelsPanel labels;
};

// The "Current map" item of an adventure: its page shows the map's
// description and the maps.
class CUIAdvCurrentMapItem final : public CUIAdvBrowseable {
 public:
  CUIAdvCurrentMapItem();

 protected:
  std::unique_ptr<CUIAdvPropertyPage> MakePage(CWindow* dialog) override;
};

// After the map changed: every explorer's tree is built again and the one
// that asked shows its item, tab and row again.
void RebuildExplorersAfterMapChange();
