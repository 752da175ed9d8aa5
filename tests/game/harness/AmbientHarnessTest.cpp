// The ambient sounds of the sample game on the audio device (SDL's dummy
// driver, the mixer stepped here): a view scrolled over the lake, the harbour
// town Onoba, the forest and the plain beside a skirmish starts each layer's
// sound of the land in view (the harbour's own near the shipyard), the end of
// a layer's sound starts its next one, and a silent pick leaves the layer
// silent until the class changes. The sound picks draw with the game's local
// generator: the run with sound has the same hash words at every tick as the
// run without.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/render/CVXVisibleManager.h"
#include "engine/world/CDecorGrid.h"
#include "engine/world/CVXExploration.h"
#include "engine/world/CVXMap.h"
#include "game/modes/CVXBasicGame.h"
#include "game/modes/CVXGame.h"
#include "game/services/CVXPlayer.h"
#include "game/sound/CVXAmbientSound.h"
#include "game/sound/CVXSoundManager.h"
#include "tests/game/harness/HarnessRun.h"
#include "tests/harness/GameHarness.h"
#include "tests/support/BuildPaths.h"
#include "tests/zovm/audio/AudioTestSupport.h"
#include "zovm/base/Random.h"

namespace {

constexpr u32 AMBIENT_RUN_TICKS = 160;

// One step of the script at a tick: the view moves to a map point, or the
// mixer plays the layers' sounds to their ends (the next ones start); then
// the files each layer's channel plays ("" silent).
struct TAmbientStep {
  u32 tick;
  const char* what;
  TPoint centre;  // {-1, -1}: play through
  i32 ambientClass;
  const char* loop;
  const char* sound;
};
constexpr TPoint AMBIENT_PLAY_THROUGH{-1, -1};
const TAmbientStep AMBIENT_SCRIPT[] = {
    {1, "over the lake", {9011, 11900}, AMBIENT_CLASS_SEA, "Sounds/sea_loop.wav", "Sounds/sea_call.wav"},
    {20, "the lake's sounds end", AMBIENT_PLAY_THROUGH, AMBIENT_CLASS_SEA, "Sounds/sea_loop.wav",
     "Sounds/sea_call.wav"},
    {40, "over Onoba's shipyard", {8960, 10176}, AMBIENT_CLASS_OBJECT, "Sounds/harbour_loop.wav",
     "Sounds/harbour_call.wav"},
    // The wood's loop picks silence: the harbour's loop plays on to its end.
    {80, "over the forest", {3277, 12288}, AMBIENT_CLASS_FOREST, "Sounds/harbour_loop.wav", "Sounds/forest_call.wav"},
    {90, "the harbour's loop ends", AMBIENT_PLAY_THROUGH, AMBIENT_CLASS_FOREST, "", "Sounds/forest_call.wav"},
    {100, "the wood stays silent", AMBIENT_PLAY_THROUGH, AMBIENT_CLASS_FOREST, "", "Sounds/forest_call.wav"},
    {120, "over the plain", {13000, 3000}, AMBIENT_CLASS_PLAINS, "Sounds/plains_loop.wav", "Sounds/plains_call.wav"},
};

void WriteAmbientFile(const std::string& path, const std::string& text) {
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (!folder.empty()) std::filesystem::create_directories(folder);
  std::ofstream(path, std::ios::binary) << text;
}

// The layers' entities of the season, each one file; the wood's loop plays
// its file one time in a hundred, so its pick is silent.
void WriteAmbientContent() {
  for (const char* place : {"sea", "harbour", "forest", "plains"}) {
    for (const char* part : {"loop", "call"}) {
      WriteAmbientFile(std::string("Sounds/") + place + "_" + part + ".wav", PcmWave(2205, 22050, 8, 1));
    }
  }
  const struct {
    const char* entity;
    const char* file;
    i32 share;
  } entities[] = {
      {"AmbientSeaspring", "sea_loop", 100},         {"SoundSeaspring", "sea_call", 100},
      {"AmbientHarbourspring", "harbour_loop", 100}, {"SoundHarbourspring", "harbour_call", 100},
      {"AmbientForestspring", "forest_loop", 1},     {"SoundForestspring", "forest_call", 100},
      {"AmbientPlainsspring", "plains_loop", 100},   {"SoundPlainsspring", "plains_call", 100},
  };
  for (const auto& e : entities) {
    WriteAmbientFile(std::string("data/sound entities/") + e.entity + ".xml",
                     std::string("<entity priority=\"Ambient\" type=\"Ambient\">\n<sound file=\"Sounds/") + e.file +
                         ".wav\" frequency=\"" + std::to_string(e.share) + "\"/>\n</entity>\n");
  }
  WriteAmbientFile("Config.ini", "[SoundConfig]\nSound=1\n[SoundChannels]\nAmbient=1\nAmbient2=1\n");
}

std::string AmbientPlayingOn(CVXSoundManager& sound, i32 kind) {
  const i32 index = sound.FindLastChannelIndex(kind);
  const CAudioChannel* channel = index >= 0 ? sound.GetChannel(static_cast<u32>(index)) : nullptr;
  return channel && channel->GetCurrent() ? channel->GetCurrent()->GetPath() : "";
}

// Mixes until both layers' sounds have ended and the notification thread
// freed them, then lets the main thread start the next ones.
void AmbientPlayThrough(CVXSoundManager& sound) {
  for (int i = 0; i < 5000; ++i) {
    (void)sound.Mix(4096);
    if (!sound.CountPlaying(AMBIENT_LOOP_KIND) && !sound.CountPlaying(AMBIENT_SOUND_KIND)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  sound.ServiceNotifications();
}

struct TAmbientRun {
  std::vector<TVXGameHashes> hashes;
  // At each step: the loop's class and the two layers' files.
  std::vector<std::string> steps;
};

TAmbientRun PlayWithView(bool soundOn) {
  TAmbientRun run;
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  CrtSeed(1);
  CGameHarness harness;
  WriteAmbientContent();
  if (!soundOn) WriteAmbientFile("Config.ini", "[SoundConfig]\nSound=0\n");
  // The headless harness reads no decoration types; the view's woods need them.
  std::filesystem::create_directories("MapObjects/decors");
  std::filesystem::copy_file(SourceDir() + "/content/packs/data/" + SEASON_DECORS_FILE, SEASON_DECORS_FILE,
                             std::filesystem::copy_options::overwrite_existing);
  // The manager comes first: the game's controller finds its channels.
  auto sound = std::make_unique<CVXSoundManager>(TAudioDrive::STEPPED, "Config.ini", "data/sound entities");
  EXPECT_EQ(sound->IsSoundOn(), soundOn);
  g_SoundManager = sound.get();
  const TErrorId started = harness.Start();
  EXPECT_EQ(started, nullptr) << started;
  CVXAmbientSound* ambient = g_AmbientSound;
  EXPECT_NE(ambient, nullptr);
  if (!started && ambient) {
    EXPECT_EQ(ambient->GetSuffix(), "spring");
    const TErrorId decors = LoadDecorTypes(SEASON_DECORS_FILE, harness.Game().gameData.season);
    EXPECT_EQ(decors, nullptr) << decors;
    for (i32 i = 0; i < 4; ++i) {
      EXPECT_NE(harness.Make("GaulAxeman", 0, harness_run::FreePlace(harness.Map(), {6150, 5600 + 40 * i}, 20)),
                nullptr);
      EXPECT_NE(harness.Make("RomanLegionary", 1, harness_run::FreePlace(harness.Map(), {6450, 5600 + 40 * i}, 20)),
                nullptr);
    }
    // The local player has seen the whole map, and every other player shares
    // its view with it (under the fog a player sees others' buildings only
    // through its own objects' sight or a shared view).
    harness.Map()->GetExploration().ExploreAll();
    CVXPlayer* local = g_GamePlayers->PlayerOfIndex(0);
    EXPECT_NE(local, nullptr);
    for (i32 p = 1; local && p < PLAYER_COUNT; ++p) {
      CVXPlayer* other = g_GamePlayers->PlayerOfIndex(p);
      if (other) other->SetDiplomacy(*local, other->relations[0] | RELATION_SHARE_VIEW);
    }
    CVXVisibleManager view;
    view.SetViewRect({0, 0, 1023, 767});
    size_t next = 0;
    for (u32 tick = 1; tick <= AMBIENT_RUN_TICKS; ++tick) {
      for (; next < std::size(AMBIENT_SCRIPT) && AMBIENT_SCRIPT[next].tick == tick; ++next) {
        const TAmbientStep& step = AMBIENT_SCRIPT[next];
        if (step.centre == AMBIENT_PLAY_THROUGH) {
          AmbientPlayThrough(*sound);
        } else {
          const TPoint s = CVXVisibleManager::MapToScreen(step.centre.x, step.centre.y);
          view.CenterView(s.x, s.y);
        }
        run.steps.push_back(std::to_string(ambient->GetAmbientClass()) + " " +
                            AmbientPlayingOn(*sound, AMBIENT_LOOP_KIND) + " " +
                            AmbientPlayingOn(*sound, AMBIENT_SOUND_KIND));
      }
      EXPECT_TRUE(harness.Tick()) << "tick " << tick;
      run.hashes.push_back(harness.Hashes());
    }
  }
  harness.End();
  // The types name entities of this game's cache.
  g_DecorTypes = *std::make_unique<TDecorTypes>();
  g_SoundManager = nullptr;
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
  ASSERT_EQ(sounding.steps.size(), std::size(AMBIENT_SCRIPT));
  ASSERT_EQ(silent.steps.size(), std::size(AMBIENT_SCRIPT));
  for (size_t i = 0; i < std::size(AMBIENT_SCRIPT); ++i) {
    const TAmbientStep& step = AMBIENT_SCRIPT[i];
    EXPECT_EQ(sounding.steps[i], std::to_string(step.ambientClass) + " " + step.loop + " " + step.sound) << step.what;
    // Without sound the view is classified the same, and nothing plays.
    EXPECT_EQ(silent.steps[i], std::to_string(step.ambientClass) + "  ") << step.what;
  }
}

}  // namespace
