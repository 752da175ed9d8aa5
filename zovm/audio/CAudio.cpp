/*
 * Runs the sound device: segments hold loaded sounds, channels own the segment they play and a
 * mixer path, and CAudio owns the channels, the mixer, the output device and a notification
 * thread. A play goes from the channel through the segment's Download to the mixer, whose voice id
 * comes back as the segment's state. Mixer events return through the notification thread, which
 * finds the channel by segment key and frees what has ended. g_AudioLock guards channels and
 * segments and is taken again in nested calls, so it has to be recursive.
 */
#include "zovm/audio/CAudio.h"

#include <chrono>
#include <cstring>

#include "zovm/audio/AudioLoader.h"
#include "zovm/audio/CMixerStream.h"
#include "zovm/base/ProgramThread.h"
#include "zovm/file/CLog.h"

constinit TCriticalSection g_AudioLock;
// The constructor sets it, and Shutdown clears it only while it still names that same object, so a
// device made later stays registered.
CAudio* g_Audio = nullptr;

namespace {

// Starts at 1 because FindChannelBySegment treats key 0 as no segment.
std::atomic<TAudioSegmentKey> g_NextSegmentKey{1};

const char* SourceFileName(const char* file) {
  const char* slash = std::strrchr(file, '/');
  return slash != nullptr ? slash + 1 : file;
}

}  // namespace

// Hands the error back unchanged, so that a caller can log and return it in one expression.
TErrorId AudioReportError(TErrorId err, const char* file, int line) {
  CLog& log = GetLog();
  if (log.enabled) {
    log.Printf("%s", LOG_SEPARATOR);
    log.PrintLine("%s (%d) : DirectMusic error %s", SourceFileName(file), line, err);
  }
  return err;
}

// ---- CAudioSegment

CAudioSegment::~CAudioSegment() {
  CCriticalSectionLock hold(g_AudioLock);
  downloaded.reset();
  stream.reset();
  pcm.clear();
}

TErrorId CAudioSegment::Load(const char* newPath) {
  CCriticalSectionLock hold(g_AudioLock);
  TPcmFormat newFormat;
  std::vector<u8> newPcm;
  TMixerStreamPtr newStream;
  // Streaming only applies to Ogg files; with any other ending the segment is loaded whole even
  // when streaming is set.
  if (streaming && AudioIsOggPath(newPath)) {
    if (TErrorId err = AudioOpenStream(newPath, newStream)) return err;
  } else if (TErrorId err = AudioLoadFile(newPath, newFormat, newPcm)) {
    return err;
  }
  // Nothing of the segment changes before this point, so a failed load keeps the former sound
  // usable.
  format = newFormat;
  pcm = std::move(newPcm);
  stream = std::move(newStream);
  streamTaken = false;
  downloaded.reset();
  downloads = 0;
  state = 0;
  // Each load gets a new key, so events still queued for the former sound no longer find this
  // segment.
  key = g_NextSegmentKey.fetch_add(1);
  std::strncpy(path, newPath, PATH_SIZE - 1);
  // strncpy writes no terminator when the path fills the buffer. The stored path is the one
  // Download opens again for another streamed play.
  path[PATH_SIZE - 1] = '\0';
  return nullptr;
}

// Makes the sound ready for the channel's mixer: a stream is started at the mixer's rate, while
// PCM is converted once and shared by later plays. Each success adds one to downloads and needs
// one Unload to balance it; a failure leaves the count alone.
TErrorId CAudioSegment::Download(CAudioChannel& channel) {
  CCriticalSectionLock hold(g_AudioLock);
  CAudioMixer* mixer = channel.mixer;
  if (mixer == nullptr || !IsLoaded()) return ERR_AUDIO_INVALIDARG;
  if (stream) {
    // A stream plays in one voice: a second play reads the file anew.
    if (streamTaken) {
      if (TErrorId err = AudioOpenStream(path, stream)) return err;
      streamTaken = false;
    }
    if (TErrorId err = stream->Start(mixer->GetRate())) {
      CLog& log = GetLog();
      if (log.enabled) {
        log.PrintLine("Sound %s not played: %u channels, %u Hz do not convert", path, stream->GetChannels(),
                      stream->GetRate());
      }
      return err;
    }
  } else if (!downloaded) {
    const u32 bytes = static_cast<u32>(pcm.size());
    if (TErrorId err = CAudioMixer::Download(format, pcm.data(), bytes, mixer->GetRate(), downloaded)) {
      CLog& log = GetLog();
      if (log.enabled) {
        log.PrintLine("Sound %s not played: %u channels, %u Hz, %u bits, %u bytes do not convert", path,
                      format.channels, format.rate, format.bits, bytes);
      }
      return err;
    }
  }
  ++downloads;
  return nullptr;
}

TErrorId CAudioSegment::Unload(CAudioChannel&) {
  CCriticalSectionLock hold(g_AudioLock);
  // Refusing here keeps the count from going below zero when Unload is called once too often.
  if (downloads == 0) return ERR_AUDIO_INVALIDARG;
  // A voice still playing keeps its own reference to the sound.
  if (--downloads == 0) downloaded.reset();
  return nullptr;
}

TErrorId CAudioSegment::SetLooping(int flag) {
  CCriticalSectionLock hold(g_AudioLock);
  repeats = flag != 0 ? CAudioMixer::REPEAT_FOREVER : 0;
  return nullptr;
}

// ---- CAudioChannel

CAudioChannel::~CAudioChannel() {
  CCriticalSectionLock hold(g_AudioLock);
  // A channel that never got its path, as when AllocChannels fails, has nothing to release in the
  // mixer.
  if (pathId == 0) return;
  while (current) {
    // A successful stop empties current and so ends the loop; a refused one has to break, or the
    // loop would never finish.
    if (StopSegment(current.get()) != nullptr) break;
  }
  // A segment that would not unload still goes with its channel.
  current.reset();
  // The channel holds only a plain pointer to the mixer, so channels must be gone before the mixer
  // is. Shutdown keeps that order.
  if (mixer != nullptr) mixer->ReleasePath(pathId);
  pathId = 0;
}

// Takes over the segment only on success; on an error the caller still owns it, and a download
// already made is undone. Without the repeat flag the segment keeps the looping set on it earlier.
TErrorId CAudioChannel::Play(std::unique_ptr<CAudioSegment>& segment, u32 flags) {
  CCriticalSectionLock hold(g_AudioLock);
  if (!segment || mixer == nullptr) return ZV_AUDIO_ERROR(ERR_AUDIO_INVALIDARG);
  if (TErrorId err = segment->Download(*this)) return ZV_AUDIO_ERROR(err);
  if ((flags & CAudio::FLAG_REPEAT) != 0) {
    if (TErrorId err = segment->SetLooping(1)) {
      (void)segment->Unload(*this);
      return ZV_AUDIO_ERROR(err);
    }
  }
  // The caller's bit 7 asks for a primary segment; without it the segment
  // plays as a secondary one beside the primary.
  const bool primary = (flags & CAudio::FLAG_PRIMARY) != 0;
  u32 voiceId = 0;
  TErrorId played = nullptr;
  if (segment->stream) {
    // Marked before the attempt, so even a play that fails makes the next Download open a new
    // stream.
    segment->streamTaken = true;
    played = mixer->PlayStream(pathId, segment->stream, segment->GetKey(), segment->repeats, primary, voiceId);
  } else {
    played = mixer->Play(pathId, segment->downloaded, segment->GetKey(), segment->repeats, primary, voiceId);
  }
  if (TErrorId err = played) {
    (void)segment->Unload(*this);
    return ZV_AUDIO_ERROR(err);
  }
  // HandleEvent compares this voice id with the event's, to tell one start of the segment from
  // another.
  segment->state = voiceId;
  // The mixer has stopped what played here; the replaced segment is freed now
  // rather than left to nobody.
  std::unique_ptr<CAudioSegment> replaced = std::move(current);
  current = std::move(segment);
  if (replaced) {
    (void)replaced->Unload(*this);
    replaced.reset();
  }
  return nullptr;
}

// A null segment counts as already stopped, while one this channel doesn't hold is refused.
// Success destroys the segment, so the caller's pointer is dead afterwards.
TErrorId CAudioChannel::StopSegment(CAudioSegment* segment) {
  CCriticalSectionLock hold(g_AudioLock);
  if (segment == nullptr) return nullptr;
  if (segment != current.get()) return ERR_BADPARAMS;
  if (mixer != nullptr) mixer->Stop(segment->state);
  TErrorId err = segment->Unload(*this);
  if (err == nullptr) current.reset();
  return err;
}

TErrorId CAudioChannel::SetVolume(i32 volume) {
  CCriticalSectionLock hold(g_AudioLock);
  if (mixer == nullptr) return ZV_AUDIO_ERROR(ERR_AUDIO_INVALIDARG);
  mixer->SetPathVolume(pathId, volume);
  return nullptr;
}

TErrorId CAudioChannel::SetPan(i32 pan) {
  CCriticalSectionLock hold(g_AudioLock);
  if (mixer == nullptr) return ZV_AUDIO_ERROR(ERR_AUDIO_INVALIDARG);
  mixer->SetPathPan(pathId, pan);
  return nullptr;
}

// ---- CAudio

CAudio::CAudio(TAudioDrive outputDrive) : drive(outputDrive) { g_Audio = this; }

CAudio::~CAudio() { Shutdown(); }

TErrorId CAudio::Init() {
  CCriticalSectionLock hold(g_AudioLock);
  if (mixer) return nullptr;
  mixer = std::make_unique<CAudioMixer>(CSdlAudioDevice::DEFAULT_RATE);
  mixer->SetEventSignal([this] { WakeNotifyThread(); });
  if (TErrorId err = device.Open(*mixer, CSdlAudioDevice::DEFAULT_RATE, drive)) {
    // Without a mixer the next Init tries again, whereas after a success it returns at once.
    mixer.reset();
    return ZV_AUDIO_ERROR(err);
  }
  // Both flags are set before the thread starts, since it leaves its loop as soon as it sees a
  // stop request.
  stopRequested = 0;
  threadRunning = 1;
  notifyThread = StartProgramThread([this] { NotifyThread(); });
  return nullptr;
}

void CAudio::FreeChannels() {
  CCriticalSectionLock hold(g_AudioLock);
  for (auto& channel : channels) channel.reset();
  if (mixer) mixer->StopAll();
}

void CAudio::Shutdown() {
  FreeChannels();
  // The join must happen without g_AudioLock: the notification thread takes that lock for each
  // event, and the two would wait for each other forever.
  if (notifyThread.joinable()) {
    stopRequested = 1;
    WakeNotifyThread();
    notifyThread.join();
  }
  {
    CCriticalSectionLock hold(g_AudioLock);
    // Closing waits for a callback in progress; then nothing renders any more.
    device.Close();
    mixer.reset();
    if (g_Audio == this) g_Audio = nullptr;
  }
}

std::unique_ptr<CAudioChannel> CAudio::CreateChannel(i16) { return std::make_unique<CAudioChannel>(); }

TErrorId CAudio::AllocChannels(i16 channelKey, u32 count) {
  CCriticalSectionLock hold(g_AudioLock);
  u32 first = 0;
  while (first < MAX_CHANNELS && channels[first]) ++first;
  for (u32 i = 0; i < count; ++i) {
    TErrorId err = nullptr;
    std::unique_ptr<CAudioChannel> channel;
    u32 pathId = 0;
    if (!mixer) {
      err = ERR_AUDIO_NOTINIT;
    } else if (first + i >= MAX_CHANNELS) {
      // The table's last entry stays empty, so every scan ends inside it.
      err = ERR_BADPARAMS;
    } else {
      channel = CreateChannel(channelKey);
      i32 type = channel->GetPathType(channelKey);
      // Types from 30000 up are brought down first, so 30008 creates a path of type 8, dry stereo.
      if (type >= 30000) type -= 30000;
      err = mixer->CreatePath(type, pathId);
    }
    // One failure ends the call, but channels added earlier in it stay: with three asked for and
    // the third failing, two remain in the table.
    if (err != nullptr) {
      ZV_AUDIO_ERROR(err);
      channel.reset();
      CLog& log = GetLog();
      if (log.enabled) {
        log.Printf("%s", LOG_SEPARATOR);
        log.PrintLine("DirectMusic: Error creating channel");
      }
      return err;
    }
    channel->key = channelKey;
    channel->mixer = mixer.get();
    channel->pathId = pathId;
    channels[first + i] = std::move(channel);
  }
  return nullptr;
}

CAudioChannel* CAudio::FindFreeChannel(i16 channelKey) {
  CCriticalSectionLock hold(g_AudioLock);
  // The scan ends at the first empty slot, which relies on the table being filled from the front
  // without gaps.
  for (u32 i = 0; i < CHANNEL_SLOTS && channels[i]; ++i) {
    if (channels[i]->key == channelKey && !channels[i]->current) return channels[i].get();
  }
  return nullptr;
}

CAudioChannel* CAudio::FindChannelBySegment(TAudioSegmentKey segmentKey) {
  CCriticalSectionLock hold(g_AudioLock);
  if (segmentKey == 0) return nullptr;
  for (u32 i = 0; i < CHANNEL_SLOTS && channels[i]; ++i) {
    const CAudioSegment* current = channels[i]->current.get();
    if (current != nullptr && current->GetKey() == segmentKey) return channels[i].get();
  }
  return nullptr;
}

void CAudio::StopChannel(u32 index) {
  CCriticalSectionLock hold(g_AudioLock);
  if (index >= CHANNEL_SLOTS || !channels[index]) return;
  CAudioChannel& channel = *channels[index];
  if (!channel.current) return;
  if (mixer) mixer->Stop(channel.current->state);
  while (channel.current) {
    // If the segment won't unload it is dropped anyway, so the loop ends after one round.
    if (channel.StopSegment(channel.current.get()) != nullptr) channel.current.reset();
  }
}

void CAudio::StopKey(i16 channelKey) {
  CCriticalSectionLock hold(g_AudioLock);
  for (u32 i = 0; i < MAX_CHANNELS; ++i) {
    if (channels[i] && channels[i]->key == channelKey) StopChannel(i);
  }
}

// Does nothing here. HandleEvent calls it with g_AudioLock held, and channel and segment are null
// when no channel holds the event's segment any more.
void CAudio::OnNotify(u32, CAudioChannel*, CAudioSegment*) {}

void CAudio::LogStreamErrors() {
  std::vector<std::string> taken;
  {
    CCriticalSectionLock hold(g_AudioLock);
    // Swapping the list out lets the log be written without holding g_AudioLock. With the log
    // disabled the lines taken are dropped.
    taken.swap(streamErrors);
  }
  CLog& log = GetLog();
  if (!log.enabled) return;
  for (const std::string& line : taken) {
    log.Printf("%s", LOG_SEPARATOR);
    log.PrintLine("%s", line.c_str());
  }
}

CAudioChannel* CAudio::GetChannel(u32 index) const {
  CCriticalSectionLock hold(g_AudioLock);
  return index < CHANNEL_SLOTS ? channels[index].get() : nullptr;
}

// Runs on whichever thread caused the events, perhaps the audio thread or one holding g_AudioLock.
// It takes only notifyMutex, so it never waits for g_AudioLock.
void CAudio::WakeNotifyThread() {
  {
    std::lock_guard<std::mutex> hold(notifyMutex);
    notifyPending = true;
  }
  notifyWake.notify_one();
}

void CAudio::NotifyThread() {
  std::vector<TMixerEvent> events;
  while (stopRequested.load() == 0) {
    {
      std::unique_lock<std::mutex> wait(notifyMutex);
      notifyWake.wait_for(wait, std::chrono::milliseconds(NOTIFY_WAIT_MS),
                          [this] { return notifyPending || stopRequested.load() != 0; });
      // Cleared before the events are taken, so a signal that arrives later causes another round
      // instead of being lost.
      notifyPending = false;
    }
    if (stopRequested.load() != 0) break;
    // The mixer may be used here without g_AudioLock because Shutdown joins this thread before it
    // resets the mixer.
    mixer->TakeEvents(events);
    for (const TMixerEvent& event : events) {
      if (stopRequested.load() != 0) break;
      // Locked anew for each event, so other threads can get in between two of them.
      CCriticalSectionLock hold(g_AudioLock);
      HandleEvent(event);
    }
  }
  threadRunning = 0;
}

void CAudio::HandleEvent(const TMixerEvent& event) {
  if (event.option > MIXER_SEGMENT_ABORT) return;
  CAudioChannel* channel = FindChannelBySegment(event.tag);
  CAudioSegment* segment = channel != nullptr ? channel->current.get() : nullptr;
  if (event.error != nullptr) {
    // A bounded list: the main thread may not be there to empty it.
    if (streamErrors.size() < 64) {
      streamErrors.push_back(std::string("Sound ") + (segment != nullptr ? segment->GetPath() : "?") +
                             " stopped: " + event.error);
    }
  }
  OnNotify(event.option, channel, segment);
  if (channel == nullptr) return;
  // Released only when the channel still plays that very start of the
  // segment: a segment OnNotify started in its place stays.
  if (event.option != MIXER_SEGMENT_END && event.option != MIXER_SEGMENT_ABORT) return;
  // Read again because OnNotify may have replaced or freed the segment found above. If the state
  // already says voice 8, an end event for voice 7 changes nothing.
  const CAudioSegment* now = channel->current.get();
  if (now != nullptr && now->GetKey() == event.tag && now->GetState() == event.voiceId) {
    (void)channel->StopSegment(channel->current.get());
  }
}
