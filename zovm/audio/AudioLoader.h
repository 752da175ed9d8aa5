#pragma once

#include <vector>

#include "zovm/audio/AudioMixer.h"
#include "zovm/base/CObject.h"
#include "zovm/os/SdlAudio.h"

class IByteStream;

// The loader of the audio device: opens a sound file as a stream of its kind
// (".ogg": the Ogg Vorbis stream, ".wav": the file stream; the ending compared
// without regard to case) and reads it into PCM.
// No stream (another ending, or a file that does not open): ERR_AUDIO_FAIL,
// logged with "DirectMusic error: Cannot create stream: %s". A file the WAV
// parser refuses: its error word, logged.
[[nodiscard]] TErrorId AudioLoadFile(const char* path, TPcmFormat& format, std::vector<u8>& pcm);

// Reads PCM from an open stream with the WAV parser, trying once more from
// the start when the first read fails.
[[nodiscard]] TErrorId AudioLoadStream(IByteStream& stream, TPcmFormat& format, std::vector<u8>& pcm);

// True for a path ending in ".ogg" (without regard to case).
bool AudioIsOggPath(const char* path);
// Opens an ".ogg" file to play as it decodes (CMixerStream::Open): a file
// that does not open is logged as AudioLoadFile logs it.
[[nodiscard]] TErrorId AudioOpenStream(const char* path, TMixerStreamPtr& stream);
