// The sound tool's commands, run through its main function on the sound
// fixtures: encoding WAV to Ogg Vorbis, playing into a mix file through the
// audio device's null output, refusals, and the bad command lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/BuildPaths.h"
#include "tests/support/TempDir.h"
#include "tools/common/ToolFileSystem.h"
#include "tools/zsnd/SoundTool.h"
#include "zovm/audio/CAudioFileStream.h"
#include "zovm/audio/COggStream.h"
#include "zovm/audio/WaveFile.h"

namespace {

struct TToolRun {
  int status = 0;
  std::string out;
  std::string err;
};

// Runs the tool in this process with both output streams captured. The pointers in argv refer to
// the strings in args, so args must not change once they are taken.
TToolRun RunZsnd(std::vector<std::string> args) {
  args.insert(args.begin(), "zsnd");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  TToolRun run;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  run.status = ZsndMain(static_cast<int>(argv.size()), argv.data());
  run.out = testing::internal::GetCapturedStdout();
  run.err = testing::internal::GetCapturedStderr();
  return run;
}

std::string SoundFixture(const char* name) { return FixtureDir() + "/sound/" + name; }

// A WAV file as the audio device's parser reads it.
TWaveSound ParseWaveFile(const std::string& path) {
  // Declared before the stream, so it is still alive when the stream is deleted or released.
  CToolFileSystem fs;
  TWaveSound sound;
  auto* stream = new CAudioFileStream(path.c_str(), AUDIO_WAV_OPEN_MODE);
  // No reference has been taken yet, so a stream that failed to open is deleted directly, and the
  // caller gets a default sound.
  if (!stream->IsOpen()) {
    delete stream;
    return sound;
  }
  stream->AddRef();
  // A parse error is recorded without leaving the function, so Release below still runs and the
  // caller gets whatever was parsed.
  EXPECT_EQ(ParseWave(*stream, sound), nullptr) << path;
  stream->Release();
  return sound;
}

// The numbers stay 0 when the file doesn't open or its header can't be read, so a failed read
// can't pass for a real sound.
struct TOggInfo {
  bool open = false;
  u32 channels = 0;
  u32 rate = 0;
  u32 frames = 0;
};

// Reads an Ogg file back through the audio device's stream, which presents the decoded sound with
// a WAV header in front. Channels and rate come from that header, the frame count from the stream
// itself.
TOggInfo ReadOggInfo(const std::string& path) {
  CToolFileSystem fs;
  TOggInfo info;
  auto* stream = new COggStream(path.c_str(), AUDIO_OGG_OPEN_MODE);
  info.open = stream->IsOpen();
  stream->AddRef();
  u8 header[OGG_WAV_HEADER_SIZE] = {};
  u32 done = 0;
  if (info.open && stream->Read(header, sizeof header, &done) == S_OK) {
    info.channels = header[22] | header[23] << 8;
    // The rate is little-endian: bytes 44 AC 00 00 in hex give 0xAC44 = 44100. The top byte is
    // widened to u32 first, since shifting it by 24 as an int could reach the sign bit.
    info.rate = header[24] | header[25] << 8 | header[26] << 16 | static_cast<u32>(header[27]) << 24;
    info.frames = stream->GetFrameCount();
  }
  stream->Release();
  return info;
}

TEST(SoundToolEncode, EveryPcmLayoutBecomesAnOggOfTheSameSound) {
  TempDir dir;
  for (const char* name : {"pcm8_mono_11025.wav", "pcm16_mono_22050.wav", "pcm8_stereo_32000.wav",
                           "pcm16_stereo_44100.wav", "pcm16_stereo_48000.wav", "extensible_pcm16.wav",
                           "odd_chunk.wav"}) {
    SCOPED_TRACE(name);
    const TWaveSound source = ParseWaveFile(SoundFixture(name));
    // Stops here on an empty source, which would otherwise let the frame comparison below hold for
    // 0 against 0.
    ASSERT_GT(source.FrameCount(), 0u);
    const std::string out = dir / (std::string(name) + ".ogg");
    const TToolRun run = RunZsnd({"encode", SoundFixture(name), out});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const TOggInfo ogg = ReadOggInfo(out);
    ASSERT_TRUE(ogg.open);
    EXPECT_EQ(ogg.channels, source.channels);
    EXPECT_EQ(ogg.rate, source.rate);
    EXPECT_EQ(ogg.frames, source.FrameCount());
    EXPECT_FALSE(std::filesystem::exists(out + ".tmp"));
  }
}

TEST(SoundToolEncode, ARefusedInputGivesItsWordAndKeepsTheOldOutput) {
  TempDir dir;
  const std::string out = dir / "kept.ogg";
  // Written once and checked after every case, so a refusal that touches the output shows up at
  // the case that did it.
  dir.Write("kept.ogg", "older output");
  const struct {
    const char* name;
    const char* word;
  } cases[] = {
      {"cut_riff.wav", "SOUNDTRUNCATED"},     {"chunk_past_end.wav", "SOUNDTRUNCATED"},
      {"zero_channels.wav", "INVALIDSOUND"},  {"zero_rate.wav", "INVALIDSOUND"},
      {"pcm24.wav", "UNSUPPORTEDSOUND"},      {"adpcm.wav", "UNSUPPORTEDSOUND"},
      {"no_data.wav", "INVALIDSOUND"},        {"not_riff.wav", "INVALIDSOUND"},
      {"no_such_file.wav", "FILENOTFOUND"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TToolRun run = RunZsnd({"encode", SoundFixture(c.name), out});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "zsnd: " + SoundFixture(c.name) + ": " + c.word + "\n");
    EXPECT_EQ(dir.Read("kept.ogg"), "older output");
    EXPECT_FALSE(std::filesystem::exists(out + ".tmp"));
  }
}

TEST(SoundToolEncode, AnOutputThatCannotBeCreatedFailsWithoutLeftovers) {
  TempDir dir;
  const std::string out = dir / "missing/folder/x.ogg";
  const TToolRun run = RunZsnd({"encode", SoundFixture("pcm16_mono_22050.wav"), out});
  EXPECT_EQ(run.status, 1);
  // rfind with position 0 matches only at the start, so this checks the prefix and leaves the
  // system's reason after it open. The name in the message shows that the temporary file is what
  // gets created first.
  EXPECT_EQ(run.err.rfind("zsnd: creating " + out + ".tmp: ", 0), 0u) << run.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

// Interleaved 16-bit samples of a parsed 16-bit sound.
std::vector<i32> Samples16(const TWaveSound& sound) {
  std::vector<i32> out;
  for (size_t i = 0; i + 1 < sound.pcm.size(); i += 2) {
    // Joins two little-endian bytes and reads them as signed: 00 80 in hex becomes 0x8000, then
    // -32768. The loop condition drops an odd last byte and also copes with an empty sound.
    out.push_back(static_cast<i16>(static_cast<u16>(sound.pcm[i] | sound.pcm[i + 1] << 8)));
  }
  return out;
}

// Returns the largest distance from zero, or 0 for an empty sound. Samples are held as i32, so the
// absolute value of -32768 fits.
i32 Peak(const TWaveSound& sound) {
  i32 peak = 0;
  for (i32 sample : Samples16(sound)) peak = std::max(peak, std::abs(sample));
  return peak;
}

constexpr u32 MIX_RATE = 44100;

TEST(SoundToolPlay, TheMixOfAStereoSoundAtTheDeviceRateIsTheSoundItself) {
  TempDir dir;
  const std::string source = SoundFixture("pcm16_stereo_44100.wav");
  const TToolRun run = RunZsnd({"play", "-mix=" + (dir / "mix.wav"), source});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "start\nend\n");
  const TWaveSound want = ParseWaveFile(source);
  const TWaveSound mix = ParseWaveFile(dir / "mix.wav");
  EXPECT_EQ(mix.channels, 2);
  EXPECT_EQ(mix.bits, 16);
  EXPECT_EQ(mix.rate, MIX_RATE);
  // Must hold before the loop below, which indexes the mix by the source's sample count.
  ASSERT_EQ(mix.FrameCount(), want.FrameCount());
  const std::vector<i32> a = Samples16(want);
  const std::vector<i32> b = Samples16(mix);
  // The mix may differ by up to 2 steps out of 65536, which leaves room for rounding on the way
  // through the mixer.
  for (size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 2) << "sample " << i;
  EXPECT_FALSE(std::filesystem::exists(dir / "mix.wav.tmp"));
}

TEST(SoundToolPlay, EveryLayoutIsMixedAtTheDeviceRateForItsWholeLength) {
  TempDir dir;
  for (const char* name : {"pcm8_mono_11025.wav", "pcm16_mono_22050.wav", "pcm8_stereo_32000.wav",
                           "pcm16_stereo_48000.wav"}) {
    SCOPED_TRACE(name);
    const TWaveSound source = ParseWaveFile(SoundFixture(name));
    const std::string out = dir / (std::string(name) + ".mix.wav");
    const TToolRun run = RunZsnd({"play", "-mix=" + out, SoundFixture(name)});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "start\nend\n");
    const TWaveSound mix = ParseWaveFile(out);
    EXPECT_EQ(mix.rate, MIX_RATE);
    EXPECT_EQ(mix.channels, 2);
    // Scales the length to the device rate: 22050 frames at 22050 Hz become 44100. Computed in
    // double because the product passes 32 bits from 97392 frames on. The check below allows 3
    // frames for rounding in the resampler.
    const double frames = double(source.FrameCount()) * MIX_RATE / source.rate;
    EXPECT_NEAR(double(mix.FrameCount()), frames, 3.0);
    // The fixtures are sines at half scale: the mix keeps their level.
    EXPECT_GT(Peak(mix), 12000);
    // Half scale is about 16384, so these bounds catch a mix that is doubled or halved in level.
    EXPECT_LT(Peak(mix), 20000);
  }
}

TEST(SoundToolPlay, LoopsRepeatTheSoundAndReportEachPassThenTheStop) {
  TempDir dir;
  const std::string source = SoundFixture("pcm16_stereo_44100.wav");
  const TToolRun run = RunZsnd({"play", "-loops=2", "-mix=" + (dir / "mix.wav"), source});
  ASSERT_EQ(run.status, 0) << run.err;
  // Two loops mean two repeats after the first pass, three passes in all, and a looped sound
  // finishes with "stopped" where a single pass prints "end".
  EXPECT_EQ(run.out, "start\nloop\nloop\nstopped\n");
  const TWaveSound want = ParseWaveFile(source);
  const TWaveSound mix = ParseWaveFile(dir / "mix.wav");
  ASSERT_EQ(mix.FrameCount(), 3 * want.FrameCount());
  // The third pass starts over with the sound's first frame.
  const std::vector<i32> a = Samples16(want);
  const std::vector<i32> b = Samples16(mix);
  // Skips two whole passes. The offset counts interleaved samples, not frames, as a.size() already
  // covers both channels.
  for (size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[2 * a.size() + i], 2) << "sample " << i;
}

TEST(SoundToolPlay, AnEncodedOggPlaysForAsLongAsItsSource) {
  TempDir dir;
  const std::string source = SoundFixture("pcm16_stereo_44100.wav");
  ASSERT_EQ(RunZsnd({"encode", source, dir / "tune.ogg"}).status, 0);
  const TToolRun run = RunZsnd({"play", "-mix=" + (dir / "mix.wav"), dir / "tune.ogg"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "start\nend\n");
  // Reading the stream to its end is no fault worth a word.
  EXPECT_EQ(run.err, "");
  const TWaveSound mix = ParseWaveFile(dir / "mix.wav");
  EXPECT_EQ(mix.FrameCount(), ParseWaveFile(source).FrameCount());
  // Vorbis is lossy, so samples aren't compared one by one; the length must match exactly and the
  // peak only has to show that real sound came through.
  EXPECT_GT(Peak(mix), 8000);
}

TEST(SoundToolPlay, AnEmptySoundEndsAtOnceAndMixesToNothing) {
  TempDir dir;
  // A valid format chunk and a data chunk of no bytes.
  const char bytes[] = "RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x22\x56\0\0\x44\xac\0\0\x02\0\x10\0"
                       "data\0\0\0\0";
  // The length is passed explicitly because the bytes contain zeros, at which a plain C string
  // would end. One is taken off for the literal's own terminator, leaving the 44 bytes of a bare
  // WAV header.
  dir.Write("empty.wav", std::string(bytes, sizeof(bytes) - 1));
  const TToolRun run = RunZsnd({"play", "-mix=" + (dir / "mix.wav"), dir / "empty.wav"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "start\nend\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ParseWaveFile(dir / "mix.wav").FrameCount(), 0u);
}

TEST(SoundToolPlay, AFileTheDeviceRefusesGivesItsWordAndNoMix) {
  TempDir dir;
  const struct {
    std::string path;
    const char* word;
  } cases[] = {
      {SoundFixture("cut_riff.wav"), "SOUNDTRUNCATED"}, {SoundFixture("zero_rate.wav"), "INVALIDSOUND"},
      {SoundFixture("adpcm.wav"), "UNSUPPORTEDSOUND"},  {SoundFixture("not_ogg.ogg"), "E_FAIL"},
      {SoundFixture("no_such_file.wav"), "E_FAIL"},     {dir / "music.mp3", "E_FAIL"},
  };
  // The table above needs only the path, so the file can be written after it, but before the loop
  // plays it.
  dir.Write("music.mp3", "ID3");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const TToolRun run = RunZsnd({"play", "-mix=" + (dir / "mix.wav"), c.path});
    EXPECT_EQ(run.status, 1);
    // Not even "start" may be printed for a refused file. A missing file gives E_FAIL here, while
    // encode reports FILENOTFOUND for it.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "zsnd: " + c.path + ": " + c.word + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "mix.wav"));
    EXPECT_FALSE(std::filesystem::exists(dir / "mix.wav.tmp"));
  }
}

TEST(SoundToolPlay, AMixThatCannotBeWrittenFailsWithoutLeftovers) {
  TempDir dir;
  const std::string out = dir / "missing/mix.wav";
  const TToolRun run = RunZsnd({"play", "-mix=" + out, SoundFixture("pcm16_mono_22050.wav")});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err.rfind("zsnd: creating " + out + ".tmp: ", 0), 0u) << run.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST(SoundToolCommandLine, BadLinesEndWithStatus2AndTheUsage) {
  // The empty line still reaches the tool with its program name, which RunZsnd adds. The test
  // creates none of the named files, so status 2 rather than 1 shows that the line is rejected
  // before a file is opened.
  const std::vector<std::vector<std::string>> lines = {
      {},
      {"mix"},
      {"encode", "only-one.wav"},
      {"encode", "a.wav", "b.ogg", "c.ogg"},
      {"encode", "--quality=1.5", "a.wav", "b.ogg"},
      {"encode", "--quality=loud", "a.wav", "b.ogg"},
      {"play"},
      {"play", "a.wav", "b.wav"},
      {"play", "-mix=", "a.wav"},
      {"play", "-loops=0", "a.wav"},
      {"play", "-loops=2.5", "a.wav"},
  };
  for (const std::vector<std::string>& line : lines) {
    const TToolRun run = RunZsnd(line);
    EXPECT_EQ(run.status, 2) << testing::PrintToString(line);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err, "");
  }
}

}  // namespace
