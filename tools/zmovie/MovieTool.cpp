/*
 * Runs the zmovie command line from arguments to finished clip. ZmovieMain parses the options,
 * reads the picture file whole, has ReadPpmFrames cut it into frames and, with --sound, turns a
 * WAV file into 16-bit samples. TheoraEncodeClip builds the clip in memory; the result goes to a
 * temporary file, is opened again with CTheoraClip and takes its final name only if it matches the
 * input. The CToolFileSystem object is set up before the first file is opened and lives until the
 * function returns.
 */
#include "tools/zmovie/MovieTool.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tools/common/ToolFileSystem.h"
#include "tools/common/ToolOutput.h"
#include "tools/common/ToolUsage.h"
#include "tools/zsnd/SoundTool.h"
#include "zovm/audio/WaveFile.h"
#include "zovm/file/CFile.h"
#include "zovm/movie/CTheoraClip.h"

namespace {

constexpr char USAGE[] =
    "usage: zmovie encode [--fps=N] [--quality=Q] [--sound=IN.wav] FRAMES.ppm OUT.ogv\n"
    "  encode: binary PPM pictures (P6) standing one after the other in\n"
    "          FRAMES.ppm, all of one even size up to 4096 x 4096, to an Ogg\n"
    "          Theora clip; N frames a second (1 to 60, default 15), Q the\n"
    "          picture quality (0 to 63, default 40); --sound adds a PCM WAV\n"
    "          file as the clip's Vorbis sound\n";

int Fail(const std::string& what) {
  std::fprintf(stderr, "zmovie: %s\n", what.c_str());
  return 1;
}

std::string Word(TErrorId err) { return err ? err : "unknown error"; }

// The first test refuses an empty text, the second anything after the digits, so "15x" fails. A
// number too large for long comes back from strtol as the largest long and fails the range test.
// value is written even when the result is false.
bool ParseWhole(const char* text, long low, long high, long& value) {
  char* end = nullptr;
  value = std::strtol(text, &end, 10);
  return *text && !*end && value >= low && value <= high;
}

// Sizes the buffer from the file, then cuts it to the count really read, so a short read leaves no
// zero bytes at the end. An empty file gives an empty vector without a read.
TErrorId ReadFile(const std::string& path, std::vector<u8>& bytes) {
  TErrorId err = nullptr;
  TFilePtr file = FileOpen(path.c_str(), FILE_MODE_READ_SHARED, &err);
  if (!file) return err ? err : ERR_NOTFOUND;
  bytes.resize(file->GetSize());
  u32 done = 0;
  if (!bytes.empty()) {
    if (TErrorId readErr = file->Read(bytes.data(), static_cast<u32>(bytes.size()), &done)) return readErr;
  }
  bytes.resize(done);
  return nullptr;
}

// Skips blanks and "#" comments of a PPM header; false at the end.
bool SkipBlanks(const std::vector<u8>& bytes, std::size_t& at) {
  while (at < bytes.size()) {
    // Stops on the newline itself, which the next pass skips as a blank.
    if (bytes[at] == '#') {
      while (at < bytes.size() && bytes[at] != '\n') ++at;
    } else if (bytes[at] == ' ' || bytes[at] == '\t' || bytes[at] == '\r' || bytes[at] == '\n') {
      ++at;
    } else {
      // Here at is inside bytes, so callers may read bytes[at] without a check of their own.
      return true;
    }
  }
  return false;
}

// Skips blanks and comments first, then takes digits up to the first other byte and leaves at on
// that byte.
bool ReadNumber(const std::vector<u8>& bytes, std::size_t& at, u32& value) {
  if (!SkipBlanks(bytes, at) || bytes[at] < '0' || bytes[at] > '9') return false;
  value = 0;
  while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9') {
    value = value * 10 + (bytes[at++] - '0');
    // Checked after each digit, so value is at most 100000 before the next multiplication and
    // cannot overflow a u32.
    if (value > 100000) return false;
  }
  return true;
}

}  // namespace

std::string ReadPpmFrames(const std::vector<u8>& bytes, TMovieFrames& frames) {
  frames = TMovieFrames{};
  std::size_t at = 0;
  // Blanks and comments may also stand between pictures; reaching the end here is the normal way
  // out.
  while (SkipBlanks(bytes, at)) {
    if (bytes.size() - at < 2 || bytes[at] != 'P' || bytes[at + 1] != '6') return "a picture is not a binary PPM";
    at += 2;
    u32 width = 0, height = 0, maxval = 0;
    if (!ReadNumber(bytes, at, width) || !ReadNumber(bytes, at, height) || !ReadNumber(bytes, at, maxval)) {
      return "a PPM header is broken";
    }
    if (maxval != 255) return "the PPM pictures must have 255 as their largest value";
    // Odd sizes pass here; TheoraEncodeClip refuses them later.
    if (width == 0 || height == 0 || width > CTheoraClip::MAX_SIDE || height > CTheoraClip::MAX_SIDE) {
      return "the pictures must be 1 to 4096 pixels on each side";
    }
    // The first picture sets the size that the later ones must have.
    if (frames.rgb.empty()) {
      frames.width = width;
      frames.height = height;
    } else if (width != frames.width || height != frames.height) {
      return "the pictures differ in size";
    }
    // Exactly one byte is skipped, not a run of blanks: the first pixel bytes may themselves have
    // the value of a blank or of '#'.
    ++at;  // the one blank after the largest value
    const std::size_t size = static_cast<std::size_t>(width) * height * 3;
    // The first test guards the subtraction: when the file ends right after the largest value, at
    // is one past the size and the difference would wrap to a huge number.
    if (at > bytes.size() || bytes.size() - at < size) return "a picture is cut short";
    frames.rgb.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                            bytes.begin() + static_cast<std::ptrdiff_t>(at + size));
    at += size;
  }
  if (frames.rgb.empty()) return "there are no pictures";
  return {};
}

int ZmovieMain(int argc, char** argv) {
  if (int status = ToolCheckArguments(argc, argv, USAGE, {"--fps=", "--quality=", "--sound="},
                                      EOptionScan::ALL_ARGUMENTS);
      status != TOOL_GO_ON) {
    return status;
  }
  if (argc < 2 || std::strcmp(argv[1], "encode") != 0) return ToolUsageError(USAGE);
  TMovieEncodeParams params;
  std::string soundPath;
  std::vector<const char*> operands;
  for (int i = 2; i < argc; ++i) {
    long value = 0;
    if (std::strncmp(argv[i], "--fps=", 6) == 0) {
      if (!ParseWhole(argv[i] + 6, 1, 60, value)) {
        std::fprintf(stderr, "zmovie: %s: the frame rate must be a whole number from 1 to 60\n", argv[i]);
        return TOOL_USAGE_STATUS;
      }
      params.framesPerSecond = static_cast<u32>(value);
    } else if (std::strncmp(argv[i], "--quality=", 10) == 0) {
      if (!ParseWhole(argv[i] + 10, 0, 63, value)) {
        std::fprintf(stderr, "zmovie: %s: the quality must be a whole number from 0 to 63\n", argv[i]);
        return TOOL_USAGE_STATUS;
      }
      params.quality = static_cast<i32>(value);
    } else if (std::strncmp(argv[i], "--sound=", 8) == 0) {
      soundPath = argv[i] + 8;
      if (soundPath.empty()) return ToolUsageError(USAGE);
    } else {
      // Operands may stand before, between or after the options; their order alone tells input
      // from output.
      operands.push_back(argv[i]);
    }
  }
  if (operands.size() != 2) return ToolUsageError(USAGE);
  const std::string in = operands[0];
  const std::string out = operands[1];
  CToolFileSystem fs;
  if (fs.GetError()) return Fail("starting the file system: " + Word(fs.GetError()));
  std::vector<u8> ppm;
  if (TErrorId err = ReadFile(in, ppm)) return Fail(in + ": " + Word(err));
  TMovieFrames frames;
  if (std::string problem = ReadPpmFrames(ppm, frames); !problem.empty()) return Fail(in + ": " + problem);
  ppm.clear();
  TWaveSound sound;
  // Declared out here because params.samples points into it until TheoraEncodeClip returns.
  // Without --sound, params.channels stays 0 and no sound stream is made.
  std::vector<i16> pcm;
  if (!soundPath.empty()) {
    if (TErrorId err = ZsndReadWave(soundPath, sound)) return Fail(soundPath + ": " + Word(err));
    pcm = ZsndToPcm16(sound);
    params.samples = pcm.data();
    params.sampleFrames = sound.FrameCount();
    params.channels = sound.channels;
    params.rate = sound.rate;
  }
  std::vector<u8> clip;
  if (TErrorId err = TheoraEncodeClip(frames, params, clip)) return Fail(in + ": " + Word(err));
  // Written under a temporary name and kept only when the game's reader
  // finds every frame in it.
  const std::string temporary = ToolTemporaryPath(out);
  TErrorId err = nullptr;
  {
    // The inner block ends the life of file before the same path is opened again for the check.
    TFilePtr file = FileOpen(temporary.c_str(), FILE_MODE_CREATE_ALWAYS, &err);
    if (!file) return Fail("creating " + temporary + ": " + Word(err));
    err = file->Write(clip.data(), static_cast<u32>(clip.size()), nullptr);
    if (!err) err = file->Flush();
  }
  if (err) {
    ToolDropTemporary(temporary);
    return Fail("writing " + temporary + ": " + Word(err));
  }
  CTheoraClip check;
  err = check.Open(temporary.c_str());
  // For 30 pictures of 640 x 480 the reader must report 640, 480 and 30; sound is asked for only
  // if some was encoded. A mismatch becomes an error code, so it shares the clean-up below with a
  // failed open.
  if (!err && (check.GetWidth() != frames.width || check.GetHeight() != frames.height ||
               check.GetFrameCount() != frames.rgb.size() || (params.channels && check.GetSound().channels == 0))) {
    err = ERR_INVALIDFORMAT;
  }
  if (err) {
    ToolDropTemporary(temporary);
    return Fail("the encoded " + out + " does not read back (" + Word(err) + "); nothing was written");
  }
  const std::string kept = ToolKeepTemporary(temporary, out);
  if (!kept.empty()) return Fail(kept);
  return 0;
}
