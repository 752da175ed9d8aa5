/*
 * Runs CScriptLexer over short texts and checks the tokens, errors and positions it reports. The
 * table-driven part goes through LexAll, which turns the raw token buffer into comparable Tok
 * values with Describe and stops at the first error; the end of the text arrives as such an error
 * too, ERR_EOF. Tests that go on after an error, use small buffers or read raw characters drive
 * the lexer call by call. The caller owns the token buffer and reuses it, so a token must be read
 * out before the next call.
 */
#include "engine/script/CScriptLexer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "zovm/base/CPtrPool.h"

namespace {

constexpr i32 KW_DOT = 1;
constexpr i32 KW_PLUS = 2;
constexpr i32 KW_PLUSEQ = 3;
constexpr i32 KW_OBJ = 4;
constexpr i32 KW_OBJLIST = 5;
constexpr i32 KW_IF = 6;
constexpr i32 KW_SEMI = 7;
constexpr i32 KW_LBRACKET = 8;
// Shares the text "[" with KW_LBRACKET, so the id alone tells which of the two table entries was
// matched.
constexpr i32 KW_LBRACKET_OP = 9;

// The order matters: "+" stands before "+=" and "Obj" before "ObjList", so a lexer that took the
// first fitting entry would fail the longest-match cases. The entry with the null name ends the
// list.
const TScriptKeyword kKeywords[] = {
    {".", KW_DOT},         {"+", KW_PLUS}, {"Obj", KW_OBJ},          {"+=", KW_PLUSEQ}, {"ObjList", KW_OBJLIST},
    {"if", KW_IF},         {";", KW_SEMI}, {"[", KW_LBRACKET},       {"[", KW_LBRACKET_OP}, {nullptr, 0}};

// One token as the tests compare it: kind, and its value as text.
struct Tok {
  // Either a SCRIPT_TOKEN_ constant or the id of the matched keyword; both share one number range.
  i32 kind;
  std::string value;
  bool operator==(const Tok&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Tok& t) { return os << "{" << t.kind << ", '" << t.value << "'}"; }

Tok Describe(const u8* token) {
  i32 kind = ScriptTokenKind(token);
  switch (kind) {
    case SCRIPT_TOKEN_INT:
      return {kind, std::to_string(ScriptTokenInt(token))};
    case SCRIPT_TOKEN_FLOAT: {
      char buf[64];
      // %g drops trailing zeros, so "1." becomes "1" and ".5" becomes "0.5"; expected floats have
      // to be written in that form.
      std::snprintf(buf, sizeof(buf), "%g", ScriptTokenFloat(token));
      return {kind, buf};
    }
    case SCRIPT_TOKEN_STRING:
      // The string field counts the terminating zero: "ab" has 3, giving a length of 2. Building
      // by length instead of up to the first zero exposes a field that wrongly counts text after a
      // zero escape.
      return {kind, std::string(ScriptTokenString(token), ScriptTokenStringField(token) - 1)};
    case SCRIPT_TOKEN_IDENT:
      return {kind, ScriptTokenText(token)};
    // Keyword ids end up here; the kind says everything about them, so the value stays empty.
    default:
      return {kind, ""};
  }
}

// All tokens of the text until the first error (which ends the list).
struct Lexed {
  std::vector<Tok> tokens;
  // Stays null only when LexAll gives up at its guard.
  TErrorId end = nullptr;
};

// The lexer reads with its own index of keywords, or with shared, lent.
Lexed LexAll(const char* text, const TScriptKeyword* keywords = kKeywords, u32 tabWidth = 2, u32 size = 1024,
             const CScriptKeywordIndex* shared = nullptr) {
  CScriptLexer lexer(text, CScriptLexer::EOwnership::BORROWED, tabWidth);
  // Both calls answer 1 on success. A list holding nothing but its terminator counts as success
  // too, which NumbersWithoutDotKeyword relies on.
  EXPECT_EQ(shared ? lexer.SetKeywordIndex(*shared) : lexer.SetKeywords(keywords), 1);
  Lexed out;
  std::vector<u8> token(size);
  // Bounds the loop, so a lexer that stops advancing fails the test instead of hanging it.
  for (int guard = 0; guard < 1000; ++guard) {
    TErrorId err = lexer.NextToken(token.data(), size);
    if (err) {
      out.end = err;
      return out;
    }
    out.tokens.push_back(Describe(token.data()));
  }
  ADD_FAILURE() << "lexer did not end";
  return out;
}

const Tok Int(i32 v) { return {SCRIPT_TOKEN_INT, std::to_string(v)}; }
const Tok Ident(const char* s) { return {SCRIPT_TOKEN_IDENT, s}; }
const Tok Str(const std::string& s) { return {SCRIPT_TOKEN_STRING, s}; }
// Takes text instead of a number because Describe compares floats by their %g form.
const Tok Flt(const char* s) { return {SCRIPT_TOKEN_FLOAT, s}; }
const Tok Kw(i32 id) { return {id, ""}; }

TEST(CScriptLexer, TokenTable) {
  struct Case {
    const char* name;
    const char* text;
    // Tokens delivered before the error. A string that fails adds none, so "\300" followed by 5
    // expects an empty list: LexAll stops before the 5.
    std::vector<Tok> want;
    TErrorId end;
  };
  // Integers wrap at 32 bits: 4294967297 is 2^32 + 1 and reads as 1, 0x123456789 keeps its low
  // eight digits, and 0xffffffff reads as -1. In strings, a decimal escape such as \65 gives 'A',
  // while \300 exceeds 255 and is refused. "point::Set(" ends in ERR_UNKNOWNCHAR because "(" is
  // not in kKeywords.
  const Case cases[] = {
      {"empty", "", {}, ERR_EOF},
      {"only blanks and comments", "  \t\r\n/* x\n y */ // z\n\n", {}, ERR_EOF},
      {"comment not closed", "1 /* never", {Int(1)}, ERR_EXPECTEDCOMMENTEND},
      {"comment star run", "/***/ 2 /* a * / b **/ 3", {Int(2), Int(3)}, ERR_EOF},
      {"line comment continued by backslash", "// a \\\n b c\n 7", {Int(7)}, ERR_EOF},
      {"line comment not continued", "// a\n b", {Ident("b")}, ERR_EOF},
      {"longest operator", "x+=1", {Ident("x"), Kw(KW_PLUSEQ), Int(1)}, ERR_EOF},
      {"plus then plus-assign", "+ +=+", {Kw(KW_PLUS), Kw(KW_PLUSEQ), Kw(KW_PLUS)}, ERR_EOF},
      {"keyword prefix of identifier", "Objx", {Ident("Objx")}, ERR_EOF},
      {"longer keyword prefix of identifier", "ObjListx", {Ident("ObjListx")}, ERR_EOF},
      {"type keywords", "Obj ObjList", {Kw(KW_OBJ), Kw(KW_OBJLIST)}, ERR_EOF},
      {"keyword then dot", "Obj.x", {Kw(KW_OBJ), Kw(KW_DOT), Ident("x")}, ERR_EOF},
      {"keywords are case-sensitive", "IF if", {Ident("IF"), Kw(KW_IF)}, ERR_EOF},
      {"member name is one identifier", "point::Set(", {Ident("point::Set")}, ERR_UNKNOWNCHAR},
      {"underscore identifier", "_a1:b", {Ident("_a1:b")}, ERR_EOF},
      {"hex", "0x1F 0xffffffff", {Int(31), Int(-1)}, ERR_EOF},
      {"hex wraps", "0x123456789", {Int(0x23456789)}, ERR_EOF},
      {"upper X is not hex", "0X1", {Int(0), Ident("X1")}, ERR_EOF},
      {"0x without digit", "0xG", {Int(0), Ident("xG")}, ERR_EOF},
      {"decimal wraps", "4294967297", {Int(1)}, ERR_EOF},
      {"float", "1.5 1. 2.25", {Flt("1.5"), Flt("1"), Flt("2.25")}, ERR_EOF},
      {"float from its point beside the dot keyword", ".5 +.25 Obj.x",
       {Flt("0.5"), Kw(KW_PLUS), Flt("0.25"), Kw(KW_OBJ), Kw(KW_DOT), Ident("x")}, ERR_EOF},
      {"point after a name stays the dot", "p.1 Obj.2", {Ident("p"), Kw(KW_DOT), Int(1), Kw(KW_OBJ), Kw(KW_DOT), Int(2)},
       ERR_EOF},
      {"later equal keyword wins", "[", {Kw(KW_LBRACKET_OP)}, ERR_EOF},
      {"single and double quotes", "'a' \"a\"", {Str("a"), Str("a")}, ERR_EOF},
      {"quote of the other kind inside", "'say \"hi\"'", {Str("say \"hi\"")}, ERR_EOF},
      {"escapes", "\"\\\"\\'\\?\\\\\\a\\b\\f\\n\\r\\t\\v\"", {Str("\"'?\\\a\b\f\n\r\t\v")}, ERR_EOF},
      {"decimal escape", "\"\\65\\066\"", {Str("AB")}, ERR_EOF},
      {"hex escape", "\"\\0x41\\0x0042\"", {Str("AB")}, ERR_EOF},
      {"zero escape ends the text", "\"ab\\0cd\" 1", {Str("ab"), Int(1)}, ERR_EOF},
      {"text after a zero escape stays out", "\"\\0\\23\\1\\0\\0\"", {Str("")}, ERR_EOF},
      {"hex zero escape ends the text", "'a\\0x0\\65'", {Str("a")}, ERR_EOF},
      {"escapes after a zero escape are still checked", "\"\\0\\300\" 5", {}, ERR_NOTVALIDCONST},
      {"escape over 255", "\"\\300\" 5", {}, ERR_NOTVALIDCONST},
      {"five hex digits", "\"\\0x00410\"", {}, ERR_NOTVALIDCONST},
      {"0x without digits in escape", "\"\\0xq\"", {}, ERR_NOTVALIDCONST},
      {"unknown escape", "\"\\q\"", {}, ERR_NOTVALIDCONST},
      {"string broken by line end", "\"ab\n  x", {}, ERR_EXPECTED_INVERTED_COMMAS},
      {"string at end of text", "\"ab", {}, ERR_EXPECTED_INVERTED_COMMAS},
      {"unknown character", "1 $", {Int(1)}, ERR_UNKNOWNCHAR},
      {"non-ASCII byte", "\xC3\xA9", {}, ERR_UNKNOWNCHAR},
  };
  // One index lent to the lexers of every case reads as each one's own.
  CScriptKeywordIndex shared;
  ASSERT_TRUE(shared.Build(kKeywords));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A null index makes LexAll use SetKeywords, so each text runs once with the lexer's own
    // keywords and once with the shared ones. The cast gives both list elements one pointer type,
    // without which the loop would not compile.
    for (const CScriptKeywordIndex* index : {static_cast<const CScriptKeywordIndex*>(nullptr), &std::as_const(shared)}) {
      Lexed got = LexAll(c.text, kKeywords, 2, 1024, index);
      EXPECT_EQ(got.tokens, c.want);
      EXPECT_EQ(got.end, c.end);
    }
  }
}

TEST(CScriptLexer, LentKeywordIndex) {
  // An index never built (or cleared) gives no keywords; a lexer that had
  // its own reads with the lent one from then on.
  CScriptKeywordIndex index;
  CScriptLexer lexer("Obj if", CScriptLexer::EOwnership::BORROWED, 2);
  ASSERT_EQ(lexer.SetKeywords(kKeywords), 1);
  // The answer 0 does not mean the call was ignored: the empty index replaces the lexer's own
  // keywords, so "Obj" then reads as an identifier.
  EXPECT_EQ(lexer.SetKeywordIndex(index), 0);
  EXPECT_FALSE(lexer.HasKeywords());
  u8 token[64];
  ASSERT_EQ(lexer.NextToken(token, sizeof(token)), nullptr);
  EXPECT_EQ(Describe(token), Ident("Obj"));

  const TScriptKeyword words[] = {{"if", KW_IF}, {nullptr, 0}};
  ASSERT_TRUE(index.Build(words));
  // Switching keywords keeps the reading position: the next token is the "if" behind "Obj", not
  // "Obj" again.
  ASSERT_EQ(lexer.SetKeywordIndex(index), 1);
  ASSERT_EQ(lexer.NextToken(token, sizeof(token)), nullptr);
  EXPECT_EQ(Describe(token), Kw(KW_IF));

  // More keywords than the index can number: refused, and left empty.
  std::vector<TScriptKeyword> many(0xFFFF, TScriptKeyword{"k", 1});
  many.push_back({nullptr, 0});
  EXPECT_FALSE(index.Build(many.data()));
  // The index still held the "if" list before this Build, so a refused Build must also discard
  // what was there.
  EXPECT_FALSE(index.IsBuilt());
}

TEST(CScriptLexer, NumbersWithoutDotKeyword) {
  const TScriptKeyword none[] = {{nullptr, 0}};
  // With no "." keyword to compete, a leading or trailing point must still be taken as part of the
  // number.
  Lexed got = LexAll(".5 1.", none);
  EXPECT_EQ(got.tokens, (std::vector<Tok>{Flt("0.5"), Flt("1")}));
}

TEST(CScriptLexer, ContinuesAfterRecoverableErrors) {
  // After a bad escape the lexer stands behind the closing quote.
  CScriptLexer lexer("\"\\300\" 5 $ 6", CScriptLexer::EOwnership::BORROWED, 2);
  ASSERT_EQ(lexer.SetKeywords(kKeywords), 1);
  u8 token[1024];
  EXPECT_EQ(lexer.NextToken(token, sizeof(token)), ERR_NOTVALIDCONST);
  ASSERT_EQ(lexer.NextToken(token, sizeof(token)), nullptr);
  EXPECT_EQ(ScriptTokenInt(token), 5);
  EXPECT_EQ(lexer.NextToken(token, sizeof(token)), ERR_UNKNOWNCHAR);
  // The offending character is left in the buffer as text, and the lexer has already moved past
  // it, so the next call yields 6.
  EXPECT_STREQ(ScriptTokenText(token), "$");
  ASSERT_EQ(lexer.NextToken(token, sizeof(token)), nullptr);
  EXPECT_EQ(ScriptTokenInt(token), 6);
}

TEST(CScriptLexer, SizeLimits) {
  // A 32-byte buffer holds 27 identifier and 23 string characters.
  std::string ident(40, 'a');
  CScriptLexer lexer(ident.c_str(), CScriptLexer::EOwnership::BORROWED, 2);
  u8 token[32];
  // Of the 32 bytes, 27 characters and their zero leave 4 for the rest of an identifier token; 23
  // and their zero leave 8 for a string token.
  EXPECT_EQ(lexer.NextToken(token, sizeof(token)), ERR_NOTENOUGHSIZE);
  // An identifier that is too long is cut, not dropped: the part that fits stays readable and
  // terminated beside the error.
  EXPECT_EQ(std::strlen(ScriptTokenText(token)), 27u);

  std::string fits = "\"" + std::string(23, 'b') + "\" 1";
  CScriptLexer ok(fits.c_str(), CScriptLexer::EOwnership::BORROWED, 2);
  ASSERT_EQ(ok.NextToken(token, sizeof(token)), nullptr);
  EXPECT_EQ(ScriptTokenStringField(token), 24);

  std::string tooLong = "\"" + std::string(24, 'b') + "\" 1";
  CScriptLexer bad(tooLong.c_str(), CScriptLexer::EOwnership::BORROWED, 2);
  EXPECT_EQ(bad.NextToken(token, sizeof(token)), ERR_NOTENOUGHSIZE);
  // The rest of the oversized string was skipped up to its closing quote, so reading resumes at
  // the 1.
  ASSERT_EQ(bad.NextToken(token, sizeof(token)), nullptr);
  EXPECT_EQ(ScriptTokenInt(token), 1);

  CScriptLexer tiny("1", CScriptLexer::EOwnership::BORROWED, 2);
  // The size argument is the limit, whatever the array really holds: 8 bytes are refused even for
  // a one-digit number.
  EXPECT_EQ(tiny.NextToken(token, 8), ERR_NOTENOUGHSIZE);
}

TEST(CScriptLexer, Positions) {
  struct Case {
    const char* name;
    const char* text;
    u32 skip;  // tokens read before the one looked at
    u32 line, column;
  };
  const Case cases[] = {
      {"tab width 2", "\n\n\tx", 0, 3, 3},
      {"columns from 1", "ab  cd", 1, 1, 5},
      {"CR LF is one line end", "a\r\nb", 1, 2, 1},
      {"LF CR is one line end", "a\n\rb", 1, 2, 1},
      {"CR CR is two", "a\r\rb", 1, 3, 1},
      {"comment lines counted", "/*\n\n*/ x", 0, 3, 4},
      {"continued comment counted", "// \\\n\nx", 0, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CScriptLexer lexer(c.text, CScriptLexer::EOwnership::BORROWED, 2);
    u8 token[64];
    // Reads skip + 1 tokens, so the position asked for belongs to the last one read. It is where
    // that token starts: "cd" in "ab  cd" gives column 5.
    for (u32 i = 0; i <= c.skip; ++i) ASSERT_EQ(lexer.NextToken(token, sizeof(token)), nullptr);
    u32 line = 0, column = 0;
    lexer.GetPosition(line, column);
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(column, c.column);
  }

  // The line end that breaks a string is counted.
  CScriptLexer broken("\"ab\n\n  c", CScriptLexer::EOwnership::BORROWED, 1);
  u8 token[64];
  EXPECT_EQ(broken.NextToken(token, sizeof(token)), ERR_EXPECTED_INVERTED_COMMAS);
  ASSERT_EQ(broken.NextToken(token, sizeof(token)), nullptr);
  u32 line = 0, column = 0;
  broken.GetPosition(line, column);
  EXPECT_EQ(line, 3u);
  EXPECT_EQ(column, 3u);
}

TEST(CScriptLexer, RawReading) {
  CScriptLexer lexer("  key value;rest\nnext line\nlast", CScriptLexer::EOwnership::BORROWED, 1);
  u8 buffer[64];
  // Leading blanks are dropped, inner ones kept. The ';' is consumed but not stored, and the field
  // is 9 characters plus the zero.
  ASSERT_EQ(lexer.ReadUntil(buffer, sizeof(buffer), ';'), nullptr);
  EXPECT_STREQ(ScriptTokenString(buffer), "key value");
  EXPECT_EQ(ScriptTokenStringField(buffer), 10);
  // The line ends before another ';' comes, which is reported as an error, yet the text read so
  // far is still delivered.
  EXPECT_EQ(lexer.ReadUntil(buffer, sizeof(buffer), ';'), ERR_ENDOFLINE);
  EXPECT_STREQ(ScriptTokenString(buffer), "rest");
  // Stops behind the character it finds, so in "next" the following ReadChar gives 't'.
  EXPECT_EQ(lexer.SkipTo('x'), 1);
  char c = 0;
  ASSERT_EQ(lexer.ReadChar(c), nullptr);
  EXPECT_EQ(c, 't');
  lexer.SkipLine();
  EXPECT_EQ(lexer.SkipTo('z'), 0);  // end of text
  ASSERT_EQ(lexer.ReadChar(c), nullptr);
  EXPECT_EQ(c, 't');  // nothing written at the end
  EXPECT_STREQ(lexer.GetSourceName(), "");

  CScriptLexer full("abcdefghijklmnopqrstuvwxyz;", CScriptLexer::EOwnership::BORROWED, 1);
  // The limit passed is 20, so the 26 letters before the ';' cannot fit although the array has
  // room.
  EXPECT_EQ(full.ReadUntil(buffer, 20, ';'), ERR_NOTENOUGHSIZE);
}

TEST(CScriptLexer, OwnedTextAndNoKeywords) {
  const char text[] = "if x";
  // OWNED hands this copy over to the lexer, so it comes from the default pool and the test never
  // frees it. sizeof(text) includes the terminating zero.
  char* copy = static_cast<char*>(GetDefaultPtrPool()->Alloc(sizeof(text)));
  std::memcpy(copy, text, sizeof(text));
  CScriptLexer lexer(copy, CScriptLexer::EOwnership::OWNED, 2);
  EXPECT_FALSE(lexer.HasKeywords());
  u8 token[64];
  ASSERT_EQ(lexer.NextToken(token, sizeof(token)), nullptr);
  // Without keywords "if" is an ordinary identifier.
  EXPECT_EQ(Describe(token), Ident("if"));
}

}  // namespace
