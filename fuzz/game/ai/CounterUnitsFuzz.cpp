// Feeds arbitrary bytes to the counter-unit table as "data/CounterUnits.xml",
// then works out the wanted units of a settlement with it. The input's last
// 64 bytes, when it has that many, are the game around the settlement: its
// owner and the owner's people, each player's state and whether the owner
// grants it cease fire, and the units of sixteen classes (the sample's and
// the peoples' basic units) in each army; the rest is the file. The train
// commands of a few basic and special units are registered, so that gold the
// file leaves out is worked out from them.
//
// A table that loads holds at most 30 classes with names of 1..15 letters,
// thresholds and gold within their bounds, coefficients 0 or within theirs
// and basic-unit indices naming classes it holds; the wanted amounts are
// never negative and the settlement's sums equal the table's own over the
// counts it was given.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "engine/core/CHandleObject.h"
#include "fuzz/zovm/file/FuzzMemoryFiles.h"
#include "game/ai/AIConfig.h"
#include "game/ai/CVXArmy.h"
#include "game/ai/CounterUnits.h"
#include "game/buildings/CVXSettlement.h"
#include "game/commands/CCmdRegistry.h"
#include "game/commands/TVXCmdInfo.h"
#include "game/services/CVXPlayer.h"
#include "zovm/file/CLog.h"

namespace {

constexpr size_t GAME_BYTES = 64;
constexpr i32 FUZZ_CLASSES = 16;
const char* const CLASS_NAMES[FUZZ_CLASSES] = {
    "GaulAxeman", "GaulSlinger", "RomanLegionary", "RomanJavelineer", "GAxeman", "GArcher",
    "RHastatus",  "RArcher",     "GSwordsman",     "IMilitiaman",     "CNoble",  "RLiberatus",
    "TeutonWolf", "Boar",        "X",              "ABCDEFGHIJKLMNO"};

struct TCounterFuzzPlayers : IVXGamePlayers {
  CVXPlayer records[PLAYER_COUNT];
  CVXPlayer* PlayerOfIndex(i32 index) override {
    return index >= 0 && index < PLAYER_COUNT ? &records[index] : nullptr;
  }
};

TCounterFuzzPlayers* g_CounterFuzzPlayers = nullptr;

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

void AddCommand(CCmdRegistry& registry, const char* name, i32 gold, i32 food) {
  auto info = std::make_unique<TVXCmdInfo>();
  info->name = name;
  info->method = "train";
  info->costGold = gold;
  info->costFood = food;
  (void)registry.AddDescription(std::move(info));
}

void Setup() {
  static const bool ready = [] {
    GetLog().enabled = 0;
    Check(FuzzMountMemoryFiles());
    const TErrorId made = FileMakeDir("", "data");
    Check(!made || made == ERR_ALREADYEXISTS);
    // Kept for the whole run.
    g_CounterFuzzPlayers = new TCounterFuzzPlayers;
    static TServiceRegistration<IVXGamePlayers> registration(g_GamePlayers, *g_CounterFuzzPlayers);
    for (i32 i = 0; i < PLAYER_COUNT; ++i) {
      g_CounterFuzzPlayers->records[i].Init(i);
      g_CounterFuzzPlayers->records[i].army = std::make_unique<CVXArmy>();
    }
    static CCmdRegistry commands;
    g_CmdRegistry = &commands;
    AddCommand(commands, "trainGSwordsman", 60, 30);
    AddCommand(commands, "trainGHorseman", 150, 80);
    AddCommand(commands, "trainRSwordsman", INT32_MAX, INT32_MAX);
    AddCommand(commands, "Hire Liberati", 900, 100);
    AddCommand(commands, "trainIMilitiaman", -50, 20);
    return true;
  }();
  (void)ready;
}

void CheckTable(const TCounterTable& table) {
  if (!table.loaded) return;
  Check(table.count >= 0 && table.count <= COUNTER_CLASS_LIMIT);
  Check(table.current >= 0 && table.current < COUNTER_CLASS_LIMIT);
  for (i32 c = 0; c < COUNTER_CLASS_LIMIT; ++c) {
    const TCounterClass& record = table.classes[c];
    const size_t length = strnlen(record.name, COUNTER_NAME_SIZE);
    Check(length < static_cast<size_t>(COUNTER_NAME_SIZE));
    Check((length > 0) == (c < table.count));
    Check(record.threshold >= 0 && record.threshold <= COUNTER_VALUE_LIMIT);
    Check(record.gold >= 0 && record.gold <= COUNTER_VALUE_LIMIT);
    for (i32 k = 0; k < COUNTER_CLASS_LIMIT; ++k) Check(record.coeff[k] >= 0 && record.coeff[k] <= COUNTER_COEFF_LIMIT);
  }
  for (const auto& people : table.basic) {
    for (i32 index : people) Check(index >= -1 && index < table.count);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  Setup();
  const size_t game = size >= GAME_BYTES ? GAME_BYTES : 0;
  const uint8_t* g = data + size - game;
  Check(FuzzWriteMemoryFile(COUNTER_UNITS_PATH, reinterpret_cast<const char*>(data), size - game));

  ClearAIFaults();
  ResetCounterUnits();
  const bool loaded = LoadCounterUnits();
  const TCounterTable& table = GetCounterTable();
  Check(loaded == table.loaded);
  CheckTable(table);
  // A damaged file says where.
  Check(loaded || !GetAIFaults().empty());
  if (!game) return 0;

  // The game: owner, people, states, relations, armies.
  const i32 owner = g[0] % PLAYER_COUNT;
  for (i32 i = 0; i < PLAYER_COUNT; ++i) {
    CVXPlayer& record = g_CounterFuzzPlayers->records[i];
    record.status = g[1 + i] & 3;
    record.race = (g[1 + i] >> 2) % 6 - 1;
    record.relations[owner] = i == owner ? RELATION_SELF : 0;
    auto* army = ObjectCast<CVXArmy>(record.army.get());
    army->ClassCount.clear();
    for (i32 c = 0; c < 2; ++c) {
      const u8 b = g[17 + i * 2 + c];
      // Few, thousands, or near the 32-bit limit.
      const i32 low = b & 0x1F;
      const i32 count = b >= 0xF0 ? INT32_MAX - (b & 0xF) : (b & 0x20) ? low * 1000 : low;
      army->ClassCount[CLASS_NAMES[(b >> 2) % FUZZ_CLASSES]] = count;
    }
  }
  CVXPlayer& ownerRecord = g_CounterFuzzPlayers->records[owner];
  for (i32 i = 0; i < PLAYER_COUNT; ++i) {
    if (i != owner) ownerRecord.relations[i] = (g[49 + i % 15] >> (i / 15)) & 1 ? RELATION_CEASE_FIRE : 0;
  }

  CVXSettlement settlement;
  settlement.SetPlayer(owner);
  const std::array<i64, COUNTER_SLOTS> wanted = CalcCounterUnits(settlement);
  for (i64 w : wanted) Check(w >= 0);
  if (!loaded) {
    for (i64 w : wanted) Check(w == 0);
    return 0;
  }
  // The same counts given to the table's own computation.
  i32 own[COUNTER_CLASS_LIMIT] = {};
  i32 enemy[COUNTER_CLASS_LIMIT] = {};
  for (i32 c = 0; c < table.count; ++c) {
    own[c] = ObjectCast<CVXArmy>(ownerRecord.army.get())->GetClassCount(table.classes[c].name);
    i64 sum = 0;
    for (i32 i = 0; i < COUNTER_ENEMY_PLAYERS; ++i) {
      const CVXPlayer& other = g_CounterFuzzPlayers->records[i];
      if (other.status != PLAYER_STATUS_PLAYING || (ownerRecord.relations[i] & RELATION_CEASE_FIRE)) continue;
      sum += ObjectCast<CVXArmy>(other.army.get())->GetClassCount(table.classes[c].name);
    }
    enemy[c] = static_cast<i32>(sum > INT32_MAX ? INT32_MAX : sum);
  }
  std::array<i64, COUNTER_SLOTS> again{};
  AddCounterUnits(table, ownerRecord.race, own, enemy, again);
  Check(again == wanted);
  return 0;
}
