#pragma once

#include <cstring>

#include "zovm/base/CObject.h"
#include "zovm/file/CFile.h"

// The lexer's error words besides ERR_EOF (nothing but white space and
// comments is left), which it shares with the file service.
ZV_ERROR_WORD(ERR_UNKNOWNCHAR, "UNKNOWNCHAR");
ZV_ERROR_WORD(ERR_EXPECTEDCOMMENTEND, "EXPECTEDCOMMENTEND");
ZV_ERROR_WORD(ERR_EXPECTED_INVERTED_COMMAS, "EXPECTED_INVERTED_COMMAS");
ZV_ERROR_WORD(ERR_NOTVALIDCONST, "NOTVALIDCONST");
ZV_ERROR_WORD(ERR_NOTENOUGHSIZE, "NOTENOUGHSIZE");
ZV_ERROR_WORD(ERR_ENDOFLINE, "ENDOFLINE");

// Token kinds the lexer makes itself; a keyword's kind is its table id.
inline constexpr i32 SCRIPT_TOKEN_INT = 0x1001;
inline constexpr i32 SCRIPT_TOKEN_FLOAT = 0x1002;
inline constexpr i32 SCRIPT_TOKEN_STRING = 0x1003;
inline constexpr i32 SCRIPT_TOKEN_IDENT = 0x1004;

// One entry of a keyword table; a null text ends the table. The table belongs
// to the caller and must outlive the lexer's use of it.
struct TScriptKeyword {
  const char* text;
  i32 id;
};

// Readers of a token buffer. The buffer holds an i32 kind, then: an i32 (int
// constant), a double (float constant), an i32 length + 1 followed by the
// characters and a NUL (string constant), or the characters and a NUL
// (identifier, and the offending character of UNKNOWNCHAR).
inline constexpr u32 SCRIPT_TOKEN_TEXT = 4;
inline constexpr u32 SCRIPT_TOKEN_STRING_TEXT = 8;
// The smallest token buffer NextToken accepts.
inline constexpr u32 SCRIPT_TOKEN_MIN_SIZE = 16;

inline i32 ScriptTokenKind(const u8* token) {
  i32 v;
  std::memcpy(&v, token, 4);
  return v;
}
inline i32 ScriptTokenInt(const u8* token) {
  i32 v;
  std::memcpy(&v, token + 4, 4);
  return v;
}
inline double ScriptTokenFloat(const u8* token) {
  double v;
  std::memcpy(&v, token + 4, 8);
  return v;
}
// The string constant's length field: characters + 1.
inline i32 ScriptTokenStringField(const u8* token) { return ScriptTokenInt(token); }
inline const char* ScriptTokenString(const u8* token) {
  return reinterpret_cast<const char*>(token + SCRIPT_TOKEN_STRING_TEXT);
}
inline const char* ScriptTokenText(const u8* token) {
  return reinterpret_cast<const char*>(token + SCRIPT_TOKEN_TEXT);
}

// A number that identifies a lexer error word in messages (0 for others).
i32 ScriptLexerErrorCode(TErrorId error);

// A keyword table's index by first character, each character's chain in
// descending byte order so that the longest match comes first and of equal
// texts the later entry. Built once for a table and shared by the lexers that
// read with it: a compiler builds it with its table and lends it to the lexer
// of every compile. The table must outlive the index.
class CScriptKeywordIndex {
 public:
  CScriptKeywordIndex() = default;
  ~CScriptKeywordIndex() { Clear(); }
  CScriptKeywordIndex(const CScriptKeywordIndex&) = delete;
  CScriptKeywordIndex& operator=(const CScriptKeywordIndex&) = delete;

  // false when it cannot be allocated or the table holds more keywords than
  // the index can number (the index is then empty).
  bool Build(const TScriptKeyword* table);
  void Clear();
  bool IsBuilt() const { return entries != nullptr; }
  // The entry of the longest keyword that text (left characters, left > 0)
  // starts with, and its length; null when none does or a word-like keyword
  // would run on into an identifier.
  const TScriptKeyword* Match(const char* text, u32 left, u32& length) const;

 private:
  struct TEntry {
    u16 keyword;
    u16 next;
  };
  const TScriptKeyword* keywords = nullptr;
  TEntry* entries = nullptr;
};

// Cuts one NUL-terminated script text, read in place, into tokens. It knows no
// keyword of its own: the caller hands it a keyword table, and a text that
// matches an entry becomes a token of that entry's id (the longest match wins;
// of equal texts the later entry wins).
class CScriptLexer : public virtual CObject {
  ZV_CLASS(CScriptLexer, CObject)

 public:
  enum class EOwnership { BORROWED, OWNED };

  // An owned text was allocated from the default pointer pool and is freed
  // there by the destructor.
  CScriptLexer(const char* text, EOwnership ownership, u32 tabWidth);
  ~CScriptLexer() override;
  CScriptLexer(const CScriptLexer&) = delete;
  CScriptLexer& operator=(const CScriptLexer&) = delete;

  // Builds the keyword index; 0 when it cannot be allocated or the table holds
  // more keywords than the index can number.
  virtual int SetKeywords(const TScriptKeyword* table);
  // Reads with an index built elsewhere (it must outlive the lexer's use of
  // it); 0 when it is not built.
  virtual int SetKeywordIndex(const CScriptKeywordIndex& shared);
  // Reads the next token into token (size bytes). Errors: ERR_EOF,
  // ERR_UNKNOWNCHAR, ERR_EXPECTEDCOMMENTEND, ERR_EXPECTED_INVERTED_COMMAS,
  // ERR_NOTVALIDCONST, ERR_NOTENOUGHSIZE (also for a buffer smaller than
  // SCRIPT_TOKEN_MIN_SIZE).
  [[nodiscard]] virtual TErrorId NextToken(u8* token, u32 size);
  // The next raw character (a line end pair is one character and counted).
  // At the end of the text nothing is written.
  [[nodiscard]] virtual TErrorId ReadChar(char& c);
  // Line and column (both from 1) where the current token starts.
  virtual void GetPosition(u32& line, u32& column) const;
  // The name of the text's source for messages; empty for an in-memory text.
  virtual const char* GetSourceName() const { return ""; }
  virtual bool HasKeywords() const { return keywordsSet; }
  // Skips blanks and tabs, then copies characters into buffer in the layout of
  // a string token until terminator (consumed, 0), a line end (consumed,
  // ERR_ENDOFLINE), a full buffer (ERR_NOTENOUGHSIZE) or the end of the text (0).
  [[nodiscard]] virtual TErrorId ReadUntil(u8* buffer, u32 size, char terminator);
  // Advances on the current line to c and consumes it (1). A line end met
  // first is consumed and counted (0); 0 at the end of the text.
  virtual int SkipTo(char c);
  // Consumes the rest of the line and its line end.
  virtual void SkipLine();

 private:
  bool AtEnd() const { return pos >= end; }
  static bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }
  void ConsumeLineEnd();
  void ConsumeChar();
  bool SkipWhiteSpace(bool acrossLines);
  bool MatchKeyword(i32& id);
  TErrorId ReadIdentifier(u8* token, u32 size);
  void ReadHexNumber(u8* token);
  void ReadNumber(u8* token);
  TErrorId ReadString(u8* token, u32 size, char quote);
  bool ReadEscape(u32& value);

  bool keywordsSet = false;
  bool ownsText = false;
  const char* start = nullptr;
  const char* end = nullptr;
  const char* pos = nullptr;
  // The index read with: ownIndex (SetKeywords) or a lent one.
  const CScriptKeywordIndex* index = nullptr;
  CScriptKeywordIndex ownIndex;
  u32 line = 1;
  u32 tokenColumn = 1;
  u32 column = 1;
  u32 tabWidth = 1;
};
