#pragma once
// What the harness's fuzz targets share: object arguments for a script, a
// run to its end with the stack depth it ends at, and the erasing of what an
// input made.
#include <array>
#include <cstddef>
#include <filesystem>
#include <iterator>
#include <map>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/script/CInterpreter.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptSystem.h"
#include "fuzz/engine/core/FuzzHandles.h"
#include "game/buildings/CVXArrowShot.h"
#include "game/buildings/CVXCatapultShot.h"
#include "game/buildings/CVXFeedback.h"
#include "game/objects/CVXScriptObj.h"
#include "game/modes/TVXGameSettings.h"
#include "game/objects/CVXUnit.h"
#include "tests/harness/GameHarness.h"
#include "tests/support/BuildPaths.h"

namespace harness_fuzz {

// Object references as script arguments: the bytes live here as long as
// the arguments do.
template <size_t N>
struct TObjArgs {
  explicit TObjArgs(const THandle (&objects)[N]) {
    for (size_t i = 0; i < N; ++i) {
      ScriptRefWrite(refs[i].data(), {objects[i], 0});
      args[i] = TScriptArg::Bytes(refs[i].data(), SCRIPT_REF_SIZE);
    }
  }
  TObjArgs(const TObjArgs&) = delete;
  TObjArgs& operator=(const TObjArgs&) = delete;
  std::array<std::array<u8, SCRIPT_REF_SIZE>, N> refs;
  std::array<TScriptArg, N> args;
};

// Runs block in the game's machine with the objects as its arguments,
// resuming it up to `resumes` times as its latent calls' sleeps would end;
// the stack depth at its end, or -1 when it still waits or did not finish.
template <size_t N>
i64 RunToEnd(TScriptBlock* block, const THandle (&objects)[N], u32 resumes) {
  const TObjArgs<N> args(objects);
  CInterpreter in(g_ScriptVM, block, std::span<const TScriptArg>(args.args.data(), N));
  if (in.GetError()) return -1;
  for (u32 k = 0; k <= resumes; ++k) {
    i32 sleep = 0;
    (void)in.Run(SCRIPT_SYNC_BUDGET, &sleep, nullptr);
    if (in.GetEndState() != SCRIPT_RUNNING) break;
  }
  if (in.GetEndState() != SCRIPT_FINISHED) return -1;
  return in.GetStackOffset();
}

// The small game the targets play: two towns (settlement 0 the Gauls',
// 1 the Romans') on a 2048-unit map without units, made at build time
// (content/source/make_clearing_game.py). A start on the sample map cost
// seconds and every tick walked its 16384-unit grids and its armies.
inline constexpr const char* CLEARING_GAME = "games/clearing";
inline constexpr const char* CLEARING_MAP = "clearing";

// Starts a new game of the harness on the clearing; the game folder is
// copied beside the sample's in the harness's folder (current while the
// harness stands) the first time. The start's error.
inline TErrorId StartOnClearing(CGameHarness& harness) {
  const std::string pack = std::string(CLEARING_GAME) + ".BFZP";
  if (!std::filesystem::exists(pack)) {
    std::error_code error;
    std::filesystem::copy_file(BinaryDir() + "/run/" + pack, pack, error);
    if (error) return ERR_OPENFAIL;
  }
  return harness.Start([](TVXGameSingleSettings& settings) {
    settings.gamepath = CLEARING_GAME;
    settings.gamedata.startMap = CLEARING_MAP;
  });
}

// Erases, as the game does, the objects an input made that still stand
// under their handles: left in the game, they would pile up until the next
// restart, and every input whose allocations outlive it costs libFuzzer a
// leak check over the whole game.
inline void EraseMade(std::span<const THandle> made) {
  for (THandle handle : made) {
    if (auto* object = ObjectCast<CVXScriptObj>(HandleGet(handle))) object->Erase();
  }
}

// Erases the units a freshly started map stands with (the clearing has
// none; a start or a map of more may bring some): they fight,
// walk and run their scripts at every tick, which would cost each input as
// much as all of its own objects and leave allocations the input did not
// make. The map's buildings and settlements stay.
inline void QuietMap(CGameHarness& harness) {
  std::vector<THandle> units;
  for (CVXScriptObj* object : harness.ScriptObjects()) {
    if (ObjectCast<CVXUnit>(object)) units.push_back(object->handle);
  }
  EraseMade(units);
}

// The objects the table holds when it is taken; EraseNewObjects then erases
// every script object made since (records that summon, train or spawn leave
// objects the input never named). An object is new when its handle held
// nothing or another object when the snapshot was taken. Both walks compare
// the table's pointers as they stand (a copy and a compare of 64K entries):
// casting every entry took a seventh of an input of fuzz_objnatives.
class CObjectSnapshot {
 public:
  ZV_FUZZ_TABLE_WALK void Take() {
    const auto& table = handle_detail::g_HandleObjects;
    objects.assign(std::begin(table), std::end(table));
  }
  ZV_FUZZ_TABLE_WALK void EraseNewObjects() {
    const auto& table = handle_detail::g_HandleObjects;
    std::vector<std::pair<THandle, CVXScriptObj*>> made;
    std::vector<std::pair<THandle, CVXMapObj*>> passing;
    for (u32 h = 0; h < HANDLE_NONE; ++h) {
      CHandleObject* now = table[h];
      if (!now || now == objects[h]) continue;
      if (auto* object = ObjectCast<CVXScriptObj>(now)) {
        made.emplace_back(static_cast<THandle>(h), object);
      } else if (ObjectCast<CVXFeedback>(now) || ObjectCast<CVXArrowShot>(now) || ObjectCast<CVXCatapultShot>(now)) {
        passing.emplace_back(static_cast<THandle>(h), static_cast<CVXMapObj*>(now));
      }
    }
    // Erasing one may erase others (what it carries or holds): each is
    // erased only while its handle still holds it.
    for (const auto& [handle, object] : made) {
      if (HandleGet(handle) == object) object->Erase();
    }
    // Marks and shots in flight end with the input too: left, they ended
    // (and a shot hit whatever stood where it landed) in the ticks of later
    // inputs, which then behaved otherwise than alone, and every input whose
    // marks outlived it cost libFuzzer a second run and a leak check.
    for (const auto& [handle, object] : passing) {
      if (HandleGet(handle) != object) continue;
      if (auto* mark = ObjectCast<CVXFeedback>(object)) {
        mark->End();
      } else {
        (void)object->KillAllThreads();
        delete object;
      }
    }
  }

 private:
  std::vector<CHandleObject*> objects;
};

// Compiled blocks by their text, for a script a target compiles for every
// input with the same text (the baseline of declarations it measures the
// input's script against). A block belongs to the game's script machine:
// Clear before a new game starts. The cache keeps at most MAX_BLOCKS; a
// text beyond them is compiled for its caller alone (TakeUncached).
class CCompiledScripts {
 public:
  static constexpr size_t MAX_BLOCKS = 256;
  CCompiledScripts() = default;
  CCompiledScripts(const CCompiledScripts&) = delete;
  CCompiledScripts& operator=(const CCompiledScripts&) = delete;
  ~CCompiledScripts() { Clear(); }
  // The block of text (null when it does not compile); owned by the cache
  // unless *uncached comes back true, when the caller frees it.
  TScriptBlock* Get(const std::string& text, const char* signature, bool* uncached) {
    *uncached = false;
    if (const auto found = blocks.find(text); found != blocks.end()) return found->second;
    TScriptBlock* block = ScriptCompile(text.c_str(), signature, nullptr);
    if (blocks.size() >= MAX_BLOCKS) {
      *uncached = block != nullptr;
      return block;
    }
    blocks.emplace(text, block);
    return block;
  }
  void Clear() {
    for (auto& [text, block] : blocks) {
      if (block) ScriptBlockFree(block);
    }
    blocks.clear();
  }

 private:
  std::map<std::string, TScriptBlock*> blocks;
};

}  // namespace harness_fuzz
