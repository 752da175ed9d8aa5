#pragma once

#include <iterator>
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
  void Attach(TFileHold) override {}
  // Writes name + ".debug.xml", uncompressed, replaced only by a complete
  // file at Close as the binary save's file is; throws the open's error word.
  void Open(const char* name) override;
  // As the binary save's Close; a tag line that failed to write fails it too
  // (with that line's error word), so a cut listing never replaces the file.
  void Close() override;

  // One tag line of the scopes: the name through format ("<%s>\r\n").
  // Never throws (the scopes write from destructors): the first failure is
  // kept for Close.
  void WriteTagLine(const char* format, const std::string& name);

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

  TErrorId tagError = nullptr;
};

// A named group in Persist: on the debug XML stream "<name>\r\n" now and
// "</name>\r\n" at the end of the scope; nothing on any other stream. Write
// errors of these lines surface at the stream's Close.
class CVXPersistTag {
 public:
  CVXPersistTag(CVXPersistStream& stream, const char* name);
  ~CVXPersistTag();
  CVXPersistTag(const CVXPersistTag&) = delete;
  CVXPersistTag& operator=(const CVXPersistTag&) = delete;

 private:
  CVXPersistStreamSaveXML* xml = nullptr;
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
  CVXPersistStreamSaveXML* xml = nullptr;
  CVXPersistStreamDump* dump = nullptr;
  std::string name;
};

// A list of handles as saved games keep it: a tag "properties" with the
// 32-bit "count", then a tag "object" per handle holding it as itemName.
// Saving writes the handles of saved in order; loading refuses a count above
// 2^31 - 1 (INVALIDFORMAT) or one the bytes left cannot hold (READFAIL), then
// hands each handle read to add, in order.
template <class TSaved, class TAdd>
void PersistHandleList(CVXPersistStream& stream, const TSaved& saved, const char* itemName, TAdd&& add) {
  u32 count = stream.loading ? 0 : static_cast<u32>(std::size(saved));
  {
    CVXPersistTag tag(stream, "properties");
    stream.PersistUInt(count, "count");
  }
  if (!stream.loading) {
    for (THandle handle : saved) {
      CVXPersistTag tag(stream, "object");
      stream.PersistHandle(handle, itemName);
    }
    return;
  }
  if (count > 0x7FFFFFFFu) ThrowPersistError(ERR_INVALIDFORMAT);
  stream.CheckCount(count, sizeof(THandle));
  for (u32 n = 0; n < count; ++n) {
    CVXPersistTag tag(stream, "object");
    THandle handle = 0xFFFF;
    stream.PersistHandle(handle, itemName);
    add(handle);
  }
}
