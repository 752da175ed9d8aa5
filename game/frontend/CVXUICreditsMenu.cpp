/*
 * Scrolls a credits text up its window in an endless loop and shows a picture for a word the
 * player types. Setup moves the text control into a clip window laid over the picture window and
 * loads the text and the speed from the page's ini file. Delayed messages then drive the page: one
 * chain moves the text, one keeps the focus on the word input, and others clear a stale word or
 * picture. Those last carry a serial number, so that a message overtaken by newer input does
 * nothing.
 */
#include "game/frontend/CVXUICreditsMenu.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/frontend/CVXUIMainMenu.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CHashIni.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/gfx/CDC.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CUIControl.h"
#include "zovm/ui/CUITextW.h"
#include "zovm/ui/VirtualKeys.h"

namespace {

constexpr i32 CREDITS_SPEED_MAX = 800;
constexpr i32 CREDITS_STEP_MIN = 25;
constexpr i32 CREDITS_STEP_MAX = 500;
// The text's height is held so that its rectangle stays in 16-bit
// coordinates wherever it scrolls.
constexpr i32 CREDITS_HEIGHT_MAX = 30000;
constexpr u16 UTF16_BOM = 0xFEFF;

bool IsHighSurrogate(u16 unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(u16 unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

// Reads two decimal numbers parted by a comma, with blanks allowed: "12 , 7" gives (12, 7). A
// missing number or trailing characters answer false and leave point as it was.
bool ParseCreditsPoint(const char* text, TWinPoint& point) {
  char* end = nullptr;
  const long x = std::strtol(text, &end, 10);
  if (end == text) return false;
  while (*end == ' ' || *end == '\t') ++end;
  if (*end != ',') return false;
  const char* second = end + 1;
  const long y = std::strtol(second, &end, 10);
  if (end == second) return false;
  while (*end == ' ' || *end == '\t') ++end;
  if (*end) return false;
  point = TWinPoint{static_cast<i16>(std::clamp<long>(x, -32768, 32767)),
                    static_cast<i16>(std::clamp<long>(y, -32768, 32767))};
  return true;
}

std::string CreditsPictureSection(const char* word) {
  std::string name = std::string(CREDITS_PICTURE_PREFIX) + (word ? word : "");
  if (name.size() > CREDITS_WORD_LIMIT) name.resize(CREDITS_WORD_LIMIT);
  return name;
}

namespace {

void ClearWord(CUITextW* input) {
  if (input) (void)input->SetText("", 1);
}

}  // namespace

// Speed is split into an interval and whole pixels, both rounded down: 100 pixels a second gives
// 1000 / 100 = 10 ms, raised to 25, and 100 * 25 / 1000 = 2 pixels, in effect 80 a second. At 30
// the interval is 33 ms and the step would round to 0, so the minimum of 1 keeps the text moving.
TCreditsSpeed CreditsSpeed(i32 pixelsPerSecond) {
  TCreditsSpeed speed;
  speed.pixelsPerSecond = std::clamp(pixelsPerSecond, 1, CREDITS_SPEED_MAX);
  speed.stepInterval = std::clamp(1000 / speed.pixelsPerSecond, CREDITS_STEP_MIN, CREDITS_STEP_MAX);
  speed.pixelsPerStep = std::max(1, speed.pixelsPerSecond * speed.stepInterval / 1000);
  return speed;
}

// Decodes little-endian units, skipping a leading byte order mark, and keeps only the well-formed
// beginning: a zero unit, an unpaired surrogate or a single last byte ends the text.
std::u16string CreditsTextFromUtf16(const u8* bytes, u32 size) {
  std::u16string text;
  u32 at = 0;
  const auto unitAt = [bytes](u32 offset) { return static_cast<u16>(bytes[offset] | bytes[offset + 1] << 8); };
  if (size >= 2 && unitAt(0) == UTF16_BOM) at = 2;
  for (; at + 1 < size; at += 2) {
    const u16 unit = unitAt(at);
    if (unit == 0) break;
    if (IsLowSurrogate(unit)) break;
    if (IsHighSurrogate(unit)) {
      // A pair needs four bytes: 3D D8 00 DE gives D83D and DE00, while the same text cut after
      // three bytes ends before the pair.
      if (at + 3 >= size || !IsLowSurrogate(unitAt(at + 2))) break;
      text.push_back(static_cast<char16_t>(unit));
      at += 2;
      text.push_back(static_cast<char16_t>(unitAt(at)));
      continue;
    }
    text.push_back(static_cast<char16_t>(unit));
  }
  return text;
}

// --- The picture window ------------------------------------------------------

CVXCreditsPicture::CVXCreditsPicture(CWindow* owner, const TWinRect& area)
    : CWindow(owner, &area, WS_VISIBLE | WS_TRANSPARENT) {}

CVXCreditsPicture::~CVXCreditsPicture() = default;

// Answers whether there was a picture, so that callers repaint only when something changed. The
// point (-1, -1) means no transparent colour.
bool CVXCreditsPicture::Clear() {
  const bool had = picture != nullptr;
  picture.reset();
  transparentPoint = TWinPoint{-1, -1};
  return had;
}

void CVXCreditsPicture::Show(std::unique_ptr<CBitmap> shown, TWinPoint transparent) {
  picture = std::move(shown);
  transparentPoint = transparent;
  // The end message carries the serial of this picture. When another is shown first, the older
  // message no longer matches and can't cut the new picture's time short.
  ++pictureSerial;
  (void)PostMessage(this, CREDITS_MSG_PICTURE_END, pictureSerial, 0, CREDITS_PICTURE_MS);
}

void CVXCreditsPicture::Paint(CDC* dc, const TWinRect&) {
  if (!picture) return;
  // Centred in the window: a width of 400 and a picture of 300 give an offset of 50. A larger
  // picture gets a negative offset and overhangs on both sides.
  const i32 x = rect.left + (rect.Width() - picture->GetWidth()) / 2;
  const i32 y = rect.top + (rect.Height() - picture->GetHeight()) / 2;
  // A point off the picture has no colour: nothing is left out then.
  u32 transparent = TRANSPARENT_NONE;
  if (transparentPoint.x >= 0 && transparentPoint.y >= 0 && transparentPoint.x < picture->GetWidth() &&
      transparentPoint.y < picture->GetHeight()) {
    transparent = picture->GetPixel(transparentPoint.x, transparentPoint.y);
  }
  dc->DrawBitmap(picture.get(), static_cast<i16>(x), static_cast<i16>(y), picture->GetWidth(), picture->GetHeight(),
                 0, 0, transparent, nullptr);
}

i32 CVXCreditsPicture::OnMessage(TMessage* msg) {
  if (!msg || msg->id != CREDITS_MSG_PICTURE_END) return 0;
  if (static_cast<u32>(msg->param1) == pictureSerial && Clear()) Invalidate(nullptr, 1);
  return 1;
}

// --- The clip window ---------------------------------------------------------

CVXCreditsClip::CVXCreditsClip(CWindow* owner, const TWinRect& area, CVXUICreditsMenu* creditsPage)
    : CWindow(owner, &area, WS_VISIBLE | WS_TRANSPARENT), page(creditsPage) {}

// A press can arrive here directly or passed up from a child. Both go to the page with
// UI_PASSED_UP set, the only form in which its OnMouse toggles the pause.
void CVXCreditsClip::OnMouse(u32 event, const TWinPoint* point) {
  if (page && (event == UIM_LBUTTONDOWN || event == (UIM_LBUTTONDOWN | UI_PASSED_UP))) {
    page->OnMouse(UIM_LBUTTONDOWN | UI_PASSED_UP, point);
  }
}

// --- The page ----------------------------------------------------------------

CVXUICreditsMenu::~CVXUICreditsMenu() = default;

CVXUIMenu* StartCreditsMenu() { return g_MenuFrame ? MakeWindow<CVXUICreditsMenu>() : nullptr; }

void CVXUICreditsMenu::GoBack() {
  if (g_MenuFrame) g_MenuFrame->ShowMenu(MakeWindow<CVXUIMainMenu>());
}

TErrorId CVXUICreditsMenu::Setup() {
  creditsText = static_cast<CUITextW*>(GetControl(CREDITS_TEXT, CUITextW::CLASS_ID));
  wordInput = static_cast<CUITextW*>(GetControl(CREDITS_WORD, CUITextW::CLASS_ID));
  if (!creditsText) return ERR_UNKNOWN;
  if (wordInput) {
    (void)PostMessage(this, CREDITS_MSG_FOCUS, 0, 0, CREDITS_FOCUS_MS);
    if (desktop && desktop->GetFocus() != wordInput) desktop->SetFocus(wordInput);
  }
  // The picture lies under the clip window, which takes the text.
  TWinRect area;
  creditsText->GetRect(&area);
  pictureWindow = MakeWindow<CVXCreditsPicture>(this, area);
  clipWindow = MakeWindow<CVXCreditsClip>(this, area, this);
  (void)RemoveChild(creditsText, 0);
  clipWindow->AddChild(creditsText, 0);

  CHashIni ini(32, 128);
  if (ini.Load(CREDITS_MENU_INI)) return ERR_UNKNOWN;
  const char* path = ini.GetString(CREDITS_SECTION, "Text");
  i32 unicode = 0;
  (void)ini.GetInt(CREDITS_SECTION, "UniCode", unicode);
  i32 pixelsPerSecond = speed.pixelsPerSecond;
  (void)ini.GetInt(CREDITS_SECTION, "PixPerSec", pixelsPerSecond);
  speed = CreditsSpeed(pixelsPerSecond);
  u32 size = 0;
  char* bytes = path ? FileReadAll(path, nullptr, &size) : nullptr;
  if (!bytes) return ERR_UNKNOWN;
  TErrorId err = nullptr;
  if (unicode) {
    const std::u16string text = CreditsTextFromUtf16(reinterpret_cast<const u8*>(bytes), size);
    err = creditsText->SetTextW(text.c_str(), 0);
  } else {
    err = creditsText->SetText(bytes, 0);
  }
  // Freed before the error is looked at, so that a refused text doesn't leak the buffer.
  GetDefaultPtrPool()->Free(bytes);
  if (err) return err;
  // The whole text, starting just below the window.
  TWinRect clip;
  clipWindow->GetRect(&clip);
  const i32 height = std::clamp(creditsText->GetLineCount() * creditsText->GetLineHeight() - 1, 1, CREDITS_HEIGHT_MAX);
  const i32 top = clip.bottom - 1;
  creditsText->SetRect(TWinRect{area.left, static_cast<i16>(top), area.right, static_cast<i16>(top + height - 1)}, 0,
                       0);
  return nullptr;
}

void CVXUICreditsMenu::Open() {
  if (Setup()) {
    GoBack();
  } else {
    // Step 0 starts the scroll chain; from then on each step posts the next, so a second start
    // would run two chains at once.
    ScrollStep(0);
  }
  CUIIniDialog::Open();
}

void CVXUICreditsMenu::ScrollStep(i32 step) {
  if (!creditsText || !clipWindow) return;
  lastStep = step;
  TWinRect clip;
  clipWindow->GetRect(&clip);
  TWinRect text;
  creditsText->GetRect(&text);
  if (!paused) {
    const i32 height = text.Height();
    // The place is worked out from the step number, not added up: with clip.bottom 400 and 2
    // pixels a step, step 50 puts the top at 400 - 100 - 1 = 299. The product is 64-bit so that a
    // large step can't overflow.
    const i64 wanted = static_cast<i64>(clip.bottom) - static_cast<i64>(speed.pixelsPerStep) * step - 1;
    // The upper bound keeps the bottom edge in 16 bits: a height of 30000 allows a top of at most
    // 2768, which puts the bottom at 32767.
    const i32 top = static_cast<i32>(std::clamp<i64>(wanted, -32768, 32767 - height + 1));
    text = TWinRect{text.left, static_cast<i16>(top), text.right, static_cast<i16>(top + height - 1)};
    creditsText->SetRect(text, 0, 0);
    clipWindow->Invalidate(nullptr, 1);
  }
  // A pause repeats the same step number, so the messages go on and the text resumes where it
  // stood.
  i32 next = paused ? step : step + 1;
  u32 delay = step == 0 ? CREDITS_FIRST_STEP_MS : static_cast<u32>(speed.stepInterval);
  if (text.bottom < clip.top + 1) {
    // The text has left the window: it comes again from below.
    next = 1;
    delay = CREDITS_RESTART_MS;
  }
  (void)PostMessage(this, CREDITS_MSG_STEP, static_cast<std::uintptr_t>(next), 0, delay);
}

void CVXUICreditsMenu::CountKey() {
  // Each key outdates the clear messages of the keys before it, so the word is cleared only
  // CREDITS_WORD_MS after the last key.
  ++keySerial;
  (void)PostMessage(this, CREDITS_MSG_CLEAR, keySerial, 0, CREDITS_WORD_MS);
}

void CVXUICreditsMenu::ShowWordPicture() {
  if (!pictureWindow) return;
  // The whole word as UTF-8 (up to 3 bytes a unit), then cut to the limit.
  std::vector<char> word(wordInput ? static_cast<std::size_t>(wordInput->GetCapacity()) * 3 + 1 : 1, 0);
  if (wordInput && wordInput->GetText(word.data(), static_cast<u32>(word.size()))) word[0] = 0;
  const std::string sectionName = CreditsPictureSection(word.data());
  ClearWord(wordInput);
  // The old picture goes even when the word names no new one.
  bool changed = pictureWindow->Clear();
  CHashIni ini(32, 128);
  if (!ini.Load(CREDITS_MENU_INI)) {
    TWinPoint transparent{-1, -1};
    const char* point = ini.GetString(sectionName.c_str(), "Transparent");
    const char* file = ini.GetString(sectionName.c_str(), "File");
    // Transparent may be missing, but one that can't be parsed keeps the picture from showing.
    if ((!point || ParseCreditsPoint(point, transparent)) && file) {
      if (std::unique_ptr<CBitmap> picture = LoadBmp(file)) {
        pictureWindow->Show(std::move(picture), transparent);
        changed = true;
      }
    }
  }
  if (changed) pictureWindow->Invalidate(nullptr, 1);
}

i32 CVXUICreditsMenu::OnMessage(TMessage* msg) {
  if (!msg) return 0;
  switch (msg->id) {
    case CREDITS_MSG_STEP:
      ScrollStep(static_cast<i32>(msg->param1));
      return 1;
    case CREDITS_MSG_FOCUS:
      if (wordInput) {
        (void)PostMessage(this, CREDITS_MSG_FOCUS, 0, 0, CREDITS_FOCUS_MS);
        // Focus lost to another window is taken back at the next turn of this message, and the
        // half-typed word is dropped.
        if (desktop && desktop->GetFocus() != wordInput) {
          desktop->SetFocus(wordInput);
          ClearWord(wordInput);
        }
      }
      return 1;
    case CREDITS_MSG_CLEAR:
      if (static_cast<u32>(msg->param1) == keySerial) ClearWord(wordInput);
      return 1;
    case UIM_TEXT_ENTER:
      // Enter in the word input acts there and reaches the page as this notice.
      if (wordInput && msg->sender == WindowAddress(wordInput)) {
        CountKey();
        ShowWordPicture();
        return 1;
      }
      break;
    case UIM_COMMAND:
      if (static_cast<u32>(msg->param1) == CREDITS_BACK) {
        GoBack();
        return 1;
      }
      break;
    default:
      break;
  }
  return CUIIniDialog::OnMessage(msg);
}

void CVXUICreditsMenu::OnKey(u32 event, std::uintptr_t key, std::uintptr_t code) {
  if ((event & ~UI_PASSED_UP) == UIM_KEYDOWN) {
    CountKey();
    if (key == VKEY_RETURN) ShowWordPicture();
    if (key == VKEY_ESCAPE) GoBack();
  }
  CUIIniDialog::OnKey(event, key, code);
}

void CVXUICreditsMenu::OnMouse(u32 event, const TWinPoint* point) {
  if (event == (UIM_LBUTTONDOWN | UI_PASSED_UP) && point && clipWindow && clipWindow->HitTest(*point)) {
    // Takes effect at the next scroll step, which reads the flag before moving the text.
    paused = paused ? 0 : 1;
    ClearWord(wordInput);
  }
  CUIDialog::OnMouse(event, point);
}
