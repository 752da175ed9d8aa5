/*
 * Builds the editor's tree of map tools, turns a selected tree item into the current editing tool,
 * and runs the dialog that holds the tree. The tree is filled from decoration, terrain and script
 * class data; each item carries a kind plus the values its tool needs. Selecting an item opens its
 * options page, restores the saved page values and asks a factory for the tool, while deselecting
 * saves those values before the page goes. Items without a tool mostly pass the selection on to
 * "Edit objects". The global browser pointer is the shared state: new items take it as their
 * owner, so it has to be set before the tree is filled.
 */
#include "editor/tools/MapToolsDialog.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <utility>

#include "editor/tools/CUITreePage.h"
#include "editor/tools/CVXToolWnd.h"
#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXLanguage.h"
#include "engine/render/CVXTerrainView.h"
#include "engine/world/CDecorGrid.h"
#include "engine/world/CVXSCRegistry.h"
#include "game/modes/ActionShortcuts.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CUIComboBox.h"
#include "zovm/ui/CUIControl.h"
#include "zovm/ui/CUIIniTypes.h"
#include "zovm/ui/CUIList.h"
#include "zovm/ui/CUITextW.h"

TDecorToolSettings* g_DecorToolSettings = nullptr;
TTerrainToolSettings* g_TerrainToolSettings = nullptr;
TMapToolFactories g_MapToolFactories;
CMapToolsDlg* g_MapToolsDialog = nullptr;
CUITreeBrowser* g_MapToolsBrowser = nullptr;
CMapToolBrowseable* g_TerrainsItem = nullptr;
CMapToolBrowseable* g_EditObjectsItem = nullptr;
CMapToolBrowseable* g_EditAreasItem = nullptr;

namespace {

// Indexed by a terrain's terrainClass, so the order of the names matters. UNLISTED_CATEGORY is the
// number of names and the loop bound in AddTerrains: a terrain of class 7 or above gets no item,
// and a new category needs both changed.
constexpr const char* TERRAIN_CATEGORIES[] = {"Invalid", "Grass", "Ground", "Sand", "Water", "Rocks", "Roads"};
constexpr i32 UNLISTED_CATEGORY = 7;
// The strongholds whose wall sets are listed, with their people's word.
constexpr std::pair<const char*, const char*> STRONGHOLDS[] = {{"Stronghold (Gaul)", "Gaul"},
                                                               {"Stronghold (Roman)", "Roman"},
                                                               {"Stronghold (Carthage)", "Carthaginian"},
                                                               {"Stronghold (Iberia)", "Iberian"}};
// Class paths deeper than this come from broken class files: the class is
// left out rather than a tree no window can show.
constexpr size_t MAX_PATH_DEPTH = 32;
// The brush size list's entries (the control keeps the texts' pointers).
constexpr const char* SIZE_ENTRIES[] = {"1", "2", "3", "4", "5"};
// Has to match the length of SIZE_ENTRIES: it bounds the fill loop and the clamp that restores a
// saved size.
constexpr i32 SIZE_ENTRY_COUNT = 5;
// These controls lose WS_VISIBLE while the dialog is collapsed. 0x100BB also lies in the close
// buttons' range, 0x10080 to 0x100FF.
constexpr u32 COLLAPSE_HIDDEN[] = {0x4002, 0x4003, 0x4004, 0x100BB};
constexpr u32 COLLAPSE_DISABLED = 0x1000A;
constexpr u32 STYLE_DISABLED = 0x200;
constexpr TWinRect MAP_TOOLS_RECT{10, 100, 312, 650};

// Falls back to the text itself when there is no table or the table has no answer, so lookups by
// shown text still work untranslated. A null text gives an empty string.
std::string Translated(const char* text, const char* context) {
  if (!text) return {};
  if (!g_GameTranslationTable) return text;
  const char* shown = g_GameTranslationTable->Translate(text, context);
  return shown ? shown : text;
}

CMapToolBrowseable* Registered(CMapToolBrowseable* item) {
  (void)RegisterBrowseable(item);
  return item;
}

// The owner is whatever g_MapToolsBrowser points to at the time of the call, which is why
// FillMapToolsTree sets it before building anything.
CMapToolBrowseable* MakeItem(EMapToolKind kind, const char* name, const char* page) {
  return Registered(new CMapToolBrowseable(kind, name, page, g_MapToolsBrowser));
}

// Fills the list the first time it is found empty, so repeated calls add nothing. The result is
// null without a page or when the page has no such control, and callers test for that.
CUIComboBox* SizeList(CUIDialog* page) {
  auto* list = page ? static_cast<CUIComboBox*>(page->GetControl(TOOL_PAGE_SIZE_LIST, CUIComboBox::CLASS_ID)) : nullptr;
  if (list && list->GetList() && list->GetList()->GetCount() == 0) {
    // A page's template leaves the sizes to the code.
    for (i32 i = 0; i < SIZE_ENTRY_COUNT; ++i) (void)list->AddItem(SIZE_ENTRIES[i], static_cast<u32>(i));
  }
  return list;
}

void ShowSize(CUIDialog* page, i32 stored) {
  if (CUIComboBox* list = SizeList(page)) list->SetCurSel(RestoreToolListValue(stored, SIZE_ENTRY_COUNT), 0);
}

// A list without a selection may report a negative index; it is stored as the first entry.
void KeepSize(CUIDialog* page, i32& stored) {
  if (CUIComboBox* list = SizeList(page)) stored = StoreToolListValue(std::max(list->GetCurSel(), 0));
}

CUITextW* DensityText(CUIDialog* page) {
  return page ? static_cast<CUITextW*>(page->GetControl(TOOL_PAGE_DENSITY, CUITextW::CLASS_ID)) : nullptr;
}

// SetCurrent runs the items' OnDeselect and OnSelect, so this call can change the tool and, for an
// item without one, move the selection on again.
void SelectItem(CMapToolBrowseable* item) {
  if (!g_MapToolsBrowser || !item) return;
  g_MapToolsBrowser->SetCurrent(item);
  g_MapToolsBrowser->ScrollToItem(item, 0, 1);
}

// The item's siblings in order, the item among them.
std::vector<CMapToolBrowseable*> SiblingsOf(CUITreeBrowseable& item) {
  std::vector<CMapToolBrowseable*> out;
  // An item without a parent is at the top level, where the chain of siblings starts at the
  // browser's root. The caller has to make sure the browser exists.
  CUITreeBrowseable* first = item.GetParent() ? item.GetParent()->GetFirstChild() : g_MapToolsBrowser->GetRoot();
  for (CUITreeBrowseable* c = first; c; c = c->GetNextSibling()) {
    if (auto* tool = dynamic_cast<CMapToolBrowseable*>(c)) out.push_back(tool);
  }
  return out;
}

// Empty parts are dropped, so leading, doubled and trailing slashes do no harm: "/A//B/" gives "A"
// and "B". The min turns "no slash found" into the end of the text, which yields the last part and
// then ends the loop.
std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> parts;
  size_t at = path.starts_with("/") ? 1 : 0;
  while (at <= path.size()) {
    const size_t slash = std::min(path.find('/', at), path.size());
    if (slash > at) parts.push_back(path.substr(at, slash - at));
    at = slash + 1;
  }
  return parts;
}

bool IsSet(const std::string& text) { return !text.empty() && text != CLASS_TEXT_UNSET; }

// Builds group, optional subgroup and decoration levels. The upper levels collect the numbers of
// the types below them, so selecting a group works with its whole set. With type 3 directly in a
// group and type 7 in a subgroup of it, the group lists 3 and 7, the subgroup 7. "Decorations"
// itself gets no numbers and therefore makes no tool.
void AddDecorations(CMapToolBrowseable& root, const TDecorTypes& types) {
  CMapToolBrowseable* decorations = MakeItem(EMapToolKind::Decoration, "Decorations", DECOR_PAGE_INI);
  g_MapToolsBrowser->InsertItem(decorations, &root, BROWSE_FIRST_CHILD);
  for (const u32 type : types.typeOrder) {
    // Types without a group are left out. The bound is checked against groups alone, so subGroups
    // and names have to be at least as long.
    if (type >= types.groups.size() || types.groups[type].empty()) continue;
    // Finds the child by its shown name or creates it, so types sharing a group end up under one
    // item.
    const auto node = [](CMapToolBrowseable& parent, const std::string& name) {
      CMapToolBrowseable* found = parent.FindChild(name.c_str());
      if (!found) {
        found = parent.CreateChild(name.c_str());
        g_MapToolsBrowser->InsertItem(found, &parent, BROWSE_LAST_CHILD);
      }
      return found;
    };
    CMapToolBrowseable* holder = node(*decorations, types.groups[type]);
    holder->AddNumber(static_cast<i32>(type));
    if (!types.subGroups[type].empty()) {
      holder = node(*holder, types.subGroups[type]);
      holder->AddNumber(static_cast<i32>(type));
    }
    // Added without a lookup: two types with the same name get an item each.
    holder->AddChild(types.names[type].c_str())->AddNumber(static_cast<i32>(type));
  }
  g_MapToolsBrowser->InsertItem(MakeItem(EMapToolKind::DeleteDecorations, "Delete decorations", DECOR_DELETE_PAGE_INI),
                                decorations, BROWSE_LAST_CHILD);
}

// Each tool is inserted as the first child, which reverses the table: the tree shows "Set height",
// "Smooth", "Raise/lower".
void AddHeights(CMapToolBrowseable& root) {
  CMapToolBrowseable* height = MakeItem(EMapToolKind::Plain, "Height", "");
  g_MapToolsBrowser->InsertItem(height, &root, BROWSE_FIRST_CHILD);
  const std::tuple<const char*, i32, const char*> tools[] = {{"Raise/lower", HEIGHT_RAISE_LOWER, HEIGHT_PAINT_PAGE_INI},
                                                             {"Smooth", HEIGHT_SMOOTH, HEIGHT_BLUR_PAGE_INI},
                                                             {"Set height", HEIGHT_SET, HEIGHT_SET_PAGE_INI}};
  for (const auto& [name, mode, page] : tools) {
    CMapToolBrowseable* item = MakeItem(EMapToolKind::Height, name, page);
    item->SetHeightMode(mode);
    g_MapToolsBrowser->InsertItem(item, height, BROWSE_FIRST_CHILD);
  }
}

// The outer loop runs over the categories so that they appear in the order of TERRAIN_CATEGORIES,
// and a category's item is created when its first terrain turns up, leaving no empty ones. Within
// a category the terrains keep their index order.
void AddTerrains(CMapToolBrowseable& root, const CVXTerrainTypeList& list, bool invalidTerrains) {
  g_TerrainsItem = MakeItem(EMapToolKind::Terrain, "Terrains", TERRAIN_PAGE_INI);
  g_MapToolsBrowser->InsertItem(g_TerrainsItem, &root, BROWSE_FIRST_CHILD);
  // The loaded count is capped by the list's capacity, as it bounds the indexing below.
  const u32 count = std::min(list.GetLoadedCount(), CVXTerrainTypeList::COUNT);
  for (i32 category = 0; category < UNLISTED_CATEGORY; ++category) {
    if (category == 0 && !invalidTerrains) continue;
    for (u32 i = 0; i < count; ++i) {
      if (list[i].terrainClass != category) continue;
      const char* categoryName = TERRAIN_CATEGORIES[category];
      CMapToolBrowseable* node = g_TerrainsItem->FindChild(categoryName);
      if (!node) {
        node = g_TerrainsItem->CreateChild(categoryName);
        g_MapToolsBrowser->InsertItem(node, g_TerrainsItem, BROWSE_LAST_CHILD);
      }
      // The category collects its terrains' indices up to MAP_TOOL_VALUES. A terrain past that
      // limit is missing from the category's tool but still has its own item with its own index.
      node->AddNumber(static_cast<i32>(i));
      CMapToolBrowseable* leaf = node->CreateChild(list[i].displayName.c_str());
      g_MapToolsBrowser->InsertItem(leaf, node, BROWSE_LAST_CHILD);
      leaf->AddNumber(static_cast<i32>(i));
    }
  }
}

// The classes under their own ids, in id order.
std::vector<CVXScriptClass*> OwnClasses(const CVXSCRegistry& classes) {
  std::vector<CVXScriptClass*> out;
  // The registry hands out const classes, while the placing factory and the items take mutable
  // ones, hence the cast.
  classes.ForEachClass([&](const CVXScriptClass& c) { out.push_back(const_cast<CVXScriptClass*>(&c)); });
  return out;
}

// Places each class at the end of its slash-separated path, creating the nodes on the way. A node
// that is just a step on a path has no class, so selecting it makes no tool. A class may also sit
// on a node that has children, as with paths "A" and "A/B".
void AddClasses(CMapToolBrowseable& root, const std::vector<CVXScriptClass*>& classes) {
  std::vector<std::pair<std::string, CVXScriptClass*>> paths;
  for (CVXScriptClass* c : classes) {
    if (IsSet(c->editTreePos)) paths.emplace_back(c->editTreePos, c);
  }
  // Byte order; equal paths keep the classes' order, so the later one wins.
  std::stable_sort(paths.begin(), paths.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (const auto& [path, scriptClass] : paths) {
    const std::vector<std::string> parts = SplitPath(path);
    // A path made of slashes has no parts; without this check its class would be set on the root.
    if (parts.empty() || parts.size() > MAX_PATH_DEPTH) continue;
    CMapToolBrowseable* at = &root;
    for (const std::string& part : parts) at = at->FindOrAddPathChild(part.c_str());
    at->SetScriptClass(scriptClass);
  }
}

// Has to run after AddClasses, because "Structures" and the stronghold nodes come from the class
// paths. The nodes are matched by their shown text, and a wall set belongs to a stronghold when
// its name begins with the people's word. Without "Structures" nothing is added.
void AddWallSets(CMapToolBrowseable& root, const std::vector<CVXScriptClass*>& classes) {
  const std::string structuresName = Translated("Structures", "editor");
  CUITreeBrowseable* structures = nullptr;
  for (CUITreeBrowseable* c = root.GetFirstChild(); c && !structures; c = c->GetNextSibling()) {
    if (c->GetDisplayText() == structuresName) structures = c;
  }
  if (!structures) return;
  std::vector<std::pair<std::string, CVXScriptClass*>> sets;
  for (CVXScriptClass* c : classes) CollectWallSetEntry(sets, *c);
  std::stable_sort(sets.begin(), sets.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (CUITreeBrowseable* child = structures->GetFirstChild(); child; child = child->GetNextSibling()) {
    for (const auto& [stronghold, people] : STRONGHOLDS) {
      auto* node = dynamic_cast<CMapToolBrowseable*>(child);
      if (!node || child->GetDisplayText() != Translated(stronghold, "editor")) continue;
      // Several classes can share one wall set; this list, started afresh for each stronghold
      // node, keeps it to one item.
      std::vector<std::string> listed;
      for (const auto& [wallSet, scriptClass] : sets) {
        if (!wallSet.starts_with(people) || std::find(listed.begin(), listed.end(), wallSet) != listed.end()) continue;
        listed.push_back(wallSet);
        CMapToolBrowseable* item = MakeItem(EMapToolKind::WallSet, wallSet.c_str(), WALL_PAGE_INI);
        item->SetWallSet(wallSet);
        // Inserting in front turns the ascending order of the sorted sets around: "Gaul1" and
        // "Gaul2" show as "Gaul2", "Gaul1", ahead of the children already there.
        g_MapToolsBrowser->InsertItem(item, node, BROWSE_FIRST_CHILD);
      }
    }
  }
}

}  // namespace

void CollectWallSetEntry(std::vector<std::pair<std::string, CVXScriptClass*>>& list, CVXScriptClass& scriptClass) {
  if (IsSet(scriptClass.wallSet)) list.emplace_back(scriptClass.wallSet, &scriptClass);
}

// With five entries the last index makes the round trip: 4 is stored as 5, and restoring clamps 5
// to 0..4, giving 4 again. A longer list would restore the 5 as index 5.
i32 StoreToolListValue(i32 index) { return index == 4 ? 5 : index; }

// The inner max keeps the upper bound at 0 for an empty list, since std::clamp needs a lower bound
// that does not exceed the upper one.
i32 RestoreToolListValue(i32 stored, i32 entries) { return std::clamp(stored, 0, std::max(entries - 1, 0)); }

// The name is kept untranslated here, while the base class is told to show it translated.
CMapToolBrowseable::CMapToolBrowseable(EMapToolKind itemKind, const char* itemName, const char* pageIni,
                                       CUITreeBrowser* owner)
    : CUIPageBrowseable(itemName, pageIni, owner, BROWSE_NAME_TRANSLATED),
      kind(itemKind),
      name(itemName ? itemName : "") {}

// Clears the global shortcuts that point to this item, so that later selections do not reach a
// deleted one.
CMapToolBrowseable::~CMapToolBrowseable() {
  if (g_TerrainsItem == this) g_TerrainsItem = nullptr;
  if (g_EditObjectsItem == this) g_EditObjectsItem = nullptr;
  if (g_EditAreasItem == this) g_EditAreasItem = nullptr;
}

// Callers use the result without a null check, so a new kind needs a case here. The child's owner
// is the global browser, not this item's own.
CMapToolBrowseable* CMapToolBrowseable::CreateChild(const char* childName) {
  CMapToolBrowseable* child = nullptr;
  switch (kind) {
    case EMapToolKind::DeleteDecorations: child = MakeItem(EMapToolKind::Plain, childName, GetTemplate().c_str()); break;
    case EMapToolKind::Height:
      child = MakeItem(EMapToolKind::Height, childName, GetTemplate().c_str());
      // A height child starts as raise/lower; a caller wanting another mode has to set it
      // afterwards.
      child->heightMode = HEIGHT_RAISE_LOWER;
      break;
    case EMapToolKind::WallSet:
      child = MakeItem(EMapToolKind::WallSet, childName, GetTemplate().c_str());
      child->wallSet = childName ? childName : "";
      break;
    case EMapToolKind::ObjectClass: child = MakeItem(kind, childName, PLACE_OBJECT_PAGE_INI); break;
    case EMapToolKind::Decoration: child = MakeItem(kind, childName, DECOR_PAGE_INI); break;
    case EMapToolKind::Terrain: child = MakeItem(kind, childName, TERRAIN_PAGE_INI); break;
    case EMapToolKind::EditObjects: child = MakeItem(kind, childName, DEFAULT_TOOL_PAGE_INI); break;
    case EMapToolKind::Plain:
    case EMapToolKind::PlaceArea:
    case EMapToolKind::EditAreas: child = MakeItem(EMapToolKind::Plain, childName, ""); break;
  }
  return child;
}

// The first child with the shown text decides: if it is not a map tool item the answer is null,
// even if a later child has the same text. FindOrAddPathChild differs in that it goes on
// searching, and in translating without a context.
CMapToolBrowseable* CMapToolBrowseable::FindChild(const char* childName) {
  const std::string shown = Translated(childName, "editortree");
  for (CUITreeBrowseable* c = GetFirstChild(); c; c = c->GetNextSibling()) {
    if (c->GetDisplayText() == shown) return dynamic_cast<CMapToolBrowseable*>(c);
  }
  return nullptr;
}

CMapToolBrowseable* CMapToolBrowseable::AddChild(const char* childName) {
  CMapToolBrowseable* child = CreateChild(childName);
  if (g_MapToolsBrowser) g_MapToolsBrowser->InsertItem(child, this, BROWSE_LAST_CHILD);
  return child;
}

CMapToolBrowseable* CMapToolBrowseable::FindOrAddPathChild(const char* childName) {
  const std::string shown = Translated(childName, nullptr);
  for (CUITreeBrowseable* c = GetFirstChild(); c; c = c->GetNextSibling()) {
    if (c->GetDisplayText() != shown) continue;
    if (auto* found = dynamic_cast<CMapToolBrowseable*>(c)) return found;
  }
  return AddChild(childName);
}

void CMapToolBrowseable::AddNumber(i32 value) {
  if (values.size() < MAP_TOOL_VALUES) values.push_back(value);
}

// Returns null when the factory slot is empty or the item lacks its data. OnSelect decides what
// happens then.
CVXToolWnd* CMapToolBrowseable::MakeTool() {
  const TMapToolFactories& f = g_MapToolFactories;
  switch (kind) {
    case EMapToolKind::ObjectClass: return scriptClass && f.placeObject ? f.placeObject(*scriptClass) : nullptr;
    // The type list must not be empty here, because the same factory takes an empty list as the
    // order to erase, which is what "Delete decorations" passes below.
    case EMapToolKind::Decoration: return !values.empty() && f.decoration ? f.decoration(values) : nullptr;
    case EMapToolKind::DeleteDecorations: return f.decoration ? f.decoration({}) : nullptr;
    case EMapToolKind::Height: return f.height ? f.height(heightMode) : nullptr;
    case EMapToolKind::Terrain: return !values.empty() && f.terrain ? f.terrain(values) : nullptr;
    case EMapToolKind::EditObjects: return f.editObjects ? f.editObjects() : nullptr;
    case EMapToolKind::WallSet: return f.placeWall ? f.placeWall(wallSet) : nullptr;
    case EMapToolKind::PlaceArea: return f.placeArea ? f.placeArea(circularArea) : nullptr;
    case EMapToolKind::EditAreas: return f.editAreas ? f.editAreas() : nullptr;
    case EMapToolKind::Plain: return nullptr;
  }
  return nullptr;
}

// The order matters: the page is opened, its size list filled and the saved values shown before
// the tool is made and given the page. The returned error is that of opening this item's page; a
// tool is made current even if that failed.
TErrorId CMapToolBrowseable::OnSelect() {
  // The lists' items show a options only when they list something.
  const bool listing = kind != EMapToolKind::Decoration && kind != EMapToolKind::Terrain;
  TErrorId err = nullptr;
  if (listing || !values.empty()) err = CUIPageBrowseable::OnSelect();
  CUIDialog* options = GetPage();
  // Every page's brush size list (the height pages' too) lists the steps
  // before a tool shows its step there.
  (void)SizeList(options);
  if (kind == EMapToolKind::Decoration && !values.empty() && g_DecorToolSettings) {
    if (CUITextW* density = DensityText(options)) {
      (void)density->SetText(std::to_string(g_DecorToolSettings->savedDensity).c_str(), 1);
    }
    ShowSize(options, g_DecorToolSettings->savedSizeStep);
  } else if (kind == EMapToolKind::DeleteDecorations && g_DecorToolSettings) {
    // Deleting shares the saved size with placing decorations, so a brush size chosen on one page
    // shows up on the other.
    ShowSize(options, g_DecorToolSettings->savedSizeStep);
  } else if (kind == EMapToolKind::Terrain && !values.empty() && g_TerrainToolSettings) {
    ShowSize(options, g_TerrainToolSettings->savedSizeStep);
  }
  if (CVXToolWnd* tool = MakeTool()) {
    // The test on g_EditObjectsItem in the next branch also stops a recursion: EditorRefreshView
    // selects that item, so if it had no tool either, its own OnSelect would call
    // EditorRefreshView again without end.
    SetCurrentTool(options, tool);
  } else if (this == g_EditObjectsItem || kind == EMapToolKind::WallSet) {
    // Nothing to edit with: no tool at all rather than the last one.
    SetCurrentTool(options, nullptr);
  } else {
    EditorRefreshView();
  }
  return err;
}

// The values have to be read before the base class drops the page. The conditions mirror those in
// OnSelect, so an item saves the same settings it showed; without a page nothing is saved.
void CMapToolBrowseable::OnDeselect() {
  CUIDialog* options = GetPage();
  if (options && kind == EMapToolKind::Decoration && !values.empty() && g_DecorToolSettings) {
    if (CUITextW* density = DensityText(options)) {
      char typed[32] = {};
      // GetText answers null on success, and on failure the old density stays. Text that does not
      // start with a number is stored as 0, as atoi gives.
      if (!density->GetText(typed, sizeof(typed))) g_DecorToolSettings->savedDensity = std::atoi(typed);
    }
    KeepSize(options, g_DecorToolSettings->savedSizeStep);
  } else if (options && kind == EMapToolKind::DeleteDecorations && g_DecorToolSettings) {
    KeepSize(options, g_DecorToolSettings->savedSizeStep);
  } else if (options && kind == EMapToolKind::Terrain && !values.empty() && g_TerrainToolSettings) {
    KeepSize(options, g_TerrainToolSettings->savedSizeStep);
  }
  // The tool must not read a options that goes.
  if (options && g_ToolOptionsPanel == options) g_ToolOptionsPanel = nullptr;
  CUIPageBrowseable::OnDeselect();
}

CMapToolsDlg::~CMapToolsDlg() {
  if (g_MapToolsDialog == this) g_MapToolsDialog = nullptr;
}

// The rectangle's bottom is taken as inclusive, hence the +1 and -1. With top 100 and bottom 650
// the saved height is 551 and the collapsed bottom 272; expanding gives 100 + 551 - 1 = 650 again.
// The top stays put, so a dialog moved while collapsed expands where it now is.
void CMapToolsDlg::ToggleCollapsed() {
  TWinRect r;
  GetRect(&r);
  collapsed = !collapsed;
  if (collapsed) {
    savedHeight = static_cast<i16>(r.bottom - r.top + 1);
    r.bottom = static_cast<i16>(r.top + MAP_TOOLS_COLLAPSED_HEIGHT);
  } else {
    r.bottom = static_cast<i16>(r.top + savedHeight - 1);
  }
  for (u32 id : COLLAPSE_HIDDEN) {
    // ModifyStyle takes the styles to set first and those to clear second. Controls the dialog
    // does not have are skipped.
    if (CWindow* control = FindChild(id)) control->ModifyStyle(collapsed ? 0 : WS_VISIBLE, collapsed ? WS_VISIBLE : 0, 1);
  }
  if (CWindow* control = FindChild(COLLAPSE_DISABLED)) {
    // This control is disabled as well as hidden while collapsed, and both are undone on
    // expanding.
    control->ModifyStyle(collapsed ? STYLE_DISABLED : WS_VISIBLE, collapsed ? WS_VISIBLE : STYLE_DISABLED, 1);
  }
  SetRect(r, 1, 1);
}

TMapToolsDialogState CMapToolsDlg::GetState() const {
  TMapToolsDialogState state;
  GetRect(&state.rect);
  state.collapsed = collapsed;
  state.savedHeight = savedHeight;
  state.visible = HasStyle(WS_VISIBLE) != 0;
  return state;
}

void CMapToolsDlg::SetState(const TMapToolsDialogState& state) {
  // Toggling comes first because it changes the rectangle and, on collapsing, overwrites
  // savedHeight with the current height; the noted values are then put over both. An expanded
  // state needs no saved height, as the next collapse measures it anew.
  if (collapsed != state.collapsed) ToggleCollapsed();
  if (state.collapsed) savedHeight = state.savedHeight;
  SetRect(state.rect, 1, 1);
  const bool shown = HasStyle(WS_VISIBLE) != 0;
  if (shown != state.visible) ModifyStyle(state.visible ? WS_VISIBLE : 0, state.visible ? 0 : WS_VISIBLE, 1);
}

i32 CMapToolsDlg::OnMessage(TMessage* msg) {
  // A command counts whether it arrives directly or passed up by a child window, which adds a flag
  // to the id.
  if (msg && (msg->id == UIM_COMMAND || msg->id == (UIM_COMMAND | UI_PASSED_UP))) {
    const u32 control = static_cast<u32>(msg->param1);
    if (control >= MAP_TOOLS_CLOSE_FIRST && control <= MAP_TOOLS_CLOSE_LAST) {
      // Flips the visibility, so the same command also shows a hidden dialog. Either way "Edit
      // objects" is selected, so that no brush stays current. Returning 1 marks the message as
      // handled.
      ModifyStyle(HasStyle(WS_VISIBLE) ? 0 : WS_VISIBLE, HasStyle(WS_VISIBLE) ? WS_VISIBLE : 0, 1);
      SelectItem(g_EditObjectsItem);
      ShowMapToolStatus();
      return 1;
    }
    if (control == MAP_TOOLS_COLLAPSE) {
      ToggleCollapsed();
      return 1;
    }
  }
  return CUIIniDialog::OnMessage(msg);
}

void FillMapToolsTree(CUITreeBrowser& browser, CMapToolBrowseable& root, const TMapToolsSource& source) {
  // MakeItem and the insert calls work on the global browser, so it points to this one while
  // filling. Afterwards an earlier browser is put back; if there was none, this one stays.
  CUITreeBrowser* saved = std::exchange(g_MapToolsBrowser, &browser);
  // Decorations, heights and terrains each insert themselves as the root's first child, so the
  // call order is the reverse of the shown one. What follows is appended at the end.
  if (source.decorTypes) AddDecorations(root, *source.decorTypes);
  AddHeights(root);
  if (source.terrainTypes) AddTerrains(root, *source.terrainTypes, source.invalidTerrains);
  if (source.classes) {
    const std::vector<CVXScriptClass*> classes = OwnClasses(*source.classes);
    AddClasses(root, classes);
    AddWallSets(root, classes);
  }
  RegisterAreaToolItems(root);
  g_EditObjectsItem = MakeItem(EMapToolKind::EditObjects, "Edit objects", DEFAULT_TOOL_PAGE_INI);
  browser.InsertItem(g_EditObjectsItem, &root, BROWSE_LAST_CHILD);
  g_MapToolsBrowser = saved ? saved : &browser;
}

void RegisterAreaToolItems(CMapToolBrowseable& parent) {
  if (!g_MapToolsBrowser) return;
  CMapToolBrowseable* folder = MakeItem(EMapToolKind::Plain, "Area", "");
  g_MapToolsBrowser->InsertItem(folder, &parent, BROWSE_LAST_CHILD);
  // All three items go in as first child, so the last one inserted, "Edit areas", ends up on top.
  for (const bool circular : {true, false}) {
    CMapToolBrowseable* place =
        MakeItem(EMapToolKind::PlaceArea, circular ? "Place circular area" : "Place rectangular area", "");
    place->SetCircularArea(circular);
    g_MapToolsBrowser->InsertItem(place, folder, BROWSE_FIRST_CHILD);
  }
  g_EditAreasItem = MakeItem(EMapToolKind::EditAreas, "Edit areas", "");
  g_MapToolsBrowser->InsertItem(g_EditAreasItem, folder, BROWSE_FIRST_CHILD);
}

bool SelectEditAreasItem() {
  if (!g_MapToolsBrowser || !g_EditAreasItem) return false;
  SelectItem(g_EditAreasItem);
  return true;
}

CMapToolBrowseable* BuildMapToolsTree(CUITreeBrowser& browser, const TMapToolsSource& source) {
  CMapToolBrowseable* root = Registered(new CMapToolBrowseable(EMapToolKind::ObjectClass, "Tools", "", &browser));
  browser.InsertItem(root, nullptr, BROWSE_LAST_CHILD);
  FillMapToolsTree(browser, *root, source);
  return root;
}

TErrorId BuildMapToolsDialog(const TMapToolsSource& source) {
  CloseMapToolsDialog();
  if (!g_Desktop) return ERR_UNKNOWN;
  g_MapToolsDialog = new CMapToolsDlg(g_Desktop);
  CUITreeBrowser* browser = nullptr;
  // The root is made before the browser exists, so it has no owner yet; CreateTreeBrowser receives
  // it.
  CMapToolBrowseable* root = Registered(new CMapToolBrowseable(EMapToolKind::ObjectClass, "Tools", "", nullptr));
  if (TErrorId err = CreateTreeBrowser(*g_MapToolsDialog, MAP_TOOLS_RECT, &browser, MAP_TOOLS_DIALOG_INI, root)) {
    CloseMapToolsDialog();
    return err;
  }
  // Has to be set before filling and selecting; FillMapToolsTree then finds this same browser as
  // the earlier one and leaves it in place.
  g_MapToolsBrowser = browser;
  // Without its art the browser did not take the root: it is linked here.
  if (!browser->GetRoot()) browser->InsertItem(root, nullptr, BROWSE_LAST_CHILD);
  FillMapToolsTree(*browser, *root, source);
  browser->Expand(root, 0, 1);
  // The root has no class and so makes no tool: its OnSelect goes on to EditorRefreshView, which
  // is how "Edit objects" becomes the selected item.
  browser->SetCurrent(root);
  return nullptr;
}

// The globals are cleared before the delete, so that code running during the teardown finds no
// browser and SelectItem does nothing. Calling this without a dialog is harmless, as deleting null
// has no effect.
void CloseMapToolsDialog() {
  // The current tool's page goes with the dialog.
  g_ToolOptionsPanel = nullptr;
  g_MapToolsBrowser = nullptr;
  g_TerrainsItem = nullptr;
  g_EditObjectsItem = nullptr;
  g_EditAreasItem = nullptr;
  delete std::exchange(g_MapToolsDialog, nullptr);
}

void ShowMapToolStatus() {
  if (g_CurrentToolWnd) {
    g_CurrentToolWnd->UpdateStatus();
    return;
  }
  CUITreeBrowseable* item = g_MapToolsBrowser ? g_MapToolsBrowser->GetCurrent() : nullptr;
  std::string path;
  // Walks from the item up to the root, putting each name in front: "c", then "b/c", then "a/b/c".
  // Without a current item the status text becomes empty.
  for (; item; item = item->GetParent()) path = item->GetDisplayText() + (path.empty() ? "" : "/") + path;
  WriteEditorStatus(1, path.c_str());
}

void EditorRefreshView() {
  SelectItem(g_EditObjectsItem);
  ShowMapToolStatus();
}

// OnDeselect and OnSelect do not run here, so the page's values are neither saved nor reloaded and
// no new tool is made. An item outside the tree, or the one already selected, changes nothing.
void MoveMapToolSelection(CMapToolBrowseable& item) {
  if (!g_MapToolsBrowser || !g_MapToolsBrowser->IsInTree(&item)) return;
  auto* selected = dynamic_cast<CMapToolBrowseable*>(g_MapToolsBrowser->GetCurrent());
  if (selected == &item) return;
  if (selected) selected->HandPageTo(item);
  g_MapToolsBrowser->SetCurrentQuietly(&item);
}

bool RunMapToolAction(i32 action) {
  if (!g_MapToolsBrowser) return false;
  // Relies on the action numbers running without foreign actions from ACTION_TOOL_PREV to
  // ACTION_TOOL10; ACTION_TOOL_DEFAULT is tested apart.
  const bool toolKey = (action >= ACTION_TOOL_PREV && action <= ACTION_TOOL10) || action == ACTION_TOOL_DEFAULT;
  if (!toolKey) return false;
  auto* current = dynamic_cast<CMapToolBrowseable*>(g_MapToolsBrowser->GetCurrent());
  if (action == ACTION_TOOL_DEFAULT || !current) {
    EditorRefreshView();
    return true;
  }
  // The current item is a map tool item and so is among its siblings: the list is not empty, and
  // front, back and index can be used below.
  const std::vector<CMapToolBrowseable*> siblings = SiblingsOf(*current);
  const auto at = std::find(siblings.begin(), siblings.end(), current);
  const size_t index = static_cast<size_t>(at - siblings.begin());
  CMapToolBrowseable* next = nullptr;
  switch (action) {
    // Previous and next wrap around: with three siblings, previous from index 0 goes to 2 and next
    // from index 2 goes to 0.
    case ACTION_TOOL_PREV: next = index == 0 ? siblings.back() : siblings[index - 1]; break;
    case ACTION_TOOL_NEXT: next = index + 1 >= siblings.size() ? siblings.front() : siblings[index + 1]; break;
    case ACTION_TOOL_UP:
      next = dynamic_cast<CMapToolBrowseable*>(current->GetParent());
      if (next) {
        SelectItem(next);
        g_MapToolsBrowser->Collapse(next, 0, 1);
        // The parent is already selected, so next is cleared to keep the shared SelectItem below
        // from selecting it a second time. At the top level there is no parent and the key does
        // nothing.
        next = nullptr;
      }
      break;
    case ACTION_TOOL_DOWN:
      if (auto* child = dynamic_cast<CMapToolBrowseable*>(current->GetFirstChild())) {
        // Expanded first, so that the child is in view when it is selected and scrolled to.
        g_MapToolsBrowser->Expand(current, 0, 1);
        next = child;
      }
      break;
    default: {
      // The numbered keys remain here: the third one gives 2 and picks the third sibling. A number
      // past the last sibling leaves the selection alone, yet the action still counts as handled.
      const size_t n = static_cast<size_t>(action - ACTION_TOOL1);
      if (n < siblings.size()) next = siblings[n];
      break;
    }
  }
  if (next) SelectItem(next);
  ShowMapToolStatus();
  return true;
}
