#pragma once
// Three machines (or as many as a run asks) of the program's network game
// sharing this host on 127.0.0.2 to 127.0.0.4 ("-netaddr="), each a forked process of its own in a
// folder of its own, playing the sample game's network settings
// "data/settings-local.xml", giving its player's orders from a seeded feed
// ("-feed=") and recording its ticks ("-record="); their replays are read
// back and compared.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "game/shell/ProgramMain.h"
#include "tests/game/shell/HeadlessProgram.h"
#include "tests/game/shell/RecordedTicks.h"
#include "tests/support/LoopbackLock.h"
#include "tests/support/TempDir.h"

namespace three_machines {

inline constexpr const char* LOCAL_SETTINGS = "-settings=data/settings-local.xml";
// Where a run's own settings file is written in each machine's folder.
inline constexpr const char* RUN_SETTINGS_FILE = "settings-run.xml";

// One run of the three machines.
struct TRun {
  // To every machine's command line (the run's length among them:
  // "-frames=" or "-ticks=").
  std::vector<std::string> all;
  // To the third machine's alone.
  std::vector<std::string> third;
  // The third machine stops itself ("-freezeat=" in third): it is killed once
  // the other two ended and only their replays are compared.
  bool thirdFreezes = false;
  // "Config.ini" keys set in every machine's copy ("MinTickSize=1").
  std::vector<std::pair<std::string, std::string>> config;
  // How many machines play (from 127.0.0.2 on).
  int machines = 3;
  // A settings file of the run's own, written into every machine's folder
  // and played in place of LOCAL_SETTINGS when not empty.
  std::string settingsFile;
  // When not empty, the last machine's own settings file in place of
  // settingsFile: a machine that starts from another game than its peers.
  std::string lastSettingsFile;
};

// Sets key=value in the "Config.ini" at path: the key's line is replaced, or
// the line is added to the section it belongs to when the file has none.
inline void SetConfigKey(const std::filesystem::path& path, const std::string& key, const std::string& value) {
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  const std::string line = key + "=" + value;
  size_t at = text.rfind("\n" + key + "=");
  if (at != std::string::npos) {
    const size_t end = text.find_first_of("\r\n", at + 1);
    text.replace(at + 1, (end == std::string::npos ? text.size() : end) - at - 1, line);
  } else {
    const size_t section = text.find("[Network]");
    ASSERT_NE(section, std::string::npos) << "no [Network] section in " << path;
    text.insert(text.find('\n', section) + 1, line + "\n");
  }
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The test's folders and the lock on the machines' addresses.
class CThreeMachines {
  // Held from the making to the end: the machines bind 127.0.0.2-4.
  CLoopbackLock loopback;

 public:
  CThreeMachines() {
    SetHeadlessProgramEnvironment(dir.Path());
    setenv("ASAN_OPTIONS", "detect_leaks=0", 0);
    old = std::filesystem::current_path();
  }
  ~CThreeMachines() {
    std::filesystem::current_path(old);
    unsetenv("XDG_CONFIG_HOME");
  }
  CThreeMachines(const CThreeMachines&) = delete;
  CThreeMachines& operator=(const CThreeMachines&) = delete;

  // A machine's folder: the build's packs (read only), its own copy of the
  // game folder and the configuration.
  std::filesystem::path Machine(const std::string& name) {
    const std::filesystem::path at = std::filesystem::path(dir.Path()) / name;
    std::filesystem::create_directories(at);
    CopyRunFolder(at);
    return at;
  }
  // The program's run in this process (a forked child): args after the
  // program's name.
  static int Run(std::vector<const char*> args) {
    args.insert(args.begin(), "./zvgame");
    return ProgramMain(static_cast<int>(args.size()), const_cast<char**>(args.data()));
  }

  // Plays one run in three fresh folders (named by prefix and the address's
  // last number) and compares the replays. folders receives the folders.
  TRecordedTicks Play(const TRun& run, const std::string& prefix = "machine",
                      std::vector<std::filesystem::path>* folders = nullptr) {
    TRecordedTicks result;
    std::vector<std::filesystem::path> made;
    for (int n = 0; n < run.machines; ++n) {
      made.push_back(Machine(prefix + std::to_string(n + 2)));
      for (const auto& [key, value] : run.config) SetConfigKey(made.back() / "Config.ini", key, value);
      if (!run.settingsFile.empty()) {
        const bool last = n + 1 == run.machines && !run.lastSettingsFile.empty();
        std::ofstream(made.back() / RUN_SETTINGS_FILE, std::ios::binary)
            << (last ? run.lastSettingsFile : run.settingsFile);
      }
    }
    const std::string settings =
        run.settingsFile.empty() ? std::string(LOCAL_SETTINGS) : std::string("-settings=") + RUN_SETTINGS_FILE;
    if (folders) *folders = made;
    std::vector<pid_t> children;
    for (int n = 0; n < run.machines; ++n) {
      const pid_t pid = fork();
      if (pid < 0) {
        result.failure = "fork failed";
        break;
      }
      if (pid == 0) {
        std::filesystem::current_path(made[n]);
        if (!std::freopen("out.txt", "w", stdout)) _exit(90);
        const std::string address = "-netaddr=127.0.0." + std::to_string(n + 2);
        const std::string feed = "-feed=" + std::to_string(1000 + n);
        // The password the game's transport key is stretched from.
        std::vector<const char*> args = {"-nosplash", settings.c_str(), address.c_str(), feed.c_str(),
                                         "-record=ticks.rpl", "-password=three"};
        for (const std::string& more : run.all) args.push_back(more.c_str());
        if (n == 2) {
          for (const std::string& more : run.third) args.push_back(more.c_str());
        }
        const int status = Run(args);
        // _exit flushes nothing: the run's last lines would be lost.
        std::fflush(stdout);
        _exit(status == 0 ? 0 : 91);
      }
      children.push_back(pid);
    }
    const size_t compared = run.thirdFreezes ? 2 : static_cast<size_t>(run.machines);
    for (size_t n = 0; n < children.size(); ++n) {
      if (n >= compared) kill(children[n], SIGKILL);
      int status = 0;
      waitpid(children[n], &status, 0);
      if (n < compared && (!WIFEXITED(status) || WEXITSTATUS(status) != 0)) {
        result.failure = "a machine ended with " + std::to_string(status);
      }
    }
    if (!result.failure.empty()) return result;
    std::vector<std::filesystem::path> replays;
    for (size_t n = 0; n < compared; ++n) replays.push_back(made[n] / "ticks.rpl");
    return CompareRecordedTicks(replays);
  }

  TempDir dir;
  std::filesystem::path old;
};

// What a machine printed on its console (the out.txt of its folder).
inline std::string MachineOutput(const std::filesystem::path& folder) {
  std::ifstream out(folder / "out.txt");
  return std::string((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
}

// The words a machine's "desync.txt" names, and the game time its dump gives
// as the end of the tick it stood in.
struct TDesyncReport {
  std::string failure;
  u32 tick = 0;
  u32 hash = 0;
  u32 comparedTo = 0;
  u32 tickEnd = 0;
};

// The one report under the machine's "logs/", in the folder of the run's
// name ("HH-MM-SS-" and the machine's address).
inline TDesyncReport ReadDesyncReport(const std::filesystem::path& folder, const std::string& address) {
  TDesyncReport report;
  std::vector<std::filesystem::path> found;
  if (std::filesystem::is_directory(folder / "logs")) {
    for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(folder / "logs")) {
      if (std::filesystem::exists(entry.path() / "desync.txt")) found.push_back(entry.path());
    }
  }
  if (found.size() != 1) {
    report.failure = std::to_string(found.size()) + " reports";
    return report;
  }
  const std::string name = found[0].filename().string();
  if (name.size() < address.size() + 1 || name.compare(name.size() - address.size() - 1, std::string::npos,
                                                       "-" + address) != 0) {
    report.failure = "the report's folder is " + name;
    return report;
  }
  std::ifstream in(found[0] / "desync.txt");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t end = text.find("\n[GAMETIME]");
  const size_t tickEnd = text.find("\ngametimetickend = ");
  if (std::sscanf(text.c_str(), "[DESYNC]\nTick=0x%8x\nHash=0x%8x\nComparedTo=0x%8x\n", &report.tick, &report.hash,
                  &report.comparedTo) != 3 ||
      end == std::string::npos || tickEnd == std::string::npos ||
      std::sscanf(text.c_str() + tickEnd, "\ngametimetickend = %8x", &report.tickEnd) != 1) {
    report.failure = "unreadable report:\n" + text.substr(0, 200);
  }
  return report;
}

}  // namespace three_machines
