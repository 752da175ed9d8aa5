#pragma once

#include <functional>
#include <string>

#include "zovm/base/Types.h"

// What "zsnd play" does.
struct TSoundPlayOptions {
  std::string path;     // the ".wav" or ".ogg" file
  std::string mixPath;  // empty: play on the sound card; else write the mix here
  u32 loops = 0;        // 0: play once; N: stop at the N-th loop
};

// Plays the file through the audio device on one dry stereo channel and
// hands each notification to line as one word ("start", "end", "loop",
// "stopped", or "notification N" for another option), in the order the
// notification thread sees them. With loops the sound repeats and is stopped
// once its N-th loop is reported. With mixPath the device is the null output,
// stepped on this thread: the mix of the whole play (the sound's frames at the
// device's rate, times 1 + loops) is written as a 16-bit stereo WAV file.
// Empty when done, else the reason.
[[nodiscard]] std::string PlaySound(const TSoundPlayOptions& options, const std::function<void(const char*)>& line);
