/*
 * Mixes the playing voices into interleaved stereo float blocks and records what happens to them
 * as events. Play and PlayStream build a voice and pass it to StartVoice, which clears the way and
 * adds it to the shared list; Render then decodes ahead, mixes each voice at its path's gains,
 * adds the reverb and limits the sum. One mutex guards paths, voices and events. It is not
 * recursive, so helpers either expect it held (FindPath, Queue, the mixing methods) or take it
 * themselves (StopWhere), and the event signal goes out after it is released.
 */
#include "zovm/audio/AudioMixer.h"

#include <algorithm>
#include <cmath>

#include "zovm/audio/CMixerStream.h"

namespace {

// The reverb: four damped feedback combs in parallel and two all-passes in
// series over the mono sum of the reverb paths. Delays in frames at 44.1 kHz.
constexpr u32 COMB_DELAYS[4] = {1116, 1188, 1277, 1356};
constexpr u32 ALLPASS_DELAYS[2] = {556, 441};
// Must stay below 1, or the combs would feed themselves louder with each round and the reverb
// would never die away.
constexpr float COMB_FEEDBACK = 0.80f;
constexpr float COMB_DAMP = 0.25f;
constexpr float ALLPASS_FEEDBACK = 0.5f;
// How much of a reverb path's signal reaches the reverb, and how loud the
// reverb comes back: a room, not a hall.
constexpr float REVERB_SEND = 0.5f;
constexpr float REVERB_RETURN = 0.12f;

// Keeps a delay's length in time at another rate: 1116 frames at 44100 Hz become 558 at 22050 Hz.
// The product is taken in 64 bits so it can't overflow, and the minimum of 1 keeps a line from
// being empty, since RunReverb reads a line before it wraps the index.
u32 ScaledDelay(u32 delay, u32 rate) {
  return std::max<u32>(1, static_cast<u32>(static_cast<u64>(delay) * rate / 44100));
}

}  // namespace

CAudioMixer::CAudioMixer(u32 mixRate) : rate(mixRate) {
  for (u32 i = 0; i < 4; ++i) combs[i].line.assign(ScaledDelay(COMB_DELAYS[i], rate), 0.0f);
  for (u32 i = 0; i < 2; ++i) allpasses[i].line.assign(ScaledDelay(ALLPASS_DELAYS[i], rate), 0.0f);
  // Room for the usual device block and a burst of events, so the audio
  // thread seldom allocates.
  send.reserve(4096);
  feeding.reserve(16);
  events.reserve(256);
  voices.reserve(128);
}

CAudioMixer::~CAudioMixer() = default;

float CAudioMixer::VolumeToGain(i32 volume) {
  volume = std::clamp(volume, VOLUME_MIN, 0);
  // Dividing by 2000 turns hundredths of a decibel into a power of ten for amplitude: -600 gives
  // 10^-0.3, about 0.5. The lowest volume, -9600, is about 0.000016, not zero.
  return static_cast<float>(std::pow(10.0, volume / 2000.0));
}

void CAudioMixer::PanToGains(i32 pan, float& left, float& right) {
  pan = std::clamp(pan, -PAN_MAX, PAN_MAX);
  // A pan takes |pan| hundredths of a decibel off the other side.
  // Full pan is 100 dB off, below the quietest volume.
  const float off = static_cast<float>(std::pow(10.0, -std::abs(pan) / 2000.0));
  // The side panned towards keeps its full gain: a pan of 2000 gives left 0.1 and right 1, and a
  // pan of 0 leaves both at 1.
  left = pan > 0 ? off : 1.0f;
  right = pan < 0 ? off : 1.0f;
}

// Ids are the index plus one, so 0 never names a path. The caller holds the mutex and must not
// keep the pointer past it, because CreatePath can grow the vector and move its elements.
CAudioMixer::TPath* CAudioMixer::FindPath(u32 pathId) {
  if (pathId == 0 || pathId > paths.size() || !paths[pathId - 1].used) return nullptr;
  return &paths[pathId - 1];
}

void CAudioMixer::UpdateGains(TPath& path) {
  const float gain = VolumeToGain(path.volume);
  float left = 1.0f;
  float right = 1.0f;
  PanToGains(path.pan, left, right);
  path.left = gain * left;
  path.right = gain * right;
}

TErrorId CAudioMixer::CreatePath(i32 type, u32& pathId) {
  pathId = 0;
  if (type != PATH_STEREO_REVERB && type != PATH_DRY_STEREO) return ERR_AUDIO_INVALIDARG;
  std::lock_guard<std::mutex> hold(mutex);
  // A released slot is used again before the table grows, so an old id can come back for a new
  // path. Resetting the slot clears the volume, pan and gains of its former use.
  auto it = std::find_if(paths.begin(), paths.end(), [](const TPath& path) { return !path.used; });
  if (it == paths.end()) it = paths.insert(paths.end(), TPath{});
  *it = TPath{};
  it->used = true;
  it->type = type;
  pathId = static_cast<u32>(it - paths.begin()) + 1;
  return nullptr;
}

void CAudioMixer::ReleasePath(u32 pathId) {
  // StopWhere locks the mutex itself, so it has to run before the lock below is taken.
  StopWhere([pathId](const TVoice& voice) { return voice.pathId == pathId; });
  std::lock_guard<std::mutex> hold(mutex);
  if (TPath* path = FindPath(pathId)) path->used = false;
}

void CAudioMixer::SetPathVolume(u32 pathId, i32 volume) {
  std::lock_guard<std::mutex> hold(mutex);
  if (TPath* path = FindPath(pathId)) {
    // The stored value is the clamped one, which is also what GetPathLevels gives back. The gains
    // are worked out here once, so mixing only multiplies.
    path->volume = std::clamp(volume, VOLUME_MIN, 0);
    UpdateGains(*path);
  }
}

void CAudioMixer::SetPathPan(u32 pathId, i32 pan) {
  std::lock_guard<std::mutex> hold(mutex);
  if (TPath* path = FindPath(pathId)) {
    path->pan = std::clamp(pan, -PAN_MAX, PAN_MAX);
    UpdateGains(*path);
  }
}

bool CAudioMixer::GetPathLevels(u32 pathId, i32& volume, i32& pan) {
  std::lock_guard<std::mutex> hold(mutex);
  const TPath* path = FindPath(pathId);
  if (!path) return false;
  volume = path->volume;
  pan = path->pan;
  return true;
}

TErrorId CAudioMixer::Download(const TPcmFormat& format, const u8* data, u32 bytes, u32 outRate,
                               TMixerSoundPtr& out) {
  out.reset();
  auto sound = std::make_shared<TMixerSound>();
  // Converts into a new sound and publishes it only when that worked, so out stays empty on
  // failure. No lock is needed, as no mixer state is touched.
  if (!SdlConvertPcm(format, data, bytes, outRate, sound->samples)) return ERR_AUDIO_UNSUPPORTED;
  out = std::move(sound);
  return nullptr;
}

void CAudioMixer::Queue(u32 option, const TVoice& voice, TErrorId error) {
  // The caller holds the mutex. The tag and id are copied, so the event stays valid after its
  // voice is gone.
  events.push_back(TMixerEvent{option, voice.tag, voice.id, error});
}

void CAudioMixer::Signal() {
  if (eventSignal) eventSignal();
}

TErrorId CAudioMixer::Play(u32 pathId, TMixerSoundPtr sound, u64 tag, u32 repeats, bool primary,
                           u32& voiceId) {
  voiceId = 0;
  if (!sound) return ERR_AUDIO_INVALIDARG;
  TVoice voice;
  voice.sound = std::move(sound);
  voice.tag = tag;
  voice.repeatsLeft = repeats;
  return StartVoice(pathId, std::move(voice), primary, voiceId);
}

TErrorId CAudioMixer::PlayStream(u32 pathId, TMixerStreamPtr stream, u64 tag, u32 repeats, bool primary,
                                 u32& voiceId) {
  voiceId = 0;
  if (!stream) return ERR_AUDIO_INVALIDARG;
  stream->SetWrap(repeats != 0);
  // The first block now: the voice has something to play at its first render.
  stream->Fill(CMixerStream::BLOCK_FRAMES);
  TVoice voice;
  voice.stream = std::move(stream);
  voice.tag = tag;
  voice.repeatsLeft = repeats;
  return StartVoice(pathId, std::move(voice), primary, voiceId);
}

TErrorId CAudioMixer::StartVoice(u32 pathId, TVoice voice, bool primary, u32& voiceId) {
  {
    std::lock_guard<std::mutex> hold(mutex);
    // Checked before anything is stopped, so a bad path id doesn't silence the primary voice
    // playing elsewhere.
    if (FindPath(pathId) == nullptr) return ERR_AUDIO_INVALIDARG;
  }
  // Whatever plays on the path stops, and only one primary voice plays at a time.
  StopWhere([pathId, primary](const TVoice& playing) {
    return playing.pathId == pathId || (primary && playing.primary);
  });
  {
    std::lock_guard<std::mutex> hold(mutex);
    // Ids count up and skip 0 when they wrap, because 0 is what Play and PlayStream hand out when
    // no voice started.
    voice.id = nextVoiceId++;
    if (nextVoiceId == 0) nextVoiceId = 1;
    voice.pathId = pathId;
    voice.primary = primary;
    voiceId = voice.id;
    // Queued under the same lock that adds the voice, so its start event comes before any end or
    // abort event. It must also come before the move below, while voice is still whole.
    Queue(MIXER_SEGMENT_START, voice);
    voices.push_back(std::move(voice));
  }
  Signal();
  return nullptr;
}

void CAudioMixer::StopWhere(const std::function<bool(const TVoice&)>& match) {
  bool queued = false;
  {
    std::lock_guard<std::mutex> hold(mutex);
    // Closes the gaps in place and keeps the order: of voices A, B and C with B matching, C moves
    // into B's place and the last slot is erased. The match function runs under the mutex and so
    // must not call a mixer method that locks.
    auto keep = voices.begin();
    for (auto it = voices.begin(); it != voices.end(); ++it) {
      if (match(*it)) {
        Queue(MIXER_SEGMENT_ABORT, *it);
        queued = true;
      } else {
        if (keep != it) *keep = std::move(*it);
        ++keep;
      }
    }
    voices.erase(keep, voices.end());
  }
  if (queued) Signal();
}

void CAudioMixer::Stop(u32 voiceId) {
  StopWhere([voiceId](const TVoice& voice) { return voice.id == voiceId; });
}

void CAudioMixer::StopAll() {
  StopWhere([](const TVoice&) { return true; });
}

bool CAudioMixer::IsPlaying(u32 voiceId) const {
  std::lock_guard<std::mutex> hold(mutex);
  return std::any_of(voices.begin(), voices.end(),
                     [voiceId](const TVoice& voice) { return voice.id == voiceId; });
}

u32 CAudioMixer::CountVoices() const {
  std::lock_guard<std::mutex> hold(mutex);
  return static_cast<u32>(voices.size());
}

void CAudioMixer::TakeEvents(std::vector<TMixerEvent>& out) {
  out.clear();
  std::lock_guard<std::mutex> hold(mutex);
  // The swap takes the whole queue at once and leaves the caller's emptied buffer to collect the
  // next events, so the lock is held only briefly.
  out.swap(events);
  events.reserve(256);
}

void CAudioMixer::MixFrames(const TVoice& voice, const float* in, u32 count, float* out, u32 at) {
  // A voice whose path isn't found gets zero gains: it adds silence, but still moves on and ends
  // as usual.
  const TPath* path = FindPath(voice.pathId);
  const float left = path != nullptr ? path->left : 0.0f;
  const float right = path != nullptr ? path->right : 0.0f;
  float* dst = out + static_cast<std::size_t>(at) * 2;
  for (u32 i = 0; i < count; ++i) {
    dst[2 * i] += in[2 * i] * left;
    dst[2 * i + 1] += in[2 * i + 1] * right;
  }
  if (path != nullptr && path->type == PATH_STEREO_REVERB) {
    float* wet = send.data() + at;
    // The send is the mono average after the path's gains, so volume and pan also govern how much
    // of the voice is heard in the reverb.
    for (u32 i = 0; i < count; ++i) wet[i] += (in[2 * i] * left + in[2 * i + 1] * right) * 0.5f;
  }
}

bool CAudioMixer::MixVoice(TVoice& voice, float* out, u32 frames) {
  if (voice.stream) return MixStreamVoice(voice, out, frames);
  const u32 total = voice.sound->GetFrames();
  // The loops of one block are reported once: a sound of a few frames would
  // loop hundreds of times a block and flood the notification thread.
  bool looped = false;
  const auto reportLoop = [this, &voice, &looped] {
    if (looped) Queue(MIXER_SEGMENT_LOOP, voice);
    looped = false;
  };
  // A block may span several passes. With 100 frames of sound, one repeat and a block of 256,
  // frames 0 to 199 are filled by two passes, then one loop event and the end event are queued and
  // the last 56 frames stay silent.
  u32 done = 0;
  while (done < frames) {
    if (voice.position >= total) {
      // An empty sound ends at once, whatever its repeats say.
      if (voice.repeatsLeft == 0 || total == 0) {
        reportLoop();
        Queue(MIXER_SEGMENT_END, voice);
        return false;
      }
      if (voice.repeatsLeft != REPEAT_FOREVER) --voice.repeatsLeft;
      voice.position = 0;
      looped = true;
    }
    const u32 count = std::min(frames - done, total - voice.position);
    MixFrames(voice, voice.sound->samples.data() + static_cast<std::size_t>(voice.position) * 2, count, out, done);
    voice.position += count;
    done += count;
  }
  reportLoop();
  // A voice that just reached its end reports it now rather than a block later.
  if (voice.position >= total && voice.repeatsLeft == 0) {
    Queue(MIXER_SEGMENT_END, voice);
    return false;
  }
  return true;
}

// The streamed twin of MixVoice: the pass's end comes from the stream's
// blocks instead of the sound's length, and the same events come out.
bool CAudioMixer::MixStreamVoice(TVoice& voice, float* out, u32 frames) {
  CMixerStream& stream = *voice.stream;
  bool looped = false;
  const auto reportLoop = [this, &voice, &looped] {
    if (looped) Queue(MIXER_SEGMENT_LOOP, voice);
    looped = false;
  };
  u32 done = 0;
  while (done < frames) {
    // The end of a pass is only noted when its last frame is consumed and is acted on here, at the
    // next round. A position of 0 means that the pass gave no frames, and ending the voice then
    // keeps an empty stream from looping forever.
    if (voice.passEnded) {
      if (voice.repeatsLeft == 0 || voice.position == 0) {
        reportLoop();
        Queue(MIXER_SEGMENT_END, voice);
        return false;
      }
      if (voice.repeatsLeft != REPEAT_FOREVER) --voice.repeatsLeft;
      voice.position = 0;
      voice.passEnded = false;
      looped = true;
    }
    const CMixerStream::TPiece piece = stream.Peek();
    if (piece.frames == 0 && !piece.passEnd) {
      const CMixerStream::TState state = stream.GetState();
      if (state == CMixerStream::TState::PLAYING) break;  // not decoded in time: silence, the voice goes on
      reportLoop();
      // Only a failed stream puts its error in the event; one that simply has nothing more ends
      // like a sound.
      Queue(MIXER_SEGMENT_END, voice, state == CMixerStream::TState::FAILED ? stream.GetError() : nullptr);
      return false;
    }
    const u32 count = std::min(frames - done, piece.frames);
    MixFrames(voice, piece.samples, count, out, done);
    stream.Consume(count);
    voice.position += count;
    done += count;
    // A piece only partly used up is not the end of the pass yet. A piece with no frames but
    // passEnd set also counts as used up, so the loop moves on.
    if (count == piece.frames && piece.passEnd) voice.passEnded = true;
  }
  reportLoop();
  if (voice.passEnded && (voice.repeatsLeft == 0 || voice.position == 0)) {
    Queue(MIXER_SEGMENT_END, voice);
    return false;
  }
  return true;
}

// Runs for every block, even when no voice is left, so that the tail fades out after the sounds
// have stopped. The lines and indexes carry over from block to block.
void CAudioMixer::RunReverb(float* out, u32 frames) {
  for (u32 i = 0; i < frames; ++i) {
    const float in = send[i] * REVERB_SEND;
    float sum = 0.0f;
    for (TComb& comb : combs) {
      const float delayed = comb.line[comb.at];
      // A low-pass filter inside the loop: each round keeps 75 percent of the delayed sample and
      // 25 percent of the filter's last value, so high tones die away sooner than low ones.
      comb.store = delayed * (1.0f - COMB_DAMP) + comb.store * COMB_DAMP;
      comb.line[comb.at] = in + comb.store * COMB_FEEDBACK;
      if (++comb.at == comb.line.size()) comb.at = 0;
      sum += delayed;
    }
    for (TAllpass& allpass : allpasses) {
      const float delayed = allpass.line[allpass.at];
      // The cell is read before it is overwritten, so the delay equals the line's length. The
      // output, the delayed value minus the input, feeds the next all-pass.
      allpass.line[allpass.at] = sum + delayed * ALLPASS_FEEDBACK;
      if (++allpass.at == allpass.line.size()) allpass.at = 0;
      sum = delayed - sum;
    }
    out[2 * i] += sum * REVERB_RETURN;
    out[2 * i + 1] += sum * REVERB_RETURN;
  }
}

void CAudioMixer::FeedStreams(u32 frames) {
  {
    std::lock_guard<std::mutex> hold(mutex);
    // Only the shared pointers are copied under the mutex, so decoding doesn't hold up callers
    // that start or stop voices. A voice stopped meanwhile leaves its stream alive until feeding
    // is cleared.
    for (const TVoice& voice : voices) {
      if (voice.stream) feeding.push_back(voice.stream);
    }
  }
  // A block ahead of what this render plays, so the next one seldom waits.
  for (const TMixerStreamPtr& stream : feeding) stream->Fill(frames + CMixerStream::BLOCK_FRAMES);
  feeding.clear();
}

void CAudioMixer::Render(float* out, u32 frames) {
  FeedStreams(frames);
  std::fill(out, out + static_cast<std::size_t>(frames) * 2, 0.0f);
  bool queued = false;
  {
    std::lock_guard<std::mutex> hold(mutex);
    // Comparing sizes works because the mutex is held until the second look, so TakeEvents can't
    // empty the queue in between.
    const std::size_t eventsBefore = events.size();
    send.assign(frames, 0.0f);
    auto keep = voices.begin();
    for (auto it = voices.begin(); it != voices.end(); ++it) {
      if (MixVoice(*it, out, frames)) {
        if (keep != it) *keep = std::move(*it);
        ++keep;
      }
    }
    voices.erase(keep, voices.end());
    RunReverb(out, frames);
    queued = events.size() != eventsBefore;
  }
  // Limiting comes last, so that voices and reverb are bent as one sum. It touches only the
  // caller's buffer and needs no lock.
  for (std::size_t i = 0; i < static_cast<std::size_t>(frames) * 2; ++i) out[i] = SoftLimit(out[i]);
  if (queued) Signal();
}
