// Saving and loading 50,000 small objects through the binary persist streams
// over memory, beside compressing the same bytes with zlib and with the save
// format's own LZIS blocks, and the handle lookup every subsystem uses.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/core/CVXClassRegistry.h"
#include "tests/engine/core/PersistTestClasses.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CCompressedFile.h"

using namespace persist_test;

namespace {

// Measures what saving and loading a list of 50,000 small objects costs, in bytes and objects per
// second. CWorld sets up the class registry and the list, and its Save gives the plain bytes that
// the load, zlib and LZIS cases use as input or as the size to compare with. CGrowFile is the
// memory target under the LZIS file. The handle lookup at the end stands apart and uses its own
// nodes.
constexpr int OBJECT_COUNT = 50000;

// The registry with the test classes and one list of small objects.
class CWorld {
 public:
  CWorld() {
    const TClassRegistrar registrars[] = {&RegisterTestClasses};
    CreateClassRegistry(registrars);
    for (int n = 0; n < OBJECT_COUNT; ++n) {
      list.items.push_back(std::make_unique<CTestLeaf>());
      list.items.back()->a = n;
      list.items.back()->b = n * 3;
      list.items.back()->label = "unit";
    }
  }
  // This body runs before the member list is destroyed, so the objects are freed after the
  // registry has gone.
  ~CWorld() { DestroyClassRegistry(); }

  std::vector<u8> Save() {
    // The buffer has a fixed 64 MiB, about 1,342 bytes per object, and is then cut to what the
    // stream wrote; raising OBJECT_COUNT or the object size must keep within that.
    std::vector<u8> buffer(64u << 20);
    CBufFile file(buffer.data(), static_cast<u32>(buffer.size()));
    CVXPersistStreamSave stream;
    stream.Attach(&file);
    stream.PersistObject(&list, "list");
    buffer.resize(file.GetPosition());
    return buffer;
  }

  CTestList list;
};

void BM_PersistSave(benchmark::State& state) {
  CWorld world;
  std::vector<u8> buffer(64u << 20);
  size_t bytes = 0;
  for (auto _ : state) {
    // A new file over the same buffer starts each pass at the beginning, so allocating the 64 MiB
    // stays out of the timing.
    CBufFile file(buffer.data(), static_cast<u32>(buffer.size()));
    CVXPersistStreamSave stream;
    stream.Attach(&file);
    stream.PersistObject(&world.list, "list");
    bytes = file.GetPosition();
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  // kIsRate divides the total by the elapsed time: 100 passes in 2 seconds show as 2,500,000
  // objects/s.
  state.counters["objects/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * OBJECT_COUNT,
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PersistSave)->Unit(benchmark::kMillisecond);

void BM_PersistLoad(benchmark::State& state) {
  CWorld world;
  std::vector<u8> bytes = world.Save();
  for (auto _ : state) {
    CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
    CVXPersistStreamLoad stream;
    stream.Attach(&file);
    // Declared inside the loop, so the time covers freeing the loaded list as well as building it.
    std::unique_ptr<CTestList> loaded;
    PersistOwnedPointer(loaded, stream, "list");
    benchmark::DoNotOptimize(loaded.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
  state.counters["objects/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * OBJECT_COUNT,
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PersistLoad)->Unit(benchmark::kMillisecond);

// Peer: the same bytes through zlib at the given level.
void BM_ZlibCompressSameBytes(benchmark::State& state) {
  CWorld world;
  const std::vector<u8> bytes = world.Save();
  std::vector<u8> out(compressBound(static_cast<uLong>(bytes.size())));
  uLongf stored = 0;
  for (auto _ : state) {
    // compress2 reads stored as the room in out and overwrites it with the compressed size, so it
    // must be set back before each call or the next one would see a smaller buffer.
    stored = static_cast<uLongf>(out.size());
    compress2(out.data(), &stored, bytes.data(), static_cast<uLong>(bytes.size()), static_cast<int>(state.range(0)));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
  state.counters["ratio"] = static_cast<double>(stored) / static_cast<double>(bytes.size());
}
BENCHMARK(BM_ZlibCompressSameBytes)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond);

// A growing memory file for the compressed file to write into.
class CGrowFile : public CFile {
 public:
  TErrorId Read(void* out, u32 length, u32* done) override {
    // A position at or past the end gives n = 0, which also keeps the subtraction from wrapping.
    const u32 n = position < bytes.size() ? std::min<u32>(length, static_cast<u32>(bytes.size()) - position) : 0;
    std::memcpy(out, bytes.data() + position, n);
    position += n;
    if (done) *done = n;
    // A short read is an error only for a caller that passed no done. With 10 bytes, position 6
    // and length 8, 4 bytes are copied either way; done receives 4, or without it ERR_EOF comes
    // back.
    return n < length && !done ? ERR_EOF : nullptr;
  }
  TErrorId Write(const void* in, u32 length, u32* done) override {
    // Grows only when the write passes the end, so rewriting earlier bytes keeps the rest. After a
    // seek beyond the end, resize fills the gap with zeros.
    if (bytes.size() < position + length) bytes.resize(position + length);
    std::memcpy(bytes.data() + position, in, length);
    position += length;
    if (done) *done = length;
    return nullptr;
  }
  TErrorId Seek(i32 offset, u16 origin) override {
    // Any origin other than start or current counts from the end. The sum is signed 64-bit so that
    // going below zero shows: with 10 bytes, -4 from the end gives 6, while -11 fails and leaves
    // position alone.
    const i64 base = origin == SEEK_FROM_START ? 0 : origin == SEEK_FROM_CURRENT ? position : static_cast<i64>(bytes.size());
    if (base + offset < 0) return ERR_SEEKFAIL;
    position = static_cast<u32>(base + offset);
    return nullptr;
  }
  u32 GetSize() override { return static_cast<u32>(bytes.size()); }
  u32 GetPosition() override { return position; }
  TErrorId Truncate() override {
    bytes.resize(position);
    return nullptr;
  }

  std::vector<u8> bytes;
  u32 position = 0;
};

// The real save path: the stream writing into an LZIS file (128 KiB blocks,
// level 2) over memory.
void BM_PersistSaveLzis(benchmark::State& state) {
  CWorld world;
  const size_t plain = world.Save().size();
  size_t stored = 0;
  for (auto _ : state) {
    CGrowFile target;
    target.bytes.reserve(plain);
    {
      CVXPersistStreamSave stream;
      // The LZIS file holds a plain pointer to target, so target is declared outside this block
      // and outlives it. The stored size is read after Close and the end of the block, once the
      // stream is finished.
      stream.Attach(std::make_unique<CLzisFile>(&target, 0x20000, 1024, 2));
      stream.PersistObject(&world.list, "list");
      stream.Close();
    }
    stored = target.bytes.size();
  }
  // Counts plain bytes, not stored ones, so the speed compares directly with BM_PersistSave.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * plain));
  state.counters["ratio"] = static_cast<double>(stored) / static_cast<double>(plain);
}
BENCHMARK(BM_PersistSaveLzis)->Unit(benchmark::kMillisecond);

void BM_HandleGet(benchmark::State& state) {
  HandleTableReset();
  std::vector<std::unique_ptr<CTestNode>> nodes;
  for (int n = 0; n < 1000; ++n) nodes.push_back(std::make_unique<CTestNode>(n, ""));
  u32 sum = 0;
  for (auto _ : state) {
    // The loop asks for handles 0 to 999 without consulting the nodes, so it relies on the reset
    // table numbering them from 0. The sum counts handles that resolve and may wrap, being
    // unsigned.
    for (THandle h = 0; h < 1000; ++h) sum += HandleGet(h) != nullptr;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 1000);
}
BENCHMARK(BM_HandleGet);

}  // namespace
