#include "game/shell/ShellServices.h"

#include <cstdlib>

#include "engine/core/CVXLanguage.h"
#include "game/shell/OSApp.h"
#include "game/shell/ProgramMain.h"
#include "game/shell/ShellTrace.h"
#include "game/shell/ShellWindow.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/base/Strings.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/gfx/CDC.h"
#include "zovm/os/SdlAudioDriver.h"
#include "zovm/ui/CMessageHeap.h"
#include "zovm/ui/COSApp.h"

CVXSoundManager* g_SoundManager = nullptr;
TVXOptions g_Options;
TVXProfile* g_CurrentProfile = nullptr;

namespace {

constexpr char CLICK_SOUND[] = "Sounds/UI/click.wav";
constexpr i32 CLICK_PRIORITY = 300;
constexpr i32 CLICK_CATEGORY = CShellAudio::UI_KIND;
// The volume a sound at 0 percent plays at, in hundredths of a decibel.
constexpr i32 SOUND_SILENT_VOLUME = -6000;

// The profile g_CurrentProfile points to.
std::unique_ptr<TVXProfile> g_OpenProfile;

}  // namespace

CVXSoundManager::CVXSoundManager() = default;

CVXSoundManager::~CVXSoundManager() { StopAudio(); }

bool CVXSoundManager::StartAudio(TAudioDrive drive) {
  StopAudio();
  CLog& log = GetLog();
  // SDL's dummy driver opens without a sound card: nothing would be heard.
  if (drive == TAudioDrive::RUNNING && SdlAudioIsSilent()) {
    if (log.enabled) {
      log.Printf("%sSound: no audio device (SDL's dummy audio driver); the program runs silent", LOG_SEPARATOR);
    }
    return false;
  }
  audio = std::make_unique<CShellAudio>(drive);
  if (TErrorId err = audio->Start()) {
    audio.reset();
    if (log.enabled) log.Printf("%sSound: no audio device (%s); the program runs silent", LOG_SEPARATOR, err);
    return false;
  }
  return true;
}

void CVXSoundManager::StopAudio() { audio.reset(); }

TErrorId CVXSoundManager::PlaySoundFile(const char* path, i32, i32 category, i32, i32, u32 flags,
                                        i32 volumePercent) {
  if (!path) return ERR_BADPARAMS;
  ++requests;
  lastPath = path;
  if (!audio || category != CShellAudio::UI_KIND) return nullptr;
  // Hundredths of a decibel: full at 100 percent, -60 dB at 0.
  const i32 percent = volumePercent < 0 ? 0 : (volumePercent > 100 ? 100 : volumePercent);
  const i32 volume = SOUND_SILENT_VOLUME * (100 - percent) / 100;
  TErrorId err = audio->PlayUiSound(path, volume, flags);
  if (err) {
    CLog& log = GetLog();
    if (log.enabled) log.Printf("%sError creating sound: %s", LOG_SEPARATOR, path);
  }
  return err;
}

u32 CVXSoundManager::CountPlaying(i32 category) const {
  return audio && category == CShellAudio::UI_KIND ? audio->CountPlaying() : 0;
}

void CVXSoundManager::StopAll() {
  if (audio) audio->StopKey(CShellAudio::UI_KIND);
}

i32 UIClickSoundFilter(TMessage* message, i32*) {
  if (message && message->id == UI_BUTTON_COMMAND && g_SoundManager) {
    (void)g_SoundManager->PlaySoundFile(CLICK_SOUND, CLICK_PRIORITY, CLICK_CATEGORY, -1, -1, 0, 100);
  }
  return 1;
}

void ReadOptions(const char* path, TVXOptions& options) {
  CHashIni ini(16, 128);
  if (ini.Load(path)) return;
  (void)ini.GetInt("Options", "ScreenWidth", options.screenWidth);
  (void)ini.GetInt("Options", "ScreenHeight", options.screenHeight);
  (void)ini.GetInt("Options", "MusicVolume", options.musicVolume);
  (void)ini.GetInt("Options", "SoundVolume", options.soundVolume);
  (void)ini.GetInt("Options", "ScrollSpeed", options.scrollSpeed);
  // A size that no screen has means none.
  if (options.screenWidth <= 0 || options.screenHeight <= 0 || options.screenWidth > 0x7FFF ||
      options.screenHeight > 0x7FFF) {
    options.screenWidth = -1;
    options.screenHeight = -1;
  }
}

void ApplyOptions(const TVXOptions& options, CVXSoundManager* sound) {
  if (sound) sound->musicEnabled = options.musicVolume > 0;
}

void OpenProfile(const char* name) {
  CloseProfile();
  g_OpenProfile = std::make_unique<TVXProfile>(TVXProfile{name ? name : "", {}});
  if (IsPlainFolderName(g_OpenProfile->name.c_str())) g_OpenProfile->folder = "profiles/" + g_OpenProfile->name;
  g_CurrentProfile = g_OpenProfile.get();
  ShellTrace(std::string("open profile ") + g_CurrentProfile->name);
}

void CloseProfile() {
  if (!g_CurrentProfile) return;
  ShellTrace("close profile");
  g_CurrentProfile = nullptr;
  g_OpenProfile.reset();
}

namespace {

class CShellForGame final : public IVXGameShell {
 public:
  const CHashIni* Constants() override { return g_ConstIni; }
  CAAFont* DefaultFont() override { return g_DefaultFont; }
  CWin32App* OSApp() override { return g_OSApp; }
  const TVXProfile* CurrentProfile() override { return g_CurrentProfile; }
  i32 ScrollSpeedPercent() override { return g_Options.scrollSpeed; }
};

}  // namespace

IVXGameShell& ShellForGame() {
  static CShellForGame shell;
  return shell;
}

namespace {

constexpr i32 MUSIC_PRIORITY = 500;
constexpr i32 MUSIC_CATEGORY = 1;
constexpr i32 MUSIC_VOLUME = 100;

class CShellMusicPlayer final : public IVXMusicPlayer {
 public:
  bool MusicEnabled() override { return g_SoundManager && g_SoundManager->musicEnabled; }
  bool MusicPlaying() override { return g_SoundManager && g_SoundManager->CountPlaying(MUSIC_CATEGORY) > 0; }
  TErrorId PlayMusic(const char* path) override {
    if (!g_SoundManager) return ERR_WHATAMESS;
    return g_SoundManager->PlaySoundFile(path, MUSIC_PRIORITY, MUSIC_CATEGORY, -1, -1, 0, MUSIC_VOLUME);
  }
};

}  // namespace

IVXMusicPlayer& ShellMusicPlayer() {
  static CShellMusicPlayer player;
  return player;
}

namespace {

class CShellWorldMode final : public IVXWorldMode {
 public:
  bool IsEditor() override { return g_EditorMode != 0; }
};

}  // namespace

IVXWorldMode& ShellWorldMode() {
  static CShellWorldMode mode;
  return mode;
}

namespace {

class CShellPathfinderConfig final : public IVXPathfinderConfig {
 public:
  i32 NewPF() override { return newPF; }
  i32 newPF = 0;
};

CShellPathfinderConfig& TheShellPathfinderConfig() {
  static CShellPathfinderConfig config;
  return config;
}

}  // namespace

IVXPathfinderConfig& ShellPathfinderConfig() { return TheShellPathfinderConfig(); }

void SetShellPathfinderChoice(i32 newPF) { TheShellPathfinderConfig().newPF = newPF; }
