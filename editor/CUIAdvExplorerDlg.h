#pragma once

#include <functional>
#include <string>
#include <vector>

#include "editor/tools/CBrowser.h"
#include "zovm/ui/CUIIniDialog.h"

class CUIAdvBrowseable;
class CUITreePage;

// The scenario explorer: a dialog with the tree of the scenario's items on
// one side and the current item's page on the other. Several may be open;
// they show the same content, and the path operations below change every
// one of them. An item's path is the keys (else display texts) of the items
// from below the top item down to it, joined by "/".

inline constexpr char EXPLORER_DIALOG_INI[] = "EditorIni/AdvExplorerDlg.ini";
// The explorer's size before it is centred and moved by its place.
inline constexpr i32 EXPLORER_WIDTH = 738;
inline constexpr i32 EXPLORER_HEIGHT = 652;
// Places asked for with (-1, -1): 20, 30, 40, 50, 60, then 20 again.
inline constexpr i32 EXPLORER_CASCADE_FIRST = 20;
inline constexpr i32 EXPLORER_CASCADE_STRIDE = 10;
inline constexpr i32 EXPLORER_CASCADE_WRAP = 70;
// Size limits of an explorer without a page.
inline constexpr i16 EXPLORER_MIN_WIDTH = 320;
inline constexpr i16 EXPLORER_MIN_HEIGHT = 200;
inline constexpr i16 EXPLORER_MAX_WIDTH = 1024;
inline constexpr i16 EXPLORER_MAX_HEIGHT = 768;
// Controls of the explorer's template: the caption, the layout switch, the
// controls the switch hides (the tree among them) and the one it shows.
enum TExplorerControlId : u32 {
  EXPLORER_CAPTION = 0x1007F,
  EXPLORER_LAYOUT_SWITCH = 0x5000,
  EXPLORER_TREE_BUTTONS = 0x5001,
  EXPLORER_PAGE_ONLY = 0x5002,
  EXPLORER_TREE_LABEL = 0x4002,
  EXPLORER_TREE_FRAME = 0x4003,
  EXPLORER_TREE_HELP = 0x4004,
};
// The layouts of the page beside the tree and of the page alone.
inline constexpr u32 EXPLORER_LAYOUT_WITH_TREE = 0x1007F;
inline constexpr u32 EXPLORER_LAYOUT_PAGE_ONLY = 0x1007E;

// Keys of the top items and of the map item.
inline constexpr char EXPLORER_ADVENTURE_KEY[] = "Adventure";
inline constexpr char EXPLORER_SCENARIO_KEY[] = "Scenario";
inline constexpr char EXPLORER_MAP_KEY[] = "CurMap";

// The dialog that holds a property page: only ever the base of an explorer.
class CUIAdvPropertyDlg : public CUIIniDialog {
  ZV_CLASS(CUIAdvPropertyDlg, CUIIniDialog)

 public:
  // Joins the open explorers (and the windows the editor's toggle hides).
  explicit CUIAdvPropertyDlg(CWindow* owner);
  ~CUIAdvPropertyDlg() override;

  // The page now shown; null: none.
  virtual void SetItem(CUITreePage* page) { currentPage = page; }
  // A press brings the dialog to the front.
  void OnMouse(u32 event, const TWinPoint* point) override;

  CUITreePage* GetCurrentPageWindow() const { return currentPage; }
  bool IsExplorer() const { return explorer; }

 protected:
  CUITreePage* currentPage = nullptr;
  bool explorer = true;
};

class CUIAdvExplorerDlg : public CUIAdvPropertyDlg {
  ZV_CLASS(CUIAdvExplorerDlg, CUIAdvPropertyDlg)

 public:
  explicit CUIAdvExplorerDlg(CWindow* owner) : CUIAdvPropertyDlg(owner) {}

  // A new explorer over the running editor game, centred on the desktop and
  // moved by (x, y); (-1, -1) takes the next cascade place. Null (logged)
  // without a desktop, a game or the template.
  static CUIAdvExplorerDlg* Open(i32 x, i32 y);

  i32 OnMessage(TMessage* msg) override;
  // Without a page the page-only layout goes back first; then the size
  // limits follow the page and the dialog is fitted into them.
  void SetItem(CUITreePage* page) override;

  CUITreeBrowser* GetTree() const { return tree; }
  i32 GetLayoutSwitch() const { return layoutSwitch; }
  // The offset the explorer was opened with.
  TWinPoint GetPlace() const { return place; }
  void SetTreeForTest(CUITreeBrowser* browser) { tree = browser; }

 private:
  void SwitchLayout();
  void Fit();

  i32 layoutSwitch = 0;
  CUITreeBrowser* tree = nullptr;
  TWinPoint place{0, 0};
};

// The open explorers in opening order.
const std::vector<CUIAdvPropertyDlg*>& OpenExplorers();
// The next cascade place (advances it).
TWinPoint NextExplorerCascadePlace();
void ResetExplorerCascade();
// The offsets of the open explorers (for the command bar's free place).
std::vector<TWinPoint> OpenExplorerPlaces();

void HideExplorers();
void ShowExplorers();
// Destroys every open explorer (the session closes).
void CloseAllExplorers();

// What a test play keeps of one open explorer: its rectangle and the place
// it was opened with, the path of its current item, the tab its page shows
// (0: none), and the id of the control in it that had the focus with the
// caret of a text field (-1 for both when the focus was elsewhere; the
// caret -1 for another control).
struct TExplorerView {
  TWinRect rect;
  TWinPoint place{0, 0};
  std::string path;
  u32 tab = 0;
  i64 focusId = -1;
  i32 caret = -1;
};
// The views of the open explorers in opening order.
std::vector<TExplorerView> NoteExplorerViews();
// Opens an explorer for each view and gives it back its rectangle, current
// item (expanded to, made late where needed, scrolled into view), tab,
// focus and caret. A path the new tree lacks leaves its explorer on the
// map item.
void ReopenExplorerViews(const std::vector<TExplorerView>& views);

// The item at path in browser, null without one; "" is the root. With
// populate an item without children makes them before it is walked into.
CUITreeBrowseable* FindItemByPath(CBrowser* browser, const std::string& path, bool populate = false);
// The path of item in its tree.
std::string ItemPathOf(const CUITreeBrowseable* item);
// "%s/%u" with the number as unsigned 16-bit.
std::string FormatIndexedPath(const std::string& path, u32 number);

// Makes the item one explorer inserts; null inserts nothing there.
using TExplorerItemMaker = std::function<CUITreeBrowseable*(CUITreeBrowseable* found)>;
enum TExplorerInsert : u32 {
  EXPLORER_INSERT_AFTER = 1,
  EXPLORER_INSERT_FIRST_CHILD = 2,
  // Before the last child when there are at least two, else first child.
  EXPLORER_INSERT_BEFORE_LAST = 3,
};
// Visits an item; 0 stops the walk over the explorers after this one.
using TExplorerItemVisitor = std::function<i32(CUITreeBrowseable* item)>;

// Each operation serves every open explorer; one whose tree lacks the path
// is left as it is.
// A current item moves first: with toParent to its parent, else to its
// previous sibling (the parent for a first child). The scenario is modified.
void RemoveItemByPath(const std::string& path, bool toParent);
void InsertItemByPath(const std::string& path, const TExplorerItemMaker& maker, TExplorerInsert mode);
void RenameItemByPath(const std::string& path, const char* text);
void UpdateItemByPath(const std::string& path, const TExplorerItemVisitor& visitor);
void SortItemByPath(const std::string& path, bool keepLast);
void RemoveItemByIndex(const std::string& path, u32 number, bool toParent);
void RenameItemByIndex(const std::string& path, u32 number, const char* text);
// The same operations on one browser (the explorers' loop uses them).
void RemoveItemIn(CUITreeBrowser& browser, CUITreeBrowseable* item, bool toParent);
void InsertItemIn(CUITreeBrowser& browser, CUITreeBrowseable* found, CUITreeBrowseable* made, TExplorerInsert mode);

// Sorts item's children by display text without case, stably; keepLast
// leaves the last child (a list's placeholder) last. The current item keeps
// its row on screen.
void SortChildren(CUITreeBrowseable* item, bool keepLast);
// Takes every item out of the tree, children before parents (none deleted).
void ClearExplorerTree(CUITreeBrowser& browser);
// Brings to the front an explorer whose current item is at path, else opens
// one at the cascade place with that item selected.
void ShowItemInExplorer(const std::string& path);

// The tree of one explorer under a new top item ("Adventure" or
// "Scenario"), registered: the map item first below it, selected and
// expanded. Answers the top item.
CUITreeBrowseable* MakeExplorerRoot(bool adventure);
void BuildExplorerTree(CUITreeBrowser& browser, bool adventure);
