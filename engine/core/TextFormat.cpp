/*
 * Formats on the stack first, and text of 256 characters or more again, straight into the string.
 */
#include "engine/core/TextFormat.h"

#include <cstdarg>
#include <cstdio>

#include "zovm/base/SyncGuard.h"

void AppendFormat(std::string& out, const char* format, ...) {
  char small[256];
  va_list args;
  va_start(args, format);
  va_list again;
  // The first vsnprintf uses up args; a second pass needs this copy.
  va_copy(again, args);
  const int length = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (length > 0) {
    if (static_cast<size_t>(length) < sizeof small) {
      out.append(small, static_cast<size_t>(length));
    } else {
      const size_t start = out.size();
      // The extra byte holds vsnprintf's terminator: 300 characters grow the string by 301, then
      // the last resize drops one.
      out.resize(start + static_cast<size_t>(length) + 1);
      std::vsnprintf(out.data() + start, static_cast<size_t>(length) + 1, format, again);
      out.resize(start + static_cast<size_t>(length));
    }
  }
  va_end(again);
}
