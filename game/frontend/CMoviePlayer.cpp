/*
 * Plays a Theora movie in a child window, with its sound on the audio device's mixer. CMoviePlayer
 * derives the position from the application clock, and OnFrameTimer decodes the frames due by
 * then, invalidates the picture and arms the next timer message, which comes back through
 * CMovieVideoWindow. Run, Pause and Stop change timerSerial, so timers posted earlier lapse.
 * CMovieWindow wraps a player for full-screen use: it polls for the end and for input, and clears
 * g_MovieRunning, on which the loop in PlayFullScreenMovie waits.
 */
#include "game/frontend/CMoviePlayer.h"

#include <algorithm>
#include <vector>

#include "zovm/audio/CAudio.h"
#include "zovm/base/LittleEndian.h"
#include "zovm/base/Timer.h"
#include "zovm/file/CLog.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/gfx/CDC.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/COSApp.h"
#include "zovm/ui/COSWindow.h"
#include "zovm/ui/RectList.h"
#include "zovm/ui/VirtualKeys.h"

u32 g_MovieRunning = 0;

namespace {

constexpr u32 MOVIE_SOUND_BITS = 16;
// The movie window's messages: its end, and its poll every 100 ms.
constexpr u32 MOVIE_MSG_END = 0x8040001;
constexpr u32 MOVIE_MSG_POLL = 0x8040002;
constexpr u32 MOVIE_POLL_INTERVAL = 100;
constexpr u32 MOVIE_PUMP_REST = 5;

void LogMovie(const char* path, const char* what) {
  CLog& log = GetLog();
  if (log.enabled) log.PrintLine("Movie %s: %s", path ? path : "", what ? what : "not opened");
}

}  // namespace

// Created without WS_VISIBLE; Run shows it and Stop hides it. The player pointer is borrowed: the
// player owns this window and deletes it in Destroy.
CMovieVideoWindow::CMovieVideoWindow(CWindow* owner, const TWinRect& area, CMoviePlayer* moviePlayer)
    : CWindow(owner, &area, 0), player(moviePlayer) {}

// Without a clip the right and bottom edges lie below left and top, an empty rectangle that Paint
// checks for. Edges are inclusive: a fit at y 60 with height 360 in a window at top 0 covers rows
// 60 to 419.
TWinRect CMovieVideoWindow::GetPictureRect() const {
  const CTheoraClip* clip = player ? player->GetClip() : nullptr;
  if (!clip) return TWinRect{1, 1, 0, 0};
  const TMovieFit fit = FitMovie(rect.Width(), rect.Height(), static_cast<i32>(clip->GetWidth()),
                                 static_cast<i32>(clip->GetHeight()));
  return TWinRect{static_cast<i16>(rect.left + fit.x), static_cast<i16>(rect.top + fit.y),
                  static_cast<i16>(rect.left + fit.x + fit.width - 1),
                  static_cast<i16>(rect.top + fit.y + fit.height - 1)};
}

void CMovieVideoWindow::Paint(CDC* dc, const TWinRect& clip) {
  const CTheoraClip* movie = player ? player->GetClip() : nullptr;
  CBitmap* surface = dc->GetBitmap();
  const TWinRect picture = GetPictureRect();
  // The picture is written straight into the surface as 16-bit pixels, so a surface of another
  // type gets a plain fill instead.
  if (!movie || !surface || surface->GetType() != PIXEL_555 || picture.IsEmpty()) {
    dc->FillRect(clip, 0);
    return;
  }
  // The bars around the picture.
  const TWinRect bars[4] = {
      {clip.left, clip.top, clip.right, static_cast<i16>(picture.top - 1)},
      {clip.left, static_cast<i16>(picture.bottom + 1), clip.right, clip.bottom},
      {clip.left, picture.top, static_cast<i16>(picture.left - 1), picture.bottom},
      {static_cast<i16>(picture.right + 1), picture.top, clip.right, picture.bottom},
  };
  // The side bars span just the picture's height, so they do not overlap the top and bottom ones.
  // A bar can come out inverted when the clip starts inside the picture, for example top 100 and
  // bottom 59, and is then skipped as empty.
  for (const TWinRect& bar : bars) {
    const TWinRect part = WinRectIntersect(bar, clip);
    if (!part.IsEmpty()) dc->FillRect(part, 0);
  }
  // The picture, scaled to its rectangle by the nearest source pixel.
  const TWinPoint origin = dc->GetOrigin();
  // The area is cut down in window coordinates, moved by the origin to surface coordinates and cut
  // again to the surface's bounds, because the direct writes below have no clipping of their own.
  const TWinRect area = WinRectIntersect(WinRectIntersect(dc->GetClipRect(), clip), picture);
  TWinRect target = WinRectOffset(area, origin.x, origin.y);
  target = WinRectIntersect(target, surface->GetBounds());
  if (target.IsEmpty()) return;
  const i32 sourceWidth = static_cast<i32>(movie->GetWidth());
  const i32 sourceHeight = static_cast<i32>(movie->GetHeight());
  const i32 pictureWidth = picture.Width();
  const i32 pictureHeight = picture.Height();
  // The source column of each target pixel is worked out once and reused for the rows. Position 5
  // in a picture 640 wide from a source 320 wide reads column 5 * 320 / 640 = 2, and the last
  // position, 639, reads 319, still inside the source.
  std::vector<u32> columns(static_cast<std::size_t>(target.Width()));
  for (i32 x = 0; x < target.Width(); ++x) {
    // Measured from the picture's left edge, not the clip's, so a partial repaint picks the same
    // source pixels as a full one.
    const i32 inPicture = target.left - origin.x + x - picture.left;
    columns[static_cast<std::size_t>(x)] = static_cast<u32>(static_cast<i64>(inPicture) * sourceWidth / pictureWidth);
  }
  const u16* pixels = movie->GetPixels();
  for (i32 y = target.top; y <= target.bottom; ++y) {
    u8* row = surface->GetPixelAddress(target.left, y);
    if (!row) return;  // the surface's block is not locked: nothing to touch
    const i32 inPicture = y - origin.y - picture.top;
    const i64 sourceY = static_cast<i64>(inPicture) * sourceHeight / pictureHeight;
    const u16* source = pixels + sourceY * sourceWidth;
    for (std::size_t x = 0; x < columns.size(); ++x) little_endian::PutU16(row + 2 * x, source[columns[x]]);
  }
}

i32 CMovieVideoWindow::OnMessage(TMessage* msg) {
  if (!msg || msg->id != MOVIE_MSG_FRAME) return 0;
  if (player) player->OnFrameTimer(static_cast<u32>(msg->param1));
  return 1;
}

CMoviePlayer::~CMoviePlayer() { Destroy(); }

// Fails when there is no window or the clip does not open; trouble with the sound is logged and
// the movie plays silently. On success the movie is already running.
bool CMoviePlayer::Open(const char* path, CWindow* window) {
  if (!window) return false;
  clip = std::make_unique<CTheoraClip>();
  if (TErrorId err = clip->Open(path)) {
    LogMovie(path, err);
    clip.reset();
    return false;
  }
  // The sound goes through the device's mixer, converted once to its rate.
  if (g_Audio && g_Audio->GetMixer() && clip->GetSound().channels) {
    const TClipSound& track = clip->GetSound();
    const TPcmFormat format{track.channels, track.rate, MOVIE_SOUND_BITS};
    // The size is given in bytes, so the count of 16-bit samples is multiplied by their size.
    if (CAudioMixer::Download(format, reinterpret_cast<const u8*>(track.samples.data()),
                              static_cast<u32>(track.samples.size() * sizeof(i16)), g_Audio->GetMixer()->GetRate(),
                              sound) == nullptr) {
      // Kept to compare with the device's current mixer later; once the device has another one,
      // the voice and path ids from this one are no longer used.
      mixer = g_Audio->GetMixer();
    } else {
      LogMovie(path, "its sound is not played");
    }
  }
  TWinRect area;
  window->GetRect(&area);
  videoWindow = MakeWindow<CMovieVideoWindow>(window, area, this);
  // Must be set before Run, which refuses to start without it.
  ok = true;
  (void)Run(false);
  return true;
}

// The voice is stopped before its path is released, and both need the mixer pointer, so that is
// cleared afterwards. A second call finds these members empty and does no harm, which lets the
// destructor call it after an explicit one.
void CMoviePlayer::Destroy() {
  StopSound();
  if (havePath && mixer && g_Audio && g_Audio->GetMixer() == mixer) mixer->ReleasePath(pathId);
  havePath = false;
  mixer = nullptr;
  sound.reset();
  if (videoWindow) {
    videoWindow->Invalidate(nullptr, 1);
    delete videoWindow;
    videoWindow = nullptr;
  }
  state = TState::STOPPED;
  ok = false;
  clip.reset();
}

u32 CMoviePlayer::Now() const {
  CDesktop* desktop = videoWindow ? videoWindow->GetDesktop() : nullptr;
  COSApp* app = desktop ? desktop->GetOSApp() : nullptr;
  return app ? app->GetTime() : 0;
}

u32 CMoviePlayer::EndTime() const {
  if (!clip) return 0;
  // When decoding broke off, the movie ends at the time of the next frame it lacks: with 40 frames
  // decoded, at FrameTime(40) instead of the full duration.
  return clipEnded ? clip->FrameTime(clip->GetDecoded()) : clip->GetDuration();
}

u32 CMoviePlayer::GetPosition() const {
  if (state != TState::RUNNING) return basePosition;
  // The unsigned 32-bit difference stays right when the clock wraps: from 0xFFFFFFF0 to 0x10 is
  // 32. The sum is 64 bits wide and capped at the end time.
  const u64 at = static_cast<u64>(basePosition) + (Now() - runStart);
  return static_cast<u32>(std::min<u64>(at, EndTime()));
}

// Continues from basePosition, so it serves for the first start and for resuming. A call while
// running changes nothing, which avoids a second voice and a second timer chain.
bool CMoviePlayer::Run(bool) {
  if (!ok) return false;
  if (state == TState::RUNNING) return true;
  state = TState::RUNNING;
  runStart = Now();
  if (videoWindow) videoWindow->ModifyStyle(WS_VISIBLE, 0, 1);
  StartSound();
  // The new serial makes leftover timers stale; the direct call then shows the frame due now and
  // starts the new chain. The state must already be RUNNING, or OnFrameTimer would return at once.
  ++timerSerial;
  OnFrameTimer(timerSerial);
  return true;
}

bool CMoviePlayer::Pause(bool) {
  if (!ok) return false;
  // Read before the state changes, since GetPosition counts the elapsed time just while running.
  if (state == TState::RUNNING) basePosition = GetPosition();
  state = TState::PAUSED;
  ++timerSerial;
  StopSound();
  return true;
}

// Hides the picture but keeps the position: a later Run goes on from there and does not start
// over.
bool CMoviePlayer::Stop(bool) {
  if (!ok) return false;
  if (videoWindow) videoWindow->ModifyStyle(0, WS_VISIBLE, 1);
  if (state == TState::RUNNING) basePosition = GetPosition();
  state = TState::STOPPED;
  ++timerSerial;
  StopSound();
  return true;
}

bool CMoviePlayer::IsRunning(u32) const { return ok && state == TState::RUNNING; }
bool CMoviePlayer::IsPaused(u32) const { return ok && state == TState::PAUSED; }
bool CMoviePlayer::IsStopped(u32) const { return ok && state == TState::STOPPED; }

bool CMoviePlayer::IsFinished() const {
  if (!ok || !clip) return false;
  // The end is known once the last frame (or the break) has been reached.
  const bool allDecoded = clipEnded || clip->GetDecoded() >= clip->GetFrameCount();
  // GetPosition is capped at EndTime, so this becomes true by equality and does not depend on
  // hitting the exact moment.
  return allDecoded && GetPosition() >= EndTime();
}

void CMoviePlayer::ArmTimer(u32 delay) {
  if (videoWindow) (void)videoWindow->PostMessage(videoWindow, MOVIE_MSG_FRAME, timerSerial, 0, delay);
}

void CMoviePlayer::OnFrameTimer(u32 serial) {
  // A timer armed with serial 3 arrives after Pause has made it 4 and is dropped here.
  if (!ok || !clip || serial != timerSerial || state != TState::RUNNING) return;
  const u32 position = GetPosition();
  // Every frame due is decoded (later ones depend on it); only the last one
  // due is converted and shown.
  bool shown = false;
  // GetDecoded is also the index of the next frame. With frames at 0, 40, 80 and 120, one decoded
  // and position 90, the frames at 40 and 80 are decoded, and just the one at 80 is converted,
  // since 120 is not yet due.
  while (!clipEnded && clip->GetDecoded() < clip->GetFrameCount() &&
         clip->FrameTime(clip->GetDecoded()) <= position) {
    const bool last = clip->GetDecoded() + 1 >= clip->GetFrameCount() ||
                      clip->FrameTime(clip->GetDecoded() + 1) > position;
    if (!clip->DecodeNext(last)) {
      clipEnded = true;
      break;
    }
    shown = shown || last;
  }
  if (shown && videoWindow) {
    const TWinRect picture = videoWindow->GetPictureRect();
    videoWindow->Invalidate(&picture, 1);
  }
  // No timer is armed at the end; the owning window notices it by polling IsFinished.
  if (IsFinished()) return;
  u32 delay = MOVIE_FRAME_REST_MAX;
  if (!clipEnded && clip->GetDecoded() < clip->GetFrameCount()) {
    // The loop left this frame because its time is above position, so the subtraction cannot wrap.
    delay = clip->FrameTime(clip->GetDecoded()) - position;
  } else {
    // Not being finished means position is still below the end time, so this cannot wrap either.
    delay = EndTime() - position;
  }
  // At least 1, so an immediate message does not follow. Each round reads the clock again, so a
  // late timer delays one frame without shifting those after it.
  ArmTimer(std::clamp<u32>(delay, 1, MOVIE_FRAME_REST_MAX));
}

void CMoviePlayer::StartSound() {
  if (!mixer || !sound || !g_Audio || g_Audio->GetMixer() != mixer) return;
  // The path is created once, reused when the movie resumes and released in Destroy. If it cannot
  // be created the movie runs without sound.
  if (!havePath) {
    if (mixer->CreatePath(CAudioMixer::PATH_DRY_STEREO, pathId)) return;
    havePath = true;
  }
  // From where the movie stands: the rest of the sound as a sound of its own.
  const u64 startFrame = static_cast<u64>(basePosition) * mixer->GetRate() / 1000;
  if (startFrame >= sound->GetFrames()) return;
  TMixerSoundPtr from = sound;
  if (startFrame > 0) {
    auto rest = std::make_shared<TMixerSound>();
    rest->samples.assign(sound->samples.begin() + static_cast<std::ptrdiff_t>(startFrame * 2), sound->samples.end());
    from = std::move(rest);
  }
  // On failure the id goes back to 0, which StopSound takes for no voice.
  if (mixer->Play(pathId, std::move(from), 0, 0, false, voiceId)) voiceId = 0;
}

void CMoviePlayer::StopSound() {
  if (voiceId && mixer && g_Audio && g_Audio->GetMixer() == mixer) mixer->Stop(voiceId);
  voiceId = 0;
}

CMovieWindow::CMovieWindow(CWindow* owner, const char* moviePath)
    : CWindow(owner, nullptr, WS_VISIBLE), path(moviePath ? moviePath : "") {
  if (owner) {
    TWinRect whole;
    owner->GetRect(&whole);
    SetRect(whole, 0, 0);
  }
  g_MovieRunning = 1;
}

CMovieWindow::~CMovieWindow() {
  // The player goes first because its video window is a child of this one.
  movie.reset();
  if (desktop) {
    if (desktop->GetFocus() == this) desktop->SetFocus(nullptr);
    if (desktop->GetCapture() == this) desktop->SetCapture(nullptr);
  }
  g_MovieRunning = 0;
}

bool CMovieWindow::OpenMovie() {
  auto player = std::make_unique<CMoviePlayer>();
  if (!player->Open(path.c_str(), this)) return false;
  movie = std::move(player);
  return true;
}

// Input and the poll may each post an end message, so later ones return here. The window itself is
// left for PlayFullScreenMovie to delete.
void CMovieWindow::End() {
  if (ended) return;
  ended = true;
  movie.reset();
  g_MovieRunning = 0;
}

void CMovieWindow::Paint(CDC* dc, const TWinRect& clip) { dc->FillRect(clip, 0); }

i32 CMovieWindow::OnMessage(TMessage* msg) {
  if (!msg) return 0;
  if (msg->id == MOVIE_MSG_END) {
    End();
    return 1;
  }
  if (msg->id != MOVIE_MSG_POLL) return 0;
  // Nothing is posted again once ended, which stops the polling.
  if (ended) return 1;
  (void)PostMessage(this, MOVIE_MSG_POLL, 0, 0, MOVIE_POLL_INTERVAL);
  COSApp* app = desktop ? desktop->GetOSApp() : nullptr;
  if (desktop && app && app->IsActive()) {
    if (desktop->GetFocus() != this) desktop->SetFocus(this);
    if (desktop->GetCapture() != this) desktop->SetCapture(this);
  }
  // A missing movie counts as finished, so the window cannot wait forever for one.
  if (!movie || movie->IsFinished()) (void)PostMessage(this, MOVIE_MSG_END, 0, 0, 0);
  return 1;
}

void CMovieWindow::OnKey(u32 event, std::uintptr_t, std::uintptr_t) {
  if (event == UIM_KEYUP || event == UIM_CHAR) (void)PostMessage(this, MOVIE_MSG_END, 0, 0, 0);
}

void CMovieWindow::OnMouse(u32 event, const TWinPoint*) {
  if (event == UIM_LBUTTONUP) (void)PostMessage(this, MOVIE_MSG_END, 0, 0, 0);
}

// A desktop smaller than the movie screen is used whole with no offset, and the lower bound of 1
// keeps the rectangle from being empty.
TWinRect MovieScreenRect(const TWinRect& desktop) {
  const i32 width = std::clamp<i32>(desktop.Width(), 1, MOVIE_SCREEN_WIDTH);
  const i32 height = std::clamp<i32>(desktop.Height(), 1, MOVIE_SCREEN_HEIGHT);
  const auto left = static_cast<i16>(desktop.left + (desktop.Width() - width) / 2);
  const auto top = static_cast<i16>(desktop.top + (desktop.Height() - height) / 2);
  return TWinRect{left, top, static_cast<i16>(left + width - 1), static_cast<i16>(top + height - 1)};
}

bool PlayFullScreenMovie(const char* path) {
  if (!g_Desktop) return false;
  COSApp* app = g_Desktop->GetOSApp();
  if (app) app->HideCursor();
  TWinRect whole;
  g_Desktop->GetRect(&whole);
  const TWinRect screen = MovieScreenRect(whole);
  std::unique_ptr<CMovieWindow> window(MakeWindow<CMovieWindow>(g_Desktop, path));
  // Replaces the full-desktop size set by the constructor. It has to happen before OpenMovie, as
  // the video window takes its rectangle from this one.
  window->SetRect(screen, 0, 0);
  COSWindow* os = g_Desktop->GetOSWindow();
  if (os) os->SetShownArea(&screen);
  g_Desktop->SetFocus(window.get());
  g_Desktop->Flush();
  // Tells whether the movie started, not whether it ran to its end: a skipped movie counts as
  // played.
  bool played = false;
  if (window->OpenMovie() && window->GetMovie()->IsRunning(0)) {
    played = true;
    (void)window->PostMessage(window.get(), MOVIE_MSG_POLL, 0, 0, MOVIE_POLL_INTERVAL);
    while (g_MovieRunning && app && app->PumpMessages()) TimerSleep(MOVIE_PUMP_REST);
  }
  window.reset();
  // Lifts the limit to the movie's area, and the whole desktop is then repainted because the movie
  // covered part of it.
  if (os) os->SetShownArea(nullptr);
  g_Desktop->Invalidate(nullptr, 1);
  g_Desktop->Flush();
  if (app) app->ShowCursor();
  return played;
}
