#pragma once

#include <cmath>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "zovm/base/CObject.h"
#include "zovm/os/SdlAudio.h"

// Result words of the audio layer, named after the result codes they stand for.
ZV_ERROR_WORD(ERR_AUDIO_FAIL, "E_FAIL");
ZV_ERROR_WORD(ERR_AUDIO_INVALIDARG, "E_INVALIDARG");
ZV_ERROR_WORD(ERR_AUDIO_NOTINIT, "DMUS_E_NOT_INIT");
ZV_ERROR_WORD(ERR_AUDIO_UNSUPPORTED, "DMUS_E_UNSUPPORTED_STREAM");

// A sound ready to mix: interleaved stereo float at the mixer's rate.
struct TMixerSound {
  std::vector<float> samples;
  u32 GetFrames() const { return static_cast<u32>(samples.size() / 2); }
};
using TMixerSoundPtr = std::shared_ptr<const TMixerSound>;
// A sound decoded as it plays (zovm/audio/CMixerStream.h).
class CMixerStream;
using TMixerStreamPtr = std::shared_ptr<CMixerStream>;

// What a voice reports, by the segment notification options.
enum TMixerOption : u32 {
  MIXER_SEGMENT_START = 0,
  MIXER_SEGMENT_END = 1,
  MIXER_SEGMENT_LOOP = 3,
  MIXER_SEGMENT_ABORT = 4,
};

struct TMixerEvent {
  u32 option = 0;
  // The tag the voice was started with (its owner's segment).
  u64 tag = 0;
  u32 voiceId = 0;
  // Why a streamed sound ended early (its end event only); null otherwise.
  TErrorId error = nullptr;
};

// Our mixer: paths (one per playback channel) with volume and pan, voices that
// play a sound on a path, a shared reverb for the reverb paths, and a queue of
// voice events. Render runs on the audio thread and takes only the mixer's own
// lock, briefly; everything else runs on the caller's thread.
class CAudioMixer : public IAudioRenderer {
 public:
  // Path types: stereo with the shared reverb, and dry stereo.
  static constexpr i32 PATH_STEREO_REVERB = 1;
  static constexpr i32 PATH_DRY_STEREO = 8;
  static constexpr u32 REPEAT_FOREVER = 0xFFFFFFFFu;
  static constexpr i32 VOLUME_MIN = -9600;
  static constexpr i32 PAN_MAX = 10000;

  explicit CAudioMixer(u32 rate);
  ~CAudioMixer() override;
  CAudioMixer(const CAudioMixer&) = delete;
  CAudioMixer& operator=(const CAudioMixer&) = delete;

  u32 GetRate() const { return rate; }

  // 0 or ERR_AUDIO_INVALIDARG for a type other than 1 and 8.
  [[nodiscard]] TErrorId CreatePath(i32 type, u32& pathId);
  // Stops the path's voices (abort events) and frees the id.
  void ReleasePath(u32 pathId);
  // Hundredths of a decibel, clamped to [-9600, 0].
  void SetPathVolume(u32 pathId, i32 volume);
  // -10000 (left only) to 10000 (right only).
  void SetPathPan(u32 pathId, i32 pan);
  // The path's volume and pan as last set; false for an unknown path.
  bool GetPathLevels(u32 pathId, i32& volume, i32& pan);

  // Converts PCM to the mixer's format and rate. ERR_AUDIO_UNSUPPORTED when
  // the format cannot be converted.
  [[nodiscard]] static TErrorId Download(const TPcmFormat& format, const u8* data, u32 bytes, u32 rate,
                                         TMixerSoundPtr& out);

  // Starts `sound` on a path: every voice on that path stops first (abort
  // events), and a primary voice also stops the primary voice playing
  // anywhere. `repeats` more passes follow the first (REPEAT_FOREVER: no end);
  // the passes begun in one rendered block give one loop event. 0 or
  // ERR_AUDIO_INVALIDARG.
  [[nodiscard]] TErrorId Play(u32 pathId, TMixerSoundPtr sound, u64 tag, u32 repeats, bool primary,
                              u32& voiceId);
  // The same for a started stream, which plays as it decodes: the first
  // block is decoded here, the next ones by Render ahead of the voice. A
  // stream that fails ends its voice with an end event naming the error.
  // One voice a stream.
  [[nodiscard]] TErrorId PlayStream(u32 pathId, TMixerStreamPtr stream, u64 tag, u32 repeats, bool primary,
                                    u32& voiceId);
  // Stops one voice (abort event); an ended or unknown voice is left alone.
  void Stop(u32 voiceId);
  // Stops every voice (abort events).
  void StopAll();
  bool IsPlaying(u32 voiceId) const;
  u32 CountVoices() const;

  // Moves the queued events to `out` (replacing its contents), oldest first.
  void TakeEvents(std::vector<TMixerEvent>& out);
  // Called, outside the mixer's lock, whenever events were queued. Set it
  // before the device opens.
  void SetEventSignal(std::function<void()> signal) { eventSignal = std::move(signal); }

  void Render(float* out, u32 frames) override;

  // Samples of the sum up to LIMIT_KNEE pass as they are; above it (the
  // mix's headroom) they bend smoothly towards full scale, which only a sum
  // of many times full scale meets: many voices at once grow louder instead
  // of clipping hard.
  static constexpr float LIMIT_KNEE = 0.75f;
  static float SoftLimit(float sample) {
    const float size = std::fabs(sample);
    if (!(size > LIMIT_KNEE)) return sample;
    constexpr float ROOM = 1.0f - LIMIT_KNEE;
    return std::copysign(LIMIT_KNEE + ROOM * std::tanh((size - LIMIT_KNEE) / ROOM), sample);
  }

  static float VolumeToGain(i32 volume);
  static void PanToGains(i32 pan, float& left, float& right);

 private:
  struct TPath {
    bool used = false;
    i32 type = 0;
    i32 volume = 0;
    i32 pan = 0;
    float left = 1.0f;
    float right = 1.0f;
  };
  struct TVoice {
    TMixerSoundPtr sound;
    TMixerStreamPtr stream;  // instead of sound
    u64 tag = 0;
    u32 id = 0;
    u32 pathId = 0;
    u32 position = 0;  // frames of the current pass played
    bool passEnded = false;  // a streamed pass ended on the last frame played
    u32 repeatsLeft = 0;
    bool primary = false;
  };
  struct TComb {
    std::vector<float> line;
    u32 at = 0;
    float store = 0.0f;
  };
  struct TAllpass {
    std::vector<float> line;
    u32 at = 0;
  };

  TPath* FindPath(u32 pathId);
  void UpdateGains(TPath& path);
  void StopWhere(const std::function<bool(const TVoice&)>& match);
  void Queue(u32 option, const TVoice& voice, TErrorId error = nullptr);
  [[nodiscard]] TErrorId StartVoice(u32 pathId, TVoice voice, bool primary, u32& voiceId);
  // Decodes ahead for the streamed voices, outside the mixer's lock.
  void FeedStreams(u32 frames);
  void Signal();
  // Mixes one voice into out (and the reverb send); false when it ended.
  bool MixVoice(TVoice& voice, float* out, u32 frames);
  bool MixStreamVoice(TVoice& voice, float* out, u32 frames);
  // Adds `count` frames of `in` at the voice's path gains to out at `at`.
  void MixFrames(const TVoice& voice, const float* in, u32 count, float* out, u32 at);
  void RunReverb(float* out, u32 frames);

  const u32 rate;
  mutable std::mutex mutex;
  std::vector<TPath> paths;
  std::vector<TVoice> voices;
  std::vector<TMixerEvent> events;
  std::vector<float> send;
  // Render's own: the streams it feeds this block.
  std::vector<TMixerStreamPtr> feeding;
  TComb combs[4];
  TAllpass allpasses[2];
  u32 nextVoiceId = 1;
  std::function<void()> eventSignal;
};
