// Building the main menu as the frame shows it (its template with the tips,
// the notice, the version, the tip rotation read from "settings.ini"),
// beside the floor: the same template loaded into a bare INI dialog. A
// third figure is the whole back-button switch, with the old menu's save.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <memory>

#include "game/frontend/CVXUIMainMenu.h"
#include "game/frontend/CVXUIMenu.h"
#include "game/modes/TVXGameSettings.h"
#include "bench/game/frontend/MenuTree.h"
#include "tests/support/BuildPaths.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CWinFileService.h"
#include "zovm/gfx/CResourceLoader.h"
#include "zovm/ui/CUIIniTypes.h"

namespace {

// A folder laid out as the program's file tree: the menu templates, the
// pictures and fonts the build draws and the English tips, linked in.
struct TMenuTree {
  TMenuTree() {
    namespace fs = std::filesystem;
    root = fs::temp_directory_path() / ("zv_mainmenu_bench_" + std::to_string(getpid()));
    std::error_code ec;
    LinkMenuFiles(root);
    const fs::path data = fs::path(SourceDir()) / "content/packs/data";
    fs::create_symlink(data / "data/copyrights.txt", root / "data/copyrights.txt", ec);
    fs::create_directory_symlink(fs::path(SourceDir()) / "content/local/English/CurrentLang", root / "CurrentLang", ec);
    ok = chdir(root.c_str()) == 0 && FileSystemInit(32) == nullptr && RegisterWinFileService() == nullptr;
  }
  ~TMenuTree() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  std::filesystem::path root;
  bool ok = false;
};

TMenuTree& Tree() {
  static TMenuTree tree;
  return tree;
}

// The switch as the frame's queue delivers it: the old page goes, the new
// one loads and opens. False when the page was not shown.
bool ShowThroughFrame(CVXUIMenuFrame& frame, CVXUIMainMenu* menu) {
  TMessage show;
  show.id = UIM_SHOW_MENU;
  show.param1 = WindowAddress(menu);
  (void)frame.OnMessage(&show);
  return frame.GetCurrentMenu() == menu;
}

size_t CountControls(CWindow* dialog) {
  size_t controls = 0;
  for (CWindow* w = dialog->GetFirstChild(); w; w = w->GetNextSibling()) ++controls;
  return controls;
}

// Building a main menu: each one on a fresh frame, so the previous menu's
// going (which stores the tip position) stays out of the timing.
void BM_BuildMainMenu(benchmark::State& state) {
  if (!Tree().ok) {
    state.SkipWithError("the file tree could not be set up");
    return;
  }
  TResourceCacheScope cache;
  std::unique_ptr<TVXBasicGameSettings> result;
  size_t controls = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::unique_ptr<CVXUIMenuFrame> frame(MakeWindow<CVXUIMenuFrame>(&result));
    g_MenuFrame = frame.get();
    state.ResumeTiming();
    auto* menu = MakeWindow<CVXUIMainMenu>();
    if (!ShowThroughFrame(*frame, menu)) {
      state.SkipWithError("the main menu was not shown");
      break;
    }
    state.PauseTiming();
    controls = CountControls(menu);
    frame.reset();
    g_MenuFrame = nullptr;
    state.ResumeTiming();
  }
  state.counters["controls"] = static_cast<double>(controls);
}
BENCHMARK(BM_BuildMainMenu)->Unit(benchmark::kMicrosecond);

// A back button's switch: the shown main menu goes (writing "settings.ini"
// through its replacing save) and a new one is built.
void BM_SwitchMainMenu(benchmark::State& state) {
  if (!Tree().ok) {
    state.SkipWithError("the file tree could not be set up");
    return;
  }
  TResourceCacheScope cache;
  std::unique_ptr<TVXBasicGameSettings> result;
  std::unique_ptr<CVXUIMenuFrame> frame(MakeWindow<CVXUIMenuFrame>(&result));
  g_MenuFrame = frame.get();
  for (auto _ : state) {
    if (!ShowThroughFrame(*frame, MakeWindow<CVXUIMainMenu>())) {
      state.SkipWithError("the main menu was not shown");
      break;
    }
  }
  frame.reset();
  g_MenuFrame = nullptr;
}
BENCHMARK(BM_SwitchMainMenu)->Unit(benchmark::kMicrosecond);

// The floor: the template alone, loaded into a plain dialog and deleted.
void BM_LoadMainMenuIniOnly(benchmark::State& state) {
  if (!Tree().ok) {
    state.SkipWithError("the file tree could not be set up");
    return;
  }
  TResourceCacheScope cache;
  const TWinRect screen{0, 0, 1023, 767};
  CWindow parent(nullptr, &screen, WS_VISIBLE);
  for (auto _ : state) {
    auto* dialog = MakeWindow<CUIIniDialog>(&parent);
    if (dialog->LoadFromIni(MAIN_MENU_INI, nullptr, nullptr, g_UIControlTypes)) {
      state.SkipWithError("the template did not load");
      delete dialog;
      return;
    }
    delete dialog;
  }
}
BENCHMARK(BM_LoadMainMenuIniOnly)->Unit(benchmark::kMicrosecond);

}  // namespace
