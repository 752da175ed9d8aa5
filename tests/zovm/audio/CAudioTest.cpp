/*
 * Drives CAudio through a subclass that records its notifications, from Init and channel setup to
 * playing, stopping and Shutdown. Most tests use the stepped drive, where sound advances when the
 * test calls Mix, so block sizes decide which events are due. Play takes the segment out of the
 * caller's pointer and puts it on a channel; starts, loops, ends and stops then reach OnNotify
 * from a separate thread. Tests therefore wait for the recorded calls and take g_AudioLock to read
 * them. A live count of segments shows when they are freed, and TearDown expects it to be zero.
 */
#include "zovm/audio/CAudio.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/FileSystemFixture.h"
#include "tests/zovm/audio/AudioTestSupport.h"
#include "zovm/audio/WaveFile.h"
#include "zovm/file/CLog.h"
#include "zovm/os/DebugOutput.h"

namespace {

// Counts the segments alive, so a test sees each one freed.
class DevSegment : public CAudioSegment {
 public:
  DevSegment() { ++live; }
  ~DevSegment() override { --live; }
  // Atomic because segments can be freed on the notification thread while a test reads the count.
  static inline std::atomic<int> live{0};
};

// A null TErrorId means success. The result is typed as the base pointer because Play takes a
// reference to exactly that type and empties it.
std::unique_ptr<CAudioSegment> DevLoad(const char* path) {
  auto segment = std::make_unique<DevSegment>();
  EXPECT_EQ(segment->Load(path), nullptr) << path;
  return segment;
}

struct DevCall {
  u32 option = 0;
  CAudioChannel* channel = nullptr;
  // The key is copied instead of the segment's address, since the segment may be freed before a
  // test looks; 0 records that none was passed.
  TAudioSegmentKey key = 0;
};

// Records every notification; `reaction` runs inside OnNotify.
class DevAudio : public CAudio {
 public:
  explicit DevAudio(TAudioDrive output = TAudioDrive::STEPPED) : CAudio(output) {}
  // Must run here and not just in the base: the notification thread calls the virtual OnNotify,
  // which uses the members below, so it has to end before they are destroyed.
  ~DevAudio() override { Shutdown(); }

  // The notification thread delivers under g_AudioLock, the same lock Calls and WaitForCalls read
  // the list under, so none is taken here.
  void OnNotify(u32 option, CAudioChannel* channel, CAudioSegment* segment) override {
    calls.push_back(DevCall{option, channel, segment != nullptr ? segment->GetKey() : 0});
    if (reaction) reaction(option, channel, segment);
  }
  // Records the index before passing it on, so a test can see which channels StopKey reaches and
  // in what order.
  void StopChannel(u32 index) override {
    stopped.push_back(index);
    CAudio::StopChannel(index);
  }

  std::vector<DevCall> Calls() {
    CCriticalSectionLock hold(g_AudioLock);
    return calls;
  }
  // Waits (bounded) until `count` notifications came.
  std::vector<DevCall> WaitForCalls(std::size_t count) {
    // Up to 5000 sleeps of 1 ms, so about five seconds at least before giving up. On a timeout the
    // list is shorter than asked, so check its size before indexing.
    for (int i = 0; i < 5000; ++i) {
      {
        // The lock is dropped before each sleep; held throughout, it would keep the notification
        // thread from delivering anything.
        CCriticalSectionLock hold(g_AudioLock);
        if (calls.size() >= count) return calls;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return Calls();
  }
  void ClearCalls() {
    CCriticalSectionLock hold(g_AudioLock);
    calls.clear();
  }

  // Called on the notification thread, so set it before anything plays or while holding
  // g_AudioLock.
  std::function<void(u32, CAudioChannel*, CAudioSegment*)> reaction;
  std::vector<u32> stopped;

 private:
  std::vector<DevCall> calls;
};

std::vector<u32> DevOptions(const std::vector<DevCall>& calls) {
  std::vector<u32> options;
  for (const DevCall& call : calls) options.push_back(call.option);
  return options;
}

class CAudioTest : public CurrentFolderTest {
 protected:
  void SetUp() override {
    CurrentFolderTest::SetUp();
    // Headless: SDL's dummy driver, unless the run chose a driver.
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    // The counter is static and outlives a failed test, so start each one from zero.
    DevSegment::live = 0;
    // 10 ms, 16-bit stereo at the mixer's rate; 1 s, 8-bit mono at 22050 Hz.
    dir.Write("short.wav", PcmWave(441, 44100));
    dir.Write("long.wav", PcmWave(22050, 22050, 8, 1));
    dir.Write("bad.wav", std::string(44, 'x'));
    // 100,000 frames at 1 Hz: at the device's rate tens of gigabytes.
    dir.Write("slow.wav", PcmWave(100000, 1, 16, 1));
    // Log text collects in the fixture's own string, so the previous sink has to be back before
    // the fixture goes away.
    previousSink = OsSetDebugOutputSink(
        [](const char* text, void* context) { *static_cast<std::string*>(context) += text; }, &logText,
        &previousContext);
  }
  void TearDown() override {
    OsSetDebugOutputSink(previousSink, previousContext);
    EXPECT_EQ(DevSegment::live, 0);
    CurrentFolderTest::TearDown();
  }
  bool Logged(const std::string& text) const { return logText.find(text) != std::string::npos; }

  std::string logText;
  TDebugOutputSink previousSink = nullptr;
  void* previousContext = nullptr;
};

}  // namespace

TEST_F(CAudioTest, InitOnTheDummyDriverStartsTheThreadAndShutdownEndsIt) {
  DevAudio audio;
  EXPECT_EQ(g_Audio, &audio);
  ASSERT_EQ(audio.Init(), nullptr);
  EXPECT_TRUE(audio.IsThreadRunning());
  EXPECT_NE(audio.GetMixer(), nullptr);
  EXPECT_EQ(audio.GetDevice().GetRate(), 44100u);
  audio.Shutdown();
  EXPECT_FALSE(audio.IsThreadRunning());
  EXPECT_EQ(g_Audio, nullptr);
  // A second Shutdown has to be harmless, because DevAudio's destructor calls it once more.
  audio.Shutdown();
}

TEST_F(CAudioTest, WithoutAnAudioDeviceInitFailsLogsAndStartsNoThread) {
  // Not null here: SetUp has given the variable a value if it had none.
  const std::string saved = std::getenv("SDL_AUDIODRIVER");
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  {
    DevAudio audio;
    EXPECT_EQ(audio.Init(), ERR_AUDIO_NODRIVER);
    EXPECT_TRUE(Logged("CAudio.cpp (")) << logText;
    // Two searches, because the line number between the two parts is not fixed.
    EXPECT_TRUE(Logged(") : DirectMusic error DSERR_NODRIVER")) << logText;
    EXPECT_FALSE(audio.IsThreadRunning());
    EXPECT_EQ(audio.GetMixer(), nullptr);
    // The owner goes on silent: no channels, and every call finds none.
    EXPECT_EQ(audio.AllocChannels(1, 4), ERR_AUDIO_NOTINIT);
    EXPECT_TRUE(Logged("DirectMusic: Error creating channel"));
    EXPECT_EQ(audio.GetChannel(0), nullptr);
    EXPECT_EQ(audio.FindFreeChannel(1), nullptr);
    audio.StopKey(1);
    audio.StopChannel(0);
    EXPECT_TRUE(audio.Mix(64).empty());
  }
  setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
}

TEST_F(CAudioTest, AllocChannelsFillsTheTableUpToOneHundredAndRefusesMore) {
  struct Case {
    const char* name;
    std::vector<u32> counts;
    std::vector<TErrorId> results;
    u32 filled;
  };
  // In the second row 98 channels exist, two of the next five fit in slots 98 and 99, and the call
  // still fails. The single request for 101 likewise leaves 100 behind.
  const Case cases[] = {
      {"two kinds filling the table", {60, 40}, {nullptr, nullptr}, 100},
      {"a request running past the end keeps what fits", {98, 5}, {nullptr, ERR_BADPARAMS}, 100},
      {"one more after a full table", {100, 1}, {nullptr, ERR_BADPARAMS}, 100},
      {"one request too big", {101}, {ERR_BADPARAMS}, 100},
      {"none", {0}, {nullptr}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts with an empty log, or an error from an earlier row would satisfy the checks
    // below.
    logText.clear();
    DevAudio audio;
    ASSERT_EQ(audio.Init(), nullptr);
    for (std::size_t i = 0; i < c.counts.size(); ++i) {
      // Kinds 1 and 8: the plain channel takes its kind for the path type.
      EXPECT_EQ(audio.AllocChannels(i == 0 ? 1 : 8, c.counts[i]), c.results[i]);
    }
    u32 filled = 0;
    while (filled < CAudio::CHANNEL_SLOTS && audio.GetChannel(filled) != nullptr) ++filled;
    EXPECT_EQ(filled, c.filled);
    EXPECT_EQ(audio.GetChannel(100), nullptr);
    EXPECT_EQ(Logged("DirectMusic error BADPARAMS"), c.results.back() == ERR_BADPARAMS);
    EXPECT_EQ(Logged("DirectMusic: Error creating channel"), c.results.back() == ERR_BADPARAMS);
  }
}

namespace {

// A channel class whose path types are the game's: 30001 for kind 1, 30008
// for kind 2, and a bad type for kind 3.
class DevTypedChannel : public CAudioChannel {
 public:
  i32 GetPathType(i16 channelKey) override { return channelKey == 1 ? 30001 : channelKey == 2 ? 30008 : 5; }
};

class DevTypedAudio : public DevAudio {
 public:
  ~DevTypedAudio() override { Shutdown(); }
  std::unique_ptr<CAudioChannel> CreateChannel(i16) override { return std::make_unique<DevTypedChannel>(); }
};

}  // namespace

TEST_F(CAudioTest, PathTypesFromThirtyThousandUpAreTheStandardTypes) {
  DevTypedAudio audio;
  ASSERT_EQ(audio.Init(), nullptr);
  EXPECT_EQ(audio.AllocChannels(1, 1), nullptr);
  EXPECT_EQ(audio.AllocChannels(2, 1), nullptr);
  EXPECT_EQ(audio.AllocChannels(3, 1), ERR_AUDIO_INVALIDARG);
  EXPECT_TRUE(Logged("DirectMusic error E_INVALIDARG"));
  EXPECT_TRUE(Logged("DirectMusic: Error creating channel"));
  EXPECT_NE(audio.GetChannel(1), nullptr);
  EXPECT_EQ(audio.GetChannel(2), nullptr);
  // The reverb path of kind 1 rings after its sound; the dry one does not.
  for (u32 index : {1u, 0u}) {
    // The dry channel goes first, so the reverb tail from channel 0 cannot run into its
    // measurement.
    SCOPED_TRACE(index);
    std::unique_ptr<CAudioSegment> segment = DevLoad("short.wav");
    ASSERT_EQ(audio.GetChannel(index)->Play(segment, 0), nullptr);
    const std::vector<float> out = audio.Mix(8820);
    double tail = 0;
    // Samples are interleaved stereo: the 441 frames of sound fill indexes 0 to 881, and whatever
    // sums up from 882 on is tail.
    for (std::size_t i = 2 * 441; i < out.size(); ++i) tail += std::fabs(out[i]);
    EXPECT_EQ(tail > 0.0, index == 0);
  }
}

TEST_F(CAudioTest, FreeChannelsAndChannelsBySegment) {
  DevAudio audio;
  ASSERT_EQ(audio.Init(), nullptr);
  ASSERT_EQ(audio.AllocChannels(1, 2), nullptr);
  ASSERT_EQ(audio.AllocChannels(8, 1), nullptr);
  EXPECT_EQ(audio.FindFreeChannel(1), audio.GetChannel(0));
  std::unique_ptr<CAudioSegment> first = DevLoad("long.wav");
  std::unique_ptr<CAudioSegment> second = DevLoad("long.wav");
  // Read now, because a successful Play leaves the pointer empty.
  const TAudioSegmentKey secondKey = second->GetKey();
  ASSERT_EQ(audio.GetChannel(0)->Play(first, 0), nullptr);
  ASSERT_EQ(audio.GetChannel(1)->Play(second, 0), nullptr);
  struct Case {
    const char* name;
    i16 kind;
    CAudioChannel* want;
  };
  // The last row narrows 0x10008 to 16 bits, which gives 8 and so finds channel 2.
  const Case cases[] = {
      {"all of the kind busy", 1, nullptr},
      {"a free one", 8, audio.GetChannel(2)},
      {"a kind without channels", 7, nullptr},
      {"the same kind in 16 bits", static_cast<i16>(0x10008), audio.GetChannel(2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(audio.FindFreeChannel(c.kind), c.want);
  }
  EXPECT_EQ(audio.FindChannelBySegment(secondKey), audio.GetChannel(1));
  EXPECT_EQ(audio.FindChannelBySegment(secondKey + 1000), nullptr);
  // Channel 2 is empty, and an empty channel must not match key 0.
  EXPECT_EQ(audio.FindChannelBySegment(0), nullptr);
}

TEST_F(CAudioTest, StopChannelAndStopKeyStayInsideTheTable) {
  DevAudio audio;
  ASSERT_EQ(audio.Init(), nullptr);
  // Alternating requests put kind 1 on the even slots and kind 8 on the odd ones.
  for (u32 i = 0; i < 50; ++i) {
    ASSERT_EQ(audio.AllocChannels(1, 1), nullptr);
    ASSERT_EQ(audio.AllocChannels(8, 1), nullptr);
  }
  for (u32 i = 0; i < CAudio::MAX_CHANNELS; ++i) {
    std::unique_ptr<CAudioSegment> segment = DevLoad("long.wav");
    ASSERT_EQ(audio.GetChannel(i)->Play(segment, 0), nullptr);
  }
  EXPECT_EQ(DevSegment::live, 100);
  for (u32 index : {100u, 101u, 5000u}) audio.StopChannel(index);
  EXPECT_EQ(DevSegment::live, 100);
  // Forget the out-of-range stops just made, so the list below holds what StopKey did.
  audio.stopped.clear();
  audio.StopKey(1);
  std::vector<u32> even;
  for (u32 i = 0; i < CAudio::MAX_CHANNELS; i += 2) even.push_back(i);
  EXPECT_EQ(audio.stopped, even);
  // Stopping frees on the calling thread, so the count is right without waiting for a
  // notification.
  EXPECT_EQ(DevSegment::live, 50);
  EXPECT_EQ(audio.FindFreeChannel(1), audio.GetChannel(0));
  EXPECT_EQ(audio.FindFreeChannel(8), nullptr);
  EXPECT_EQ(audio.GetMixer()->CountVoices(), 50u);
  // An empty channel and a free one do nothing.
  audio.StopChannel(0);
  EXPECT_EQ(DevSegment::live, 50);
}

TEST_F(CAudioTest, AnEndedSegmentIsFreedAfterOnNotifyUnlessThatStartedAnother) {
  struct Case {
    const char* name;
    bool startsAnother;
  };
  for (const Case c : {Case{"freed", false}, Case{"OnNotify starts another", true}}) {
    SCOPED_TRACE(c.name);
    DevAudio audio;
    ASSERT_EQ(audio.Init(), nullptr);
    ASSERT_EQ(audio.AllocChannels(1, 1), nullptr);
    CAudioChannel* channel = audio.GetChannel(0);
    TAudioSegmentKey nextKey = 0;
    bool seenCurrent = false;
    audio.reaction = [&](u32 option, CAudioChannel* at, CAudioSegment* segment) {
      if (option != MIXER_SEGMENT_END || at == nullptr) return;
      // OnNotify still sees the ended segment on its channel.
      seenCurrent = at->GetCurrent() == segment;
      if (!c.startsAnother) return;
      std::unique_ptr<CAudioSegment> next = DevLoad("long.wav");
      nextKey = next->GetKey();
      ASSERT_EQ(at->Play(next, 0), nullptr);
    };
    std::unique_ptr<CAudioSegment> segment = DevLoad("short.wav");
    const TAudioSegmentKey key = segment->GetKey();
    ASSERT_EQ(channel->Play(segment, 0), nullptr);
    EXPECT_EQ(segment, nullptr);
    (void)audio.Mix(1024);
    // 1024 frames run past the sound's 441, so one start and one end are due.
    const std::vector<DevCall> calls = audio.WaitForCalls(2);
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0].option, 0u);
    EXPECT_EQ(calls[1].option, 1u);
    EXPECT_EQ(calls[1].channel, channel);
    EXPECT_EQ(calls[1].key, key);
    EXPECT_TRUE(seenCurrent);
    // Hold the lock so the notification thread cannot change the channel between the checks.
    CCriticalSectionLock hold(g_AudioLock);
    if (c.startsAnother) {
      ASSERT_NE(channel->GetCurrent(), nullptr);
      EXPECT_EQ(channel->GetCurrent()->GetKey(), nextKey);
      // The ended segment is gone though the channel had already moved on; the one alive is its
      // successor.
      EXPECT_EQ(DevSegment::live, 1);
    } else {
      EXPECT_EQ(channel->GetCurrent(), nullptr);
      EXPECT_EQ(DevSegment::live, 0);
    }
  }
}

TEST_F(CAudioTest, PlayFlagsRepeatForeverAndPrimarySegments) {
  // Bit 31: the segment loops, reported with option 3, and stays on its channel.
  {
    DevAudio audio;
    ASSERT_EQ(audio.Init(), nullptr);
    ASSERT_EQ(audio.AllocChannels(1, 1), nullptr);
    std::unique_ptr<CAudioSegment> segment = DevLoad("short.wav");
    // Play empties the unique_ptr, so keep the address; it stays valid because a looping segment
    // is not freed at its wrap.
    CAudioSegment* playing = segment.get();
    ASSERT_EQ(audio.GetChannel(0)->Play(segment, CAudio::FLAG_REPEAT), nullptr);
    EXPECT_EQ(playing->GetRepeats(), CAudioMixer::REPEAT_FOREVER);
    // Each block is exactly one pass. Five passes have four wraps between them, hence one 0 and
    // four 3s.
    for (int i = 0; i < 5; ++i) (void)audio.Mix(441);
    EXPECT_EQ(DevOptions(audio.WaitForCalls(5)), (std::vector<u32>{0, 3, 3, 3, 3}));
    EXPECT_EQ(audio.GetChannel(0)->GetCurrent(), playing);
    EXPECT_TRUE(audio.GetMixer()->IsPlaying(playing->GetState()));
  }
  // Bit 7: primary. A new primary ends the old one with option 4 (and frees
  // it); a secondary leaves the primary playing.
  struct Case {
    const char* name;
    u32 secondFlags;
    bool firstEnds;
  };
  const Case cases[] = {
      {"a second primary", CAudio::FLAG_PRIMARY, true},
      {"a secondary", 0, false},
      {"a primary that repeats", CAudio::FLAG_PRIMARY | CAudio::FLAG_REPEAT, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DevAudio audio;
    ASSERT_EQ(audio.Init(), nullptr);
    ASSERT_EQ(audio.AllocChannels(1, 2), nullptr);
    std::unique_ptr<CAudioSegment> first = DevLoad("long.wav");
    std::unique_ptr<CAudioSegment> second = DevLoad("long.wav");
    const TAudioSegmentKey firstKey = first->GetKey();
    ASSERT_EQ(audio.GetChannel(0)->Play(first, CAudio::FLAG_PRIMARY), nullptr);
    ASSERT_EQ(audio.GetChannel(1)->Play(second, c.secondFlags), nullptr);
    const std::vector<DevCall> calls = audio.WaitForCalls(c.firstEnds ? 3 : 2);
    if (c.firstEnds) {
      // Start, stop of the first, start of the second.
      ASSERT_EQ(DevOptions(calls), (std::vector<u32>{0, 4, 0}));
      EXPECT_EQ(calls[1].key, firstKey);
      EXPECT_EQ(calls[1].channel, audio.GetChannel(0));
      EXPECT_EQ(audio.GetChannel(0)->GetCurrent(), nullptr);
    } else {
      EXPECT_EQ(DevOptions(calls), (std::vector<u32>{0, 0}));
      EXPECT_NE(audio.GetChannel(0)->GetCurrent(), nullptr);
    }
    EXPECT_EQ(audio.GetMixer()->CountVoices(), c.firstEnds ? 1u : 2u);
  }
}

TEST_F(CAudioTest, ASegmentReplacedOnItsChannelIsStoppedAndFreedAtOnce) {
  DevAudio audio;
  ASSERT_EQ(audio.Init(), nullptr);
  ASSERT_EQ(audio.AllocChannels(1, 1), nullptr);
  CAudioChannel* channel = audio.GetChannel(0);
  std::unique_ptr<CAudioSegment> first = DevLoad("long.wav");
  // The voice number has to be read before the second Play, which frees the first segment.
  const u32 firstVoice = [&] {
    EXPECT_EQ(channel->Play(first, 0), nullptr);
    return channel->GetCurrent()->GetState();
  }();
  std::unique_ptr<CAudioSegment> second = DevLoad("long.wav");
  CAudioSegment* replacing = second.get();
  ASSERT_EQ(channel->Play(second, 0), nullptr);
  // No waiting: the replaced segment is freed before Play returns.
  EXPECT_EQ(DevSegment::live, 1);
  EXPECT_EQ(channel->GetCurrent(), replacing);
  EXPECT_FALSE(audio.GetMixer()->IsPlaying(firstVoice));
  // Its stop still reaches OnNotify, without a channel: nobody holds it.
  const std::vector<DevCall> calls = audio.WaitForCalls(3);
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1].option, 4u);
  EXPECT_EQ(calls[1].channel, nullptr);
  // DevAudio notes key 0 when it gets no segment, and here the segment was freed before its stop
  // was handled.
  EXPECT_EQ(calls[1].key, 0u);
  // The late stop belongs to the old segment and must not clear the new one.
  EXPECT_EQ(channel->GetCurrent(), replacing);
}

TEST_F(CAudioTest, LoadPicksTheStreamByTheEndingAndReportsWhatFails) {
  struct Case {
    std::string path;
    TErrorId want;
    // Also logged after the source position: "DirectMusic error <word>".
    bool cannotCreateStream;
  };
  // Failures come in two groups: no stream at all, or a stream whose contents Load refuses. In the
  // second, slow.wav lasts 100,000 seconds, which at 44100 Hz would be 4.41 billion frames, more
  // than a u32 can count.
  const Case cases[] = {
      {"short.wav", nullptr, false},
      {"SHORT.WAV", nullptr, false},
      {SoundFixture("pcm8_mono_11025.wav"), nullptr, false},
      {SoundFixture("tune.ogg"), nullptr, false},
      {"music/theme.mp3", ERR_AUDIO_FAIL, true},
      {"short.wa", ERR_AUDIO_FAIL, true},
      {"missing.wav", ERR_AUDIO_FAIL, true},
      {"missing.ogg", ERR_AUDIO_FAIL, true},
      {SoundFixture("not_ogg.ogg"), ERR_AUDIO_FAIL, true},
      {"bad.wav", ERR_INVALIDSOUND, false},
      {SoundFixture("pcm24.wav"), ERR_UNSUPPORTEDSOUND, false},
      {"slow.wav", ERR_UNSUPPORTEDSOUND, false},
  };
  DevAudio audio;
  ASSERT_EQ(audio.Init(), nullptr);
  ASSERT_EQ(audio.AllocChannels(1, 1), nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    logText.clear();
    auto segment = std::make_unique<DevSegment>();
    EXPECT_EQ(segment->Load(c.path.c_str()), c.want);
    EXPECT_EQ(segment->IsLoaded(), c.want == nullptr);
    if (c.want == nullptr) {
      EXPECT_STREQ(segment->GetPath(), c.path.c_str());
      // It plays, and its end comes back through the notification thread.
      std::unique_ptr<CAudioSegment> owned = std::move(segment);
      // Events from the row before would otherwise count towards the two awaited below.
      audio.ClearCalls();
      ASSERT_EQ(audio.GetChannel(0)->Play(owned, 0), nullptr);
      while (audio.GetMixer()->CountVoices() != 0) (void)audio.Mix(44100);
      // The loop above mixes a second at a time until no voice is left, since the fixtures differ
      // in length.
      EXPECT_EQ(DevOptions(audio.WaitForCalls(2)), (std::vector<u32>{0, 1}));
      continue;
    }
    EXPECT_EQ(Logged("DirectMusic error: Cannot create stream: " + c.path), c.cannotCreateStream) << logText;
    // Error ids are text, so the expected id can be searched for in the log as it is.
    EXPECT_TRUE(Logged(std::string(") : DirectMusic error ") + c.want)) << logText;
    // A segment that did not load stays with its caller when Play refuses it.
    std::unique_ptr<CAudioSegment> owned = std::move(segment);
    EXPECT_EQ(audio.GetChannel(0)->Play(owned, 0), ERR_AUDIO_INVALIDARG);
    EXPECT_NE(owned, nullptr);
  }
}

TEST_F(CAudioTest, ShutdownWithNotificationsPendingEndsCleanly) {
  DevAudio audio;
  ASSERT_EQ(audio.Init(), nullptr);
  ASSERT_EQ(audio.AllocChannels(1, 20), nullptr);
  for (u32 i = 0; i < 20; ++i) {
    std::unique_ptr<CAudioSegment> segment = DevLoad("short.wav");
    ASSERT_EQ(audio.GetChannel(i)->Play(segment, 0), nullptr);
  }
  std::atomic<bool> shutDown{false};
  std::atomic<int> lateWithChannel{0};
  {
    // The thread is woken but cannot handle anything while the lock is held.
    CCriticalSectionLock hold(g_AudioLock);
    // Assigned under the lock because the thread is already running and may be delivering the 20
    // starts.
    audio.reaction = [&](u32, CAudioChannel* channel, CAudioSegment*) {
      if (shutDown && channel != nullptr) ++lateWithChannel;
    };
    (void)audio.Mix(1024);
  }
  // The 20 sounds have played out, so Shutdown may find their ends still undelivered; it must stop
  // the thread and free the segments either way.
  audio.Shutdown();
  shutDown = true;
  EXPECT_FALSE(audio.IsThreadRunning());
  EXPECT_EQ(lateWithChannel, 0);
  EXPECT_EQ(DevSegment::live, 0);
  const std::size_t handled = audio.Calls().size();
  EXPECT_LE(handled, 60u);
  // Time for a thread that outlived Shutdown to show itself by adding calls.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(audio.Calls().size(), handled);
}

TEST_F(CAudioTest, TheRunningDeviceMixesWhileTheAudioLockIsHeld) {
  // This drive pulls its own blocks, so the test never calls Mix.
  DevAudio audio(TAudioDrive::RUNNING);
  ASSERT_EQ(audio.Init(), nullptr);
  ASSERT_EQ(audio.AllocChannels(1, 1), nullptr);
  std::unique_ptr<CAudioSegment> segment = DevLoad("short.wav");
  CAudioSegment* playing = segment.get();
  ASSERT_EQ(audio.GetChannel(0)->Play(segment, 0), nullptr);
  {
    CCriticalSectionLock hold(g_AudioLock);
    const u32 voice = playing->GetState();
    bool ended = false;
    // If mixing needed g_AudioLock, the voice could not finish and this would run out with ended
    // still false.
    for (int i = 0; i < 5000 && !ended; ++i) {
      ended = !audio.GetMixer()->IsPlaying(voice);
      if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // SDL's audio thread played the sound to its end without the lock, and
    // its end waits in the queue for the notification thread.
    EXPECT_TRUE(ended);
    EXPECT_EQ(audio.GetChannel(0)->GetCurrent(), playing);
  }
  const std::vector<DevCall> calls = audio.WaitForCalls(2);
  EXPECT_EQ(DevOptions(calls), (std::vector<u32>{0, 1}));
  // OnNotify runs, and records the call, before the channel is cleared, so poll for the clearing.
  for (int i = 0; i < 5000 && audio.GetChannel(0)->GetCurrent() != nullptr; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(audio.GetChannel(0)->GetCurrent(), nullptr);
}
