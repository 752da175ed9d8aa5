// The one executable of the game and the editor.
#include <cstdio>
#include <string>

#include "zovm/file/CFile.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CWinFileService.h"

namespace {

constexpr u16 MOUNT_TABLE_SIZE = 32;

// The folder of the program, from the path it was started with; the current
// folder when that path names no folder.
std::string ProgramFolder(const char* argv0) {
  std::string given = argv0 ? argv0 : "";
  char full[256] = {};
  // A bare name, as when the shell found the program through its search path, says nothing about
  // the folder; a path that cannot be resolved is treated alike.
  if (given.find('/') == std::string::npos || FileGetInfo(given.c_str(), FILE_INFO_FULL_PATH, full)) {
    if (FileGetInfo("", FILE_INFO_FULL_PATH, full)) return ".";
    return full;
  }
  std::string path = full;
  std::string::size_type slash = path.rfind('/');
  // "/opt/game/zvgame" gives "/opt/game"; for "/zvgame" the slash itself is kept, since an empty
  // folder would not mean the root.
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

// Takes main's set-up down in reverse order, the log last.
void ShutDown() {
  (void)UnregisterWinFileService();
  (void)FileSystemShutdown();
  DestroyLog();
}

}  // namespace

int main(int argc, char** argv) {
  CLog& log = GetLog();
  if (TErrorId err = FileSystemInit(MOUNT_TABLE_SIZE)) {
    // The log has no file yet, so failures this early go to stderr.
    std::fprintf(stderr, "zvgame: cannot create the mount table (%s)\n", err);
    DestroyLog();
    return 1;
  }
  if (TErrorId err = RegisterWinFileService()) {
    std::fprintf(stderr, "zvgame: cannot start the file service (%s)\n", err);
    ShutDown();
    return 1;
  }

  std::string folder = ProgramFolder(argc > 0 ? argv[0] : nullptr);
  TErrorId made = FileMakeDir(folder.c_str(), "logs");
  std::string logPath = folder + "/logs/vx.log";
  // An existing folder is the usual case after the first run. Another error is passed on as the
  // reason and the log is not opened.
  TErrorId opened = made && made != ERR_ALREADYEXISTS ? made : log.Open(logPath.c_str());

  char current[256] = {};
  if (FileGetInfo("", FILE_INFO_FULL_PATH, current)) std::snprintf(current, sizeof(current), ".");
  if (log.enabled) {
    log.Printf("%s", LOG_SEPARATOR);
    log.PrintLine("Engine runtime started\nfile service: disk under the empty prefix\nrunning in %s", current);
  }

  std::printf("zvgame: engine runtime and file service started\n");
  std::printf("  mounted: the disk file service under the empty prefix (every path)\n");
  std::printf("  running in: %s\n", current);
  std::printf("  program folder: %s\n", folder.c_str());
  // A missing log is only reported; the run still ends with status 0.
  if (opened) {
    std::printf("  log: none (%s: %s)\n", logPath.c_str(), opened);
  } else {
    std::printf("  log: %s\n", logPath.c_str());
  }

  ShutDown();
  return 0;
}
