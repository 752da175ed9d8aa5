#include "game/shell/ProgramMain.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/CVXLanguage.h"
#include "engine/world/PathfinderConfig.h"
#include "engine/world/WorldServices.h"
#include "game/ai/CVXGlobalAI.h"
#include "game/frontend/CVXUIMultiplayerLobby.h"
#include "game/frontend/GameServerList.h"
#include "game/net/DesyncReport.h"
#include "game/net/TransportStart.h"
#include "game/sound/CVXCursorSet.h"
#include "game/ui/CGameDesktop.h"
#include "game/ui/CVXUIHelpDialog.h"
#include "game/shell/CommandLine.h"
#include "game/shell/CrashSetup.h"
#include "game/shell/GameModules.h"
#include "game/shell/Installation.h"
#include "game/shell/MountPacks.h"
#include "game/shell/OSApp.h"
#include "game/shell/ShellConfig.h"
#include "game/shell/ShellLanguage.h"
#include "game/shell/ShellServices.h"
#include "game/shell/ShellTrace.h"
#include "game/shell/StartModes.h"
#include "game/shell/ShellWindow.h"
#include "game/shell/StartUp.h"
#include "game/services/Updater.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/base/InstanceLock.h"
#include "zovm/base/LocalClock.h"
#include "zovm/base/OsServices.h"
#include "zovm/net/CSockShell.h"
#include "zovm/base/UnattendedRun.h"
#include "zovm/file/CCompressedFile.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CProfiler.h"
#include "zovm/file/CWinFileService.h"
#include "zovm/file/MountIni.h"
#include "zovm/gfx/CAAFont.h"
#include "zovm/gfx/CResourceLoader.h"
#include "zovm/gfx/TextShadeCache.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CDragManager.h"
#include "zovm/ui/CMessageHeap.h"
#include "zovm/ui/CWin32App.h"
#include "zovm/ui/CWin32Window.h"

CHashIni* g_ConstIni = nullptr;
CAAFont* g_DefaultFont = nullptr;

namespace {

constexpr u16 MOUNT_TABLE_SIZE = 32;
// Handler entries of the network layer: one per socket and the shell's owner.
constexpr u32 NET_HANDLER_COUNT = 64;
// The status of a run ended by a command-line switch it cannot follow.
constexpr int BAD_SWITCH_STATUS = 2;
// The status of a copy that found another running: it did not do what it
// was started for, which a script must be able to tell.
constexpr int ANOTHER_COPY_STATUS = 3;
constexpr char INSTANCE_NAME[] = "Kelvane";
constexpr char CONST_INI[] = "data/Const.ini";
constexpr char CURSORS_XML[] = "data/cursors.xml";
constexpr char DEFAULT_FONT[] = "fonts/Tahoma16b.apf";
constexpr u32 RESOURCE_AA_FONT = 13;
constexpr u32 RESOURCE_INI = 7;
constexpr char SAMPLE_TEXT[] = "data/text/pack-sample.txt";
constexpr char SAMPLE_INI[] = "data/text/Greetings.ini";

// INI files cost a fixed 4096 bytes in the cache; the rest as the engine says.
int ShellResourceCost(u32 type, void* resource, u32* size, u16* flags) {
  if (type == RESOURCE_INI) {
    if (size) *size = 4096;
    if (flags) *flags = 0;
    return 1;
  }
  return ResourceInfo(type, resource, size, flags);
}

// The folder of the program, from the path it was started with; the current
// folder when that path names no folder.
std::string ProgramFolder(const char* argv0) {
  std::string given = argv0 ? argv0 : "";
  char full[256] = {};
  if (given.find('/') == std::string::npos || FileGetInfo(given.c_str(), FILE_INFO_FULL_PATH, full)) {
    if (FileGetInfo("", FILE_INFO_FULL_PATH, full)) return ".";
    return full;
  }
  std::string path = full;
  std::string::size_type slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

// The program's full path: its folder and the name it was started with.
std::string ProgramPath(const char* argv0) {
  const std::string given = argv0 ? argv0 : "";
  const std::string::size_type slash = given.rfind('/');
  std::string path = ProgramFolder(argv0) + "/" + (slash == std::string::npos ? given : given.substr(slash + 1));
  // "./zvgame" leaves a "/./" in the full path.
  for (std::string::size_type dot = path.find("/./"); dot != std::string::npos; dot = path.find("/./")) {
    path.erase(dot, 2);
  }
  return path;
}

void OpenLog(const std::string& folder) {
  CLog& log = GetLog();
  TErrorId made = FileMakeDir(folder.c_str(), "logs");
  std::string logPath = folder + "/logs/vx.log";
  TErrorId opened = made && made != ERR_ALREADYEXISTS ? made : log.Open(logPath.c_str());
  if (opened) {
    std::printf("  log: none (%s: %s)\n", logPath.c_str(), opened);
  } else {
    std::printf("  log: %s\n", logPath.c_str());
  }
}

// Shows that data comes out of the mounted packs: a text file and an INI value.
void ShowSampleData() {
  TErrorId err = nullptr;
  u32 size = 0;
  if (char* text = FileReadAll(SAMPLE_TEXT, &err, &size)) {
    std::printf("  %s (%u bytes):\n%s", SAMPLE_TEXT, size, text);
    if (size && text[size - 1] != '\n') std::printf("\n");
    GetDefaultPtrPool()->Free(text);
  } else {
    std::printf("  %s: %s\n", SAMPLE_TEXT, err ? err : "no data");
  }
  CHashIni ini(8, 32);
  if (TErrorId loadErr = ini.Load(SAMPLE_INI)) {
    std::printf("  %s: %s\n", SAMPLE_INI, loadErr);
    return;
  }
  const char* morning = ini.GetString("Greetings", "Morning");
  std::printf("  %s [Greetings] Morning = %s\n", SAMPLE_INI, morning ? morning : "(missing)");
}

// The configuration's "mount" section without overlong entries.
std::unique_ptr<CHashIni> MountSection(const char* path) {
  CHashIni whole(32, 128);
  auto kept = std::make_unique<CHashIni>(4, 32);
  if (whole.Load(path) || CopyMountSection(whole, *kept)) kept->Clear();
  return kept;
}

// Reads "Config.ini", mounts the packs and the "mount" section. ERR as the
// loader answered when the file cannot be read (after the fatal message).
TErrorId ReadConfigIni(const char* path, const TStartOptions& options, const char* argumentText,
                       CVXRootFileSystem& root, TVXConfig& config) {
  CHashIni ini(32, 128);
  if (TErrorId err = ini.Load(path)) {
    (void)MessageBoxUtf8("Fatal Error", "Error reading Config.ini file", MSGBOX_OK | MSGBOX_ICONERROR);
    return err;
  }
  // The language of this run: "-language=", else "settings.ini", else English.
  const std::string language = ChooseStartLanguage(options.language.empty() ? nullptr : options.language.c_str());
  if (TErrorId err = MountPacksWithLanguage(root, argumentText, language.c_str())) {
    std::printf("  packs: not mounted (%s)\n", err);
  }
  ShellTrace("mount packs");
  std::unique_ptr<CHashIni> mounts = MountSection(path);
  (void)MountFromIni(mounts.get(), "mount");
  ShellTrace("mount config section");
  ReadConfigValues(ini, config);
  AIEnabled = config.aiEnabled;
  if (!config.logFile.empty()) (void)GetLog().Open(config.logFile.c_str());
  // The profiler ran from its creation to time the steps so far; it goes on
  // only when the configuration says so.
  if (g_Profiler && !config.profileRunning) g_Profiler->Stop();
  return nullptr;
}

// The log line of an unattended run's report.
void UnattendedLogLine(const char* line) {
  CLog& log = GetLog();
  if (log.enabled) log.PrintLine("%s", line);
}

// The shell's objects between the configuration and the start-mode loop.
struct TShellObjects {
  std::unique_ptr<CHashIni> constIni;
  std::unique_ptr<CGameDesktop> desktop;
  std::unique_ptr<CVXCursorSet> cursors;
  std::unique_ptr<CVXSoundManager> sound;
  bool filters = false;
};

// The options' view of the screen: the game's screen is laid out over the
// display (letterboxed when smaller), so a resolution is the layout's size;
// a new one is laid out without switching the display's mode.
class CShellOptionsDisplay final : public IVXOptionsDisplay {
 public:
  explicit CShellOptionsDisplay(CDisplayModeList& list) : modes(list) {}
  bool CurrentMode(i32& width, i32& height, i32& bits) override {
    const TWinRect& r = g_ScreenLayout.rect;
    if (r.right < r.left || r.bottom < r.top) return false;
    width = r.right - r.left + 1;
    height = r.bottom - r.top + 1;
    bits = modes.GetCurrent().bitsPerPixel;
    return true;
  }
  bool SwitchVideoMode(i32 width, i32 height) override {
    (void)SetVideoMode(modes, false, width, height);
    const TWinRect& r = g_ScreenLayout.rect;
    return r.right - r.left + 1 == width && r.bottom - r.top + 1 == height;
  }

 private:
  CDisplayModeList& modes;
};

void LoadConstIni(TShellObjects& shell, const TVXConfig& config, CDisplayModeList& modes) {
  shell.constIni = std::make_unique<CHashIni>(32, 128);
  g_ConstIni = shell.constIni.get();
  if (g_ConstIni->Load(CONST_INI)) {
    CLog& log = GetLog();
    if (log.enabled) log.Printf("\r\n Can't open game Config file: %s", CONST_INI);
  }
  ShellTrace("load Const.ini");
  g_DesktopMode = modes.GetCurrent();
  g_SavedDisplayMode = modes.GetCurrentIndex();
  // The options again, now that the resolution list can be read.
  ResetResolutions();
  ReadOptionsIni(g_Options);
  i32 width = -1;
  i32 height = -1;
  GetOptionsResolution(width, height);
  if (width > 0 && (width != g_DesktopMode.width || height != g_DesktopMode.height)) {
    (void)SetVideoMode(modes, !config.splashEnabled, width, height);
  }
  if (g_OSWindow) {
    shell.desktop.reset(MakeWindow<CGameDesktop>(g_OSWindow));
    g_Desktop = shell.desktop.get();
    ShellTrace("create desktop");
    // The program's window shows from here on: black until the splash or
    // the scene draws into it.
    if (TErrorId err = g_OSWindow->Open()) std::printf("  window: not opened yet (%s)\n", err);
    ShellTrace("open window");
    // The mouse stays in the full-screen window from its opening on.
    g_OSWindow->ConfineMouse(true);
    ShellTrace("confine mouse");
  }
  if (g_OSApp) (void)g_OSApp->PumpMessages();
  shell.cursors = std::make_unique<CVXCursorSet>(g_OSApp, g_OSWindow);
  g_CursorSet = shell.cursors.get();
  if (TErrorId err = g_CursorSet->Load(CURSORS_XML)) std::printf("  cursors: none (%s)\n", err);
  ShellTrace("create cursor set");
  // Without an audio device, or with sound off in Config.ini, the program
  // runs silent.
  shell.sound = std::make_unique<CVXSoundManager>();
  g_SoundManager = shell.sound.get();
  ShellTrace("create sound manager");
  if (g_MessageHeap) {
    shell.filters = !g_MessageHeap->AddFilter(&ShellMessageFilter, 0) &&
                    !g_MessageHeap->AddFilter(&UIClickSoundFilter, 0);
  }
  ShellTrace("add message filters");
  ApplySoundOptions(g_Options, g_SoundManager);
  CreateTextShadeCache();
  ShellTrace("create text shade cache");
  void* font = nullptr;
  if (g_ResourceCache) {
    if (TErrorId err = g_ResourceCache->Load(RESOURCE_AA_FONT, DEFAULT_FONT, &font, RESOURCE_EXTRA_NONE)) {
      std::printf("  font %s: not loaded (%s)\n", DEFAULT_FONT, err);
    }
  }
  g_DefaultFont = static_cast<CAAFont*>(font);
  ShellTrace("load default font");
  if (TErrorId err = InitGameModules(config.scriptCompileStats.c_str())) {
    std::printf("  command registry: %s\n", err);
  }
}

void ShutdownShell(TShellObjects& shell, CDisplayModeList& modes, CVXRootFileSystem& root) {
  (void)ShutdownGameModules();
  g_ConstIni = nullptr;
  shell.constIni.reset();
  ShellTrace("delete Const.ini");
  if (g_DefaultFont && g_ResourceCache) {
    void* font = g_DefaultFont;
    (void)g_ResourceCache->Release(RESOURCE_AA_FONT, &font);
  }
  g_DefaultFont = nullptr;
  ShellTrace("release default font");
  if (shell.filters && g_MessageHeap) {
    (void)g_MessageHeap->RemoveFilter(&UIClickSoundFilter);
    (void)g_MessageHeap->RemoveFilter(&ShellMessageFilter);
  }
  g_SoundManager = nullptr;
  shell.sound.reset();
  ShellTrace("delete sound manager");
  g_CursorSet = nullptr;
  shell.cursors.reset();
  ShellTrace("delete cursor set");
  shell.desktop.reset();
  ShellTrace("delete desktop");
  DestroyTextShadeCache();
  ShellTrace("delete text shade cache");
  (void)RestoreSavedDisplayMode(modes);
  if (g_OSWindow) {
    g_OSWindow->ConfineMouse(false);
    ShellTrace("free mouse");
  }
  std::unique_ptr<CHashIni> mounts = MountSection(CONFIG_INI);
  (void)UnmountFromIni(mounts.get(), "mount");
  ShellTrace("unmount config section");
  root.Unmount();
  const char* path = "any";
  u16 limit = 0xFFFF;
  u16 index = 0;
  CFileService* service = FindFileService(&path, &limit, &index);
  ShellTrace(ObjectCast<CWinFileService>(service) && limit == 0 ? "root: disk" : "root: other");
}

// ---- Start-up steps of ProgramMain, outermost first ----

// What every step below the file system needs of the start.
struct TProgramStart {
  const char* argv0 = nullptr;
  std::string arguments;
  CSingleInstanceLock& instance;
};

// The single-instance lock's name: machines of a network game sharing this
// host ("-netaddr=") each hold a lock of their own address.
std::string InstanceName(const std::string& arguments) {
  std::string name = INSTANCE_NAME;
  if (const u32 own = ParseCommandLine(arguments.c_str()).netAddress) {
    name += "-" + std::to_string(own >> 24) + "." + std::to_string(own >> 16 & 0xFF) + "." +
            std::to_string(own >> 8 & 0xFF) + "." + std::to_string(own & 0xFF);
  }
  return name;
}

// The mount table and the disk's file service; false (said on the standard
// error, nothing left behind) when either cannot start.
bool StartFileSystem() {
  if (TErrorId err = FileSystemInit(MOUNT_TABLE_SIZE)) {
    std::fprintf(stderr, "zvgame: cannot create the mount table (%s)\n", err);
    return false;
  }
  if (TErrorId err = RegisterWinFileService()) {
    std::fprintf(stderr, "zvgame: cannot start the file service (%s)\n", err);
    (void)FileSystemShutdown();
    return false;
  }
  InstallCompressedFileHook();
  ShellTrace("mount disk");
  std::printf("zvgame: engine runtime and file service started\n");
  return true;
}

void StopFileSystem() {
  RemoveCompressedFileHook();
  (void)UnregisterWinFileService();
  (void)FileSystemShutdown();
  ShellTrace("unmount disk");
}

void ReportEarlierCrashes(const std::string& folder) {
  for (const std::string& report : TakeWaitingCrashReports(folder)) {
    std::printf("  an earlier run crashed: its report is %s\n", report.c_str());
    CLog& log = GetLog();
    if (log.enabled) log.PrintLine("An earlier run crashed: its report is %s", report.c_str());
  }
}

// The run's name, addresses and log copies of a network game, and the
// pathfinder, from the configuration read.
void ApplyRunConfig(const TStartOptions& options, const TVXConfig& config, const std::string& logStem,
                    CCrashLogScope& crashLog) {
  crashLog.SetConfig(config);
  SetRunLogName(logStem);
  SetTransportOwnAddress(options.netAddress);
  g_LobbyLocalIP = options.netAddress;
  if (CSockShell* sockets = NetSockShell()) sockets->SetFaults(options.netFaults);
  g_CopyLogToGlobalPath = [&config](const char* path) {
    if (TErrorId err = CopyToGlobalLog(config.globalLogPath, RunLogName(), path)) {
      CLog& log = GetLog();
      if (log.enabled) log.PrintLine("Global log copy of %s: %s", path, err);
    }
  };
  SetShellPathfinderChoice(config.newPF);
}

// The update check, the player's name (the default "noname" translated in config),
// the installation record and the profile, once the shell's objects stand.
void StartPlayerServices(const TStartOptions& options, TVXConfig& config, const char* argv0) {
  TUpdaterSettings updates;
  updates.baseAddress = UpdateBaseAddress(config.updateServer);
  if (config.updateCheck && !updates.baseAddress.empty()) {
    updates.language = g_Language.GetLanguage();
    StartUpdater(std::make_unique<CHttpsUpdateSource>(config.updateCAFile), updates);
  }
  InitDefaultPlayerName(config.defaultPlayerName);
  ShellTrace("default player name");
  // The record is a convenience for other programs: failures only log.
  if (TErrorId err = RegisterInstallation(ProgramPath(argv0))) {
    CLog& log = GetLog();
    if (log.enabled) log.PrintLine("Installation record: %s", err);
  }
  ShellTrace("register installation");
  (void)OpenProfile(options.playerName, config.defaultPlayerName);
}

// The shell around the start mode: display modes, desktop, cursors, sound,
// font and modules, the player's services and the start screen; all of it
// taken down again after the run.
int RunShell(const TStartOptions& options, TVXConfig& config, const std::string& logStem, CCrashLogScope& crashLog,
             CVXRootFileSystem& root, const char* argv0) {
  ApplyRunConfig(options, config, logStem, crashLog);
  std::printf("  file tree: the disk, then %zu pack(s)\n", root.GetPackPaths().size());
  ShowSampleData();
  COSAppDisplayModes modes(g_OSApp);
  crashLog.SetDisplayModes(&modes);
  TShellObjects shell;
  LoadConstIni(shell, config, modes);
  CProfilerTrigger trigger(config, g_Profiler);
  g_ProfilerTrigger = &trigger;
  StartPlayerServices(options, config, argv0);
  // "-nosplash" keeps scripted runs to their frames.
  const bool splash = !options.noSplash &&
                      SplashWanted(config.splashEnabled, g_EditorMode != 0, options.mode == START_MULTIPLAYER);
  CShellOptionsDisplay optionsDisplay(modes);
  TServiceRegistration<IVXOptionsDisplay> optionsDisplayRegistration(g_OptionsDisplay, optionsDisplay);
  i32 screenWidth = -1;
  i32 screenHeight = -1;
  GetOptionsResolution(screenWidth, screenHeight);
  SetUpStartScreen(modes, splash, screenWidth, screenHeight);
  ShellTrace("start-mode loop");
  int status = RunStartMode(options, config, logStem);
  if (!UnattendedRunFailure().empty()) status = 1;
  CloseProfile();
  if (splash) PlayEndSplash();
  StopUpdater();
  g_ProfilerTrigger = nullptr;
  ShutdownShell(shell, modes, root);
  crashLog.SetDisplayModes(nullptr);
  g_CopyLogToGlobalPath = nullptr;
  SetTransportOwnAddress(0);
  return status;
}

// The command line and "Config.ini" read: a switch the run cannot follow
// ends it before anything shows, a configuration that cannot be read fails
// it; otherwise the shell runs.
int RunConfigured(const TProgramStart& start, const std::string& logStem, CCrashLogScope& crashLog, TVXConfig& config) {
  const TStartOptions options = ParseCommandLine(start.arguments.c_str());
  // A scripted run: no box waits for a click, an error ends it with a failure status.
  const CUnattendedRunScope unattended(
      options.frames != 0 || options.batch || !options.replay.empty() || !options.screenshot.empty(),
      &UnattendedLogLine);
  g_EditorMode = options.mode == START_EDITOR ? 1 : 0;
  ReadOptionsIni(g_Options);
  CShellLanguageScope languageScope;
  CVXRootFileSystem root;
  if (!options.error.empty()) {
    std::fprintf(stderr, "zvgame: %s\n", options.error.c_str());
    CLog& log = GetLog();
    if (log.enabled) log.PrintLine("Command line: %s", options.error.c_str());
    return BAD_SWITCH_STATUS;
  }
  if (ReadConfigIni(CONFIG_INI, options, start.arguments.c_str(), root, config)) return 1;
  SetHelpDisabled(config.disableHelp != 0);
  return RunShell(options, config, logStem, crashLog, root, start.argv0);
}

// Writes the profiler's report where "profile"/"File" names one (without a
// path the profiler only goes) and copies it to the global log.
void WriteProfile(const TVXConfig& config, const std::string& logStem) {
  if (WriteProfileReport(config.profileFile.c_str()) == nullptr && !config.profileFile.empty()) {
    if (TErrorId err = CopyToGlobalLog(config.globalLogPath, logStem, config.profileFile.c_str())) {
      CLog& log = GetLog();
      if (log.enabled) log.PrintLine("Global log copy of %s: %s", config.profileFile.c_str(), err);
    }
  }
  ShellTrace("write profile report");
}

// The run under its crash log and profiler.
int RunLogged(const TProgramStart& start, const std::string& folder) {
  std::string logStem;
  MakeTimestampedLogName(logStem, TimeOfDayPart().c_str());
  // From here a fatal signal leaves the folder logs/<stem> with the crash
  // log and the screenshot.
  CCrashLogScope crashLog(folder, logStem, &start.instance);
  if (crashLog.GetHandlerError()) std::printf("  crash log: none (%s)\n", crashLog.GetHandlerError());
  CreateProfiler();
  // Running until the configuration is read, so start-up's steps are timed.
  if (g_Profiler) g_Profiler->Start();
  ShellTrace("create profiler");
  TVXConfig config;
  int status = 0;
  if (IsMemoryMapRun(start.arguments.c_str())) {
    // The image store is built by the content tools (zimg mmap) here.
    std::printf("  -memorymap: the image store is made by the build (zimg mmap)\n");
  } else {
    status = RunConfigured(start, logStem, crashLog, config);
  }
  WriteProfile(config, logStem);
  return status;
}

// The engine's runtime around the logged run: the resource cache, drag and
// drop, the network and the log.
int RunWithRuntime(const TProgramStart& start) {
  std::optional<TResourceCacheScope> resources(std::in_place, &ShellResourceCost);
  ShellTrace("create resource cache");
  const bool dragging = g_MessageHeap && !DragDropInit(*g_MessageHeap);
  ShellTrace("create drag manager");
  // Only a zero entry count fails; the program runs on without sockets then.
  if (TErrorId err = NetStartup(NET_HANDLER_COUNT)) ShellTrace(std::string("network start-up failed: ") + err);
  ShellTrace("network start-up");
  const std::string folder = ProgramFolder(start.argv0);
  ClearLogFolder();
  ShellTrace("clear logs");
  OpenLog(folder);
  ShellTrace("open log");
  ReportEarlierCrashes(folder);
  const int status = RunLogged(start, folder);
  // The internet list's reporter says goodbye to its master before the
  // sockets go.
  StopServerReporting();
  NetPoll();
  NetPoll();
  NetShutdown();
  ShellTrace("network shut-down");
  if (dragging) DragDropShutdown();
  ShellTrace("delete drag manager");
  resources.reset();
  ShellTrace("delete resource cache");
  return status;
}

}  // namespace

int ProgramMain(int argc, char** argv) {
  const CProgramServices programServices;
  CSingleInstanceLock instance;
  const TProgramStart start{argc > 0 ? argv[0] : nullptr, ArgumentText(argc, argv), instance};
  if (instance.OtherInstanceRuns(InstanceName(start.arguments).c_str())) {
    std::fprintf(stderr, "zvgame: another copy is running\n");
    return ANOTHER_COPY_STATUS;
  }
  ShellTrace("single-instance lock");
  int status = 0;
  {
    COSAppScope osApp(start.argv0);
    if (osApp.GetError()) std::printf("  OS application: not made (%s)\n", osApp.GetError());
    ShellTrace("create OS application");
    if (!StartFileSystem()) return 1;
    status = RunWithRuntime(start);
    StopFileSystem();
    if (g_OSApp) g_OSApp->ShowCursor();
  }
  ShellTrace("delete OS application");
  DestroyLog();
  instance.Release();
  return status;
}
