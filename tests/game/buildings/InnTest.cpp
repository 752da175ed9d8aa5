// The adventure inns: their entries in the game's environment (made, freed
// and reused, states, names, positions, bounded texts, damaged counts), the
// travel panel's list, the entries kept through a saved environment with the
// town hall's index, and the inn script functions by map name and by hall.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/script/ScriptDiagnostics.h"
#include "game/buildings/BuildingKinds.h"
#include "game/buildings/CVXInns.h"
#include "game/services/CVXEnvironment.h"
#include "tests/engine/core/PersistBytes.h"
#include "tests/game/buildings/SmallKindsFixture.h"
#include "tests/support/SeamScopes.h"

namespace kinds_test {
namespace {

// The game's map table: folder "coast" is "Coast Road", "hills" is "High Hills".
struct TInnTestGame : IVXInnsGame {
  // Read from the folder member at call time, so a test that assigns game.impl.folder moves the
  // running game to another map. Entries made after that carry the new folder; older ones keep
  // theirs.
  std::string CurrentMapFolder() override { return folder; }
  // On an unknown folder the output text is left untouched and the answer is false, which the inn
  // code shows as an empty map name.
  bool MapNameOfFolder(const std::string& f, std::string& name) override {
    const auto found = maps.find(f);
    if (found == maps.end()) return false;
    name = found->second;
    return true;
  }
  // The table is keyed by folder, so a name is found by walking the values. The comparison is
  // exact and never looks at the keys: "Coast Road" gives "coast", but "coast" itself finds
  // nothing.
  bool MapFolderOfName(const std::string& name, std::string& f) override {
    for (const auto& [key, value] : maps) {
      if (value != name) continue;
      f = key;
      return true;
    }
    return false;
  }
  std::string folder = "coast";
  std::map<std::string, std::string> maps = {{"coast", "Coast Road"}, {"hills", "High Hills"}};
};

// A trip the panel asks for: the adventure's map change stands in as the
// list of inns the party went to.
struct TInnTestTravel : IVXInnTravel {
  // Accepts each trip it is given, so a refusal seen in a test comes from InnTravelPick and not
  // from here.
  bool TravelTo(const TInnTravelEntry& entry) override {
    visited.push_back(entry.displayName);
    return true;
  }
  std::vector<std::string> visited;
};

// The sink is a plain function installed with a null context, so its text gathers in a global.
// Every report gets a newline, which is why the expected texts end in one; reports of several
// calls add up until a test or SetUp clears them.
std::string g_InnTestReports;
void InnTestReportSink(const char* text, void*) { g_InnTestReports += std::string(text) + "\n"; }

// An entry made for a hall of the fixture's world, named and in a state.
std::string AddNamed(CVXEnvironment& env, CVXTownHall& hall, const char* name, i32 state) {
  const std::string path = InnsAddEntry(env, hall);
  // A fresh entry has an empty display name, so setting the name fills both. Tests of the travel
  // list rely on this when they expect "Harbour" as display name without ever setting it.
  InnsSetName(env, path, name);
  InnsSetState(env, path, state);
  return path;
}

class InnTest : public KindsTest {
 public:
  // Adds the teleport and inn script functions to the VM of the base fixture; without them the
  // scripts calling GetInnState and SetInnState would not compile.
  std::vector<TScriptRegistrar> MoreNatives() const override {
    return {&RegisterTeleportBindings, &RegisterInnBindings};
  }
  // The base fixture comes first. The earlier report sink and its context are kept as a pair,
  // since TearDown has to put both back.
  void SetUp() override {
    KindsTest::SetUp();
    g_Environment = &env;
    previousSink = SetScriptReportSink(&InnTestReportSink, nullptr, &previousContext);
    g_InnTestReports.clear();
  }
  void TearDown() override {
    (void)SetScriptReportSink(previousSink, previousContext);
    // Resets the global whichever environment a test left in it: one test points it at an
    // environment of its own instead of the member.
    g_Environment = nullptr;
    KindsTest::TearDown();
  }
  // Both "Inn" and "Forum" give a CVXTownHall, so the C++ type does not tell an inn from another
  // hall. The class name is what makes the script functions accept or refuse it.
  CVXTownHall* Hall(const char* cls = "Inn") { return MakeAs<CVXTownHall>(cls, 0); }

  CVXEnvironment env;
  // Puts the test's map table into g_InnsGame for as long as the fixture lives; its impl member is
  // the table itself, which tests change directly.
  TServiceScope<IVXInnsGame, TInnTestGame> game{g_InnsGame};
  TScriptTextSink previousSink = nullptr;
  void* previousContext = nullptr;
};

// Follows one index through its life: 0 is given out, 1 follows, 0 is freed and then given out
// again. The count is an upper bound of the indices used, not the number of live entries, so it
// stays 2 after the removal.
TEST_F(InnTest, EntriesAreMadeInTheFirstFreeIndexAndFreedEntriesAreReused) {
  CVXTownHall* first = Hall();
  CVXTownHall* second = Hall();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(InnsGetCount(env), 0);
  // A hall that never got an entry answers an empty path, the same answer as for a hall whose
  // entry was freed.
  EXPECT_EQ(first->GetInnPath(), "");

  const std::string path = InnsAddEntry(env, *first);
  EXPECT_EQ(path, "/Inns/0/");
  EXPECT_EQ(first->innIndex, 0);
  EXPECT_EQ(first->GetInnPath(), path);
  EXPECT_EQ(InnsGetCount(env), 1);
  EXPECT_EQ(InnsGetMapFolder(env, path), "coast");
  EXPECT_EQ(InnsGetName(env, path), "");
  // A new entry starts hidden, so the travel panel does not show it until a state is set.
  EXPECT_EQ(InnsGetState(env, path), INN_HIDDEN);
  EXPECT_EQ(InnsGetPos(env, path), (TWinPoint{0, 0}));
  EXPECT_EQ(InnsGetMapDisplayName(env, path), "Coast Road");

  EXPECT_EQ(InnsAddEntry(env, *second), "/Inns/1/");
  EXPECT_EQ(InnsGetCount(env), 2);

  InnsRemoveEntry(env, path);
  EXPECT_EQ(InnsGetPath(env, 0), "");
  EXPECT_EQ(first->GetInnPath(), "") << "the hall's index names a freed entry";
  EXPECT_EQ(env.FindRaw("/Inns/0/map_folder"), nullptr) << "the fields are erased";
  EXPECT_EQ(InnsGetCount(env), 2) << "the count is not lowered";
  // The search starts from index 0 again, so the gap is filled before index 2 would be opened.
  EXPECT_EQ(InnsAddEntry(env, *first), "/Inns/0/") << "the freed index is reused";
  EXPECT_EQ(InnsGetCount(env), 2);
}

TEST_F(InnTest, FieldsReadAndWriteAsTheEditorAndThePanelUseThem) {
  CVXTownHall* hall = Hall();
  ASSERT_NE(hall, nullptr);
  const std::string path = InnsAddEntry(env, *hall);

  InnsSetName(env, path, "Harbour");
  // Only an empty display name follows the name. That is why the rename to "Quay" below leaves
  // "Harbour" in place until the display name is set on its own.
  EXPECT_EQ(InnsGetDisplayName(env, path), "Harbour") << "an empty display name takes the name";
  InnsSetName(env, path, "Quay");
  EXPECT_EQ(InnsGetName(env, path), "Quay");
  EXPECT_EQ(InnsGetDisplayName(env, path), "Harbour") << "a display name once set stays";
  InnsSetDisplayName(env, path, "The Old Quay");
  EXPECT_EQ(InnsGetDisplayName(env, path), "The Old Quay");
  EXPECT_EQ(InnsFind(env, "coast", "Quay"), path);
  EXPECT_EQ(InnsFind(env, "coast", "quay"), "") << "names match exactly";
  EXPECT_EQ(InnsFind(env, "hills", "Quay"), "");

  struct TStateCase {
    i32 written;
    i32 read;
  };
  // Values are clamped to 1 to 3: 7 becomes 3, while 0 and -5 become 1. The raw text is checked
  // too, so the clamping has to happen on writing and not just on reading.
  for (const TStateCase c : {TStateCase{7, 3}, {0, 1}, {-5, 1}, {2, 2}, {1, 1}, {3, 3}}) {
    InnsSetState(env, path, c.written);
    EXPECT_EQ(InnsGetState(env, path), c.read) << c.written;
    EXPECT_EQ(*env.FindRaw(path + "state"), std::to_string(c.read)) << "stored clamped";
  }
  env.values.erase(path + "state");
  EXPECT_EQ(InnsGetState(env, path), INN_OPEN) << "an absent state reads open";

  InnsSetPos(env, path, TWinPoint{-300, 1200});
  EXPECT_EQ(*env.FindRaw(path + "x"), "-300") << "written sign-extended";
  EXPECT_EQ(InnsGetPos(env, path), (TWinPoint{-300, 1200}));
  env.SetRaw(path + "x", "70000");
  // 70000 - 65536 = 4464, which fits a signed 16-bit value, so the damaged coordinate comes back
  // as 4464.
  EXPECT_EQ(InnsGetPos(env, path).x, static_cast<i16>(70000 & 0xFFFF)) << "cut to 16 bits";

  // Texts are bounded both ways: a long name is cut when written, and a
  // save's long value is cut when read.
  InnsSetDisplayName(env, path, std::string(1000, 'd'));
  EXPECT_EQ(env.FindRaw(path + "display_name")->size(), INN_TEXT_LIMIT);
  env.SetRaw(path + "name", std::string(5000, 'n'));
  EXPECT_EQ(InnsGetName(env, path).size(), INN_TEXT_LIMIT);

  env.SetRaw(path + "map_folder", "atlantis");
  EXPECT_EQ(InnsGetMapDisplayName(env, path), "") << "a folder missing from the map table";
}

TEST_F(InnTest, PathsThatNameNoEntryChangeNothing) {
  // Near misses of real keys are put in beforehand: the count, an index without its closing slash,
  // and a bare "state", which is what an empty path with a field name added would hit. A loose
  // path check would change one of them.
  env.SetRaw("/Inns/", "1");
  env.SetRaw("/Inns/0", "1");
  env.SetRaw("state", "2");
  // The whole map of values is copied, so the comparison at the end also catches keys that were
  // newly added.
  const auto before = env.values;
  // Each path fails in its own way, such as a missing index, a negative or zero-padded one, a
  // missing closing slash, another root, or an index too large. A refused path reads the defaults:
  // state open and an empty name.
  for (const char* path : {"", "/Inns/", "/Inns/x/", "/Inns/-1/", "/Inns/00/", "/Inns/0", "/Other/0/", "/Inns/4096/",
                           "/Inns/99999999999999/"}) {
    SCOPED_TRACE(path);
    InnsSetState(env, path, 2);
    InnsSetName(env, path, "x");
    InnsSetPos(env, path, TWinPoint{1, 1});
    InnsRemoveEntry(env, path);
    EXPECT_EQ(InnsGetState(env, path), INN_OPEN);
    EXPECT_EQ(InnsGetName(env, path), "");
  }
  EXPECT_EQ(env.values, before);
}

TEST_F(InnTest, DamagedCountsAreReadWithinTheIndexLimit) {
  CVXTownHall* hall = Hall();
  ASSERT_NE(hall, nullptr);
  struct TCase {
    const char* count;
    const char* added;  // the path InnsAddEntry answers
    const char* after;  // the count after it
  };
  // A negative or unreadable count acts as 0, so adding index 0 raises it to 1. With "3" or the
  // largest i32 the new index 0 already lies below the count, which is left as it was.
  const TCase cases[] = {
      {"-7", "/Inns/0/", "1"},
      {"junk", "/Inns/0/", "1"},
      {"3", "/Inns/0/", "3"},
      {"2147483647", "/Inns/0/", "2147483647"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.count);
    env.Clear();
    env.SetRaw("/Inns/", c.count);
    // With a count of 2147483647 these two calls would walk two thousand million indices if the
    // count were not held to the index limit.
    EXPECT_EQ(InnsFind(env, "coast", "x"), "");
    EXPECT_TRUE(InnTravelList(env).empty());
    EXPECT_EQ(InnsAddEntry(env, *hall), c.added);
    EXPECT_EQ(*env.FindRaw("/Inns/"), c.after);
  }
  // Every index up to the limit taken: no entry is made.
  env.Clear();
  env.SetRaw("/Inns/", std::to_string(INNS_INDEX_LIMIT));
  // Any value under the entry's own key marks its index as taken; no other field is needed to fill
  // the table.
  for (i32 i = 0; i < INNS_INDEX_LIMIT; ++i) env.SetRaw(InnsEntryKey(i), "1");
  // The rounds above left this hall with index 0, so it is reset to show that a failed add does
  // not give it one.
  hall->innIndex = TOWNHALL_NO_INN;
  EXPECT_EQ(InnsAddEntry(env, *hall), "");
  EXPECT_EQ(hall->innIndex, TOWNHALL_NO_INN);
  EXPECT_EQ(InnsGetCount(env), INNS_INDEX_LIMIT);
}

TEST_F(InnTest, TravelPanelListsOpenAndClosedInnsAndTravelsOnlyToOpenOnes) {
  CVXTownHall* halls[4] = {Hall(), Hall(), Hall(), Hall()};
  for (CVXTownHall* hall : halls) ASSERT_NE(hall, nullptr);
  AddNamed(env, *halls[0], "Harbour", INN_OPEN);
  AddNamed(env, *halls[1], "Gate", INN_HIDDEN);
  const std::string removed = AddNamed(env, *halls[2], "Ferry", INN_OPEN);
  // The entry stores the folder of the map that is current when it is made, so the switch has to
  // come before Summit is added.
  game.impl.folder = "hills";
  AddNamed(env, *halls[3], "Summit", INN_CLOSED);
  InnsSetPos(env, halls[3]->GetInnPath(), TWinPoint{40, 50});
  // Removed after Summit was made: an earlier removal would have let Summit take index 2. As it
  // is, the list has to step over a gap and still reach index 3.
  InnsRemoveEntry(env, removed);

  const std::vector<TInnTravelEntry> list = InnTravelList(env);
  // Four entries were made; the hidden Gate and the freed Ferry drop out, which leaves two.
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].path, "/Inns/0/");
  EXPECT_EQ(list[0].displayName, "Harbour");
  EXPECT_EQ(list[0].mapName, "Coast Road");
  EXPECT_EQ(list[0].text, "Click to visit this inn (Harbour).");
  EXPECT_TRUE(list[0].CanVisit());
  EXPECT_EQ(list[1].path, "/Inns/3/");
  EXPECT_EQ(list[1].name, "Summit");
  EXPECT_EQ(list[1].mapFolder, "hills");
  EXPECT_EQ(list[1].mapName, "High Hills");
  EXPECT_EQ(list[1].text, "This inn (Summit) is closed.");
  EXPECT_EQ(list[1].pos, (TWinPoint{40, 50}));

  // Nothing is installed in g_InnTravel yet, so even an open inn answers false.
  EXPECT_FALSE(InnTravelPick(list, 0)) << "without the adventure's trip nobody travels";
  TServiceScope<IVXInnTravel, TInnTestTravel> travel(g_InnTravel);
  EXPECT_TRUE(InnTravelPick(list, 0));
  EXPECT_FALSE(InnTravelPick(list, 1)) << "a closed inn";
  EXPECT_FALSE(InnTravelPick(list, 2)) << "past the list";
  EXPECT_EQ(travel.impl.visited, (std::vector<std::string>{"Harbour"}));
}

TEST_F(InnTest, EntriesAndTheHallsIndexOutliveASavedEnvironment) {
  CVXTownHall* hall = Hall();
  ASSERT_NE(hall, nullptr);
  const std::string path = AddNamed(env, *hall, "", INN_OPEN);
  InnsSetDisplayName(env, path, "Harbour");
  const Bytes saved = PersistSave(env);

  CVXEnvironment loaded;
  ASSERT_EQ(PersistLoad(loaded, saved), nullptr);
  // The hall holds nothing but an index. Its path is looked up in g_Environment, so this switch
  // makes the hall read the loaded entries.
  g_Environment = &loaded;
  EXPECT_EQ(hall->GetInnPath(), path);
  const std::vector<TInnTravelEntry> list = InnTravelList(loaded);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].displayName, "Harbour");

  // The town hall's check on loading sees the entry through the environment.
  CVXEnvironmentInns inns;
  EXPECT_TRUE(InnEntryHolds(inns, hall->innIndex, ""));
  // The entry was stored with folder "coast"; with "hills" current the same index no longer holds
  // for the hall.
  game.impl.folder = "hills";
  EXPECT_FALSE(InnEntryHolds(inns, hall->innIndex, "")) << "the entry belongs to another map";
}

TEST_F(InnTest, ScriptFunctionsByHallMakeTheEntryOnFirstUse) {
  CVXTownHall* inn = Hall();
  CVXTownHall* forum = Hall("Forum");
  ASSERT_NE(inn, nullptr);
  ASSERT_NE(forum, nullptr);

  // Reading the state is enough to create the entry: the hall gets index 0 and the fresh entry
  // answers hidden.
  EXPECT_EQ(scriptobj_test::RunObjIntScript("return GetInnState(o);", inn->handle), INN_HIDDEN);
  EXPECT_EQ(inn->innIndex, 0);
  EXPECT_EQ(InnsGetState(env, "/Inns/0/"), INN_HIDDEN) << "the entry stays behind";
  EXPECT_EQ(InnsGetMapFolder(env, "/Inns/0/"), "coast");

  EXPECT_EQ(scriptobj_test::RunObjIntScript("SetInnState(o, 1); return GetInnState(o);", inn->handle), INN_OPEN);
  EXPECT_EQ(InnsGetCount(env), 1) << "the same entry";

  // Asked by hall, a failed call answers closed; asked by map name, a failed call answers hidden.
  // A refused hall also gets no entry, so its index and the count stay as they were.
  EXPECT_EQ(scriptobj_test::RunObjIntScript("return GetInnState(o);", forum->handle), INN_CLOSED);
  EXPECT_EQ(scriptobj_test::RunObjIntScript("SetInnState(o, 1); return 0;", forum->handle), 0);
  EXPECT_EQ(scriptobj_test::RunObjIntScript("return GetInnState(o);", HANDLE_NONE), INN_CLOSED);
  EXPECT_EQ(forum->innIndex, TOWNHALL_NO_INN);
  EXPECT_EQ(InnsGetCount(env), 1);
  EXPECT_EQ(g_InnTestReports,
            "GetInnState called for object that is not an inn!\n"
            "SetInnState called for object that is not an inn!\n"
            "The function 'GetInnState' called for an uninitialized or invalid object.\n");
}

TEST_F(InnTest, ScriptFunctionsByMapNameFindTheInnOrReport) {
  CVXTownHall* hall = Hall();
  ASSERT_NE(hall, nullptr);
  const std::string path = AddNamed(env, *hall, "Harbour", INN_CLOSED);
  struct TCase {
    const char* script;
    i32 answer;
    i32 state;  // the entry's state after it
    const char* report;
  };
  // All rows work on one entry, so the state column carries over: it starts closed, 7 is clamped
  // to hidden, 0 is clamped to open, and the failing rows after that must leave it open.
  const TCase cases[] = {
      {"return GetInnState(\"Coast Road\", \"Harbour\");", INN_CLOSED, INN_CLOSED, ""},
      {"SetInnState(\"Coast Road\", \"Harbour\", 7); return 0;", 0, INN_HIDDEN, ""},
      {"SetInnState(\"Coast Road\", \"Harbour\", 0); return 0;", 0, INN_OPEN, ""},
      {"return GetInnState(\"Atlantis\", \"Harbour\");", INN_HIDDEN, INN_OPEN,
       "GetInnState: Cannot find a map named Atlantis\n"},
      {"SetInnState(\"coast\", \"Harbour\", 2); return 0;", 0, INN_OPEN,
       "SetInnState: Cannot find a map named coast\n"},
      {"return GetInnState(\"High Hills\", \"Harbour\");", INN_HIDDEN, INN_OPEN,
       "GetInnState called for nonexisting inn (High Hills, Harbour)\n"},
      {"SetInnState(\"Coast Road\", \"Quay\", 2); return 0;", 0, INN_OPEN,
       "SetInnState called for nonexisting inn (Coast Road, Quay)\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.script);
    g_InnTestReports.clear();
    EXPECT_EQ(scriptobj_test::RunObjIntScript(c.script, HANDLE_NONE), c.answer);
    EXPECT_EQ(InnsGetState(env, path), c.state);
    EXPECT_EQ(g_InnTestReports, c.report);
  }
}

}  // namespace
}  // namespace kinds_test
