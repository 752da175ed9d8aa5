#pragma once

#include <functional>
#include <string>

#include "zovm/base/Types.h"

// What "zsnd play" does.
struct TSoundPlayOptions {
  std::string path;     // the ".wav" or ".ogg" file
  std::string mixPath;  // empty: play on the sound card; else write the mix here
  u32 loops = 0;        // 0: play once; N: repeat, stopping at the N-th loop (N passes)
};

// Plays the file through the audio device on one dry stereo channel and
// hands each notification to line as one word ("start", "end", "loop",
// "stopped", or "notification N" for another option), in the order the
// notification thread sees them. With mixPath the device is the null output,
// stepped on this thread until the sound has played: the mix (the sound's
// frames at the device's rate, times the passes) is written as a 16-bit
// stereo WAV file. Empty when done, else the reason.
[[nodiscard]] std::string PlaySound(const TSoundPlayOptions& options, const std::function<void(const char*)>& line);
