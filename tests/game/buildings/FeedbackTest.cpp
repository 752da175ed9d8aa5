// Feedback marks over units and points, the script function "CreateFeedback",
// the marks script objects show, and the conversation marks' manager.
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/CVXClassRegistry.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/WorldLoadState.h"
#include "game/buildings/BuildingServices.h"
#include "game/buildings/CVXCFBMan.h"
#include "game/buildings/CVXFeedback.h"
#include "game/objects/CVXUnit.h"
#include "tests/game/objects/OwnThreadIdsCheck.h"
#include "tests/game/objects/ScriptObjFixture.h"
#include "tests/support/BuildPaths.h"
#include "zovm/file/CHashIni.h"

namespace {

void MarkWriteFile(const char* path, const char* text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// ZV_WRITE_CORPUS=1 writes one saved object as a seed of the saved-marks fuzzer.
void MarkWriteSeed(const char* name, CVXPersistent* object) {
  if (!std::getenv("ZV_WRITE_CORPUS")) return;
  const Bytes seed = PersistSave([&](CVXPersistStream& s) { (void)s.PersistObject(object, "mark"); });
  std::ofstream(SourceDir() + "/fuzz/corpus/marksave/" + name, std::ios::binary)
      .write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
}

// The talk wait list and the local selection, as the tests set them.
class CMarkTalkSources : public IVXTalkMarkSources {
 public:
  bool GetSelection(ObjList& out) override {
    for (THandle h : selection) out.Add(h);
    return hasSelection;
  }
  void GetTalkSources(ObjList& out) override {
    for (THandle h : waiting) out.Add(h);
  }
  void GetTalkTargets(THandle source, ObjList& out) override {
    if (source == talker) {
      for (THandle h : targets) out.Add(h);
    }
  }
  bool hasSelection = true;
  std::vector<THandle> selection;
  std::vector<THandle> waiting;
  THandle talker = HANDLE_NONE;
  std::vector<THandle> targets;
};

class FeedbackTest : public scriptobj_test::ScriptObjTest {
 public:
  void SetUp() override {
    ScriptObjTest::SetUp();
    if (HasFatalFailure()) return;
    RegisterFeedbackClasses(*g_ClassRegistry);
    ASSERT_EQ(RegisterFeedbackBindings(g_ScriptVM), 0);
    // Marks of the class "Soldier" (radius 20) with the idle every class needs.
    for (const char* id : {"Rage", "Curse", "Feedback", "show_feedback", "Exclamation_Mark"}) {
      const std::string path = std::string("data/classes/") + id + ".sc.xml";
      const std::string text =
          std::string("<class id=\"") + id + "\" parent=\"Soldier\" cpp_class=\"CVXFeedback\"/>\n";
      MarkWriteFile(path.c_str(), text.c_str());
      ASSERT_EQ(classes->AddClassFile(path.c_str(), id), nullptr) << id << TakeLog();
    }
    services = std::make_unique<CVXBuildingServices>();
    talkRegistration = std::make_unique<TServiceRegistration<IVXTalkMarkSources>>(g_TalkMarkSources, talk);
    g_ConvMarkConstants = {};
    (void)TakeLog();
  }

  void TearDown() override {
    manager.reset();
    DeleteMarks();
    talkRegistration.reset();
    services.reset();
    ScriptObjTest::TearDown();
  }

  // Every live mark of either kind, by local handle.
  template <class TMark>
  static std::vector<TMark*> LiveMarks() {
    std::vector<TMark*> out;
    for (u32 h = HANDLE_FIRST_ASYNC; h < HANDLE_NONE; ++h) {
      if (auto* mark = ObjectCast<TMark>(HandleGet(static_cast<THandle>(h)))) out.push_back(mark);
    }
    return out;
  }
  static void DeleteMarks() {
    for (CVXFeedback* mark : LiveMarks<CVXFeedback>()) delete mark;
    for (CVXConvFeedback* mark : LiveMarks<CVXConvFeedback>()) delete mark;
  }
  // The game runs one time unit after the other, as game time does.
  void StepTo(u32 time) {
    for (u32 t = Now() + 1; t <= time; ++t) RunTo(t);
  }
  // Script objects the script functions made: kept for the teardown.
  std::vector<CVXScriptObj*> AdoptStrays() {
    std::vector<CVXScriptObj*> out;
    for (u32 h = 0; h < HANDLE_FIRST_ASYNC; ++h) {
      auto* object = ObjectCast<CVXScriptObj>(HandleGet(static_cast<THandle>(h)));
      if (!object) continue;
      bool known = false;
      for (auto& entry : made) known = known || entry.second == object;
      if (known) continue;
      made.emplace_back(object->handle, object);
      out.push_back(object);
    }
    return out;
  }
  CVXUnit* MakeMarkUnit(TPoint pos = {1000, 1000}) { return ObjectCast<CVXUnit>(Make("Footman", 0, pos)); }
  static i32 Script(const std::string& text, THandle object) { return scriptobj_test::RunObjIntScript(text, object); }

  std::unique_ptr<CVXBuildingServices> services;
  CMarkTalkSources talk;
  std::unique_ptr<TServiceRegistration<IVXTalkMarkSources>> talkRegistration;
  std::unique_ptr<CVXCFBMan> manager;
};

TEST_F(FeedbackTest, CreateFeedbackOnUnitsMarksOnlyFreeUnits) {
  struct Case {
    const char* name;
    const char* call;  // o is the unit
    u32 presetFlags;
    bool inArmy;
    bool offMap;
    bool made;
    u32 flagsAfter;
  };
  const Case cases[] = {
      {"a mark", "CreateFeedback(\"Rage\", o.AsUnit());", 0, false, false, true, UNITFLAG_FEEDBACK},
      {"a curse", "CreateFeedback(\"Curse\", o.AsUnit(), 500);", 0, false, false, true,
       UNITFLAG_FEEDBACK | UNITFLAG_CURSED},
      {"a unit already marked", "CreateFeedback(\"Rage\", o.AsUnit());", UNITFLAG_FEEDBACK, false, false, false,
       UNITFLAG_FEEDBACK},
      {"a unit in an army", "CreateFeedback(\"Curse\", o.AsUnit());", 0, true, false, false, 0},
      {"an unknown class", "CreateFeedback(\"Nothing\", o.AsUnit());", 0, false, false, false, 0},
      {"a class that makes no mark", "CreateFeedback(\"Sentry\", o.AsUnit());", 0, false, false, false, 0},
      {"a unit off the map", "CreateFeedback(\"Curse\", o.AsUnit());", 0, false, true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CVXUnit* unit = MakeMarkUnit(c.offMap ? g_NoPoint : TPoint{1000, 1000});
    ASSERT_NE(unit, nullptr);
    (void)unit->SetFlag(c.presetFlags, true);
    if (c.inArmy) unit->hero = 4321;
    EXPECT_EQ(Script(std::string(c.call) + " return 1;", unit->handle), 1);
    const auto marks = LiveMarks<CVXFeedback>();
    ASSERT_EQ(marks.size(), c.made ? 1u : 0u);
    if (c.made) {
      EXPECT_EQ(marks[0]->GetFollowing(), unit->handle);
      EXPECT_EQ(marks[0]->GetPos(), (TPoint{1000, 980}));
    }
    EXPECT_EQ(unit->HasFlag(UNITFLAG_FEEDBACK | UNITFLAG_CURSED), c.flagsAfter);
    // A class that makes no mark leaves its object as made, off the map.
    for (CVXScriptObj* stray : AdoptStrays()) EXPECT_EQ(stray->GetPos(), g_NoPoint);
    DeleteMarks();
  }
}

TEST_F(FeedbackTest, CreateFeedbackAtPointsPlacesWhatItMakes) {
  struct Case {
    const char* name;
    const char* call;
    bool markMade;
    bool otherMade;  // an object of another kind, placed or not
    bool otherPlaced;
  };
  const Case cases[] = {
      {"a mark", "CreateFeedback(\"Rage\", p);", true, false, false},
      {"a mark for a time", "CreateFeedback(\"Rage\", p, 300);", true, false, false},
      {"any other kind is placed too", "CreateFeedback(\"Sentry\", p);", false, true, true},
      {"another kind for a time stays unplaced", "CreateFeedback(\"Sentry\", p, 300);", false, true, false},
      {"an unknown class", "CreateFeedback(\"Nothing\", p, 300);", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Script(std::string("point p; p = Point(700, 800); ") + c.call + " return 1;", HANDLE_NONE), 1);
    const auto marks = LiveMarks<CVXFeedback>();
    ASSERT_EQ(marks.size(), c.markMade ? 1u : 0u);
    if (c.markMade) {
      EXPECT_EQ(marks[0]->GetPos(), (TPoint{700, 800}));
    }
    const std::vector<CVXScriptObj*> others = AdoptStrays();
    ASSERT_EQ(others.size(), c.otherMade ? 1u : 0u);
    if (c.otherMade) {
      EXPECT_EQ(others[0]->GetPos() == (TPoint{700, 800}), c.otherPlaced);
    }
    DestroyObjects();
    DeleteMarks();
  }
}

TEST_F(FeedbackTest, MarksRepeatUntilTheirEndAndFreeTheUnit) {
  CVXUnit* unit = MakeMarkUnit();
  ASSERT_EQ(Script("CreateFeedback(\"Rage\", o.AsUnit(), 400); return 1;", unit->handle), 1);
  StepTo(390);
  ASSERT_EQ(LiveMarks<CVXFeedback>().size(), 1u);
  EXPECT_TRUE(unit->HasFlag(UNITFLAG_FEEDBACK));
  StepTo(410);
  EXPECT_TRUE(LiveMarks<CVXFeedback>().empty());
  EXPECT_FALSE(unit->HasFlag(UNITFLAG_FEEDBACK));
  // Once freed the unit takes a new mark; one without a time runs once.
  ASSERT_EQ(Script("CreateFeedback(\"Rage\", o.AsUnit()); return 1;", unit->handle), 1);
  EXPECT_EQ(LiveMarks<CVXFeedback>().size(), 1u);
  StepTo(420);
  EXPECT_TRUE(LiveMarks<CVXFeedback>().empty());
}

TEST_F(FeedbackTest, FollowingMarksTrackTheirObject) {
  CVXUnit* unit = MakeMarkUnit();
  ASSERT_EQ(Script("CreateFeedback(\"Rage\", o.AsUnit(), 5000); return 1;", unit->handle), 1);
  CVXFeedback* mark = LiveMarks<CVXFeedback>().at(0);
  unit->SetPosition({1200, 1300}, false, false);
  StepTo(150);
  EXPECT_EQ(mark->GetPos(), (TPoint{1200, 1280}));

  // The object gone: the mark stops following and ends with its runs.
  const THandle markHandle = mark->handle;
  made.clear();
  delete unit;
  StepTo(300);
  ASSERT_EQ(HandleGet(markHandle), mark);
  EXPECT_EQ(mark->GetFollowing(), HANDLE_NONE);
  EXPECT_EQ(mark->GetPos(), (TPoint{1200, 1280}));
  StepTo(5010);
  EXPECT_TRUE(LiveMarks<CVXFeedback>().empty());

  // An object that leaves the map ends its mark at the next step.
  CVXUnit* walker = MakeMarkUnit();
  ASSERT_EQ(Script("CreateFeedback(\"Rage\", o.AsUnit(), 90000); return 1;", walker->handle), 1);
  StepTo(5100);
  walker->SetPosition(g_NoPoint, false, false);
  StepTo(5210);
  EXPECT_TRUE(LiveMarks<CVXFeedback>().empty());
  EXPECT_FALSE(walker->HasFlag(UNITFLAG_FEEDBACK));
}

// A save of the game's part the marks live in: the handle table, the wheels,
// the units and the marks.
class CurseMarkSaveTest : public FeedbackTest {
 public:
  void PersistMarkWorld(CVXPersistStream& stream) {
    HandleTablePersist(stream);
    timers->Persist(stream);
    std::vector<CVXPersistent*> objects;
    if (!stream.loading) {
      for (auto& [handle, object] : made) objects.push_back(object);
      for (CVXFeedback* mark : LiveMarks<CVXFeedback>()) objects.push_back(mark);
    }
    i32 count = static_cast<i32>(objects.size());
    stream.PersistInt(count, "count");
    for (i32 i = 0; i < count; ++i) {
      CVXPersistent* read = stream.PersistObject(stream.loading ? nullptr : objects[static_cast<u32>(i)], "object");
      if (stream.loading) stream.ClaimOwnership(read);
      auto* object = stream.loading ? ObjectCast<CVXScriptObj>(read) : nullptr;
      if (object) made.emplace_back(object->handle, object);
    }
  }
  Bytes SaveMarkWorld() { return PersistSave([&](CVXPersistStream& s) { PersistMarkWorld(s); }); }
  void LoadMarkWorld(const Bytes& bytes) {
    DeleteMarks();
    DestroyObjects();
    g_GameTimers = nullptr;
    timers.reset();
    HandleTableReset();
    timers = std::make_unique<CGameTimers>(&checksum);
    g_GameTimers = timers.get();
    CLoadingSavedGameScope loading;
    ASSERT_EQ(PersistLoad(bytes, [&](CVXPersistStream& s) { PersistMarkWorld(s); }), nullptr);
  }
  // Curses the unit with a long curse mark, lifts the curse at 250 (after
  // a save and load at 120 when asked) and answers when the mark ended.
  u32 CurseEndTime(bool reload, bool* loadedAsCurse) {
    CVXUnit* unit = MakeMarkUnit();
    EXPECT_EQ(Script("CreateFeedback(\"Curse\", o.AsUnit(), 90000); return 1;", unit->handle), 1);
    const THandle unitHandle = unit->handle;
    StepTo(120);
    if (reload) {
      MarkWriteSeed("cursemark.sav", LiveMarks<CVXFeedback>().at(0));
      LoadMarkWorld(SaveMarkWorld());
      unit = ObjectCast<CVXUnit>(HandleGet(unitHandle));
      EXPECT_NE(unit, nullptr);
      if (!unit) return 0;
      const auto marks = LiveMarks<CVXFeedback>();
      EXPECT_EQ(marks.size(), 1u);
      if (loadedAsCurse && !marks.empty()) *loadedAsCurse = marks[0]->IsCurse();
    }
    StepTo(250);
    (void)unit->SetFlag(UNITFLAG_CURSED, false);
    while (!LiveMarks<CVXFeedback>().empty() && Now() < 1000) StepTo(Now() + 1);
    EXPECT_FALSE(unit->HasFlag(UNITFLAG_FEEDBACK));
    return Now();
  }
};

TEST_F(CurseMarkSaveTest, ACurseLiftedEndsItsMarkAtTheSameTickAfterLoading) {
  const u32 uninterrupted = CurseEndTime(false, nullptr);
  // Ended at the follow step after the curse went, not with its runs.
  EXPECT_GT(uninterrupted, 250u);
  EXPECT_LE(uninterrupted, 350u);
  DeleteMarks();
  DestroyObjects();
  timers->Reset();
  bool loadedAsCurse = false;
  const u32 afterLoad = CurseEndTime(true, &loadedAsCurse);
  EXPECT_TRUE(loadedAsCurse);
  EXPECT_EQ(afterLoad, uninterrupted);
}

TEST_F(FeedbackTest, ShowMarksComeThroughTheBuildingsServices) {
  CVXScriptObj* object = Make("Sentry");
  ASSERT_NE(object, nullptr);
  object->AddFlags(MAPOBJ_RESTRICTED);
  object->SetVisible(true);
  const auto marks = LiveMarks<CVXFeedback>();
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0]->GetScriptClass()->name, OBJMARK_SHOW_CLASS);
  EXPECT_EQ(marks[0]->GetFollowing(), object->handle);
}

// ---- Conversation marks ----

class ConvMarkTest : public FeedbackTest {
 public:
  // stayLit -1: the key left out.
  void StartManager(i32 stayLit) {
    CHashIni constants(8, 32);
    if (stayLit != -1) {
      ASSERT_EQ(constants.SetInt("GamePlay", "CFStayLitIvl", stayLit), nullptr);
    }
    manager = std::make_unique<CVXCFBMan>(&timers->asyncManager, THandleKind::NONE, &constants);
    manager->Start();
  }
  // The unit that waits to talk, selected, and a target in its sight (made
  // first: the saved marks follow handle 0, as the fuzzer's unit has it).
  void Converse() {
    target = MakeMarkUnit({1100, 1000});
    talker = MakeMarkUnit({1000, 1000});
    talk.selection = {talker->handle};
    talk.waiting = {talker->handle};
    talk.talker = talker->handle;
    talk.targets = {target->handle};
  }
  CVXConvFeedback* MarkOn(const CVXMapObj* object) const {
    for (CVXConvFeedback* mark : LiveMarks<CVXConvFeedback>()) {
      if (object && mark->GetFollowing() == object->handle) return mark;
    }
    return nullptr;
  }
  CVXUnit* talker = nullptr;
  CVXUnit* target = nullptr;
};

TEST_F(ConvMarkTest, MarksGoOverTargetsInSightOutsideArmies) {
  StartManager(-1);
  Converse();
  CVXUnit* far = MakeMarkUnit({1900, 1900});
  CVXUnit* soldier = MakeMarkUnit({1050, 1000});
  CVXUnit* hero = MakeMarkUnit({1060, 1000});
  soldier->hero = hero->handle;
  talk.targets = {target->handle, far->handle, soldier->handle, target->handle};
  StepTo(666);
  ASSERT_EQ(LiveMarks<CVXConvFeedback>().size(), 1u);
  CVXConvFeedback* mark = MarkOn(target);
  ASSERT_NE(mark, nullptr);
  EXPECT_EQ(mark->GetPos(), (TPoint{1100, 980}));
  EXPECT_EQ(manager->GetMarks().handles.size(), 1u);
  // It follows its object every "CFUpdateIvl".
  target->SetPosition({1150, 1010}, false, false);
  StepTo(720);
  EXPECT_EQ(mark->GetPos(), (TPoint{1150, 990}));
  // Not waiting any more, or nothing selected: no new marks.
  talk.waiting.clear();
  target = MakeMarkUnit({1120, 1000});
  talk.targets = {target->handle};
  StepTo(1332);
  EXPECT_EQ(MarkOn(target), nullptr);
}

TEST_F(ConvMarkTest, MarksStayLitAfterTheirTargetGoes) {
  struct Case {
    const char* name;
    i32 stayLit;
    bool emptySelection;  // else the target is no longer among the targets
    bool reselect;        // the target comes back before its removal
    bool aliveAt1400;     // the update at 1332 found no target
    bool aliveAt2500;
  };
  const Case cases[] = {
      {"stays for CFStayLitIvl", -1, false, false, true, false},
      {"CFStayLitIvl 0 goes at the first update", 0, false, false, false, false},
      {"an empty selection lets it go later", -1, true, false, true, false},
      {"taken again before its removal", 1000, false, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Now(), 0u);
    StartManager(c.stayLit);
    Converse();
    StepTo(700);
    CVXConvFeedback* mark = MarkOn(target);
    ASSERT_NE(mark, nullptr);
    const THandle markHandle = mark->handle;
    if (c.emptySelection) {
      talk.selection.clear();
    } else {
      talk.targets.clear();
    }
    StepTo(1400);
    EXPECT_EQ(HandleGet(markHandle) == mark, c.aliveAt1400);
    if (c.reselect) talk.targets = {target->handle};
    StepTo(2500);
    EXPECT_EQ(HandleGet(markHandle) == mark, c.aliveAt2500);
    manager.reset();
    EXPECT_TRUE(LiveMarks<CVXConvFeedback>().empty());
    DestroyObjects();
    timers->Reset();
  }
}

TEST_F(ConvMarkTest, ManagerRoundTripKeepsItsMarksAndSchedule) {
  StartManager(-1);
  Converse();
  StepTo(700);
  ASSERT_NE(MarkOn(target), nullptr);
  MarkWriteSeed("convmark.sav", MarkOn(target));
  MarkWriteSeed("cfbman.sav", manager.get());
  const Bytes saved = PersistSave([&](CVXPersistStream& s) { (void)s.PersistObject(manager.get(), "cfbman"); });
  CVXPersistent* read = nullptr;
  ASSERT_EQ(PersistLoad(saved, [&](CVXPersistStream& s) {
              read = s.PersistObject(nullptr, "cfbman");
              s.ClaimOwnership(read);
            }),
            nullptr);
  std::unique_ptr<CVXCFBMan> loaded(ObjectCast<CVXCFBMan>(read));
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->GetMarks().handles.Queue(), manager->GetMarks().handles.Queue());
  ASSERT_NE(loaded->FindThread(CFBMAN_UPDATE_THREAD_ID), nullptr);
  EXPECT_EQ(loaded->FindThread(CFBMAN_UPDATE_THREAD_ID)->time, manager->FindThread(CFBMAN_UPDATE_THREAD_ID)->time);
  const Bytes again = PersistSave([&](CVXPersistStream& s) { (void)s.PersistObject(loaded.get(), "cfbman"); });
  EXPECT_EQ(again, saved);
  // Both name the one mark: the first to go deletes it, the other finds it gone.
  loaded.reset();
  EXPECT_EQ(MarkOn(target), nullptr);
}

// The manager's one slot holds its update, which nothing arms again after a
// load: with another id there no mark would come or go any more.
TEST_F(ConvMarkTest, AManagerSavedWithAnotherThreadIdIsRefused) {
  StartManager(-1);
  const auto save = [&] { return PersistSave([&](CVXPersistStream& s) { (void)s.PersistObject(manager.get(), "cfbman"); }); };
  const auto load = [](const Bytes& bytes) {
    std::unique_ptr<CVXCFBMan> loaded;
    return PersistLoad(bytes, [&](CVXPersistStream& s) {
      PersistOwnedPointer(loaded, s, "cfbman");
      if (loaded) {
        EXPECT_NE(loaded->FindThread(CFBMAN_UPDATE_THREAD_ID), nullptr);
      }
    });
  };
  ASSERT_EQ(load(save()), nullptr);
  // A mark's removal, and the id every handler only reports.
  for (u32 foreign : {CONVMARK_REMOVE_THREAD_ID, INVALID_THREAD_ID}) {
    SCOPED_TRACE(foreign);
    (void)manager->KillAllThreads();
    ASSERT_NE(manager->SetThreadDelay(foreign, 100), nullptr);
    if (foreign == CONVMARK_REMOVE_THREAD_ID) MarkWriteSeed("cfbman-foreign-thread.sav", manager.get());
    EXPECT_EQ(load(save()), ERR_INVALIDFORMAT);
  }
}

// A mark is saved alone, as the marks' fuzz target loads it; a load puts it
// back under its handle in place of the mark there.
scriptobj_test::TThreadTableRoundTrip MarkRoundTrip(THandle handle) {
  return {
      [handle] { return static_cast<CVXScriptable*>(ObjectCast<CVXMapObj>(HandleGet(handle))); },
      [handle] {
        return PersistSave([&](CVXPersistStream& s) { (void)s.PersistObject(HandleGet(handle), "mark"); });
      },
      [handle](const Bytes& bytes) {
        delete HandleGet(handle);
        CLoadingSavedGameScope loading;
        return PersistLoad(bytes, [](CVXPersistStream& s) { (void)s.PersistObject(nullptr, "mark"); });
      },
      "mark",
  };
}

// A foreign id in a loaded mark's table takes the room of one of its own:
// the removal the manager arms on a conversation mark of its list, the
// animation the next run of a feedback mark arms.
TEST_F(ConvMarkTest, SavedMarksLoadOnlyTheThreadsTheyOwn) {
  StartManager(-1);
  Converse();
  StepTo(700);
  const struct {
    const char* name;
    CVXMapObj* mark;
    std::vector<u32> own;
    u32 foreignId;
    const char* seed;
  } kinds[] = {
      {"conversation mark", MarkOn(target),
       {ANIM_THREAD_ID, CONVMARK_FOLLOW_THREAD_ID, CONVMARK_REMOVE_THREAD_ID}, FEEDBACK_FOLLOW_THREAD_ID,
       "marksave/convmark-foreign-threads.sav"},
      {"feedback mark", AttachFeedback("Rage", *talker),
       {ANIM_THREAD_ID, FEEDBACK_START_THREAD_ID, FEEDBACK_FOLLOW_THREAD_ID}, CONVMARK_REMOVE_THREAD_ID,
       "marksave/feedbackmark-foreign-threads.sav"},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.name);
    ASSERT_NE(kind.mark, nullptr);
    scriptobj_test::ExpectOnlyOwnThreadIdsLoad(MarkRoundTrip(kind.mark->handle), kind.own, kind.foreignId,
                                               kind.seed);
  }
}

}  // namespace
