// Feeds arbitrary bytes to the ".ent.xml" reader. A small pack of our sample
// icons is mounted where the description's folder lies, so image names the
// input gives load real sheets (plain, ping-pong, reversed, player colour) and
// the bounds are widened by real frames. Indices from the file must stay
// in their slots.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/render/EntityDesc.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CPackFS.h"
#include "zovm/file/CWinFileService.h"

namespace {

bool MountSamplePack() {
  if (FileSystemInit(8) || RegisterWinFileService()) return false;
  TFilePtr pack = FileOpen(ZV_ENTITY_FUZZ_PACK, FILE_MODE_READ_SHARED, nullptr);
  return pack && !MountPackFile(std::move(pack), "Units/fuzz/");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  GetLog().enabled = 0;
  // Once per process; without the pack the reader still runs, imageless.
  static const bool mounted = MountSamplePack();
  (void)mounted;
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
  // Bounds come from bounded offsets and real frames: they never wrap.
  if (!desc->bounds.IsEmpty() && (desc->bounds.left < -(1 << 22) || desc->bounds.right > (1 << 22) ||
                                  desc->bounds.top < -(1 << 22) || desc->bounds.bottom > (1 << 22))) {
    __builtin_trap();
  }
  return 0;
}
