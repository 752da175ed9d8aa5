/*
 * Keeps the table of a computer player's orders and starts a script for one of them at a time.
 * AddOrder checks an order and places it in the table, Step chooses the best entry whose Priority
 * is above 0, and RunOrder sets that to 0 and starts the script in AI_ORDER_SLOT. A send order is
 * linked both ways: its Source names the squad and the squad's Order holds the entry's index, so
 * entries must not move. Freed entries form a chain through Source that begins at FirstFree and
 * ends at -1.
 */
#include "game/ai/CExecutionAI.h"

#include "engine/core/CVXPersistStream.h"
#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/script/ScriptValues.h"
#include "engine/world/CVXMapObj.h"
#include "game/ai/AIShared.h"
#include "game/ai/CVXAI.h"
#include "game/ai/CVXArmy.h"
#include "game/ai/TVXSquad.h"
#include "zovm/file/CLog.h"

#include "zovm/base/SyncGuard.h"

namespace {

constexpr u32 ORDER_RECORD_SIZE = 12;
constexpr u16 LAST_ORDER_KIND = AIORDER_SUPPLY_SQUAD;
// Priorities within one step of five rank the same: 5 to 9 give rank 1 and 10 to 14 give rank 2,
// so between 6 and 9 the position decides.
constexpr i32 ORDER_RANK_STEP = 5;
constexpr i64 JOIN_RANGE_SQUARED = i64{AI_ORDER_JOIN_RANGE} * AI_ORDER_JOIN_RANGE;

// A map point; (-1, -1) and not found for an order without a unit to stand for it.
struct TOrderPoint {
  i32 x = -1;
  i32 y = -1;
  bool found = false;
};

// The record's bytes, field by field, little-endian.
void PackOrder(const AIOrder& o, u8 (&raw)[ORDER_RECORD_SIZE]) {
  // A train order names its unit by text, so its target bytes are written as 0, which the load
  // demands for that kind.
  const u32 target = o.Kind == AIORDER_TRAIN ? 0 : o.Target;
  raw[0] = static_cast<u8>(o.Kind);
  raw[1] = static_cast<u8>(o.Kind >> 8);
  raw[2] = static_cast<u8>(o.Source);
  raw[3] = static_cast<u8>(o.Source >> 8);
  for (u32 b = 0; b < 4; ++b) raw[4 + b] = static_cast<u8>(target >> (8 * b));
  raw[8] = o.Count;
  raw[9] = o.Reserved;
  // The cast keeps the bits of a negative priority: -2 becomes 0xFFFE and is written as FE FF.
  const u16 priority = static_cast<u16>(o.Priority);
  raw[10] = static_cast<u8>(priority);
  raw[11] = static_cast<u8>(priority >> 8);
}

void UnpackOrder(const u8 (&raw)[ORDER_RECORD_SIZE], AIOrder& o) {
  o.Kind = static_cast<u16>(raw[0] | raw[1] << 8);
  o.Source = static_cast<u16>(raw[2] | raw[3] << 8);
  o.Target = 0;
  for (u32 b = 0; b < 4; ++b) o.Target |= u32{raw[4 + b]} << (8 * b);
  o.Count = raw[8];
  o.Reserved = raw[9];
  o.Priority = static_cast<i16>(static_cast<u16>(raw[10] | raw[11] << 8));
}

// Whether the kind keeps a 16-bit id in Target.
bool HasShortTarget(u16 kind) {
  return kind == AIORDER_SEND_SQUAD || kind == AIORDER_SUPPLY_SETTLEMENT || kind == AIORDER_SUPPLY_SQUAD;
}

// The position of a squad: that of its first unit, (-1, -1) without one.
TOrderPoint SquadPoint(const TVXSquad* squad) {
  if (!squad || squad->Units.handles.empty()) return {};
  const auto* unit = ObjectCast<CVXMapObj>(HandleGet(squad->Units.handles.front()));
  if (!unit) return {};
  return {unit->GetPos().x, unit->GetPos().y, true};
}

i64 SquaredDistance(TOrderPoint a, TOrderPoint b) {
  // Widened before subtracting: squads 50000 apart give 2500000000, which a signed 32-bit value
  // cannot hold.
  const i64 dx = i64{a.x} - b.x;
  const i64 dy = i64{a.y} - b.y;
  return dx * dx + dy * dy;
}

void ReportOrder(const char* what, i32 player, u16 kind, u16 source, u32 target) {
  CLog& log = GetLog();
  if (log.enabled) {
    log.PrintLine("AI of player %d: %s (kind %u, source %u, target %u)", static_cast<int>(player), what,
                  static_cast<unsigned>(kind), static_cast<unsigned>(source), static_cast<unsigned>(target));
  }
}

}  // namespace

// Freeing an entry does not resize the table, so the walk by index stays valid. CancelOrder reads
// the player from Owner, which must therefore still exist here.
CExecutionAI::~CExecutionAI() {
  for (size_t i = 0; i < Todo.size(); ++i) {
    if (Todo[i].Kind == AIORDER_SEND_SQUAD) CancelOrder(static_cast<i32>(i));
  }
}

u16 CExecutionAI::SquadWord(u16 squad) const {
  // Squad 5 of player 3 gives 0x53. An index of 0x1000 or more would lose its high bits, so
  // OrderFits refuses it.
  return static_cast<u16>((squad << 4) | (static_cast<u32>(Owner->Player) & 0xF));
}

bool CExecutionAI::OrderFits(u16 kind, u16 source, u32 target) const {
  // SettlementES is empty until the owner's Start sizes it or a load fills it, and settlement
  // orders are refused until then.
  const size_t settlements = Owner->SettlementES.size();
  switch (kind) {
    case AIORDER_SEND_SQUAD:
      return source < AI_SQUAD_INDEX_LIMIT && GetPlayerSquad(Owner->Player, source) &&
             (target & 0xFFFF) < Owner->GetGAIKACount();
    case AIORDER_TRAIN:
    case AIORDER_UPGRADE_SETTLEMENT:
      return source < settlements;
    case AIORDER_SUPPLY_SETTLEMENT:
      return source < settlements && (target & 0xFFFF) < settlements;
    case AIORDER_SUPPLY_SQUAD:
      return source < settlements && GetPlayerSquad(Owner->Player, static_cast<i32>(target & 0xFFFF));
    default:
      return false;
  }
}

i32 CExecutionAI::AddOrder(i16 priority, u16 kind, u16 source, u32 target, u8 count, const std::string& unitType) {
  if (!Owner || !OrderFits(kind, source, target)) {
    if (Owner) ReportOrder("an order naming what it lacks is refused", Owner->Player, kind, source, target);
    return -1;
  }
  AIOrder order;
  order.Kind = kind;
  order.Priority = priority;
  order.Source = source;
  if (HasShortTarget(kind)) order.Target = target & 0xFFFF;
  if (kind == AIORDER_TRAIN) {
    order.UnitType = unitType;
    order.Count = count;
  }
  // An earlier order of the squad is cancelled before an entry is chosen, so its entry heads the
  // free chain and is taken again at once. This also withdraws the old destination, which is why
  // AIChangeSquadDest below starts from 0.
  if (kind == AIORDER_SEND_SQUAD) (void)CancelSquadOrder(source);
  i32 index = -1;
  if (FirstFree >= 0) {
    index = FirstFree;
    // The Source of a free entry is the next free index; 0xFFFF casts back to -1 and leaves the
    // chain empty.
    FirstFree = static_cast<i16>(Todo[static_cast<size_t>(index)].Source);
  } else if (Todo.size() < AI_ORDER_MAX) {
    index = static_cast<i32>(Todo.size());
    Todo.emplace_back();
  } else {
    // A full table takes back the first order that started long ago; only
    // send orders are remembered by their squads.
    for (size_t i = 0; i < Todo.size() && index < 0; ++i) {
      if (Todo[i].Kind != AIORDER_SEND_SQUAD && Todo[i].Priority <= 0) index = static_cast<i32>(i);
    }
    if (index < 0) {
      ReportOrder("the order table is full", Owner->Player, kind, source, target);
      return -1;
    }
  }
  Todo[static_cast<size_t>(index)] = std::move(order);
  if (kind == AIORDER_SEND_SQUAD) {
    TVXSquad* squad = GetPlayerSquad(Owner->Player, source);
    AIChangeSquadDest(SquadWord(source), 0, static_cast<u16>(target));
    squad->Order = static_cast<i16>(index);
  }
  return index;
}

void CExecutionAI::CancelOrder(i32 index) {
  if (index < 0 || static_cast<size_t>(index) >= Todo.size()) return;
  AIOrder& o = Todo[static_cast<size_t>(index)];
  if (o.Kind == AIORDER_FREE) return;
  if (o.Kind == AIORDER_SEND_SQUAD && Owner) {
    TVXSquad* squad = GetPlayerSquad(Owner->Player, o.Source);
    // The squad is released only while its Order still names this entry; if it names another, that
    // order's destination stays untouched.
    if (squad && squad->Order == index) {
      AIChangeSquadDest(SquadWord(o.Source), static_cast<u16>(o.Target), 0);
      squad->Order = -1;
    }
  }
  // The entry is reset first because the link reuses its Source. With FirstFree at 3, freeing
  // entry 7 stores 3 there and makes 7 the head, so 7 is handed out next.
  o = AIOrder{};
  o.Source = static_cast<u16>(FirstFree);
  FirstFree = static_cast<i16>(index);
}

i32 CExecutionAI::CancelSquadOrder(i32 n) {
  if (!Owner) return 0;
  TVXSquad* squad = GetPlayerSquad(Owner->Player, n);
  if (!squad || squad->Order < 0) return 0;
  const i32 index = squad->Order;
  // Only the squad's own send order is freed; a stale index is forgotten.
  if (static_cast<size_t>(index) >= Todo.size() || Todo[static_cast<size_t>(index)].Kind != AIORDER_SEND_SQUAD ||
      Todo[static_cast<size_t>(index)].Source != n) {
    squad->Order = -1;
    return 0;
  }
  CancelOrder(index);
  return 1;
}

// Within a rank the comparison is strict, so a tie answers false and Step keeps the earlier entry.
// Orders other than send orders count as standing at (-1, -1): with View at its default of (-1,
// -1) their distance is 0, and they beat a send order of the same rank whose squad stands
// elsewhere.
bool CExecutionAI::IsBetterOrder(const AIOrder& a, const AIOrder& b) const {
  if (a.Priority < 1) return false;
  const i32 ra = a.Priority / ORDER_RANK_STEP;
  const i32 rb = b.Priority / ORDER_RANK_STEP;
  if (ra != rb) return ra > rb;
  const auto point = [this](const AIOrder& o) {
    if (o.Kind != AIORDER_SEND_SQUAD || !Owner) return TOrderPoint{};
    return SquadPoint(GetPlayerSquad(Owner->Player, o.Source));
  };
  const TOrderPoint view{ViewX, ViewY};
  return SquaredDistance(point(a), view) < SquaredDistance(point(b), view);
}

void CExecutionAI::Step() {
  i32 best = -1;
  for (size_t i = 0; i < Todo.size(); ++i) {
    const AIOrder& o = Todo[i];
    if (o.Kind == AIORDER_FREE || o.Priority <= 0) continue;
    if (best < 0 || IsBetterOrder(o, Todo[static_cast<size_t>(best)])) best = static_cast<i32>(i);
  }
  // RunOrder may leave the order untouched when the slot is busy; its Priority then stays above 0
  // and a later Step considers it again.
  if (best >= 0) RunOrder(best);
  if (!Todo.empty() && Todo[0].Priority > 1) --Todo[0].Priority;
}

void CExecutionAI::RunOrder(i32 index) {
  // One order script at a time: a script still in the slot keeps the order pending.
  if (!Owner || Owner->GetMaxScripts() <= AI_ORDER_SLOT || Owner->GetThreadData(AI_ORDER_SLOT)) return;
  AIOrder& o = Todo[static_cast<size_t>(index)];
  // Marking the order as started first keeps a later Step from starting it twice. StartSendOrder
  // can still put it back to pending.
  o.Priority = 0;
  TErrorId err = nullptr;
  switch (o.Kind) {
    case AIORDER_SEND_SQUAD:
      StartSendOrder(index);
      return;
    case AIORDER_TRAIN: {
      // The text moves into a local that outlives the StartScript call, since the argument is a
      // bare pointer to its characters. The content of a moved-from string is unspecified, so the
      // entry's own text is cleared explicitly.
      const std::string unitType = std::move(o.UnitType);
      o.UnitType.clear();
      o.Target = 0;
      err = Owner->StartScript(AI_ORDER_SLOT, "data/ai/AIOTrain.vs", 0, AI_SCRIPT_INTERVAL,
                               {TScriptArg::Int(o.Source), TScriptArg::Text(unitType.c_str()),
                                TScriptArg::Int(o.Count)});
      break;
    }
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
  if (err) ReportOrder("its order script did not start", Owner->Player, o.Kind, o.Source, o.Target);
  // The label carries the player's number, by which GetCurrentAIPlayer finds whose script is
  // running. SetScriptLabel does nothing without an interpreter in the slot, so it may follow a
  // failed start.
  Owner->SetScriptLabel(AI_ORDER_SLOT);
}

void CExecutionAI::StartSendOrder(i32 index) {
  AIOrder& o = Todo[static_cast<size_t>(index)];
  TVXSquad* squad = GetPlayerSquad(Owner->Player, o.Source);
  // A save may name a squad or an area the game no longer has: the order goes.
  if (!squad || o.Target >= Owner->GetGAIKACount()) {
    ReportOrder("a send order naming what the game lacks is dropped", Owner->Player, o.Kind, o.Source, o.Target);
    CancelOrder(index);
    return;
  }
  // The list is taken before any squad is changed, so running out of lists leaves the squads and
  // the other orders as they were. An order that had priority 12, rank 2, then waits with priority
  // 1, rank 0.
  const i32 list = SquadListAlloc();
  if (list < 0) {
    // Every list is taken: the order waits for one.
    o.Priority = 1;
    return;
  }
  SquadListAdd(list, SquadWord(o.Source));
  squad->SrcGAIKA = squad->GAIKAIn;
  const TOrderPoint at = SquadPoint(squad);
  // When the order's own squad has no position, the condition ends the loop at once and the squad
  // goes alone.
  for (size_t j = 0; j < Todo.size() && at.found; ++j) {
    AIOrder& other = Todo[j];
    if (static_cast<i32>(j) == index || other.Kind != AIORDER_SEND_SQUAD || other.Priority <= 0 ||
        other.Target != o.Target) {
      continue;
    }
    TVXSquad* near = GetPlayerSquad(Owner->Player, other.Source);
    const TOrderPoint there = SquadPoint(near);
    // A found point implies a squad, so near is not null below. The limit is exclusive: 144 across
    // and 192 down give 20736 + 36864 = 57600, exactly 240 squared, and that squad does not join.
    if (!there.found || SquaredDistance(at, there) >= JOIN_RANGE_SQUARED) continue;
    SquadListAdd(list, SquadWord(other.Source));
    near->SrcGAIKA = near->GAIKAIn;
    // The joined order counts as started too, so no second script is started for its squad.
    other.Priority = 0;
  }
  if (Owner->StartScript(AI_ORDER_SLOT, "data/ai/AIOSendSquad.vs", 0, AI_SCRIPT_INTERVAL,
                         {TScriptArg::Int(list), TScriptArg::Int(static_cast<i32>(o.Target))})) {
    // A started script receives the list's number; after a failed start no script holds it, so the
    // list is given back here.
    SquadListFree(list);
    ReportOrder("its order script did not start", Owner->Player, o.Kind, o.Source, o.Target);
  }
  Owner->SetScriptLabel(AI_ORDER_SLOT);
}

void CExecutionAI::Persist(CVXPersistStream& stream) {
  // The end mark -1 is saved as 0xFFFF, and the cast after loading restores it.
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
  // The cap keeps table indexes within an i16, and the count is checked before the table is
  // cleared and the entries are read.
  if (count > AI_ORDER_MAX) ThrowPersistError(ERR_INVALIDFORMAT);
  stream.CheckCount(count, ORDER_RECORD_SIZE);
  Todo.clear();
  size_t freeEntries = 0;
  for (u32 n = 0; n < count; ++n) {
    CVXPersistTag tag(stream, "object");
    u8 raw[ORDER_RECORD_SIZE] = {};
    stream.PersistRaw(raw, ORDER_RECORD_SIZE, "order");
    AIOrder o;
    UnpackOrder(raw, o);
    if (o.Kind > LAST_ORDER_KIND) ThrowPersistError(ERR_INVALIDFORMAT);
    if ((HasShortTarget(o.Kind) && o.Target > 0xFFFF) || (o.Kind == AIORDER_TRAIN && o.Target != 0)) {
      ThrowPersistError(ERR_INVALIDFORMAT);
    }
    if (o.Kind == AIORDER_TRAIN) stream.PersistString(o.UnitType, "unittype");
    if (o.Kind == AIORDER_FREE) ++freeEntries;
    Todo.push_back(std::move(o));
  }
  FirstFree = static_cast<i16>(firstFree);
  // The free chain names free entries only, ends, and holds every one of them.
  size_t steps = 0;
  // The body checks an index before the loop reads its link. Counting the steps catches a circle:
  // with two free entries linked 4, 2, 4, the third step exceeds two.
  for (i32 i = FirstFree; i != -1; i = static_cast<i16>(Todo[static_cast<size_t>(i)].Source)) {
    if (i < 0 || static_cast<size_t>(i) >= Todo.size() || Todo[static_cast<size_t>(i)].Kind != AIORDER_FREE ||
        ++steps > freeEntries) {
      ThrowPersistError(ERR_INVALIDFORMAT);
    }
  }
  // Fewer steps than free entries means that one of them cannot be reached from FirstFree.
  if (steps != freeEntries) ThrowPersistError(ERR_INVALIDFORMAT);
}
