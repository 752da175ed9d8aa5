#pragma once

#include <functional>
#include <string>

#include "zovm/ui/CUIIniDialog.h"

class CUIPageBrowseable;

// The layout id and the word of the page an item makes (CUIPageBrowseable).
inline constexpr u32 TREE_PAGE_LAYOUT = 0x1007F;
inline constexpr u32 TREE_PAGE_WORD = 3;

// A page's layout record: where it sits in its dialog at layout and what
// share of the dialog's growth goes before it, into its size and after it,
// across and down. Records live in the page template's section "Layouts",
// one key per layout id ("0x1007f"), the value "left, top, right, bottom,
// left margin, width, right margin, top margin, height, bottom margin".
struct TTreePageLayout {
  TWinRect rect;
  TUIAlign across;
  TUIAlign down;
};

// Reads the record of layoutId from an INI dialog template; NOTFOUND without
// one, INVALIDFORMAT for a value that is not ten numbers.
[[nodiscard]] TErrorId ReadTreePageLayout(const char* templatePath, u32 layoutId, TTreePageLayout& out);

// Sees every message of a page first; clearing the message's receiver makes
// it handled.
using TTreePageHook = std::function<void(TMessage& msg)>;

// The property page beside a browser's tree: an INI dialog that takes its
// place from a layout record of its template and follows its dialog's size
// by the record's weights. A press on it brings its dialog to the front.
class CUITreePage : public CUIIniDialog {
  ZV_CLASS(CUITreePage, CUIIniDialog)

 public:
  CUITreePage(CWindow* dialog, CUIPageBrowseable* pageOwner, u32 id, u32 pageWord);
  // Invalidates its area; an owner still holding it forgets it.
  ~CUITreePage() override;

  [[nodiscard]] TErrorId LoadFromIni(const char* path, const char* name, const char* params,
                                     const TUIControlType* table) override;
  // The INI dialog's open (the page drawn over its dialog's backdrop), then
  // the layout record of the page's layout id;
  // its error is kept (GetOpenError).
  void Open() override;
  void Paint(CDC* dc, const TWinRect& clip) override { CUIDialog::Paint(dc, clip); }
  i32 OnMessage(TMessage* msg) override;
  void OnMouse(u32 event, const TWinPoint* point) override;

  // Takes rectangle, weights and layout rectangle from another record of the
  // template; "Unknown error" without it (the page keeps its geometry).
  [[nodiscard]] TErrorId LoadLayout(u32 layoutId);
  TErrorId GetOpenError() const { return openError; }
  void SetHook(TTreePageHook newHook) { hook = std::move(newHook); }
  CUIPageBrowseable* GetOwner() const { return owner; }
  void ForgetOwner() { owner = nullptr; }
  void SetOwner(CUIPageBrowseable* newOwner) { owner = newOwner; }
  u32 GetWord() const { return word; }
  const TTreePageLayout& GetLayout() const { return layout; }

 private:
  u32 layoutId = 0;
  CUIPageBrowseable* owner = nullptr;
  TTreePageHook hook;
  TTreePageLayout layout;
  std::string templatePath;
  u32 word = 0;
  TErrorId openError = nullptr;
};
