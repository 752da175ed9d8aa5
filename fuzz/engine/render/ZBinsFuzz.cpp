// Feeds bytes to the reader of the map view's draw-order bins ("zbin"
// elements with "startz" and "sort"): whatever the text, the table holds at
// least one bin, its starts ascend and each has a sort flag of 0 or 1.
#include <cstddef>
#include <cstdint>

#include "engine/render/CVXVisibleManager.h"
#include "zovm/file/CLog.h"

namespace {

void ZBinsCheck(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  GetLog().enabled = 0;
  TVXZBinTable table;
  (void)table.LoadText(reinterpret_cast<const char*>(data), static_cast<u32>(size));
  ZBinsCheck(!table.startZ.empty() && table.startZ.size() == table.sortFlags.size());
  for (size_t n = 0; n < table.startZ.size(); ++n) {
    ZBinsCheck(table.sortFlags[n] == 0 || table.sortFlags[n] == 1);
    if (n > 0) ZBinsCheck(table.startZ[n - 1] <= table.startZ[n]);
  }
  return 0;
}
