// Feeds bytes as a "sequences.xml" in a folder tree in memory, beside three
// small scripts: the sequences are read and compiled, run by autorun for a
// second of game time, then saved, loaded and saved again to the same bytes.
// Names are unique, slots below the next slot, and a refused file leaves no
// sequence.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXClassRegistry.h"
#include "engine/core/GameTimers.h"
#include "engine/script/CScriptCompiler.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptSystem.h"
#include "fuzz/zovm/file/FuzzMemoryFiles.h"
#include "game/queries/ObjectScriptTypes.h"
#include "game/services/CVXEnvironment.h"
#include "game/services/CVXScriptServices.h"
#include "game/services/CVXSequenceManager.h"
#include "game/services/EnvNatives.h"
#include "tests/engine/core/PersistBytes.h"
#include "zovm/file/CLog.h"

namespace {

void SequenceCheck(bool ok) {
  if (!ok) __builtin_trap();
}

// Runs once per process, so the script registry is a static that outlives each input, while the
// environment, timers and manager are made afresh in each TRun.
bool MakeProcessState() {
  GetLog().enabled = 0;
  if (!FuzzMountMemoryFiles()) return false;
  g_ScriptVM.SetCompilerFactory(&CreateScriptCompiler);
  const TScriptRegistrar registrars[] = {&RegisterObjectScriptTypes, &RegisterEnvBindings, &RegisterSequenceBindings};
  if (g_ScriptVM.Init(registrars, 3, nullptr)) return false;
  static CScriptRegistry registry;
  g_ScriptRegistry = &registry;
  const TClassRegistrar classes[] = {&RegisterScriptServiceClasses};
  CreateClassRegistry(classes);
  (void)FileMakeDir("", "s");
  // The scripts meet through names: b.vs starts and c.vs queries a sequence called "A", which
  // exists only if the input defines one. With "/n" at 4, a.vs writes 5, sleeps 100, then writes
  // 7.
  const char* scripts[][2] = {
      {"s/a.vs", "EnvWriteInt(\"/n\", EnvReadInt(\"/n\") + 1);\nSleep(100);\nEnvWriteInt(\"/n\", 7);\n"},
      {"s/b.vs", "RunSequence(\"A\");\nSleep(300);\n"},
      {"s/c.vs", "if (IsFinished(\"A\")) EnvWriteInt(\"/c\", 1);\n"},
  };
  for (const auto& script : scripts) {
    if (!FuzzWriteMemoryFile(script[0], script[1], std::strlen(script[1]))) return false;
  }
  return true;
}

// Members are destroyed in reverse order: the manager goes before the timers it was built on, and
// the timers before the checksum they point at.
struct TRun {
  CVXEnvironment env;
  u32 checksum = 0;
  std::unique_ptr<CGameTimers> timers;
  std::unique_ptr<CVXSequenceManager> manager;
};

// The order written here must match the reading order in the load further down, starting with the
// handle table.
Bytes SaveRun(TRun& run) {
  return PersistSave([&](CVXPersistStream& stream) {
    HandleTablePersist(stream);
    run.timers->Persist(stream);
    stream.PersistUInt(run.checksum, "checksum");
    run.env.Persist(stream);
    // The stream gets a local base-class pointer, so run.manager stays the owner while saving.
    CVXPersistent* object = run.manager.get();
    stream.PersistObject(object, "seqmgr");
  });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  static const bool ready = MakeProcessState();
  if (!ready) __builtin_trap();
  SequenceCheck(FuzzWriteMemoryFile("sequences.xml", data, size));
  HandleTableReset();
  Bytes saved;
  {
    TRun run;
    g_Environment = &run.env;
    run.timers = std::make_unique<CGameTimers>(&run.checksum);
    g_GameTimers = run.timers.get();
    run.manager = std::make_unique<CVXSequenceManager>(&run.timers->syncManager, true);
    g_SequenceManager = run.manager.get();
    // An error does not end the input: a refused file must leave no sequences, and that empty
    // manager still goes through autorun, saving and loading.
    const TErrorId err = run.manager->Load("sequences.xml", 1);
    std::set<std::string> names;
    for (const auto& sequence : run.manager->GetSequences()) {
      // insert() reports false in second for a name already in the set, so a duplicate traps.
      SequenceCheck(names.insert(sequence->name).second);
      SequenceCheck(sequence->slot >= 0 && sequence->slot < run.manager->GetNextSlot());
    }
    if (err) SequenceCheck(run.manager->GetSequences().empty());
    run.manager->SizeSlots();
    run.manager->AutoRun();
    (void)run.timers->AdvanceTo(1000);
    saved = SaveRun(run);
    // The manager goes first because it was built on the timers' syncManager, and the global is
    // cleared before the timers it points at are freed.
    run.manager.reset();
    g_GameTimers = nullptr;
    run.timers.reset();
    g_Environment = nullptr;
  }
  // The saved handle table is loaded after a reset, so the first run's handles cannot mix with
  // those read back.
  HandleTableReset();
  {
    TRun run;
    g_Environment = &run.env;
    run.timers = std::make_unique<CGameTimers>(&run.checksum);
    g_GameTimers = run.timers.get();
    const TErrorId err = PersistLoad(saved, [&](CVXPersistStream& stream) {
      HandleTablePersist(stream);
      run.timers->Persist(stream);
      stream.PersistUInt(run.checksum, "checksum");
      run.env.Persist(stream);
      CVXSequenceManager* read = nullptr;
      PersistObjPointer(read, stream, "seqmgr");
      // The object is claimed from the stream before the unique_ptr takes it, which leaves it one
      // owner. A null read leaves the manager empty and fails the check after the load.
      if (read) stream.ClaimOwnership(read);
      run.manager.reset(read);
    });
    SequenceCheck(!err && run.manager);
    // Time is not advanced between load and save, so any difference comes from persisting alone.
    SequenceCheck(SaveRun(run) == saved);
    run.manager.reset();
    g_GameTimers = nullptr;
    run.timers.reset();
    g_Environment = nullptr;
  }
  HandleTableReset();
  return 0;
}
