// The script object core: health, one death, the death animation, erasing in
// the object's own slice, ownership, names, debug marks and the map objects
// file attributes.

#include <cstring>
#include <string>
#include <vector>

#include "engine/world/CVXScriptClass.h"
#include "game/queries/CVXNameRegistry.h"
#include "tests/game/objects/ScriptObjFixture.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CShadowFile.h"
#include "zovm/file/CXmlReader.h"

namespace scriptobj_test {
namespace {

constexpr i32 ONDIE_MARK = 99;

// One Damage or Heal call on an object at a given health.
struct THealthCase {
  const char* what;
  u32 flags;       // extra object flags
  i32 start;       // health before (0 kills the object first)
  bool heal;       // Heal, else Damage
  i32 amount;
  i32 health;      // after
  bool answer;     // Damage's answer
  i32 deathHooks;  // ondie runs seen in all
};

const THealthCase HEALTH_CASES[] = {
    {"damage takes health", 0, 100, false, 30, 70, false, 0},
    {"damage to zero kills", 0, 40, false, 40, 0, true, 1},
    {"damage beyond health stops at zero", 0, 40, false, 500, 0, true, 1},
    {"negative damage takes nothing", 0, 40, false, -20, 40, false, 0},
    {"a messenger takes no damage", SCRIPTOBJ_MESSENGER, 100, false, 50, 100, false, 0},
    {"a dead object answers dead and dies no second time", 0, 0, false, 10, 0, true, 1},
    {"heal never passes maxhealth", 0, 70, true, 50, 100, false, 0},
    {"heal adds health", 0, 10, true, 15, 25, false, 0},
    {"a negative heal is damage", 0, 70, true, -30, 40, false, 0},
    {"a negative heal can kill", 0, 70, true, -200, 0, false, 1},
    {"the most negative heal kills", 0, 70, true, INT32_MIN, 0, false, 1},
};

TEST_F(ScriptObjTest, DamageAndHealTable) {
  for (const THealthCase& c : HEALTH_CASES) {
    SCOPED_TRACE(c.what);
    Marks().clear();
    CVXScriptObj* o = Make("Soldier");
    ASSERT_NE(o, nullptr);
    o->AddFlags(c.flags);
    if (c.start == 0) {
      EXPECT_TRUE(o->Damage(o->health));
    } else {
      o->SetHealth(c.start);
    }
    bool answer = false;
    if (c.heal) {
      o->Heal(c.amount);
    } else {
      answer = o->Damage(c.amount);
    }
    EXPECT_EQ(o->health, c.health);
    if (!c.heal) {
      EXPECT_EQ(answer, c.answer);
    }
    EXPECT_EQ(o->IsDead(), c.health == 0);
    const std::vector<i32> marks = MarksOf(o->handle);
    EXPECT_EQ(std::count(marks.begin(), marks.end(), ONDIE_MARK), c.deathHooks);
  }
}

TEST_F(ScriptObjTest, DeathHooksRunOnceWhateverEndsTheObject) {
  // Die twice, then OnDeath again, then Erase: "ondie" runs once.
  CVXScriptObj* o = Make("Soldier");
  const THandle h = o->handle;
  o->Die();
  o->Die();
  CVXScriptObj::OnDeath(o);
  EXPECT_EQ(o->Died, 1);
  EXPECT_EQ(o->action, OBJACTION_DYING);
  EXPECT_EQ(o->method, "");
  o->Erase();
  EXPECT_FALSE(Alive(o, h));
  EXPECT_EQ(MarksOf(h), (std::vector<i32>{ONDIE_MARK}));
  // A dead object that was never erased by its animation runs no command afterwards.
  CVXScriptObj* p = Make("Soldier");
  const THandle ph = p->handle;
  p->Die();
  EXPECT_EQ(p->GetCommandCount(), 1);  // the running command stays until the death animation
  EXPECT_FALSE(p->IsThreadRunning(0));
  RunTo(Now() + 1);
  EXPECT_FALSE(Alive(p, ph));  // no death animation: erased at the first step
}

// The death animations an entity has (engine numbers 8 to 11) and what a
// death does with them.
struct TDeathCase {
  const char* what;
  std::vector<i32> anims;  // present animations
  i32 draws;               // numbers drawn from the synchronised generator
  i32 high;                // upper bound of the draw
};

const TDeathCase DEATH_CASES[] = {
    {"no death animation: erased at the first step", {}, 0, 0},
    {"one death animation: nothing to draw", {8}, 0, 0},
    {"two", {8, 9}, 1, 1},
    {"three", {8, 9, 10}, 1, 2},
    {"four", {8, 9, 10, 11}, 1, 3},
    {"a gap ends the count", {8, 10, 11}, 0, 0},
};

TEST_F(ScriptObjTest, DeathAnimationIsDrawnFromTheSynchronisedGenerator) {
  CVXScriptClass* soldier = classes->FindClass("Soldier");
  for (const TDeathCase& c : DEATH_CASES) {
    SCOPED_TRACE(c.what);
    TVXEntityDesc entity;
    for (i32 anim : c.anims) {
      entity.anims[static_cast<u32>(anim)].present = true;
      entity.anims[static_cast<u32>(anim)].duration = 40;
    }
    soldier->entity = &entity;
    soldier->entityResolved = 1;
    game->draws.clear();
    game->random.Seed(31);
    CVXScriptObj* o = Make("Soldier");
    const THandle h = o->handle;
    o->Die();
    const u32 died = Now();
    // The animation step comes one unit after the death, the animation one after that.
    RunTo(died + 2);
    if (c.anims.empty()) {
      EXPECT_FALSE(Alive(o, h));
    } else {
      ASSERT_TRUE(Alive(o, h));
      EXPECT_EQ(o->action, OBJACTION_DEAD);
      EXPECT_EQ(o->GetCommandCount(), 0);  // the running command went with the animation's start
      EXPECT_EQ(static_cast<i32>(game->draws.size()), c.draws);
      CLcgRandom same;
      same.Seed(31);
      const i32 r = c.draws ? same.Range(0, c.high) : 0;
      if (c.draws) {
        EXPECT_EQ(game->draws[0], std::make_pair(0, c.high));
      }
      EXPECT_EQ(o->GetRunningAnim(), 8 + r);
      RunTo(died + 100);
      EXPECT_FALSE(Alive(o, h));  // erased when the animation ended
    }
    soldier->entity = nullptr;
    RunTo(Now() + 1);
  }
}

TEST_F(ScriptObjTest, EraseFromTheOwnCommandScriptWaitsForTheEndOfTheSlice) {
  CVXScriptObj* o = Make("Soldier");
  const THandle h = o->handle;
  CVXScriptObj* other = Make("Soldier");
  ASSERT_TRUE(o->ExecCommand(Cmd(o, "eraseme"), false));
  RunTo(Now() + 5);
  // The script ran on after its EraseObj (6) up to its sleep; nothing after.
  EXPECT_EQ(MarksOf(h), (std::vector<i32>{5, 6, ONDIE_MARK}));
  EXPECT_FALSE(Alive(o, h));
  EXPECT_FALSE(g_PendingErase);
  RunTo(Now() + 500);
  EXPECT_EQ(MarksOf(h).size(), 3u);
  // Erase of another object from outside any slice is at once.
  const THandle oh = other->handle;
  other->Erase();
  EXPECT_FALSE(Alive(other, oh));
}

TEST_F(ScriptObjTest, OwnershipSetsTheOwnerBitAndClearsTheQueueUnlessTemplate) {
  CVXScriptObj* o = Make("Soldier", 3);
  EXPECT_EQ(o->dwFlags & MAPOBJ_OWNER_MASK, 1u << 3);
  EXPECT_EQ(o->GetPlayer(), &players->players[3]);
  EXPECT_EQ(players->players[3].status, PLAYER_STATUS_PLAYING);
  ASSERT_TRUE(o->AddCommand(Cmd(o, "work"), false));
  EXPECT_EQ(QueueOf(*o), (std::vector<std::string>{"idle", "work"}));
  o->SetPlayer(5);
  EXPECT_EQ(o->dwFlags & MAPOBJ_OWNER_MASK, 1u << 5);
  EXPECT_EQ(QueueOf(*o), (std::vector<std::string>{"idle"}));  // cleared: a fresh idle
  // A template keeps its commands.
  o->AddFlags(SCRIPTOBJ_TEMPLATE);
  ASSERT_TRUE(o->AddCommand(Cmd(o, "work"), false));
  o->SetPlayer(6);
  EXPECT_EQ(QueueOf(*o), (std::vector<std::string>{"idle", "work"}));
  // The owner explores around the object, with its view flags.
  EXPECT_EQ(o->GetPlayerIndex(), 6);
}

TEST_F(ScriptObjTest, NamesThroughTheNamedObjectRegistry) {
  CVXScriptObj* a = Make("Soldier");
  CVXScriptObj* b = Make("Soldier");
  EXPECT_EQ(a->SetName(""), 1);  // unnamed stays unnamed
  EXPECT_EQ(a->name, SCRIPTOBJ_UNNAMED);
  EXPECT_EQ(a->SetName("Scout"), 1);
  EXPECT_EQ(a->GetName(), "Scout");
  const u16 query = a->name;
  EXPECT_NE(query, SCRIPTOBJ_UNNAMED);
  EXPECT_EQ(a->SetName("Scout"), 1);  // the same name changes nothing
  EXPECT_EQ(a->name, query);
  EXPECT_EQ(a->SetName("Leader"), 1);  // renamed in place
  EXPECT_EQ(a->name, query);
  EXPECT_EQ(a->GetName(), "Leader");
  EXPECT_EQ(g_pNamedObjRegistry->GetNamedObj("Scout"), nullptr);
  // A name a living object holds is not taken (and no query is left behind).
  EXPECT_EQ(b->SetName("Leader"), 1);
  EXPECT_EQ(b->name, SCRIPTOBJ_UNNAMED);
  EXPECT_EQ(b->GetName(), "");
  EXPECT_EQ(g_pNamedObjRegistry->GetEntries().size(), 1u);
  // Unnaming frees the name for another object, which joins the query.
  EXPECT_EQ(a->SetName(""), 1);
  EXPECT_EQ(a->name, SCRIPTOBJ_UNNAMED);
  EXPECT_EQ(a->GetName(), "");
  EXPECT_TRUE(g_pNamedObjRegistry->GetEntries().empty());
  EXPECT_EQ(b->SetName("Leader"), 1);
  EXPECT_EQ(b->GetName(), "Leader");
}

TEST_F(ScriptObjTest, DebugMarksFollowTheGeneration) {
  CVXScriptObj* o = Make("Soldier");
  EXPECT_EQ(o->DebugMark, 0);
  g_ObjDebugGeneration = 7;
  o->SetDebug(true);
  EXPECT_EQ(o->DebugMark, 7);
  o->SetDebug(false);
  EXPECT_EQ(o->DebugMark, 6);
}

TEST_F(ScriptObjTest, ConstructionCopiesTheClassValues) {
  CVXScriptObj* o = Make("Guard");
  // Guard sets maxhealth; the rest comes from Soldier.
  EXPECT_EQ(o->maxhealth, 75);
  EXPECT_EQ(o->health, 75);
  EXPECT_EQ(o->sight, 300);
  EXPECT_EQ(o->range, 50);
  EXPECT_EQ(o->minrange, 10);
  EXPECT_EQ(o->minattack, 3);
  EXPECT_EQ(o->maxattack, 7);
  EXPECT_EQ(o->defensemelee, 4);
  EXPECT_EQ(o->defenserange, 5);
  EXPECT_EQ(o->attackRating, 0);
  EXPECT_EQ(o->progressfinishtime, PROGRESS_NONE);
  EXPECT_EQ(o->cmdenabled, 1);
  EXPECT_EQ(o->GetMaxItems(), 2);
  EXPECT_EQ(o->GetThreadCount(), static_cast<u32>(o->GetMaxScripts()) + 2);
  EXPECT_EQ(o->GetMaxScripts(), 3);  // the command and two behaviours
}

// ---------------------------------------------------------------- map objects file

struct TXmlCase {
  const char* what;
  const char* className;
  const char* attributes;
  i32 health;
  i32 owner;
  bool logged;  // "Incorrect player number"
};

const TXmlCase XML_CASES[] = {
    {"healthperc of maxhealth, rounded down", "Guard", "x=\"100\" y=\"100\" player=\"2\" healthperc=\"50\"", 37, 1, false},
    {"health is clamped to maxhealth", "Soldier", "player=\"1\" health=\"500\"", 100, 0, false},
    {"health stands when there is no healthperc", "Soldier", "player=\"16\" health=\"30\"", 30, 15, false},
    {"healthperc wins over health", "Soldier", "PLAYER=\"3\" Health=\"30\" HEALTHPERC=\"10\"", 10, 2, false},
    {"no player: owner 14 and a log line", "Soldier", "x=\"100\" y=\"100\"", 100, 14, true},
    {"player 0 is no player", "Soldier", "player=\"0\"", 100, 14, true},
    {"player 17 is no player", "Soldier", "player=\"17\"", 100, 14, true},
    {"inventorysize and slots read and ignored", "Soldier", "player=\"1\" inventorysize=\"9\" slot0=\"Sword\"", 100, 0,
     false},
    {"a huge healthperc stops at maxhealth", "Soldier", "player=\"1\" healthperc=\"2000000000\"", 100, 0, false},
};

TEST_F(ScriptObjTest, MapObjectAttributesReadTable) {
  for (const TXmlCase& c : XML_CASES) {
    SCOPED_TRACE(c.what);
    CVXMapObj* instance = nullptr;
    ASSERT_EQ(classes->Instantiate(c.className, &instance), nullptr);
    auto* o = ObjectCast<CVXScriptObj>(instance);
    ASSERT_NE(o, nullptr);
    made.emplace_back(o->handle, o);
    (void)TakeLog();
    ASSERT_EQ(ScriptObjReadAttributes(*o, c.attributes), nullptr);
    EXPECT_EQ(o->health, c.health);
    EXPECT_EQ(o->GetPlayerIndex(), c.owner);
    EXPECT_EQ(TakeLog().find("Incorrect player number") != std::string::npos, c.logged);
  }
}

TEST_F(ScriptObjTest, MapObjectAttributesWriteReadWriteIdentically) {
  CVXScriptObj* o = Make("Guard", 0, {512, 640});
  o->SetHealth(30);
  const std::string written = ScriptObjWriteAttributes(*o);
  EXPECT_EQ(written.rfind("\r\n\tplayer=\"1\"\r\n\thealthperc=\"40\"\r\n\tinventorysize=\"0\"\r\n\tx=\"512\"", 0), 0u)
      << written;
  CVXScriptObj* copy = Make("Guard", -1, g_NoPoint);
  ASSERT_EQ(ScriptObjReadAttributes(*copy, written.c_str()), nullptr);
  EXPECT_EQ(copy->health, 30);
  EXPECT_EQ(copy->GetPos(), (TPoint{512, 640}));
  EXPECT_EQ(ScriptObjWriteAttributes(*copy), written);
}

TEST_F(ScriptObjTest, HealthPercentNeverDividesByAMissingMaximum) {
  // Ghostly's maxhealth is 0.
  CVXScriptObj* ghost = Make("Ghostly");
  EXPECT_EQ(ghost->maxhealth, 0);
  EXPECT_NE(ScriptObjWriteAttributes(*ghost).find("healthperc=\"0\""), std::string::npos);
  // A class that never set maxhealth: the marker is no health.
  auto record = std::make_unique<CVXScriptClass>();
  record->name = "Unset";
  record->cppClass = "CVXScriptObj";
  CVXScriptObj unset(record.get());
  EXPECT_EQ(unset.maxhealth, 0);
  EXPECT_EQ(unset.health, 0);
  EXPECT_EQ(unset.sight, 0);
  EXPECT_NE(ScriptObjWriteAttributes(unset).find("healthperc=\"0\""), std::string::npos);
  // A script that set the maximum below zero divides nothing either.
  ghost->maxhealth = -5;
  EXPECT_NE(ScriptObjWriteAttributes(*ghost).find("healthperc=\"0\""), std::string::npos);
}

}  // namespace
}  // namespace scriptobj_test
