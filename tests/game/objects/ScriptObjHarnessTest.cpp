// The headless harness: the sample classes of both peoples, made through the
// class registry with queued commands, run for 1,000 ticks of the game's
// wheels while the eight synchronisation words are recorded at every tick.
// A save at any of a spread of ticks, loaded into fresh wheels and a fresh
// handle table, runs on to the same words at every later tick and to the
// same marks; save, load, save gives the same bytes.

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/script/CVXScriptable.h"
#include "engine/world/CVXExploration.h"
#include "engine/world/CVXPathfinder.h"
#include "game/commands/GameHashes.h"
#include "tests/game/objects/ScriptObjFixture.h"
#include "tests/support/BuildPaths.h"

namespace scriptobj_test {
namespace {

constexpr u32 HARNESS_TICK = 100;   // game time units of one tick
constexpr u32 HARNESS_TICKS = 1000;

// A save taken at the end of a tick: its bytes, the same without the
// handle table, and the words the game would keep with them.
struct THarnessSave {
  Bytes bytes;
  Bytes withoutHandles;
  Bytes exploration;  // the map's part the objects feed, with its sweep thread
  TVXGameHashes hashes;
};

class ScriptObjHarnessTest : public ScriptObjTest {
 public:
  void SetUp() override {
    ScriptObjTest::SetUp();
    if (HasFatalFailure()) return;
    // The sample classes as the game ships them, with the harness's two
    // marching classes beside them.
    namespace fs = std::filesystem;
    g_SCRegistry = nullptr;
    classes.reset();
    fs::remove_all("data/classes");
    fs::copy(SourceDir() + "/content/packs/data/data/classes", "data/classes", fs::copy_options::recursive);
    fs::copy(FixtureDir() + "/harness/data/classes", "data/classes",
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    classes = std::make_unique<CVXSCRegistry>();
    g_SCRegistry = classes.get();
    ASSERT_EQ(classes->LoadAll("data/classes"), nullptr) << TakeLog();
    (void)TakeLog();
    g_ScriptStateHash = &scriptState;
    // The game saves its wheels with their serials, so that threads due at
    // the same time fire in the same order after a load.
    timerFormat = EThreadSaveFormat::SERIALS;
    timers->syncManager.SetSaveFormat(timerFormat);
    timers->asyncManager.SetSaveFormat(timerFormat);
    ResetWords();
  }
  void TearDown() override {
    g_ScriptStateHash = nullptr;
    ScriptObjTest::TearDown();
  }

  void ResetWords() {
    g_PosSyncHash = 0;
    g_PathSyncHash = 0;
    g_ExploreSyncHash = 0;
    scriptState = 0;
    checksum = 0;
  }

  // The eight words as the running game collects them. Without the game's
  // command pump, the AI and the extra word, those three stay 0; the
  // interpreters do not fold into the script state word yet, so it stays 0.
  TVXGameHashes Words() const {
    TVXGameHashes h;
    h.slots = g_PosSyncHash;
    h.threads = checksum;
    h.pathfinder = g_PathSyncHash;
    h.exploration = g_ExploreSyncHash;
    h.scriptstate = scriptState;
    return h;
  }
  void RestoreWords(const TVXGameHashes& h) {
    g_PosSyncHash = h.slots;
    checksum = h.threads;
    g_PathSyncHash = h.pathfinder;
    g_ExploreSyncHash = h.exploration;
    scriptState = h.scriptstate;
  }

  // Both peoples: the four sample fighters idle, two marchers each with
  // three marches queued behind their idle; players 1 (Gauls) and 2 (Romans).
  void StartHarnessWorld() {
    const struct {
      const char* cls;
      i32 player;
      TPoint pos;
    } units[] = {
        {"GaulAxeman", 1, {300, 400}},         {"GaulSlinger", 1, {360, 420}},
        {"RomanLegionary", 2, {1500, 1600}},   {"RomanJavelineer", 2, {1540, 1580}},
        {"HarnessSlinger", 1, {420, 380}},     {"HarnessJavelineer", 2, {1600, 1500}},
    };
    for (const auto& u : units) {
      CVXScriptObj* object = Make(u.cls, u.player, u.pos);
      ASSERT_NE(object, nullptr) << u.cls;
      if (std::string(u.cls).rfind("Harness", 0) == 0) {
        // The first march replaces the idle; the others wait behind it.
        for (i32 leg = 0; leg < 3; ++leg) {
          const TVXCmdArgs target{.x = u.pos.x + 100 * (leg + 1), .y = u.pos.y - 50 * (leg + 1)};
          CVXCmd* march = Cmd(object, "march", CMDKIND_POINT, target);
          ASSERT_TRUE(leg == 0 ? object->ExecCommand(march, false) : object->AddCommand(march, false));
        }
      } else {
        ASSERT_TRUE(object->AddCommand(Cmd(object, "idle"), false));
      }
    }
  }

  // One tick: what the driver does at it (every 50th tick it moves the
  // living objects a step, as orders from outside would), then the wheels.
  void HarnessTick(u32 tick) {
    if (tick % 50 == 0) {
      for (auto& [handle, object] : made) {
        if (!Alive(object, handle)) continue;
        const TPoint at = object->GetPos();
        object->SetPosition({at.x + static_cast<i32>(tick % 7), at.y + 3}, false, false);
      }
    }
    RunTo(tick * HARNESS_TICK);
  }

  u32 scriptState = 0;
};

TEST_F(ScriptObjHarnessTest, SavesAtAnyTickRunOnToTheHashesOfTheUninterruptedRun) {
  // Save points spread over the run: the first tick, every 97th tick plus 1
  // and the last but one.
  std::vector<u32> saveTicks{1};
  for (u32 t = 98; t < HARNESS_TICKS; t += 97) saveTicks.push_back(t);
  saveTicks.push_back(HARNESS_TICKS - 1);

  StartHarnessWorld();
  ASSERT_FALSE(HasFatalFailure());
  std::vector<TVXGameHashes> straight(HARNESS_TICKS + 1);
  std::vector<std::vector<TMark>> straightMarks(HARNESS_TICKS + 1);  // the marks of each tick
  std::map<u32, THarnessSave> saves;
  for (u32 tick = 1; tick <= HARNESS_TICKS; ++tick) {
    Marks().clear();
    HarnessTick(tick);
    straight[tick] = Words();
    straightMarks[tick] = Marks();
    if (std::find(saveTicks.begin(), saveTicks.end(), tick) != saveTicks.end()) {
      saves[tick] = {SaveObjects(), SaveWithoutHandles(), PersistSave(map->GetExploration()), Words()};
    }
  }
  // The run did something worth checking: the words moved late in the run
  // and the marchers marked.
  EXPECT_NE(straight[HARNESS_TICKS].threads, straight[HARNESS_TICKS / 2].threads);
  EXPECT_NE(straight[HARNESS_TICKS].slots, straight[HARNESS_TICKS / 2].slots);
  size_t markCount = 0;
  for (const auto& m : straightMarks) markCount += m.size();
  EXPECT_GE(markCount, 2u * 3u * 5u);

  for (const auto& [saveTick, save] : saves) {
    SCOPED_TRACE(saveTick);
    ResetWords();
    ASSERT_EQ(LoadObjects(save.bytes), nullptr);
    ASSERT_EQ(PersistLoad(save.exploration, [&](CVXPersistStream& s) { map->GetExploration().Persist(s); }), nullptr);
    RestoreWords(save.hashes);
    // Save, load, save: the same bytes, the handle table with them.
    EXPECT_EQ(SaveWithoutHandles(), save.withoutHandles);
    EXPECT_EQ(SaveObjects(), save.bytes);
    EXPECT_EQ(PersistSave(map->GetExploration()), save.exploration);
    for (u32 tick = saveTick + 1; tick <= HARNESS_TICKS; ++tick) {
      Marks().clear();
      HarnessTick(tick);
      const TVXGameHashes words = Words();
      if (words != straight[tick] || Marks() != straightMarks[tick]) {
        ADD_FAILURE() << "first difference at tick " << tick << ": threads " << words.threads << " vs "
                      << straight[tick].threads << ", slots " << words.slots << " vs " << straight[tick].slots
                      << ", scriptstate " << words.scriptstate << " vs " << straight[tick].scriptstate
                      << ", marks " << Marks().size() << " vs " << straightMarks[tick].size();
        break;
      }
    }
  }
}

}  // namespace
}  // namespace scriptobj_test
