// The item layouts of CUISList: each pair draws an item in its state's
// colours and measures it for the layout.

#include <algorithm>
#include <vector>

#include "zovm/base/Strings.h"
#include "zovm/gfx/CAAFont.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/gfx/CDC.h"
#include "zovm/gfx/CFont.h"
#include "zovm/gfx/WrappedText.h"
#include "zovm/ui/CUIList.h"

namespace {

constexpr char16_t FONT_TOGGLE = 2;
constexpr u32 NO_PIXEL = 0xFFFFFFFF;

std::u16string Utf16Of(const char* text) {
  if (!text) return std::u16string();
  const u32 n = Utf8DecodedLength(text);
  std::u16string out(n, u'\0');
  if (n > 0 && !Utf8ToUtf16(out.data(), n + 1, text, static_cast<i32>(n))) out.clear();
  return out;
}

struct TIconSize {
  i32 width = 0;
  i32 height = 0;
};

TIconSize IconSize(const CUISList* list, const TListItem* item) {
  if (!item->icon || !(list->GetStyle() & LS_ICONS)) return {};
  const i32 width = item->icon->GetWidth();
  return TIconSize{(list->GetStyle() & LS_SELIMAGE) ? width / 2 : width, item->icon->GetHeight()};
}

void DrawIcon(const CUISList* list, i32 index, const TListItem* item, CDC* dc, i32 x, i32 y) {
  const TIconSize size = IconSize(list, item);
  if (size.width <= 0) return;
  const bool right = (list->GetStyle() & LS_SELIMAGE) && list->IsSelected(index);
  // Icons carry no key of their own: the top-left pixel is see-through.
  const u32 key = item->icon->GetPixel(0, 0);
  dc->DrawBitmap(item->icon, static_cast<i16>(x), static_cast<i16>(y), static_cast<i16>(size.width),
                 static_cast<i16>(size.height), static_cast<i16>(right ? size.width : 0), 0, key, nullptr);
}

void FillBackground(const CUISList* list, i32 state, CDC* dc, const TWinRect& r) {
  const u32 back = list->GetBkPixel(state);
  if (back != NO_PIXEL) dc->FillRect(r, back);
}

i32 FontHeight(const CGlyphFont* font, float* ascentOut = nullptr) {
  float metrics[GLYPH_METRIC_COUNT] = {};
  if (font) font->GetMetrics(metrics);
  if (ascentOut) *ascentOut = metrics[0];
  return static_cast<i32>(metrics[0] + metrics[4]);
}

void DrawIconTop(CUISList* list, i32 index, CDC* dc, const TWinRect& r, u8 flags) {
  const TListItem* item = list->GetItem(index);
  const i32 state = list->StateOf(index);
  FillBackground(list, state, dc, r);
  const TIconSize icon = IconSize(list, item);
  DrawIcon(list, index, item, dc, r.left + (r.Width() - icon.width) / 2, r.top + list->GetIconOffset());
  if (!(list->GetStyle() & LS_TEXT) || !list->GetFont()) return;
  const std::u16string text = Utf16Of(item->text);
  const TWinRect area{r.left, static_cast<i16>(r.top + list->GetIconOffset() + icon.height + list->GetTextOffset()),
                      r.right, r.bottom};
  DrawWrappedText(area, nullptr, list->GetFont(), text.c_str(), static_cast<i32>(text.size()), dc,
                  list->GetFontPixel(state), NO_PIXEL, static_cast<u8>(flags | WRAP_WORDS | WRAP_LINEFEEDS));
}

}  // namespace

void UIListDrawItemIconTop(CUISList* list, i32 index, CDC* dc, const TWinRect& r) {
  DrawIconTop(list, index, dc, r, WRAP_CENTRE);
}

void UIListDrawItemIconTopLeftText(CUISList* list, i32 index, CDC* dc, const TWinRect& r) {
  DrawIconTop(list, index, dc, r, WRAP_NONE);
}

void UIListMeasureItemIconTop(CUISList* list, i32 index, TListItemSize* size) {
  const TListItem* item = list->GetItem(index);
  const TIconSize icon = IconSize(list, item);
  i16 text[2] = {0, 0};
  if ((list->GetStyle() & LS_TEXT) && list->GetFont()) {
    const std::u16string utf16 = Utf16Of(item->text);
    const TWinRect area{0, 0, static_cast<i16>(list->GetItemWidth() - 1), 32000};
    DrawWrappedText(area, text, list->GetFont(), utf16.c_str(), static_cast<i32>(utf16.size()), nullptr, 0, NO_PIXEL,
                    WRAP_WORDS | WRAP_LINEFEEDS);
  }
  *size = TListItemSize{list->GetItemWidth(), icon.height + list->GetIconOffset() + list->GetTextOffset() + text[1]};
}

void UIListDrawItemIconLeft(CUISList* list, i32 index, CDC* dc, const TWinRect& r) {
  const TListItem* item = list->GetItem(index);
  const i32 state = list->StateOf(index);
  FillBackground(list, state, dc, r);
  const TIconSize icon = IconSize(list, item);
  i32 x = r.left + list->GetIconOffset();
  DrawIcon(list, index, item, dc, x, r.top + (r.Height() - icon.height) / 2);
  x += icon.width;
  if (!(list->GetStyle() & LS_TEXT) || !list->GetFont() || !item->text) return;
  float ascent = 0;
  FontHeight(list->GetFont(), &ascent);
  x += list->GetTextOffset() + 2;
  const i32 y = r.top + (r.Height() - static_cast<i32>(ascent)) / 2;
  FontDrawText(dc, list->GetFont(), x, y, item->text, -1, list->GetFontPixel(state));
}

void UIListMeasureItemIconLeft(CUISList* list, i32 index, TListItemSize* size) {
  const TListItem* item = list->GetItem(index);
  const TIconSize icon = IconSize(list, item);
  float ascent = 0;
  i32 textHeight = 0;
  i32 textWidth = 0;
  if ((list->GetStyle() & LS_TEXT) && list->GetFont() && item->text) {
    textHeight = FontHeight(list->GetFont(), &ascent);
    textWidth = FontMeasureText(list->GetFont(), item->text, -1);
  }
  const i32 width = icon.width + list->GetIconOffset() + list->GetTextOffset() + textWidth + 4;
  *size = TListItemSize{std::min<i32>(width, list->GetItemWidth()),
                        std::max({icon.height, textHeight, static_cast<i32>(ascent)})};
}

void UIListDrawItemTwoFonts(CUISList* list, i32 index, CDC* dc, const TWinRect& r) {
  const TListItem* item = list->GetItem(index);
  const i32 state = list->StateOf(index);
  FillBackground(list, state, dc, r);
  if (list->GetFont()) {
    const std::u16string text = Utf16Of(item->text);
    CGlyphFont* bold = list->GetBoldFont() ? list->GetBoldFont() : list->GetFont();
    DrawWrappedTextTwoFonts(r, nullptr, list->GetFont(), bold, FONT_TOGGLE, text.c_str(),
                            static_cast<i32>(text.size()), dc, list->GetFontPixel(state), NO_PIXEL,
                            WRAP_WORDS | WRAP_LINEFEEDS);
  }
  dc->DrawLine(r.left, r.bottom, r.right, r.bottom, list->GetFontPixel(LIST_STATE_CURRENT), 0xFFFF);
}

void UIListMeasureItemTwoFonts(CUISList* list, i32 index, TListItemSize* size) {
  const TListItem* item = list->GetItem(index);
  i16 measured[2] = {0, 0};
  if (list->GetFont()) {
    const std::u16string text = Utf16Of(item->text);
    CGlyphFont* bold = list->GetBoldFont() ? list->GetBoldFont() : list->GetFont();
    const TWinRect area{0, 0, static_cast<i16>(list->GetItemWidth() - 2), 32000};
    DrawWrappedTextTwoFonts(area, measured, list->GetFont(), bold, FONT_TOGGLE, text.c_str(),
                            static_cast<i32>(text.size()), nullptr, 0, NO_PIXEL, WRAP_WORDS | WRAP_LINEFEEDS);
  }
  *size = TListItemSize{list->GetItemWidth(), std::max<i32>(measured[1], 1)};
}

namespace {

// The lines of the 8-bit layout: the characters that fit the width, cut back
// to the last blank unless the text ends there; blanks starting a line are
// skipped. Calls line(start, count) for each.
template <class Line>
void ForEachBitmapFontLine(const CFont* font, const char* text, i32 width, Line line) {
  if (!font || !text) return;
  const char* at = text;
  while (*at) {
    while (*at == ' ') ++at;
    if (!*at) break;
    const i32 rest = static_cast<i32>(StrLength(at));
    i32 n = std::max(1, font->FitChars(static_cast<i16>(width), at, rest));
    if (n < rest) {
      i32 blank = n;
      while (blank > 0 && at[blank] != ' ') --blank;
      if (blank > 0) n = blank;
    }
    line(at, n);
    at += n;
  }
}

}  // namespace

void UIListDrawItemDefault(CUISList* list, i32 index, CDC* dc, const TWinRect& r) {
  const TListItem* item = list->GetItem(index);
  const i32 state = list->StateOf(index);
  const TIconSize icon = IconSize(list, item);
  DrawIcon(list, index, item, dc, r.left + (r.Width() - icon.width) / 2, r.top + list->GetIconOffset());
  CFont* font = list->GetBitmapFont();
  if (!(list->GetStyle() & LS_TEXT) || !font) return;
  const u32 colour = list->GetFontColor(state);
  const u8 colours[4] = {static_cast<u8>(colour), static_cast<u8>(colour >> 8), static_cast<u8>(colour >> 16), 0};
  i32 y = r.top + list->GetIconOffset() + icon.height + list->GetTextOffset();
  const u32 back = list->GetBkPixel(state);
  ForEachBitmapFontLine(font, item->text, r.Width() - 3, [&](const char* start, i32 n) {
    const i32 w = font->GetTextWidth(start, n);
    const i32 x = r.left + (r.Width() - w) / 2;
    if (back != NO_PIXEL) {
      dc->FillRect(TWinRect{static_cast<i16>(x), static_cast<i16>(y), static_cast<i16>(x + w - 1),
                            static_cast<i16>(y + font->GetHeight() - 1)},
                   back);
    }
    font->DrawTextColors(dc, static_cast<i16>(x), static_cast<i16>(y), start, n, colours, 1);
    y += font->GetHeight();
  });
}

void UIListMeasureItemDefault(CUISList* list, i32 index, TListItemSize* size) {
  const TListItem* item = list->GetItem(index);
  const TIconSize icon = IconSize(list, item);
  i32 lines = 0;
  CFont* font = list->GetBitmapFont();
  if ((list->GetStyle() & LS_TEXT) && font) {
    ForEachBitmapFontLine(font, item->text, list->GetItemWidth() - 3, [&](const char*, i32) { ++lines; });
  }
  const i32 textHeight = font ? lines * font->GetHeight() : 0;
  *size = TListItemSize{list->GetItemWidth(),
                        std::max<i32>(list->GetItemHeight(),
                                      icon.height + list->GetIconOffset() + list->GetTextOffset() + textHeight)};
}
