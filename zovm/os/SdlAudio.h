#pragma once

#include <vector>

#include "zovm/base/CObject.h"

// The audio output over SDL. The device asks its renderer for interleaved
// stereo float frames; the renderer runs on SDL's audio thread while the
// device plays, so it must take no lock that a slow caller may hold.

// The device found no output (no driver, or the driver refused the device).
ZV_ERROR_WORD(ERR_AUDIO_NODRIVER, "DSERR_NODRIVER");

class IAudioRenderer {
 public:
  virtual ~IAudioRenderer() = default;
  // Writes `frames` stereo frames (2 floats each) to `out`, overwriting it.
  virtual void Render(float* out, u32 frames) = 0;
};

enum class TAudioDrive {
  // SDL's audio thread calls the renderer as the device plays.
  RUNNING,
  // SDL's device is open but held paused; Mix steps the renderer (tests).
  STEPPED,
  // No SDL at all; Mix steps the renderer (tests, headless tools).
  NULL_DEVICE,
};

// One open output device (RAII). Not copyable.
class CSdlAudioDevice {
 public:
  static constexpr u32 DEFAULT_RATE = 44100;
  static constexpr u32 DEFAULT_FRAMES = 1024;

  CSdlAudioDevice() = default;
  ~CSdlAudioDevice();
  CSdlAudioDevice(const CSdlAudioDevice&) = delete;
  CSdlAudioDevice& operator=(const CSdlAudioDevice&) = delete;

  // Opens the default output as stereo float at `rate` frames per second.
  // The renderer
  // must outlive the device or Close. 0 or ERR_AUDIO_NODRIVER; the reason
  // SDL gave is kept for GetReason.
  [[nodiscard]] TErrorId Open(IAudioRenderer& renderer, u32 rate, TAudioDrive drive);
  // Stops the callbacks (waiting for one in progress) and closes the device.
  void Close();

  bool IsOpen() const { return open; }
  u32 GetRate() const { return rate; }
  TAudioDrive GetDrive() const { return drive; }
  const char* GetReason() const { return reason; }

  // Only for STEPPED and NULL_DEVICE: renders `frames` frames now, on the
  // calling thread, and returns them (2 floats a frame; valid until the next
  // Mix). Empty when the device is closed or running.
  const std::vector<float>& Mix(u32 frames);

 private:
  IAudioRenderer* renderer = nullptr;
  u32 deviceId = 0;
  u32 rate = 0;
  TAudioDrive drive = TAudioDrive::NULL_DEVICE;
  bool open = false;
  bool sdlStarted = false;
  const char* reason = "";
  std::vector<float> stepBuffer;
};

// PCM as a sound file holds it: 8-bit unsigned or 16-bit signed
// little-endian, interleaved.
struct TPcmFormat {
  u32 channels = 0;
  u32 rate = 0;
  u32 bits = 0;
};

// The most either the converted sound or the converter's work buffer may take.
inline constexpr u64 SDL_CONVERT_MAX_BYTES = u64{256} << 20;

// Converts PCM (1 to 8 channels, 8 or 16 bits, any rate) to interleaved stereo
// float at `outRate` with SDL's audio converter; mono is copied to both sides.
// False when SDL refuses the format, the conversion fails, or the result or
// the work buffer would pass SDL_CONVERT_MAX_BYTES.
[[nodiscard]] bool SdlConvertPcm(const TPcmFormat& format, const u8* data, u32 bytes, u32 outRate,
                                 std::vector<float>& out);

// Converts PCM as SdlConvertPcm does, a piece at a time: what goes in is held
// until the resampler has enough of it, so pieces of any size give the sound
// they add up to. Not copyable; one thread at a time.
class CSdlPcmStream {
 public:
  CSdlPcmStream() = default;
  ~CSdlPcmStream();
  CSdlPcmStream(const CSdlPcmStream&) = delete;
  CSdlPcmStream& operator=(const CSdlPcmStream&) = delete;

  // False when SDL refuses the format (the formats of SdlConvertPcm).
  [[nodiscard]] bool Open(const TPcmFormat& format, u32 outRate);
  // Whole input frames only. False when the converter fails.
  [[nodiscard]] bool Put(const u8* data, u32 bytes);
  // The input ended: what the resampler held back becomes available.
  [[nodiscard]] bool Flush();
  // Drops everything held, for a new pass from the sound's start.
  void Clear();
  // Up to `frames` stereo float frames into out; the count written.
  u32 Get(float* out, u32 frames);
  // Frames ready for Get.
  u32 Available() const;

 private:
  void* stream = nullptr;  // SDL_AudioStream
};
