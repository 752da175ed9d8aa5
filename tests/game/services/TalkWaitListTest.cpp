#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/core/CVXPersistStream.h"
#include "game/services/CVXTalkWaitList.h"
#include "tests/engine/core/PersistBytes.h"
#include "tests/game/services/TalkWaitWorld.h"

namespace talk_test {
namespace {

constexpr THandle NONE = HANDLE_NONE;

using TalkWaitListTest = TalkWorld;

TEST_F(TalkWaitListTest, PairsNeverAddedAnswerNothingAndLeaveTheOutsAlone) {
  const THandle a = Unit(), t = Unit();
  const THandle sources = Query({a}), targets = Query({t});
  List().Add(&sources, &targets);
  struct Case {
    const char* name;
    THandle source, target;
  };
  // A pair is found by the exact handles it was added with, in the same order. The members of the
  // queries do not stand in for the queries.
  const Case cases[] = {
      {"swapped sides", targets, sources},
      {"the units instead of their queries", a, t},
      {"a side that names nothing", 4321, targets},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 77 and 88 are markers: they survive only if GetState does not write to the outs.
    THandle outSource = 77, outTarget = 88;
    EXPECT_EQ(List().GetState(&c.source, &c.target, &outSource, &outTarget), 2);
    EXPECT_EQ(outSource, 77);
    EXPECT_EQ(outTarget, 88);
    EXPECT_FALSE(List().Remove(&c.source, &c.target));
    // The pair a and t counts as free here although an entry covering it is waiting.
    EXPECT_EQ(List().IsPairFree(&c.source, &c.target), 1);
  }
  // Added but nobody sent: waiting, and the outs still untouched.
  THandle outSource = 77, outTarget = 88;
  EXPECT_EQ(List().GetState(&sources, &targets, &outSource, &outTarget), 0);
  EXPECT_EQ(outSource, 77);
  EXPECT_EQ(List().Entries().size(), 1u);
}

TEST_F(TalkWaitListTest, TheTalkGoesFromClickToArrivalToCollection) {
  const THandle a = Unit(), t = Unit();
  const THandle sources = Query({a}), targets = Query({t});
  List().Add(&sources, &targets);
  ObjList selection;
  Selection(selection, {a});
  EXPECT_TRUE(List().CanTalk(&t, selection));
  // A unit that was not sent cannot arrive.
  EXPECT_FALSE(List().Arrive(&a, &t));
  ASSERT_TRUE(List().StartTalk(&t, selection));
  EXPECT_EQ(world.impl.sent, (std::vector<TSent>{{a, "go_talk", t}}));
  THandle outSource = NONE, outTarget = NONE;
  EXPECT_EQ(List().GetState(&sources, &targets, &outSource, &outTarget), 0) << "sent, not yet met";
  EXPECT_EQ(outSource, NONE);
  ASSERT_TRUE(List().Arrive(&a, &t));
  EXPECT_FALSE(List().Arrive(&a, &t)) << "met once";
  // Meeting is what makes the two units busy. They are named directly here, while the entry itself
  // was added with query handles.
  EXPECT_EQ(List().IsPairFree(&a, &t), 0);
  EXPECT_EQ(List().GetState(&sources, &targets, &outSource, &outTarget), 1);
  EXPECT_EQ(outSource, a);
  EXPECT_EQ(outTarget, t);
  EXPECT_TRUE(List().Remove(&sources, &targets));
  EXPECT_EQ(List().IsPairFree(&a, &t), 1);
  EXPECT_TRUE(List().Entries().empty());
}

TEST_F(TalkWaitListTest, ArrivalNeedsBothUnitsAlive) {
  const THandle a = Unit(), t = Unit();
  const THandle sources = Query({a}), targets = Query({t});
  ObjList selection;
  Selection(selection, {a});
  for (const THandle dead : {a, t}) {
    SCOPED_TRACE(dead == a ? "source dead" : "target dead");
    List().Add(&sources, &targets);
    ASSERT_TRUE(List().StartTalk(&t, selection));
    // StartTalk left a running "go_talk". Without this clearing the second pass could not send a
    // again, since a unit already going to talk is passed over.
    world.impl.commands.clear();
    objects.impl.dead = {dead};
    EXPECT_FALSE(List().Arrive(&a, &t));
    // The dead unit must live again before the next pass, whose StartTalk needs a living source.
    objects.impl.dead.clear();
    EXPECT_TRUE(List().Remove(&sources, &targets));
  }
  const THandle gone = 999;
  EXPECT_FALSE(List().Arrive(&gone, &t));
}

// Which entry a right click on the target picks, and which unit it sends.
TEST_F(TalkWaitListTest, StartTalkPicksTheFirstFitEntryAndItsFirstSelectedSource) {
  const THandle a = Unit(), b = Unit(), t = Unit(), u = Unit();
  // unit and entry are checked only when sent is true; the other cases fill them with NONE and 0.
  struct Case {
    const char* name;
    std::function<void()> arrange;  // the entries, sight and commands
    std::vector<THandle> selection;
    THandle target;
    bool sent;
    THandle unit;      // the unit sent
    size_t entry;      // the entry that records it
  };
  const Case cases[] = {
      {"the first selected member of a query source",
       [&] {
         // The query lists b first and the selection lists a first. As a is sent, the order inside
         // the query does not decide.
         const THandle s = Query({b, a}), g = Query({t});
         List().Add(&s, &g);
       },
       {a, b}, t, true, a, 0},
      {"a blind first unit skips its entry though another could see",
       [&] {
         // Entry 0 holds a and b. Its first selected source is a, which is blind, so the whole
         // entry is skipped without trying b. Entry 1 holds just b, and b is sent from there.
         const THandle s1 = Query({a, b}), s2 = Query({b}), g = Query({t});
         List().Add(&s1, &g);
         List().Add(&s2, &g);
         kinds.impl.blind = {a};
       },
       {a, b}, t, true, b, 1},
      {"a blind source alone sends nobody",
       [&] {
         const THandle s = Query({a}), g = Query({t});
         List().Add(&s, &g);
         kinds.impl.blind = {a};
       },
       {a}, t, false, NONE, 0},
      {"a unit already going to talk is not sent again",
       [&] {
         const THandle s = Query({a}), g = Query({t});
         List().Add(&s, &g);
         world.impl.commands[a] = "go_talk";
       },
       {a}, t, false, NONE, 0},
      {"overlapping entries: the first added wins",
       [&] {
         // Both entries fit t and both hold a, so only the order of adding separates them.
         const THandle s1 = Query({a}), s2 = Query({a, b}), g1 = Query({t, u}), g2 = Query({t});
         List().Add(&s1, &g1);
         List().Add(&s2, &g2);
       },
       {a, b}, t, true, a, 0},
      {"an entry already met is passed over",
       [&] {
         // Adding the same pair twice makes two entries. The first talk uses up entry 0, then a's
         // command and the record of sends are cleared, so the check below sees one send, recorded
         // in entry 1.
         const THandle s = Query({a}), g = Query({t});
         List().Add(&s, &g);
         List().Add(&s, &g);
         ObjList sel;
         ASSERT_TRUE(List().StartTalk(&t, Selection(sel, {a})));
         ASSERT_TRUE(List().Arrive(&a, &t));
         world.impl.commands.clear();
         world.impl.sent.clear();
       },
       {a}, t, true, a, 1},
      {"object sides: the source itself when it is selected",
       [&] { List().Add(&a, &t); }, {b, a}, t, true, a, 0},
      {"object sides: the source not selected",
       [&] { List().Add(&a, &t); }, {b}, t, false, NONE, 0},
      {"a target no side holds",
       [&] {
         const THandle s = Query({a}), g = Query({t});
         List().Add(&s, &g);
       },
       {a}, u, false, NONE, 0},
      {"a target that names nothing",
       [&] {
         const THandle s = Query({a}), g = Query({t});
         List().Add(&s, &g);
       },
       {a}, 4321, false, NONE, 0},
      {"a dead source",
       [&] {
         const THandle s = Query({a}), g = Query({t});
         List().Add(&s, &g);
         objects.impl.dead = {a};
       },
       {a}, t, false, NONE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DestroyTalkWaitList();
    CreateTalkWaitList();
    kinds.impl.blind.clear();
    objects.impl.dead.clear();
    world.impl.commands.clear();
    world.impl.sent.clear();
    c.arrange();
    ObjList selection;
    selection.handles.assign(c.selection.begin(), c.selection.end());
    EXPECT_EQ(List().StartTalk(&c.target, selection), c.sent);
    if (!c.sent) {
      EXPECT_TRUE(world.impl.sent.empty());
      // An entry nobody was sent for must not name a source; cango is still 0 in these cases, so
      // NONE is expected.
      for (const TVXWaitInfo& entry : List().Entries()) EXPECT_EQ(entry.objsource, entry.cango ? a : NONE);
      continue;
    }
    ASSERT_EQ(world.impl.sent.size(), 1u);
    EXPECT_EQ(world.impl.sent[0], (TSent{c.unit, "go_talk", c.target}));
    ASSERT_LT(c.entry, List().Entries().size());
    EXPECT_EQ(List().Entries()[c.entry].objsource, c.unit);
    EXPECT_EQ(List().Entries()[c.entry].objtarget, c.target);
    // Sending records the two units but leaves cango at 0; it turns 1 on arrival.
    EXPECT_EQ(List().Entries()[c.entry].cango, 0u);
  }
}

TEST_F(TalkWaitListTest, CanTalkNeedsASelectedSourceButNotSight) {
  const THandle a = Unit(), b = Unit(), t = Unit();
  const THandle s = Query({a}), g = Query({t});
  List().Add(&s, &g);
  // With a blind StartTalk would send nobody, yet CanTalk still says yes, so a yes does not
  // promise that a unit will go.
  kinds.impl.blind = {a};
  ObjList selection;
  EXPECT_TRUE(List().CanTalk(&t, Selection(selection, {b, a})));
  EXPECT_FALSE(List().CanTalk(&t, Selection(selection, {b})));
  // a stands on the source side only, so it is no target even when selected.
  EXPECT_FALSE(List().CanTalk(&a, Selection(selection, {a})));
  const THandle nothing = 4321;
  EXPECT_FALSE(List().CanTalk(&nothing, Selection(selection, {a})));
}

TEST_F(TalkWaitListTest, ListsHoldEachUnitOnceInHandleOrder) {
  const THandle a = Unit(), b = Unit(), c = Unit(), t = Unit(), u = Unit();
  // The queries overlap and list their members out of order: a is in both sources and t in both
  // targets. The results must still name each unit once, in handle order.
  const THandle s1 = Query({c, a}), s2 = Query({a, b}), g1 = Query({u, t}), g2 = Query({t});
  List().Add(&s1, &g1);
  List().Add(&s2, &g2);
  List().Add(&b, &u);  // object sides
  const THandle nothing = 4321;
  List().Add(&nothing, &nothing);
  ObjList out;
  // The leftover 999 shows that the call empties the list it is given before filling it.
  out.handles = {999};
  List().GetAllSources(out);
  EXPECT_EQ(std::vector<THandle>(out.handles.begin(), out.handles.end()), (std::vector<THandle>{a, b, c}));
  List().GetAllTargets(out);
  EXPECT_EQ(std::vector<THandle>(out.handles.begin(), out.handles.end()), (std::vector<THandle>{t, u}));
  List().GetTargetsOf(ObjectCast<CVXMapObj>(HandleGet(c)), out);
  EXPECT_EQ(std::vector<THandle>(out.handles.begin(), out.handles.end()), (std::vector<THandle>{t, u}));
  // b gets its targets from two entries: t through s2 and g2, and u through the pair of plain
  // objects.
  List().GetTargetsOf(ObjectCast<CVXMapObj>(HandleGet(b)), out);
  EXPECT_EQ(std::vector<THandle>(out.handles.begin(), out.handles.end()), (std::vector<THandle>{t, u}));
  List().GetTargetsOf(ObjectCast<CVXMapObj>(HandleGet(t)), out);
  EXPECT_TRUE(out.handles.empty());
}

// Persist both saves and loads, depending on the stream, so the list is not taken as const.
Bytes SaveList(CVXTalkWaitList& list) {
  return PersistSave([&](CVXPersistStream& s) { list.Persist(s); });
}

TEST_F(TalkWaitListTest, SavedListLoadsBehindWhatTheListHolds) {
  const THandle a = Unit(), t = Unit();
  const THandle s = Query({a}), g = Query({t});
  List().Add(&s, &g);
  List().Add(&a, &t);
  ObjList selection;
  // The query pair was added first, so it takes the talk and is met, while the object pair stays
  // untouched. The saved bytes thus hold one entry of each kind.
  ASSERT_TRUE(List().StartTalk(&t, Selection(selection, {a})));
  ASSERT_TRUE(List().Arrive(&a, &t));
  // The size is 4 + 2 * 9 = 22 bytes: an entry takes one byte for cango and two for each of its
  // four handles.
  const Bytes saved = SaveList(List());
  // Length, then cango and four handles per entry.
  EXPECT_EQ(saved.size(), 4u + 2 * 9u);

  CVXTalkWaitList back;
  ASSERT_EQ(PersistLoad(saved, [&](CVXPersistStream& st) { back.Persist(st); }), nullptr);
  EXPECT_EQ(SaveList(back), saved);
  // The second load puts copies of entries 0 and 1 at places 2 and 3, which the checks below read.
  ASSERT_EQ(PersistLoad(saved, [&](CVXPersistStream& st) { back.Persist(st); }), nullptr);
  ASSERT_EQ(back.Entries().size(), 4u) << "a load appends";
  EXPECT_EQ(back.Entries()[2].cango, 1u);
  EXPECT_EQ(back.Entries()[2].objsource, a);
  EXPECT_EQ(back.Entries()[3].querysrc, a);
  EXPECT_EQ(back.Entries()[3].objsource, NONE);
}

TEST_F(TalkWaitListTest, DamagedLengthsAreRefusedBeforeAnythingIsRead) {
  struct Case {
    const char* name;
    Bytes bytes;
  };
  // The length is four bytes, lowest first. FF FF FF FF reads as -1, and 00 00 00 40 as 1073741824
  // entries with three bytes behind it. The last case promises one entry of 9 bytes but holds only
  // 4.
  const Case cases[] = {
      {"negative", Bytes{0xFF, 0xFF, 0xFF, 0xFF}},
      {"more entries than bytes", Bytes{0x00, 0x00, 0x00, 0x40, 1, 2, 3}},
      {"one entry cut short", Bytes{0x01, 0x00, 0x00, 0x00, 1, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CVXTalkWaitList list;
    EXPECT_NE(PersistLoad(c.bytes, [&](CVXPersistStream& st) { list.Persist(st); }), nullptr);
    EXPECT_TRUE(list.Entries().empty());
  }
}

}  // namespace
}  // namespace talk_test
