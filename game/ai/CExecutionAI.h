#pragma once
// The order queue of one computer player: pending orders (send a squad,
// train units, upgrade or supply a settlement, supply a squad), worked off
// one at a time by starting an order script in script slot 2 of the owner.

#include <string>
#include <vector>

#include "zovm/base/Types.h"

class CVXAI;
class CVXPersistStream;

// The script slot the order scripts run in.
inline constexpr i32 AI_ORDER_SLOT = 2;
// Squads whose first units stand nearer than this to the first unit of a
// starting send order's squad, bound for the same area, go with it.
inline constexpr i32 AI_ORDER_JOIN_RANGE = 240;
// Entries the i16 free chain and a squad's Order can name.
inline constexpr size_t AI_ORDER_MAX = 0x7FFF;
// The squad indexes a squad word can carry (bits 4..15).
inline constexpr u32 AI_SQUAD_INDEX_LIMIT = 0x1000;

enum EAIOrderKind : u16 {
  AIORDER_FREE = 0,
  AIORDER_SEND_SQUAD = 1,
  AIORDER_TRAIN = 2,
  AIORDER_UPGRADE_SETTLEMENT = 3,
  AIORDER_SUPPLY_SETTLEMENT = 4,
  AIORDER_SUPPLY_SQUAD = 5,
};

// One order: Kind; Source (the squad of a send order, else the settlement;
// on a free entry the next free index); Target (the area of a send order,
// the settlement supplied, the squad supplied); Count (units to train);
// Priority (above 0 pending, 0 started). Saved as its 12-byte record; a
// train order's unit type is saved as a text after it (Target stays 0).
struct AIOrder {
  u16 Kind = AIORDER_FREE;
  u16 Source = 0;
  u32 Target = 0;
  u8 Count = 0;
  u8 Reserved = 0;
  i16 Priority = 0;
  std::string UnitType;  // train orders until they start
};

class CExecutionAI {
 public:
  explicit CExecutionAI(CVXAI* owner) : Owner(owner) {}
  // Cancels every send order (the squads forget them) before the table goes.
  virtual ~CExecutionAI();
  CExecutionAI(const CExecutionAI&) = delete;
  CExecutionAI& operator=(const CExecutionAI&) = delete;

  // Enters an order into the first free entry, else appends it; answers its
  // index, or -1 when refused: an unknown kind, a settlement past the map's,
  // an area past the owner's, a squad its army lacks, a full table. A send
  // order replaces the squad's previous one and becomes the squad's Order.
  i32 AddOrder(i16 priority, u16 kind, u16 source, u32 target, u8 count, const std::string& unitType = {});
  // Frees one entry onto the free chain; a send order's squad forgets it.
  // A free entry or an index past the table changes nothing.
  void CancelOrder(i32 index);
  // Frees the send order of the owner's squad n; 1 when one was freed.
  i32 CancelSquadOrder(i32 squad);
  // Runs the best pending order (unless the previous order script still
  // runs), then lowers entry 0's priority by one while it is above 1.
  void Step();
  // "FirstFree", "View", section "Todo" with "properties"/"count" and one
  // "object" per entry. A load is refused with INVALIDFORMAT for a count
  // past the bytes or the table's limit, an unknown kind, a 16-bit target
  // with high bits, and a free chain that leaves the table, loops, names a
  // used entry or misses a free one.
  void Persist(CVXPersistStream& stream);

  // a ranks above b: a higher priority / 5, else a position strictly nearer
  // View; never a not pending order.
  bool IsBetterOrder(const AIOrder& a, const AIOrder& b) const;

  std::vector<AIOrder> Todo;
  i16 FirstFree = -1;
  i32 ViewX = -1;
  i32 ViewY = -1;
  CVXAI* Owner = nullptr;

 private:
  void RunOrder(i32 index);
  void StartSendOrder(i32 index);
  bool OrderFits(u16 kind, u16 source, u32 target) const;
  u16 SquadWord(u16 squad) const;
};
