/*
 * Compares the text that persist streams write with the exact text expected. The XML tests run a
 * body through WriteXml, which opens a stream in the fixture's temporary folder, closes it and
 * reads the file back. The dump tests need no files: the dump stream appends to a caller's string
 * while an object's Persist runs on it. The last test saves nested scopes in binary and checks the
 * size.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "engine/core/CVXPersistStreamDump.h"
#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/core/VXGrid.h"
#include "tests/engine/core/PersistFixture.h"
#include "tests/support/BuildPaths.h"

using namespace persist_test;

namespace {

// Binary mode keeps the \r\n and \n endings apart, which the exact comparisons depend on.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Writes body through a debug XML stream to dir/name.debug.xml and returns the text.
std::string WriteXml(const TempDir& dir, const std::function<void(CVXPersistStream&)>& body) {
  CVXPersistStreamSaveXML stream;
  stream.Open((dir / "out").c_str());
  body(stream);
  // Closed before the read, so that the file is complete. Open was given only "out": the stream
  // adds .debug.xml itself.
  stream.Close();
  return ReadFile(dir / "out.debug.xml");
}

// Two nested sections around one value.
class CNested : public CVXPersistent {
 public:
  void Persist(CVXPersistStream& stream) override {
    // The inner braces end Inner before Plain and leaf, so the dump indents leaf by Outer's two
    // spaces. Plain itself leaves no line there.
    CVXPersistSection outer(stream, "Outer");
    {
      CVXPersistSection inner(stream, "Inner");
      stream.PersistInt(value, "v");
    }
    CVXPersistTag plain(stream, "Plain");
    stream.PersistEmbedded(leaf, "leaf");
  }
  i32 value = 1;
  CTestLeaf leaf;
};


}  // namespace

using PersistText = PersistFileFixture;

TEST_F(PersistText, GraphAsDebugXml) {
  CTestNode* a = new CTestNode(1, "a");
  CTestNode* b = new CTestNode(2, "b");
  CTestNode* s = new CTestNode(3, "s");
  // a and b point at each other and share s, so the output stays finite only if a node already
  // written is not descended into again.
  a->first = b;
  a->second = s;
  b->first = a;
  b->second = s;
  const std::string text = WriteXml(dir, [&](CVXPersistStream& stream) { stream.PersistObject(a, "root"); });
  EXPECT_EQ(text, ReadFile(FixtureDir() + "/persist/graph.debug.xml"));
}

TEST_F(PersistText, DebugXmlValueLines) {
  CTestRecord record;
  FillSampleRecord(record);
  const std::string text = WriteXml(dir, [&](CVXPersistStream& stream) {
    stream.PersistEmbedded(record, "record");
    i32 five = 5;
    stream.PersistInt(five, nullptr);
    VXGrid<64, 8> grid(128, 128);
    stream.PersistEmbedded(grid, "grid");
  });
  // ui holds 0xDEADBEEF and is printed as signed: 3735928559 - 4294967296 = -559038737. Section
  // tags end in \r\n, value lines in \n, and a null name becomes nulltag.
  EXPECT_EQ(text,
            "<Record>\r\n"
            "<handle>4660</handle>\n"
            "<pos>3,-4</pos>\n"  // the raw block writes nothing
            "<label>ab</label>\n"
            "<text>xyz</text>\n"
            "<c>-1</c>\n"
            "<uc>255</uc>\n"
            "<us>48879</us>\n"
            "<f>1.500000</f>\n"
            "<i>-2</i>\n"
            "<ui>-559038737</ui>\n"
            "<l>16909060</l>\n"
            "</Record>\r\n"
            "<nulltag>5</nulltag>\n"
            "<VXGrid>\r\n</VXGrid>\r\n");
}

TEST_F(PersistText, DebugXmlOpenFailureThrows) {
  CVXPersistStreamSaveXML stream;
  EXPECT_EQ(ThrownBy([&] { stream.Open((dir / "missing/folder/out").c_str()); }), ERR_PATHNOTFOUND);
}

TEST(PersistDump, ListsMembersWithoutDescending) {
  CTestNode a;
  a.handle = 0;
  a.value = 1;
  a.name = "a";
  CTestNode other;
  a.first = &other;
  std::string out = "start";
  CVXPersistStreamDump dump(out);
  a.Persist(dump);
  EXPECT_EQ(out,
            "start"
            "\nTestNode {"
            "\n  Handle: 0"
            "\n  value: 1"
            "\n  name: a"
            "\n  first: (CVXPersistent*)"
            "\n  second: (CVXPersistent*)"
            "\n}");
  EXPECT_EQ(a.first, &other);  // the dump returns the pointer it was given
  // The handle was set by hand, not claimed, so it is cleared before a's destructor could free
  // table entry 0.
  a.handle = HANDLE_NONE;
}

TEST(PersistDump, ValueFormatsAndNesting) {
  CTestRecord record;
  FillSampleRecord(record);
  CNested nested;
  std::string out;
  CVXPersistStreamDump dump(out);
  record.Persist(dump);
  nested.Persist(dump);
  THandle handle = 12;
  dump.PersistHandle(handle, "h");
  EXPECT_EQ(out,
            "\nhandle: [4660]"
            "\npos: [3, -4]"
            "\nraw: (memory - 4 bytes)"
            "\nlabel: ab"
            "\ntext: xyz"
            "\nc: -1"
            "\nuc: 255"
            "\nus: 48879"
            "\nf: 1.5"
            "\ni: -2"
            "\nui: -559038737"
            "\nl: 16909060"
            "\nOuter {"
            "\n  Inner {"
            "\n    v: 1"
            "\n  }"
            "\n  leaf: (Persistent&)"
            "\n}"
            "\nh: [12]");
  EXPECT_EQ(dump.GetUserValue(), 0xFFFFFFFFu);
}

TEST(PersistDump, ScopesWriteNothingOnBinaryStreams) {
  CNested nested;
  // Save is static, so it works here without the fixture's class registry; the leaf is embedded
  // and needs no class number.
  const Bytes saved = PersistFixture::Save([&](CVXPersistStream& s) { nested.Persist(s); });
  // v, then the leaf's a, b and empty label: no trace of the scopes.
  EXPECT_EQ(saved.size(), 4u + 12u);
}
