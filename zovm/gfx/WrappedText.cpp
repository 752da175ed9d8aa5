/*
 * Breaks text into lines that fit a rectangle, then measures and optionally draws them, with one
 * font or with two switched by a toggle character. Both public calls end in one routine that walks
 * paragraphs; for each line it lays out the rest of the paragraph, picks how many characters fit,
 * places and draws them and moves on. The scratch arrays are sized once and overwritten for every
 * line. The current font index carries over from line to line.
 */
#include "zovm/gfx/WrappedText.h"

#include <vector>

#include "zovm/gfx/CAAFont.h"
#include "zovm/gfx/CDC.h"

namespace {

// One above the largest char16_t, so no character compares equal and the text stays in the first
// font.
constexpr u32 NO_TOGGLE = 0x10000;

bool IsBlank(char16_t c) { return c == 0x20 || c == 0x3000; }

// One call's scratch arrays, sized once to the text.
struct TWrapState {
  CGlyphFont* fonts[2];
  u32 toggle;
  const char16_t* text;
  // Left edge of each character, then the line's right end, so n characters use n + 1 values.
  std::vector<i32> offsets;
  // Two halves of equal size: left edges from the font's layout, then pen positions.
  std::vector<i32> runLeft;
  std::vector<u8> fontOf;  // font index per character of the line
};

// Lays out text[pos, end) as one line from the line start with the font index
// cur: offsets[0..n] relative to the line start. Runs between toggles are laid
// out each with its font and joined at the previous run's pen end plus the
// larger kerning of the two fonts for the pair.
void LayoutLine(TWrapState& s, u32 pos, u32 end, u8 cur) {
  const u32 n = end - pos;
  i32 penEnd = 0;
  i32 lastEnd = 0;
  i32 previous = -1;  // index of the previous drawn character
  u32 i = 0;
  while (i <= n) {
    if (i < n && s.text[pos + i] == s.toggle) {
      s.fontOf[i] = cur;
      cur ^= 1;
      ++i;
      continue;
    }
    u32 runEnd = i;
    while (runEnd < n && s.text[pos + runEnd] != s.toggle) ++runEnd;
    if (runEnd == i) {
      if (i == n) break;
      continue;
    }
    CGlyphFont* font = s.fonts[cur];
    const u32 count = runEnd - i;
    i32* pen = s.runLeft.data() + (s.runLeft.size() / 2);
    if (!font->Layout(s.text + pos + i, static_cast<i32>(count), nullptr, nullptr, s.runLeft.data(), pen, nullptr,
                      static_cast<i32>(count + 1))) {
      break;
    }
    // The first run starts at 0. A later one with the pen at 40, a larger kerning of -1.5 and a
    // first A of -2 is shifted to 40 + trunc(-3.5) = 37.
    i32 shift = 0;
    if (previous >= 0) {
      const char16_t a = s.text[pos + static_cast<u32>(previous)];
      const char16_t b = s.text[pos + i];
      const float k0 = s.fonts[0]->GetKerning(a, b);
      const float k1 = s.fonts[1]->GetKerning(a, b);
      const float first = font->GetABC(b).a;
      // The run's layout drops a negative A of its first glyph; joined to a
      // previous run it counts.
      shift = penEnd + static_cast<i32>((k0 > k1 ? k0 : k1) + (first < 0 ? first : 0.0f));
    }
    for (u32 j = 0; j < count; ++j) {
      s.offsets[i + j] = shift + s.runLeft[j];
      s.fontOf[i + j] = cur;
    }
    lastEnd = shift + s.runLeft[count];
    penEnd = shift + pen[count];
    previous = static_cast<i32>(runEnd - 1);
    i = runEnd;
  }
  // Must be set before the loop below, which copies it into a toggle at the end. Going backwards
  // lets neighbouring toggles all receive the offset of the next real character, so they take no
  // width.
  s.offsets[n] = lastEnd;
  // A toggle takes the offset of the character after it.
  for (u32 j = n; j-- > 0;) {
    if (s.text[pos + j] == s.toggle) s.offsets[j] = s.offsets[j + 1];
  }
}

void Wrap(const TWinRect& rect, i16* sizeOut, CGlyphFont* first, CGlyphFont* second, u32 toggle, const char16_t* text,
          i32 length, CDC* dc, u32 textPixel, u32 backgroundPixel, u8 flags) {
  // Cleared before the early returns, so the caller gets 0 by 0 when nothing is laid out.
  if (sizeOut) sizeOut[0] = sizeOut[1] = 0;
  if (!text || !first || length == 0 || rect.IsEmpty()) return;
  u32 len = 0;
  if (length < 0) {
    while (text[len] != 0) ++len;
  } else {
    len = static_cast<u32>(length);
  }
  if (len == 0) return;
  const i32 avail = rect.Width() - 4;
  float metrics[GLYPH_METRIC_COUNT];
  first->GetMetrics(metrics);
  const i32 lineHeight = static_cast<i32>(metrics[0] + metrics[4]);
  TWrapState s{{first, second ? second : first}, toggle, text, {}, {}, {}};
  s.offsets.resize(len + 1);
  s.runLeft.resize(2 * (len + 1));
  s.fontOf.resize(len + 1);
  const bool drawing = dc && (textPixel != WRAP_NO_PIXEL || backgroundPixel != WRAP_NO_PIXEL);
  const bool lineFeeds = (flags & WRAP_LINEFEEDS) != 0;
  i32 top = rect.top;
  i32 width = 0;
  i32 height = 0;
  u32 pos = 0;
  u8 cur = 0;
  // A line that starts above the bottom is taken whole, even if it reaches past it. With top 0,
  // bottom 50 and line height 20, lines start at 0, 20 and 40.
  while (pos < len && top < rect.bottom) {
    u32 paraEnd = pos;
    if (lineFeeds) {
      while (paraEnd < len && text[paraEnd] != 10) ++paraEnd;
    } else {
      paraEnd = len;
    }
    // An empty paragraph still takes one line height.
    if (paraEnd == pos) {
      top += lineHeight;
      height += lineHeight;
    }
    while (pos < paraEnd && top < rect.bottom) {
      const u32 n = paraEnd - pos;
      // Laid out anew for each line because offsets count from the line's own first character.
      LayoutLine(s, pos, paraEnd, cur);
      const i32* offset = s.offsets.data();
      u32 count = n;
      // offset[i] is also the right end of the characters before i. With 50 available and offsets
      // 0, 20, 40, 60, the test trips at i = 3, so two characters fit.
      for (u32 i = 0; i <= n; ++i) {
        if (offset[i] > avail) {
          count = i > 1 ? i - 1 : 0;
          break;
        }
      }
      // Every line takes at least one character, so a glyph wider than the
      // line cannot stop the text.
      if (count == 0) count = 1;
      if ((flags & WRAP_WORDS) && count < n) {
        // The search starts at the first character that did not fit: if it is a blank, the word
        // before it is complete. For "one two" with five fitting, the blank at 3 gives a line of
        // three. With no blank, or only leading ones, the cut stays at the character.
        for (u32 j = count + 1; j-- > 0;) {
          if (!IsBlank(text[pos + j])) continue;
          u32 k = j;
          while (k > 0 && IsBlank(text[pos + k - 1])) --k;
          if (k >= 1) count = k;
          break;
        }
      }
      if (drawing) {
        i32 x = rect.left;
        if (flags & WRAP_CENTRE) {
          u32 firstInk = 0;
          while (firstInk < count && IsBlank(text[pos + firstInk])) ++firstInk;
          u32 endInk = count;
          while (endInk > firstInk && IsBlank(text[pos + endInk - 1])) --endInk;
          // Centres the ink, then steps back over the leading blanks. With 100 available and ink
          // from 10 to 50, the shift is 30 - 10 = 20 and the ink runs from 30 to 70. The limits
          // below keep the blanks inside too.
          i32 shift = (offset[firstInk] + avail - offset[endInk]) / 2 + offset[0] - offset[firstInk];
          if (shift < 0) shift = 0;
          if (shift + offset[count] > avail) shift = avail - offset[count];
          x += shift;
        } else if (flags & WRAP_RIGHT) {
          x += avail - offset[count];
        }
        if (backgroundPixel != WRAP_NO_PIXEL) {
          dc->FillRect(TWinRect{static_cast<i16>(x + offset[0]), static_cast<i16>(top),
                                static_cast<i16>(x + offset[count] - 1), static_cast<i16>(top + lineHeight - 1)},
                       backgroundPixel);
        }
        if (textPixel != WRAP_NO_PIXEL) {
          for (u32 i = 0; i < count; ++i) {
            if (text[pos + i] == toggle) continue;
            (void)s.fonts[s.fontOf[i]]->DrawGlyph(dc, x + offset[i], top, text[pos + i], textPixel);
          }
        }
      }
      if (offset[count] > width) width = offset[count];
      // Only toggles on the characters taken count; the layout looked further ahead with its own
      // copy of cur.
      for (u32 i = 0; i < count; ++i) {
        if (text[pos + i] == toggle) cur ^= 1;
      }
      // Blanks at the break are dropped, so they do not indent the next line.
      pos += count;
      while (pos < paraEnd && IsBlank(text[pos])) ++pos;
      top += lineHeight;
      height += lineHeight;
    }
    // Steps over the line feed only when its paragraph was finished. One at the very end of the
    // text adds no empty line.
    if (pos == paraEnd && pos < len && text[pos] == 10 && lineFeeds) ++pos;
  }
  if (sizeOut) {
    sizeOut[0] = static_cast<i16>(width);
    sizeOut[1] = static_cast<i16>(height);
  }
}

}  // namespace

// The same font fills both places, so each line is laid out as a single run.
void DrawWrappedText(const TWinRect& rect, i16* sizeOut, CGlyphFont* font, const char16_t* text, i32 length, CDC* dc,
                     u32 textPixel, u32 backgroundPixel, u8 flags) {
  Wrap(rect, sizeOut, font, font, NO_TOGGLE, text, length, dc, textPixel, backgroundPixel, flags);
}

void DrawWrappedTextTwoFonts(const TWinRect& rect, i16* sizeOut, CGlyphFont* font, CGlyphFont* secondFont,
                             char16_t toggle, const char16_t* text, i32 length, CDC* dc, u32 textPixel,
                             u32 backgroundPixel, u8 flags) {
  if (!secondFont) return DrawWrappedText(rect, sizeOut, font, text, length, dc, textPixel, backgroundPixel, flags);
  Wrap(rect, sizeOut, font, secondFont, toggle, text, length, dc, textPixel, backgroundPixel,
       static_cast<u8>(flags | WRAP_LINEFEEDS));
}
