/*
 * Puts a 16-byte header before each block and hands out the address behind it; freeing, resizing
 * and size queries step back to it, so they accept only pointers made here.
 */
#include "zovm/os/Heap.h"

#include <cstdlib>
#include <cstring>

namespace {

// 16 bytes keep the block aligned for any type.
constexpr std::size_t HEADER = 16;

std::size_t* Header(void* block) { return reinterpret_cast<std::size_t*>(static_cast<char*>(block) - HEADER); }

}  // namespace

void* HeapAlloc(std::size_t size) {
  // Without this test the sum would wrap: the largest size would ask malloc for 15 bytes.
  if (size > static_cast<std::size_t>(-1) - HEADER) return nullptr;
  auto* raw = static_cast<char*>(std::malloc(size + HEADER));
  if (!raw) return nullptr;
  *reinterpret_cast<std::size_t*>(raw) = size;
  return raw + HEADER;
}

void* HeapRealloc(void* block, std::size_t size) {
  if (!block) return HeapAlloc(size);
  if (size > static_cast<std::size_t>(-1) - HEADER) return nullptr;
  auto* raw = static_cast<char*>(std::realloc(Header(block), size + HEADER));
  // A failed realloc leaves the old block as it was, and the caller still owns it.
  if (!raw) return nullptr;
  *reinterpret_cast<std::size_t*>(raw) = size;
  return raw + HEADER;
}

void HeapFree(void* block) {
  if (block) std::free(Header(block));
}

std::size_t HeapBlockSize(const void* block) {
  if (!block) return 0;
  return *Header(const_cast<void*>(block));
}
