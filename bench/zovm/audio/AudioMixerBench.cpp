/*
 * Times three ways of mixing the same looping voices. BenchSounds, BenchVolume and BenchPan feed
 * all three, and both peers take their gains from CAudioMixer's own conversions, so the difference
 * lies in the mixing. One iteration makes 44100 frames, which lets "core%" be read from the
 * iteration count. For SDL_mixer, Mix_OpenAudio has to come first: it reaches the
 * SDL_OpenAudioDevice defined here, which keeps the mixer callback that the timed loop then calls
 * directly.
 */
#include "zovm/audio/AudioMixer.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <vector>

#include <SDL.h>
#include <SDL_mixer.h>
#include <benchmark/benchmark.h>

// One second of 44.1 kHz stereo mixed in device blocks of 1024 frames, with
// 64 or 100 voices looping on their own paths, each with its own volume and
// pan. Peers: SDL_mixer mixing the same voices (channel volume and
// Mix_SetPanning) through its own audio callback, and a plain float loop.

namespace {

constexpr u32 BENCH_RATE = 44100;
constexpr u32 BENCH_BLOCK = 1024;
constexpr u32 BENCH_SOUNDS = 8;

// Eight different sounds of 0.3 to 1 s, already in the output format (the
// conversion is Download's work, outside the mix).
const std::vector<std::vector<float>>& BenchSounds() {
  // Built once and kept until exit; the SDL chunks point straight into these buffers, so they must
  // not be changed or moved.
  static const std::vector<std::vector<float>> sounds = [] {
    std::vector<std::vector<float>> made;
    for (u32 s = 0; s < BENCH_SOUNDS; ++s) {
      // Sound 0 gets 13230 frames and sound 7 gets 44100; the differing lengths make the voices
      // wrap at different moments.
      const u32 frames = BENCH_RATE * (3 + s) / 10;
      std::vector<float> samples(static_cast<std::size_t>(frames) * 2);
      for (u32 i = 0; i < frames; ++i) {
        const float t = static_cast<float>(i) / BENCH_RATE;
        samples[2 * i] = 0.2f * std::sin(6.2831853f * (220.0f + 55.0f * s) * t);
        samples[2 * i + 1] = 0.2f * std::sin(6.2831853f * (330.0f + 40.0f * s) * t);
      }
      made.push_back(std::move(samples));
    }
    return made;
  }();
  return sounds;
}

// Runs from 0 down to -2399: voice 1 gets -137, and voice 18 gets -66 because 2466 wraps at 2400.
i32 BenchVolume(u32 voice) { return -static_cast<i32>((voice * 137) % 2400); }
// Spreads the pans over -4000 to 4000: voice 0 gets -4000, voice 1 gets -3089.
i32 BenchPan(u32 voice) { return static_cast<i32>((voice * 911) % 8001) - 4000; }

void BM_AudioMixer(benchmark::State& state) {
  const u32 voices = static_cast<u32>(state.range(0));
  CAudioMixer mixer(BENCH_RATE);
  std::vector<TMixerSoundPtr> sounds;
  for (const auto& samples : BenchSounds()) {
    auto sound = std::make_shared<TMixerSound>();
    sound->samples = samples;
    sounds.push_back(sound);
  }
  for (u32 v = 0; v < voices; ++v) {
    u32 path = 0;
    // A non-null result means failure, here and from Play.
    if (mixer.CreatePath(CAudioMixer::PATH_DRY_STEREO, path) != nullptr) state.SkipWithError("path");
    mixer.SetPathVolume(path, BenchVolume(v));
    mixer.SetPathPan(path, BenchPan(v));
    u32 voice = 0;
    // Voices share the eight sounds by index, so voices 0 and 8 play the same one, each on its own
    // path.
    if (mixer.Play(path, sounds[v % BENCH_SOUNDS], v + 1, CAudioMixer::REPEAT_FOREVER, false, voice) != nullptr) {
      state.SkipWithError("play");
    }
  }
  std::vector<TMixerEvent> events;
  std::vector<float> out(BENCH_BLOCK * 2);
  for (auto _ : state) {
    // 44100 is not a multiple of 1024: 43 full blocks are followed by one of 68 frames.
    for (u32 done = 0; done < BENCH_RATE; done += BENCH_BLOCK) {
      mixer.Render(out.data(), std::min(BENCH_BLOCK, BENCH_RATE - done));
      benchmark::DoNotOptimize(out.data());
    }
    // Inside the timed loop, so its cost counts once per second mixed.
    mixer.TakeEvents(events);
  }
  // The rate is iterations / 100 per second of measured time, then inverted, giving the percentage
  // of a core needed for real-time play: 5 ms per iteration shows as 0.5.
  state.counters["core%"] = benchmark::Counter(static_cast<double>(state.iterations()) / 100.0,
                                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AudioMixer)->Arg(64)->Arg(100)->Unit(benchmark::kMillisecond);

// The plain loop: every voice's gains applied and summed, looping by index.
void BM_PlainFloatLoop(benchmark::State& state) {
  const u32 voices = static_cast<u32>(state.range(0));
  const auto& sounds = BenchSounds();
  std::vector<float> left(voices);
  std::vector<float> right(voices);
  // Counted in frames, and kept across blocks and iterations so that each voice carries on where
  // it stopped.
  std::vector<u32> position(voices, 0);
  for (u32 v = 0; v < voices; ++v) {
    const float gain = CAudioMixer::VolumeToGain(BenchVolume(v));
    // PanToGains sets both sides, so the volume gain can only be multiplied in afterwards.
    CAudioMixer::PanToGains(BenchPan(v), left[v], right[v]);
    left[v] *= gain;
    right[v] *= gain;
  }
  std::vector<float> out(BENCH_BLOCK * 2);
  for (auto _ : state) {
    for (u32 done = 0; done < BENCH_RATE; done += BENCH_BLOCK) {
      const u32 frames = std::min(BENCH_BLOCK, BENCH_RATE - done);
      // Voices add into the block, so it must start from silence.
      std::fill(out.begin(), out.end(), 0.0f);
      for (u32 v = 0; v < voices; ++v) {
        const std::vector<float>& in = sounds[v % BENCH_SOUNDS];
        const u32 total = static_cast<u32>(in.size() / 2);
        u32 at = position[v];
        for (u32 i = 0; i < frames; ++i) {
          out[2 * i] += in[2 * at] * left[v];
          out[2 * i + 1] += in[2 * at + 1] * right[v];
          // Tested at each frame because a sound can end in the middle of a block.
          if (++at == total) at = 0;
        }
        position[v] = at;
      }
      for (float& sample : out) sample = std::clamp(sample, -1.0f, 1.0f);
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.counters["core%"] = benchmark::Counter(static_cast<double>(state.iterations()) / 100.0,
                                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlainFloatLoop)->Arg(64)->Arg(100)->Unit(benchmark::kMillisecond);

// SDL_mixer mixes in its device callback. The benchmark takes that callback
// when SDL_mixer opens the device (the device itself gets a silent one), so
// the mix runs here, block by block, as the audio thread would run it.
SDL_AudioCallback g_BenchMixerCallback = nullptr;
void* g_BenchMixerUser = nullptr;

// The device still calls back on its own; silence here keeps it from running the mixer at the same
// time as the benchmark.
void BenchSilentCallback(void*, Uint8* stream, int len) { std::memset(stream, 0, static_cast<std::size_t>(len)); }

}  // namespace

// Bears SDL's own name so that SDL_mixer's call lands here; the next definition in load order does
// the real opening.
extern "C" SDL_AudioDeviceID SDL_OpenAudioDevice(const char* device, int iscapture, const SDL_AudioSpec* desired,
                                                 SDL_AudioSpec* obtained, int allowedChanges) {
  using TOpen = SDL_AudioDeviceID (*)(const char*, int, const SDL_AudioSpec*, SDL_AudioSpec*, int);
  static const TOpen real = reinterpret_cast<TOpen>(dlsym(RTLD_NEXT, "SDL_OpenAudioDevice"));
  SDL_AudioSpec spec = *desired;
  g_BenchMixerCallback = desired->callback;
  g_BenchMixerUser = desired->userdata;
  spec.callback = BenchSilentCallback;
  spec.userdata = nullptr;
  const SDL_AudioDeviceID id = real(device, iscapture, &spec, obtained, allowedChanges);
  // The caller may pass null; otherwise it gets its own callback back and does not see the silent
  // one.
  if (obtained != nullptr) {
    obtained->callback = desired->callback;
    obtained->userdata = desired->userdata;
  }
  return id;
}

namespace {

void BM_SdlMixer(benchmark::State& state) {
  const u32 voices = static_cast<u32>(state.range(0));
  // The last argument 0 keeps a driver already set in the environment; otherwise no sound hardware
  // is needed.
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  // A callback still null after a successful open means the call did not pass through the function
  // above, leaving nothing to time.
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0 ||
      Mix_OpenAudio(BENCH_RATE, AUDIO_F32SYS, 2, BENCH_BLOCK) != 0 || g_BenchMixerCallback == nullptr) {
    state.SkipWithError("SDL_mixer did not open");
    return;
  }
  int rate = 0;
  Uint16 format = 0;
  int channels = 0;
  // The chunks are loaded raw, without conversion, so the device must have exactly the sounds'
  // rate, format and channels.
  Mix_QuerySpec(&rate, &format, &channels);
  if (rate != static_cast<int>(BENCH_RATE) || format != AUDIO_F32SYS || channels != 2) {
    state.SkipWithError("SDL_mixer chose another format");
  }
  // SDL_mixer starts with 8 channels, fewer than the voices need.
  Mix_AllocateChannels(static_cast<int>(voices));
  std::vector<Mix_Chunk*> chunks;
  for (const auto& samples : BenchSounds()) {
    chunks.push_back(Mix_QuickLoad_RAW(reinterpret_cast<Uint8*>(const_cast<float*>(samples.data())),
                                       static_cast<Uint32>(samples.size() * sizeof(float))));
  }
  for (u32 v = 0; v < voices; ++v) {
    float left = 1.0f;
    float right = 1.0f;
    CAudioMixer::PanToGains(BenchPan(v), left, right);
    const int channel = static_cast<int>(v);
    // SDL_mixer takes whole steps, 0 to 128 for volume and 0 to 255 for each side, so a gain of
    // 0.5 becomes 64 here.
    Mix_Volume(channel, static_cast<int>(std::lround(CAudioMixer::VolumeToGain(BenchVolume(v)) * MIX_MAX_VOLUME)));
    Mix_SetPanning(channel, static_cast<Uint8>(std::lround(left * 255)), static_cast<Uint8>(std::lround(right * 255)));
    Mix_PlayChannel(channel, chunks[v % BENCH_SOUNDS], -1);
  }
  std::vector<float> out(BENCH_BLOCK * 2);
  const int blockBytes = static_cast<int>(out.size() * sizeof(float));
  for (auto _ : state) {
    for (u32 done = 0; done < BENCH_RATE; done += BENCH_BLOCK) {
      const u32 frames = std::min(BENCH_BLOCK, BENCH_RATE - done);
      const int bytes = frames == BENCH_BLOCK ? blockBytes : static_cast<int>(frames * 2 * sizeof(float));
      // Runs the mix on this thread; the length is in bytes, 8192 for a full block and 544 for the
      // last one.
      g_BenchMixerCallback(g_BenchMixerUser, reinterpret_cast<Uint8*>(out.data()), bytes);
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.counters["core%"] = benchmark::Counter(static_cast<double>(state.iterations()) / 100.0,
                                               benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  // Channels stop before their chunks are freed; freeing leaves the samples alone, as BenchSounds
  // owns them. Clearing the callback makes the next run's check depend on its own open.
  Mix_HaltChannel(-1);
  for (Mix_Chunk* chunk : chunks) Mix_FreeChunk(chunk);
  Mix_CloseAudio();
  g_BenchMixerCallback = nullptr;
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}
BENCHMARK(BM_SdlMixer)->Arg(64)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace
