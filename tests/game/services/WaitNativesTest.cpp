/*
 * Runs short script texts against the wait functions and checks both the sleep each slice asks for
 * and the result the script gets. The fixture starts the global script VM with the object types,
 * the wait bindings and the test natives. A script turns handle numbers into objects and queries
 * through TestObj and TestQuery, and hands its results to Note and NoteObj, which append to one
 * shared list. CScriptSlices runs a script one slice at a time, so a test can change the world
 * between two slices; a sleep of -1 means that the script has finished.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>
#include <utility>
#include <functional>
#include <string>
#include <vector>

#include "engine/script/CScriptCompiler.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptRegistration.h"
#include "engine/script/ScriptStr.h"
#include "game/queries/ObjectScriptTypes.h"
#include "game/services/CVXEnvironment.h"
#include "game/services/WaitNatives.h"
#include "tests/game/services/ScriptSlices.h"
#include "tests/game/services/TalkWaitWorld.h"

namespace talk_test {
namespace {

// The list lives as long as the program, so notes stay until somebody clears them. SetUp does so
// for each test; a test that runs several scripts must clear it between them.
std::vector<std::string>& Noted() {
  static std::vector<std::string> noted;
  return noted;
}

i32 NoteBool(TScriptStack& s, const void*) {
  Noted().push_back(s.PopBool() ? "true" : "false");
  return SCRIPT_CONTINUE;
}
// Notes the handle number as text, so a reference to the null object reads "obj 65535".
i32 NoteObj(TScriptStack& s, const void*) {
  Noted().push_back("obj " + std::to_string(s.PopRef().handle));
  return SCRIPT_CONTINUE;
}
i32 TestObj(TScriptStack& s, const void*) {
  // The number goes into the reference without a look at the handle table, so a script can also
  // name an object that does not exist, as TestObj(4321) does.
  s.PushRef(TScriptObjRef{static_cast<THandle>(s.Pop<i32>()), 0});
  return SCRIPT_CONTINUE;
}
i32 TestQuery(TScriptStack& s, const void*) {
  // The lookup happens while the script runs. A number that names no query gives the script a
  // query value without a query, which the tests for bad input rely on.
  ScriptPushQuery(s, ObjectCast<CVXAQuery>(HandleGet(static_cast<THandle>(s.Pop<i32>()))));
  return SCRIPT_CONTINUE;
}
// Each signature names the return type first and then the parameters. A native must pop and push
// just that: "Obj, int h" pops one i32 and pushes one reference.
i32 RegisterWaitTestNatives(CScriptVM& vm) {
  KeepFirstError(vm, vm.RegisterFunctionSig(&NoteBool, "Note", "void, bool b"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&NoteObj, "NoteObj", "void, Obj o"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&TestObj, "TestObj", "Obj, int h"));
  KeepFirstError(vm, vm.RegisterFunctionSig(&TestQuery, "TestQuery", "Query, int h"));
  return 0;
}

class WaitNativesTest : public TalkWorld {
 protected:
  void SetUp() override {
    TalkWorld::SetUp();
    g_ScriptVM.SetCompilerFactory(&CreateScriptCompiler);
    const TScriptRegistrar registrars[] = {&RegisterObjectScriptTypes, &RegisterWaitBindings, &RegisterWaitTestNatives};
    ASSERT_EQ(g_ScriptVM.Init(registrars, std::size(registrars), nullptr), nullptr);
    g_Environment = &env;
    Noted().clear();
  }
  void TearDown() override {
    // The global points at a member of this fixture, so it is cleared before the fixture goes.
    g_Environment = nullptr;
    g_ScriptVM.Shutdown();
    TalkWorld::TearDown();
  }

  // The sleeps the script asks for, slice by slice, until it finishes (-1
  // last) or `most` slices have run.
  static std::vector<i32> Sleeps(const std::string& text, u32 most = 8) {
    CScriptSlices script(text);
    // An ASSERT cannot be used in a function that returns a value, so a failed compile is reported
    // here and the empty list is returned below.
    EXPECT_TRUE(script.Compiled()) << text;
    std::vector<i32> sleeps;
    if (!script.Compiled()) return sleeps;
    // The bound is what ends this loop for a script that waits for ever. A result whose last entry
    // is not -1 was cut off while the script still slept.
    while (sleeps.size() < most) {
      sleeps.push_back(script.Slice());
      if (sleeps.back() == -1) break;
    }
    return sleeps;
  }

  CVXEnvironment env;
};

// Each occurrence of `word` in text that no letter or digit touches, replaced.
std::string Replace(std::string text, const std::string& word, const std::string& by) {
  // The cast is needed because isalnum has no defined result for a negative char.
  const auto alnum = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
  size_t at = 0;
  while ((at = text.find(word, at)) != std::string::npos) {
    const size_t after = at + word.size();
    // A letter or digit on the left rules a hit out; one on the right does so only if the word
    // itself ends in one. So "A" is replaced in "TestObj(A)" but not in "WaitAddNote", and "B"
    // leaves "BUSY" alone.
    if ((at > 0 && alnum(text[at - 1])) || (after < text.size() && alnum(text[after]) && alnum(word.back()))) {
      ++at;
      continue;
    }
    text.replace(at, word.size(), by);
    // The search goes on behind the inserted text. Otherwise a replacement that contains the word
    // would be replaced again without end.
    at += by.size();
  }
  return text;
}

// Every Wait function whose condition does not hold, at the timeouts 0, 250
// and -1: tested once; tested at 0, then after each interval until 250 is
// used up; waiting for ever.
TEST_F(WaitNativesTest, EachWaitCountsItsTimeoutDownInItsIntervals) {
  const THandle a = Unit(), b = Unit();
  const THandle busy = Query({a}), empty = Query({}), other = Query({b}), late = Query({a});
  // WaitIdle takes its interval from this value, while WaitCommonObjects on the same query keeps
  // its 100, as the two LATE rows show.
  QueryAt(late).next = 700;
  world.impl.commands[a] = "attack";
  world.impl.health[a] = {10, 100};
  world.impl.settlements = {{"Ford", 3}};
  world.impl.areas["Camp"] = other;  // any handle that names something
  // The words in capitals are placeholders: the loop puts handle numbers and the timeout in their
  // place before the text is compiled. `interval` is the full sleep of one slice.
  struct Case {
    const char* call;  // %d: the timeout
    i32 interval;
  };
  const Case cases[] = {
      {"WaitIdle(TestQuery(BUSY), TIMEOUT)", 100},
      {"WaitObjInQuery(TestObj(B), TestQuery(BUSY), TIMEOUT)", 100},
      {"WaitQueryCountBetween(TestQuery(BUSY), 2, -1, TIMEOUT)", 100},
      {"WaitCommonObjects(TestQuery(BUSY), TestQuery(OTHER), TIMEOUT)", 100},
      {"WaitHealthBetween(TestQuery(BUSY), 50, 100, TIMEOUT)", 100},
      {"WaitEmptyQuery(TestQuery(BUSY), TIMEOUT)", 100},
      {"WaitNonEmptyQuery(TestQuery(EMPTY), TIMEOUT)", 100},
      {"WaitIdle(TestQuery(LATE), TIMEOUT)", 700},
      {"WaitCommonObjects(TestQuery(LATE), TestQuery(OTHER), TIMEOUT)", 100},
      {"WaitSettlementCapture(\"Ford\", 1, TIMEOUT)", 1000},
      {"WaitUnitsInArea(TestQuery(BUSY), \"Camp\", TIMEOUT)", 1000},
      {"WaitIdleUnitsInArea(TestQuery(BUSY), \"Camp\", TIMEOUT)", 1000},
      {"WaitConvRequest(TestObj(B), TestObj(A), TIMEOUT)", 1000},
      {"WaitConvRequest(TestObj(4321), TestObj(A), TIMEOUT)", 1000},
      {"WaitConvRequest(TestQuery(BUSY), TestQuery(OTHER), TIMEOUT, s, t)", 1000},
      {"WaitEnvStringEqual(\"/k\", \"v\", TIMEOUT)", 2000},
      {"WaitEnvIntBetween(\"/n\", 1, 5, TIMEOUT)", 2000},
      {"WaitAddNote(\"Far\", TIMEOUT)", 2000},
  };
  // "Camp" holds nothing.
  const std::pair<const char*, THandle> names[] = {{"BUSY", busy}, {"EMPTY", empty}, {"OTHER", other},
                                                   {"LATE", late},  {"A", a},         {"B", b}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    for (const i32 timeout : {0, 250, -1}) {
      SCOPED_TRACE(timeout);
      Noted().clear();
      std::string call = c.call;
      for (const auto& [name, handle] : names) call = Replace(call, name, std::to_string(handle));
      const std::string text = "Obj s; Obj t; Note(" + Replace(call, "TIMEOUT", std::to_string(timeout)) + ");";
      std::vector<i32> want;
      if (timeout < 0) {
        // A wait for ever has no -1 at its end: Sleeps stops after six slices, so six full
        // intervals are expected.
        want.assign(6, c.interval);
      } else {
        // The last sleep is only what is left of the timeout. 250 at an interval of 100 gives 100,
        // 100, 50, -1; at 700 it gives 250, -1; a timeout of 0 gives -1 alone.
        for (i32 left = timeout; left > 0; left -= std::min(left, c.interval)) want.push_back(std::min(left, c.interval));
        want.push_back(-1);
      }
      EXPECT_EQ(Sleeps(text, 6), want) << text;
      if (timeout >= 0) {
        EXPECT_EQ(Noted(), std::vector<std::string>{"false"});
        EXPECT_TRUE(List().Entries().empty()) << "a timed-out request leaves the list";
      }
      // A thread stopped while it waits leaves its request behind.
      DestroyTalkWaitList();
      // The new list starts empty. Without it the request left by the timeout -1 would still be
      // there when the next row checks for an empty list.
      CreateTalkWaitList();
    }
  }
  // Every query the calls held is let go again (the test keeps one).
  for (const THandle q : {busy, empty, other, late}) EXPECT_EQ(QueryAt(q).refcount, 1) << q;
}

// Conditions that hold, and input that ends a call at once.
TEST_F(WaitNativesTest, ConditionsThatHoldAndBadInputEndTheCallAtOnce) {
  const THandle a = Unit(), b = Unit(), gone = Unit();
  const THandle idle = Query({a, b}), ghosts = Query({gone}), empty = Query({}), both = Query({a, b});
  world.impl.commands[a] = "idle";
  world.impl.commands[b] = "standstill";
  world.impl.health[a] = {0, 0};
  world.impl.health[b] = {5, 0};
  // The stored player counts from 0 and the script's from 1, so "Hill" with 2 already satisfies a
  // wait for player 3.
  world.impl.settlements = {{"Ford", 0}, {"", -1}, {"Hill", 2}};
  world.impl.areas["Camp"] = a;
  // Each pair is the area's handle first, then the object inside it. "Camp" is the handle `a`, so
  // both units lie in it.
  world.impl.inArea = {{a, a}, {a, b}};
  env.WriteString("/k", "v");
  // This drops the unit made last, so `gone` must stay the last Unit() call above. The query
  // `ghosts` still lists its handle.
  units.pop_back();  // `gone` leaves its handle behind
  char text[2048];
  // The handles at the end follow the calls in order; WaitObjInQuery takes two of them, `a` and
  // `both`. An upper count of -1 sets no upper limit, so the two units satisfy "2, -1".
  std::snprintf(text, sizeof text,
                "Obj s; Obj t;"
                "Note(WaitIdle(TestQuery(%d), 0));"                   // idle and standstill
                "Note(WaitIdle(TestQuery(%d), 0));"                   // every handle without object
                "Note(WaitIdle(TestQuery(4321), 0));"                 // no query
                "Note(WaitQueryCountBetween(TestQuery(%d), 0, 0, 0));"  // waits for empty
                "Note(WaitQueryCountBetween(TestQuery(%d), 2, -1, 0));"
                "Note(WaitHealthBetween(TestQuery(%d), 100, 100, 0));"  // empty: 100
                "Note(WaitHealthBetween(TestQuery(%d), 100, 100, 0));"  // zero maximum: 100
                "Note(WaitObjInQuery(TestObj(%d), TestQuery(%d), 0));"
                "Note(WaitCommonObjects(TestQuery(%d), TestQuery(4321), 0));"
                "Note(WaitSettlementCapture(\"Hill\", 3, 0));"
                "Note(WaitSettlementCapture(\"Nowhere\", 3, 0));"
                "Note(WaitSettlementCapture(\"\", 3, 0));"
                "Note(WaitEnvStringEqual(\"/k\", \"v\", 0));"
                "Note(WaitEnvStringEqual(\"\", \"v\", 0));"
                "Note(WaitEnvIntBetween(\"/absent\", 0, 0, 0));"
                "Note(WaitAddNote(\"\", 0));"
                "Note(WaitRemoveNote(\"Far\", 0));"
                "Note(WaitUnitsInArea(TestQuery(%d), \"Camp\", 0));"
                "Note(WaitUnitsInArea(TestQuery(%d), \"NoSuchArea\", 0));"
                "Note(WaitIdleUnitsInArea(TestQuery(%d), \"Camp\", 0));"
                "Note(WaitConvRequest(TestQuery(4321), TestQuery(%d), 0, s, t));",
                idle, ghosts, empty, both, empty, both, a, both, both, both, both, empty, both);
  // Nothing of an empty result lies in the area: the idle units' wait goes on.
  EXPECT_EQ(Sleeps(text), std::vector<i32>{-1});
  // One entry for each Note, in the order of the calls. "true" stands both for a condition that
  // holds and for input that leaves nothing to wait for, such as an unknown settlement or an empty
  // key. The twentieth entry, the only "false", is WaitIdleUnitsInArea on the empty query.
  const std::vector<std::string> want{"true", "true", "true", "true", "true", "true", "true",
                                      "true", "true", "true", "true", "true", "true", "true",
                                      "true", "true", "true", "true", "true", "false", "true"};
  EXPECT_EQ(Noted(), want);
}

// The two waits judge a group differently. WaitUnitsInArea needs all units of the group inside and
// passes over non-units. WaitIdleUnitsInArea looks only at what is inside: there must be
// something, and all of it must be idle units, so one idle unit is enough while the other is still
// outside.
TEST_F(WaitNativesTest, AreaWaitsCountOnlyWhatTheAreaHolds) {
  const THandle a = Unit(), b = Unit(), tower = Unit();
  const THandle group = Query({a, b, tower});
  world.impl.areas["Camp"] = a;
  world.impl.commands = {{a, "idle"}, {b, "idle"}, {tower, "idle"}};
  // The tower has the command "idle" like the others, so in the last case only its being a
  // non-unit can make the idle wait fail.
  objects.impl.nonUnits = {tower};
  struct Case {
    const char* name;
    std::set<std::pair<THandle, THandle>> inArea;
    bool unitsIn, idleIn;
  };
  const Case cases[] = {
      {"nothing inside", {}, false, false},
      {"one unit inside", {{a, a}}, false, true},
      {"both units, the tower outside", {{a, a}, {a, b}}, true, true},
      {"a non-unit inside is not idle", {{a, a}, {a, tower}}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    world.impl.inArea = c.inArea;
    Noted().clear();
    char text[256];
    std::snprintf(text, sizeof text,
                  "Note(WaitUnitsInArea(TestQuery(%d), \"Camp\", 0)); Note(WaitIdleUnitsInArea(TestQuery(%d), "
                  "\"Camp\", 0));",
                  group, group);
    Sleeps(text);
    EXPECT_EQ(Noted(), (std::vector<std::string>{c.unitsIn ? "true" : "false", c.idleIn ? "true" : "false"}));
  }
}

TEST_F(WaitNativesTest, SettlementCaptureKeepsThePlaceFoundAtTheFirstCall) {
  world.impl.settlements = {{"Ford", 0}, {"Hill", 1}};
  // The wait is for player 3, stored as 2. "Hill" is the second entry and holds 1, so the first
  // slice sleeps.
  CScriptSlices script("Note(WaitSettlementCapture(\"Hill\", 3, -1));");
  ASSERT_TRUE(script.Compiled());
  EXPECT_EQ(script.Slice(), WAIT_SETTLEMENT_INTERVAL);
  // Renamed and moved: the call watches the second place all the same.
  world.impl.settlements = {{"Hill", 2}, {"Renamed", 1}};
  EXPECT_EQ(script.Slice(), WAIT_SETTLEMENT_INTERVAL);
  // The first entry is now called "Hill" and already holds 2, yet the wait went on. Only this
  // change to the second entry ends it.
  world.impl.settlements[1].second = 2;
  EXPECT_EQ(script.Slice(), -1);
  EXPECT_EQ(Noted(), std::vector<std::string>{"true"});
}

TEST_F(WaitNativesTest, ConversationRequestHandsOverTheTwoUnits) {
  const THandle hero = Unit(), guard = Unit();
  const THandle heroes = Query({hero}), guards = Query({guard});
  char text[512];
  std::snprintf(text, sizeof text,
                "Obj s; Obj t; Note(WaitConvRequest(TestQuery(%d), TestQuery(%d), -1, s, t)); NoteObj(s); "
                "NoteObj(t);",
                heroes, guards);
  // The first slice puts the request on the list. The two scripts then take turns by hand, and the
  // order of the slices below is part of the test.
  CScriptSlices waiting(text);
  ASSERT_TRUE(waiting.Compiled());
  EXPECT_EQ(waiting.Slice(), WAIT_CONV_INTERVAL);
  ASSERT_EQ(List().Entries().size(), 1u);
  EXPECT_EQ(waiting.Slice(), WAIT_CONV_INTERVAL) << "nobody went yet";
  ObjList selection;
  // The talk must be started before EndConvSetup runs: without a request for the pair, that call
  // just ends its thread.
  ASSERT_TRUE(List().StartTalk(&guard, Selection(selection, {hero})));

  // The hero's "go_talk" ends in EndConvSetup: it reports the meeting, waits
  // while the request is not collected, then its thread ends.
  char setup[256];
  std::snprintf(setup, sizeof setup, "EndConvSetup(TestObj(%d), TestObj(%d)); Note(true);", hero, guard);
  CScriptSlices arriving(setup);
  ASSERT_TRUE(arriving.Compiled());
  EXPECT_EQ(arriving.Slice(), END_CONV_SETUP_INTERVAL);
  EXPECT_EQ(arriving.Slice(), END_CONV_SETUP_INTERVAL) << "the pair is not collected yet";
  // This slice collects the pair and takes the request off the list, which frees the arriving
  // script from its wait. `s` gets the unit from the first query and `t` the one from the second.
  EXPECT_EQ(waiting.Slice(), -1);
  EXPECT_EQ(Noted(), (std::vector<std::string>{"true", "obj " + std::to_string(hero), "obj " + std::to_string(guard)}));
  EXPECT_TRUE(List().Entries().empty());
  arriving.Slice();
  EXPECT_EQ(Noted().size(), 3u) << "statements after EndConvSetup never run";

  // Timed out: both references hold the null object and the request goes.
  Noted().clear();
  // Both references start out with real units, so the null handles noted afterwards show that the
  // timed-out call has overwritten them.
  std::snprintf(text, sizeof text,
                "Obj s; Obj t; s = TestObj(%d); t = TestObj(%d); Note(WaitConvRequest(TestQuery(%d), TestQuery(%d), 0, s, "
                "t)); NoteObj(s); NoteObj(t);",
                hero, guard, heroes, guards);
  EXPECT_EQ(Sleeps(text), std::vector<i32>{-1});
  EXPECT_EQ(Noted(), (std::vector<std::string>{"false", "obj 65535", "obj 65535"}));
  EXPECT_TRUE(List().Entries().empty());
}

TEST_F(WaitNativesTest, EndConvSetupWithoutARequestEndsItsThread) {
  const THandle hero = Unit(), guard = Unit();
  char setup[256];
  std::snprintf(setup, sizeof setup, "EndConvSetup(TestObj(%d), TestObj(%d)); Note(true);", hero, guard);
  CScriptSlices arriving(setup);
  ASSERT_TRUE(arriving.Compiled());
  // The sleep is of no interest here; the empty list shows that Note(true) after the call was not
  // reached.
  arriving.Slice();
  EXPECT_TRUE(Noted().empty());
}

}  // namespace
}  // namespace talk_test
