/*
 * Gathers byte, C string, UTF-8 and UTF-16 helpers and a small bounded formatter. The UTF-8
 * decoding functions share DecodeOne, so the length measured beforehand matches the units written
 * later, and malformed input turns into replacement units without stopping the conversion. Moving
 * and truncating by characters rest on continuation bytes alone and do not validate. FastFormatV
 * sends its output through COut, which drops what does not fit, and takes decimal digits three at
 * a time from a table built at compile time.
 */
#include "zovm/base/Strings.h"

#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

// Reduces a result to -1, 0 or 1, because narrowing an arbitrary int to i16 could change its sign
// or make it 0.
i16 Sign(int v) { return static_cast<i16>((v > 0) - (v < 0)); }

// The u8 parameter keeps the argument in the range tolower accepts; a negative char would be
// outside it.
int Lower(u8 c) { return std::tolower(c); }

// The digit table of the formatter: for each n below 1000 its digit count, its
// digits without leading zeros and its three digits with leading zeros, each
// zero-filled to four bytes.
struct TDigitTable {
  std::array<u8, 1000> count{};
  std::array<std::array<char, 4>, 1000> plain{};
  std::array<std::array<char, 4>, 1000> padded{};
};

constexpr TDigitTable MakeDigitTable() {
  TDigitTable t;
  for (int n = 0; n < 1000; ++n) {
    const char d[3] = {static_cast<char>('0' + n / 100), static_cast<char>('0' + n / 10 % 10),
                       static_cast<char>('0' + n % 10)};
    const int count = n >= 100 ? 3 : n >= 10 ? 2 : 1;
    t.count[n] = static_cast<u8>(count);
    // Takes the last count digits: for 42 plain holds "42" and padded holds "042".
    for (int i = 0; i < count; ++i) t.plain[n][i] = d[3 - count + i];
    for (int i = 0; i < 3; ++i) t.padded[n][i] = d[i];
  }
  return t;
}

constexpr TDigitTable DIGITS = MakeDigitTable();
constexpr char HEX_DIGITS[] = "0123456789ABCDEF";

// Writes the decimal digits of v into out (at least 10 bytes); returns the count.
u32 FormatDecimal(char* out, u32 v) {
  // Four groups hold any u32, since 4294967295 splits into 4, 294, 967 and 295.
  u32 groups[4];
  int n = 0;
  // Split into groups of three digits, most significant first after reversal.
  do {
    groups[n++] = v % 1000;
    v /= 1000;
  } while (v != 0);
  // Only the leading group drops its zeros; the others need them to keep their place. 1005 splits
  // into 5 and 1 and is written as "1" followed by "005".
  u32 len = DIGITS.count[groups[n - 1]];
  std::memcpy(out, DIGITS.plain[groups[n - 1]].data(), len);
  for (int i = n - 2; i >= 0; --i) {
    std::memcpy(out + len, DIGITS.padded[groups[i]].data(), 3);
    len += 3;
  }
  return len;
}

// A bounded output cursor: keeps room for the terminator.
class COut {
 public:
  // end_ is the last byte of the target, reserved for Finish. The size must be at least 1.
  COut(char* target, u32 size) : pos_(target), end_(target + size - 1) {}
  void Put(char c) {
    if (pos_ < end_) *pos_++ = c;
  }
  void Put(const char* s, u32 n) {
    const u32 room = static_cast<u32>(end_ - pos_);
    if (n > room) n = room;
    std::memcpy(pos_, s, n);
    pos_ += n;
  }
  void PutString(const char* s) {
    while (*s && pos_ < end_) *pos_++ = *s++;
  }
  void Finish() { *pos_ = 0; }

 private:
  char* pos_;
  char* end_;
};

// Writes a fixed number of digits, at most 16, with leading zeros: 255 in 8 digits gives 000000FF.
void PutHex(COut& out, u64 v, int digits) {
  char buf[16];
  for (int i = digits - 1; i >= 0; --i) {
    buf[i] = HEX_DIGITS[v & 0xF];
    v >>= 4;
  }
  out.Put(buf, static_cast<u32>(digits));
}

bool IsContinuation(u8 c) { return (c & 0xC0) == 0x80; }

// Decodes one character at s (not at its terminator) into *out; returns the
// bytes consumed (at least 1, never past a terminator).
u32 DecodeOne(const u8* s, char16_t* out) {
  const u8 lead = s[0];
  if (lead < 0x80) {
    *out = lead;
    return 1;
  }
  u32 len;
  u32 value;
  // The smallest value that needs this many bytes. Anything below it is an overlong form, such as
  // C0 80 for 0, and becomes one replacement after its whole sequence is consumed.
  u32 min;
  if ((lead & 0xE0) == 0xC0) {
    len = 2;
    value = lead & 0x1F;
    min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    len = 3;
    value = lead & 0x0F;
    min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    // Four-byte sequences hold values beyond 16 bits: one replacement for the
    // lead and the continuation bytes that follow it.
    u32 i = 1;
    while (i < 4 && IsContinuation(s[i])) ++i;
    *out = UTF8_REPLACEMENT;
    return i;
  } else {
    // A stray continuation byte or an invalid lead byte.
    *out = UTF8_REPLACEMENT;
    return 1;
  }
  // Each continuation byte adds six bits: E2 82 AC grows from 2 to 130 to 0x20AC. A terminator is
  // no continuation byte, so a text cut in mid-sequence is not read beyond its end.
  for (u32 i = 1; i < len; ++i) {
    if (!IsContinuation(s[i])) {
      // A cut sequence: the byte that broke it starts the next character.
      *out = UTF8_REPLACEMENT;
      return i;
    }
    value = (value << 6) | (s[i] & 0x3F);
  }
  *out = value < min ? UTF8_REPLACEMENT : static_cast<char16_t>(value);
  return len;
}

// Bytes of the whole character at s (lead plus following continuation bytes).
u32 CharBytes(const char* s) {
  // The 0 at the terminator is what stops the callers' loops.
  if (*s == 0) return 0;
  u32 n = 1;
  while (IsContinuation(static_cast<u8>(s[n]))) ++n;
  return n;
}

}  // namespace

void MemSet(void* target, u8 fill, u32 n) { std::memset(target, fill, n); }

// The ranges must not overlap; MemMove is for those that may.
void MemCopy(void* target, const void* source, u32 n) {
  if (n) std::memcpy(target, source, n);
}

void MemMove(void* target, const void* source, u32 n) {
  if (n == 0 || target == source) return;
  std::memmove(target, source, n);
}

i16 MemCompare(const void* a, const void* b, u32 n) {
  if (n == 0) return 0;
  return Sign(std::memcmp(a, b, n));
}

// Compares all n bytes unless a difference comes first; zero bytes do not end it.
i16 MemICompare(const void* a, const void* b, u32 n) {
  const auto* pa = static_cast<const u8*>(a);
  const auto* pb = static_cast<const u8*>(b);
  for (u32 i = 0; i < n; ++i) {
    const int d = Lower(pa[i]) - Lower(pb[i]);
    if (d) return Sign(d);
  }
  return 0;
}

u32 StrLength(const char* text) { return static_cast<u32>(std::strlen(text)); }

char* StrUpper(char* text) {
  for (char* p = text; *p; ++p) {
    const auto c = static_cast<u8>(*p);
    if (std::isalnum(c)) *p = static_cast<char>(std::toupper(c));
  }
  return text;
}

// The target needs room for the terminator too, and the two texts must not overlap.
char* StrCopy(char* target, const char* source) {
  std::memcpy(target, source, std::strlen(source) + 1);
  return target;
}

char* StrAppend(char* target, const char* source) {
  StrCopy(target + std::strlen(target), source);
  return target;
}

// Answers the end of the copy, not its start. "abc" with n 5 is terminated and answers target + 3,
// the terminator's address; with n 2 only "ab" is written, without a terminator, and the answer is
// target + 2.
char* StrNCopy(char* target, const char* source, u32 n) {
  for (u32 i = 0; i < n; ++i) {
    *target = *source;
    if (*source == 0) return target;
    ++target;
    ++source;
  }
  return target;
}

i16 StrCompare(const char* a, const char* b) { return Sign(std::strcmp(a, b)); }

int StrDiff(const char* a, const char* b) {
  while (*a && *a == *b) {
    ++a;
    ++b;
  }
  // Bytes count as signed here, so those from 0x80 up sort before ASCII, whereas StrCompare puts
  // them after it.
  return static_cast<i8>(*a) - static_cast<i8>(*b);
}

i16 StrICmp(const char* a, const char* b) {
  for (;; ++a, ++b) {
    u8 ca = static_cast<u8>(*a);
    u8 cb = static_cast<u8>(*b);
    // Folds only ASCII letters and so does not depend on the locale, unlike StrNICmp and
    // MemICompare, which use tolower.
    if (ca >= 'A' && ca <= 'Z') ca = static_cast<u8>(ca + 32);
    if (cb >= 'A' && cb <= 'Z') cb = static_cast<u8>(cb + 32);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
}

i16 StrNICmp(const char* a, const char* b, u32 n) {
  for (u32 i = 0; i < n; ++i) {
    const auto ca = static_cast<u8>(a[i]);
    const auto cb = static_cast<u8>(b[i]);
    // The end of either text decides at once, the shorter one being less, so neither is read past
    // its terminator.
    if (ca == 0 || cb == 0) return static_cast<i16>((ca != 0) - (cb != 0));
    const int d = Lower(ca) - Lower(cb);
    if (d) return Sign(d);
  }
  return 0;
}

const char* StrChr(const char* text, char c) {
  // strchr would answer the terminator's address for 0; here 0 is never found.
  if (c == 0) return nullptr;
  return std::strchr(text, c);
}

const char* StrRChr(const char* text, char c) {
  if (c == 0) return nullptr;
  return std::strrchr(text, c);
}

u32 WStrLen(const char16_t* text) {
  u32 n = 0;
  while (text[n]) ++n;
  return n;
}

const char16_t* WStrChr(const char16_t* text, char16_t unit) {
  if (unit == 0) return nullptr;
  for (; *text; ++text) {
    if (*text == unit) return text;
  }
  return nullptr;
}

// Counts the bytes that start a character. On malformed text this can differ from
// Utf8DecodedLength: a stray continuation byte counts nothing here but one unit there.
u32 Utf8Length(const char* text) {
  u32 n = 0;
  for (; *text; ++text) {
    if (!IsContinuation(static_cast<u8>(*text))) ++n;
  }
  return n;
}

// A negative count converts up to and including the terminator. Otherwise at most count units are
// read, and the output is terminated only if a zero unit is among them. Answers 0 when the
// capacity runs out, leaving the bytes written so far in the target.
int Utf16ToUtf8(char* target, u32 capacity, const char16_t* source, i32 count) {
  u32 len = 0;
  for (i32 i = 0; count < 0 || i < count; ++i) {
    const char16_t u = source[i];
    if (u < 0x80) {
      if (len + 1 > capacity) return 0;
      target[len++] = static_cast<char>(u);
      if (u == 0) break;
    } else if (u < 0x800) {
      // Room is checked for the whole sequence before its first byte is written, so a failed
      // conversion never ends in half a character.
      if (len + 2 > capacity) return 0;
      target[len++] = static_cast<char>(0xC0 | (u >> 6));
      target[len++] = static_cast<char>(0x80 | (u & 0x3F));
    } else {
      if (len + 3 > capacity) return 0;
      target[len++] = static_cast<char>(0xE0 | (u >> 12));
      target[len++] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      target[len++] = static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return 1;
}

u32 Utf8DecodedLength(const char* text) {
  const auto* s = reinterpret_cast<const u8*>(text);
  u32 n = 0;
  char16_t unit;
  while (*s) {
    s += DecodeOne(s, &unit);
    ++n;
  }
  return n;
}

int Utf8ToUtf16(char16_t* target, u32 capacity, const char* source, i32 count) {
  if (count == 0) return 1;
  // A count is in UTF-16 units to produce, not in source bytes. It is checked against the capacity
  // as given, so count 10 with capacity 8 fails even for a short source. If count units are filled
  // before the source ends, no terminator is written.
  const u32 wanted = count < 0 ? Utf8DecodedLength(source) + 1 : static_cast<u32>(count);
  if (wanted > capacity) return 0;
  const auto* s = reinterpret_cast<const u8*>(source);
  for (u32 i = 0; i < wanted; ++i) {
    if (*s == 0) {
      target[i] = 0;
      break;
    }
    s += DecodeOne(s, &target[i]);
  }
  return 1;
}

// Moves by n characters, forward no further than the terminator and backward no further than
// start, which matters only for a negative n.
const char* Utf8Advance(const char* position, i32 n, const char* start) {
  for (; n > 0 && *position; --n) position += CharBytes(position);
  for (; n < 0; ++n) {
    if (position == start) break;
    // Steps back one byte, then over continuation bytes to the lead: from the end of C3 A9 it
    // passes A9 and stops at C3.
    --position;
    while (position != start && IsContinuation(static_cast<u8>(*position))) --position;
  }
  return position;
}

void Utf8CopyTruncated(char* target, const char* source, u32 size) {
  if (size == 0) return;
  u32 len = 0;
  for (;;) {
    const u32 n = CharBytes(source + len);
    // Only whole characters are taken, with one byte kept for the terminator: "a" followed by a
    // two-byte character gives just "a" in size 3.
    if (n == 0 || len + n > size - 1) break;
    len += n;
  }
  std::memcpy(target, source, len);
  target[len] = 0;
}

void FastFormat(char* target, u32 size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  FastFormatV(target, size, format, args);
  va_end(args);
}

void FastFormatV(char* target, u32 size, const char* format, va_list args) {
  if (size == 0) return;
  COut out(target, size);
  char buf[32];
  for (const char* f = format;; ++f) {
    if (*f != '%') {
      if (*f == 0) break;
      out.Put(*f);
      continue;
    }
    ++f;
    switch (*f) {
      case 'd': {
        const i32 v = va_arg(args, i32);
        u32 magnitude = static_cast<u32>(v);
        if (v < 0) {
          out.Put('-');
          // Unsigned negation gives 2147483648 for the smallest i32, which has no positive
          // counterpart.
          magnitude = 0u - magnitude;
        }
        out.Put(buf, FormatDecimal(buf, magnitude));
        break;
      }
      case 'u':
        out.Put(buf, FormatDecimal(buf, va_arg(args, u32)));
        break;
      case 'x':
        PutHex(out, va_arg(args, u32), 8);
        break;
      case 'p':
        PutHex(out, reinterpret_cast<std::uintptr_t>(va_arg(args, void*)), static_cast<int>(sizeof(void*) * 2));
        break;
      case 's':
        // A null string prints nothing, while SafeFormatV prints "(null)" for it.
        if (const char* s = va_arg(args, const char*)) out.PutString(s);
        break;
      case 'f':
      case 'g': {
        const int n = std::snprintf(buf, sizeof buf, "%g", va_arg(args, double));
        // snprintf answers the length it wanted, so the count is limited to what buf can hold.
        if (n > 0) out.Put(buf, static_cast<u32>(n) < sizeof buf ? static_cast<u32>(n) : sizeof buf - 1);
        break;
      }
      // The format ended right after a percent sign. Leaving the loop normally would move f past
      // the terminator, so the text is finished here.
      case 0:
        out.Finish();
        return;
      // An unknown letter is dropped together with its percent sign and reads no argument.
      default:
        break;
    }
  }
  out.Finish();
}

const std::string g_EmptyString;
