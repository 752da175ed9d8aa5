#pragma once
// What the order tests on the harness share: the test classes (a soldier
// that holds or drills, a boat that lets units ashore, a workshop that
// studies and works), descriptions of their own added to the running
// registry, a whole selection ordered through the pump, and a look at the
// queues.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/world/CVXMap.h"
#include "game/commands/CCmdRegistry.h"
#include "game/commands/CVXCmdBase.h"
#include "game/commands/TVXCmdInfo.h"
#include "game/modes/CVXGame.h"
#include "game/objects/CVXCmd.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnit.h"
#include "game/services/CVXPlayer.h"
#include "tests/harness/GameHarness.h"
#include "tests/support/BuildPaths.h"

namespace dispatch_harness {

// A description of the tests: its name and method and the flags that
// steer a dispatch.
struct TOrderSpec {
  const char* name;
  const char* method;
  u8 offset = 0;
  u8 research = 0;
  u8 train = 0;
  u8 immediate = 0;
  const char* param = "";
};

inline TVXCmdInfo& AddOrder(const TOrderSpec& spec) {
  auto info = std::make_unique<TVXCmdInfo>();
  info->name = spec.name;
  info->method = spec.method;
  info->offset = spec.offset;
  info->research = spec.research;
  info->train = spec.train;
  info->immediate = spec.immediate;
  info->param = spec.param;
  return g_CmdRegistry->AddDescription(std::move(info));
}

// The harness with the test classes, started; `middle` is the middle of
// the sample map, open ground.
class CDispatchHarness {
 public:
  CDispatchHarness() {
    harness.AddClassFolder(FixtureDir() + "/dispatch/data/classes");
    const TErrorId error = harness.Start();
    EXPECT_EQ(error, nullptr) << error;
    started = error == nullptr && harness.Map();
    if (!started) return;
    const TRect& bounds = harness.Map()->GetBounds();
    middle = {(bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2};
  }

  CVXUnit* MakeUnit(const char* className, i32 player, TPoint at) {
    return ObjectCast<CVXUnit>(harness.Make(className, player, at));
  }

  // The player selects the objects, in this order, and gives the order: a
  // CVXCmdUI through the pump, run at the next tick.
  [[nodiscard]] TErrorId OrderSelection(i32 player, const std::vector<THandle>& objects, TVXCmdInfo& info, TPoint point,
                                        bool replace, THandle target = HANDLE_NONE) {
    CVXPlayer* selecting = harness.Game().GetPlayer(static_cast<u32>(player));
    if (!selecting) return ERR_BADPARAMS;
    selecting->selection.Clear();
    for (THandle handle : objects) selecting->selection.Add(handle);
    auto order = std::make_unique<CVXCmdUI>();
    order->info = &info;
    order->x = point.x;
    order->y = point.y;
    order->replace = replace ? 1 : 0;
    order->handle = target;
    order->Init(player);
    return harness.Game().PostCommand(std::move(order));
  }

  void Ticks(u32 count) {
    for (u32 i = 0; i < count; ++i) ASSERT_TRUE(harness.Tick());
  }

  // An order posted now runs in the tick after the next one.
  void TicksAfterOrder() { Ticks(2); }

  CGameHarness harness;
  bool started = false;
  TPoint middle;
};

// The methods of the object's queue, the running one first.
inline std::vector<std::string> QueueMethods(const CVXScriptObj& object) {
  std::vector<std::string> out;
  for (const CVXCmd* command : object.GetCommands()) out.push_back(command->method);
  return out;
}

// The first queued command of the method, or null.
inline const CVXCmd* QueuedCommand(const CVXScriptObj& object, const std::string& method) {
  for (const CVXCmd* command : object.GetCommands()) {
    if (command->method == method) return command;
  }
  return nullptr;
}

inline TPoint PosOf(const CVXScriptObj& object) {
  TPoint at;
  object.GetMapPos(at);
  return at;
}

}  // namespace dispatch_harness
