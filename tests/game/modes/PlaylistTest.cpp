/*
 * Drives the music playlist with a fake player in place of the sound system and checks which files
 * it collects, when its thread runs and which track it draws. The fake is registered as
 * g_MusicPlayer for the length of a test and records the paths asked for. Time has two parts that
 * the tests move by hand: the wheel, which wakes the playlist's thread, and gameTime, which the
 * playlist watches. Tracks are written to "music/" before a playlist is made.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "engine/core/ThreadManager.h"
#include "game/modes/MusicPlaylist.h"
#include "tests/game/modes/ScriptedRandom.h"
#include "tests/support/FileSystemFixture.h"
#include "zovm/base/Random.h"

namespace {

// The sound system as the playlist sees it: a switch, whether music plays,
// and the tracks asked for.
class TFakeMusic final : public IVXMusicPlayer {
 public:
  bool MusicEnabled() override { return enabled; }
  bool MusicPlaying() override { return playing; }
  // Records the request but leaves the playing switch alone, so a test decides itself when music
  // counts as playing.
  TErrorId PlayMusic(const char* path) override {
    played.emplace_back(path);
    return nullptr;
  }
  bool enabled = true;
  bool playing = false;
  std::vector<std::string> played;
};

class PlaylistTest : public CurrentFolderTest {
 protected:
  void WriteTracks(const std::vector<std::string>& names) {
    for (const std::string& name : names) dir.Write("music/" + name, "track");
  }
  TFakeMusic music;
  // Declared after music, so the registration ends before the player it points to is destroyed.
  TServiceRegistration<IVXMusicPlayer> registration{g_MusicPlayer, music};
  ThreadManager wheel{1000, 32};
  // The playlist follows this variable itself: tests change it after the playlist is made and
  // expect the new value to count.
  u32 gameTime = 0;
  CLcgRandom random;
};

TEST_F(PlaylistTest, CollectsTheFolderButNamesBeginningWithAnUnderscore) {
  WriteTracks({"a.ogg", "_intro.ogg", "b.ogg", "_b.ogg"});
  dir.Write("music/sub/c.ogg", "in a folder");
  const CVXMusicPlaylist playlist(&wheel, gameTime, random, false);
  // A set, because the order in which a folder lists its files is not fixed.
  const std::set<std::string> tracks(playlist.GetTracks().begin(), playlist.GetTracks().end());
  EXPECT_EQ(tracks, (std::set<std::string>{"music/a.ogg", "music/b.ogg"}));
  EXPECT_EQ(playlist.GetLast(), -1);
}

TEST_F(PlaylistTest, NoFolderNoTracksAndNothingPlays) {
  CVXMusicPlaylist playlist(&wheel, gameTime, random, false);
  playlist.Start();
  EXPECT_TRUE(playlist.GetTracks().empty());
  EXPECT_EQ(playlist.FindThread(MUSIC_THREAD_ID), nullptr);
  // Having no tracks is no error: the call succeeds without asking the player for anything.
  EXPECT_EQ(playlist.PlayRandomTrack(), nullptr);
  EXPECT_TRUE(music.played.empty());
}

// Whether Start runs the thread: music on, tracks, not the editor.
TEST_F(PlaylistTest, StartsOnlyWithMusicTracksAndNoEditor) {
  WriteTracks({"a.ogg"});
  struct TCase {
    bool enabled;
    bool editor;
    bool runs;
  };
  for (const TCase& c : {TCase{true, false, true}, TCase{false, false, false}, TCase{true, true, false}}) {
    music.enabled = c.enabled;
    CVXMusicPlaylist playlist(&wheel, gameTime, random, c.editor);
    playlist.Start();
    EXPECT_EQ(playlist.FindThread(MUSIC_THREAD_ID) != nullptr, c.runs) << c.enabled << c.editor;
  }
  // The playlist's end took its thread off the wheel.
  EXPECT_FALSE(wheel.AdvanceTo(10000));
}

// The wheel counts milliseconds: nothing before the game time passes 100,
// a track when nothing plays, a look every 2000 ms.
TEST_F(PlaylistTest, PlaysWhenNothingPlaysAfterTheGameTimeAndLooksEveryTwoSeconds) {
  WriteTracks({"only.ogg"});
  CVXMusicPlaylist playlist(&wheel, gameTime, random, false);
  playlist.Start();
  // The first look, at wheel time 0, finds the game time at the limit and not past it, so it plays
  // nothing and the next look is due at 2000.
  gameTime = MUSIC_START_GAME_TIME;
  wheel.AdvanceTo(0);
  EXPECT_TRUE(music.played.empty()) << "the game time must pass 100";
  gameTime = MUSIC_START_GAME_TIME + 1;
  wheel.AdvanceTo(MUSIC_CHECK_INTERVAL - 1);
  EXPECT_TRUE(music.played.empty()) << "the next look is 2000 ms after the first";
  wheel.AdvanceTo(MUSIC_CHECK_INTERVAL);
  EXPECT_EQ(music.played, std::vector<std::string>{"music/only.ogg"});
  music.playing = true;
  wheel.AdvanceTo(2 * MUSIC_CHECK_INTERVAL);
  EXPECT_EQ(music.played.size(), 1u) << "music still plays";
  music.playing = false;
  wheel.AdvanceTo(3 * MUSIC_CHECK_INTERVAL);
  // With a single track the rule against repeats cannot hold; the same track is played again.
  EXPECT_EQ(music.played.size(), 2u);
  ASSERT_NE(playlist.FindThread(MUSIC_THREAD_ID), nullptr);
  EXPECT_EQ(playlist.FindThread(MUSIC_THREAD_ID)->time, 4 * MUSIC_CHECK_INTERVAL);
}

// The draw is repeated while it gives the track played last.
TEST_F(PlaylistTest, NeverTheSameTrackTwiceInARow) {
  WriteTracks({"a.ogg", "b.ogg", "c.ogg"});
  // The first play takes 1. The second draws 1 and 1, both the last track, then 2. The third
  // rejects 2 and takes 0. That is 1 + 3 + 2 = 6 draws.
  TScriptedRandom scripted({1, 1, 1, 2, 2, 0});
  CVXMusicPlaylist playlist(&wheel, gameTime, scripted, false);
  const std::vector<std::string>& tracks = playlist.GetTracks();
  for (int i = 0; i < 3; ++i) ASSERT_EQ(playlist.PlayRandomTrack(), nullptr);
  EXPECT_EQ(music.played, (std::vector<std::string>{tracks[1], tracks[2], tracks[0]}));
  EXPECT_EQ(scripted.draws, 6);
  EXPECT_EQ(playlist.GetLast(), 0);

  // Many draws of a real generator over two tracks alternate.
  music.played.clear();
  CVXMusicPlaylist two(&wheel, gameTime, random, false);
  random.Seed(7);
  for (int i = 0; i < 50; ++i) ASSERT_EQ(two.PlayRandomTrack(), nullptr);
  for (std::size_t i = 1; i < music.played.size(); ++i) EXPECT_NE(music.played[i], music.played[i - 1]) << i;
}

TEST_F(PlaylistTest, WithoutASoundSystemAPlayFails) {
  WriteTracks({"a.ogg"});
  IVXMusicPlayer none;
  // Takes the place of the fixture's player until the end of this test; the plain base class
  // stands for a missing sound system.
  const TServiceRegistration<IVXMusicPlayer> quiet(g_MusicPlayer, none);
  CVXMusicPlaylist playlist(&wheel, gameTime, random, false);
  playlist.Start();
  EXPECT_EQ(playlist.FindThread(MUSIC_THREAD_ID), nullptr) << "no sound system, no music";
  // The player's error comes back through PlayRandomTrack to its caller.
  EXPECT_EQ(playlist.PlayRandomTrack(), ERR_WHATAMESS);
}

}  // namespace
