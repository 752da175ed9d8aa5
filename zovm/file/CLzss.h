#pragma once

#include "zovm/base/CObject.h"

// The LZSS block coder of compressed files. A token is a flag bit, then either
// the 8 bits of a literal (flag 1) or a match (flag 0): e bits holding
// window - distance and m bits holding length - 2. Fields are written most
// significant bit first; the stream has no end marker, its length in bytes is
// the number of bytes touched.
//
// The parameter byte holds the window bits e in bits 4-7 and the length bits m
// in bits 0-3; e is 10, 11 or 12 and m is 1 to 5.

ZV_ERROR_WORD(ERR_NOSUCHBITLENGTHS, "NOSUCHBITLENGTHS");

// True for the parameter bytes 0xA1-0xA5, 0xB1-0xB5 and 0xC1-0xC5.
bool LzssIsValidParameter(u8 parameter);

// Codes sourceLength bytes. targetLength is the target's capacity on entry and
// the stream's length on success. Only the stream's bytes are written.
// Errors: NOSUCHBITLENGTHS, BUFFERTOOSMALL, NOTENOUGHMEM.
[[nodiscard]] TErrorId LzssCompress(const u8* source, u32 sourceLength, u8* target, u32& targetLength,
                                    u8 parameter);

// The work memory LzssCompress takes for sourceLength bytes (0 for an invalid
// parameter).
u32 LzssWorkSize(u32 sourceLength, u8 parameter);

// LzssCompress in the caller's work memory of at least LzssWorkSize bytes,
// aligned for u32 (a pool block is), so that a caller coding many blocks
// allocates it once. Nothing in it needs to be set beforehand.
[[nodiscard]] TErrorId LzssCompress(const u8* source, u32 sourceLength, u8* target, u32& targetLength,
                                    u8 parameter, u8* work);

// Decodes a stream. targetLength is the capacity on entry and the number of
// bytes produced on success. The target may overlap the source when the source
// lies far enough behind the output (the compressed file decodes in place).
// Errors: NOSUCHBITLENGTHS (nothing written), INVALIDFORMAT (a token cut off by
// the end of the source, a match reaching before the output or past the capacity).
[[nodiscard]] TErrorId LzssDecompress(const u8* source, u32 sourceLength, u8* target, u32& targetLength,
                                      u8 parameter);
