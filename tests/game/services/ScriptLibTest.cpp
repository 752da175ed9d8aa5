// The game's script library: the camera, sound and movie functions and the
// game-control and script-running ones, against a game that records what
// they ask of it.

#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/script/ScriptSystem.h"
#include "game/services/GameControlNatives.h"
#include "game/services/ViewNatives.h"
#include "tests/game/services/EnvScriptFixture.h"
#include "zovm/base/Random.h"
#include "zovm/file/CHashIni.h"

namespace env_test {
namespace {

// A generator that answers low and records every call.
class CRecordingRandom : public CRandom {
 public:
  void Seed(u32 n) override { seed = n; }
  // The call is recorded before the answer is worked out, so the first one already counts:
  // Range(0, 9) gives 0 + 1 = 1. The answer ignores high, so Range(0, 0) gives 1 as well. Clearing
  // calls starts the count again.
  i32 Range(i32 low, i32 high) override {
    calls.emplace_back(low, high);
    return low + static_cast<i32>(calls.size());
  }
  std::vector<std::pair<i32, i32>> calls;
};

// One object stands behind both interfaces, so view and control functions act on the same state.
// Sounds, movies, input blocking and map scripts all append to played, which therefore also shows
// their order.
struct TLibTestGame : IVXViewScriptGame, IVXControlScriptGame {
  // View.
  bool GetViewRect(TRect& rect) override {
    rect = view;
    return hasView;
  }
  void SetViewRect(const TRect& rect) override { view = rect; }
  // Doubling y makes the conversion visible: a test that gets its y back unchanged has skipped
  // this step.
  TPoint ScreenToMap(TPoint screen) override { return {screen.x, screen.y * 2}; }
  bool GetMapBounds(TRect& bounds) override {
    bounds = map;
    return true;
  }
  i32 HeightAt(TPoint) override { return height; }
  i32 GetViewLocked() override { return locked; }
  void SetViewLocked(i32 value) override { locked = value; }
  void SetFollowedUnit(THandle unit) override { followed = unit; }
  // A null object answers -1, which the settable life does not do by default.
  i32 UnitLife(CHandleObject* object) override { return object ? life : -1; }
  i32 LocalPlayerNumber() override { return localPlayer; }
  bool HasSound() override { return sound; }
  void PlaySoundFile(const std::string& file, i32 priority, i32 category) override {
    // Joined as file, priority, category, for example "m.wav 500 1".
    played.push_back(file + " " + std::to_string(priority) + " " + std::to_string(category));
  }
  bool PlayMovie(const std::string& path) override {
    played.push_back("movie " + path);
    // Succeeds for whatever path arrives, so a false seen by a script was decided before this
    // call.
    return true;
  }
  // Control.
  i32 Speed() override { return speed; }
  bool SpeedFixed() override { return fixed; }
  // Only records the request; speed keeps its value until a test changes it, just as a posted
  // command has not run yet.
  void PostSpeed(i32 value) override { posted.push_back(value); }
  CRandom* SyncRandom() override { return &random; }
  const CHashIni* Constants() override { return &constants; }
  void SetInputBlocked(bool blocked) override { played.push_back(blocked ? "blocked" : "free"); }
  i32 Difficulty() override { return difficulty; }
  void SetDifficulty(i32 value) override { difficulty = value; }
  bool StartMapScript(const std::string& name) override {
    played.push_back("start " + name);
    return true;
  }

  bool hasView = true;
  // The size is right - left, so halving it for centring gives 639 / 2 = 319.
  TRect view{0, 0, 639, 479};
  TRect map{0, 0, 1000, 1000};
  i32 height = 0;
  i32 locked = 0;
  THandle followed = HANDLE_NONE;
  i32 life = 1;
  i32 localPlayer = 1;
  bool sound = true;
  std::vector<std::string> played;
  i32 speed = 4;
  bool fixed = false;
  std::vector<i32> posted;
  CRecordingRandom random;
  CHashIni constants{4, 16};
  i32 difficulty = 1;
};

// Writes a script's bool as "1" or "0" into the list that Note also fills, so one comparison
// covers both in order.
i32 NoteFlag(TScriptStack& s, const void*) {
  Notes().push_back(s.PopBool() ? "1" : "0");
  return SCRIPT_CONTINUE;
}

// Runs as the last registrar of the fixture's Init and adds two test natives beside the library.
// The result handed back is that of the game-control functions.
i32 RegisterLibUnderTest(CScriptVM& vm) {
  KeepFirstError(vm, vm.RegisterFunctionSig(&NoteFlag, "NoteFlag", "void, bool b"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&RefOf, "TestUnit", "Unit, int h"));
  (void)RegisterViewFunctions(vm);
  return RegisterGameControlFunctions(vm);
}

class ScriptLibTest : public EnvScriptTest {
 public:
  void SetUp() override {
    EnvScriptTest::SetUp();
    // The VM is initialised a second time because the library's functions have to be among the
    // registrars. The object types stand first in that list, ahead of natives whose signatures
    // name types such as Unit.
    g_ScriptVM.Shutdown();
    const TScriptRegistrar registrars[] = {&RegisterObjectScriptTypes, &RegisterEnvTestNatives,
                                           &RegisterLibUnderTest};
    ASSERT_EQ(g_ScriptVM.Init(registrars, std::size(registrars), nullptr), nullptr);
    // A fresh registry for each test: it keeps blocks by script name, so a name compiled in one
    // test must not be found in the next.
    g_ScriptRegistry = &registry.emplace();
    // This global carries the speed from one TogglePause to the next, so a pause left over from
    // another test would change what is posted.
    g_SpeedBeforePause = 0;
  }
  void TearDown() override {
    // The registry's blocks go before the VM.
    g_ScriptRegistry = nullptr;
    registry.reset();
    EnvScriptTest::TearDown();
  }

  // Optional, so that it can be built after Init and destroyed before the base class tears down,
  // independent of the fixture's own lifetime.
  std::optional<CScriptRegistry> registry;
  TServiceScope<IVXViewScriptGame, TLibTestGame> lib{g_ViewScriptGame};
  // Registers the object that lib owns, so it must be declared after lib: it is then constructed
  // later and destroyed earlier.
  TServiceRegistration<IVXControlScriptGame> control{g_ControlScriptGame, lib.impl};
};

TEST(ScriptLibView, TheCentredViewSnapsItsLeftEdgeToFourTowardZero) {
  struct TCase {
    i32 centredLeft;
    i32 left;
  };
  // The negative cases tell rounding toward zero from rounding down: -7 becomes -4, where rounding
  // down would give -8, and both 3 and -3 become 0.
  const TCase cases[] = {{13, 12}, {-7, -4}, {12, 12}, {0, 0}, {-4, -4}, {3, 0}, {-3, 0}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.centredLeft);
    // A 100 x 50 view whose centre lands on (centredLeft + 50, 200).
    const TRect view{0, 0, 100, 50};
    const TRect moved = CenteredViewRect(view, {c.centredLeft + 50, 200});
    EXPECT_EQ(moved.left, c.left);
    EXPECT_EQ(moved.right - moved.left, 100) << "the right edge moves with the left";
    // The top is not snapped: 200 - 50 / 2 = 175, which is no multiple of four.
    EXPECT_EQ(moved.top, 175);
  }
}

TEST_F(ScriptLibTest, ViewLocksUnlocksAndIgnoresPointsOffTheMap) {
  lib.impl.height = 10;
  ASSERT_TRUE(Run("View(Point(500, 256), true); NoteFlag(IsViewLocked());"));
  // (500, 256 * 181 / 256 - 10) in the centre of a 640 x 480 view: left 180, top -69.
  EXPECT_EQ(lib.impl.view.left, 180);
  EXPECT_EQ(lib.impl.view.top, 171 - 239);
  EXPECT_EQ(lib.impl.locked, 1);
  ASSERT_TRUE(Run("View(Point(500, 256), false);"));
  EXPECT_EQ(lib.impl.locked, 0);
  // Off the map: neither the view nor the lock change.
  lib.impl.locked = 1;
  const TRect before = lib.impl.view;
  // The map ends at 1000, so 1001 is one past its right edge and -1 one above its top. Both calls
  // pass false, which would unlock the view if the point were accepted.
  ASSERT_TRUE(Run("View(Point(1001, 5), false); View(Point(5, -1), false);"));
  EXPECT_EQ(lib.impl.view.left, before.left);
  EXPECT_EQ(lib.impl.locked, 1);
  ASSERT_TRUE(Run("UnlockView(); NoteFlag(IsViewLocked()); LockView(); NoteFlag(IsViewLocked());"));
  // The first "1" was noted by the script that locked the view at the start of the test.
  EXPECT_EQ(Notes(), (std::vector<std::string>{"1", "0", "1"}));
  // ViewPos: the centre of the view made a map point.
  Notes().clear();
  lib.impl.view = {0, 0, 100, 40};
  ASSERT_TRUE(Run("Note(ViewPos().x); Note(ViewPos().y);"));
  // The centre of the view is (50, 20), and ScreenToMap doubles y to 40.
  EXPECT_EQ(Notes(), (std::vector<std::string>{"50", "40"}));
}

TEST_F(ScriptLibTest, FollowingAUnitLocksTheViewAndStoppingFreesIt) {
  CEnvTestObj unit(-1, false);
  const std::string h = std::to_string(unit.handle);
  ASSERT_TRUE(Run("StartViewFollow(TestUnit(" + h + "));"));
  EXPECT_EQ(lib.impl.followed, unit.handle);
  EXPECT_EQ(lib.impl.locked, 1);
  ASSERT_TRUE(Run("StopViewFollow();"));
  EXPECT_EQ(lib.impl.followed, HANDLE_NONE);
  EXPECT_EQ(lib.impl.locked, 0);
  // An invalid unit changes nothing.
  lib.impl.followed = 7;
  // The view is unlocked and 7 is a marker, so either a new follow or a new lock would show.
  ASSERT_TRUE(Run("StartViewFollow(TestUnit(65535));"));
  EXPECT_EQ(lib.impl.followed, 7);
  EXPECT_EQ(lib.impl.locked, 0);
}

TEST_F(ScriptLibTest, SoundsPlayWithTheirPriorityAndCategoryAndPlayerSoundsOnlyForTheLocalPlayer) {
  struct TCase {
    const char* what;
    i32 local;
    bool sound;
    const char* script;
    std::vector<std::string> played;
  };
  // A player's sound needs the script's number to equal the local player's, but equality is not
  // enough: player 0 stays silent even where the local number is 0. These sounds go out with
  // priority and category 0.
  const TCase cases[] = {
      {"music", 1, true, "PlayMusic(\"m.wav\");", {"m.wav 500 1"}},
      {"sound", 1, true, "PlaySound(\"s.wav\");", {"s.wav 300 6"}},
      {"player 3 on player 3's machine", 3, true, "PlaySound(3, \"p.wav\");", {"p.wav 0 0"}},
      {"player 3 on player 2's machine", 2, true, "PlaySound(3, \"p.wav\");", {}},
      {"player 0 without a local player", 0, true, "PlaySound(0, \"p.wav\");", {}},
      {"empty name", 1, true, "PlaySound(\"\"); PlayMusic(\"\");", {}},
      {"no sound manager", 1, false, "PlaySound(\"s.wav\"); PlaySound(1, \"s.wav\");", {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    lib.impl.played.clear();
    lib.impl.localPlayer = c.local;
    lib.impl.sound = c.sound;
    ASSERT_TRUE(Run(c.script));
    EXPECT_EQ(lib.impl.played, c.played);
  }
  Notes().clear();
  // The last case left sound false, so this also shows that a movie plays without a sound manager.
  ASSERT_TRUE(Run("NoteFlag(PlayMovie(\"\")); NoteFlag(PlayMovie(\"intro.avi\"));"));
  EXPECT_EQ(Notes(), (std::vector<std::string>{"0", "1"}));
}

TEST_F(ScriptLibTest, RandomNumbersComeFromTheSynchronisedGeneratorInOrder) {
  // The recording generator answers low + the number of calls so far.
  ASSERT_TRUE(Run("Note(rand(1)); Note(rand(10));"));
  // rand(n) asks for 0 to n - 1. rand(1) still draws although its result is fixed, so the number
  // of draws does not depend on the argument.
  EXPECT_EQ(lib.impl.random.calls, (std::vector<std::pair<i32, i32>>{{0, 0}, {0, 9}}));
  lib.impl.random.calls.clear();
  Notes().clear();
  ASSERT_TRUE(Run("RandomOffset(0); Note(RandomOffset(3).x); Note(RandomOffset(3).y);"));
  // Two draws each, also for 0; the first gives y (the recording generator
  // answers -3 + 3 and -3 + 4 for the first offset, -3 + 5 and -3 + 6 for the second).
  EXPECT_EQ(lib.impl.random.calls,
            (std::vector<std::pair<i32, i32>>{{0, 0}, {0, 0}, {-3, 3}, {-3, 3}, {-3, 3}, {-3, 3}}));
  // The two draws for RandomOffset(0) count as calls one and two, so x of the next offset is -3 +
  // 4 = 1 and y of the one after is -3 + 5 = 2.
  EXPECT_EQ(Notes(), (std::vector<std::string>{"1", "2"}));

  // The game's own generator: rand(1) is always 0; RandomOffset(0) is (0, 0).
  CLcgRandom lcg;
  lcg.Seed(1);
  // The zero results need a generator that respects its upper bound, which the recording one does
  // not.
  struct TLcgGame : TLibTestGame {
    CRandom* SyncRandom() override { return lcgRandom; }
    CRandom* lcgRandom = nullptr;
  };
  TLcgGame lcgGame;
  lcgGame.lcgRandom = &lcg;
  // Declared after the generator and the game it points to, so it is destroyed before them.
  TServiceRegistration<IVXControlScriptGame> lcgScope(g_ControlScriptGame, lcgGame);
  Notes().clear();
  ASSERT_TRUE(Run("Note(RandomOffset(0).x); Note(RandomOffset(0).y); Note(rand(1)); Note(rand(1));"));
  EXPECT_EQ(Notes(), (std::vector<std::string>{"0", "0", "0", "0"}));
  // Hostile bounds stay in range and in step.
  Notes().clear();
  // Written as a subtraction because 2147483648 does not fit an int before the minus applies. For
  // this value both n - 1 and -n overflow.
  const std::string lowest = "(-2147483647 - 1)";
  ASSERT_TRUE(
      Run("NoteFlag(rand(0) <= 0); NoteFlag(rand(" + lowest + ") <= 0); RandomOffset(" + lowest + ");"));
  EXPECT_EQ(Notes(), (std::vector<std::string>{"1", "1"}));
}

TEST_F(ScriptLibTest, SpeedPauseDifficultyAndInput) {
  ASSERT_TRUE(Run("TogglePause(); TogglePause(); Note(GetSpeed());"));
  // From speed 4: asks for 1; the game is still at 4 (commands run later),
  // so a second toggle saves 4 again and asks for 1.
  EXPECT_EQ(lib.impl.posted, (std::vector<i32>{1, 1}));
  lib.impl.posted.clear();
  lib.impl.speed = 1;
  ASSERT_TRUE(Run("TogglePause();"));
  // At speed 1 the toggle resumes, asking for the 4 saved by the earlier toggles.
  EXPECT_EQ(lib.impl.posted, (std::vector<i32>{4}));
  // A fixed speed refuses SetSpeed but not the pause.
  lib.impl.posted.clear();
  lib.impl.fixed = true;
  ASSERT_TRUE(Run("SetSpeed(50); TogglePause();"));
  EXPECT_EQ(lib.impl.posted, (std::vector<i32>{4}));
  lib.impl.fixed = false;
  ASSERT_TRUE(Run("SetSpeed(50);"));
  EXPECT_EQ(lib.impl.posted, (std::vector<i32>{4, 50}));

  struct TCase {
    i32 asked;
    i32 difficulty;
  };
  // The order matters: 3 and -1 are refused and leave the 2 set by the case before them. Each
  // refusal adds one of the two reports checked below.
  for (const TCase& c : {TCase{0, 0}, TCase{2, 2}, TCase{3, 2}, TCase{-1, 2}}) {
    SCOPED_TRACE(c.asked);
    ASSERT_TRUE(Run("SetDifficulty(" + std::to_string(c.asked) + ");"));
    EXPECT_EQ(lib.impl.difficulty, c.difficulty);
  }
  EXPECT_EQ(reports, std::vector<std::string>(
                         2, "SetDifficulty: The difficulties allowed are 0, 1 and 2 (easy/normal/hard)"));
  lib.impl.played.clear();
  ASSERT_TRUE(Run("BlockUserInput(); UnblockUserInput();"));
  EXPECT_EQ(lib.impl.played, (std::vector<std::string>{"blocked", "free"}));
}

TEST_F(ScriptLibTest, ConstantsOfGamePlay) {
  dir.Write("Const.ini", "[GamePlay]\nSpeed=0x10\nName=Meadow\nBad=12abc\n");
  ASSERT_EQ(lib.impl.constants.Load("Const.ini"), nullptr);
  ASSERT_TRUE(
      Run("Note(GetConst(\"Speed\")); Note(GetConst(\"Missing\")); Note(GetConst(\"Bad\"));"
          "Note(GetConstStr(\"Name\")); Note(GetConstStr(\"Missing\"));"));
  // "0x10" is read as hexadecimal 16, while "12abc" gives 0 and not its leading 12. A missing key
  // gives 0 or an empty string.
  EXPECT_EQ(Notes(), (std::vector<std::string>{"16", "0", "0", "Meadow", ""}));
}

TEST_F(ScriptLibTest, ScriptsRunByNameAreCompiledOnceAndStayInTheGamesFiles) {
  dir.Write("seven.vs", "return 7;");
  // i1, i2 and i3 are the integers passed to Run after the name, so 1, 2, 3 notes 6.
  dir.Write("sum.vs", "Note(i1 + i2 + i3);");
  dir.Write("x.vs", "return 5;");
  ASSERT_TRUE(
      Run("Note(IRun(\"seven.vs\")); Note(IRun(\"missing.vs\")); Run(\"sum.vs\", 1, 2, 3);"
          "Note(IRun(\"x.vs\"));"));
  EXPECT_EQ(Notes(), (std::vector<std::string>{"7", "0", "6", "5"}));
  // Run after IRun reuses the block compiled under the name, whatever it
  // asks for: the file is not read again.
  const TScriptEntry* entry = registry->Find("x.vs");
  ASSERT_NE(entry, nullptr);
  TScriptBlock* block = entry->block;
  // Text that cannot compile makes a second read of the file visible: the last IRun could then no
  // longer answer 5.
  dir.Write("x.vs", "this does not compile");
  Notes().clear();
  ASSERT_TRUE(Run("Run(\"x.vs\", 1, 2); Note(IRun(\"x.vs\"));"));
  EXPECT_EQ(registry->Find("x.vs")->block, block);
  EXPECT_EQ(Notes(), (std::vector<std::string>{"5"}));
  // Names that leave the game's files are not read.
  Notes().clear();
  // The absolute path names a file that exists and returns 7, so its 0 comes from refusing the
  // name, not from failing to find it.
  ASSERT_TRUE(Run("Note(IRun(\"../outside.vs\")); Note(IRun(\"" + dir.Path() + "/seven.vs\"));"));
  EXPECT_EQ(Notes(), (std::vector<std::string>{"0", "0"}));
  EXPECT_EQ(registry->Find("../outside.vs"), nullptr);
  // Settlement::Run hands the settlement to the script; no settlement, no run.
  CEnvTestObj town(2, false);
  Notes().clear();
  dir.Write("town.vs", "Note(7);");
  reports.clear();
  ASSERT_TRUE(Run("TestSettlement(" + std::to_string(town.handle) + ").Run(\"town.vs\"); TestSettlement(65535).Run(\"town.vs\");"));
  EXPECT_EQ(Notes(), (std::vector<std::string>{"7"}));
  EXPECT_EQ(reports, (std::vector<std::string>{
                         "The function 'Settlement::Run' called for an uninitialized or invalid object."}));
  // _Run: on the map, false for an empty or unknown name.
  lib.impl.played.clear();
  Notes().clear();
  dir.Write("map.vs", "Note(1);");
  ASSERT_TRUE(Run("NoteFlag(_Run(\"map.vs\")); NoteFlag(_Run(\"\")); NoteFlag(_Run(\"none.vs\"));"));
  // The script map.vs would note a "1" of its own if _Run executed it here; the single "1" is the
  // flag, and the start is only handed to the game.
  EXPECT_EQ(Notes(), (std::vector<std::string>{"1", "0", "0"}));
  EXPECT_EQ(lib.impl.played, (std::vector<std::string>{"start map.vs"}));
}

}  // namespace
}  // namespace env_test
