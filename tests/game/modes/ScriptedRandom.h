#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "zovm/base/Random.h"

// A generator that answers the numbers given, in turn, then the last one for
// ever; it counts its draws.
class TScriptedRandom final : public CRandom {
 public:
  explicit TScriptedRandom(std::vector<i32> newValues) : values(std::move(newValues)) {}
  void Seed(u32) override {}
  i32 Range(i32, i32) override {
    ++draws;
    return values[next < values.size() ? next++ : values.size() - 1];
  }
  std::vector<i32> values;
  std::size_t next = 0;
  int draws = 0;
};
