#include "game/shell/ShellServices.h"

#include <gtest/gtest.h>

#include "tests/support/FileSystemFixture.h"
#include "zovm/gfx/CDC.h"
#include "zovm/ui/CMessageHeap.h"
#include "tests/support/BuildPaths.h"

namespace {

using ShellServicesTest = CurrentFolderTest;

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
