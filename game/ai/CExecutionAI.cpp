#include "game/ai/CExecutionAI.h"

#include <cstring>

#include "engine/core/CVXPersistStream.h"
#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/script/ScriptValues.h"
#include "game/ai/CVXAI.h"

#include "zovm/base/SyncGuard.h"

namespace {

constexpr u32 ORDER_RECORD_SIZE = 12;
constexpr u16 LAST_ORDER_KIND = AIORDER_SUPPLY_SQUAD;
constexpr i32 ORDER_RANK_STEP = 5;
// Entries the i16 free chain can name.
constexpr size_t MAX_ORDERS = 0x7FFF;

void PackOrder(const AIOrder& o, u8 (&raw)[ORDER_RECORD_SIZE]) {
  std::memcpy(raw + 0, &o.Kind, 2);
  std::memcpy(raw + 2, &o.Source, 2);
  const u32 target = o.Kind == AIORDER_TRAIN ? 0 : o.Target;
  std::memcpy(raw + 4, &target, 4);
  raw[8] = o.Count;
  raw[9] = o.Reserved;
  std::memcpy(raw + 10, &o.Priority, 2);
}

void UnpackOrder(const u8 (&raw)[ORDER_RECORD_SIZE], AIOrder& o) {
  std::memcpy(&o.Kind, raw + 0, 2);
  std::memcpy(&o.Source, raw + 2, 2);
  std::memcpy(&o.Target, raw + 4, 4);
  o.Count = raw[8];
  o.Reserved = raw[9];
  std::memcpy(&o.Priority, raw + 10, 2);
}

// The map point of an order: the first unit of its squad once squads exist;
// (-1, -1) until then.
void OrderPosition(const AIOrder&, i32& x, i32& y) {
  x = -1;
  y = -1;
}

}  // namespace

i32 CExecutionAI::AddOrder(i16 priority, u16 kind, u16 source, u32 target, u8 count, const std::string& unitType) {
  AIOrder order;
  order.Kind = kind;
  order.Priority = priority;
  order.Source = source;
  switch (kind) {
    case AIORDER_SEND_SQUAD:
    case AIORDER_SUPPLY_SETTLEMENT:
    case AIORDER_SUPPLY_SQUAD:
      order.Target = target & 0xFFFF;
      break;
    case AIORDER_TRAIN:
      order.UnitType = unitType;
      order.Count = count;
      break;
    default:
      break;
  }
  i32 index = 0;
  if (FirstFree >= 0 && static_cast<size_t>(FirstFree) < Todo.size()) {
    index = FirstFree;
    FirstFree = static_cast<i16>(Todo[static_cast<size_t>(index)].Source);
    if (FirstFree != -1 && (FirstFree < 0 || static_cast<size_t>(FirstFree) >= Todo.size())) FirstFree = -1;
    Todo[static_cast<size_t>(index)] = order;
  } else {
    if (Todo.size() >= MAX_ORDERS) return -1;
    index = static_cast<i32>(Todo.size());
    Todo.push_back(order);
  }
  return index;
}

void CExecutionAI::CancelOrder(i32 index) {
  if (index < 0 || static_cast<size_t>(index) >= Todo.size()) return;
  AIOrder& o = Todo[static_cast<size_t>(index)];
  o = AIOrder{};
  o.Source = static_cast<u16>(FirstFree);
  FirstFree = static_cast<i16>(index);
}

bool CExecutionAI::IsBetterOrder(const AIOrder& a, const AIOrder& b) const {
  if (a.Priority < 1) return false;
  const i32 ra = a.Priority / ORDER_RANK_STEP;
  const i32 rb = b.Priority / ORDER_RANK_STEP;
  if (ra != rb) return ra > rb;
  i32 ax = 0;
  i32 ay = 0;
  i32 bx = 0;
  i32 by = 0;
  OrderPosition(a, ax, ay);
  OrderPosition(b, bx, by);
  const i64 da = i64{ax - ViewX} * (ax - ViewX) + i64{ay - ViewY} * (ay - ViewY);
  const i64 db = i64{bx - ViewX} * (bx - ViewX) + i64{by - ViewY} * (by - ViewY);
  return da < db;
}

void CExecutionAI::Step() {
  AIOrder* best = nullptr;
  for (AIOrder& o : Todo) {
    if (o.Kind == AIORDER_FREE || o.Priority <= 0) continue;
    if (!best || IsBetterOrder(o, *best)) best = &o;
  }
  if (best) RunOrder(*best);
  if (!Todo.empty() && Todo[0].Priority > 1) --Todo[0].Priority;
}

void CExecutionAI::RunOrder(AIOrder& o) {
  if (!Owner || Owner->IsThreadRunning(AI_ORDER_SLOT)) return;
  o.Priority = 0;
  TErrorId err = nullptr;
  switch (o.Kind) {
    case AIORDER_SEND_SQUAD:
      // Squad lists come with the squads: the script gets no list yet.
      err = Owner->StartScript(AI_ORDER_SLOT, "data/ai/AIOSendSquad.vs", 0, AI_SCRIPT_INTERVAL,
                               {TScriptArg::Int(-1), TScriptArg::Int(static_cast<i32>(o.Target & 0xFFFF))});
      break;
    case AIORDER_TRAIN:
      err = Owner->StartScript(AI_ORDER_SLOT, "data/ai/AIOTrain.vs", 0, AI_SCRIPT_INTERVAL,
                               {TScriptArg::Int(o.Source), TScriptArg::Text(o.UnitType.c_str()),
                                TScriptArg::Int(o.Count)});
      o.UnitType.clear();
      o.Target = 0;
      break;
    case AIORDER_UPGRADE_SETTLEMENT:
      err = Owner->StartScript(AI_ORDER_SLOT, "data/ai/AIOUpgradeSet.vs", 0, AI_SCRIPT_INTERVAL,
                               {TScriptArg::Int(o.Source)});
      break;
    case AIORDER_SUPPLY_SETTLEMENT:
      err = Owner->StartScript(AI_ORDER_SLOT, "data/ai/AIOSupplySet.vs", 0, AI_SCRIPT_INTERVAL,
                               {TScriptArg::Int(o.Source), TScriptArg::Int(static_cast<i16>(o.Target & 0xFFFF))});
      break;
    case AIORDER_SUPPLY_SQUAD:
      err = Owner->StartScript(AI_ORDER_SLOT, "data/ai/AIOSupplySquad.vs", 0, AI_SCRIPT_INTERVAL,
                               {TScriptArg::Int(o.Source), TScriptArg::Int(static_cast<i32>(o.Target & 0xFFFF))});
      break;
    default:
      return;
  }
  (void)err;
  Owner->SetScriptLabel(AI_ORDER_SLOT);
}

void CExecutionAI::Persist(CVXPersistStream& stream) {
  u16 firstFree = static_cast<u16>(FirstFree);
  stream.PersistUShort(firstFree, "FirstFree");
  stream.PersistPoint(ViewX, ViewY, "View");
  CVXPersistSection section(stream, "Todo");
  u32 count = static_cast<u32>(Todo.size());
  {
    CVXPersistTag tag(stream, "properties");
    stream.PersistUInt(count, "count");
  }
  if (!stream.loading) {
    for (AIOrder& o : Todo) {
      CVXPersistTag tag(stream, "object");
      u8 raw[ORDER_RECORD_SIZE] = {};
      PackOrder(o, raw);
      stream.PersistRaw(raw, ORDER_RECORD_SIZE, "order");
      if (o.Kind == AIORDER_TRAIN) stream.PersistString(o.UnitType, "unittype");
    }
    return;
  }
  if (count > MAX_ORDERS) ThrowPersistError(ERR_INVALIDFORMAT);
  stream.CheckCount(count, ORDER_RECORD_SIZE);
  Todo.clear();
  for (u32 n = 0; n < count; ++n) {
    CVXPersistTag tag(stream, "object");
    u8 raw[ORDER_RECORD_SIZE] = {};
    stream.PersistRaw(raw, ORDER_RECORD_SIZE, "order");
    AIOrder o;
    UnpackOrder(raw, o);
    if (o.Kind > LAST_ORDER_KIND) ThrowPersistError(ERR_INVALIDFORMAT);
    if (o.Kind == AIORDER_TRAIN) {
      stream.PersistString(o.UnitType, "unittype");
      o.Target = 0;
    }
    Todo.push_back(std::move(o));
  }
  FirstFree = static_cast<i16>(firstFree);
  // The free chain must name free entries and end.
  size_t steps = 0;
  for (i32 i = FirstFree; i != -1; i = static_cast<i16>(Todo[static_cast<size_t>(i)].Source)) {
    if (i < 0 || static_cast<size_t>(i) >= Todo.size() || Todo[static_cast<size_t>(i)].Kind != AIORDER_FREE ||
        ++steps > Todo.size()) {
      ThrowPersistError(ERR_INVALIDFORMAT);
    }
  }
}
