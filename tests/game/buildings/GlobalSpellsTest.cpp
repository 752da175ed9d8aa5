// The global spells of a game: durations and their ends on the timer, the
// town halls' busy flags and the Bloodlust flag, the records the Building
// functions read and write, the display's lines and persistence.

#include "game/buildings/CVXGlobalSpells.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/CVXVisibleManager.h"
#include "game/buildings/BuildingNatives.h"
#include "game/buildings/CVXTownHall.h"
#include "game/objects/UnitDamage.h"
#include "tests/engine/core/PersistBytes.h"
#include "tests/engine/render/FixedFont.h"
#include "tests/engine/render/RenderTestSupport.h"
#include "tests/game/buildings/BldgFixture.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/SeamScopes.h"
#include "zovm/file/CHashIni.h"
#include "zovm/gfx/CDC.h"

using namespace scriptobj_test;

namespace {

// The game's constants of these tests.
class CSpellConstGame : public CScriptObjTestGame {
 public:
  const CHashIni* Constants() override { return ini.get(); }
  std::unique_ptr<CHashIni> ini;
};

// The display's font and a team status panel of a given height.
class CSpellTestHost : public IVXGlobalSpellsHost {
 public:
  CGlyphFont* Font() override { return &font; }
  i32 TeamStatusHeight() override { return panelHeight; }
  void RefreshTeamStatus() override { ++refreshes; }
  render_test::CFixedFont font;
  i32 panelHeight = 0;
  i32 refreshes = 0;
};

// ZV_WRITE_CORPUS=1 writes saved spells as a seed of the saved spells' fuzzer.
void SpellsWriteSeed(const char* name, CVXGlobalSpells& spells) {
  if (!std::getenv("ZV_WRITE_CORPUS")) return;
  const Bytes seed = PersistSave(spells);
  std::ofstream(SourceDir() + "/fuzz/corpus/globalspellsave/" + name, std::ios::binary)
      .write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
}

constexpr char DURATIONS[] =
    "StonehengeDurationBloodlust=60\n"
    "StonehengeDurationWindOfWisdom=120\n"
    "StonehengeDurationGoldenRain=30\n"
    "StonehengeDurationStarvation=-5\n"
    "StonehengeDurationFinalSacrifice=3000000\n";

}  // namespace

class GlobalSpellsTest : public bldg_test::BldgTest {
 public:
  std::vector<TScriptRegistrar> MoreNatives() const override { return {&RegisterBuildingBindings}; }
  void SetUp() override {
    BldgTest::SetUp();
    if (HasFatalFailure()) return;
    constGame = std::make_unique<TServiceScope<IVXCmdGame, CSpellConstGame>>(g_CmdGame);
    host = std::make_unique<TServiceScope<IVXGlobalSpellsHost, CSpellTestHost>>(g_GlobalSpellsHost);
    std::filesystem::copy(FixtureDir() + "/spells", dir->Path(),
                          std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
    g_SCRegistry = nullptr;
    classes = std::make_unique<CVXSCRegistry>();
    g_SCRegistry = classes.get();
    ASSERT_EQ(classes->LoadAll("data/classes"), nullptr) << TakeLog();
    SetGamePlay(DURATIONS);
    g_GlobalSpellTable = {};
    spells = std::make_unique<CVXGlobalSpells>(&timers->syncManager);
    g_GlobalSpells = spells.get();
  }
  void TearDown() override {
    spells.reset();
    g_GlobalSpellTable = {};
    g_BloodlustActive = false;
    host.reset();
    constGame.reset();
    BldgTest::TearDown();
  }

  void SetGamePlay(const std::string& lines) {
    std::ofstream("sp_const.ini") << "[GamePlay]\n" << lines;
    constGame->impl.ini = std::make_unique<CHashIni>(8, 32);
    ASSERT_EQ(constGame->impl.ini->Load("sp_const.ini"), nullptr);
  }
  CVXTownHall* MakeHall(i32 player = 0, TPoint pos = {1000, 1000}) {
    return ObjectCast<CVXTownHall>(Make("SpHall", player, pos));
  }
  // Casts through the Building function: the player given 1..16.
  static void Cast(CVXBuilding* hall, i32 spell, i32 player, i32 data = 0) {
    (void)RunObjIntScript("Building b; b = o.AsBuilding(); b.GlobalSpellStart(" + std::to_string(spell) + ", " +
                              std::to_string(player) + ", " + std::to_string(data) + "); return 0;",
                          hall->handle);
  }
  static i32 ScriptSpell(CVXBuilding* hall) {
    return RunObjIntScript("Building b; b = o.AsBuilding(); return b.GetGlobalSpell();", hall->handle);
  }
  static bool ScriptCasted(CVXBuilding* hall) {
    return RunObjIntScript("Building b; b = o.AsBuilding(); if (b.IsSpellCasted()) return 1; return 0;",
                           hall->handle) != 0;
  }
  TVXThread* Timer() const { return spells->FindThread(GLOBAL_SPELLS_THREAD_ID); }

  std::unique_ptr<TServiceScope<IVXCmdGame, CSpellConstGame>> constGame;
  std::unique_ptr<TServiceScope<IVXGlobalSpellsHost, CSpellTestHost>> host;
  std::unique_ptr<CVXGlobalSpells> spells;
};

TEST_F(GlobalSpellsTest, BloodlustRunsItsDurationAndEndsAtTheFirstTimerStepFromItsEnd) {
  struct Case {
    const char* name;
    u32 otherAt;  // 0: no other spell keeps the timer going
    u32 castAt;
    u32 endStep;  // the first timer step at or after castAt + 60000
  };
  const Case cases[] = {
      {"the cast starts the timer", 0, 10000, 70000},
      {"a timer already running keeps its phase", 99300, 100000, 160300},
  };
  CVXTownHall* hall = MakeHall();
  CVXTownHall* other = MakeHall(1, {1500, 1000});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.otherAt) {
      RunTo(c.otherAt);
      Cast(other, 1, 2, 7);
    }
    RunTo(c.castAt);
    Cast(hall, GLOBAL_SPELL_BLOODLUST, 1);
    EXPECT_TRUE(hall->IsBusy());
    EXPECT_TRUE(g_BloodlustActive);
    RunTo(c.castAt + 59999);
    EXPECT_TRUE(spells->GetSpells().front().IsRunning(static_cast<i32>(Now())) || c.otherAt);
    RunTo(c.endStep - 1);
    EXPECT_TRUE(ScriptCasted(hall));
    EXPECT_EQ(ScriptSpell(hall), GLOBAL_SPELL_BLOODLUST);
    EXPECT_TRUE(g_BloodlustActive);
    RunTo(c.endStep);
    EXPECT_FALSE(ScriptCasted(hall));
    EXPECT_EQ(ScriptSpell(hall), GLOBAL_SPELL_NONE);
    EXPECT_FALSE(g_BloodlustActive);
    // The other hall's spell runs on with the timer.
    EXPECT_EQ(spells->IsTimerRunning(), c.otherAt != 0);
    EXPECT_EQ(ScriptSpell(other), c.otherAt ? 1 : 0);
    if (c.otherAt) spells->StopSpell(*other);
  }
  // With nothing left the timer stops and the display hides.
  RunTo(Now() + 2000);
  EXPECT_FALSE(spells->IsTimerRunning());
  EXPECT_EQ(Timer(), nullptr);
  EXPECT_TRUE(spells->GetDisplay()->IsHidden());
  // A game that ends during Bloodlust leaves none to the next one.
  Cast(hall, GLOBAL_SPELL_BLOODLUST, 1);
  EXPECT_TRUE(g_BloodlustActive);
  spells.reset();
  EXPECT_EQ(g_GlobalSpells, nullptr);
  EXPECT_FALSE(g_BloodlustActive);
}

TEST_F(GlobalSpellsTest, DurationsComeFromTheGamePlayKeysInSeconds) {
  g_GlobalSpellTable.EnsureRead();
  struct Case {
    i32 type;
    i32 duration;
  };
  const Case cases[] = {
      {GLOBAL_SPELL_BLOODLUST, 60000},
      {GLOBAL_SPELL_WIND_OF_WISDOM, 120000},
      {3, 30000},
      {2, 0},           // negative: none
      {4, 2147483000},  // beyond the game time's range: the longest that fits
      {6, 0},           // missing: none
      {7, 0},
      {0, 0},
      {8, 0},
      {-1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    EXPECT_EQ(g_GlobalSpellTable.DurationOf(c.type), c.duration);
  }
  EXPECT_EQ(g_GlobalSpellTable.name[GLOBAL_SPELL_BLOODLUST], "Bloodlust");
  // A spell without a duration ends at the timer step of its cast.
  CVXTownHall* hall = MakeHall();
  RunTo(5000);
  Cast(hall, 6, 1);
  EXPECT_TRUE(hall->IsBusy());
  RunTo(5000);
  EXPECT_FALSE(hall->IsBusy());
  EXPECT_TRUE(spells->GetSpells().empty());
}

TEST_F(GlobalSpellsTest, TheTimeLeftIsShownToTheNearestSecond) {
  struct Case {
    i32 remaining;
    const char* text;
  };
  const Case cases[] = {
      {61499, "1:01"}, {61500, "1:02"}, {1, "0:00"},     {499, "0:00"},
      {500, "0:01"},   {59499, "0:59"}, {59500, "1:00"}, {3599500, "60:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.remaining);
    EXPECT_EQ(GlobalSpellTimeText(c.remaining), c.text);
  }
  g_GlobalSpellTable.EnsureRead();
  TVXGlobalSpell wind{.type = GLOBAL_SPELL_WIND_OF_WISDOM, .player = 0, .start = 1000, .data = 3};
  EXPECT_EQ(GlobalSpellLineText(wind, 1000 + 120000 - 61500), "Wind of wisdom (3) - 1:02s");
  TVXGlobalSpell lust{.type = GLOBAL_SPELL_BLOODLUST, .player = 0, .start = 0, .data = 3};
  EXPECT_EQ(GlobalSpellLineText(lust, 59000), "Bloodlust - 0:01s");
}

TEST_F(GlobalSpellsTest, TwoHallsStopSeparatelyAndTheDataGoesToEveryRecordOfTheHall) {
  CVXTownHall* first = MakeHall(0, {800, 800});
  CVXTownHall* second = MakeHall(1, {1400, 800});
  RunTo(1000);
  Cast(first, GLOBAL_SPELL_BLOODLUST, 1);
  Cast(second, 3, 2);
  Cast(first, GLOBAL_SPELL_WIND_OF_WISDOM, 1, 4);
  RunTo(2000);
  SpellsWriteSeed("three_records.sav", *spells);
  EXPECT_EQ(spells->GetDisplay()->GetLineCount(), 3);
  EXPECT_EQ(ScriptSpell(first), GLOBAL_SPELL_BLOODLUST);
  (void)RunObjIntScript("Building b; b = o.AsBuilding(); b.SetGlobalSpellData(9); return 0;", first->handle);
  const std::vector<TVXGlobalSpell>& list = spells->GetSpells();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].data, 9);
  EXPECT_EQ(list[1].data, 0);
  EXPECT_EQ(list[2].data, 9);
  EXPECT_EQ(list[1].player, 1);

  // Stopping the first hall takes its first record only; the second hall's
  // line stays.
  (void)RunObjIntScript("Building b; b = o.AsBuilding(); b.GlobalSpellStop(); return 0;", first->handle);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].stonehenge, second->handle);
  EXPECT_EQ(ScriptSpell(first), GLOBAL_SPELL_WIND_OF_WISDOM);
  EXPECT_FALSE(first->IsBusy());
  EXPECT_TRUE(second->IsBusy());
  EXPECT_FALSE(g_BloodlustActive);
  EXPECT_EQ(spells->GetDisplay()->GetLineCount(), 2);
  spells->StopSpell(*second);
  EXPECT_EQ(ScriptSpell(second), GLOBAL_SPELL_NONE);
  EXPECT_FALSE(second->IsBusy());
  EXPECT_EQ(spells->GetDisplay()->GetLineCount(), 1);
  // A hall with nothing running: stopping changes nothing.
  spells->StopSpell(*second);
  EXPECT_EQ(list.size(), 1u);
}

TEST_F(GlobalSpellsTest, OtherBuildingsCastNothing) {
  CVXBuilding* shed = MakeBuilding("Shed");
  Cast(shed, GLOBAL_SPELL_BLOODLUST, 1);
  EXPECT_TRUE(spells->GetSpells().empty());
  EXPECT_FALSE(ScriptCasted(shed));
  // Without a game's spells a town hall casts nothing either.
  CVXTownHall* hall = MakeHall();
  g_GlobalSpells = nullptr;
  Cast(hall, GLOBAL_SPELL_BLOODLUST, 1);
  EXPECT_FALSE(hall->IsBusy());
  g_GlobalSpells = spells.get();
}

TEST_F(GlobalSpellsTest, RefreshShowsTheRunningLinesOrHidesAndClearsTheTimerFlag) {
  CVXTownHall* hall = MakeHall();
  CVXTownHall* other = MakeHall(1, {1500, 1000});
  // The timer steps at 500, 1500, ...
  RunTo(500);
  Cast(other, GLOBAL_SPELL_WIND_OF_WISDOM, 2);
  RunTo(1000);
  Cast(hall, 3, 1);
  spells->StopSpell(*other);
  EXPECT_FALSE(spells->GetDisplay()->IsHidden());
  // Shown from hidden, the panel above rebuilt first.
  EXPECT_EQ(host->impl.refreshes, 1);
  spells->Refresh();
  EXPECT_TRUE(spells->IsTimerRunning());
  EXPECT_EQ(spells->GetDisplay()->GetLineCount(), 1);
  // Ended at 31000 but not yet removed: hidden, the flag down, the record
  // kept until the timer's next step.
  RunTo(31200);
  spells->Refresh();
  SpellsWriteSeed("ended_timer_flag_down.sav", *spells);
  EXPECT_TRUE(spells->GetDisplay()->IsHidden());
  EXPECT_FALSE(spells->IsTimerRunning());
  EXPECT_EQ(spells->GetSpells().size(), 1u);
  EXPECT_TRUE(hall->IsBusy());
  RunTo(31500);
  EXPECT_TRUE(spells->GetSpells().empty());
  EXPECT_FALSE(hall->IsBusy());
  EXPECT_EQ(Timer(), nullptr);
}

TEST_F(GlobalSpellsTest, ASavedGameRunsOnAsTheUninterruptedOne) {
  CVXTownHall* first = MakeHall(0, {800, 800});
  CVXTownHall* second = MakeHall(2, {1400, 800});
  RunTo(10000);
  Cast(first, GLOBAL_SPELL_BLOODLUST, 1);
  RunTo(12345);
  Cast(second, GLOBAL_SPELL_WIND_OF_WISDOM, 3, 5);
  RunTo(30500);
  THandle firstHandle = first->handle, secondHandle = second->handle;
  auto persist = [&](CVXPersistStream& stream) {
    HandleTablePersist(stream);
    timers->Persist(stream);
    PersistObjPointer(first, stream, "first");
    PersistObjPointer(second, stream, "second");
    if (stream.loading) spells = std::make_unique<CVXGlobalSpells>();
    spells->Persist(stream);
  };
  const Bytes saved = PersistSave(persist);
  SpellsWriteSeed("two_halls.sav", *spells);

  // What the run shows every 500 until everything ended.
  auto trace = [&] {
    std::vector<std::string> out;
    for (u32 t = 30500; t <= 135000; t += 500) {
      RunTo(t);
      const TVXThread* timer = Timer();
      out.push_back(std::to_string(t) + " " + std::to_string(spells->GetSpells().size()) + " " +
                    std::to_string(first->IsBusy()) + std::to_string(second->IsBusy()) +
                    std::to_string(g_BloodlustActive) + std::to_string(spells->IsTimerRunning()) + " " +
                    std::to_string(timer ? timer->time : 0) + " " + std::to_string(spells->CountRunning()));
    }
    return out;
  };
  const std::vector<std::string> straight = trace();
  EXPECT_NE(straight.front(), straight.back());

  g_GlobalSpells = nullptr;
  spells.reset();
  g_BloodlustActive = false;
  g_GlobalSpellTable = {};
  ASSERT_EQ(LoadInto(saved, persist), nullptr);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  made.emplace_back(first->handle, first);
  made.emplace_back(second->handle, second);
  EXPECT_EQ(first->handle, firstHandle);
  EXPECT_EQ(second->handle, secondHandle);
  g_GlobalSpells = spells.get();
  // Bloodlust comes back with the records, and a display with their lines.
  EXPECT_TRUE(g_BloodlustActive);
  EXPECT_EQ(spells->GetDisplay()->GetLineCount(), 2);
  EXPECT_EQ(trace(), straight);
}

TEST_F(GlobalSpellsTest, ALoadKeepsUnknownTypesAndHallsWithoutRunningThem) {
  CVXTownHall* hall = MakeHall();
  // A saved list of one record: its type and hall are the last 18 bytes
  // but their last two, after the thread, the flag and the count.
  struct Case {
    const char* name;
    i32 type;
    u16 hallHandle;
    bool runs;
  };
  const Case cases[] = {
      {"a known type of a hall that exists", GLOBAL_SPELL_BLOODLUST, hall->handle, true},
      {"type 9", 9, hall->handle, false},
      {"type -1", -1, hall->handle, false},
      {"type 0", 0, hall->handle, false},
      {"a handle nobody holds", GLOBAL_SPELL_BLOODLUST, 4321, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_GlobalSpells = nullptr;
    spells = std::make_unique<CVXGlobalSpells>(&timers->syncManager);
    g_GlobalSpells = spells.get();
    RunTo(Now() + 1000);
    Cast(hall, GLOBAL_SPELL_BLOODLUST, 1);
    Bytes bytes = PersistSave(*spells);
    const size_t recordAt = bytes.size() - 18;
    for (int i = 0; i < 4; ++i) bytes[recordAt + i] = static_cast<u8>(static_cast<u32>(c.type) >> (8 * i));
    bytes[recordAt + 16] = static_cast<u8>(c.hallHandle);
    bytes[recordAt + 17] = static_cast<u8>(c.hallHandle >> 8);
    g_GlobalSpells = nullptr;
    spells = std::make_unique<CVXGlobalSpells>();
    ASSERT_EQ(PersistLoad(*spells, bytes), nullptr);
    g_GlobalSpells = spells.get();
    EXPECT_EQ(spells->CountRunning(), c.runs ? 1 : 0);
    EXPECT_EQ(g_BloodlustActive, c.runs);
    // The timer step removes it once it no longer runs.
    RunTo(Now() + 61000);
    EXPECT_TRUE(spells->GetSpells().empty());
    EXPECT_FALSE(g_BloodlustActive);
    // Only the hall the record names is told.
    EXPECT_EQ(hall->IsBusy(), c.hallHandle != hall->handle);
    hall->SetBusy(false);
  }
  // Refused: a count beyond the bytes (before anything is made), a thread
  // of another id (the timer could not take its slot).
  Cast(hall, GLOBAL_SPELL_BLOODLUST, 1);
  const Bytes saved = PersistSave(*spells);
  Bytes longCount = saved;
  longCount[saved.size() - 18 - 1] = 0x10;
  const u8 timerId[4] = {0x84, 0x01, 0, 0};  // 388
  const auto idAt = std::search(saved.begin(), saved.end(), timerId, timerId + 4);
  ASSERT_NE(idAt, saved.end());
  Bytes otherThread = saved;
  otherThread[static_cast<size_t>(idAt - saved.begin())] = 0x85;
  for (const Bytes* bad : {&longCount, &otherThread}) {
    g_GlobalSpells = nullptr;
    spells = std::make_unique<CVXGlobalSpells>();
    EXPECT_EQ(PersistLoad(*spells, *bad), bad == &longCount ? ERR_READFAIL : ERR_INVALIDFORMAT);
    g_GlobalSpells = spells.get();
  }
}

TEST_F(GlobalSpellsTest, TheDisplayDrawsOneLinePerRunningSpellUnderThePanel) {
  auto manager = std::make_unique<CVXVisibleManager>();
  manager->SetScrollBounds({0, 0, 8191, 8191});
  manager->SetViewRect({100, 200, 739, 679});
  host->impl.panelHeight = 40;
  players->players[0].color = 0x001F;
  players->players[2].color = 0x03E0;
  // A display made with the view.
  g_GlobalSpells = nullptr;
  spells = std::make_unique<CVXGlobalSpells>(&timers->syncManager);
  g_GlobalSpells = spells.get();

  CVXTownHall* first = MakeHall(0, {800, 800});
  CVXTownHall* second = MakeHall(2, {1400, 800});
  CVXTownHall* third = MakeHall(3, {1400, 1400});
  RunTo(1000);
  Cast(first, 3, 1);
  Cast(second, GLOBAL_SPELL_WIND_OF_WISDOM, 3, 12);
  Cast(third, GLOBAL_SPELL_BLOODLUST, 17);  // no such player: not cast
  Cast(third, 7, 16);                       // no duration: ends at the first step
  RunTo(1000);
  CVXGlobalSpellsVisible* display = spells->GetDisplay();
  ASSERT_FALSE(display->IsHidden());
  // Line height 12.5: two lines take 25 pixels, under the panel's 40 and the
  // gap of 10, at the view's right edge.
  EXPECT_EQ(display->GetLineCount(), 2);
  EXPECT_EQ(display->GetRect(), (TRect{739 - 300, 250, 738, 274}));

  // Drawn with the view's top-left at the surface's origin.
  auto bitmap = render_test::MakeBitmap(640, 480, PIXEL_555);
  CMemoryDC surface(bitmap.get());
  constexpr u32 GROUND = 0x1111;
  surface.FillRect({0, 0, 639, 479}, GROUND);
  display->DrawAt(surface, {-100, -200});
  const i32 left = 339, top = 50, h = 12;
  auto pixel = [&](i32 x, i32 y) { return surface.GetPixel(static_cast<i16>(x), static_cast<i16>(y)); };
  for (i32 line = 0; line < 2; ++line) {
    SCOPED_TRACE(line);
    const i32 y = top + line * h;
    // The square: two black outlines, the caster's colour inside.
    EXPECT_EQ(pixel(left + 1, y + 1), 0u);
    EXPECT_EQ(pixel(left + 2, y + 5), 0u);
    EXPECT_EQ(pixel(left + 5, y + 5), line == 0 ? 0x001Fu : 0x03E0u);
    EXPECT_EQ(pixel(left, y + 5), GROUND);
    // The text: white over a black shadow down and to the right.
    const i32 x = left + 4 + h;
    EXPECT_EQ(pixel(x + 2, y + 2), 0x7FFFu);
    EXPECT_EQ(pixel(x + 6, y + 10), 0u);
    EXPECT_EQ(pixel(x - 2, y + 2), GROUND);
  }
  // Nothing under the last line.
  for (i32 x = left; x < left + 300; ++x) EXPECT_EQ(pixel(x, top + 2 * h + 1), GROUND);

  // The view's own draw gives the same picture where its area meets the
  // lines, and nothing elsewhere.
  auto viewBitmap = render_test::MakeBitmap(640, 480, PIXEL_555);
  CMemoryDC view(viewBitmap.get());
  view.FillRect({0, 0, 639, 479}, GROUND);
  view.OffsetOrigin(-100, -200);
  TVXZBinEntry anyEntry;
  view.SetClipRect({100, 200, 300, 400});
  display->Draw(view, anyEntry);
  EXPECT_EQ(view.GetPixel(left + 5 + 100, top + 5 + 200), GROUND);
  view.SetClipRect({100, 200, 739, 679});
  display->Draw(view, anyEntry);
  for (i32 y = 0; y < 480; ++y) {
    for (i32 x = 0; x < 640; ++x) {
      ASSERT_EQ(viewBitmap->GetPixel(x, y), bitmap->GetPixel(x, y)) << x << "," << y;
    }
  }

  // The view moves: the lines follow its right edge.
  manager->SetViewRect({1100, 200, 1739, 679});
  EXPECT_EQ(display->GetRect(), (TRect{1739 - 300, 250, 1738, 274}));
  spells.reset();
  manager.reset();
}
