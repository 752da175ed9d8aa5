// The object properties dialog over a selection of 1,000 units (the
// several-object layout: the objects' lines with their places, the owner,
// health and level, the three-state flags, the groups that hold them (two
// groups of 500) and the items they carry) filled anew, beside the least the
// dialog's main list needs: a list box filled with the same 1,000 lines
// ("<name> at (x, y)" formatted from each live object, copied into the list
// and laid out). Goal: within 2 times.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "editor/CObjPropsDlg.h"
#include "editor/CVXEditGame.h"
#include "editor/tools/CVXObjectFeedback.h"
#include "engine/core/CHandleObject.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "game/modes/GameFolder.h"
#include "game/modes/TVXGameSettings.h"
#include "game/objects/CVXScriptObj.h"
#include "game/queries/CVXGroupQuery.h"
#include "game/shell/ShellWindow.h"
#include "game/ui/GameControlTypes.h"
#include "tests/harness/GameHarness.h"
#include "tests/support/BuildPaths.h"
#include "zovm/file/CLog.h"
#include "zovm/gfx/CResourceLoader.h"
#include "zovm/ui/CUIList.h"

namespace {

namespace fs = std::filesystem;

constexpr int SELECTED = 1000;
constexpr char BENCH_PACK[] = "scenarios/objprops";

// An editor session over the new-scenario pack with 1,000 axemen on its map
// and the dialog's templates beside it.
struct TPropsSetup {
  std::unique_ptr<CGameHarness> harness;
  std::unique_ptr<TVXBasicGameSettings> settings;
  std::unique_ptr<CVXEditGame> game;
  std::vector<THandle> handles;
  // The dialog templates' pictures and template files.
  std::unique_ptr<TResourceCacheScope> resources;
  bool ok = false;

  TPropsSetup() {
    // The cache stands before the harness's file system and goes after it.
    resources = std::make_unique<TResourceCacheScope>();
    harness = std::make_unique<CGameHarness>();
    GetLog().enabled = 0;
    fs::create_directories("scenarios");
    fs::create_directories("config");
    setenv("XDG_CONFIG_HOME", (fs::current_path() / "config").c_str(), 1);
    fs::copy_file(fs::path(BinaryDir()) / "run/Packs/emptyscn.BFZP", std::string(BENCH_PACK) + ".bfzp",
                  fs::copy_options::overwrite_existing);
    const std::string data = SourceDir() + "/content/packs/data";
    for (const auto& [from, to] : {std::pair{data + "/menuini", std::string("menuini")},
                                   std::pair{data + "/editorini", std::string("editorini")},
                                   std::pair{data + "/data/ui/controls", std::string("data/ui/controls")},
                                   std::pair{BinaryDir() + "/content/fonts/data/fonts", std::string("data/fonts")}}) {
      fs::create_directories(to);
      fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::skip_existing);
    }
    g_EditorMode = 1;
    if (CreateGameSettings(BENCH_PACK, settings, GAME_KIND_EDIT, nullptr) || !settings) return;
    game = std::make_unique<CVXEditGame>();
    game->osClock = harness->ClockFunction();
    game->constants = harness->Constants();
    if (game->LoadGameData() || game->Init(*settings) || !g_CurrentMap || !g_SCRegistry) return;
    CVXScriptClass* axeman = g_SCRegistry->FindClass("GaulAxeman");
    if (!axeman) return;
    const TRect& bounds = g_CurrentMap->GetBounds();
    CVXGroupQuery* groups[2] = {GroupNamed("North", true), GroupNamed("South", true)};
    for (int i = 0; i < SELECTED; ++i) {
      const TPoint at{bounds.left + 300 + (i % 40) * 120, bounds.top + 300 + (i / 40) * 120};
      auto* unit = ObjectCast<CVXScriptObj>(EditorCreateObject(at, *axeman, 1 + i % 2));
      if (!unit) return;
      handles.push_back(unit->handle);
      if (groups[i % 2]) groups[i % 2]->Add(unit);
    }
    ok = true;
  }
  // The session goes first, the templates' cache last (as the session tests
  // leave them).
  ~TPropsSetup() {
    if (game) {
      (void)game->Close();
      (void)game->UnloadGameData();
    }
    game.reset();
    HandleTableReset();
    g_EditorMode = 0;
    settings.reset();
    harness.reset();
    resources.reset();
  }
};

void BM_PropertiesOfAThousandObjects(benchmark::State& state) {
  TPropsSetup setup;
  if (!setup.ok) {
    state.SkipWithError("the editor session with 1,000 units could not be made");
    return;
  }
  const std::vector<u16> listed(setup.handles.begin(), setup.handles.end());
  auto dialog = std::make_unique<CObjPropsDlg>(nullptr, nullptr, listed);
  if (dialog->LoadFromIni(OBJ_PROPS_INI, OBJ_PROPS_MULTIPLE, nullptr, g_GameControlTypes)) {
    const std::string why = dialog->GetLoadErrors().empty() ? "" : dialog->GetLoadErrors().front().Text();
    state.SkipWithError(("the several-object layout could not be loaded: " + why).c_str());
    return;
  }
  for (auto _ : state) dialog->Refresh();
  auto* lines = ObjectCast<CUISList>(dialog->FindChild(OBJP_LINES));
  if (!lines || lines->GetCount() != SELECTED) state.SkipWithError("the dialog did not list every object");
  dialog.reset();
}
BENCHMARK(BM_PropertiesOfAThousandObjects)->Unit(benchmark::kMicrosecond);

// The peer: the same lines formatted from the live objects into a list box.
void BM_ListOfAThousandRows(benchmark::State& state) {
  TPropsSetup setup;
  if (!setup.ok) {
    state.SkipWithError("the editor session with 1,000 units could not be made");
    return;
  }
  const TWinRect rect{0, 0, 391, 219};
  CUISList list(nullptr, &rect, LS_ROWS | LS_SINGLE, 1, 0, 0, 386, 20);
  list.SetFreeItem(UIListFreeItemText);
  for (auto _ : state) {
    (void)list.RemoveItems(0, list.GetCount(), 0);
    for (THandle handle : setup.handles) {
      auto* object = ObjectCast<CVXScriptObj>(HandleGet(handle));
      if (!object) continue;
      const std::string line = object->GetDisplayName() + " at (" + std::to_string(object->Pos.x) + ", " +
                               std::to_string(object->Pos.y) + ")";
      (void)list.AddItem(StrDup(line.c_str()), nullptr, handle, 0, -1, 0);
    }
    list.SetItemCount(list.GetCount(), 1);
  }
  benchmark::DoNotOptimize(list.GetCount());
}
BENCHMARK(BM_ListOfAThousandRows)->Unit(benchmark::kMicrosecond);

}  // namespace
