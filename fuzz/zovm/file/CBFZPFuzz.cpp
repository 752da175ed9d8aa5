// Attaches the bytes as a block file, reads every handle the header allows,
// walks the folder tree inside, changes it and flushes.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/zovm/file/ContainerFuzzWalk.h"
#include "zovm/file/CBFZP.h"
#include "zovm/file/CShadowFile.h"

namespace {

constexpr u32 INPUT_LIMIT = 1u << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > INPUT_LIMIT) return 0;
  // Bounded: a header may place the next block gigabytes away, and the store
  // fills what lies before a write with zeros. The largest input and 2 MiB
  // of growth take every block size through new blocks; writes past that
  // take the full-disk path, as 16 MiB did, at an eighth of the clearing.
  // One store serves the process and keeps its room: a fresh one per input
  // grew by copies towards the blocks a header placed far away, and every
  // copy was new memory to fault in.
  static CStoreFile& file = *new CStoreFile(INPUT_LIMIT + (2u << 20));
  (void)file.Seek(0, SEEK_FROM_START);
  (void)file.Write(data, static_cast<u32>(size), nullptr);
  (void)file.Truncate();
  auto* pool = new CBFZP();
  if (pool->Attach(&file)) {
    delete pool;
    return 0;
  }
  // Every block the file holds may be a handle; a size the pool accepts is
  // bounded by the file, so the whole of it is read.
  const u64 held = size / pool->GetBlockSize() + 1;
  for (TPoolHandle handle = 1; handle < pool->GetNextBlock() && handle <= held; ++handle) {
    const u32 length = pool->GetSize(handle);
    if (length == 0 || length > size) continue;
    std::vector<u8> buffer(length);
    (void)pool->ReadData(handle, buffer.data(), 0, length);
    if (pool->Lock(handle)) pool->Unlock(handle, TUnlock::DIRTY);
    if (handle == 2) (void)pool->Realloc(handle, length / 2);
  }
  CZPFS fs(pool);
  FuzzWalkTree(fs, "", 0);
  FuzzChangeTree(fs, data, size);
  (void)pool->Flush();
  return 0;
}
