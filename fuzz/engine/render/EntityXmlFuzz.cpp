// Feeds arbitrary bytes to the ".ent.xml" reader (no file system is mounted,
// so images and pass files never load). Indices from the file must stay in
// their slots.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/render/EntityDesc.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CLog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  GetLog().enabled = 0;
  std::vector<u8> bytes(data, data + size);
  CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
  std::unique_ptr<TVXEntityDescFull> desc;
  if (ReadEntityDesc(file, "Units/fuzz/fuzz.ent.xml", desc) || !desc) return 0;
  TPoint points[64];
  for (i32 type = 0; type < 16; ++type) (void)desc->GetPoints(type, points, 64);
  (void)desc->GetExtentBounds();
  if (desc->stateCount > 8 || desc->layerCount > 32 || desc->animCount > 28 || desc->imageCount > 32 ||
      desc->pointCount > 64) {
    __builtin_trap();
  }
  return 0;
}
