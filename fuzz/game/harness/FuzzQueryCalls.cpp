// Turns bytes into a script of calls of the query, named-object, object-list,
// group and spawning functions (tests/game/harness/QueryRefcountCalls.h) on
// the clearing (two towns, 2048 units) in the headless game. The script's values come in every
// state: live, of a dead object, unassigned, released (held once, then
// dropped), a hero's own army list, a named object's query, objects passed
// where queries are wanted; the input also mixes assignments between them in
// with the calls. Each argument is drawn by a byte. Whatever the script
// calls, nothing crashes or leaks, the script's stack ends exactly as deep
// as the same script without the calls, and once its values are gone every
// query holds exactly the references the world accounts for (name
// registries, the party, set operations) plus those it held before. The
// input's own objects are erased as it ends.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/script/CInterpreter.h"
#include "engine/script/CScriptCompiler.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptSystem.h"
#include "engine/world/CVXMap.h"
#include "fuzz/game/harness/HarnessScriptRun.h"
#include "fuzz/zovm/base/FuzzEntropicOff.h"
#include "game/objects/CVXScriptObj.h"
#include "tests/game/harness/QueryRefcountCalls.h"
#include "tests/game/harness/QueryRefcountSnapshot.h"
#include "tests/harness/GameHarness.h"
#include "zovm/file/CLog.h"

namespace {

// The restart interval: what the calls make piles up in the game (each
// input erases the objects it and its calls made). A start after the first
// (the classes stay loaded) costs about as much as two inputs.
constexpr u32 QCALLS_INPUTS_PER_GAME = 128;
constexpr u32 QCALLS_MAX_STATEMENTS = 24;
constexpr u32 QCALLS_RESUMES = 4;

// Assignments between the script's values, drawn beside the calls.
constexpr const char* QCALLS_ASSIGNMENTS[] = {"qa = qd;", "qd = qa;", "qr = qa;", "qa = qn;", "qr = na;",
                                              "qa = o;",  "qd = x;",  "na = nb;", "nb = na;", "la = lf;",
                                              "lf = la;", "lr = la;", "la = ln;", "lf = ln;"};

struct TQueryCallsReader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  u8 Byte() { return at < size ? data[at++] : 0; }
  bool Empty() const { return at >= size; }
};

struct TQueryCallsGame {
  TQueryCallsGame() {
    harness = std::make_unique<CGameHarness>();
    GetLog().enabled = 0;
  }
  bool Restart() {
    baselines.Clear();
    started = harness_fuzz::StartOnClearing(*harness) == nullptr;
    inputs = 0;
    natives = query_calls::Natives(g_ScriptVM);
    return started;
  }
  std::unique_ptr<CGameHarness> harness;
  // The scripts without calls each input is measured against, compiled
  // once a game (ends before the harness does).
  harness_fuzz::CCompiledScripts baselines;
  std::vector<TScriptFuncDesc> natives;
  bool started = false;
  u32 inputs = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TQueryCallsGame* game = nullptr;
  if (!game) {
    game = new TQueryCallsGame;
    if (!game->Restart()) return 0;
    // The game ends before the caches its start made are destroyed at exit.
    std::atexit([] { delete game; });
  } else if (!game->started || ++game->inputs > QCALLS_INPUTS_PER_GAME) {
    if (!game->Restart()) return 0;
  }
  if (game->natives.empty() || size > 4096) return 0;
  TQueryCallsReader in{data, size};
  CGameHarness& harness = *game->harness;
  const TRect bounds = harness.Map()->GetBounds();
  const TPoint c{(bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2};
  // What the natives make (carriers, spawned and trained units) goes with
  // the input's own objects as it ends.
  static harness_fuzz::CInputReset& reset = *new harness_fuzz::CInputReset;
  reset.Take(harness.Game());
  CVXScriptObj* unit = harness.Make("GaulAxeman", 0, c);
  CVXScriptObj* dead = harness.Make("GaulAxeman", 1, {c.x + 150, c.y});
  CVXScriptObj* hero = harness.Make("GaulHero", 0, {c.x - 150, c.y + 50});
  if (!unit || !dead || !hero) {
    if (!reset.End(harness.Game())) game->started = false;
    return 0;
  }
  dead->Damage(dead->health + 1000);
  // The missing object: none, or a unit's handle used as a hero.
  const THandle objects[4] = {unit->handle, dead->handle, (in.Byte() & 1) ? HANDLE_NONE : unit->handle, hero->handle};

  std::string body;
  const u32 choices = static_cast<u32>(game->natives.size() + std::size(QCALLS_ASSIGNMENTS));
  for (u32 n = 0; n < QCALLS_MAX_STATEMENTS && !in.Empty(); ++n) {
    const u32 pick = (u32{in.Byte()} << 8 | in.Byte()) % choices;
    if (pick >= game->natives.size()) {
      body += std::string(QCALLS_ASSIGNMENTS[pick - game->natives.size()]) + "\n";
    } else {
      body += query_calls::Statement(game->natives[pick], [&] { return in.Byte(); });
    }
  }
  const std::string text = query_calls::Script("", body);
  TScriptBlock* block = ScriptCompile(text.c_str(), query_calls::SIGNATURE, nullptr);
  bool baselineUncached = false;
  TScriptBlock* baseline = game->baselines.Get(query_calls::Script("", ""), query_calls::SIGNATURE, &baselineUncached);
  if (block && baseline) {
    const i64 want = harness_fuzz::RunToEnd(baseline, objects, QCALLS_RESUMES);
    const query_refcount::TSnapshot before = query_refcount::Take();
    const i64 got = harness_fuzz::RunToEnd(block, objects, QCALLS_RESUMES);
    if (want >= 0 && got >= 0 && want != got) {
      std::fprintf(stderr, "stack ends at %lld instead of %lld after:\n%s", static_cast<long long>(got),
                   static_cast<long long>(want), text.c_str());
      __builtin_trap();
    }
    if (got >= 0) {
      const std::string changes = query_refcount::ReferenceChanges(before, query_refcount::Take());
      if (!changes.empty()) {
        std::fprintf(stderr, "%safter:\n%s", changes.c_str(), text.c_str());
        __builtin_trap();
      }
    }
  }
  if (block) ScriptBlockFree(block);
  if (baselineUncached) ScriptBlockFree(baseline);
  harness_fuzz::DumpStateIfAsked(harness);
  if (!reset.End(harness.Game())) game->started = false;
  return 0;
}
