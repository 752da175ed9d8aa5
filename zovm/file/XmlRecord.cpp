#include "zovm/file/XmlRecord.h"

#include <strings.h>

#include "zovm/base/CPtrPool.h"
#include "zovm/file/CFile.h"

TErrorId XmlLoadRecordFile(CXmlHandler& handler, const char* path) {
  CXmlReader reader(&handler, GetDefaultPtrPool(), false);
  return reader.ParseFile(path, 0x8000);
}

bool XmlNameEquals(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

void CRecordXmlWriter::Write(const std::string& text) {
  if (error) return;
  u32 done = 0;
  error = out.Write(text.data(), static_cast<u32>(text.size()), &done);
  if (!error && done != text.size()) error = ERR_WRITEFAIL;
}

void CRecordXmlWriter::Raw(const char* text) { Write(text); }

std::string XmlAttributeLine(const char* tabs, const char* name, const std::string& value) {
  // The XML reader refuses a file holding control characters and reads a tab
  // in an attribute as a space: write the text as it will read back. Line
  // breaks have escapes of their own.
  std::string readable;
  readable.reserve(value.size());
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 || c == '\n' || c == '\r') {
      readable += c;
    } else if (c == '\t') {
      readable += ' ';
    }
  }
  return std::string(tabs) + name + "=\"" + XmlEscape(readable.c_str()) + "\"";
}

void CRecordXmlWriter::Attribute(const char* tabs, const char* name, const std::string& value, const char* ending) {
  if (error) return;
  const std::string line = XmlAttributeLine("", name, value);
  if (line.size() >= limit) {
    error = ERR_BUFFERTOOSMALL;
    return;
  }
  Write(tabs + line + ending);
}

void CRecordXmlWriter::Attribute(const char* tabs, const char* name, i32 value, const char* ending) {
  Attribute(tabs, name, std::to_string(value), ending);
}
