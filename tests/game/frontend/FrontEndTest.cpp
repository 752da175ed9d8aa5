/*
 * Checks which tune KeepMenuMusic leaves on the music channel. Each case builds a fresh sound
 * manager and game shell, installs both as the program's globals, may start a file beforehand,
 * then makes the call and compares the path the channel holds.
 */
#include "game/frontend/FrontEnd.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "game/sound/CVXSoundManager.h"
#include "game/sound/SoundKinds.h"
#include "tests/game/frontend/FrontEndTestSupport.h"

namespace {

// The menu music starts only while no music plays: other kinds playing do
// not count, and a tune already playing is left alone.
TEST_F(FrontEndTest, MenuMusicStartsOnlyWhileNoMusicPlays) {
  // The dummy driver needs no sound device; the final 0 keeps a driver already set in the
  // environment.
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  namespace fs = std::filesystem;
  fs::copy_file(FixtureDir() + "/sound/tune.ogg", fs::path(dir.Path()) / "menu.ogg");
  fs::copy_file(FixtureDir() + "/sound/tune.ogg", fs::path(dir.Path()) / "other.ogg");
  fs::copy_file(FixtureDir() + "/sound/pcm16_mono_22050.wav", fs::path(dir.Path()) / "click.wav");
  dir.Write("Config.ini", "[SoundChannels]\nMusic=1\nUI=1\n");
  struct Case {
    const char* name;
    const char* before;  // a file already playing, or null
    i32 kind;
    const char* key;  // the "PregameUIMusic" value, or null
    const char* wantMusic;
  };
  const Case cases[] = {
      {"silence", nullptr, SOUND_KIND_MUSIC, "menu.ogg", "menu.ogg"},
      {"a click is no music", "click.wav", SOUND_KIND_UI, "menu.ogg", "menu.ogg"},
      {"music plays on", "other.ogg", SOUND_KIND_MUSIC, "menu.ogg", "other.ogg"},
      {"no key, no music", nullptr, SOUND_KIND_MUSIC, nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CVXSoundManager sound(TAudioDrive::STEPPED, "Config.ini", "entities");
    ASSERT_TRUE(sound.IsSoundOn());
    // Declared after the manager, so the global pointer is restored before the manager is
    // destroyed.
    CSoundManagerScope soundScope(&sound);
    CTestGameShell shell;
    // Without the key the constants stay empty, and KeepMenuMusic has no tune to start.
    if (c.key) {
      ASSERT_EQ(shell.constants.SetString("GamePlay", "PregameUIMusic", c.key), nullptr);
    }
    const TServiceRegistration<IVXGameShell> shellRegistration(g_GameShell, shell);
    if (c.before) {
      ASSERT_EQ(sound.PlaySoundFile(c.before, 500, c.kind, -1, -1, 0, 100), nullptr);
    }
    KeepMenuMusic();
    const i32 music = sound.FindLastChannelIndex(SOUND_KIND_MUSIC);
    ASSERT_GE(music, 0);
    const CAudioChannel* channel = sound.GetChannel(static_cast<u32>(music));
    // An idle channel has no current sound and reads as an empty path, which the case without a
    // key expects.
    const std::string playing = channel && channel->GetCurrent() ? channel->GetCurrent()->GetPath() : "";
    EXPECT_EQ(playing, c.wantMusic);
  }
}

}  // namespace
