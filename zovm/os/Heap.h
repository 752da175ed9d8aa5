#pragma once

#include <cstddef>

// The C heap with a size header of our own, so that HeapBlockSize answers the
// size that was asked for: the default pool and the heap handle pool report a
// block's size from it.
void* HeapAlloc(std::size_t size);
void* HeapRealloc(void* block, std::size_t size);
void HeapFree(void* block);
std::size_t HeapBlockSize(const void* block);
