// Loads the bytes as a linker map and looks up and formats addresses taken
// from the input and around every symbol found.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "zovm/file/CBufFile.h"
#include "zovm/file/MapSymbols.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  std::vector<u8> bytes(data, data + size);
  CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
  if (!SymLoadMap(file)) {
    char text[512];
    for (size_t i = 0; i + 8 <= size && i < 64 * 8; i += 8) {
      u64 address = 0;
      for (int b = 0; b < 8; ++b) address |= static_cast<u64>(data[i + b]) << (8 * b);
      (void)SymFormat(address, SymFind(address), text, sizeof(text));
    }
    const TSymbol* symbol = SymFind(0xFFFFFFFFFFFFFFFFull);
    (void)symbol;
    for (u64 address : {0ull, 1ull, 0x1000ull, 0x401224ull}) {
      (void)SymFormat(address, SymFind(address), text, sizeof(text));
    }
  }
  SymRelease();
  return 0;
}
