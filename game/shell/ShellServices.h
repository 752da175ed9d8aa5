#pragma once

#include <map>
#include <memory>
#include <string>

#include "engine/world/PathfinderConfig.h"
#include "engine/world/WorldServices.h"
#include "game/modes/GameShell.h"
#include "game/modes/MusicPlaylist.h"
#include "game/modes/PlayerProfile.h"
#include "game/shell/ShellAudio.h"
#include "zovm/base/CObject.h"
#include "zovm/file/CXmlReader.h"

struct TMessage;

// The game's sound manager, until the full one: every request is counted;
// the sounds of the user interface (kind 6, "UI": the click) play through the
// program's audio device once StartAudio found one. Without a device the
// manager stays silent, as after a failed start.
class CVXSoundManager {
 public:
  CVXSoundManager();
  ~CVXSoundManager();
  CVXSoundManager(const CVXSoundManager&) = delete;
  CVXSoundManager& operator=(const CVXSoundManager&) = delete;

  // Opens the audio device (drive: see TAudioDrive) with its UI channels.
  // False without one (SDL's silent "dummy" driver, or a device that fails
  // to start): the log says so once and the manager stays silent.
  bool StartAudio(TAudioDrive drive = TAudioDrive::RUNNING);
  // Stops every sound and closes the device (also done by the destructor).
  void StopAudio();
  // The device, or null while silent.
  CShellAudio* GetAudio() const { return audio.get(); }

  // Counts the request; a UI sound plays at volumePercent (0 to 100) on a
  // free UI channel (none free: skipped). 0, or the error of a sound that
  // does not load ("Error creating sound: %s" in the log) or start.
  [[nodiscard]] TErrorId PlaySoundFile(const char* path, i32 priority, i32 category, i32 x, i32 y, u32 flags,
                                       i32 volumePercent);
  u32 CountPlaying(i32 category) const;
  void StopAll();
  u32 GetRequestCount() const { return requests; }
  const std::string& GetLastPath() const { return lastPath; }
  bool musicEnabled = true;

 private:
  u32 requests = 0;
  std::string lastPath;
  std::unique_ptr<CShellAudio> audio;
};
extern CVXSoundManager* g_SoundManager;

// The message of a pressed button that the click filter plays a sound on.
inline constexpr u32 UI_BUTTON_COMMAND = 0x12345604;
// Plays "Sounds/UI/click.wav" on a button command; never consumes.
i32 UIClickSoundFilter(TMessage* message, i32* handled);

// The user's options of "settings.ini" section "Options" that start-up uses.
struct TVXOptions {
  i32 screenWidth = -1;  // -1: none chosen
  i32 screenHeight = -1;
  i32 musicVolume = 100;
  i32 soundVolume = 100;
  i32 scrollSpeed = 50;
};
extern TVXOptions g_Options;
// Reads the options (missing keys keep their defaults).
void ReadOptions(const char* path, TVXOptions& options);
// Applies the volumes to the sound manager.
void ApplyOptions(const TVXOptions& options, CVXSoundManager* sound);

extern TVXProfile* g_CurrentProfile;
void OpenProfile(const char* name);
void CloseProfile();

// What a game asks of the program (g_GameShell): the shell's own records of
// the run (g_ConstIni, g_DefaultFont, g_OSApp, g_CurrentProfile). Registered
// by ProgramMain for the run and by the map scene for a game it runs.
IVXGameShell& ShellForGame();

// The game's music (g_MusicPlayer) through g_SoundManager: its music switch,
// its count of music sounds playing, its play request. Registered by
// ProgramMain for the run and by the map scene for a game it runs.
IVXMusicPlayer& ShellMusicPlayer();

// The world's mode of the run (g_WorldMode): the editor switch g_EditorMode
// ("-edit"); destination locks stay hidden. Registered by ProgramMain for
// the run; the map scene registers its own, whose editor switch asks this one.
IVXWorldMode& ShellWorldMode();

// The pathfinder part of the run's configuration (g_PathfinderConfig): the
// "NewPF" that start-up read (SetShellPathfinderChoice), 0 until then.
// Registered by ProgramMain for the run.
IVXPathfinderConfig& ShellPathfinderConfig();
void SetShellPathfinderChoice(i32 newPF);

