#pragma once

#include <map>
#include <string>
#include <vector>

#include "engine/core/CVXPersistStream.h"
#include "engine/script/TScriptBlock.h"

class CInterpreter;

// The compiled code of a saved game's script threads. While a game is saved
// or loaded one store is active (g_ScriptCodeStore): each script thread hands
// it its interpreter, the store writes every distinct block once (by script
// identity, in byte order of the identities) and then the interpreters in the
// order they came. On loading it reads the blocks, owns them from then on,
// and binds each pending interpreter to its block before loading its state,
// so a loaded game does not depend on the script files on disk.
class CScriptCodeStore : public CVXPersistent {
  ZV_CLASS(CScriptCodeStore, CVXPersistent)

 public:
  CScriptCodeStore() = default;
  // Frees the blocks when the store owns them (after a load).
  ~CScriptCodeStore() override;
  CScriptCodeStore(const CScriptCodeStore&) = delete;
  CScriptCodeStore& operator=(const CScriptCodeStore&) = delete;

  // Saving: queues the interpreter and records its block under the identity,
  // replacing an earlier record.
  void AddBlockRef(const char* identity, CInterpreter& interpreter);
  // Loading: queues an interpreter without a block; Persist binds and loads it.
  void AddPendingInterpreter(const char* identity, CInterpreter& interpreter);
  // Drops a queued interpreter that is being destroyed before the store ran.
  void ForgetInterpreter(const CInterpreter& interpreter);
  // The identity under which an identity-less thread's block is saved: one
  // per distinct block, in the order the blocks are met; it starts with a
  // byte that no script name and no loaded identity starts with.
  std::string AnonymousIdentity(const TScriptBlock* block);

  // "size", then per block "id", "codesize" and "code" (header and code),
  // then every queued interpreter. Loading verifies each block against the
  // VM (INVALIDFORMAT), refuses an identity given twice and an interpreter
  // whose identity has no block (INVALIDFORMAT); stream errors and ALLOCFAIL
  // as thrown.
  void Persist(CVXPersistStream& stream) override;

  // The block stored under an identity, or null.
  TScriptBlock* FindBlock(const std::string& identity) const;
  u32 GetBlockCount() const { return static_cast<u32>(blocks.size()); }
  u32 GetPendingCount() const { return static_cast<u32>(pending.size()); }
  bool OwnsBlocks() const { return ownsBlocks != 0; }

 private:
  struct TPending {
    CInterpreter* interpreter;
    std::string identity;
  };

  void FreeBlocks();
  void LoadBlocks(CVXPersistStream& stream);

  std::map<std::string, TScriptBlock*> blocks;
  std::vector<TPending> pending;
  i32 ownsBlocks = 0;
  std::map<const TScriptBlock*, std::string> anonymous;
};

// The store of the save or load in progress, and after a load the one whose
// blocks the loaded threads run; null when none.
extern CScriptCodeStore* g_ScriptCodeStore;
