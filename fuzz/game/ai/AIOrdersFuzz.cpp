// Feeds arbitrary bytes to the loading of a computer player's order queue.
// A queue that loads saves, loads and saves again to the same bytes, then
// works: twelve order steps with the order scripts of the tests (a send
// order meets squads standing near each other), every squad's order
// cancelled, new orders entered; its free chain must stay whole throughout.
// tests/game/ai writes the seeds with ZV_WRITE_CORPUS set.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/world/CVXMapObj.h"
#include "fuzz/engine/core/FuzzTimers.h"
#include "fuzz/engine/core/SaveRoundTrip.h"
#include "fuzz/game/ai/AIFuzzScripts.h"
#include "game/ai/CExecutionAI.h"
#include "game/ai/CVXAI.h"
#include "game/ai/CVXArmy.h"
#include "game/ai/TVXSquad.h"
#include "game/services/CVXPlayer.h"

namespace {

constexpr i32 PLAYER = 1;
constexpr u16 GAIKAS = 6;
constexpr i32 SETTLEMENTS = 3;
constexpr i32 SQUADS = 4;

constexpr TAIFuzzScript ORDER_SCRIPTS[] = {
    {"data/ai/AIOSendSquad.vs", "ai/orders/data/ai/AIOSendSquad.vs", "void, SquadList l, GAIKA g"},
    {"data/ai/AIOTrain.vs", "ai/orders/data/ai/AIOTrain.vs", "void, int nSetIdx, str UnitType, int nCount"},
    {"data/ai/AIOUpgradeSet.vs", "ai/orders/data/ai/AIOUpgradeSet.vs", "void, int nSetIdx"},
    {"data/ai/AIOSupplySet.vs", "ai/orders/data/ai/AIOSupplySet.vs", "void, int nSetSrc, int nSetDst"},
    {"data/ai/AIOSupplySquad.vs", "ai/orders/data/ai/AIOSupplySquad.vs", "void, int nSetSrc, int nSquad"},
};

struct TFuzzPlayers : IVXGamePlayers {
  CVXPlayer records[PLAYER_COUNT];
  CVXPlayer* PlayerOfIndex(i32 index) override {
    return index >= 0 && index < PLAYER_COUNT ? &records[index] : nullptr;
  }
};

TFuzzPlayers* g_FuzzPlayers = nullptr;

void Setup() {
  static const bool ready = [] {
    SetupAIFuzzScripts(ORDER_SCRIPTS);
    // Kept for the whole run, as the registry and the VM.
    g_FuzzPlayers = new TFuzzPlayers;
    static TServiceRegistration<IVXGamePlayers> registration(g_GamePlayers, *g_FuzzPlayers);
    auto army = std::make_unique<CVXArmy>();
    for (i32 i = 0; i < SQUADS; ++i) {
      army->Squads.push_back(std::make_unique<TVXSquad>());
      army->Squads.back()->GAIKAIn = static_cast<u16>(i + 1);
    }
    g_FuzzPlayers->records[PLAYER].army = std::move(army);
    return true;
  }();
  (void)ready;
}

CVXArmy& Army() { return *ObjectCast<CVXArmy>(g_FuzzPlayers->records[PLAYER].army.get()); }

// The free chain names free entries only, ends, and holds every free entry.
bool ChainWhole(const CExecutionAI& q) {
  size_t freeEntries = 0;
  for (const AIOrder& o : q.Todo) freeEntries += o.Kind == AIORDER_FREE ? 1 : 0;
  size_t steps = 0;
  for (i32 i = q.FirstFree; i != -1; i = static_cast<i16>(q.Todo[static_cast<size_t>(i)].Source)) {
    if (i < 0 || static_cast<size_t>(i) >= q.Todo.size() || q.Todo[static_cast<size_t>(i)].Kind != AIORDER_FREE ||
        ++steps > freeEntries) {
      return false;
    }
  }
  return steps == freeEntries;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Setup();
  if (size > (1u << 20)) return 0;
  TFuzzInputTimers input;
  // The squads' leaders: three close together, one far off.
  std::vector<std::unique_ptr<CVXMapObj>> leaders;
  const TPoint points[SQUADS] = {{1000, 1000}, {1100, 1000}, {1000, 1239}, {3000, 3000}};
  for (i32 i = 0; i < SQUADS; ++i) {
    leaders.push_back(std::make_unique<CVXMapObj>(nullptr, THandleKind::SYNC, &input.timers.syncManager));
    leaders.back()->StorePos(points[i]);
    TVXSquad& squad = *Army().Squads[static_cast<size_t>(i)];
    squad.Units.Clear();
    squad.Units.Add(leaders.back()->handle);
    squad.Order = -1;
    squad.SrcGAIKA = 0;
  }
  auto owner = std::make_unique<CVXAI>(&input.timers.syncManager, PLAYER, GAIKAS);
  owner->SetMaxScripts(AI_AREA_SLOT_BASE + GAIKAS + SETTLEMENTS);
  owner->SettlementES.assign(SETTLEMENTS, 0);
  SetPlayerAI(PLAYER, owner.get());
  const Bytes bytes(data, data + size);
  const auto load = [&](const Bytes& from) -> CExecutionAI* {
    auto q = std::make_unique<CExecutionAI>(owner.get());
    const TErrorId err = PersistLoad(from, [&](CVXPersistStream& stream) { q->Persist(stream); });
    if (err) q->Todo.clear();
    return err ? nullptr : q.release();
  };
  const auto save = [](CExecutionAI* q) {
    return PersistSave([&](CVXPersistStream& stream) { q->Persist(stream); });
  };
  const auto drop = [](CExecutionAI* q) {
    // A queue that is not the owner's must not make the squads forget its orders.
    q->Todo.clear();
    delete q;
  };
  CExecutionAI* loaded = load(bytes);
  CExecutionAI* again = loaded ? FuzzSaveRoundTrip(loaded, save, load, drop) : nullptr;
  if (again) {
    if (!ChainWhole(*again)) __builtin_trap();
    // The loaded queue becomes the owner's and works.
    owner->ExecutionAI.reset(again);
    CExecutionAI& q = *again;
    for (i32 step = 0; step < 12; ++step) {
      q.Step();
      (void)input.timers.AdvanceTo(input.timers.syncManager.CurrentTime + 250);
      if (!ChainWhole(q)) __builtin_trap();
    }
    for (i32 n = 0; n <= SQUADS; ++n) (void)q.CancelSquadOrder(n);
    (void)q.AddOrder(9, AIORDER_SEND_SQUAD, 0, 2, 0);
    (void)q.AddOrder(9, AIORDER_SEND_SQUAD, 1, 2, 0);
    (void)q.AddOrder(9, AIORDER_TRAIN, 1, 0, 3, "Archer");
    (void)q.AddOrder(9, AIORDER_SUPPLY_SQUAD, 2, 3, 0);
    for (i32 step = 0; step < 4; ++step) {
      q.Step();
      (void)input.timers.AdvanceTo(input.timers.syncManager.CurrentTime + 250);
    }
    if (!ChainWhole(q)) __builtin_trap();
  }
  SetPlayerAI(PLAYER, nullptr);
  owner.reset();
  for (const auto& squad : Army().Squads) {
    if (squad->Order != -1) __builtin_trap();  // the destroyed queue let its squads forget
  }
  leaders.clear();
  HandleTableReset();
  return 0;
}
