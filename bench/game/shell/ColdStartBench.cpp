// Cold start to the first presented frame: zvgame run headless (offscreen
// video, software renderer) with -frames=1 -nosplash over the built run folder, beside
// a bare SDL program that opens a 1024 x 768 window and presents one frame.
// Both are started as new processes and waited for; the difference is what
// the engine's start-up and shut-down add (goal: at most 150 ms more).
// The bare peer is this benchmark program itself, started with
// ZV_BARE_SDL_FRAME=1: it presents its frame and ends before main runs.
// BM_ZvgameStartupSteps runs the same start in a copy of the run folder whose
// "Config.ini" starts the profiler: each start-up step is a profiler section
// ("step: ..."), reported as a counter in milliseconds per run (the script
// registrars summed as "registrars"; the map scene's own steps, "scene: ...",
// up to its first frame). Each program is started once untimed first.

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include <SDL.h>

#include "tests/support/BuildPaths.h"


extern char** environ;

namespace {

// The bare peer: window, renderer, one cleared and presented frame.
[[maybe_unused]] const bool g_BarePeer = [] {
  const char* bare = std::getenv("ZV_BARE_SDL_FRAME");
  if (!bare || std::string(bare) != "1") return false;
  if (SDL_Init(SDL_INIT_VIDEO) != 0) _exit(1);
  SDL_Window* window = SDL_CreateWindow("bare", 0, 0, 1024, 768, SDL_WINDOW_SHOWN);
  SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
  if (renderer) {
    SDL_SetRenderDrawColor(renderer, 20, 30, 40, 255);
    SDL_RenderClear(renderer);
    SDL_RenderPresent(renderer);
    SDL_DestroyRenderer(renderer);
  }
  if (window) SDL_DestroyWindow(window);
  SDL_Quit();
  _exit(renderer ? 0 : 1);
}();

std::vector<std::string> HeadlessEnvironment(bool bare) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.emplace_back("SDL_VIDEODRIVER=offscreen");
  env.emplace_back("SDL_RENDER_DRIVER=software");
  env.emplace_back("SDL_FRAMEBUFFER_ACCELERATION=0");
  env.emplace_back("XDG_RUNTIME_DIR=/tmp");
  // The installation record goes beside the build, not into the user's folder.
  env.emplace_back("XDG_CONFIG_HOME=" + BinaryDir());
  if (bare) env.emplace_back("ZV_BARE_SDL_FRAME=1");
  return env;
}

// Starts the program and waits for it; false when it did not end with 0.
bool RunProcess(const std::string& path, const std::vector<std::string>& args, const std::vector<std::string>& env,
                const char* folder) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", 1, 0);
  if (folder) posix_spawn_file_actions_addchdir_np(&actions, folder);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_ZvgameColdStartFirstFrame(benchmark::State& state) {
  const std::vector<std::string> env = HeadlessEnvironment(false);
  // One start untimed: the installation record names this folder from then on,
  // so no timed start rewrites it.
  (void)RunProcess(BinaryDir() + "/run/zvgame", {"-frames=1", "-nosplash"}, env, (BinaryDir() + "/run").c_str());
  for (auto _ : state) {
    if (!RunProcess(BinaryDir() + "/run/zvgame", {"-frames=1", "-nosplash"}, env, (BinaryDir() + "/run").c_str())) {
      state.SkipWithError("zvgame did not run");
      break;
    }
  }
}
BENCHMARK(BM_ZvgameColdStartFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_BareSdlColdStartFirstFrame(benchmark::State& state) {
  const std::vector<std::string> env = HeadlessEnvironment(true);
  char self[4096] = {};
  const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
  if (length <= 0) {
    state.SkipWithError("no program path");
    return;
  }
  for (auto _ : state) {
    if (!RunProcess(self, {}, env, nullptr)) {
      state.SkipWithError("the bare program did not run");
      break;
    }
  }
}
BENCHMARK(BM_BareSdlColdStartFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// A copy of the run folder (hard links where the file system allows) whose
// "Config.ini" has the profiler write "profile.xml" from the start.
std::string MakeProfiledRunFolder() {
  namespace fs = std::filesystem;
  const fs::path run = BinaryDir() + "/run";
  const fs::path copy = BinaryDir() + "/bench-startup-run";
  std::error_code ec;
  fs::remove_all(copy, ec);
  fs::create_directories(copy, ec);
  for (const fs::directory_entry& entry : fs::directory_iterator(run, ec)) {
    const std::string name = entry.path().filename().string();
    if (name == "logs" || name == "Config.ini") continue;
    std::error_code linkError;
    fs::copy(entry.path(), copy / name, fs::copy_options::recursive | fs::copy_options::create_hard_links,
             linkError);
    if (linkError) fs::copy(entry.path(), copy / name, fs::copy_options::recursive, ec);
  }
  std::ifstream in(run / "Config.ini", std::ios::binary);
  std::string config((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string::size_type profile = config.find("[profile]");
  const std::string section = "[profile]\nFile=profile.xml\nStart=1\n";
  if (profile == std::string::npos) {
    config += "\n" + section;
  } else {
    config.replace(profile, 9, section);
  }
  std::ofstream(copy / "Config.ini", std::ios::binary) << config;
  return copy.string();
}

// The "step: " sections of a profiler report: name -> total microseconds.
std::map<std::string, double> ReadStepTimes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::map<std::string, double> steps;
  const std::string namePrefix = "name=\"step: ";
  for (std::string::size_type at = text.find(namePrefix); at != std::string::npos;
       at = text.find(namePrefix, at + 1)) {
    const std::string::size_type nameStart = at + namePrefix.size();
    const std::string::size_type nameEnd = text.find('"', nameStart);
    const std::string::size_type total = text.find("total=\"", nameEnd);
    if (nameEnd == std::string::npos || total == std::string::npos) break;
    std::string name = text.substr(nameStart, nameEnd - nameStart);
    if (name.rfind("registrar ", 0) == 0) name = "registrars";
    steps[name] += std::strtod(text.c_str() + total + 7, nullptr);
  }
  return steps;
}

void BM_ZvgameStartupSteps(benchmark::State& state) {
  const std::vector<std::string> env = HeadlessEnvironment(false);
  const std::string folder = MakeProfiledRunFolder();
  (void)RunProcess(folder + "/zvgame", {"-frames=1", "-nosplash"}, env, folder.c_str());
  std::map<std::string, double> sums;
  unsigned runs = 0;
  for (auto _ : state) {
    if (!RunProcess(folder + "/zvgame", {"-frames=1", "-nosplash"}, env, folder.c_str())) {
      state.SkipWithError("zvgame did not run");
      break;
    }
    state.PauseTiming();
    for (const auto& [name, microseconds] : ReadStepTimes(folder + "/profile.xml")) sums[name] += microseconds;
    ++runs;
    state.ResumeTiming();
  }
  double all = 0;
  for (const auto& [name, microseconds] : sums) {
    state.counters[name] = runs ? microseconds / runs / 1000.0 : 0.0;
    all += microseconds;
  }
  state.counters["all timed steps"] = runs ? all / runs / 1000.0 : 0.0;
}
BENCHMARK(BM_ZvgameStartupSteps)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
