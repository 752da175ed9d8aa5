// The movie tool: its PPM frame reader, and encode run through its main
// function in a temporary folder (the clip reads back, a failure leaves no
// output, bad command lines).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tools/zmovie/MovieTool.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CWinFileService.h"
#include "zovm/movie/CTheoraClip.h"

namespace {

// Builds one binary PPM picture whose samples all hold the same value. The comment line in the
// header makes the reader skip comments too. Ppm(4, 2, 10) is 23 header bytes and 4 * 2 * 3 = 24
// sample bytes.
std::string Ppm(u32 width, u32 height, u8 value) {
  return "P6\n# a comment\n" + std::to_string(width) + " " + std::to_string(height) + "\n255\n" +
         std::string(static_cast<std::size_t>(width) * height * 3, static_cast<char>(value));
}

std::vector<u8> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

TEST(ReadPpmFrames, ReadsPicturesOfOneSizeAndNamesWhatIsWrong) {
  struct Case {
    const char* name;
    std::string bytes;
    std::size_t frames;
    const char* problem;  // a part of the message; null: none
  };
  // Cutting Ppm(4, 2, 1) to 30 bytes keeps the 23-byte header and only 7 of its 24 sample bytes.
  // The 65535 and 4097 cases carry no samples at all, so the reader must complain about the header
  // before it misses the data.
  const Case cases[] = {
      {"two pictures", Ppm(4, 2, 10) + Ppm(4, 2, 200), 2, nullptr},
      {"nothing", "", 0, "no pictures"},
      {"plain text PPM", "P3\n1 1\n255\n0 0 0\n", 0, "not a binary PPM"},
      {"16-bit values", "P6\n1 1\n65535\n", 0, "255"},
      {"cut short", Ppm(4, 2, 1).substr(0, 30), 0, "cut short"},
      {"sizes differ", Ppm(4, 2, 1) + Ppm(2, 2, 1), 0, "differ"},
      {"too wide", "P6\n4097 1\n255\n", 0, "4096"},
      {"header broken", "P6\n4 x\n255\n", 0, "header"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMovieFrames frames;
    const std::string problem = ReadPpmFrames(Bytes(c.bytes), frames);
    if (!c.problem) {
      EXPECT_EQ(problem, "");
      EXPECT_EQ(frames.rgb.size(), c.frames);
      EXPECT_EQ(frames.width, 4u);
      // The second picture's first sample is 200 where the first picture's is 10, so reading must
      // resume exactly after the first picture's samples.
      EXPECT_EQ(frames.rgb[1][0], 200);
    } else {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
  }
}

class MovieToolTest : public ::testing::Test {
 protected:
  // Takes the arguments by value because argv needs writable strings that outlive the call. The
  // program name goes in first: inserting after the pointers were taken would leave them dangling.
  int Run(std::vector<std::string> args) {
    args.insert(args.begin(), "zmovie");
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    testing::internal::CaptureStderr();
    const int status = ZmovieMain(static_cast<int>(argv.size()), argv.data());
    err = testing::internal::GetCapturedStderr();
    return status;
  }
  std::string Path(const char* name) const { return dir.Path() + "/" + name; }

  TempDir dir;
  // Holds the error text of the latest Run only; each call overwrites it.
  std::string err;
};

TEST_F(MovieToolTest, EncodesAClipThatReadsBack) {
  dir.Write("frames.ppm", Ppm(32, 18, 40) + Ppm(32, 18, 90) + Ppm(32, 18, 140));
  ASSERT_EQ(Run({"encode", "--fps=10", Path("frames.ppm"), Path("out.ogv")}), 0) << err;
  EXPECT_FALSE(std::filesystem::exists(Path("out.ogv.tmp")));
  // The clip is opened by path through the mounted file system, so both registrations come before
  // Open and are undone in reverse order.
  ASSERT_EQ(FileSystemInit(8), nullptr);
  ASSERT_EQ(RegisterWinFileService(), nullptr);
  CTheoraClip clip;
  EXPECT_EQ(clip.Open(Path("out.ogv").c_str()), nullptr);
  EXPECT_EQ(clip.GetWidth(), 32u);
  EXPECT_EQ(clip.GetFrameCount(), 3u);
  // Three frames at 10 per second last 3 * 1000 / 10 = 300 milliseconds.
  EXPECT_EQ(clip.GetDuration(), 300u);
  (void)UnregisterWinFileService();
  (void)FileSystemShutdown();
}

TEST_F(MovieToolTest, RefusalsLeaveNoOutput) {
  dir.Write("odd.ppm", Ppm(3, 3, 1));
  dir.Write("good.ppm", Ppm(4, 4, 1));
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
  };
  // Status 1 stands for inputs that fail once the work has begun, status 2 for a command line that
  // is itself wrong.
  const Case cases[] = {
      {"odd size", {"encode", Path("odd.ppm"), Path("out.ogv")}, 1},
      {"missing frames", {"encode", Path("none.ppm"), Path("out.ogv")}, 1},
      {"missing sound", {"encode", "--sound=" + Path("none.wav"), Path("good.ppm"), Path("out.ogv")}, 1},
      {"frame rate 0", {"encode", "--fps=0", Path("good.ppm"), Path("out.ogv")}, 2},
      {"quality 64", {"encode", "--quality=64", Path("good.ppm"), Path("out.ogv")}, 2},
      {"one operand", {"encode", Path("good.ppm")}, 2},
      {"no command", {"decode", Path("good.ppm"), Path("out.ogv")}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Run(c.args), c.status);
    EXPECT_FALSE(std::filesystem::exists(Path("out.ogv")));
    EXPECT_FALSE(std::filesystem::exists(Path("out.ogv.tmp")));
  }
}

}  // namespace
