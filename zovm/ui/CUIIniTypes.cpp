/*
 * Turns the sections of a dialog file into live windows and controls. A reader makes the window,
 * or takes one handed in, then runs the base reader for the common keys before its own: control
 * types go through UIReadControl, which itself calls UIReadWindow. That order matters, because the
 * base readers set the rectangle later steps measure and install the release callback. Pictures,
 * fonts and text buffers are handed to the control as soon as they are obtained, so an early error
 * return still leaves them with an owner. The table at the end ties a Type keyword to its reader,
 * release callback and style list.
 */
#include "zovm/ui/CUIIniTypes.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include "zovm/base/CPtrPool.h"
#include "zovm/base/Strings.h"
#include "zovm/base/TextTranslator.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CRLCache.h"
#include "zovm/gfx/CAAFont.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/gfx/CImage.h"
#include "zovm/ui/CUIComboBox.h"
#include "zovm/ui/CUIDialog.h"
#include "zovm/ui/CUIFrame.h"
#include "zovm/ui/CUIImgButton.h"
#include "zovm/ui/CUIList.h"
#include "zovm/ui/CUIScroll.h"
#include "zovm/ui/CUITextW.h"

namespace {

// Means that no see-through pixel was given: UIReadImageButton, for one, picks up a colour only at
// coordinates of zero or more.
constexpr TWinPoint NO_POINT{-1, -1};

// The window in *window, or a new T made by make under parent.
template <class T, class Make>
T* Target(CWindow** window, Make make) {
  if (!*window) *window = make();
  // Callers turn a null from this cast into ERR_BADPARAMS before they read any key.
  return ObjectCast<T>(*window);
}

void LogLine(const char* text) {
  CLog& log = GetLog();
  // The text goes in as an argument and not as the format, so a percent sign in it is printed as
  // it stands.
  if (log.enabled) log.PrintLine("%s", text);
}

// Destroys a control that cannot be used and reports the missing key.
TErrorId Refuse(CWindow** window, CUIIniReader* reader, const char* key, const char* logLine) {
  reader->Fail(key, ERR_INVALIDFORMAT, "a required key is missing or unusable");
  if (logLine) LogLine(logLine);
  // The control goes even if the caller had passed it in. Pointers to it held by the reader are
  // dead from here on, which is why the readers return the result of this function at once.
  delete *window;
  *window = nullptr;
  return ERR_INVALIDFORMAT;
}

// An image value kept by the control until it goes.
CBitmap* HeldImage(CUIIniReader* reader, CUIControl* control, const char* key, TWinPoint* point) {
  CBitmap* bitmap = nullptr;
  if (!UIIniGetImage(reader, key, &bitmap, point)) return nullptr;
  // Held before the picture is put to use, so that a later failure in the reader does not lose the
  // cache reference. UIReadImageButton also finds the picture again by this type.
  control->HoldResource(RESOURCE_IMAGE_VALUE, bitmap);
  return bitmap;
}

CGlyphFont* HeldFont(CUIIniReader* reader, CUIControl* control, const char* key) {
  void* object = nullptr;
  if (!UIIniGetResource(reader, key, RESOURCE_AAFONT, &object)) return nullptr;
  // The type must be the one the font was loaded with, because UIReleaseHeld passes it to the
  // cache when giving the font back.
  control->HoldResource(RESOURCE_AAFONT, object);
  return static_cast<CGlyphFont*>(object);
}

// Splits a 0x00RRGGBB value from its lowest byte up: 0x112233 becomes 0x33, 0x22, 0x11, 0.
TImageColour ImageColour(u32 rgb) {
  return TImageColour{static_cast<u8>(rgb), static_cast<u8>(rgb >> 8), static_cast<u8>(rgb >> 16), 0};
}

// Blue, green, red as the text control takes colours.
void Bgr(u32 rgb, u8 out[3]) {
  out[0] = static_cast<u8>(rgb);
  out[1] = static_cast<u8>(rgb >> 8);
  out[2] = static_cast<u8>(rgb >> 16);
}

// Reads up to three weights over the ones already in align and stops at the first token that is
// missing or no number. "0, 1" over 1, 0, 0 therefore gives 0, 1, 0. An absent key changes
// nothing, and the result is null in either case.
TErrorId ReadAlign(CUIIniReader* reader, const char* key, TUIAlign* align) {
  char value[UI_INI_VALUE_SIZE];
  if (reader->GetString(key, value, sizeof value)) return nullptr;
  const char* rest = value;
  char token[UI_INI_VALUE_SIZE];
  i16* weights[3] = {&align->before, &align->size, &align->after};
  for (i16* weight : weights) {
    if (!UIIniNextToken(rest, token, sizeof token, &rest) || !UIParseShort(token, weight)) break;
  }
  // Keeps the sum of the weights from being zero: "0, 0, 0" becomes 1, 0, 0.
  if (align->before + align->size + align->after == 0) ++align->before;
  return nullptr;
}

// The array starts zeroed, so a null font gives an ascent of 0.
float FontAscent(const CGlyphFont* font) {
  float metrics[GLYPH_METRIC_COUNT] = {};
  if (font) font->GetMetrics(metrics);
  return metrics[0];
}

// Lets callers do their sums in 32 bits and narrows at the end. The results must lie between
// -32768 and 32767, or the cast changes them.
TWinRect Box(i32 left, i32 top, i32 right, i32 bottom) {
  return TWinRect{static_cast<i16>(left), static_cast<i16>(top), static_cast<i16>(right), static_cast<i16>(bottom)};
}

// A control of the combo box's drop-down part, its release left to the box.
template <class T, class... Args>
T* Part(CWindow* parent, const TWinRect& r, u32 style, u32 id, u32 target, TUIAlign h, Args&&... args) {
  // No destroy callback is set here, so a part must not hold resources of its own. The pictures
  // and the font the parts draw with are held by the combo box.
  T* part = MakeWindow<T>(parent, &r, style, id, target, std::forward<Args>(args)...);
  // The vertical weights are the same for all parts, with just the last one set; the caller
  // chooses the horizontal ones.
  part->SetAlign(h, TUIAlign{0, 0, 1});
  return part;
}

}  // namespace

// The helpers above have internal linkage. This wrapper and the three after it give readers in
// other source files the same holding and refusing rules.
CBitmap* UIHoldImage(CUIIniReader* reader, CUIControl* control, const char* key, TWinPoint* point) {
  return HeldImage(reader, control, key, point);
}
CGlyphFont* UIHoldFont(CUIIniReader* reader, CUIControl* control, const char* key) {
  return HeldFont(reader, control, key);
}
TErrorId UIRefuseControl(CWindow** window, CUIIniReader* reader, const char* key, const char* logLine) {
  return Refuse(window, reader, key, logLine);
}
void UILogLine(const char* line) { LogLine(line); }

// --- Release -----------------------------------------------------------------

void UIReleaseHeld(CUIControl* control) {
  for (TUIHeldResource& held : control->TakeHeldResources()) {
    // Memory entries, such as the text buffer of UIReadTextW, come from the default pool and must
    // go back there. Other entries go to the resource cache under the type they were held with;
    // when there is no cache any more, they are passed over.
    if (held.type == UI_HELD_MEMORY) {
      GetDefaultPtrPool()->Free(held.resource);
    } else if (g_ResourceCache) {
      (void)g_ResourceCache->Release(held.type, &held.resource);
    }
  }
}
// This callback and the ones below do the same work; separate functions give each control type its
// own entry in the table.
void UIReleaseButton(CUIControl* control) { UIReleaseHeld(control); }
void UIReleaseSpin(CUIControl* control) { UIReleaseHeld(control); }
void UIReleaseCombobox(CUIControl* control) { UIReleaseHeld(control); }
void UIReleaseImageButton(CUIControl* control) { UIReleaseHeld(control); }
void UIReleaseFrame(CUIControl* control) { UIReleaseHeld(control); }
void UIReleaseScroll(CUIControl* control) { UIReleaseHeld(control); }
void UIReleaseList(CUIControl* control) { UIReleaseHeld(control); }
void UIReleaseTextW(CUIControl* control) { UIReleaseHeld(control); }

// --- Readers -----------------------------------------------------------------

TErrorId UIReadWindow(CWindow** window, CWindow* parent, CUIIniReader* reader) {
  // The other readers rely on this check for a usable reader. They have made their window by then,
  // so it stays in *window when this error comes back.
  if (!reader || !reader->ini || !reader->section) return ERR_BADPARAMS;
  CWindow* target = *window ? *window : (*window = MakeWindow<CWindow>(parent, nullptr, WS_VISIBLE));
  char value[UI_INI_VALUE_SIZE];
  if (!reader->GetString("Style", value, sizeof value)) {
    // HIDDEN names the visible bit inverted.
    u32 style = target->GetStyle() ^ WS_VISIBLE;
    (void)UIParseStyle(value, &style, reader->type ? reader->type->styles : UI_WINDOW_STYLES);
    // Flips the bit back. A visible window enters the parse with the bit clear; HIDDEN sets it,
    // and this second XOR turns that into a cleared visible bit. Without it, a Style that does not
    // mention HIDDEN would hide a visible window.
    target->SetStyle(style ^ WS_VISIBLE, 0);
  }
  i16 v[4] = {};
  TWinRect r{};
  bool haveRect = false;
  auto readFour = [&](const char* key) {
    if (reader->GetString(key, value, sizeof value)) return false;
    const char* rest = value;
    char token[UI_INI_VALUE_SIZE];
    // A bad or missing number leaves v partly overwritten, so v may be used only after readFour
    // has returned true.
    for (i16& n : v) {
      if (!UIIniNextToken(rest, token, sizeof token, &rest) || !UIParseShort(token, &n)) return false;
    }
    return true;
  };
  if (readFour("RectWH")) {
    // Right and bottom are inclusive, hence the -1: "10, 20, 100, 50" gives 10, 20, 109, 69. The
    // rectangle must be computed before the debug read of Rect below, which overwrites v.
    r = Box(v[0], v[1], v[0] + v[2] - 1, v[1] + v[3] - 1);
    haveRect = true;
    // Traced and recorded only.
    if (reader->debug) (void)readFour("Rect");
  } else if (readFour("Rect")) {
    // Rect names the edges themselves, so "10, 20, 109, 69" is the same rectangle as the RectWH
    // value "10, 20, 100, 50".
    r = Box(v[0], v[1], v[2], v[3]);
    haveRect = true;
  }
  // With neither key usable, the window keeps the rectangle it had.
  if (haveRect) {
    TWinRect origin{};
    if (parent) parent->GetRect(&origin);
    // Coordinates in the file count from the parent's top left corner, while windows store them
    // with the parent's position added. Under a parent at 200, 100, the rectangle 10, 20, 109, 69
    // becomes 210, 120, 309, 169. Without a parent the origin is 0, 0.
    target->SetRect(Box(r.left + origin.left, r.top + origin.top, r.right + origin.left, r.bottom + origin.top), 0, 0);
  }
  return nullptr;
}

TErrorId UIReadControl(CWindow** window, CWindow* parent, CUIIniReader* reader) {
  auto* control = Target<CUIControl>(window, [&] { return MakeWindow<CUIControl>(parent, nullptr, WS_VISIBLE, 0, 0); });
  if (!control) return ERR_BADPARAMS;
  if (TErrorId err = UIReadWindow(window, parent, reader)) return err;
  // Done here, before the derived readers hold pictures or fonts, so that a control which fails
  // later already has its release callback. Without a table record the callback is left as it was.
  if (reader->type) control->SetDestroyCallback(reader->type->release);
  // Starts from the present weights, so that a missing key or a short list keeps them.
  TUIAlign h = control->GetHAlign();
  TUIAlign v = control->GetVAlign();
  (void)ReadAlign(reader, "HAlign", &h);
  (void)ReadAlign(reader, "VAlign", &v);
  control->SetAlign(h, v);
  // The rectangle that later layouts start from. It has to be taken after UIReadWindow has placed
  // the control; UIReadCombobox replaces it with its closed row.
  control->SetLayoutRect([&] {
    TWinRect r;
    control->GetRect(&r);
    return r;
  }());
  char value[UI_INI_VALUE_SIZE];
  if (!reader->GetString("HelpText", value, sizeof value)) control->SetHelpText(TranslateText(value, nullptr));
  // Shared by the reads below, each of which uses it only when its getter succeeds, so no value
  // carries over from one key to the next.
  u32 number = 0;
  // Id has to be a number, while TargetId may also name a section, whose Id is then looked up.
  if (UIIniGetInt(reader, "Id", &number)) control->SetId(number);
  if (UIIniGetId(reader, "TargetId", &number)) control->SetTargetId(number);
  if (UIIniGetInt(reader, "UserData", &number)) control->SetUserData(number);
  return nullptr;
}

TErrorId UIReadDialog(CWindow** window, CWindow* parent, CUIIniReader* reader) {
  // Made without WS_VISIBLE, unlike the controls, so a dialog created here stays hidden unless its
  // Style shows it.
  auto* dialog = Target<CUIDialog>(window, [&] { return MakeWindow<CUIDialog>(parent, nullptr, 0u); });
  if (!dialog) return ERR_BADPARAMS;
  // Just the window keys are read: Id, TargetId, HAlign and the other control keys have no effect
  // in a dialog's section, and no release callback is set.
  if (TErrorId err = UIReadWindow(window, parent, reader)) return err;
  char value[UI_INI_VALUE_SIZE];
  TWinPoint minSize{1, 1};
  TWinPoint maxSize{32000, 32000};
  if (!reader->GetString("MinSize", value, sizeof value)) (void)UIParsePoint(value, &minSize);
  if (!reader->GetString("MaxSize", value, sizeof value)) (void)UIParsePoint(value, &maxSize);
  dialog->SetSizeLimits(minSize.x, minSize.y, maxSize.x, maxSize.y);
  // An id whose key is missing is passed on as 0.
  u32 focus = 0;
  u32 cancel = 0;
  u32 enter = 0;
  (void)UIIniGetId(reader, "Focus", &focus);
  (void)UIIniGetId(reader, "Esc", &cancel);
  (void)UIIniGetId(reader, "Enter", &enter);
  dialog->SetIds(focus, cancel, enter);
  // The mere presence of the key switches tracing on, so "Debug = 0" does too.
  // UICreateDialogControls restores the flag when it returns.
  if (!reader->GetString("Debug", value, sizeof value)) reader->debug = true;
  // Must follow UIReadWindow, so that the stored layout has the dialog's rectangle from the file.
  dialog->StoreLayout();
  return nullptr;
}

TErrorId UIReadButton(CWindow** window, CWindow* parent, CUIIniReader* reader) {
  auto* button =
      Target<CUIButton>(window, [&] { return MakeWindow<CUIButton>(parent, nullptr, WS_VISIBLE, 0u, 0u); });
  if (!button) return ERR_BADPARAMS;
  if (TErrorId err = UIReadControl(window, parent, reader)) return err;
  TWinPoint point = NO_POINT;
  CBitmap* bitmap = HeldImage(reader, button, "Image", &point);
  i16 rows = 1;
  (void)UIIniGetShort(reader, "Rows", &rows);
  char letters[UI_INI_VALUE_SIZE];
  // At least four frame letters are required, even when there is no picture: "AABB" passes, "AAB"
  // is refused and the button destroyed.
  if (reader->GetString("ImageType", letters, sizeof letters) || StrLength(letters) < 4) {
    return Refuse(window, reader, "ImageType", "No ImageType specified");
  }
  // A missing Image is no error, because UIReadImageButton runs this reader as well and draws a
  // bevel in that case.
  if (bitmap) {
    if (TErrorId err = button->SetBitmap(bitmap, point.x, point.y, letters, rows)) {
      reader->Fail("ImageType", err, "the picture does not fit the frame letters and rows");
      // Unlike Refuse, this leaves the button in *window together with the picture it holds.
      return err;
    }
  }
  i16 row = 0;
  if (UIIniGetShort(reader, "InitialRow", &row)) button->SetCheck(row, 0);
  return nullptr;
}

TErrorId UIReadImageButton(CWindow** window, CWindow* parent, CUIIniReader* reader) {
  auto* button =
      Target<CUIImgButton>(window, [&] { return MakeWindow<CUIImgButton>(parent, nullptr, WS_VISIBLE, 0u, 0u); });
  if (!button) return ERR_BADPARAMS;
  // After an error the button may already be deleted and *window null, so nothing may touch it
  // before returning.
  if (TErrorId err = UIReadButton(window, parent, reader)) return err;
  i32 columns = 1;
  i32 rows = 1;
  (void)UIIniGetSignedInt(reader, "XFrames", &columns);
  (void)UIIniGetSignedInt(reader, "YFrames", &rows);
  // The frame loops below divide by columns, so a zero from the file must not get through.
  columns = std::max(columns, 1);
  rows = std::max(rows, 1);
  // The result can be ignored: UIReadButton has just read the same key and would have refused the
  // button without it.
  char letters[UI_INI_VALUE_SIZE];
  (void)reader->GetString("ImageType", letters, sizeof letters);
  // The picture the button reader loaded, if any.
  CBitmap* bitmap = nullptr;
  // If the button holds several pictures, the last one in the list is used.
  for (const TUIHeldResource& held : button->GetHeldResources()) {
    if (held.type == RESOURCE_IMAGE_VALUE) bitmap = static_cast<CBitmap*>(held.resource);
  }
  std::unique_ptr<CImage> image;
  if (bitmap) {
    auto cut = std::make_unique<CBitmapImage>();
    if (TErrorId err = cut->SetBitmap(bitmap, columns, rows, 0)) {
      reader->Fail("XFrames", err, "the picture cannot be cut into these frames");
      return err;
    }
    char value[UI_INI_VALUE_SIZE];
    TWinPoint at = NO_POINT;
    // The point found by UIReadButton was not kept, so the value is parsed again. From "ok.bmp, 3,
    // 4" the first token is dropped and the rest, "3, 4", gives the point.
    if (!reader->GetString("Image", value, sizeof value)) {
      const char* rest = value;
      char token[UI_INI_VALUE_SIZE];
      (void)UIIniNextToken(rest, token, sizeof token, &rest);
      (void)UIParsePoint(rest, &at);
    }
    // GetPixel is reached only with a point inside the picture. NO_POINT and points beyond the
    // edge leave the picture without a see-through colour.
    if (at.x >= 0 && at.y >= 0 && at.x < bitmap->GetWidth() && at.y < bitmap->GetHeight()) {
      (void)cut->SetProperty(IMAGE_PROP_TRANSPARENT, bitmap->GetPixel(at.x, at.y));
    }
    image = std::move(cut);
  } else {
    // The bevel takes its size from the control, which is why the rectangle must have been read
    // already.
    TWinRect r;
    button->GetRect(&r);
    auto bevel = std::make_unique<CButtonImage>();
    bevel->Init(r.Width(), r.Height(), columns, rows);
    u32 colours[3] = {0, 0, 0};
    (void)UIIniGetColor(reader, "ColorLeft", &colours[0]);
    (void)UIIniGetColor(reader, "ColorRight", &colours[1]);
    (void)UIIniGetColor(reader, "ColorFill", &colours[2]);
    for (i32 frame = 0; frame < IMAGE_FRAME_RECORDS; ++frame) {
      // Each frame starts from the common colours and may replace them one by one: ColorFill3
      // changes the fill of frame 3 alone.
      u32 own[3] = {colours[0], colours[1], colours[2]};
      char key[32];
      const char* names[3] = {"ColorLeft", "ColorRight", "ColorFill"};
      for (int i = 0; i < 3; ++i) {
        std::snprintf(key, sizeof key, "%s%d", names[i], frame);
        (void)UIIniGetColor(reader, key, &own[i]);
      }
      // Frames are numbered row by row: with 4 columns, frame 6 is column 2 of row 1. A nonzero
      // result means the image has no such frame, and its colours are skipped.
      if (bevel->SetFrame(frame % columns, frame / columns)) continue;
      bevel->SetFrameColours(ImageColour(own[0]), ImageColour(own[1]), ImageColour(own[2]));
    }
    (void)bevel->SetFrame(0, 0);
    image = std::move(bevel);
  }
  CGlyphFont* font = HeldFont(reader, button, "Font");
  // The font is required even when the button has no Text.
  if (!font) return Refuse(window, reader, "Font", nullptr);
  char text[UI_INI_VALUE_SIZE];
  if (!reader->GetString("Text", text, sizeof text)) {
    // The text image takes over the picture made so far and is drawn in its place; image is empty
    // until it is set again below.
    auto over = std::make_unique<CTextImage>();
    over->Init(TranslateText(text, nullptr), font, std::move(image));
    // The button holds the font and gives it back to the cache, so the text image must not destroy
    // it.
    over->SetOwnsFont(false);
    u32 colour = 0;
    (void)UIIniGetColor(reader, "FontColor", &colour);
    u32 disabled = colour;
    const bool hasDisabled = UIIniGetColor(reader, "DisabledFontColor", &disabled);
    u8 frameOfState[5] = {};
    i16 frameColumns = 0;
    const bool lettersOk = ParseFrameLetters(letters, frameOfState, &frameColumns) == nullptr;
    TWinPoint offset{};
    const bool hasOffset = !reader->GetString("TextOffset", text, sizeof text) && UIParsePoint(text, &offset);
    for (i32 frame = 0; frame < IMAGE_FRAME_RECORDS; ++frame) {
      char key[32];
      u32 own = colour;
      // Entry 4 is the frame shown for the disabled state. If the letters do not parse, no frame
      // gets the disabled colour. A FontColor key with the frame's number is read afterwards and
      // overrides both colours.
      if (hasDisabled && lettersOk && frame == frameOfState[4]) own = disabled;
      std::snprintf(key, sizeof key, "FontColor%d", frame);
      (void)UIIniGetColor(reader, key, &own);
      // The common TextOffset applies unless the frame has its own, such as TextOffset2.
      TWinPoint at = offset;
      std::snprintf(key, sizeof key, "TextOffset%d", frame);
      if (!reader->GetString(key, text, sizeof text)) (void)UIParsePoint(text, &at);
      if (over->SetFrame(frame % columns, frame / columns)) continue;
      over->SetFrameText(at.x, at.y, ImageColour(own));
    }
    (void)over->SetFrame(0, 0);
    // Only the common TextOffset turns automatic placing off; the numbered keys alone do not.
    if (!hasOffset) button->ModifyStyle(BS_AUTOTEXTOFFSET, 0, 0);
    image = std::move(over);
  }
  // Has to be asked before the move below, which leaves image null.
  const bool transparent = image->HasTransparency() != 0;
  if (TErrorId err = button->SetImage(std::move(image), letters)) {
    reader->Fail("ImageType", err, "the frame letters do not fit the image");
    return err;
  }
  // Sets or clears the bit to match the image, whatever the Style key said about it.
  button->ModifyStyle(transparent ? WS_TRANSPARENT : 0, transparent ? 0 : WS_TRANSPARENT, 0);
  return nullptr;
}

TErrorId UIReadSpin(CWindow** window, CWindow* parent, CUIIniReader* reader) {
  auto* spin = static_cast<CUISpin*>(nullptr);
  if (!*window) *window = MakeWindow<CUISpin>(parent, nullptr, WS_VISIBLE, 0u, 0u);
  spin = dynamic_cast<CUISpin*>(*window);
  if (!spin) return ERR_BADPARAMS;
  if (TErrorId err = UIReadControl(window, parent, reader)) return err;
  TWinPoint point = NO_POINT;
  CBitmap* buttons = HeldImage(reader, spin, "Buttons", &point);
  CBitmap* up = HeldImage(reader, spin, "UpButtonPressed", &point);
  CBitmap* down = HeldImage(reader, spin, "DownButtonPressed", &point);
  if (!buttons) {
    reader->Fail("Buttons", ERR_INVALIDFORMAT, "a spin needs its Buttons picture");
    // The spin is not destroyed here and stays in *window. The two pressed pictures, in contrast,
    // may be missing and are passed on as null.
    return ERR_INVALIDFORMAT;
  }
  // The see-through colour comes from the first picture that has the point.
  if (TErrorId err = spin->SetImages(buttons, up, down, point.x, point.y)) {
    reader->Fail("Buttons", err, "the Buttons picture is empty");
    return err;
  }
  return nullptr;
}

TErrorId UIReadFrame(CWindow** window, CWindow* parent, CUIIniReader* reader) {
  auto* frame = Target<CUIFrame>(window, [&] { return MakeWindow<CUIFrame>(parent, nullptr, WS_VISIBLE, 0u, 0u); });
  if (!frame) return ERR_BADPARAMS;
  if (TErrorId err = UIReadControl(window, parent, reader)) return err;
  TWinPoint point = NO_POINT;
  CBitmap* bitmap = HeldImage(reader, frame, "Image", &point);
  if (!bitmap) return Refuse(window, reader, "Image", nullptr);
  i16 dividers[4] = {};
  char value[UI_INI_VALUE_SIZE];
  if (!reader->GetString("Dividers", value, sizeof value)) {
    const char* rest = value;
    char token[UI_INI_VALUE_SIZE];
    // Stops at the first missing or bad number and leaves the rest at zero: "8, 16" gives 8, 16,
    // 0, 0.
    for (i16& d : dividers) {
      if (!UIIniNextToken(rest, token, sizeof token, &rest) || !UIParseShort(token, &d)) break;
    }
  }
  i16 rows = 1;
  (void)UIIniGetShort(reader, "Rows", &rows);
  if (TErrorId err =
          frame->SetImage(bitmap, point.x, point.y, rows, dividers[0], dividers[1], dividers[2], dividers[3])) {
    reader->Fail("Dividers", err, "the dividers or rows do not fit the picture");
    return err;
  }
  i16 row = 0;
  if (UIIniGetShort(reader, "InitialRow", &row)) frame->SetRow(row, 0);
  return nullptr;
}

TErrorId UIReadBackground(CWindow** window, CWindow* parent, CUIIniReader* reader) {
  auto* back = Target<CUIBkgnd>(window, [&] { return MakeWindow<CUIBkgnd>(parent, nullptr, WS_VISIBLE, 0u, 0u); });
  if (!back) return ERR_BADPARAMS;
  if (TErrorId err = UIReadControl(window, parent, reader)) return err;
  back->ModifyStyle(0x30, 0, 0);
  u32 colours[5] = {};
  const char* keys[5] = {"BkColor", "FrameColor1", "FrameColor2", "FrameColor3", "FrameColor4"};
  const u32* given[5] = {};
  for (int i = 0; i < 5; ++i) {
    // A null pointer marks a colour that was not given, which a plain value could not do, since 0
    // is black.
    if (UIIniGetColor(reader, keys[i], &colours[i])) given[i] = &colours[i];
  }
  back->SetColors(given[0], given[1], given[2], given[3], given[4]);
  return nullptr;
}

TErrorId UIReadDarkFrame(CWindow** window, CWindow* parent, CUIIniReader* reader) {
  // No cast to the class follows, so a window handed in only has to pass as a CUIControl in
  // UIReadControl.
  if (!*window) *window = MakeWindow<CUIDarkFrame>(parent, nullptr, WS_VISIBLE | WS_TRANSPARENT, 0u, 0u);
  return UIReadControl(window, parent, reader);
}

TErrorId UIReadScroll(CWindow** window, CWindow* parent, CUIIniReader* reader) {
  auto* bar = Target<CUIScroll>(window, [&] { return MakeWindow<CUIScroll>(parent, nullptr, WS_VISIBLE, 0u, 0u); });
  if (!bar) return ERR_BADPARAMS;
  if (TErrorId err = UIReadControl(window, parent, reader)) return err;
  bar->ModifyStyle(WS_TRANSPARENT, 0, 1);
  TWinPoint point = NO_POINT;
  CBitmap* thumb = HeldImage(reader, bar, "Thumb", &point);
  u32 backId = 0;
  u32 forwardId = 0;
  (void)UIIniGetId(reader, "BackID", &backId);
  (void)UIIniGetId(reader, "ForwardID", &forwardId);
  char letters[UI_INI_VALUE_SIZE];
  // The letters are required, but a bar without them is left in *window and not destroyed.
  if (TErrorId err = reader->GetString("ImageType", letters, sizeof letters)) {
    reader->Fail("ImageType", err, "a scroll bar needs the frame letters of its thumb");
    return err;
  }
  if (TErrorId err = bar->SetThumb(backId, forwardId, thumb, point.x, point.y, letters)) {
    reader->Fail("Thumb", err, "the thumb picture is missing or does not fit the frame letters");
    return err;
  }
  u32 backgroundId = 0;
  if (UIIniGetId(reader, "BackgroundID", &backgroundId)) bar->SetBackgroundId(backgroundId);
  return nullptr;
}

TErrorId UIReadList(CWindow** window, CWindow* parent, CUIIniReader* reader) {
  auto* list = Target<CUISList>(
      window, [&] { return MakeWindow<CUISList>(parent, nullptr, 0x32u, 0u, 0u, 0u, i16{0}, i16{0}); });
  if (!list) return ERR_BADPARAMS;
  if (TErrorId err = UIReadControl(window, parent, reader)) return err;
  u32 style = list->GetStyle() | WS_TRANSPARENT;
  // A list that asks for neither icons nor text shows both.
  if (!(style & (LS_ICONS | LS_TEXT))) style |= LS_ICONS | LS_TEXT;
  TWinRect r;
  list->GetRect(&r);
  // With a single column the item fills the list less its horizontal spacing: a width of 200 and a
  // spacing of 4 give items 196 wide.
  if (style & LS_SINGLE) list->SetItemSize(static_cast<i16>(r.Width() - list->GetSpacingX()), list->GetItemHeight());
  // This bit only chooses between the two pairs of draw and measure functions. It is removed
  // before the style is stored below.
  if (style & 0x10000000) {
    style &= ~0x10000000u;
    list->SetCallbacks(UIListDrawItemIconTop, UIListMeasureItemIconTop);
  } else {
    list->SetCallbacks(UIListDrawItemIconLeft, UIListMeasureItemIconLeft);
  }
  list->SetStyle(style, 0);
  // The state number is a set of bits, and the key prefix is built from them in a fixed order:
  // selected and current together read SelectedFocusFontColor and SelectedFocusBkColor.
  for (i32 state = 0; state < LIST_STATES; ++state) {
    const bool selected = state & LIST_STATE_SELECTED;
    std::string name;
    if (selected) name += "Selected";
    if (state & LIST_STATE_HOT) name += "Rollover";
    if (state & LIST_STATE_CURRENT) name += "Focus";
    u32 font = selected ? 0xFFFFFF : 0x000000;
    u32 back = selected ? 0x000000 : LIST_NO_BACKGROUND;
    (void)UIIniGetColor(reader, (name + "FontColor").c_str(), &font);
    // Read into a copy, because the colour reader clears the top byte and stores components as it
    // goes. Reading straight into back would spoil the no-background marker even when the value
    // fails to parse.
    u32 given = back & 0xFFFFFF;
    if (UIIniGetColor(reader, (name + "BkColor").c_str(), &given)) back = given;
    list->SetStateColors(state, font, back);
  }
  i16 textOffset = 2;
  i16 iconOffset = 2;
  (void)UIIniGetShort(reader, "TextOffs", &textOffset);
  (void)UIIniGetShort(reader, "IconOffs", &iconOffset);
  list->SetOffsets(iconOffset, textOffset);
  CGlyphFont* font = HeldFont(reader, list, "Font");
  if (!font) return Refuse(window, reader, "Font", "List load Font field missing");
  list->SetFonts(font, HeldFont(reader, list, "BoldFont"));
  u32 scrollId = 0;
  if (UIIniGetId(reader, "ScrollID", &scrollId)) list->SetScrollId(scrollId);
  // Our addition: the item size of lists that neither compute it (AUTOCALC)
  // nor take it from the font (FIXED).
  char size[UI_INI_VALUE_SIZE];
  TWinPoint itemSize{};
  if (!reader->GetString("ItemSize", size, sizeof size) && UIParsePoint(size, &itemSize)) {
    list->SetItemSize(itemSize.x, itemSize.y);
  }
  // Comes after ItemSize on purpose: for a fixed list the font decides the height, with fractions
  // cut off, and only the width from ItemSize survives.
  if (style & LS_FIXED) list->SetItemSize(list->GetItemWidth(), static_cast<i16>(FontAscent(font)));
  return nullptr;
}

TErrorId UIReadTextW(CWindow** window, CWindow* parent, CUIIniReader* reader) {
  auto* text = Target<CUITextW>(window, [&] { return MakeWindow<CUITextW>(parent, nullptr, 0x33u, 0u, 0u); });
  if (!text) return ERR_BADPARAMS;
  if (TErrorId err = UIReadControl(window, parent, reader)) return err;
  text->ModifyStyle(0x31, 0, 0);
  u32 width = 0;
  const bool hasWidth = UIIniGetInt(reader, "Width", &width);
  // An aligned text without a Width gets the automatic width in its place.
  if (!hasWidth && (text->GetStyle() & TEXTW_ALIGN_MASK)) text->ModifyStyle(TEXTW_AUTOWIDTH, 0, 0);
  CGlyphFont* font = HeldFont(reader, text, "Font");
  if (!font) return Refuse(window, reader, "Font", nullptr);
  u32 bufSize = 128;
  u32 undoSize = 4096;
  (void)UIIniGetInt(reader, "BufSize", &bufSize);
  (void)UIIniGetInt(reader, "UndoBufSize", &undoSize);
  // The size counts characters. The upper limit keeps the doubling below at 2097152 bytes at most,
  // far from overflowing.
  if (bufSize < 1 || bufSize > 0x100000) {
    reader->Fail("BufSize", ERR_INVALIDFORMAT, "the buffer size must lie between 1 and 1048576");
    return ERR_INVALIDFORMAT;
  }
  auto* buffer = static_cast<char16_t*>(GetDefaultPtrPool()->Alloc(bufSize * 2));
  if (!buffer) return ERR_ALLOCFAIL;
  // Handed to the control before Attach, so the buffer returns to the pool with the control even
  // when Attach fails.
  text->HoldResource(UI_HELD_MEMORY, buffer);
  // TextW and EditW share this reader, and only the keyword tells them apart. Without a table
  // record the text stays as its style made it.
  if (reader->type && StrICmp(reader->type->keyword, "EditW") == 0) text->ModifyStyle(TEXTW_EDIT, 0, 0);
  if (TErrorId err = text->Attach(buffer, bufSize, font, nullptr, undoSize)) return err;
  if (hasWidth) text->SetLayoutWidth(static_cast<i32>(width));
  i32 minNumber = 0;
  i32 maxNumber = 100;
  (void)UIIniGetSignedInt(reader, "MinNumber", &minNumber);
  (void)UIIniGetSignedInt(reader, "MaxNumber", &maxNumber);
  text->SetNumberRange(minNumber, maxNumber);
  u32 colours[3] = {};
  u8 bgr[3][3] = {};
  const char* keys[3] = {"TextColor", "SelTextColor", "SelBkColor"};
  const u8* given[3] = {};
  for (int i = 0; i < 3; ++i) {
    if (UIIniGetColor(reader, keys[i], &colours[i])) {
      Bgr(colours[i], bgr[i]);
      // Points into bgr, which therefore has to live until SetColors has been called; colours not
      // given stay null.
      given[i] = bgr[i];
    }
  }
  text->SetColors(given[0], given[1], given[2]);
  u32 hScroll = 0;
  u32 vScroll = 0;
  (void)UIIniGetId(reader, "HScrollID", &hScroll);
  (void)UIIniGetId(reader, "VScrollID", &vScroll);
  text->SetScrollIds(hScroll, vScroll);
  char value[UI_INI_VALUE_SIZE];
  if (!reader->GetString("Text", value, sizeof value)) {
    // Text that does not fit is noted as a fault, but the control is kept and the reader still
    // succeeds.
    if (TErrorId err = text->SetText(TranslateText(value, nullptr), 1)) {
      reader->Fail("Text", err, "the text does not fit BufSize");
    }
  }
  return nullptr;
}

TErrorId UIReadCombobox(CWindow** window, CWindow* parent, CUIIniReader* reader) {
  auto* combo =
      Target<CUIComboBox>(window, [&] { return MakeWindow<CUIComboBox>(parent, nullptr, WS_VISIBLE, 0u, 0u); });
  if (!combo) return ERR_BADPARAMS;
  if (TErrorId err = UIReadControl(window, parent, reader)) return err;
  u32 bk = 0;
  const bool hasBk = UIIniGetColor(reader, "BkColor", &bk);
  u32 textColour = 0x000000;
  u32 selColour = 0xFFFFFF;
  u32 selBack = 0x000000;
  (void)UIIniGetColor(reader, "TextColor", &textColour);
  (void)UIIniGetColor(reader, "SelColor", &selColour);
  (void)UIIniGetColor(reader, "SelBgColor", &selBack);
  u32 frame[4] = {bk, bk, 0, 0};
  const bool hasFrame1 = UIIniGetColor(reader, "FrameColor1", &frame[0]);
  const bool hasFrame2 = UIIniGetColor(reader, "FrameColor2", &frame[1]);
  // The third and fourth colours default to the first and second, so these copies must stand
  // between the two pairs of reads. White BkColor and red FrameColor1 alone give red, white, red,
  // white.
  frame[2] = frame[0];
  frame[3] = frame[1];
  const bool hasFrame3 = UIIniGetColor(reader, "FrameColor3", &frame[2]);
  const bool hasFrame4 = UIIniGetColor(reader, "FrameColor4", &frame[3]);
  CGlyphFont* font = HeldFont(reader, combo, "Font");
  if (!font) {
    reader->Fail("Font", ERR_INVALIDFORMAT, "a combo box needs its Font");
    LogLine("Font not found");
    return ERR_INVALIDFORMAT;
  }
  struct TNeeded {
    const char* key;
    const char* logLine;
    CBitmap* bitmap;
    TWinPoint point;  // the see-through pixel given with the picture
  };
  // The order counts, as the code below picks the pictures by index: 0 drop button, 1 scroll up, 2
  // scroll down, 3 scroll background, 4 thumb.
  TNeeded images[5] = {{"ButtonImage", "ButtonImage not found", nullptr, NO_POINT},
                       {"ScrollUpImage", "ScrollUpImage not found", nullptr, NO_POINT},
                       {"ScrollDownImage", "ScrollDownImage not found", nullptr, NO_POINT},
                       {"ScrollBack", "ScrollBack not found", nullptr, NO_POINT},
                       {"ThumbImage", "ThumbImage not found", nullptr, NO_POINT}};
  for (TNeeded& needed : images) {
    needed.bitmap = HeldImage(reader, combo, needed.key, &needed.point);
    if (!needed.bitmap) {
      reader->Fail(needed.key, ERR_INVALIDFORMAT, "a combo box needs this picture");
      LogLine(needed.logLine);
      // The box stays in *window and keeps the pictures loaded so far; its release callback gives
      // them back.
      return ERR_INVALIDFORMAT;
    }
  }
  u32 tileY1 = 0;
  u32 tileY2 = 0;
  (void)UIIniGetInt(reader, "TileY1", &tileY1);
  (void)UIIniGetInt(reader, "TileY2", &tileY2);

  TWinRect whole;
  combo->GetRect(&whole);
  const CBitmap* dropStrip = images[0].bitmap;
  // A button strip has three frames side by side, the A, B and C of "AABBC", so a strip 48 wide
  // makes a button 16 wide.
  const i32 dropWidth = dropStrip->GetWidth() / 3;
  const i32 ascent = static_cast<i32>(FontAscent(font));
  // The taller of button and ascent plus 4: a button 17 high and an ascent of 12 give a row of 21.
  const i32 rowHeight = std::max<i32>(dropStrip->GetHeight(), ascent) + 4;
  const TWinRect row = Box(whole.left, whole.top, whole.right, whole.top + rowHeight - 1);
  // Starts right under the row. If the rectangle from the file is no taller than the row, the area
  // is still one pixel high, so its bottom does not rise above its top.
  const TWinRect listArea = Box(whole.left, row.bottom + 1, whole.right, std::max<i32>(whole.bottom, row.bottom + 1));
  const u32 bkColours[5] = {bk, frame[0], frame[1], frame[2], frame[3]};
  auto colourise = [&](CUIBkgnd* back) {
    // Colours without a source are passed as null. BkColor alone also serves the first two frame
    // colours, but the last two need their own key or the one they copy from.
    back->SetColors(hasBk ? &bkColours[0] : nullptr, (hasBk || hasFrame1) ? &bkColours[1] : nullptr,
                    (hasBk || hasFrame2) ? &bkColours[2] : nullptr, (hasFrame3 || hasFrame1) ? &bkColours[3] : nullptr,
                    (hasFrame4 || hasFrame2) ? &bkColours[4] : nullptr);
  };
  const TUIAlign stretch{0, 1, 0};
  const TUIAlign right{1, 0, 0};
  const u32 comboId = combo->GetId();

  // The drop-down is a child of the box's parent and covers the whole rectangle, because the box
  // itself shrinks to its row further down.
  auto* dropDown = MakeWindow<CUIComboBox::CUIComboDlg>(combo->GetParent(), &whole, combo);
  colourise(Part<CUIBkgnd>(dropDown, row, 0x32, 8, 0, stretch));
  // The text line is centred whole, so that descenders are not cut.
  float metrics[GLYPH_METRIC_COUNT] = {};
  font->GetMetrics(metrics);
  const i32 lineHeight = std::max(ascent, static_cast<i32>(metrics[0] + metrics[4]));
  // Centres the line: a row of 21 and a line of 15 start the text 3 pixels down. A line taller
  // than the row starts at the row's top and not above it.
  const i32 textTop = row.top + std::max(0, (rowHeight - lineHeight) / 2);
  const u32 editBits = (combo->GetStyle() & CBS_EDIT) ? TEXTW_EDIT : 0;
  // Leaves 3 pixels on both sides. For a row from 100 to 219 and a button 16 wide, the text runs
  // from 103 to 200 and the button from 204 to 219.
  auto* text = Part<CUITextW>(dropDown, Box(row.left + 3, textTop, row.right - dropWidth - 3, textTop + lineHeight - 1),
                              0x33 | editBits, COMBO_TEXT_ID, comboId, stretch);
  u8 inks[3][3] = {};
  Bgr(textColour, inks[0]);
  Bgr(selColour, inks[1]);
  Bgr(selBack, inks[2]);
  text->SetColors(inks[0], inks[1], inks[2]);
  // The row is at least 4 pixels higher than the strip, so the button keeps 2 or more above it.
  const i32 buttonTop = row.top + (rowHeight - dropStrip->GetHeight()) / 2;
  auto* drop = Part<CUIButton>(dropDown,
                               Box(row.right - dropWidth + 1, buttonTop, row.right, buttonTop + dropStrip->GetHeight() - 1),
                               WS_VISIBLE | WS_TRANSPARENT, COMBO_BUTTON_ID, comboId, right);
  if (TErrorId err = drop->SetBitmap(dropStrip, images[0].point.x, images[0].point.y, "AABBC", 1)) return err;
  colourise(Part<CUIBkgnd>(dropDown, listArea, 0x132, 7, 0, stretch));
  const CBitmap* upStrip = images[1].bitmap;
  const CBitmap* downStrip = images[2].bitmap;
  // The up button alone sets the width of the scroll column; the down button, track and thumb are
  // placed in that same width.
  const i32 scrollWidth = upStrip->GetWidth() / 3;
  // Ends just before the scroll column: with a right edge of 219 and a width of 16, the list stops
  // at 203 and the column starts at 204.
  const TWinRect listRect = Box(listArea.left, listArea.top, listArea.right - scrollWidth, listArea.bottom);
  auto* list = Part<CUISList>(dropDown, listRect, 0x22b0033 | LS_NOFOCUS, COMBO_LIST_ID, comboId, stretch,
                              u32{COMBO_SCROLL_ID}, static_cast<i16>(whole.Width()), static_cast<i16>(ascent + 1));
  list->SetFonts(font, nullptr);
  list->SetCallbacks(UIListDrawItemIconLeft, UIListMeasureItemIconLeft);
  list->SetOffsets(0, 0);
  for (i32 state = 0; state < LIST_STATES; ++state) {
    const bool selected = state & LIST_STATE_SELECTED;
    // Hot and current rows look like plain ones here; only selection changes the colours.
    list->SetStateColors(state, selected ? selColour : textColour, selected ? selBack : LIST_NO_BACKGROUND);
  }
  const i32 scrollLeft = listArea.right - scrollWidth + 1;
  // The ids 4 and 5 of the two scroll buttons must match the ones given to SetThumb below.
  auto* up = Part<CUIButton>(dropDown, Box(scrollLeft, listArea.top, listArea.right, listArea.top + upStrip->GetHeight() - 1),
                             WS_VISIBLE, 4, COMBO_SCROLL_ID, right);
  (void)up->SetBitmap(upStrip, images[1].point.x, images[1].point.y, "AABBC", 1);
  auto* down = Part<CUIButton>(
      dropDown, Box(scrollLeft, listArea.bottom - downStrip->GetHeight() + 1, listArea.right, listArea.bottom),
      WS_VISIBLE, 5, COMBO_SCROLL_ID, right);
  (void)down->SetBitmap(downStrip, images[2].point.x, images[2].point.y, "AABBC", 1);
  const TWinRect track =
      Box(scrollLeft, listArea.top + upStrip->GetHeight(), listArea.right, listArea.bottom - downStrip->GetHeight());
  auto* back = Part<CUIFrame>(dropDown, track, WS_VISIBLE, 9, 0, right);
  // Brings the tiled band inside the picture. Capping tileFrom at the height also keeps the lower
  // bound of the clamp from passing the upper one: for a height of 40, rows 50 and 60 become 40
  // and 40, an empty band.
  const i32 tileFrom = std::min<i32>(static_cast<i32>(tileY1), images[3].bitmap->GetHeight());
  const i32 tileTo = std::clamp<i32>(static_cast<i32>(tileY2), tileFrom, images[3].bitmap->GetHeight());
  (void)back->SetImage(images[3].bitmap, images[3].point.x, images[3].point.y, 1, 0, images[3].bitmap->GetWidth(), static_cast<i16>(tileFrom),
                       static_cast<i16>(tileTo - tileFrom));
  auto* bar = Part<CUIScroll>(dropDown, track, 0x190002, COMBO_SCROLL_ID, COMBO_LIST_ID, right);
  (void)bar->SetThumb(4, 5, images[4].bitmap, images[4].point.x, images[4].point.y, "AABBC");
  // The id of the frame made above on the same track.
  bar->SetBackgroundId(9);

  // The box is its row; the list below opens over its neighbours. Laying the
  // dialog out again (centring, a new size) starts from the row too, else the
  // closed box would grow back over the controls under it.
  combo->SetRect(row, 0, 0);
  combo->SetLayoutRect(row);
  // whole is a copy taken before the box shrank, so its height is still the full one. The last
  // argument is what remains for the list: 121 less a row of 21 leaves 100.
  if (TErrorId err = combo->AdoptParts(dropDown, text, drop, list, font, whole.Height() - rowHeight)) {
    reader->Fail(nullptr, err, "the combo box's parts cannot be made");
    return ERR_INVALIDFORMAT;
  }
  return nullptr;
}

// --- The engine's table ------------------------------------------------------

const TUIControlType g_UIControlTypes[] = {
    {"SpinButton", UIReadSpin, UIReleaseSpin, UI_CONTROL_STYLES},
    {"Spin", UIReadSpin, UIReleaseSpin, UI_CONTROL_STYLES},
    {"Window", UIReadWindow, nullptr, UI_WINDOW_STYLES},
    {"Control", UIReadControl, nullptr, UI_CONTROL_STYLES},
    {"Dialog", UIReadDialog, nullptr, UI_DIALOG_STYLES},
    {"Button", UIReadButton, UIReleaseButton, UI_BUTTON_STYLES},
    {"Combobox", UIReadCombobox, UIReleaseCombobox, UI_COMBO_STYLES},
    {"Frame", UIReadFrame, UIReleaseFrame, UI_CONTROL_STYLES},
    {"Background", UIReadBackground, nullptr, UI_CONTROL_STYLES},
    {"DarkFrame", UIReadDarkFrame, nullptr, UI_CONTROL_STYLES},
    {"Scroll", UIReadScroll, UIReleaseScroll, UI_SCROLL_STYLES},
    {"List", UIReadList, UIReleaseList, UI_LIST_STYLES},
    {"TextW", UIReadTextW, UIReleaseTextW, UI_TEXT_STYLES},
    {"EditW", UIReadTextW, UIReleaseTextW, UI_TEXT_STYLES},
    {"ImageButton", UIReadImageButton, UIReleaseImageButton, UI_BUTTON_STYLES},
    {nullptr, nullptr, nullptr, nullptr},
};
