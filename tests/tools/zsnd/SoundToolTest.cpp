// The sound tool's commands, run through its main function on the sound
// fixtures: encoding WAV to Ogg Vorbis, refusals, and the bad command lines.
#include <gtest/gtest.h>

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
  CToolFileSystem fs;
  TWaveSound sound;
  auto* stream = new CAudioFileStream(path.c_str(), AUDIO_WAV_OPEN_MODE);
  if (!stream->IsOpen()) {
    delete stream;
    return sound;
  }
  stream->AddRef();
  EXPECT_EQ(ParseWave(*stream, sound), nullptr) << path;
  stream->Release();
  return sound;
}

struct TOggInfo {
  bool open = false;
  u32 channels = 0;
  u32 rate = 0;
  u32 frames = 0;
};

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
  EXPECT_EQ(run.err.rfind("zsnd: creating " + out + ".tmp: ", 0), 0u) << run.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST(SoundToolCommandLine, BadLinesEndWithStatus2AndTheUsage) {
  const std::vector<std::vector<std::string>> lines = {
      {},
      {"mix"},
      {"encode", "only-one.wav"},
      {"encode", "a.wav", "b.ogg", "c.ogg"},
      {"encode", "--quality=1.5", "a.wav", "b.ogg"},
      {"encode", "--quality=loud", "a.wav", "b.ogg"},
  };
  for (const std::vector<std::string>& line : lines) {
    const TToolRun run = RunZsnd(line);
    EXPECT_EQ(run.status, 2) << testing::PrintToString(line);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err, "");
  }
}

}  // namespace
