// Feeds bytes as a player's selection work and as its saved sections, on
// the clearing in the headless game. The input is a run of two-byte steps
// until the step 0xFF: a selection command of player 0 or 1 executed as
// the game executes it (filter; add or remove of one of the input's
// objects; recall or assignment of a control group, its number as sent,
// beyond 9 too), a death or an erase of an object, and a change of the
// control the other player grants. The input's objects: units of both
// players, a hero with two units of its army, buildings of both (the
// Romans' a "Stonehenge"), a chest, an area, a dead unit and handles that
// name nothing. After every step the selection keeps its rules (no handle
// twice, a building, chest or foreign object alone, an empty selection
// controllable).
// The bytes after the 0xFF step are loaded as a "selection" section (first
// byte even) or a whole "Player" record (odd); what loads is saved, loaded
// and saved again to the same bytes. The objects the input made are erased
// as it ends; the game keeps ticking.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <vector>

#include "engine/core/CVXPersistStream.h"
#include "engine/world/CVXMap.h"
#include "game/commands/CVXCmdBase.h"
#include "game/modes/CVXGame.h"
#include "game/objects/CVXHero.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnit.h"
#include "game/services/CVXPlayer.h"
#include "game/services/CVXSelection.h"
#include "fuzz/game/harness/HarnessScriptRun.h"
#include "fuzz/zovm/base/FuzzEntropicOff.h"
#include "tests/engine/core/PersistBytes.h"
#include "tests/harness/GameHarness.h"
#include "zovm/file/CLog.h"

namespace {

constexpr u32 SELECTION_INPUTS_PER_GAME = 256;
constexpr u32 SELECTION_MAX_STEPS = 256;
constexpr u8 SELECTION_END_STEPS = 0xFF;

struct TSelectionPlace {
  const char* className;
  i32 owner;
  i32 dx;
  i32 dy;
};
// The input's objects around the map's centre; then the dead unit and two
// handles of nothing.
constexpr TSelectionPlace SELECTION_OBJECTS[] = {
    {"GaulAxeman", 0, 0, 0},          {"GaulSlinger", 0, 80, 0},       {"GaulHero", 0, -160, 80},
    {"GaulAxeman", 0, -240, 80},      {"GaulSlinger", 0, -320, 80},    {"GaulHouse", 0, -500, -400},
    {"DefItemHolder", 0, 200, 200},   {"Area", 0, 300, 300},           {"RomanLegionary", 1, 400, 0},
    {"RomanHouse", 1, 700, -400},     {"Stonehenge", 1, -800, 500},    {"GaulAxeman", 0, 100, -100},
};
constexpr u32 SELECTION_HERO = 2;
constexpr u32 SELECTION_DEAD = 11;
constexpr u32 SELECTION_POOL = std::size(SELECTION_OBJECTS) + 2;

struct TSelectionGame {
  TSelectionGame() {
    harness = std::make_unique<CGameHarness>();
    GetLog().enabled = 0;
  }
  bool Restart() {
    started = harness_fuzz::StartOnClearing(*harness) == nullptr;
    inputs = 0;
    if (started) harness_fuzz::QuietMap(*harness);
    return started;
  }
  std::unique_ptr<CGameHarness> harness;
  bool started = false;
  u32 inputs = 0;
};

std::vector<THandle> MakePool(CGameHarness& harness) {
  std::vector<THandle> pool(SELECTION_POOL, HANDLE_NONE);
  const TRect bounds = harness.Map()->GetBounds();
  const TPoint c{(bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2};
  for (u32 n = 0; n < std::size(SELECTION_OBJECTS); ++n) {
    const TSelectionPlace& place = SELECTION_OBJECTS[n];
    if (CVXScriptObj* made = harness.Make(place.className, place.owner, {c.x + place.dx, c.y + place.dy})) {
      pool[n] = made->handle;
    }
  }
  if (auto* hero = ObjectCast<CVXHero>(HandleGet(pool[SELECTION_HERO]))) {
    for (u32 n : {SELECTION_HERO + 1, SELECTION_HERO + 2}) {
      if (auto* unit = ObjectCast<CVXUnit>(HandleGet(pool[n]))) (void)unit->AttachHero(hero);
    }
  }
  if (auto* dead = ObjectCast<CVXScriptObj>(HandleGet(pool[SELECTION_DEAD]))) dead->Damage(dead->health + 1000);
  pool[SELECTION_POOL - 1] = 0xFFFE;
  return pool;
}

void Check(bool holds) {
  if (!holds) __builtin_trap();
}

// The rules every selection keeps, whatever was done to it.
void CheckRules(const CVXSelection& selection) {
  const std::vector<THandle>& handles = selection.GetHandles();
  for (std::size_t i = 0; i < handles.size(); ++i) {
    for (std::size_t j = i + 1; j < handles.size(); ++j) Check(handles[i] != handles[j]);
  }
  if (handles.empty()) Check(selection.type == SELECTION_EMPTY && selection.control == 1);
  if (selection.type == SELECTION_SINGLE || selection.control == 0) Check(handles.size() == 1);
}

template <class T>
void Execute(i32 player, T& command) {
  command.Init(player);
  command.Execute();
}

void RunStep(CVXGameSingle& game, const std::vector<THandle>& pool, u8 op, u8 arg) {
  const i32 player = op & 1;
  const THandle handle = pool[arg % SELECTION_POOL];
  switch ((op >> 1) % 8) {
    case 0: {
      CVXCmdSelFilter filter;
      Execute(player, filter);
      break;
    }
    case 1: {
      CVXCmdSelAdd add;
      add.handles = {handle, pool[(arg >> 4) % SELECTION_POOL]};
      Execute(player, add);
      break;
    }
    case 2: {
      CVXCmdSelRemove remove;
      remove.handles = {handle};
      Execute(player, remove);
      break;
    }
    case 3: {
      CVXCmdSelSetNum assign;
      assign.number = arg;
      Execute(player, assign);
      break;
    }
    case 4: {
      CVXCmdSelShortcut recall;
      recall.number = arg;
      recall.add = static_cast<u8>(op >> 7);
      Execute(player, recall);
      break;
    }
    case 5:
      if (auto* object = ObjectCast<CVXScriptObj>(HandleGet(handle)); object && !object->IsDead()) object->Die();
      break;
    case 6:
      if (auto* object = ObjectCast<CVXScriptObj>(HandleGet(handle))) object->Erase();
      break;
    case 7: {
      CVXPlayer& other = *game.GetPlayer(static_cast<u32>(1 - player));
      other.SetDiplomacy(*game.GetPlayer(static_cast<u32>(player)), arg);
      break;
    }
  }
}

void RoundTrip(CVXGameSingle& game, const uint8_t* data, size_t size) {
  if (size == 0) return;
  const Bytes bytes(data + 1, data + size);
  if (data[0] % 2 == 0) {
    CVXSelection loaded(game.GetPlayer(0));
    if (PersistLoad(bytes, [&](CVXPersistStream& s) { loaded.Persist(s); })) return;
    const Bytes saved = PersistSave([&](CVXPersistStream& s) { loaded.Persist(s); });
    CVXSelection again(game.GetPlayer(0));
    Check(PersistLoad(saved, [&](CVXPersistStream& s) { again.Persist(s); }) == nullptr);
    Check(PersistSave([&](CVXPersistStream& s) { again.Persist(s); }) == saved);
  } else {
    CVXPlayer loaded;
    if (PersistLoad(loaded, bytes)) return;
    const Bytes saved = PersistSave(loaded);
    CVXPlayer again;
    Check(PersistLoad(again, saved) == nullptr);
    Check(PersistSave(again) == saved);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TSelectionGame* game = nullptr;
  if (!game) {
    game = new TSelectionGame;
    if (!game->Restart()) return 0;
    std::atexit([] { delete game; });
  } else if (!game->started || ++game->inputs > SELECTION_INPUTS_PER_GAME) {
    if (!game->Restart()) return 0;
  }
  if (size > (1u << 16)) return 0;
  CGameHarness& harness = *game->harness;
  CVXGameSingle& running = harness.Game();
  static harness_fuzz::CInputReset& reset = *new harness_fuzz::CInputReset;
  reset.Take(running);
  u32 savedRelations[2] = {running.GetPlayer(0)->relations[1], running.GetPlayer(1)->relations[0]};
  const std::vector<THandle> pool = MakePool(harness);

  size_t at = 0;
  for (u32 n = 0; n < SELECTION_MAX_STEPS && at + 1 < size && data[at] != SELECTION_END_STEPS; ++n, at += 2) {
    RunStep(running, pool, data[at], data[at + 1]);
    for (u32 p = 0; p < 2; ++p) CheckRules(running.GetPlayer(p)->selection);
  }
  if (at < size && data[at] == SELECTION_END_STEPS) RoundTrip(running, data + at + 1, size - at - 1);

  if (!harness.Tick()) game->started = false;
  // The next input starts with empty selections and groups and the
  // relations the start gave.
  for (u32 p = 0; p < 2; ++p) {
    CVXPlayer& record = *running.GetPlayer(p);
    record.selection.Clear();
    for (i32 g = 0; g < CONTROL_GROUP_COUNT; ++g) record.GetControlGroup(g)->Clear();
  }
  running.GetPlayer(1)->SetDiplomacy(*running.GetPlayer(0), savedRelations[1]);
  running.GetPlayer(0)->SetDiplomacy(*running.GetPlayer(1), savedRelations[0]);
  if (game->started) {
    running.cmdPump.Clear();
    running.tickLog.Clear();
    if (!reset.End(running)) game->started = false;
  }
  return 0;
}
