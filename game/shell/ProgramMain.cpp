#include "game/shell/ProgramMain.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "game/shell/CrashSetup.h"
#include "game/shell/MapInfo.h"
#include "game/shell/MountPacks.h"
#include "game/shell/OSApp.h"
#include "game/shell/SampleScene.h"
#include "game/shell/ShellLanguage.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/file/CCompressedFile.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/MapSymbols.h"
#include "zovm/file/CWinFileService.h"
#include "zovm/gfx/CResourceLoader.h"
#include "zovm/gfx/TextShadeCache.h"

namespace {

constexpr u16 MOUNT_TABLE_SIZE = 32;
constexpr char SAMPLE_TEXT[] = "data/text/pack-sample.txt";
constexpr char SAMPLE_INI[] = "data/text/Greetings.ini";

// The whole argument text, as one line.
std::string CommandLine(int argc, char** argv) {
  std::string text;
  for (int i = 0; i < argc; ++i) {
    if (i) text += ' ';
    text += argv[i];
  }
  return text;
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

// The value of a "-name=value" argument, or null.
const char* SwitchValue(int argc, char** argv, const char* name) {
  std::size_t length = std::strlen(name);
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], name, length) == 0) return argv[i] + length;
  }
  return nullptr;
}

}  // namespace

int ProgramMain(int argc, char** argv) {
  CLog& log = GetLog();
  if (TErrorId err = FileSystemInit(MOUNT_TABLE_SIZE)) {
    std::fprintf(stderr, "zvgame: cannot create the mount table (%s)\n", err);
    DestroyLog();
    return 1;
  }
  if (TErrorId err = RegisterWinFileService()) {
    std::fprintf(stderr, "zvgame: cannot start the file service (%s)\n", err);
    (void)FileSystemShutdown();
    DestroyLog();
    return 1;
  }
  InstallCompressedFileHook();

  std::printf("zvgame: engine runtime and file service started\n");
  std::string folder = ProgramFolder(argc > 0 ? argv[0] : nullptr);
  OpenLog(folder);
  // From here a fatal signal leaves logs/crash.txt.
  CCrashReportScope crashReport(folder);
  if (crashReport.GetHandlerError()) std::printf("  crash report: none (%s)\n", crashReport.GetHandlerError());
  if (crashReport.GetSymbolError()) {
    std::printf("  crash report: no function names (%s: %s)\n", g_pMapFileLocation, crashReport.GetSymbolError());
  }

  char current[256] = {};
  if (FileGetInfo("", FILE_INFO_FULL_PATH, current)) std::snprintf(current, sizeof(current), ".");
  std::printf("  running in: %s\n", current);

  int status = 0;
  {
    // The queue, the application and the (not yet opened) game window.
    COSAppScope osApp(argc > 0 ? argv[0] : nullptr);
    if (osApp.GetError()) std::printf("  OS application: not made (%s)\n", osApp.GetError());
    CShellLanguageScope languageScope;
    CVXRootFileSystem root;
    const std::string language = ChooseStartLanguage(SwitchValue(argc, argv, "-language="));
    if (TErrorId err = MountPacksWithLanguage(root, CommandLine(argc, argv).c_str(), language.c_str())) {
      std::printf("  packs: not mounted (%s)\n", err);
      status = 1;
    } else {
      std::printf("  file tree: the disk, then %zu pack(s)\n", root.GetPackPaths().size());
      for (const std::string& pack : root.GetPackPaths()) std::printf("    %s\n", pack.c_str());
    }
    if (log.enabled) {
      log.Printf("%s", LOG_SEPARATOR);
      log.PrintLine("Engine runtime started in %s, %zu pack(s) mounted", current, root.GetPackPaths().size());
    }
    ShowSampleData();

    // "-map=FOLDER -info" describes a map folder and ends the run.
    const char* mapFolder = SwitchValue(argc, argv, "-map=");
    bool info = false;
    for (int i = 1; i < argc; ++i) info = info || std::strcmp(argv[i], "-info") == 0;
    if (mapFolder && info) {
      std::string text;
      if (TErrorId err = DescribeMapFolder(mapFolder, text)) {
        std::printf("  map %s: not loaded (%s)\n", mapFolder, err);
        status = 1;
      } else {
        std::printf("%s", text.c_str());
      }
    }

    // "-frames=N" ends the window after N rounds of the pump and
    // "-screenshot=FILE" keeps the last picture: for scripted runs.
    // The resource cache and the text shade tables live as long as the UI.
    TResourceCacheScope resources;
    CreateTextShadeCache();
    TSampleSceneOptions scene;
    if (const char* frames = SwitchValue(argc, argv, "-frames=")) {
      scene.frames = static_cast<u32>(std::strtoul(frames, nullptr, 10));
    }
    scene.screenshot = SwitchValue(argc, argv, "-screenshot=");
    if (mapFolder && info) {
      // Described above: no window.
    } else if (TErrorId err = RunSampleScene(scene)) {
      std::printf("  window: not opened (%s)\n", err);
    } else {
      std::printf("  window: closed\n");
    }
    DestroyTextShadeCache();
  }

  RemoveCompressedFileHook();
  (void)UnregisterWinFileService();
  (void)FileSystemShutdown();
  DestroyLog();
  return status;
}
