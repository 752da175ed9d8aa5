/*
 * Encodes small clips in memory and checks what CTheoraClip makes of them: size, timing, sound,
 * decoded pixels and refusals. SolidFrames builds the pictures, Encode turns them into file bytes,
 * and a clip opens those bytes before DecodeNext steps through the frames. One-colour frames let
 * any pixel stand for its whole picture, within the tolerance a lossy codec needs. The bytes stay
 * alive in the test for as long as the clip uses them. FitMovie is tested apart, as plain
 * arithmetic.
 */
#include "zovm/movie/CTheoraClip.h"

#include <array>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/FileSystemFixture.h"
#include "tools/zmovie/TheoraEncode.h"
#include "tools/zsnd/OggEncode.h"

namespace {

// Frames of one colour each.
TMovieFrames SolidFrames(u32 width, u32 height, const std::vector<std::array<u8, 3>>& colours) {
  TMovieFrames frames;
  frames.width = width;
  frames.height = height;
  for (const auto& c : colours) {
    // Widened before multiplying, so the byte count is not worked out in 32 bits.
    std::vector<u8> rgb(static_cast<std::size_t>(width) * height * 3);
    for (std::size_t i = 0; i < rgb.size(); i += 3) {
      rgb[i] = c[0];
      rgb[i + 1] = c[1];
      rgb[i + 2] = c[2];
    }
    frames.rgb.push_back(std::move(rgb));
  }
  return frames;
}

std::vector<u8> Encode(const TMovieFrames& frames, const TMovieEncodeParams& params = {}) {
  std::vector<u8> out;
  // A failed encode marks the test as failed but still returns, so the caller goes on with
  // whatever is in the buffer.
  EXPECT_EQ(TheoraEncodeClip(frames, params, out), nullptr);
  return out;
}

// Keeps the top five bits of each channel and leaves bit 15 clear: (40, 80, 160) becomes 5, 10,
// 20, or 0x1554.
u16 Rgb555(u8 r, u8 g, u8 b) { return static_cast<u16>((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3)); }

// Within one step of 5 bits on every channel: the codec is lossy.
void ExpectNear555(u16 got, u16 want) {
  // The channels are compared one by one because a single step of red alone changes the packed
  // value by 1024.
  for (int shift : {10, 5, 0}) {
    const int a = (got >> shift) & 31;
    const int b = (want >> shift) & 31;
    EXPECT_LE(std::abs(a - b), 1) << "got " << std::hex << got << " want " << want;
  }
}

TEST(TheoraClip, DecodesEveryFrameIntoFiveFiveFive) {
  const std::vector<std::array<u8, 3>> colours = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255},
                                                   {40, 80, 160}};
  TMovieEncodeParams params;
  params.quality = 63;
  params.framesPerSecond = 25;
  const std::vector<u8> bytes = Encode(SolidFrames(48, 36, colours), params);
  CTheoraClip clip;
  ASSERT_EQ(clip.OpenBytes(bytes.data(), static_cast<u32>(bytes.size())), nullptr);
  EXPECT_EQ(clip.GetWidth(), 48u);
  EXPECT_EQ(clip.GetHeight(), 36u);
  ASSERT_EQ(clip.GetFrameCount(), colours.size());
  // Times are in milliseconds: at 25 frames a second a frame lasts 1000 / 25 = 40, and five last
  // 200.
  EXPECT_EQ(clip.FrameTime(1), 40u);
  EXPECT_EQ(clip.GetDuration(), 200u);
  EXPECT_EQ(clip.GetSound().channels, 0u);
  for (const auto& c : colours) {
    ASSERT_TRUE(clip.DecodeNext(true));
    // The first pixel, one near the middle (column 23, row 17) and the last. Theora codes in
    // blocks of 16, so 36 rows are padded inside the stream; these positions hold only if the
    // pixels are cropped to rows of 48.
    for (u32 at : {0u, 17u * 48 + 23, 48u * 36 - 1}) {
      SCOPED_TRACE(at);
      EXPECT_EQ(clip.GetPixels()[at] & 0x8000, 0);
      ExpectNear555(clip.GetPixels()[at], Rgb555(c[0], c[1], c[2]));
    }
  }
  EXPECT_FALSE(clip.DecodeNext(true));
  EXPECT_EQ(clip.GetDecoded(), colours.size());
  // Again from the start.
  clip.Rewind();
  // The last frame decoded was (40, 80, 160), so red here proves that the first frame was decoded
  // anew.
  ASSERT_TRUE(clip.DecodeNext(true));
  ExpectNear555(clip.GetPixels()[0], Rgb555(255, 0, 0));
}

TEST(TheoraClip, KeepsTheSoundTrackOfTheSameFile) {
  std::vector<i16> pcm(22050 * 2);
  // A ramp from -10000 to 9800. The sum is unsigned and wraps for the lower half; the cast to i16
  // brings the negative value back.
  for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<i16>((i % 100) * 200 - 10000);
  TMovieEncodeParams params;
  params.samples = pcm.data();
  // Counts pairs of left and right, so it is half of pcm.size().
  params.sampleFrames = 22050;
  params.channels = 2;
  params.rate = 22050;
  const std::vector<u8> bytes = Encode(SolidFrames(32, 32, {{9, 9, 9}, {200, 9, 9}, {9, 200, 9}}), params);
  CTheoraClip clip;
  ASSERT_EQ(clip.OpenBytes(bytes.data(), static_cast<u32>(bytes.size())), nullptr);
  EXPECT_EQ(clip.GetFrameCount(), 3u);
  EXPECT_EQ(clip.GetSound().channels, 2u);
  EXPECT_EQ(clip.GetSound().rate, 22050u);
  EXPECT_EQ(clip.GetSound().samples.size(), pcm.size());
}

TEST(TheoraClip, RefusesPicturesOverTheLimitAndFilesWithoutVideo) {
  struct Case {
    const char* name;
    u32 width;
    u32 height;
    TErrorId want;
  };
  // The limit holds for each side by itself: 4096 still opens and 4098 does not, though the other
  // side is only 16. Encoding has to succeed in all three, so the refusal comes from the clip.
  const Case cases[] = {
      {"4096 wide", 4096, 16, nullptr},
      {"4098 wide", 4098, 16, ERR_MOVIE_TOOLARGE},
      {"4098 high", 16, 4098, ERR_MOVIE_TOOLARGE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<u8> bytes = Encode(SolidFrames(c.width, c.height, {{1, 2, 3}}));
    CTheoraClip clip;
    EXPECT_EQ(clip.OpenBytes(bytes.data(), static_cast<u32>(bytes.size())), c.want);
  }

  std::vector<i16> pcm(4410, 100);
  TOggEncodeParams soundOnly;
  soundOnly.channels = 1;
  std::vector<u8> vorbis;
  ASSERT_EQ(OggEncodePcm16(pcm.data(), 4410, soundOnly, vorbis), nullptr);
  const std::vector<u8> video = Encode(SolidFrames(16, 16, {{1, 2, 3}, {3, 2, 1}}));
  struct Broken {
    const char* name;
    std::vector<u8> bytes;
  };
  const Broken broken[] = {
      {"empty", {}},
      {"not ogg", std::vector<u8>(300, 0x4F)},
      {"sound only", vorbis},
      {"headers cut", std::vector<u8>(video.begin(), video.begin() + 60)},
  };
  for (const Broken& b : broken) {
    SCOPED_TRACE(b.name);
    CTheoraClip clip;
    EXPECT_EQ(clip.OpenBytes(b.bytes.data(), static_cast<u32>(b.bytes.size())), ERR_MOVIE_NOVIDEO);
    // Decoding after a failed open must simply report that there is no frame.
    EXPECT_FALSE(clip.DecodeNext(true));
  }
}

TEST(TheoraClip, DamagedFramesEndTheClipWithoutHarm) {
  const std::vector<u8> good = Encode(SolidFrames(64, 48, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {9, 9, 9}}));
  // Every byte of the second half flipped in turn, a few at a time.
  for (std::size_t at = good.size() / 2; at < good.size(); at += 7) {
    // Each round damages one byte of a fresh copy, at every seventh position. XOR with a non-zero
    // value always changes the byte.
    std::vector<u8> bytes = good;
    bytes[at] ^= 0x5A;
    CTheoraClip clip;
    // Refusing the damaged file is a valid outcome; only clips that still open are decoded.
    if (clip.OpenBytes(bytes.data(), static_cast<u32>(bytes.size()))) continue;
    u32 frames = 0;
    while (clip.DecodeNext(true)) ++frames;
    // Damage may cost frames but must not add any, and the loop above has to come to an end.
    EXPECT_LE(frames, clip.GetFrameCount());
  }
}

// A suite of its own, since googletest does not allow TEST and TEST_F to share a suite name.
class TheoraClipFileTest : public CurrentFolderTest {};

TEST_F(TheoraClipFileTest, OpensThroughTheFileApi) {
  const std::vector<u8> bytes = Encode(SolidFrames(16, 16, {{1, 2, 3}}));
  // Built from a pair of iterators, so zero bytes in the file do not cut the string short.
  dir.Write("clip.ogv", std::string(bytes.begin(), bytes.end()));
  CTheoraClip clip;
  EXPECT_EQ(clip.Open("clip.ogv"), nullptr);
  EXPECT_EQ(clip.GetFrameCount(), 1u);
  EXPECT_NE(clip.Open("missing.ogv"), nullptr);
}

TEST(FitMovie, LetterboxesByTheNarrowerSide) {
  struct Case {
    const char* name;
    i32 areaWidth, areaHeight, videoWidth, videoHeight;
    TMovieFit want;
  };
  // The side that runs out first sets the scale and the rest is split evenly: 384 x 216 across
  // 1024 is 1024 * 216 / 384 = 576 high, leaving (768 - 576) / 2 = 96 above. A size of 0 x 0
  // counts as square, so it becomes 768 x 768 at x = 128.
  const Case cases[] = {
      {"4:3 fills 1024 x 768", 1024, 768, 320, 240, {0, 0, 1024, 768}},
      {"16:9 across, centred down", 1024, 768, 384, 216, {0, 96, 1024, 576}},
      {"3:4 down, centred across", 1024, 768, 240, 320, {224, 0, 576, 768}},
      {"unreadable size as 1 x 1", 1024, 768, 0, 0, {128, 0, 768, 768}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TMovieFit fit = FitMovie(c.areaWidth, c.areaHeight, c.videoWidth, c.videoHeight);
    EXPECT_EQ(fit.x, c.want.x);
    EXPECT_EQ(fit.y, c.want.y);
    EXPECT_EQ(fit.width, c.want.width);
    EXPECT_EQ(fit.height, c.want.height);
  }
}

}  // namespace
