#pragma once

#include <cstdarg>
#include <string>

#include "zovm/base/Types.h"

// The engine's own memory and string routines, the conversions between UTF-8
// byte strings and 16-bit (char16_t) strings, and a small bounded formatter.
// Comparisons answer a signed 16-bit -1, 0 or 1 (StrDiff answers a difference).

// Memory ranges of n bytes.
void MemSet(void* target, u8 fill, u32 n);
// The ranges must not overlap.
void MemCopy(void* target, const void* source, u32 n);
// Overlap-safe.
void MemMove(void* target, const void* source, u32 n);
// Unsigned bytes; a zero byte does not stop the comparison.
i16 MemCompare(const void* a, const void* b, u32 n);
// As MemCompare after lower-casing each byte (C locale).
i16 MemICompare(const void* a, const void* b, u32 n);

// Zero-terminated byte strings.
u32 StrLength(const char* text);
// Upper-cases letters and digits in place; returns text.
char* StrUpper(char* text);
// Both copy the terminator and return target; the caller sizes the target.
char* StrCopy(char* target, const char* source);
char* StrAppend(char* target, const char* source);
// Copies at most n characters; writes a terminator only when the source ended
// before n characters. Returns the position after the last character copied
// (the terminator's position when one was written).
char* StrNCopy(char* target, const char* source, u32 n);
// Bytes compared as unsigned values.
i16 StrCompare(const char* a, const char* b);
// 0 when equal, else the first differing bytes subtracted as signed 8-bit values.
int StrDiff(const char* a, const char* b);
// Folds only "A".."Z"; other bytes compare unsigned.
i16 StrICmp(const char* a, const char* b);
// At most n characters after lower-casing (C locale); 0 when n matched.
i16 StrNICmp(const char* a, const char* b, u32 n);
// First / last occurrence, null when absent; the terminator is never found.
const char* StrChr(const char* text, char c);
const char* StrRChr(const char* text, char c);
inline char* StrChr(char* text, char c) { return const_cast<char*>(StrChr(static_cast<const char*>(text), c)); }
inline char* StrRChr(char* text, char c) { return const_cast<char*>(StrRChr(static_cast<const char*>(text), c)); }

// Zero-terminated 16-bit strings; one unit is one character.
u32 WStrLen(const char16_t* text);
const char16_t* WStrChr(const char16_t* text, char16_t unit);
inline char16_t* WStrChr(char16_t* text, char16_t unit) {
  return const_cast<char16_t*>(WStrChr(static_cast<const char16_t*>(text), unit));
}

// The character a malformed UTF-8 sequence decodes to.
inline constexpr char16_t UTF8_REPLACEMENT = 0xFFFD;

// Bytes of the text that are not continuation bytes (10xxxxxx).
u32 Utf8Length(const char* text);
// Encodes count units of source (-1: up to and including its terminator; the
// encoding also ends after a terminator within count). Returns 1, or 0 when the
// result does not fit capacity bytes; then target holds the part that fitted.
// The target is terminated only when a terminator was encoded.
int Utf16ToUtf8(char* target, u32 capacity, const char16_t* source, i32 count);
// Decodes count characters (-1: all of them plus the terminator). Count 0
// answers 1 at once. Returns 0 without writing when count exceeds capacity
// units. Decoding never reads past the source's terminator: when it is met
// early the terminator is written and decoding ends. Malformed sequences
// (stray continuation bytes, cut or overlong sequences, values beyond 16 bits)
// each decode to UTF8_REPLACEMENT.
int Utf8ToUtf16(char16_t* target, u32 capacity, const char* source, i32 count);
// The number of characters Utf8ToUtf16 decodes from text, terminator excluded.
u32 Utf8DecodedLength(const char* text);
// Moves over n whole characters: forward never past the terminator; backward
// never before start when start is given.
const char* Utf8Advance(const char* position, i32 n, const char* start = nullptr);
inline char* Utf8Advance(char* position, i32 n, const char* start = nullptr) {
  return const_cast<char*>(Utf8Advance(static_cast<const char*>(position), n, start));
}
// Copies the longest run of whole characters that fits size - 1 bytes, then a
// terminator. Nothing is written when size is 0.
void Utf8CopyTruncated(char* target, const char* source, u32 size);

// A fast formatter for %d (i32), %u and %x (u32; %x as eight upper-case hex
// digits), %p (a pointer, as hex digits of its full width), %s, %f and %g
// (double, six significant digits). No widths, precisions or flags; any other
// conversion, "%%" included, writes nothing and takes no argument. Writes at
// most size bytes and always terminates the target when size > 0.
void FastFormat(char* target, u32 size, const char* format, ...) __attribute__((format(printf, 3, 4)));
void FastFormatV(char* target, u32 size, const char* format, va_list args);

// The shared empty text, for functions that hand out a string reference and
// have nothing to give. Lives from static initialisation to exit.
extern const std::string g_EmptyString;
