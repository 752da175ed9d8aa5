/*
 * Turns a sound file's path into decoded PCM, or into a stream that decodes as it plays.
 * AudioLoadFile picks the stream class from the ending and hands the open stream to
 * AudioLoadStream, which parses it and splits the result into format and samples. AudioOpenStream
 * leaves the opening to CMixerStream and only adds the logging.
 */
#include "zovm/audio/AudioLoader.h"

#include <cstring>
#include <memory>
#include <strings.h>

#include "zovm/audio/CAudio.h"
#include "zovm/audio/CAudioFileStream.h"
#include "zovm/audio/CMixerStream.h"
#include "zovm/audio/COggStream.h"
#include "zovm/audio/WaveFile.h"
#include "zovm/file/CLog.h"

namespace {

bool PathEndsWith(const char* path, const char* ending) {
  // A path shorter than four characters fails before the pointer steps back from its end. The
  // ending must have exactly four characters, dot included.
  const std::size_t length = std::strlen(path);
  return length >= 4 && strcasecmp(path + length - 4, ending) == 0;
}

// Drops the loader's reference at the end of a load.
struct TStreamRelease {
  void operator()(IByteStream* stream) const { stream->Release(); }
};

void LogNoStream(const char* path) {
  CLog& log = GetLog();
  if (log.enabled) {
    log.Printf("%s", LOG_SEPARATOR);
    log.PrintLine("DirectMusic error: Cannot create stream: %s", path);
  }
}

}  // namespace

bool AudioIsOggPath(const char* path) { return PathEndsWith(path, ".ogg"); }

TErrorId AudioOpenStream(const char* path, TMixerStreamPtr& stream) {
  const TErrorId err = CMixerStream::Open(path, stream);
  if (err == ERR_AUDIO_FAIL) LogNoStream(path);
  return err != nullptr ? ZV_AUDIO_ERROR(err) : nullptr;
}

TErrorId AudioLoadStream(IByteStream& stream, TPcmFormat& format, std::vector<u8>& pcm) {
  TWaveSound sound;
  TErrorId err = ParseWave(stream, sound);
  if (err != nullptr) {
    (void)stream.Seek(0, STREAM_SEEK_SET, nullptr);
    err = ParseWave(stream, sound);
  }
  if (err != nullptr) return err;
  // Written only after a parse succeeded, so a failed load leaves the caller's format and pcm as
  // they were.
  format.channels = sound.channels;
  format.rate = sound.rate;
  format.bits = sound.bits;
  pcm = std::move(sound.pcm);
  return nullptr;
}

TErrorId AudioLoadFile(const char* path, TPcmFormat& format, std::vector<u8>& pcm) {
  std::unique_ptr<IByteStream> unopened;
  bool open = false;
  if (AudioIsOggPath(path)) {
    auto ogg = std::make_unique<COggStream>(path, AUDIO_OGG_OPEN_MODE);
    open = ogg->IsOpen();
    unopened = std::move(ogg);
  } else if (PathEndsWith(path, ".wav")) {
    auto wav = std::make_unique<CAudioFileStream>(path, AUDIO_WAV_OPEN_MODE);
    open = wav->IsOpen();
    unopened = std::move(wav);
  }
  // An ending that is neither .ogg nor .wav leaves open false and takes this same way out.
  if (!open) {
    LogNoStream(path);
    return ZV_AUDIO_ERROR(ERR_AUDIO_FAIL);
  }
  // From here the stream lives by its references.
  IByteStream* raw = unopened.release();
  // This reference is the one TStreamRelease drops, on success and on failure alike.
  raw->AddRef();
  std::unique_ptr<IByteStream, TStreamRelease> stream(raw);
  if (TErrorId err = AudioLoadStream(*stream, format, pcm)) return ZV_AUDIO_ERROR(err);
  return nullptr;
}
