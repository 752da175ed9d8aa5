#include "zovm/file/CLzis.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "zovm/file/CFile.h"
#include "zovm/file/LzBits.h"

namespace {

constexpr u32 WINDOW = 32768;
constexpr u32 MIN_MATCH = 3;
constexpr u32 MAX_MATCH = 258;
constexpr u32 HASH_BUCKETS = 4096;

constexpr u16 LENGTH_BASE[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr u8 LENGTH_EXTRA[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr u16 DISTANCE_BASE[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,
                                   33,   49,   65,   97,   129,  193,   257,   385,   513,   769,
                                   1025, 1537, 2049, 3073, 4097, 6145,  8193,  12289, 16385, 24577};
constexpr u8 DISTANCE_EXTRA[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                   6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Length - 3 -> length code; 258 always takes the last code.
constexpr std::array<u8, 256> LENGTH_CODE = [] {
  std::array<u8, 256> t{};
  for (u32 length = MIN_MATCH; length <= MAX_MATCH; ++length) {
    u32 k = 0;
    while (k + 1 < 28 && LENGTH_BASE[k + 1] <= length) ++k;
    t[length - MIN_MATCH] = u8(length == MAX_MATCH ? 28 : k);
  }
  return t;
}();

// Distance code of d: DISTANCE_CODE[d - 1] for d <= 256, else DISTANCE_CODE[256 + ((d - 1) >> 7)].
constexpr std::array<u8, 512> DISTANCE_CODE = [] {
  std::array<u8, 512> t{};
  auto code = [](u32 d) {
    u32 c = 0;
    while (c + 1 < 30 && DISTANCE_BASE[c + 1] <= d) ++c;
    return u8(c);
  };
  for (u32 d = 1; d <= 256; ++d) t[d - 1] = code(d);
  for (u32 i = 2; i < 256; ++i) t[256 + i] = code((i << 7) + 1);
  return t;
}();

u32 DistanceCode(u32 distance) {
  return distance <= 256 ? DISTANCE_CODE[distance - 1] : DISTANCE_CODE[256 + ((distance - 1) >> 7)];
}

// ---------------------------------------------------------------------------
// Encoder

u32 Fold(u32 x) { return (x & 0x0F) ^ (x >> 4); }

struct TLzisMatch {
  u32 length = 0;
  u32 position = 0;
};

// One compression call: the hash rings, the token buffer and the counts.
struct TLzisEncoder {
  const u8* source;
  u32 length;
  u32 ringBits;
  u32 goodLength;
  // A search visits the last 2^ringBits positions of a bucket, newest first.
  // They are kept in one of two ways with the same result: rings of 2^ringBits
  // slots per bucket (read in one stretch: the fastest for long blocks), or
  // chains, each position linking to the one its bucket held before (memory
  // that grows with the block, not the level). Only what was put in is ever
  // read, so neither is cleared.
  u32* rings;     // rings: HASH_BUCKETS rings of 2^ringBits positions
  u8* heads;      // rings: per bucket, the slot the next insertion overwrites
  u32* newest;    // chains: per bucket, the position put in last
  u32* previous;  // chains: per position, the position its bucket held before it
  u16* filled;    // per bucket, how many positions a search visits (at most 2^ringBits)
  u16* tokens;
  u32 tokenCount = 0;
  u32 literalCounts[LZIS_LITERAL_SYMBOLS] = {};
  u32 distanceCounts[LZIS_DISTANCE_SYMBOLS] = {};

  // Hash, Search and Insert run per byte coded: no coverage hooks (see
  // ZV_LZ_SEARCH); the parse's choices between their answers stay covered.
  ZV_LZ_SEARCH u32 Hash(u32 p) const {
    return Fold(source[p + 1]) * 256 + Fold(source[p + 2]) * 16 + Fold(source[p]);
  }

  // The longest match at p among the positions in p's bucket: newest first,
  // the nearest of equally long ones. Fewer than 3 bytes left never match.
  template <bool CHAINS>
  ZV_LZ_SEARCH TLzisMatch Search(u32 p) const {
    TLzisMatch best;
    if (length - p < MIN_MATCH) return best;
    const u32 limit = length - p < MAX_MATCH ? length - p : MAX_MATCH;
    const u32 mask = (1u << ringBits) - 1;
    const u32 bucket = Hash(p);
    const u32 count = filled[bucket];
    const u8* here = source + p;
    const u32* ring = CHAINS ? nullptr : rings + (bucket << ringBits);
    const u32 head = CHAINS ? 0 : heads[bucket];
    u32 q = CHAINS && count ? newest[bucket] : 0;
    for (u32 i = 0; i < count; ++i) {
      if constexpr (CHAINS) {
        if (i) q = previous[q];
      } else {
        q = ring[(head - 1 - i) & mask];
      }
      if (p - q > WINDOW) break;
      if (i == 0) {
        best.length = LzMatchLength(here, source + q, limit);
        best.position = q;
        if (best.length == limit) break;  // nothing can be longer
        continue;
      }
      // Only a strictly longer candidate replaces the best: test its deciding byte first.
      if (best.length < limit && source[q + best.length] == here[best.length]) {
        const u32 l = LzMatchLength(here, source + q, limit);
        if (l > best.length) {
          best.length = l;
          best.position = q;
        }
      }
      if (best.length >= goodLength || best.length == limit) break;
    }
    return best;
  }

  template <bool CHAINS>
  ZV_LZ_SEARCH void Insert(u32 p) {
    if (length - p < MIN_MATCH) return;
    const u32 bucket = Hash(p);
    const u32 mask = (1u << ringBits) - 1;
    if constexpr (CHAINS) {
      if (filled[bucket]) previous[p] = newest[bucket];
      newest[bucket] = p;
    } else {
      rings[(bucket << ringBits) + heads[bucket]] = p;
      heads[bucket] = u8((heads[bucket] + 1) & mask);
    }
    if (filled[bucket] <= mask) ++filled[bucket];
  }

  void EmitLiteral(u32 p) {
    tokens[tokenCount++] = source[p];
    ++literalCounts[source[p]];
  }

  void EmitMatch(u32 matchLength, u32 distance) {
    u32 extraBits, extraValue, furtherBits, furtherValue;
    const u32 symbol = LzisLengthSymbol(matchLength, extraBits, extraValue);
    const u32 distanceSymbol = LzisDistanceSymbol(distance, furtherBits, furtherValue);
    tokens[tokenCount++] = u16(symbol | (extraValue << 9));
    tokens[tokenCount++] = u16(distanceSymbol);
    tokens[tokenCount++] = u16(furtherValue);
    ++literalCounts[symbol];
    ++distanceCounts[distanceSymbol];
  }

  // Greedy parsing with a lazy check of the next position for short matches.
  template <bool CHAINS>
  void Parse(u32 lazyLimit) {
    u32 r = 0;
    while (r < length) {
      const TLzisMatch m = Search<CHAINS>(r);
      u32 covered;
      if (m.length < MIN_MATCH) {
        EmitLiteral(r);
        covered = 1;
      } else if (m.length > lazyLimit) {
        EmitMatch(m.length, r - m.position);
        covered = m.length;
      } else {
        const u32 after = r + m.length < length ? Search<CHAINS>(r + m.length).length : 0;
        const u32 threshold = m.length + after > m.length + 3 ? m.length + after - 2 : m.length + 1;
        const TLzisMatch next = Search<CHAINS>(r + 1);
        if (next.length >= threshold) {
          EmitLiteral(r);
          EmitMatch(next.length, r + 1 - next.position);
          covered = 1 + next.length;
        } else {
          EmitMatch(m.length, r - m.position);
          covered = m.length;
        }
      }
      for (u32 i = 0; i < covered; ++i) Insert<CHAINS>(r + i);
      r += covered;
    }
    tokens[tokenCount++] = u16(LZIS_END_SYMBOL);
    ++literalCounts[LZIS_END_SYMBOL];
  }
};

// The field width code w of a table: 0 up to length 3, 1 up to 7, 2 up to 15, else 3.
u32 WidthCode(const u8* lengths, u32 count) {
  u32 longest = 0;
  for (u32 i = 0; i < count; ++i) longest = lengths[i] > longest ? lengths[i] : longest;
  return longest <= 3 ? 0 : longest <= 7 ? 1 : longest <= 15 ? 2 : 3;
}

bool LzisWriteBits(TLzBitWriter& writer, u32 value, u32 n) { return n == 0 || writer.Put(value, n); }

bool LzisWriteCodeLengths(TLzBitWriter& writer, const u8* lengths, u32 count) {
  const u32 w = WidthCode(lengths, count);
  if (!LzisWriteBits(writer, w, 2)) return false;
  for (u32 i = 0; i < count; ++i) {
    if (!LzisWriteBits(writer, lengths[i], w + 2)) return false;
  }
  return true;
}

// Code lengths that fit the 5-bit table fields. Huffman lengths pass 31 only for
// enormous, very skewed counts; the counts are then halved (used symbols keep at
// least 1) until they fit, which still gives a complete code.
void BuildLimitedLengths(u32* counts, u32 count, u8* lengths) {
  for (;;) {
    LzisBuildCodeLengths(counts, count, lengths);
    u32 longest = 0;
    for (u32 i = 0; i < count; ++i) longest = lengths[i] > longest ? lengths[i] : longest;
    if (longest <= LZIS_MAX_CODE_LENGTH) return;
    for (u32 i = 0; i < count; ++i) {
      if (counts[i]) counts[i] = (counts[i] >> 1) | 1;
    }
  }
}

// ---------------------------------------------------------------------------
// Decoder

constexpr u32 LITERAL_TABLE_BITS = 10;
constexpr u32 DISTANCE_TABLE_BITS = 8;

// A table entry: symbol in bits 0-15, code length in bits 16-23, kind in 24-31.
constexpr u32 ENTRY_INVALID = 0;
constexpr u32 ENTRY_SYMBOL = 1u << 24;
constexpr u32 ENTRY_LONG = 2u << 24;  // a code longer than the table's index

// Resolves the first tableBits bits of the input with one lookup; longer codes
// go through the canonical ranges.
template <u32 TABLE_BITS, u32 SYMBOLS>
struct TLzisDecodeTable {
  u32 entries[1u << TABLE_BITS];
  u32 first[LZIS_MAX_CODE_LENGTH + 1];   // first code value of each length
  u16 count[LZIS_MAX_CODE_LENGTH + 1];   // codes of each length
  u16 offset[LZIS_MAX_CODE_LENGTH + 1];  // index of the first such symbol in sorted
  u16 sorted[SYMBOLS];                   // symbols by (length, symbol)
};

template <u32 TABLE_BITS, u32 SYMBOLS>
TErrorId LzisBuildDecodeTable(const u8* lengths, TLzisDecodeTable<TABLE_BITS, SYMBOLS>& table) {
  u32 codes[SYMBOLS];
  if (TErrorId err = LzisAssignCodes(lengths, SYMBOLS, codes)) return err;
  std::memset(table.count, 0, sizeof table.count);
  for (u32 s = 0; s < SYMBOLS; ++s) ++table.count[lengths[s]];
  table.count[0] = 0;
  u32 next = 0;
  u32 code = 0;
  table.first[0] = 0;
  table.offset[0] = 0;
  for (u32 l = 1; l <= LZIS_MAX_CODE_LENGTH; ++l) {
    code = (code + table.count[l - 1]) << 1;
    table.first[l] = code;
    table.offset[l] = u16(next);
    next += table.count[l];
  }
  u16 fill[LZIS_MAX_CODE_LENGTH + 1];
  std::memcpy(fill, table.offset, sizeof fill);
  for (u32 s = 0; s < SYMBOLS; ++s) {
    if (lengths[s]) table.sorted[fill[lengths[s]]++] = u16(s);
  }
  for (u32& e : table.entries) e = ENTRY_INVALID;
  for (u32 s = 0; s < SYMBOLS; ++s) {
    const u32 l = lengths[s];
    if (l == 0) continue;
    if (l <= TABLE_BITS) {
      const u32 from = codes[s] << (TABLE_BITS - l);
      const u32 to = (codes[s] + 1) << (TABLE_BITS - l);
      for (u32 i = from; i < to; ++i) table.entries[i] = ENTRY_SYMBOL | (l << 16) | s;
    } else {
      table.entries[codes[s] >> (l - TABLE_BITS)] = ENTRY_LONG;
    }
  }
  return nullptr;
}

// Reads the source most significant bit first through a 64-bit window. Bits past
// the end of the source read as zero; the caller compares Consumed() with the
// source's bit length.
struct TLzisBitReader {
  const u8* source;
  u32 length;
  u64 position = 0;  // next byte to load (may pass the end)
  u64 window = 0;    // valid bits at the top
  u32 count = 0;

  // Afterwards at least 56 bits are valid.
  void Refill() {
    if (position + 8 <= length) {
      window |= LzLoadBigEndian64(source + position) >> count;
      position += (63 - count) >> 3;
      count |= 56;
      return;
    }
    while (count <= 56) {
      const u64 byte = position < length ? source[position] : 0;
      window |= byte << (56 - count);
      ++position;
      count += 8;
    }
  }
  u64 Consumed() const { return position * 8 - count; }
  // n <= count; n may be 0.
  u32 Peek(u32 n) const { return n ? u32(window >> (64 - n)) : 0; }
  void LzisSkipBits(u32 n) {
    window <<= n;
    count -= n;
  }
  u32 Read(u32 n) {
    const u32 v = Peek(n);
    LzisSkipBits(n);
    return v;
  }
};

// The next symbol, or -1 for bits that are no code. Needs 31 valid bits.
template <u32 TABLE_BITS, u32 SYMBOLS>
inline int LzisDecodeSymbol(TLzisBitReader& in, const TLzisDecodeTable<TABLE_BITS, SYMBOLS>& table) {
  const u32 e = table.entries[in.Peek(TABLE_BITS)];
  if (e & ENTRY_SYMBOL) {
    in.LzisSkipBits((e >> 16) & 0xFF);
    return int(e & 0xFFFF);
  }
  if (e == ENTRY_INVALID) return -1;
  for (u32 l = TABLE_BITS + 1; l <= LZIS_MAX_CODE_LENGTH; ++l) {
    const u32 index = in.Peek(l) - table.first[l];
    if (index < table.count[l]) {
      in.LzisSkipBits(l);
      return table.sorted[table.offset[l] + index];
    }
  }
  return -1;
}

template <u32 SYMBOLS>
bool ReadCodeLengths(TLzisBitReader& in, u8* lengths) {
  in.Refill();
  const u32 width = in.Read(2) + 2;
  for (u32 i = 0; i < SYMBOLS; ++i) {
    if (in.count < width) in.Refill();
    lengths[i] = u8(in.Read(width));
  }
  return in.Consumed() <= u64(in.length) * 8;
}

}  // namespace

bool LzisGetLevel(u32 level, TLzisLevel& out) {
  switch (level) {
    case 1: out = {1, 0, 0}; return true;
    case 2: out = {5, 50, 4}; return true;
    case 3: out = {8, 255, 255}; return true;
    default: return false;
  }
}

u32 LzisLengthSymbol(u32 length, u32& extraBits, u32& extraValue) {
  const u32 k = LENGTH_CODE[length - MIN_MATCH];
  extraBits = LENGTH_EXTRA[k];
  extraValue = length - LENGTH_BASE[k];
  return 256 + k;
}

u32 LzisDistanceSymbol(u32 distance, u32& furtherBits, u32& furtherValue) {
  const u32 c = DistanceCode(distance);
  const u32 offset = distance - DISTANCE_BASE[c];
  furtherBits = DISTANCE_EXTRA[c] ? DISTANCE_EXTRA[c] - 1u : 0u;
  furtherValue = offset >> 1;
  return 2 * c + (offset & 1);
}

namespace {

// A used symbol's place in the merge order: larger counts first, equal counts
// in ascending symbol order (a total order, so any sort gives the same).
u64 MergeKey(u32 count, u32 symbol) { return u64(~count) << 16 | symbol; }

// Moves keys[root] down the max-heap keys[0 .. end - 1] to its place.
ZV_LZ_SEARCH void SiftMergeKey(u64* keys, u32 root, u32 end) {
  const u64 moving = keys[root];
  for (u32 child; (child = 2 * root + 1) < end; root = child) {
    if (child + 1 < end && keys[child + 1] > keys[child]) ++child;
    if (keys[child] <= moving) break;
    keys[root] = keys[child];
  }
  keys[root] = moving;
}

// Sorts keys ascending: a heap sort written out, so that a coverage build
// gives it no hooks (see ZV_LZ_SEARCH; std::sort's would be instrumented).
ZV_LZ_SEARCH void SortMergeKeys(u64* keys, u32 n) {
  for (u32 i = n / 2; i-- > 0;) SiftMergeKey(keys, i, n);
  for (u32 end = n; end-- > 1;) {
    const u64 top = keys[0];
    keys[0] = keys[end];
    keys[end] = top;
    SiftMergeKey(keys, 0, end);
  }
}

// The merges for `leaves` used symbols (keys in merge order, at least two):
// nodes 0 .. symbolCount - 1 are the symbols; each merge makes the next
// node, the parent of the two it merges. A symbol's length is the number of
// merges above it: its depth in the tree of merges. The work of every table
// built, whatever the counts: no coverage hooks (see ZV_LZ_SEARCH).
ZV_LZ_SEARCH void MergeCodeLengths(const u64* keys, u32 leaves, u32 symbolCount, u8* lengths) {
  constexpr u32 MAX_NODES = 2 * LZIS_LITERAL_SYMBOLS;
  u64 weight[MAX_NODES];
  u16 parent[MAX_NODES];
  u8 depth[MAX_NODES];
  // The nodes still to merge, sorted by weight, largest first.
  u16 order[LZIS_LITERAL_SYMBOLS];
  u32 used = leaves;
  for (u32 i = 0; i < used; ++i) {
    order[i] = u16(keys[i] & 0xFFFF);
    weight[order[i]] = ~u32(keys[i] >> 16);
  }
  u32 next = symbolCount;
  while (used > 1) {
    // The two lightest merge; the merged node goes behind every node at
    // least as heavy.
    const u16 merged = u16(next++);
    const u16 a = order[used - 2];
    const u16 b = order[used - 1];
    parent[a] = merged;
    parent[b] = merged;
    weight[merged] = weight[a] + weight[b];
    used -= 2;
    u32 low = 0, high = used;
    while (low < high) {
      const u32 mid = (low + high) / 2;
      if (weight[merged] > weight[order[mid]]) {
        high = mid;
      } else {
        low = mid + 1;
      }
    }
    std::memmove(order + low + 1, order + low, sizeof(u16) * (used - low));
    order[low] = merged;
    ++used;
  }
  // A parent is made after its children: from the root down, each node lies
  // one below its parent. Only the merged nodes and the used symbols have
  // one; every other symbol keeps length 0.
  depth[next - 1] = 0;
  for (u32 node = next - 1; node-- > symbolCount;) depth[node] = u8(depth[parent[node]] + 1);
  for (u32 i = 0; i < leaves; ++i) {
    const u32 symbol = u32(keys[i] & 0xFFFF);
    lengths[symbol] = u8(depth[parent[symbol]] + 1);
  }
}

// Clears the lengths and gathers the used symbols' merge keys; their number.
ZV_LZ_SEARCH u32 GatherUsedSymbols(const u32* counts, u32 symbolCount, u8* lengths, u64* keys) {
  u32 used = 0;
  for (u32 s = 0; s < symbolCount; ++s) {
    if (counts[s]) keys[used++] = MergeKey(counts[s], s);
    lengths[s] = 0;
  }
  return used;
}

// The codes of each length (lengths up to LZIS_MAX_CODE_LENGTH are
// counted); the longest length. The per-symbol passes of every table, coded
// or read, carry no coverage hooks (see ZV_LZ_SEARCH): the table's checks
// stay in LzisAssignCodes.
ZV_LZ_SEARCH u32 CountCodeLengths(const u8* lengths, u32 symbolCount, u32* count) {
  u32 longest = 0;
  for (u32 s = 0; s < symbolCount; ++s) {
    const u32 l = lengths[s];
    longest = l > longest ? l : longest;
    if (l <= LZIS_MAX_CODE_LENGTH) ++count[l];
  }
  return longest;
}

// Gives each symbol with a length the next code of its length.
ZV_LZ_SEARCH void NumberCodes(const u8* lengths, u32 symbolCount, u32* next, u32* codes) {
  for (u32 s = 0; s < symbolCount; ++s) codes[s] = lengths[s] ? next[lengths[s]]++ : 0;
}

}  // namespace

void LzisBuildCodeLengths(const u32* counts, u32 symbolCount, u8* lengths) {
  if (symbolCount > LZIS_LITERAL_SYMBOLS) symbolCount = LZIS_LITERAL_SYMBOLS;
  // Only the used symbols take part: a short block uses few of them.
  u64 keys[LZIS_LITERAL_SYMBOLS];
  u32 used = GatherUsedSymbols(counts, symbolCount, lengths, keys);
  if (used == 0) return;
  if (used == 1 && symbolCount > 1) {
    // The partner is the first unused symbol (two leaves: both 1 bit long).
    const u32 symbol = u32(keys[0] & 0xFFFF);
    keys[1] = MergeKey(1, symbol == 0 ? 1 : 0);
    used = 2;
  }
  if (used < 2) return;
  SortMergeKeys(keys, used);
  MergeCodeLengths(keys, used, symbolCount, lengths);
}

TErrorId LzisAssignCodes(const u8* lengths, u32 symbolCount, u32* codes) {
  u32 count[LZIS_MAX_CODE_LENGTH + 1] = {};
  if (CountCodeLengths(lengths, symbolCount, count) > LZIS_MAX_CODE_LENGTH) return ERR_INVALIDFORMAT;
  count[0] = 0;
  u32 next[LZIS_MAX_CODE_LENGTH + 1];
  u32 code = 0;
  i64 left = 1;  // unused code space, in units of the current length
  bool any = false;
  next[0] = 0;
  for (u32 l = 1; l <= LZIS_MAX_CODE_LENGTH; ++l) {
    code = (code + count[l - 1]) << 1;
    next[l] = code;
    left = left * 2 - count[l];
    if (left < 0) return ERR_INVALIDFORMAT;
    any = any || count[l];
  }
  NumberCodes(lengths, symbolCount, next, codes);
  if (any && left != 0) return ERR_INVALIDFORMAT;
  return nullptr;
}

namespace {

// How LzisCompress lays out its work memory for a block, widest parts first so
// that each stays aligned: the positions (rings or chain links), the newest
// position per bucket (chains), the fill counts, the tokens, the ring heads
// (rings). Rings (up to 4 MiB at level 3) serve blocks that can fill a good
// part of them; a block with less than an eighth of their size in positions
// takes chains, so that a short block costs what its bytes cost.
struct TLzisLayout {
  bool chains;
  u64 positionBytes;
  u64 newestBytes;
  u64 filledBytes;
  u64 tokenBytes;
  u64 headBytes;
  u64 Total() const { return positionBytes + newestBytes + filledBytes + tokenBytes + headBytes; }
};

TLzisLayout LzisLayoutFor(u32 sourceLength, u32 ringBits) {
  TLzisLayout layout{};
  const u64 ringBytes = (u64(HASH_BUCKETS) << ringBits) * sizeof(u32);
  const u64 chainBytes = u64(sourceLength) * sizeof(u32);
  layout.chains = chainBytes * 8 < ringBytes;
  layout.positionBytes = layout.chains ? chainBytes : ringBytes;
  layout.newestBytes = layout.chains ? HASH_BUCKETS * sizeof(u32) : 0;
  layout.filledBytes = HASH_BUCKETS * sizeof(u16);
  layout.tokenBytes = u64(sourceLength) * 4 + 2;
  layout.headBytes = layout.chains ? 0 : HASH_BUCKETS;
  return layout;
}

}  // namespace

u32 LzisWorkSize(u32 sourceLength, u32 ringBits) {
  if (ringBits < 1 || ringBits > 8) return 0;
  const u64 total = LzisLayoutFor(sourceLength, ringBits).Total();
  return total > 0xFFFFFFFFu ? 0 : u32(total);
}

TErrorId LzisCompress(const u8* source, u32 sourceLength, u8* target, u32& targetLength, u32 ringBits,
                      u32 goodLength, u32 lazyLimit) {
  if (sourceLength == 0 || !source || !target || ringBits < 1 || ringBits > 8 || goodLength < lazyLimit ||
      targetLength <= 5) {
    return LzisCompress(source, sourceLength, target, targetLength, ringBits, goodLength, lazyLimit, nullptr);
  }
  const u32 workBytes = LzisWorkSize(sourceLength, ringBits);
  if (workBytes == 0) return ERR_NOTENOUGHMEM;
  TPoolBlock work{workBytes};
  if (!work.data) return ERR_NOTENOUGHMEM;
  return LzisCompress(source, sourceLength, target, targetLength, ringBits, goodLength, lazyLimit, work.data);
}

TErrorId LzisCompress(const u8* source, u32 sourceLength, u8* target, u32& targetLength, u32 ringBits,
                      u32 goodLength, u32 lazyLimit, u8* workData) {
  if (sourceLength == 0) {
    targetLength = 0;
    return nullptr;
  }
  if (!source || !target || ringBits < 1 || ringBits > 8 || goodLength < lazyLimit) return ERR_BADPARAMS;
  const u32 capacity = targetLength;
  if (capacity <= 5) return ERR_BUFFERTOOSMALL;
  const TLzisLayout layout = LzisLayoutFor(sourceLength, ringBits);
  if (layout.Total() > 0xFFFFFFFFu || !workData) return ERR_NOTENOUGHMEM;
  const bool chains = layout.chains;
  const u64 positionBytes = layout.positionBytes;
  const u64 newestBytes = layout.newestBytes;
  const u64 filledBytes = layout.filledBytes;
  const u64 tokenBytes = layout.tokenBytes;
  const u64 headBytes = layout.headBytes;
  u8* const filled = workData + positionBytes + newestBytes;
  u8* const tokens = filled + filledBytes;
  std::memset(filled, 0, filledBytes);

  TLzisEncoder encoder{source,
                       sourceLength,
                       ringBits,
                       goodLength,
                       nullptr,
                       nullptr,
                       nullptr,
                       nullptr,
                       reinterpret_cast<u16*>(filled),
                       reinterpret_cast<u16*>(tokens)};
  if (chains) {
    encoder.previous = reinterpret_cast<u32*>(workData);
    encoder.newest = reinterpret_cast<u32*>(workData + positionBytes);
    encoder.Parse<true>(lazyLimit);
  } else {
    encoder.rings = reinterpret_cast<u32*>(workData);
    encoder.heads = tokens + tokenBytes;
    std::memset(encoder.heads, 0, headBytes);
    encoder.Parse<false>(lazyLimit);
  }

  u8 literalLengths[LZIS_LITERAL_SYMBOLS];
  u8 distanceLengths[LZIS_DISTANCE_SYMBOLS];
  u32 literalCodes[LZIS_LITERAL_SYMBOLS];
  u32 distanceCodes[LZIS_DISTANCE_SYMBOLS];
  BuildLimitedLengths(encoder.literalCounts, LZIS_LITERAL_SYMBOLS, literalLengths);
  BuildLimitedLengths(encoder.distanceCounts, LZIS_DISTANCE_SYMBOLS, distanceLengths);
  // The lengths come from a Huffman merge, so the codes are always complete.
  (void)LzisAssignCodes(literalLengths, LZIS_LITERAL_SYMBOLS, literalCodes);
  (void)LzisAssignCodes(distanceLengths, LZIS_DISTANCE_SYMBOLS, distanceCodes);

  // The writer stores every byte of the stream whole: nothing past it is touched.
  TLzBitWriter writer{target, capacity};
  if (!LzisWriteCodeLengths(writer, literalLengths, LZIS_LITERAL_SYMBOLS) ||
      !LzisWriteCodeLengths(writer, distanceLengths, LZIS_DISTANCE_SYMBOLS)) {
    return ERR_BUFFERTOOSMALL;
  }
  const u16* t = encoder.tokens;
  const u16* end = t + encoder.tokenCount;
  while (t < end) {
    const u32 word = *t++;
    const u32 symbol = word & 511;
    if (!writer.Put(literalCodes[symbol], literalLengths[symbol])) return ERR_BUFFERTOOSMALL;
    if (symbol < 256 || symbol == LZIS_END_SYMBOL) continue;
    const u32 k = symbol - 256;
    const u32 distanceSymbol = *t++;
    const u32 further = *t++;
    const u32 c = distanceSymbol >> 1;
    if (!LzisWriteBits(writer, word >> 9, LENGTH_EXTRA[k]) ||
        !writer.Put(distanceCodes[distanceSymbol], distanceLengths[distanceSymbol]) ||
        !LzisWriteBits(writer, further, DISTANCE_EXTRA[c] ? DISTANCE_EXTRA[c] - 1u : 0u)) {
      return ERR_BUFFERTOOSMALL;
    }
  }
  targetLength = writer.Finish();
  return nullptr;
}

TErrorId LzisDecompress(const u8* source, u32 sourceLength, u8* target, u32& targetLength) {
  if (sourceLength == 0) {
    targetLength = 0;
    return nullptr;
  }
  if (!source || !target) return ERR_BADPARAMS;
  if (sourceLength <= 5) return ERR_INVALIDFORMAT;
  const u32 capacity = targetLength;
  const u64 endBit = u64(sourceLength) * 8;

  TLzisBitReader in{source, sourceLength};
  u8 literalLengths[LZIS_LITERAL_SYMBOLS];
  u8 distanceLengths[LZIS_DISTANCE_SYMBOLS];
  if (!ReadCodeLengths<LZIS_LITERAL_SYMBOLS>(in, literalLengths) ||
      !ReadCodeLengths<LZIS_DISTANCE_SYMBOLS>(in, distanceLengths)) {
    return ERR_INVALIDFORMAT;
  }
  TLzisDecodeTable<LITERAL_TABLE_BITS, LZIS_LITERAL_SYMBOLS> literals;
  TLzisDecodeTable<DISTANCE_TABLE_BITS, LZIS_DISTANCE_SYMBOLS> distances;
  if (LzisBuildDecodeTable(literalLengths, literals) || LzisBuildDecodeTable(distanceLengths, distances)) {
    return ERR_INVALIDFORMAT;
  }

  u32 out = 0;
  in.Refill();
  int symbol = LzisDecodeSymbol(in, literals);
  // The coder never starts a stream with the end symbol.
  if (symbol < 0 || symbol == int(LZIS_END_SYMBOL)) return ERR_INVALIDFORMAT;
  for (;;) {
    if (in.Consumed() >= endBit) return ERR_INVALIDFORMAT;
    if (symbol < 256) {
      if (out == capacity) return ERR_BUFFERTOOSMALL;
      target[out++] = u8(symbol);
    } else {
      const u32 k = u32(symbol) - 256;
      const u32 length = LENGTH_BASE[k] + in.Read(LENGTH_EXTRA[k]);
      in.Refill();
      const int distanceSymbol = LzisDecodeSymbol(in, distances);
      // Symbols 1, 3, 5 and 7 would set a bit that their codes do not have.
      if (distanceSymbol < 0 || (distanceSymbol < 8 && (distanceSymbol & 1))) return ERR_INVALIDFORMAT;
      const u32 c = u32(distanceSymbol) >> 1;
      const u32 further = DISTANCE_EXTRA[c] ? DISTANCE_EXTRA[c] - 1u : 0u;
      const u32 distance = DISTANCE_BASE[c] + (u32(distanceSymbol) & 1) + (in.Read(further) << 1);
      if (length > capacity - out) return ERR_BUFFERTOOSMALL;
      if (distance > out) return ERR_INVALIDFORMAT;
      LzCopyMatch(target + out, distance, length);
      out += length;
    }
    in.Refill();
    symbol = LzisDecodeSymbol(in, literals);
    if (symbol < 0) return ERR_INVALIDFORMAT;
    if (symbol == int(LZIS_END_SYMBOL)) break;
  }
  // The end symbol must end in the last byte, or exactly where it begins.
  const u64 end = in.Consumed();
  if (end < endBit - 8 || end > endBit) return ERR_INVALIDFORMAT;
  targetLength = out;
  return nullptr;
}
