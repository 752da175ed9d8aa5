/*
 * Puts lines of text and a darkened band on the game view and keeps them at a fixed offset from
 * its top-left corner. A message is formatted into one shared buffer, decoded to UTF-16, cut into
 * pieces that fit the display, and each piece is written back as UTF-8 to the next free line. The
 * count of used lines links the parts: lines fill from the top, and once they are full, or when
 * the scroll timer fires, the texts move up one line while the line objects stay put. Lines and
 * band work out their place on creation and again each time the view moves.
 */
#include "engine/render/CVXConsole.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/render/ZoomMapServices.h"
#include "engine/render/ViewServices.h"
#include "zovm/base/Strings.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"
#include "zovm/gfx/CAAFont.h"
#include "zovm/gfx/CDC.h"
#include "zovm/base/SyncGuard.h"

namespace {

constexpr char GAMEPLAY[] = "GamePlay";
constexpr char16_t IDEOGRAPHIC_SPACE = 0x3000;
// Dark bands wider than this are not drawn (16-bit rect sizes).
constexpr i32 DARK_RECT_MAX_WIDTH = 32766;
// Pixels between the dark band and the window's bottom.
constexpr i32 DARK_RECT_BOTTOM_GAP = 80;

bool IsContinuation(char c) { return (static_cast<u8>(c) & 0xC0) == 0x80; }

// Characters (lead bytes) in the bytes [begin, end).
i32 CountChars(const char* begin, const char* end) {
  i32 n = 0;
  for (const char* p = begin; p < end; ++p) n += !IsContinuation(*p);
  return n;
}

// Without a visibles manager the rect is empty but starts at 0, 0, so Layout then treats view
// offsets as absolute positions.
TRect ViewRect() { return g_VisibleManager ? g_VisibleManager->GetViewRect() : TRect{0, 0, -1, -1}; }

bool IsBlank(char16_t c) { return c < 33 || c == IDEOGRAPHIC_SPACE; }
bool IsBreak(char16_t c) { return c == 10 || c == 13; }

}  // namespace

i32 ConsoleFontHeight(const CGlyphFont* font) {
  if (!font) return 0;
  float metrics[GLYPH_METRIC_COUNT] = {};
  font->GetMetrics(metrics);
  // The two metrics are added before the cut to whole pixels: 10.6 and 3.6 give 14, while cutting
  // each first would give 13.
  return static_cast<i32>(metrics[0] + metrics[4]);
}

// ---- Line ----

CVXConsoleLine::CVXConsoleLine(i32 viewX, i32 viewY, CGlyphFont* lineFont, i32 lineAlign)
    : offsetX(viewX), offsetY(viewY), align(lineAlign), font(lineFont) {
  // The entry is linked before Layout runs, because Layout resorts only an entry that is already
  // linked.
  entry.Insert(this, CONSOLE_LINE_Z, 0);
  Layout();
}

CVXConsoleLine::~CVXConsoleLine() {
  // The place is invalidated while the rect still describes it; after this the entry leaves the
  // list.
  Invalidate();
  entry.Unlink();
}

// Turns the view offset into a position and a rect that leaves one pixel for the outline on the
// left and top. The rect is twice the padded font height: with a font height of 14, h is 16 and
// the rect covers the 32 rows from y - 1 to y + 30. A missing font or an empty width still gives a
// rect of at least one column, and the alignment then shifts the rect by the whole or half width.
void CVXConsoleLine::Layout() {
  const TRect view = ViewRect();
  x = view.left + offsetX;
  y = view.top + offsetY;
  entry.x = x, entry.y = y;
  const i32 h = font ? std::max(ConsoleFontHeight(font) + 2, 1) : 1;
  const i32 w = std::max(width, 1);
  TRect r{x - 1, y - 1, x + w - 2, y + 2 * h - 2};
  if (align == CONSOLE_ALIGN_RIGHT) r.Offset(-width, 0);
  if (align == CONSOLE_ALIGN_CENTRE) r.Offset(-width / 2, 0);
  SetRect(r);
  bounds = rect;
  // The resort comes last because it needs the entry's new position.
  if (entry.IsLinked() && g_VisibleManager) g_VisibleManager->ResortEntry(entry);
}

void CVXConsoleLine::SetText(const char* utf8) {
  Invalidate();
  if (!utf8) utf8 = "";
  const size_t length = std::strlen(utf8);
  // utf8[kept] is the first byte left out. If a three-byte character starts at byte 254, byte 255
  // is a continuation byte, so kept drops from 255 to 254 and the character is left out whole.
  size_t kept = length;
  if (length > CONSOLE_LINE_BYTES) {
    // Back off to the start of the character that crosses the limit.
    kept = CONSOLE_LINE_BYTES;
    while (kept > 0 && IsContinuation(utf8[kept])) --kept;
  }
  std::memcpy(text, utf8, kept);
  text[kept] = 0;
  charCount = CountChars(text, text + kept);
  // The two extra pixels hold the outline, which reaches one pixel past the text on both sides.
  width = font ? FontMeasureText(font, text, charCount) + 2 : 0;
  Layout();
  // The first Invalidate covered the old extent; this one covers the new, so a shorter text leaves
  // no remains and a longer one is drawn in full.
  Invalidate();
  // The zoom map draws the consoles on its own picture, so it has to be repainted as well.
  ZoomMapRepaint();
}

void CVXConsoleLine::SetPosition(i32 viewX, i32 viewY, i32 lineAlign) {
  Invalidate();
  offsetX = viewX, offsetY = viewY, align = lineAlign;
  Layout();
  Invalidate();
}

void CVXConsoleLine::Draw(CDC& surface, TVXZBinEntry& drawEntry) {
  if (!font || hidden || fogHidden) return;
  const TWinRect clip = surface.GetClipRect();
  const auto c = [](i32 v) { return static_cast<i16>(v); };
  if (c(rect.right) < clip.left || c(rect.left) > clip.right || c(rect.bottom) < clip.top ||
      c(rect.top) > clip.bottom) {
    return;
  }
  DrawText(surface, {x, y});
}

// Draws the two shifted black copies before the white one, since the last copy must lie on top. An
// empty piece draws nothing but still takes its row: "A\n\nB" puts B two font heights below A.
void CVXConsoleLine::DrawText(CDC& surface, TPoint p) {
  if (!font) return;
  const i32 lineHeight = ConsoleFontHeight(font);
  const char* piece = text;
  for (i32 row = 0;; ++row) {
    const char* end = std::strchr(piece, '\n');
    const char* stop = end ? end : piece + std::strlen(piece);
    const i32 n = CountChars(piece, stop);
    const i32 top = p.y + row * lineHeight;
    if (n > 0) {
      FontDrawText(&surface, font, p.x + 1, top + 1, piece, n, 0);
      FontDrawText(&surface, font, p.x - 1, top - 1, piece, n, 0);
      FontDrawText(&surface, font, p.x, top, piece, n, 0x7FFF);
    }
    if (!end) return;
    piece = end + 1;
  }
}

void CVXConsoleLine::DrawAt(CDC& surface, TPoint offset) { DrawText(surface, {offsetX + offset.x, offsetY + offset.y}); }

bool CVXConsoleLine::OnViewMoved() {
  Invalidate();
  Layout();
  Invalidate();
  return false;
}

// ---- Wrapping ----

void LoadConsoleConstants(const CHashIni& ini, TVXConsoleConstants& out) {
  (void)ini.GetInt(GAMEPLAY, "ConsoleScroll", out.scroll);
  (void)ini.GetInt(GAMEPLAY, "ConsoleScrollTime", out.scrollTime);
  (void)ini.GetInt(GAMEPLAY, "ConsoleNoScrolledLines", out.noScrolledLines);
}

// Limits the piece in turn by line break, by maxChars and by pixel width. Without a font, or when
// the font's Layout fails, the width limit is not applied and the first two alone decide.
TVXWrappedLine WrapLine(const char16_t* text, i32 length, i32 maxChars, i32 width, const CGlyphFont* font) {
  TVXWrappedLine out;
  if (!text) return out;
  if (length < 0) {
    length = 0;
    while (text[length] != 0) ++length;
  }
  i32 n = 0;
  while (n < length && n < maxChars && !IsBreak(text[n])) ++n;
  if (n > 0 && font) {
    std::vector<i32> left(static_cast<size_t>(n) + 1), pen(static_cast<size_t>(n) + 1);
    if (font->Layout(text, n, nullptr, nullptr, left.data(), pen.data(), nullptr, static_cast<i32>(GLYPH_TEXT_CAPACITY))) {
      // The right edge of character i is where the next one starts; the last
      // one ends with the text.
      i32 j = 0;
      while (j < n && (j + 1 < n ? pen[static_cast<size_t>(j) + 1] : left[static_cast<size_t>(n)]) <= width) ++j;
      if (j < n) {
        // j is the first character that passes the width. For "hello world" with j = 8 the search
        // runs back from index 7, finds the blank at 5 and sets e to 6, so "hello " is shown and
        // "world" starts the next line. With no blank in reach the line takes j - 1 characters,
        // but never fewer than one.
        i32 e = j > 0 ? j - 1 : 0;
        for (i32 g = e; g >= 0; --g) {
          if (IsBlank(text[g])) {
            e = g + 1;
            break;
          }
        }
        n = std::max(e, 1);
      }
    }
  }
  out.shown = n;
  out.consumed = n;
  if (n < length && IsBreak(text[n])) {
    // CR and LF add up to 23 in either order, so such a pair counts as one break. Two LFs add up
    // to 20: only the first is consumed, and the second gives an empty line of its own.
    out.consumed += n + 1 < length && text[n] + text[n + 1] == 23 ? 2 : 1;
  }
  return out;
}

// ---- Console ----

CVXConsole::CVXConsole(CGlyphFont* lineFont, i32 x, i32 y, i32 lineCount, ThreadManager* timerManager,
                       const TVXConsoleConstants& consoleConstants)
    : CVXThreadable(timerManager, THandleKind::NONE), constants(consoleConstants) {
  AllocThreadSlots();
  const i32 h = ConsoleFontHeight(lineFont);
  for (i32 i = 0; i < std::max(lineCount, 0); ++i) {
    lines.push_back(std::make_unique<CVXConsoleLine>(x, y + i * h * 4 / 3, lineFont, CONSOLE_ALIGN_LEFT));
  }
}

// Drops the scroll thread so that no step stays scheduled for a destroyed console.
CVXConsole::~CVXConsole() { KillAllThreads(); }

void CVXConsole::ScheduleScroll() {
  // A step of 0 would fire again in the same pass for ever: at least 1.
  (void)SetThreadDelay(CONSOLE_SCROLL_THREAD_ID, static_cast<u32>(std::max(constants.scrollTime, 1)));
}

void CVXConsole::Start() {
  KillAllThreads();
  if (constants.scroll) ScheduleScroll();
}

void CVXConsole::Printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  if (format) {
    std::vsnprintf(buffer, sizeof buffer, format, args);
  } else {
    buffer[0] = 0;
  }
  va_end(args);
  buffer[sizeof buffer - 1] = 0;
  // The finished text goes to Print as plain data, so percent signs that came in through the
  // arguments are not read as a format again.
  Print(buffer);
}

void CVXConsole::Print(const char* utf8) {
  if (!utf8) return;
  // The text as UTF-16 (at most as many units as bytes).
  const size_t bytes = std::min<size_t>(std::strlen(utf8), CONSOLE_BUFFER_BYTES - 1);
  std::vector<char16_t> wide(bytes + 1, 0);
  std::vector<char> cut(utf8, utf8 + bytes);
  cut.push_back(0);
  // A cut inside a character decodes to a replacement character, not past the end.
  (void)Utf8ToUtf16(wide.data(), static_cast<u32>(wide.size()), cut.data(), -1);
  i32 length = 0;
  while (length < static_cast<i32>(wide.size()) && wide[static_cast<size_t>(length)] != 0) ++length;
  const TRect display = DisplayRect();
  // Two thirds of the display: a width of 1024 pixels wraps at 682.
  const i32 wrapWidth = 2 * (display.right - display.left + 1) / 3;
  char piece[CONSOLE_LINE_CHARS * 3 + 1];
  i32 pos = 0;
  while (pos < length && !lines.empty()) {
    // Makes room before the line is picked, so usedLines is a valid index below. The loop
    // condition has already ruled out a console without lines.
    if (usedLines >= GetLineCount()) ScrollUp();
    CVXConsoleLine& line = *lines[static_cast<size_t>(usedLines)];
    const TVXWrappedLine cutLine =
        WrapLine(wide.data() + pos, length - pos, CONSOLE_LINE_CHARS, wrapWidth, line.GetFont());
    piece[0] = 0;
    if (cutLine.shown > 0) {
      // At most 255 characters of at most 3 bytes each: the piece always fits.
      const size_t end = static_cast<size_t>(pos + cutLine.shown);
      const char16_t saved = wide[end];
      // The conversion reads up to a terminator, so one is placed after the piece for the call.
      // The saved character is then put back, because it may be the first of the next line.
      wide[end] = 0;
      (void)Utf16ToUtf8(piece, sizeof piece, wide.data() + pos, -1);
      wide[end] = saved;
    }
    line.SetText(piece);
    ++usedLines;
    // Moving on by at least one character guarantees that the loop ends.
    pos += std::max(cutLine.consumed, 1);
  }
  // Sets the delay anew, so the timer waits a full scrollTime after the latest message.
  if (constants.scroll) ScheduleScroll();
}

void CVXConsole::ScrollUp() {
  // Copies in ascending order, so each text is read before it is overwritten: A, B, C becomes B, C
  // and an empty line, with two lines in use.
  for (i32 i = 0; i + 1 < usedLines; ++i) {
    lines[static_cast<size_t>(i)]->SetText(lines[static_cast<size_t>(i) + 1]->GetText());
  }
  if (usedLines > 0) lines[static_cast<size_t>(usedLines) - 1]->SetText("");
  usedLines = std::max(usedLines - 1, 0);
}

void CVXConsole::Clear() {
  for (auto& line : lines) line->SetText("");
  usedLines = 0;
}

void CVXConsole::SetShown(bool show) {
  shown = show;
  for (auto& line : lines) line->SetHidden(!show);
}

void CVXConsole::DrawAt(CDC& surface, TPoint offset) {
  for (i32 i = 0; i < usedLines; ++i) lines[static_cast<size_t>(i)]->DrawAt(surface, offset);
}

void CVXConsole::OnThread(TVXThread& thread) {
  if (thread.id != CONSOLE_SCROLL_THREAD_ID) {
    ReportInvalidThread(thread.id);
    return;
  }
  // With noScrolledLines at 2, a third line makes the timer scroll and two lines stay. The thread
  // is scheduled again even when nothing moved, so lines printed later still scroll away.
  if (constants.noScrolledLines < usedLines) ScrollUp();
  (void)RescheduleThreadDelay(thread, static_cast<u32>(std::max(constants.scrollTime, 1)));
}

// ---- Dark band ----

CVXDarkRect::CVXDarkRect(const TWinRect& viewRect) : band(viewRect) {
  entry.Insert(this, DARK_RECT_Z, 0);
  Layout();
}

CVXDarkRect::~CVXDarkRect() {
  Invalidate();
  entry.Unlink();
}

void CVXDarkRect::Layout() {
  const TRect view = ViewRect();
  x = view.left + band.left;
  y = view.top + band.top;
  // The band's edges are inclusive, hence the + 1 here and the - 1 below; a bottom just above the
  // top gives height 0 and an empty rect.
  const i16 w = static_cast<i16>(band.right - band.left + 1), h = static_cast<i16>(band.bottom - band.top + 1);
  SetRect(x, y, x + w - 1, y + h - 1);
  bounds = rect;
  entry.x = x, entry.y = y;
  if (entry.IsLinked() && g_VisibleManager) g_VisibleManager->ResortEntry(entry);
}

// Halves the brightness of what is already on the surface, limited to the clip rect, so the result
// depends on what was drawn before it.
void CVXDarkRect::Darken(CDC& surface, TRect area) const {
  const TWinRect clip = surface.GetClipRect();
  const auto c = [](i32 v) { return static_cast<i16>(v); };
  const i32 l = std::max<i32>(c(area.left), clip.left), t = std::max<i32>(c(area.top), clip.top);
  const i32 r = std::min<i32>(c(area.right), clip.right), b = std::min<i32>(c(area.bottom), clip.bottom);
  if (r < l || b < t || r - l + 1 > DARK_RECT_MAX_WIDTH) return;
  for (i32 py = t; py <= b; ++py) {
    for (i32 px = l; px <= r; ++px) {
      const u32 p = surface.GetPixel(c(px), c(py));
      // Halves the three 5-bit channels in one step. The mask clears the top bit of each channel,
      // where the shift brings in the lowest bit of its neighbour: 0x7FFF becomes 0x3DEF, which is
      // 15 in each channel.
      surface.SetPixel(c(px), c(py), (p >> 1) & 0x3DEF);
    }
  }
}

void CVXDarkRect::Draw(CDC& surface, TVXZBinEntry& drawEntry) {
  if (hidden) return;
  Darken(surface, rect);
}

void CVXDarkRect::DrawAt(CDC& surface, TPoint offset) {
  TRect area{band.left, band.top, band.right, band.bottom};
  area.Offset(offset.x, offset.y);
  Darken(surface, area);
}

bool CVXDarkRect::OnViewMoved() {
  // Layout overwrites rect, so the old place is kept to be invalidated along with the new one.
  const TRect old = rect;
  Layout();
  if (g_VisibleManager) {
    g_VisibleManager->InvalidateRect(old);
    g_VisibleManager->InvalidateRect(rect);
  }
  return false;
}

std::unique_ptr<CVXDarkRect> MakeHelpTextDarkRect(const CHashIni& ini, const TWinRect& window) {
  i32 dark = 0;
  // GetInt answers non-zero when it fails, so a missing key and a value of 0 both end here.
  if (ini.GetInt("HelpText", "DarkRect", dark) || !dark) return nullptr;
  i32 height = 0;
  if (ini.GetInt("HelpText", "DarkH", height)) {
    GetLog().PrintLine("Can't Read DarkH from GameConfig");
    return nullptr;
  }
  // With a window bottom of 599 and DarkH 100, the band covers rows 420 to 519. The 64-bit
  // arithmetic below keeps an extreme height from overflowing before it is limited.
  const i32 bottom = window.bottom - DARK_RECT_BOTTOM_GAP;
  // The height comes from the file: the band reaches the window's top at
  // most, and a height below 1 leaves it empty (its top just under its bottom).
  const i64 top = std::min<i64>(std::max<i64>(i64{bottom} - height + 1, window.top), i64{bottom} + 1);
  const TWinRect band{window.left, static_cast<i16>(top), window.right, static_cast<i16>(bottom)};
  return std::make_unique<CVXDarkRect>(band);
}
