#pragma once

#include <string>

#include "engine/core/CVXPersistStream.h"

// The debug save: the same Persist calls written as readable lines, one
// element per value ("<name>value</name>\n"), grouped by the tag scopes. It
// never reads. Values are written as they are (no escaping, no root element),
// so the file is a listing rather than well-formed XML.
class CVXPersistStreamSaveXML : public CVXPersistStreamSave {
  ZV_CLASS(CVXPersistStreamSaveXML, CVXPersistStreamSave)

 public:
  CVXPersistStreamSaveXML() = default;

  // The debug stream only writes files of its own: attaching does nothing.
  void Attach(CFile* file, bool owned) override {}
  // Creates name + ".debug.xml", uncompressed; throws the open's error word.
  void Open(const char* name) override;

  void PersistPoint(i32& x, i32& y, const char* name) override;
  using CVXPersistStream::PersistPoint;
  // Raw blocks are not shown.
  void PersistRaw(void* data, u32 size, const char* name) override {}
  void PersistString(std::string& value, const char* name) override;
  void PersistCStr(char*& value, const char* name) override;
  void PersistUCStr(unsigned char*& value, const char* name) override;
  void PersistChar(i8& value, const char* name) override;
  void PersistUChar(u8& value, const char* name) override;
  void PersistUShort(u16& value, const char* name) override;
  void PersistFloat(float& value, const char* name) override;
  void PersistInt(i32& value, const char* name) override;
  void PersistUInt(u32& value, const char* name) override;
  void PersistLong(i32& value, const char* name) override;

 private:
  // One "<name>text</name>\n" line; a failing write throws its error word.
  void WriteElement(const char* name, const char* text);
  void WriteNumber(const char* name, i32 value);
};

// A named group in Persist: on the debug XML stream "<name>\r\n" now and
// "</name>\r\n" at the end of the scope; nothing on any other stream. Write
// errors of these lines are ignored.
class CVXPersistTag {
 public:
  CVXPersistTag(CVXPersistStream& stream, const char* name);
  ~CVXPersistTag();
  CVXPersistTag(const CVXPersistTag&) = delete;
  CVXPersistTag& operator=(const CVXPersistTag&) = delete;

 private:
  CFile* file = nullptr;
  std::string name;
};

// As CVXPersistTag, and on the dump stream a section of its own.
class CVXPersistSection {
 public:
  CVXPersistSection(CVXPersistStream& stream, const char* name);
  ~CVXPersistSection();
  CVXPersistSection(const CVXPersistSection&) = delete;
  CVXPersistSection& operator=(const CVXPersistSection&) = delete;

 private:
  CFile* file = nullptr;
  CVXPersistStreamDump* dump = nullptr;
  std::string name;
};
