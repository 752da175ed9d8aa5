#pragma once

#include "engine/world/WorldServices.h"
#include "tests/support/SeamScopes.h"

namespace world_test {

// A world mode a test switches: the editor, drawn destination locks.
class TFakeWorldMode final : public IVXWorldMode {
 public:
  bool IsEditor() override { return editor; }
  bool VisibleDestLocks() override { return destLocks; }
  bool editor = false;
  bool destLocks = false;
};
using TWorldModeScope = TServiceScope<IVXWorldMode, TFakeWorldMode>;

}  // namespace world_test
