#pragma once

#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "zovm/base/CObject.h"
#include "zovm/file/CXmlReader.h"

class CFile;
class CMissingTranslationLog;

// A hash map from key texts to value indices: open addressing over one
// array of slots, the key bytes kept one after another in one text. Keys
// compare byte for byte.
class CTransTextMap {
 public:
  static constexpr u32 NONE = 0xFFFFFFFFu;

  // Room for about capacity keys before the first growth.
  explicit CTransTextMap(u32 capacity = 100);

  // Enters key -> value; a later entry for the same key replaces the value.
  // False when memory ran out (the map is then unchanged).
  bool Set(std::string_view key, u32 value);
  // The value of key, or NONE.
  u32 Find(std::string_view key) const;
  bool Contains(std::string_view key) const { return Find(key) != NONE; }
  void Clear();
  u32 GetCount() const { return count; }

  // The hash both the map and its callers use.
  static u32 Hash(std::string_view key);

 private:
  struct TSlot {
    u32 hash = 0;
    u32 keyOffset = 0;
    u32 keyLength = 0;
    u32 value = NONE;  // NONE: the slot is free
  };
  u32 Probe(std::string_view key, u32 hash) const;
  bool Grow();

  std::vector<TSlot> slots;  // a power of two in size, at most 3/4 full
  std::string keyText;
  u32 count = 0;
};

// One argument of CTranslationTable::Format: an integer or a C string (null
// is written as the empty text).
class TTransArg {
 public:
  enum TKind : u8 { INTEGER, TEXT };

  template <class T>
    requires std::is_integral_v<T>
  constexpr TTransArg(T value) : kind(INTEGER), number(static_cast<i64>(value)) {}  // NOLINT: converting on purpose
  constexpr TTransArg(const char* value) : kind(TEXT), text(value) {}               // NOLINT
  TTransArg(const std::string& value) : kind(TEXT), text(value.c_str()) {}           // NOLINT

  TKind GetKind() const { return kind; }
  i64 GetNumber() const { return number; }
  const char* GetText() const { return text ? text : ""; }

 private:
  TKind kind;
  i64 number = 0;
  const char* text = nullptr;
};

// The text a Format directive that cannot be expanded leaves in the buffer,
// with the position just after the offending letter or number.
inline constexpr char TRANS_BAD_PARAMETER[] = "Bad parameter at pos %d";

// Texts by key for the current language, loaded from ".loc.xml" files:
// "translationtableentry" elements with the attributes "text" (the key),
// "result" (the translation; LoadWithAttribute names another) and the
// optional "justtext" (a second key for the same translation), in the XML
// reader's attribute escapes. A key may carry a context after "@"
// ("Open@Door"). Lookups go to the exact table first and then to a table of
// lower-cased keys, so keys match whatever their capitalisation.
class CTranslationTable final : public CXmlHandler {
 public:
  // Attribute of the translation for Load.
  static constexpr char RESULT_ATTRIBUTE[] = "result";
  // Chunk size of the XML reader.
  static constexpr u32 READ_CHUNK = 2048;

  // No recorder: untranslated keys are not collected.
  CTranslationTable();
  // Untranslated keys are collected into the ".loc.xml" file at recordPath,
  // written when the table goes; an empty path collects without writing.
  explicit CTranslationTable(const char* recordPath);
  ~CTranslationTable();
  CTranslationTable(const CTranslationTable&) = delete;
  CTranslationTable& operator=(const CTranslationTable&) = delete;

  // Adds the file's entries to those already held. On failure (the reader's
  // error word) both key tables are emptied and the table counts as not
  // loaded.
  [[nodiscard]] TErrorId Load(const char* path);
  [[nodiscard]] TErrorId LoadWithAttribute(const char* path, const char* attribute);
  // As Load, from the rest of an open file (with the attribute last named).
  [[nodiscard]] TErrorId LoadFrom(CFile& file);
  // Empties both key tables; the table counts as not loaded.
  void Clear();

  // The translation of key in context (null or empty: none): the full key
  // (key "@" context) exactly, then lower-cased, then the key alone exactly,
  // then lower-cased. An empty or all-digit key, an unloaded table, and a key
  // without a non-empty translation answer key itself (the last one is
  // handed to the recorder with its context). The answer stays valid until
  // the table is cleared or destroyed.
  const char* Translate(const char* key, const char* context = nullptr);
  // Replaces the text in buffer by its translation in context when it fits
  // size bytes with its terminator; an empty text stays. Returns buffer.
  char* TranslateInPlace(char* buffer, u32 size, const char* context = nullptr);

  // Translates key (no context) into buffer, expanding "%%" and the
  // positional directives "%dN" (the N-th argument as an integer) and "%sN"
  // (the N-th argument as a text, translated), N counted from 1, the letter
  // in either case, in any order and as often as wanted. The result is cut to
  // size - 1 bytes (never inside a UTF-8 character) and terminated. A "%"
  // before another character, a directive without a number, with 0, or with
  // a number beyond the arguments passed leaves TRANS_BAD_PARAMETER with the
  // position instead. An argument of the other kind is written as its own
  // kind. A result that is itself a key is translated once more when its
  // translation fits. Returns buffer; nothing is written for size 0.
  template <class... TArgs>
  char* Format(char* buffer, u32 size, const char* key, const TArgs&... args) {
    const TTransArg list[] = {TTransArg(args)..., TTransArg(0)};
    return FormatArgs(buffer, size, key, list, static_cast<u32>(sizeof...(TArgs)));
  }
  char* FormatArgs(char* buffer, u32 size, const char* key, const TTransArg* args, u32 argCount);

  bool IsLoaded() const { return loaded; }
  // Keys in the exact table.
  u32 GetCount() const { return exact.GetCount(); }
  CMissingTranslationLog* GetRecorder() const { return recorder.get(); }

  void OnStartElement(CXmlReader& reader, TXmlElement& element) override;
  void OnEndElement(CXmlReader& reader, TXmlElement& element) override;

 private:
  // Looks key up in both tables; null when absent or empty.
  const char* Lookup(std::string_view key);
  void Enter(const std::string& key, u32 value);
  TErrorId LoadFile(const char* path);

  std::unique_ptr<CMissingTranslationLog> recorder;
  bool loaded = false;
  CTransTextMap exact;
  CTransTextMap lowered;
  // Every translation entered, indexed by the maps' values; a deque, so that
  // answers handed out stay valid while later loads add texts.
  std::deque<std::string> texts;
  // texts[i].c_str(), for the lookups.
  std::vector<const char*> answers;
  std::string attribute = RESULT_ATTRIBUTE;
  // Set when memory ran out during a load.
  bool failed = false;
  // Scratch space for the full and the lowered key.
  std::string scratch;
};
