/*
 * Plays the game's sounds on a table of channels, each keyed by a sound kind, and sets their
 * volume and pan from the view. Configure reads the settings, opens the device, allocates the
 * channels and loads the sound entities; if it stops early, PlaySoundFile does nothing. A request
 * goes from a name through an entity to a file, then to a channel of its kind, and ApplyVolumes
 * later adjusts what is playing. Ends of ambient sounds are noted under g_AudioLock by OnNotify
 * and handed on by ServiceNotifications, which must be called regularly for the ambient layers to
 * continue.
 */
#include "game/sound/CVXSoundManager.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/render/CVXVisibleManager.h"
#include "engine/render/ViewMessages.h"
#include "engine/world/WorldServices.h"
#include "zovm/base/Seams.h"
#include "zovm/base/Strings.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"
#include "zovm/os/CriticalSection.h"
#include "zovm/os/SdlAudioDriver.h"
#include "zovm/ui/CMessageHeap.h"

CVXSoundManager* g_SoundManager = nullptr;
TService<IVXAmbientSoundEnds> g_AmbientSoundEnds;

namespace {

constexpr i32 CLICK_PRIORITY = 300;
// Bits of pendingEnds. Several ends of one layer between two calls of ServiceNotifications merge
// into one.
constexpr u32 PENDING_AMBIENT_LOOP = 1;
constexpr u32 PENDING_AMBIENT_SOUND = 2;
constexpr u32 NOTIFY_SEGMENT_END = 1;

// The extension of a path's last component, dot included ("" without one).
const char* SoundPathExtension(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; ++p) {
    // Starting again after each separator keeps a dot in a folder name from counting: "a.b/click"
    // has no extension.
    if (*p == '/' || *p == '\\') name = p + 1;
  }
  const char* dot = nullptr;
  for (const char* p = name; *p; ++p) {
    if (*p == '.') dot = p;
  }
  // Without a dot the result points at the path's closing zero, so callers may read it without a
  // null test. It is valid only as long as the path.
  return dot ? dot : name + std::strlen(name);
}

bool SoundExtensionIs(const char* extension, const char* wanted) { return StrICmp(extension, wanted) == 0; }

// The format must take exactly one string argument.
void SoundLogLine(const char* format, const char* text) {
  CLog& log = GetLog();
  if (!log.enabled) return;
  log.Printf("%s", LOG_SEPARATOR);
  log.PrintLine(format, text);
}

}  // namespace

// What the manager plugs into the world and the view for its lifetime: the
// world's sounds play through it, and a moved view re-applies the volumes.
struct CVXSoundManager::THooks : IVXWorldSound {
  explicit THooks(CVXSoundManager& owner)
      : manager(owner),
        registration(g_WorldSound, *this),
        viewMoved(g_ViewMoved, ViewMovedOrder::SOUND, [this](const TRect&, const TRect&) { manager.ApplyVolumes(); }) {}
  void PlaySoundFile(const char* file, i32 priority, i32 category, TPoint pos, u32 flags, i32 volume) override {
    (void)manager.PlaySoundFile(file, priority, category, pos.x, pos.y, flags, volume);
  }
  CVXSoundManager& manager;
  TServiceRegistration<IVXWorldSound> registration;
  TSubscription<const TRect&, const TRect&> viewMoved;
};

TErrorId CVXSound::SetLooping(int flag) {
  looping = flag != 0;
  return CAudioSegment::SetLooping(flag);
}

// An x of -1 alone marks a sound without position; y is not looked at.
void CVXSound::SetPosition(i32 newX, i32 newY) {
  x = newX;
  y = newY;
  positioned = newX != -1;
}

CVXSoundManager::CVXSoundManager(TAudioDrive driveChoice, const char* configPath, const char* entityFolder)
    : CAudio(driveChoice), outputDrive(driveChoice) {
  Configure(configPath, entityFolder);
  // The hooks come after Configure, so world sounds and view moves reach the manager only once its
  // set-up has been tried.
  hooks = std::make_unique<THooks>(*this);
}

CVXSoundManager::~CVXSoundManager() {
  // Unhooking comes first, so that no world sound or view move can call into a manager whose
  // channels and entities are going away.
  hooks.reset();
  Shutdown();
  entities.reset();
}

// Configure can return at several points without touching these fields, so they are cleared first;
// otherwise a failed set-up would leave the old volumes and entities in force.
void CVXSoundManager::Reconfigure(const char* configPath, const char* entityFolder) {
  FreeChannels();
  entities.reset();
  channelTotal = 0;
  reverseSpeakers = false;
  musicEnabled = false;
  std::fill(std::begin(kindChannels), std::end(kindChannels), 0u);
  std::fill(std::begin(categoryVolume), std::end(categoryVolume), u16{0});
  std::fill(std::begin(categoryEnabled), std::end(categoryEnabled), false);
  {
    CCriticalSectionLock hold(g_AudioLock);
    // An end noted for one of the freed channels must not be reported after the new set-up.
    pendingEnds = 0;
  }
  Configure(configPath, entityFolder);
}

// Each early return leaves entities null and the categories disabled, which is how PlaySoundFile
// knows to stay silent.
void CVXSoundManager::Configure(const char* configPath, const char* entityFolder) {
  CHashIni ini(32, 128);
  if (ini.Load(configPath)) {
    SoundLogLine("%s", "Sound Manager can not read Configuration settings");
    return;
  }
  i32 sound = 1;
  (void)ini.GetInt("SoundConfig", "Sound", sound);
  if (sound == 0) return;
  CLog& log = GetLog();
  // SDL's dummy driver opens without a sound card: nothing would be heard.
  if (outputDrive == TAudioDrive::RUNNING && SdlAudioIsSilent()) {
    if (log.enabled) {
      log.Printf("%sSound: no audio device (SDL's dummy audio driver); the program runs silent", LOG_SEPARATOR);
    }
    return;
  }
  if (TErrorId err = Init()) {
    if (log.enabled) log.Printf("%sSound: no audio device (%s); the program runs silent", LOG_SEPARATOR, err);
    return;
  }
  i32 music = 1;
  (void)ini.GetInt("SoundConfig", "Music", music);
  musicEnabled = music != 0;
  i32 reverse = 0;
  (void)ini.GetInt("SoundConfig", "ReverseSpeakers", reverse);
  reverseSpeakers = reverse != 0;
  u16 total = 0;
  for (TIniKey* key = ini.GetFirstKey("SoundChannels"); key; key = CHashIni::GetNext(key)) {
    const char* name = CHashIni::GetKeyName(key);
    if (!name || !*name) continue;
    const TVXSoundKind kind = SoundKindByName(name);
    if (kind == SOUND_KIND_NONE) continue;
    i32 count = 0;
    (void)ini.GetInt("SoundChannels", name, count);
    // A negative count asks for none.
    count = std::max(count, 0);
    // FindSoundChannel takes this number as the limit of sounds of the kind that may play at once.
    kindChannels[kind] = static_cast<u32>(count);
    // The device keeps at most MAX_CHANNELS and logs the refusal.
    (void)AllocChannels(kind, static_cast<u32>(count));
    total = static_cast<u16>(total + count);
  }
  channelTotal = total;
  entities = std::make_unique<CVXSoundEntities>();
  (void)entities->LoadSoundEntities(entityFolder);
  // Slot 0 is enabled with the rest. That lets a request of kind 0 pass the first test in
  // PlaySoundFile, so that the entity can supply its own type.
  std::fill(std::begin(categoryVolume), std::end(categoryVolume), u16{100});
  std::fill(std::begin(categoryEnabled), std::end(categoryEnabled), true);
}

std::unique_ptr<CAudioChannel> CVXSoundManager::CreateChannel(i16) { return std::make_unique<CVXSoundChannel>(); }

// Only leaves a bit behind, because the ambient controller must not be called from the
// notification thread.
void CVXSoundManager::OnNotify(u32 option, CAudioChannel* channel, CAudioSegment*) {
  if (option != NOTIFY_SEGMENT_END || !channel) return;
  CCriticalSectionLock hold(g_AudioLock);
  if (channel->GetKey() == SOUND_KIND_AMBIENT) pendingEnds |= PENDING_AMBIENT_LOOP;
  if (channel->GetKey() == SOUND_KIND_AMBIENT2) pendingEnds |= PENDING_AMBIENT_SOUND;
}

void CVXSoundManager::ServiceNotifications() {
  LogStreamErrors();
  u32 ends = 0;
  {
    // The bits are taken and cleared in one locked step, and the handlers run after the lock is
    // released. An end that arrives meanwhile sets its bit again and waits for the next call.
    CCriticalSectionLock hold(g_AudioLock);
    ends = pendingEnds;
    pendingEnds = 0;
  }
  if (ends & PENDING_AMBIENT_LOOP) g_AmbientSoundEnds->AmbientLoopEnded();
  if (ends & PENDING_AMBIENT_SOUND) g_AmbientSoundEnds->AmbientSoundEnded();
}

// Takes no lock itself; PlaySoundFile calls it with g_AudioLock held. Channels fill the table from
// the front, so the first empty slot ends the search.
i32 CVXSoundManager::FirstChannelIndex(i32 kind) const {
  for (u32 i = 0; i < MAX_CHANNELS; ++i) {
    const CAudioChannel* channel = GetChannel(i);
    if (!channel) break;
    if (channel->GetKey() == static_cast<i16>(kind)) return static_cast<i32>(i);
  }
  return -1;
}

i32 CVXSoundManager::FindLastChannelIndex(i32 kind) const {
  CCriticalSectionLock hold(g_AudioLock);
  i32 last = -1;
  for (u32 i = 0; i < MAX_CHANNELS; ++i) {
    const CAudioChannel* channel = GetChannel(i);
    if (!channel) break;
    if (channel->GetKey() == static_cast<i16>(kind)) last = static_cast<i32>(i);
  }
  return last;
}

// The caller holds g_AudioLock. If a kind has three channels at 4 to 6 and all are busy, the
// answer is 6 with steal and -1 without. A kind with no channels gives -1 either way, since 0 busy
// already reaches the limit of 0 and last was never set.
i32 CVXSoundManager::FindSoundChannel(i32 kind, bool steal) const {
  if (kind > 0 && kind <= SOUND_KIND_COUNT) {
    u32 busy = 0;
    i32 last = -1;
    const u32 limit = std::min<u32>(channelTotal, MAX_CHANNELS);
    for (u32 i = 0; i < limit; ++i) {
      const CAudioChannel* channel = GetChannel(i);
      if (!channel || channel->GetKey() != static_cast<i16>(kind)) continue;
      if (channel->GetCurrent()) ++busy;
      last = static_cast<i32>(i);
    }
    if (busy >= kindChannels[kind]) return steal ? last : -1;
  }
  for (u32 i = 0; i < MAX_CHANNELS; ++i) {
    const CAudioChannel* channel = GetChannel(i);
    if (!channel) break;
    if (channel->GetKey() == static_cast<i16>(kind) && !channel->GetCurrent()) return static_cast<i32>(i);
  }
  return -1;
}

// A null result does not prove that a sound started: a disabled category or the lack of a channel
// also returns null. Errors are kept for files that cannot be used and for failures on the
// channel.
TErrorId CVXSoundManager::PlaySoundFile(const char* path, i32 priority, i32 kind, i32 x, i32 y, u32 flags,
                                        i32 volumePercent) {
  if (!entities || !path) return nullptr;
  // The kind, priority and percentage are 16-bit words.
  i32 category = static_cast<u16>(kind);
  priority = static_cast<i16>(priority);
  volumePercent = static_cast<i16>(volumePercent);
  if (!IsCategoryEnabled(category)) return nullptr;
  // Everything below reads the channels, which the notification thread
  // changes when a sound ends.
  CCriticalSectionLock hold(g_AudioLock);
  const char* file = path;
  const char* extension = SoundPathExtension(path);
  // A name that matches no entity goes on as a plain path, and the extension test further down
  // refuses it if a channel was found.
  if (!*extension || SoundExtensionIs(extension, ".xml")) {
    if (TVXSoundEntity* entity = entities->Find(path)) {
      // Zero means "not given": the caller's own priority and kind win over the entity's.
      if (priority == 0) priority = entity->priority;
      if (category == 0) category = static_cast<u16>(entity->type);
      const bool replaceMusic = category == SOUND_KIND_MUSIC && (flags & SOUND_FLAG_REPLACE_MUSIC) != 0;
      if (!replaceMusic) {
        const bool steal = category == SOUND_KIND_MUSIC || category == SOUND_KIND_AMBIENT ||
                           category == SOUND_KIND_AMBIENT2 || category == SOUND_KIND_CONVSPEECH;
        // Room is checked before PickFile, so a request that cannot play ends without picking a
        // file.
        if (FindSoundChannel(category, steal) < 0) return nullptr;
      }
      const TVXSoundEntry* entry = entity->PickFile();
      if (!entry) return nullptr;
      file = entry->file.c_str();
      extension = SoundPathExtension(file);
    }
  }
  // Tested again because the category may have come from the entity since the first test.
  if (!IsCategoryEnabled(category)) return nullptr;
  i32 index = -1;
  if (category == SOUND_KIND_MUSIC && (flags & SOUND_FLAG_REPLACE_MUSIC) != 0) {
    // Replacing music takes the first music channel whether or not it is busy.
    index = FirstChannelIndex(SOUND_KIND_MUSIC);
  } else {
    const bool steal =
        category == SOUND_KIND_MUSIC || category == SOUND_KIND_AMBIENT || category == SOUND_KIND_AMBIENT2;
    index = FindSoundChannel(category, steal);
  }
  if (index < 0) return nullptr;
  i32 gain = 0;
  i32 pan = 0;
  // Without a position, gain and pan stay 0: full volume in the middle.
  if (x != -1) (void)GetPositionGain(x, y, gain, pan);
  // Levels run from SOUND_VOLUME_SILENT up to 0, so percentages scale the height above silence,
  // not the negative level itself, which would get louder when halved. With gain 0, a request of
  // 50 and a category at 50 end a quarter of the way up from silence.
  const i32 volume =
      ((gain - SOUND_VOLUME_SILENT) * volumePercent / 100) * categoryVolume[category] / 100 + SOUND_VOLUME_SILENT;
  if (!SoundExtensionIs(extension, ".wav") && !SoundExtensionIs(extension, ".ogg")) return ERR_UNKNOWNSOUNDFILEEXT;
  auto sound = std::make_unique<CVXSound>();
  // Music is long: it plays as it decodes instead of after a whole decode.
  sound->SetStreaming(category == SOUND_KIND_MUSIC);
  // Loading comes before any change to the channel, so a file that fails leaves the sound already
  // there playing.
  if (sound->Load(file)) {
    SoundLogLine("Error creating sound: %s", file);
    return ERR_INVALIDSOUND;
  }
  CAudioChannel* channel = GetChannel(static_cast<u32>(index));
  if (!channel) return ERR_UNKNOWN;
  sound->SetChannelIndex(static_cast<i16>(index));
  sound->SetPosition(x, y);
  sound->SetPriority(static_cast<i16>(priority));
  sound->SetCategory(static_cast<i16>(category));
  if (TErrorId err = sound->SetLooping((flags & FLAG_REPEAT) != 0 ? 1 : 0)) return err;
  // Set before Play, so that the sound starts at its own level and not at the one its channel had
  // before.
  SetChannelLevels(*channel, volume, pan);
  // Play is given a pointer of the base class type, so ownership moves into one first.
  std::unique_ptr<CAudioSegment> segment = std::move(sound);
  return channel->Play(segment, category == SOUND_KIND_MUSIC ? flags | FLAG_PRIMARY : flags);
}

void CVXSoundManager::SetChannelLevels(CAudioChannel& channel, i32 volume, i32 pan) {
  (void)channel.SetVolume(std::min(volume, 0));
  (void)channel.SetPan(pan);
}

// The results are gain and pan; the return value is 1 in every case. Without a view both stay 0,
// and a point inside the view also keeps a gain of 0.
i32 CVXSoundManager::GetPositionGain(i32 x, i32 y, i32& gain, i32& pan) const {
  gain = 0;
  pan = 0;
  if (!g_VisibleManager) return 1;
  const TRect& view = g_VisibleManager->GetViewRect();
  if (view.IsEmpty()) return 1;
  const TRect map = CVXVisibleManager::ScreenRectToMapRect(view.left, view.top, view.right, view.bottom);
  const bool inside = map.left <= x && x <= map.right && map.top <= y && y <= map.bottom;
  if (!inside) {
    const i32 cx = (map.left + map.right) / 2;
    const i32 cy = (map.top + map.bottom) / 2;
    // The larger of the two axis distances counts, measured from the view's centre and not from
    // its edge.
    const i32 d = std::max(std::abs(x - cx), std::abs(y - cy));
    // The level falls by 5 per map unit: 10 units short of SOUND_FADE_DISTANCE it is 50 above
    // silence, and from that distance on it is silent.
    gain = d <= SOUND_FADE_DISTANCE ? 5 * (SOUND_FADE_DISTANCE - d) + SOUND_VOLUME_SILENT : SOUND_VOLUME_SILENT;
    // Closer to the centre than the full-volume distance, yet outside a
    // narrow view: full volume, never louder.
    gain = std::min(gain, 0);
  }
  // Pan depends on x alone and grows by 10 per unit beyond the side edges. With the left edge at
  // 50, a sound at 20 gets 300, which becomes -300 below unless the speakers are reversed.
  if (x <= map.left) {
    pan = 10 * (map.left - x);
  } else if (x >= map.right) {
    pan = 10 * (map.right - x);
  }
  pan = std::clamp(pan, -CAudioMixer::PAN_MAX, CAudioMixer::PAN_MAX);
  if (!reverseSpeakers) pan = -pan;
  return 1;
}

// Works the levels out afresh from each playing sound's stored position and its category volume.
// The lock keeps the current segment from changing while it is read.
void CVXSoundManager::ApplyVolumes() {
  CCriticalSectionLock hold(g_AudioLock);
  for (u32 i = 0; i < MAX_CHANNELS; ++i) {
    CAudioChannel* channel = GetChannel(i);
    if (!channel) break;
    // An idle channel has no current segment; the cast then gives null and the channel is skipped.
    const auto* sound = dynamic_cast<const CVXSound*>(channel->GetCurrent());
    if (!sound) continue;
    const i32 category = GetCategoryVolume(channel->GetKey());
    if (sound->IsPositioned()) {
      i32 gain = 0;
      i32 pan = 0;
      (void)GetPositionGain(sound->GetX(), sound->GetY(), gain, pan);
      SetChannelLevels(*channel, (gain - SOUND_VOLUME_SILENT) * category / 100 + SOUND_VOLUME_SILENT, pan);
    } else {
      (void)channel->SetVolume(category * 60 + SOUND_VOLUME_SILENT);
    }
  }
}

// Values are held to 0 to 100, so 150 is stored as 100. Playing sounds keep their level until
// ApplyVolumes next runs.
void CVXSoundManager::SetCategoryVolume(i32 kind, i32 volume) {
  if (kind < 0 || kind >= static_cast<i32>(CATEGORY_SLOTS)) return;
  categoryVolume[kind] = static_cast<u16>(std::clamp(volume, 0, 100));
}

void CVXSoundManager::EnableCategory(i32 kind, bool enable) {
  if (kind < 0 || kind >= static_cast<i32>(CATEGORY_SLOTS)) return;
  categoryEnabled[kind] = enable;
  // Enabling only admits new sounds. Disabling also stops those of the kind that are playing,
  // after the flag is down.
  if (enable) return;
  CCriticalSectionLock hold(g_AudioLock);
  for (u32 i = 0; i < MAX_CHANNELS; ++i) {
    const CAudioChannel* channel = GetChannel(i);
    if (channel && channel->GetKey() == static_cast<i16>(kind)) StopChannel(i);
  }
}

void CVXSoundManager::SetSwapStereo(bool flag) {
  reverseSpeakers = flag;
  // Applied at once, so that positioned sounds already playing change sides too.
  ApplyVolumes();
}

u32 CVXSoundManager::CountPlaying(i32 kind) const {
  CCriticalSectionLock hold(g_AudioLock);
  u32 count = 0;
  const u32 limit = std::min<u32>(channelTotal, MAX_CHANNELS);
  for (u32 i = 0; i < limit; ++i) {
    const CAudioChannel* channel = GetChannel(i);
    if (channel && channel->GetKey() == static_cast<i16>(kind) && channel->GetCurrent()) ++count;
  }
  return count;
}

void CVXSoundManager::StopAll() {
  for (u32 i = 0; i < CHANNEL_SLOTS; ++i) StopChannel(i);
}

u32 CVXSoundManager::GetKindChannelCount(i32 kind) const {
  return kind > 0 && kind <= SOUND_KIND_COUNT ? kindChannels[kind] : 0;
}

i32 CVXSoundManager::GetCategoryVolume(i32 kind) const {
  return kind >= 0 && kind < static_cast<i32>(CATEGORY_SLOTS) ? categoryVolume[kind] : 0;
}

// Kinds out of range count as disabled. PlaySoundFile relies on this before it uses the category
// as an index into categoryVolume.
bool CVXSoundManager::IsCategoryEnabled(i32 kind) const {
  return kind >= 0 && kind < static_cast<i32>(CATEGORY_SLOTS) && categoryEnabled[kind];
}

// Answers 1 whether or not a click was played. The click has no position, so it is not affected by
// where the view is.
i32 UIClickSoundFilter(TMessage* message, i32*) {
  if (message && message->id == UI_BUTTON_COMMAND && g_SoundManager) {
    (void)g_SoundManager->PlaySoundFile(UI_CLICK_SOUND, CLICK_PRIORITY, SOUND_KIND_UI, -1, -1, 0, 100);
  }
  return 1;
}
