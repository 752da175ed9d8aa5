#pragma once

#include <initializer_list>
#include <map>
#include <span>
#include <string>

#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptValues.h"
#include "engine/script/TScriptBlock.h"
#include "zovm/base/CObject.h"

// The buffer a script's header comment (its signature line) is read into.
inline constexpr u32 SCRIPT_HEADER_COMMENT_SIZE = 512;

// Line and column of the last compile's stop position; kept for developers,
// nothing reads them.
extern u32 g_ScriptErrorLine;
extern u32 g_ScriptErrorColumn;

// Compiles a script text (not owned) with a signature such as "void, Obj this"
// through the VM's compiler; messages go to g_ScriptErrorStream. The new block
// belongs to the caller (ScriptBlockFree); *size receives its total bytes.
// Null when the compile failed or the VM has no compiler.
TScriptBlock* ScriptCompile(const char* text, const char* signature, i32* size);

// Copies the first line of the text into buffer when the text starts (after
// blanks, tabs and line ends) with "//": the rest of that line after the two
// slashes, up to a line end or the end. Otherwise, and when the line does not
// fit into bufferSize bytes (a cut signature could still parse, as another
// one), the buffer receives the empty text; false in that last case only.
bool ReadScriptHeaderComment(const char* text, char* buffer, u32 bufferSize);

// Runs a block to completion on a fresh interpreter with the arguments (a
// non-void result first: a reference to where it goes, or the OUT value's
// placeholder; then the parameters in order). The outcome of the run is not
// reported; a caller that needs out parameters makes its own interpreter.
// The interpreter's construction error (ALLOCFAIL, BADPARAMS), else 0. Meant
// for blocks that call no latent function: one that does simply ends there.
[[nodiscard]] TErrorId ScriptRunBlockV(TScriptBlock* block, std::span<const TScriptArg> args);
[[nodiscard]] inline TErrorId ScriptRunBlock(TScriptBlock* block, std::initializer_list<TScriptArg> args = {}) {
  return ScriptRunBlockV(block, std::span<const TScriptArg>(args.begin(), args.size()));
}

// A compiled script under its name. The name is the one the entry was first
// made with; threads save it as their script identity. codeHash identifies
// the code, so a load can tell whether the script changed since a save.
struct TScriptEntry {
  u32 nameHash = 0;
  std::string name;
  TScriptBlock* block = nullptr;  // owned
  u32 codeHash = 0;
};

// The code hash of a block: MemHashMod over the header and the whole code
// (54 + code size bytes), modulus 0xFFFFFFFF.
u32 ScriptBlockCodeHash(const TScriptBlock* block);

// Compiled scripts by name, each loaded and compiled once. Entries are keyed
// by StrHashMod(name, 0xFFFFFFFF): two names with one hash share an entry.
// Blocks handed to threads and interpreters are not copied; a forced reload
// frees the old block, so a script that a live interpreter runs must not be
// reloaded with force. Main thread only.
class CScriptRegistry {
 public:
  CScriptRegistry() = default;
  ~CScriptRegistry();
  CScriptRegistry(const CScriptRegistry&) = delete;
  CScriptRegistry& operator=(const CScriptRegistry&) = delete;

  // Reads the file through the file API and compiles it with the signature.
  // Without force an existing entry answers 0 at once (the file is not read).
  // The open's or read's error word; "Unknown error" when compiling fails.
  [[nodiscard]] TErrorId LoadFile(const char* name, const char* path, const char* signature, bool force);
  // The same with the signature taken from the file's header comment. With a
  // destination and without force, a known description is copied there and
  // the file is not read. A header that does not parse answers 0 and stores
  // nothing. info (may be null) receives the parsed description.
  [[nodiscard]] TErrorId LoadFileWithHeader(const char* name, const char* path, bool force, TScriptParamInfo* info);
  // Compiles text and stores it under name (replacing the block of an existing
  // entry only with force) together with the parsed signature. "Unknown
  // error" when the compile fails; the old entry is kept then.
  [[nodiscard]] TErrorId CompileAndStore(const char* name, const char* text, const char* signature, bool force);

  // The parsed signature stored under the name, or null.
  const TScriptParamInfo* GetSignatureInfo(const char* name) const;
  // The entry of the name's hash, or null.
  const TScriptEntry* Find(const char* name) const;
  // The name of the first entry (in hash order) that holds the block, or null.
  const char* FindNameByBlock(const TScriptBlock* block) const;

  // Runs the named script synchronously (ScriptRunBlockV). NOTFOUND for an
  // unknown name.
  [[nodiscard]] TErrorId Run(const char* name, std::span<const TScriptArg> args);
  [[nodiscard]] TErrorId Run(const char* name, std::initializer_list<TScriptArg> args = {}) {
    return Run(name, std::span<const TScriptArg>(args.begin(), args.size()));
  }

  u32 GetEntryCount() const { return static_cast<u32>(blocks.size()); }

 private:
  std::map<u32, TScriptEntry> blocks;
  std::map<std::string, TScriptParamInfo, std::less<>> params;
};

// The registry of the running program: made by the game set-up after
// CScriptVM::Init, destroyed before CScriptVM::Shutdown; null otherwise.
extern CScriptRegistry* g_ScriptRegistry;
