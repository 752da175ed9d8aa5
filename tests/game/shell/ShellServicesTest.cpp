#include "game/shell/ShellServices.h"

#include <gtest/gtest.h>

#include "tests/support/FileSystemFixture.h"
#include "zovm/gfx/CDC.h"
#include "zovm/ui/CMessageHeap.h"
#include "tests/support/BuildPaths.h"

namespace {

using ShellServicesTest = CurrentFolderTest;

TEST_F(ShellServicesTest, CursorSetKeepsCursorsWhoseImagesLoad) {
  const std::string cursors = SourceDir() + "/content/packs/data/data/cursors/";
  dir.Write("cursors.xml",
            "<cursors>\n"
            " <cursor name=\"default\" image=\"" + cursors + "default.bmp\" hotx=\"1\" hoty=\"1\" transparent=\"2\"/>\n"
            " <CURSOR NAME=\"wait\" IMAGE=\"" + cursors + "wait.bmp\" hotx=\"99\" hoty=\"-4\"/>\n"
            " <cursor name=\"lost\" image=\"missing.bmp\"/>\n"
            " <cursor image=\"" + cursors + "move.bmp\"/>\n"
            "</cursors>\n");
  CVXCursorSet set;
  ASSERT_EQ(set.Load("cursors.xml"), nullptr);
  EXPECT_EQ(set.GetCount(), 2u);
  CCursor* arrow = set.Find("default");
  ASSERT_NE(arrow, nullptr);
  ASSERT_NE(arrow->image, nullptr);
  EXPECT_EQ(arrow->hotX, 1);
  EXPECT_EQ(arrow->transparent, 2u);
  CCursor* wait = set.Find("wait");
  ASSERT_NE(wait, nullptr);
  EXPECT_EQ(wait->hotX, 31);  // kept on the picture
  EXPECT_EQ(wait->hotY, 0);
  EXPECT_EQ(set.Find("lost"), nullptr);
  EXPECT_FALSE(set.SetCursorByName(nullptr, "lost"));
  EXPECT_TRUE(set.SetCursorByName(nullptr, "default"));

  dir.Write("broken.xml", "<cursors><cursor");
  CVXCursorSet broken;
  EXPECT_NE(broken.Load("broken.xml"), nullptr);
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
