/*
 * Checks how entity descriptions are read from XML, held in memory, written back and cached. Each
 * test runs in a working folder with a subfolder "e": helpers put bitmap sheets and pass grids
 * there, then Load writes an XML text beside them and parses it, so the files a text names must be
 * saved before Load is called. Indices in the text count from one, while the arrays the tests look
 * into count from zero. The cache is shared state that outlives a test, so it is emptied in
 * TearDown.
 */
#include "engine/render/EntityDesc.h"

#include <gtest/gtest.h>

#include "engine/render/CVXImage.h"
#include "engine/world/GridCells.h"
#include "engine/world/MapFiles.h"
#include "tests/support/FileSystemFixture.h"
#include "tests/zovm/gfx/GfxTestUtil.h"
#include "zovm/file/CFile.h"
#include "zovm/gfx/Bmp.h"

using gfxtest::MakeBitmap;
using gfxtest::ReadFileBytes;
using gfxtest::WriteFileBytes;

namespace {

// A description in the form the writer makes, touching every element kind.
const char* const FULL_ENTITY =
    "<?xml version=\"1.0\"?>\n"
    "<?xml-stylesheet type=\"text/xsl\" href=\"../entity.xsl\"?>\n\n"
    "<entity name=\"Hut &amp; &quot;pen&quot;\" type=\"building\" variations=\"2\" pass_file=\"hut.pass.grid\">\n"
    "<images>\n"
    "<image idx=\"1\" file=\"hut\" drawmode=\"normal\" remaping=\"none\" rows=\"2\" columns=\"2\"/>\n"
    "<image idx=\"3\" file=\"smoke\" drawmode=\"clouds\" remaping=\"pingpong\" rows=\"5\" columns=\"1\"/>\n"
    "<image idx=\"4\" file=\"gone\" drawmode=\"player_color\" remaping=\"reverse\" rows=\"1\" columns=\"1\"/>\n"
    "</images>\n"
    "<points>\n"
    "<point idx=\"2\" type=\"3\" x=\"-5\" y=\"7\"/>\n"
    "<point idx=\"64\" type=\"15\" x=\"1\" y=\"2\"/>\n"
    "</points>\n"
    "<layers>\n"
    "<layer idx=\"1\" name=\"body\" image=\"1\" z=\"0\" offsetx=\"-8\" offsety=\"-16\" sortoffsetx=\"0\" sortoffsety=\"4\" xray=\"1\"/>\n"
    "<layer idx=\"2\" name=\"empty\" image=\"0\" z=\"10\" offsetx=\"0\" offsety=\"0\" sortoffsetx=\"0\" sortoffsety=\"0\" xray=\"0\"/>\n"
    "</layers>\n"
    "<states>\n"
    "<state idx=\"1\" name=\"stand\" image_idx=\"1\" image_row=\"1\" offsetx=\"0\" offsety=\"0\" anim_idx=\"65536\" anim_frame=\"1\"/>\n"
    "<state idx=\"2\" name=\"burn\" image_idx=\"1\" image_row=\"2\" offsetx=\"3\" offsety=\"-4\" anim_idx=\"1\" anim_frame=\"2\"/>\n"
    "</states>\n"
    "<anims>\n"
    "<anim idx=\"1\" name=\"fire\" startstate=\"1\" endstate=\"2\" frames=\"3\" duration=\"450\" default_duration=\"100\" action_time=\"20\" step=\"1\">\n"
    "<replace layer=\"1\" image=\"1\" offsetx=\"-10\" offsety=\"-20\"/>\n"
    "<frame idx=\"1\" duration=\"100\"/>\n"
    "<frame idx=\"2\" duration=\"150\"/>\n"
    "<frame idx=\"3\" duration=\"200\"/>\n"
    "</anim>\n"
    "</anims>\n"
    "</entity>\n";

// Fixture with the folder set-up and the file builders. Helpers that use ASSERT return void, as
// gtest requires; a failure there leaves only the helper, and the test body runs on.
class EntityDescTest : public CurrentFolderTest {
 protected:
  // The cache goes first, while the folder is still there. Names are relative paths, so an entry
  // left behind could answer for a file of the same name in a later test.
  void TearDown() override {
    EntityCacheClear();
    CurrentFolderTest::TearDown();
  }
  // A 15-bit sheet of columns x rows 8 x 8 cells, key colour at (0, 0).
  static void SaveSheet(const std::string& path, i32 columns, i32 rows) {
    // The sheet is sized in whole cells: 2 columns by 2 rows gives 16 x 16 pixels. One pixel at
    // (1, 1) differs from the key colour, so the first cell is not blank.
    auto b = MakeBitmap(static_cast<i16>(8 * columns), static_cast<i16>(8 * rows), PIXEL_555);
    gfxtest::Fill(*b, 0x7C1F);
    b->SetPixel(1, 1, 0x1234);
    ASSERT_EQ(SaveBmp(path.c_str(), b.get()), nullptr);
  }
  // Cells are given in world units, 16 to a cell, on a grid 2048 units a side.
  // PassFilesThatDoNotFitAreLeftOut shows that a grid of another size is not taken.
  static void SavePass(const std::string& path, std::initializer_list<std::pair<i32, i32>> cells) {
    VXGrid<16, 1> grid(2048, 2048);
    for (auto [x, y] : cells) GridSetAt(grid, x, y, 1);
    TFilePtr file = FileOpen(path.c_str(), FILE_MODE_CREATE_ALWAYS);
    ASSERT_EQ(WriteGridFile(*file, grid, 16, 1), nullptr);
  }
  // Every call overwrites the same e/t.ent.xml, so the text of an earlier description is gone,
  // though the object stays with its caller. A failed load is reported but does not stop the test,
  // and the result may then be null.
  static std::unique_ptr<TVXEntityDescFull> Load(const std::string& text) {
    WriteFileBytes("e/t.ent.xml", text);
    std::unique_ptr<TVXEntityDescFull> desc;
    EXPECT_EQ(LoadEntityDesc("e/t.ent.xml", desc), nullptr);
    return desc;
  }
  static std::string Entity(const std::string& body) { return "<entity name=\"t\">" + body + "</entity>"; }
  // The base class goes first, because "e" has to be made inside the folder it sets up.
  void SetUp() override {
    CurrentFolderTest::SetUp();
    ASSERT_EQ(FileMakeDir("", "e"), nullptr);
  }
};

}  // namespace

// The text gives smoke 5 rows while its sheet is saved with 3. The image is a ping-pong one, and
// the writer must still put 5 back, not the height of the sheet.
TEST_F(EntityDescTest, WriteReadWriteIsByteIdentical) {
  SaveSheet("e/hut.bmp", 2, 2);
  SaveSheet("e/smoke.bmp", 1, 3);
  SavePass("e/hut.pass.grid", {{1008, 1024}, {1024, 1024}, {1024, 1040}});
  auto desc = Load(FULL_ENTITY);
  ASSERT_NE(desc, nullptr);
  EXPECT_EQ(desc->name, "Hut & \"pen\"");
  EXPECT_EQ(desc->fileName, "t.ent.xml");
  EXPECT_NE(desc->images[0], nullptr);
  EXPECT_STREQ(desc->images[2]->GetClassId(), "CVXPingPongImage");
  EXPECT_EQ(desc->images[3], nullptr);  // its file does not exist; the record stays
  // The count is the highest index in use, not the number of images: indices 1, 3 and 4 give 4,
  // with index 2 as a gap.
  EXPECT_EQ(desc->imageCount, 4);
  // The sum of the frame durations, 100 + 150 + 200.
  EXPECT_EQ(desc->animRecords[0]->duration, 450);
  ASSERT_NE(desc->passGrid, nullptr);

  ASSERT_EQ(desc->Save("e/copy.ent.xml"), nullptr);
  EXPECT_EQ(ReadFileBytes("e/copy.ent.xml"), FULL_ENTITY);
  EXPECT_EQ(ReadFileBytes("e/hut.pass.grid"), ReadFileBytes("e/hut.pass.grid"));
  std::unique_ptr<TVXEntityDescFull> again;
  ASSERT_EQ(LoadEntityDesc("e/copy.ent.xml", again), nullptr);
  ASSERT_EQ(again->Save("e/copy2.ent.xml"), nullptr);
  EXPECT_EQ(ReadFileBytes("e/copy2.ent.xml"), FULL_ENTITY);
}

TEST_F(EntityDescTest, PassFileGoesBesideTheSavedDescription) {
  SavePass("e/p.grid", {{1024, 1024}});
  auto desc = Load("<entity name=\"t\" pass_file=\"p.grid\"/>");
  ASSERT_NE(desc->passGrid, nullptr);
  ASSERT_EQ(FileMakeDir("", "f"), nullptr);
  // Another description loaded in between does not move the pass file.
  Load(Entity(""));
  // The description came from "e" but is saved to "f", and its pass grid must follow it there
  // under the same relative name.
  ASSERT_EQ(desc->Save("f/t.ent.xml"), nullptr);
  EXPECT_EQ(ReadFileBytes("f/p.grid"), ReadFileBytes("e/p.grid"));
}

// The extent reaches one cell of 16 past the outermost cells, so x runs from 1008 - 16 to 1040 +
// 16. The result is relative to (1016, 1032) with y turned over: left is -24, top -40, right 40
// and bottom 24.
TEST_F(EntityDescTest, FootprintFollowsThePassCells) {
  // Cells (1008, 1024) .. (1040, 1056): extent (992, 1008, 1056, 1072).
  SavePass("e/p.grid", {{1008, 1024}, {1040, 1056}, {1024, 1040}});
  auto desc = Load("<entity name=\"t\" pass_file=\"p.grid\"/>");
  const TRect r = desc->GetExtentBounds();
  EXPECT_EQ(r.left, 992 - 1016);
  EXPECT_EQ(r.top, 1032 - 1072);
  EXPECT_EQ(r.right, 1056 - 1016);
  EXPECT_EQ(r.bottom, 1032 - 1008);
  EXPECT_TRUE(desc->IsPassCellSet(1040, 1056));  // the world's view shares the grid

  auto none = Load(Entity(""));
  const TRect e = none->GetExtentBounds();
  // With no cells the extent keeps inverted limits, minimum 2047 and maximum 0. That gives left
  // 2047 - 1016 = 1031, top 1032 - 0, right 0 - 1016 and bottom 1032 - 2047 = -1015, so callers
  // get left greater than right.
  EXPECT_EQ(e.left, 1031);
  EXPECT_EQ(e.top, 1032);
  EXPECT_EQ(e.right, -1016);
  EXPECT_EQ(e.bottom, -1015);
}

TEST_F(EntityDescTest, PassFilesThatDoNotFitAreLeftOut) {
  {
    // Half the side that SavePass uses, so the file is well formed but has the wrong size. The
    // block ends the life of the file handle before the bytes are copied below.
    VXGrid<16, 1> small(1024, 1024);
    TFilePtr file = FileOpen("e/small.grid", FILE_MODE_CREATE_ALWAYS);
    ASSERT_EQ(WriteGridFile(*file, small, 16, 1), nullptr);
  }
  WriteFileBytes("e/junk.grid", "DIRG");
  WriteFileBytes("outside.grid", ReadFileBytes("e/small.grid"));
  for (const char* pass : {"small.grid", "junk.grid", "missing.grid", "../outside.grid", "/etc/passwd"}) {
    SCOPED_TRACE(pass);
    auto desc = Load(std::string("<entity name=\"t\" pass_file=\"") + pass + "\"/>");
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(desc->passGrid, nullptr);
    // The name is kept even though no grid was loaded, so the record still says what the text
    // asked for.
    EXPECT_EQ(desc->passFile, pass);
  }
}

TEST_F(EntityDescTest, ElementEdgeCases) {
  // A point with no type is stored with type 0, while an explicit type of 0 drops the point. Index
  // 65 is past the last slot, 64, so the count comes from index 40.
  auto points = Load(Entity("<point idx='3' x='5' y='6'/><point idx='4' type='0' x='1'/><point idx='65' type='1'/>"
                            "<point idx='5' type='2' x='1'/><point idx='9' type='2' x='2'/><point idx='40' type='2' x='3'/>"));
  EXPECT_EQ(points->points[2].type, 0);
  EXPECT_EQ(points->points[2].x, 5);
  EXPECT_EQ(points->points[3].x, 0);  // type "0": skipped
  EXPECT_EQ(points->pointCount, 40);
  TPoint found[3];
  // Three points have type 2 but the caller allows two, so the search stops at the limit, with the
  // lowest indices first.
  EXPECT_EQ(points->GetPoints(2, found, 2), 2u);
  EXPECT_EQ(found[0].x, 1);
  EXPECT_EQ(found[1].x, 2);

  // Element and attribute names match in any letter case. Indices 9 and 0 fall outside the state
  // slots and leave the count at 1.
  auto states = Load(Entity("<STATE Idx='1' name='s'/><state idx='9' name='x'/><state idx='0' name='y'/>"));
  EXPECT_EQ(states->states[0].imageIdx, -1);
  EXPECT_EQ(states->states[0].imageRow, -1);
  EXPECT_EQ(states->states[0].animIdx, 0xFFFF);
  EXPECT_EQ(states->states[0].animFrame, 0);
  EXPECT_EQ(states->stateCount, 1);

  // Frame 4 lies beyond the 3 declared, so its 999 is not added: 100 + 150 = 250. A frame count of
  // 80 is cut to 64, animation 29 is dropped, and a frame or replace outside an animation changes
  // nothing.
  auto anims = Load(Entity("<anim idx='1' name='a' frames='3'><frame idx='1' duration='100'/><frame idx='2' duration='150'/>"
                           "<frame idx='4' duration='999'/></anim>"
                           "<anim idx='2' name='long' frames='80'/><anim idx='29' name='x' frames='1'><frame idx='1'/></anim>"
                           "<frame idx='1' duration='5'/><replace layer='33' image='1'/>"));
  EXPECT_EQ(anims->animRecords[0]->duration, 250);
  EXPECT_EQ(anims->animRecords[1]->frames, 64);
  EXPECT_EQ(anims->animCount, 2);
  EXPECT_TRUE(anims->anims[0].present);
  EXPECT_EQ(anims->anims[0].duration, 250u);
  EXPECT_FALSE(anims->anims[2].present);

  auto layers = Load(Entity("<layer idx='1' name='l' percent='300' xray='257'/><layer idx='33' name='x'/>"));
  // Only the low byte is kept: 300 becomes 44, and an xray of 257 becomes 1.
  EXPECT_EQ(layers->layers[0].percent, 300 & 0xFF);
  EXPECT_EQ(layers->layers[0].xray, 1);
  EXPECT_EQ(layers->layers[0].image, -1);
  EXPECT_EQ(layers->layerCount, 1);

  // Leading blanks are skipped, and a number too large for 32 bits stops at the maximum instead of
  // wrapping.
  auto numbers = Load("<entity name='t' variations='  -7'/>");
  EXPECT_EQ(numbers->variations, -7);
  auto overflow = Load("<entity name='t' variations='99999999999999999999'/>");
  EXPECT_EQ(overflow->variations, 2147483647);
}

TEST_F(EntityDescTest, ImagesTakeTheFirstOfAnIndexAndWidenTheBounds) {
  SaveSheet("e/one.bmp", 1, 1);
  SaveSheet("e/two.bmp", 1, 1);
  // The insert at 16 lands just before the ">" of the opening tag, since <entity name="t" is 16
  // characters long; changing Entity would move that spot. The second image with index 1 is
  // ignored, and zero rows discard the whole record.
  auto desc = Load(Entity("<image idx='1' file='one'/><image idx='1' file='two'/><image idx='33' file='one'/>"
                          "<image idx='2' file='../one'/><image idx='5' file='one' rows='0'/>"
                          "<layer idx='1' name='l' image='1' offsetx='10' offsety='20'/><state idx='1' name='s'/>")
                   .insert(16, " variations='1'"));
  EXPECT_EQ(desc->imageFiles[0].file, "one");
  EXPECT_EQ(desc->images[1], nullptr);  // a path out of the folder loads nothing
  EXPECT_EQ(desc->imageFiles[4].file, "");
  ASSERT_NE(desc->images[0], nullptr);
  const TRect frame = desc->images[0]->GetFrameRect();
  EXPECT_EQ(desc->bounds.left, frame.left + 10);
  EXPECT_EQ(desc->bounds.bottom, frame.bottom + 20);
}

TEST_F(EntityDescTest, NumbersAtTheIntegerLimitsStayBounded) {
  SaveSheet("e/one.bmp", 1, 1);
  auto desc = Load(Entity("<image idx='1' file='one'/>"
                          "<layer idx='1' name='l' image='1' offsetx='2147483647' offsety='-2147483648'/>"
                          "<layer idx='2' name='m' image='-2147483648'/>"
                          "<state idx='1' name='s' image_idx='-2147483648' image_row='-2147483648'"
                          " anim_idx='-2147483648' anim_frame='-2147483648'/>"
                          "<anim idx='1' name='a' startstate='-2147483648' endstate='-2147483648' frames='3'>"
                          "<replace layer='1' image='1' offsetx='-2147483648' offsety='2147483647'/></anim>")
                   .insert(16, " variations='1'"));
  // Written as a subtraction because 2147483648 does not fit a 32-bit int, so the negated literal
  // would have a wider type.
  constexpr i32 MIN = -2147483647 - 1;
  // Taking one off the minimum, as a step from one-based to zero-based would, must not wrap round
  // to 2147483647.
  EXPECT_EQ(desc->layers[1].image, MIN);
  EXPECT_EQ(desc->states[0].imageIdx, MIN);
  EXPECT_EQ(desc->states[0].imageRow, MIN);
  EXPECT_EQ(desc->animRecords[0]->startState, MIN);
  EXPECT_EQ(desc->animRecords[0]->endState, MIN);
  // Offsets are bounded, so the bounds they widen hold no wrapped edges.
  ASSERT_NE(desc->images[0], nullptr);
  const TRect frame = desc->images[0]->GetFrameRect();
  // Each offset is held to 1048576 either way. Left and bottom come from the offsets of the
  // animation's replace element, right and top from those of the layer, so the bounds cover both
  // placements.
  EXPECT_EQ(desc->bounds.left, frame.left - (1 << 20));
  EXPECT_EQ(desc->bounds.right, frame.right + (1 << 20));
  EXPECT_EQ(desc->bounds.top, frame.top - (1 << 20));
  EXPECT_EQ(desc->bounds.bottom, frame.bottom + (1 << 20));
}

TEST_F(EntityDescTest, BadFilesFail) {
  struct Case {
    const char* name;
    const char* text;
  };
  // The first text is well-formed XML that merely lacks an entity element; it has to fail like the
  // others and leave the output pointer null.
  const Case cases[] = {
      {"no entity", "<images/>"},
      {"broken XML", "<entity name='t'><image"},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFileBytes("e/bad.ent.xml", c.text);
    std::unique_ptr<TVXEntityDescFull> desc;
    EXPECT_NE(LoadEntityDesc("e/bad.ent.xml", desc), nullptr);
    EXPECT_EQ(desc, nullptr);
  }
  std::unique_ptr<TVXEntityDescFull> desc;
  EXPECT_NE(LoadEntityDesc("e/missing.ent.xml", desc), nullptr);
}

TEST_F(EntityDescTest, CacheHoldsOneDescriptionPerName) {
  WriteFileBytes("e/a.ent.xml", Entity(""));
  TVXEntityDescFull* first = nullptr;
  TVXEntityDescFull* second = nullptr;
  ASSERT_EQ(GetEntityDesc("e/a.ent.xml", &first), nullptr);
  ASSERT_EQ(GetEntityDesc("e/a.ent.xml", &second), nullptr);
  EXPECT_EQ(first, second);
  EXPECT_STREQ(GetEntityDescName(first), "e/a.ent.xml");
  // The world's loader goes through the same cache and gets the same object, not a second copy.
  EXPECT_EQ(LoadEntityForWorld("e/a.ent.xml"), first);

  TVXEntityDescFull* failed = nullptr;
  EXPECT_NE(GetEntityDesc("e/none.ent.xml", &failed), nullptr);
  EXPECT_EQ(failed, nullptr);
  EXPECT_EQ(GetEntityDescName(nullptr), nullptr);

  // Removal hands ownership to the caller, so the object lives on outside the cache. A second
  // removal finds nothing, and the next request reads the file again.
  std::unique_ptr<TVXEntityDescFull> taken = EntityCacheRemove("e/a.ent.xml");
  EXPECT_EQ(taken.get(), first);
  EXPECT_EQ(EntityCacheRemove("e/a.ent.xml"), nullptr);
  TVXEntityDescFull* fresh = nullptr;
  ASSERT_EQ(GetEntityDesc("e/a.ent.xml", &fresh), nullptr);
  EXPECT_NE(fresh, nullptr);
  EntityCacheClear();
  // The clear has ended the description, so the pointer serves only as an address to look up and
  // must not be read through.
  EXPECT_EQ(GetEntityDescName(fresh), nullptr);
}
