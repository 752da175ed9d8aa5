#include "game/sound/CVXSoundManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "engine/render/CVXVisibleManager.h"
#include "engine/world/WorldServices.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/FileSystemFixture.h"
#include "tests/zovm/audio/AudioTestSupport.h"
#include "zovm/base/Random.h"
#include "zovm/os/DebugOutput.h"

namespace {

// The channels of the ten kinds, as a test's "Config.ini" gives them.
constexpr char MANAGER_CHANNELS[] =
    "[SoundChannels]\nMusic=2\nAmbient=1\nAmbient2=1\nUnitOrder=2\nUnitFight=4\nUI=2\n";

// Counts what the ambient controller is told on the main thread.
struct TAmbientEnds : IVXAmbientSoundEnds {
  void AmbientLoopEnded() override { ++loops; }
  void AmbientSoundEnded() override { ++sounds; }
  int loops = 0;
  int sounds = 0;
};

class SoundManagerTest : public CurrentFolderTest {
 protected:
  void SetUp() override {
    CurrentFolderTest::SetUp();
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    dir.Write("long.wav", PcmWave(22050, 22050, 8, 1, 0xC0));
    dir.Write("other.wav", PcmWave(22050, 22050, 8, 1, 0xC0));
    dir.Write("blip.wav", PcmWave(220, 22050, 8, 1, 0xC0));
    dir.Write("broken.wav", "RIFF");
    std::filesystem::copy_file(FixtureDir() + "/sound/tune.ogg", std::filesystem::path(dir.Path()) / "tune.ogg");
    std::filesystem::create_directories(std::filesystem::path(dir.Path()) / "entities");
    dir.Write("entities/Knock.xml",
              "<entity description=\"a knock\" priority=\"UI\" type=\"UI\">\n"
              "<sound file=\"long.wav\" frequency=\"100\"/>\n</entity>\n");
    dir.Write("entities/Hush.xml",
              "<entity priority=\"UI\" type=\"UI\">\n<sound file=\"long.wav\" frequency=\"1\"/>\n</entity>\n");
    previousSink = OsSetDebugOutputSink(
        [](const char* text, void* context) { *static_cast<std::string*>(context) += text; }, &logText,
        &previousContext);
  }
  void TearDown() override {
    OsSetDebugOutputSink(previousSink, previousContext);
    CurrentFolderTest::TearDown();
  }

  std::unique_ptr<CVXSoundManager> Make(const std::string& config) {
    dir.Write("Config.ini", config);
    return std::make_unique<CVXSoundManager>(TAudioDrive::STEPPED, "Config.ini", "entities");
  }

  // Volume and pan of the channel at a table index.
  static std::pair<i32, i32> Levels(CVXSoundManager& sound, u32 index) {
    i32 volume = 1;
    i32 pan = 1;
    const CAudioChannel* channel = sound.GetChannel(index);
    EXPECT_NE(channel, nullptr);
    if (channel) {
      EXPECT_TRUE(sound.GetMixer()->GetPathLevels(channel->GetPathId(), volume, pan));
    }
    return {volume, pan};
  }
  static std::string PlayingOn(CVXSoundManager& sound, u32 index) {
    const CAudioChannel* channel = sound.GetChannel(index);
    return channel && channel->GetCurrent() ? channel->GetCurrent()->GetPath() : "";
  }

  std::string logText;
  TDebugOutputSink previousSink = nullptr;
  void* previousContext = nullptr;
};

// Sound off: no configuration, "Sound" 0. Every play answers 0 and nothing
// of the device exists.
TEST_F(SoundManagerTest, WithoutConfigurationOrWithSoundOffNothingPlays) {
  for (const bool written : {false, true}) {
    SCOPED_TRACE(written);
    std::error_code ignored;
    std::filesystem::remove(std::filesystem::path(dir.Path()) / "Config.ini", ignored);
    logText.clear();
    std::unique_ptr<CVXSoundManager> sound =
        written ? Make(std::string("[SoundConfig]\nSound=0\n") + MANAGER_CHANNELS)
                : std::make_unique<CVXSoundManager>(TAudioDrive::STEPPED, "Config.ini", "entities");
    EXPECT_FALSE(sound->IsSoundOn());
    EXPECT_EQ(sound->GetMixer(), nullptr);
    EXPECT_EQ(sound->GetChannel(0), nullptr);
    EXPECT_FALSE(sound->musicEnabled);
    EXPECT_EQ(sound->PlaySoundFile("long.wav", 300, SOUND_KIND_UI, -1, -1, 0, 100), nullptr);
    EXPECT_EQ(sound->PlaySoundFile("x.mp3", 300, SOUND_KIND_UI, -1, -1, 0, 100), nullptr);
    EXPECT_EQ(sound->CountPlaying(SOUND_KIND_UI), 0u);
    EXPECT_EQ(logText.find("Sound Manager can not read Configuration settings") != std::string::npos, !written)
        << logText;
  }
}

// [SoundChannels]: names by kind without regard to case, unknown ones
// ignored, unlisted kinds without channels; more than the device's 100
// channels are refused past the hundredth.
TEST_F(SoundManagerTest, ChannelKeysMakeTheChannelsOfTheirKinds) {
  std::unique_ptr<CVXSoundManager> sound =
      Make("[SoundConfig]\nMusic=0\nReverseSpeakers=1\n[SoundChannels]\nui=2\nThunder=5\nUnitFight=3\n");
  ASSERT_TRUE(sound->IsSoundOn());
  EXPECT_FALSE(sound->musicEnabled);
  EXPECT_TRUE(sound->GetReverseSpeakers());
  EXPECT_EQ(sound->GetChannelTotal(), 5);
  const i16 keys[] = {SOUND_KIND_UI, SOUND_KIND_UI, SOUND_KIND_UNITFIGHT, SOUND_KIND_UNITFIGHT, SOUND_KIND_UNITFIGHT};
  for (u32 i = 0; i < 5; ++i) EXPECT_EQ(sound->GetChannel(i)->GetKey(), keys[i]) << i;
  EXPECT_EQ(sound->FindLastChannelIndex(SOUND_KIND_UNITFIGHT), 4);
  EXPECT_EQ(sound->FindLastChannelIndex(SOUND_KIND_UNITIDLE), -1);
  EXPECT_EQ(sound->GetChannel(5), nullptr);
  // UnitIdle has no channels: skipped with 0.
  EXPECT_EQ(sound->PlaySoundFile("long.wav", 300, SOUND_KIND_UNITIDLE, -1, -1, 0, 100), nullptr);
  EXPECT_EQ(sound->PlaySoundFile("long.wav", 300, SOUND_KIND_UI, -1, -1, 0, 100), nullptr);
  EXPECT_EQ(sound->CountPlaying(SOUND_KIND_UI), 1u);
  EXPECT_EQ(sound->CountPlaying(SOUND_KIND_UNITIDLE), 0u);

  sound.reset();
  logText.clear();
  sound = Make("[SoundChannels]\nMusic=1\nUI=200\nUnitFight=-4\n");
  EXPECT_NE(sound->GetChannel(CAudio::MAX_CHANNELS - 1), nullptr);
  EXPECT_EQ(sound->GetChannel(CAudio::MAX_CHANNELS), nullptr);
  EXPECT_NE(logText.find("DirectMusic: Error creating channel"), std::string::npos) << logText;
  EXPECT_EQ(sound->GetKindChannelCount(SOUND_KIND_UNITFIGHT), 0u);
  EXPECT_EQ(sound->PlaySoundFile("long.wav", 300, SOUND_KIND_UI, -1, -1, 0, 100), nullptr);
  EXPECT_EQ(sound->CountPlaying(SOUND_KIND_UI), 1u);
}

// A configuration read again over a manager gives what a new manager makes
// of it: every pair of a table of configurations (sound off, unreadable,
// channels of other kinds and counts, switches), after a sound played and
// a kind's volume and switch were changed. What played stops; a device once
// open stays open.
TEST_F(SoundManagerTest, ReconfiguringMakesWhatANewManagerMakes) {
  const char* const configs[] = {
      "[SoundChannels]\nUI=2\nUnitFight=3\n",
      "[SoundConfig]\nMusic=0\nReverseSpeakers=1\n[SoundChannels]\nUnitFight=1\nui=1\nMusic=2\n",
      "[SoundConfig]\nSound=0\n[SoundChannels]\nUI=4\n",
      "[SoundChannels]\nUI=200\n",
      "\x01\x02[",
  };
  struct TState {
    bool on, music, reverse;
    u16 total;
    std::vector<i16> keys;
    std::vector<u32> counts;
    std::vector<i32> volumes;
    bool operator==(const TState&) const = default;
  };
  auto state = [](const CVXSoundManager& sound) {
    TState s{sound.IsSoundOn(), sound.musicEnabled, sound.GetReverseSpeakers(), sound.GetChannelTotal(), {}, {}, {}};
    for (u32 i = 0; i < CAudio::MAX_CHANNELS && sound.GetChannel(i); ++i) {
      s.keys.push_back(sound.GetChannel(i)->GetKey());
    }
    for (i32 kind = 0; kind <= SOUND_KIND_COUNT; ++kind) {
      s.counts.push_back(sound.GetKindChannelCount(kind));
      s.volumes.push_back(sound.IsCategoryEnabled(kind) ? sound.GetCategoryVolume(kind) : -1);
    }
    return s;
  };
  for (const char* first : configs) {
    for (const char* second : configs) {
      SCOPED_TRACE(std::string(first) + " -> " + second);
      const TState fresh = state(*Make(second));
      std::unique_ptr<CVXSoundManager> sound = Make(first);
      const bool wasOpen = sound->GetMixer() != nullptr;
      EXPECT_EQ(sound->PlaySoundFile("long.wav", 300, SOUND_KIND_UI, -1, -1, 0, 100), nullptr);
      sound->SetCategoryVolume(SOUND_KIND_UNITFIGHT, 40);
      sound->EnableCategory(SOUND_KIND_MUSIC, false);
      dir.Write("Config.ini", second);
      sound->Reconfigure("Config.ini", "entities");
      EXPECT_TRUE(state(*sound) == fresh);
      EXPECT_EQ(sound->CountPlaying(SOUND_KIND_UI), 0u);
      EXPECT_EQ(sound->GetEntities() != nullptr && sound->GetEntities()->Find("Knock") != nullptr, fresh.on);
      if (wasOpen) {
        EXPECT_NE(sound->GetMixer(), nullptr);
      }
      if (fresh.on && fresh.counts[SOUND_KIND_UI] != 0) {
        EXPECT_EQ(sound->PlaySoundFile("long.wav", 300, SOUND_KIND_UI, -1, -1, 0, 100), nullptr);
        EXPECT_EQ(sound->CountPlaying(SOUND_KIND_UI), 1u);
      }
    }
  }
}

// Which channel a sound takes when its kind's channels are busy.
TEST_F(SoundManagerTest, BusyChannelsSkipOrGiveWayByKind) {
  std::unique_ptr<CVXSoundManager> sound = Make(MANAGER_CHANNELS);
  // Table: Music 0-1, Ambient 2, Ambient2 3, UnitOrder 4-5, UnitFight 6-9, UI 10-11.
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(sound->PlaySoundFile("long.wav", 100, SOUND_KIND_UNITFIGHT, -1, -1, 0, 100), nullptr);
  }
  // The fifth fight sound is skipped; the four keep playing.
  EXPECT_EQ(sound->PlaySoundFile("other.wav", 100, SOUND_KIND_UNITFIGHT, -1, -1, 0, 100), nullptr);
  for (u32 i = 6; i < 10; ++i) EXPECT_EQ(PlayingOn(*sound, i), "long.wav") << i;
  // An ambient sound takes over the busy ambient channel.
  ASSERT_EQ(sound->PlaySoundFile("long.wav", 100, SOUND_KIND_AMBIENT, -1, -1, 0, 100), nullptr);
  ASSERT_EQ(sound->PlaySoundFile("other.wav", 100, SOUND_KIND_AMBIENT, -1, -1, 0, 100), nullptr);
  EXPECT_EQ(PlayingOn(*sound, 2), "other.wav");
  EXPECT_EQ(sound->CountPlaying(SOUND_KIND_AMBIENT), 1u);
  // Music plays as the primary sound, so one music at a time: with 0x100 it
  // replaces the sound of the first music channel even while that plays;
  // without, it takes a free music channel.
  ASSERT_EQ(sound->PlaySoundFile("long.wav", 500, SOUND_KIND_MUSIC, -1, -1, 0, 100), nullptr);
  EXPECT_EQ(PlayingOn(*sound, 0), "long.wav");
  ASSERT_EQ(sound->PlaySoundFile("tune.ogg", 500, SOUND_KIND_MUSIC, -1, -1, SOUND_FLAG_REPLACE_MUSIC, 100), nullptr);
  EXPECT_EQ(PlayingOn(*sound, 0), "tune.ogg");
  // Ogg music plays as it decodes; a sound of another kind is decoded whole.
  EXPECT_TRUE(sound->GetChannel(0)->GetCurrent()->IsStreamed());
  EXPECT_EQ(PlayingOn(*sound, 1), "");
  ASSERT_EQ(sound->PlaySoundFile("other.wav", 500, SOUND_KIND_MUSIC, -1, -1, 0, 100), nullptr);
  EXPECT_EQ(PlayingOn(*sound, 1), "other.wav");
  EXPECT_TRUE(sound->GetMixer()->IsPlaying(sound->GetChannel(1)->GetCurrent()->GetState()));
  // A disabled kind stops and plays nothing.
  sound->EnableCategory(SOUND_KIND_UNITFIGHT, false);
  EXPECT_EQ(sound->CountPlaying(SOUND_KIND_UNITFIGHT), 0u);
  EXPECT_EQ(sound->PlaySoundFile("long.wav", 100, SOUND_KIND_UNITFIGHT, -1, -1, 0, 100), nullptr);
  EXPECT_EQ(sound->CountPlaying(SOUND_KIND_UNITFIGHT), 0u);
  sound->StopAll();
  EXPECT_EQ(sound->CountPlaying(SOUND_KIND_MUSIC), 0u);
  EXPECT_EQ(sound->CountPlaying(SOUND_KIND_AMBIENT), 0u);
}

// Files, entities and their errors; an unknown extension is reported only
// once a channel was found for it.
TEST_F(SoundManagerTest, FilesAndEntitiesByTheirExtensions) {
  std::unique_ptr<CVXSoundManager> sound = Make("[SoundChannels]\nUI=1\nUnitOrder=1\n");
  ASSERT_EQ(sound->GetEntities()->GetCount(), 2u);
  // "Hush" plays once in a hundred: not with this seed.
  CrtSeed(7);
  const struct {
    const char* path;
    i32 kind;
    TErrorId result;
    const char* playing;  // on the UI channel (index 0) afterwards
  } cases[] = {
      {"x.mp3", SOUND_KIND_UI, ERR_UNKNOWNSOUNDFILEEXT, ""},
      {"Sounds/None", SOUND_KIND_UI, ERR_UNKNOWNSOUNDFILEEXT, ""},
      {"missing.wav", SOUND_KIND_UI, ERR_INVALIDSOUND, ""},
      {"broken.wav", SOUND_KIND_UI, ERR_INVALIDSOUND, ""},
      {"Hush", 0, nullptr, ""},
      {"data/knock", 0, nullptr, "long.wav"},
      // The UI channel is busy now.
      {"y.mp3", SOUND_KIND_UI, nullptr, "long.wav"},
      {"Knock.XML", 0, nullptr, "long.wav"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    logText.clear();
    const TErrorId result = sound->PlaySoundFile(c.path, 0, c.kind, -1, -1, 0, 100);
    EXPECT_STREQ(result ? result : "0", c.result ? c.result : "0");
    EXPECT_EQ(PlayingOn(*sound, 0), c.playing);
    EXPECT_EQ(PlayingOn(*sound, 1), "");
    if (c.result == ERR_INVALIDSOUND) {
      EXPECT_NE(logText.find(std::string("Error creating sound: ") + c.path), std::string::npos) << logText;
    }
  }
}

// Volume and pan of a sound from its map point against the view, the
// percentage and the kind's volume; re-applied to every channel when the
// view moves or the stereo swaps.
TEST_F(SoundManagerTest, PositionGivesVolumeAndPanAgainstTheView) {
  // 64 order channels first: the UI channels sit at 64 and 65.
  std::unique_ptr<CVXSoundManager> sound = Make("[SoundChannels]\nUnitOrder=64\nUI=2\n");
  CVXVisibleManager view;
  view.SetScrollBounds({0, 0, 16383, 16383});
  view.SetViewRect({4000, 4000, 4639, 4479});
  const TRect shown = view.GetViewRect();
  const TRect map = CVXVisibleManager::ScreenRectToMapRect(shown.left, shown.top, shown.right, shown.bottom);
  const i32 cx = (map.left + map.right) / 2;
  const i32 cy = (map.top + map.bottom) / 2;
  const i32 halfWidth = cx - map.left;
  const struct {
    const char* name;
    i32 x, y;
    bool reverse;
    i32 percent;
    i32 categoryVolume;
    i32 volume, pan;
  } cases[] = {
      {"inside", cx, cy, false, 100, 100, 0, 0},
      {"below at 600", cx, cy + 600, false, 100, 100, -500, 0},
      {"below at 600, half", cx, cy + 600, false, 50, 100, -3250, 0},
      {"below at 1700", cx, cy + 1700, false, 100, 100, -6000, 0},
      {"below at 5000", cx, cy + 5000, false, 100, 100, -6000, 0},
      {"500 left", map.left - 500, cy, false, 100, 100, 5 * (1700 - 500 - halfWidth) - 6000, -5000},
      {"500 left, swapped", map.left - 500, cy, true, 100, 100, 5 * (1700 - 500 - halfWidth) - 6000, 5000},
      {"500 right", map.right + 500, cy, false, 100, 100, 5 * (1700 - 500 - (map.right - cx)) - 6000, 5000},
      {"1000 left", map.left - 1000, cy, false, 100, 100, -6000 + 5 * (1700 - 1000 - halfWidth), -10000},
      {"1500 right, swapped", map.right + 1500, cy, true, 100, 100, -6000, -10000},
      {"unpositioned at 50", -1, -1, false, 100, 50, -3000, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sound->SetSwapStereo(c.reverse);
    sound->SetCategoryVolume(SOUND_KIND_UI, c.categoryVolume);
    ASSERT_EQ(sound->PlaySoundFile(c.x == -1 ? "tune.ogg" : "long.wav", 300, SOUND_KIND_UI, c.x, c.y, 0, c.percent),
              nullptr);
    EXPECT_EQ(Levels(*sound, 64), std::make_pair(std::max(c.volume, -6000), c.pan));
    sound->StopAll();
  }
  sound->SetSwapStereo(false);
  sound->SetCategoryVolume(SOUND_KIND_UI, 100);

  // Moving the view re-applies both UI channels (past the 64th entry):
  // the positioned sound follows the view, the other takes its kind's volume.
  ASSERT_EQ(sound->PlaySoundFile("long.wav", 300, SOUND_KIND_UI, cx, cy, 0, 100), nullptr);
  ASSERT_EQ(sound->PlaySoundFile("tune.ogg", 300, SOUND_KIND_UI, -1, -1, 0, 50), nullptr);
  EXPECT_EQ(Levels(*sound, 64), std::make_pair(0, 0));
  EXPECT_EQ(Levels(*sound, 65), std::make_pair(-3000, 0));
  EXPECT_FALSE(sound->GetChannel(65)->GetCurrent()->IsStreamed());
  view.SetViewRect({4000 + halfWidth * 2 + 1000, 4000, 4639 + halfWidth * 2 + 1000, 4479});
  const TRect moved = view.GetViewRect();
  ASSERT_NE(moved, shown);
  i32 gain = 0;
  i32 pan = 0;
  sound->GetPositionGain(cx, cy, gain, pan);
  EXPECT_LT(gain, 0);
  EXPECT_EQ(Levels(*sound, 64), std::make_pair(gain, pan));
  EXPECT_EQ(Levels(*sound, 65), std::make_pair(0, 0));
  sound->SetSwapStereo(true);
  EXPECT_EQ(Levels(*sound, 64), std::make_pair(gain, -pan));

  // A view narrower than 1000: a point just beside it is nearer the centre
  // than 500 and still plays at full volume, no louder.
  sound->StopAll();
  view.SetViewRect({4000, 4000, 4099, 4479});
  const TRect narrow = view.GetViewRect();
  const TRect narrowMap =
      CVXVisibleManager::ScreenRectToMapRect(narrow.left, narrow.top, narrow.right, narrow.bottom);
  ASSERT_EQ(sound->PlaySoundFile("long.wav", 300, SOUND_KIND_UI, narrowMap.right + 100, cy, 0, 100), nullptr);
  EXPECT_EQ(Levels(*sound, 64).first, 0);
  sound->GetPositionGain(narrowMap.right + 100, narrowMap.top + 1, gain, pan);
  EXPECT_EQ(gain, 0);
}

// An ambient sound's end reaches the ambient controller on the main thread,
// at the next ServiceNotifications, once; other ends are not its business.
TEST_F(SoundManagerTest, AmbientEndsReachTheControllerOnTheMainThread) {
  std::unique_ptr<CVXSoundManager> sound = Make(MANAGER_CHANNELS);
  TAmbientEnds ends;
  const TServiceRegistration<IVXAmbientSoundEnds> registration(g_AmbientSoundEnds, ends);
  ASSERT_EQ(sound->PlaySoundFile("blip.wav", 100, SOUND_KIND_AMBIENT, -1, -1, 0, 100), nullptr);
  ASSERT_EQ(sound->PlaySoundFile("blip.wav", 100, SOUND_KIND_AMBIENT2, -1, -1, 0, 100), nullptr);
  ASSERT_EQ(sound->PlaySoundFile("blip.wav", 100, SOUND_KIND_UI, -1, -1, 0, 100), nullptr);
  (void)sound->Mix(4096);
  // The notification thread frees the ended sounds after telling the manager.
  for (int i = 0; i < 5000 && (sound->CountPlaying(SOUND_KIND_AMBIENT) || sound->CountPlaying(SOUND_KIND_AMBIENT2) ||
                               sound->CountPlaying(SOUND_KIND_UI));
       ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(ends.loops, 0);
  sound->ServiceNotifications();
  EXPECT_EQ(ends.loops, 1);
  EXPECT_EQ(ends.sounds, 1);
  sound->ServiceNotifications();
  EXPECT_EQ(ends.loops, 1);
  EXPECT_EQ(ends.sounds, 1);
}

// The world's sounds (an object's animation or named sound) play through
// the manager at their map point.
TEST_F(SoundManagerTest, WorldSoundsPlayAtTheirPlaces) {
  std::unique_ptr<CVXSoundManager> sound = Make(MANAGER_CHANNELS);
  CVXVisibleManager view;
  view.SetScrollBounds({0, 0, 16383, 16383});
  view.SetViewRect({4000, 4000, 4639, 4479});
  g_WorldObjects->PlaySoundFile("long.wav", 4000, SOUND_KIND_UNITFIGHT, {0, 0}, 0, 100);
  EXPECT_EQ(sound->CountPlaying(SOUND_KIND_UNITFIGHT), 1u);
  EXPECT_EQ(Levels(*sound, 6).first, -6000);
  const auto* played = dynamic_cast<const CVXSound*>(sound->GetChannel(6)->GetCurrent());
  ASSERT_NE(played, nullptr);
  EXPECT_TRUE(played->IsPositioned());
  sound.reset();
  // Without a manager the world's sounds are silent.
  g_WorldObjects->PlaySoundFile("long.wav", 4000, SOUND_KIND_UNITFIGHT, {0, 0}, 0, 100);
}

}  // namespace
