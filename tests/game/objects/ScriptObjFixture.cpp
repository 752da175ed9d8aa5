#include "tests/game/objects/ScriptObjFixture.h"

#include <algorithm>
#include <array>
#include <span>

#include "engine/core/CVXClassRegistry.h"
#include "engine/script/CInterpreter.h"
#include "engine/script/CScriptCompiler.h"
#include "engine/script/CScriptVM.h"
#include "engine/world/WorldLoadState.h"
#include "game/objects/CVXArea.h"
#include "game/objects/CVXHero.h"
#include "game/objects/ObjectScriptFuncs.h"
#include "game/objects/UnitNatives.h"
#include "game/queries/CVXGroupQuery.h"
#include "game/queries/CVXNameRegistry.h"
#include "game/queries/ObjListNatives.h"
#include "game/queries/ObjectScriptTypes.h"
#include "tests/support/BuildPaths.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CShadowFile.h"
#include "zovm/file/CWinFileService.h"
#include "zovm/file/CXmlReader.h"

namespace scriptobj_test {

namespace {

// Log text gathered since the last TakeLog. It is a static behind a function because the log's
// echo is a plain function pointer and carries no fixture with it.
std::string& ScriptObjLogText() {
  static std::string text;
  return text;
}

void ScriptObjLogEcho(const char* piece) { ScriptObjLogText() += piece; }

CVXScriptObj* ScriptObjFromRef(const TScriptObjRef& ref) { return ObjectCast<CVXScriptObj>(HandleGet(ref.handle)); }

// Mark(Obj obj, int value): records the value for the object with the time.
i32 ScriptObjNativeMark(TScriptStack& stack, const void*) {
  // Arguments come off the stack last first: Mark(obj, 5) gives the 5, then the reference.
  const i32 value = stack.Pop<i32>();
  const TScriptObjRef ref = stack.PopRef();
  // The handle is kept rather than the object, so the marks can still be read after the object is
  // erased.
  Marks().push_back({ref.handle, value, g_GameTimers ? g_GameTimers->syncManager.CurrentTime : 0});
  return SCRIPT_CONTINUE;
}

// EraseObj(Obj obj): CVXScriptObj::Erase.
i32 ScriptObjNativeErase(TScriptStack& stack, const void*) {
  if (CVXScriptObj* object = ScriptObjFromRef(stack.PopRef())) object->Erase();
  return SCRIPT_CONTINUE;
}

// Halt(): a script function that stops the calling script.
i32 ScriptObjNativeHalt(TScriptStack&, const void*) { return SCRIPT_STOP; }

// The types listed for each function must match what its native pops, in reverse order.
i32 RegisterScriptObjTestNatives(CScriptVM& vm) {
  (void)vm.RegisterFunction(&ScriptObjNativeMark, "Mark", SCRIPT_TYPE_VOID, {SCRIPT_TYPE_OBJ, SCRIPT_TYPE_INT});
  (void)vm.RegisterFunction(&ScriptObjNativeErase, "EraseObj", SCRIPT_TYPE_VOID, {SCRIPT_TYPE_OBJ});
  (void)vm.RegisterFunction(&ScriptObjNativeHalt, "Halt", SCRIPT_TYPE_VOID, {});
  return 0;
}

}  // namespace

std::vector<TMark>& Marks() {
  static std::vector<TMark> marks;
  return marks;
}

// Keeps the order of recording and drops the times: marks (h, 5), (k, 1), (h, 6) give {5, 6} for
// h.
std::vector<i32> MarksOf(THandle handle) {
  std::vector<i32> out;
  for (const TMark& mark : Marks()) {
    if (mark.handle == handle) out.push_back(mark.value);
  }
  return out;
}

CScriptObjTestPlayers::CScriptObjTestPlayers() {
  for (i32 i = 0; i < 16; ++i) {
    players[i].Init(i);
    // One bit for each player: player 3 gets 8.
    players[i].viewflags = 1u << i;
  }
}

CVXPlayer* CScriptObjTestPlayers::PlayerOfIndex(i32 index) { return index >= 0 && index < 16 ? &players[index] : nullptr; }

// Notes the bounds before drawing, so a test can check how many draws were made and with which
// limits. A second generator with the same seed foretells the result.
i32 CScriptObjTestGame::SyncRange(i32 low, i32 high) {
  draws.emplace_back(low, high);
  return random.Range(low, high);
}

// A failed ASSERT leaves this function at once; the test body is then skipped, but TearDown still
// runs, so it must cope with members that were never filled.
void ScriptObjTest::SetUp() {
  savedLogEnabled = GetLog().enabled;
  savedEcho = GetLog().echo;
  GetLog().enabled = 1;
  GetLog().echo = &ScriptObjLogEcho;
  ScriptObjLogText().clear();
  Marks().clear();
  g_ObjDebugGeneration = 1;
  g_PendingErase = false;

  // The class folder as the game reads it: "data/classes" of the current folder.
  dir = std::make_unique<TempDir>();
  // Tests work on a copy, so what they write leaves the fixture files alone. The current folder
  // moves there because the classes are loaded by a relative path.
  std::filesystem::copy(FixtureDir() + "/scriptobj", dir->Path(), std::filesystem::copy_options::recursive);
  oldFolder = std::filesystem::current_path();
  std::filesystem::current_path(dir->Path());
  ASSERT_EQ(FileSystemInit(32), nullptr);
  ASSERT_EQ(RegisterWinFileService(), nullptr);

  HandleTableReset();
  const TClassRegistrar registrars[] = {&RegisterWorldClasses, &RegisterQueryClasses, &RegisterScriptObjClasses,
                                        &RegisterCmdClasses};
  CreateClassRegistry(registrars);
  g_ScriptVM.SetCompilerFactory(&CreateScriptCompiler);
  // The game's object types and functions (with the command prototypes),
  // the areas' functions, the units' and heroes' functions that the further
  // bindings register in the game, and the tests' own.
  std::vector<TScriptRegistrar> natives = {&RegisterGameObjectScriptTypes,  &RegisterScriptObjTestNatives,
                                           &RegisterAreaBindings,           &RegisterHeroBindings,
                                           &RegisterObjListFunctions,       &RegisterUnitFreedomBinding,
                                           &RegisterUnitNoFeedingBinding,   &RegisterHeroArmyOutsideBinding};
  for (TScriptRegistrar extra : MoreNatives()) natives.push_back(extra);
  ASSERT_EQ(g_ScriptVM.Init(natives.data(), static_cast<u32>(natives.size()), nullptr), nullptr);
  scripts = std::make_unique<CScriptRegistry>();
  g_ScriptRegistry = scripts.get();

  // The timers get this member's address, so it must outlive them; LoadInto hands the same address
  // to the new timers.
  checksum = 0;
  timers = std::make_unique<CGameTimers>(&checksum);
  g_GameTimers = timers.get();
  map = std::make_unique<CVXMap>(2048);
  g_CurrentMap = map.get();
  CreateNameRegistries();

  players = std::make_unique<CScriptObjTestPlayers>();
  // Ties the global to the object for the registration's lifetime, which is why TearDown drops
  // each registration before the object it refers to.
  playersRegistration = std::make_unique<TServiceRegistration<IVXGamePlayers>>(g_GamePlayers, *players);
  game = std::make_unique<CScriptObjTestGame>();
  game->random.Seed(777);
  gameRegistration = std::make_unique<TServiceRegistration<IVXCmdGame>>(g_CmdGame, *game);
  cmdState = std::make_unique<CScriptObjTestCmdState>();
  cmdStateRegistration = std::make_unique<TServiceRegistration<IVXCmdGameState>>(g_CmdGameState, *cmdState);
  services = std::make_unique<CVXScriptObjServices>();

  classes = std::make_unique<CVXSCRegistry>();
  g_SCRegistry = classes.get();
  ASSERT_EQ(classes->LoadAll("data/classes"), nullptr) << TakeLog();
  (void)TakeLog();
}

void ScriptObjTest::TearDown() {
  // Objects go first, while the timers, map, players and classes they were made with still exist.
  // Further down, each global is set to null before its owner is reset, so nothing finds a dying
  // object through it.
  DestroyObjects();
  ClearNameRegistries();
  services.reset();
  cmdStateRegistration.reset();
  cmdState.reset();
  gameRegistration.reset();
  game.reset();
  playersRegistration.reset();
  players.reset();
  g_SCRegistry = nullptr;
  classes.reset();
  g_CurrentMap = nullptr;
  map.reset();
  g_GameTimers = nullptr;
  timers.reset();
  g_ScriptRegistry = nullptr;
  scripts.reset();
  ResetCmdPrototypes();
  g_ScriptVM.Shutdown();
  DestroyClassRegistry();
  HandleTableReset();
  (void)UnregisterWinFileService();
  (void)FileSystemShutdown();
  // Windows does not remove a folder that is a process's current one, so step out before the
  // temporary folder goes.
  std::filesystem::current_path(oldFolder);
  dir.reset();
  GetLog().echo = savedEcho;
  GetLog().enabled = savedLogEnabled;
  g_PendingErase = false;
}

// A negative player leaves the owner unset and g_NoPoint leaves the object unplaced. A failure is
// recorded and gives null, without stopping the test, so callers that may fail should check.
CVXScriptObj* ScriptObjTest::Make(const char* className, i32 player, TPoint pos) {
  CVXMapObj* object = nullptr;
  EXPECT_EQ(classes->Instantiate(className, &object), nullptr) << className;
  auto* scriptObject = ObjectCast<CVXScriptObj>(object);
  EXPECT_NE(scriptObject, nullptr) << className;
  if (!scriptObject) return nullptr;
  made.emplace_back(scriptObject->handle, scriptObject);
  if (player >= 0) scriptObject->SetPlayer(player);
  if (pos != g_NoPoint) scriptObject->SetPosition(pos, false, false);
  return scriptObject;
}

bool ScriptObjTest::Alive(const CVXScriptObj* object, THandle handle) const {
  // Only compares addresses and never reads the object, so it may be asked about one already
  // erased. HANDLE_NONE is ruled out first, or a failed lookup could equal a null object.
  return handle != HANDLE_NONE && HandleGet(handle) == object;
}

void ScriptObjTest::RunTo(u32 time) { (void)timers->AdvanceTo(time); }

CVXCmd* ScriptObjTest::Cmd(CVXScriptObj* object, const char* method, i32 kind, const TVXCmdArgs& args) {
  CVXCmd* command = CVXScriptObj::CreateCommand(object, method, kind, args);
  EXPECT_NE(command, nullptr) << method;
  return command;
}

std::vector<std::string> ScriptObjTest::QueueOf(const CVXScriptObj& object) {
  std::vector<std::string> out;
  for (const CVXCmd* command : object.GetCommands()) out.push_back(command->method);
  return out;
}

std::string ScriptObjTest::TakeLog() {
  std::string text;
  // The swap leaves the buffer empty, so the next call sees only later lines.
  text.swap(ScriptObjLogText());
  return text;
}

void ScriptObjTest::DestroyObjects() {
  for (auto& [handle, object] : made) {
    // Asked at each turn rather than once ahead: an object erased earlier, or along with another
    // one, must not be deleted twice.
    if (Alive(object, handle)) delete object;
  }
  made.clear();
}

// Runs for both saving and loading, so any new value needs one place in this order. The objects
// come last, after the handles, timers and random seed.
void ScriptObjTest::PersistGame(CVXPersistStream& stream, bool handles) {
  if (handles) HandleTablePersist(stream);
  timers->Persist(stream);
  stream.PersistInt(cmdState->seed, "seed");
  stream.PersistUInt(cmdState->lastStart, "laststart");
  // When saving, the local carries the current seed out; when loading, the stream overwrites it
  // and it goes back into the generator.
  u32 random = game->random.GetSeed();
  stream.PersistUInt(random, "random");
  if (stream.loading) game->random.Seed(random);
  PersistMore(stream);
  std::vector<CVXScriptObj*> alive;
  for (auto& [handle, object] : made) {
    if (Alive(object, handle)) alive.push_back(object);
  }
  // Erased objects are not counted: five made and two erased store 3. In a load, LoadInto has
  // emptied the list, so this starts at 0 and takes the stored number.
  i32 count = static_cast<i32>(alive.size());
  stream.PersistInt(count, "count");
  if (!stream.loading) {
    for (CVXScriptObj* object : alive) (void)stream.PersistObject(object, "object");
    return;
  }
  for (i32 i = 0; i < count; ++i) {
    CVXScriptObj* object = nullptr;
    PersistObjPointer(object, stream, "object");
    if (object) made.emplace_back(object->handle, object);
  }
}

Bytes ScriptObjTest::SaveObjects() {
  return PersistSave([&](CVXPersistStream& stream) { PersistGame(stream, true); });
}

// LoadObjects expects the handle table first, so it cannot read these bytes.
Bytes ScriptObjTest::SaveWithoutHandles() {
  return PersistSave([&](CVXPersistStream& stream) { PersistGame(stream, false); });
}

TErrorId ScriptObjTest::LoadObjects(const Bytes& bytes) {
  return LoadInto(bytes, [&](CVXPersistStream& stream) { PersistGame(stream, true); });
}

// Replaces the objects, timers and handle table but keeps the VM, classes, map and players. The
// old objects are deleted while their timers still exist, and the new timers are made only after
// the handle table is reset.
TErrorId ScriptObjTest::LoadInto(const Bytes& bytes, const std::function<void(CVXPersistStream&)>& body) {
  DestroyObjects();
  g_GameTimers = nullptr;
  timers.reset();
  HandleTableReset();
  timers = std::make_unique<CGameTimers>(&checksum);
  // Must be set before the body runs, since it reads the timers in this format.
  timers->syncManager.SetSaveFormat(timerFormat);
  timers->asyncManager.SetSaveFormat(timerFormat);
  g_GameTimers = timers.get();
  CLoadingSavedGameScope loading;
  // The buffer file takes writable memory while the caller's bytes are const. The copy has to live
  // until the stream has finished.
  Bytes copy = bytes;
  CBufFile file(copy.data(), static_cast<u32>(copy.size()));
  CVXPersistStreamLoad stream;
  stream.Attach(&file);
  try {
    body(stream);
    stream.Finish();
  } catch (const CVXPersistException& e) {
    return e.error;
  }
  return nullptr;
}

// ---------------------------------------------------------------- map objects file

namespace {

// Reads the attributes of one element of text into the object.
struct TScriptObjXmlReader : CXmlHandler {
  CVXScriptObj* target = nullptr;
  // The callback returns nothing, so ReadXml's answer waits here until the parse is over.
  TErrorId result = nullptr;
  void OnStartElement(CXmlReader&, TXmlElement& element) override { result = target->ReadXml(element); }
  void OnEndElement(CXmlReader&, TXmlElement&) override {}
};

}  // namespace

// The attributes player="1" become the single element <scriptobj player="1"/>. A parse error is
// returned ahead of the object's own.
TErrorId ScriptObjReadAttributes(CVXScriptObj& object, const std::string& attributes) {
  std::string text = "<scriptobj " + attributes + "/>";
  TScriptObjXmlReader handler;
  handler.target = &object;
  CBufFile file(text.data(), static_cast<u32>(text.size()));
  CXmlReader reader(&handler, GetDefaultPtrPool(), false);
  if (TErrorId err = reader.Parse(file, 64)) return err;
  return handler.result;
}

std::string ScriptObjWriteAttributes(CVXScriptObj& object) {
  CStoreFile file;
  EXPECT_EQ(object.WriteXml(file), nullptr);
  // Sized before reading; the file is then rewound because writing left its position at the end.
  std::string text(file.GetSize(), '\0');
  (void)file.Seek(0, SEEK_FROM_START);
  (void)file.Read(text.data(), file.GetSize(), nullptr);
  return text;
}

namespace {
struct ObjIntScriptBlockFree {
  void operator()(TScriptBlock* block) const { ScriptBlockFree(block); }
};
}  // namespace

i32 RunObjIntScript(const std::string& text, THandle object) { return RunObjsIntScript(text, {object}); }

i32 RunObjsIntScript(const std::string& text, std::initializer_list<THandle> objects) {
  // The objects are the arguments o, p, q, ... in order.
  std::string params;
  // Two handles give "Obj o, Obj p". Twelve reach z, the last letter that can be used.
  char name = 'o';
  for (size_t i = 0; i < objects.size(); ++i)
    params += std::string(i ? ", " : "") + "Obj " + static_cast<char>(name + i);
  return RunTypedIntScript(text, params, objects);
}

// The signature puts the return type first, as in "int, Obj o, Obj p". The handles must match
// params in number and order. A script that does not compile gives -12345.
i32 RunTypedIntScript(const std::string& text, const std::string& params, std::initializer_list<THandle> objects) {
  const std::string signature = params.empty() ? std::string("int") : "int, " + params;
  std::unique_ptr<TScriptBlock, ObjIntScriptBlockFree> block(ScriptCompile(text.c_str(), signature.c_str(), nullptr));
  EXPECT_NE(block, nullptr) << text;
  if (!block) return -12345;
  i32 result = -12345;
  // The script returns its value through a reference: this memory object gives the local result a
  // handle, and that reference goes in as the first argument, ahead of the objects.
  CScriptMemory memory;
  memory.bytes = reinterpret_cast<u8*>(&result);
  memory.size = sizeof result;
  HandleAllocAsync(&memory.handle, &memory);
  // Sized once, because args takes addresses inside it and growth would move them.
  std::vector<std::array<u8, SCRIPT_REF_SIZE>> values(objects.size());
  std::vector<TScriptArg> args = {TScriptArg::Ref({memory.handle, 0})};
  size_t i = 0;
  for (THandle object : objects) {
    ScriptRefWrite(values[i].data(), {object, 0});
    args.push_back(TScriptArg::Bytes(values[i].data(), SCRIPT_REF_SIZE));
    ++i;
  }
  {
    // The inner block ends the interpreter before the result's handle is freed.
    CInterpreter interpreter(g_ScriptVM, block.get(), std::span<const TScriptArg>(args.data(), args.size()));
    EXPECT_EQ(interpreter.GetError(), nullptr);
    // A single Run has to finish the script; one still asleep or out of budget fails the check
    // below.
    interpreter.Run(SCRIPT_SYNC_BUDGET, nullptr, nullptr);
    EXPECT_EQ(interpreter.GetEndState(), SCRIPT_FINISHED) << text;
  }
  // The handle points at locals of this call, so it must not outlive them.
  HandleFree(memory.handle);
  return result;
}

}  // namespace scriptobj_test
