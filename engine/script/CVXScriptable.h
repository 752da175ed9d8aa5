#pragma once

#include <initializer_list>
#include <memory>
#include <span>
#include <string>

#include "engine/core/ThreadManager.h"
#include "engine/script/ScriptValues.h"
#include "engine/script/TScriptBlock.h"
#include "zovm/base/CObject.h"

class CInterpreter;
class CVXScriptable;

// Script slot s runs as thread id s + SCRIPT_THREAD_ID_BASE of its object.
inline constexpr u32 SCRIPT_THREAD_ID_BASE = 0x4BA74BD;
// Most script slots an object may have; also bounds what a saved game may ask for.
inline constexpr i32 SCRIPT_MAX_SLOTS = 1024;
// First byte of an identity the thread owns (one that came from a save).
inline constexpr char SCRIPT_IDENTITY_OWNED = 1;

// The object and slot whose script slice is running; null and -1 between slices.
extern CVXScriptable* g_CurrentScriptable;
extern i32 g_CurrentScriptSlot;
// The "scriptstate" word of the running game's synchronisation hashes: slices
// of hashed objects hand its address to their interpreter. Set by the game
// while it runs, null otherwise.
extern u32* g_ScriptStateHash;

// One running script slot, kept in its thread's dwParam1.
struct TScriptThreadRecord {
  // The script identity: the registry name of a script started by name, none
  // for a block started directly, and after a load through the code store
  // the saved identity made owned (first byte SCRIPT_IDENTITY_OWNED).
  bool hasIdentity = false;
  std::string identity;
  std::unique_ptr<CInterpreter> interpreter;
  i32 interval = 0;  // thread-manager time between slices unless the script asks otherwise
  // While the slot's slice runs the record must stay alive: a kill or a
  // replacement from inside the slice only marks it, and the slice frees it.
  bool running = false;
  bool orphaned = false;

  TScriptThreadRecord();
  ~TScriptThreadRecord();
  TScriptThreadRecord(const TScriptThreadRecord&) = delete;
  TScriptThreadRecord& operator=(const TScriptThreadRecord&) = delete;

  const char* GetIdentity() const { return hasIdentity ? identity.c_str() : nullptr; }
};

// The base of every object that runs script threads: slot s is a timed
// callback (thread id s + SCRIPT_THREAD_ID_BASE) on the object's manager that
// runs one slice of at most SCRIPT_SLICE_BUDGET instructions and reschedules
// itself. Thread ids outside the script slots belong to derived classes.
// Main thread only.
class CVXScriptable : public CVXThreadable {
  ZV_CLASS(CVXScriptable, CVXThreadable)

 public:
  // The blank object of a load.
  CVXScriptable() = default;
  // hashed: slices get the game's "scriptstate" hash address.
  CVXScriptable(ThreadManager* manager, THandleKind handleKind, bool hashed);
  // Ends every thread here, while the records are still known as script records.
  ~CVXScriptable() override;

  // Section "Scriptable": "MaxScripts" (in the tag "properties"), "hashed",
  // then the threads. A saved slot count outside 0..SCRIPT_MAX_SLOTS throws
  // INVALIDFORMAT.
  void Persist(CVXPersistStream& stream) override;
  // Runs one slice of a script slot; other ids do nothing here.
  void OnThread(TVXThread& thread) override;
  u32 GetThreadCount() override { return static_cast<u32>(maxScripts); }
  // Frees a script slot's record (its interpreter with it).
  void OnThreadDone(TVXThread& thread) override;
  // A script slot's interval, identity and interpreter, through the code
  // store when one is active; other ids go to the base. Throws WHATAMESS
  // (saving an anonymous thread without a store), INVALIDFORMAT (the script is
  // unknown or changed since the save, a broken record), ALLOCFAIL.
  void PersistThreadParams(CVXPersistStream& stream, TVXThread& thread) override;

  // A slot's script finished (stopped 0) or was stopped by a native (stopped 1).
  virtual int OnScriptEnd(i32 slot, i32 stopped) { return 0; }
  virtual void BeforeScriptSlice(i32 slot) {}
  // Non-zero: the class took care of the thread itself; unless it re-armed,
  // suspended or removed it, the thread ends without OnScriptEnd.
  virtual int AfterScriptSlice(i32 slot, u32 executed) { return 0; }

  // The slot count; once, before any thread starts.
  void SetMaxScripts(i32 count);
  i32 GetMaxScripts() const { return maxScripts; }
  bool IsHashed() const { return hashed != 0; }

  // Starts the registry's script of that name in a slot, now + delay, then
  // every interval unless the script sleeps. NOTFOUND when the registry (or
  // the name) is missing; otherwise as StartThread.
  [[nodiscard]] TErrorId StartScriptV(i32 slot, const char* name, u32 delay, i32 interval,
                                      std::span<const TScriptArg> args);
  [[nodiscard]] TErrorId StartScript(i32 slot, const char* name, u32 delay, i32 interval,
                                     std::initializer_list<TScriptArg> args = {}) {
    return StartScriptV(slot, name, delay, interval, std::span<const TScriptArg>(args.begin(), args.size()));
  }
  // Starts a block directly (no identity). With owns the interpreter frees
  // the block when it goes; on failure the caller keeps it.
  [[nodiscard]] TErrorId StartBlockV(i32 slot, TScriptBlock* block, bool owns, u32 delay, i32 interval,
                                     std::span<const TScriptArg> args);
  [[nodiscard]] TErrorId StartBlock(i32 slot, TScriptBlock* block, bool owns, u32 delay, i32 interval,
                                    std::initializer_list<TScriptArg> args = {}) {
    return StartBlockV(slot, block, owns, delay, interval, std::span<const TScriptArg>(args.begin(), args.size()));
  }
  // The common start. A thread already in the slot is replaced: it is moved
  // to the new time and its old record and interpreter are ended (no
  // OnScriptEnd). BADPARAMS for a slot outside 0..MaxScripts - 1 or no block;
  // the interpreter's construction error; ALLOCFAIL. Nothing changes on failure.
  [[nodiscard]] TErrorId StartThread(i32 slot, TScriptBlock* block, bool owns, u32 delay, i32 interval,
                                     std::span<const TScriptArg> args, const char* identity);

  // The slot has a thread that is not suspended.
  bool IsThreadRunning(i32 slot) const;
  // Removes the slot's thread; with notify, answers OnScriptEnd(slot, stopped).
  int KillThread(i32 slot, int notify, int stopped);
  void SuspendThread(i32 slot);
  // A suspended thread runs again at the current time.
  void ResumeThread(i32 slot);
  // The lowest free slot of first..last (last -1: MaxScripts - 1) into *out.
  bool FindFreeThreadSlot(i32* out, i32 first, i32 last) const;
  TScriptThreadRecord* GetThreadData(i32 slot) const;

  static bool IsScriptThreadId(u32 id, i32 maxScripts) {
    return id >= SCRIPT_THREAD_ID_BASE && id - SCRIPT_THREAD_ID_BASE < static_cast<u32>(maxScripts);
  }

 private:
  bool IsSlot(i32 slot) const { return slot >= 0 && slot < maxScripts; }
  static u32 SlotId(i32 slot) { return SCRIPT_THREAD_ID_BASE + static_cast<u32>(slot); }
  // Frees a record, or marks it when its slice is running.
  static void ReleaseRecord(TScriptThreadRecord* record);
  static TScriptThreadRecord* RecordOf(const TVXThread& thread) {
    return reinterpret_cast<TScriptThreadRecord*>(thread.dwParam1);
  }
  void PersistWithStore(CVXPersistStream& stream, TScriptThreadRecord& record);
  void PersistWithRegistry(CVXPersistStream& stream, TScriptThreadRecord& record);

  i32 maxScripts = 0;
  i32 hashed = 0;
};
