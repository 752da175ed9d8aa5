// The settings dialog of the setup page over a folder of 500 scenario packs
// (its template, the value lists and the scenario list, which makes every
// pack's settings to learn its name, width and kind), beside the floor: the
// settings of each of the 500 packs made once, which any list of them must do.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <cstdio>
#include <memory>
#include <string>

#include "game/frontend/CVXUIMultiplayerGame.h"
#include "game/frontend/CVXUIMultiplayerSettings.h"
#include "game/frontend/GameSetupLists.h"
#include "engine/world/TVXMapDescr.h"
#include "game/modes/GameFolder.h"
#include "game/modes/TVXGameSettings.h"
#include "bench/game/frontend/MenuTree.h"
#include "tests/support/BuildPaths.h"
#include "zovm/file/CBFZP.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CWinFileService.h"
#include "zovm/file/CZPFS.h"
#include "zovm/gfx/CResourceLoader.h"
#include "zovm/ui/CUIList.h"

namespace {

constexpr int SCENARIO_PACKS = 500;

bool WritePackFile(CZPFS& fs, const char* name, const std::string& text) {
  TErrorId error = nullptr;
  TFilePtr file(fs.Open(name, FILE_WRITE | FILE_CREATE | FILE_TRUNCATE, &error));
  return file && !file->Write(text.data(), static_cast<u32>(text.size()), nullptr);
}

// One scenario of four players as a pack.
bool WriteScenarioPack(const std::string& path) {
  auto* pool = new CBFZP();
  if (pool->Create(path.c_str(), 512, CBFZP::NO_LIMIT)) {
    delete pool;
    return false;
  }
  CZPFS fs(pool);
  bool ok = fs.MakeDir("", "Maps") == nullptr && fs.MakeDir("/Maps", "m") == nullptr;
  ok = ok && WritePackFile(fs, "game.xml",
                           "<game><properties name=\"Valley\" author=\"Us\" description=\"Two rivers\" start_map=\"m\" "
                           "start_player=\"0\" season=\"spring\" adventure=\"0\"/></game>");
  ok = ok && WritePackFile(fs, "Maps/m/map.xml",
                           "<map name=\"m\" displayname=\"M\" descr=\"\"><size x=\"16384\" y=\"16384\"/></map>");
  for (int k = 0; ok && k < 8; ++k) {
    const std::string xml = "<playerdata id=\"" + std::to_string(k) + "\" name=\"P" + std::to_string(k) +
                            "\" race=\"Mutable\" control=\"" + (k < 4 ? "Both" : "Disabled") +
                            "\" AI=\"mapai\" color=\"31\" bonus=\"-1\" relations=\"" + std::string(128, '0') + "\"/>";
    ok = WritePackFile(fs, ("player" + std::to_string(k) + ".xml").c_str(), xml);
  }
  return ok && pool->Flush() == nullptr;
}

// The program's file tree with the menu templates, pictures, fonts and 500
// scenario packs.
struct TSettingsTree {
  TSettingsTree() {
    namespace fs = std::filesystem;
    root = fs::temp_directory_path() / ("zv_settings_bench_" + std::to_string(getpid()));
    std::error_code ec;
    fs::create_directories(root / "Scenarios", ec);
    LinkMenuFiles(root);
    ok = chdir(root.c_str()) == 0 && FileSystemInit(32) == nullptr && RegisterWinFileService() == nullptr;
    const std::string first = (root / "Scenarios/Map000.bfzp").string();
    ok = ok && WriteScenarioPack(first);
    for (int i = 1; ok && i < SCENARIO_PACKS; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "Map%03d.bfzp", i);
      ok = fs::copy_file(first, root / "Scenarios" / name, ec) && !ec;
    }
  }
  ~TSettingsTree() {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  std::filesystem::path root;
  bool ok = false;
};

TSettingsTree& SettingsTree() {
  static TSettingsTree tree;
  return tree;
}

// Opening the dialog over a setup page that shows the first scenario.
void BM_OpenSettingsOver500Scenarios(benchmark::State& state) {
  if (!SettingsTree().ok) {
    state.SkipWithError("the file tree could not be set up");
    return;
  }
  TResourceCacheScope cache;
  std::unique_ptr<TVXBasicGameSettings> result;
  std::unique_ptr<CVXUIMenuFrame> frame(MakeWindow<CVXUIMenuFrame>(&result));
  g_MenuFrame = frame.get();
  auto* page = MakeWindow<CVXUIMultiplayerGame>(true);
  TVXGameSetup& setup = page->GetSetup();
  setup.players = 4;
  (void)SetSetupText(setup.map, sizeof setup.map, "scenarios/Map000");
  int listed = 0;
  for (auto _ : state) {
    OpenMultiplayerSettings(page);
    CVXUIMultiplayerSettings* dialog = g_MultiplayerSettings;
    if (!dialog) {
      state.SkipWithError("the dialog did not open");
      break;
    }
    state.PauseTiming();
    if (auto* list = static_cast<CUISList*>(dialog->GetControl(SETTINGS_SCENARIOS, CUISList::CLASS_ID))) {
      listed = list->GetCount();
    }
    delete dialog;
    state.ResumeTiming();
  }
  state.counters["listed"] = listed;
  frame.reset();
  g_MenuFrame = nullptr;
}
BENCHMARK(BM_OpenSettingsOver500Scenarios)->Unit(benchmark::kMillisecond);

// The floor: each pack's settings and map description made once (what a
// list needs of a scenario: name, kind and width), a plain loop.
void BM_OpenEach500ScenarioPacks(benchmark::State& state) {
  if (!SettingsTree().ok) {
    state.SkipWithError("the file tree could not be set up");
    return;
  }
  int made = 0;
  for (auto _ : state) {
    made = 0;
    for (int i = 0; i < SCENARIO_PACKS; ++i) {
      char path[48];
      std::snprintf(path, sizeof path, "scenarios/Map%03d", i);
      std::unique_ptr<TVXBasicGameSettings> record;
      TVXMapDescr map;
      if (!CreateGameSettings(path, record, GAME_KIND_SINGLE, &map) && record) ++made;
    }
    benchmark::DoNotOptimize(made);
  }
  state.counters["made"] = made;
}
BENCHMARK(BM_OpenEach500ScenarioPacks)->Unit(benchmark::kMillisecond);

}  // namespace
