#pragma once

#include <memory>

#include "game/sound/SoundKinds.h"
#include "game/sound/TVXSoundEntity.h"
#include "zovm/audio/CAudio.h"
#include "zovm/base/CObject.h"
#include "zovm/base/SeamServices.h"

struct TMessage;

ZV_ERROR_WORD(ERR_UNKNOWNSOUNDFILEEXT, "UNKNOWNSOUNDFILEEXT");
ZV_ERROR_WORD(ERR_INVALIDSOUND, "INVALIDSOUND");

// The configuration the manager reads at start-up.
inline constexpr char SOUND_CONFIG_INI[] = "Config.ini";
// Map units from the view's centre within which a positioned sound keeps its
// full volume, and beyond which it is silent.
inline constexpr i32 SOUND_FULL_DISTANCE = 500;
inline constexpr i32 SOUND_FADE_DISTANCE = 1700;
// The volume of a silent sound, in hundredths of a decibel.
inline constexpr i32 SOUND_VOLUME_SILENT = -6000;
// Bit 8 of PlaySoundFile's flags: music replaces what plays on the first
// music channel.
inline constexpr u32 SOUND_FLAG_REPLACE_MUSIC = 0x100;

// A playback channel of the game: kind 1 ("Music") plays on stereo with the
// shared reverb, every other kind on dry stereo.
class CVXSoundChannel final : public CAudioChannel {
 public:
  i32 GetPathType(i16 channelKey) override { return channelKey == SOUND_KIND_MUSIC ? 30001 : 30008; }
};

// A sound of the game: a segment with the map position it was played at
// (volume and pan follow the view from it), its table index, priority and
// kind.
class CVXSound : public CAudioSegment {
 public:
  [[nodiscard]] TErrorId SetLooping(int flag) override;
  // x of -1: not positioned.
  virtual void SetPosition(i32 newX, i32 newY);
  virtual void SetPriority(i16 value) { priority = value; }
  virtual void SetCategory(i16 value) { category = value; }
  virtual void SetChannelIndex(i16 value) { channelIndex = value; }

  bool IsPositioned() const { return positioned; }
  i32 GetX() const { return x; }
  i32 GetY() const { return y; }
  i16 GetCategory() const { return category; }

 private:
  bool positioned = false;
  i32 x = 0;
  i32 y = 0;
  i16 channelIndex = -1;
  i16 priority = -1;
  i16 category = 0;
  bool looping = false;
};

// The ambient controller's side of the manager. The notification thread only
// records that the last ambient loop (kind 2) or ambient sound (kind 8)
// ended; the manager's ServiceNotifications tells the controller registered
// here on the main thread, where it may read the game.
class IVXAmbientSoundEnds {
 public:
  virtual ~IVXAmbientSoundEnds() = default;
  // The loop on the "Ambient" channel ended: start the next one.
  virtual void AmbientLoopEnded() {}
  // The sound on the "Ambient2" channel ended: start the next one.
  virtual void AmbientSoundEnded() {}
};
extern TService<IVXAmbientSoundEnds> g_AmbientSoundEnds;

// The game's one sound object: the audio device with the channels of the
// ten channel kinds ("Config.ini" [SoundChannels]), the sound entities, a
// volume and a switch per kind, and volume and pan of positioned sounds
// from the map view. Sound is off (every play is skipped with 0) when the
// configuration is missing, [SoundConfig] "Sound" is 0 or the device fails.
class CVXSoundManager : public CAudio {
 public:
  static constexpr u32 CATEGORY_SLOTS = 20;

  // Reads the configuration, opens the device (drive: see TAudioDrive),
  // makes the channels and loads the entities of entityFolder. With the
  // running drive and SDL's dummy driver nothing could be heard: sound
  // stays off, and the log says so.
  explicit CVXSoundManager(TAudioDrive outputDrive = TAudioDrive::RUNNING, const char* configPath = SOUND_CONFIG_INI,
                           const char* entityFolder = SOUND_ENTITY_FOLDER);
  ~CVXSoundManager() override;
  CVXSoundManager(const CVXSoundManager&) = delete;
  CVXSoundManager& operator=(const CVXSoundManager&) = delete;

  // Reads a configuration again, as the constructor reads one: what plays
  // stops, and the channels, switches, volumes and entities are made anew.
  // An open device stays open, also when the configuration turns sound off
  // (IsSoundOn answers false); a closed one opens when it turns sound on.
  void Reconfigure(const char* configPath, const char* entityFolder);

  std::unique_ptr<CAudioChannel> CreateChannel(i16 channelKey) override;
  // Notification thread: an end on an ambient channel is queued for
  // ServiceNotifications; nothing else is done here.
  void OnNotify(u32 option, CAudioChannel* channel, CAudioSegment* segment) override;

  // Plays a sound file (".wav", ".ogg") or a sound entity (no extension or
  // ".xml") at a map position (-1, -1: none). flags: bit 31 repeats without
  // end, bit 8 (music) replaces the first music channel's sound, bit 7 makes
  // a non-music sound primary. 0 when it plays or is skipped (sound off,
  // kind disabled, no channel free, a silent pick); else
  // ERR_UNKNOWNSOUNDFILEEXT, ERR_INVALIDSOUND (logged), ERR_UNKNOWN or the
  // device's error.
  [[nodiscard]] TErrorId PlaySoundFile(const char* path, i32 priority, i32 kind, i32 x, i32 y, u32 flags,
                                       i32 volumePercent);
  // 0 to 100; for sounds started later and at the next ApplyVolumes.
  void SetCategoryVolume(i32 kind, i32 volume);
  // Disabling stops the kind's channels.
  void EnableCategory(i32 kind, bool enable);
  void SetSwapStereo(bool flag);
  // Volume and pan of every channel's sound again (the view moved, the
  // settings changed).
  void ApplyVolumes();
  // Gain (hundredths of a decibel, at most 0) and pan (-10000 to 10000) of a
  // map point from the view of g_VisibleManager. Always 1.
  i32 GetPositionGain(i32 x, i32 y, i32& gain, i32& pan) const;
  // Channels of the kind among the configured ones that hold a sound.
  u32 CountPlaying(i32 kind) const;
  void StopAll();
  // Main thread, once a frame: tells the ambient controller of the ambient
  // ends the notification thread queued, and logs the streamed sounds
  // (music) that broke while they played.
  void ServiceNotifications();

  bool IsSoundOn() const { return entities != nullptr; }
  CVXSoundEntities* GetEntities() const { return entities.get(); }
  u16 GetChannelTotal() const { return channelTotal; }
  // Configured channels of a kind (0 for kinds outside the table).
  u32 GetKindChannelCount(i32 kind) const;
  // Table index of the last channel of the kind, or -1.
  i32 FindLastChannelIndex(i32 kind) const;
  bool GetReverseSpeakers() const { return reverseSpeakers; }
  i32 GetCategoryVolume(i32 kind) const;
  bool IsCategoryEnabled(i32 kind) const;

  // Read by the game's music players before they start music.
  bool musicEnabled = false;

 private:
  void Configure(const char* configPath, const char* entityFolder);
  // The channel index chosen for a kind (see PlaySoundFile), or -1.
  i32 FindSoundChannel(i32 kind, bool steal) const;
  i32 FirstChannelIndex(i32 kind) const;
  void SetChannelLevels(CAudioChannel& channel, i32 volume, i32 pan);

  struct THooks;
  TAudioDrive outputDrive;
  std::unique_ptr<CVXSoundEntities> entities;
  u16 channelTotal = 0;
  bool reverseSpeakers = false;
  u32 kindChannels[SOUND_KIND_COUNT + 1] = {};
  u16 categoryVolume[CATEGORY_SLOTS] = {};
  bool categoryEnabled[CATEGORY_SLOTS] = {};
  // Written under g_AudioLock: bit 0 an ambient loop ended, bit 1 an
  // ambient sound ended.
  u32 pendingEnds = 0;
  std::unique_ptr<THooks> hooks;
};
extern CVXSoundManager* g_SoundManager;

// The message of a pressed button that the click filter plays a sound on.
inline constexpr u32 UI_BUTTON_COMMAND = 0x12345604;
inline constexpr char UI_CLICK_SOUND[] = "Sounds/UI/click.wav";
// Plays "Sounds/UI/click.wav" through g_SoundManager on a button command;
// never consumes.
i32 UIClickSoundFilter(TMessage* message, i32* handled);
