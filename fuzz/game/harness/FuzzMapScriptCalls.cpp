// Turns bytes into a script of calls of the map-change, saving, translation,
// map and selection query functions with hostile arguments drawn from the
// bytes: integers from the ends of the range, players 0 to 17, points on
// and far off the map, texts that climb out of folders, format directives
// beyond their parameters, long and empty texts. The script runs on the
// clearing in the headless game, with translation tables that hold format
// texts and a local selection drawn from the bytes over a unit, a hero with
// an army and a cart. Whatever it calls, nothing crashes or leaks, every
// call returns (the game is no adventure, so nothing waits), no request to
// the main loop is left behind and no file is written.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXLanguage.h"
#include "engine/render/CVXFog.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/script/CInterpreter.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptSystem.h"
#include "engine/script/TScriptBlock.h"
#include "engine/world/CVXMap.h"
#include "fuzz/game/harness/HarnessScriptRun.h"
#include "fuzz/zovm/base/FuzzEntropicOff.h"
#include "game/buildings/CVXWagon.h"
#include "game/objects/CVXHero.h"
#include "game/objects/CVXScriptObj.h"
#include "game/services/GameRequests.h"
#include "game/ui/CVXUserInput.h"
#include "tests/harness/GameHarness.h"
#include "zovm/file/CLog.h"

namespace {

// Each entry is a script expression, with negatives spelled as subtractions so that no literal
// leaves the int range: the lowest int is 0 - 2147483647 - 1. A byte picks modulo the 12 entries,
// so 14 gives entry 2, the zero.
constexpr const char* MAPCALLS_INTS[] = {"(0 - 2147483647 - 1)", "(0 - 1)", "0",    "1",     "2",         "15",
                                         "16",                   "17",      "1024", "30000", "2147483647", "(0 - 65536)"};
// Each entry carries its own quotes and is pasted into the script as a literal. "Greeting",
// "Twice" and "Gold" must match the keys in MAPCALLS_LOC, or no drawn text finds an entry there.
constexpr const char* MAPCALLS_TEXTS[] = {
    "\"\"",         "\"winter\"",   "\"WINTER\"", "\"summer\"",       "\"../up\"",      "\"a/b\"",
    "\"C:x\"",      "\"..\"",       "\"A\"",      "\"%s1\"",          "\"%s9%d3%\"",    "\"%%%s2%s3\"",
    "\"Greeting\"", "\"Twice\"",    "\"Gold\"",   "\"nowhere\"",      "\"clearing\"",   "\"%s1%s1%s1%s1%s1%s1%s1%s1\""};
// Calls with I for an integer, P for a point, S for a text.
constexpr const char* MAPCALLS_CALLS[] = {
    "MapName();",          "ChangeMap(S, S);",        "SaveAdventure(S);",   "WaitForMapChange();",
    "SetNextSeason(S);",   "Translate(S);",           "Translatef(S, S);",   "Translatef(S, S, S);",
    "Translatef(S, S, S, S);", "ExploreCircle(I, P, I);", "ExploreArea(I, S);", "Party();",
    "SelAvgLevel();",      "SelAvgFood();",           "SelectionGold();",    "SelectionFood();",
    "GetMapRect().right();", "GetVec(P, P, I).x();",  "IsPassable(P);",      "IsPassable3x3(P);",
    "NoTents();"};
// The calls pass at most three texts after the format, so %s4 in "Gold" always lacks its
// parameter, and %d2 in "Twice" asks for a number where a text is passed.
constexpr const char* MAPCALLS_LOC =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<translationtable>\n"
    "  <translationtableentry text=\"Greeting\" result=\"Hello %s1, %s2 of %s3\"/>\n"
    "  <translationtableentry text=\"Twice\" result=\"[%s1|%s1|%d2]\"/>\n"
    "  <translationtableentry text=\"Gold\" result=\"gold %s4\"/>\n"
    "</translationtable>\n";
constexpr u32 MAPCALLS_INPUTS_PER_GAME = 128;
constexpr u32 MAPCALLS_MAX_CALLS = 24;
constexpr u32 MAPCALLS_SLICES = 4;

struct TMapCallsReader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  // Past the end this yields 0, so a call begun on the last byte is still completed, with the
  // first entry of each list.
  u8 Byte() { return at < size ? data[at++] : 0; }
  bool Empty() const { return at >= size; }
};

// A letter is a placeholder only when a comma or closing bracket follows, which leaves the S of
// "SaveAdventure" alone. "Translate(S);" with byte 12 becomes Translate("Greeting"); on a line of
// its own.
std::string Statement(const char* call, TMapCallsReader& in) {
  std::string out;
  for (const char* c = call; *c; ++c) {
    if (*c == 'I' && (c[1] == ',' || c[1] == ')')) {
      out += MAPCALLS_INTS[in.Byte() % std::size(MAPCALLS_INTS)];
    } else if (*c == 'P' && (c[1] == ',' || c[1] == ')')) {
      // A point uses two bytes, one for each coordinate.
      out += std::string("Point(") + MAPCALLS_INTS[in.Byte() % std::size(MAPCALLS_INTS)] + ", " +
             MAPCALLS_INTS[in.Byte() % std::size(MAPCALLS_INTS)] + ")";
    } else if (*c == 'S' && (c[1] == ',' || c[1] == ')')) {
      out += MAPCALLS_TEXTS[in.Byte() % std::size(MAPCALLS_TEXTS)];
    } else {
      out += *c;
    }
  }
  return out + "\n";
}

// Lives across inputs: the harness and tables are made once, while Restart replaces the view and
// the input. Members are destroyed in reverse order, so both go before the harness.
struct TMapCallsGame {
  TMapCallsGame() {
    harness = std::make_unique<CGameHarness>();
    GetLog().enabled = 0;
    std::FILE* file = std::fopen("mapcalls.loc.xml", "wb");
    if (file) {
      std::fputs(MAPCALLS_LOC, file);
      std::fclose(file);
    }
    (void)gameTable.Load("mapcalls.loc.xml");
    (void)adventureTable.Load("mapcalls.loc.xml");
  }
  bool Restart() {
    // Both are dropped before the new start and made again only if it succeeds. After a failed
    // start they are null, so callers must check the result before using them.
    input.reset();
    view.reset();
    started = harness_fuzz::StartOnClearing(*harness) == nullptr;
    inputs = 0;
    if (!started) return false;
    harness_fuzz::QuietMap(*harness);
    view = std::make_unique<CVXVisibleManager>();
    const TRect b = harness->Map()->GetBounds();
    const TPoint centre = CVXVisibleManager::MapToScreen((b.left + b.right) / 2, (b.top + b.bottom) / 2);
    // The view spans 800 by 600 pixels around the map's centre, counting both edges: a centre x of
    // 1000 gives 600 to 1399.
    view->SetViewRect(TRect{centre.x - 400, centre.y - 300, centre.x + 399, centre.y + 299});
    if (g_Fog) {
      g_Fog->Hide();
      g_Fog->RefreshFogHidden();
    }
    input = std::make_unique<CVXUserInput>();
    return true;
  }
  std::unique_ptr<CGameHarness> harness;
  std::unique_ptr<CVXVisibleManager> view;
  std::unique_ptr<CVXUserInput> input;
  CTranslationTable gameTable;
  CTranslationTable adventureTable;
  bool started = false;
  u32 inputs = 0;
};

// Runs the block for a few slices; whether it finished.
bool RunBlock(TScriptBlock* block) {
  CInterpreter in(g_ScriptVM, block);
  // Stops early once the state is no longer running. The sleep a slice asks for is ignored, and
  // the next slice follows at once.
  for (u32 k = 0; k < MAPCALLS_SLICES && in.GetEndState() == SCRIPT_RUNNING; ++k) {
    i32 sleep = 0;
    (void)in.Run(SCRIPT_SYNC_BUDGET, &sleep, nullptr);
  }
  // A block still running after the last slice counts as unfinished, as does one that ended in any
  // other state. The interpreter is gone on return, before the caller frees the block.
  return in.GetEndState() == SCRIPT_FINISHED;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TMapCallsGame* game = nullptr;
  if (!game) {
    game = new TMapCallsGame;
    if (!game->Restart()) return 0;
    // Exit handlers and static destructors run in reverse order, so registering after the first
    // start deletes the game before statics built during that start are destroyed.
    std::atexit([] { delete game; });
  } else if (!game->started || ++game->inputs > MAPCALLS_INPUTS_PER_GAME) {
    // Reached after a failed start or cleanup, or when the count runs out. The input that starts a
    // game leaves the count at 0, so 128 more follow before the next restart.
    if (!game->Restart()) return 0;
  }
  if (size > 2048) return 0;
  TMapCallsReader in{data, size};
  CGameHarness& harness = *game->harness;
  const TRect bounds = harness.Map()->GetBounds();
  const TPoint c{(bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2};
  static harness_fuzz::CInputReset& reset = *new harness_fuzz::CInputReset;
  // Must come before the first Make. Each return below goes through End, and a failed End clears
  // started so that the next input gets a fresh game.
  reset.Take(harness.Game());
  CVXScriptObj* unit = harness.Make("GaulAxeman", 0, c);
  CVXScriptObj* hero = harness.Make("GaulHero", 0, {c.x - 150, c.y + 50});
  CVXScriptObj* cart = harness.Make("OxCart", 0, {c.x + 150, c.y - 50});
  if (!unit || !hero || !cart) {
    if (!reset.End(harness.Game())) game->started = false;
    return 0;
  }
  if (auto* leader = ObjectCast<CVXHero>(hero)) {
    leader->army.Add(unit->handle);
    // This handle comes from no object made here, so calls that walk the army also meet a member
    // that may name nothing.
    leader->army.Add(HANDLE_NONE - 1);
  }
  if (auto* wagon = ObjectCast<CVXWagon>(cart)) {
    wagon->amount = (in.Byte() & 1) ? 2147483647 : 40;
    wagon->type = in.Byte() & 1;
  }
  // Bits 0 to 2 select the unit, hero and cart: 5 selects the unit and the cart. The old selection
  // is cleared first because the input object outlives a single run.
  const u8 chosen = in.Byte();
  game->input->ClearSelection(false);
  game->input->ClearCurrentSelection();
  CVXScriptObj* const people[] = {unit, hero, cart};
  for (u32 i = 0; i < 3; ++i) {
    if (chosen & (1u << i)) game->input->AddToSelection(people[i], true);
  }
  CTranslationTable* const previousGame = g_GameTranslationTable;
  CTranslationTable* const previousAdventure = g_AdvTranslationTable;
  const u8 tables = in.Byte();
  // A clear bit leaves that table null, so translation also runs with one table or none. The
  // previous pointers are put back at the end.
  g_GameTranslationTable = (tables & 1) ? &game->gameTable : nullptr;
  g_AdvTranslationTable = (tables & 2) ? &game->adventureTable : nullptr;

  std::string body;
  // A call takes at most six bytes, one to pick it and five for GetVec's two points and integer,
  // so 24 calls read no more than 144.
  for (u32 n = 0; n < MAPCALLS_MAX_CALLS && !in.Empty(); ++n) {
    body += Statement(MAPCALLS_CALLS[in.Byte() % std::size(MAPCALLS_CALLS)], in);
  }
  TScriptBlock* block = ScriptCompile(body.c_str(), "void", nullptr);
  // A script that does not compile is skipped, but the request check and the cleanup below still
  // run.
  if (block) {
    if (!RunBlock(block)) {
      std::fprintf(stderr, "the calls did not return:\n%s", body.c_str());
      // The script is printed first because the trap ends the process.
      __builtin_trap();
    }
    ScriptBlockFree(block);
  }
  if (g_GameRequests.mapChangeRequest || g_GameRequests.saveRequest) {
    std::fprintf(stderr, "a request was left to the main loop by:\n%s", body.c_str());
    __builtin_trap();
  }
  g_GameTranslationTable = previousGame;
  g_AdvTranslationTable = previousAdventure;
  if (auto* leader = ObjectCast<CVXHero>(hero)) {
    // The army and selection are emptied while the objects still exist, before End.
    leader->army.Remove(unit->handle);
    leader->army.Remove(HANDLE_NONE - 1);
  }
  game->input->ClearSelection(false);
  game->input->ClearCurrentSelection();
  harness_fuzz::DumpStateIfAsked(harness);
  if (!reset.End(harness.Game())) game->started = false;
  return 0;
}
