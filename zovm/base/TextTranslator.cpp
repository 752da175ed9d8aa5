#include "zovm/base/TextTranslator.h"

#include <cstring>

namespace {

// The registration hook the localisation layer fills at start-up.
TTextTranslateFn g_TextTranslator = nullptr;

}  // namespace

void SetTextTranslator(TTextTranslateFn translate) { g_TextTranslator = translate; }

TTextTranslateFn GetTextTranslator() { return g_TextTranslator; }

const char* TranslateText(const char* key, const char* context) {
  if (!key || !g_TextTranslator) return key;
  const char* text = g_TextTranslator(key, context);
  return text ? text : key;
}

char* TranslateTextInPlace(char* buffer, u32 size, const char* context) {
  if (!buffer || !*buffer || !g_TextTranslator) return buffer;
  return ReplaceTextIfFits(buffer, size, TranslateText(buffer, context));
}

char* ReplaceTextIfFits(char* buffer, u32 size, const char* text) {
  if (!buffer || !text || text == buffer || size == 0) return buffer;
  std::size_t length = std::strlen(text);
  if (length > size - 1) return buffer;
  // The translation may come from a table whose text overlaps nothing of the
  // buffer, but a translator may also hand back a part of it.
  std::memmove(buffer, text, length + 1);
  return buffer;
}
