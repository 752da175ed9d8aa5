/*
 * Turns expat's events into a stack of open elements, each passed to a handler object or callback
 * at its start and end. Parse feeds the file in chunks; expat calls the static functions, which
 * forward to StartElement, CharacterData and EndElement through the user pointer. These share the
 * element stack, the list of namespace bindings and one text buffer, and rely on strict nesting: a
 * child's bindings and text space are given up before its parent goes on. An allocation failure is
 * recorded by Fail and becomes Parse's result. The free functions at the end convert attribute
 * texts.
 */
#include "zovm/file/CXmlReader.h"

#include <cstring>
#include <memory>
#include <new>

#include <expat.h>

#include "zovm/base/CPtrPool.h"
#include "zovm/file/CFile.h"

namespace {

constexpr u32 TEXT_GRANULE = 2048;
// Parse asks the pool for four chunks; this keeps that product far from u32 limits.
constexpr u32 MAX_CHUNK_SIZE = 64u << 20;
// The shared text buffer never grows past this (it stays well inside u32).
constexpr u64 MAX_TEXT_CAPACITY = 0x7FFFF800u;

bool IsXmlBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

// The pool is used up to the end of the destructor, so it must outlive the reader.
CXmlReader::CXmlReader(CXmlHandler* handlerObject, CPtrPool* newPool, bool newNamespaceProcessing)
    : pool(newPool),
      namespaceProcessing(newNamespaceProcessing),
      handlerKind(XML_HANDLER_OBJECT),
      handler(handlerObject) {
  Init();
}

CXmlReader::CXmlReader(TXmlCallback callbackFn, CPtrPool* newPool, bool newNamespaceProcessing)
    : pool(newPool),
      namespaceProcessing(newNamespaceProcessing),
      handlerKind(XML_HANDLER_CALLBACK),
      callback(callbackFn) {
  Init();
}

void CXmlReader::Init() {
  // The parser is created without expat's namespace mode, so names arrive with their prefixes and
  // xmlns as a plain attribute, as StartElement expects. A null parser is reported later, by
  // Parse.
  parser = XML_ParserCreate(nullptr);
  if (!parser) return;
  XML_SetUserData(parser, this);
  XML_SetElementHandler(parser, &CXmlReader::OnStart, &CXmlReader::OnEnd);
  XML_SetCharacterDataHandler(parser, &CXmlReader::OnText);
}

// Elements are still open here when a parse broke off. They are freed innermost first, the order
// FreeElement needs, and their end handlers are not called.
CXmlReader::~CXmlReader() {
  stopped = true;
  while (current) {
    TXmlElement* element = current;
    current = element->parent;
    FreeElement(element);
  }
  // Every binding belongs to an open element, so none should be left.
  while (bindings) {
    TXmlNamespace* next = bindings->next;
    pool->Free(bindings);
    bindings = next;
  }
  pool->Free(textBuffer);
  pool->Free(chunk);
  if (parser) XML_ParserFree(parser);
}

TErrorId CXmlReader::ParseFile(const char* path, u32 chunkSize) {
  TErrorId error = nullptr;
  TFilePtr file(FileOpen(path, FILE_MODE_READ_SHARED, &error));
  // Null means success to the caller, so a failed open without an error word still has to return
  // one.
  if (!file) return error ? error : ERR_FILE;
  return Parse(*file, chunkSize);
}

TErrorId CXmlReader::Parse(CFile& file, u32 chunkSize) {
  if (!parser) return ERR_ALLOCFAIL;
  if (chunkSize == 0 || chunkSize > MAX_CHUNK_SIZE) return ERR_BADPARAMS;
  // A recorded failure is permanent: each later Parse on this reader returns the same word.
  if (failure) return failure;
  chunk = static_cast<char*>(pool->Alloc(chunkSize * 4));
  if (!chunk) return ERR_ALLOCFAIL;
  TErrorId result = nullptr;
  for (;;) {
    u32 done = 0;
    TErrorId error = file.Read(chunk, chunkSize, &done);
    bool last = false;
    // Bytes that came along with EOF still go to the parser below, as the final piece.
    if (error == ERR_EOF) {
      last = true;
    } else if (error) {
      result = error;
      break;
    }
    // A read that brings nothing also ends the document: the parser must see
    // the end, or an unfinished document would pass as complete.
    if (done == 0) last = true;
    XML_Status status = XML_Parse(parser, chunk, static_cast<int>(done), last ? XML_TRUE : XML_FALSE);
    // This must be tested before the status: after Fail stops expat, its own code is
    // XML_ERROR_ABORTED (35), which XmlErrorToId would turn into ERR_UNKNOWN and so hide the real
    // cause.
    if (failure) {
      result = failure;
      break;
    }
    if (status != XML_STATUS_OK) {
      result = XmlErrorToId(XML_GetErrorCode(parser));
      break;
    }
    if (last) break;
  }
  pool->Free(chunk);
  chunk = nullptr;
  return result;
}

u32 CXmlReader::GetCurrentLine() const { return parser ? static_cast<u32>(XML_GetCurrentLineNumber(parser)) : 0; }

// Ancestors keep their handlers. If this is called while b is open in a, b's end and later
// children go to the callback, but the next child of a follows a's handler again.
void CXmlReader::SetCallback(TXmlCallback callbackFn) {
  handlerKind = XML_HANDLER_CALLBACK;
  callback = callbackFn;
  if (current) {
    current->handlerKind = XML_HANDLER_CALLBACK;
    current->callback = callbackFn;
  }
}

void CXmlReader::SetHandler(CXmlHandler* handlerObject) {
  handlerKind = XML_HANDLER_OBJECT;
  handler = handlerObject;
  if (current) {
    current->handlerKind = XML_HANDLER_OBJECT;
    current->handler = handlerObject;
  }
}

// The first error wins. Expat may still deliver some events after XML_StopParser, which is why the
// event methods test stopped.
void CXmlReader::Fail(TErrorId error) {
  if (!failure) failure = error;
  stopped = true;
  if (parser) XML_StopParser(parser, XML_FALSE);
}

// The length must be below 0xFFFFFFFF, or adding the terminator would wrap to 0; StartElement
// checks this.
char* CXmlReader::CopyText(const char* text, u32 length) {
  char* copy = static_cast<char*>(pool->Alloc(length + 1));
  if (!copy) return nullptr;
  std::memcpy(copy, text, length);
  copy[length] = 0;
  return copy;
}

// The caller guarantees that attrName is "xmlns" or starts with "xmlns:", so index 5 is the end or
// the colon.
TErrorId CXmlReader::BindNamespace(TXmlElement& element, const char* attrName, const char* value) {
  const bool hasPrefix = attrName[5] == ':';
  const char* prefix = hasPrefix ? attrName + 6 : "";
  const u64 prefixLength = std::strlen(prefix);
  const u64 valueLength = std::strlen(value);
  // Record, prefix and URI share one block, so one Free releases them. For xmlns:ab="urn:x" the
  // texts take 3 + 6 bytes and the URI starts at offset 3.
  const u64 size = sizeof(TXmlNamespace) + prefixLength + 1 + valueLength + 1;
  if (size > 0xFFFFFFFFu) return ERR_ALLOCFAIL;
  void* block = pool->Alloc(static_cast<u32>(size));
  if (!block) return ERR_ALLOCFAIL;
  auto* binding = new (block) TXmlNamespace{};
  char* texts = reinterpret_cast<char*>(binding + 1);
  std::memcpy(texts, prefix, prefixLength + 1);
  std::memcpy(texts + prefixLength + 1, value, valueLength + 1);
  binding->owner = &element;
  binding->uri = texts + prefixLength + 1;
  if (hasPrefix) {
    // Trimming only shortens the prefix in place, so the URI behind it does not move.
    XmlTrim(texts);
    binding->prefix = texts;
  } else {
    // The binding's prefix stays null, which makes the prefix search in StartElement skip it.
    element.defaultNs = binding;
  }
  binding->next = bindings;
  bindings = binding;
  return nullptr;
}

// Works only for the innermost element: its bindings are then at the front of the list, so the
// loop can stop at the first one with another owner.
void CXmlReader::FreeElement(TXmlElement* element) {
  while (bindings && bindings->owner == element) {
    TXmlNamespace* next = bindings->next;
    pool->Free(bindings);
    bindings = next;
  }
  // Name and value of an attribute share one block that starts at the name, so the value is not
  // freed separately.
  for (u32 i = 0; i < element->attributeCount; ++i) pool->Free(element->attributes[i].name);
  pool->Free(element->name);
  element->~TXmlElement();
  pool->Free(element);
}

// The element becomes current only once it is complete, so a failure before that can free it alone
// and leave the stack as it was.
void CXmlReader::StartElement(const char* name, const char** attributes) {
  if (stopped) return;
  u64 count = 0;
  while (attributes[count * 2]) ++count;
  // The attribute array follows the element in the same block. It has room for all attributes,
  // though xmlns ones may become bindings and leave slots unused.
  const u64 size = sizeof(TXmlElement) + count * sizeof(TXmlAttribute);
  void* block = size <= 0xFFFFFFFFu ? pool->Alloc(static_cast<u32>(size)) : nullptr;
  if (!block) {
    Fail(ERR_ALLOCFAIL);
    return;
  }
  auto* element = new (block) TXmlElement{};
  element->attributes = reinterpret_cast<TXmlAttribute*>(element + 1);
  element->parent = current;

  for (u64 i = 0; i < count; ++i) {
    const char* attrName = attributes[i * 2];
    const char* value = attributes[i * 2 + 1];
    // A name such as "xmlnsfoo" fails the last test and stays an ordinary attribute.
    if (namespaceProcessing && std::strncmp(attrName, "xmlns", 5) == 0 && (attrName[5] == 0 || attrName[5] == ':')) {
      if (TErrorId error = BindNamespace(*element, attrName, value)) {
        FreeElement(element);
        Fail(error);
        return;
      }
      continue;
    }
    const u64 nameLength = std::strlen(attrName);
    const u64 valueLength = std::strlen(value);
    const u64 pairSize = nameLength + 1 + valueLength + 1;
    char* pair = pairSize <= 0xFFFFFFFFu ? static_cast<char*>(pool->Alloc(static_cast<u32>(pairSize))) : nullptr;
    if (!pair) {
      FreeElement(element);
      Fail(ERR_ALLOCFAIL);
      return;
    }
    std::memcpy(pair, attrName, nameLength + 1);
    std::memcpy(pair + nameLength + 1, value, valueLength + 1);
    TXmlAttribute& slot = element->attributes[element->attributeCount++];
    slot.name = pair;
    slot.value = pair + nameLength + 1;
  }

  const char* localName = name;
  if (namespaceProcessing) {
    // The element's own xmlns attributes are already bound here, so its name may use them. Newest
    // first means the innermost declaration of a prefix wins. A prefix without a binding stays
    // part of the name.
    for (TXmlNamespace* binding = bindings; binding; binding = binding->next) {
      if (!binding->prefix) continue;
      const size_t length = std::strlen(binding->prefix);
      if (std::strncmp(name, binding->prefix, length) == 0 && name[length] == ':') {
        element->ns = binding;
        localName = name + length + 1;
        break;
      }
    }
    // The inherited binding belongs to an ancestor that stays open longer than this element, so
    // the pointer remains valid.
    if (!element->defaultNs && current) element->defaultNs = current->defaultNs;
    // An unprefixed name takes the default in force: the element's own
    // declaration, else the inherited one.
    if (!element->ns) element->ns = element->defaultNs;
  }
  const u64 nameLength = std::strlen(localName);
  element->name = nameLength < 0xFFFFFFFFu ? CopyText(localName, static_cast<u32>(nameLength)) : nullptr;
  if (!element->name) {
    FreeElement(element);
    Fail(ERR_ALLOCFAIL);
    return;
  }

  // The handler is copied at the start, so a later change on the parent reaches only children
  // opened after it.
  if (current) {
    element->handlerKind = current->handlerKind;
    element->handler = current->handler;
    element->callback = current->callback;
  } else {
    element->handlerKind = handlerKind;
    element->handler = handler;
    element->callback = callback;
  }
  // Once the text buffer exists every open element has a text position: right
  // after its parent's text.
  if (textBuffer) element->text = current ? current->text + current->textLength : textBuffer;
  // This comes before the handler call so that SetHandler or SetCallback, called from the start
  // handler, changes this very element.
  current = element;

  if (element->handlerKind == XML_HANDLER_OBJECT) {
    if (element->handler) element->handler->OnStartElement(*this, *element);
  } else if (element->callback) {
    element->callback(*this, *element, 1);
  }
}

void CXmlReader::EndElement() {
  if (stopped || !current) return;
  TXmlElement* element = current;
  if (element->handlerKind == XML_HANDLER_OBJECT) {
    if (element->handler) element->handler->OnEndElement(*this, *element);
  } else if (element->callback) {
    element->callback(*this, *element, 0);
  }
  // The element is still current during its end handler, so its name, attributes and text can be
  // read there; all are given up from here on.
  current = element->parent;
  FreeElement(element);
}

// Expat may split one run of text over several calls, so each piece is appended. A closed child's
// space is reused: in <a>xy<b>123</b>z</a>, b's text starts at offset 2, and the later z
// overwrites its 1, leaving "xyz" for a.
void CXmlReader::CharacterData(const char* data, int length) {
  if (stopped || length <= 0 || !current) return;
  TXmlElement& element = *current;
  const u64 start = textBuffer ? static_cast<u64>(element.text - textBuffer) : 0;
  const u64 needed = start + element.textLength + static_cast<u64>(length);
  if (needed >= textCapacity) {
    // Capacity stays a multiple of the granule, above the needed length; it
    // grows by half at least so long texts do not copy the buffer each time.
    u64 capacity = (needed / TEXT_GRANULE + 1) * TEXT_GRANULE;
    // With a capacity of 8192 this gives (12288 / 2048 + 1) * 2048 = 14336.
    const u64 grown = (static_cast<u64>(textCapacity) * 3 / 2 / TEXT_GRANULE + 1) * TEXT_GRANULE;
    if (textCapacity && grown > capacity) capacity = grown;
    // When growing by half would pass the limit, only what is needed is requested; if that is too
    // much as well, the parse fails.
    if (capacity > MAX_TEXT_CAPACITY) capacity = (needed / TEXT_GRANULE + 1) * TEXT_GRANULE;
    char* moved = capacity <= MAX_TEXT_CAPACITY ? static_cast<char*>(pool->Realloc(textBuffer, static_cast<u32>(capacity))) : nullptr;
    if (!moved) {
      Fail(ERR_REALLOCFAIL);
      return;
    }
    // Move the text positions of the open elements along with the buffer.
    for (TXmlElement* e = current; e; e = e->parent) e->text = textBuffer ? moved + (e->text - textBuffer) : moved;
    textBuffer = moved;
    textCapacity = static_cast<u32>(capacity);
  }
  std::memcpy(element.text + element.textLength, data, static_cast<size_t>(length));
  element.textLength += static_cast<u32>(length);
}

void CXmlReader::OnStart(void* user, const char* name, const char** attributes) {
  static_cast<CXmlReader*>(user)->StartElement(name, attributes);
}

// The name is not needed: expat itself rejects mismatched tags, so the end belongs to the current
// element.
void CXmlReader::OnEnd(void* user, const char* name) { static_cast<CXmlReader*>(user)->EndElement(); }

void CXmlReader::OnText(void* user, const char* data, int length) {
  static_cast<CXmlReader*>(user)->CharacterData(data, length);
}

TErrorId XmlErrorToId(int code) {
  // The index is expat's error code, so the order must follow its enum; code 7, for example, is
  // the tag mismatch.
  static constexpr TErrorId WORDS[] = {
      nullptr,
      ERR_ALLOCFAIL,
      ERR_EXPAT_SYNTAX,
      ERR_EXPAT_NO_ELEMENTS,
      ERR_EXPAT_INVALID_TOKEN,
      ERR_EXPAT_UNCLOSED_TOKEN,
      ERR_EXPAT_PARTIAL_CHAR,
      ERR_EXPAT_TAG_MISMATCH,
      ERR_EXPAT_DUPLICATE_ATTRIBUTE,
      ERR_EXPAT_JUNK_AFTER_DOC_ELEMENT,
      ERR_EXPAT_PARAM_ENTITY_REF,
      ERR_EXPAT_UNDEFINED_ENTITY,
      ERR_EXPAT_RECURSIVE_ENTITY_REF,
      ERR_EXPAT_ASYNC_ENTITY,
      ERR_EXPAT_BAD_CHAR_REF,
      ERR_EXPAT_BINARY_ENTITY_REF,
      ERR_EXPAT_ATTRIBUTE_EXTERNAL_ENTITY_REF,
      ERR_EXPAT_MISPLACED_XML_PI,
      ERR_EXPAT_UNKNOWN_ENCODING,
      ERR_EXPAT_INCORRECT_ENCODING,
      ERR_EXPAT_UNCLOSED_CDATA_SECTION,
      ERR_EXPAT_EXTERNAL_ENTITY_HANDLING,
      ERR_EXPAT_NOT_STANDALONE,
  };
  if (code >= 0 && code < static_cast<int>(sizeof(WORDS) / sizeof(WORDS[0]))) return WORDS[code];
  return ERR_UNKNOWN;
}

TErrorId XmlParseInt(const char* text, i32& out) {
  if (!text) return ERR_CANNOTCONVERTTOINT;
  const char* p = text;
  bool negative = false;
  // The comparison uses the sign character, then p moves past it.
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (*p < '0' || *p > '9') return ERR_CANNOTCONVERTTOINT;
  i64 value = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    value = value * 10 + (*p - '0');
    // Checking after each digit keeps value from overflowing on long input. The limit is one above
    // the i32 maximum so that "-2147483648" passes; the same digits without the minus are refused
    // after the loop.
    if (value > 2147483648LL) return ERR_CANNOTCONVERTTOINT;
  }
  if (*p) return ERR_CANNOTCONVERTTOINT;
  if (negative) value = -value;
  if (value > 2147483647LL) return ERR_CANNOTCONVERTTOINT;
  out = static_cast<i32>(value);
  return nullptr;
}

void XmlTrim(char* text) {
  if (!text) return;
  const char* begin = text;
  while (IsXmlBlank(*begin)) ++begin;
  size_t length = std::strlen(begin);
  while (length && IsXmlBlank(begin[length - 1])) --length;
  // The ranges may overlap, hence memmove. For "  ab " begin is at offset 2 and length ends as 2;
  // a text of blanks only becomes empty.
  std::memmove(text, begin, length);
  text[length] = 0;
}

TErrorId XmlReadColor(CXmlReader& reader, TXmlElement& element, u32& out) {
  // The handler kind stays as it is; both pointers are cleared, so either branch in StartElement
  // and EndElement finds null. This happens even when the conversion fails later.
  element.handler = nullptr;
  element.callback = nullptr;
  reader.callback = nullptr;
  // This counts attributes of any name. With red, green and dummy it passes, but blue keeps 0xFFFF
  // and fails the range check.
  if (element.attributeCount < 3) return ERR_NOTENOUGHATTRIBUTES;
  // 0xFFFF marks a colour attribute that is missing; it fails the range check.
  i32 red = 0xFFFF, green = 0xFFFF, blue = 0xFFFF, dummy = 0;
  for (u32 i = 0; i < element.attributeCount; ++i) {
    const TXmlAttribute& attribute = element.attributes[i];
    i32* target = nullptr;
    if (std::strcmp(attribute.name, "red") == 0) target = &red;
    else if (std::strcmp(attribute.name, "green") == 0) target = &green;
    else if (std::strcmp(attribute.name, "blue") == 0) target = &blue;
    else if (std::strcmp(attribute.name, "dummy") == 0) target = &dummy;
    if (!target) continue;
    XmlTrim(attribute.value);
    // A value that is no integer gives the BYTE error, not XmlParseInt's own word.
    if (XmlParseInt(attribute.value, *target)) return ERR_CANNOTCONVERTTOBYTE;
  }
  for (i32 value : {red, green, blue, dummy}) {
    if (value < 0 || value > 255) return ERR_CANNOTCONVERTTOBYTE;
  }
  // Red 255, green 128, blue 0 and no dummy give 0x00FF8000.
  out = static_cast<u32>(dummy) << 24 | static_cast<u32>(red) << 16 | static_cast<u32>(green) << 8 |
        static_cast<u32>(blue);
  return nullptr;
}

std::string XmlEscape(const char* text) {
  std::string result;
  if (!text) return result;
  for (const char* p = text; *p; ++p) {
    switch (*p) {
      case '\n': result += "\\n"; break;
      case '\r': result += "\\r"; break;
      // The quote becomes a backslash and an apostrophe, so the result holds no double quote and
      // fits a double-quoted attribute: a"b<c turns into a\'b\lc.
      case '"': result += "\\'"; break;
      case '&': result += "\\a"; break;
      case '<': result += "\\l"; break;
      case '>': result += "\\g"; break;
      // Doubling the backslash lets XmlUnescape tell a literal backslash followed by n from an
      // escaped line feed.
      case '\\': result += "\\\\"; break;
      default: result += *p; break;
    }
  }
  return result;
}

std::string XmlUnescape(const char* text) {
  std::string result;
  if (!text) return result;
  for (const char* p = text; *p; ++p) {
    if (*p != '\\') {
      result += *p;
      continue;
    }
    // Steps onto the escape letter. If that is the terminator, the switch must return, because the
    // loop's own increment would run past the end of the text.
    ++p;
    switch (*p) {
      case 'n': result += '\n'; break;
      case 'r': result += '\r'; break;
      case '\'': result += '"'; break;
      case 'a': result += '&'; break;
      case 'l': result += '<'; break;
      case 'g': result += '>'; break;
      case '\\': result += '\\'; break;
      case 0: return result;  // a backslash at the very end is dropped
      default: break;         // an unknown escape is dropped with its letter
    }
  }
  return result;
}
