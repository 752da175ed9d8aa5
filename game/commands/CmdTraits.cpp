#include "game/commands/CmdTraits.h"

#include "game/commands/CmdDispatch.h"
#include "zovm/base/SyncGuard.h"

TService<IVXCmdExecution> g_CmdExecution;
TService<IVXConvSteps> g_ConvSteps;

namespace {

// Row index by type number; -1 for a number without a class.
constexpr std::array<i32, CMD_TYPE_LIMIT> MakeRowByType() {
  std::array<i32, CMD_TYPE_LIMIT> rows{};
  for (i32& row : rows) row = -1;
  i32 index = 0;
  for (const TVXCmdTraits& traits : CMD_TRAITS) rows[static_cast<u32>(traits.type)] = index++;
  return rows;
}
constexpr std::array<i32, CMD_TYPE_LIMIT> ROW_BY_TYPE = MakeRowByType();

// Each type number has at most one row and every row's number is in range:
// a second row for a number would not compile.
constexpr bool RowsAreUnique() {
  std::array<bool, CMD_TYPE_LIMIT> seen{};
  for (const TVXCmdTraits& traits : CMD_TRAITS) {
    if (traits.type < 0 || traits.type >= CMD_TYPE_LIMIT || seen[static_cast<u32>(traits.type)]) return false;
    seen[static_cast<u32>(traits.type)] = true;
  }
  return true;
}
static_assert(RowsAreUnique(), "one trait row per command type");

}  // namespace

void IVXCmdExecution::CommandBar(CVXCmdUI& command) { ExecuteUICmd(command); }

void IVXCmdExecution::CommandBarRepeated(CVXCmdUIMultiple& command) { ExecuteUICmd(command); }

void IVXCmdExecution::ConvStep(CVXCmdConvStep& command) {
  g_ConvSteps->Step(command.conversation, command.step, command.choice);
}

void IVXCmdExecution::DefaultCommand(CVXCmdDefault& command) { ExecuteDefaultCmd(command); }

const TVXCmdTraits* FindCmdTraits(i32 type) {
  if (type < 0 || type >= CMD_TYPE_LIMIT) return nullptr;
  const i32 row = ROW_BY_TYPE[static_cast<u32>(type)];
  return row < 0 ? nullptr : &CMD_TRAITS[row];
}

const TVXCmdTraits* FindCmdTraitsOfClass(TClassId classId) {
  for (const TVXCmdTraits& traits : CMD_TRAITS) {
    if (traits.classId == classId) return &traits;
  }
  return nullptr;
}
