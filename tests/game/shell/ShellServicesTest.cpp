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
// The log says so once; requests are still counted and answer 0.
TEST_F(ShellServicesTest, WithoutAnAudioDeviceTheSoundManagerRunsSilent) {
  const char* before = std::getenv("SDL_AUDIODRIVER");
  const std::string kept = before ? before : "";
  const struct {
    const char* driver;
    const char* reason;
  } cases[] = {{"dummy", "SDL's dummy audio driver"}, {"no-such-driver", "DSERR_NODRIVER"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.driver);
    setenv("SDL_AUDIODRIVER", c.driver, 1);
    DebugCapture log;
    CVXSoundManager sound;
    EXPECT_FALSE(sound.StartAudio());
    EXPECT_EQ(sound.GetAudio(), nullptr);
    g_SoundManager = &sound;
    TMessage click;
    click.id = UI_BUTTON_COMMAND;
    EXPECT_EQ(UIClickSoundFilter(&click, nullptr), 1);
    EXPECT_EQ(UIClickSoundFilter(&click, nullptr), 1);
    g_SoundManager = nullptr;
    EXPECT_EQ(sound.GetRequestCount(), 2u);
    EXPECT_EQ(sound.CountPlaying(CShellAudio::UI_KIND), 0u);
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

// With a device, a UI sound that does not load is logged and answered with
// the device's word; sounds of other kinds are only counted.
TEST_F(ShellServicesTest, TheStandInPlaysOnlyUiSoundsAndReportsOnesThatDoNotLoad) {
  CVXSoundManager sound;
  ASSERT_TRUE(sound.StartAudio(TAudioDrive::NULL_DEVICE));
  dir.Write("broken.wav", "RIFF");
  DebugCapture log;
  EXPECT_NE(sound.PlaySoundFile("broken.wav", 300, CShellAudio::UI_KIND, -1, -1, 0, 100), nullptr);
  EXPECT_NE(log.text.find("Error creating sound: broken.wav"), std::string::npos) << log.text;
  EXPECT_EQ(sound.PlaySoundFile("broken.wav", 300, 1, -1, -1, 0, 100), nullptr);
  EXPECT_EQ(sound.GetRequestCount(), 2u);
  EXPECT_EQ(sound.CountPlaying(CShellAudio::UI_KIND), 0u);
}

TEST_F(ShellServicesTest, ClickFilterAndOptions) {
  CVXSoundManager sound;
  g_SoundManager = &sound;
  TMessage click;
  click.id = UI_BUTTON_COMMAND;
  TMessage other;
  other.id = UI_BUTTON_COMMAND + 1;
  EXPECT_EQ(UIClickSoundFilter(&click, nullptr), 1);
  EXPECT_EQ(UIClickSoundFilter(&other, nullptr), 1);
  g_SoundManager = nullptr;
  EXPECT_EQ(sound.GetRequestCount(), 1u);
  EXPECT_EQ(sound.GetLastPath(), "Sounds/UI/click.wav");

  dir.Write("settings.ini", "[Options]\nScreenWidth=800\nScreenHeight=600\nMusicVolume=0\n");
  TVXOptions options;
  ReadOptions("settings.ini", options);
  EXPECT_EQ(options.screenWidth, 800);
  EXPECT_EQ(options.screenHeight, 600);
  ApplyOptions(options, &sound);
  EXPECT_FALSE(sound.musicEnabled);
  dir.Write("bad.ini", "[Options]\nScreenWidth=wide\nScreenHeight=70000\n");
  TVXOptions bad;
  ReadOptions("bad.ini", bad);
  EXPECT_EQ(bad.screenWidth, -1);
  EXPECT_EQ(bad.screenHeight, -1);
}

}  // namespace
