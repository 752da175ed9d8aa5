// Opens the bytes through the file API with the compressed-file hook in place,
// reads the stream, then writes into it and flushes, as an editor of the file
// would.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "zovm/file/CBufFile.h"
#include "zovm/file/CCompressedFile.h"
#include "zovm/file/CMountFS.h"

namespace {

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
  TFilePtr file(FileOpen("input", FILE_MODE_EDIT_SHARED));
  if (!file) return 0;
  // Read at most 1 MiB: a header may claim gigabytes of empty blocks.
  u8 buffer[4096];
  u32 done = 0;
  for (u32 total = 0; total < (1u << 20); total += done) {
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
