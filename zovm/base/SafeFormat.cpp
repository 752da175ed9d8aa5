/*
 * Expands a printf-style format into a bounded buffer in one pass over the format. SafeFormat only
 * wraps its arguments in a va_list for SafeFormatV, which reads flags, width, precision and length
 * modifiers in that order and then fetches the argument the conversion letter asks for. Output
 * goes through TOut, which keeps counting after the buffer is full, so a caller recognises a cut
 * text by an answer of at least size.
 */
#include "zovm/base/SafeFormat.h"

namespace {

// Appends to a bounded target and counts what would have been written.
struct TOut {
  char* target;
  u32 size;
  u32 length = 0;

  void Put(char c) {
    // The size test comes first because size - 1 would wrap for an empty target. With size 4,
    // indices 0 to 2 take text and index 3 stays free for the terminator.
    if (size && length < size - 1) target[length] = c;
    ++length;
  }
  void Fill(char c, i32 n) {
    for (i32 i = 0; i < n; ++i) Put(c);
  }
};

// The digits of value in base (10 or 16) into digits, least significant
// first; answers their count.
u32 Digits(u64 value, u32 base, bool upper, char* digits) {
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  u32 n = 0;
  // Runs at least once, so the value 0 still gives one digit.
  do {
    digits[n++] = set[value % base];
    value /= base;
  } while (value);
  return n;
}

void PutNumber(TOut& out, u64 magnitude, bool negative, u32 base, bool upper, i32 width, bool left, bool zero) {
  // Room for the longest u64: 20 decimal or 16 hexadecimal digits.
  char digits[24];
  const u32 n = Digits(magnitude, base, upper, digits);
  const i32 length = static_cast<i32>(n) + (negative ? 1 : 0);
  const i32 pad = width > length ? width - length : 0;
  // Spaces go before the sign, zeros after it: -42 in width 6 becomes three spaces and -42, or
  // -00042 with the zero flag. The left flag wins over the zero flag.
  if (!left && !zero) out.Fill(' ', pad);
  if (negative) out.Put('-');
  if (!left && zero) out.Fill('0', pad);
  for (u32 i = n; i > 0; --i) out.Put(digits[i - 1]);
  if (left) out.Fill(' ', pad);
}

}  // namespace

u32 SafeFormatV(char* target, u32 size, const char* format, va_list args) {
  TOut out{target, size};
  for (const char* p = format; *p; ++p) {
    if (*p != '%') {
      out.Put(*p);
      continue;
    }
    const char* start = p++;
    bool left = false;
    bool zero = false;
    for (;; ++p) {
      if (*p == '-') {
        left = true;
      } else if (*p == '0') {
        zero = true;
      } else {
        break;
      }
    }
    i32 width = 0;
    if (*p == '*') {
      width = va_arg(args, int);
      if (width < 0) {
        left = true;
        width = -width;
      }
      ++p;
    } else {
      while (*p >= '0' && *p <= '9') width = width * 10 + (*p++ - '0');
    }
    // Negative means no limit, also when it comes from a star argument. A bare dot leaves 0, which
    // prints nothing of a string. The number conversions ignore the precision.
    i32 precision = -1;
    if (*p == '.') {
      ++p;
      precision = 0;
      if (*p == '*') {
        precision = va_arg(args, int);
        ++p;
      } else {
        while (*p >= '0' && *p <= '9') precision = precision * 10 + (*p++ - '0');
      }
    }
    int longs = 0;  // 0 int, 1 long, 2 long long, -1 short, -2 char; size_t and friends count as long
    for (;; ++p) {
      if (*p == 'l') {
        ++longs;
      } else if (*p == 'h') {
        --longs;
      } else if (*p == 'z' || *p == 'j' || *p == 't') {
        longs = 1;
      } else {
        break;
      }
    }
    const char conversion = *p;
    switch (conversion) {
      case 'd':
      case 'i': {
        i64 value = longs >= 2 ? va_arg(args, long long) : longs == 1 ? va_arg(args, long) : va_arg(args, int);
        // Short and char arguments arrive promoted to int, so they are fetched as int and narrowed
        // here: 300 with hh prints 44.
        if (longs == -1) value = static_cast<short>(value);
        if (longs <= -2) value = static_cast<signed char>(value);
        const bool negative = value < 0;
        // Negating in unsigned arithmetic also works for the smallest i64, whose magnitude no i64
        // can hold.
        const u64 magnitude = negative ? 0 - static_cast<u64>(value) : static_cast<u64>(value);
        PutNumber(out, magnitude, negative, 10, false, width, left, zero);
        break;
      }
      case 'u':
      case 'x':
      case 'X': {
        u64 value = longs >= 2   ? va_arg(args, unsigned long long)
                    : longs == 1 ? va_arg(args, unsigned long)
                                 : va_arg(args, unsigned int);
        if (longs == -1) value = static_cast<unsigned short>(value);
        if (longs <= -2) value = static_cast<unsigned char>(value);
        PutNumber(out, value, false, conversion == 'u' ? 10 : 16, conversion == 'X', width, left, zero);
        break;
      }
      case 'p': {
        const u64 value = reinterpret_cast<uintptr_t>(va_arg(args, void*));
        out.Put('0');
        out.Put('x');
        PutNumber(out, value, false, 16, false, width > 2 ? width - 2 : 0, left, zero);
        break;
      }
      case 'c': {
        const i32 pad = width > 1 ? width - 1 : 0;
        if (!left) out.Fill(' ', pad);
        out.Put(static_cast<char>(va_arg(args, int)));
        if (left) out.Fill(' ', pad);
        break;
      }
      case 's': {
        const char* text = va_arg(args, const char*);
        // This text obeys width and precision like any other string.
        if (!text) text = "(null)";
        i32 length = 0;
        while (text[length] && (precision < 0 || length < precision)) ++length;
        const i32 pad = width > length ? width - length : 0;
        if (!left) out.Fill(' ', pad);
        for (i32 i = 0; i < length; ++i) out.Put(text[i]);
        if (left) out.Fill(' ', pad);
        break;
      }
      case '%':
        out.Put('%');
        break;
      default:
        // Unknown: copy the directive as it stands (a cut one ends the text).
        for (const char* q = start; q <= p && *q; ++q) out.Put(*q);
        // When the format ends inside a directive, p already stands on the terminator. Stepping
        // back lets the loop's own increment land on it again instead of running past it.
        if (!*p) --p;
        break;
    }
  }
  // The terminator follows the text, or takes the last byte when the text was cut: "hello" with
  // size 4 leaves "hel" and answers 5.
  if (size) target[out.length < size ? out.length : size - 1] = 0;
  return out.length;
}

u32 SafeFormat(char* target, u32 size, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const u32 length = SafeFormatV(target, size, format, args);
  va_end(args);
  return length;
}
