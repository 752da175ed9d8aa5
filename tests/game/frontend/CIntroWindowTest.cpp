#include "game/frontend/CIntroWindow.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/FileSystemFixture.h"
#include "tests/zovm/ui/HeadlessOS.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/ui/VirtualKeys.h"

namespace {

TEST(IntroEntry, ParsesImagesAndMoviesAndSkipsTheRest) {
  struct Case {
    const char* value;
    TIntroEntry::TKind kind;
    u32 milliseconds;
    const char* file;
  };
  const Case cases[] = {
      {"image,3,logo.bmp", TIntroEntry::IMAGE, 3000, "logo.bmp"},
      {"IMAGE,click,a/b.bmp", TIntroEntry::IMAGE, 0, "a/b.bmp"},
      {"Image,Click,x.bmp", TIntroEntry::IMAGE, 0, "x.bmp"},
      {"image,99999999,x.bmp", TIntroEntry::IMAGE, 86400000, "x.bmp"},
      {"movie,intro.avi", TIntroEntry::MOVIE, 0, "intro.avi"},
      {"image,logo.bmp", TIntroEntry::NONE, 0, ""},  // no second comma
      {"sound,a.wav", TIntroEntry::NONE, 0, ""},
      {"image", TIntroEntry::NONE, 0, ""},
      {"", TIntroEntry::NONE, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    const TIntroEntry entry = ParseIntroEntry(c.value);
    EXPECT_EQ(entry.kind, c.kind);
    EXPECT_EQ(entry.milliseconds, c.milliseconds);
    EXPECT_EQ(entry.file, c.file);
  }
  EXPECT_EQ(ParseIntroEntry(nullptr).kind, TIntroEntry::NONE);
}

class IntroWindowTest : public CurrentFolderTest {
 protected:
  void SetUp() override {
    CurrentFolderTest::SetUp();
    MakeImage("intro/a.bmp", 40, 30);
    MakeImage("intro/c.bmp", 20, 10);
  }
  void MakeImage(const char* path, i16 width, i16 height) {
    CBitmap bitmap;
    ASSERT_EQ(bitmap.Create(width, height, PIXEL_555, nullptr, ROW_TOP_DOWN, 0), nullptr);
    dir.Write(path, "");
    ASSERT_EQ(SaveBmp(path, &bitmap), nullptr);
  }
  // Delivers the messages due now.
  void Run(u32 ms = 0) {
    desk.clock.Advance(ms);
    desk.heap.DispatchDue(desk.clock.Ticks(), 100);
  }
  std::unique_ptr<CIntroWindow> Open(const char* section) {
    return std::unique_ptr<CIntroWindow>(MakeWindow<CIntroWindow>(desk.desktop, "splash.ini", section));
  }

  THeadlessDesktop desk{640, 480};
};

TEST_F(IntroWindowTest, ShowsThePresentEntriesInOrderCentred) {
  dir.Write("splash.ini",
            "[start]\nfirst=2\nlast=5\nbasepath=intro/\n2=image,click,a.bmp\n4=image,1,c.bmp\n"
            "5=movie,intro.avi\n0=image,1,a.bmp\n");
  auto window = Open("start");
  EXPECT_EQ(g_IntroWindow, window.get());
  EXPECT_EQ(g_IntroRunning, 1u);
  ASSERT_EQ(window->GetCurrent(), 2);
  ASSERT_NE(window->GetImage(), nullptr);
  TWinRect r;
  window->GetRect(&r);
  EXPECT_EQ(r, (TWinRect{300, 225, 339, 254}));  // 40 x 30 in 640 x 480
  // "click" waits: time alone changes nothing.
  Run(10000);
  EXPECT_EQ(window->GetCurrent(), 2);
  window->OnMouse(UIM_LBUTTONUP, nullptr);
  Run();
  // 3 is missing: on to 4, which goes by itself after a second; the movie
  // file is missing and the list ends.
  EXPECT_EQ(window->GetCurrent(), 4);
  Run(999);
  EXPECT_EQ(window->GetCurrent(), 4);
  EXPECT_EQ(g_IntroRunning, 1u);
  Run(1);
  EXPECT_TRUE(window->IsFinished());
  EXPECT_EQ(g_IntroRunning, 0u);
  window.reset();
  EXPECT_EQ(g_IntroWindow, nullptr);
}

TEST_F(IntroWindowTest, KeysSkipAndEscapeEndsAndLateTimersAreIgnored) {
  dir.Write("splash.ini", "[s]\nlast=2\nbasepath=intro/\n0=image,3,a.bmp\n1=image,3,c.bmp\n2=image,3,a.bmp\n");
  auto window = Open("s");
  ASSERT_EQ(window->GetCurrent(), 0);
  // Space goes on at once; the 3-second timer of entry 0 comes late and is
  // ignored (entry 1 still has its own second left).
  window->OnKey(UIM_CHAR, 0, VKEY_SPACE);
  Run();
  EXPECT_EQ(window->GetCurrent(), 1);
  Run(2000);
  EXPECT_EQ(window->GetCurrent(), 1);
  // Only the release of Escape counts, and it ends the whole sequence.
  window->OnKey(UIM_KEYDOWN, VKEY_ESCAPE, 0);
  Run();
  EXPECT_EQ(window->GetCurrent(), 1);
  window->OnKey(UIM_KEYUP, VKEY_ESCAPE, 0);
  Run();
  EXPECT_TRUE(window->IsFinished());
  EXPECT_EQ(window->GetCurrent(), 1);
}

TEST_F(IntroWindowTest, TheWidestRangeVisitsOnlyThePlainDecimalKeys) {
  // Only "5" and "2147483647" name entries; "007" and "+6" are not how an
  // index is written. The walk must neither wrap nor visit every number.
  dir.Write("splash.ini",
            "[s]\nfirst=-2147483648\nlast=2147483647\nbasepath=intro/\n007=image,click,a.bmp\n+6=image,click,a.bmp\n"
            "2147483647=image,click,c.bmp\n5=image,click,a.bmp\n");
  auto window = Open("s");
  EXPECT_EQ(window->GetCurrent(), 5);
  window->OnKey(UIM_CHAR, 0, VKEY_SPACE);
  Run();
  EXPECT_EQ(window->GetCurrent(), 2147483647);
  window->OnKey(UIM_CHAR, 0, VKEY_SPACE);
  Run();
  EXPECT_TRUE(window->IsFinished());
}

TEST_F(IntroWindowTest, MissingFileSectionOrImagesEndAtOnce) {
  dir.Write("splash.ini", "[nolast]\n0=image,1,intro/a.bmp\n[broken]\nlast=1\n0=image,1,none.bmp\n1=text,x\n");
  for (const char* section : {"nolast", "broken", "absent"}) {
    SCOPED_TRACE(section);
    auto window = Open(section);
    EXPECT_EQ(window->GetImage(), nullptr);
    Run();
    EXPECT_TRUE(window->IsFinished());
    EXPECT_EQ(g_IntroRunning, 0u);
  }
  std::unique_ptr<CIntroWindow> none(MakeWindow<CIntroWindow>(desk.desktop, "missing.ini", "start"));
  Run();
  EXPECT_TRUE(none->IsFinished());
}

}  // namespace
