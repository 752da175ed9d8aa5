// Opens the bytes as a pool file with its index table, reads every index,
// runs compaction steps, walks the folder tree inside, changes it and flushes.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz/zovm/file/ContainerFuzzWalk.h"
#include "zovm/file/CPoolFile.h"
#include "zovm/file/CShadowFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  auto bytes = std::make_unique<CStoreFile>(16u << 20);
  (void)bytes->Write(data, static_cast<u32>(size), nullptr);
  auto* file = new CFileHandlePool();
  if (file->Open(std::move(bytes), nullptr, nullptr, nullptr, EPoolAccess::WRITABLE)) {
    delete file;
    return 0;
  }
  auto* pool = new CIndexedHandlePool(file);
  for (TPoolHandle index = 1; index < 64; ++index) {
    const u32 length = pool->GetSize(index);
    if (length == 0 || length > (1u << 20)) continue;
    std::vector<u8> buffer(length);
    (void)pool->ReadData(index, buffer.data(), 0, length);
  }
  for (int step = 0; step < 8 && !pool->Compact(); ++step) {
  }
  CZPFS fs(pool);
  FuzzWalkTree(fs, "", 0);
  FuzzChangeTree(fs, data, size);
  (void)pool->Flush();
  return 0;
}
