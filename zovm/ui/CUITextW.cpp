/*
 * Edits UTF-16 text in a buffer supplied by the caller and keeps a table of line starts and widths
 * beside it, which caret placement, hit testing and scrolling read. Attach comes first, since it
 * sets the buffer, the font measures and the layout. The edits here run through ApplyEdit, which
 * checks the room, records undo, moves the text, lays out the touched paragraphs again and shifts
 * the caret and selection before telling the target. Callers then place the caret with SetCaret
 * and bring it into view with ScrollToCaret, which also refreshes the caret rectangle and the
 * scroll bars. Two free functions at the end convert line ends in UTF-8 buffers in place.
 */
#include "zovm/ui/CUITextW.h"

#include <algorithm>
#include <cstring>

#include "zovm/base/OsServices.h"
#include "zovm/base/Strings.h"
#include "zovm/file/CFile.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/COSApp.h"
#include "zovm/ui/CUIScroll.h"
#include "zovm/ui/CWin32Window.h"

// Raised by the constructor and lowered by the destructor, so it counts the text controls now
// alive.
i32 g_TextControlCount = 0;

namespace {

constexpr char16_t LINE_FEED = u'\n';
constexpr char16_t CARRIAGE_RETURN = u'\r';
constexpr char16_t IDEOGRAPHIC_SPACE = 0x3000;
constexpr char16_t MASK_CHAR = u'*';
// The leading minus makes this a list of refused characters and is not itself refused; Accepts
// reads it that way.
constexpr char16_t FILE_NAME_FILTER[] = u"-&|^%<>~@#$;";

// These are the places where a line may wrap. A tab is not among them, so a line does not break at
// one.
bool IsBlank(char16_t c) { return c == u' ' || c == IDEOGRAPHIC_SPACE; }

// Carriage returns alone or before a line feed become one line feed; NUL units
// would end the text early for every reader and are dropped.
std::u16string NormalizeInsert(const char16_t* text, i32 count) {
  std::u16string out;
  if (!text) return out;
  // A negative count means the text ends at its NUL.
  if (count < 0) count = static_cast<i32>(WStrLen(text));
  out.reserve(static_cast<size_t>(count));
  for (i32 i = 0; i < count; ++i) {
    const char16_t c = text[i];
    if (c == 0) continue;
    if (c == CARRIAGE_RETURN) {
      out.push_back(LINE_FEED);
      // Skips the feed of a pair, so "a\r\nb" becomes "a\nb" and "\r\r\n" becomes two feeds.
      if (i + 1 < count && text[i + 1] == LINE_FEED) ++i;
      continue;
    }
    out.push_back(c);
  }
  return out;
}

}  // namespace

CUITextW::CUITextW(CWindow* newParent, const TWinRect* newRect, u32 newStyle, u32 newId, u32 newTargetId)
    : CUIControl(newParent, newRect, newStyle | WS_TRANSPARENT | TEXTW_CURSORVISIBLE, newId, newTargetId) {
  ++g_TextControlCount;
}

CUITextW::~CUITextW() {
  // An input method composition still open is cancelled, as it would otherwise go on for a control
  // that is gone.
  if (composing && desktop && desktop->GetOSWindow()) {
    (void)desktop->GetOSWindow()->SetProperty(OSWND_PROP_IMECANCEL, 0);
  }
  --g_TextControlCount;
}

TErrorId CUITextW::Attach(char16_t* buffer, u32 bufferSize, CGlyphFont* newFont, const char16_t* newFilter,
                          u32 newUndoSize) {
  if (!buffer || bufferSize < 1) return ERR_BADPARAMS;
  text = buffer;
  // One unit is set aside for the terminator, and edits must stay below capacity: a bufferSize of
  // 10 gives capacity 9 and room for 8 units.
  capacity = static_cast<i32>(std::min<u32>(bufferSize - 1, 0x3FFFFFFF));
  // Whatever the buffer held before is discarded.
  text[0] = 0;
  length = 0;
  font = newFont;
  // Zeroed first, so without a font the line height and the caret width both come out as 1.
  std::fill(std::begin(metrics), std::end(metrics), 0.0f);
  if (font) font->GetMetrics(metrics);
  // At least 1, because VisibleLines and CharFromPoint divide by it.
  lineHeight = std::max(1, static_cast<i32>(metrics[0] + metrics[4]));
  caretWidth = static_cast<i32>(metrics[2] / 8) + 1;
  minNumber = 0;
  maxNumber = 100;
  charFilter = newFilter ? std::u16string(newFilter) : std::u16string();
  // The undo style is read here for the budget; without it the budget is 0.
  undoSize = (style & TEXTW_UNDO) ? newUndoSize : 0;
  ForgetUndo();
  layoutWidth = (style & TEXTW_AUTOWIDTH) ? std::max(1, rect.Width()) : TEXTW_UNLIMITED_WIDTH;
  LayoutAll();
  // Must follow LayoutAll, which can widen layoutWidth to the longest line.
  scrollX = AlignedScrollX();
  firstLine = 0;
  caret = selStart = selEnd = 0;
  ScrollToCaret(0, 0);
  if ((style & TEXTW_CURSOR) && HasFocus()) StartBlink();
  return nullptr;
}

// The horizontal scroll that shows an aligned layout's middle (centred) or
// right end (right-aligned) in the control.
i32 CUITextW::AlignedScrollX() const {
  const u32 align = style & TEXTW_ALIGN_MASK;
  const i32 spare = layoutWidth - rect.Width();
  // With a layout of 500 in a control 200 wide the spare is 300, giving 150 for centred, 300 for
  // right and 0 for left alignment. A layout narrower than the control gives 0.
  return std::max(0, align == TEXTW_ALIGN_CENTER ? spare / 2 : align == TEXTW_ALIGN_RIGHT ? spare : 0);
}

// With TEXTW_AUTOWIDTH the given width does not last: LayoutAll replaces it with the larger of the
// control's width and the longest line.
void CUITextW::SetLayoutWidth(i32 width) {
  layoutWidth = std::max(1, width);
  LayoutAll();
  // The scroll follows the new width; the old one may have been worked out
  // for an unlimited layout.
  scrollX = AlignedScrollX();
  UpdateCaretRect();
  UpdateScrollBars();
  Invalidate(nullptr, 1);
}

// --- Whole-text access -------------------------------------------------------

TErrorId CUITextW::SetText(const char* utf8, i32 redraw) {
  if (!text) return ERR_BADPARAMS;
  if (!utf8) utf8 = "";
  // Measured before converting: a text that cannot fit needs no buffer.
  const u32 count = Utf8DecodedLength(utf8);
  if (count >= static_cast<u32>(capacity)) {
    NotifyTarget(UIM_TEXT_OVERFLOW);
    return ERR_BUFFEROVERFLOW;
  }
  // Empty onto empty is no change, so the target gets no notice.
  if (count == 0 && length == 0) return nullptr;
  // The buffer is kept between calls and only grows, which spares an allocation for each text that
  // fits the last size.
  if (conversion.size() < count + 16) {
    try {
      conversion.resize(count + 16);
    } catch (const std::bad_alloc&) {
      return ERR_REALLOCFAILED;
    }
  }
  if (!Utf8ToUtf16(conversion.data(), static_cast<u32>(conversion.size()), utf8, static_cast<i32>(count))) {
    return ERR_BUFFEROVERFLOW;
  }
  return SetTextW(std::u16string(conversion.data(), count).c_str(), redraw);
}

TErrorId CUITextW::SetTextW(const char16_t* newText, i32 redraw) {
  if (!text) return ERR_BADPARAMS;
  if (!newText) newText = u"";
  if (newText[0] == 0 && length == 0) return nullptr;
  caret = selStart = selEnd = 0;
  const std::u16string insert = NormalizeInsert(newText, -1);
  if (TErrorId err = ApplyEdit(0, length, insert, false, false)) return err;
  // Undo records hold indices into the replaced text and would be meaningless now.
  ForgetUndo();
  // Needed a second time: when the old text was empty, ApplyEdit treats index 0 as lying at the
  // end of the replaced range and pushes it behind the new text.
  caret = selStart = selEnd = 0;
  firstLine = 0;
  ScrollToCaret(0, redraw);
  if (redraw) Invalidate(nullptr, 1);
  return nullptr;
}

TErrorId CUITextW::GetText(char* buffer, u32 size) const {
  if (!buffer || size == 0) return ERR_BUFFEROVERFLOW;
  if (!text) {
    buffer[0] = 0;
    return nullptr;
  }
  // A buffer too small yields an empty string and an error, never a part of the text.
  if (!Utf16ToUtf8(buffer, size, text, -1)) {
    buffer[0] = 0;
    return ERR_BUFFEROVERFLOW;
  }
  return nullptr;
}

TErrorId CUITextW::GetTextLatin1(char* buffer, u32 size) const {
  if (!buffer || static_cast<u32>(length) >= size) return ERR_BUFFEROVERFLOW;
  // Only the low byte survives, so a unit above 0xFF changes: U+0141 comes out as 0x41, the letter
  // A.
  for (i32 i = 0; i < length; ++i) buffer[i] = static_cast<char>(text[i] & 0xFF);
  buffer[length] = 0;
  return nullptr;
}

TErrorId CUITextW::GetRange(char16_t* buffer, u32 size, i32 start, i32 end) const {
  if (!buffer || size == 0) return ERR_BUFFERTOOSMALL;
  // The end is clamped first and then bounds the start, so a reversed range becomes empty.
  end = std::clamp(end, 0, length);
  start = std::clamp(start, 0, end);
  u32 at = 0;
  for (i32 i = start; i < end; ++i) {
    const u32 need = text[i] == LINE_FEED ? 2 : 1;
    // Using >= leaves a unit for the terminator, and counting the pair as one need never splits a
    // carriage return from its feed. "a\nb" needs a size of 5. When the room runs out, the part
    // that fitted stays, terminated.
    if (at + need >= size) {
      buffer[at] = 0;
      return ERR_BUFFERTOOSMALL;
    }
    if (text[i] == LINE_FEED) buffer[at++] = CARRIAGE_RETURN;
    buffer[at++] = text[i];
  }
  buffer[at] = 0;
  return nullptr;
}

TErrorId CUITextW::Copy(char16_t* buffer, u32 size) const {
  // Tested before the selection, so a masked control refuses even when nothing is selected.
  if (style & TEXTW_SECURE) return ERR_ACCESSDENIED;
  if (selStart == selEnd) {
    if (buffer && size > 0) buffer[0] = 0;
    return nullptr;
  }
  return GetRange(buffer, size, selStart, selEnd);
}

TErrorId CUITextW::Cut(char16_t* buffer, u32 size) {
  // The copy comes first: if it fails, the text is left untouched.
  if (TErrorId err = Copy(buffer, size)) return err;
  if (selStart == selEnd) return nullptr;
  const i32 start = selStart;
  if (TErrorId err = ReplaceRange(selStart, selEnd, u"", 0, 1)) return err;
  SetCaret(start, 1, 0);
  return nullptr;
}

TErrorId CUITextW::Paste(const char16_t* pasted, i32 count) {
  if (!text) return ERR_BADPARAMS;
  std::u16string insert = NormalizeInsert(pasted, count);
  // What typing would refuse stays out of a paste too.
  char16_t refused = 0;
  std::erase_if(insert, [&](char16_t c) {
    // Line feeds and tabs bypass the character filter; only a number field refuses them.
    if (c == LINE_FEED || c == u'\t' ? (style & TEXTW_NUMBER) == 0 : Accepts(c)) return false;
    if (!refused) refused = c;
    return true;
  });
  // One notice covers the whole paste and carries the first refused character. The accepted rest
  // is still inserted.
  if (refused) NotifyTarget(UIM_TEXT_REJECTED, refused);
  // Saved because ApplyEdit moves selStart. Pasting 3 units at an empty selection at 5 shifts it
  // to 8, and adding 3 to that would put the caret at 11.
  const i32 start = selStart;
  if (TErrorId err = ReplaceRange(selStart, selEnd, insert.c_str(), static_cast<i32>(insert.size()), 1)) return err;
  // Text typed after the paste gets its own undo step.
  newUndoRecord = true;
  SetCaret(start + static_cast<i32>(insert.size()), 1, 0);
  ScrollToCaret(caret, 1);
  return nullptr;
}

TErrorId CUITextW::CopyToClipboard() {
  if (style & TEXTW_SECURE) return ERR_ACCESSDENIED;
  if (selStart == selEnd) return nullptr;
  // The worst case is a selection of line feeds only, each of which doubles, plus the terminator.
  std::vector<char16_t> buffer(2 * static_cast<size_t>(selEnd - selStart) + 1);
  if (TErrorId err = Copy(buffer.data(), static_cast<u32>(buffer.size()))) return err;
  return ClipboardCopyText(buffer.data()) ? nullptr : ERR_UNKNOWN;
}

TErrorId CUITextW::CutToClipboard() {
  if (style & TEXTW_SECURE) return ERR_ACCESSDENIED;
  if (selStart == selEnd) return nullptr;
  // Nothing is deleted unless the clipboard took the text.
  if (TErrorId err = CopyToClipboard()) return err;
  const i32 start = selStart;
  if (TErrorId err = ReplaceRange(selStart, selEnd, u"", 0, 1)) return err;
  SetCaret(start, 1, 0);
  return nullptr;
}

TErrorId CUITextW::PasteFromClipboard() {
  if (!text) return ERR_BADPARAMS;
  // Line breaks may shrink by half: room for twice the capacity tells a text
  // that may still fit from one that certainly does not.
  std::vector<char16_t> buffer(2 * static_cast<size_t>(capacity) + 2);
  // A clipboard without usable text is not an error; the control just stays as it is.
  if (!ClipboardPasteText(buffer.data(), static_cast<u32>(buffer.size()))) return nullptr;
  // A buffer filled to the end may hold a truncated text, so it is refused rather than pasted in
  // part.
  if (WStrLen(buffer.data()) + 1 >= buffer.size()) {
    NotifyTarget(UIM_TEXT_OVERFLOW);
    return ERR_BUFFEROVERFLOW;
  }
  return Paste(buffer.data());
}

// --- Edits ---------------------------------------------------------------------

TErrorId CUITextW::ReplaceRange(i32 start, i32 end, const char16_t* newText, i32 count, i32 redraw) {
  if (!text) return ERR_BADPARAMS;
  end = std::clamp(end, 0, length);
  start = std::clamp(start, 0, end);
  const std::u16string insert = NormalizeInsert(newText, count);
  // Returns before ApplyEdit, so an edit without effect sends no change notice and keeps the redo
  // history.
  if (start == end && insert.empty()) return nullptr;
  if (TErrorId err = ApplyEdit(start, end, insert, true, false)) return err;
  if (redraw) {
    UpdateScrollBars();
    Invalidate(nullptr, 1);
  }
  return nullptr;
}

// Expects 0 <= start <= end <= length and an insert whose line ends are already single feeds. An
// overflow is refused before anything changes, and the target has been told by the time the error
// returns.
TErrorId CUITextW::ApplyEdit(i32 start, i32 end, const std::u16string& insert, bool recordUndo, bool typed) {
  const i32 insertCount = static_cast<i32>(insert.size());
  const i64 newLength = i64{length} - (end - start) + insertCount;
  if (newLength >= capacity) {
    NotifyTarget(UIM_TEXT_OVERFLOW);
    return ERR_BUFFEROVERFLOW;
  }
  // Must precede the move below, because the record copies the text about to be overwritten.
  if (recordUndo && (style & TEXTW_UNDO)) RecordUndo(start, end, insertCount, typed);

  // The paragraphs touched: from after the line feed before start to after
  // the first line feed at or after end (or the end of the text).
  i32 regionStart = start;
  while (regionStart > 0 && text[regionStart - 1] != LINE_FEED) --regionStart;
  i32 regionEnd = end;
  while (regionEnd < length && text[regionEnd] != LINE_FEED) ++regionEnd;
  // The region uses indices from before the edit. In "ab\ncd\nef" an insert at 4 touches 3 up to
  // 6, the feed at 5 included, and the tail "ef" keeps its line breaks.
  const bool hasTail = regionEnd < length;
  if (hasTail) ++regionEnd;

  const i32 delta = insertCount - (end - start);
  // The tail moves first, as the insert may land on units it still occupies; the ranges can
  // overlap, hence memmove.
  std::memmove(text + start + insertCount, text + end, sizeof(char16_t) * static_cast<size_t>(length - end));
  if (insertCount > 0) std::memcpy(text + start, insert.data(), sizeof(char16_t) * static_cast<size_t>(insertCount));
  length = static_cast<i32>(newLength);
  text[length] = 0;

  Relayout(regionStart, regionEnd, delta, hasTail);
  auto fix = [&](i32& index) {
    // Replacing 2 to 5 by one unit has delta -2: index 7 becomes 5, index 5 becomes 3, just behind
    // the insert, and index 3, inside the removed part, falls to 2.
    if (index >= end) index += delta;
    else if (index > start) index = start;
    index = std::clamp(index, 0, length);
  };
  fix(caret);
  fix(selStart);
  fix(selEnd);
  if (selStart > selEnd) std::swap(selStart, selEnd);
  // Sent last, so a target that asks for text, lines or caret from inside the notice finds them in
  // step.
  NotifyTarget(UIM_TEXT_CHANGED);
  return nullptr;
}

void CUITextW::RecordUndo(i32 start, i32 end, i32 insertCount, bool typed) {
  // Redo is lost with any new edit.
  for (const TUndoRecord& r : redoRecords) undoBytes -= r.Bytes();
  redoRecords.clear();
  // Joins a character typed directly behind the last record to it. Typing "abc" at 5 leaves one
  // record ending at 8, so one undo removes all three.
  if (typed && insertCount == 1 && start == end && !newUndoRecord && !undoRecords.empty() &&
      undoRecords.back().end == start) {
    ++undoRecords.back().end;
    return;
  }
  TUndoRecord record;
  record.start = start;
  record.end = start + insertCount;
  // Only the removed text is stored; the inserted text can be found again through start and end.
  record.saved.assign(text + start, text + end);
  const u32 need = record.Bytes();
  TrimUndo(need);
  if (undoBytes + need > undoSize) {
    // The record cannot be kept even alone: the history ends here
    // (NOFREEUNDOBUFFERSPACE); the edit itself goes on.
    ForgetUndo();
    return;
  }
  undoBytes += need;
  undoRecords.push_back(std::move(record));
}

// Makes room by dropping from the front, the oldest undo records first and redo records only when
// no undo is left.
void CUITextW::TrimUndo(u32 room) {
  while (undoBytes + room > undoSize && !undoRecords.empty()) {
    undoBytes -= undoRecords.front().Bytes();
    undoRecords.erase(undoRecords.begin());
  }
  while (undoBytes + room > undoSize && !redoRecords.empty()) {
    undoBytes -= redoRecords.front().Bytes();
    redoRecords.erase(redoRecords.begin());
  }
}

void CUITextW::ForgetUndo() {
  undoRecords.clear();
  redoRecords.clear();
  undoBytes = 0;
  newUndoRecord = true;
}

TErrorId CUITextW::ApplyUndoRecord(std::vector<TUndoRecord>& from, std::vector<TUndoRecord>& to, TErrorId empty) {
  if (!(style & TEXTW_UNDO) || from.empty() || !text) return empty;
  TUndoRecord record = std::move(from.back());
  from.pop_back();
  undoBytes -= record.Bytes();
  // Clamped to the present length, so the range cannot reach past the text.
  const i32 end = std::min(record.end, length);
  const i32 start = std::min(record.start, end);
  TUndoRecord reverse;
  // The reverse covers the text about to be restored and saves the text about to go. Undoing "abc"
  // typed at 5 gives the range 5 to 5 with "abc" saved, and applying that types it back.
  reverse.start = start;
  reverse.end = start + static_cast<i32>(record.saved.size());
  reverse.saved.assign(text + start, text + end);
  // Not recorded as a new edit, since RecordUndo would clear the redo records.
  if (TErrorId err = ApplyEdit(start, end, record.saved, false, false)) return err;
  const i32 restoredEnd = std::min(reverse.end, length);
  const u32 need = reverse.Bytes();
  // Without room the step still takes effect but cannot be reversed.
  if (undoBytes + need <= undoSize) {
    undoBytes += need;
    to.push_back(std::move(reverse));
  }
  newUndoRecord = true;
  SetCaret(restoredEnd, 0, 0);
  // SetCaret does nothing in a control without TEXTW_CURSOR, so the indices are set directly here.
  if (!(style & TEXTW_CURSOR)) caret = selStart = selEnd = restoredEnd;
  ScrollToCaret(caret, 1);
  UpdateScrollBars();
  Invalidate(nullptr, 1);
  return nullptr;
}

// Undo and redo are the same operation with the stacks exchanged: each takes from one and leaves
// the reverse on the other.
TErrorId CUITextW::Undo() { return ApplyUndoRecord(undoRecords, redoRecords, ERR_CANNOTUNDO); }
TErrorId CUITextW::Redo() { return ApplyUndoRecord(redoRecords, undoRecords, ERR_CANNOTREDO); }

bool CUITextW::Accepts(char16_t c) const {
  if ((style & TEXTW_NUMBER) && !((c >= u'0' && c <= u'9') || c == u'-')) return false;
  if (charFilter.size() < 1) return true;
  // The first character chooses the mode and is skipped in the search. "-&|" refuses & and |,
  // while "+09" accepts only 0 and 9.
  const bool listed = charFilter.find(c, 1) != std::u16string::npos;
  return charFilter[0] == u'-' ? !listed : listed;
}

void CUITextW::TypeCharacter(char16_t c) {
  if (!Accepts(c)) {
    NotifyTarget(UIM_TEXT_REJECTED, c);
    return;
  }
  const i32 start = selStart;
  const std::u16string insert(1, c);
  // An overflow has already been reported by ApplyEdit, so typing just stops.
  if (ApplyEdit(selStart, selEnd, insert, true, true)) return;
  // Cleared only after the edit, which reads it: this character may have begun a record, and the
  // next one may join it.
  newUndoRecord = false;
  SetCaret(start + 1, 1, 0);
  ScrollToCaret(caret, 1);
  UpdateScrollBars();
  Invalidate(nullptr, 1);
}

void CUITextW::DeleteAtCaret(bool forward) {
  i32 start = selStart;
  i32 end = selEnd;
  // A selection is deleted as it is, in either direction; only without one is the unit beside the
  // caret taken.
  if (start == end) {
    if (forward) {
      if (caret >= length) return;
      start = caret;
      end = caret + 1;
    } else {
      if (caret <= 0) return;
      start = caret - 1;
      end = caret;
    }
  }
  if (ReplaceRange(start, end, u"", 0, 1)) return;
  // Typing after a deletion must not join an older record.
  newUndoRecord = true;
  SetCaret(start, 1, 0);
  ScrollToCaret(caret, 1);
}

// An existing filter is kept; the result is 1 only when this call installed the list.
i32 CUITextW::SetFileNameFilter() {
  if (!charFilter.empty()) return 0;
  charFilter = FILE_NAME_FILTER;
  return 1;
}

// Reads an optional minus and the digits after it and writes the clamped value back. It stops at
// the first other character, so "-12-5" reads as -12, and an empty text reads as 0. Writing back
// through SetText ends the undo history.
i32 CUITextW::ApplyNumberLimits() {
  if (!(style & TEXTW_NUMBER) || !text) return -1;
  i64 value = 0;
  i32 i = 0;
  const bool negative = length > 0 && text[0] == u'-';
  if (negative) ++i;
  for (; i < length && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    // Capped at 2 to the 40th, beyond any i32 limit: a long row of digits cannot overflow and
    // still clamps to the proper end.
    value = std::min<i64>(value * 10 + (text[i] - u'0'), i64{1} << 40);
  }
  if (negative) value = -value;
  const i32 clamped = static_cast<i32>(std::clamp<i64>(value, minNumber, maxNumber));
  char digits[16];
  FastFormat(digits, sizeof digits, "%d", clamped);
  (void)SetText(digits, 1);
  return clamped;
}

void CUITextW::SetColors(const u8* newText, const u8* newSelText, const u8* newSelBack) {
  // A null colour leaves the present one in place.
  if (newText) std::memcpy(textColour, newText, 3);
  if (newSelText) std::memcpy(selTextColour, newSelText, 3);
  if (newSelBack) std::memcpy(selBackColour, newSelBack, 3);
  style |= WS_COLORUPDATE;
}

// --- Layout --------------------------------------------------------------------

char16_t CUITextW::DisplayChar(i32 index) const {
  const char16_t c = text[index];
  // Used for measuring as well as wrapping, so positions match the masked characters. Line feeds
  // stay, since they separate paragraphs.
  return (style & TEXTW_SECURE) && c != LINE_FEED ? MASK_CHAR : c;
}

// Fills pen with the x before each character, and pen[count] with the run's width. Both vectors
// get count + 1 entries in every case, all zero without a font, so callers may index up to count
// unchecked.
void CUITextW::MeasureRun(i32 from, i32 count, std::vector<i32>& pen, std::vector<i32>* left) const {
  pen.assign(static_cast<size_t>(count) + 1, 0);
  if (left) left->assign(static_cast<size_t>(count) + 1, 0);
  if (!font || count == 0) return;
  std::vector<char16_t> shown(static_cast<size_t>(count) + 1);
  for (i32 i = 0; i < count; ++i) shown[static_cast<size_t>(i)] = DisplayChar(from + i);
  shown[static_cast<size_t>(count)] = 0;
  if (!font->Layout(shown.data(), count, nullptr, nullptr, left ? left->data() : nullptr, pen.data(), nullptr,
                    count + 1)) {
    return;
  }
  // A tab pushes everything after it on by the tab width.
  i32 shift = 0;
  // A tab adds a fixed width and does not align to stops. For "a\tb" with pens 0, 6, 6, 12 and
  // tabWidth 20 the result is 0, 6, 26, 32.
  for (i32 i = 0; i < count; ++i) {
    pen[static_cast<size_t>(i)] += shift;
    if (left) (*left)[static_cast<size_t>(i)] += shift;
    if (shown[static_cast<size_t>(i)] == u'\t') shift += tabWidth;
  }
  pen[static_cast<size_t>(count)] += shift;
  if (left) (*left)[static_cast<size_t>(count)] += shift;
}

void CUITextW::LayoutParagraph(i32 from, i32 to, std::vector<i32>& starts, std::vector<i32>& widths) const {
  // The closing feed belongs to the paragraph but is neither measured nor wrapped.
  const i32 count = (to > from && text[to - 1] == LINE_FEED) ? to - from - 1 : to - from;
  std::vector<i32> pen;
  MeasureRun(from, count, pen, nullptr);
  const i32 wrapWidth = (style & TEXTW_AUTOWIDTH) ? TEXTW_UNLIMITED_WIDTH : layoutWidth;
  i32 lineStart = 0;
  i32 lastBlank = -1;
  starts.push_back(from);
  for (i32 i = 0; i < count; ++i) {
    const char16_t c = DisplayChar(from + i);
    if (IsBlank(c)) {
      // Blanks may hang past the edge; the line breaks after them.
      lastBlank = i;
      continue;
    }
    // Measured from the line's own start, with this character included. With characters 10 wide
    // and a wrap width of 50, "abc defg" overflows at e and breaks after the blank into "abc " and
    // "defg".
    if (pen[static_cast<size_t>(i) + 1] - pen[static_cast<size_t>(lineStart)] <= wrapWidth) continue;
    i32 next;
    // Prefers the place after the last blank, then the place before this character. A single
    // character wider than the line stays on it alone, so each line takes at least one.
    if (lastBlank >= lineStart) next = lastBlank + 1;
    else if (i > lineStart) next = i;
    else next = i + 1;
    if (next >= count) break;
    widths.push_back(pen[static_cast<size_t>(next)] - pen[static_cast<size_t>(lineStart)]);
    starts.push_back(from + next);
    lineStart = next;
    lastBlank = -1;
    i = next - 1;  // the rest of the line is measured again from its new start
  }
  // Closes the last line, so starts and widths gain the same number of entries, one each even for
  // an empty paragraph.
  widths.push_back(pen[static_cast<size_t>(count)] - pen[static_cast<size_t>(lineStart)]);
}

// Runs when the text is already changed but the line table still holds old indices; delta converts
// the ones behind the edit.
void CUITextW::Relayout(i32 regionStart, i32 oldRegionEnd, i32 delta, bool hasTail) {
  std::vector<i32> starts;
  std::vector<i32> widths;
  const i32 newRegionEnd = hasTail ? oldRegionEnd + delta : length;
  // Happens only without a tail, because the feed that closes a region survives the edit. The
  // empty last line still needs its entry.
  if (regionStart >= newRegionEnd) {
    starts.push_back(regionStart);
    widths.push_back(0);
  } else {
    for (i32 p = regionStart; p < newRegionEnd;) {
      i32 q = p;
      while (q < newRegionEnd && text[q] != LINE_FEED) ++q;
      if (q < newRegionEnd) ++q;
      LayoutParagraph(p, q, starts, widths);
      p = q;
    }
    // A text ending in a line feed has an empty last line.
    if (!hasTail && text[newRegionEnd - 1] == LINE_FEED) {
      starts.push_back(newRegionEnd);
      widths.push_back(0);
    }
  }
  // The old lines to replace are those starting from regionStart up to oldRegionEnd. Inserting one
  // unit at 4 in "ab\ncd\nef" turns starts 0, 3, 6 into 0, 3, 7, with only the middle line
  // measured again.
  const auto first = std::lower_bound(lineStarts.begin(), lineStarts.end(), regionStart);
  const auto last = hasTail ? std::lower_bound(first, lineStarts.end(), oldRegionEnd) : lineStarts.end();
  // Kept as indices because the erase and insert below invalidate the iterators.
  const auto firstIndex = first - lineStarts.begin();
  const auto lastIndex = last - lineStarts.begin();
  // Later starts are shifted while last is still valid; their widths do not change.
  for (auto it = last; it != lineStarts.end(); ++it) *it += delta;
  lineStarts.erase(lineStarts.begin() + firstIndex, lineStarts.begin() + lastIndex);
  lineStarts.insert(lineStarts.begin() + firstIndex, starts.begin(), starts.end());
  lineWidths.erase(lineWidths.begin() + firstIndex, lineWidths.begin() + lastIndex);
  lineWidths.insert(lineWidths.begin() + firstIndex, widths.begin(), widths.end());
  UpdateMaxWidth();
  // The edit may have removed lines above the view's first one.
  firstLine = std::clamp(firstLine, 0, GetLineCount() - 1);
}

void CUITextW::LayoutAll() {
  // Even an empty text has one line, so the last line's index is never negative.
  lineStarts.assign(1, 0);
  lineWidths.assign(1, 0);
  if (text && length > 0) {
    lineStarts.clear();
    lineWidths.clear();
    for (i32 p = 0; p < length;) {
      i32 q = p;
      while (q < length && text[q] != LINE_FEED) ++q;
      if (q < length) ++q;
      LayoutParagraph(p, q, lineStarts, lineWidths);
      p = q;
    }
    // The same rule as in Relayout; both must agree, or a full layout and a partial one would give
    // different tables.
    if (text[length - 1] == LINE_FEED) {
      lineStarts.push_back(length);
      lineWidths.push_back(0);
    }
  }
  UpdateMaxWidth();
  firstLine = std::clamp(firstLine, 0, GetLineCount() - 1);
}

void CUITextW::UpdateMaxWidth() {
  maxLineWidth = lineWidths.empty() ? 0 : *std::max_element(lineWidths.begin(), lineWidths.end());
  // The automatic width follows the longest line both ways but never falls below the control's
  // width.
  if (style & TEXTW_AUTOWIDTH) layoutWidth = std::max(std::max(1, rect.Width()), maxLineWidth);
}

i32 CUITextW::GetLineStart(i32 line) const {
  if (line < 0) return 0;
  // A line past the last one starts at the end of the text.
  if (line >= GetLineCount()) return length;
  return lineStarts[static_cast<size_t>(line)];
}

i32 CUITextW::LineOf(i32 index) const {
  const auto it = std::upper_bound(lineStarts.begin(), lineStarts.end(), index);
  return std::max<i32>(0, static_cast<i32>(it - lineStarts.begin()) - 1);
}

i32 CUITextW::LineEnd(i32 line) const {
  const i32 next = line + 1 < GetLineCount() ? lineStarts[static_cast<size_t>(line) + 1] : length;
  // The feed is left out, so an end-of-line caret stands before it. For a wrapped line the end
  // equals the next line's start.
  return next > GetLineStart(line) && text && text[next - 1] == LINE_FEED ? next - 1 : next;
}

void CUITextW::LayoutLine(i32 line, TLineLayout& out) const {
  out.start = GetLineStart(line);
  out.count = text ? LineEnd(line) - out.start : 0;
  if (out.count < 0) out.count = 0;
  MeasureRun(out.start, out.count, out.pen, &out.left);
}

i32 CUITextW::AlignOffset(i32 lineWidth) const {
  switch (style & TEXTW_ALIGN_MASK) {
    case TEXTW_ALIGN_CENTER: return (layoutWidth - lineWidth) / 2;
    case TEXTW_ALIGN_RIGHT: return layoutWidth - lineWidth;
    default: return 0;
  }
}

// Counts whole rows only, so a height of 45 with lines of 20 gives 2, but never less than 1.
i32 CUITextW::VisibleLines() const { return std::max(1, rect.Height() / lineHeight); }

// Gives x in layout coordinates, with alignment added and scrolling not yet subtracted; rawX
// leaves out the alignment too. Each output may be null. At the end of a line right equals x,
// since no character follows.
void CUITextW::GetCharPos(i32 index, i32* x, i32* line, i32* column, i32* right, i32* rawX) const {
  index = std::clamp(index, 0, length);
  const i32 l = LineOf(index);
  TLineLayout layout;
  LayoutLine(l, layout);
  const i32 col = std::clamp(index - layout.start, 0, layout.count);
  const i32 raw = layout.pen[static_cast<size_t>(col)];
  const i32 offset = AlignOffset(layout.pen[static_cast<size_t>(layout.count)]);
  if (x) *x = raw + offset;
  if (line) *line = l;
  if (column) *column = col;
  if (right) {
    *right = raw + offset + (col < layout.count ? layout.pen[static_cast<size_t>(col) + 1] - raw : 0);
  }
  if (rawX) *rawX = raw;
}

i32 CUITextW::CharFromPoint(TWinPoint point, i32* lineOut) const {
  const i32 y = point.y;
  // Rounds down above the control, where plain division would round toward 0. With lines of 20, y
  // = -1 and y = -20 give row -1 and y = -21 gives row -2.
  const i32 row = y >= 0 ? y / lineHeight : -((-y + lineHeight - 1) / lineHeight);
  const i32 line = firstLine + row;
  if (line < 0) {
    if (lineOut) *lineOut = 0;
    return 0;
  }
  if (line >= GetLineCount()) {
    if (lineOut) *lineOut = GetLineCount() - 1;
    return length;
  }
  if (lineOut) *lineOut = line;
  TLineLayout layout;
  LayoutLine(line, layout);
  // Takes the point from the control's coordinates into those of the line's pens.
  const i32 x = point.x + scrollX - AlignOffset(layout.pen[static_cast<size_t>(layout.count)]);
  i32 best = 0;
  for (i32 col = 1; col <= layout.count; ++col) {
    // Picks the nearest gap between characters. With pens 0, 10, 20, x = 14 gives column 1; a tie
    // keeps the lower column.
    if (std::abs(layout.pen[static_cast<size_t>(col)] - x) < std::abs(layout.pen[static_cast<size_t>(best)] - x)) {
      best = col;
    }
  }
  return layout.start + best;
}

// --- Caret, selection and scrolling -------------------------------------------

void CUITextW::SetSelection(i32 start, i32 end) {
  // The ends are stored in order, so the rest of the code may rely on selStart <= selEnd.
  if (start > end) std::swap(start, end);
  if (start == selStart && end == selEnd) return;
  selStart = start;
  selEnd = end;
  NotifyTarget(UIM_TEXT_SELCHANGE);
}

void CUITextW::SetCaret(i32 index, i32 redraw, i32 extend) {
  if (!(style & TEXTW_CURSOR) || !text) return;
  if (index > length) index = std::max(0, length - 1);
  if (index < 0) index = 0;
  if (extend) {
    // The caret stands at one end of the selection and the other end is the anchor. Extending 3..7
    // from caret 7 to 2 gives 2..3; extending on to 9 gives 3..9. The test must run before caret
    // is overwritten.
    if (selStart == caret) SetSelection(index, selEnd);
    else SetSelection(selStart, index);
  } else {
    SetSelection(index, index);
  }
  caret = index;
  ++blinkSerial;
  style |= TEXTW_CURSORVISIBLE;
  UpdateCaretRect();
  // Remembers the x that vertical moves try to return to.
  GetCharPos(caret, &caretX, nullptr, nullptr, nullptr, nullptr);
  NotifyTarget(UIM_TEXT_CARETMOVE);
  if (redraw) Invalidate(nullptr, 1);
}

// Without the selection style an extending move is a plain caret move.
void CUITextW::ExtendTo(i32 index) { SetCaret(index, 1, (style & TEXTW_SELECTION) ? 1 : 0); }

void CUITextW::SelectAll() {
  if (!(style & TEXTW_SELECTION) || !text) return;
  // The caret goes first, because SetCaret collapses the selection. It ends at the selection's
  // end, so a later extension moves that end.
  SetCaret(length, 1, 0);
  SetSelection(0, length);
  Invalidate(nullptr, 1);
}

void CUITextW::SetCaretLineColumn(i32 line, i32 column, i32 redraw, i32 extend) {
  line = std::clamp(line, 0, GetLineCount() - 1);
  // A column beyond the line stops at its end instead of running into the next line.
  const i32 index = std::min(GetLineStart(line) + std::max(0, column), LineEnd(line));
  SetCaret(index, redraw, extend);
  ScrollToCaret(index, redraw);
}

void CUITextW::MoveCaretVertically(i32 lines, bool extend) {
  // SetCaret overwrites caretX, so the wanted x is put back afterwards. Moving from x 80 across a
  // line only 30 long then returns to 80 on the next long line.
  const i32 keepX = caretX;
  const i32 line = std::clamp(LineOf(caret) + lines, 0, GetLineCount() - 1);
  TLineLayout layout;
  LayoutLine(line, layout);
  const i32 x = keepX - AlignOffset(layout.pen[static_cast<size_t>(layout.count)]);
  i32 best = 0;
  for (i32 col = 1; col <= layout.count; ++col) {
    if (std::abs(layout.pen[static_cast<size_t>(col)] - x) < std::abs(layout.pen[static_cast<size_t>(best)] - x)) {
      best = col;
    }
  }
  const i32 index = layout.start + best;
  if (extend) ExtendTo(index);
  else SetCaret(index, 1, 0);
  caretX = keepX;
  ScrollToCaret(caret, 1);
}

void CUITextW::ScrollToCaret(i32 index, i32 redraw) {
  // A control this wide is not scrolled at all, and this call leaves its caret rectangle and bars
  // alone.
  if (rect.Width() >= 0x7fff || !text) return;
  const i32 oldFirst = firstLine;
  i32 x = 0;
  i32 line = 0;
  i32 right = 0;
  GetCharPos(index, &x, &line, nullptr, &right, nullptr);
  const i32 visible = VisibleLines();
  if (line < firstLine) firstLine = line;
  else if (line >= firstLine + visible) firstLine = line - visible + 1;
  // Behind the last character there is no width of its own, so room for the caret itself is kept.
  right = std::max(right, x + caretWidth);
  if (x < scrollX) scrollX = x;
  else if (right > scrollX + rect.Width()) scrollX = right - rect.Width();
  scrollX = std::max(0, scrollX);
  if (firstLine != oldFirst) NotifyTarget(UIM_TEXT_CARETMOVE);
  UpdateCaretRect();
  UpdateScrollBars();
  if (redraw) Invalidate(nullptr, 1);
}

void CUITextW::UpdateCaretRect() {
  TWinRect hidden{};
  const i32 line = LineOf(caret);
  // A caret that must not show gets an empty rectangle, also when its line is scrolled out of
  // view.
  if (!HasFocus() || !(style & TEXTW_CURSOR) || !text || line < firstLine || line >= firstLine + VisibleLines()) {
    caretRect = hidden;
    return;
  }
  i32 x = 0;
  GetCharPos(caret, &x, nullptr, nullptr, nullptr, nullptr);
  const i32 left = x + rect.left - scrollX;
  const i32 top = (line - firstLine) * lineHeight + rect.top;
  // The coordinates are narrowed to 16 bits, and a caret far along a long line would wrap around
  // without the clamp.
  const TWinRect updated{static_cast<i16>(std::clamp(left, -32000, 32000)), static_cast<i16>(top),
                         static_cast<i16>(std::clamp(left + caretWidth - 1, -32000, 32000)),
                         static_cast<i16>(top + lineHeight - 1)};
  if (updated == caretRect) return;
  caretRect = updated;
  if (composing && desktop && desktop->GetOSWindow()) {
    TWinPoint at{caretRect.left, caretRect.top};
    // When the caret is beyond the right edge, the input method window goes to the left edge,
    // below the caret's line.
    if (caretRect.left > rect.right) at = TWinPoint{rect.left, static_cast<i16>(caretRect.bottom + 1)};
    const TImeWindow ime{&rect, &at};
    (void)desktop->GetOSWindow()->SetProperty(OSWND_PROP_IMEWINDOW, reinterpret_cast<std::uintptr_t>(&ime));
  }
}

void CUITextW::UpdateScrollBars() {
  const i32 width = rect.Width();
  if (hScroll) {
    i32 low = 0;
    i32 high = 0;
    // The tight style stops where the longest line's end meets the control's edge: 500 in a width
    // of 200 gives 300. Otherwise the range extends to the full width.
    if (style & TEXTW_TIGHTHSCROLL) high = maxLineWidth - width;
    else if ((style & TEXTW_ALIGN_MASK) == TEXTW_ALIGN_CENTER) low = -layoutWidth, high = layoutWidth;
    else high = (style & TEXTW_ALIGN_MASK) == TEXTW_ALIGN_RIGHT ? layoutWidth : maxLineWidth;
    hScroll->SetRange(low, std::max(low, high), 10, 1, 1);
    // Follows SetRange, because the bar clamps the position to the range it has at that moment.
    hScroll->SetPos(std::max(0, scrollX), 1);
  }
  if (vScroll) {
    const i32 visible = VisibleLines();
    // With 40 lines and 10 visible, the tight style ends at 30, a full last page; otherwise the
    // last line can be scrolled to the top, at 39.
    const i32 high = (style & TEXTW_TIGHTVSCROLL) ? GetLineCount() - visible : GetLineCount() - 1;
    vScroll->SetRange(0, std::max(0, high), visible, 1, 1);
    vScroll->SetPos(firstLine, 1);
  }
}

// Skips breaks to the left and then the word before them. In "foo  bar", with spaces as breaks,
// index 5 goes to 0 and index 8 to 5.
i32 CUITextW::WordStart(i32 index) const {
  while (index > 0 && IsWordBreak(text[index - 1])) --index;
  while (index > 0 && !IsWordBreak(text[index - 1])) --index;
  return index;
}

// Goes past the rest of the word and the breaks after it, but stops at a line feed, so the move
// does not slip onto the next line.
i32 CUITextW::WordEnd(i32 index) const {
  while (index < length && !IsWordBreak(text[index])) ++index;
  while (index < length && IsWordBreak(text[index]) && text[index] != LINE_FEED) ++index;
  return index;
}

bool CUITextW::HasFocus() const { return desktop && desktop->GetFocus() == this; }

void CUITextW::StartBlink() {
  style |= TEXTW_CURSORVISIBLE;
  UpdateCaretRect();
  Invalidate(nullptr, 1);
  // One chain of blink messages is enough; a second would make the caret blink out of step.
  if (blinkRunning) return;
  blinkRunning = true;
  (void)PostMessage(this, UIM_TEXT_BLINK, blinkSerial, 0, TEXTW_BLINK_MS);
}

void CUITextW::NotifyTarget(u32 messageId, std::uintptr_t param1) { Notify(targetId, messageId, param1, 0, 0); }

// --- Line feeds in UTF-8 buffers ---------------------------------------------

TErrorId ExpandLineFeeds(char* buffer, u32 size) {
  if (!buffer) return ERR_BADPARAMS;
  u32 n = 0;
  u32 feeds = 0;
  // Counted first, so that a buffer too small is refused unchanged. Returns already present are
  // not recognised: "\r\n" would gain a second one.
  for (; buffer[n]; ++n) feeds += buffer[n] == '\n';
  if (n + feeds + 1 > size) return ERR_BUFFEROVERFLOW;
  u32 to = n + feeds;
  buffer[to] = 0;
  // Works from the end, so no unread character is overwritten. In "a\nb" the b moves to 3, the
  // feed to 2, the return goes to 1 and the a stays at 0.
  for (u32 from = n; from-- > 0;) {
    buffer[--to] = buffer[from];
    if (buffer[from] == '\n') buffer[--to] = '\r';
  }
  return nullptr;
}

void StripCarriageReturns(char* buffer) {
  if (!buffer) return;
  char* to = buffer;
  for (const char* from = buffer; *from; ++from) {
    // The write position never passes the read position, so the buffer can be its own target. Lone
    // returns go as well as paired ones.
    if (*from != '\r') *to++ = *from;
  }
  *to = 0;
}
