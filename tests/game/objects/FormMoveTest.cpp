// A formation on the move: step durations, slots turned with the direction
// of movement, the collision radius, a turn past ninety degrees, the
// reassignment of members by nearness, keeping order without a sample path,
// the speed of a mixed army and the expected arrival time, changes of
// destination that find a path or none.

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/world/CVXPathRetry.h"
#include "engine/world/CVXScriptClass.h"
#include "engine/world/CVXTilePathfinder.h"
#include "engine/world/WorldLoadState.h"
#include "game/objects/CVXFormObj.h"
#include "game/objects/CVXHero.h"
#include "game/objects/CVXUnit.h"
#include "game/objects/FormCollision.h"
#include "tests/game/objects/FormMoveSave.h"
#include "tests/game/objects/ScriptObjFixture.h"
#include "tests/support/BuildPaths.h"

namespace scriptobj_test {
namespace {

TEST(FormMoveClamp, StepDurationsStayBetweenTwoFifthsAndTwiceTheFormationsTime) {
  // The formation covers 50 units in 400: a step of 100 takes 800.
  struct Case {
    const char* what;
    i32 distance, wanted, step, duration;
    i32 want;
  };
  const Case cases[] = {
      {"too quick: 0.4 x 800", 100, 1, 50, 400, 320},
      {"too slow: 2 x 800", 100, 5000, 50, 400, 1600},
      {"in between: as wanted", 100, 900, 50, 400, 900},
      {"at the floor", 100, 320, 50, 400, 320},
      {"a formation without speed leaves the wish", 100, 700, 0, 0, 700},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CVXFormObj::ClampStepDuration(c.distance, c.wanted, c.step, c.duration, c.step, c.duration), c.want);
  }
}

// The script object world with the tile pathfinder, walking units of the
// class "FormMarcher" (its "form_move" order marks 30 and waits) and a
// formation led by one of them. Members are placed by hand: their records
// carry the offsets the tests give.
class FormMoveTest : public ScriptObjTest {
 public:
  void SetUp() override {
    ScriptObjTest::SetUp();
    if (HasFatalFailure()) return;
    g_Pathfinder = new CVXTilePathfinder;
    entity.anims[0] = {.present = true, .startState = 1, .endState = 1, .duration = 640, .actionTime = 0, .step = 64};
    entity.anims[1] = {.present = true, .startState = 1, .endState = 1, .duration = 1000, .actionTime = 0, .step = 1};
    marcher = classes->FindClass("FormMarcher");
    ASSERT_NE(marcher, nullptr);
    marcher->entity = &entity;
    leader = Marcher({1000, 1000});
    ASSERT_NE(leader, nullptr);
    formation = std::make_unique<CVXFormObj>(leader, "", 0, 0);
  }
  void TearDown() override {
    FormMoveDropFormation(formation);
    ScriptObjTest::TearDown();
    delete g_Pathfinder;
    g_Pathfinder = nullptr;
  }
  CVXUnit* Marcher(TPoint pos) {
    auto* unit = ObjectCast<CVXUnit>(Make("FormMarcher", 0, pos));
    EXPECT_NE(unit, nullptr);
    return unit;
  }
  // A member standing at pos with its slot at orig.
  CVXUnit* Member(TPoint pos, TPoint orig) {
    CVXUnit* unit = Marcher(pos);
    auto record = std::make_unique<TVXFormSlot>();
    record->unit = unit;
    record->unitClass = unit->GetScriptClass();
    record->formation = formation.get();
    record->orig = orig;
    formation->UnitList.push_back(record.get());
    unit->FormSlot = std::move(record);
    return unit;
  }
  static TPoint SampleOf(const CVXUnit* unit) { return unit->FormSlot->sample; }

  Bytes SaveWithFormation(EFormMoveSaveScope scope = EFormMoveSaveScope::WORLD) {
    std::vector<CVXScriptObj*> alive;
    for (auto& [handle, object] : made) {
      if (Alive(object, handle)) alive.push_back(object);
    }
    return PersistSave([&](CVXPersistStream& stream) {
      FormMovePersistWorld(stream, scope, *timers, game->random, alive, formation);
    });
  }
  // The objects and every formation of the game (g_FormationList).
  Bytes SaveWithFormationList() {
    std::vector<CVXScriptObj*> alive;
    for (auto& [handle, object] : made) {
      if (Alive(object, handle)) alive.push_back(object);
    }
    return PersistSave([&](CVXPersistStream& stream) {
      std::unique_ptr<CVXFormObj> none;
      FormMovePersistWorld(stream, EFormMoveSaveScope::WORLD, *timers, game->random, alive, none);
      CVXFormObj::PersistAll(stream);
    });
  }
  TErrorId LoadWithFormationList(const Bytes& bytes) {
    return LoadWorld(bytes, EFormMoveSaveScope::WORLD, &CVXFormObj::PersistAll);
  }
  TErrorId LoadWithFormation(const Bytes& bytes, EFormMoveSaveScope scope = EFormMoveSaveScope::WORLD) {
    return LoadWorld(bytes, scope, nullptr);
  }
  // The objects and the formation, then what after reads (none: nothing).
  TErrorId LoadWorld(const Bytes& bytes, EFormMoveSaveScope scope, void (*after)(CVXPersistStream&)) {
    FormMoveDropFormation(formation);
    std::vector<CVXScriptObj*> objects;
    const TErrorId error = LoadInto(bytes, [&](CVXPersistStream& stream) {
      FormMovePersistWorld(stream, scope, *timers, game->random, objects, formation);
      if (after) after(stream);
    });
    if (error) return error;
    for (CVXScriptObj* object : objects) made.emplace_back(object->handle, object);
    return nullptr;
  }

  // What a step of the march leaves: the centre and direction, the times,
  // and each member's handle and slot in list order.
  std::vector<i32> MarchState() {
    CVXFormObj& f = *formation;
    std::vector<i32> state = {f.sample_center_x, f.sample_center_y,   f.sample_dir_x,    f.sample_dir_y,
                              f.sample_num,      f.sample_start_time, f.sample_end_time, f.min_step,
                              f.min_duration,    f.reassign_flag,     f.IsMoving()};
    for (const TVXFormSlot* record : f.UnitList) {
      state.insert(state.end(),
                   {record->unit->handle, record->orig.x, record->orig.y, record->sample.x, record->sample.y});
    }
    return state;
  }
  // Steps of the march, half a second of game time apart.
  std::vector<std::vector<i32>> March(i32 steps) {
    std::vector<std::vector<i32>> trace;
    for (i32 i = 0; i < steps; ++i) {
      RunTo(Now() + 500);
      formation->CreateNextSample();
      trace.push_back(MarchState());
    }
    return trace;
  }

  TVXEntityDesc entity;
  CVXScriptClass* marcher = nullptr;
  CVXUnit* leader = nullptr;
  std::unique_ptr<CVXFormObj> formation;
};

TEST_F(FormMoveTest, SlotsTurnWithTheDirectionOfMovement) {
  // Ahead, to the right, behind on the left.
  CVXUnit* ahead = Member({1000, 700}, {0, -100});
  CVXUnit* right = Member({700, 1000}, {60, 0});
  CVXUnit* backLeft = Member({1300, 1300}, {-60, 40});
  struct Case {
    const char* what;
    TPoint dir;
    TPoint wantAhead, wantRight, wantBackLeft;
  };
  const Case cases[] = {
      {"up the map: the formation's own frame", {0, -50}, {1000, 900}, {1060, 1000}, {940, 1040}},
      {"east", {50, 0}, {1100, 1000}, {1000, 1060}, {960, 940}},
      // The unit vector (0.6, 0.8) in single precision: 24 comes out as 23.
      {"south-east, 3:4", {30, 40}, {1060, 1080}, {952, 1036}, {1023, 932}},
      {"no direction: up the map", {0, 0}, {1000, 900}, {1060, 1000}, {940, 1040}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    formation->reassign_flag = 0;
    formation->PlaceSample({1000, 1000}, c.dir);
    EXPECT_EQ(SampleOf(ahead), c.wantAhead);
    EXPECT_EQ(SampleOf(right), c.wantRight);
    EXPECT_EQ(SampleOf(backLeft), c.wantBackLeft);
    EXPECT_EQ(SampleOf(leader), (TPoint{1000, 1000}));
    EXPECT_EQ(formation->GetPos(), (TPoint{1000, 1000}));
  }
}

TEST_F(FormMoveTest, CollisionRadiusIsNeverBelow1024) {
  Member({900, 900}, {0, -100});
  struct Case {
    i32 radius;
    i32 wantCells;
  };
  const Case cases[] = {{300, 64}, {1023, 64}, {1024, 64}, {1500, 94}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.radius);
    formation->radius = c.radius;
    formation->PlaceSample({1024, 1024}, {0, -50});
    ASSERT_NE(formation->collision, nullptr);
    EXPECT_EQ(formation->collision->GetRadiusCells(), c.wantCells);
  }
}

TEST_F(FormMoveTest, OnlyATurnPastNinetyDegreesForcesReassignment) {
  // The sample path runs east from the leader; its first step is the turn.
  struct Case {
    const char* what;
    TPoint before;
    bool want;
  };
  const Case cases[] = {
      {"straight on", {200, 0}, false},
      {"exactly ninety degrees", {0, 70}, false},
      {"just past ninety", {-1, 70}, true},
      {"turning back", {-200, 0}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(formation->ChangeDest(1800, 1000, 0, 0, true), 1);
    formation->sample_dir_x = c.before.x, formation->sample_dir_y = c.before.y;
    formation->reassign_flag = 0;
    ASSERT_TRUE(formation->CreateNextSample());
    EXPECT_EQ(formation->reassign_flag != 0, c.want);
    EXPECT_GT(formation->sample_dir_x, 0);
    EXPECT_EQ(formation->sample_dir_y, 0);
    EXPECT_EQ(formation->sample_num, 1);
    EXPECT_EQ(formation->GetPos(), (TPoint{1000 + formation->sample_dir_x, 1000}));
  }
}

TEST_F(FormMoveTest, ReassignmentMatchesTheShiftedArmyWithTheNearestSlots) {
  // The army stands far from its slots. Moved onto the slots' centre, the
  // unit on the east takes the east slot, although the west slot lies
  // nearer to where it stands.
  CVXUnit* east = Member({1100, 500}, {0, 0});
  CVXUnit* west = Member({900, 500}, {0, 0});
  east->FormSlot->sample = {1880, 2000};
  west->FormSlot->sample = {2080, 2000};
  formation->reassign_flag = 1;
  formation->UpdateReassign();
  EXPECT_EQ(formation->reassign_flag, 0);
  EXPECT_EQ(SampleOf(east), (TPoint{2080, 2000}));
  EXPECT_EQ(SampleOf(west), (TPoint{1880, 2000}));
  EXPECT_EQ(east->FormSlot->unit, east);
  EXPECT_EQ(formation->UnitList.size(), 2u);
}

TEST_F(FormMoveTest, KeepingOrderWithoutASamplePathDoesNothing) {
  CVXUnit* waiting = Marcher({1200, 1000});
  formation->UnitCacheList.push_back(waiting);
  formation->rebuild_flag = 1;
  formation->UpdateMove();
  EXPECT_EQ(formation->rebuild_flag, 1);
  EXPECT_EQ(formation->UnitCacheList.size(), 1u);
  EXPECT_EQ(waiting->FormSlot, nullptr);
}

TEST_F(FormMoveTest, ArrivalTimeAveragesTheLeaderAndOneMember) {
  CVXUnit* member = Member({1000, 2000}, {0, 0});
  member->FormSlot->sample = {1000, 1000};
  leader->FormSlot->sample = leader->Pos;
  formation->minunit = formation->maxunit = leader;
  formation->min_step = 100, formation->min_duration = 1000;
  // No sample path counts as moving: 133 units of the way are not counted.
  // Leader (0 - 133) * 10 and member (1000 - 133) * 10, halved and rounded.
  const u32 now = Now();
  formation->UpdateSampleTimes();
  EXPECT_EQ(formation->sample_start_time, static_cast<i32>(now));
  EXPECT_EQ(formation->sample_end_time, static_cast<i32>(now + (-1330 + 8670 + 1) / 2));
}

TEST_F(FormMoveTest, SpeedFollowsTheSlowestWithinHalfAgain) {
  CVXUnit* slow = Member({900, 1000}, {0, 0});
  CVXUnit* fast = Member({1100, 1000}, {0, 0});
  slow->speedfactor = 50;
  fast->speedfactor = 400;
  formation->RecalcMinSpeed();
  EXPECT_EQ(formation->minunit, slow);
  EXPECT_EQ(formation->maxunit, fast);
  i32 d0 = 0;
  u32 t0 = 0;
  slow->GetMoveStep(d0, t0);
  // The average of four (the leader twice) would outrun the slow member by
  // more than half again: the formation keeps to 1.5 x its pace.
  EXPECT_EQ(formation->min_step, 3 * d0 / 2);
  EXPECT_EQ(formation->min_duration, static_cast<i32>(t0));
}

TEST_F(FormMoveTest, ChangingTheDestinationStartsOrStopsTheMarch) {
  CVXUnit* member = Member({900, 1000}, {0, 100});
  formation->AllUnitsRunScript("form_move");
  RunTo(Now() + 10);
  ASSERT_EQ(member->method, "form_move");

  // Every cell around the leader's blocked: it finds no step to take, and
  // the march stops.
  const auto wall = [&](bool blocked) {
    for (i32 y = 984; y <= 1016; y += 16) {
      for (i32 x = 984; x <= 1016; x += 16) {
        if (x != 1000 || y != 1000) map->SetPassBlocked(x, y, blocked);
      }
    }
  };
  wall(true);
  EXPECT_EQ(formation->ChangeDest(600, 1400, 0, 0, true), 0);
  EXPECT_EQ(formation->samplepath, nullptr);
  EXPECT_FALSE(formation->CreateNextSample());
  RunTo(Now() + 10);
  EXPECT_NE(member->method, "form_move");
  // The order ended without its last mark; the idle order (1) took over.
  EXPECT_EQ(MarksOf(member->handle), (std::vector<i32>{30, 1}));
  EXPECT_EQ(member->path, nullptr);

  // With the way open the march starts again.
  wall(false);
  ASSERT_EQ(formation->ChangeDest(600, 1400, 0, 0, false), 1);
  EXPECT_NE(formation->samplepath, nullptr);
  EXPECT_TRUE(formation->IsMoving());
  EXPECT_EQ(formation->should_lock, 0);
  EXPECT_EQ(formation->sample_num, 0);
  EXPECT_EQ(formation->GetDestPoint(), (TPoint{600, 1400}));
  RunTo(Now() + 10);
  EXPECT_EQ(member->method, "form_move");
  EXPECT_EQ(MarksOf(member->handle), (std::vector<i32>{30, 1, 30}));
  EXPECT_EQ(SampleOf(member), (TPoint{-1, -1}));
}

TEST_F(FormMoveTest, AFormationSavedMidMarchGoesOnAsIfNeverSaved) {
  // Three members in a column that turns north after a wall.
  for (i32 y = 600; y <= 1300; y += 16) map->SetPassBlocked(1400, y, true);
  Member({900, 1100}, {0, 100});
  Member({1100, 1000}, {60, 0});
  CVXUnit* third = Member({950, 950}, {-60, 0});
  ASSERT_EQ(formation->ChangeDest(1700, 800, 0, 0, true), 1);
  formation->UpdateMinSpeed(true);
  (void)March(3);
  // A member and the leader follow their slots on paths of their own.
  for (CVXUnit* unit : {third, leader}) {
    auto* own = new CVXPathRetry(unit);
    own->SetDestSlot(formation.get());
    unit->SetPath(own);
  }
  const Bytes saved = SaveWithFormation();
  const std::vector<i32> before = MarchState();
  // On to the end of the sample path and past it.
  const auto uninterrupted = March(4);

  ASSERT_EQ(LoadWithFormation(saved), nullptr);
  ASSERT_NE(formation, nullptr);
  EXPECT_EQ(MarchState(), before);
  CVXFormObj* loaded = formation.get();
  ASSERT_NE(loaded->hero, nullptr);
  EXPECT_EQ(loaded->hero->FormSlot->formation, loaded);
  for (const TVXFormSlot* record : loaded->UnitList) {
    EXPECT_EQ(record->formation, loaded);
    EXPECT_EQ(record->unit->FormSlot.get(), record);
  }
  // The sample path measures from the formation's centre again.
  ASSERT_NE(loaded->samplepath, nullptr);
  EXPECT_EQ(loaded->samplepath->GetMoverPos(), loaded->GetPos());
  // The paths that follow slots lead to them again.
  for (CVXUnit* unit : {loaded->UnitList[2]->unit, loaded->hero}) {
    auto* own = ObjectCast<CVXPathRetry>(unit->path);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->GetDestPoint(), unit->FormSlot->sample);
  }
  EXPECT_EQ(March(4), uninterrupted);
}

// Whether the sample path has length to go is kept as the march left it: a
// march that ended where its path still had length stays ended through a
// save (the save itself changes nothing) and a load. A save of a version
// before the flag works it out from the path; a forged flag is refused.
TEST_F(FormMoveTest, TheSamplePathFlagIsSavedAsTheMarchLeftIt) {
  Member({900, 1000}, {0, 100});
  ASSERT_EQ(formation->ChangeDest(1700, 800, 0, 0, true), 1);
  ASSERT_TRUE(formation->IsMoving());
  // The march ended on a step that left the centre where it was.
  formation->samplePathOpen = 0;
  const Bytes saved = SaveWithFormation();
  EXPECT_EQ(formation->samplePathOpen, 0) << "the save changed the flag";
  ASSERT_EQ(LoadWithFormation(saved), nullptr);
  ASSERT_NE(formation, nullptr);
  EXPECT_FALSE(formation->IsMoving());
  EXPECT_EQ(SaveWithFormation(), saved);

  // The flag's word made to stand out, then cut out or forged.
  formation->samplePathOpen = static_cast<i32>(0xA5F1A5F1u);
  const Bytes marked = SaveWithFormation();
  formation->samplePathOpen = 0;
  const u8 word[4] = {0xF1, 0xA5, 0xF1, 0xA5};
  const auto at = std::search(marked.begin(), marked.end(), std::begin(word), std::end(word));
  ASSERT_NE(at, marked.end());
  const size_t offset = static_cast<size_t>(at - marked.begin());
  Bytes older = marked;
  older.erase(older.begin() + static_cast<std::ptrdiff_t>(offset), older.begin() + static_cast<std::ptrdiff_t>(offset) + 4);
  g_SavedGameVersion = FORMATION_PATH_OPEN_SAVE_VERSION - 1;
  const TErrorId olderRead = LoadWithFormation(older);
  g_SavedGameVersion = SAVED_GAME_VERSION;
  ASSERT_EQ(olderRead, nullptr);
  ASSERT_NE(formation, nullptr);
  EXPECT_TRUE(formation->IsMoving()) << "worked out from a path with length to go";
  for (const u8 forged : {u8{2}, u8{0xFF}}) {
    Bytes bad = marked;
    bad[offset] = forged;
    bad[offset + 1] = bad[offset + 2] = bad[offset + 3] = forged == 2 ? 0 : 0xFF;
    EXPECT_EQ(LoadWithFormation(bad), ERR_INVALIDFORMAT) << int{forged};
    // What the refused load made is left to the handle table: the test ends it.
    for (u32 h = 0; h + 1 < HANDLE_COUNT; ++h) {
      if (auto* object = ObjectCast<CVXScriptObj>(HandleGet(static_cast<THandle>(h)))) {
        made.emplace_back(object->handle, object);
      }
    }
  }
}

TEST_F(FormMoveTest, SavedSlotsOfDeadOrAbsentUnitsAreDropped) {
  CVXUnit* kept = Member({900, 1000}, {0, 100});
  CVXUnit* dead = Member({1100, 1000}, {60, 0});
  CVXUnit* absent = Member({950, 950}, {-60, 0});
  CVXUnit* waiting = Marcher({800, 800});
  CVXUnit* waitingAbsent = Marcher({700, 800});
  formation->UnitCacheList = {waitingAbsent, waiting};
  formation->PlaceSample({1000, 1000}, {0, -50});
  const THandle keptHandle = kept->handle, waitingHandle = waiting->handle;
  dead->health = 0;
  // The absent units are left out of the save, as if gone before it.
  const auto notSaved = [&](const auto& entry) { return entry.second == absent || entry.second == waitingAbsent; };
  std::vector<std::pair<THandle, CVXScriptObj*>> left;
  std::copy_if(made.begin(), made.end(), std::back_inserter(left), notSaved);
  std::erase_if(made, notSaved);
  const TPoint keptSample = SampleOf(kept);
  const Bytes saved = SaveWithFormation();
  made.insert(made.end(), left.begin(), left.end());

  ASSERT_EQ(LoadWithFormation(saved), nullptr);
  ASSERT_NE(formation, nullptr);
  ASSERT_EQ(formation->UnitList.size(), 1u);
  EXPECT_EQ(formation->UnitList[0]->unit->handle, keptHandle);
  EXPECT_EQ(formation->UnitList[0]->sample, keptSample);
  ASSERT_EQ(formation->UnitCacheList.size(), 1u);
  EXPECT_EQ(formation->UnitCacheList[0]->handle, waitingHandle);
  for (auto& [handle, object] : made) {
    auto* unit = ObjectCast<CVXUnit>(object);
    if (unit && unit->handle != keptHandle && unit != formation->hero) {
      EXPECT_EQ(unit->FormSlot, nullptr);
    }
  }
}

TEST_F(FormMoveTest, SavingALoadedFormationGivesTheSameBytes) {
  // Units without orders (made directly, so no script runs): the save holds
  // nothing that a load makes anew.
  FormMoveDropFormation(formation);
  CVXScriptClass* plain = classes->FindClass("MoveWalker");
  ASSERT_NE(plain, nullptr);
  plain->entity = &entity;
  std::vector<CVXUnit*> army;
  for (TPoint at : {TPoint{1000, 1000}, TPoint{900, 1100}, TPoint{1100, 1000}, TPoint{950, 900}}) {
    auto* unit = new CVXUnit(plain);
    unit->SetPosition(at, false, false);
    made.emplace_back(unit->handle, unit);
    army.push_back(unit);
  }
  formation = std::make_unique<CVXFormObj>(army[0], "", 0, 0);
  const TPoint origs[] = {{0, 100}, {60, 0}, {-60, 0}};
  for (size_t i = 1; i < army.size(); ++i) {
    auto record = std::make_unique<TVXFormSlot>();
    record->unit = army[i];
    record->unitClass = plain;
    record->formation = formation.get();
    record->orig = origs[i - 1];
    formation->UnitList.push_back(record.get());
    army[i]->FormSlot = std::move(record);
  }
  formation->UnitCacheList.push_back(Marcher({1200, 1200}));
  for (i32 y = 600; y <= 1300; y += 16) map->SetPassBlocked(1400, y, true);
  ASSERT_EQ(formation->ChangeDest(1700, 800, 0, 0, true), 1);
  formation->CreateNextSample();
  formation->CreateNextSample();
  const Bytes saved = SaveWithFormation(EFormMoveSaveScope::OBJECTS);
  // ZV_WRITE_CORPUS=1 writes the save as a seed of the saved-formation fuzzer.
  if (std::getenv("ZV_WRITE_CORPUS")) {
    std::ofstream(SourceDir() + "/fuzz/corpus/formationsave/mid_march.sav", std::ios::binary)
        .write(reinterpret_cast<const char*>(saved.data()), static_cast<std::streamsize>(saved.size()));
  }
  ASSERT_EQ(LoadWithFormation(saved, EFormMoveSaveScope::OBJECTS), nullptr);
  EXPECT_EQ(SaveWithFormation(EFormMoveSaveScope::OBJECTS), saved);
}

TEST_F(FormMoveTest, TheFormationListGoesBackToItsHeroes) {
  // A hero of the hero class leads one member; the test's formation, led by
  // a plain unit, has another: no hero takes it back.
  auto* hero = ObjectCast<CVXHero>(Make("HeroBase", 0, {1500, 1500}));
  ASSERT_NE(hero, nullptr);
  CVXFormObj* heroFormation = hero->GetFormation();
  ASSERT_NE(heroFormation, nullptr);
  CVXUnit* follower = Marcher({1500, 1600});
  auto record = std::make_unique<TVXFormSlot>();
  record->unit = follower;
  record->unitClass = follower->GetScriptClass();
  record->formation = heroFormation;
  record->orig = {0, 100};
  record->sample = {1500, 1600};
  heroFormation->UnitList.push_back(record.get());
  follower->FormSlot = std::move(record);
  heroFormation->sample_num = 4;
  heroFormation->sample_center_x = 1490, heroFormation->sample_center_y = 1510;
  CVXUnit* stray = Member({900, 1000}, {0, 100});
  const THandle heroHandle = hero->handle, followerHandle = follower->handle, strayHandle = stray->handle;
  ASSERT_EQ(g_FormationList.size(), 2u);

  const Bytes saved = SaveWithFormationList();
  const TErrorId loadedError = LoadWithFormationList(saved);
  ASSERT_EQ(loadedError, nullptr) << loadedError;
  ASSERT_EQ(g_FormationList.size(), 1u);
  auto* loadedHero = ObjectCast<CVXHero>(HandleGet(heroHandle));
  ASSERT_NE(loadedHero, nullptr);
  CVXFormObj* loaded = loadedHero->GetFormation();
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(g_FormationList.front(), loaded);
  EXPECT_EQ(loaded->hero, loadedHero);
  EXPECT_EQ(loadedHero->FormSlot->formation, loaded);
  EXPECT_EQ(loaded->GetPos(), (TPoint{1490, 1510}));
  ASSERT_EQ(loaded->UnitList.size(), 1u);
  EXPECT_EQ(loaded->UnitList[0]->unit->handle, followerHandle);
  EXPECT_EQ(loaded->UnitList[0]->sample, (TPoint{1500, 1600}));
  auto* loadedStray = ObjectCast<CVXUnit>(HandleGet(strayHandle));
  ASSERT_NE(loadedStray, nullptr);
  EXPECT_EQ(loadedStray->FormSlot, nullptr);
  EXPECT_EQ(formation, nullptr);
}

}  // namespace
}  // namespace scriptobj_test
