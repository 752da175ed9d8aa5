#pragma once

#include <string>
#include <vector>

#include "engine/core/ThreadManager.h"
#include "zovm/base/SeamServices.h"

class CRandom;

// The music of the sound system, as the playlist needs it. The sound system
// registers its answers; without it there is no music: nothing is enabled,
// nothing plays and a track cannot be played.
class IVXMusicPlayer {
 public:
  virtual ~IVXMusicPlayer() = default;
  // Whether the player wants music at all.
  virtual bool MusicEnabled() { return false; }
  // Whether a sound of the music category is playing.
  virtual bool MusicPlaying() { return false; }
  // Plays a track as music (priority 500, category 1, no map position, full
  // volume); the sound system's error, WHATAMESS without one.
  [[nodiscard]] virtual TErrorId PlayMusic(const char* path);
};
extern TService<IVXMusicPlayer> g_MusicPlayer;

// The folder the tracks come from.
inline constexpr char MUSIC_FOLDER[] = "music/";
// The playlist's one thread.
inline constexpr u32 MUSIC_THREAD_ID = 60;
// How often the playlist looks whether music plays (ms of the real-time wheel).
inline constexpr u32 MUSIC_CHECK_INTERVAL = 2000;
// Music starts only once the game time has passed this.
inline constexpr u32 MUSIC_START_GAME_TIME = 100;

// The in-game music: plays a random track of "music/" whenever no music is
// playing. Lives on the game's real-time wheel (not saved, no handle) from
// the world's creation to its teardown. Main thread only.
class CVXMusicPlaylist : public CVXThreadable {
  ZV_CLASS(CVXMusicPlaylist, CVXThreadable)

 public:
  // Collects "music/" + name of every file of the mounted "music/" folder
  // whose name does not begin with "_", in listing order. gameTime is the
  // running game's clock and random its unsynchronised generator; both must
  // outlive the playlist. editor: the program runs as the editor (no music).
  CVXMusicPlaylist(ThreadManager* realTimeWheel, const u32& gameTime, CRandom& random, bool editor);
  // Stops the thread when Start could have started it.
  ~CVXMusicPlaylist() override;

  u32 GetThreadCount() override { return 1; }
  void OnThread(TVXThread& thread) override;

  // Sets up the thread table; with music enabled, tracks and no editor, the
  // thread runs at once.
  virtual void Start();
  // With no music playing and the game time past 100, a random track; then
  // again after 2000 ms.
  virtual void OnMusicTimer();
  // A random track, never the last one while there are two or more; its
  // error (none without tracks).
  TErrorId PlayRandomTrack();

  const std::vector<std::string>& GetTracks() const { return tracks; }
  i32 GetLast() const { return last; }

 private:
  bool Runs() const;

  std::vector<std::string> tracks;
  i32 last = -1;
  const u32& gameTime;
  CRandom& random;
  bool editor = false;
};
