/*
 * Renders Persist calls as indented text on the caller's string, with no file behind it. Each
 * value method starts its line through NewLine and then formats name and value, leaving the value
 * itself unchanged. OpenSection and CloseSection alter the indent that NewLine writes, so they
 * must be called in pairs for the nesting to come out right.
 */
#include "engine/core/CVXPersistStreamDump.h"

#include "engine/core/TextFormat.h"

#include "zovm/base/SyncGuard.h"

namespace {

// A null name has to be replaced before use, since appending a null pointer to a std::string is
// undefined.
const char* NameText(const char* name) { return name ? name : "(null)"; }

}  // namespace

void CVXPersistStreamDump::NewLine() {
  output += '\n';
  output += indent;
}

void CVXPersistStreamDump::OpenSection(const char* name) {
  NewLine();
  output += NameText(name);
  output += " {";
  // Deepened only after the header is written, so the name itself stays at the outer level.
  indent += "  ";
}

void CVXPersistStreamDump::CloseSection() {
  // NewLine would write the old, deeper indent. With four blanks, two are removed first, so the
  // brace lines up with its section's name.
  output += '\n';
  indent.erase(0, 2);
  output += indent;
  output += '}';
}

void CVXPersistStreamDump::PersistHandle(THandle& value, const char* name) {
  NewLine();
  // The handle widens as unsigned, so the none handle 0xFFFF shows as [65535].
  AppendFormat(output, "%s: [%d]", NameText(name), static_cast<int>(value));
}

void CVXPersistStreamDump::PersistPoint(i32& x, i32& y, const char* name) {
  NewLine();
  AppendFormat(output, "%s: [%d, %d]", NameText(name), x, y);
}

void CVXPersistStreamDump::PersistRaw(void* data, u32 size, const char* name) {
  NewLine();
  AppendFormat(output, "%s: (memory - %d bytes)", NameText(name), static_cast<i32>(size));
}

void CVXPersistStreamDump::PersistString(std::string& value, const char* name) {
  NewLine();
  AppendFormat(output, "%s: %s", NameText(name), value.c_str());
}

void CVXPersistStreamDump::PersistCStr(char*& value, const char* name) {
  NewLine();
  // A null string and an empty one give the same line.
  AppendFormat(output, "%s: %s", NameText(name), value ? value : "");
}

void CVXPersistStreamDump::PersistUCStr(unsigned char*& value, const char* name) {
  NewLine();
  AppendFormat(output, "%s: %s", NameText(name), value ? reinterpret_cast<const char*>(value) : "");
}

void CVXPersistStreamDump::PersistChar(i8& value, const char* name) {
  NewLine();
  AppendFormat(output, "%s: %d", NameText(name), static_cast<int>(value));
}

void CVXPersistStreamDump::PersistUChar(u8& value, const char* name) {
  NewLine();
  AppendFormat(output, "%s: %d", NameText(name), static_cast<int>(value));
}

void CVXPersistStreamDump::PersistUShort(u16& value, const char* name) {
  NewLine();
  AppendFormat(output, "%s: %d", NameText(name), static_cast<int>(value));
}

void CVXPersistStreamDump::PersistFloat(float& value, const char* name) {
  NewLine();
  AppendFormat(output, "%s: %g", NameText(name), static_cast<double>(value));
}

void CVXPersistStreamDump::PersistInt(i32& value, const char* name) {
  NewLine();
  AppendFormat(output, "%s: %d", NameText(name), value);
}

void CVXPersistStreamDump::PersistUInt(u32& value, const char* name) {
  NewLine();
  // Shown as signed: 0xFFFFFFFF comes out as -1.
  AppendFormat(output, "%s: %d", NameText(name), static_cast<i32>(value));
}

void CVXPersistStreamDump::PersistLong(i32& value, const char* name) {
  NewLine();
  AppendFormat(output, "%s: %d", NameText(name), value);
}

CVXPersistent* CVXPersistStreamDump::PersistObject(CVXPersistent* object, const char* name, TObjectFit fits) {
  NewLine();
  AppendFormat(output, "%s: (CVXPersistent*)", NameText(name));
  // The pointer is not followed, so a null object gets the same line as any other.
  return object;
}

void CVXPersistStreamDump::PersistEmbedded(CVXPersistent& object, const char* name) {
  NewLine();
  AppendFormat(output, "%s: (Persistent&)", NameText(name));
}
