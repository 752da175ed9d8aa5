// Turns bytes into a script of calls of the object, unit, building and
// settlement natives (every one the game's script machine registers under
// "Obj::", "Unit::", "Building::", "Settlement::", "SquadList::", "Squad::"
// and the free placement, selection, debug, AI runner and squad functions)
// with arguments drawn from the bytes: integers from the ends of the range
// and small ones, points on and off the map, class, method, group and
// settlement names, the AI's squad lists, squads and areas as variables of
// the script (lists filled by "SquadList::Add", int variables for the
// references natives write, squad words made by
// "GetSquad" from the integers: the game runs with the AI's armies, so the
// small ones name real squads of the units), and as objects a living,
// a dead, a missing or a wrong-kind one of each kind. The script runs on the
// clearing (two towns, 2048 units) in the headless game (latent calls are resumed a few times as
// their sleeps would end); whatever it calls, nothing crashes or leaks and
// the script's stack ends exactly as deep as a script with the same
// variables and no calls. The input's own objects are erased as it ends;
// its unit, hero and building make up the group "guards" meanwhile.
// The last FUZZNAT_ECONOMY_BYTES of a long input set the first town's
// economy as the AI's gold and research functions read it: its population
// and stock, its reservation and spending keys, research states, and the
// costs and "param" list of an upgrade "fuzzupgrade" that its hall offers
// (the texts the calls draw name it).
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/script/CInterpreter.h"
#include "engine/script/CScriptCompiler.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptSystem.h"
#include "engine/world/CVXMap.h"
#include "fuzz/game/harness/HarnessScriptRun.h"
#include "fuzz/zovm/base/FuzzEntropicOff.h"
#include "game/ai/AIScriptTypes.h"
#include "game/ai/CVXGlobalAI.h"
#include "game/ai/GameAIServices.h"
#include "game/ai/GoldReserves.h"
#include "game/buildings/CVXBuilding.h"
#include "game/buildings/CVXSettlement.h"
#include "game/buildings/CVXWarehouse.h"
#include "game/commands/CCmdRegistry.h"
#include "game/commands/TVXCmdInfo.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnit.h"
#include "game/modes/GameAI.h"
#include "game/queries/CVXGroupQuery.h"
#include "game/queries/ObjectScriptTypes.h"
#include "game/services/CVXEnvironment.h"
#include "tests/game/harness/NativeFamilies.h"
#include "tests/harness/GameHarness.h"
#include "zovm/file/CLog.h"

namespace {

// Integers a byte picks: the ends of the range, players, levels, sights.
constexpr const char* FUZZNAT_INTS[] = {
    "(0 - 2147483647 - 1)", "(0 - 1)",  "0", "1", "2", "3", "15", "16", "17", "99", "100", "1024", "1025", "30000",
    "2147483647",           "(0 - 100)"};
// The script's int variables, which natives with int references write.
constexpr const char* FUZZNAT_INT_VARS[] = {"r0", "r1", "r2"};
// The first entries of FUZZNAT_INTS, up to 17: counts of objects to make.
constexpr size_t FUZZNAT_SMALL_COUNTS = 9;
constexpr const char* FUZZNAT_TEXTS[] = {"\"GaulAxeman\"", "\"GaulHall\"", "\"idle\"",   "\"move\"", "\"\"",
                                         "\"NoSuchName\"", "\"Military\"", "\"guards\"", "\"Gaul\"", "\"Arrow\"",
                                         "\"fuzzupgrade\""};
// The economy block: environment values (decimal texts and texts that are
// none), research states, names the reservation may name, items of an
// upgrade list, and costs.
constexpr size_t FUZZNAT_ECONOMY_BYTES = 32;
constexpr const char* FUZZNAT_ENV_VALUES[] = {"-2147483648", "-1", "0",   "1",   "50",  "100",  "101", "300",
                                              "2147483647", "99999999999", "-", "abc", "12abc", " 7", "", "-0"};
constexpr const char* FUZZNAT_STATES[] = {"researched", "researching", "Researched", "", "researched ", "done"};
constexpr const char* FUZZNAT_RESERVED_FOR[] = {"fuzzupgrade", "GaulAxeman", "", "fuzzupgrade "};
constexpr const char* FUZZNAT_PARAM_ITEMS[] = {"NamePlr", "NameSet", "SetsPlr", "SetsSet", "FuzzKey", "done",
                                               "",        " ",       "researched", "Other", ",", "NamePlr,"};
constexpr i32 FUZZNAT_COSTS[] = {-2147483647 - 1, -1, 0, 1, 10, 100, 1000, 2147483647};
// Warehouse stocks (the warehouse keeps them within its maximum).
constexpr i32 FUZZNAT_STOCKS[] = {0, 1, 10, 99, 100, 150, 1000, 100000};
// The restart interval: what the natives make piles up in the game (each
// input erases the objects it and its calls made). A start after the first
// (the classes stay loaded) costs about as much as two inputs.
constexpr u32 FUZZNAT_INPUTS_PER_GAME = 128;
constexpr u32 FUZZNAT_MAX_CALLS = 24;
constexpr u32 FUZZNAT_RESUMES = 4;

struct TFuzzNatReader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  u8 Byte() { return at < size ? data[at++] : 0; }
  bool Empty() const { return at >= size; }
};

// The game and the natives, once per process.
struct TFuzzNatGame {
  TFuzzNatGame() {
    // The armies and their squads, as a game with computer players has them.
    AIEnabled = 1;
    harness = std::make_unique<CGameHarness>();
    GetLog().enabled = 0;
    natives = native_families::Natives(g_ScriptVM);
  }
  bool Restart() {
    started = harness_fuzz::StartOnClearing(*harness) == nullptr;
    inputs = 0;
    return started;
  }
  TServiceRegistration<IVXGameAI> aiServices{g_GameAI, GameAIServices()};
  std::unique_ptr<CGameHarness> harness;
  std::vector<TScriptFuncDesc> natives;
  bool started = false;
  u32 inputs = 0;
};

// The object parameters of the script, by script type, in this order.
constexpr u16 FUZZNAT_PARAM_TYPES[] = {SCRIPT_TYPE_OBJ, SCRIPT_TYPE_UNIT, SCRIPT_TYPE_BUILDING, SCRIPT_TYPE_SETTLEMENT,
                                       SCRIPT_TYPE_HERO};
constexpr const char* FUZZNAT_PARAM_NAMES[] = {"o", "u", "b", "s", "h"};

const char* FuzzNatVariable(u16 id) {
  for (size_t i = 0; i < std::size(FUZZNAT_PARAM_TYPES); ++i) {
    if (FUZZNAT_PARAM_TYPES[i] == id) return FUZZNAT_PARAM_NAMES[i];
  }
  return nullptr;
}

// The script text of the input's calls; the declarations alone go to `head`.
std::string FuzzNatScript(TFuzzNatReader& in, const std::vector<TScriptFuncDesc>& natives, std::string& head) {
  const CScriptTables& tables = g_ScriptVM.GetTables();
  head = "ObjList l;\nSquad q;\n";
  for (const char* variable : FUZZNAT_INT_VARS) head += std::string("int ") + variable + ";\n";
  std::string body;
  std::vector<u16> locals;  // object types without a parameter: invalid locals
  for (u32 n = 0; n < FUZZNAT_MAX_CALLS && !in.Empty(); ++n) {
    const u32 pick = (u32{in.Byte()} << 8 | in.Byte()) % natives.size();
    const TScriptFuncDesc& desc = natives[pick];
    const bool blockPlace = std::string_view(desc.name) == "_PlaceBlockEx";
    std::string args;
    std::string receiver;
    bool usable = true;
    for (u16 i = 0; i < desc.argCount && usable; ++i) {
      const TScriptType type = desc.argTypes[i];
      const u16 id = ScriptTypeId(type);
      std::string value;
      // A squad list variable of the script, which "SquadList::Add" fills.
      const bool listRef = ScriptTypeIsRef(type) && id == SCRIPT_TYPE_SQUADLIST;
      if (ScriptTypeIsRef(type) && !listRef) {
        // An int the native writes: one of the script's int variables.
        if (id == SCRIPT_TYPE_INT) {
          value = FUZZNAT_INT_VARS[in.Byte() % std::size(FUZZNAT_INT_VARS)];
        } else {
          usable = false;
        }
      } else if (id == SCRIPT_TYPE_INT) {
        // A block's columns and rows come from the small counts: a block of
        // 1024 x 1024 fills the handle table with units, each announced to
        // every feeder, and one input runs for minutes.
        const bool count = blockPlace && (i == 4 || i == 5);
        value = FUZZNAT_INTS[in.Byte() % (count ? FUZZNAT_SMALL_COUNTS : std::size(FUZZNAT_INTS))];
      } else if (id == SCRIPT_TYPE_BOOL) {
        value = (in.Byte() & 1) ? "true" : "false";
      } else if (id == SCRIPT_TYPE_POINT) {
        const u8 b = in.Byte();
        value = std::string("Point(") + FUZZNAT_INTS[b & 15] + ", " + FUZZNAT_INTS[b >> 4] + ")";
      } else if (id == SCRIPT_TYPE_STR) {
        value = FUZZNAT_TEXTS[in.Byte() % std::size(FUZZNAT_TEXTS)];
      } else if (id == SCRIPT_TYPE_OBJLIST) {
        value = "l";
      } else if (id == SCRIPT_TYPE_SQUAD) {
        // A squad word of the integers, made just before the call.
        body += std::string("q = GetSquad(") + FUZZNAT_INTS[in.Byte() % std::size(FUZZNAT_INTS)] + ", " +
                FUZZNAT_INTS[in.Byte() % std::size(FUZZNAT_INTS)] + ");\n";
        value = "q";
      } else if (id == SCRIPT_TYPE_GAIKA && i > 0) {
        // An area id from the integers (the global AI may have none).
        value = std::string("GetGAIKA(") + FUZZNAT_INTS[in.Byte() % std::size(FUZZNAT_INTS)] + ")";
      } else if (id >= SCRIPT_TYPE_OBJ) {
        const char* variable = FuzzNatVariable(id);
        const TScriptTypeRecord* record = tables.GetType(id);
        if (!record) {
          usable = false;
        } else if (variable) {
          value = variable;
        } else {
          // A kind the clearing has none of: a local that names nothing.
          value = std::string("x") + std::to_string(id);
          bool declared = false;
          for (u16 local : locals) declared = declared || local == id;
          if (!declared) {
            locals.push_back(id);
            head += std::string(record->name) + " " + value + ";\n";
          }
        }
      } else {
        usable = false;  // float and rect: none in these families
      }
      if (i == 0 && id >= SCRIPT_TYPE_OBJ && id != SCRIPT_TYPE_OBJLIST && (!ScriptTypeIsRef(type) || listRef)) {
        receiver = value;
      } else if (usable) {
        args += (args.empty() ? "" : ", ") + value;
      }
    }
    if (!usable) continue;
    const std::string name = desc.name;
    const size_t colons = name.find("::");
    if (!receiver.empty() && colons != std::string::npos) {
      body += receiver + "." + name.substr(colons + 2) + "(" + args + ");\n";
    } else if (receiver.empty() && colons == std::string::npos) {
      body += name + "(" + args + ");\n";
    }
  }
  return head + body;
}

// The town's economy and the upgrade "fuzzupgrade" from the block's bytes.
void FuzzNatEconomy(TFuzzNatReader in, CVXSettlement& town) {
  if (!g_CmdRegistry || !g_Environment) return;
  TVXCmdInfo* upgrade = g_CmdRegistry->FindUICmd("fuzzupgrade");
  if (!upgrade) {
    auto made = std::make_unique<TVXCmdInfo>();
    made->name = "fuzzupgrade";
    made->method = "research";
    made->research = 1;
    upgrade = &g_CmdRegistry->AddDescription(std::move(made));
  }
  if (CVXBuilding* hall = town.GetCentralBuilding(); hall && hall->GetScriptClass()) {
    hall->GetScriptClass()->AddOfferedCmd(upgrade->index);
  }
  upgrade->costGold = FUZZNAT_COSTS[in.Byte() % std::size(FUZZNAT_COSTS)];
  upgrade->costFood = FUZZNAT_COSTS[in.Byte() % std::size(FUZZNAT_COSTS)];
  upgrade->costPop = FUZZNAT_COSTS[in.Byte() % std::size(FUZZNAT_COSTS)];
  town.population = FUZZNAT_COSTS[in.Byte() % std::size(FUZZNAT_COSTS)];
  if (CVXWarehouse* warehouse = town.GetWarehouse()) {
    for (i32 resource : {RESOURCE_GOLD, RESOURCE_FOOD}) {
      (void)warehouse->TakeResource(warehouse->GetStock(resource), resource);
      warehouse->AddResource(FUZZNAT_STOCKS[in.Byte() % std::size(FUZZNAT_STOCKS)], resource);
    }
  }
  for (const char* field : {BUDGET_RESERVE, BUDGET_RESERVED_AT, BUDGET_ARMY, BUDGET_TECH}) {
    g_Environment->SetRaw(SettlementBudgetKey(town, field), FUZZNAT_ENV_VALUES[in.Byte() % std::size(FUZZNAT_ENV_VALUES)]);
  }
  g_Environment->SetRaw(SettlementBudgetKey(town, BUDGET_RESERVE_FOR),
                        FUZZNAT_RESERVED_FOR[in.Byte() % std::size(FUZZNAT_RESERVED_FOR)]);
  const std::string game = g_EnvironmentGame->MapName();
  g_Environment->SetRaw(EnvPlayerKey(game, town.GetPlayerIndex() + 1, "FuzzKey"),
                        FUZZNAT_STATES[in.Byte() % std::size(FUZZNAT_STATES)]);
  g_Environment->SetRaw(EnvSettlementKey(game, town.id, "FuzzKey"), FUZZNAT_STATES[in.Byte() % std::size(FUZZNAT_STATES)]);
  std::string param;
  while (!in.Empty()) {
    const u8 b = in.Byte();
    param += FUZZNAT_PARAM_ITEMS[b % std::size(FUZZNAT_PARAM_ITEMS)];
    param += (b & 0x80) ? "," : ", ";
  }
  upgrade->param = param;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TFuzzNatGame* game = nullptr;
  if (!game) {
    game = new TFuzzNatGame;
    if (!game->Restart()) return 0;
    // The game ends before the caches its start made are destroyed at exit.
    std::atexit([] { delete game; });
  } else if (!game->started || ++game->inputs > FUZZNAT_INPUTS_PER_GAME) {
    if (!game->Restart()) return 0;
  }
  if (game->natives.empty()) return 0;
  // A long input ends in the economy block; the rest are the calls.
  const bool economy = size >= 2 * FUZZNAT_ECONOMY_BYTES;
  TFuzzNatReader in{data, economy ? size - FUZZNAT_ECONOMY_BYTES : size};
  // The objects: the first byte gives each parameter a living, dead,
  // missing or wrong-kind object.
  const u8 kinds = in.Byte();
  CGameHarness& harness = *game->harness;
  const TRect bounds = harness.Map()->GetBounds();
  const TPoint centre{(bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2};
  // What the natives make (carriers, spawned and trained units) goes with
  // the input's own objects as it ends.
  static harness_fuzz::CInputReset& reset = *new harness_fuzz::CInputReset;
  reset.Take(harness.Game());
  CVXScriptObj* unit = harness.Make("GaulAxeman", 0, centre);
  CVXScriptObj* hero = harness.Make("GaulHero", 1, {centre.x + 200, centre.y});
  CVXScriptObj* building = harness.Make("GaulBarracks", 0, {centre.x - 500, centre.y});
  CVXSettlement* town = CVXSettlement::FromId(0);
  if (!unit || !hero || !building || !town) {
    if (!reset.End(harness.Game())) game->started = false;
    return 0;
  }
  const THandle living[5] = {unit->handle, unit->handle, building->handle, town->handle, hero->handle};
  const THandle wrong[5] = {town->handle, building->handle, unit->handle, unit->handle, building->handle};
  THandle objects[5];
  for (int i = 0; i < 5; ++i) {
    const u32 kind = (kinds >> (i % 4 * 2)) & 3;
    objects[i] = kind == 0 ? living[i] : kind == 1 ? living[i] : kind == 2 ? HANDLE_NONE : wrong[i];
  }
  // The group "guards" holds the input's unit, hero and building (dead or
  // alive as the kinds say).
  if (CVXGroupQuery* guards = GroupNamed("guards", true)) {
    guards->GetList().Clear();
    for (const CVXScriptObj* member : {unit, hero, building}) guards->GetList().Add(member->handle);
  }
  if (economy) FuzzNatEconomy({data + size - FUZZNAT_ECONOMY_BYTES, FUZZNAT_ECONOMY_BYTES}, *town);
  if ((kinds & 3) == 1) unit->Damage(unit->health + 1000);
  if ((kinds >> 6) == 1) hero->Damage(hero->health + 1000);

  std::string head;
  const std::string text = FuzzNatScript(in, game->natives, head);
  if (std::getenv("FUZZNAT_SHOW")) std::fprintf(stderr, "%s----\n", text.c_str());
  const char* signature = "void, Obj o, Unit u, Building b, Settlement s, Hero h";
  TScriptBlock* block = ScriptCompile(text.c_str(), signature, nullptr);
  // The declarations alone, compiled for this input: the texts differ with
  // the locals an input declares, and a block kept for later inputs made
  // its input's allocations outlive it (libFuzzer then ran it again).
  TScriptBlock* baseline = ScriptCompile(head.c_str(), signature, nullptr);
  if (block && baseline) {
    const i64 want = harness_fuzz::RunToEnd(baseline, objects, FUZZNAT_RESUMES);
    const i64 got = harness_fuzz::RunToEnd(block, objects, FUZZNAT_RESUMES);
    if (want >= 0 && got >= 0 && want != got) {
      std::fprintf(stderr, "stack ends at %lld instead of %lld after:\n%s", static_cast<long long>(got),
                   static_cast<long long>(want), text.c_str());
      __builtin_trap();
    }
  }
  if (block) ScriptBlockFree(block);
  if (baseline) ScriptBlockFree(baseline);
  harness_fuzz::DumpStateIfAsked(harness);
  if (!reset.End(harness.Game())) game->started = false;
  return 0;
}
