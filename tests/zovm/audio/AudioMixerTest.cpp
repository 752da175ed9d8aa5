/*
 * Tests the audio mixer by rendering constant or sine sounds into memory and comparing the samples
 * and the queued events with values worked out by hand. The playing tests follow one order: make a
 * path, start a voice on it with Play, pull frames with Render where samples or endings matter,
 * then check samples, events or both. State lives in the mixer, so cases that must not affect each
 * other build a mixer of their own. The last two tests need no mixer object: they call the static
 * Download, which turns PCM bytes into a sound at a given rate.
 */
#include "zovm/audio/AudioMixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr u32 MX_RATE = 44100;

// A stereo sound of `frames` frames, every sample `value`.
TMixerSoundPtr MxConstantSound(u32 frames, float value = 1.0f) {
  auto sound = std::make_shared<TMixerSound>();
  // Samples are interleaved left, right, hence two per frame. The cast comes before the product so
  // that it is computed in size_t and cannot wrap in 32 bits.
  sound->samples.assign(static_cast<std::size_t>(frames) * 2, value);
  return sound;
}

std::vector<float> MxRender(CAudioMixer& mixer, u32 frames) {
  // The buffer starts at 0.5, not 0, so a check for silence passes only if Render overwrote it,
  // not if it added to it or left it alone.
  std::vector<float> out(static_cast<std::size_t>(frames) * 2, 0.5f);
  mixer.Render(out.data(), frames);
  return out;
}

// Returns the options in the order they were queued. Taking the events also empties the queue, so
// a second call shows just what happened since the first; the stop test relies on this.
std::vector<u32> MxOptions(CAudioMixer& mixer) {
  std::vector<TMixerEvent> events;
  mixer.TakeEvents(events);
  std::vector<u32> options;
  for (const TMixerEvent& event : events) options.push_back(event.option);
  return options;
}

u32 MxPath(CAudioMixer& mixer, i32 type) {
  u32 pathId = 0;
  // EXPECT is used because ASSERT returns without a value and does not compile in a function that
  // returns one. A null error id means success.
  EXPECT_EQ(mixer.CreatePath(type, pathId), nullptr);
  return pathId;
}

}  // namespace

// Volume and pan are in hundredths of a decibel, so a gain is 10^(value / 2000): -600 gives
// 10^-0.3 = 0.501187. Volume is held to -9600..0 and pan to -10000..10000. Pan only lowers the far
// side, and that factor multiplies the volume: -2000 with -2000 gives 0.1 on the left and 0.1 *
// 0.1 = 0.01 on the right.
TEST(AudioMixer, VolumeAndPanSetTheGainOfEachSide) {
  struct Case {
    const char* name;
    i32 volume;
    i32 pan;
    double left;
    double right;
  };
  const Case cases[] = {
      {"full volume, centre", 0, 0, 1.0, 1.0},
      {"-20 dB", -2000, 0, 0.1, 0.1},
      {"-6 dB", -600, 0, 0.501187, 0.501187},
      {"quietest", -9600, 0, 1.584893e-5, 1.584893e-5},
      {"below the quietest is clamped", -20000, 0, 1.584893e-5, 1.584893e-5},
      {"above full is clamped", 500, 0, 1.0, 1.0},
      {"pan left takes |pan|/100 dB off the right", 0, -1000, 1.0, 0.316228},
      {"pan right takes it off the left", 0, 2000, 0.1, 1.0},
      {"full right", 0, 10000, 1e-5, 1.0},
      {"pan past full right is clamped", 0, 30000, 1e-5, 1.0},
      {"volume and pan multiply", -2000, -2000, 0.1, 0.01},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CAudioMixer mixer(MX_RATE);
    const u32 path = MxPath(mixer, CAudioMixer::PATH_DRY_STEREO);
    mixer.SetPathVolume(path, c.volume);
    mixer.SetPathPan(path, c.pan);
    u32 voice = 0;
    ASSERT_EQ(mixer.Play(path, MxConstantSound(64, 0.5f), 1, 0, false, voice), nullptr);
    const std::vector<float> out = MxRender(mixer, 16);
    // The tolerance is a share of the expected value. At the quietest volume that value is about
    // 7.9e-6, and a fixed tolerance such as 1e-4 would accept plain silence.
    EXPECT_NEAR(out[0], 0.5 * c.left, 0.5 * c.left * 1e-4);
    EXPECT_NEAR(out[1], 0.5 * c.right, 0.5 * c.right * 1e-4);
  }
}

TEST(AudioMixer, DryPathsStaySilentAfterTheSoundAndReverbPathsRingOn) {
  struct Case {
    i32 type;
    bool tail;
  };
  for (const Case c : {Case{CAudioMixer::PATH_DRY_STEREO, false}, Case{CAudioMixer::PATH_STEREO_REVERB, true}}) {
    SCOPED_TRACE(c.type);
    CAudioMixer mixer(MX_RATE);
    const u32 path = MxPath(mixer, c.type);
    u32 voice = 0;
    ASSERT_EQ(mixer.Play(path, MxConstantSound(441, 0.5f), 1, 0, false, voice), nullptr);
    const std::vector<float> out = MxRender(mixer, 8820);
    // The direct sound is the same on both kinds of path.
    EXPECT_NEAR(out[0], 0.5f, 1e-6);
    // Frame 440 is the sound's last, and the + 1 picks its right sample. The tolerance is wider
    // than for frame 0, which leaves room for reverb already mixed in by then.
    EXPECT_NEAR(out[2 * 440 + 1], 0.5f, 0.05f);
    double tail = 0;
    // Starts at the first sample after the 441 frames of sound. Absolute values are summed so that
    // swings of opposite sign do not cancel out.
    for (std::size_t i = 2 * 441; i < out.size(); ++i) tail += std::fabs(out[i]);
    if (c.tail) {
      EXPECT_GT(tail, 1.0);
    } else {
      EXPECT_EQ(tail, 0.0);
    }
  }
  CAudioMixer mixer(MX_RATE);
  for (i32 type : {0, 2, 6, 7, 9, 30008}) {
    // Preset to a nonzero id to show that a refused CreatePath sets the output to 0 rather than
    // leaving it as it was.
    u32 path = 7;
    EXPECT_EQ(mixer.CreatePath(type, path), ERR_AUDIO_INVALIDARG) << type;
    EXPECT_EQ(path, 0u);
  }
}

TEST(AudioMixer, ANewVoiceStopsWhatPlaysOnItsPathAndOnePrimaryPlaysAtATime) {
  struct Case {
    const char* name;
    // Paths and primary flags of two voices started one after the other.
    int firstPath;
    bool firstPrimary;
    int secondPath;
    bool secondPrimary;
    bool firstStops;
  };
  const Case cases[] = {
      {"same path", 0, false, 0, false, true},
      {"same path, primary", 0, true, 0, true, true},
      {"other path, two secondaries", 0, false, 1, false, false},
      {"other path, a new primary ends the old", 0, true, 1, true, true},
      {"other path, a secondary leaves the primary", 0, true, 1, false, false},
      {"other path, a primary leaves a secondary", 0, false, 1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CAudioMixer mixer(MX_RATE);
    const u32 paths[2] = {MxPath(mixer, 8), MxPath(mixer, 8)};
    u32 first = 0;
    u32 second = 0;
    ASSERT_EQ(mixer.Play(paths[c.firstPath], MxConstantSound(1000), 11, 0, c.firstPrimary, first), nullptr);
    ASSERT_EQ(mixer.Play(paths[c.secondPath], MxConstantSound(1000), 22, 0, c.secondPrimary, second), nullptr);
    EXPECT_EQ(mixer.IsPlaying(first), !c.firstStops);
    EXPECT_TRUE(mixer.IsPlaying(second));
    std::vector<TMixerEvent> events;
    mixer.TakeEvents(events);
    // Each Play queues a start, and a voice that gets stopped adds an abort between the two, so
    // the new start comes last. This must be an ASSERT, as events[1] is read next.
    ASSERT_EQ(events.size(), c.firstStops ? 3u : 2u);
    if (c.firstStops) {
      EXPECT_EQ(events[1].option, u32{MIXER_SEGMENT_ABORT});
      // The abort carries the tag and id of the voice that was stopped, not those of the voice
      // that replaced it.
      EXPECT_EQ(events[1].tag, 11u);
      EXPECT_EQ(events[1].voiceId, first);
    }
    EXPECT_EQ(events.back().option, u32{MIXER_SEGMENT_START});
    EXPECT_EQ(events.back().tag, 22u);
  }
}

// Repeats count the plays after the first, so 2 repeats of 100 frames sound for 300. In the option
// lists 0 is a start, 3 a loop and 1 an end: loops come at frames 100 and 200 and the end at 300,
// giving {0, 3, 3, 1}. The endless case crosses ten boundaries in 1050 frames, hence ten loops and
// no end.
TEST(AudioMixer, RepeatsLoopWithALoopEventAndEndOnlyWhenCounted) {
  struct Case {
    const char* name;
    u32 repeats;
    u32 renderFrames;
    std::vector<u32> options;
    bool playing;
  };
  const Case cases[] = {
      {"once", 0, 250, {0, 1}, false},
      {"twice more", 2, 1000, {0, 3, 3, 1}, false},
      {"forever", CAudioMixer::REPEAT_FOREVER, 1050, {0, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3}, true},
      {"ending exactly at the block's end", 0, 100, {0, 1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CAudioMixer mixer(MX_RATE);
    const u32 path = MxPath(mixer, 8);
    u32 voice = 0;
    ASSERT_EQ(mixer.Play(path, MxConstantSound(100, 0.25f), 1, c.repeats, false, voice), nullptr);
    // Blocks shorter than the sound: each loop falls in a block of its own.
    std::vector<float> out;
    for (u32 at = 0; at < c.renderFrames; at += 50) {
      const std::vector<float> block = MxRender(mixer, std::min(50u, c.renderFrames - at));
      out.insert(out.end(), block.begin(), block.end());
    }
    EXPECT_EQ(MxOptions(mixer), c.options);
    EXPECT_EQ(mixer.IsPlaying(voice), c.playing);
    // The sound goes on without a gap across each loop.
    const u32 sounding = c.repeats == CAudioMixer::REPEAT_FOREVER ? c.renderFrames
                                                                   : std::min(c.renderFrames, 100 * (c.repeats + 1));
    for (u32 i = 0; i < sounding; ++i) ASSERT_FLOAT_EQ(out[2 * i], 0.25f) << i;
    // Past the last play the output must be exactly zero. For the sound played once these are
    // frames 100 to 249.
    for (u32 i = sounding; i < c.renderFrames; ++i) ASSERT_EQ(out[2 * i], 0.0f) << i;
  }
  // An empty sound ends at once even when asked to repeat for ever.
  CAudioMixer mixer(MX_RATE);
  u32 voice = 0;
  // A pass over no frames fills nothing, so looping it could never complete a block. The voice has
  // to end without a loop event, whatever its repeat count.
  ASSERT_EQ(mixer.Play(MxPath(mixer, 8), MxConstantSound(0), 1, CAudioMixer::REPEAT_FOREVER, false, voice), nullptr);
  (void)MxRender(mixer, 64);
  EXPECT_EQ(MxOptions(mixer), (std::vector<u32>{0, 1}));
}

// A sound shorter than a block loops many times in it: one loop event a
// block, however many loops, and the end after it when the repeats run out.
TEST(AudioMixer, LoopsOfOneBlockAreReportedOnce) {
  CAudioMixer mixer(MX_RATE);
  const u32 path = MxPath(mixer, 8);
  u32 voice = 0;
  ASSERT_EQ(mixer.Play(path, MxConstantSound(1, 0.25f), 1, CAudioMixer::REPEAT_FOREVER, false, voice), nullptr);
  // A second of blocks of 1024 frames.
  u32 loops = 0;
  // 44100 / 1024 is 43 whole blocks. The one-frame sound wraps about 1024 times in each, yet 43
  // loop events are expected in all.
  for (u32 block = 0; block < MX_RATE / 1024; ++block) {
    const std::vector<float> out = MxRender(mixer, 1024);
    // Checks the block's last frame, which shows that looping filled the block to its end.
    ASSERT_FLOAT_EQ(out[2 * 1023], 0.25f);
    for (u32 option : MxOptions(mixer)) loops += option == MIXER_SEGMENT_LOOP ? 1 : 0;
  }
  EXPECT_EQ(loops, MX_RATE / 1024);
  EXPECT_TRUE(mixer.IsPlaying(voice));
  // Ten repeats end inside the first block: the loop, then the end.
  CAudioMixer counted(MX_RATE);
  // Ten repeats make 11 frames of sound, well inside the 1024 rendered.
  ASSERT_EQ(counted.Play(MxPath(counted, 8), MxConstantSound(1, 0.25f), 1, 10, false, voice), nullptr);
  (void)MxRender(counted, 1024);
  EXPECT_EQ(MxOptions(counted), (std::vector<u32>{MIXER_SEGMENT_START, MIXER_SEGMENT_LOOP, MIXER_SEGMENT_END}));
}

// Thirty-two quiet voices at full volume sum past full scale. The mix keeps
// what stays inside its headroom as it is and bends the rest below full
// scale, where the plain sum, cut at full scale, flattens a share of the
// samples.
TEST(AudioMixer, ManyVoicesBendBelowFullScaleInsteadOfClipping) {
  constexpr u32 VOICES = 32;
  constexpr u32 FRAMES = 4096;
  CAudioMixer mixer(MX_RATE);
  std::vector<float> sum(static_cast<std::size_t>(FRAMES) * 2, 0.0f);
  for (u32 v = 0; v < VOICES; ++v) {
    auto sound = std::make_shared<TMixerSound>();
    sound->samples.resize(static_cast<std::size_t>(FRAMES) * 2);
    for (u32 i = 0; i < FRAMES; ++i) {
      const float t = static_cast<float>(i) / MX_RATE;
      // Frequencies run from 110 to 203 Hz with shifted phases, so the voices drift in and out of
      // step. The sum then covers both quiet stretches and peaks over full scale; its bound is 32
      // * 0.12 = 3.84.
      const float sample = 0.12f * std::sin(6.2831853f * (110.0f + 3.0f * v) * t + 0.1f * v);
      sound->samples[2 * i] = sample;
      sound->samples[2 * i + 1] = sample;
      sum[2 * i] += sample;
      sum[2 * i + 1] += sample;
    }
    u32 voice = 0;
    // Each voice gets its own path and is not primary; otherwise starting one would stop another
    // and the mix would no longer match the sum.
    ASSERT_EQ(mixer.Play(MxPath(mixer, 8), sound, v + 1, 0, false, voice), nullptr);
  }
  const std::vector<float> out = MxRender(mixer, FRAMES);
  u32 plainClipped = 0;
  u32 clipped = 0;
  u32 passed = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (std::fabs(sum[i]) >= 1.0f) ++plainClipped;
    if (std::fabs(out[i]) >= 1.0f) ++clipped;
    // The limit applies to the finished sum, not to each voice: a single voice peaks at 0.12 and
    // would pass through unchanged.
    ASSERT_NEAR(out[i], CAudioMixer::SoftLimit(sum[i]), 1e-5f) << i;
    if (std::fabs(sum[i]) <= CAudioMixer::LIMIT_KNEE) {
      ++passed;
      ASSERT_NEAR(out[i], sum[i], 1e-5f) << i;
    }
  }
  // Guards the test itself: over 1% of the samples, at least 82 of 8192, must reach full scale in
  // the plain sum, or the limiter would hardly be exercised.
  EXPECT_GT(plainClipped * 100, out.size()) << "the voices do not overload the plain sum";
  EXPECT_GT(passed, 0u);
  EXPECT_EQ(clipped, 0u);
  // The bend is smooth and keeps the order of the samples.
  struct Case {
    float in;
    float want;
  };
  // Up to the knee of 0.75 a sample is unchanged; above it the result is 0.75 + 0.25 * tanh((|x| -
  // 0.75) / 0.25) with the sign kept. So 1.0 gives tanh(1), and -3.0 gives tanh(2.25 / 0.25) =
  // tanh(9).
  const Case cases[] = {{0.0f, 0.0f}, {0.5f, 0.5f}, {-0.75f, -0.75f}, {1.0f, 0.75f + 0.25f * std::tanh(1.0f)},
                        {-3.0f, -(0.75f + 0.25f * std::tanh(9.0f))}};
  for (const Case& c : cases) EXPECT_NEAR(CAudioMixer::SoftLimit(c.in), c.want, 1e-6f) << c.in;
  float last = CAudioMixer::SoftLimit(-8.0f);
  for (float x = -8.0f; x <= 8.0f; x += 0.01f) {
    const float y = CAudioMixer::SoftLimit(x);
    ASSERT_GE(y, last) << x;
    // The curve never rises faster than its input, which moves by 0.01 a step; the extra 0.0001
    // absorbs float rounding. A jump at the knee would fail here.
    ASSERT_LE(y - last, 0.0101f) << x;
    // Equality is allowed because far from the knee tanh rounds to 1 in float: at 8 its argument
    // is 29.
    ASSERT_LE(std::fabs(y), 1.0f) << x;
    last = y;
  }
}

TEST(AudioMixer, StoppingReportsAnAbortOnceAndReleasingAPathStopsItsVoices) {
  CAudioMixer mixer(MX_RATE);
  const u32 a = MxPath(mixer, 8);
  const u32 b = MxPath(mixer, 1);
  u32 first = 0;
  u32 second = 0;
  ASSERT_EQ(mixer.Play(a, MxConstantSound(1000), 1, 0, false, first), nullptr);
  ASSERT_EQ(mixer.Play(b, MxConstantSound(1000), 2, 0, false, second), nullptr);
  (void)MxOptions(mixer);
  mixer.Stop(first);
  // The voice is already gone, so stopping it again must queue nothing; one abort is expected for
  // both calls.
  mixer.Stop(first);
  EXPECT_EQ(MxOptions(mixer), (std::vector<u32>{4}));
  mixer.ReleasePath(b);
  EXPECT_EQ(MxOptions(mixer), (std::vector<u32>{4}));
  EXPECT_EQ(mixer.CountVoices(), 0u);
  // A released path takes no voices until it is made again.
  u32 voice = 0;
  EXPECT_EQ(mixer.Play(b, MxConstantSound(10), 3, 0, false, voice), ERR_AUDIO_INVALIDARG);
  EXPECT_EQ(mixer.Play(a, nullptr, 3, 0, false, voice), ERR_AUDIO_INVALIDARG);
  // Path a is still held, so the id freed by releasing b is the one handed out again.
  EXPECT_EQ(MxPath(mixer, 8), b);
}

TEST(AudioMixer, DownloadConvertsRateBitsAndChannelsToStereoFloat) {
  struct Case {
    const char* name;
    TPcmFormat format;
    u32 frames;
    // For 16-bit samples the low byte comes first: 0x00, 0x40 is 0x4000 = 16384, and 16384 / 32768
    // = 0.5. 8-bit samples are unsigned around 128, so 0xC0 is (192 - 128) / 128 = 0.5; sampleHigh
    // goes unused there.
    u8 sampleLow;
    u8 sampleHigh;
    float expected;  // of every converted sample, away from the edges
  };
  const Case cases[] = {
      {"16-bit stereo at the mixer's rate", {2, 44100, 16}, 441, 0x00, 0x40, 0.5f},
      {"16-bit mono at 22050 Hz", {1, 22050, 16}, 2205, 0x00, 0xC0, -0.5f},
      {"8-bit mono at 11025 Hz", {1, 11025, 8}, 1103, 0xC0, 0xC0, 0.5f},
      {"16-bit stereo at 48 kHz", {2, 48000, 16}, 4800, 0x00, 0x20, 0.25f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const u32 bytesPerSample = c.format.bits / 8;
    std::vector<u8> pcm;
    for (u32 i = 0; i < c.frames * c.format.channels; ++i) {
      pcm.push_back(c.sampleLow);
      if (bytesPerSample == 2) pcm.push_back(c.sampleHigh);
    }
    TMixerSoundPtr sound;
    ASSERT_EQ(CAudioMixer::Download(c.format, pcm.data(), static_cast<u32>(pcm.size()), MX_RATE, sound), nullptr);
    // The frame count scales with the rates: 2205 frames at 22050 Hz become 4410. The check allows
    // 2% plus two frames for the resampler's rounding and edges.
    const double expectedFrames = static_cast<double>(c.frames) * MX_RATE / c.format.rate;
    EXPECT_NEAR(sound->GetFrames(), expectedFrames, expectedFrames * 0.02 + 2);
    const u32 middle = sound->GetFrames() / 2;
    EXPECT_NEAR(sound->samples[2 * middle], c.expected, 0.01f);
    EXPECT_NEAR(sound->samples[2 * middle + 1], c.expected, 0.01f);
    // Nothing of the sound's end is held back by the resampler.
    const u32 nearEnd = sound->GetFrames() - 32;
    EXPECT_NEAR(sound->samples[2 * nearEnd], c.expected, 0.02f);
  }
  const u8 bytes[8] = {};
  TMixerSoundPtr sound;
  // One bad field in each: an unsupported sample width, no channels and a rate of zero. The sound
  // must stay null after each refusal.
  for (TPcmFormat bad : {TPcmFormat{2, 44100, 24}, TPcmFormat{0, 44100, 16}, TPcmFormat{2, 0, 16}}) {
    EXPECT_EQ(CAudioMixer::Download(bad, bytes, sizeof(bytes), MX_RATE, sound), ERR_AUDIO_UNSUPPORTED);
    EXPECT_EQ(sound, nullptr);
  }
}

// The bound is on the converted size, not the input: 4 MB already at the mixer's rate passes while
// 200 KB is refused. At 1 Hz those 100,000 frames would grow to 4,410,000,000, which no longer
// fits in 32 bits, so the size has to be worked out in a wider type before it is compared.
TEST(AudioMixer, DownloadRefusesSoundsThatWouldConvertPastTheBound) {
  // 200 KB at 1 Hz would become 35 GB at the mixer's rate, 400 KB at 100 Hz
  // 2.8 GB; the largest that passes is a little under the bound.
  struct Case {
    const char* name;
    TPcmFormat format;
    u32 bytes;
    bool converts;
  };
  const Case cases[] = {
      {"200 KB of 16-bit mono at 1 Hz", {1, 1, 16}, 200000, false},
      {"400 KB of 16-bit mono at 100 Hz", {1, 100, 16}, 400000, false},
      {"4 MB of 16-bit stereo at the mixer's rate", {2, MX_RATE, 16}, 4000000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<u8> pcm(c.bytes, 0);
    TMixerSoundPtr sound;
    const TErrorId err = CAudioMixer::Download(c.format, pcm.data(), c.bytes, MX_RATE, sound);
    EXPECT_EQ(err, c.converts ? nullptr : ERR_AUDIO_UNSUPPORTED);
    EXPECT_EQ(sound != nullptr, c.converts);
  }
}
