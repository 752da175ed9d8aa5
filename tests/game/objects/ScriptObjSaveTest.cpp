// Saving script objects with their queues mid-run: a loaded game runs on as
// the uninterrupted one, and save, load, save gives the same bytes.

#include <string>
#include <vector>

#include "tests/game/objects/ScriptObjFixture.h"

namespace scriptobj_test {
namespace {

// What one object is at the end of a run.
struct TObjState {
  THandle handle;
  TPoint pos;
  i32 health;
  i32 action;
  std::string method;
  std::vector<std::string> queue;
  std::vector<std::pair<u32, u32>> threads;  // (id, time) of every thread the object has
  bool operator==(const TObjState&) const = default;
};

class ScriptObjSaveTest : public ScriptObjTest {
 public:
  // The objects of the run, in handle order.
  std::vector<TObjState> States() {
    std::vector<TObjState> out;
    for (auto& [handle, object] : made) {
      if (!Alive(object, handle)) continue;
      TObjState s{handle, object->GetPos(), object->health, object->action, object->method, QueueOf(*object), {}};
      const u32 ids[] = {ANIM_THREAD_ID, RESCUE_THREAD_ID};
      for (u32 id : ids) {
        if (const TVXThread* t = object->FindThread(id)) s.threads.emplace_back(id, t->time);
      }
      for (i32 slot = 0; slot < object->GetMaxScripts(); ++slot) {
        if (const TVXThread* t = object->FindThread(SCRIPT_THREAD_ID_BASE + static_cast<u32>(slot))) {
          s.threads.emplace_back(t->id, t->time);
        }
      }
      out.push_back(s);
    }
    std::sort(out.begin(), out.end(), [](const TObjState& a, const TObjState& b) { return a.handle < b.handle; });
    return out;
  }

  // Three objects with behaviours and queued commands, one dying on the way.
  void StartWorld() {
    CVXScriptObj* guard = Make("Guard", 1, {300, 400});
    CVXScriptObj* soldier = Make("Soldier", 2, {900, 200});
    CVXScriptObj* sentry = Make("Sentry", 3, {1500, 1500});
    RunTo(Now() + 17);
    ASSERT_TRUE(soldier->ExecCommand(Cmd(soldier, "work"), false));
    ASSERT_TRUE(soldier->AddCommand(Cmd(soldier, "move", CMDKIND_POINT, {.x = 11, .y = 12}), false));
    ASSERT_TRUE(soldier->AddCommand(Cmd(soldier, "quick"), true));
    ASSERT_TRUE(guard->AddCommand(Cmd(guard, "work"), false));
    ASSERT_TRUE(guard->AddCommand(Cmd(guard, "work"), false));
    RunTo(Now() + 60);
    ASSERT_TRUE(guard->ExecCommand(Cmd(guard, "quick"), false));
    (void)sentry->Damage(30);
  }
};

TEST_F(ScriptObjSaveTest, ALoadedGameRunsOnAsTheUninterruptedOne) {
  StartWorld();
  const u32 end = 4000;
  for (u32 saveAt : {100u, 333u, 1200u}) {
    SCOPED_TRACE(saveAt);
    RunTo(saveAt);
    const Bytes saved = SaveObjects();
    const Bytes savedObjects = SaveWithoutHandles();
    // The uninterrupted run, from here to the end.
    Marks().clear();
    RunTo(end);
    const std::vector<TMark> marks = Marks();
    const std::vector<TObjState> states = States();
    // The loaded run.
    ASSERT_EQ(LoadObjects(saved), nullptr);
    EXPECT_EQ(SaveWithoutHandles(), savedObjects);  // save, load, save: the same bytes
    Marks().clear();
    RunTo(end);
    // What ran, and where everything stands at the end. (The saved bytes
    // would differ: scripts started after the load take other local handles
    // for their stacks, which their saved state names.)
    EXPECT_EQ(Marks(), marks);
    EXPECT_EQ(States(), states);
    // Start again from the top for the next save point.
    DestroyObjects();
    timers = std::make_unique<CGameTimers>(&checksum);
    g_GameTimers = timers.get();
    HandleTableReset();
    StartWorld();
  }
}

TEST_F(ScriptObjSaveTest, SavedFieldsComeBack) {
  CVXScriptObj* o = Make("Soldier", 4, {700, 800});
  o->DisableCommand(3);
  o->DisableCommand(8);
  o->attackRating = 6;
  o->progressfinishtime = 900;
  o->cmdenabled = 0;
  o->SetDebug(true);
  ASSERT_TRUE(o->AddCommand(Cmd(o, "work"), false));
  const THandle h = o->handle;
  const Bytes saved = SaveObjects();
  ASSERT_EQ(LoadObjects(saved), nullptr);
  auto* back = ObjectCast<CVXScriptObj>(HandleGet(h));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetDisabledCommands(), (std::vector<i32>{3, 8}));
  EXPECT_EQ(back->attackRating, 6);
  EXPECT_EQ(back->progressfinishtime, 900);
  EXPECT_EQ(back->cmdenabled, 0);
  EXPECT_EQ(back->GetPlayer(), &players->players[4]);
  EXPECT_EQ(back->DebugMark, g_ObjDebugGeneration - 1);  // out of debug output
  EXPECT_EQ(QueueOf(*back), (std::vector<std::string>{"idle", "work"}));
  EXPECT_EQ(back->GetCommand(1)->obj, back);
  EXPECT_EQ(back->GetPos(), (TPoint{700, 800}));
}

}  // namespace
}  // namespace scriptobj_test
