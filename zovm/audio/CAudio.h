#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "zovm/audio/AudioMixer.h"
#include "zovm/base/CObject.h"
#include "zovm/os/CriticalSection.h"
#include "zovm/os/SdlAudio.h"

class CAudio;
class CAudioChannel;

// The audio device's one lock: every operation of CAudio, its channels and its
// segments holds it, and notifications are handled inside it. Re-entrant.
// The mixer's audio thread never takes it.
extern TCriticalSection g_AudioLock;
// The one CAudio of the process (set by its constructor, cleared by Shutdown).
extern CAudio* g_Audio;

// Identity of one loaded segment (never reused in a run); 0: not loaded.
using TAudioSegmentKey = u64;

// A sound to play: a ".wav" or ".ogg" file read into PCM. The game derives its
// own segment class from this one.
class CAudioSegment {
 public:
  static constexpr u32 PATH_SIZE = 250;

  CAudioSegment() = default;
  // Takes the lock; does not unload.
  virtual ~CAudioSegment();
  CAudioSegment(const CAudioSegment&) = delete;
  CAudioSegment& operator=(const CAudioSegment&) = delete;

  // Reads the file through a stream of its kind (by the ending ".wav" or
  // ".ogg"). 0, ERR_AUDIO_FAIL (no stream: another ending, or a file that
  // does not open), or the error of a file the loader cannot read. A
  // streaming segment's ".ogg" file is opened and checked here and decoded
  // only as it plays.
  [[nodiscard]] virtual TErrorId Load(const char* path);
  // Set before Load: an ".ogg" file plays as it decodes (music: a long
  // piece starts at once and holds a few blocks, not the whole sound).
  void SetStreaming(bool flag) { streaming = flag; }
  bool IsStreamed() const { return stream != nullptr; }
  // Readies the sound for the channel's mixer (rate conversion).
  [[nodiscard]] virtual TErrorId Download(CAudioChannel& channel);
  [[nodiscard]] virtual TErrorId Unload(CAudioChannel& channel);
  // Non-zero: the segment repeats without end; 0: it plays once.
  [[nodiscard]] virtual TErrorId SetLooping(int flag);

  const char* GetPath() const { return path; }
  TAudioSegmentKey GetKey() const { return key; }
  bool IsLoaded() const { return key != 0; }
  // The voice of the last start (0: never started).
  u32 GetState() const { return state; }
  u32 GetRepeats() const { return repeats; }

 private:
  friend class CAudio;
  friend class CAudioChannel;

  TPcmFormat format;
  std::vector<u8> pcm;
  TMixerSoundPtr downloaded;
  // A streamed segment's stream; a voice that took it keeps its own
  // reference, and a new play opens the file again.
  TMixerStreamPtr stream;
  bool streamTaken = false;
  bool streaming = false;
  u32 downloads = 0;
  u32 repeats = 0;
  TAudioSegmentKey key = 0;
  u32 state = 0;
  char path[PATH_SIZE] = {};
};

// One playback channel: a path of the mixer with its volume and pan, and the
// segment it plays, which it owns.
class CAudioChannel {
 public:
  CAudioChannel() = default;
  // Takes the lock, stops and frees its segment, releases its path.
  virtual ~CAudioChannel();
  CAudioChannel(const CAudioChannel&) = delete;
  CAudioChannel& operator=(const CAudioChannel&) = delete;

  // The path type for a channel kind: 1 (stereo with the shared reverb) or 8
  // (dry stereo); codes from 30000 up stand for the code minus 30000. The
  // plain channel answers the kind itself.
  virtual i32 GetPathType(i16 channelKey) { return channelKey; }

  // Downloads and starts the segment here. Bit 31 of flags: it repeats
  // without end; bit 7: it plays as the primary segment (which stops the
  // primary segment playing elsewhere). Whatever played here stops and is
  // freed. On success the channel owns the segment and `segment` is empty;
  // on failure it stays with the caller.
  [[nodiscard]] TErrorId Play(std::unique_ptr<CAudioSegment>& segment, u32 flags);
  // Stops, unloads and frees the channel's current segment. Null: 0;
  // a segment that is not current here: ERR_BADPARAMS.
  [[nodiscard]] TErrorId StopSegment(CAudioSegment* segment);
  // Hundredths of a decibel (0 full, -9600 silent).
  [[nodiscard]] TErrorId SetVolume(i32 volume);
  // -10000 full left to 10000 full right.
  [[nodiscard]] TErrorId SetPan(i32 pan);

  i16 GetKey() const { return key; }
  CAudioSegment* GetCurrent() const { return current.get(); }
  u32 GetPathId() const { return pathId; }

 private:
  friend class CAudio;
  friend class CAudioSegment;

  CAudioMixer* mixer = nullptr;
  u32 pathId = 0;
  std::unique_ptr<CAudioSegment> current;
  i16 key = 0;
};

// The audio device: the mixer on an SDL output, the channel table and the
// notification thread. The game's sound manager derives from it; the most
// derived class calls Shutdown in its own destructor, so the notification
// thread never calls into a half-destroyed object.
class CAudio {
 public:
  // Entries of the channel table; the last one always stays empty.
  static constexpr u32 CHANNEL_SLOTS = 101;
  static constexpr u32 MAX_CHANNELS = CHANNEL_SLOTS - 1;
  static constexpr u32 FLAG_REPEAT = 0x80000000u;
  static constexpr u32 FLAG_PRIMARY = 0x80u;
  static constexpr u32 NOTIFY_WAIT_MS = 100;

  explicit CAudio(TAudioDrive drive = TAudioDrive::RUNNING);
  virtual ~CAudio();
  CAudio(const CAudio&) = delete;
  CAudio& operator=(const CAudio&) = delete;

  // Opens the output and the mixer and starts the notification thread.
  // 0 or the error (logged); after a failure there is no mixer and no thread.
  [[nodiscard]] TErrorId Init();
  // Frees the channels, stops the thread (pending notifications are dropped),
  // closes the output. Safe to repeat. Not from inside OnNotify.
  void Shutdown();
  // Stops and frees every channel; the output, the mixer and the thread stay.
  // Not from inside OnNotify.
  void FreeChannels();

  virtual std::unique_ptr<CAudioChannel> CreateChannel(i16 channelKey);
  // Appends `count` channels of the kind. At most MAX_CHANNELS exist: one
  // more gives ERR_BADPARAMS (logged), keeping those made before it.
  [[nodiscard]] virtual TErrorId AllocChannels(i16 channelKey, u32 count);
  // The first channel of the kind that plays nothing, or null.
  virtual CAudioChannel* FindFreeChannel(i16 channelKey);
  // The channel whose current segment has that key, or null.
  virtual CAudioChannel* FindChannelBySegment(TAudioSegmentKey segmentKey);
  // Stops and frees what plays on the channel; indexes past the table and
  // empty entries do nothing.
  virtual void StopChannel(u32 index);
  // StopChannel for every channel of the kind.
  virtual void StopKey(i16 channelKey);
  // Main thread: logs why streamed sounds stopped early ("Sound %s stopped:
  // %s" with the file and the error word), as the notification thread
  // noted them; the log is the main thread's.
  void LogStreamErrors();
  // On the notification thread with the lock held: option 0 start, 1 end,
  // 3 looped, 4 stopped (a streamed sound whose file broke ends with 1). `channel` and `segment` are null when no channel
  // holds the segment any more.
  virtual void OnNotify(u32 option, CAudioChannel* channel, CAudioSegment* segment);

  CAudioChannel* GetChannel(u32 index) const;
  CAudioMixer* GetMixer() const { return mixer.get(); }
  const CSdlAudioDevice& GetDevice() const { return device; }
  bool IsThreadRunning() const { return threadRunning.load() != 0; }
  // Stepped and null outputs: renders that many frames now (see
  // CSdlAudioDevice::Mix).
  const std::vector<float>& Mix(u32 frames) { return device.Mix(frames); }

 private:
  void NotifyThread();
  void WakeNotifyThread();
  void HandleEvent(const TMixerEvent& event);

  TAudioDrive drive;
  std::unique_ptr<CAudioMixer> mixer;
  CSdlAudioDevice device;
  std::unique_ptr<CAudioChannel> channels[CHANNEL_SLOTS];
  std::thread notifyThread;
  std::mutex notifyMutex;
  std::condition_variable notifyWake;
  bool notifyPending = false;
  std::atomic<u8> threadRunning{0};
  std::atomic<u8> stopRequested{0};
  // Under g_AudioLock: the files of streamed sounds that broke, with the
  // error word, for LogStreamErrors.
  std::vector<std::string> streamErrors;
};

// Writes "%s (%d) : DirectMusic error %s" for a failed call (when the log is
// on) and returns the error.
TErrorId AudioReportError(TErrorId err, const char* file, int line);
#define ZV_AUDIO_ERROR(err) AudioReportError((err), __FILE__, __LINE__)
