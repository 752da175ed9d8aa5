#pragma once

#include <string>
#include <vector>

#include "zovm/gfx/CAAFont.h"
#include "zovm/ui/CUIControl.h"

class CUIScroll;

// Style bits of the text control (the control's own bits lie below 0x10000).
inline constexpr u32 TEXTW_SECURE = 0x10000;         // drawn masked; copy and cut refused
inline constexpr u32 TEXTW_TIGHTHSCROLL = 0x20000;   // horizontal range ends with the widest line in view
inline constexpr u32 TEXTW_TIGHTVSCROLL = 0x40000;   // vertical range ends with the last line at the bottom
inline constexpr u32 TEXTW_SELECTION = 0x80000;      // text can be selected
inline constexpr u32 TEXTW_CURSOR = 0x100000;        // shows a caret, can take the focus
inline constexpr u32 TEXTW_CURSORVISIBLE = 0x200000; // the caret's visible blink phase
inline constexpr u32 TEXTW_EDITABLE = 0x400000;      // the text can be changed by the user
inline constexpr u32 TEXTW_EDIT = 0x580000;          // SELECTION | CURSOR | EDITABLE
inline constexpr u32 TEXTW_MULTILINE = 0x800000;     // Enter inserts a line feed
inline constexpr u32 TEXTW_ALIGN_LEFT = 0x1000000;
inline constexpr u32 TEXTW_ALIGN_RIGHT = 0x2000000;
inline constexpr u32 TEXTW_ALIGN_CENTER = 0x3000000;
inline constexpr u32 TEXTW_ALIGN_MASK = 0x3000000;
inline constexpr u32 TEXTW_NUMBER = 0x4000000;       // digits and "-" only, value kept in range
inline constexpr u32 TEXTW_AUTOWIDTH = 0x8000000;    // wrap width follows the control and the widest line
inline constexpr u32 TEXTW_UNDO = 0x20000000;        // keeps an undo history
inline constexpr u32 TEXTW_ALLOWTAB = 0x40000000;    // Tab types a tab

// Notices to the target (posted), and the control's own blink timer.
inline constexpr u32 UIM_TEXT_CHANGED = 0x2babde1;
inline constexpr u32 UIM_TEXT_SELCHANGE = 0x2babde2;
inline constexpr u32 UIM_TEXT_CARETMOVE = 0x2babde3;
inline constexpr u32 UIM_TEXT_ENTER = 0x2babde4;
inline constexpr u32 UIM_TEXT_ESCAPE = 0x2babde5;
inline constexpr u32 UIM_TEXT_FOCUS = 0x2babde6;
inline constexpr u32 UIM_TEXT_KILLFOCUS = 0x2babde7;
inline constexpr u32 UIM_TEXT_OVERFLOW = 0x2babde8;
inline constexpr u32 UIM_TEXT_REJECTED = 0x2babde9;  // param1: the refused character
inline constexpr u32 UIM_TEXT_UPKEY = 0x2babdea;
inline constexpr u32 UIM_TEXT_DOWNKEY = 0x2babdeb;
inline constexpr u32 UIM_TEXT_BLINK = 0x2babdfe;     // param1: the blink serial
// A spin control's step (param1: signed delta), taken by number fields.
inline constexpr u32 UIM_TEXT_SPINSTEP = 0x1a000000;
// Input-method notices that reach OnKey.
inline constexpr u32 UIM_COMPOSITION_START = 0x210;
inline constexpr u32 UIM_COMPOSITION_END = 0x211;

inline constexpr u32 TEXTW_BLINK_MS = 400;
inline constexpr i32 TEXTW_TAB_WIDTH = 16;
inline constexpr i32 TEXTW_UNLIMITED_WIDTH = 32000;

ZV_ERROR_WORD(ERR_BUFFEROVERFLOW, "BUFFEROVERFLOW");
ZV_ERROR_WORD(ERR_REALLOCFAILED, "REALLOCFAILED");
ZV_ERROR_WORD(ERR_CANNOTUNDO, "CANNOTUNDO");
ZV_ERROR_WORD(ERR_CANNOTREDO, "CANNOTREDO");
ZV_ERROR_WORD(ERR_NOFREEUNDOBUFFERSPACE, "NOFREEUNDOBUFFERSPACE");
ZV_ERROR_WORD(ERR_TEXTSECURE, "ACCESSDENIED");

// The number of live text controls.
extern i32 g_TextControlCount;

// The text control: a label, a one-line field, a number field or a
// multi-line editor by its style. The text is UTF-16 in a buffer the owner
// gives (Attach); the longest text is the buffer size - 1 units, and no edit,
// paste or conversion ever writes past it. Lines wrap at layoutWidth and are
// kept as a table of line starts; edits lay out only the paragraphs they
// touch. Undo records are kept within a byte budget (UndoBufSize): each costs
// 16 bytes and 2 per saved character. Main thread only.
class CUITextW : public CUIControl {
  ZV_CLASS(CUITextW, CUIControl)

 public:
  CUITextW(CWindow* parent, const TWinRect* rect, u32 style, u32 id, u32 targetId);
  ~CUITextW() override;

  // buffer holds bufferSize units and outlives the control; charFilter (null:
  // none) is a terminated list: "-" first lists forbidden characters, any other
  // first character is skipped and the rest lists the allowed ones. The text
  // starts empty. "BADPARAMS" without buffer or with a size below 1.
  [[nodiscard]] TErrorId Attach(char16_t* buffer, u32 bufferSize, CGlyphFont* font, const char16_t* charFilter,
                                u32 undoSize);

  // Whole-text setters forget the undo history and put the caret at 0.
  // "BUFFEROVERFLOW" (old text kept) when the text does not fit.
  [[nodiscard]] TErrorId SetText(const char* utf8, i32 redraw);
  [[nodiscard]] TErrorId SetTextW(const char16_t* text, i32 redraw);
  // The text as UTF-8 / as the low bytes of its units; "BUFFEROVERFLOW" when
  // it does not fit size bytes with the terminator.
  [[nodiscard]] TErrorId GetText(char* buffer, u32 size) const;
  [[nodiscard]] TErrorId GetTextLatin1(char* buffer, u32 size) const;
  // The characters from start to end with "\r\n" for each line feed,
  // terminated; "BUFFERTOOSMALL" when cut.
  [[nodiscard]] TErrorId GetRange(char16_t* buffer, u32 size, i32 start, i32 end) const;
  // The selection as GetRange; "ACCESSDENIED" for SECURE controls.
  [[nodiscard]] TErrorId Copy(char16_t* buffer, u32 size) const;
  [[nodiscard]] TErrorId Cut(char16_t* buffer, u32 size);
  // Replaces the selection (or inserts at the caret); the caret goes after it.
  // Characters that typing would refuse (filter, NUMBER) are dropped.
  [[nodiscard]] TErrorId Paste(const char16_t* text, i32 count = -1);
  // The clipboard keys: copy, cut and paste through the system clipboard.
  [[nodiscard]] TErrorId CopyToClipboard();
  [[nodiscard]] TErrorId CutToClipboard();
  [[nodiscard]] TErrorId PasteFromClipboard();
  // The edit primitive. count -1: up to the terminator. Carriage returns
  // (alone or before a line feed) become one line feed and NUL units are
  // dropped. "BUFFEROVERFLOW" (text unchanged, UIM_TEXT_OVERFLOW) when the
  // result would reach the capacity.
  [[nodiscard]] TErrorId ReplaceRange(i32 start, i32 end, const char16_t* text, i32 count, i32 redraw);
  [[nodiscard]] TErrorId Undo();
  [[nodiscard]] TErrorId Redo();

  void SetCaret(i32 index, i32 redraw, i32 extend);
  void SelectAll();
  void SetCaretLineColumn(i32 line, i32 column, i32 redraw, i32 extend);
  // Pixel x of the character (alignment and scroll origin excluded: relative
  // to the text's left edge), its line and column, its right edge, and x
  // without alignment. Any output may be null.
  void GetCharPos(i32 index, i32* x, i32* line, i32* column, i32* right, i32* rawX) const;
  // point relative to the control's top-left; the nearest boundary.
  i32 CharFromPoint(TWinPoint point, i32* line) const;
  void ScrollToCaret(i32 index, i32 redraw);
  i32 GetLineCount() const { return static_cast<i32>(lineStarts.size()); }
  i32 GetMaxLineWidth() const { return maxLineWidth; }
  i32 GetLineStart(i32 line) const;
  // Colours are three bytes blue, green, red; null keeps one.
  void SetColors(const u8* textColour, const u8* selTextColour, const u8* selBackColour);
  const u8* GetTextColour() const { return textColour; }
  i32 SetFileNameFilter();
  // The typing filter as Attach takes it (null or empty: none).
  void SetCharFilter(const char16_t* filter) { charFilter = filter ? std::u16string(filter) : std::u16string(); }
  i32 ApplyNumberLimits();
  void SetNumberRange(i32 minimum, i32 maximum) {
    minNumber = minimum;
    maxNumber = maximum;
  }
  void SetScrollIds(u32 horizontal, u32 vertical) {
    hScrollId = horizontal;
    vScrollId = vertical;
  }
  void SetLayoutWidth(i32 width);

  const char16_t* GetTextW() const { return text ? text : u""; }
  i32 GetLength() const { return length; }
  i32 GetCapacity() const { return capacity; }
  i32 GetCaret() const { return caret; }
  i32 GetSelStart() const { return selStart; }
  i32 GetSelEnd() const { return selEnd; }
  i32 GetFirstLine() const { return firstLine; }
  i32 GetScrollX() const { return scrollX; }
  i32 GetLineHeight() const { return lineHeight; }
  const TWinRect& GetCaretRect() const { return caretRect; }
  CGlyphFont* GetFont() const { return font; }
  u32 GetUndoBytes() const { return undoBytes; }

  void SetRect(const TWinRect& rect, i32 invalidate, i32 moveChildren) override;
  void SetStyle(u32 style, i32 redraw) override;
  void Paint(CDC* dc, const TWinRect& clip) override;
  i32 OnMessage(TMessage* msg) override;
  void OnKey(u32 event, std::uintptr_t key, std::uintptr_t code) override;
  void OnMouse(u32 event, const TWinPoint* point) override;

 private:
  // Word boundaries: control characters, blanks and the ideographic space.
  static bool IsWordBreak(char16_t c) { return c <= 0x20 || c == 0x3000; }
  struct TUndoRecord {
    i32 start = 0;
    i32 end = 0;
    std::u16string saved;
    u32 Bytes() const { return 16 + 2 * static_cast<u32>(saved.size()); }
  };
  // One laid-out line: pen positions (count + 1) and black-box lefts, from the
  // line's start, tabs included.
  struct TLineLayout {
    i32 start = 0;
    i32 count = 0;  // characters drawn (the line feed excluded)
    std::vector<i32> pen;
    std::vector<i32> left;
  };

  // Edits.
  TErrorId ApplyEdit(i32 start, i32 end, const std::u16string& insert, bool recordUndo, bool typed);
  void RecordUndo(i32 start, i32 end, i32 insertCount, bool typed);
  void TrimUndo(u32 room);
  TErrorId ApplyUndoRecord(std::vector<TUndoRecord>& from, std::vector<TUndoRecord>& to, TErrorId empty);
  void ForgetUndo();
  bool Accepts(char16_t c) const;
  void TypeCharacter(char16_t c);
  void DeleteAtCaret(bool forward);

  // Layout.
  char16_t DisplayChar(i32 index) const;
  void Relayout(i32 regionStart, i32 oldRegionEnd, i32 delta, bool hasTail);
  void LayoutAll();
  void LayoutParagraph(i32 from, i32 to, std::vector<i32>& starts, std::vector<i32>& widths) const;
  void LayoutLine(i32 line, TLineLayout& out) const;
  void MeasureRun(i32 from, i32 count, std::vector<i32>& pen, std::vector<i32>* left) const;
  i32 LineOf(i32 index) const;
  i32 LineEnd(i32 line) const;  // index after the line's last character, line feed excluded
  i32 AlignOffset(i32 lineWidth) const;
  i32 AlignedScrollX() const;
  i32 VisibleLines() const;
  void UpdateMaxWidth();

  // Caret, selection, scrolling.
  void SetSelection(i32 start, i32 end);
  void UpdateCaretRect();
  void UpdateScrollBars();
  i32 WordStart(i32 index) const;
  i32 WordEnd(i32 index) const;
  void MoveCaretVertically(i32 lines, bool extend);
  void ExtendTo(i32 index);
  bool HasFocus() const;
  void StartBlink();
  void NotifyTarget(u32 messageId, std::uintptr_t param1 = 0);
  void PrepareColours(CDC* dc);

  CGlyphFont* font{nullptr};
  float metrics[GLYPH_METRIC_COUNT]{};
  i32 lineHeight{1};
  i32 caretWidth{1};
  bool newUndoRecord{true};
  char16_t* text{nullptr};
  i32 length{0};
  i32 capacity{0};
  std::vector<i32> lineStarts{0};
  std::vector<i32> lineWidths{0};
  i32 firstLine{0};
  i32 scrollX{0};
  i32 layoutWidth{TEXTW_UNLIMITED_WIDTH};
  u32 hScrollId{0};
  u32 vScrollId{0};
  CUIScroll* hScroll{nullptr};
  CUIScroll* vScroll{nullptr};
  u8 textColour[3]{0, 0, 0};
  u8 selTextColour[3]{255, 255, 255};
  u8 selBackColour[3]{0, 0, 0};
  u32 textPixel{0};
  u32 selTextPixel{0};
  u32 selBackPixel{0};
  i32 caret{0};
  i32 selStart{0};
  i32 selEnd{0};
  i32 caretX{0};
  bool wordSelecting{false};
  i32 wordAnchor{0};
  TWinRect caretRect{};
  u32 blinkSerial{0};
  bool blinkRunning{false};
  std::u16string charFilter;
  i32 tabWidth{TEXTW_TAB_WIDTH};
  i32 maxLineWidth{0};
  bool composing{false};
  u32 undoSize{0};
  u32 undoBytes{0};
  std::vector<TUndoRecord> undoRecords;
  std::vector<TUndoRecord> redoRecords;
  std::vector<char16_t> conversion;
  i32 minNumber{0};
  i32 maxNumber{100};
  CWindow* previousFocus{nullptr};
};

// Turns every "\n" of the UTF-8 text into "\r\n" in place; "BUFFEROVERFLOW"
// (text unchanged) when the result would not fit size bytes.
[[nodiscard]] TErrorId ExpandLineFeeds(char* buffer, u32 size);
// Removes every "\r" in place.
void StripCarriageReturns(char* buffer);
