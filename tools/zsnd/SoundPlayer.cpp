#include "tools/zsnd/SoundPlayer.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "tools/zsnd/SoundTool.h"
#include "zovm/audio/AudioLoader.h"
#include "zovm/audio/CAudio.h"

namespace {

// The tool's one channel kind, on a dry stereo path.
constexpr i16 TOOL_CHANNEL_KEY = 1;
constexpr i32 TOOL_PATH_TYPE = CAudioMixer::PATH_DRY_STEREO;
// The null output is stepped in slices of this many frames.
constexpr u32 MIX_SLICE = 1024;
// How long the last notification may take to arrive after the mix reached
// the sound's end; and, on the sound card, beyond the sound's own length.
constexpr auto NOTIFY_GRACE = std::chrono::seconds(5);

class CToolChannel final : public CAudioChannel {
 public:
  i32 GetPathType(i16) override { return TOOL_PATH_TYPE; }
};

// The device of one play: notifications go to the line callback and are
// counted, so the main thread can wait for the loops and the last one.
class CToolAudio final : public CAudio {
 public:
  CToolAudio(TAudioDrive output, const std::function<void(const char*)>& lines) : CAudio(output), line(lines) {}
  ~CToolAudio() override { Shutdown(); }
  CToolAudio(const CToolAudio&) = delete;
  CToolAudio& operator=(const CToolAudio&) = delete;

  std::unique_ptr<CAudioChannel> CreateChannel(i16) override { return std::make_unique<CToolChannel>(); }

  void OnNotify(u32 option, CAudioChannel*, CAudioSegment*) override {
    char text[32];
    const char* word = text;
    switch (option) {
      case MIXER_SEGMENT_START: word = "start"; break;
      case MIXER_SEGMENT_END: word = "end"; break;
      case MIXER_SEGMENT_LOOP: word = "loop"; break;
      case MIXER_SEGMENT_ABORT: word = "stopped"; break;
      default: std::snprintf(text, sizeof text, "notification %u", option); break;
    }
    line(word);
    std::lock_guard<std::mutex> hold(mutex);
    if (option == MIXER_SEGMENT_LOOP) ++loops;
    if (option == MIXER_SEGMENT_END || option == MIXER_SEGMENT_ABORT) finished = true;
    changed.notify_all();
  }

  // Waits until pred holds for (loops, finished), at most until the deadline.
  template <typename Pred>
  bool WaitFor(std::chrono::steady_clock::time_point deadline, Pred pred) {
    std::unique_lock<std::mutex> hold(mutex);
    return changed.wait_until(hold, deadline, [&] { return pred(loops, finished); });
  }

 private:
  std::function<void(const char*)> line;
  std::mutex mutex;
  std::condition_variable changed;
  u32 loops = 0;
  bool finished = false;
};

std::string Word(TErrorId err) { return err ? err : "unknown error"; }

}  // namespace

std::string PlaySound(const TSoundPlayOptions& options, const std::function<void(const char*)>& line) {
  const bool mixing = !options.mixPath.empty();
  CToolAudio audio(mixing ? TAudioDrive::NULL_DEVICE : TAudioDrive::RUNNING, line);
  if (TErrorId err = audio.Init()) return "no audio device: " + Word(err);
  if (TErrorId err = audio.AllocChannels(TOOL_CHANNEL_KEY, 1)) return "no channel: " + Word(err);
  CAudioChannel* channel = audio.GetChannel(0);
  const u32 rate = audio.GetMixer()->GetRate();

  // The sound's length at the device's rate, as the mixer converts it.
  TPcmFormat format;
  std::vector<u8> pcm;
  if (TErrorId err = AudioLoadFile(options.path.c_str(), format, pcm)) return options.path + ": " + Word(err);
  TMixerSoundPtr converted;
  if (TErrorId err = CAudioMixer::Download(format, pcm.data(), static_cast<u32>(pcm.size()), rate, converted)) {
    return options.path + ": " + Word(err);
  }
  const u64 soundFrames = converted->GetFrames();
  converted.reset();
  pcm = {};

  auto segment = std::make_unique<CAudioSegment>();
  if (TErrorId err = segment->Load(options.path.c_str())) return options.path + ": " + Word(err);
  const u32 flags = options.loops ? CAudio::FLAG_REPEAT : 0;
  if (TErrorId err = channel->Play(segment, flags)) return options.path + ": " + Word(err);

  const u64 passes = u64{options.loops} + 1;
  auto done = [&options](u32 loops, bool finished) { return finished || (options.loops && loops >= options.loops); };
  if (mixing) {
    const u64 total = soundFrames * passes;
    std::vector<float> mix;
    mix.reserve(static_cast<size_t>(total) * 2);
    // The mixer reports one loop a block: a looping sound is mixed at most a
    // pass at a time, so every pass is reported.
    const u64 most = options.loops && soundFrames != 0 && soundFrames < MIX_SLICE ? soundFrames : MIX_SLICE;
    for (u64 at = 0; at < total;) {
      const u32 slice = static_cast<u32>(total - at < most ? total - at : most);
      const std::vector<float>& frames = audio.Mix(slice);
      mix.insert(mix.end(), frames.begin(), frames.end());
      at += slice;
    }
    // A sound of no frames ends at the first mix that meets it; none of the
    // loop above ran, so one frame is mixed and left out of the file.
    if (total == 0) (void)audio.Mix(1);
    if (options.loops) {
      (void)audio.WaitFor(std::chrono::steady_clock::now() + NOTIFY_GRACE, done);
      audio.StopChannel(0);
    }
    if (!audio.WaitFor(std::chrono::steady_clock::now() + NOTIFY_GRACE,
                       [](u32, bool finished) { return finished; })) {
      return options.path + ": the device never reported the end of the sound";
    }
    audio.Shutdown();
    return WriteStereoWave(options.mixPath, mix, rate);
  }
  const auto pass = std::chrono::milliseconds(soundFrames * 1000 / rate);
  if (!audio.WaitFor(std::chrono::steady_clock::now() + pass * passes + NOTIFY_GRACE, done)) {
    return options.path + ": the device never reported the end of the sound";
  }
  if (options.loops) {
    audio.StopChannel(0);
    (void)audio.WaitFor(std::chrono::steady_clock::now() + NOTIFY_GRACE,
                        [](u32, bool finished) { return finished; });
  }
  audio.Shutdown();
  return {};
}
