/*
 * Times one short click from file to playing, through the game's sound manager and through
 * SDL_mixer for comparison, then times reading and converting it separately. Each benchmark builds
 * its own temporary folder and makes it the current directory, because the click, the
 * configuration and the entities are opened by relative path. The folder object must outlive
 * whatever reads through it, so it is declared first and destroyed last.
 */
#include <SDL.h>
#include <SDL_mixer.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "game/sound/CVXSoundManager.h"
#include "zovm/audio/AudioLoader.h"
#include "zovm/audio/AudioMixer.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CWinFileService.h"

namespace {

constexpr u32 CLICK_RATE = 22050;
// 22050 * 45 / 1000 is 992 in integer arithmetic, so the click lasts just under 45 ms.
constexpr u32 CLICK_FRAMES = CLICK_RATE * 45 / 1000;

// A damped knock as 16-bit mono PCM in a RIFF WAVE file.
std::string ClickWave() {
  std::string out;
  auto le = [&out](u32 v, int bytes) {
    // Lowest byte first, as RIFF stores numbers: le(16, 4) appends 10 00 00 00 in hex.
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  out += "RIFF";
  // The RIFF size leaves out its own eight leading bytes: 36 for the remaining header plus 992 * 2
  // for the samples gives 2020 in a file of 2028 bytes.
  le(36 + CLICK_FRAMES * 2, 4);
  out += "WAVEfmt ";
  le(16, 4);
  le(1, 2);
  le(1, 2);
  le(CLICK_RATE, 4);
  le(CLICK_RATE * 2, 4);
  le(2, 2);
  le(16, 2);
  out += "data";
  le(CLICK_FRAMES * 2, 4);
  for (u32 i = 0; i < CLICK_FRAMES; ++i) {
    const double t = static_cast<double>(i) / CLICK_RATE;
    // The envelope falls from 1 to about 0.002 by the last frame, so the click ends near silence.
    // With the factor of 20000 below, samples stay within the i16 range.
    const double v = std::exp(-t * 140.0) * std::sin(2.0 * 3.14159265 * (1800.0 - 9000.0 * t) * t);
    le(static_cast<u16>(static_cast<i16>(v * 20000.0)), 2);
  }
  return out;
}

void WriteFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A folder with the click, its entity and the configuration, current while
// it lives, with the disk file service mounted as the program mounts it.
class TBenchSoundFolder {
 public:
  TBenchSoundFolder() : old(std::filesystem::current_path()) {
    // The process id keeps simultaneous runs out of each other's folders.
    folder = std::filesystem::temp_directory_path() / ("zv_sound_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder / "entities");
    WriteFile(folder / "click.wav", ClickWave());
    WriteFile(folder / "entities" / "Click.xml",
              "<entity description=\"a click\" priority=\"UI\" type=\"UI\">\n"
              "<sound file=\"click.wav\" frequency=\"100\"/>\n</entity>\n");
    WriteFile(folder / "Config.ini", "[SoundChannels]\nUI=1\n");
    std::filesystem::current_path(folder);
    // A null result means success here, and the disk service is registered only once the file
    // system is up.
    ok = FileSystemInit(32) == nullptr && RegisterWinFileService() == nullptr;
  }
  ~TBenchSoundFolder() {
    (void)UnregisterWinFileService();
    (void)FileSystemShutdown();
    // Step out of the folder before deleting it; the error_code overload keeps a failed removal
    // from throwing out of the destructor.
    std::filesystem::current_path(old);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  TBenchSoundFolder(const TBenchSoundFolder&) = delete;
  TBenchSoundFolder& operator=(const TBenchSoundFolder&) = delete;
  bool ok = false;

 private:
  std::filesystem::path old;
  std::filesystem::path folder;
};

void BM_SoundManagerPlayClickEntity(benchmark::State& state) {
  // The final 0 keeps a driver already set in the environment; otherwise the dummy one needs no
  // sound hardware.
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  TBenchSoundFolder folder;
  CVXSoundManager sound(TAudioDrive::STEPPED, "Config.ini", "entities");
  if (!folder.ok || !sound.IsSoundOn()) {
    state.SkipWithError("no sound manager");
    return;
  }
  for (auto _ : state) {
    if (sound.PlaySoundFile("Click", 0, 0, -1, -1, 0, 100) != nullptr) {
      state.SkipWithError("the click did not play");
      break;
    }
    // Stopping the click is left out of the measured time.
    state.PauseTiming();
    sound.StopAll();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_SoundManagerPlayClickEntity)->Unit(benchmark::kMicrosecond);

void BM_SdlMixerLoadAndPlayClick(benchmark::State& state) {
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  TBenchSoundFolder folder;
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0 || Mix_OpenAudio(44100, AUDIO_F32SYS, 2, 1024) != 0) {
    state.SkipWithError("SDL_mixer did not open");
    return;
  }
  Mix_AllocateChannels(1);
  for (auto _ : state) {
    // Mix_LoadWAV also converts to the opened device format, so each pass covers reading,
    // converting and starting.
    Mix_Chunk* chunk = Mix_LoadWAV("click.wav");
    if (!chunk || Mix_PlayChannel(-1, chunk, 0) < 0) {
      state.SkipWithError("the click did not play");
      if (chunk) Mix_FreeChunk(chunk);
      break;
    }
    state.PauseTiming();
    // With one channel allocated, a click still playing would make the next Mix_PlayChannel(-1,
    // ...) return -1.
    Mix_HaltChannel(-1);
    Mix_FreeChunk(chunk);
    state.ResumeTiming();
  }
  Mix_CloseAudio();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}
BENCHMARK(BM_SdlMixerLoadAndPlayClick)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// The two halves of a play: reading the file into PCM, and converting the
// PCM to the mixer's format.
void BM_SoundManagerReadClickFile(benchmark::State& state) {
  TBenchSoundFolder folder;
  TPcmFormat format;
  std::vector<u8> pcm;
  for (auto _ : state) {
    if (AudioLoadFile("click.wav", format, pcm) != nullptr) {
      state.SkipWithError("the click did not read");
      break;
    }
    benchmark::DoNotOptimize(pcm.data());
  }
}
BENCHMARK(BM_SoundManagerReadClickFile)->Unit(benchmark::kMicrosecond);

void BM_SoundManagerConvertClick(benchmark::State& state) {
  TBenchSoundFolder folder;
  TPcmFormat format;
  std::vector<u8> pcm;
  if (AudioLoadFile("click.wav", format, pcm) != nullptr) {
    state.SkipWithError("the click did not read");
    return;
  }
  for (auto _ : state) {
    // Declared inside the loop, so every pass converts into a fresh pointer and its release is
    // timed too.
    TMixerSoundPtr sound;
    if (CAudioMixer::Download(format, pcm.data(), static_cast<u32>(pcm.size()), 44100, sound) != nullptr) {
      state.SkipWithError("the click did not convert");
      break;
    }
    benchmark::DoNotOptimize(sound.get());
  }
}
BENCHMARK(BM_SoundManagerConvertClick)->Unit(benchmark::kMicrosecond);

}  // namespace
