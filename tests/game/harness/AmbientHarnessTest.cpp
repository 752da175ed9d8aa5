// The ambient sounds of the sample game: a view scrolled over the lake, the
// harbour town Onoba, the forest and the plain beside a skirmish starts each
// layer's sound of the land in view (the harbour's own near the shipyard),
// and the picks, drawn with the game's local generator, leave the game's
// hash words alone: the run with the controller playing has the same words
// at every tick as the run without.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/CVXVisibleManager.h"
#include "engine/world/CVXExploration.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CDecorGrid.h"
#include "game/modes/CVXBasicGame.h"
#include "game/modes/CVXGame.h"
#include "game/sound/CVXAmbientSound.h"
#include "tests/game/harness/HarnessRun.h"
#include "tests/harness/GameHarness.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/SeamScopes.h"

namespace {

constexpr u32 AMBIENT_RUN_TICKS = 160;
// Where the view looks (map points at its centre) from which tick on.
struct TAmbientStop {
  u32 tick;
  TPoint centre;
  const char* place;
  i32 ambientClass;
  const char* layers;
};
const TAmbientStop AMBIENT_STOPS[] = {
    {1, {9011, 11900}, "the lake", AMBIENT_CLASS_SEA, "2 AmbientSeaspring, 8 SoundSeaspring"},
    {40, {8960, 10176}, "Onoba's shipyard", AMBIENT_CLASS_OBJECT, "2 AmbientHarbourspring, 8 SoundHarbourspring"},
    {80, {3277, 12288}, "the forest", AMBIENT_CLASS_FOREST, "2 AmbientForestspring, 8 SoundForestspring"},
    {120, {13000, 3000}, "the plain", AMBIENT_CLASS_PLAINS, "2 AmbientPlainsspring, 8 SoundPlainsspring"},
};

// The layers' sounds as the sound manager is asked for them.
struct TAmbientLog final : IVXAmbientOutput {
  std::vector<std::string> calls;
  u32 ChannelSlots() override { return 2; }
  i32 ChannelKind(u32 index) override { return index == 0 ? AMBIENT_LOOP_KIND : AMBIENT_SOUND_KIND; }
  void Play(const char* name, u16, u16 kind) override { calls.push_back(std::to_string(kind) + " " + name); }
  void StopChannel(u32 index) override { calls.push_back("stop " + std::to_string(index)); }
};

struct TAmbientRun {
  std::vector<TVXGameHashes> hashes;
  std::vector<std::string> calls;
  std::vector<i32> classes;
  // What each stop's move played.
  std::vector<std::string> moves;
};

TAmbientRun PlayWithView(bool sound) {
  TAmbientRun run;
  TServiceScope<IVXAmbientOutput, TAmbientLog> log(g_AmbientOutput);
  CGameHarness harness;
  const TErrorId started = harness.Start();
  EXPECT_EQ(started, nullptr) << started;
  if (started) return run;
  for (i32 i = 0; i < 4; ++i) {
    EXPECT_NE(harness.Make("GaulAxeman", 0, harness_run::FreePlace(harness.Map(), {6150, 5600 + 40 * i}, 20)), nullptr);
    EXPECT_NE(harness.Make("RomanLegionary", 1, harness_run::FreePlace(harness.Map(), {6450, 5600 + 40 * i}, 20)),
              nullptr);
  }
  // The headless harness reads no decoration types; the view's woods need them.
  std::filesystem::create_directories("MapObjects/decors");
  std::filesystem::copy_file(SourceDir() + "/content/packs/data/" + SEASON_DECORS_FILE, SEASON_DECORS_FILE,
                             std::filesystem::copy_options::overwrite_existing);
  const TErrorId decors = LoadDecorTypes(SEASON_DECORS_FILE, harness.Game().gameData.season);
  EXPECT_EQ(decors, nullptr) << decors;
  EXPECT_EQ(g_DecorTypes.forest[1], 1) << "the tree decorations make no wood";
  // The local player has seen the whole map.
  harness.Map()->GetExploration().ExploreAll();
  CVXVisibleManager view;
  view.SetViewRect({0, 0, 1023, 767});
  CVXAmbientSound* ambient = g_AmbientSound;
  EXPECT_NE(ambient, nullptr);
  if (!ambient) return run;
  EXPECT_EQ(ambient->GetSuffix(), "spring");
  size_t stop = 0;
  for (u32 tick = 1; tick <= AMBIENT_RUN_TICKS; ++tick) {
    if (stop < std::size(AMBIENT_STOPS) && AMBIENT_STOPS[stop].tick == tick) {
      if (sound) {
        const TPoint s = CVXVisibleManager::MapToScreen(AMBIENT_STOPS[stop].centre.x, AMBIENT_STOPS[stop].centre.y);
        const size_t before = log.impl.calls.size();
        view.CenterView(s.x, s.y);
        run.classes.push_back(ambient->GetAmbientClass());
        std::string played;
        for (size_t i = before; i < log.impl.calls.size(); ++i) played += (played.empty() ? "" : ", ") + log.impl.calls[i];
        run.moves.push_back(played);
      }
      ++stop;
    }
    if (sound && tick % 10 == 0) {
      ambient->PlayAmbient();
      ambient->PlayAmbientSound();
    }
    EXPECT_TRUE(harness.Tick()) << "tick " << tick;
    run.hashes.push_back(harness.Hashes());
  }
  run.calls = log.impl.calls;
  // The types name entities of this game's cache.
  g_DecorTypes = *std::make_unique<TDecorTypes>();
  return run;
}

TEST(AmbientHarness, TheViewsLandPlaysAndTheHashesStay) {
  const TAmbientRun silent = PlayWithView(false);
  const TAmbientRun sounding = PlayWithView(true);
  ASSERT_EQ(silent.hashes.size(), AMBIENT_RUN_TICKS);
  ASSERT_EQ(sounding.hashes.size(), AMBIENT_RUN_TICKS);
  for (u32 tick = 0; tick < AMBIENT_RUN_TICKS; ++tick) {
    ASSERT_TRUE(silent.hashes[tick] == sounding.hashes[tick]) << "tick " << tick + 1;
  }
  ASSERT_EQ(sounding.classes.size(), std::size(AMBIENT_STOPS));
  for (size_t i = 0; i < std::size(AMBIENT_STOPS); ++i) {
    EXPECT_EQ(sounding.classes[i], AMBIENT_STOPS[i].ambientClass) << AMBIENT_STOPS[i].place;
    EXPECT_EQ(sounding.moves[i], AMBIENT_STOPS[i].layers) << AMBIENT_STOPS[i].place;
  }
  EXPECT_TRUE(silent.calls.empty());
}

}  // namespace
