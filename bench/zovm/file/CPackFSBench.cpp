// Pack mount and name lookup against a std::unordered_map over the same names.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "zovm/file/CBufFile.h"
#include "zovm/file/CPackFS.h"
#include "zovm/file/CPackWriter.h"

namespace {

// Names shaped like game data: a few folders, long shared leading parts.
struct TBenchPack {
  // The frame number keeps names unique while the folder repeats every 150 files: i = 151 gives
  // U151 % 150, that is folder U001, with FRAME00151.
  explicit TBenchPack(int count) {
    std::vector<TPackSource> sources;
    for (int i = 0; i < count; ++i) {
      char name[96];
      std::snprintf(name, sizeof name, "DATA\\GFX\\UNITS\\U%03d\\FRAME%05d.IMGRLE", i % 150, i);
      sources.push_back({name, {static_cast<u8>(i)}});
      names.emplace_back(name);
    }
    // PackBuild returns nonzero on failure; bytes is then left empty, and MountBench works on a
    // zero-length file.
    if (PackBuild(sources, EPackCompression::NONE, bytes)) bytes.clear();
    // Lookups in an order unrelated to the directory's.
    for (size_t i = 0; i < names.size(); ++i) order.push_back((i * 7919) % names.size());
  }
  std::vector<std::string> names;
  // Indices into names. 7919 shares no factor with 10000 or 100000, so a round visits each name
  // once: for 10000 names it runs 0, 7919, 5838 and so on.
  std::vector<size_t> order;
  std::vector<u8> bytes;
};

// The first call builds both packs, whichever count it asks for. Callers fetch the pack before
// their timed loop, so the build is not measured.
const TBenchPack& Pack(int count) {
  static const TBenchPack small(10000);
  static const TBenchPack large(100000);
  return count == 10000 ? small : large;
}

// Mounts the pack's bytes in fs; false (with the benchmark marked) on failure.
bool MountBench(CPackFS& fs, const TBenchPack& pack, benchmark::State& state) {
  // The cast is needed because CBufFile takes a writable pointer. The bytes belong to a static
  // pack, so they outlive fs.
  auto file = std::make_unique<CBufFile>(const_cast<u8*>(pack.bytes.data()), static_cast<u32>(pack.bytes.size()));
  if (!fs.Mount(std::move(file))) return true;
  state.SkipWithError("mount failed");
  return false;
}

void BM_PackMount(benchmark::State& state) {
  const TBenchPack& pack = Pack(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // A new CPackFS for each pass, so its construction and destruction are timed along with the
    // mount.
    CPackFS fs;
    if (!MountBench(fs, pack, state)) break;
    benchmark::DoNotOptimize(fs.GetDirectory());
  }
}
BENCHMARK(BM_PackMount)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_UnorderedMapBuild(benchmark::State& state) {
  const TBenchPack& pack = Pack(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    std::unordered_map<std::string, TPackValue> map;
    // Reserving up front keeps rehashing out of the figure; copying each name into the map stays
    // in it.
    map.reserve(pack.names.size());
    u32 offset = 0;
    for (const std::string& name : pack.names) map.emplace(name, TPackValue{offset++, 1});
    benchmark::DoNotOptimize(map.size());
  }
}
BENCHMARK(BM_UnorderedMapBuild)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_PackFind(benchmark::State& state) {
  const TBenchPack& pack = Pack(static_cast<int>(state.range(0)));
  CPackFS fs;
  if (!MountBench(fs, pack, state)) return;
  const CPackDirectory& directory = *fs.GetDirectory();
  size_t i = 0;
  for (auto _ : state) {
    // The modulo restarts the order when the iterations outnumber the names.
    const std::string& name = pack.names[pack.order[i++ % pack.order.size()]];
    TPackValue value;
    benchmark::DoNotOptimize(directory.Find(name.data(), static_cast<u32>(name.size()), value));
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_PackFind)->Arg(10000)->Arg(100000);

// The service's path: normalising a lower-case "/" path, then the lookup.
void BM_PackGetEntryOffset(benchmark::State& state) {
  const TBenchPack& pack = Pack(static_cast<int>(state.range(0)));
  CPackFS fs;
  if (!MountBench(fs, pack, state)) return;
  std::vector<std::string> paths;
  for (std::string name : pack.names) {
    // Turns "DATA\GFX" into "data/gfx". The loop variable is a copy, so the shared names stay as
    // they are, and the work is done before timing starts.
    for (char& c : name) c = c == '\\' ? '/' : static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    paths.push_back(name);
  }
  size_t i = 0;
  for (auto _ : state) {
    u32 offset = 0;
    benchmark::DoNotOptimize(fs.GetEntryOffset(paths[pack.order[i++ % pack.order.size()]].c_str(), &offset));
    benchmark::DoNotOptimize(offset);
  }
}
BENCHMARK(BM_PackGetEntryOffset)->Arg(10000)->Arg(100000);

void BM_UnorderedMapFind(benchmark::State& state) {
  const TBenchPack& pack = Pack(static_cast<int>(state.range(0)));
  std::unordered_map<std::string, TPackValue> map;
  u32 offset = 0;
  // No reserve here, unlike the build benchmark, because filling the map is untimed setup.
  for (const std::string& name : pack.names) map.emplace(name, TPackValue{offset++, 1});
  size_t i = 0;
  for (auto _ : state) {
    auto it = map.find(pack.names[pack.order[i++ % pack.order.size()]]);
    benchmark::DoNotOptimize(it);
  }
}
BENCHMARK(BM_UnorderedMapFind)->Arg(10000)->Arg(100000);

}  // namespace
