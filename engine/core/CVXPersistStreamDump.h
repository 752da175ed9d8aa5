#pragma once

#include <string>

#include "engine/core/CVXPersistStream.h"

// Lists one object's members as indented text ("\n" + indent + "name: value"
// per member), appended to the caller's string. It never reads and does not
// descend into referenced or embedded objects: it names them and moves on.
class CVXPersistStreamDump : public CVXPersistStream {
  ZV_CLASS(CVXPersistStreamDump, CVXPersistStream)

 public:
  // Appends to output, which must outlive the stream.
  explicit CVXPersistStreamDump(std::string& target) : output(target) {}

  void Attach(TFileHold file) override {}
  void Open(const char* path) override {}
  void Close() override {}
  u32 GetUserValue() override { return 0xFFFFFFFFu; }
  void SetUserValue(u32 value) override {}

  // "\n" + indent + name + " {", then everything two blanks deeper.
  void OpenSection(const char* name);
  // "\n" + the indent two blanks shallower + "}".
  void CloseSection();

  void PersistHandle(THandle& value, const char* name) override;
  void PersistPoint(i32& x, i32& y, const char* name) override;
  using CVXPersistStream::PersistPoint;
  void PersistRaw(void* data, u32 size, const char* name) override;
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
  // One line naming the member; returns object unchanged.
  CVXPersistent* PersistObject(CVXPersistent* object, const char* name, TObjectFit fits = nullptr) override;
  void PersistEmbedded(CVXPersistent& object, const char* name) override;

 private:
  // Starts a new entry: "\n" and the indent.
  void NewLine();

  std::string indent;
  std::string& output;
};
