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

enum EAIOrderKind : u16 {
  AIORDER_FREE = 0,
  AIORDER_SEND_SQUAD = 1,
  AIORDER_TRAIN = 2,
  AIORDER_UPGRADE_SETTLEMENT = 3,
  AIORDER_SUPPLY_SETTLEMENT = 4,
  AIORDER_SUPPLY_SQUAD = 5,
};

// One order. Saved as its 12-byte record; a train order's unit type name is
// saved as a text of its own after it (the record's Target stays 0).
struct AIOrder {
  u16 Kind = AIORDER_FREE;
  u16 Source = 0;
  u32 Target = 0;
  u8 Count = 0;
  u8 Reserved = 0;
  i16 Priority = 0;
  std::string UnitType;  // train orders
};

class CExecutionAI {
 public:
  explicit CExecutionAI(CVXAI* owner) : Owner(owner) {}
  virtual ~CExecutionAI() = default;
  CExecutionAI(const CExecutionAI&) = delete;
  CExecutionAI& operator=(const CExecutionAI&) = delete;

  // Enters an order (into the first free entry, else appended); answers its index.
  i32 AddOrder(i16 priority, u16 kind, u16 source, u32 target, u8 count, const std::string& unitType = {});
  // Frees one entry onto the free chain.
  void CancelOrder(i32 index);
  // Runs the best pending order (unless the previous order script still
  // runs), then lowers entry 0's priority by one while it is above 1.
  void Step();
  // "FirstFree", "View", section "Todo" with "properties"/"count" and one
  // "object" per entry. A load checks the count, kinds and free chain.
  void Persist(CVXPersistStream& stream);

  // a ranks above b: a higher priority / 5, else a position nearer View.
  bool IsBetterOrder(const AIOrder& a, const AIOrder& b) const;

  std::vector<AIOrder> Todo;
  i16 FirstFree = -1;
  i32 ViewX = -1;
  i32 ViewY = -1;
  CVXAI* Owner = nullptr;

 private:
  void RunOrder(AIOrder& order);
};
