#pragma once

#include <array>

#include "zovm/ui/CUIDialog.h"

class CBitmap;
class CGlyphFont;
class CUISList;
class CUITextW;

// Combo box style bits.
inline constexpr u32 CBS_EDIT = 0x400000;     // the text field is editable
inline constexpr u32 CBS_NOLIST = 0x800000;   // no list; the drop button is hidden
inline constexpr u32 CBS_NOFOCUS = 0x1000000; // opening the list leaves the focus alone
inline constexpr u32 CBS_AUTOSIZE = 0x2000000; // the open list's height follows its item count

// Notices to the combo box's target (posted).
inline constexpr u32 UIM_COMBO_TEXTCHANGED = 0x1a000003;
inline constexpr u32 UIM_COMBO_SELCHANGE = 0x1a000004;  // param1 the new index, -1 none
inline constexpr u32 UIM_COMBO_ENTER = 0x1a000005;

// Ids of the parts inside the drop-down dialog.
inline constexpr u32 COMBO_LIST_ID = 1;
inline constexpr u32 COMBO_TEXT_ID = 2;
inline constexpr u32 COMBO_SCROLL_ID = 3;
inline constexpr u32 COMBO_BUTTON_ID = 6;

inline constexpr i32 COMBO_TEXT_CHARS = 256;

// A text field with a drop-down list. The parts live in a drop-down dialog
// beside the combo box (a sibling, moved to the top of the desktop while the
// list is open): the text field and the drop button on the combo box's row,
// the list below it. While open the drop-down dialog is modal; closing gives
// the previous modal window and focus back.
class CUIComboBox : public CUIControl {
  ZV_CLASS(CUIComboBox, CUIControl)

 public:
  class CUIComboDlg : public CUIDialog {
    ZV_CLASS(CUIComboDlg, CUIDialog)

   public:
    CUIComboDlg(CWindow* parent, const TWinRect* rect, CUIComboBox* combo);
    // Always on the combo box's rect (extended by the list while open).
    void SetRect(const TWinRect& rect, i32 invalidate, i32 moveChildren) override;
    i32 OnMessage(TMessage* msg) override;
    void OnKey(u32 event, std::uintptr_t key, std::uintptr_t code) override;
    void OnMouse(u32 event, const TWinPoint* point) override;
    CUIComboBox* GetCombo() const { return combo; }

   private:
    friend class CUIComboBox;
    CUIComboBox* combo;
    bool openedByPress{false};
    bool scrollPress{false};
  };

  // The rect is the closed combo box's row.
  CUIComboBox(CWindow* parent, const TWinRect* rect, u32 style, u32 id, u32 targetId);
  // The drop-down dialog goes with it.
  ~CUIComboBox() override;

  // Builds the parts: the text field (256 characters, undo), the drop button
  // from a strip of three frames ("AABBC"; null: none) and the list of
  // listHeight pixels below the row. Neither font nor bitmap is owned.
  // "BADPARAMS" without a font.
  [[nodiscard]] TErrorId CreateParts(CGlyphFont* font, const CBitmap* buttonStrip, i32 listHeight);
  // Takes parts made elsewhere (the template reader): the drop-down dialog
  // with its text field, drop button and list among its children, laid out
  // over the combo box's row and listHeight pixels below it. The parts then
  // keep their places and only follow the combo box when it moves.
  // "BADPARAMS" without font, dialog, text field or list, or when the combo
  // box has parts already.
  [[nodiscard]] TErrorId AdoptParts(CUIComboDlg* dropDown, CUITextW* textField, CUIButton* dropButton, CUISList* list,
                                    CGlyphFont* font, i32 listHeight);
  // Adds an item (the text is not copied) at the end.
  [[nodiscard]] TErrorId AddItem(const char* text, u32 itemData);

  i32 GetCurSel() const;
  void SetCurSel(i32 index, i32 notify);
  void ShowList(i32 open);
  bool IsOpen() const { return isOpen; }

  void SetRect(const TWinRect& rect, i32 invalidate, i32 moveChildren) override;
  void SetStyle(u32 style, i32 redraw) override;
  i32 OnMessage(TMessage* msg) override;
  void OnKey(u32 event, std::uintptr_t key, std::uintptr_t code) override;

  CUITextW* GetTextField() const { return textField; }
  CUISList* GetList() const { return list; }
  CUIButton* GetDropButton() const { return dropButton; }
  CUIComboDlg* GetDropDown() const { return dropDown; }

 private:
  // The drop-down dialog and its parts on the combo box's rect.
  void PlaceDropDown();
  bool IsPart(const CWindow* window) const;

  CWindow* savedModal{nullptr};
  CWindow* savedFocus{nullptr};
  CUITextW* textField{nullptr};
  CUISList* list{nullptr};
  CUIButton* dropButton{nullptr};
  CUIComboDlg* dropDown{nullptr};
  CUIDialog* dropDownAlive{nullptr};  // nulled by the drop-down dialog when it goes first
  CGlyphFont* font{nullptr};
  i32 listHeight{0};
  i32 current{-1};
  bool isOpen{false};
  bool adoptedParts{false};
  std::array<char16_t, COMBO_TEXT_CHARS> text{};
};
