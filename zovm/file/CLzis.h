#pragma once

#include "zovm/base/CObject.h"

// The LZIS block coder of compressed files (saved games, persist streams): LZ77
// matches (window 32768, lengths 3-258) coded with two canonical Huffman codes,
// most significant bit first. A stream is: 2 bits w and 286 literal/length code
// lengths of w + 2 bits, the same for the 60 distance symbols, the tokens, the
// end symbol 285 and zero bits up to a byte boundary. An empty block is an
// empty stream.

inline constexpr u32 LZIS_LITERAL_SYMBOLS = 286;
inline constexpr u32 LZIS_DISTANCE_SYMBOLS = 60;
inline constexpr u32 LZIS_END_SYMBOL = 285;
inline constexpr u32 LZIS_MAX_CODE_LENGTH = 31;

// Match-search parameters of a compression level.
struct TLzisLevel {
  u32 ringBits;    // 2^ringBits candidates kept per hash bucket
  u32 goodLength;  // a match this long ends the candidate walk
  u32 lazyLimit;   // matches up to this long are checked against the next position
};

// The parameters of level 1, 2 or 3; false for any other level.
bool LzisGetLevel(u32 level, TLzisLevel& out);

// Codes sourceLength bytes. targetLength is the capacity on entry and the
// stream's length on success. Errors: BADPARAMS (null pointers, ringBits outside
// 1-8, goodLength below lazyLimit), BUFFERTOOSMALL (capacity of 5 bytes or less,
// or the stream does not fit), NOTENOUGHMEM.
[[nodiscard]] TErrorId LzisCompress(const u8* source, u32 sourceLength, u8* target, u32& targetLength,
                                    u32 ringBits, u32 goodLength, u32 lazyLimit);

// The work memory LzisCompress takes for sourceLength bytes at ringBits (1-8);
// 0 when it would pass 4 GiB (compression then fails with NOTENOUGHMEM).
u32 LzisWorkSize(u32 sourceLength, u32 ringBits);

// LzisCompress in the caller's work memory of at least LzisWorkSize bytes,
// aligned for u32 (a pool block is), so that a caller coding many blocks
// allocates it once. Nothing in it needs to be set beforehand.
[[nodiscard]] TErrorId LzisCompress(const u8* source, u32 sourceLength, u8* target, u32& targetLength,
                                    u32 ringBits, u32 goodLength, u32 lazyLimit, u8* work);

// Decodes a stream. targetLength is the capacity on entry and the number of
// bytes produced on success. The target may overlap the source when the source
// lies far enough behind the output (the compressed file decodes in place).
// Errors: BADPARAMS (null pointers), INVALIDFORMAT (source of 1-5 bytes, invalid
// code table, a match reaching before the output, end of source before the end
// symbol, bytes left after it), BUFFERTOOSMALL (output past the capacity).
[[nodiscard]] TErrorId LzisDecompress(const u8* source, u32 sourceLength, u8* target, u32& targetLength);

// Code lengths for symbolCount symbols from their counts (Huffman, merging the
// two smallest groups; a single used symbol gets a 1-bit partner). Lengths are
// not limited; they fit a u8.
void LzisBuildCodeLengths(const u32* counts, u32 symbolCount, u8* lengths);

// Canonical code values for the lengths: INVALIDFORMAT unless the codes fill the
// code space exactly or there are none.
[[nodiscard]] TErrorId LzisAssignCodes(const u8* lengths, u32 symbolCount, u32* codes);

// The literal/length symbol of a match length (3-258) and its extra bits.
u32 LzisLengthSymbol(u32 length, u32& extraBits, u32& extraValue);

// The distance symbol of a distance (1-32768) and the further bits after it.
u32 LzisDistanceSymbol(u32 distance, u32& furtherBits, u32& furtherValue);
