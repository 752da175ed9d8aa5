// The block coders of compressed files (LZIS levels 1-3, LZSS parameters)
// against zlib levels 1, 6 and 9 on the same 1 MiB of mixed text-like and
// binary-like data, cut into 128 KiB blocks as saved games are. Throughput is
// of uncompressed bytes; "ratio" is stored bytes / uncompressed bytes.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <vector>

#include "bench/zovm/file/BlockCoders.h"
#include "tests/zovm/file/LzTestData.h"
#include "zovm/file/CLzis.h"
#include "zovm/file/CLzss.h"

namespace {

constexpr u32 CORPUS_SIZE = 1u << 20;
constexpr u32 BLOCK_SIZE = 0x20000;
// 1 MiB / 128 KiB = 8. The division must stay exact, or the tail of the corpus would go uncoded
// while still being counted in the throughput.
constexpr u32 BLOCKS = CORPUS_SIZE / BLOCK_SIZE;

// Generated once and shared, so every coder works on the same bytes.
const std::vector<u8>& Corpus() {
  static const std::vector<u8> corpus = LzMixedData(CORPUS_SIZE, 2024);
  return corpus;
}

// Unlike LZIS, decompression takes the parameter too, so one coder object must serve both
// directions.
struct TLzssCoder : TCoder {
  explicit TLzssCoder(u8 newParameter) : parameter(newParameter) {}
  bool Compress(const u8* source, u32 length, u8* target, u32& targetLength) override {
    return !LzssCompress(source, length, target, targetLength, parameter);
  }
  bool Decompress(const u8* source, u32 length, u8* target, u32& targetLength) override {
    return !LzssDecompress(source, length, target, targetLength, parameter);
  }
  u8 parameter;
};

// Every block of the corpus in the coder's stored form.
struct TPacked {
  std::vector<std::vector<u8>> blocks;
  u64 storedBytes = 0;
};

// Codes the corpus block by block; false as soon as one block fails. Each buffer starts at 218 +
// 131072 * 4 / 3 = 174980 bytes. That size goes in as the capacity, and the coded length comes
// back in the same variable.
bool PackWithCoder(TCoder& coder, TPacked& packed) {
  const std::vector<u8>& corpus = Corpus();
  // Runs on every call, so sizing and filling these buffers is part of what RunCompress times.
  packed.blocks.assign(BLOCKS, std::vector<u8>(218 + BLOCK_SIZE * 4 / 3));
  packed.storedBytes = 0;
  for (u32 b = 0; b < BLOCKS; ++b) {
    u32 length = u32(packed.blocks[b].size());
    if (!coder.Compress(corpus.data() + b * BLOCK_SIZE, BLOCK_SIZE, packed.blocks[b].data(), length)) return false;
    // Trimmed to the coded length because RunDecompress passes size() as the input length.
    packed.blocks[b].resize(length);
    packed.storedBytes += length;
  }
  return true;
}

void RunCompress(benchmark::State& state, TCoder& coder) {
  TPacked packed;
  for (auto _ : state) {
    if (!PackWithCoder(coder, packed)) {
      state.SkipWithError("compression failed");
      return;
    }
    benchmark::DoNotOptimize(packed.storedBytes);
  }
  state.SetBytesProcessed(i64(state.iterations()) * CORPUS_SIZE);
  // PackWithCoder zeroes storedBytes on entry, so this is the ratio of the last pass, not a sum
  // over all passes.
  state.counters["ratio"] = double(packed.storedBytes) / CORPUS_SIZE;
}

// Packs once before the loop, so only decompression is timed. All blocks unpack into the same
// buffer, and each must come back at exactly BLOCK_SIZE bytes; the contents are not compared.
void RunDecompress(benchmark::State& state, TCoder& coder) {
  TPacked packed;
  if (!PackWithCoder(coder, packed)) {
    state.SkipWithError("compression failed");
    return;
  }
  std::vector<u8> out(BLOCK_SIZE);
  for (auto _ : state) {
    for (u32 b = 0; b < BLOCKS; ++b) {
      // Set again for each block, since Decompress replaces the capacity with the produced length.
      u32 length = BLOCK_SIZE;
      if (!coder.Decompress(packed.blocks[b].data(), u32(packed.blocks[b].size()), out.data(), length) ||
          length != BLOCK_SIZE) {
        state.SkipWithError("decompression failed");
        return;
      }
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.SetBytesProcessed(i64(state.iterations()) * CORPUS_SIZE);
  state.counters["ratio"] = double(packed.storedBytes) / CORPUS_SIZE;
}

// Short blocks (4 KiB, as an edited compressed file may use): whatever a
// coder sets up per block weighs as much as coding the bytes.
constexpr u32 SMALL_BLOCK = 4096;
// 256 KiB, the first quarter of the corpus: 64 blocks of 4 KiB per pass.
constexpr u32 SMALL_CORPUS = 1u << 18;

void RunCompressSmallBlocks(benchmark::State& state, TCoder& coder) {
  const std::vector<u8>& corpus = Corpus();
  // 218 + 4096 * 4 / 3 = 5679 bytes, allocated once outside the timing. Each block overwrites the
  // last, as only the lengths are kept.
  std::vector<u8> out(218 + SMALL_BLOCK * 4 / 3);
  u64 stored = 0;
  for (auto _ : state) {
    // Without this reset the ratio would grow with the number of iterations.
    stored = 0;
    for (u32 at = 0; at < SMALL_CORPUS; at += SMALL_BLOCK) {
      u32 length = u32(out.size());
      if (!coder.Compress(corpus.data() + at, SMALL_BLOCK, out.data(), length)) {
        state.SkipWithError("compression failed");
        return;
      }
      stored += length;
    }
    benchmark::DoNotOptimize(stored);
  }
  state.SetBytesProcessed(i64(state.iterations()) * SMALL_CORPUS);
  state.counters["ratio"] = double(stored) / SMALL_CORPUS;
}

void BM_LzisCompress(benchmark::State& state) {
  TLzisCoder coder(u32(state.range(0)));
  RunCompress(state, coder);
}
void BM_LzisDecompress(benchmark::State& state) {
  TLzisCoder coder(u32(state.range(0)));
  RunDecompress(state, coder);
}
void BM_LzssCompress(benchmark::State& state) {
  TLzssCoder coder(u8(state.range(0)));
  RunCompress(state, coder);
}
void BM_LzssDecompress(benchmark::State& state) {
  TLzssCoder coder(u8(state.range(0)));
  RunDecompress(state, coder);
}
void BM_LzisCompressSmallBlocks(benchmark::State& state) {
  TLzisCoder coder(u32(state.range(0)));
  RunCompressSmallBlocks(state, coder);
}
// LZIS as a compressed file codes block after block: its work memory kept.
struct TLzisKeptWorkCoder : TLzisCoder {
  using TLzisCoder::TLzisCoder;
  // Asks for the work size of each block but only ever grows the buffer, so equal blocks allocate
  // once, on the first call.
  bool Compress(const u8* source, u32 length, u8* target, u32& targetLength) override {
    const u32 bytes = LzisWorkSize(length, parameters.ringBits);
    // The division rounds down, so the extra element covers a remainder: 10 bytes give 10 / 4 + 1
    // = 3 words. Holding u32 elements keeps the memory aligned for 32-bit access.
    if (work.size() * sizeof(u32) < bytes) work.resize(bytes / sizeof(u32) + 1);
    return !LzisCompress(source, length, target, targetLength, parameters.ringBits, parameters.goodLength,
                         parameters.lazyLimit, reinterpret_cast<u8*>(work.data()));
  }
  std::vector<u32> work;
};

void BM_LzisCompressSmallBlocksKeptWork(benchmark::State& state) {
  TLzisKeptWorkCoder coder(u32(state.range(0)));
  RunCompressSmallBlocks(state, coder);
}
// zlib as its users code many short blocks: one stream, reset per block.
struct TZlibStreamCoder : TCoder {
  // If deflateInit fails, ready stays false: Compress then refuses each block and the destructor
  // leaves the stream alone.
  explicit TZlibStreamCoder(int level) { ready = deflateInit(&stream, level) == Z_OK; }
  ~TZlibStreamCoder() override {
    if (ready) deflateEnd(&stream);
  }
  // A copy would share the zlib state behind the stream, and both destructors would end it.
  TZlibStreamCoder(const TZlibStreamCoder&) = delete;
  TZlibStreamCoder& operator=(const TZlibStreamCoder&) = delete;
  bool Compress(const u8* source, u32 length, u8* target, u32& targetLength) override {
    // Starts a new zlib stream while keeping the memory and level set up by deflateInit.
    if (!ready || deflateReset(&stream) != Z_OK) return false;
    // next_in is a non-const pointer in zlib's default build; deflate does not write through it.
    stream.next_in = const_cast<u8*>(source);
    stream.avail_in = length;
    stream.next_out = target;
    stream.avail_out = targetLength;
    // The whole block is supplied at once, so a single Z_FINISH call must reach the end of the
    // stream. Any other result, such as a full target, counts as failure.
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) return false;
    // avail_out holds the unused room: a capacity of 5679 with 3679 left means 2000 bytes written.
    targetLength = targetLength - stream.avail_out;
    return true;
  }
  // This coder is only given to RunCompressSmallBlocks, which never decompresses.
  bool Decompress(const u8*, u32, u8*, u32&) override { return false; }
  z_stream stream{};
  bool ready = false;
};

void BM_ZlibCompressSmallBlocks(benchmark::State& state) {
  // Not TZlibCoder, because compress2 sets up and tears down a stream on each call.
  TZlibStreamCoder coder(int(state.range(0)));
  RunCompressSmallBlocks(state, coder);
}
void BM_ZlibCompress(benchmark::State& state) {
  TZlibCoder coder(int(state.range(0)));
  RunCompress(state, coder);
}
void BM_ZlibInflate(benchmark::State& state) {
  TZlibCoder coder(int(state.range(0)));
  RunDecompress(state, coder);
}

BENCHMARK(BM_LzisCompress)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzisDecompress)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
// LZSS parameters 0xA4 (1 KiB window), 0xB4 (2 KiB), 0xC4 and 0xC5 (4 KiB; 17 or 33 bytes).
BENCHMARK(BM_LzssCompress)->Arg(0xA4)->Arg(0xB4)->Arg(0xC4)->Arg(0xC5)->Unit(benchmark::kMillisecond);
// RunDecompress packs with the same coder first, so each argument sets both directions.
BENCHMARK(BM_LzssDecompress)->Arg(0xA4)->Arg(0xB4)->Arg(0xC4)->Arg(0xC5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibCompress)->Arg(1)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzisCompressSmallBlocks)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzisCompressSmallBlocksKeptWork)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibCompressSmallBlocks)->Arg(1)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflate)->Arg(1)->Arg(6)->Arg(9)->Unit(benchmark::kMillisecond);

}  // namespace
