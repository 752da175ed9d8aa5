/*
 * Cuts a script text, read in place through pos, into tokens that are written to a caller's byte
 * buffer. NextToken skips white space and comments, then tries a number that starts with its
 * point, the keyword index, identifiers, numbers and strings, in that order. The readers share
 * pos, line, column and tokenColumn and move them through ConsumeChar and ConsumeLineEnd, which
 * keeps positions for messages in step with the text. Keywords come from an index that the lexer
 * builds itself or borrows; without one it still reads, but finds no keywords.
 */
#include "engine/script/CScriptLexer.h"

#include <cstring>

#include "zovm/base/CPtrPool.h"

#include "zovm/base/SyncGuard.h"

namespace {

constexpr u16 INDEX_NONE = 0xFFFF;
constexpr u32 BUCKETS = 256;

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsIdentStart(char c) { return IsLetter(c) || c == '_'; }
// The colon belongs to a name but cannot start one, so a::b is read as a single identifier.
bool IsIdentChar(char c) { return IsIdentStart(c) || IsDigit(c) || c == ':'; }

// Returns -1 for a character that is no hex digit; the callers use that to end their loops.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void PutI32(u8* at, i32 v) { std::memcpy(at, &v, 4); }

// A keyword that looks like a word (a letter or "_" first, then only
// identifier characters) must not run on into an identifier.
bool IsWordKeyword(const char* text) {
  if (!IsIdentStart(text[0])) return false;
  for (const char* p = text; *p; ++p) {
    if (!IsIdentChar(*p)) return false;
  }
  return true;
}

}  // namespace

// The number is the word's place in the list plus one: ERR_EOF gives 1 and ERR_ENDOFLINE gives 7.
// Reordering the list changes the numbers.
i32 ScriptLexerErrorCode(TErrorId error) {
  const TErrorId words[] = {ERR_EOF,          ERR_UNKNOWNCHAR, ERR_EXPECTEDCOMMENTEND, ERR_EXPECTED_INVERTED_COMMAS,
                            ERR_NOTVALIDCONST, ERR_NOTENOUGHSIZE, ERR_ENDOFLINE};
  for (u32 i = 0; i < sizeof(words) / sizeof(words[0]); ++i) {
    if (words[i] == error) return static_cast<i32>(i + 1);
  }
  return 0;
}

// The first 256 entries are chain heads, picked by a keyword's first byte; further keywords with
// the same first byte go to overflow entries behind them. A null table gives an index without
// keywords that still counts as built.
bool CScriptKeywordIndex::Build(const TScriptKeyword* table) {
  Clear();
  u32 count = 0;
  if (table) {
    while (table[count].text) ++count;
  }
  // Keyword numbers and entry links are u16 with 0xFFFF as "none".
  if (BUCKETS + count >= INDEX_NONE) return false;
  // An entry is two u16, hence 4 bytes. This is the worst case, with an overflow entry for every
  // keyword.
  u32 bytes = 4 * (BUCKETS + count);
  entries = static_cast<TEntry*>(GetDefaultPtrPool()->Alloc(bytes));
  if (!entries) return false;
  keywords = table;
  for (u32 i = 0; i < BUCKETS + count; ++i) entries[i] = {INDEX_NONE, INDEX_NONE};
  u32 used = BUCKETS;
  for (u32 k = 0; k < count; ++k) {
    const char* text = keywords[k].text;
    u32 bucket = static_cast<u8>(text[0]);
    TEntry* head = &entries[bucket];
    if (head->keyword == INDEX_NONE) {
      head->keyword = static_cast<u16>(k);
      continue;
    }
    // Walk while the entry sorts after the new keyword (byte-wise, unsigned),
    // so the chain stays in descending order and equal texts put the later
    // keyword first.
    TEntry* prev = nullptr;
    TEntry* at = head;
    while (at && std::strcmp(keywords[at->keyword].text, text) > 0) {
      prev = at;
      at = at->next == INDEX_NONE ? nullptr : &entries[at->next];
    }
    // With "=" and then "==" in the table, "==" sorts higher: the old head "=" moves to entry 256,
    // and the head becomes "==" with next 256. The head must stay in its bucket because Match
    // starts there.
    u16 slot = static_cast<u16>(used++);
    if (!prev) {
      // New head: the old head moves to the overflow entry.
      entries[slot] = *head;
      head->keyword = static_cast<u16>(k);
      head->next = slot;
    } else {
      // Links the new entry between prev and whatever followed it, which may be INDEX_NONE at the
      // end of the chain.
      entries[slot] = {static_cast<u16>(k), prev->next};
      prev->next = slot;
    }
  }
  // The first keyword of a bucket needed no overflow entry, so the tail is unused. If the smaller
  // block cannot be had, the larger one stays in use.
  if (used * 4 < bytes) {
    if (void* smaller = GetDefaultPtrPool()->Realloc(entries, used * 4)) entries = static_cast<TEntry*>(smaller);
  }
  return true;
}

void CScriptKeywordIndex::Clear() {
  // Only touch the pool when something is held: an index may be a static
  // that outlives the pool at program exit.
  if (entries) GetDefaultPtrPool()->Free(entries);
  entries = nullptr;
  keywords = nullptr;
}

// Of two keywords that both start the text, the longer sorts higher and is met first, so the first
// hit decides. With the keyword "if", the text "iffy" gives null, because the character after the
// match continues a name.
const TScriptKeyword* CScriptKeywordIndex::Match(const char* text, u32 left, u32& length) const {
  if (!entries) return nullptr;
  const TEntry* at = &entries[static_cast<u8>(*text)];
  if (at->keyword == INDEX_NONE) return nullptr;
  for (;;) {
    const TScriptKeyword& keyword = keywords[at->keyword];
    const u32 len = static_cast<u32>(std::strlen(keyword.text));
    if (len <= left && std::memcmp(keyword.text, text, len) == 0) {
      // The longest match comes first; a word-like keyword that runs on into
      // an identifier makes this no keyword at all.
      if (IsWordKeyword(keyword.text) && len < left && IsIdentChar(text[len])) return nullptr;
      length = len;
      return &keyword;
    }
    if (at->next == INDEX_NONE) return nullptr;
    at = &entries[at->next];
  }
}

CScriptLexer::CScriptLexer(const char* text, EOwnership ownership, u32 tabColumns)
    : ownsText(ownership == EOwnership::OWNED), tabWidth(tabColumns) {
  start = text ? text : "";
  end = start + std::strlen(start);
  pos = start;
}

CScriptLexer::~CScriptLexer() {
  if (ownsText) GetDefaultPtrPool()->Free(const_cast<char*>(start));
}

// The old index is dropped before the new one is built, so a failure leaves the lexer without
// keywords rather than with a pointer to freed entries.
int CScriptLexer::SetKeywords(const TScriptKeyword* table) {
  index = nullptr;
  keywordsSet = false;
  if (!ownIndex.Build(table)) return 0;
  index = &ownIndex;
  keywordsSet = true;
  return 1;
}

int CScriptLexer::SetKeywordIndex(const CScriptKeywordIndex& shared) {
  ownIndex.Clear();
  index = shared.IsBuilt() ? &shared : nullptr;
  keywordsSet = index != nullptr;
  return keywordsSet ? 1 : 0;
}

void CScriptLexer::GetPosition(u32& lineOut, u32& columnOut) const {
  lineOut = line;
  columnOut = tokenColumn;
}

// Expects pos on a line end. Two different line end characters in a row count as one, so "\r\n" is
// one line, while "\n\n" is two because the second equals the first.
void CScriptLexer::ConsumeLineEnd() {
  char first = *pos++;
  if (pos < end && IsLineEnd(*pos) && *pos != first) ++pos;
  ++line;
  column = 1;
  tokenColumn = 1;
}

// A tab adds a fixed number of columns and does not round up to a tab stop: with a width of 4, a
// tab in column 3 leads to column 7. Must not be called at the end of the text.
void CScriptLexer::ConsumeChar() {
  column += (*pos == '\t') ? tabWidth : 1;
  ++pos;
}

// Sets tokenColumn to where it stops. With acrossLines false it stops in front of a line end and
// still returns true; false means the end of the text.
bool CScriptLexer::SkipWhiteSpace(bool acrossLines) {
  while (!AtEnd()) {
    char c = *pos;
    if (c == ' ' || c == '\t') {
      ConsumeChar();
    } else if (IsLineEnd(c)) {
      if (!acrossLines) break;
      ConsumeLineEnd();
    } else {
      tokenColumn = column;
      return true;
    }
  }
  tokenColumn = column;
  return !AtEnd();
}

int CScriptLexer::SkipTo(char c) {
  while (!AtEnd()) {
    if (IsLineEnd(*pos)) {
      ConsumeLineEnd();
      return 0;
    }
    // Compared before ConsumeChar, which moves pos on.
    bool hit = *pos == c;
    ConsumeChar();
    if (hit) return 1;
  }
  return 0;
}

void CScriptLexer::SkipLine() {
  while (!AtEnd() && !IsLineEnd(*pos)) ConsumeChar();
  if (!AtEnd()) ConsumeLineEnd();
}

TErrorId CScriptLexer::ReadChar(char& c) {
  tokenColumn = column;
  // The end of the text is no error here and c keeps its old value, so a caller has to set c
  // beforehand to notice it.
  if (AtEnd()) return nullptr;
  c = *pos;
  if (IsLineEnd(c)) {
    ConsumeLineEnd();
  } else {
    ConsumeChar();
  }
  return nullptr;
}

TErrorId CScriptLexer::ReadUntil(u8* buffer, u32 size, char terminator) {
  if (size < SCRIPT_TOKEN_MIN_SIZE) return ERR_NOTENOUGHSIZE;
  while (!AtEnd() && (*pos == ' ' || *pos == '\t')) ConsumeChar();
  tokenColumn = column;
  PutI32(buffer, SCRIPT_TOKEN_STRING);
  char* text = reinterpret_cast<char*>(buffer + SCRIPT_TOKEN_STRING_TEXT);
  // Leaves room for the kind, the length field and the NUL: a buffer of 16 bytes holds 7
  // characters.
  const u32 capacity = size - SCRIPT_TOKEN_STRING_TEXT - 1;
  u32 n = 0;
  TErrorId result = nullptr;
  for (;;) {
    if (AtEnd()) break;
    char c = *pos;
    if (c == terminator) {
      ConsumeChar();
      break;
    }
    if (IsLineEnd(c)) {
      ConsumeLineEnd();
      result = ERR_ENDOFLINE;
      break;
    }
    // Tested after the terminator, so a text that fills the buffer exactly still succeeds. On
    // overflow the character stays unread and the part read so far is still terminated and counted
    // below.
    if (n == capacity) {
      result = ERR_NOTENOUGHSIZE;
      break;
    }
    text[n++] = c;
    ConsumeChar();
  }
  text[n] = 0;
  PutI32(buffer + 4, static_cast<i32>(n + 1));
  return result;
}

bool CScriptLexer::MatchKeyword(i32& id) {
  if (!index) return false;
  u32 length = 0;
  const TScriptKeyword* keyword = index->Match(pos, static_cast<u32>(end - pos), length);
  if (!keyword) return false;
  // Consumed one by one so that column stays right.
  for (u32 i = 0; i < length; ++i) ConsumeChar();
  id = keyword->id;
  return true;
}

TErrorId CScriptLexer::NextToken(u8* token, u32 size) {
  if (size < SCRIPT_TOKEN_MIN_SIZE) return ERR_NOTENOUGHSIZE;
  for (;;) {
    if (AtEnd()) return ERR_EOF;
    tokenColumn = column;
    if (!SkipWhiteSpace(true)) return ERR_EOF;
    if (*pos == '/' && pos + 1 < end) {
      if (pos[1] == '*') {
        ConsumeChar();
        ConsumeChar();
        for (;;) {
          if (AtEnd()) return ERR_EXPECTEDCOMMENTEND;
          if (SkipTo('*') && !AtEnd() && *pos == '/') {
            ConsumeChar();
            break;
          }
        }
        continue;
      }
      if (pos[1] == '/') {
        // A backslash right before the line end continues the comment.
        for (;;) {
          // Reset for each line, so an empty line ends a continued comment.
          char last = 0;
          while (!AtEnd() && !IsLineEnd(*pos)) {
            last = *pos;
            ConsumeChar();
          }
          if (AtEnd()) break;
          ConsumeLineEnd();
          if (last != '\\') break;
        }
        continue;
      }
    }
    break;
  }
  tokenColumn = column;
  // A number may start with its point (".5" is 0.5), even where "." is a
  // keyword; right after a name or a closing bracket the point stays the
  // member dot (p.1 is a member access that lacks its name).
  const bool afterOperand = pos > start && (IsIdentChar(pos[-1]) || pos[-1] == ')' || pos[-1] == ']');
  // Only the character directly before the point is looked at: "p.5" keeps the member dot, while
  // in "p .5" the blank makes it the number 0.5.
  if (*pos == '.' && !afterOperand && pos + 1 < end && IsDigit(pos[1])) {
    ReadNumber(token);
    return nullptr;
  }
  i32 id = 0;
  // Tried before names, numbers and strings, so a table entry takes precedence over them.
  if (MatchKeyword(id)) {
    // Only the kind is written; the rest of the buffer keeps its old bytes. An id equal to one of
    // the SCRIPT_TOKEN_ kinds could not be told from it.
    PutI32(token, id);
    return nullptr;
  }
  char c = *pos;
  if (IsIdentStart(c)) return ReadIdentifier(token, size);
  // Without a hex digit after the x this is no hex number: "0xg" gives the integer 0 and then the
  // identifier "xg".
  if (c == '0' && pos + 2 < end && pos[1] == 'x' && HexValue(pos[2]) >= 0) {
    ReadHexNumber(token);
    return nullptr;
  }
  if (IsDigit(c)) {
    ReadNumber(token);
    return nullptr;
  }
  if (c == '"' || c == '\'') return ReadString(token, size, c);
  // The kind field is not written here, so the returned error has to be tested before the kind is
  // read. The character is consumed, and the next call goes on behind it.
  char* text = reinterpret_cast<char*>(token + SCRIPT_TOKEN_TEXT);
  text[0] = c;
  text[1] = 0;
  ConsumeChar();
  return ERR_UNKNOWNCHAR;
}

// A buffer of 16 bytes holds 11 characters. A longer name is cut there and terminated, and its
// remaining characters stay unread.
TErrorId CScriptLexer::ReadIdentifier(u8* token, u32 size) {
  PutI32(token, SCRIPT_TOKEN_IDENT);
  char* text = reinterpret_cast<char*>(token + SCRIPT_TOKEN_TEXT);
  const u32 capacity = size - SCRIPT_TOKEN_TEXT - 1;
  u32 n = 0;
  while (!AtEnd() && IsIdentChar(*pos)) {
    if (n == capacity) {
      text[n] = 0;
      return ERR_NOTENOUGHSIZE;
    }
    text[n++] = *pos;
    ConsumeChar();
  }
  text[n] = 0;
  return nullptr;
}

void CScriptLexer::ReadHexNumber(u8* token) {
  ConsumeChar();
  ConsumeChar();
  u32 value = 0;
  int digit;
  while (!AtEnd() && (digit = HexValue(*pos)) >= 0) {
    // Digits beyond eight push the highest ones out: 0x123456789 reads as 0x23456789.
    value = (value << 4) | static_cast<u32>(digit);
    ConsumeChar();
  }
  PutI32(token, SCRIPT_TOKEN_INT);
  PutI32(token + 4, static_cast<i32>(value));
}

void CScriptLexer::ReadNumber(u8* token) {
  u32 value = 0;
  while (!AtEnd() && IsDigit(*pos)) {
    // Unsigned arithmetic wraps instead of overflowing: 4294967297 reads as 1.
    value = value * 10u + static_cast<u32>(*pos - '0');
    ConsumeChar();
  }
  if (AtEnd() || *pos != '.') {
    PutI32(token, SCRIPT_TOKEN_INT);
    PutI32(token + 4, static_cast<i32>(value));
    return;
  }
  // The point alone makes the constant a float, so "3." is 3.0. For "12.5", value is 12, factor
  // becomes 0.1 and 5 * 0.1 is added.
  ConsumeChar();
  double result = static_cast<double>(value);
  double factor = 1.0;
  while (!AtEnd() && IsDigit(*pos)) {
    factor *= 0.1;
    result += (*pos - '0') * factor;
    ConsumeChar();
  }
  PutI32(token, SCRIPT_TOKEN_FLOAT);
  // Copied bytewise because offset 4 need not be aligned for a double.
  std::memcpy(token + 4, &result, 8);
}

bool CScriptLexer::ReadEscape(u32& value) {
  // The backslash has been consumed; an invalid character is left unread so
  // that a line end is still counted by the caller's skip.
  if (AtEnd()) return false;
  char c = *pos;
  if (c == '0' && pos + 1 < end && pos[1] == 'x') {
    ConsumeChar();
    ConsumeChar();
    value = 0;
    int digits = 0;
    int d;
    while (!AtEnd() && (d = HexValue(*pos)) >= 0) {
      // At most four hex digits: \0x0041 gives 65, and a fifth digit makes the escape invalid.
      if (digits == 4) return false;
      value = (value << 4) | static_cast<u32>(d);
      ++digits;
      ConsumeChar();
    }
    return digits > 0;
  }
  // The digits are decimal even with a leading zero, so \065 is 65. A value above 255 still
  // returns true here and is refused by ReadString.
  if (IsDigit(c)) {
    value = 0;
    while (!AtEnd() && IsDigit(*pos)) {
      // Saturate: anything above 255 is invalid anyway.
      if (value <= 255) value = value * 10 + static_cast<u32>(*pos - '0');
      ConsumeChar();
    }
    return true;
  }
  static const char escapes[] = "\"'?\\abfnrtv";
  static const u8 values[] = {34, 39, 63, 92, 7, 8, 12, 10, 13, 9, 11};
  // The two tables run in step, so n gives 10. Counting by values leaves the NUL that ends escapes
  // out of the search.
  for (u32 i = 0; i < sizeof(values); ++i) {
    if (escapes[i] == c) {
      value = values[i];
      ConsumeChar();
      return true;
    }
  }
  return false;
}

TErrorId CScriptLexer::ReadString(u8* token, u32 size, char quote) {
  PutI32(token, SCRIPT_TOKEN_STRING);
  char* text = reinterpret_cast<char*>(token + SCRIPT_TOKEN_STRING_TEXT);
  const u32 capacity = size - SCRIPT_TOKEN_STRING_TEXT - 1;
  u32 n = 0;
  // A string ends at its first zero character: code and script strings hold
  // NUL-terminated text, so what follows it in the constant is read and
  // checked up to the closing quote but kept out of the token.
  bool ended = false;
  ConsumeChar();
  auto finish = [&](TErrorId result) {
    text[n] = 0;
    PutI32(token + 4, static_cast<i32>(n + 1));
    return result;
  };
  for (;;) {
    if (AtEnd()) return finish(ERR_EXPECTED_INVERTED_COMMAS);
    char c = *pos;
    if (IsLineEnd(c)) {
      // An unclosed string ends at the line end. Blank lines and indentation after it are skipped
      // too, so the next token starts at the following text.
      while (!AtEnd() && (*pos == ' ' || *pos == '\t' || IsLineEnd(*pos))) {
        if (IsLineEnd(*pos)) {
          ConsumeLineEnd();
        } else {
          ConsumeChar();
        }
      }
      return finish(ERR_EXPECTED_INVERTED_COMMAS);
    }
    if (c == quote) {
      ConsumeChar();
      return finish(nullptr);
    }
    // The closing quote was tested first, so a string of exactly capacity characters fits. Once
    // ended is set nothing more is stored, and the length no longer matters.
    if (n == capacity && !ended) {
      SkipTo(quote);
      return finish(ERR_NOTENOUGHSIZE);
    }
    if (c == '\\') {
      ConsumeChar();
      u32 value = 0;
      if (!ReadEscape(value) || value > 255) {
        // Moves past the next quote or line end, so that the rest of the bad string is not read as
        // tokens.
        SkipTo(quote);
        return finish(ERR_NOTVALIDCONST);
      }
      // For "ab\0cd" the token holds "ab" with a length field of 3, and c and d are only read
      // past.
      if (value == 0) ended = true;
      if (!ended) text[n++] = static_cast<char>(value);
      continue;
    }
    if (!ended) text[n++] = c;
    ConsumeChar();
  }
}
