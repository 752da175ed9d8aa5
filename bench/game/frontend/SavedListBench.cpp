// The saved-game page's list of 1,000 saves (beside each its preview
// picture): the profile folder searched through the file API, each save's
// time read, the list ordered and its item texts made, beside a plain
// listing of the same folder as a careful caller writes it with the standard
// library (the names filtered by extension, each time read, sorted newest
// first). Goal: at most 3 times the plain listing.

#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <strings.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "game/frontend/SavedGamePages.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CWinFileService.h"

namespace {

constexpr int SAVED_LIST_BENCH_FILES = 1000;

// A fresh current folder with the saves and their pictures.
struct TSavedListBenchFolder {
  TSavedListBenchFolder() {
    namespace fs = std::filesystem;
    root = fs::temp_directory_path() / ("zv_savedlist_bench_" + std::to_string(getpid()));
    fs::create_directories(root / "saves");
    for (int i = 0; i < SAVED_LIST_BENCH_FILES; ++i) {
      const fs::path save = root / "saves" / ("game " + std::to_string(i) + ".snr");
      std::ofstream(save) << "save";
      std::ofstream(save.string() + ".bmp") << "picture";
      fs::last_write_time(save, fs::file_time_type::clock::now() - std::chrono::seconds(i * 37 % 1000));
    }
    GetLog().enabled = 0;
    ok = chdir(root.c_str()) == 0 && FileSystemInit(32) == nullptr && RegisterWinFileService() == nullptr;
  }
  ~TSavedListBenchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  std::filesystem::path root;
  bool ok = false;
};

TSavedListBenchFolder& SavedListBenchFolder() {
  static TSavedListBenchFolder folder;
  return folder;
}

void BM_SavedGameList(benchmark::State& state) {
  if (!SavedListBenchFolder().ok) return state.SkipWithError("no file system");
  for (auto _ : state) {
    std::vector<std::string> items;
    for (const TSavedFile& file : FindSavedFiles("saves/", {"snr"})) items.push_back(SavedFileItemText(file));
    if (items.size() != SAVED_LIST_BENCH_FILES) return state.SkipWithError("the saves are not all listed");
    benchmark::DoNotOptimize(items.data());
  }
}
BENCHMARK(BM_SavedGameList)->Unit(benchmark::kMillisecond);

struct TPlainSave {
  std::string name;
  time_t time;
};

void BM_PlainSavedListing(benchmark::State& state) {
  if (!SavedListBenchFolder().ok) return state.SkipWithError("no file system");
  for (auto _ : state) {
    std::vector<TPlainSave> saves;
    for (const auto& entry : std::filesystem::directory_iterator("saves")) {
      const std::string name = entry.path().filename().string();
      const std::string::size_type dot = name.rfind('.');
      if (dot == std::string::npos || strcasecmp(name.c_str() + dot + 1, "snr") != 0) continue;
      struct stat info;
      if (::stat(entry.path().c_str(), &info) != 0 || S_ISDIR(info.st_mode)) continue;
      saves.push_back(TPlainSave{name.substr(0, dot), info.st_mtime});
    }
    std::sort(saves.begin(), saves.end(), [](const TPlainSave& a, const TPlainSave& b) { return a.time > b.time; });
    if (saves.size() != SAVED_LIST_BENCH_FILES) return state.SkipWithError("the saves are not all listed");
    benchmark::DoNotOptimize(saves.data());
  }
}
BENCHMARK(BM_PlainSavedListing)->Unit(benchmark::kMillisecond);

}  // namespace
