// Feeds arbitrary bytes to the UTF-8 routines: decoding, counting, advancing
// and truncated copies must stay inside the text and the target.
#include <cstdint>
#include <cstring>
#include <vector>

#include "zovm/base/Strings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> text(data, data + size);
  text.push_back(0);
  const char* s = text.data();

  const u32 units = Utf8DecodedLength(s);
  std::vector<char16_t> wide(units + 1);
  if (Utf8ToUtf16(wide.data(), units + 1, s, -1) != 1) __builtin_trap();
  // Re-encoding fits three bytes per unit.
  std::vector<char> back(units * 3 + 1);
  if (Utf16ToUtf8(back.data(), static_cast<u32>(back.size()), wide.data(), -1) != 1) __builtin_trap();

  char16_t few[4];
  (void)Utf8ToUtf16(few, 4, s, size > 0 ? data[0] % 8 : 0);

  const char* end = Utf8Advance(s, static_cast<i32>(size) + 1);
  if (end != s + std::strlen(s)) __builtin_trap();
  if (Utf8Advance(end, -static_cast<i32>(size) - 1, s) != s) __builtin_trap();

  std::vector<char> cut(size + 1);
  Utf8CopyTruncated(cut.data(), s, static_cast<u32>(cut.size()) / 2 + 1);
  (void)Utf8Length(cut.data());
  return 0;
}
