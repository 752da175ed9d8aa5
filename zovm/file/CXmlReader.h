#pragma once

#include <string>

#include "zovm/base/CObject.h"

class CFile;
class CPtrPool;
class CXmlHandler;
class CXmlReader;
struct TXmlElement;
struct XML_ParserStruct;

// Parse errors, by the XML parser's error code (see XmlErrorToId).
ZV_ERROR_WORD(ERR_EXPAT_SYNTAX, "EXPAT_SYNTAX");
ZV_ERROR_WORD(ERR_EXPAT_NO_ELEMENTS, "EXPAT_NO_ELEMENTS");
ZV_ERROR_WORD(ERR_EXPAT_INVALID_TOKEN, "EXPAT_INVALID_TOKEN");
ZV_ERROR_WORD(ERR_EXPAT_UNCLOSED_TOKEN, "EXPAT_UNCLOSED_TOKEN");
ZV_ERROR_WORD(ERR_EXPAT_PARTIAL_CHAR, "EXPAT_PARTIAL_CHAR");
ZV_ERROR_WORD(ERR_EXPAT_TAG_MISMATCH, "EXPAT_TAG_MISMATCH");
ZV_ERROR_WORD(ERR_EXPAT_DUPLICATE_ATTRIBUTE, "EXPAT_DUPLICATE_ATTRIBUTE");
ZV_ERROR_WORD(ERR_EXPAT_JUNK_AFTER_DOC_ELEMENT, "EXPAT_JUNK_AFTER_DOC_ELEMENT");
ZV_ERROR_WORD(ERR_EXPAT_PARAM_ENTITY_REF, "EXPAT_PARAM_ENTITY_REF");
ZV_ERROR_WORD(ERR_EXPAT_UNDEFINED_ENTITY, "EXPAT_UNDEFINED_ENTITY");
ZV_ERROR_WORD(ERR_EXPAT_RECURSIVE_ENTITY_REF, "EXPAT_RECURSIVE_ENTITY_REF");
ZV_ERROR_WORD(ERR_EXPAT_ASYNC_ENTITY, "EXPAT_ASYNC_ENTITY");
ZV_ERROR_WORD(ERR_EXPAT_BAD_CHAR_REF, "EXPAT_BAD_CHAR_REF");
ZV_ERROR_WORD(ERR_EXPAT_BINARY_ENTITY_REF, "EXPAT_BINARY_ENTITY_REF");
ZV_ERROR_WORD(ERR_EXPAT_ATTRIBUTE_EXTERNAL_ENTITY_REF, "EXPAT_ATTRIBUTE_EXTERNAL_ENTITY_REF");
ZV_ERROR_WORD(ERR_EXPAT_MISPLACED_XML_PI, "EXPAT_MISPLACED_XML_PI");
ZV_ERROR_WORD(ERR_EXPAT_UNKNOWN_ENCODING, "EXPAT_UNKNOWN_ENCODING");
ZV_ERROR_WORD(ERR_EXPAT_INCORRECT_ENCODING, "EXPAT_INCORRECT_ENCODING");
ZV_ERROR_WORD(ERR_EXPAT_UNCLOSED_CDATA_SECTION, "EXPAT_UNCLOSED_CDATA_SECTION");
ZV_ERROR_WORD(ERR_EXPAT_EXTERNAL_ENTITY_HANDLING, "EXPAT_EXTERNAL_ENTITY_HANDLING");
ZV_ERROR_WORD(ERR_EXPAT_NOT_STANDALONE, "EXPAT_NOT_STANDALONE");

// Attribute converter errors; the texts include their double quotes.
ZV_ERROR_WORD(ERR_CANNOTCONVERTTOINT, "\"Can not convert to int\"");
ZV_ERROR_WORD(ERR_CANNOTCONVERTTOBYTE, "\"Can not convert to BYTE\"");
ZV_ERROR_WORD(ERR_NOTENOUGHATTRIBUTES, "\"Not enaugh atributes to convert\"");

// Who handles an element: a handler object or a callback function.
enum TXmlHandlerKind : u8 {
  XML_HANDLER_CALLBACK = 0,
  XML_HANDLER_OBJECT = 1,
};

// Called with start 1 at an element's start and 0 at its end.
using TXmlCallback = void (*)(CXmlReader& reader, TXmlElement& element, int start);

// An xmlns declaration in force (namespace processing only).
struct TXmlNamespace {
  TXmlElement* owner = nullptr;  // the element that declared it
  char* prefix = nullptr;        // null for a default declaration
  char* uri = nullptr;
  TXmlNamespace* next = nullptr;
};

struct TXmlAttribute {
  char* name;
  char* value;
};

// One open element. It lives from its start event to the end of its end
// handler; handlers may change handlerKind, handler and callback to pass the
// element's rest (its end and its children) to another handler.
struct TXmlElement {
  char* name = nullptr;  // with namespace processing, without the prefix
  // The character data so far; not terminated, and possibly null while
  // textLength is 0. It points into the reader's shared text buffer and is
  // valid until the next parser event.
  u32 textLength = 0;
  char* text = nullptr;
  TXmlHandlerKind handlerKind = XML_HANDLER_CALLBACK;
  CXmlHandler* handler = nullptr;
  TXmlCallback callback = nullptr;
  TXmlNamespace* ns = nullptr;         // the binding of the prefix, or the default in force
  TXmlNamespace* defaultNs = nullptr;  // declared here or inherited
  TXmlElement* parent = nullptr;
  u32 attributeCount = 0;
  TXmlAttribute* attributes = nullptr;  // attributeCount pairs, texts in the reader's pool
};

// A loader's element events. Objects are not deleted through this base.
class CXmlHandler {
 public:
  virtual void OnStartElement(CXmlReader& reader, TXmlElement& element) = 0;
  virtual void OnEndElement(CXmlReader& reader, TXmlElement& element) = 0;

 protected:
  CXmlHandler() = default;
  ~CXmlHandler() = default;
  CXmlHandler(const CXmlHandler&) = default;
  CXmlHandler& operator=(const CXmlHandler&) = default;
};

// Feeds a file to the XML parser chunk by chunk and calls the handler of each
// element at its start and end. Every record and buffer comes from the pool.
class CXmlReader {
 public:
  // Top-level elements go to the handler object (or the callback). With
  // namespaceProcessing, xmlns attributes become bindings and prefixes are
  // stripped from element names.
  CXmlReader(CXmlHandler* handler, CPtrPool* pool, bool namespaceProcessing);
  CXmlReader(TXmlCallback callback, CPtrPool* pool, bool namespaceProcessing);
  ~CXmlReader();
  CXmlReader(const CXmlReader&) = delete;
  CXmlReader& operator=(const CXmlReader&) = delete;

  // Opens the path for shared reading and parses it; the open error or Parse's.
  [[nodiscard]] TErrorId ParseFile(const char* path, u32 chunkSize);
  // Parses the rest of the file, chunkSize bytes per read. Returns a read error
  // other than EOF as it came, a parse error word (XmlErrorToId), ALLOCFAIL or
  // REALLOCFAIL when memory ran out (the parse stops there), BADPARAMS for a
  // chunk size of 0 or above 64 MiB; null once the document ended well.
  [[nodiscard]] TErrorId Parse(CFile& file, u32 chunkSize);

  // New top-level elements, the current element and its future children are
  // handled by the callback (or the handler object) from now on.
  void SetCallback(TXmlCallback callback);
  void SetHandler(CXmlHandler* handler);

  // The line the parser stands on (1 for the first), 0 without a parser:
  // after a failed Parse, the line of the fault.
  u32 GetCurrentLine() const;

  // The innermost open element, or null.
  TXmlElement* GetCurrentElement() const { return current; }

 private:
  friend TErrorId XmlReadColor(CXmlReader& reader, TXmlElement& element, u32& out);

  void Init();
  void StartElement(const char* name, const char** attributes);
  void EndElement();
  void CharacterData(const char* data, int length);
  // Stops the parse with the error word; later events are ignored.
  void Fail(TErrorId error);
  char* CopyText(const char* text, u32 length);
  TErrorId BindNamespace(TXmlElement& element, const char* attrName, const char* value);
  void FreeElement(TXmlElement* element);
  char* TextStart(TXmlElement& element);

  static void OnStart(void* user, const char* name, const char** attributes);
  static void OnEnd(void* user, const char* name);
  static void OnText(void* user, const char* data, int length);

  CPtrPool* pool = nullptr;
  XML_ParserStruct* parser = nullptr;
  bool namespaceProcessing = false;
  TXmlElement* current = nullptr;
  TXmlNamespace* bindings = nullptr;  // newest first
  TXmlHandlerKind handlerKind = XML_HANDLER_CALLBACK;
  TXmlCallback callback = nullptr;
  CXmlHandler* handler = nullptr;
  bool stopped = false;
  TErrorId failure = nullptr;  // the allocation failure that stopped the parse
  char* chunk = nullptr;
  char* textBuffer = nullptr;
  u32 textCapacity = 0;
};

// The error word of an XML parser error code: null for 0 (no error), the
// table's word for 1..22 (1 is ALLOCFAIL), "Unknown error" for any other
// code, so an error the table does not know is never taken for success.
TErrorId XmlErrorToId(int code);

// An optional sign and one or more decimal digits, nothing else, within the
// i32 range; else "Can not convert to int" and out unchanged.
[[nodiscard]] TErrorId XmlParseInt(const char* text, i32& out);
// Removes leading and trailing blanks, tabs, CRs and LFs in place.
void XmlTrim(char* text);
// Reads the attributes red, green, blue (and optional dummy, default 0) into
// the 0x00RRGGBB-style colour dummy<<24 | red<<16 | green<<8 | blue. First
// detaches the element's handler and the reader's callback, so the colour
// element's end and children reach no handler. Trims the attribute values in
// place. out is set only on success.
[[nodiscard]] TErrorId XmlReadColor(CXmlReader& reader, TXmlElement& element, u32& out);
// The attribute escape scheme: LF \n, CR \r, '"' \', '&' \a, '<' \l, '>' \g,
// '\' \\. Unescape drops a backslash with an unknown letter, and a final one.
std::string XmlEscape(const char* text);
std::string XmlUnescape(const char* text);
