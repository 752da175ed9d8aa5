/*
 * Plays and converts sound through SDL, with interleaved stereo float as the output form
 * throughout. An open device pulls frames from its renderer, either from SDL's audio thread or, in
 * the stepped modes, when Mix is called. Close undoes just the steps Open completed, so it also
 * serves before reopening and in the destructor. Conversion stands apart from the device:
 * SdlConvertPcm handles a whole sound in one call, while CSdlPcmStream takes pieces through Put,
 * needs Flush at the end of input and yields frames through Get.
 */
#include "zovm/os/SdlAudio.h"

#include <cstring>

#include <SDL.h>

namespace {

void SdlAudioCallback(void* user, Uint8* stream, int len) {
  auto* renderer = static_cast<IAudioRenderer*>(user);
  // len counts bytes and a stereo float frame takes 8, so 8192 bytes are 1024 frames.
  const u32 frames = static_cast<u32>(len) / (2 * sizeof(float));
  renderer->Render(reinterpret_cast<float*>(stream), frames);
}

}  // namespace

CSdlAudioDevice::~CSdlAudioDevice() { Close(); }

TErrorId CSdlAudioDevice::Open(IAudioRenderer& newRenderer, u32 wantedRate, TAudioDrive newDrive) {
  Close();
  renderer = &newRenderer;
  drive = newDrive;
  reason = "";
  // Open without touching SDL: deviceId stays 0 and sdlStarted false, so Close has nothing to undo
  // there.
  if (drive == TAudioDrive::NULL_DEVICE) {
    rate = wantedRate;
    open = true;
    return nullptr;
  }
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    reason = "SDL audio subsystem failed to start";
    return ERR_AUDIO_NODRIVER;
  }
  // Remembers that one SDL_QuitSubSystem is owed; SDL counts the starts, so each needs exactly one
  // quit.
  sdlStarted = true;
  SDL_AudioSpec want;
  std::memset(&want, 0, sizeof(want));
  want.freq = static_cast<int>(wantedRate);
  want.format = AUDIO_F32SYS;
  want.channels = 2;
  want.samples = static_cast<Uint16>(DEFAULT_FRAMES);
  want.callback = SdlAudioCallback;
  want.userdata = renderer;
  SDL_AudioSpec have;
  std::memset(&have, 0, sizeof(have));
  // Format, channels and rate are ours to keep: SDL converts to what the
  // hardware takes.
  deviceId = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (deviceId == 0) {
    reason = "SDL refused to open an audio device";
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    sdlStarted = false;
    return ERR_AUDIO_NODRIVER;
  }
  rate = wantedRate;
  open = true;
  // SDL opens devices paused, so no callback runs before this. STEPPED leaves it paused, which
  // makes Mix the renderer's only caller from this class.
  if (drive == TAudioDrive::RUNNING) SDL_PauseAudioDevice(deviceId, 0);
  return nullptr;
}

// The device goes before the subsystem it depends on. Rate, drive and reason keep their last
// values.
void CSdlAudioDevice::Close() {
  if (deviceId != 0) {
    // Closing waits for a callback in progress; none starts afterwards.
    SDL_CloseAudioDevice(deviceId);
    deviceId = 0;
  }
  if (sdlStarted) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    sdlStarted = false;
  }
  open = false;
  renderer = nullptr;
}

const std::vector<float>& CSdlAudioDevice::Mix(u32 frames) {
  // While running, the audio thread is using the renderer, and a call from here would enter it a
  // second time at once.
  if (!open || drive == TAudioDrive::RUNNING) {
    stepBuffer.clear();
    return stepBuffer;
  }
  stepBuffer.assign(static_cast<std::size_t>(frames) * 2, 0.0f);
  renderer->Render(stepBuffer.data(), frames);
  return stepBuffer;
}

bool SdlConvertPcm(const TPcmFormat& format, const u8* data, u32 bytes, u32 outRate,
                   std::vector<float>& out) {
  out.clear();
  if ((format.bits != 8 && format.bits != 16) || format.channels < 1 || format.channels > 8 ||
      format.rate == 0 || outRate == 0) {
    return false;
  }
  const SDL_AudioFormat inFormat = format.bits == 8 ? AUDIO_U8 : AUDIO_S16LSB;
  SDL_AudioCVT cvt;
  // Only a negative answer is a refusal: 0 means that no conversion is needed, 1 that one is.
  if (SDL_BuildAudioCVT(&cvt, inFormat, static_cast<Uint8>(format.channels), static_cast<int>(format.rate),
                        AUDIO_F32SYS, 2, static_cast<int>(outRate)) < 0) {
    return false;
  }
  const u32 frameBytes = format.channels * format.bits / 8;
  // A broken last frame is dropped: 16-bit stereo has 4-byte frames, so 1003 bytes become 1000.
  const u32 whole = bytes - bytes % frameBytes;
  const u64 frames = whole / frameBytes;
  // Rounds up so that a part of a frame still gets room: 3 frames from 48000 to 44100 make 2.76,
  // hence 3.
  const u64 outFrames = (frames * outRate + format.rate - 1) / format.rate;
  // Both the converter's work buffer and the result are bounded, so a file
  // with a tiny rate or a huge body is refused instead of exhausting memory.
  const u64 workBytes = u64{whole} * static_cast<u64>(cvt.len_mult > 0 ? cvt.len_mult : 1);
  if (outFrames * 2 * sizeof(float) > SDL_CONVERT_MAX_BYTES || workBytes > SDL_CONVERT_MAX_BYTES) return false;
  // Two floats for each output frame.
  const std::size_t wanted = static_cast<std::size_t>(outFrames) * 2;
  if (whole != 0) {
    // One pass over the whole sound: the converter resamples it at once,
    // holding nothing back at its end.
    std::vector<u8> work(static_cast<std::size_t>(workBytes));
    std::memcpy(work.data(), data, whole);
    // SDL converts in place, so the buffer must have room for the largest intermediate step,
    // len_mult times the input.
    cvt.buf = work.data();
    cvt.len = static_cast<int>(whole);
    if (SDL_ConvertAudio(&cvt) != 0) return false;
    const std::size_t got = static_cast<std::size_t>(cvt.len_cvt) / sizeof(float);
    out.resize(got);
    std::memcpy(out.data(), work.data(), got * sizeof(float));
  }
  // The converter's count may differ slightly from the computed one; cutting or padding with
  // silence makes the length depend on the frame count and rates alone.
  out.resize(wanted, 0.0f);
  return true;
}

CSdlPcmStream::~CSdlPcmStream() {
  if (stream) SDL_FreeAudioStream(static_cast<SDL_AudioStream*>(stream));
}

bool CSdlPcmStream::Open(const TPcmFormat& format, u32 outRate) {
  // Reopening discards the old stream and all it held. If the format is then refused, no stream
  // remains: Put and Flush fail, Get and Available answer 0.
  if (stream) SDL_FreeAudioStream(static_cast<SDL_AudioStream*>(stream));
  stream = nullptr;
  if ((format.bits != 8 && format.bits != 16) || format.channels < 1 || format.channels > 8 ||
      format.rate == 0 || outRate == 0) {
    return false;
  }
  const SDL_AudioFormat inFormat = format.bits == 8 ? AUDIO_U8 : AUDIO_S16LSB;
  stream = SDL_NewAudioStream(inFormat, static_cast<Uint8>(format.channels), static_cast<int>(format.rate),
                              AUDIO_F32SYS, 2, static_cast<int>(outRate));
  return stream != nullptr;
}

bool CSdlPcmStream::Put(const u8* data, u32 bytes) {
  if (!stream) return false;
  if (bytes == 0) return true;
  return SDL_AudioStreamPut(static_cast<SDL_AudioStream*>(stream), data, static_cast<int>(bytes)) == 0;
}

bool CSdlPcmStream::Flush() {
  return stream && SDL_AudioStreamFlush(static_cast<SDL_AudioStream*>(stream)) == 0;
}

void CSdlPcmStream::Clear() {
  if (stream) SDL_AudioStreamClear(static_cast<SDL_AudioStream*>(stream));
}

u32 CSdlPcmStream::Get(float* out, u32 frames) {
  if (!stream || frames == 0) return 0;
  constexpr int FRAME_BYTES = 2 * sizeof(float);
  const int got = SDL_AudioStreamGet(static_cast<SDL_AudioStream*>(stream), out, static_cast<int>(frames) * FRAME_BYTES);
  // SDL answers in bytes, 4096 being 512 frames, or -1 on failure; a failure thus looks like
  // having nothing ready.
  return got > 0 ? static_cast<u32>(got / FRAME_BYTES) : 0;
}

u32 CSdlPcmStream::Available() const {
  if (!stream) return 0;
  const int bytes = SDL_AudioStreamAvailable(static_cast<SDL_AudioStream*>(stream));
  return bytes > 0 ? static_cast<u32>(bytes) / (2 * sizeof(float)) : 0;
}
