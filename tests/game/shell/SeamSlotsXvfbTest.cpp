// The service slots of the running program, held to the table that says for
// each what fills it (game/shell/SeamSlots.h): the sample game and the sample
// adventure are played through the program's own path (settings, the main
// loop, the game view) on a real X display, and each slot is listed filled or
// left to its default. Beside it, what the filled slots change in the running
// game: the foragers gather once their owner researched foraging, the
// scenario's disaster level is read, the adventure's party is listed to the
// scripts' party query, the console wraps at the width of a resized window and
// a generated map opens on the local player's town hall.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "engine/core/SyncGameTime.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/render/CVXConsole.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXScriptClass.h"
#include "game/buildings/BuildingNatives.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXSettlement.h"
#include "game/buildings/CVXFeeder.h"
#include "game/frontend/GameSetup.h"
#include "game/modes/CVXGame.h"
#include "game/modes/CVXGameAdv.h"
#include "game/modes/GameFolder.h"
#include "game/modes/TVXGameSettings.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnit.h"
#include "game/queries/CVXQueryKinds.h"
#include "game/services/CVXEnvironment.h"
#include "game/services/CVXPlayer.h"
#include "game/services/GameRequests.h"
#include "game/ui/GameView.h"
#include "game/shell/MainLoop.h"
#include "game/shell/ProgramMain.h"
#include "game/shell/SeamSlots.h"
#include "game/sound/CVXSoundManager.h"
#include "game/shell/ShellServices.h"
#include "tests/game/shell/GameViewFixture.h"
#include "tests/game/shell/RandomMapContent.h"
#include "tests/harness/AdventureHarness.h"
#include "tests/harness/GameHarness.h"
#include "tests/support/BuildPaths.h"
#include "tests/zovm/gfx/FontTestSupport.h"
#include "zovm/base/Timer.h"
#include "zovm/gfx/CResourceLoader.h"
#include "zovm/ui/CDesktop.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// The passes a game is played for; the checks run at LOOK_PASS.
constexpr u32 PLAY_PASSES = 40;
constexpr u32 LOOK_PASS = 30;
// The rest between passes, as the running program paces them.
constexpr u32 SEAM_PASS_REST_MS = 10;

enum class EGameKind { SINGLE, ADVENTURE };

const char* FillWord(EVXSlotFill fill) {
  switch (fill) {
    case EVXSlotFill::GAME: return "game";
    case EVXSlotFill::ADVENTURE: return "adventure";
    case EVXSlotFill::ELSEWHERE: return "elsewhere";
    case EVXSlotFill::DEFAULT_REAL: return "default is real";
    case EVXSlotFill::WAITS: return "waits";
  }
  return "?";
}

// The slots the running game registers, in the table's order.
std::vector<bool> RegisteredSlots() {
  std::vector<bool> filled;
  for (const TVXSeamSlot& slot : SeamSlots()) filled.push_back(slot.registered());
  return filled;
}

// Lists each slot filled or left to its default, and fails where the table
// does not allow what the running game did.
void ExpectTheTableHolds(EGameKind kind, const std::vector<bool>& filled) {
  const std::span<const TVXSeamSlot> slots = SeamSlots();
  ASSERT_EQ(filled.size(), slots.size());
  for (size_t n = 0; n < slots.size(); ++n) {
    const TVXSeamSlot& slot = slots[n];
    std::printf("%-28s %-8s (%s: %s)\n", slot.name, filled[n] ? "filled" : "default", FillWord(slot.fill), slot.note);
    const bool fills = slot.fill == EVXSlotFill::GAME || (slot.fill == EVXSlotFill::ADVENTURE && kind == EGameKind::ADVENTURE);
    if (fills) {
      EXPECT_TRUE(filled[n]) << slot.name << " is left to its default, but the table says the running game fills it";
    } else {
      EXPECT_FALSE(filled[n]) << slot.name << " is filled: the table still says " << FillWord(slot.fill) << ": "
                              << slot.note;
    }
    if (slot.fill == EVXSlotFill::WAITS || slot.fill == EVXSlotFill::ELSEWHERE || slot.fill == EVXSlotFill::DEFAULT_REAL) {
      EXPECT_STRNE(slot.note, "") << slot.name << ": the table names no reason";
    }
  }
}

class SeamSlotsXvfbTest : public SampleGameXvfbFixture {
 protected:
  void SetUp() override {
    SampleGameXvfbFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    std::error_code ec;
    const std::string adventure = std::string(CGameHarness::ADVENTURE_PATH) + ".BFZP";
    ASSERT_TRUE(std::filesystem::copy_file(BinaryDir() + "/run/" + adventure, adventure, ec)) << ec.message();
  }

  // Plays the game of g_GameSettings through the program's path, calling
  // look once the game has run LOOK_PASS passes.
  void Play(const std::function<void()>& look) {
    TResourceCacheScope cache;
    // The console's font: one glyph four pixels wide for every character.
    fonttest::TAbcfSpec spec;
    spec.ranges.push_back({{fonttest::TTestGlyph{'?', 0, 4, 0, {0, 0, 0, 0}, {0xE0}}}, {}});
    const std::unique_ptr<CAAFont> font = fonttest::OpenAbcf(fonttest::BuildAbcf(spec));
    g_DefaultFont = font.get();
    struct TFontScope {
      ~TFontScope() { g_DefaultFont = nullptr; }
    } fontScope;
    // The program's sound manager (silent without an audio device).
    CVXSoundManager sound;
    g_SoundManager = &sound;
    struct TSoundScope {
      ~TSoundScope() { g_SoundManager = nullptr; }
    } soundScope;
    CMainLoopServices services(CMainLoopServices::TOptions{});
    CGameView view(TGameViewOptions{});
    ASSERT_EQ(StartGameFromSettings(), nullptr);
    u32 pass = 0;
    bool looked = false;
    TMainLoopRun run;
    run.frames = PLAY_PASSES;
    run.pump = [] { return g_OSApp->PumpMessages(); };
    run.afterFrame = [&] {
      view.Frame();
      if (++pass == LOOK_PASS && g_Game) {
        look();
        looked = true;
      }
      TimerSleep(SEAM_PASS_REST_MS);
    };
    ASSERT_EQ(RunMainLoop(run), nullptr);
    EndMainLoopGame();
    EXPECT_TRUE(looked) << "the game ended before it was looked at";
  }

  const CProgramServices program;
};

// Every slot declared in the tree is in the table, and the table names none
// that is gone.
TEST(SeamSlotsTable, NamesEverySlotOfTheTree) {
  namespace fs = std::filesystem;
  const std::regex declaration(R"(extern\s+TService<\s*\w+\s*>\s+(g_\w+)\s*;)");
  std::set<std::string> declared;
  for (const char* folder : {"zovm", "engine", "game", "editor"}) {
    const fs::path root = fs::path(SourceDir()) / folder;
    if (!fs::is_directory(root)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file() || entry.path().extension() != ".h") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      for (std::sregex_iterator it(text.begin(), text.end(), declaration), end; it != end; ++it) declared.insert((*it)[1]);
    }
  }
  std::set<std::string> tabled;
  for (const TVXSeamSlot& slot : SeamSlots()) EXPECT_TRUE(tabled.insert(slot.name).second) << slot.name << " twice";
  for (const std::string& name : declared) EXPECT_TRUE(tabled.count(name)) << name << " is not in the table";
  for (const std::string& name : tabled) EXPECT_TRUE(declared.count(name)) << name << " is no slot of the tree";
  EXPECT_GT(declared.size(), 90u) << "the tree was not read";
}

// The sample game: the slots against the table; a forager gathers once its
// owner's foraging key reads "researched"; the disaster level a scenario
// writes is the one the spells take; the console wraps at two thirds of a
// resized window's width.
TEST_F(SeamSlotsXvfbTest, TheSampleGameFillsWhatTheTableSays) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler outsideLibraries;
#endif
  ASSERT_EQ(LoadGameSettingsXml("data/settings.xml", g_GameSettings), nullptr);
  std::vector<bool> filled;
  Play([&] {
    filled = RegisteredSlots();
    ASSERT_NE(g_Environment, nullptr);
    ASSERT_NE(g_CurrentMap, nullptr);
    auto* game = ObjectCast<CVXGame>(g_Game);
    ASSERT_NE(game, nullptr);
    const CVXPlayer* local = game->GetLocalPlayer();
    ASSERT_NE(local, nullptr);

    // A unit of the local player whose class gathers food instead of eating.
    CVXUnit* forager = nullptr;
    TMapObjList units;
    g_CurrentMap->FindObjectsInRect(units, g_CurrentMap->GetBounds(), MAPOBJ_UNIT, nullptr, nullptr, -1);
    for (CVXMapObj* object : units) {
      auto* unit = ObjectCast<CVXUnit>(object);
      if (!forager && unit && unit->GetPlayerIndex() == local->ID && !unit->IsDead()) forager = unit;
    }
    ASSERT_NE(forager, nullptr);
    auto* feeder = ObjectCast<CVXFeeder>(g_CurrentMap->GetFeeder());
    ASSERT_NE(feeder, nullptr);
    CVXScriptClass* forage = const_cast<CVXScriptClass*>(forager->GetScriptClass());
    ASSERT_NE(forage, nullptr);
    const i32 gain = forage->shamanFoodGain, most = forage->maxFood;
    forage->shamanFoodGain = 2;
    forage->maxFood = 100;
    forager->food = 0;
    feeder->FoodStep(*forager);
    EXPECT_EQ(forager->food, 0) << "gathered before foraging was researched";
    g_Environment->WriteString(("/" + game->mapName + "/Player" + std::to_string(local->ID + 1) + "/Foraging").c_str(),
                               "researched");
    feeder->FoodStep(*forager);
    EXPECT_EQ(forager->food, 2) << "a forager of a player who researched foraging gathers";
    forage->shamanFoodGain = gain;
    forage->maxFood = most;

    // The scenario's disaster level.
    g_Environment->WriteInt("/TeutonDisasterLevel", 9);
    EXPECT_EQ(TeutonDisasterLevel(SyncGameTime()), 9);

    // The console of a window resized to 1600 pixels wraps at 1066, not at
    // the 682 of a 1024-pixel window: 200 characters of 4 pixels take one line.
    CVXConsole* console = game->GetConsole();
    ASSERT_NE(console, nullptr);
    ASSERT_NE(g_Desktop, nullptr);
    g_Desktop->SetRect({0, 0, 1599, 899}, 0, 0);
    console->Clear();
    console->Print(std::string(200, 'm').c_str());
    ASSERT_GE(console->GetUsedLines(), 1);
    const TRect line = console->GetLine(0).GetRect();
    EXPECT_GT(line.right - line.left, 2 * 1024 / 3) << "the console wraps as in a 1024-pixel window";
    EXPECT_LE(line.right - line.left, 2 * 1600 / 3 + 2);
    g_Desktop->SetRect({0, 0, 1023, 767}, 0, 0);
  });
  ExpectTheTableHolds(EGameKind::SINGLE, filled);
}

// The sample adventure: the slots against the table, and the scripts' party
// query lists the party the game keeps.
TEST_F(SeamSlotsXvfbTest, TheAdventureFillsWhatTheTableSays) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler outsideLibraries;
#endif
  g_GameSettings = SampleAdventureSettings();
  std::vector<bool> filled;
  Play([&] {
    filled = RegisteredSlots();
    auto* adventure = ObjectCast<CVXGameAdv>(g_Game);
    ASSERT_NE(adventure, nullptr);
    const std::vector<THandle> party(adventure->GetParty().handles.begin(), adventure->GetParty().handles.end());
    ASSERT_FALSE(party.empty()) << "the sample adventure starts with a party";
    CVXPartyQuery* query = CVXPartyQuery::Get();
    ASSERT_NE(query, nullptr);
    const ObjList& listed = query->GetList();
    EXPECT_EQ(std::vector<THandle>(listed.handles.begin(), listed.handles.end()), party);
  });
  ExpectTheTableHolds(EGameKind::ADVENTURE, filled);
}

// A random map of the setup page, played through the program's path, opens
// on the local player's hall: the hall of its people is a town hall, so the
// view is not left on the start point the generator put beside it.
TEST_F(SeamSlotsXvfbTest, AGeneratedMapOpensOnTheLocalHall) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan::ScopedDisabler outsideLibraries;
#endif
  PutRandomMapContent();
  TSetupStartFailure failure;
  ASSERT_EQ(PrepareGaulAndRoman(ContinentSetup(DEFAULT_SETUP_TEMPLATE, 20261215), g_GameSettings, failure),
            ESetupStart::READY)
      << failure.where;
  Play([&] {
    ASSERT_NE(g_CurrentMap, nullptr);
    ASSERT_NE(g_VisibleManager, nullptr);
    const CVXPlayer* local = g_Game->GetLocalPlayer();
    ASSERT_NE(local, nullptr);
    const CVXBuilding* hall = nullptr;
    for (const std::unique_ptr<CVXPersistent>& slot : g_CurrentMap->GetSettlements()) {
      const auto* settlement = ObjectCast<CVXSettlement>(slot.get());
      const CVXBuilding* central = settlement && settlement->GetPlayerIndex() == local->ID ? settlement->GetCentralBuilding() : nullptr;
      if (!hall && central && central->GetScriptClass() && central->GetScriptClass()->name == "GaulHall") hall = central;
    }
    ASSERT_NE(hall, nullptr) << "the Gaul player has no hall";
    const TRect& view = g_VisibleManager->GetViewRect();
    const TPoint centre{(view.left + view.right) / 2, (view.top + view.bottom) / 2};
    const TPoint wanted = CVXVisibleManager::MapToScreen(hall->GetPos().x, hall->GetPos().y);
    const TPoint start = CVXVisibleManager::MapToScreen(local->startX, local->startY);
    // The view's left edge is aligned to 4 pixels.
    EXPECT_LE(std::abs(centre.x - wanted.x), 4) << "view centre " << centre.x << "," << centre.y << ", hall " << wanted.x
                                                << "," << wanted.y << ", start point " << start.x << "," << start.y;
    EXPECT_LE(std::abs(centre.y - wanted.y), 1);
  });
}

}  // namespace
