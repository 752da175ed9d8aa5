/*
 * Turns script text into verified bytecode blocks, keeps them by name and runs them synchronously.
 * A load reads the file, takes the signature from the caller or from the header comment, and
 * passes both to CompileAndStore, where ScriptCompile builds the block that the registry then
 * owns. Running goes the other way: Find yields the entry and ScriptRunBlockV executes its block
 * on a fresh interpreter. Compiling, parsing signatures and running all go through g_ScriptVM, so
 * it must be initialised first. In TErrorId results null means success.
 */
#include "engine/script/ScriptSystem.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "engine/script/CInterpreter.h"
#include "engine/script/CScriptCompiler.h"
#include "engine/script/CScriptLexer.h"
#include "zovm/base/CHashTable.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/file/CFile.h"

#include "zovm/base/SyncGuard.h"

u32 g_ScriptErrorLine = 0;
u32 g_ScriptErrorColumn = 0;
CScriptRegistry* g_ScriptRegistry = nullptr;

namespace {

// Storing and looking up must use the same modulus, or Find misses existing entries; code hashes
// compared with those of a save depend on it too.
constexpr u32 HASH_MODULUS = 0xFFFFFFFFu;
// Columns of a tab when compiling scripts of the game.
constexpr u32 SCRIPT_TAB_WIDTH = 2;

struct TPoolFree {
  void operator()(char* text) const { GetDefaultPtrPool()->Free(text); }
};
using TPoolText = std::unique_ptr<char, TPoolFree>;

struct TBlockFree {
  void operator()(TScriptBlock* block) const { ScriptBlockFree(block); }
};
using TOwnedBlock = std::unique_ptr<TScriptBlock, TBlockFree>;

}  // namespace

TScriptBlock* ScriptCompile(const char* text, const char* signature, i32* size) {
  CScriptCompiler* compiler = CScriptCompiler::From(g_ScriptVM);
  // This early return leaves *size and the global error position untouched.
  if (!compiler || !text || !signature) return nullptr;
  CScriptLexer lexer(text, CScriptLexer::EOwnership::BORROWED, SCRIPT_TAB_WIDTH);
  u32 total = 0;
  TScriptBlock* block = compiler->CompileWithSignature(lexer, total, g_ScriptErrorStream, signature);
  // Taken whether or not the compile succeeded, so the verification message below reports where
  // the lexer stopped, not the offending instruction.
  lexer.GetPosition(g_ScriptErrorLine, g_ScriptErrorColumn);
  // Compiled code passes the same check as code from a save before anything
  // stores or runs it.
  if (block && ScriptVerifyBlock(g_ScriptVM, block, total)) {
    ScriptBlockFree(block);
    block = nullptr;
    total = 0;
    if (g_ScriptErrorStream) {
      // Two ten-digit numbers make 62 characters plus the NUL, so the message is never cut and
      // length is the exact byte count to write.
      char message[96];
      const int length = std::snprintf(message, sizeof message, "(%lu, %lu): Compiled code failed verification.\r\n",
                                       static_cast<unsigned long>(g_ScriptErrorLine),
                                       static_cast<unsigned long>(g_ScriptErrorColumn));
      u32 done = 0;
      (void)g_ScriptErrorStream->Write(message, static_cast<u32>(length), &done);
    }
  }
  if (size) *size = static_cast<i32>(total);
  return block;
}

bool ReadScriptHeaderComment(const char* text, char* buffer, u32 bufferSize) {
  if (bufferSize == 0) return false;
  buffer[0] = 0;
  if (!text) return true;
  while (*text == ' ' || *text == '\t' || *text == '\r' || *text == '\n') ++text;
  if (text[0] != '/' || text[1] != '/') return true;
  text += 2;
  const size_t length = std::strcspn(text, "\r\n");
  // The terminator needs a byte as well: a 512-byte buffer takes at most 511 characters. The
  // buffer already holds the empty text here.
  if (length >= bufferSize) return false;
  std::memcpy(buffer, text, length);
  buffer[length] = 0;
  return true;
}

TErrorId ScriptRunBlockV(TScriptBlock* block, std::span<const TScriptArg> args) {
  if (!block) return ERR_BADPARAMS;
  CScriptCallFrame interpreter(g_ScriptVM, block, args);
  if (TErrorId err = interpreter->GetError()) return err;
  // A latent native writes its sleep value; a synchronous run has nowhere to
  // sleep, so the value is dropped and the run ends at that call.
  i32 sleep = 0;
  (void)interpreter->Run(SCRIPT_SYNC_BUDGET, &sleep, nullptr);
  return nullptr;
}

u32 ScriptBlockCodeHash(const TScriptBlock* block) {
  const TScriptBlockHeader header = ScriptBlockReadHeader(block);
  return MemHashMod(block->bytes, SCRIPT_BLOCK_HEADER_SIZE + header.codeSize, HASH_MODULUS);
}

// ------------------------------------------------------------ CScriptRegistry

CScriptRegistry::~CScriptRegistry() {
  // Block pointers obtained from the registry dangle from here on.
  for (auto& [hash, entry] : blocks) ScriptBlockFree(entry.block);
}

TErrorId CScriptRegistry::LoadFile(const char* name, const char* path, const char* signature, bool force) {
  if (!name || !path) return ERR_BADPARAMS;
  if (!force && Find(name)) return nullptr;
  TErrorId err = nullptr;
  TPoolText text(FileReadAll(path, &err));
  // A missing text without an error word must still answer an error, since null would read as
  // success.
  if (!text) return err ? err : ERR_UNKNOWN;
  return CompileAndStore(name, text.get(), signature, force);
}

TErrorId CScriptRegistry::LoadFileWithHeader(const char* name, const char* path, bool force,
                                             TScriptParamInfo* info) {
  if (!name || !path) return ERR_BADPARAMS;
  // Without info the shortcut is skipped: the file is read and its header parsed even for a known
  // name, and CompileAndStore then leaves the existing entry alone.
  if (info && !force) {
    if (const TScriptParamInfo* known = GetSignatureInfo(name)) {
      *info = *known;
      return nullptr;
    }
  }
  TErrorId err = nullptr;
  TPoolText text(FileReadAll(path, &err));
  if (!text) return err ? err : ERR_UNKNOWN;
  char signature[SCRIPT_HEADER_COMMENT_SIZE];
  (void)ReadScriptHeaderComment(text.get(), signature, sizeof signature);
  TScriptParamInfo own;
  TScriptParamInfo& parsed = info ? *info : own;
  // Clears the caller's info before parsing, so its old contents are lost even when the parse or
  // the compile fails.
  parsed = TScriptParamInfo{};
  if (!g_ScriptVM.GetTables().ParseSignature(signature, parsed)) return nullptr;
  return CompileAndStore(name, text.get(), signature, force);
}

TErrorId CScriptRegistry::CompileAndStore(const char* name, const char* text, const char* signature, bool force) {
  if (!name || !text || !signature) return ERR_BADPARAMS;
  const u32 hash = StrHashMod(name, HASH_MODULUS);
  auto found = blocks.find(hash);
  if (found != blocks.end() && !force) return nullptr;

  i32 size = 0;
  // Compiling comes before any change to the maps, so a failure keeps the old block and
  // description.
  TOwnedBlock block(ScriptCompile(text, signature, &size));
  if (!block) return ERR_UNKNOWN;
  const u32 codeHash = ScriptBlockCodeHash(block.get());

  if (found == blocks.end()) {
    TScriptEntry entry;
    entry.nameHash = hash;
    entry.name = name;
    found = blocks.emplace(hash, std::move(entry)).first;
  }
  // The old block goes only once its replacement exists; an entry made just above still holds null
  // here.
  ScriptBlockFree(found->second.block);
  found->second.block = block.release();
  found->second.codeHash = codeHash;

  // The description keeps whatever the parser could fill.
  TScriptParamInfo info;
  (void)g_ScriptVM.GetTables().ParseSignature(signature, info);
  // Descriptions are keyed by the full name, blocks by its hash, so names sharing an entry still
  // have separate descriptions.
  params.insert_or_assign(std::string(name), info);
  return nullptr;
}

const TScriptParamInfo* CScriptRegistry::GetSignatureInfo(const char* name) const {
  if (!name) return nullptr;
  // The map's nodes do not move, so the returned pointer survives later inserts, but a forced
  // reload of the name overwrites what it points to.
  auto found = params.find(std::string_view(name));
  return found == params.end() ? nullptr : &found->second;
}

const TScriptEntry* CScriptRegistry::Find(const char* name) const {
  if (!name) return nullptr;
  auto found = blocks.find(StrHashMod(name, HASH_MODULUS));
  return found == blocks.end() ? nullptr : &found->second;
}

const char* CScriptRegistry::FindNameByBlock(const TScriptBlock* block) const {
  for (const auto& [hash, entry] : blocks) {
    // Compares addresses, not code, so a block replaced by a forced reload is no longer found.
    if (entry.block == block) return entry.name.c_str();
  }
  return nullptr;
}

TErrorId CScriptRegistry::Run(const char* name, std::span<const TScriptArg> args) {
  const TScriptEntry* entry = Find(name);
  // Find answers null for a null name too, so that also ends as ERR_NOTFOUND.
  if (!entry) return ERR_NOTFOUND;
  return ScriptRunBlockV(entry->block, args);
}
