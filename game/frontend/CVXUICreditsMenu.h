#pragma once

#include <memory>
#include <string>

#include "game/frontend/CVXUIMenu.h"

class CBitmap;
class CUITextW;
class CVXUICreditsMenu;

inline constexpr char CREDITS_MENU_INI[] = "menuini/CreditsMenu.ini";
// The section of the text and its speed; "IMG_" + a word names a picture.
inline constexpr char CREDITS_SECTION[] = "CreditsDescription";
inline constexpr char CREDITS_PICTURE_PREFIX[] = "IMG_";
// The longest section name a typed word makes (bytes, with "IMG_").
inline constexpr u32 CREDITS_WORD_LIMIT = 512;
// How long a picture stays, and how long a typed word waits for the next key.
inline constexpr u32 CREDITS_PICTURE_MS = 30000;
inline constexpr u32 CREDITS_WORD_MS = 3000;
// The rest after the text has left the window before it comes again.
inline constexpr u32 CREDITS_RESTART_MS = 10000;
inline constexpr u32 CREDITS_FIRST_STEP_MS = 100;
inline constexpr u32 CREDITS_FOCUS_MS = 20;

// Controls of the page's template.
enum TCreditsMenuId : u32 {
  CREDITS_BACK = 4097,
  CREDITS_TEXT = 4099,
  CREDITS_WORD = 4100,
};

// The page's own messages: a scroll step (param1 its number), keeping the
// word input focused, clearing the word (param1 the key serial), and the
// picture's end (param1 the picture serial, to the picture window).
inline constexpr u32 CREDITS_MSG_STEP = 0x8010001;
inline constexpr u32 CREDITS_MSG_FOCUS = 0x8010002;
inline constexpr u32 CREDITS_MSG_CLEAR = 0x8010003;
inline constexpr u32 CREDITS_MSG_PICTURE_END = 0x8010004;

// The scrolling speed made of "PixPerSec": pixels a second held to 1..800,
// the step interval 1000 / that held to 25..500 ms, and the pixels a step
// that gives (at least 1).
struct TCreditsSpeed {
  i32 stepInterval = 40;
  i32 pixelsPerSecond = 1;
  i32 pixelsPerStep = 1;
};
TCreditsSpeed CreditsSpeed(i32 pixelsPerSecond);

// UTF-16 (little-endian, an optional byte-order mark skipped) up to the end
// or to the first broken unit: a lone surrogate or an odd last byte ends the
// text there.
std::u16string CreditsTextFromUtf16(const u8* bytes, u32 size);
// A "Transparent" value: two numbers separated by a comma, blanks allowed
// around them (each held to 16 bits). False when it is not that.
bool ParseCreditsPoint(const char* text, TWinPoint& point);
// The section of a typed word: "IMG_" and the word, stopped at
// CREDITS_WORD_LIMIT bytes.
std::string CreditsPictureSection(const char* word);

// The picture shown for a typed word: centred in the window, the colour at
// its transparent point (when set and inside the picture) left out. The
// mouse passes through it.
class CVXCreditsPicture : public CWindow {
 public:
  CVXCreditsPicture(CWindow* owner, const TWinRect& area);
  ~CVXCreditsPicture() override;

  void Paint(CDC* dc, const TWinRect& clip) override;
  i32 OnMessage(TMessage* msg) override;
  i32 HitTest(TWinPoint) override { return 0; }

  // Drops the picture and the transparent point; true when one was shown.
  bool Clear();
  // Shows picture from now on, for CREDITS_PICTURE_MS unless replaced.
  void Show(std::unique_ptr<CBitmap> picture, TWinPoint transparent);

  const CBitmap* GetPicture() const { return picture.get(); }
  TWinPoint GetTransparentPoint() const { return transparentPoint; }
  u32 GetSerial() const { return pictureSerial; }

 private:
  std::unique_ptr<CBitmap> picture;
  TWinPoint transparentPoint{-1, -1};
  u32 pictureSerial = 0;
};

// The window the credits text scrolls in: it clips the text to its
// rectangle and hands a click to the page.
class CVXCreditsClip : public CWindow {
 public:
  CVXCreditsClip(CWindow* owner, const TWinRect& area, CVXUICreditsMenu* page);
  void OnMouse(u32 event, const TWinPoint* point) override;

 private:
  CVXUICreditsMenu* page;
};

// The credits page: the text of "CreditsDescription" "Text" (UTF-16 with
// "UniCode", else UTF-8) scrolls upwards through its window without end at
// "PixPerSec"; a click pauses and resumes it; a word typed and Enter shows
// the picture of section "IMG_<word>" for 30 seconds; Escape or the back
// button goes back to the main menu. A page that cannot set up shows a new
// main menu instead.
class CVXUICreditsMenu : public CVXUIMenu {
  ZV_CLASS(CVXUICreditsMenu, CVXUIMenu)

 public:
  CVXUICreditsMenu() = default;
  ~CVXUICreditsMenu() override;

  [[nodiscard]] TErrorId LoadMenuIni() override { return LoadMenuFile(CREDITS_MENU_INI); }
  void Open() override;
  i32 OnMessage(TMessage* msg) override;
  void OnKey(u32 event, std::uintptr_t key, std::uintptr_t code) override;
  void OnMouse(u32 event, const TWinPoint* point) override;

  // The text's step: placed pixelsPerStep * step above its start unless
  // paused, then the next step timed.
  void ScrollStep(i32 step);
  // Shows the picture of the word typed (or removes the one shown).
  void ShowWordPicture();

  const TCreditsSpeed& GetSpeed() const { return speed; }
  bool IsPaused() const { return paused != 0; }
  CUITextW* GetCreditsText() const { return creditsText; }
  CUITextW* GetWordInput() const { return wordInput; }
  CVXCreditsPicture* GetPictureWindow() const { return pictureWindow; }
  CWindow* GetClipWindow() const { return clipWindow; }
  i32 GetLastStep() const { return lastStep; }

 private:
  [[nodiscard]] TErrorId Setup();
  void GoBack();
  void CountKey();

  TCreditsSpeed speed;
  CUITextW* creditsText = nullptr;
  i32 paused = 0;
  u32 keySerial = 0;
  CUITextW* wordInput = nullptr;
  CVXCreditsPicture* pictureWindow = nullptr;  // children of the page
  CVXCreditsClip* clipWindow = nullptr;
  i32 lastStep = 0;
};

// A new credits page for the frame (the main menu's credits button).
CVXUIMenu* StartCreditsMenu();
