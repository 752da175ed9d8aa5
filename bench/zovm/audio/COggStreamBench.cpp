// A three-minute Ogg Vorbis tune (44.1 kHz stereo, made in the set-up with
// our encoder) decoded whole through COggStream, beside bare ov_read over the
// same file into the same buffer. Both read 64 KiB at a time; throughput is
// of decoded bytes.
// Then the time until music can start: the tune opened as a stream with its
// first block decoded and converted (what a music segment does before its
// voice plays), beside decoding and converting it whole (what a segment that
// does not stream does); "held_KiB" is the sound memory each holds then.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <vorbis/vorbisfile.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/zsnd/OggEncode.h"
#include "zovm/audio/AudioLoader.h"
#include "zovm/audio/CMixerStream.h"
#include "zovm/audio/COggStream.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CWinFileService.h"

namespace {

constexpr u32 RATE = 44100;
// Three minutes in the release build that gives the figures; the sanitizer
// build only checks that the benchmark runs.
#ifdef ZV_RELEASE
constexpr u32 SECONDS = 180;
#else
constexpr u32 SECONDS = 5;
#endif
constexpr u32 READ_SIZE = 64 * 1024;

// Chords of three plucked voices changing every two seconds, with a little
// vibrato: enough movement that the encoder spends bits as on music.
std::vector<i16> TunePcm() {
  const double roots[] = {130.81, 174.61, 196.00, 220.00, 146.83, 164.81};
  std::vector<i16> pcm(size_t{RATE} * SECONDS * 2);
  for (u32 i = 0; i < RATE * SECONDS; ++i) {
    const double t = double(i) / RATE;
    const double root = roots[(i / (2 * RATE)) % 6];
    const double inChord = std::fmod(t, 2.0);
    const double env = std::exp(-inChord * 1.5);
    const double vib = 1.0 + 0.003 * std::sin(2 * M_PI * 5 * t);
    const double l = env * (std::sin(2 * M_PI * root * vib * t) + 0.5 * std::sin(2 * M_PI * root * 1.25 * t));
    const double r = env * (std::sin(2 * M_PI * root * 1.5 * vib * t) + 0.4 * std::sin(2 * M_PI * root * 2 * t));
    pcm[2 * i] = static_cast<i16>(std::lround(9000 * l));
    pcm[2 * i + 1] = static_cast<i16>(std::lround(9000 * r));
  }
  return pcm;
}

// The tune's file, written once per run and removed at exit.
struct TTuneFile {
  std::string path;
  bool ready = false;
  TTuneFile() {
    path = (std::filesystem::temp_directory_path() / ("zv_oggbench_" + std::to_string(getpid()) + ".ogg")).string();
    const std::vector<i16> pcm = TunePcm();
    TOggEncodeParams params;
    params.channels = 2;
    params.rate = RATE;
    std::vector<u8> ogg;
    if (OggEncodePcm16(pcm.data(), RATE * SECONDS, params, ogg)) return;
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return;
    ready = std::fwrite(ogg.data(), 1, ogg.size(), out) == ogg.size();
    ready = std::fclose(out) == 0 && ready;
    ready = ready && !FileSystemInit(32) && !RegisterWinFileService();
  }
  ~TTuneFile() { std::remove(path.c_str()); }
};

const TTuneFile& Tune() {
  static const TTuneFile tune;
  return tune;
}

void BM_COggStreamRead(benchmark::State& state) {
  const TTuneFile& tune = Tune();
  if (!tune.ready) return state.SkipWithError("could not make the tune");
  std::vector<u8> buffer(READ_SIZE);
  u64 bytes = 0;
  for (auto _ : state) {
    auto* stream = new COggStream(tune.path.c_str(), AUDIO_OGG_OPEN_MODE);
    stream->AddRef();
    u32 done = READ_SIZE;
    while (stream->Read(buffer.data(), READ_SIZE, &done) == S_OK) bytes += done;
    bytes += done;
    benchmark::DoNotOptimize(buffer.data());
    stream->Release();
  }
  state.SetBytesProcessed(static_cast<i64>(bytes));
}

void BM_BareOvRead(benchmark::State& state) {
  const TTuneFile& tune = Tune();
  if (!tune.ready) return state.SkipWithError("could not make the tune");
  std::vector<u8> buffer(READ_SIZE);
  u64 bytes = 0;
  for (auto _ : state) {
    OggVorbis_File vf;
    if (ov_fopen(tune.path.c_str(), &vf) != 0) {
      state.SkipWithError("ov_fopen failed");
      return;
    }
    int section = 0;
    for (;;) {
      // Fill the buffer as a reader of 64 KiB blocks does.
      u32 filled = 0;
      long got = 0;
      while (filled < READ_SIZE &&
             (got = ov_read(&vf, reinterpret_cast<char*>(buffer.data()) + filled, static_cast<int>(READ_SIZE - filled), 0, 2, 1, &section)) > 0) {
        filled += static_cast<u32>(got);
      }
      bytes += filled;
      if (filled < READ_SIZE) break;
    }
    benchmark::DoNotOptimize(buffer.data());
    ov_clear(&vf);
  }
  state.SetBytesProcessed(static_cast<i64>(bytes));
}

void BM_MusicFirstBlockStreamed(benchmark::State& state) {
  const TTuneFile& tune = Tune();
  if (!tune.ready) return state.SkipWithError("could not make the tune");
  u64 held = 0;
  for (auto _ : state) {
    TMixerStreamPtr stream;
    if (AudioOpenStream(tune.path.c_str(), stream) || stream->Start(RATE)) return state.SkipWithError("no stream");
    stream->Fill(CMixerStream::BLOCK_FRAMES);
    held = u64{CMixerStream::BLOCK_FRAMES} * CMixerStream::RING_BLOCKS * 2 * sizeof(float);
    benchmark::DoNotOptimize(stream->Peek().samples);
  }
  state.counters["held_KiB"] = static_cast<double>(held) / 1024;
}

void BM_MusicDecodedWhole(benchmark::State& state) {
  const TTuneFile& tune = Tune();
  if (!tune.ready) return state.SkipWithError("could not make the tune");
  u64 held = 0;
  for (auto _ : state) {
    TPcmFormat format;
    std::vector<u8> pcm;
    TMixerSoundPtr sound;
    if (AudioLoadFile(tune.path.c_str(), format, pcm) ||
        CAudioMixer::Download(format, pcm.data(), static_cast<u32>(pcm.size()), RATE, sound)) {
      return state.SkipWithError("no sound");
    }
    held = pcm.size() + sound->samples.size() * sizeof(float);
    benchmark::DoNotOptimize(sound->samples.data());
  }
  state.counters["held_KiB"] = static_cast<double>(held) / 1024;
}

BENCHMARK(BM_COggStreamRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareOvRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MusicFirstBlockStreamed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MusicDecodedWhole)->Unit(benchmark::kMillisecond);

}  // namespace
