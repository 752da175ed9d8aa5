#pragma once

#include <memory>
#include <string>
#include <vector>

#include "zovm/base/CObject.h"
#include "zovm/ui/CUITree.h"

class CBrowser;
class CUITreeBrowser;
class CUITreePage;
class CUIIniDialog;

// A path of an item in a browser: the 1-based child numbers from the top,
// ending with 0.
using TBrowsePath = std::vector<u32>;

// Where CBrowser::InsertItem puts an item relative to its reference.
enum TBrowseInsert : u32 {
  BROWSE_BEFORE = 0,
  BROWSE_AFTER = 1,
  BROWSE_FIRST_CHILD = 2,
  BROWSE_LAST_CHILD = 3,
};

// Whether a tree item's name is looked up in the game translation table
// (context "editortree") or shown as given.
enum TBrowseName : u32 {
  BROWSE_NAME_AS_IS = 0,
  BROWSE_NAME_TRANSLATED = 1,
};

// An item of a browser's hierarchy: it knows its parent, first child and next
// sibling, may make its children late (Populate) and is told when it becomes
// the current item and when it stops being current. Items are registered
// (RegisterBrowseable) and all destroyed when the editor session closes.
class CBrowseable : public virtual CObject {
  ZV_CLASS(CBrowseable, CObject)

 public:
  ~CBrowseable() override = default;
  virtual void Destroy() { delete this; }
  virtual CBrowser* GetBrowser() const = 0;
  virtual CBrowseable* GetParent() const = 0;
  virtual CBrowseable* GetFirstChild() const = 0;
  virtual CBrowseable* GetNextSibling() const = 0;
  virtual bool HasChildren() const { return GetFirstChild() != nullptr; }
  virtual bool HasChildLink() const { return false; }
  // Called before the item is expanded or walked into while it has no
  // children, so that it can make them now.
  virtual void Populate() {}
  virtual void OnCollapse() {}
  [[nodiscard]] virtual TErrorId OnSelect() { return nullptr; }
  virtual void OnDeselect() {}
  // Appends this item's part of a path to out: the parent writes first
  // (asked with this item as its child). With child null the path is ended
  // (0); otherwise child's number among this item's children is written.
  // True once the path is complete.
  virtual bool GetPath(TBrowsePath& out, CBrowseable* child, u32 value);
  // The item the path leads to from here (path ends with 0); null when a
  // number is past the last child. With populate an item without children
  // makes them before it is walked into.
  virtual CBrowseable* FindByPath(const u32* path, bool populate);
};

// A browser holds a tree of browseables.
class CBrowser : public virtual CObject {
  ZV_CLASS(CBrowser, CObject)

 public:
  virtual void Destroy() { delete this; }
  virtual CBrowseable* GetRoot() const = 0;
  virtual CBrowseable* FindByPath(const u32* path, bool populate) { return nullptr; }
  virtual CBrowseable* GetCurrent() const { return nullptr; }
  virtual void InsertItem(CBrowseable* item, CBrowseable* reference, TBrowseInsert where) {}
  virtual void RemoveItem(CBrowseable* item) {}
  virtual void GetPath(TBrowsePath& out, CBrowseable* item) {}
};

// Tree item state bits (the tree control's own): expanded, shows an expand
// mark although its children may not be made yet, current.
inline constexpr u32 BROWSE_EXPANDED = TREE_EXPANDED;
inline constexpr u32 BROWSE_EXPAND_MARK = TREE_COLLAPSED;
inline constexpr u32 BROWSE_CURRENT = TREE_CURRENT;

// A browseable shown in a CUITreeBrowser: at the same time a node of the
// tree control, with a display text it owns.
class CUITreeBrowseable : public CBrowseable, public TTreeBoxItem {
  ZV_CLASS(CUITreeBrowseable, CBrowseable)

 public:
  // The two words are kept for the tree control (every maker passes 0).
  CUITreeBrowseable(const char* name, u32 word1, u32 word2, CUITreeBrowser* browser, TBrowseName translate);
  ~CUITreeBrowseable() override;
  CUITreeBrowseable(const CUITreeBrowseable&) = delete;
  CUITreeBrowseable& operator=(const CUITreeBrowseable&) = delete;

  CBrowser* GetBrowser() const override;
  CUITreeBrowseable* GetParent() const override { return FromNode(parent); }
  CUITreeBrowseable* GetFirstChild() const override { return FromNode(firstChild); }
  CUITreeBrowseable* GetNextSibling() const override { return FromNode(nextSibling); }
  bool HasChildLink() const override { return firstChild != nullptr; }
  bool GetPath(TBrowsePath& out, CBrowseable* child, u32 value) override;
  CBrowseable* FindByPath(const u32* path, bool populate) override;

  CUITreeBrowser* GetTreeBrowser() const { return browser; }
  void SetTreeBrowser(CUITreeBrowser* owner) { browser = owner; }
  const std::string& GetDisplayText() const { return displayText; }
  void SetDisplayText(const char* name);
  u32 GetStateBits() const { return flags; }

  // Every node of a browser's tree is a CUITreeBrowseable.
  static CUITreeBrowseable* FromNode(TTreeItem* node) { return static_cast<CUITreeBrowseable*>(node); }

 private:
  CUITreeBrowser* browser = nullptr;
  u32 word1 = 0;
  std::string displayText;
  u32 word2 = 0;
};

// A tree item that shows a property page (a CUITreePage made from its INI
// template beside the tree) while it is the current item.
class CUIPageBrowseable : public CUITreeBrowseable {
  ZV_CLASS(CUIPageBrowseable, CUITreeBrowseable)

 public:
  static constexpr u32 TEMPLATE_LIMIT = 127;
  // The template path is cut to TEMPLATE_LIMIT characters; empty: no page.
  CUIPageBrowseable(const char* name, const char* pageTemplate, CUITreeBrowser* browser, TBrowseName translate);
  ~CUIPageBrowseable() override;

  // Makes the page on the dialog that holds the browser; the template's
  // load or layout error (the page is not kept then).
  [[nodiscard]] TErrorId OnSelect() override;
  void OnDeselect() override;

  CUITreePage* GetPage() const { return page; }
  const std::string& GetTemplate() const { return pageTemplate; }
  // The open page becomes next's (an item of the same template): it stays on
  // screen with its values, and this item has none.
  void HandPageTo(CUIPageBrowseable& next);

 protected:
  // Keeps a page a kind made itself (it forgets the item when it goes).
  void AdoptPage(CUITreePage* made) { page = made; }

 private:
  friend class CUITreePage;
  std::string pageTemplate;
  CUITreePage* page = nullptr;
};

// The tree control of a browser: inserts, removes, selects, expands and
// collapses its CUITreeBrowseables and tells them.
class CUITreeBrowser : public CBrowser, public CCommonTreeBox {
 public:
  static constexpr char CLASS_NAME[] = "CUITreeBrowser";
  static constexpr TClassId CLASS_ID = CLASS_NAME;
  TClassId GetClassId() const override { return CLASS_ID; }
  void* CastTo(TClassId classId) override;

  CUITreeBrowser(CWindow* owner, const TWinRect* place, u32 treeStyle, u32 id);
  // Detaches every item of the tree; deletes none.
  ~CUITreeBrowser() override;

  CUITreeBrowseable* GetRoot() const override { return CUITreeBrowseable::FromNode(GetFirstItem()); }
  CBrowseable* FindByPath(const u32* path, bool populate) override;
  CUITreeBrowseable* GetCurrent() const override { return CUITreeBrowseable::FromNode(CUITree::GetCurrent()); }
  // Reference null with BROWSE_LAST_CHILD (or an empty tree): the item
  // becomes a top-level item. Items that are not CUITreeBrowseables are
  // refused.
  void InsertItem(CBrowseable* item, CBrowseable* reference, TBrowseInsert where) override;
  void RemoveItem(CBrowseable* item) override;
  void GetPath(TBrowsePath& out, CBrowseable* item) override;
  // Sets the browser of item (null: the first top-level item) and, with
  // wholeSubtree, of every sibling after it and all their children.
  void AttachItems(CUITreeBrowseable* item, bool wholeSubtree);

  // The tree's set-up with its font, items from first on and arrow strip;
  // attaches every item to this browser.
  [[nodiscard]] TErrorId SetUp(CGlyphFont* textFont, CUITreeBrowseable* first, const CBitmap* arrows);

  void SetCurrent(TTreeItem* item) override;
  // The tree's current item without telling any item (no page made or
  // dropped, no tool).
  void SetCurrentQuietly(TTreeItem* item) { CCommonTreeBox::SetCurrent(item); }
  void Expand(TTreeItem* item, i32 animate, i32 redraw) override;
  void Collapse(TTreeItem* item, i32 animate, i32 redraw) override;
  void OnMouse(u32 event, const TWinPoint* point) override;

 private:
  // The item last appended as a last child (null after a removal): where the
  // next append under the same parent goes without walking the siblings.
  TTreeItem* lastAppended = nullptr;
};

// Keeps item for DeleteAllBrowseables and answers it; a null item is
// answered and not kept.
CBrowseable* RegisterBrowseable(CBrowseable* item);
// Destroys every registered item in registration order and empties the list.
void DeleteAllBrowseables();
// How many items are registered.
size_t CountRegisteredBrowseables();

// Builds a tree browser inside dialog from the INI template: the child with
// id BROWSER_TREE_ID marks the tree's place and goes; the tree takes its
// rectangle and weights, the arrows "EditorRes/TreeArrows.bmp" and the font
// "fonts/tahoma13b.apf". The dialog is opened and set to rect. The template's
// load error, or NOTFOUND without the marker.
inline constexpr u32 BROWSER_TREE_ID = 0x100FA;
[[nodiscard]] TErrorId CreateTreeBrowser(CUIIniDialog& dialog, const TWinRect& rect, CUITreeBrowser** out,
                                         const char* iniPath, CUITreeBrowseable* root);
