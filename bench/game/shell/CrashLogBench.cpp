// The crash log written outside a real fault: every step of WriteCrashLog
// (the folder, the build and game lines, the system block with its 100 ms
// processor-speed sample, the exception block with the stack and the
// modules, the script lines, the report and the 400 x 300 screenshot from
// the buffers made at start-up, the global log copies, the profiler's
// report, the display mode) from the preallocated report text; the goal is
// under 200 ms. Peer: the same files (a report of the same length, the
// screenshot's bytes, the two copies and the profiler's report) written with
// stdio and std::filesystem::copy_file: the floor of the file work alone.

#include <benchmark/benchmark.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "game/shell/CrashSetup.h"
#include "game/shell/OSApp.h"
#include "game/shell/ShellConfig.h"
#include "game/shell/ShellWindow.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CProfiler.h"
#include "zovm/file/CWinFileService.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/ui/CWin32Window.h"

namespace {

constexpr char STEM[] = "12-00-00";

// An offscreen window with a picture, the file service, the crash log's
// scope with "Config.ini"'s switches (the fault passed on, so the log
// returns) and a running profiler, for one benchmark.
struct TCrashBench {
  TCrashBench() {
    char pattern[] = "/tmp/zvcrashbenchXXXXXX";
    folder = mkdtemp(pattern) ? pattern : "";
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 1);
    ok = !folder.empty() && FileSystemInit(32) == nullptr && RegisterWinFileService() == nullptr;
    app = std::make_unique<COSAppScope>("zvgame");
    ok = ok && !app->GetError() && g_OSWindow && !g_OSWindow->SetSurfaceType(PIXEL_555);
    if (!ok) return;
    CBitmap* picture = g_OSWindow->GetSurface();
    for (i32 y = 0; y < picture->GetHeight(); ++y) {
      for (i32 x = 0; x < picture->GetWidth(); ++x) picture->SetPixel(x, y, static_cast<u32>(x ^ y) & 0x7FFF);
    }
    modes = std::make_unique<COSAppDisplayModes>(g_OSApp);
    g_SavedDisplayMode = modes->GetCurrentIndex();
    std::filesystem::create_directories(folder + "/global");
    crashLog = std::make_unique<CCrashLogScope>(folder, STEM, nullptr);
    TVXConfig config;
    config.disableExceptionHandler = 1;
    config.globalLogPath = folder + "/global/";
    config.profileFile = folder + "/profile.xml";
    crashLog->SetConfig(config);
    crashLog->SetDisplayModes(modes.get());
    CreateProfiler();
    g_Profiler->Start();
    (void)g_Profiler->OpenSection("step: bench");
    fault.signal = SIGSEGV;
    fault.code = SEGV_MAPERR;
    fault.address = 0x10;
    fault.ip = reinterpret_cast<std::uintptr_t>(&WriteCrashLog);
    fault.sp = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    fault.bp = fault.sp;
  }
  ~TCrashBench() {
    delete g_Profiler;
    g_Profiler = nullptr;
    crashLog.reset();
    modes.reset();
    app.reset();
    (void)UnregisterWinFileService();
    (void)FileSystemShutdown();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }
  std::string folder;
  bool ok = false;
  std::unique_ptr<COSAppScope> app;
  std::unique_ptr<COSAppDisplayModes> modes;
  std::unique_ptr<CCrashLogScope> crashLog;
  TOsFault fault;
};


void BM_WriteCrashLog(benchmark::State& state) {
  // Made and ended within the benchmark: the file system and the window are
  // the process's own, and the other benchmarks of this program make theirs.
  TCrashBench bench;
  if (!bench.ok) {
    state.SkipWithError("no offscreen window or file service");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(WriteCrashLog(bench.fault));
  const std::string report = bench.folder + "/logs/" + STEM + "/vx.log";
  state.counters["report_bytes"] = static_cast<double>(std::filesystem::file_size(report));
}
BENCHMARK(BM_WriteCrashLog)->Unit(benchmark::kMillisecond)->Iterations(10);

void WriteBytes(const std::string& path, const std::vector<char>& bytes) {
  if (FILE* file = std::fopen(path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
  }
}

void BM_PeerStdioFiles(benchmark::State& state) {
  // Made and ended within the benchmark: the file system and the window are
  // the process's own, and the other benchmarks of this program make theirs.
  TCrashBench bench;
  if (!bench.ok) {
    state.SkipWithError("no offscreen window or file service");
    return;
  }
  (void)WriteCrashLog(bench.fault);
  const std::string logs = bench.folder + "/logs/" + STEM;
  const std::vector<char> report(std::filesystem::file_size(logs + "/vx.log"), 'r');
  const std::vector<char> screen(std::filesystem::file_size(logs + "/screen.bmp"), 's');
  const std::string profileText = g_Profiler->ReportText();
  const std::vector<char> profile(profileText.begin(), profileText.end());
  const std::string peer = bench.folder + "/peer";
  const auto overwrite = std::filesystem::copy_options::overwrite_existing;
  for (auto _ : state) {
    std::filesystem::create_directories(peer);
    WriteBytes(peer + "/vx.log", report);
    WriteBytes(peer + "/screen.bmp", screen);
    std::filesystem::copy_file(peer + "/vx.log", bench.folder + "/global/peerDEBUGvx.log", overwrite);
    WriteBytes(peer + "/profile.xml", profile);
    std::filesystem::copy_file(peer + "/profile.xml", bench.folder + "/global/peerDEBUGprofile.xml", overwrite);
  }
}
BENCHMARK(BM_PeerStdioFiles)->Unit(benchmark::kMillisecond);

}  // namespace
