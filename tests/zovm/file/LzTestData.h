#pragma once

#include <string>
#include <vector>

#include "zovm/base/Types.h"

// A deterministic mix of text-like and binary-like data for the block coders:
// prose from a small vocabulary, INI-like lines, tables of small integers,
// runs, and stretches of noise that do not compress.
inline std::vector<u8> LzMixedData(u32 size, u32 seed = 1) {
  static const char* const WORDS[] = {"the",    "unit",  "moves", "to",      "a",        "tower",   "of",
                                      "stone",  "and",   "wood",  "gold",    "settler",  "builds", "road",
                                      "market", "north", "river", "soldier", "[Section]", "Value=", "12",
                                      "0x1F",   "name",  "map",   "\n",      "player",   "trade",  "iron"};
  u32 state = seed * 2654435761u + 12345u;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  std::vector<u8> out;
  out.reserve(size);
  while (out.size() < size) {
    const u32 kind = next() % 8;
    const u32 span = 64 + next() % 2048;
    for (u32 i = 0; i < span && out.size() < size; ++i) {
      switch (kind) {
        case 0:
        case 1:
        case 2: {  // prose
          const std::string word = WORDS[next() % (sizeof WORDS / sizeof WORDS[0])];
          for (char c : word) out.push_back(u8(c));
          out.push_back(' ');
          break;
        }
        case 3:
        case 4: {  // records of small little-endian integers
          const u32 v = i * 3 + next() % 4;
          out.push_back(u8(v));
          out.push_back(u8(v >> 8));
          out.push_back(0);
          out.push_back(u8(next() % 3));
          break;
        }
        case 5:  // a run
          out.push_back(u8(kind * 17));
          break;
        default:  // noise
          out.push_back(u8(next()));
          break;
      }
    }
  }
  out.resize(size);
  return out;
}
