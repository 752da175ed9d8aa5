#pragma once
// What the harness's fuzz targets share: object arguments for a script, a
// run to its end with the stack depth it ends at, and the erasing of what an
// input made.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
#include "engine/world/CVXExploration.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/CVXPathfinder.h"
#include "fuzz/engine/core/FuzzHandles.h"
#include "game/buildings/CVXArrowShot.h"
#include "game/buildings/CVXCatapultShot.h"
#include "game/buildings/CVXFeedback.h"
#include "game/buildings/CVXSettlement.h"
#include "game/buildings/CVXWarehouse.h"
#include "game/commands/GameHashes.h"
#include "game/modes/CVXGame.h"
#include "game/modes/IngameChat.h"
#include "game/modes/TVXGameSettings.h"
#include "game/modes/TVXGameStats.h"
#include "game/objects/CVXFireSmoke.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnit.h"
#include "game/queries/CVXAQuery.h"
#include "game/queries/CVXNameRegistry.h"
#include "game/services/CVXPlayer.h"
#include "tests/harness/GameHarness.h"
#include "tests/support/BuildPaths.h"
#include "zovm/file/CShadowFile.h"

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

// The handle table as it stands when taken; EraseNewObjects then erases
// every script object made since (records that summon, train or spawn leave
// objects the input never named) and ends the marks and shots made since,
// and RestoreHandles puts the table's free lists back as they were, so that
// the next input's objects get the handles they would get in a game of its
// own (FIFO reuse otherwise hands every input fresh handles further on).
// An object is new when its handle held nothing or another object when the
// snapshot was taken.
//
// The table's own snapshot copies and walks only its touched stretches, and
// the erase walks only those as they stand then (copying and comparing all
// 64K entries was 5-7 % of an input). Every CHECK_EVERY-th snapshot (every
// one with ZV_HARNESS_CHECK_SNAPSHOT set) also copies the whole table and
// traps unless the erase finds the same objects in both and the restore
// leaves the table, links and lists byte for byte as that copy.
class CObjectSnapshot {
 public:
  static constexpr u32 CHECK_EVERY = 16;

  ZV_FUZZ_TABLE_WALK void Take() {
    handles.Take();
    checking = ++takes % CHECK_EVERY == 0 || std::getenv("ZV_HARNESS_CHECK_SNAPSHOT") != nullptr;
    if (checking) {
      const auto& table = handle_detail::g_HandleObjects;
      const auto& lists = handle_detail::g_HandleLists;
      whole.assign(std::begin(table), std::end(table));
      wholeLinks.assign(std::begin(lists.links), std::end(lists.links));
      wholeLists = {lists.sync, lists.async};
    }
  }
  ZV_FUZZ_TABLE_WALK void EraseNewObjects() {
    TNewObjects found;
    for (u32 h = FuzzWalkFirst(); h < HANDLE_NONE; h = FuzzWalkNext(h)) {
      Classify(h, handles.Held(static_cast<THandle>(h)), found);
    }
    if (checking) {
      TNewObjects full;
      for (u32 h = 0; h < HANDLE_NONE; ++h) Classify(h, whole[h], full);
      Check(full.made == found.made && full.passing == found.passing,
            "the touched stretches of the handle table missed objects made since the snapshot");
    }
    // Erasing one may erase others (what it carries or holds): each is
    // erased only while its handle still holds it.
    for (const auto& [handle, object] : found.made) {
      if (HandleGet(handle) == object) object->Erase();
    }
    // Marks and shots in flight end with the input too: left, they ended
    // (and a shot hit whatever stood where it landed) in the ticks of later
    // inputs, which then behaved otherwise than alone, and every input whose
    // marks outlived it cost libFuzzer a second run and a leak check.
    for (const auto& [handle, object] : found.passing) {
      if (HandleGet(handle) != object) continue;
      if (auto* mark = ObjectCast<CVXFeedback>(object)) {
        mark->End();
      } else {
        (void)object->KillAllThreads();
        delete object;
      }
    }
  }
  // After EraseNewObjects: when every entry holds what it held at Take, the
  // links, the lists' ends and the touched stretches go back as they were
  // then; true. False, and the table left as it stands, when an entry holds
  // something else (an object the game held before is gone or moved, or
  // one made since outlived the erase): the game no longer stands as it did.
  ZV_FUZZ_TABLE_WALK bool RestoreHandles() {
    if (!handles.EntriesAsTaken()) return false;
    handles.Restore();
    if (checking) {
      const auto& table = handle_detail::g_HandleObjects;
      const auto& lists = handle_detail::g_HandleLists;
      const std::array<handle_detail::TFreeList, 2> ends = {lists.sync, lists.async};
      Check(std::equal(whole.begin(), whole.end(), std::begin(table)) &&
                std::equal(wholeLinks.begin(), wholeLinks.end(), std::begin(lists.links)) &&
                std::memcmp(&ends, &wholeLists, sizeof ends) == 0,
            "the restored handle table differs from its copy");
    }
    return true;
  }

 private:
  struct TNewObjects {
    std::vector<std::pair<THandle, CVXScriptObj*>> made;
    std::vector<std::pair<THandle, CVXMapObj*>> passing;
  };

  static void Check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "%s\n", what);
    __builtin_trap();
  }
  static void Classify(u32 h, CHandleObject* before, TNewObjects& out) {
    CHandleObject* now = handle_detail::g_HandleObjects[h];
    if (!now || now == before) return;
    if (auto* object = ObjectCast<CVXScriptObj>(now)) {
      out.made.emplace_back(static_cast<THandle>(h), object);
    } else if (ObjectCast<CVXFeedback>(now) || ObjectCast<CVXArrowShot>(now) || ObjectCast<CVXCatapultShot>(now)) {
      out.passing.emplace_back(static_cast<THandle>(h), static_cast<CVXMapObj*>(now));
    }
  }

  CHandleTableSnapshot handles;
  u32 takes = 0;
  bool checking = false;
  // The whole table, its links and its lists' ends, when this snapshot is
  // checked.
  std::vector<CHandleObject*> whole;
  std::vector<u16> wholeLinks;
  std::array<handle_detail::TFreeList, 2> wholeLists{};
};

// The game's counters and words besides its objects that an input moves on
// and that cost little to put back as the input ends: the synchronised and
// the local random generators, the command id seed (every command an object
// runs takes one), the live hashes and the world's hash words, the players'
// statistics (units made and lost...) and relation words (with the masks
// derived from them), the gold and food of the settlements' warehouses,
// and the chat's lines. Left, they made every later input draw other
// numbers, name other commands and find less gold than it did alone, and a
// chat line kept made its input count as a leak (a rerun and a scan of the
// whole heap each).
class CGameCounters {
 public:
  void Take(CVXBasicGame& game) {
    syncSeed = game.GetSyncRandom().GetSeed();
    normalSeed = game.GetNormalRandom().GetSeed();
    cmdIdSeed = game.cmdIdSeed;
    hashes = g_GameHashes;
    worldHashes = {g_PosSyncHash, g_PathSyncHash, g_ExploreSyncHash, g_FireSmokeSyncHash};
    stats = game.GetStats();
    chatLines = g_IngameChat.messages.size();
    stocks.clear();
    if (CVXMap* map = game.GetMap()) {
      for (const auto& slot : map->GetSettlements()) {
        const auto* settlement = ObjectCast<CVXSettlement>(slot.get());
        const CVXWarehouse* warehouse = settlement ? settlement->GetWarehouse() : nullptr;
        if (warehouse) stocks.push_back({warehouse->handle, {warehouse->stock[0], warehouse->stock[1]}});
      }
    }
    for (i32 p = 0; p < PLAYER_COUNT; ++p) players[p] = Relations(*game.GetPlayer(static_cast<u32>(p)));
  }
  // False when the players' relations do not come back as they were or a
  // warehouse is gone.
  bool Restore(CVXBasicGame& game) {
    game.GetSyncRandom().Seed(syncSeed);
    game.GetNormalRandom().Seed(normalSeed);
    game.cmdIdSeed = cmdIdSeed;
    g_GameHashes = hashes;
    g_PosSyncHash = worldHashes[0];
    g_PathSyncHash = worldHashes[1];
    g_ExploreSyncHash = worldHashes[2];
    g_FireSmokeSyncHash = worldHashes[3];
    game.GetStats() = stats;
    if (g_IngameChat.messages.size() > chatLines) g_IngameChat.messages.resize(chatLines);
    bool same = true;
    for (const auto& [handle, stock] : stocks) {
      auto* warehouse = ObjectCast<CVXWarehouse>(HandleGet(handle));
      if (!warehouse) {
        same = false;
        continue;
      }
      warehouse->stock[0] = stock[0];
      warehouse->stock[1] = stock[1];
    }
    for (i32 p = 0; p < PLAYER_COUNT; ++p) {
      CVXPlayer& player = *game.GetPlayer(static_cast<u32>(p));
      if (Relations(player) == players[p]) continue;
      for (i32 other = 0; other < PLAYER_COUNT; ++other) {
        if (other != p && player.relations[other] != players[p].relations[other]) {
          player.SetDiplomacy(*game.GetPlayer(static_cast<u32>(other)), players[p].relations[other]);
        }
      }
      player.allied = players[p].allied;
    }
    for (i32 p = 0; p < PLAYER_COUNT; ++p) same = same && Relations(*game.GetPlayer(static_cast<u32>(p))) == players[p];
    return same;
  }

 private:
  struct TRelations {
    u32 enemyflags = 0;
    u32 viewflags = 0;
    u32 seeflags = 0;
    u32 supportflags = 0;
    u32 controlflags = 0;
    std::array<u32, PLAYER_COUNT> relations{};
    i32 allied = 0;
    bool operator==(const TRelations&) const = default;
  };
  static TRelations Relations(const CVXPlayer& player) {
    TRelations out{player.enemyflags, player.viewflags, player.seeflags, player.supportflags, player.controlflags,
                   {}, player.allied};
    std::copy(std::begin(player.relations), std::end(player.relations), out.relations.begin());
    return out;
  }

  u32 syncSeed = 0;
  u32 normalSeed = 0;
  u32 cmdIdSeed = 0;
  TVXGameHashes hashes;
  std::array<u32, 4> worldHashes{};
  TVXGameStatsTable stats;
  size_t chatLines = 0;
  std::vector<std::pair<THandle, std::array<i32, 2>>> stocks;
  std::array<TRelations, PLAYER_COUNT> players{};
};

// Whether the world holds no query: no group or named object, no computed
// query, no party query (as a new game on the clearing stands).
inline bool NoQueries() {
  for (const CVXNameRegistry* registry : {g_pGroupRegistry, g_pNamedObjRegistry, g_pTemplateNamedObjRegistry}) {
    if (registry && !registry->GetEntries().empty()) return false;
  }
  for (const TVXQueryListInfo& info : GetComputedQueryLists()) {
    if (!info.list->empty()) return false;
  }
  return g_PartyQuery == nullptr;
}

// What the targets do around an input: Take before it makes anything, End
// as it ends (its objects erased, the handle table and the counters put
// back). The groups, named objects and computed queries an input made
// outlive its objects in the registries (a later input found its names);
// when the world held none at Take, End ends them all and the registries
// stand empty again, as in a new game. End is false when the game no
// longer stands as it did at Take (an object it held is gone, relations
// would not come back, queries it held changed): the target then starts a
// new game for the next input.
class CInputReset {
 public:
  void Take(CVXBasicGame& game) {
    objects.Take();
    counters.Take(game);
    queriesBefore = NoQueries();
  }
  [[nodiscard]] bool End(CVXBasicGame& game) {
    objects.EraseNewObjects();
    if (queriesBefore && !NoQueries()) CreateNameRegistries();
    const bool handles = objects.RestoreHandles();
    const bool same = counters.Restore(game);
    return same && handles;
  }

 private:
  CObjectSnapshot objects;
  CGameCounters counters;
  bool queriesBefore = false;
};

// With ZV_HARNESS_DUMP=<absolute folder> set, the state of the game as an
// input ends (before its objects are erased) goes to "<folder>/<n>.dump"
// (the desync dump: game time, seeds, hashes, every synchronised object) and
// "<folder>/<n>.debug.xml" (the debug save), n counting the process's
// inputs: the files of an input replayed alone and of the same input after
// others show what carried over into it.
inline void DumpStateIfAsked(CGameHarness& harness) {
  static const char* folder = std::getenv("ZV_HARNESS_DUMP");
  static u32 inputs = 0;
  if (!folder) return;
  const std::string base = std::string(folder) + "/" + std::to_string(inputs++);
  CStoreFile dump;
  (void)harness.Game().DumpDesync(dump);
  std::vector<u8> bytes(dump.GetSize());
  u32 done = 0;
  if (!dump.Seek(0, 0) && !dump.Read(bytes.data(), static_cast<u32>(bytes.size()), &done)) {
    if (FILE* file = std::fopen((base + ".dump").c_str(), "wb")) {
      std::fwrite(bytes.data(), 1, done, file);
      std::fclose(file);
    }
  }
  (void)harness.Game().SaveDebugXml(base.c_str());
}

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
