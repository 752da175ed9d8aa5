#pragma once

#include <memory>
#include <string>

#include "zovm/audio/AudioMixer.h"
#include "zovm/movie/CTheoraClip.h"
#include "zovm/ui/CWindow.h"

class CMoviePlayer;

// The video window's own frame timer: param1 the player's timer serial.
inline constexpr u32 MOVIE_MSG_FRAME = 0x8040003;
// The longest rest between two frame timers (ms).
inline constexpr u32 MOVIE_FRAME_REST_MAX = 100;

// The window a movie plays in: a child over the whole area of the window
// the player was opened on. It paints the current frame letterboxed
// (FitMovie), black around it, and lets the mouse through to its parent.
class CMovieVideoWindow : public CWindow {
 public:
  CMovieVideoWindow(CWindow* owner, const TWinRect& area, CMoviePlayer* moviePlayer);

  void Paint(CDC* dc, const TWinRect& clip) override;
  i32 OnMessage(TMessage* msg) override;
  i32 HitTest(TWinPoint) override { return 0; }
  // The picture's rectangle in desktop coordinates.
  TWinRect GetPictureRect() const;

 private:
  CMoviePlayer* player;
};

// Plays an Ogg Theora clip (CTheoraClip) in a window: frames on their due
// times by the application clock, the clip's sound through the audio
// device's mixer (g_Audio) when there is one. A player that failed to open
// is not ok and is only deleted.
class CMoviePlayer {
 public:
  CMoviePlayer() = default;
  virtual ~CMoviePlayer();
  CMoviePlayer(const CMoviePlayer&) = delete;
  CMoviePlayer& operator=(const CMoviePlayer&) = delete;

  // Opens the file (through the file API) over the whole area of window and
  // runs it. False (logged) when the file is not a clip this player reads,
  // or without a window.
  [[nodiscard]] bool Open(const char* path, CWindow* window);

  // Stops, deletes the video window and releases the sound.
  virtual void Destroy();
  // The answers are immediate: nothing here waits for another thread, so
  // `wait` changes nothing. False when the player is not ok.
  virtual bool Run(bool wait);
  virtual bool Pause(bool wait);
  // Hides the video window and stops where the movie stands.
  virtual bool Stop(bool wait);
  virtual bool IsRunning(u32 timeout) const;
  virtual bool IsPaused(u32 timeout) const;
  virtual bool IsStopped(u32 timeout) const;
  // The position has reached the end of the clip (or the frame where a
  // damaged clip broke off).
  virtual bool IsFinished() const;

  bool IsOk() const { return ok; }
  // Milliseconds played.
  u32 GetPosition() const;
  const CTheoraClip* GetClip() const { return clip.get(); }
  CMovieVideoWindow* GetVideoWindow() const { return videoWindow; }
  // The voice of the clip's sound while it plays, else 0.
  u32 GetSoundVoice() const { return voiceId; }

  // From the video window's timer: decodes the frames due, repaints and
  // sets the next timer. Timers of an older serial are ignored.
  void OnFrameTimer(u32 serial);

 private:
  enum class TState : u8 { STOPPED, PAUSED, RUNNING };

  u32 Now() const;
  u32 EndTime() const;
  void ArmTimer(u32 delay);
  void StartSound();
  void StopSound();

  std::unique_ptr<CTheoraClip> clip;
  CMovieVideoWindow* videoWindow = nullptr;  // a child of the window opened on
  TState state = TState::STOPPED;
  u32 basePosition = 0;  // ms played before the current run
  u32 runStart = 0;      // application time the current run began
  u32 timerSerial = 0;
  bool clipEnded = false;
  bool ok = false;
  // The clip's sound at the mixer's rate, its path and the playing voice.
  CAudioMixer* mixer = nullptr;
  TMixerSoundPtr sound;
  u32 pathId = 0;
  bool havePath = false;
  u32 voiceId = 0;
};

// The full-screen window of a movie played on its own (PlayFullScreenMovie):
// over the whole desktop, it takes the focus and the mouse on each poll and
// ends when the movie has finished, at a left button release, or at any key
// release or typed character. Ending clears g_MovieRunning and releases the
// player; the maker deletes the window.
class CMovieWindow : public CWindow {
 public:
  CMovieWindow(CWindow* owner, const char* moviePath);
  ~CMovieWindow() override;

  // Opens the movie over the window's area; false when it cannot play.
  bool OpenMovie();
  i32 OnMessage(TMessage* msg) override;
  void OnKey(u32 event, std::uintptr_t key, std::uintptr_t code) override;
  void OnMouse(u32 event, const TWinPoint* point) override;
  void Paint(CDC* dc, const TWinRect& clip) override;

  CMoviePlayer* GetMovie() const { return movie.get(); }
  bool IsEnded() const { return ended; }

 private:
  void End();

  std::string path;
  std::unique_ptr<CMoviePlayer> movie;
  bool ended = false;
};

// 1 while a movie window plays.
extern u32 g_MovieRunning;

// The logical screen a movie plays on: the desktop's middle of this size,
// scaled by the OS window into the whole window.
inline constexpr i16 MOVIE_SCREEN_WIDTH = 640;
inline constexpr i16 MOVIE_SCREEN_HEIGHT = 480;
// The desktop's middle MOVIE_SCREEN_WIDTH x MOVIE_SCREEN_HEIGHT (all of a
// smaller desktop).
TWinRect MovieScreenRect(const TWinRect& desktop);

// Plays the movie on the logical movie screen in the middle of the desktop
// (g_Desktop), which alone fills the window meanwhile, until it ends or the
// player skips it, pumping the application's messages meanwhile, with the
// cursor hidden; then the window shows the whole desktop again. False at
// once when the movie cannot be played (or without a desktop).
bool PlayFullScreenMovie(const char* path);
