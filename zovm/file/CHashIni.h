#pragma once

#include "zovm/base/CHashTable.h"
#include "zovm/base/CObject.h"

class CFile;
class CPtrPool;
// Section and key records: the handles callers iterate with. Their texts live
// inside the records; a record stays valid until it is deleted, replaced by
// SetString, or the file is cleared or read again.
struct TIniSection;
struct TIniKey;

// One INI file in memory: sections and keys in file order, comments included,
// with case-insensitive lookup by name ("A".."Z" fold). Lines are at most
// LINE_SIZE - 1 characters; ";" starts a comment; the first "=" splits key and
// value; there is no quoting. Not thread-safe.
class CHashIni {
 public:
  static constexpr u32 LINE_SIZE = 1024;
  static constexpr u32 READ_BUFFER_SIZE = 4097;

  // Every record comes from the pool (null: the default pool); with ownsPool
  // the pool is deleted with this object. The bucket counts are what the
  // indexes grow to: they start small and grow with their entries, so that
  // a file sized for thousands of keys costs a small one little.
  CHashIni(u32 sectionBuckets, u32 keyBuckets, CPtrPool* pool = nullptr, bool ownsPool = false);
  virtual ~CHashIni();
  CHashIni(const CHashIni&) = delete;
  CHashIni& operator=(const CHashIni&) = delete;

  // Reads the file at path (shared read and write). The open error leaves this
  // object as it was; otherwise Read's result.
  [[nodiscard]] TErrorId Load(const char* path);
  // Empties the object, then reads every line of the file. BADPARAMS without a
  // file; a read error other than EOF, or ALLOCFAIL, leaves the object empty.
  [[nodiscard]] TErrorId Read(CFile* file);
  // Writes the whole file to path + ".tmp" and puts it in path's place only
  // once it is complete (the old file is moved to path + ".bak" meanwhile and
  // put back if the new one cannot take its place), so a failed save keeps the
  // old file. Returns the first open, write, flush or rename error.
  [[nodiscard]] TErrorId Save(const char* path);
  // Writes every section in order; BADPARAMS without a file, else the first
  // write error.
  [[nodiscard]] TErrorId Write(CFile* file);
  void Clear();

  // The section record, or null.
  TIniSection* FindSection(const char* section) const;
  // The value inside the key record (valid as long as the record), or null
  // when the section or key is missing. Of a key given twice, the later one.
  const char* GetString(const char* section, const char* key) const;
  // Copies the value: size 0xFFFFFFFF copies it whole, any other size at most
  // size - 1 bytes and a terminator. NOTFOUND, or "Unknown error" for a null
  // buffer or size 0.
  [[nodiscard]] TErrorId ReadString(const char* section, const char* key, char* buffer, u32 size) const;
  // Sets out to 0, then parses blanks and tabs, an optional sign, and "0x" with
  // hex digits or decimal digits. NOTFOUND (out untouched); INVALIDFORMAT at
  // the first other character, with out holding the digits before it.
  [[nodiscard]] TErrorId GetInt(const char* section, const char* key, i32& out) const;
  // GetInt's parse of a value found otherwise (out set to 0 first).
  [[nodiscard]] static TErrorId ParseInt(const char* value, i32& out);

  // Iteration; every call accepts null and answers null for it. Comment lines
  // appear among the keys with an empty name and an empty value.
  TIniSection* GetFirstSection() const { return firstSection; }
  static TIniSection* GetNext(const TIniSection* section);
  static TIniKey* GetNext(const TIniKey* key);
  static TIniKey* GetSectionKeys(const TIniSection* section);
  TIniKey* GetFirstKey(const char* section) const;
  static const char* GetSectionName(const TIniSection* section);
  static const char* GetKeyName(const TIniKey* key);
  static const char* GetKeyValue(const TIniKey* key);

  // Editing. Texts that would break the file's line structure are refused with
  // BADPARAMS (null from AddSection): CR or LF anywhere, ";" in a name or
  // value, "=" in a key name. A line that would not fit LINE_SIZE - 1
  // characters is refused with BUFFERTOOSMALL. ALLOCFAIL when the pool fails;
  // the file is then unchanged.

  // A new section with no comment before the given section (null: at the end).
  TIniSection* AddSection(const char* name, TIniSection* before);
  // Appends the section when missing; adds the key before the given key record
  // of that section (null: at its end). An empty key name makes a comment line.
  [[nodiscard]] TErrorId AddKey(const char* section, const char* key, const char* value, const char* comment,
                                TIniKey* before);
  // Replaces the value of the key (keeping its place and comment), or appends
  // the key (and the section when missing).
  [[nodiscard]] TErrorId SetString(const char* section, const char* key, const char* value);
  [[nodiscard]] TErrorId SetInt(const char* section, const char* key, i32 number);
  // NOTFOUND when missing.
  [[nodiscard]] TErrorId DeleteSection(const char* section);

 protected:
  // Reads the next non-empty line into line (LINE_SIZE bytes) and splits it:
  // name (the trimmed text before "=", or the whole trimmed content), value
  // (trimmed text after "=", null when the line has no "="), comment (the text
  // after ";" exactly, null when there is none). Returns false once the file
  // has no more bytes; the line read last comes with that answer.
  virtual bool ReadLine(char* line, char*& name, char*& value, char*& comment);
  // The next byte of the file being read, or -1 at its end (or after an error,
  // which is kept for Read).
  int PeekByte();

  u32 readCount = 0;
  u32 readPosition = 0;
  CFile* readFile = nullptr;

 private:
  TIniKey* FindKey(TIniSection* section, const char* key) const;
  // BADPARAMS or BUFFERTOOSMALL for a key line that cannot be written as is.
  static TErrorId CheckKeyLine(const char* key, const char* value, const char* comment);
  TIniSection* MakeSection(const char* name, const char* comment);
  TIniKey* MakeKey(TIniSection* section, const char* name, const char* value, const char* comment);
  void LinkSection(TIniSection* record, TIniSection* before);
  void LinkKey(TIniKey* record, TIniKey* before);
  void UnlinkKey(TIniKey* record);
  void FreeSectionRecords(TIniSection* section);

  CHashTable sectionIndex;
  CHashTable keyIndex;
  u32 sectionBucketLimit;
  u32 keyBucketLimit;
  TIniSection* firstSection = nullptr;
  TIniSection* lastSection = nullptr;
  CPtrPool* pool = nullptr;
  bool ownsPool = false;
  char* readBuffer = nullptr;  // Read's window while it runs
  TErrorId readError = nullptr;
};

// The value "R, G, B" as the colour 0x00RRGGBB (in memory: blue, green, red,
// 0). Each number is read like atoi after blanks and tabs; anything up to the
// next comma is skipped. NOTFOUND; INVALIDFORMAT when a comma is missing.
[[nodiscard]] TErrorId IniReadColor(const CHashIni& ini, const char* section, const char* key, u32& out);
// The value "A, B" as two 16-bit numbers, read the same way.
[[nodiscard]] TErrorId IniReadPair(const CHashIni& ini, const char* section, const char* key, i16& first,
                                   i16& second);
