#include "zovm/audio/CMixerStream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/FileSystemFixture.h"
#include "tests/zovm/audio/AudioTestSupport.h"
#include "tools/zsnd/OggEncode.h"
#include "zovm/audio/AudioLoader.h"
#include "zovm/audio/CAudio.h"
#include "zovm/os/DebugOutput.h"

namespace {

constexpr u32 RATE = 44100;
constexpr u32 RENDER_FRAMES = 1024;
constexpr u32 RING_FRAMES = CMixerStream::BLOCK_FRAMES * CMixerStream::RING_BLOCKS;

// An Ogg file of `frames` stereo frames at the mixer's rate: a sine on the
// left, a slower one on the right, so every block differs from the next.
std::string EncodeTune(u32 frames) {
  std::vector<i16> pcm(static_cast<std::size_t>(frames) * 2);
  for (u32 i = 0; i < frames; ++i) {
    pcm[2 * i] = static_cast<i16>(9000 * std::sin(2 * M_PI * 440 * i / RATE));
    pcm[2 * i + 1] = static_cast<i16>(6000 * std::sin(2 * M_PI * 97 * i / RATE));
  }
  TOggEncodeParams params;
  params.rate = RATE;
  params.quality = 0.0f;
  std::vector<u8> out;
  EXPECT_EQ(OggEncodePcm16(pcm.data(), frames, params, out), nullptr);
  return std::string(out.begin(), out.end());
}

struct TRendered {
  std::vector<float> samples;
  // (block index, option) of every event after the start.
  std::vector<std::pair<u32, u32>> events;
  std::vector<TErrorId> errors;
  bool ended = false;
};

// Plays one voice on a dry path and renders blocks until it ends or `blocks` ran.
TRendered RenderVoice(CAudioMixer& mixer, const std::function<TErrorId(u32, u32&)>& play, u32 blocks,
                      const std::function<void(u32)>& afterBlock = nullptr) {
  TRendered rendered;
  u32 path = 0;
  EXPECT_EQ(mixer.CreatePath(CAudioMixer::PATH_DRY_STEREO, path), nullptr);
  u32 voice = 0;
  EXPECT_EQ(play(path, voice), nullptr);
  std::vector<TMixerEvent> events;
  mixer.TakeEvents(events);
  std::vector<float> block(RENDER_FRAMES * 2);
  for (u32 b = 0; b < blocks && !rendered.ended; ++b) {
    mixer.Render(block.data(), RENDER_FRAMES);
    rendered.samples.insert(rendered.samples.end(), block.begin(), block.end());
    mixer.TakeEvents(events);
    for (const TMixerEvent& event : events) {
      rendered.events.emplace_back(b, event.option);
      rendered.errors.push_back(event.error);
      if (event.option == MIXER_SEGMENT_END) rendered.ended = true;
    }
    if (afterBlock) afterBlock(b);
  }
  return rendered;
}

class MixerStreamTest : public CurrentFolderTest {
 protected:
  // The sound decoded whole, as a segment that does not stream plays it.
  TMixerSoundPtr WholeSound(const char* path) {
    TPcmFormat format;
    std::vector<u8> pcm;
    EXPECT_EQ(AudioLoadFile(path, format, pcm), nullptr);
    TMixerSoundPtr sound;
    EXPECT_EQ(CAudioMixer::Download(format, pcm.data(), static_cast<u32>(pcm.size()), RATE, sound), nullptr);
    return sound;
  }
  TMixerStreamPtr StartedStream(const char* path) {
    TMixerStreamPtr stream;
    EXPECT_EQ(CMixerStream::Open(path, stream), nullptr);
    if (stream) {
      EXPECT_EQ(stream->Start(RATE), nullptr);
    }
    return stream;
  }
};

TEST_F(MixerStreamTest, LongMusicStartsAfterOneBlockAndHoldsOnlyTheRing) {
  // Six seconds, played for two: the streamed voice gives what the whole
  // decode gives, while the decoder stays a ring ahead of the mixer.
  constexpr u32 FRAMES = 6 * RATE;
  dir.Write("long.ogg", EncodeTune(FRAMES));
  const TMixerSoundPtr whole = WholeSound("long.ogg");
  ASSERT_EQ(whole->GetFrames(), FRAMES);
  TMixerStreamPtr stream = StartedStream("long.ogg");
  ASSERT_TRUE(stream);

  constexpr u32 BLOCKS = 2 * RATE / RENDER_FRAMES;
  CAudioMixer wholeMixer(RATE);
  const TRendered want = RenderVoice(
      wholeMixer, [&](u32 path, u32& voice) { return wholeMixer.Play(path, whole, 1, 0, false, voice); }, BLOCKS);
  CAudioMixer streamMixer(RATE);
  u64 decodedAtStart = 0;
  u64 mostAhead = 0;
  u32 mostBuffered = 0;
  const TRendered got = RenderVoice(
      streamMixer,
      [&](u32 path, u32& voice) {
        const TErrorId err = streamMixer.PlayStream(path, stream, 1, 0, false, voice);
        decodedAtStart = stream->GetDecodedFrames();
        return err;
      },
      BLOCKS,
      [&](u32 b) {
        const u64 played = u64{b + 1} * RENDER_FRAMES;
        mostAhead = std::max(mostAhead, stream->GetDecodedFrames() - played);
        mostBuffered = std::max(mostBuffered, stream->GetBufferedFrames());
      });
  EXPECT_EQ(decodedAtStart, CMixerStream::BLOCK_FRAMES);
  EXPECT_LE(mostAhead, RING_FRAMES);
  EXPECT_LE(mostBuffered, RING_FRAMES);
  EXPECT_LT(stream->GetDecodedFrames(), FRAMES / 2);
  EXPECT_FALSE(got.ended);
  ASSERT_EQ(got.samples.size(), want.samples.size());
  float worst = 0;
  float loudest = 0;
  for (std::size_t i = 0; i < want.samples.size(); ++i) {
    worst = std::max(worst, std::fabs(got.samples[i] - want.samples[i]));
    loudest = std::max(loudest, std::fabs(got.samples[i]));
  }
  EXPECT_LT(worst, 1e-6f);
  EXPECT_GT(loudest, 0.2f);
}

TEST_F(MixerStreamTest, LoopsAndEndsReportAsTheWholeSoundDoes) {
  // A quarter second, not a whole number of blocks of either size.
  dir.Write("short.ogg", EncodeTune(RATE / 4));
  const TMixerSoundPtr whole = WholeSound("short.ogg");
  struct Case {
    const char* name;
    u32 repeats;
    u32 blocks;
  };
  const Case cases[] = {
      {"once", 0, 100},
      {"three passes", 2, 100},
      {"for ever", CAudioMixer::REPEAT_FOREVER, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CAudioMixer wholeMixer(RATE);
    const TRendered want = RenderVoice(
        wholeMixer, [&](u32 path, u32& voice) { return wholeMixer.Play(path, whole, 7, c.repeats, false, voice); },
        c.blocks);
    TMixerStreamPtr stream = StartedStream("short.ogg");
    ASSERT_TRUE(stream);
    CAudioMixer streamMixer(RATE);
    const TRendered got = RenderVoice(
        streamMixer,
        [&](u32 path, u32& voice) { return streamMixer.PlayStream(path, stream, 7, c.repeats, false, voice); },
        c.blocks);
    EXPECT_EQ(got.events, want.events);
    EXPECT_EQ(got.ended, c.repeats != CAudioMixer::REPEAT_FOREVER);
    EXPECT_EQ(got.samples.size(), want.samples.size());
    float worst = 0;
    for (std::size_t i = 0; i < std::min(got.samples.size(), want.samples.size()); ++i) {
      worst = std::max(worst, std::fabs(got.samples[i] - want.samples[i]));
    }
    EXPECT_LT(worst, 1e-6f);
    for (TErrorId err : got.errors) EXPECT_EQ(err, nullptr);
  }
}

TEST_F(MixerStreamTest, OpenRefusesWhatCannotStream) {
  dir.Write("empty.ogg", "");
  dir.Write("text.ogg", std::string(4000, 'x'));
  TMixerStreamPtr stream;
  EXPECT_EQ(CMixerStream::Open("missing.ogg", stream), ERR_AUDIO_FAIL);
  EXPECT_EQ(CMixerStream::Open("empty.ogg", stream), ERR_AUDIO_FAIL);
  EXPECT_EQ(CMixerStream::Open("text.ogg", stream), ERR_AUDIO_FAIL);
  EXPECT_FALSE(stream);
}

// The device's side: a music file damaged in its middle plays up to the
// damage, then its voice ends, the channel is freed and the log names the
// file and the error.
class StreamDevice : public CAudio {
 public:
  explicit StreamDevice(TAudioDrive output = TAudioDrive::NULL_DEVICE) : CAudio(output) {}
  ~StreamDevice() override { Shutdown(); }
  void OnNotify(u32 option, CAudioChannel*, CAudioSegment*) override {
    if (option == MIXER_SEGMENT_END) ++ends;
  }
  u32 Ends() {
    CCriticalSectionLock hold(g_AudioLock);
    return ends;
  }

 private:
  u32 ends = 0;
};

TEST_F(MixerStreamTest, AFileDamagedMidStreamStopsTheMusicWithItsErrorLogged) {
  constexpr u32 FRAMES = 5 * RATE;
  std::string bytes = EncodeTune(FRAMES);
  // Zeros over a stretch in the middle: pages the decoder cannot find.
  for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 3000; ++i) bytes[i] = 0;
  dir.Write("broken.ogg", bytes);
  std::string logText;
  void* previousContext = nullptr;
  const TDebugOutputSink previousSink = OsSetDebugOutputSink(
      [](const char* text, void* context) { *static_cast<std::string*>(context) += text; }, &logText,
      &previousContext);

  StreamDevice device;
  ASSERT_EQ(device.Init(), nullptr);
  ASSERT_EQ(device.AllocChannels(1, 1), nullptr);
  CAudioChannel* channel = device.GetChannel(0);
  auto segment = std::make_unique<CAudioSegment>();
  segment->SetStreaming(true);
  ASSERT_EQ(segment->Load("broken.ogg"), nullptr);
  ASSERT_EQ(channel->Play(segment, 0), nullptr);
  ASSERT_TRUE(channel->GetCurrent()->IsStreamed());
  const u32 voice = channel->GetCurrent()->GetState();
  u32 blocks = 0;
  float loudest = 0;
  while (device.GetMixer()->IsPlaying(voice) && blocks < FRAMES / RENDER_FRAMES + 10) {
    for (float sample : device.Mix(RENDER_FRAMES)) loudest = std::max(loudest, std::fabs(sample));
    ++blocks;
  }
  EXPECT_FALSE(device.GetMixer()->IsPlaying(voice));
  // It played, and stopped near the damage, well before the sound's end.
  EXPECT_GT(loudest, 0.1f);
  EXPECT_GT(blocks * RENDER_FRAMES, FRAMES / 4);
  EXPECT_LT(blocks * RENDER_FRAMES, FRAMES * 3 / 4);
  for (int i = 0; i < 5000 && device.Ends() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(device.Ends(), 1u);
  for (int i = 0; i < 5000 && channel->GetCurrent() != nullptr; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(channel->GetCurrent(), nullptr);
  device.LogStreamErrors();
  EXPECT_NE(logText.find("Sound broken.ogg stopped: SOUNDBROKEN"), std::string::npos) << logText;
  device.Shutdown();
  OsSetDebugOutputSink(previousSink, previousContext);
}

TEST_F(MixerStreamTest, SDLsAudioThreadFeedsStreamsTheMainThreadReplacesAndStops) {
  // The decoding side runs on SDL's audio thread while the main thread
  // starts, replaces and stops streamed music: the sanitizers see both.
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  dir.Write("music.ogg", EncodeTune(RATE));
  StreamDevice device(TAudioDrive::RUNNING);
  ASSERT_EQ(device.Init(), nullptr);
  ASSERT_EQ(device.AllocChannels(1, 1), nullptr);
  CAudioChannel* channel = device.GetChannel(0);
  for (int round = 0; round < 6; ++round) {
    auto segment = std::make_unique<CAudioSegment>();
    segment->SetStreaming(true);
    ASSERT_EQ(segment->Load("music.ogg"), nullptr);
    ASSERT_EQ(channel->Play(segment, round % 2 ? CAudio::FLAG_REPEAT : 0), nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  // The last one loops: it still plays, a ring ahead of the device at most.
  CAudioSegment* last = nullptr;
  {
    CCriticalSectionLock hold(g_AudioLock);
    last = channel->GetCurrent();
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(device.GetMixer()->IsPlaying(last->GetState()));
  }
  device.StopChannel(0);
  EXPECT_EQ(channel->GetCurrent(), nullptr);
  device.Shutdown();
}

}  // namespace
