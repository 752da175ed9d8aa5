// Opens the bytes through the file API with the compressed-file hook in place,
// reads the stream, then writes into it and flushes, as an editor of the file
// would. A block size the header sets above 4 KiB (and within the reader's
// limit) is folded into 1..4 KiB before the open: the reader sizes its work
// buffer and codes whole blocks by it, so a claimed 16 MiB block would cost
// an input megabytes of clearing and coding that its bytes never reach.
// Every LZIS level codes as the header says: blocks this short search for
// matches in memory that grows with the block, not the level.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "zovm/file/CBufFile.h"
#include "zovm/file/CCompressedFile.h"
#include "zovm/file/CMountFS.h"

namespace {

// The largest block an input's header keeps (see above).
constexpr u32 FUZZ_BLOCK_LIMIT = 4096;

// Serves the current input under every path, as a fixed-size memory file.
class CInputService : public CFileService {
 public:
  TFilePtr Open(const char* path, u16 mode, TErrorId* error) override {
    if (error) *error = nullptr;
    return std::make_unique<CBufFile>(bytes.data(), u32(bytes.size()));
  }
  std::vector<u8> bytes;
};

CInputService* Service() {
  static CInputService* service = [] {
    auto* s = new CInputService;
    if (FileSystemInit(4) || RegisterFileService("", s)) return static_cast<CInputService*>(nullptr);
    InstallCompressedFileHook();
    return s;
  }();
  return service;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  CInputService* service = Service();
  if (!service) return 0;
  service->bytes.assign(data, data + size);
  if (size >= COMPRESSED_HEADER_SIZE) {
    u8* field = service->bytes.data() + 8;
    const u32 blockSize = u32(field[0]) | u32(field[1]) << 8 | u32(field[2]) << 16 | u32(field[3]) << 24;
    if (blockSize > FUZZ_BLOCK_LIMIT && blockSize <= COMPRESSED_MAX_BLOCK_SIZE) {
      const u32 folded = (blockSize - 1) % FUZZ_BLOCK_LIMIT + 1;
      for (int k = 0; k < 4; ++k) field[k] = u8(folded >> (8 * k));
    }
  }
  TFilePtr file(FileOpen("input", FILE_MODE_EDIT_SHARED));
  if (!file) return 0;
  // Read at most 16 times the input (and 1 MiB): a header may claim
  // gigabytes of empty blocks.
  u8 buffer[4096];
  u32 done = 0;
  const u32 readLimit = u32(std::min<size_t>(1u << 20, size * 16 + sizeof buffer));
  for (u32 total = 0; total < readLimit; total += done) {
    if (file->Read(buffer, sizeof buffer, &done) || done == 0) break;
  }
  // A few edits at places taken from the input.
  for (size_t i = 0; i + 2 < size && i < 12; i += 3) {
    const i32 at = i32((data[i] << 8 | data[i + 1]) % 3000);
    (void)file->Seek(at, SEEK_FROM_START);
    (void)file->Write(data, u32(size < 600 ? size : 600), nullptr);
    if (data[i + 2] & 1) (void)file->Truncate();
    (void)file->Read(buffer, sizeof buffer, &done);
  }
  (void)file->Flush();
  return 0;
}
