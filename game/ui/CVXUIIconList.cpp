/*
 * Spreads a row of icons over a control's width, paints them and turns mouse input into item
 * events for derived rows. One layout calculation serves both painting and hit testing, so the
 * entry reported under the pointer matches the one seen there; a change to the spacing must keep
 * the two in step. Entries are drawn in list order, each cut to what its predecessor leaves free.
 * The reader at the end fills the sizes, font and pictures that layout and drawing depend on.
 */
#include "game/ui/CVXUIIconList.h"

#include <algorithm>
#include <string>

#include "game/ui/CVXUserInput.h"
#include "game/ui/TVXDisplayCondition.h"
#include "zovm/file/CLog.h"
#include "zovm/gfx/CAAFont.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/gfx/CDC.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/COSApp.h"
#include "zovm/ui/CUIIniTypes.h"
#include "zovm/ui/VirtualKeys.h"

namespace {

// Edges are computed in 64 bits and stored in 16. Clamping keeps a far edge on its own side: 40000
// becomes 32767, where a plain cast would wrap to -25536.
i16 Short(i64 v) { return static_cast<i16>(std::clamp<i64>(v, -32768, 32767)); }

TWinRect Box(i64 left, i64 top, i64 right, i64 bottom) { return TWinRect{Short(left), Short(top), Short(right), Short(bottom)}; }

TWinRect Intersect(const TWinRect& a, const TWinRect& b) {
  return TWinRect{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                  std::min(a.bottom, b.bottom)};
}

// A picture's see-through value at a point; none off the picture.
u32 KeyAt(const CBitmap* picture, i32 x, i32 y) {
  const u32 pixel = picture->GetPixel(x, y);
  return pixel == PIXEL_INVALID ? TRANSPARENT_NONE : pixel;
}

void DrawCentred(CDC* dc, const CBitmap* picture, i64 x, i32 width, i64 y, u32 transparent) {
  const i64 left = x + (i64{width} - picture->GetWidth()) / 2;
  dc->DrawBitmap(picture, Short(left), Short(y), picture->GetWidth(), picture->GetHeight(), 0, 0, transparent,
                 nullptr);
}

}  // namespace

CVXUIIconList::CVXUIIconList(CWindow* newParent, const TWinRect* newRect, u32 newStyle)
    : CUIControl(newParent, newRect, newStyle, 0, 0) {}

CVXUIIconList::~CVXUIIconList() = default;

void CVXUIIconList::AddEntry(const TVXIconEntry& entry) { entries.push_back(entry); }

// Entries behind the removed one move down by one index, so a derived row that stores indexes has
// to renew them afterwards.
void CVXUIIconList::RemoveEntry(i32 index) {
  if (index < 0 || index >= GetCount()) return;
  entries.erase(entries.begin() + index);
}

void CVXUIIconList::RemoveAllEntries() { entries.clear(); }

// Finds the gap first, then the step. Four icons of 40 over 200 with gaps limited to 2-5: (200 -
// 160) / 3 = 13 is cut to 5, the even step 160 / 3 = 53 exceeds 40 + 5, so the step becomes 45 and
// the row ends early. Six such icons want a gap of -8, raised to 2; their step stays 160 / 5 = 32
// and they overlap.
TVXIconLayout CVXUIIconList::Layout(const TWinRect& area, i32 count, i32 width, i32 minGap, i32 maxGap) {
  TVXIconLayout out;
  const i64 total = area.Width();
  const i64 n = count;
  i64 space = 1;
  if (n >= 2) space = (total - n * width) / (n - 1);
  if (space > maxGap) space = maxGap;
  if (space < minGap) space = minGap;
  i64 step = 0;
  i64 remainder = 0;
  if (n > 1) {
    step = (total - width) / (n - 1);
    remainder = (total - width) % (n - 1);
  }
  if (i64{width} + space < step) {
    step = i64{width} + space;
    remainder = 0;
  }
  out.space = static_cast<i32>(std::clamp<i64>(space, INT32_MIN, INT32_MAX));
  out.step = static_cast<i32>(std::clamp<i64>(step, INT32_MIN, INT32_MAX));
  out.remainder = static_cast<i32>(std::clamp<i64>(remainder, INT32_MIN, INT32_MAX));
  return out;
}

TVXIconRowMetrics CVXUIIconList::LayoutRow(const TWinRect& area, i32 count) {
  const TVXIconLayout layout = Layout(area, count, iconWidth, minSpace, maxSpace);
  return TVXIconRowMetrics{iconWidth, layout.step, layout.remainder};
}

bool CVXUIIconList::RelationShown() const {
  return TVXDisplayCondition{relationMask, DISPLAY_ANY, DISPLAY_ANY}.IsShown();
}

// Inverts the layout. With four icons of 40, step 45 and gap 5, offset 100 gives d = 95, then (95
// - 40) * 3 / 135 + 1 = 2, the icon spanning 90-129. Taking the gap off first assigns each gap to
// the icon on its left, as Paint's clip does in a crowded row.
i32 CVXUIIconList::HitEntry(TWinPoint point) const {
  const i64 rowTop = i64{rect.top} + iconY;
  if (point.y <= rowTop || point.y >= rowTop + iconHeight) return -1;
  // A point beside the control (a release under the capture) is no entry.
  if (point.x < rect.left || point.x > rect.right) return -1;
  const i64 n = GetCount();
  const TVXIconLayout layout = Layout(rect, GetCount(), iconWidth, minSpace, maxSpace);
  const i64 d = i64{point.x} - rect.left - layout.space;
  i64 index = 0;
  if (d >= iconWidth) {
    if (n < 2) return -1;
    // Icons stacked on one place (no step) leave nothing to tell them apart.
    const i64 divisor = i64{layout.remainder} + (n - 1) * layout.step;
    if (divisor <= 0) return -1;
    index = (d - iconWidth) * (n - 1) / divisor + 1;
  }
  // An empty row arrives here with 0 and a point past the last icon with n or more; both become
  // -1.
  return index >= 0 && index < n ? static_cast<i32>(index) : -1;
}

void CVXUIIconList::Paint(CDC* dc, const TWinRect& clip) {
  (void)clip;
  if (entries.empty() || !RelationShown()) return;
  const i32 count = GetCount();
  const TVXIconLayout layout = Layout(rect, count, iconWidth, minSpace, maxSpace);
  const TWinRect saved = dc->GetClipRect();
  const i64 gaps = count - 1;
  i64 x = rect.left;
  i64 previousX = x;
  i64 extra = 0;
  i64 carried = 0;
  for (i32 k = 0; k < count; ++k) {
    i64 clipLeft = x;
    if (k > 0) {
      // The remainder's pixels go one at a time to the gaps they fill up.
      carried += layout.remainder;
      // Seven icons of 40 over 200 have step 26, remainder 4 and six gaps: carried runs 4, then 8,
      // which exceeds 6, so the third icon gets the first extra pixel and 2 is carried on.
      if (carried > gaps) {
        ++extra;
        carried -= gaps;
      }
      x = i64{rect.left} + i64{k} * layout.step + extra;
      // A crowded row shows only what the previous icon leaves of this one.
      clipLeft = previousX + iconWidth + layout.space;
    }
    const TWinRect cell = Box(clipLeft, rect.top, x + iconWidth - 1, rect.bottom);
    const TWinRect visible = Intersect(Intersect(cell, saved), rect);
    if (!visible.IsEmpty()) {
      dc->SetClipRect(visible);
      DrawItem(dc, entries[static_cast<size_t>(k)], static_cast<i32>(x));
    }
    previousX = x;
  }
  dc->SetClipRect(saved);
}

// The order decides what covers what: icon, bar, overlay, or with reverseDraw the icon over both.
// The number comes last either way.
void CVXUIIconList::DrawItem(CDC* dc, const TVXIconEntry& entry, i32 x) {
  auto drawIcon = [&] {
    if (!entry.icon) return;
    const u32 key = entry.transparentIcon ? KeyAt(entry.icon, 0, 0) : TRANSPARENT_NONE;
    DrawCentred(dc, entry.icon, x, iconWidth, i64{rect.top} + iconY, key);
  };
  if (!reverseDraw) drawIcon();
  if (entry.barMax != ICON_NO_BAR && gradient && barWidth > 0 && gradient->GetWidth() > 0) {
    // Unsigned as the values come: a value at or past the maximum (a
    // maximum of 0 included) fills the bar.
    const u64 value = static_cast<u32>(entry.barValue);
    const u64 maximum = static_cast<u32>(entry.barMax);
    // A value of 25 out of 100 fills 10 of a 40 pixel bar. The product is taken in 64 bits, since
    // two 32-bit factors can exceed 32.
    const i64 filled = value >= maximum ? barWidth : static_cast<i64>(u64{static_cast<u32>(barWidth)} * value / maximum);
    const i64 left = i64{x} + (i64{iconWidth} - barWidth) / 2;
    const i64 top = i64{rect.top} + barY;
    const i64 bottom = top + gradient->GetHeight() - 1;
    if (filled > 0) dc->FillRect(Box(left, top, left + filled - 1, bottom), gradient->GetPixel(0, 0));
    // The flat fill must come first, because the gradient is laid over its start. With 10 of 40
    // filled and a gradient 12 wide, columns 10-21 show the picture and 22-39 keep the colour of
    // its last column.
    if (filled < barWidth) {
      dc->FillRect(Box(left + filled, top, left + barWidth - 1, bottom), gradient->GetPixel(gradient->GetWidth() - 1, 0));
      const i64 columns = std::min<i64>(barWidth - filled, gradient->GetWidth());
      dc->DrawBitmap(gradient, Short(left + filled), Short(top), Short(columns), gradient->GetHeight(), 0, 0,
                     TRANSPARENT_NONE, nullptr);
    }
  }
  // The overlay hangs from the control's top, not from iconY. Its see-through colour is read at
  // (20, 20); a picture too small to have that pixel is drawn opaque.
  if (entry.overlay) DrawCentred(dc, entry.overlay, x, iconWidth, rect.top, KeyAt(entry.overlay, 20, 20));
  if (reverseDraw) drawIcon();
  if (entry.number != ICON_NO_NUMBER && font) {
    const std::string text = std::to_string(entry.number);
    const i32 width = FontMeasureText(font, text.c_str(), -1);
    const u8 bgr[3] = {static_cast<u8>(textColour), static_cast<u8>(textColour >> 8), static_cast<u8>(textColour >> 16)};
    u32 pixel = 0;
    dc->ColorToPixel(bgr, &pixel);
    FontDrawText(dc, font, static_cast<i32>(i64{x} + (i64{iconWidth} - width) / 2), rect.top + numberY, text.c_str(),
                 -1, pixel);
  }
}

namespace {

bool ModifierHeld(const CDesktop* desktop, u16 key) {
  if (desktop && desktop->GetOSApp()) return desktop->GetOSApp()->IsKeyDown(key) != 0;
  const CVXUserInput* input = ActiveUserInput();
  return input && input->IsKeyHeld(key);
}

}  // namespace

void CVXUIIconList::OnMouse(u32 event, const TWinPoint* point) {
  if (!RelationShown()) {
    CUIControl::OnMouse(event, point);
    return;
  }
  const i32 index = point && event != MOUSE_LEAVE ? HitEntry(*point) : -1;
  // Hover goes out before any click of the same message, and on entering or leaving even when the
  // index is unchanged.
  if (index != hotEntry || event == MOUSE_ENTER || event == MOUSE_LEAVE) {
    hotEntry = index;
    OnItemEvent(index, ICON_EVENT_HOVER);
  }
  switch (event) {
    case UIM_LBUTTONDOWN:
    case UIM_RBUTTONDOWN:
      // The capture brings the release here even from outside the control; pressedEntry then tells
      // whether it landed on the entry where the press began. Both buttons share this field.
      pressedEntry = index;
      if (desktop) desktop->SetCapture(this);
      break;
    case UIM_LBUTTONUP: {
      const i32 pressed = pressedEntry;
      pressedEntry = -1;
      ReleaseCapture();
      if (pressed < 0 || index != pressed) break;
      i32 kind = ICON_EVENT_CLICK;
      // The first match wins, so Ctrl held together with Shift counts as a Shift click.
      if (ModifierHeld(desktop, VKEY_SHIFT)) {
        kind = ICON_EVENT_SHIFT_CLICK;
      } else if (ModifierHeld(desktop, VKEY_CONTROL)) {
        kind = ICON_EVENT_CTRL_CLICK;
      } else if (ModifierHeld(desktop, VKEY_MENU)) {
        kind = ICON_EVENT_ALT_CLICK;
      }
      OnItemEvent(index, kind);
      break;
    }
    case UIM_LBUTTONDBLCLK:
      if (index >= 0) OnItemEvent(index, ICON_EVENT_DOUBLE_CLICK);
      break;
    case UIM_RBUTTONUP: {
      const i32 pressed = pressedEntry;
      pressedEntry = -1;
      ReleaseCapture();
      if (pressed >= 0 && index == pressed) OnItemEvent(index, ICON_EVENT_RIGHT_CLICK);
      break;
    }
    default:
      break;
  }
  CUIControl::OnMouse(event, point);
}

// --- Reader --------------------------------------------------------------------------

namespace {

TErrorId RefuseKey(CUIIniReader* reader, const char* key, const char* logLine) {
  reader->Fail(key, ERR_INVALIDFORMAT, "a required key is missing or unusable");
  if (logLine) UILogLine(logLine);
  return ERR_INVALIDFORMAT;
}

std::string MissingLine(const char* key) {
  return std::string("'") + key + "' key not found while loading a 'QueueVisualization' control!";
}

}  // namespace

// Stops at the first required key that fails, leaving the fields read before it filled. TextColor
// is not required: its absence is logged and reading goes on.
TErrorId UIReadIconListKeys(CVXUIIconList* list, CUIIniReader* reader) {
  if (!list) return ERR_BADPARAMS;
  list->font = UIHoldFont(reader, list, "Font");
  if (!list->font) return RefuseKey(reader, "Font", nullptr);
  if (!UIIniGetColor(reader, "TextColor", &list->textColour)) UILogLine(MissingLine("TextColor").c_str());
  struct TIntKey {
    const char* key;
    i32* field;
    bool logged;
  };
  const TIntKey keys[] = {
      {"IconWidth", &list->iconWidth, true},       {"IconHeight", &list->iconHeight, true},
      {"MinIconSpace", &list->minSpace, true},     {"MaxIconSpace", &list->maxSpace, true},
      {"HealthWidth", &list->barWidth, false},     {"IconYPosition", &list->iconY, true},
      {"HealthBarYPosition", &list->barY, true},   {"NumberYPosition", &list->numberY, true},
  };
  for (const TIntKey& key : keys) {
    if (UIIniGetSignedInt(reader, key.key, key.field)) continue;
    // The temporary string lives until RefuseKey returns, which keeps the c_str pointer valid;
    // storing that pointer first would leave it dangling.
    return RefuseKey(reader, key.key, key.logged ? MissingLine(key.key).c_str() : nullptr);
  }
  TWinPoint point{-1, -1};
  list->gradient = UIHoldImage(reader, list, "GradientImage", &point);
  if (!list->gradient) {
    return RefuseKey(reader, "GradientImage",
                     "'GradientImage' key not found or has invalid value while loading a 'QueueVisualization' control!");
  }
  char value[UI_INI_VALUE_SIZE];
  // The key's presence alone turns this on; the value is fetched but not looked at.
  list->reverseDraw = reader->GetString("ReverseDraw", value, sizeof value) == nullptr;
  TVXDisplayCondition relation;
  relation.Read(reader);
  list->relationMask = relation.relationMask;
  return nullptr;
}
