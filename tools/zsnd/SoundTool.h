#pragma once

#include <string>
#include <vector>

#include "zovm/base/CObject.h"
#include "zovm/base/Types.h"

// The sound tool's commands (zsnd): encoding a WAV file to Ogg Vorbis for the
// build, and playing a WAV or Ogg file through the audio device, on the sound
// card or, with -mix=FILE, into a WAV file. The program's main calls
// ZsndMain; the tests call it too.

// Runs one command line; the exit status: 0 done, 1 the command failed (a
// line "zsnd: ..." on standard error), 2 a bad command line.
int ZsndMain(int argc, char** argv);

// Writes interleaved stereo float frames (clamped to -1..1) as a 16-bit PCM
// stereo WAV file at rate, under a temporary name first; kept only when it
// reads back through the WAV parser with all its frames. Empty when done,
// else the reason.
[[nodiscard]] std::string WriteStereoWave(const std::string& path, const std::vector<float>& frames, u32 rate);

struct TWaveSound;

// The WAV file at path through the audio device's own stream and parser (the
// movie tool reads its sound with it too). 0, FILENOTFOUND or the parser's word.
[[nodiscard]] TErrorId ZsndReadWave(const std::string& path, TWaveSound& sound);
// Interleaved signed 16-bit samples of a parsed sound (8-bit samples are
// unsigned around 128).
std::vector<i16> ZsndToPcm16(const TWaveSound& sound);
