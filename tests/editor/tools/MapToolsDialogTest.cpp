/*
 * Builds the map tools' tree from small made-up lists of decorations, terrain layers and script
 * classes, and checks its shape, the tool each item makes and the keys that move through it. Dump
 * both builds the tree and writes it as text, so tests that need only the tree call it and drop
 * the result. Selecting an item asks a registered factory for a tool, and an item without one
 * leads back to Edit objects. The later tests cover the dialog's collapsing, hiding and noted
 * state, and the stored list values.
 */
#include "editor/tools/MapToolsDialog.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "editor/tools/CVXToolWnd.h"
#include "engine/render/CVXTerrainView.h"
#include "engine/world/CDecorGrid.h"
#include "engine/world/CVXSCRegistry.h"
#include "game/modes/ActionShortcuts.h"
#include "tests/zovm/ui/HeadlessOS.h"
#include "zovm/file/CBufFile.h"
#include "zovm/ui/CUIControl.h"

namespace {

// A tool that only tells who made it.
class CNamedTool : public CVXBrushToolWnd {
 public:
  // The text given by the factory is the tool's only content, so reading it back tells which
  // factory ran and with what argument.
  explicit CNamedTool(std::string made) : what(std::move(made)) {}
  std::string what;
};

// One decoration type as a row. An empty sub-group puts the leaf directly under its group; an
// empty group keeps the type out of the tree.
struct TDecor {
  u32 type;
  const char* name;
  const char* group;
  const char* subGroup;
};
// One script class as a row, where a null path or wall set leaves that field of the class as it
// was constructed.
struct TClass {
  const char* name;
  const char* path;
  const char* wallSet;
};

// A tree browser without a window and the sources of a tree.
class MapToolsTreeTest : public ::testing::Test {
 protected:
  // The current tool is dropped first, and the factories are cleared because some capture locals
  // of a test that has already ended.
  void TearDown() override {
    SetCurrentTool(nullptr, nullptr);
    g_MapToolFactories = {};
    g_MapToolsBrowser = nullptr;
    g_EditObjectsItem = nullptr;
    g_TerrainsItem = nullptr;
    // The tree lets its items go before they are destroyed.
    browserHolder.reset();
    DeleteAllBrowseables();
  }

  void SetDecor(std::initializer_list<TDecor> list) {
    for (const TDecor& d : list) {
      decor.names[d.type] = d.name;
      decor.groups[d.type] = d.group;
      decor.subGroups[d.type] = d.subGroup;
      // Calls add up: each appends to the order in which the tree lists types, so a test may fill
      // the list one row at a time.
      decor.typeOrder.push_back(d.type);
    }
  }
  // Terrain layers of (category, display name), numbered from 0.
  void SetTerrains(std::initializer_list<std::pair<i32, const char*>> layers) {
    // The position in the list becomes the type's number. In the first test Moss is the fifth
    // layer and so appears as value 4.
    std::string xml = "<layers>";
    for (const auto& [category, name] : layers) {
      xml += "<layer type=\"" + std::to_string(category) + "\" display=\"" + name + "\"/>";
    }
    xml += "</layers>";
    CGrowFile file;
    file.bytes.assign(xml.begin(), xml.end());
    (void)terrains.Load(file);
  }
  void SetClasses(std::initializer_list<TClass> list) {
    for (const TClass& c : list) {
      // The registry takes the class over, so the tree's pointers to it stay good as long as the
      // fixture's registry lives.
      auto made = std::make_unique<CVXScriptClass>();
      made->name = c.name;
      if (c.path) made->editTreePos = c.path;
      if (c.wallSet) made->wallSet = c.wallSet;
      classes.AddClass(std::move(made));
    }
  }

  // The tree as indented lines: the shown name, the listed values, the class.
  std::string Dump(bool invalidTerrains = false) {
    // The root is kept by the browser, where tests fetch it again with GetRoot.
    CMapToolBrowseable* root = BuildMapToolsTree(browser, {&decor, &terrains, &classes, invalidTerrains});
    std::string out;
    DumpItem(*root, 0, out);
    return out;
  }
  // Walks depth first, one leading space per level, so both the nesting and the order of siblings
  // show in the text. A folder without values or a class prints its name alone.
  static void DumpItem(CMapToolBrowseable& item, i32 depth, std::string& out) {
    out += std::string(static_cast<size_t>(depth), ' ') + item.GetDisplayText();
    if (!item.GetValues().empty()) {
      out += " [";
      for (size_t i = 0; i < item.GetValues().size(); ++i) out += (i ? "," : "") + std::to_string(item.GetValues()[i]);
      out += "]";
    }
    if (item.GetScriptClass()) out += " <" + item.GetScriptClass()->name + ">";
    if (item.GetKind() == EMapToolKind::WallSet) out += " (walls)";
    out += "\n";
    for (CUITreeBrowseable* c = item.GetFirstChild(); c; c = c->GetNextSibling()) {
      // The cast result is used unchecked: every node below the root has to be a
      // CMapToolBrowseable.
      DumpItem(*dynamic_cast<CMapToolBrowseable*>(c), depth + 1, out);
    }
  }

  std::unique_ptr<CUITreeBrowser> browserHolder = std::make_unique<CUITreeBrowser>(nullptr, nullptr, 0, BROWSER_TREE_ID);
  CUITreeBrowser& browser = *browserHolder;
  TDecorTypes decor;
  CVXTerrainTypeList terrains;
  CVXSCRegistry classes;
};

// Compares the whole tree as text, so an extra node, a lost one or a changed order fails the test.
TEST_F(MapToolsTreeTest, TheTreeListsTerrainsHeightsDecorationsClassesAndWallSets) {
  // "Lost" has no group and must not appear. The equal names in one group stay apart because each
  // leaf stands for its own type.
  SetDecor({{1, "Oak", "Trees", ""}, {2, "Oak", "Trees", ""}, {3, "Rock", "Stones", "Small"}, {4, "Lost", "", ""}});
  // The numbers run 0 to 5 in this order, so Grass collects 1 and 4 although Lake and Hidden lie
  // between them.
  SetTerrains({{0, "Void"}, {1, "Meadow"}, {4, "Lake"}, {7, "Hidden"}, {1, "Moss"}, {9, "Odd"}});
  // The people's name in the brackets picks the wall sets: "Roman" matches Roman wood and Roman
  // stone but not Gaul palisade. Roman stone is named by two classes and listed once. The leading
  // slash of "/Units/Wolf" makes no empty part, while "//" holds no part at all. The long path has
  // 26 letters and 7 digits, 33 parts.
  SetClasses({{"Hut", "Structures/Huts/Hut", nullptr},
              {"Hut2", "Structures/Huts/Hut", nullptr},
              {"Tower", "Structures/Stronghold (Roman)/Tower", "Roman stone"},
              {"WoodWall", nullptr, "Roman wood"},
              {"StoneWall", nullptr, "Roman stone"},
              {"Palisade", nullptr, "Gaul palisade"},
              {"Wolf", "/Units/Wolf", nullptr},
              {"Deep", "a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/p/q/r/s/t/u/v/w/x/y/z/0/1/2/3/4/5/6", nullptr},
              {"Rootless", "//", nullptr},
              {"Unplaced", nullptr, nullptr}});
  // Two oaks make two leaves; the later class of an equal path is kept;
  // wall sets of the stronghold's people, descending, before its classes;
  // a path of 33 parts or none is left out; category 7 and unknown ones
  // are never listed.
  const std::string want =
      "Tools\n"
      " Terrains\n"
      "  Grass [1,4]\n"
      "   Meadow [1]\n"
      "   Moss [4]\n"
      "  Water [2]\n"
      "   Lake [2]\n"
      " Height\n"
      "  Set height\n"
      "  Smooth\n"
      "  Raise/lower\n"
      " Decorations\n"
      "  Trees [1,2]\n"
      "   Oak [1]\n"
      "   Oak [2]\n"
      "  Stones [3]\n"
      "   Small [3]\n"
      "    Rock [3]\n"
      "  Delete decorations\n"
      " Units\n"
      "  Wolf <Wolf>\n"
      " Structures\n"
      "  Huts\n"
      "   Hut <Hut2>\n"
      "  Stronghold (Roman)\n"
      "   Roman wood (walls)\n"
      "   Roman stone (walls)\n"
      "   Tower <Tower>\n"
      " Area\n"
      "  Edit areas\n"
      "  Place rectangular area\n"
      "  Place circular area\n"
      " Edit objects\n";
  EXPECT_EQ(Dump(), want);
  EXPECT_EQ(g_TerrainsItem->GetDisplayText(), "Terrains");
  EXPECT_EQ(g_EditObjectsItem->GetDisplayText(), "Edit objects");
}

// Category 0 is listed only when the caller asks for invalid terrains, and then stands before
// Grass. The searched text begins at the Terrains line, so it also fixes that order.
TEST_F(MapToolsTreeTest, InvalidTerrainsListsCategoryZero) {
  SetTerrains({{0, "Void"}, {1, "Meadow"}});
  const std::string dump = Dump(true);
  EXPECT_NE(dump.find(" Terrains\n  Invalid [0]\n   Void [0]\n  Grass [1]\n"), std::string::npos) << dump;
}

// The cap of 80 limits the types one node carries, not the leaves below it: of 85 bushes the group
// keeps types 1 to 80, yet all 85 get a leaf.
TEST_F(MapToolsTreeTest, ANodeListsItsFirstEightyTypes) {
  for (u32 t = 1; t <= 85; ++t) SetDecor({{t, "Bush", "Shrubs", ""}});
  (void)Dump();
  CMapToolBrowseable* shrubs = dynamic_cast<CMapToolBrowseable*>(browser.GetRoot())->FindChild("Decorations");
  ASSERT_NE(shrubs, nullptr);
  shrubs = shrubs->FindChild("Shrubs");
  ASSERT_NE(shrubs, nullptr);
  // Asserted before back() is called, which needs a list that is not empty.
  ASSERT_EQ(shrubs->GetValues().size(), MAP_TOOL_VALUES);
  EXPECT_EQ(shrubs->GetValues().back(), 80);
  i32 leaves = 0;
  for (CUITreeBrowseable* c = shrubs->GetFirstChild(); c; c = c->GetNextSibling()) ++leaves;
  EXPECT_EQ(leaves, 85);
}

// The path holds a stronghold and the class a wall set, but the top folder is Buildings, and wall
// sets are looked for only under Structures.
TEST_F(MapToolsTreeTest, WithoutStructuresNoWallSetsAreListed) {
  SetClasses({{"Tower", "Buildings/Stronghold (Roman)/Tower", "Roman stone"}});
  EXPECT_EQ(Dump().find("(walls)"), std::string::npos);
}

// Goes through items in turn and checks both the tool made and where the selection ends. No
// terrain factory is registered, so Grass behaves like a folder that makes no tool.
TEST_F(MapToolsTreeTest, SelectingAnItemMakesItsToolOrLeadsBackToEditObjects) {
  SetDecor({{1, "Oak", "Trees", ""}});
  SetTerrains({{1, "Meadow"}});
  std::vector<i32> decorAsked;
  g_MapToolFactories.decoration = [&](const std::vector<i32>& types) {
    decorAsked = types;
    // The eraser shares the decoration factory and is told apart by its empty type list.
    return new CNamedTool(types.empty() ? "eraser" : "decoration");
  };
  g_MapToolFactories.height = [](i32 mode) { return new CNamedTool("height " + std::to_string(mode)); };
  g_MapToolFactories.placeArea = [](bool circular) { return new CNamedTool(circular ? "circles" : "rectangles"); };
  g_MapToolFactories.editAreas = [] { return new CNamedTool("area editor"); };
  (void)Dump();
  auto* root = dynamic_cast<CMapToolBrowseable*>(browser.GetRoot());
  // The static_cast relies on the factories of this fixture's tests making nothing but CNamedTool.
  const auto made = [] { return g_CurrentToolWnd ? static_cast<CNamedTool*>(g_CurrentToolWnd)->what : "none"; };
  struct Case {
    const char* name;
    std::vector<const char*> path;
    const char* tool;
    const char* current;
  };
  const Case cases[] = {
      {"a decoration group", {"Decorations", "Trees"}, "decoration", "Trees"},
      {"the eraser", {"Decorations", "Delete decorations"}, "eraser", "Delete decorations"},
      {"smoothing", {"Height", "Smooth"}, "height 3", "Smooth"},
      {"a terrain without its painter: back to Edit objects", {"Terrains", "Grass"}, "none", "Edit objects"},
      {"the height folder", {"Height"}, "none", "Edit objects"},
      {"circular areas", {"Area", "Place circular area"}, "circles", "Place circular area"},
      {"rectangular areas", {"Area", "Place rectangular area"}, "rectangles", "Place rectangular area"},
      {"editing areas", {"Area", "Edit areas"}, "area editor", "Edit areas"},
      {"the area folder", {"Area"}, "none", "Edit objects"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CMapToolBrowseable* item = root;
    for (const char* part : c.path) item = item->FindChild(part);
    ASSERT_NE(item, nullptr);
    // The way back to Edit objects happens inside this call, so the selection read below is
    // already the final one.
    browser.SetCurrent(item);
    EXPECT_EQ(made(), c.tool);
    EXPECT_EQ(browser.GetCurrent()->GetDisplayText(), c.current);
  }
  // The eraser case was the last to call the decoration factory, and it overwrote the group's list
  // with an empty one.
  EXPECT_TRUE(decorAsked.empty());
}

// The steps form one walk, each starting where the last one ended, so their order matters.
TEST_F(MapToolsTreeTest, TheToolKeysMoveThroughTheTree) {
  g_MapToolFactories.height = [](i32 mode) { return new CNamedTool("height " + std::to_string(mode)); };
  g_MapToolFactories.placeArea = [](bool circular) { return new CNamedTool(circular ? "circles" : "rectangles"); };
  g_MapToolFactories.editAreas = [] { return new CNamedTool("area editor"); };
  (void)Dump();
  auto* root = dynamic_cast<CMapToolBrowseable*>(browser.GetRoot());
  browser.SetCurrent(root->FindChild("Height")->FindChild("Smooth"));
  ASSERT_EQ(static_cast<CNamedTool*>(g_CurrentToolWnd)->what, "height 3");
  // The heights show as Set height, Smooth, Raise/lower; the folders and
  // a terrain without its painter make no tool and lead back.
  struct Step {
    i32 action;
    const char* current;
  };
  // Previous and next wrap around: before Set height comes Raise/lower, and after that Set height
  // again. ACTION_TOOL1 + 1 picks the second sibling; + 5 would be a sixth, which does not exist,
  // so Smooth stays. Down stays too, as Smooth has no children. Up reaches the Height folder,
  // which makes no tool.
  const Step steps[] = {
      {ACTION_TOOL_PREV, "Set height"},    {ACTION_TOOL_PREV, "Raise/lower"}, {ACTION_TOOL_NEXT, "Set height"},
      {ACTION_TOOL1 + 1, "Smooth"},        {ACTION_TOOL1 + 5, "Smooth"},      {ACTION_TOOL_DOWN, "Smooth"},
      {ACTION_TOOL_UP, "Edit objects"},    {ACTION_TOOL1, "Edit objects"},        {ACTION_TOOL_DEFAULT, "Edit objects"},
  };
  for (const Step& s : steps) {
    // The action counts as handled even when the selection stays where it was.
    EXPECT_TRUE(RunMapToolAction(s.action));
    EXPECT_EQ(browser.GetCurrent()->GetDisplayText(), s.current) << s.action;
  }
  // Actions that do not belong to the tools are refused, which leaves them to other handlers.
  EXPECT_FALSE(RunMapToolAction(ACTION_UNDO));
}

// Uses two probe children with different ids to see what collapsing does to the dialog's controls,
// and sends the button commands as messages the way a click would.
TEST(MapToolsDlg, CollapseKeepsTheTopAndCloseOnlyHides) {
  THeadlessDesktop host{800, 700};
  auto* dialog = MakeWindow<CMapToolsDlg>(host.desktop);
  dialog->SetRect({10, 100, 312, 650}, 0, 1);
  dialog->ModifyStyle(WS_VISIBLE, 0, 0);
  const auto probe = [&](u32 id) {
    auto* control = MakeWindow<CProbeWindow>(dialog, TWinRect{20, 400, 60, 420}, nullptr, "control", WS_VISIBLE);
    control->id = id;
    return control;
  };
  CProbeWindow* page = probe(0x4002);
  CProbeWindow* list = probe(0x1000A);
  // The control's id travels in param1, and the dialog decides by it alone what to do.
  const auto command = [&](u32 control) {
    TMessage msg;
    msg.id = UIM_COMMAND;
    msg.param1 = control;
    (void)dialog->OnMessage(&msg);
  };
  TWinRect r;
  command(MAP_TOOLS_COLLAPSE);
  dialog->GetRect(&r);
  EXPECT_TRUE(dialog->IsCollapsed());
  // The top edge stays at 100 and only the bottom moves up, so the dialog shrinks in place.
  EXPECT_EQ(r.bottom, 100 + MAP_TOOLS_COLLAPSED_HEIGHT);
  EXPECT_FALSE(page->HasStyle(WS_VISIBLE));
  EXPECT_FALSE(list->HasStyle(WS_VISIBLE));
  EXPECT_TRUE(list->HasStyle(0x200)) << "disabled while collapsed";
  command(MAP_TOOLS_COLLAPSE);
  dialog->GetRect(&r);
  // The height from before the collapse was remembered, which brings the bottom back to 650.
  EXPECT_EQ(r.bottom, 650);
  EXPECT_TRUE(page->HasStyle(WS_VISIBLE));
  EXPECT_TRUE(list->HasStyle(WS_VISIBLE));
  EXPECT_FALSE(list->HasStyle(0x200));
  command(MAP_TOOLS_CLOSE_LAST);
  EXPECT_FALSE(dialog->HasStyle(WS_VISIBLE));
  // The second close command finds the dialog hidden and shows it again, so closing switches
  // visibility and never destroys the window.
  command(MAP_TOOLS_CLOSE_FIRST);
  EXPECT_TRUE(dialog->HasStyle(WS_VISIBLE)) << "closing hides; the dialog stays";
}

// The state taken from one dialog has to carry over to another made at a different place,
// including the full height that a collapsed rectangle no longer shows.
TEST(MapToolsDlg, ANewDialogTakesTheNotedStateAndExpandsToTheNotedHeight) {
  THeadlessDesktop host{800, 700};
  const auto make = [&](TWinRect r) {
    auto* dialog = MakeWindow<CMapToolsDlg>(host.desktop);
    dialog->SetRect(r, 0, 1);
    dialog->ModifyStyle(WS_VISIBLE, 0, 0);
    return dialog;
  };
  struct Case {
    const char* name;
    bool collapse;
    bool hide;
  };
  const Case cases[] = {{"collapsed and hidden", true, true}, {"expanded and shown", false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CMapToolsDlg* old = make({40, 120, 342, 670});
    if (c.collapse) old->ToggleCollapsed();
    // The first argument of ModifyStyle adds style bits and the second removes them, so this hides
    // what make has just shown.
    if (c.hide) old->ModifyStyle(0, WS_VISIBLE, 0);
    // Taken by value, since the dialog it comes from is deleted on the next line.
    const TMapToolsDialogState noted = old->GetState();
    delete old;
    // The next session's dialog stands elsewhere, expanded and shown.
    CMapToolsDlg* next = make({10, 100, 312, 650});
    next->SetState(noted);
    TWinRect r;
    next->GetRect(&r);
    // The noted rectangle is the one the old dialog had at that moment, so in the collapsed case
    // it is already the short one.
    EXPECT_EQ(r, noted.rect);
    EXPECT_EQ(next->IsCollapsed(), c.collapse);
    EXPECT_EQ(next->HasStyle(WS_VISIBLE) != 0, !c.hide);
    if (c.collapse) {
      // The bottom must come from the old dialog: its top of 120 plus the full height of 550 gives
      // 670, not the 650 this dialog was made with.
      next->ToggleCollapsed();
      next->GetRect(&r);
      EXPECT_EQ(r.bottom, 670) << "expanded to the height before the first collapse";
    }
    delete next;
  }
}

// The stored value equals the index except that 4 is written as 5, and in a list of five entries
// that 5 comes back as 4.
TEST(MapToolsSettings, ListValuesKeepIndexFourAsFive) {
  struct Case {
    i32 index;
    i32 stored;
    i32 restored;  // into a five-entry list
  };
  const Case cases[] = {{0, 0, 0}, {3, 3, 3}, {4, 5, 4}};
  for (const Case& c : cases) {
    EXPECT_EQ(StoreToolListValue(c.index), c.stored) << c.index;
    EXPECT_EQ(RestoreToolListValue(StoreToolListValue(c.index), 5), c.restored) << c.index;
  }
  // Stored values outside the list are pulled to its nearest end: -3 to the first entry, 40 to the
  // last of five.
  EXPECT_EQ(RestoreToolListValue(-3, 5), 0);
  EXPECT_EQ(RestoreToolListValue(40, 5), 4);
}

}  // namespace
