/*
 * Encodes short one-colour clips in memory, writes them to the test's folder and plays them in
 * intro and full-screen movie windows on a headless 1024 x 768 desktop. The tests move the
 * desktop's clock by hand and then dispatch the messages due, so the expected positions and frame
 * counts follow from the clip lengths. A window is opened from a small script or a clip name, time
 * is stepped on, and the player, the screen surface or the mixer is examined. The last test checks
 * the rectangle arithmetic alone, without a window.
 */
#include "game/frontend/CMoviePlayer.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/frontend/CIntroWindow.h"
#include "tests/support/FileSystemFixture.h"
#include "tests/zovm/ui/HeadlessOS.h"
#include "tools/zmovie/TheoraEncode.h"
#include "zovm/audio/CAudio.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/ui/CWin32Window.h"
#include "zovm/ui/VirtualKeys.h"

namespace {

// A clip of `count` frames of one colour at 10 frames a second (100 ms
// each), with a second of stereo sound when asked.
std::string MakeClip(u32 width, u32 height, u32 count, std::array<u8, 3> colour, bool withSound) {
  TMovieFrames frames;
  frames.width = width;
  frames.height = height;
  for (u32 f = 0; f < count; ++f) {
    // The cast comes first so that the product is formed in std::size_t, not in 32 bits: 320 x 240
    // x 3 makes 230400 bytes a frame.
    std::vector<u8> rgb(static_cast<std::size_t>(width) * height * 3);
    for (std::size_t i = 0; i < rgb.size(); i += 3) std::copy(colour.begin(), colour.end(), rgb.begin() + i);
    frames.rgb.push_back(std::move(rgb));
  }
  TMovieEncodeParams params;
  params.framesPerSecond = 10;
  params.quality = 63;
  // One second at 22050 frames of two samples, as long as ten frames of picture. It is declared
  // outside the if because params holds a bare pointer into it, which has to stay valid until the
  // encoder has run.
  std::vector<i16> pcm(22050 * 2, 1000);
  if (withSound) {
    params.samples = pcm.data();
    params.sampleFrames = 22050;
    params.channels = 2;
    params.rate = 22050;
  }
  std::vector<u8> out;
  // EXPECT, since ASSERT returns without a value and does not compile in a function that returns a
  // string.
  EXPECT_EQ(TheoraEncodeClip(frames, params, out), nullptr);
  return std::string(out.begin(), out.end());
}

// The desktop is a member, so it outlives the windows, which are locals of the test bodies.
class MovieTest : public CurrentFolderTest {
 protected:
  void SetUp() override {
    CurrentFolderTest::SetUp();
    // Ten frames of 100 ms last 1000 ms; the five frames of the next clip last 500 ms.
    dir.Write("m43.ogv", MakeClip(320, 240, 10, {255, 0, 0}, false));
    dir.Write("m169.ogv", MakeClip(384, 216, 5, {0, 0, 255}, false));
    dir.Write("broken.ogv", "OggS but nothing after it");
    CBitmap bitmap;
    ASSERT_EQ(bitmap.Create(40, 30, PIXEL_555, nullptr, ROW_TOP_DOWN, 0), nullptr);
    ASSERT_EQ(SaveBmp("a.bmp", &bitmap), nullptr);
  }
  // Delivers the messages due after ms more.
  void Run(u32 ms = 0) {
    desk.clock.Advance(ms);
    desk.heap.DispatchDue(desk.clock.Ticks(), 100);
  }
  // Steps the clock 10 ms at a time, delivering what comes due.
  void Play(u32 ms) {
    // Steps instead of one jump let a message that posts its successor run again along the way. A
    // time that is no multiple of 10 is rounded up: Play(25) advances 30 ms.
    for (u32 t = 0; t < ms; t += 10) Run(10);
  }
  // The tests look at the effect right after this call, without a Run, so they rely on Send having
  // handled the message when it returns.
  void Notice(u32 id) {
    TMessage msg;
    msg.receiverKind = RECEIVER_UNSET;
    msg.id = id;
    (void)desk.heap.Send(&msg);
  }
  // Each call rewrites the same splash.ini, and the script's section has to be [s] to match the
  // name passed here. The caller owns the window.
  std::unique_ptr<CIntroWindow> Open(const char* text) {
    dir.Write("splash.ini", text);
    return std::unique_ptr<CIntroWindow>(MakeWindow<CIntroWindow>(desk.desktop, "splash.ini", "s"));
  }

  THeadlessDesktop desk{1024, 768};
};

TEST_F(MovieTest, ClipsAreLetterboxedOverTheWholeDesktop) {
  struct Case {
    const char* file;
    TWinRect picture;
  };
  // Corners are inclusive. At full width the 16:9 clip is 1024 x 216 / 384 = 576 rows high, which
  // leaves (768 - 576) / 2 = 96 above it, so it covers rows 96 to 671.
  const Case cases[] = {
      {"m43.ogv", {0, 0, 1023, 767}},    // 4:3 fills 1024 x 768
      {"m169.ogv", {0, 96, 1023, 671}},  // 16:9 across, centred down
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    auto window = Open((std::string("[s]\nlast=0\n0=movie,") + c.file + "\n").c_str());
    CMoviePlayer* movie = window->GetMovie();
    ASSERT_NE(movie, nullptr);
    EXPECT_TRUE(movie->IsRunning(0));
    TWinRect r;
    window->GetRect(&r);
    EXPECT_EQ(r, (TWinRect{0, 0, 1023, 767}));
    EXPECT_TRUE(window->HasStyle(WS_NOPAINT));
    EXPECT_EQ(movie->GetVideoWindow()->GetPictureRect(), c.picture);
  }
}

TEST_F(MovieTest, AMoviePlaysToItsEndAndOnlyEscapeCutsItShort) {
  auto window = Open("[s]\nlast=2\n0=movie,m43.ogv\n1=movie,broken.ogv\n2=image,click,a.bmp\n");
  ASSERT_NE(window->GetMovie(), nullptr);
  // A click, Enter or Space while it plays changes nothing.
  window->OnMouse(UIM_LBUTTONUP, nullptr);
  window->OnKey(UIM_KEYUP, VKEY_RETURN, 0);
  Play(500);
  EXPECT_EQ(window->GetCurrent(), 0);
  EXPECT_EQ(window->GetMovie()->GetClip()->GetDecoded(), 6u);  // frames 0 to 5 are due by 500 ms
  // The picture reaches the screen in the clip's colour.
  desk.desktop->Flush();
  // Red sits in bits 10 to 14 and blue in bits 0 to 4, with 31 as full strength. The bounds leave
  // one step of slack because Theora is lossy and pure red need not come back exactly.
  const u32 centre = desk.osWindow.surface.GetPixel(512, 384);
  EXPECT_GE((centre >> 10) & 31, 30u);
  EXPECT_LE(centre & 31, 1u);
  // At its end the poll moves on; the broken clip is passed over.
  Play(600);
  EXPECT_EQ(window->GetCurrent(), 2);
  EXPECT_EQ(window->GetMovie(), nullptr);
  EXPECT_NE(window->GetImage(), nullptr);
  EXPECT_FALSE(window->HasStyle(WS_NOPAINT));

  auto second = Open("[s]\nlast=1\n0=movie,m43.ogv\n1=image,click,a.bmp\n");
  Play(200);
  // Escape finishes the whole window, not just the movie: entry 1 would wait for a click, yet the
  // window is finished without one.
  second->OnKey(UIM_KEYUP, VKEY_ESCAPE, 0);
  Run();
  EXPECT_TRUE(second->IsFinished());
  EXPECT_EQ(second->GetMovie(), nullptr);
  EXPECT_EQ(g_IntroRunning, 0u);
}

TEST_F(MovieTest, LeavingTheApplicationPausesTheMovieWhereItStands) {
  auto window = Open("[s]\nlast=0\n0=movie,m43.ogv\n");
  CMoviePlayer* movie = window->GetMovie();
  Play(300);
  Notice(OSWND_APPDEACTIVATED);
  EXPECT_TRUE(movie->IsPaused(0));
  const u32 at = movie->GetPosition();
  const u32 decoded = movie->GetClip()->GetDecoded();
  // Five times the clip's length: had the movie's own time gone on during the pause, it would have
  // ended here.
  Play(5000);
  EXPECT_EQ(movie->GetPosition(), at);
  EXPECT_EQ(movie->GetClip()->GetDecoded(), decoded);
  EXPECT_EQ(window->GetCurrent(), 0);
  EXPECT_FALSE(window->IsFinished());
  // Back: it runs on from there and ends a second after it started.
  Notice(OSWND_APPACTIVATED);
  EXPECT_TRUE(movie->IsRunning(0));
  // 300 + 500 = 800 ms is short of the clip's 1000 ms; the 400 ms that follow make 1200 and leave
  // time for the end to be noticed.
  Play(500);
  EXPECT_FALSE(window->IsFinished());
  Play(400);
  EXPECT_TRUE(window->IsFinished());
}

TEST_F(MovieTest, TheSoundPlaysThroughTheMixerAndPausesWithThePicture) {
  // Created outside the inner block so that it outlives the window and its mixer can still be
  // asked for voices afterwards.
  CAudio audio(TAudioDrive::NULL_DEVICE);
  ASSERT_EQ(audio.Init(), nullptr);
  dir.Write("sound.ogv", MakeClip(64, 48, 10, {0, 255, 0}, true));
  {
    auto window = Open("[s]\nlast=0\n0=movie,sound.ogv\n");
    CMoviePlayer* movie = window->GetMovie();
    ASSERT_NE(movie, nullptr);
    const u32 voice = movie->GetSoundVoice();
    ASSERT_NE(voice, 0u);
    EXPECT_TRUE(audio.GetMixer()->IsPlaying(voice));
    Notice(OSWND_APPDEACTIVATED);
    EXPECT_FALSE(audio.GetMixer()->IsPlaying(voice));
    // A pause gives the voice up, so its number falls to 0. After the return the player has to be
    // asked for its voice again instead of reusing the old number.
    EXPECT_EQ(movie->GetSoundVoice(), 0u);
    Notice(OSWND_APPACTIVATED);
    EXPECT_TRUE(audio.GetMixer()->IsPlaying(movie->GetSoundVoice()));
  }
  // The window's end stops the voice.
  EXPECT_EQ(audio.GetMixer()->CountVoices(), 0u);
  audio.Shutdown();
}

TEST_F(MovieTest, AFullScreenMovieEndsAtItsEndOrAtAKey) {
  CMovieWindow window(desk.desktop, "m169.ogv");
  // The flag is up from construction, before a clip is opened, and is down again once the movie
  // has ended, while the window object still exists.
  EXPECT_EQ(g_MovieRunning, 1u);
  ASSERT_TRUE(window.OpenMovie());
  EXPECT_EQ(window.GetMovie()->GetVideoWindow()->GetPictureRect(), (TWinRect{0, 96, 1023, 671}));
  (void)window.PostMessage(&window, INTRO_MSG_POLL, 0, 0, 100);
  Play(400);
  // The clip lasts 500 ms, so 400 ms is too early and 700 ms is past the end.
  EXPECT_FALSE(window.IsEnded());
  Play(300);
  EXPECT_TRUE(window.IsEnded());
  EXPECT_EQ(g_MovieRunning, 0u);

  CMovieWindow keyed(desk.desktop, "m43.ogv");
  ASSERT_TRUE(keyed.OpenMovie());
  // A plain letter ends this window, unlike the intro window, where Enter changes nothing.
  keyed.OnKey(UIM_CHAR, 0, 'x');
  Run();
  EXPECT_TRUE(keyed.IsEnded());

  CMovieWindow missing(desk.desktop, "none.ogv");
  EXPECT_FALSE(missing.OpenMovie());
}

// A script's movie plays on the desktop's middle 640 x 480 (the window
// scales it up); a smaller desktop gives all it has.
TEST(MovieScreen, TheMiddle640By480OfTheDesktop) {
  struct Case {
    TWinRect desktop;
    TWinRect screen;
  };
  // For the last row the desktop is 1280 x 1024 at (10, 20): left is 10 + (1280 - 640) / 2 = 330
  // and top is 20 + (1024 - 480) / 2 = 292. In the third, 400 rows are fewer than 480, so the full
  // height is kept and only the width is cut.
  const Case cases[] = {
      {{0, 0, 1023, 767}, {192, 144, 831, 623}},
      {{0, 0, 639, 479}, {0, 0, 639, 479}},
      {{0, 0, 799, 399}, {80, 0, 719, 399}},
      {{10, 20, 1289, 1043}, {330, 292, 969, 771}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MovieScreenRect(c.desktop), c.screen) << c.desktop.right << " x " << c.desktop.bottom;
  }
}

}  // namespace
