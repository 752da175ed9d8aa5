/*
 * Checks how a map record is loaded from XML and written back. Text goes through Read, which
 * stores it as a file and loads it into a record the caller made, so values set beforehand show
 * what a load overwrites. The result for the file is separate from the one the record keeps for
 * its element.
 */
#include "engine/world/TVXMapDescr.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/support/FileSystemFixture.h"
#include "zovm/file/XmlRecord.h"
#include "tests/support/BuildPaths.h"

namespace {

class MapDescrTest : public FileSystemTest {
 public:
  // Reads text as "map.xml" into the record; the load's result.
  TErrorId Read(TVXMapDescr& record, const std::string& text) {
    dir.Write("map.xml", text);
    return XmlLoadRecordFile(record, (dir / "map.xml").c_str());
  }

  TempDir dir;
};

TEST_F(MapDescrTest, SizeMustBeSquareAndNotZero) {
  struct Case {
    const char* size;
    TErrorId result;
    i32 x, y;
  };
  // An absent attribute reads as zero, so a lone y of 2048 gives 0 by 2048 and is refused as not
  // square. In the last row upper-case names match too, and the number ends at its first letter:
  // "4096abc" gives 4096.
  const Case cases[] = {
      {"x=\"256\" y=\"256\"", nullptr, 256, 256},
      {"x=\"256\" y=\"512\"", ERR_INVALIDFORMAT, 256, 512},
      {"x=\"0\" y=\"0\"", ERR_INVALIDFORMAT, 0, 0},
      {"y=\"2048\"", ERR_INVALIDFORMAT, 0, 2048},
      {"X=\"4096\" Y=\"4096abc\"", nullptr, 4096, 4096},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    TVXMapDescr record;
    // No row expects 7, so a size that the load left alone would show.
    record.sizeX = 7;
    record.sizeY = 7;
    // The element's result never fails the load.
    ASSERT_EQ(Read(record, std::string("<map><size ") + c.size + "/></map>"), nullptr);
    EXPECT_EQ(record.GetElementResult(), c.result);
    EXPECT_EQ(record.sizeX, c.x);
    EXPECT_EQ(record.sizeY, c.y);
  }
}

TEST_F(MapDescrTest, FileIsTheGoldenAndRoundTrips) {
  TVXMapDescr record;
  record.name = "valley";
  record.displayName = "The \"Valley\"";
  record.description = "Two rivers\nand a ford & <hills>";
  record.sizeX = 16384;
  record.sizeY = 16384;
  record.explored = "art\\dark";
  record.noFog = 1;
  record.noExplore = 0;
  record.startX = 8192;
  record.startY = -64;
  ASSERT_EQ(record.WriteXml((dir / "out.xml").c_str()), nullptr);
  const std::string written = dir.Read("out.xml");

  const std::string golden = SourceDir() + "/tests/fixtures/records/map.xml";
  // With the variable set, the golden is replaced before it is read, so that run compares the
  // output with itself.
  if (std::getenv("ZV_WRITE_GOLDEN")) std::ofstream(golden, std::ios::binary) << written;
  std::ifstream in(golden, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  EXPECT_EQ(written, s.str());

  TVXMapDescr back;
  ASSERT_EQ(Read(back, written), nullptr);
  EXPECT_EQ(back.description, record.description);
  EXPECT_EQ(back.displayName, record.displayName);
  EXPECT_EQ(back.noFog, 1);
  EXPECT_EQ(back.startY, -64);
  // Comparing the bytes also covers the fields not checked one by one above.
  ASSERT_EQ(back.WriteXml((dir / "again.xml").c_str()), nullptr);
  EXPECT_EQ(dir.Read("again.xml"), written);
}

TEST_F(MapDescrTest, OtherElementsChangeNothing) {
  TVXMapDescr record;
  record.name = "kept";
  // The river's name and x must not land in the record's own fields. A NoFog of 12 is stored as 1.
  ASSERT_EQ(Read(record, "<map><river name=\"x\" x=\"5\"/><expl NoFog=\"12\" NOEXPLORE=\"0\"/></map>"), nullptr);
  EXPECT_EQ(record.name, "kept");  // "map" without attributes leaves the name
  EXPECT_EQ(record.sizeX, 0);
  EXPECT_EQ(record.noFog, 1);
  EXPECT_EQ(record.GetElementResult(), nullptr);
}

}  // namespace
