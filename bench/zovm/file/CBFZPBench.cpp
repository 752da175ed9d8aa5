// Random 4 KiB writes and reads inside one 4 MiB handle of a block file on
// disk, beside the same transfers at the same offsets of a plain file. Both go
// through the file API to files in the current folder (removed at exit);
// figures are bytes per second.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "zovm/file/CBFZP.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CWinFileService.h"

namespace {

constexpr u32 HANDLE_BYTES = 4u << 20;
constexpr u32 CHUNK = 4096;
constexpr u32 OPERATIONS = 256;

struct TFileSystem {
  TFileSystem() {
    (void)FileSystemInit(32);
    (void)RegisterWinFileService();
  }
  ~TFileSystem() {
    (void)FileDelete((base + ".bfzp").c_str());
    (void)FileDelete((base + ".bin").c_str());
    (void)UnregisterWinFileService();
    (void)FileSystemShutdown();
  }
  std::string base = "zv_bfzp_bench";
};

const TFileSystem& Files() {
  static const TFileSystem files;
  return files;
}

// The offsets of one round, the same for both peers.
std::vector<u32> Offsets() {
  std::vector<u32> offsets;
  u32 state = 12345;
  for (u32 i = 0; i < OPERATIONS; ++i) {
    state = state * 1103515245u + 12345u;
    offsets.push_back((state >> 4) % (HANDLE_BYTES - CHUNK));
  }
  return offsets;
}

void Transfer(benchmark::State& state, bool blockFile, bool write) {
  const std::string path = Files().base + (blockFile ? ".bfzp" : ".bin");
  const std::vector<u32> offsets = Offsets();
  std::vector<u8> buffer(CHUNK, 0x5A);
  TFilePtr plain;
  CBFZP pool;
  TPoolHandle handle = 0;
  if (blockFile) {
    // In place on the disk file (no commit by replacement), as the block file
    // works over a file its caller opened.
    if (pool.CreateOn(FileOpen(path.c_str(), FILE_MODE_CREATE_SHARED), 4096, CBFZP::NO_LIMIT) ||
        !(handle = pool.Alloc(HANDLE_BYTES))) {
      state.SkipWithError("block file");
      return;
    }
  } else {
    plain = FileOpen(path.c_str(), FILE_MODE_CREATE_SHARED);
    if (!plain) {
      state.SkipWithError("plain file");
      return;
    }
  }
  // Fill once so reads meet written bytes.
  std::vector<u8> fill(1u << 20, 0x11);
  for (u32 at = 0; at < HANDLE_BYTES; at += static_cast<u32>(fill.size())) {
    if (blockFile) {
      (void)pool.WriteData(handle, fill.data(), at, static_cast<u32>(fill.size()));
    } else {
      (void)plain->WriteAt(fill.data(), at, static_cast<u32>(fill.size()), nullptr);
    }
  }
  for (auto _ : state) {
    for (u32 offset : offsets) {
      if (blockFile) {
        (void)(write ? pool.WriteData(handle, buffer.data(), offset, CHUNK)
                     : pool.ReadData(handle, buffer.data(), offset, CHUNK));
      } else {
        (void)(write ? plain->WriteAt(buffer.data(), offset, CHUNK, nullptr)
                     : plain->ReadAt(buffer.data(), offset, CHUNK, nullptr));
      }
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * OPERATIONS * CHUNK);
}

void BM_BlockFileRandomWrite(benchmark::State& state) { Transfer(state, true, true); }
void BM_PlainFileRandomWrite(benchmark::State& state) { Transfer(state, false, true); }
void BM_BlockFileRandomRead(benchmark::State& state) { Transfer(state, true, false); }
void BM_PlainFileRandomRead(benchmark::State& state) { Transfer(state, false, false); }

}  // namespace

BENCHMARK(BM_BlockFileRandomWrite);
BENCHMARK(BM_PlainFileRandomWrite);
BENCHMARK(BM_BlockFileRandomRead);
BENCHMARK(BM_PlainFileRandomRead);
