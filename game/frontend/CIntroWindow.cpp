/*
 * Plays a section of an INI file as a sequence of pictures and movies in one window. ShowNext asks
 * NextEntry for the next index, ParseIntroEntry splits its value, and the entry is either drawn by
 * Paint or handed to a CMoviePlayer. Timers, clicks, keys and the end of a movie post
 * INTRO_MSG_ADVANCE with the index they refer to, and Advance drops those that no longer match the
 * current entry. The window ends by clearing g_IntroRunning, which PlayIntroSequence watches while
 * it pumps messages before it deletes the window.
 */
#include "game/frontend/CIntroWindow.h"

#include <cstdlib>
#include <cstring>

#include "game/frontend/CMoviePlayer.h"
#include "zovm/base/Strings.h"
#include "zovm/base/Timer.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/gfx/CDC.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/COSApp.h"
#include "zovm/ui/CWin32Window.h"
#include "zovm/ui/VirtualKeys.h"

CIntroWindow* g_IntroWindow = nullptr;
u32 g_IntroRunning = 0;

namespace {

constexpr u32 BASE_PATH_LIMIT = 1023;
constexpr u32 KIND_WORD_LENGTH = 5;
constexpr u32 INTRO_PUMP_REST = 5;

// Edges are inclusive, hence the - 1: a width of 640 in an outer width of 800 from 0 gives left 80
// and right 719. A picture larger than the outer area gets a negative offset and hangs over
// equally on both sides.
TWinRect CentredIn(const TWinRect& outer, i32 width, i32 height) {
  const i32 left = outer.left + (outer.Width() - width) / 2;
  const i32 top = outer.top + (outer.Height() - height) / 2;
  return {static_cast<i16>(left), static_cast<i16>(top), static_cast<i16>(left + width - 1),
          static_cast<i16>(top + height - 1)};
}

// Lets every message pass; tells the intro window of the application's
// activation changes on the way.
i32 IntroActivationFilter(TMessage* msg, i32*) {
  if (msg && g_IntroWindow && (msg->id == OSWND_APPDEACTIVATED || msg->id == OSWND_APPACTIVATED)) {
    g_IntroWindow->OnActivation(msg->id);
  }
  return 1;
}

void LogIntro(const char* file, const char* what) {
  CLog& log = GetLog();
  if (log.enabled) log.PrintLine("Intro %s: %s", file, what ? what : "not loaded");
}

}  // namespace

// The kind word is five letters with a comma at position 5. "image,5,a.bmp" gives IMAGE, 5000 ms
// and "a.bmp"; "image,click,a.bmp" leaves 0 ms. Later commas stay in the file name, because the
// search stops at the first one after the kind word.
TIntroEntry ParseIntroEntry(const char* value) {
  TIntroEntry entry;
  if (!value || std::strlen(value) < KIND_WORD_LENGTH + 1 || value[KIND_WORD_LENGTH] != ',') return entry;
  const std::string word(value, KIND_WORD_LENGTH);
  const char* rest = value + KIND_WORD_LENGTH + 1;
  if (StrICmp(word.c_str(), "movie") == 0) {
    entry.kind = TIntroEntry::MOVIE;
    entry.file = rest;
    return entry;
  }
  if (StrICmp(word.c_str(), "image") != 0) return entry;
  const char* comma = std::strchr(rest, ',');
  if (!comma) return entry;
  const std::string time(rest, static_cast<std::size_t>(comma - rest));
  if (StrICmp(time.c_str(), "click") != 0) {
    // Seconds as a leading decimal number; at most a day, so the product fits.
    const long seconds = std::strtol(time.c_str(), nullptr, 10);
    entry.milliseconds = static_cast<u32>(seconds < 0 ? 0 : (seconds > 86400 ? 86400 : seconds)) * 1000u;
  }
  entry.kind = TIntroEntry::IMAGE;
  entry.file = comma + 1;
  return entry;
}

CIntroWindow::CIntroWindow(CWindow* owner, const char* iniPath, const char* sectionName)
    : CWindow(owner, nullptr, WS_VISIBLE | WS_NOPAINT), ini(std::make_unique<CHashIni>(32, 128)),
      section(sectionName ? sectionName : "") {
  g_IntroWindow = this;
  g_IntroRunning = 1;
  if (owner) {
    TWinRect whole;
    owner->GetRect(&whole);
    SetRect(whole, 0, 0);
  }
  COSApp* app = desktop ? desktop->GetOSApp() : nullptr;
  CMessageHeap* heap = app ? app->GetMessageHeap() : nullptr;
  // AddFilter answers null on success; the heap is remembered just then, so the destructor removes
  // a filter that was really added.
  if (heap && heap->AddFilter(&IntroActivationFilter, 0) == nullptr) filterHeap = heap;
  // An unreadable file, or a section without "last", ends at once.
  if (!iniPath || ini->Load(iniPath) || ini->GetInt(section.c_str(), "last", last)) {
    (void)PostMessage(this, INTRO_MSG_ADVANCE, static_cast<std::uintptr_t>(-1), 0, 0);
    // With current at -1 the posted -1 is accepted by Advance, and with last at -2 NextEntry finds
    // no index, so ShowNext fails and Finish runs through the normal message path.
    current = -1;
    last = -2;
    return;
  }
  (void)ini->GetInt(section.c_str(), "first", first);
  // The base path is put directly before the file name in ShowNext with no separator added, so it
  // has to end in its own. Text beyond 1023 characters is cut off.
  if (const char* base = ini->GetString(section.c_str(), "basepath")) {
    basePath.assign(base, std::min<std::size_t>(std::strlen(base), BASE_PATH_LIMIT));
  }
  // NextEntry looks strictly above current, so starting one below "first" lets the first entry
  // itself be found.
  current = static_cast<i64>(first) - 1;
  if (ShowNext()) {
    (void)PostMessage(this, INTRO_MSG_POLL, 0, 0, INTRO_POLL_INTERVAL);
  } else {
    (void)PostMessage(this, INTRO_MSG_ADVANCE, static_cast<std::uintptr_t>(current), 0, 0);
  }
}

CIntroWindow::~CIntroWindow() {
  // The filter comes off the heap before the members go, so no further message is passed to this
  // window through it.
  if (filterHeap) (void)filterHeap->RemoveFilter(&IntroActivationFilter);
  movie.reset();
  if (desktop) {
    if (desktop->GetFocus() == this) desktop->SetFocus(nullptr);
    if (desktop->GetCapture() == this) desktop->SetCapture(nullptr);
  }
  if (g_IntroWindow == this) g_IntroWindow = nullptr;
  g_IntroRunning = 0;
}

bool CIntroWindow::ShowNext() {
  // A movie that plays on keeps the entry.
  if (movie && movie->IsRunning(0) && !movie->IsFinished()) return true;
  movie.reset();
  image.reset();
  Invalidate(nullptr, 1);
  i32 index = 0;
  while (NextEntry(current, index)) {
    current = index;
    char key[16];
    std::snprintf(key, sizeof(key), "%d", index);
    const TIntroEntry entry = ParseIntroEntry(ini->GetString(section.c_str(), key));
    if (entry.kind == TIntroEntry::NONE) continue;
    // The window's own rectangle may still have the size of the previous picture, so the parent's
    // is taken as the area to fill or centre in.
    TWinRect outer = rect;
    if (parent) parent->GetRect(&outer);
    const std::string path = basePath + entry.file;
    if (entry.kind == TIntroEntry::MOVIE) {
      // Over the whole desktop, letterboxed by the player.
      ModifyStyle(WS_NOPAINT, 0, 0);
      // This must come before Open, which copies this window's rectangle for the video window it
      // creates. WS_NOPAINT is set for a movie because the player's child window does the drawing.
      SetRect(outer, 1, 0);
      auto player = std::make_unique<CMoviePlayer>();
      if (!player->Open(path.c_str(), this)) {
        LogIntro(entry.file.c_str(), "the movie does not open");
        continue;
      }
      movie = std::move(player);
      Invalidate(nullptr, 1);
      return true;
    }
    TErrorId err = nullptr;
    image = LoadBmp(path.c_str(), &err);
    if (!image) {
      LogIntro(entry.file.c_str(), err);
      continue;
    }
    // A picture is drawn by this window's own Paint, so the flag a previous movie may have set is
    // cleared again.
    ModifyStyle(0, WS_NOPAINT, 0);
    SetRect(CentredIn(outer, image->GetWidth(), image->GetHeight()), 1, 0);
    Invalidate(nullptr, 1);
    // The timer carries this entry's index. If the player clicks from entry 2 to 3 before it
    // fires, the late 2 no longer equals current and has no effect. With 0 no timer is posted and
    // the picture waits for input.
    if (entry.milliseconds) {
      (void)PostMessage(this, INTRO_MSG_ADVANCE, static_cast<std::uintptr_t>(current), 0, entry.milliseconds);
    }
    return true;
  }
  // Marks the list as used up. The constructor posts this value back when nothing could be shown,
  // and Advance accepts it because it equals current.
  if (current < last) current = last;
  return false;
}

// Takes the smallest fitting index, so gaps and the order of keys in the file do not matter: with
// keys 0, 7 and 3, the entry after 0 is 3.
bool CIntroWindow::NextEntry(i64 after, i32& index) const {
  bool found = false;
  for (TIniKey* key = ini->GetFirstKey(section.c_str()); key; key = CHashIni::GetNext(key)) {
    const char* name = CHashIni::GetKeyName(key);
    char* end = nullptr;
    const long value = std::strtol(name, &end, 10);
    if (end == name || *end || value <= after || value > last) continue;
    char canonical[24];
    // Printing the number back and comparing rejects spellings such as "01" or "+1", and also
    // digits too large for long, which strtol replaces by its limit.
    std::snprintf(canonical, sizeof(canonical), "%ld", value);
    if (std::strcmp(canonical, name) != 0) continue;
    if (!found || value < index) index = static_cast<i32>(value);
    found = true;
  }
  return found;
}

void CIntroWindow::OnActivation(u32 notice) {
  if (!movie) return;
  if (notice == OSWND_APPDEACTIVATED && movie->IsRunning(0)) (void)movie->Pause(false);
  if (notice == OSWND_APPACTIVATED && movie->IsPaused(0) && !movie->IsFinished()) (void)movie->Run(false);
}

void CIntroWindow::Paint(CDC* dc, const TWinRect& clip) {
  // ShowNext sizes the window to the picture, so drawing it unscaled leaves no border to fill.
  if (image) {
    dc->DrawBitmap(image.get(), rect.left, rect.top, image->GetWidth(), image->GetHeight(), 0, 0, TRANSPARENT_NONE,
                   nullptr);
  } else {
    dc->FillRect(clip, 0);
  }
}

// Runs its body once. The window object stays alive afterwards; clearing g_IntroRunning lets the
// pumping loop end and its maker delete it.
void CIntroWindow::Finish() {
  if (finished) return;
  finished = true;
  movie.reset();
  image.reset();
  Invalidate(nullptr, 1);
  g_IntroRunning = 0;
}

void CIntroWindow::Advance(i64 index) {
  // A late timer of an entry already left behind is ignored.
  if (finished || index != current) return;
  // escaped is tested first, since ShowNext would keep a running movie and answer true.
  if (escaped || !ShowNext()) Finish();
}

i32 CIntroWindow::OnMessage(TMessage* msg) {
  if (!msg) return 0;
  if (msg->id == INTRO_MSG_ADVANCE) {
    Advance(static_cast<i64>(static_cast<std::intptr_t>(msg->param1)));
    return 1;
  }
  if (msg->id == INTRO_MSG_POLL) {
    // Returning before the next post ends the chain of polls.
    if (finished) return 1;
    (void)PostMessage(this, INTRO_MSG_POLL, 0, 0, INTRO_POLL_INTERVAL);
    COSApp* app = desktop ? desktop->GetOSApp() : nullptr;
    // Focus and capture are taken back while the application is active, so keys and clicks reach
    // this window even if another one took them; an inactive application claims neither.
    if (desktop && app && app->IsActive()) {
      if (desktop->GetFocus() != this) desktop->SetFocus(this);
      if (desktop->GetCapture() != this) desktop->SetCapture(this);
    }
    if (!image && movie && movie->IsFinished()) {
      // Dropping the movie before posting means later polls find none, so one end posts one
      // advance.
      movie.reset();
      (void)PostMessage(this, INTRO_MSG_ADVANCE, static_cast<std::uintptr_t>(current), 0, 0);
    }
    return 1;
  }
  return 0;
}

// Enter and Escape act on release, Space on its character. Escape also sets a flag that stays set,
// so the next accepted advance ends the sequence instead of showing another entry.
void CIntroWindow::OnKey(u32 event, std::uintptr_t key, std::uintptr_t code) {
  const bool release = event == UIM_KEYUP && (key == VKEY_RETURN || key == VKEY_ESCAPE);
  const bool space = event == UIM_CHAR && code == VKEY_SPACE;
  if (!release && !space) return;
  if (event == UIM_KEYUP && key == VKEY_ESCAPE) escaped = true;
  (void)PostMessage(this, INTRO_MSG_ADVANCE, static_cast<std::uintptr_t>(current), 0, 0);
}

void CIntroWindow::OnMouse(u32 event, const TWinPoint*) {
  if (event == UIM_LBUTTONUP) {
    (void)PostMessage(this, INTRO_MSG_ADVANCE, static_cast<std::uintptr_t>(current), 0, 0);
  }
}

void PlayIntroSequence(const char* iniPath, const char* section) {
  if (!g_Desktop) return;
  COSApp* app = g_Desktop->GetOSApp();
  if (app) app->HideCursor();
  std::unique_ptr<CIntroWindow> window(MakeWindow<CIntroWindow>(g_Desktop, iniPath, section));
  g_Desktop->Flush();
  // A short rest between rounds: the pictures wait for the player or a timer.
  while (g_IntroRunning && app && app->PumpMessages()) TimerSleep(INTRO_PUMP_REST);
  // The window is deleted before the second Flush, so the desktop is brought up to date without it
  // while the cursor is still hidden.
  window.reset();
  g_Desktop->Flush();
  if (app) app->ShowCursor();
}
