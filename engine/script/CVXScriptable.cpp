#include "engine/script/CVXScriptable.h"

#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/script/CInterpreter.h"
#include "engine/script/CScriptCodeStore.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptSystem.h"
#include "zovm/base/Assert.h"

#include "zovm/base/SyncGuard.h"

CVXScriptable* g_CurrentScriptable = nullptr;
i32 g_CurrentScriptSlot = -1;
u32* g_ScriptStateHash = nullptr;

namespace {

// Publishes the object and slot whose slice runs, and restores the previous
// ones afterwards (a slice never runs inside another, but a native may start
// threads of other objects).
class CCurrentSlotScope {
 public:
  CCurrentSlotScope(CVXScriptable* object, i32 slot)
      : previousObject(g_CurrentScriptable), previousSlot(g_CurrentScriptSlot) {
    g_CurrentScriptable = object;
    g_CurrentScriptSlot = slot;
  }
  ~CCurrentSlotScope() {
    g_CurrentScriptable = previousObject;
    g_CurrentScriptSlot = previousSlot;
  }
  CCurrentSlotScope(const CCurrentSlotScope&) = delete;
  CCurrentSlotScope& operator=(const CCurrentSlotScope&) = delete;

 private:
  CVXScriptable* previousObject;
  i32 previousSlot;
};

// Keeps a record alive while its slice and the hooks around it run.
class CRunningScope {
 public:
  explicit CRunningScope(TScriptThreadRecord& running) : record(running) { record.running = true; }
  ~CRunningScope() { record.running = false; }
  CRunningScope(const CRunningScope&) = delete;
  CRunningScope& operator=(const CRunningScope&) = delete;

 private:
  TScriptThreadRecord& record;
};

}  // namespace

TScriptThreadRecord::TScriptThreadRecord() = default;

TScriptThreadRecord::~TScriptThreadRecord() {
  // An interpreter queued with a load in progress must not be bound after it is gone.
  if (interpreter && g_ScriptCodeStore) g_ScriptCodeStore->ForgetInterpreter(*interpreter);
}

// ---------------------------------------------------------------- CVXScriptable

CVXScriptable::CVXScriptable(ThreadManager* threadManager, THandleKind handleKind, bool hashedState)
    : CVXThreadable(threadManager, handleKind), hashed(hashedState ? 1 : 0) {}

CVXScriptable::~CVXScriptable() {
  // The base's destructor would end the threads after this class is gone,
  // without OnThreadDone of script slots.
  if (GetThreadManager()) KillAllThreads();
}

void CVXScriptable::SetMaxScripts(i32 count) {
  ZV_ASSERT(count >= 0 && count <= SCRIPT_MAX_SLOTS);
  maxScripts = count;
  AllocThreadSlots();
}

void CVXScriptable::ReleaseRecord(TScriptThreadRecord* record) {
  if (!record) return;
  if (record->running) {
    record->orphaned = true;
    return;
  }
  delete record;
}

TErrorId CVXScriptable::StartScriptV(i32 slot, const char* name, u32 delay, i32 interval,
                                     std::span<const TScriptArg> args) {
  const TScriptEntry* entry = g_ScriptRegistry ? g_ScriptRegistry->Find(name) : nullptr;
  if (!entry) return ERR_NOTFOUND;
  return StartThread(slot, entry->block, false, delay, interval, args, entry->name.c_str());
}

TErrorId CVXScriptable::StartBlockV(i32 slot, TScriptBlock* block, bool owns, u32 delay, i32 interval,
                                    std::span<const TScriptArg> args) {
  return StartThread(slot, block, owns, delay, interval, args, nullptr);
}

TErrorId CVXScriptable::StartThread(i32 slot, TScriptBlock* block, bool owns, u32 delay, i32 interval,
                                    std::span<const TScriptArg> args, const char* identity) {
  if (!IsSlot(slot) || !block || !GetThreadManager()) return ERR_BADPARAMS;
  auto record = std::make_unique<TScriptThreadRecord>();
  record->hasIdentity = identity != nullptr;
  if (identity) record->identity = identity;
  record->interval = interval;
  record->interpreter = std::make_unique<CInterpreter>(g_ScriptVM, block, args);
  if (TErrorId err = record->interpreter->GetError()) return err;

  TVXThread* thread = SetThreadDelay(SlotId(slot), delay);
  if (!thread) return ERR_ALLOCFAIL;
  record->interpreter->SetOwnsBlock(owns);
  // A replaced thread ends here; its record goes once its slice (if it is the
  // one running) has returned.
  TScriptThreadRecord* replaced = RecordOf(*thread);
  thread->dwParam1 = reinterpret_cast<std::uintptr_t>(record.release());
  ReleaseRecord(replaced);
  return nullptr;
}

bool CVXScriptable::IsThreadRunning(i32 slot) const {
  if (!IsSlot(slot)) return false;
  const TVXThread* thread = FindThread(SlotId(slot));
  return thread && thread->time != THREAD_TIME_SUSPENDED;
}

int CVXScriptable::KillThread(i32 slot, int notify, int stopped) {
  if (!IsSlot(slot)) return 0;
  CVXThreadable::KillThread(SlotId(slot));
  return notify ? OnScriptEnd(slot, stopped) : 0;
}

void CVXScriptable::SuspendThread(i32 slot) {
  if (IsSlot(slot)) (void)CVXThreadable::SuspendThread(SlotId(slot));
}

void CVXScriptable::ResumeThread(i32 slot) {
  if (IsSlot(slot)) (void)CVXThreadable::ResumeThread(SlotId(slot), 0);
}

bool CVXScriptable::FindFreeThreadSlot(i32* out, i32 first, i32 last) const {
  if (last == -1) last = maxScripts - 1;
  if (first < 0) first = 0;
  if (last >= maxScripts) last = maxScripts - 1;
  if (first > last) return false;
  u32 id = 0;
  if (!FindFreeThreadId(&id, SlotId(first), SlotId(last))) return false;
  *out = static_cast<i32>(id - SCRIPT_THREAD_ID_BASE);
  return true;
}

TScriptThreadRecord* CVXScriptable::GetThreadData(i32 slot) const {
  if (!IsSlot(slot)) return nullptr;
  const TVXThread* thread = FindThread(SlotId(slot));
  return thread ? RecordOf(*thread) : nullptr;
}

void CVXScriptable::OnThread(TVXThread& thread) {
  if (!IsScriptThreadId(thread.id, maxScripts)) return;
  TScriptThreadRecord* record = RecordOf(thread);
  if (!record || !record->interpreter) return;  // ends after the callback
  const i32 slot = static_cast<i32>(thread.id - SCRIPT_THREAD_ID_BASE);

  i32 sleep = record->interval;
  u32 executed = 0;
  int handled = 0;
  {
    CRunningScope running(*record);
    {
      CCurrentSlotScope current(this, slot);
      BeforeScriptSlice(slot);
      if (!record->orphaned) {
        executed = record->interpreter->Run(SCRIPT_SLICE_BUDGET, &sleep, hashed ? g_ScriptStateHash : nullptr);
      }
    }
    handled = AfterScriptSlice(slot, executed);
  }
  // Killed or replaced during the slice: the thread record (if any) now
  // belongs to whoever did that.
  if (record->orphaned) {
    delete record;
    return;
  }
  if (handled) return;
  // The slice suspended its own thread.
  if (thread.time == THREAD_TIME_SUSPENDED) return;

  const EScriptEndState state = record->interpreter->GetEndState();
  if (state == SCRIPT_FINISHED || state == SCRIPT_STOPPED) {
    CVXThreadable::KillThread(thread.id);
    (void)OnScriptEnd(slot, state == SCRIPT_STOPPED ? 1 : 0);
    return;
  }
  if (sleep == -1) {
    (void)CVXThreadable::SuspendThread(thread.id);
    return;
  }
  // A slice never comes back in the same time unit: a thread rescheduled for
  // now would fire again in the same pass and could hold the tick forever.
  RescheduleThreadDelay(thread, sleep > 0 ? static_cast<u32>(sleep) : 1u);
}

void CVXScriptable::OnThreadDone(TVXThread& thread) {
  if (!IsScriptThreadId(thread.id, maxScripts)) return;
  TScriptThreadRecord* record = RecordOf(thread);
  thread.dwParam1 = 0;
  ReleaseRecord(record);
}

void CVXScriptable::Persist(CVXPersistStream& stream) {
  CVXPersistSection section(stream, "Scriptable");
  {
    CVXPersistTag tag(stream, "properties");
    i32 count = maxScripts;
    stream.PersistInt(count, "MaxScripts");
    if (stream.loading) {
      if (count < 0 || count > SCRIPT_MAX_SLOTS) throw CVXPersistException(ERR_INVALIDFORMAT);
      // The old threads end under the old slot count, before it changes.
      if (GetThreadManager()) KillAllThreads();
      maxScripts = count;
    }
  }
  stream.PersistInt(hashed, "hashed");
  if (stream.loading) hashed = hashed != 0 ? 1 : 0;
  CVXThreadable::Persist(stream);
}

void CVXScriptable::PersistThreadParams(CVXPersistStream& stream, TVXThread& thread) {
  if (!IsScriptThreadId(thread.id, maxScripts)) {
    CVXThreadable::PersistThreadParams(stream, thread);
    return;
  }
  if (stream.loading) {
    // The record belongs to the thread from here on, so a failure below
    // leaves nothing behind when the thread is removed.
    ReleaseRecord(RecordOf(thread));
    thread.dwParam1 = reinterpret_cast<std::uintptr_t>(new TScriptThreadRecord);
  }
  TScriptThreadRecord* record = RecordOf(thread);
  if (!record || (!stream.loading && !record->interpreter)) throw CVXPersistException(ERR_WHATAMESS);
  if (g_ScriptCodeStore) {
    PersistWithStore(stream, *record);
  } else {
    PersistWithRegistry(stream, *record);
  }
}

void CVXScriptable::PersistWithStore(CVXPersistStream& stream, TScriptThreadRecord& record) {
  std::string identity;
  if (!stream.loading) {
    const TScriptBlock* block = record.interpreter->GetBlock();
    if (!block) throw CVXPersistException(ERR_WHATAMESS);
    // A block started without a name is saved under one the store makes up.
    identity = record.hasIdentity ? record.identity : g_ScriptCodeStore->AnonymousIdentity(block);
  }
  stream.PersistInt(record.interval, "ThreadCallInterval");
  stream.PersistString(identity, "ScriptID");
  if (!stream.loading) {
    g_ScriptCodeStore->AddBlockRef(identity.c_str(), *record.interpreter);
    return;
  }

  record.interpreter = std::make_unique<CInterpreter>(g_ScriptVM, nullptr);
  g_ScriptCodeStore->AddPendingInterpreter(identity.c_str(), *record.interpreter);
  // The identity is now the thread's own: marked, with a generation count
  // that keeps it apart from the name it came from (after 255 comes 1).
  if (!identity.empty() && identity[0] == SCRIPT_IDENTITY_OWNED) {
    if (identity.size() < 2) identity.push_back(0);
    u8 generation = static_cast<u8>(identity[1]);
    generation = generation == 255 ? 1 : static_cast<u8>(generation + 1);
    identity[1] = static_cast<char>(generation);
  } else {
    identity.insert(0, 2, SCRIPT_IDENTITY_OWNED);
  }
  record.identity = std::move(identity);
  record.hasIdentity = true;
}

void CVXScriptable::PersistWithRegistry(CVXPersistStream& stream, TScriptThreadRecord& record) {
  if (!stream.loading && !record.hasIdentity) throw CVXPersistException(ERR_WHATAMESS);
  std::string identity = record.identity;
  stream.PersistInt(record.interval, "ThreadCallInterval");
  stream.PersistString(identity, "ScriptID");
  const TScriptEntry* entry = g_ScriptRegistry ? g_ScriptRegistry->Find(identity.c_str()) : nullptr;
  if (!entry) throw CVXPersistException(ERR_INVALIDFORMAT);
  i32 hash = static_cast<i32>(entry->codeHash);
  stream.PersistInt(hash, "Hash");
  if (!stream.loading) {
    stream.PersistEmbedded(*record.interpreter, "interpreter");
    return;
  }
  // The script changed since the save: the saved state does not fit its code.
  if (static_cast<u32>(hash) != entry->codeHash) throw CVXPersistException(ERR_INVALIDFORMAT);
  record.interpreter = std::make_unique<CInterpreter>(g_ScriptVM, entry->block);
  if (record.interpreter->GetError()) throw CVXPersistException(ERR_ALLOCFAIL);
  record.identity = entry->name;
  record.hasIdentity = true;
  stream.PersistEmbedded(*record.interpreter, "interpreter");
}
