#include "game/shell/ShellServices.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/game/shell/DebugCapture.h"

#include "tests/support/FileSystemFixture.h"
#include "zovm/gfx/CDC.h"
#include "zovm/ui/CMessageHeap.h"
#include "tests/support/BuildPaths.h"

namespace {

using ShellServicesTest = CurrentFolderTest;

// Without an audio device the manager runs silent, as after a failed start:
// SDL's dummy driver, which plays nothing, and a driver that does not start.
// The log says so once; clicks answer nothing.
TEST_F(ShellServicesTest, WithoutAnAudioDeviceTheSoundManagerRunsSilent) {
  const char* before = std::getenv("SDL_AUDIODRIVER");
  const std::string kept = before ? before : "";
  dir.Write("Config.ini", "[SoundChannels]\nUI=4\n");
  const struct {
    const char* driver;
    const char* reason;
  } cases[] = {{"dummy", "SDL's dummy audio driver"}, {"no-such-driver", "DSERR_NODRIVER"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.driver);
    setenv("SDL_AUDIODRIVER", c.driver, 1);
    DebugCapture log;
    CVXSoundManager sound;
    EXPECT_FALSE(sound.IsSoundOn());
    EXPECT_EQ(sound.GetMixer(), nullptr);
    g_SoundManager = &sound;
    TMessage click;
    click.id = UI_BUTTON_COMMAND;
    EXPECT_EQ(UIClickSoundFilter(&click, nullptr), 1);
    EXPECT_EQ(UIClickSoundFilter(&click, nullptr), 1);
    g_SoundManager = nullptr;
    EXPECT_EQ(sound.CountPlaying(SOUND_KIND_UI), 0u);
    const std::string line = std::string("Sound: no audio device (") + c.reason + "); the program runs silent";
    const size_t at = log.text.find(line);
    EXPECT_NE(at, std::string::npos) << log.text;
    EXPECT_EQ(log.text.find("Sound: no audio device", at + 1), std::string::npos) << log.text;
  }
  if (before) {
    setenv("SDL_AUDIODRIVER", kept.c_str(), 1);
  } else {
    unsetenv("SDL_AUDIODRIVER");
  }
}

// The click filter, and the options' switches and volumes on the manager.
TEST_F(ShellServicesTest, ClickFilterAndOptions) {
  dir.Write("Config.ini", "[SoundChannels]\nUI=1\n");
  CVXSoundManager sound(TAudioDrive::NULL_DEVICE);
  ASSERT_TRUE(sound.musicEnabled);
  g_SoundManager = &sound;
  TMessage click;
  click.id = UI_BUTTON_COMMAND;
  TMessage other;
  other.id = UI_BUTTON_COMMAND + 1;
  // No "Sounds/UI/click.wav" here: the click is tried and not heard.
  EXPECT_EQ(UIClickSoundFilter(&click, nullptr), 1);
  EXPECT_EQ(UIClickSoundFilter(&other, nullptr), 1);
  g_SoundManager = nullptr;

  // The options' switches and volumes reach the manager by kind.
  dir.Write("settings.ini", "[Options]\nResolution=-1\nMusic=0\nSoundVolume=40\nSpeechVolume=60\n");
  TVXOptions options;
  ReadOptionsIni(options);
  ApplySoundOptions(options, &sound);
  EXPECT_FALSE(sound.musicEnabled);
  EXPECT_EQ(sound.GetCategoryVolume(SOUND_KIND_UI), 40);
  EXPECT_EQ(sound.GetCategoryVolume(SOUND_KIND_AMBIENT2), 40);
  EXPECT_EQ(sound.GetCategoryVolume(3), 60) << "unit orders speak at the speech volume";
}

}  // namespace
