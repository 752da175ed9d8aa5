// The script environment with 100,000 keys: a million mixed operations
// (reads, integer reads, writes of new and old keys) beside the same
// operations on a plain std::map<std::string, std::string>; and saving and
// loading all the keys beside writing their bytes into a buffer.
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "game/services/CVXEnvironment.h"
#include "tests/engine/core/PersistBytes.h"

namespace {

constexpr u32 KEYS = 100000;
constexpr u32 OPERATIONS = 1000000;

// Keys as scripts make them: a map, a settlement or player, a name.
std::vector<std::string> MakeKeys() {
  std::vector<std::string> keys;
  keys.reserve(KEYS);
  for (u32 n = 0; n < KEYS; ++n) {
    keys.push_back("/Meadow/" + std::string(n % 3 ? "Settlement" : "Player") + std::to_string(n % 997) + "/Key" +
                   std::to_string(n));
  }
  return keys;
}

const std::vector<std::string>& Keys() {
  static const std::vector<std::string> keys = MakeKeys();
  return keys;
}

// The operation of step n: 0-3 read, 4-5 integer read, 6-7 write an old key,
// 8-9 write an integer; the key comes from a fixed scramble of n.
u32 KeyOf(u32 n) { return (n * 2654435761u) % KEYS; }

void BM_EnvMixed(benchmark::State& state) {
  CVXEnvironment env;
  for (const std::string& key : Keys()) env.WriteStringS(key, "7");
  for (auto _ : state) {
    i64 sum = 0;
    for (u32 n = 0; n < OPERATIONS; ++n) {
      const std::string& key = Keys()[KeyOf(n)];
      switch (n % 10) {
        case 0: case 1: case 2: case 3: sum += static_cast<i64>(env.ReadStringS(key).size()); break;
        case 4: case 5: sum += env.ReadIntS(key); break;
        case 6: case 7: env.WriteStringS(key, "text"); break;
        default: env.WriteIntS(key, static_cast<i32>(n)); break;
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * OPERATIONS);
}
BENCHMARK(BM_EnvMixed)->Unit(benchmark::kMillisecond);

// The peer: the same operations on a std::map, integers through std::stoi
// and std::to_string, a missing key read as "".
void BM_StdMapMixed(benchmark::State& state) {
  std::map<std::string, std::string> values;
  for (const std::string& key : Keys()) values[key] = "7";
  for (auto _ : state) {
    i64 sum = 0;
    for (u32 n = 0; n < OPERATIONS; ++n) {
      const std::string& key = Keys()[KeyOf(n)];
      switch (n % 10) {
        case 0: case 1: case 2: case 3: {
          const auto it = values.find(key);
          sum += static_cast<i64>((it == values.end() ? std::string() : it->second).size());
          break;
        }
        case 4: case 5: {
          const auto it = values.find(key);
          sum += it == values.end() ? 0 : std::atoi(it->second.c_str());
          break;
        }
        case 6: case 7: values[key] = "text"; break;
        default: values[key] = std::to_string(static_cast<i32>(n)); break;
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * OPERATIONS);
}
BENCHMARK(BM_StdMapMixed)->Unit(benchmark::kMillisecond);

CVXEnvironment& Filled() {
  static CVXEnvironment env = [] {
    CVXEnvironment e;
    for (u32 n = 0; n < KEYS; ++n) e.WriteStringS(Keys()[n], "value " + std::to_string(n));
    return e;
  }();
  return env;
}

void BM_EnvSaveLoad(benchmark::State& state) {
  CVXEnvironment& env = Filled();
  u64 bytes = 0;
  for (auto _ : state) {
    const Bytes saved = PersistSave(env);
    CVXEnvironment loaded;
    if (PersistLoad(loaded, saved) != nullptr) state.SkipWithError("load failed");
    bytes += saved.size();
    benchmark::DoNotOptimize(loaded.values.size());
  }
  state.SetBytesProcessed(static_cast<i64>(bytes));
}
BENCHMARK(BM_EnvSaveLoad)->Unit(benchmark::kMillisecond);

// The peer: the same bytes (a count, then per entry two length-prefixed
// strings) written into a buffer and read back into a map.
void BM_RawBytesSaveLoad(benchmark::State& state) {
  const CVXEnvironment& env = Filled();
  u64 bytes = 0;
  for (auto _ : state) {
    std::vector<u8> out;
    auto put = [&out](const void* data, size_t n) {
      const auto* p = static_cast<const u8*>(data);
      out.insert(out.end(), p, p + n);
    };
    const u32 count = static_cast<u32>(env.values.size());
    put(&count, 4);
    for (const auto& [key, value] : env.values) {
      const u32 k = static_cast<u32>(key.size());
      put(&k, 4);
      put(key.data(), k);
      const u32 v = static_cast<u32>(value.size());
      put(&v, 4);
      put(value.data(), v);
    }
    std::map<std::string, std::string> back;
    size_t at = 4;
    auto take = [&]() {
      u32 n = 0;
      std::memcpy(&n, out.data() + at, 4);
      std::string s(reinterpret_cast<const char*>(out.data() + at + 4), n);
      at += 4 + n;
      return s;
    };
    for (u32 n = 0; n < count; ++n) {
      std::string key = take();
      back.emplace_hint(back.end(), std::move(key), take());
    }
    bytes += out.size();
    benchmark::DoNotOptimize(back.size());
  }
  state.SetBytesProcessed(static_cast<i64>(bytes));
}
BENCHMARK(BM_RawBytesSaveLoad)->Unit(benchmark::kMillisecond);

}  // namespace
