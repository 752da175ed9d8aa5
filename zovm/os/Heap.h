#pragma once

#include <cstddef>

// The C heap with a size header of our own, so that HeapBlockSize answers the
// size that was asked for (as the original runtime's block-size query did).
void* HeapAlloc(std::size_t size);
void* HeapRealloc(void* block, std::size_t size);
void HeapFree(void* block);
std::size_t HeapBlockSize(const void* block);
