// Feeds bytes as command records, as peers and replays send them, and runs
// them on the clearing (two towns, 2048 units) in the headless game for a few ticks. The first
// byte chooses each player's selection among the input's objects, the
// second how many ticks run (1 to 4); the rest is a run of records read
// with the registry (CCmdRegistry::PersistCmd) until one is refused, at most
// CMDEXEC_MAX_RECORDS of them, each handed to the pump's network lists as a
// peer's command arrives. A handle below CMDEXEC_POOL_SIZE in a record names
// the input's object of that number: units of both players, a hero with an
// item, a barracks, a ship, a dead unit, a unit of player 1 with an item,
// handles that name nothing, and a chest of player 0 with an item; any
// other handle is kept as read. Whatever the records say, nothing crashes,
// leaks or trips the sanitizers, and the game keeps ticking. The script objects the input made (its own and those its records
// summoned or trained) are erased as it ends.
// Seeds: ZV_WRITE_CMDEXEC_SEEDS=<folder> makes the target write one seed per
// command type, and one of every type together, into the folder and stop.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/CVXPersistStream.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXSCRegistry.h"
#include "game/buildings/CVXItem.h"
#include "game/commands/CCmdRegistry.h"
#include "game/commands/CVXCmdBase.h"
#include "game/modes/CVXGame.h"
#include "game/objects/CVXItemHolder.h"
#include "game/objects/CVXScriptObj.h"
#include "game/services/CVXPlayer.h"
#include "fuzz/game/harness/HarnessScriptRun.h"
#include "fuzz/zovm/base/FuzzEntropicOff.h"
#include "tests/engine/core/PersistBytes.h"
#include "tests/harness/GameHarness.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CLog.h"

namespace {

// Each input erases the objects it made, but its records still change the
// game (players surrender, relations and speed change): a fresh one after
// this many inputs. A start after the first (the classes stay loaded) costs
// about as much as two inputs; the first costs seconds.
constexpr u32 CMDEXEC_INPUTS_PER_GAME = 128;
constexpr u32 CMDEXEC_MAX_RECORDS = 48;
constexpr u32 CMDEXEC_MAX_TICKS = 4;

// The input's objects by record handle number.
enum ECmdExecPool : u32 {
  POOL_UNIT = 0,      // a Gaul axeman of player 0
  POOL_ENEMY,         // a Roman legionary of player 1
  POOL_HERO,          // a Gaul hero of player 0, carrying POOL_ITEM
  POOL_ITEM,          // a healing draught
  POOL_BARRACKS,      // a Gaul barracks of player 0
  POOL_SHIP,          // a ship of player 0
  POOL_DEAD,          // a unit of player 0, killed
  POOL_SLINGER,       // a Gaul slinger of player 1, carrying POOL_FOREIGN_ITEM
  POOL_FOREIGN_ITEM,  // an iron sword
  POOL_NONE,          // HANDLE_NONE
  POOL_FREED,         // the handle of an object already deleted
  POOL_CHEST,         // a chest of player 0, holding POOL_CHEST_ITEM
  POOL_CHEST_ITEM,    // a war horn
  CMDEXEC_POOL_SIZE
};

struct TCmdExecGame {
  TCmdExecGame() {
    harness = std::make_unique<CGameHarness>();
    GetLog().enabled = 0;
  }
  bool Restart() {
    const TErrorId err = harness_fuzz::StartOnClearing(*harness);
    if (err) std::fprintf(stderr, "start: %s\n", err);
    started = err == nullptr;
    inputs = 0;
    if (started) {
      harness_fuzz::QuietMap(*harness);
      startSpeed = harness->Game().GetGameTime().speed;
    }
    return started;
  }
  std::unique_ptr<CGameHarness> harness;
  bool started = false;
  u32 inputs = 0;
  // The game speed the start gave: an input that changes it leaves a new
  // game to the next one.
  i32 startSpeed = 0;
};

struct TCmdExecPool {
  THandle handles[CMDEXEC_POOL_SIZE];
  TPoint centre;
};

THandle HandleOf(CHandleObject* object) { return object ? object->handle : HANDLE_NONE; }

// Makes the input's objects around the map's centre.
TCmdExecPool MakePool(CGameHarness& harness) {
  TCmdExecPool pool;
  for (THandle& handle : pool.handles) handle = HANDLE_NONE;
  const TRect bounds = harness.Map()->GetBounds();
  const TPoint c{(bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2};
  pool.centre = c;
  pool.handles[POOL_UNIT] = HandleOf(harness.Make("GaulAxeman", 0, c));
  pool.handles[POOL_ENEMY] = HandleOf(harness.Make("RomanLegionary", 1, {c.x + 300, c.y}));
  CVXScriptObj* hero = harness.Make("GaulHero", 0, {c.x - 200, c.y + 100});
  pool.handles[POOL_HERO] = HandleOf(hero);
  if (CVXItem* item = CVXItem::CreateByName("HealingDraught")) {
    pool.handles[POOL_ITEM] = item->handle;
    if (!hero || !hero->AddItem(item)) delete item;
  }
  pool.handles[POOL_BARRACKS] = HandleOf(harness.Make("GaulBarracks", 0, {c.x - 600, c.y - 400}));
  pool.handles[POOL_SHIP] = HandleOf(harness.Make("ShipS", 0, {c.x + 200, c.y + 600}));
  if (CVXScriptObj* dead = harness.Make("GaulAxeman", 0, {c.x + 100, c.y - 100})) {
    pool.handles[POOL_DEAD] = dead->handle;
    dead->Damage(dead->health + 1000);
  }
  CVXScriptObj* slinger = harness.Make("GaulSlinger", 1, {c.x + 400, c.y + 100});
  pool.handles[POOL_SLINGER] = HandleOf(slinger);
  if (CVXItem* sword = CVXItem::CreateByName("IronSword")) {
    pool.handles[POOL_FOREIGN_ITEM] = sword->handle;
    if (!slinger || !slinger->AddItem(sword)) delete sword;
  }
  if (CVXItemHolder* chest = MakeItemHolderAt(DEF_ITEM_HOLDER_CLASS, 0, {c.x - 300, c.y + 300})) {
    pool.handles[POOL_CHEST] = chest->handle;
    if (CVXItem* horn = CVXItem::CreateByName("WarHorn")) {
      pool.handles[POOL_CHEST_ITEM] = horn->handle;
      if (!chest->AddItem(horn)) delete horn;
    }
  }
  CVXMapObj* gone = nullptr;
  if (g_SCRegistry->Instantiate("GaulAxeman", &gone) == nullptr && gone) {
    pool.handles[POOL_FREED] = gone->handle;
  }
  delete gone;
  return pool;
}

THandle Mapped(const TCmdExecPool& pool, THandle handle) {
  return handle < CMDEXEC_POOL_SIZE ? pool.handles[handle] : handle;
}

// A record's handles below the pool size become the pool's objects.
void MapHandles(const TCmdExecPool& pool, CVXCmdBase& command) {
  if (auto* user = ObjectCast<CVXCmdUser>(&command)) user->handle = Mapped(pool, user->handle);
  if (auto* use = ObjectCast<CVXCmdUseItem>(&command)) use->item = Mapped(pool, use->item);
  if (auto* cancel = ObjectCast<CVXCmdCancelCmd>(&command)) cancel->target = Mapped(pool, cancel->target);
  if (auto* give = ObjectCast<CVXCmdGiveItem>(&command)) {
    give->giver = Mapped(pool, give->giver);
    give->item = Mapped(pool, give->item);
    give->taker = Mapped(pool, give->taker);
  }
  if (auto* add = ObjectCast<CVXCmdSelAdd>(&command)) {
    for (THandle& handle : add->handles) handle = Mapped(pool, handle);
  }
  if (auto* remove = ObjectCast<CVXCmdSelRemove>(&command)) {
    for (THandle& handle : remove->handles) handle = Mapped(pool, handle);
  }
}

// Bit n of mask puts pool object n into player 0's selection, the others
// go to player 1's; objects that do not exist are left out by the players.
void SelectFromPool(CVXGameSingle& game, const TCmdExecPool& pool, u8 mask) {
  CVXPlayer* players[2] = {game.GetPlayer(0), game.GetPlayer(1)};
  for (CVXPlayer* player : players) {
    if (player) player->selection.Clear();
  }
  for (u32 n = 0; n < 8; ++n) {
    CVXPlayer* player = players[(mask >> n) & 1 ? 0 : 1];
    if (player && pool.handles[n] != HANDLE_NONE) player->selection.Add(pool.handles[n]);
  }
}

// ----------------------------------------------------------------- seeds

using TCmdPtrBase = std::unique_ptr<CVXCmdBase>;

template <class T>
TCmdPtrBase SeedCmd(i32 player, const std::function<void(T&)>& fill) {
  auto command = std::make_unique<T>();
  command->Init(player);
  fill(*command);
  return command;
}

void SeedUser(CVXCmdUser& c, THandle handle, TPoint at) {
  c.handle = handle;
  c.x = at.x;
  c.y = at.y;
  c.replace = 1;
}

// One record of each command type, aimed at the pool.
std::vector<TCmdPtrBase> SeedCommands(TPoint c) {
  TVXCmdInfo* move = g_CmdRegistry->FindUICmd("move");
  TVXCmdInfo* attack = g_CmdRegistry->FindUICmd("attack");
  TVXCmdInfo* train = g_CmdRegistry->FindUICmd("train");
  std::vector<TCmdPtrBase> out;
  out.push_back(SeedCmd<CVXCmdUI>(0, [&](CVXCmdUI& x) {
    x.info = move;
    SeedUser(x, HANDLE_NONE, {c.x + 500, c.y + 200});
  }));
  out.push_back(SeedCmd<CVXCmdDefault>(0, [&](CVXCmdDefault& x) { SeedUser(x, POOL_ENEMY, {c.x + 300, c.y}); }));
  out.push_back(SeedCmd<CVXCmdCancelCmd>(0, [&](CVXCmdCancelCmd& x) {
    x.cmdId = 1;
    x.target = POOL_BARRACKS;
  }));
  out.push_back(SeedCmd<CVXCmdSetSpeed>(0, [&](CVXCmdSetSpeed& x) { x.speed = 200000; }));
  out.push_back(SeedCmd<CVXCmdSelFilter>(0, [&](CVXCmdSelFilter&) {}));
  out.push_back(SeedCmd<CVXCmdSelAdd>(0, [&](CVXCmdSelAdd& x) {
    x.handles = {POOL_UNIT, POOL_HERO, POOL_DEAD, POOL_ENEMY, POOL_FREED};
  }));
  out.push_back(SeedCmd<CVXCmdSelRemove>(0, [&](CVXCmdSelRemove& x) { x.handles = {POOL_HERO, POOL_NONE}; }));
  out.push_back(SeedCmd<CVXCmdSelShortcut>(0, [&](CVXCmdSelShortcut& x) { x.number = 3; }));
  out.push_back(SeedCmd<CVXCmdSelSetNum>(0, [&](CVXCmdSelSetNum& x) { x.number = 3; }));
  out.push_back(SeedCmd<CVXCmdUseItem>(0, [&](CVXCmdUseItem& x) {
    SeedUser(x, POOL_HERO, c);
    x.item = POOL_ITEM;
  }));
  out.push_back(SeedCmd<CVXCmdGiveItem>(0, [&](CVXCmdGiveItem& x) {
    x.giver = POOL_HERO;
    x.item = POOL_ITEM;
    x.taker = POOL_UNIT;
    x.destX = c.x;
    x.destY = c.y;
  }));
  // Player 1 empties player 0's chest into player 0's axeman: not its to give.
  out.push_back(SeedCmd<CVXCmdGiveItem>(1, [&](CVXCmdGiveItem& x) {
    x.giver = POOL_CHEST;
    x.item = POOL_CHEST_ITEM;
    x.taker = POOL_UNIT;
  }));
  out.push_back(SeedCmd<CVXCmdToggleFog>(0, [&](CVXCmdToggleFog&) {}));
  out.push_back(SeedCmd<CVXCmdSummonObject>(0, [&](CVXCmdSummonObject& x) {
    x.owner = 1;
    x.x = c.x - 300;
    x.y = c.y + 300;
    x.className = "RomanLegionary";
  }));
  out.push_back(SeedCmd<CVXCmdMessage>(1, [&](CVXCmdMessage& x) { x.message = "hello"; }));
  out.push_back(SeedCmd<CVXCmdUIMultiple>(0, [&](CVXCmdUIMultiple& x) {
    x.info = train;
    x.count = 5;
    SeedUser(x, POOL_BARRACKS, c);
  }));
  out.push_back(SeedCmd<CVXChatMessage>(1, [&](CVXChatMessage& x) {
    x.message = "to all";
    x.playersMask = 0xFFFF;
  }));
  out.push_back(SeedCmd<CVXDiplomacyChange>(0, [&](CVXDiplomacyChange& x) {
    x.relations = 0xFFFFFFFFu;
    x.allied = 1;
  }));
  // The chat and diplomacy dialogs' records: a line past the dialog's limit
  // with a place far off the map, a peer naming another player's grants, a
  // grant keeping a bit no button shows, the allied flag alone.
  out.push_back(SeedCmd<CVXChatMessage>(1, [&](CVXChatMessage& x) {
    x.message = std::string(600, 'w');
    x.x = 0x7FFFFFFF;
    x.y = -5;
    x.playersMask = 0x0003;
  }));
  out.push_back(SeedCmd<CVXDiplomacyChange>(1, [&](CVXDiplomacyChange& x) {
    x.player1 = 0;
    x.player2 = 1;
    x.relations = 0x35;
  }));
  out.push_back(SeedCmd<CVXDiplomacyChange>(0, [&](CVXDiplomacyChange& x) {
    x.player1 = 0;
    x.player2 = 1;
    x.relations = 0x08 | 0x10;
  }));
  out.push_back(SeedCmd<CVXDiplomacyChange>(0, [&](CVXDiplomacyChange& x) {
    x.player1 = 0;
    x.player2 = CMD_NO_PLAYER;
    x.allied = 1;
  }));
  out.push_back(SeedCmd<CVXPlayerWantsToQuit>(1, [&](CVXPlayerWantsToQuit& x) {
    x.quitting = 1;
    x.playerToQuit = 1;
  }));
  out.push_back(SeedCmd<CVXCmdPlayerSurrender>(1, [&](CVXCmdPlayerSurrender&) {}));
  out.push_back(SeedCmd<CVXNetworkSplit>(0, [&](CVXNetworkSplit& x) { x.forgetMask = 0x2; }));
  out.push_back(SeedCmd<CVXCmdSetFog>(0, [&](CVXCmdSetFog& x) { x.fog = 0; }));
  out.push_back(SeedCmd<CVXCmdAIAssist>(0, [&](CVXCmdAIAssist&) {}));
  out.push_back(SeedCmd<CVXCmdUI>(1, [&](CVXCmdUI& x) {
    x.info = attack;
    SeedUser(x, POOL_UNIT, c);
  }));
  return out;
}

std::vector<u8> SeedBytes(u8 selection, u8 ticks, const std::vector<TCmdPtrBase*>& commands) {
  std::vector<u8> out = {selection, ticks};
  const std::vector<u8> records = PersistSave([&](CVXPersistStream& save) {
    for (TCmdPtrBase* command : commands) {
      if (g_CmdRegistry->PersistCmd(save, *command)) __builtin_trap();
    }
  });
  out.insert(out.end(), records.begin(), records.end());
  return out;
}

void WriteSeed(const std::string& folder, const std::string& name, const std::vector<u8>& bytes) {
  const std::string path = folder + "/" + name;
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(1);
  }
  std::fclose(file);
}

[[noreturn]] void WriteSeeds(const std::string& folder, TPoint centre) {
  std::vector<TCmdPtrBase> commands = SeedCommands(centre);
  std::vector<TCmdPtrBase*> all;
  std::map<std::string, int> written;
  for (TCmdPtrBase& command : commands) {
    all.push_back(&command);
    std::string name = "type-" + std::to_string(command->type) + (command->player ? "-p1" : "");
    // Further seeds of a type and player are numbered from 2.
    if (const int n = ++written[name]; n > 1) name += "-" + std::to_string(n);
    // Units and the hero selected by player 0, the rest by player 1.
    WriteSeed(folder, name, SeedBytes(0x07, 2, {&command}));
  }
  WriteSeed(folder, "all", SeedBytes(0x27, CMDEXEC_MAX_TICKS, all));
  std::exit(0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TCmdExecGame* game = nullptr;
  if (!game) {
    game = new TCmdExecGame;
    if (!game->Restart()) return 0;
    // The game ends before the caches its start made are destroyed at exit.
    std::atexit([] { delete game; });
  } else if (!game->started || ++game->inputs > CMDEXEC_INPUTS_PER_GAME) {
    if (!game->Restart()) return 0;
  }
  CGameHarness& harness = *game->harness;
  if (const char* folder = std::getenv("ZV_WRITE_CMDEXEC_SEEDS")) WriteSeeds(folder, MakePool(harness).centre);
  if (size < 2 || size > (1u << 16)) return 0;
  static harness_fuzz::CInputReset& reset = *new harness_fuzz::CInputReset;
  reset.Take(harness.Game());
  const TCmdExecPool pool = MakePool(harness);

  SelectFromPool(harness.Game(), pool, data[0]);
  const u32 ticks = 1 + data[1] % CMDEXEC_MAX_TICKS;
  CBufFile file(const_cast<uint8_t*>(data + 2), static_cast<u32>(size - 2));
  CVXPersistStreamLoad load;
  load.Attach(&file);
  CVXCmdPump& pump = harness.Game().cmdPump;
  try {
    for (u32 n = 0; n < CMDEXEC_MAX_RECORDS && load.GetBytesLeft() > 0; ++n) {
      std::unique_ptr<CVXCmdBase> command;
      if (g_CmdRegistry->PersistCmd(load, command) || !command) break;
      MapHandles(pool, *command);
      if (pump.AppendNetCmd(std::move(command))) break;
    }
  } catch (const CVXPersistException&) {
  }
  for (u32 n = 0; n < ticks; ++n) {
    if (!harness.Tick()) {
      game->started = false;  // a game that stopped ticking starts anew
      break;
    }
  }
  if (game->started) {
    harness_fuzz::DumpStateIfAsked(harness);
    if (!reset.End(harness.Game())) game->started = false;
    // Records the ticks did not run would run in a later input, on objects
    // that input never made under their handles: the next input starts
    // with empty lists, as the records' own input ends with its objects.
    pump.Clear();
    // The ticks' records (with the commands that ran) serve replays only;
    // kept, they would grow for every input until the next start.
    harness.Game().tickLog.Clear();
    // An ended game (a surrender, a quit, a victory) runs no more records:
    // every later input would only queue its own.
    if (harness.Game().gameOver) game->started = false;
    // A faster game (up to a hundred times) would tick every later input
    // for as many units of game time, its tick already open at that speed,
    // and those inputs would not behave as they do alone.
    if (harness.Game().GetGameTime().speed != game->startSpeed) game->started = false;
  }
  return 0;
}
