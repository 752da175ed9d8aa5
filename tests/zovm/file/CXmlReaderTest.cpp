/*
 * Feeds XML text to the reader, mostly from memory, and compares the events it reports with an
 * expected log. The reader calls the handler at each element's start and end, and the recorder
 * writes these calls into one string, so a single comparison covers order, attributes and text.
 * Other tests hand part of a document to a callback, cut the input into small reads, or make a
 * read or an allocation fail. The last ones check the integer, trim and escape helpers without a
 * reader. A null error id means success throughout.
 */
#include "zovm/file/CXmlReader.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/FileSystemFixture.h"
#include "tests/support/TempDir.h"
#include "tests/zovm/file/IniXmlTestFiles.h"
#include "zovm/base/CPtrPool.h"

namespace {

// An element without attributes gets no brackets: "empty", but "root(a=1,b=x&y)".
std::string Describe(const TXmlElement& element) {
  std::string out = element.name;
  for (u32 i = 0; i < element.attributeCount; ++i) {
    out += i ? "," : "(";
    out += std::string(element.attributes[i].name) + "=" + element.attributes[i].value;
  }
  if (element.attributeCount) out += ")";
  return out;
}

// Logs "+name(attrs)" at starts and "-name[text]" at ends.
class CRecorder : public CXmlHandler {
 public:
  void OnStartElement(CXmlReader& reader, TXmlElement& element) override { log += "+" + Describe(element) + " "; }
  // Text is logged at the end event, since an element's text is complete only then. A null text
  // pointer is replaced by "" because a std::string cannot be built from null.
  void OnEndElement(CXmlReader& reader, TXmlElement& element) override {
    log += "-" + std::string(element.name) + "[" + std::string(element.text ? element.text : "", element.textLength) +
           "] ";
  }
  std::string log;
};

// A global, because the callback is a plain function that gets no context of its own. A test that
// uses it has to clear it first.
std::string g_callbackLog;

void RecordCallback(CXmlReader& reader, TXmlElement& element, int start) {
  g_callbackLog += (start ? "+" : "-") + std::string(element.name) + " ";
}

// Parses with namespace processing off. chunk is the size passed on to Parse, and shortReadIsEof
// goes to the memory file.
TErrorId ParseText(CXmlHandler& handler, const std::string& text, u32 chunk = 4096, bool shortReadIsEof = true) {
  CXmlReader reader(&handler, GetDefaultPtrPool(), false);
  TTestMemoryFile file(text, shortReadIsEof);
  return reader.Parse(file, chunk);
}

TEST(CXmlReader, ReportsElementsAttributesAndText) {
  const std::string doc =
      "<?xml version=\"1.0\"?>\n"
      "<root a=\"1\" b=\"x&amp;y\">hello<child c='2'>in&lt;ner</child> world<empty/></root>";
  CRecorder recorder;
  ASSERT_EQ(ParseText(recorder, doc), nullptr);
  // The root's text is its two pieces joined: the child's text is not part of it.
  EXPECT_EQ(recorder.log, "+root(a=1,b=x&y) +child(c=2) -child[in<ner] +empty -empty[] -root[hello world] ");
}

TEST(CXmlReader, EventsDoNotDependOnChunkSizeOrShortReadRule) {
  std::string doc = "<r>";
  for (int i = 0; i < 40; ++i) doc += "<e n='" + std::to_string(i) + "'>" + std::string(100 + i, 'a' + i % 26) + "</e>";
  // The document is over 8000 characters long, so even the reference run with a chunk of 4096
  // needs several reads.
  doc += std::string(3000, 'z') + "</r>";
  CRecorder whole;
  ASSERT_EQ(ParseText(whole, doc), nullptr);
  // With a chunk of 1, tags, attribute values and texts are split at each character, and the log
  // must still be the same.
  for (u32 chunk : {1u, 7u, 2048u}) {
    for (bool eof : {true, false}) {
      SCOPED_TRACE(std::to_string(chunk) + (eof ? " eof" : " zero"));
      CRecorder recorder;
      ASSERT_EQ(ParseText(recorder, doc, chunk, eof), nullptr);
      EXPECT_EQ(recorder.log, whole.log);
    }
  }
}

TEST(CXmlReader, KeepsTextPositionsAcrossBufferGrowth) {
  // Root text fills most of the first 2 KiB, the child's text forces the buffer
  // to move, then the root gets more text after the child.
  const std::string a(2000, 'a'), b(5000, 'b');
  CRecorder recorder;
  // At 512 bytes a read, the long texts arrive in pieces. The root's 2000 letters must survive the
  // 5000 of the child and then be joined with "tail", without any of the child's text.
  ASSERT_EQ(ParseText(recorder, "<r>" + a + "<c><d/>" + b + "</c>tail</r>", 512), nullptr);
  EXPECT_EQ(recorder.log, "+r +c +d -d[] -c[" + b + "] -r[" + a + "tail] ");
}

TEST(CXmlReader, ReportsMalformedDocuments) {
  struct Case {
    const char* name;
    // A std::string and not a C string, since one row holds a zero byte: 3 + 1 + 4 = 8 bytes, a
    // length that has to be given explicitly.
    std::string doc;
    u32 chunk;
    TErrorId want;
  };
  const Case cases[] = {
      {"empty file", "", 64, ERR_EXPAT_NO_ELEMENTS},
      {"unclosed root", "<root><a/>", 64, ERR_EXPAT_NO_ELEMENTS},
      // The document ends exactly at a chunk boundary: the end must still be seen.
      {"unclosed at chunk edge", "<root>", 6, ERR_EXPAT_NO_ELEMENTS},
      {"mismatched tag", "<a></b>", 64, ERR_EXPAT_TAG_MISMATCH},
      {"two roots", "<a/><b/>", 64, ERR_EXPAT_JUNK_AFTER_DOC_ELEMENT},
      {"duplicate attribute", "<a x='1' x='2'/>", 64, ERR_EXPAT_DUPLICATE_ATTRIBUTE},
      {"undefined entity", "<a>&nope;</a>", 64, ERR_EXPAT_UNDEFINED_ENTITY},
      {"bad char ref", "<a>&#0;</a>", 64, ERR_EXPAT_BAD_CHAR_REF},
      {"invalid token", "<a><</a>", 64, ERR_EXPAT_INVALID_TOKEN},
      {"unclosed cdata", "<a><![CDATA[x", 64, ERR_EXPAT_UNCLOSED_CDATA_SECTION},
      {"cut utf-8", "<a>\xC3", 64, ERR_EXPAT_PARTIAL_CHAR},
      {"nul byte", std::string("<a>\0</a>", 8), 64, ERR_EXPAT_INVALID_TOKEN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CRecorder recorder;
    EXPECT_EQ(ParseText(recorder, c.doc, c.chunk), c.want);
  }
}

TEST(CXmlReader, ReturnsReadErrorsAndRefusesBadChunkSizes) {
  CRecorder recorder;
  CXmlReader reader(&recorder, GetDefaultPtrPool(), false);
  // 113 characters at 16 a read need several reads, so the failure set below falls in the middle
  // of the document.
  TTestMemoryFile file("<root>" + std::string(100, 'x') + "</root>");
  file.readFailAt = 2;
  EXPECT_EQ(reader.Parse(file, 16), ERR_READFAIL);
  // The same reader is used again after its failed parse. The id is now BADPARAMS, so the chunk
  // size is refused and the old read error is not repeated.
  EXPECT_EQ(reader.Parse(file, 0), ERR_BADPARAMS);
}

TEST(CXmlReader, MapsParserErrorCodes) {
  struct Case {
    int code;
    TErrorId want;
  };
  // The rows take both sides of the table's upper edge, 22 and 23, and a value below its start.
  const Case cases[] = {
      {0, nullptr},
      {1, ERR_ALLOCFAIL},
      {2, ERR_EXPAT_SYNTAX},
      {9, ERR_EXPAT_JUNK_AFTER_DOC_ELEMENT},
      {22, ERR_EXPAT_NOT_STANDALONE},
      // Codes outside the table are failures too, never success.
      {23, ERR_UNKNOWN},
      {35, ERR_UNKNOWN},
      {-1, ERR_UNKNOWN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(XmlErrorToId(c.code), c.want);
  }
}

// Hands <colour> and everything inside it to the callback; siblings after it
// return to this handler through the parent.
class CSwitcher : public CRecorder {
 public:
  void OnStartElement(CXmlReader& reader, TXmlElement& element) override {
    // Logged before the switch, so "+colour" stands in this handler's log while "-colour" goes to
    // the callback.
    CRecorder::OnStartElement(reader, element);
    if (std::string(element.name) == "colour") reader.SetCallback(&RecordCallback);
  }
};

TEST(CXmlReader, SetCallbackHandsOverElementAndChildren) {
  g_callbackLog.clear();
  CSwitcher switcher;
  ASSERT_EQ(ParseText(switcher, "<r><colour><x/></colour><after/></r>"), nullptr);
  // after is a sibling of colour, and its events are back with this handler. The callback has seen
  // x and the end of colour, but not its start, which had already been reported when it was set.
  EXPECT_EQ(switcher.log, "+r +colour +after -after[] -r[] ");
  EXPECT_EQ(g_callbackLog, "+x -x -colour ");
}

// Reads colours with XmlReadColor at each <c> start.
class CColourReader : public CRecorder {
 public:
  void OnStartElement(CXmlReader& reader, TXmlElement& element) override {
    CRecorder::OnStartElement(reader, element);
    if (std::string(element.name) == "c") result = XmlReadColor(reader, element, colour);
  }
  // Starting values that a successful read replaces: WHATAMESS would show that XmlReadColor was
  // never called, and 0xDEADBEEF that the colour was left untouched.
  TErrorId result = ERR_WHATAMESS;
  u32 colour = 0xDEADBEEF;
};

TEST(CXmlReader, ReadColorTable) {
  struct Case {
    const char* attributes;
    TErrorId want;
    u32 colour;
  };
  // Red goes to bits 16 to 23, green to 8 to 15, blue to 0 to 7 and dummy to the top byte, so 255,
  // 0, 10 gives 0x00FF000A. The order of the attributes does not matter, spaces around a number
  // are dropped and other names are ignored. The names themselves are case-sensitive, and a
  // failure leaves the colour unchanged.
  const Case cases[] = {
      {"red='255' green='0' blue='10'", nullptr, 0x00FF000A},
      {"blue=' 3 ' red='\n1\t' green='2' dummy='4' other='x'", nullptr, 0x04010203},
      {"red='255' green='0'", ERR_NOTENOUGHATTRIBUTES, 0xDEADBEEF},
      {"red='256' green='0' blue='10'", ERR_CANNOTCONVERTTOBYTE, 0xDEADBEEF},
      {"red='-1' green='0' blue='10'", ERR_CANNOTCONVERTTOBYTE, 0xDEADBEEF},
      {"red='1x' green='0' blue='10'", ERR_CANNOTCONVERTTOBYTE, 0xDEADBEEF},
      // Three attributes but no blue: the missing colour fails the range check.
      {"red='1' green='2' alpha='3'", ERR_CANNOTCONVERTTOBYTE, 0xDEADBEEF},
      {"Red='1' green='2' blue='3'", ERR_CANNOTCONVERTTOBYTE, 0xDEADBEEF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    CColourReader handler;
    // The parse succeeds even in the rows where the colour is bad: that error goes to the caller
    // of XmlReadColor and does not stop the reader.
    ASSERT_EQ(ParseText(handler, std::string("<r><c ") + c.attributes + "><in/></c><next/></r>"), nullptr);
    EXPECT_EQ(handler.result, c.want);
    EXPECT_EQ(handler.colour, c.colour);
    // The colour element's end and children reach no handler; its sibling
    // still reaches the parent's.
    EXPECT_EQ(handler.log.find("-c"), std::string::npos);
    EXPECT_EQ(handler.log.find("+in"), std::string::npos);
    EXPECT_NE(handler.log.find("+next -next[] -r[]"), std::string::npos);
  }
  // The bytes in memory are blue, green, red, dummy.
  CColourReader handler;
  ASSERT_EQ(ParseText(handler, "<c red='255' green='0' blue='10'/>"), nullptr);
  u8 bytes[4];
  // 0x00FF000A has its lowest byte first in memory only on a little-endian machine, which the
  // expected order relies on.
  std::memcpy(bytes, &handler.colour, 4);
  EXPECT_EQ(bytes[0], 10);
  EXPECT_EQ(bytes[1], 0);
  EXPECT_EQ(bytes[2], 255);
  EXPECT_EQ(bytes[3], 0);
}

TEST(CXmlReader, NamespaceProcessingStripsPrefixesAndResolvesBindings) {
  struct CNs : CXmlHandler {
    void OnStartElement(CXmlReader& reader, TXmlElement& element) override {
      // Logs name@uri(attribute count), with "-" for an element that has no namespace.
      log += std::string(element.name) + "@" + (element.ns ? element.ns->uri : "-") + "(" +
             std::to_string(element.attributeCount) + ") ";
    }
    void OnEndElement(CXmlReader& reader, TXmlElement& element) override {}
    std::string log;
  } handler;
  CXmlReader reader(&handler, GetDefaultPtrPool(), true);
  TTestMemoryFile file(
      "<x:root xmlns:x='urn:a' xmlns='urn:d' k='1'>"
      "<x:item/><plain/><y:inner xmlns:y=' urn:b '><y:leaf xmlns:x='urn:c'><x:deep/></y:leaf></y:inner>"
      "<x:after/><other:name/></x:root>");
  // Bindings last as long as the element that declares them: x is urn:c for deep, and urn:a again
  // for after. Elements without a prefix take the default urn:d, and so does other:name, which
  // keeps its unbound prefix in the name. The spaces in " urn:b " are kept. Declarations are not
  // counted as attributes, so root has one, k.
  ASSERT_EQ(reader.Parse(file, 4096), nullptr);
  EXPECT_EQ(handler.log,
            "root@urn:a(1) item@urn:a(0) plain@urn:d(0) inner@ urn:b (0) leaf@ urn:b (0) deep@urn:c(0) "
            "after@urn:a(0) other:name@urn:d(0) ");
}

TEST(CXmlReader, WithoutNamespaceProcessingXmlnsIsAnAttribute) {
  CRecorder recorder;
  ASSERT_EQ(ParseText(recorder, "<x:r xmlns:x='u'/>"), nullptr);
  EXPECT_EQ(recorder.log, "+x:r(xmlns:x=u) -x:r[] ");
}

TEST(CXmlReader, EveryAllocationFailureStopsTheParse) {
  // The 5000 letters and the 20 siblings make the reader ask for memory at more points than a tiny
  // document would.
  std::string doc = "<r xmlns:p='u' a='1'><p:e b='2'>" + std::string(5000, 't') + "</p:e>";
  for (int i = 0; i < 20; ++i) doc += "<e i='" + std::to_string(i) + "'>x</e>";
  doc += "</r>";
  bool succeeded = false;
  // Moves the failing allocation one further each time until a parse gets through, which means
  // that each earlier point has been tried. The limit of 200 ends the loop if that never happens.
  for (u32 failAt = 1; !succeeded && failAt < 200; ++failAt) {
    SCOPED_TRACE(failAt);
    TTestFailingPool pool(failAt);
    CRecorder recorder;
    TErrorId result;
    {
      // The inner block destroys the reader, also after a failed parse, while the pool it takes
      // its memory from is still alive.
      CXmlReader reader(&recorder, &pool, true);
      TTestMemoryFile file(doc);
      result = reader.Parse(file, 1024);
    }
    if (result == nullptr) {
      succeeded = true;
      // The first three allocations must each have stopped a parse, so the loop cannot pass
      // without having tested a failure.
      EXPECT_GT(failAt, 3u);
    } else {
      EXPECT_TRUE(result == ERR_ALLOCFAIL || result == ERR_REALLOCFAIL) << result;
    }
  }
  EXPECT_TRUE(succeeded);
}

TEST(XmlConverters, ParseIntTable) {
  struct Case {
    const char* text;
    TErrorId want;
    i32 value;
  };
  // The limits of 32 bits are accepted and one step beyond each is refused. The smallest value is
  // written as -2147483647 - 1 because 2147483648 does not fit an int. Spaces are not skipped
  // here, so text has to be trimmed beforehand.
  const Case cases[] = {
      {"-12", nullptr, -12},
      {"+7", nullptr, 7},
      {"0", nullptr, 0},
      {"2147483647", nullptr, 2147483647},
      {"-2147483648", nullptr, -2147483647 - 1},
      {"", ERR_CANNOTCONVERTTOINT, 99},
      {"-", ERR_CANNOTCONVERTTOINT, 99},
      {"12 ", ERR_CANNOTCONVERTTOINT, 99},
      {" 12", ERR_CANNOTCONVERTTOINT, 99},
      {"1a", ERR_CANNOTCONVERTTOINT, 99},
      {"2147483648", ERR_CANNOTCONVERTTOINT, 99},
      {"-2147483649", ERR_CANNOTCONVERTTOINT, 99},
      {"99999999999999999999", ERR_CANNOTCONVERTTOINT, 99},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // No row expects 99 on success, so finding it afterwards shows that a failed conversion did
    // not write to value.
    i32 value = 99;
    EXPECT_EQ(XmlParseInt(c.text, value), c.want);
    EXPECT_EQ(value, c.value);
  }
}

TEST(XmlConverters, TrimTable) {
  struct Case {
    const char* text;
    const char* want;
  };
  const Case cases[] = {
      {" \t\r\nab c\n\r\t ", "ab c"}, {"abc", "abc"}, {" \r\n\t", ""}, {"", ""}, {"x ", "x"}, {" x", "x"},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    // Trims in place and so needs a writable buffer. The std::string keeps its old size, which is
    // why the result is compared as a C string up to its new terminator.
    XmlTrim(text.data());
    EXPECT_STREQ(text.c_str(), c.want);
  }
}

TEST(XmlConverters, EscapeTableAndRoundTrip) {
  struct Case {
    const char* plain;
    const char* escaped;
  };
  // A double quote becomes \' and a plain single quote stays as it is, so the two remain distinct
  // when read back. In the second row '<', 'a', '>', carriage return and backslash become \l, a,
  // \g, \r and \\.
  const Case cases[] = {
      {"say \"hi\" & go\nnow", "say \\'hi\\' \\a go\\nnow"},
      {"<a>\r\\", "\\la\\g\\r\\\\"},
      {"plain 'text'", "plain 'text'"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.plain);
    EXPECT_EQ(XmlEscape(c.plain), c.escaped);
    EXPECT_EQ(XmlUnescape(c.escaped), c.plain);
    // Escaped text needs no entity inside a double-quoted attribute.
    EXPECT_EQ(XmlEscape(c.plain).find_first_of("\"&<>\r\n"), std::string::npos);
  }
  // Unknown escapes vanish with their letter; a final backslash vanishes.
  EXPECT_EQ(XmlUnescape("a\\qb\\"), "ab");
}

// Files on disk below a fresh folder, through the file API.
class CXmlReaderFiles : public FileSystemTest {
 protected:
  TempDir dir;
};

TEST_F(CXmlReaderFiles, ParseFileReadsThroughTheFileApi) {
  dir.Write("doc.xml", "<root v='1'>text</root>");
  CRecorder recorder;
  CXmlReader reader(&recorder, GetDefaultPtrPool(), false);
  EXPECT_EQ(reader.ParseFile((dir / "doc.xml").c_str(), 2048), nullptr);
  EXPECT_EQ(recorder.log, "+root(v=1) -root[text] ");

  CXmlReader missing(&recorder, GetDefaultPtrPool(), false);
  // The error from opening the file comes back through ParseFile unchanged.
  EXPECT_EQ(missing.ParseFile((dir / "none.xml").c_str(), 2048), ERR_FILENOTFOUND);
}

}  // namespace
