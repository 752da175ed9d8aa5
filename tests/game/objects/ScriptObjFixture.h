#pragma once

// The scoped world of the script object tests: the fixture class folder
// (tests/fixtures/scriptobj) copied into a fresh current folder and loaded as
// the game loads it, the VM with the object types and three test functions,
// a running game's timers, a 2048 x 2048 map, the name registries, sixteen
// player records, a synchronised generator and the script objects' own
// services (the factory row, the queries' view of objects).

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXPersistStream.h"
#include "engine/core/GameTimers.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptSystem.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "game/commands/CmdDispatch.h"
#include "game/objects/CVXCmd.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/ScriptObjServices.h"
#include "game/services/CVXPlayer.h"
#include "tests/engine/core/PersistBytes.h"
#include "tests/support/TempDir.h"
#include "zovm/base/Random.h"

namespace scriptobj_test {

// What Mark(obj, value) saw: the object's handle, the value and the time.
struct TMark {
  THandle handle;
  i32 value;
  u32 time;
  bool operator==(const TMark&) const = default;
};
std::vector<TMark>& Marks();
// The values marked for one handle, in order.
std::vector<i32> MarksOf(THandle handle);

// The game's sixteen player records.
class CScriptObjTestPlayers : public IVXGamePlayers {
 public:
  CScriptObjTestPlayers();
  CVXPlayer* PlayerOfIndex(i32 index) override;
  CVXPlayer players[16];
};

// The game's synchronised generator, with every draw kept.
class CScriptObjTestGame : public IVXCmdGame {
 public:
  i32 SyncRange(i32 low, i32 high) override;
  CLcgRandom random;
  std::vector<std::pair<i32, i32>> draws;  // (low, high) of each draw
};

// The command id seed and last start time, saved with the tests' games.
class CScriptObjTestCmdState : public IVXCmdGameState {
 public:
  i32 NextCmdId() override { return seed++; }
  u32 GetLastCmdStartTime() override { return lastStart; }
  void SetLastCmdStartTime(u32 time) override { lastStart = time; }
  i32 seed = 100;
  u32 lastStart = 0;
};

class ScriptObjTest : public ::testing::Test {
 public:
  void SetUp() override;
  void TearDown() override;

  // Registrars a derived fixture adds to the VM after the tests' own.
  virtual std::vector<TScriptRegistrar> MoreNatives() const { return {}; }
  // What a derived fixture's saved games keep beyond the objects (their
  // records go between the generator and the objects). Nothing here.
  virtual void PersistMore(CVXPersistStream& stream) { (void)stream; }

  // A new object of the class (through the registry and its factory) owned
  // by the player index, at a position (g_NoPoint: off the map).
  CVXScriptObj* Make(const char* className, i32 player = 0, TPoint pos = {1000, 1000});
  // Whether the object made under the handle is still alive.
  bool Alive(const CVXScriptObj* object, THandle handle) const;
  // Runs the game on to the time.
  void RunTo(u32 time);
  u32 Now() const { return timers->syncManager.CurrentTime; }
  // A command of the object's class, kind 0 (or with args).
  CVXCmd* Cmd(CVXScriptObj* object, const char* method, i32 kind = CMDKIND_VOID, const TVXCmdArgs& args = {});
  // The queue's method names, front first.
  static std::vector<std::string> QueueOf(const CVXScriptObj& object);
  // What the log received since the last call.
  std::string TakeLog();

  // The game's objects, saved and loaded with the timers, the handle table
  // and the command seed as a saved game holds them.
  Bytes SaveObjects();
  // The same without the handle table: the local handles the loaded scripts
  // take anew make that part differ from one load to the next.
  Bytes SaveWithoutHandles();
  TErrorId LoadObjects(const Bytes& bytes);
  // A load of the bytes through body into a fresh world (objects destroyed,
  // new timers and handle table, the saved-game flag up).
  TErrorId LoadInto(const Bytes& bytes, const std::function<void(CVXPersistStream&)>& body);
  // Deletes every object still alive.
  void DestroyObjects();

  std::unique_ptr<TempDir> dir;
  std::filesystem::path oldFolder;
  std::unique_ptr<CScriptRegistry> scripts;
  u32 checksum = 0;
  std::unique_ptr<CGameTimers> timers;
  std::unique_ptr<CVXMap> map;
  std::unique_ptr<CVXSCRegistry> classes;
  // The schedule format the loads' fresh wheels read (the game's saves use
  // SERIALS; object blocks alone keep TABLE_ORDER).
  EThreadSaveFormat timerFormat = EThreadSaveFormat::TABLE_ORDER;
  std::unique_ptr<CScriptObjTestPlayers> players;
  std::unique_ptr<TServiceRegistration<IVXGamePlayers>> playersRegistration;
  std::unique_ptr<CScriptObjTestGame> game;
  std::unique_ptr<TServiceRegistration<IVXCmdGame>> gameRegistration;
  std::unique_ptr<CScriptObjTestCmdState> cmdState;
  std::unique_ptr<TServiceRegistration<IVXCmdGameState>> cmdStateRegistration;
  std::unique_ptr<CVXScriptObjServices> services;
  // Every object made or loaded, by handle, for the teardown.
  std::vector<std::pair<THandle, CVXScriptObj*>> made;

 private:
  void PersistGame(CVXPersistStream& stream, bool handles);
  u8 savedLogEnabled = 0;
  void (*savedEcho)(const char*) = nullptr;
};

// The map objects file: reads the attributes (text as inside an element)
// into the object; writes the object's attributes as the file holds them.
TErrorId ScriptObjReadAttributes(CVXScriptObj& object, const std::string& attributes);
std::string ScriptObjWriteAttributes(CVXScriptObj& object);

// Compiles a script of signature "int, Obj o", runs it to its end with o the
// given object (HANDLE_NONE: the null reference) and answers its int; -12345
// when it does not compile.
i32 RunObjIntScript(const std::string& text, THandle object);
// The same with a signature "int, Obj o, Obj p, ...", one object argument each.
i32 RunObjsIntScript(const std::string& text, std::initializer_list<THandle> objects);
// The same with the parameters after "int" written out ("Settlement a,
// Building b"), one object argument each, in order.
i32 RunTypedIntScript(const std::string& text, const std::string& params, std::initializer_list<THandle> objects);

}  // namespace scriptobj_test
