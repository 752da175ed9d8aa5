#pragma once

#include <bit>

#include "zovm/base/Types.h"

// The step every synchronisation word of the game is folded with: the word
// rotated left by one bit, then the value mixed in.
constexpr u32 MixSyncWord(u32 hash, u32 value) { return std::rotl(hash, 1) ^ value; }

// The same for several values in order.
template <class... TValues>
constexpr u32 MixSyncWords(u32 hash, TValues... values) {
  ((hash = MixSyncWord(hash, static_cast<u32>(values))), ...);
  return hash;
}
