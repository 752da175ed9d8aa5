#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "editor/tools/CBrowser.h"
#include "editor/tools/CUITreePage.h"

// The explorer's items and their property pages. A page that changes
// something names the change by a topic text; the other open pages are told
// each topic once the change is written (at once, or on the page's timed
// apply every 500 ms), and refresh what depends on it.

// The timed apply a page posts to itself.
inline constexpr u32 UIM_PAGE_APPLY = 0x1B0013FF;
// Every page of the explorer applies its changes at this interval.
inline constexpr u32 PAGE_APPLY_INTERVAL_MS = 500;
// The delete-all item's page.
inline constexpr char DELETE_ALL_PAGE_INI[] = "EditorIni/AdvDeleteAll.ini";
// The topic of the game's description (name, author, victory, ...).
inline constexpr char GAME_PROPS_TOPIC[] = "GameProps";
// The longest text a page takes from a field, in bytes.
inline constexpr size_t PAGE_TEXT_LIMIT = 4095;
// The handle that no listed object has.
inline constexpr u32 NO_OBJECT_HANDLE = 0xFFFF;

class CUIAdvPropertyPage;

// An item of the scenario explorer: a tree item with the template of its
// page and a key telling what it stands for (a folder's word, an object's
// handle in decimal, a file's path).
class CUIAdvBrowseable : public CUIPageBrowseable {
  ZV_CLASS(CUIAdvBrowseable, CUIPageBrowseable)

 public:
  // key null: the item has none.
  CUIAdvBrowseable(const char* name, const char* templatePath, const char* itemKey, TBrowseName translate);

  void SetKey(const char* newKey);
  // The handle as unsigned 16-bit decimal.
  void SetKeyHandle(u32 handle);
  bool HasKey() const { return hasKey; }
  // Empty without a key.
  const std::string& GetKey() const { return key; }

  // Makes the kind's page (MakePage) and opens it; nothing without a
  // template or a page. The template's load error (no page kept then).
  [[nodiscard]] TErrorId OnSelect() override;
  // Writes a dirty page, tells the other pages its topics, deletes it.
  void OnDeselect() override;
  // The page while the item is current, else null.
  CUIAdvPropertyPage* GetAdvPage() const;

 protected:
  // The kind's page on the explorer's dialog parent; null: none.
  virtual std::unique_ptr<CUIAdvPropertyPage> MakePage(CWindow* dialog) { return nullptr; }

 private:
  std::string key;
  bool hasKey = false;
};

// The page of an explorer item: its changes are applied back into the
// scenario at once (interval 0) or on a timer, and announced to the other
// pages by topic, each queued topic once.
class CUIAdvPropertyPage : public CUITreePage {
 public:
  // With an interval the timed apply is posted to the page at once.
  CUIAdvPropertyPage(CWindow* dialog, CUIAdvBrowseable* owningItem, u32 interval);
  ~CUIAdvPropertyPage() override;

  // The tree page's open, Refresh, then the explorer shows the page.
  void Open() override;
  i32 OnMessage(TMessage* msg) override;

  // Non-zero holds back every apply.
  virtual i32 IsApplyHeld() { return 0; }
  // Something of the page changed under topic: the scenario is modified;
  // applied and announced now (interval 0) or queued once. 0, or the
  // non-zero hold.
  i32 Changed(const char* topic);
  // Changed with a topic formatted into 128 bytes.
  i32 ChangedFormat(const char* format, ...);
  // A dirty page is written and its queued topics told to the other pages.
  // The apply's error: the page stays dirty with its topics then.
  TErrorId ApplyPending();
  // Another page (or a tool) changed something under topic.
  virtual void OnTopicChanged(const char* topic) = 0;
  // Fills the controls from the scenario (the base: clean, notices dropped).
  virtual void Refresh();
  // Writes the controls back into the scenario.
  [[nodiscard]] virtual TErrorId Apply();
  // Drops the change notices queued for the page and its combo boxes' lists:
  // filling the controls is no edit.
  void DiscardControlNotices();

  bool IsDirty() const { return dirty; }
  const std::vector<std::string>& GetQueuedTopics() const { return queued; }
  u32 GetInterval() const { return interval; }
  CUIAdvBrowseable* GetItem() const;
  // The error of the last failed apply, null after a good one.
  TErrorId GetApplyError() const { return applyError; }

  // The text field's text, at most PAGE_TEXT_LIMIT bytes; false without
  // the field.
  bool ReadFieldText(u32 id, std::string& text) const;
  void WriteFieldText(u32 id, const std::string& text);
  // A check button's state; false without the button.
  bool ReadCheck(u32 id, i32& value) const;
  void WriteCheck(u32 id, i32 value);

 private:
  std::vector<std::string> queued;
  u32 interval = 0;
  bool dirty = false;
  TErrorId applyError = nullptr;
};

// A page over map objects by handle (areas, item holders, object
// properties): object topics are the handles in decimal.
class CUIAdvObjectPage : public CUIAdvPropertyPage {
 public:
  CUIAdvObjectPage(CWindow* dialog, CUIAdvBrowseable* owningItem, u32 handle);
  CUIAdvObjectPage(CWindow* dialog, CUIAdvBrowseable* owningItem, const std::vector<u16>& handles);

  i32 ChangedObject(u32 handle);
  // Every listed object changed; the hold when non-zero.
  i32 ChangedAllObjects();
  bool ContainsObject(u32 handle) const;
  // A listed handle's topic calls OnObjectChanged; any other topic is none
  // of this page's.
  void OnTopicChanged(const char* topic) override;
  virtual void OnObjectChanged(u32 handle) {}
  const std::vector<u16>& GetObjects() const { return objects; }

 private:
  std::vector<u16> objects;
};

// The head item of a list whose page deletes every entry: any button of
// its page runs the callback on the item.
using TDeleteAllFn = std::function<void(CUIAdvBrowseable* item)>;
class CUIAdvDeleteAllBrowseable : public CUIAdvBrowseable {
 public:
  CUIAdvDeleteAllBrowseable(const char* name, const char* itemKey, TDeleteAllFn callback);

 protected:
  std::unique_ptr<CUIAdvPropertyPage> MakePage(CWindow* dialog) override;

 private:
  TDeleteAllFn onDelete;
};

// Every property page that exists, in creation order.
const std::vector<CUIAdvPropertyPage*>& OpenPropertyPages();
// Marks the scenario modified and tells every page but sender the topic.
void NotifyPagesExcept(const void* sender, const char* topic);
// Tells every page the topic (the scenario's flag unchanged).
void NotifyAllPages(const char* topic);
// A failed write of a page shows on the status line and in the log; the
// page keeps its changes.
void ReportApplyError(TErrorId err);
// Every page's ApplyPending (before a save or a check reads the files); the
// first error.
TErrorId ApplyAllPages();

// Whether text is decimal digits only with a value below 65536.
bool IsHandleText(const char* text);
// That value, else NO_OBJECT_HANDLE.
u32 ParseHandleText(const char* text);

// " (<kind>)" for item type kinds 0 "Standard", 1 "Customized", 2 "Custom",
// translated with the empty context.
std::string ItemTypeKindSuffix(u32 kind);
// "citemtype<n>" for a custom record, "sitemtype<n>" otherwise.
std::string FormatItemTypeKey(bool custom, u32 number);
