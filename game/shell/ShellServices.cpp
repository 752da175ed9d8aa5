/*
 * Connects the interfaces that the game code calls to the program's globals: profile, options,
 * window, sound manager, menus and pathfinder choice. Each Shell... accessor returns a
 * function-local static adapter, made on first use and kept until the program ends, so callers may
 * hold the reference. Most adapters store nothing and read the globals at each call, which lets
 * them follow objects that are created or replaced later. The open profile is owned here and
 * published through g_CurrentProfile; the two pointers have to be changed together.
 */
#include "game/shell/ShellServices.h"

#include <cstdio>
#include <cstdlib>

#include "engine/core/CVXLanguage.h"
#include "game/frontend/CVXUIGameMenu.h"
#include "game/frontend/MenuPageOpeners.h"
#include "game/modes/ProfileFolders.h"
#include "game/services/Updater.h"
#include "game/shell/OSApp.h"
#include "game/shell/ProgramMain.h"
#include "game/shell/ShellConfig.h"
#include "game/shell/ShellTrace.h"
#include "game/shell/ShellWindow.h"
#include "game/sound/CVXCursorSet.h"
#include "game/ui/CVXTeamStatus.h"
#include "game/ui/GameView.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/base/Strings.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/gfx/CDC.h"
#include "zovm/ui/CMessageHeap.h"
#include "zovm/ui/COSApp.h"

TVXProfile* g_CurrentProfile = nullptr;

namespace {

// The profile g_CurrentProfile points to.
std::unique_ptr<TVXProfile> g_OpenProfile;

}  // namespace

bool OpenProfile(const std::string& commandLineName, const std::string& defaultName) {
  // Empties the owning pointer first, since the test below uses it to decide whether the start-up
  // profile is still needed.
  CloseProfile();
  CLog& log = GetLog();
  if (!commandLineName.empty()) {
    // A failure here is reported but does not end the call; the start-up profile is tried next.
    if (TErrorId err = OpenNamedProfile(g_OpenProfile, commandLineName)) {
      std::fprintf(stderr, "-name: the profile cannot be opened (%s)\n", err);
      if (log.enabled) log.PrintLine("Profile of -name: %s", err);
    }
  }
  if (!g_OpenProfile) {
    if (TErrorId err = OpenStartupProfile(g_OpenProfile, defaultName)) {
      if (log.enabled) log.PrintLine("Start-up profile: %s", err);
    }
  }
  g_CurrentProfile = g_OpenProfile.get();
  if (!g_CurrentProfile) return false;
  ShellTrace(std::string("open profile ") + g_CurrentProfile->name);
  return true;
}

void CloseProfile() {
  if (!g_CurrentProfile) return;
  ShellTrace("close profile");
  // The public pointer is cleared before the profile is destroyed, so it does not point at a
  // deleted object during the destruction.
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
  TVXProfile* EditableProfile() override { return g_CurrentProfile; }
  void MakeCurrentProfile(std::unique_ptr<TVXProfile> profile) override {
    if (!profile) return;
    ShellTrace(std::string("choose profile ") + profile->name);
    // Taking over the new profile destroys the old one, so pointers obtained earlier from
    // CurrentProfile or EditableProfile become invalid. The trace above has to come first, because
    // the move leaves the parameter empty.
    g_OpenProfile = std::move(profile);
    g_CurrentProfile = g_OpenProfile.get();
  }
  i32 ScrollSpeedPercent() override { return g_Options.scrollSpeed; }
  i32 TeamStatusHeight() override { return g_TeamStatus ? g_TeamStatus->GetStatusHeight() : 0; }
  // The leading :: selects the global function; without it the method would call itself without
  // end. The view host below does the same for its menu and page calls.
  void RefreshTeamStatus() override { ::RefreshTeamStatus(); }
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
    // Asking for music without a sound manager is an error, while the two queries above simply
    // answer false.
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

class CShellGameViewHost final : public IVXGameViewHost {
 public:
  CWin32Window* Window() override { return g_OSWindow; }
  CWin32App* App() override { return g_OSApp; }
  CDesktopMessageHeap* MessageQueue() override { return g_MessageHeap; }
  // Read at each view's making, so a view follows the file as it is then.
  TGameViewSwitches Switches() override {
    TVXConfig config;
    CHashIni ini(32, 128);
    // Load gives null on success. If the file cannot be read, the defaults of TVXConfig stand:
    // console and debug keys 1, the other two switches 0.
    if (!ini.Load("Config.ini")) ReadConfigValues(ini, config);
    return {config.console, config.debugKeys, config.visibleDestLocks, config.clickSelectDebug};
  }
  bool IsEditor() override { return ShellWorldMode().IsEditor(); }
  CAAFont* DefaultFont() override { return g_DefaultFont; }
  const CHashIni* Constants() override { return g_ConstIni; }
  void TimeStep(const char* step) override { ShellTimeStep(step); }
  void OpenGameMenu() override { (void)::OpenGameMenu(); }
  bool GameMenuOpen() override { return g_GameMenu != nullptr; }
  void CloseGameMenu() override { ::PostCloseGameMenu(); }
  bool OpenPageByKey(std::uintptr_t key) override { return ::OpenPageByKey(key); }
  void CloseStatisticsScreen() override { ::CloseStatisticsScreen(); }
  void SetCursor(const char* name) override { (void)SetCursorByName(name); }
};

}  // namespace

IVXGameViewHost& ShellGameViewHost() {
  static CShellGameViewHost host;
  return host;
}

namespace {

class CShellPathfinderConfig final : public IVXPathfinderConfig {
 public:
  i32 NewPF() override { return newPF; }
  i32 newPF = 0;
};

// Returns the concrete type so that SetShellPathfinderChoice can write newPF, while outside
// callers get just the interface.
CShellPathfinderConfig& TheShellPathfinderConfig() {
  static CShellPathfinderConfig config;
  return config;
}

}  // namespace

IVXPathfinderConfig& ShellPathfinderConfig() { return TheShellPathfinderConfig(); }

// Changes the one shared object, so references handed out earlier see the new choice at their next
// NewPF call.
void SetShellPathfinderChoice(i32 newPF) { TheShellPathfinderConfig().newPF = newPF; }

void StartUpdater(std::unique_ptr<CUpdateSource> source, const TUpdaterSettings& settings) {
  // The source is moved into the call, so the caller no longer owns it whatever the result; the
  // trace line appears only if the check started.
  if (StartUpdateCheck(std::move(source), settings)) ShellTrace("start updater");
}

void StopUpdater() {
  if (StopUpdateCheck()) ShellTrace("stop updater");
}
