#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "editor/tools/CBrowser.h"
#include "zovm/ui/CUIIniDialog.h"

class CUIDialog;
class CVXScriptClass;
class CVXSCRegistry;
class CVXTerrainTypeList;
class CVXToolWnd;
struct TDecorTypes;

// The dialog's files.
inline constexpr char MAP_TOOLS_DIALOG_INI[] = "EditorIni/MapToolsDlg.ini";
inline constexpr char PLACE_OBJECT_PAGE_INI[] = "EditorIni/PlaceObj.ini";
inline constexpr char DECOR_PAGE_INI[] = "EditorIni/DecorSettings.ini";
inline constexpr char DECOR_DELETE_PAGE_INI[] = "EditorIni/DecorDelete.ini";
inline constexpr char HEIGHT_PAINT_PAGE_INI[] = "EditorIni/HeightPaintSettings.ini";
inline constexpr char HEIGHT_BLUR_PAGE_INI[] = "EditorIni/HeightBlurSettings.ini";
inline constexpr char HEIGHT_SET_PAGE_INI[] = "EditorIni/HeightSetSettings.ini";
inline constexpr char TERRAIN_PAGE_INI[] = "EditorIni/TerrainSettings.ini";
inline constexpr char DEFAULT_TOOL_PAGE_INI[] = "EditorIni/DefaultTool.ini";
inline constexpr char WALL_PAGE_INI[] = "EditorIni/PlaceDefence.ini";
// The pages' controls: the brush size list and the density text.
inline constexpr u32 TOOL_PAGE_SIZE_LIST = 16;
inline constexpr u32 TOOL_PAGE_DENSITY = 17;
// The dialog's controls: the collapse button, the frame, the controls the
// collapsed dialog hides, the close buttons' range.
inline constexpr u32 MAP_TOOLS_COLLAPSE = 0x5000;
inline constexpr u32 MAP_TOOLS_FRAME = 0x5001;
inline constexpr u32 MAP_TOOLS_CLOSE_FIRST = 0x10080;
inline constexpr u32 MAP_TOOLS_CLOSE_LAST = 0x100FF;
inline constexpr i32 MAP_TOOLS_COLLAPSED_HEIGHT = 172;
// The height tools' modes.
inline constexpr i32 HEIGHT_RAISE_LOWER = 1;
inline constexpr i32 HEIGHT_SMOOTH = 3;
inline constexpr i32 HEIGHT_SET = 4;
// At most this many decoration or terrain types a tree item lists.
inline constexpr u32 MAP_TOOL_VALUES = 80;

// Page values kept between the activations of the decoration and terrain
// items, and over rebuilds of the dialog. A list value is kept as its index,
// except that index 4 is kept as 5; restoring clamps to the list.
struct TDecorToolSettings {
  i32 savedSizeStep = 0;
  i32 savedDensity = 25;
};
struct TTerrainToolSettings {
  i32 savedSizeStep = 0;
};
i32 StoreToolListValue(i32 index);
i32 RestoreToolListValue(i32 stored, i32 entries);
// The session's records (allocated by it before the dialog is built).
extern TDecorToolSettings* g_DecorToolSettings;
extern TTerrainToolSettings* g_TerrainToolSettings;

// What makes the tools of the tree's items. An empty slot makes no tool:
// the item then leads back to "Edit objects". The brush tools fill theirs
// when they register (the decoration, height and terrain tools).
struct TMapToolFactories {
  // The decoration tool over the listed types; an empty list erases.
  std::function<CVXToolWnd*(const std::vector<i32>& types)> decoration;
  // A height tool of a mode (1 raise/lower, 3 smooth, 4 set).
  std::function<CVXToolWnd*(i32 mode)> height;
  // The terrain painter over the listed types.
  std::function<CVXToolWnd*(const std::vector<i32>& types)> terrain;
  std::function<CVXToolWnd*(CVXScriptClass& scriptClass)> placeObject;
  std::function<CVXToolWnd*(const std::string& wallSet)> placeWall;
  std::function<CVXToolWnd*()> editObjects;
  // The area tools: placing circles or rectangles, editing.
  std::function<CVXToolWnd*(bool circular)> placeArea;
  std::function<CVXToolWnd*()> editAreas;
};
extern TMapToolFactories g_MapToolFactories;

// The kinds of the tree's items.
enum class EMapToolKind : u8 {
  ObjectClass,        // the root, the class path nodes and the classes
  Decoration,         // "Decorations", groups, subgroups, decorations
  DeleteDecorations,  // "Delete decorations"
  Height,             // the three height tools
  Terrain,            // "Terrains", categories, terrain types
  EditObjects,        // "Edit objects"
  WallSet,            // a wall set under a stronghold
  Plain,              // "Height" and the items of the kinds above's children
  PlaceArea,          // "Place circular area", "Place rectangular area"
  EditAreas,          // "Edit areas"
};

// An item of the map tools tree: a page item whose selection makes its tool
// current with its page as the options panel.
class CMapToolBrowseable : public CUIPageBrowseable {
  ZV_CLASS(CMapToolBrowseable, CUIPageBrowseable)

 public:
  CMapToolBrowseable(EMapToolKind itemKind, const char* itemName, const char* pageIni, CUITreeBrowser* owner);
  ~CMapToolBrowseable() override;

  // Opens the page, then makes the item's tool current; an item that makes
  // none leads back to "Edit objects".
  [[nodiscard]] TErrorId OnSelect() override;
  // Keeps the page's values in the settings records, then drops the page.
  void OnDeselect() override;

  // A new item of the kind this item's children have (registered, not
  // linked), named by the untranslated name.
  virtual CMapToolBrowseable* CreateChild(const char* name);
  // The first child shown as the name's translation ("editortree").
  CMapToolBrowseable* FindChild(const char* name);
  // CreateChild, linked as the last child.
  CMapToolBrowseable* AddChild(const char* name);
  // The first child shown as the name's translation without a context, else
  // a new last child.
  CMapToolBrowseable* FindOrAddPathChild(const char* name);
  // Appends a decoration type or terrain index; past MAP_TOOL_VALUES dropped.
  void AddNumber(i32 value);

  EMapToolKind GetKind() const { return kind; }
  const std::vector<i32>& GetValues() const { return values; }
  CVXScriptClass* GetScriptClass() const { return scriptClass; }
  void SetScriptClass(CVXScriptClass* cls) { scriptClass = cls; }
  i32 GetHeightMode() const { return heightMode; }
  void SetHeightMode(i32 mode) { heightMode = mode; }
  const std::string& GetWallSet() const { return wallSet; }
  void SetWallSet(const std::string& set) { wallSet = set; }
  const std::string& GetName() const { return name; }
  bool IsCircularArea() const { return circularArea; }
  void SetCircularArea(bool circular) { circularArea = circular; }

 private:
  // The item's tool, null when it makes none.
  CVXToolWnd* MakeTool();

  EMapToolKind kind;
  std::string name;
  std::vector<i32> values;
  CVXScriptClass* scriptClass = nullptr;
  i32 heightMode = 0;
  std::string wallSet;
  bool circularArea = false;
};

// What the editor's view state keeps of the dialog around a test play: its
// rectangle, whether it is collapsed and its height before, whether shown.
struct TMapToolsDialogState {
  TWinRect rect;
  bool collapsed = false;
  i16 savedHeight = 0;
  bool visible = true;
};

// The dialog: close buttons hide it (back to "Edit objects"), 0x5000
// collapses it to its top and expands it again.
class CMapToolsDlg : public CUIIniDialog {
  ZV_CLASS(CMapToolsDlg, CUIIniDialog)

 public:
  explicit CMapToolsDlg(CWindow* owner) : CUIIniDialog(owner) {}
  ~CMapToolsDlg() override;
  i32 OnMessage(TMessage* msg) override;
  bool IsCollapsed() const { return collapsed; }
  // Collapses or expands.
  void ToggleCollapsed();
  TMapToolsDialogState GetState() const;
  // Collapsed or expanded as noted (expanding later gives the noted height
  // back), then the noted rectangle and visibility.
  void SetState(const TMapToolsDialogState& state);

 private:
  bool collapsed = false;
  i16 savedHeight = 0;
};

extern CMapToolsDlg* g_MapToolsDialog;
extern CUITreeBrowser* g_MapToolsBrowser;
extern CMapToolBrowseable* g_TerrainsItem;
extern CMapToolBrowseable* g_EditObjectsItem;
extern CMapToolBrowseable* g_EditAreasItem;

// What the tree lists: the decoration types, the terrain types, the script
// classes; invalidTerrains lists the terrain types of category 0.
struct TMapToolsSource {
  const TDecorTypes* decorTypes = nullptr;
  const CVXTerrainTypeList* terrainTypes = nullptr;
  const CVXSCRegistry* classes = nullptr;
  bool invalidTerrains = false;
};

// Fills root's tree from the source: "Terrains", "Height", "Decorations",
// the class paths, the wall sets of the strongholds under "Structures",
// "Edit objects". The items are registered (RegisterBrowseable).
void FillMapToolsTree(CUITreeBrowser& browser, CMapToolBrowseable& root, const TMapToolsSource& source);
// The folder "Area" as the parent's last child, listing "Edit areas",
// "Place rectangular area" and "Place circular area".
void RegisterAreaToolItems(CMapToolBrowseable& parent);
// "Edit areas" made the tree's current item (its tool made current); false
// without the tree or the item.
bool SelectEditAreasItem();
// A new root "Tools" as the browser's top item, filled; answers it.
CMapToolBrowseable* BuildMapToolsTree(CUITreeBrowser& browser, const TMapToolsSource& source);
// The dialog on the desktop with its tree, "Edit objects" selected; the
// template's error (the dialog is then closed).
[[nodiscard]] TErrorId BuildMapToolsDialog(const TMapToolsSource& source);
void CloseMapToolsDialog();
// The current tool's status, else the selected item's path ("a/b/c").
void ShowMapToolStatus();
// "Edit objects" selected, then the status shown.
void EditorRefreshView();
// The item becomes the tree's selection without telling any item: the open
// page passes to it from the selected item and the current tool stays (the
// terrain painter's picks move the tree so).
void MoveMapToolSelection(CMapToolBrowseable& item);
// Appends (wall set, class) to the list unless the class's "wall_set" is
// unset.
void CollectWallSetEntry(std::vector<std::pair<std::string, CVXScriptClass*>>& list, CVXScriptClass& scriptClass);
// The tool keys: toolprev, toolnext, toolup, tooldown, tool1..tool10 and
// tooldefault move the tree's current item; true when the action was one
// of them and the dialog is open.
bool RunMapToolAction(i32 action);
