/*
 * Runs ParseWave over fixture sounds and checks the format fields and samples it leaves in a
 * TWaveSound. A null result means success; otherwise the returned error id is compared with the
 * expected one. WAV fixtures reach the parser through CAudioFileStream and the Ogg one through
 * COggStream, so the same parser is exercised over both kinds of stream.
 */
#include "zovm/audio/WaveFile.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/zovm/audio/AudioTestSupport.h"
#include "zovm/audio/CAudioFileStream.h"
#include "zovm/audio/COggStream.h"
#include "zovm/base/LittleEndian.h"

namespace {

class WaveParseTest : public FileSystemTest {
 protected:
  // Nothing checks that the file opened, so a missing file shows up as the parser's own error.
  TErrorId Parse(const std::string& name, TWaveSound& sound) {
    TStreamRef stream(new CAudioFileStream(SoundFixture(name).c_str(), AUDIO_WAV_OPEN_MODE));
    return ParseWave(*stream, sound);
  }
};

TEST_F(WaveParseTest, ReadsEveryPcmLayout) {
  struct Case {
    const char* name;
    u16 channels;
    u32 rate;
    u16 bits;
    u32 frames;
  };
  const Case cases[] = {
      {"pcm8_mono_11025.wav", 1, 11025, 8, 100},
      {"pcm16_mono_22050.wav", 1, 22050, 16, 100},
      {"pcm8_stereo_32000.wav", 2, 32000, 8, 100},
      {"pcm16_stereo_44100.wav", 2, 44100, 16, 100},
      {"pcm16_stereo_48000.wav", 2, 48000, 16, 100},
      {"extensible_pcm16.wav", 1, 22050, 16, 50},
      {"odd_chunk.wav", 1, 22050, 16, 50},  // a padded odd-sized chunk before the data
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TWaveSound sound;
    // A failed assert ends the whole test, so later cases do not run.
    ASSERT_EQ(Parse(c.name, sound), nullptr);
    EXPECT_EQ(sound.channels, c.channels);
    EXPECT_EQ(sound.rate, c.rate);
    EXPECT_EQ(sound.bits, c.bits);
    EXPECT_EQ(sound.FrameCount(), c.frames);
    EXPECT_EQ(sound.pcm.size(), c.frames * sound.BlockAlign());
    // Frame 10 of the first channel: a 440 Hz sine of half amplitude.
    const double want = 0.5 * std::sin(2 * M_PI * 440 * 10 / c.rate);
    // Byte offset of frame 10: 16-bit stereo has 4 bytes a frame, so its left sample starts at
    // byte 40.
    const u8* at = &sound.pcm[10 * sound.BlockAlign()];
    // 8-bit WAV samples are unsigned with silence at 128, 16-bit ones signed. One 8-bit step is
    // 1/127, about 0.008, which the 0.01 tolerance just covers.
    const double got = c.bits == 8 ? (at[0] - 128) / 127.0 : little_endian::GetI16(at) / 32767.0;
    EXPECT_NEAR(got, want, 0.01);
  }
}

TEST_F(WaveParseTest, RefusesBrokenFiles) {
  struct Case {
    const char* name;
    TErrorId want;
  };
  const Case cases[] = {
      {"cut_riff.wav", ERR_SOUNDTRUNCATED},
      {"chunk_past_end.wav", ERR_SOUNDTRUNCATED},
      {"zero_channels.wav", ERR_INVALIDSOUND},
      {"zero_rate.wav", ERR_INVALIDSOUND},
      {"pcm24.wav", ERR_UNSUPPORTEDSOUND},
      {"adpcm.wav", ERR_UNSUPPORTEDSOUND},
      {"no_data.wav", ERR_INVALIDSOUND},
      {"not_riff.wav", ERR_INVALIDSOUND},
      {"tune.ogg", ERR_INVALIDSOUND},  // Ogg bytes read as a WAV file
      {"no such file.wav", ERR_SOUNDTRUNCATED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TWaveSound sound;
    // Stale values go in first, so the checks below prove that a failed parse clears the result.
    sound.channels = 9;
    sound.pcm.assign(5, 1);
    EXPECT_EQ(Parse(c.name, sound), c.want);
    EXPECT_EQ(sound.channels, 0);
    EXPECT_TRUE(sound.pcm.empty());
  }
}

TEST_F(WaveParseTest, ReadsTheImageOfAnOggStream) {
  // The loader reads an Ogg file as the WAV image its stream shows.
  TStreamRef stream(new COggStream(SoundFixture("tune.ogg").c_str(), AUDIO_OGG_OPEN_MODE));
  TWaveSound sound;
  ASSERT_EQ(ParseWave(*stream, sound), nullptr);
  EXPECT_EQ(sound.channels, 2);
  EXPECT_EQ(sound.rate, 22050u);
  EXPECT_EQ(sound.bits, 16);
  // 220500 data bytes at 4 bytes a frame.
  EXPECT_EQ(sound.FrameCount(), 55125u);
}

}  // namespace
