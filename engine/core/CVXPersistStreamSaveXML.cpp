/*
 * Writes Persist calls as one tagged line per value into a debug file that replaces the old one
 * only at Close. Values go through WriteElement, which throws at once on a failed write. The scope
 * classes write their opening and closing lines through WriteTagLine, which keeps its first error
 * in tagError until Close throws it. Open must come before the first value, and scopes opened
 * without a file stay silent.
 */
#include "engine/core/CVXPersistStreamSaveXML.h"

#include "engine/core/CVXPersistStreamDump.h"
#include "engine/core/TextFormat.h"
#include "zovm/file/CFile.h"

#include "zovm/base/SyncGuard.h"

namespace {

constexpr u16 DEBUG_XML_MODE = FILE_WRITE | FILE_CREATE | FILE_TRUNCATE;

const char* TagName(const char* name) { return name ? name : "nulltag"; }

// The debug stream when it has a file to write the scopes' lines to.
CVXPersistStreamSaveXML* DebugStreamOf(CVXPersistStream& stream) {
  // Asked once, when a scope is constructed: a scope begun before Open writes no closing line
  // either, even if a file is open by then.
  auto* xml = ObjectCast<CVXPersistStreamSaveXML>(&stream);
  return xml && xml->GetFile() ? xml : nullptr;
}

}  // namespace

void CVXPersistStreamSaveXML::Open(const char* name) {
  const std::string path = std::string(name) + ".debug.xml";
  // An error kept from an earlier file must not fail this one.
  tagError = nullptr;
  AdoptReplacing(BeginReplacing(path.c_str(), DEBUG_XML_MODE));
}

void CVXPersistStreamSaveXML::Close() {
  // With a kept error the base Close is skipped, so the cut listing never takes the file's name.
  // The field is cleared before the throw, so the same failure is not reported twice.
  if (TErrorId error = tagError) {
    tagError = nullptr;
    Release();
    throw CVXPersistException(error);
  }
  CVXPersistStreamSave::Close();
}

void CVXPersistStreamSaveXML::WriteTagLine(const char* format, const std::string& name) {
  CFile* out = GetFile();
  // A scope may end after the file is closed; its closing line is then dropped.
  if (!out) return;
  std::string line;
  AppendFormat(line, format, name.c_str());
  u32 done = 0;
  TErrorId error = out->Write(line.data(), static_cast<u32>(line.size()), &done);
  // A write can report success yet take fewer bytes than asked, which counts as a failure too.
  if (!error && done < line.size()) error = ERR_WRITEFAIL;
  if (error && !tagError) tagError = error;
}

void CVXPersistStreamSaveXML::WriteElement(const char* name, const char* text) {
  CFile* out = GetFile();
  if (!out) throw CVXPersistException(ERR_FILE);
  std::string line;
  // PersistInt with the name "count" and the value 3 gives "<count>3</count>".
  AppendFormat(line, "<%s>%s</%s>\n", TagName(name), text, TagName(name));
  u32 done = 0;
  if (TErrorId error = out->Write(line.data(), static_cast<u32>(line.size()), &done)) {
    throw CVXPersistException(error);
  }
  if (done < line.size()) throw CVXPersistException(ERR_WRITEFAIL);
}

void CVXPersistStreamSaveXML::WriteNumber(const char* name, i32 value) {
  std::string text;
  AppendFormat(text, "%d", value);
  WriteElement(name, text.c_str());
}

void CVXPersistStreamSaveXML::PersistPoint(i32& x, i32& y, const char* name) {
  std::string text;
  AppendFormat(text, "%d,%d", x, y);
  WriteElement(name, text.c_str());
}

void CVXPersistStreamSaveXML::PersistString(std::string& value, const char* name) {
  WriteElement(name, value.c_str());
}

void CVXPersistStreamSaveXML::PersistCStr(char*& value, const char* name) { WriteElement(name, value ? value : ""); }

void CVXPersistStreamSaveXML::PersistUCStr(unsigned char*& value, const char* name) {
  WriteElement(name, value ? reinterpret_cast<const char*>(value) : "");
}

void CVXPersistStreamSaveXML::PersistChar(i8& value, const char* name) { WriteNumber(name, value); }

void CVXPersistStreamSaveXML::PersistUChar(u8& value, const char* name) { WriteNumber(name, value); }

void CVXPersistStreamSaveXML::PersistUShort(u16& value, const char* name) { WriteNumber(name, value); }

void CVXPersistStreamSaveXML::PersistFloat(float& value, const char* name) {
  std::string text;
  // Six decimals are kept: 0.5 becomes 0.500000, and 0.0000001 becomes 0.000000.
  AppendFormat(text, "%f", static_cast<double>(value));
  WriteElement(name, text.c_str());
}

void CVXPersistStreamSaveXML::PersistInt(i32& value, const char* name) { WriteNumber(name, value); }

void CVXPersistStreamSaveXML::PersistUInt(u32& value, const char* name) {
  // Written as signed, as in the dump: 4294967295 appears as -1.
  WriteNumber(name, static_cast<i32>(value));
}

void CVXPersistStreamSaveXML::PersistLong(i32& value, const char* name) { WriteNumber(name, value); }

// ------------------------------------------------------------------------ scopes

CVXPersistTag::CVXPersistTag(CVXPersistStream& stream, const char* newName) : xml(DebugStreamOf(stream)) {
  if (!xml) return;
  // Kept as a string of its own, so the destructor closes with the same name whatever becomes of
  // the caller's pointer.
  this->name = TagName(newName);
  xml->WriteTagLine("<%s>\r\n", this->name);
}

CVXPersistTag::~CVXPersistTag() {
  // Also runs while an exception from a value unwinds the scope, which is why WriteTagLine must
  // not throw.
  if (xml) xml->WriteTagLine("</%s>\r\n", name);
}

CVXPersistSection::CVXPersistSection(CVXPersistStream& stream, const char* newName)
    : xml(DebugStreamOf(stream)), dump(ObjectCast<CVXPersistStreamDump>(&stream)) {
  // The dump's closing brace carries no name, so name is filled only for the XML stream. On other
  // streams both pointers are null and the section does nothing.
  if (dump) {
    dump->OpenSection(TagName(newName));
  } else if (xml) {
    this->name = TagName(newName);
    xml->WriteTagLine("<%s>\r\n", this->name);
  }
}

CVXPersistSection::~CVXPersistSection() {
  if (dump) {
    dump->CloseSection();
  } else if (xml) {
    xml->WriteTagLine("</%s>\r\n", name);
  }
}
