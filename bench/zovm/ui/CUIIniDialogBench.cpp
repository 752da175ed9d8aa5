// Building the control gallery's dialog from its INI file (templates from a
// second file, constants, expressions, 52 controls with their pictures and
// fonts through the resource cache), beside its floor: reading the same INI
// file into a CHashIni and nothing more.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <memory>

#include "zovm/file/CHashIni.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CWinFileService.h"
#include "zovm/gfx/CResourceLoader.h"
#include "zovm/ui/CUIIniDialog.h"
#include "zovm/ui/CUIIniTypes.h"
#include "tests/support/BuildPaths.h"

namespace {

constexpr char GALLERY[] = "menuini/Gallery.ini";

// A folder laid out as the program's file tree: the sample data and the
// built fonts, linked in, with the disk service over it.
struct TTree {
  TTree() {
    namespace fs = std::filesystem;
    root = fs::temp_directory_path() / ("zv_inidlg_bench_" + std::to_string(getpid()));
    std::error_code ec;
    fs::create_directories(root / "data", ec);
    const fs::path data = fs::path(SourceDir()) / "content/packs/data";
    fs::create_directory_symlink(data / "menuini", root / "menuini", ec);
    fs::create_directory_symlink(data / "data/ui", root / "data/ui", ec);
    fs::create_directory_symlink((BinaryDir() + "/content/fonts/data/fonts"), root / "data/fonts", ec);
    ok = chdir(root.c_str()) == 0 && FileSystemInit(32) == nullptr && RegisterWinFileService() == nullptr;
  }
  ~TTree() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  std::filesystem::path root;
  bool ok = false;
};

TTree& Tree() {
  static TTree tree;
  return tree;
}

void BM_BuildGalleryFromIni(benchmark::State& state) {
  if (!Tree().ok) {
    state.SkipWithError("the file tree could not be set up");
    return;
  }
  // The cache (and the font files it keeps open) goes with the run.
  TResourceCacheScope cache;
  const TWinRect screen{0, 0, 1023, 767};
  CWindow parent(nullptr, &screen, WS_VISIBLE);
  size_t controls = 0;
  for (auto _ : state) {
    auto* dialog = MakeWindow<CUIIniDialog>(&parent);
    if (dialog->LoadFromIni(GALLERY, nullptr, nullptr, g_UIControlTypes)) {
      state.SkipWithError("the gallery did not load");
      delete dialog;
      return;
    }
    controls = 0;
    for (CWindow* w = dialog->GetFirstChild(); w; w = w->GetNextSibling()) ++controls;
    delete dialog;
  }
  state.counters["controls"] = static_cast<double>(controls);
}
BENCHMARK(BM_BuildGalleryFromIni)->Unit(benchmark::kMicrosecond);

// The floor: the same file read into a hashed INI file.
void BM_ReadGalleryIniOnly(benchmark::State& state) {
  if (!Tree().ok) {
    state.SkipWithError("the file tree could not be set up");
    return;
  }
  for (auto _ : state) {
    CHashIni ini(100, 1000);
    if (ini.Load(GALLERY)) {
      state.SkipWithError("the gallery file could not be read");
      return;
    }
    benchmark::DoNotOptimize(ini.GetFirstSection());
  }
}
BENCHMARK(BM_ReadGalleryIniOnly)->Unit(benchmark::kMicrosecond);

}  // namespace
