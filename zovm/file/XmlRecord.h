#pragma once

#include <initializer_list>
#include <string>

#include "zovm/base/CObject.h"
#include "zovm/file/CXmlReader.h"

class CFile;

// Reading and writing of small XML records: one element per line group, one
// attribute a line, CRLF line ends, tab indentation, escaped values.

// Parses the file at path (opened for shared reading) with the handler as its
// element handler: null, the open error or the parse error. What the handler
// makes of an element never reaches the result.
[[nodiscard]] TErrorId XmlLoadRecordFile(CXmlHandler& handler, const char* path);

// tabs, then name="value" with the value escaped: one attribute line. The
// value is written as the reader gives it back: a tab as a space, other
// control characters (line breaks aside) left out, since the reader refuses them.
std::string XmlAttributeLine(const char* tabs, const char* name, const std::string& value);

// Case-insensitive name compare of the record readers.
bool XmlNameEquals(const char* a, const char* b);

// Calls take(index, value) for every attribute of the element whose name
// equals names[index] without regard to case, in the element's order, with the
// value unescaped. Attributes of other names are skipped, so attributes may
// come in any order.
template <typename Take>
void XmlMatchAttributes(const TXmlElement& element, std::initializer_list<const char*> names, Take&& take) {
  for (u32 a = 0; a < element.attributeCount; ++a) {
    const TXmlAttribute& attribute = element.attributes[a];
    int index = 0;
    for (const char* name : names) {
      if (XmlNameEquals(attribute.name, name)) {
        take(index, XmlUnescape(attribute.value));
        break;
      }
      ++index;
    }
  }
}

// Writes the lines of one record and keeps the first failure: once a write
// failed nothing more is written.
class CRecordXmlWriter {
 public:
  // lineLimit: the longest attribute line (tabs excluded) the record takes.
  CRecordXmlWriter(CFile& file, u32 lineLimit) : out(file), limit(lineLimit) {}

  void Raw(const char* text);
  // tabs, then name="value" with the value escaped, then ending. An
  // attribute longer than the line limit is refused with BUFFERTOOSMALL
  // rather than cut, so a record is never written with a changed value.
  void Attribute(const char* tabs, const char* name, const std::string& value, const char* ending);
  void Attribute(const char* tabs, const char* name, i32 value, const char* ending);

  // Null when every line was written, else the first error.
  [[nodiscard]] TErrorId Result() const { return error; }

 private:
  void Write(const std::string& text);

  CFile& out;
  u32 limit;
  TErrorId error = nullptr;
};
