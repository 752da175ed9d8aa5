/*
 * Runs a command-line tool that turns a PCM WAV file into Ogg Vorbis or plays a sound file.
 * ZsndMain checks the arguments and hands over to Encode or Play, which each start a
 * CToolFileSystem before touching a file. Encoding goes through WAV parsing, 16-bit conversion and
 * OggEncodePcm16 in memory, then to a temporary file that takes the output's name only after
 * OggReadsBack accepts it. WriteStereoWave keeps the same order of write, read back and keep for a
 * mix. Failures travel as a non-null TErrorId or a non-empty text until a command turns them into
 * an exit status.
 */
#include "tools/zsnd/SoundTool.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "tools/common/ToolFileSystem.h"
#include "tools/common/ToolOutput.h"
#include "tools/common/ToolUsage.h"
#include "tools/zsnd/OggEncode.h"
#include "tools/zsnd/SoundPlayer.h"
#include "zovm/audio/CAudioFileStream.h"
#include "zovm/audio/COggStream.h"
#include "zovm/audio/WaveFile.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CLog.h"

namespace {

constexpr char USAGE[] =
    "usage: zsnd encode [--quality=Q] IN.wav OUT.ogg\n"
    "       zsnd play [-mix=OUT.wav] [-loops=N] FILE.wav|FILE.ogg\n"
    "  encode: a PCM WAV file (8 or 16 bits, 1 to 8 channels) to Ogg Vorbis;\n"
    "          Q from -0.1 to 1.0 (default 0.4)\n"
    "  play:   through the audio device, one line a notification (start, loop,\n"
    "          end...); -mix=OUT.wav writes the device's mix to OUT.wav instead\n"
    "          of playing it; -loops=N repeats the sound N times (a loop line\n"
    "          each), then stops it\n";

int Fail(const std::string& what) {
  std::fprintf(stderr, "zsnd: %s\n", what.c_str());
  return 1;
}

// A null TErrorId means no error, and a std::string must not be built from a null pointer, so null
// gets a text of its own.
std::string Word(TErrorId err) { return err ? err : "unknown error"; }

bool ParseNumber(const char* text, double low, double high, double& value) {
  char* end = nullptr;
  value = std::strtod(text, &end);
  // The whole text must be one number: an empty text fails on its first character, and "0.5x"
  // fails because strtod stops at the x. NaN fails both comparisons. The value is overwritten even
  // when the result is false.
  return *text && !*end && value >= low && value <= high;
}

// Empty when the Ogg file at path decodes as the audio device reads it, with
// the channels, rate and frames it was made from.
std::string OggReadsBack(const std::string& path, u32 channels, u32 rate, u32 frames) {
  auto* stream = new COggStream(path.c_str(), AUDIO_OGG_OPEN_MODE);
  // Until AddRef the stream is deleted directly; after it, the reference is given back with
  // Release, so every path below must reach that call.
  if (!stream->IsOpen()) {
    delete stream;
    return "is refused by the Ogg reader";
  }
  stream->AddRef();
  u8 header[OGG_WAV_HEADER_SIZE] = {};
  u32 done = 0;
  std::string problem;
  if (stream->Read(header, sizeof header, &done) != S_OK) {
    problem = "has no header";
  } else {
    // The header is laid out as in a WAV file, low byte first: a rate of 44100 is 0xAC44, stored
    // as 44 AC 00 00. The top byte is widened to u32 before its shift so that it cannot run into
    // the sign bit of an int.
    const u32 gotChannels = header[22] | header[23] << 8;
    const u32 gotRate = header[24] | header[25] << 8 | header[26] << 16 | static_cast<u32>(header[27]) << 24;
    if (gotChannels != channels || gotRate != rate) problem = "holds another format";
    // Checked last, so a wrong length replaces the message about a wrong format.
    if (stream->GetFrameCount() != frames) problem = "holds another length";
  }
  stream->Release();
  return problem;
}

int Encode(int argc, char** argv) {
  double quality = 0.4;
  std::vector<const char*> operands;
  for (int i = 2; i < argc; ++i) {
    if (std::strncmp(argv[i], "--quality=", 10) == 0) {
      if (!ParseNumber(argv[i] + 10, -0.1, 1.0, quality)) {
        std::fprintf(stderr, "zsnd: %s: the quality must be a number from -0.1 to 1.0\n", argv[i]);
        return TOOL_USAGE_STATUS;
      }
    } else {
      operands.push_back(argv[i]);
    }
  }
  if (operands.size() != 2) return ToolUsageError(USAGE);
  const std::string in = operands[0];
  const std::string out = operands[1];
  CToolFileSystem fs;
  if (fs.GetError()) return Fail("starting the file system: " + Word(fs.GetError()));
  TWaveSound sound;
  if (TErrorId err = ZsndReadWave(in, sound)) return Fail(in + ": " + Word(err));
  const std::vector<i16> pcm = ZsndToPcm16(sound);
  TOggEncodeParams params;
  params.channels = sound.channels;
  params.rate = sound.rate;
  params.quality = static_cast<float>(quality);
  std::vector<u8> ogg;
  if (TErrorId err = OggEncodePcm16(pcm.data(), sound.FrameCount(), params, ogg)) {
    return Fail(in + ": " + Word(err));
  }
  // Written under a temporary name and kept only when it decodes back.
  const std::string temporary = ToolTemporaryPath(out);
  TErrorId err = nullptr;
  {
    // The inner block ends the file's scope before the temporary is dropped or read back. Flush
    // runs only after a successful write, so err keeps the first failure.
    TFilePtr file = FileOpen(temporary.c_str(), FILE_MODE_CREATE_ALWAYS, &err);
    if (!file) return Fail("creating " + temporary + ": " + Word(err));
    err = file->Write(ogg.data(), static_cast<u32>(ogg.size()), nullptr);
    if (!err) err = file->Flush();
  }
  if (err) {
    ToolDropTemporary(temporary);
    return Fail("writing " + temporary + ": " + Word(err));
  }
  // The expected values come from the parsed WAV, not from the encoder, so a lost frame or changed
  // rate shows up here while the file at out is still untouched.
  const std::string problem = OggReadsBack(temporary, sound.channels, sound.rate, sound.FrameCount());
  if (!problem.empty()) {
    ToolDropTemporary(temporary);
    return Fail("the encoded " + out + " " + problem + " when read back; nothing was written");
  }
  const std::string kept = ToolKeepTemporary(temporary, out);
  if (!kept.empty()) return Fail(kept);
  return 0;
}

int Play(int argc, char** argv) {
  TSoundPlayOptions options;
  std::vector<const char*> operands;
  for (int i = 2; i < argc; ++i) {
    if (std::strncmp(argv[i], "-mix=", 5) == 0) {
      options.mixPath = argv[i] + 5;
      // An empty mixPath means the sound card to PlaySound, so "-mix=" without a name is refused
      // instead of playing aloud.
      if (options.mixPath.empty()) return ToolUsageError(USAGE);
    } else if (std::strncmp(argv[i], "-loops=", 7) == 0) {
      double loops = 0;
      // The range is tested first, so the conversion to u32 always fits. Fractions fail the round
      // trip: 2.5 becomes 2, which differs from 2.5.
      if (!ParseNumber(argv[i] + 7, 1, 1000, loops) || loops != static_cast<double>(static_cast<u32>(loops))) {
        std::fprintf(stderr, "zsnd: %s: the loop count must be a whole number from 1 to 1000\n", argv[i]);
        return TOOL_USAGE_STATUS;
      }
      options.loops = static_cast<u32>(loops);
    } else {
      operands.push_back(argv[i]);
    }
  }
  if (operands.size() != 1) return ToolUsageError(USAGE);
  options.path = operands[0];
  CToolFileSystem fs;
  if (fs.GetError()) return Fail("starting the file system: " + Word(fs.GetError()));
  std::string problem = PlaySound(options, [](const char* line) {
    std::printf("%s\n", line);
    // Flushed at each notification, so that a reader on a pipe sees the line when it happens and
    // not when the buffer fills.
    std::fflush(stdout);
  });
  if (!problem.empty()) return Fail(problem);
  return 0;
}

}  // namespace

// The WAV file at path through the audio device's own stream and parser.
TErrorId ZsndReadWave(const std::string& path, TWaveSound& sound) {
  auto* stream = new CAudioFileStream(path.c_str(), AUDIO_WAV_OPEN_MODE);
  if (!stream->IsOpen()) {
    delete stream;
    return ERR_FILENOTFOUND;
  }
  stream->AddRef();
  const TErrorId err = ParseWave(*stream, sound);
  stream->Release();
  return err;
}

// Interleaved signed 16-bit samples of a parsed sound (8-bit samples are
// unsigned around 128).
std::vector<i16> ZsndToPcm16(const TWaveSound& sound) {
  std::vector<i16> out;
  const u32 samples = sound.FrameCount() * sound.channels;
  out.resize(samples);
  for (u32 i = 0; i < samples; ++i) {
    if (sound.bits == 8) {
      // Moves the centre to zero and scales to 16 bits: 0 becomes -32768, 128 becomes 0 and 255
      // becomes 32512.
      out[i] = static_cast<i16>((static_cast<i32>(sound.pcm[i]) - 128) * 256);
    } else {
      // Low byte first: the bytes 34 12 give 0x1234, and FF FF gives -1 once the u16 is taken as
      // signed.
      out[i] = static_cast<i16>(static_cast<u16>(sound.pcm[2 * i] | sound.pcm[2 * i + 1] << 8));
    }
  }
  return out;
}

// Builds the whole WAV file in memory from interleaved left and right floats, then writes it under
// a temporary name. Returns an empty string on success, else the reason.
std::string WriteStereoWave(const std::string& path, const std::vector<float>& frames, u32 rate) {
  const u32 count = static_cast<u32>(frames.size() / 2);
  // Each frame takes 4 bytes, two channels of 16 bits.
  const u32 dataSize = count * 4;
  std::vector<u8> bytes(44 + static_cast<size_t>(dataSize));
  auto put16 = [&bytes](size_t at, u32 value) {
    bytes[at] = static_cast<u8>(value);
    bytes[at + 1] = static_cast<u8>(value >> 8);
  };
  auto put32 = [&put16](size_t at, u32 value) {
    put16(at, value & 0xFFFF);
    put16(at + 2, value >> 16);
  };
  std::memcpy(bytes.data(), "RIFF", 4);
  // The RIFF size leaves out the first 8 bytes of the file: one frame gives 4 bytes of data, a
  // 48-byte file and a size of 40.
  put32(4, dataSize + 36);
  std::memcpy(bytes.data() + 8, "WAVEfmt ", 8);
  // The format chunk has 16 bytes: PCM, two channels, the rate, the bytes per second, 4 bytes a
  // frame and 16 bits a sample. The last three must agree with the sample layout written below.
  put32(16, 16);
  put16(20, 1);
  put16(22, 2);
  put32(24, rate);
  put32(28, rate * 4);
  put16(32, 4);
  put16(34, 16);
  std::memcpy(bytes.data() + 36, "data", 4);
  put32(40, dataSize);
  for (u32 i = 0; i < count * 2; ++i) {
    float sample = frames[i];
    // A mix can go beyond full scale, and converting a float outside the range of i16 is
    // undefined, so it is clamped first: 1.5 is written as 32767 and -1.5 as -32767.
    sample = sample > 1.0f ? 1.0f : (sample < -1.0f ? -1.0f : sample);
    put16(44 + size_t{i} * 2, static_cast<u16>(static_cast<i16>(sample * 32767.0f)));
  }
  const std::string temporary = ToolTemporaryPath(path);
  TErrorId err = nullptr;
  {
    TFilePtr file = FileOpen(temporary.c_str(), FILE_MODE_CREATE_ALWAYS, &err);
    if (!file) return "creating " + temporary + ": " + Word(err);
    err = file->Write(bytes.data(), static_cast<u32>(bytes.size()), nullptr);
    if (!err) err = file->Flush();
  }
  if (err) {
    ToolDropTemporary(temporary);
    return "writing " + temporary + ": " + Word(err);
  }
  TWaveSound check;
  err = ZsndReadWave(temporary, check);
  // The mix replaces the file at path only if the temporary parses with the same frame count and
  // rate.
  if (err || check.FrameCount() != count || check.rate != rate) {
    ToolDropTemporary(temporary);
    return "the mix " + path + " does not read back (" + (err ? err : "another length") + "); nothing was written";
  }
  return ToolKeepTemporary(temporary, path);
}

int ZsndMain(int argc, char** argv) {
  // The error lines of the tool carry the audio device's words; its log
  // would only repeat them.
  GetLog().enabled = 0;
  const int status =
      ToolCheckArguments(argc, argv, USAGE, {"--quality=", "-mix=", "-loops="}, EOptionScan::ALL_ARGUMENTS);
  // Any status but TOOL_GO_ON is already the exit status, so neither command runs.
  if (status != TOOL_GO_ON) return status;
  if (argc < 2) return ToolUsageError(USAGE);
  if (std::strcmp(argv[1], "encode") == 0) return Encode(argc, argv);
  if (std::strcmp(argv[1], "play") == 0) return Play(argc, argv);
  return ToolUsageError(USAGE);
}
