/*
 * Moves script code and interpreter state between memory and a save stream. While saving,
 * AddBlockRef fills the identity map and the queue, and Persist writes the map first, then the
 * queue. While loading, the queue is filled beforehand, and Persist reads the blocks, binds each
 * queued interpreter to its block and then reads its state. Blocks recorded for saving are
 * borrowed and loaded ones belong to the store; ownsBlocks tells FreeBlocks which case holds. The
 * queue holds raw pointers, so an interpreter must outlive its entry or be removed with
 * ForgetInterpreter.
 */
#include "engine/script/CScriptCodeStore.h"

#include <algorithm>
#include <memory>

#include "engine/script/CInterpreter.h"
#include "engine/script/CScriptVM.h"

#include "zovm/base/SyncGuard.h"

CScriptCodeStore* g_ScriptCodeStore = nullptr;

namespace {

// Marks the identities the store gives to blocks started without a name.
constexpr char ANONYMOUS_IDENTITY_MARK = 2;
// The least a saved block takes: its identity's length word, its code size
// and the header.
constexpr u32 SAVED_BLOCK_MIN_BYTES = 4 + 4 + SCRIPT_BLOCK_HEADER_SIZE;

// Lets a unique_ptr hold a block during loading, so a throw before the map takes it over still
// frees it.
struct TBlockFree {
  void operator()(TScriptBlock* block) const { ScriptBlockFree(block); }
};

}  // namespace

CScriptCodeStore::~CScriptCodeStore() { FreeBlocks(); }

void CScriptCodeStore::FreeBlocks() {
  if (ownsBlocks) {
    for (auto& [identity, block] : blocks) ScriptBlockFree(block);
  }
  blocks.clear();
}

// Threads that share an identity each get a queue entry but share one map entry, so their code is
// written once.
void CScriptCodeStore::AddBlockRef(const char* identity, CInterpreter& interpreter) {
  const std::string key = identity ? identity : "";
  pending.push_back({&interpreter, key});
  blocks.insert_or_assign(key, interpreter.GetBlock());
}

void CScriptCodeStore::AddPendingInterpreter(const char* identity, CInterpreter& interpreter) {
  pending.push_back({&interpreter, identity ? identity : ""});
}

void CScriptCodeStore::ForgetInterpreter(const CInterpreter& interpreter) {
  std::erase_if(pending, [&](const TPending& p) { return p.interpreter == &interpreter; });
}

// The number is the map's size before the insert: the first block gets the mark and "0", the next
// new one the mark and "1". A block met again gets its earlier text back.
std::string CScriptCodeStore::AnonymousIdentity(const TScriptBlock* block) {
  auto found = anonymous.find(block);
  if (found != anonymous.end()) return found->second;
  std::string identity(1, ANONYMOUS_IDENTITY_MARK);
  identity += std::to_string(anonymous.size());
  anonymous.emplace(block, identity);
  return identity;
}

TScriptBlock* CScriptCodeStore::FindBlock(const std::string& identity) const {
  auto found = blocks.find(identity);
  return found == blocks.end() ? nullptr : found->second;
}

void CScriptCodeStore::LoadBlocks(CVXPersistStream& stream) {
  FreeBlocks();
  // Set before anything is read, so that blocks already in the map are freed by the destructor if
  // a later one throws.
  ownsBlocks = 1;
  i32 size = 0;
  stream.PersistInt(size, "size");
  if (size < 0) throw CVXPersistException(ERR_INVALIDFORMAT);
  stream.CheckCount(static_cast<u32>(size), SAVED_BLOCK_MIN_BYTES);
  for (i32 n = 0; n < size; ++n) {
    std::string identity;
    i32 codeSize = 0;
    stream.PersistString(identity, "id");
    stream.PersistInt(codeSize, "codesize");
    if (codeSize < 0 || static_cast<u32>(codeSize) > SCRIPT_MAX_CODE_SIZE) throw CVXPersistException(ERR_INVALIDFORMAT);
    const u32 total = SCRIPT_BLOCK_HEADER_SIZE + static_cast<u32>(codeSize);
    // The size comes from the file: the bytes must exist before they are allocated.
    stream.CheckCount(1, total);
    std::unique_ptr<TScriptBlock, TBlockFree> block(ScriptBlockAlloc(static_cast<u32>(codeSize)));
    if (!block) throw CVXPersistException(ERR_ALLOCFAIL);
    stream.PersistRaw(block->bytes, total, "code");
    // Loaded code runs as it is: it must pass the verifier and agree with
    // its own size, and each identity names one block.
    if (ScriptBlockReadHeader(block.get()).codeSize != static_cast<u32>(codeSize) ||
        ScriptVerifyBlock(g_ScriptVM, block.get(), total) || blocks.count(identity)) {
      throw CVXPersistException(ERR_INVALIDFORMAT);
    }
    // The duplicate check above guarantees that the insert takes place, so the released pointer
    // always finds an owner.
    blocks.emplace(std::move(identity), block.release());
  }
}

void CScriptCodeStore::Persist(CVXPersistStream& stream) {
  if (stream.loading) {
    LoadBlocks(stream);
    // The store writes no identity next to an interpreter's state, so the queue must be in the
    // same order as when the game was saved.
    for (const TPending& p : pending) {
      // A thread whose code the file does not hold cannot run.
      TScriptBlock* block = FindBlock(p.identity);
      if (!block) throw CVXPersistException(ERR_INVALIDFORMAT);
      p.interpreter->BindBlock(block, false, false);
      if (p.interpreter->GetError()) throw CVXPersistException(p.interpreter->GetError());
      stream.PersistEmbedded(*p.interpreter, "interpreter");
    }
    pending.clear();
    return;
  }

  i32 size = static_cast<i32>(blocks.size());
  stream.PersistInt(size, "size");
  for (auto& [identity, block] : blocks) {
    if (!block) throw CVXPersistException(ERR_WHATAMESS);
    // PersistString also fills its argument when loading, so it gets a copy instead of the map's
    // const key.
    std::string id = identity;
    i32 codeSize = static_cast<i32>(ScriptBlockReadHeader(block).codeSize);
    stream.PersistString(id, "id");
    stream.PersistInt(codeSize, "codesize");
    stream.PersistRaw(block->bytes, SCRIPT_BLOCK_HEADER_SIZE + static_cast<u32>(codeSize), "code");
  }
  for (const TPending& p : pending) stream.PersistEmbedded(*p.interpreter, "interpreter");
  pending.clear();
}
