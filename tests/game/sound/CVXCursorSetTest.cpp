/*
 * Checks how a list of named cursors in XML becomes cursor objects, and which of them the
 * application shows. The tests build a CWin32App on the fixture's heap and a CVXCursorSet on that
 * application, then load a list and look up or show names. The set and the application both know
 * the shown cursor, so the tests compare the two, also after a failed load and after the set is
 * gone. Calls that return a TErrorId answer null for success.
 */
#include "game/sound/CVXCursorSet.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "tests/support/BuildPaths.h"
#include "tests/support/FileSystemFixture.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/ui/CMessageHeap.h"
#include "zovm/ui/CWin32App.h"
#include "zovm/ui/CWinCursor.h"

namespace {

// A 4 x 3 8-bit picture: palette 0 black, 1 red, 2 magenta; magenta at
// (3, 0) and (0, 2), red elsewhere.
void WritePicture(const char* path) {
  auto palette = std::make_unique<CPalette>();
  ASSERT_EQ(palette->SetSize(3), nullptr);
  ASSERT_EQ(palette->SetEntry(0, 0x000000), nullptr);
  ASSERT_EQ(palette->SetEntry(1, 0xFF0000), nullptr);
  ASSERT_EQ(palette->SetEntry(2, 0xFF00FF), nullptr);
  CBitmap picture;
  // The bitmap takes over the palette here, so the entries must be filled in beforehand; the local
  // pointer is empty afterwards.
  ASSERT_EQ(picture.Create(4, 3, PIXEL_PAL8, std::move(palette), ROW_BOTTOM_UP, 0), nullptr);
  for (i32 y = 0; y < 3; ++y) {
    for (i32 x = 0; x < 4; ++x) picture.SetPixel(x, y, 1);
  }
  picture.SetPixel(3, 0, 2);
  picture.SetPixel(0, 2, 2);
  ASSERT_EQ(SaveBmp(path, &picture), nullptr);
}

// The class of the cursor tells the two sorts apart: the cast gives null for a cursor that is not
// a CWinCursor, such as one made from a picture.
bool IsSystemCursor(CCursor* cursor) { return ObjectCast<CWinCursor>(cursor) != nullptr; }

// The cursor set beside an application on SDL's headless video driver, in a
// fresh current folder.
class CursorSetTest : public CurrentFolderTest {
 protected:
  void SetUp() override {
    // The last argument 0 keeps a driver already set in the environment. It has to be set before a
    // test body constructs its CWin32App.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    CurrentFolderTest::SetUp();
    // Relative paths only work once the base class has entered the fresh folder. Writing this file
    // first puts data/cursors in place before the picture is saved there.
    dir.Write("data/cursors/readme.txt", "");
    WritePicture("data/cursors/attack.bmp");
  }

  // A fixture member outlives the CWin32App that a test body builds on it as a local.
  CDesktopMessageHeap heap{64, 4};
};

TEST_F(CursorSetTest, SystemNamesAndPicturesBecomeCursors) {
  // Picture paths are resolved from the current folder, not from the folder of the list. The
  // doubled backslash is C++ escaping: the file holds escaped\a, which the set stores as
  // "escaped&".
  dir.Write("data/cursors.xml",
            "<cursors>\n"
            " <cursor name=\"default\" id=\"IDC_ARROW\"/>\n"
            " <cursor name=\"wait\" id=\"IDC_WAIT\" file=\"data/cursors/attack.bmp\"/>\n"
            " <cursor name=\"attack\" id=\"attack\" file=\"data/cursors/attack.bmp\" hotx=\"2\" hoty=\"1\""
            " transpx=\"3\" transpy=\"0\"/>\n"
            " <cursor name=\"program\" id=\"IDC_ATTACK\" file=\"data/cursors/attack.bmp\" hotx=\"99\" hoty=\"-4\""
            " transpx=\"9\" transpy=\"9\"/>\n"
            " <cursor name=\"nine\" id=\"IDC_NO\" id98=\"picture\" file=\"data/cursors/attack.bmp\"/>\n"
            " <cursor name=\"lost\" id=\"lost\" file=\"data/cursors/missing.bmp\"/>\n"
            " <cursor name=\"escaped\\a\" id=\"IDC_HAND\"/>\n"
            " <pointer name=\"other\" id=\"IDC_ARROW\"/>\n"
            "</cursors>\n");
  // Declared before the set, so that the set is destroyed first, while the application it uses
  // still exists.
  CWin32App app(&heap);
  CVXCursorSet set(&app, nullptr);
  ASSERT_EQ(set.Load("data/cursors.xml"), nullptr);
  // Eight elements, seven of them "cursor". "lost" counts although its picture does not exist.
  EXPECT_EQ(set.GetCount(), 7u);
  EXPECT_EQ(set.Find("other"), nullptr);  // not a "cursor" element

  // Loading shows "default" through the application.
  EXPECT_EQ(set.GetCurrent(), set.Find("default"));
  EXPECT_EQ(app.GetCursor(), set.Find("default"));

  // With both system and picture false, the cursor is neither a CWinCursor nor has an image. For
  // this 8-bit picture, transparent is a palette index.
  struct Case {
    const char* name;
    bool system;
    bool picture;
    i16 hotX;
    i16 hotY;
    u32 transparent;
  };
  // The picture is 4 x 3, so the hot spot (99, -4) of "program" is pulled to the nearest pixel,
  // (3, 0). Its transparency point (9, 9) lies outside and is not pulled in: no colour becomes
  // see-through.
  const Case cases[] = {
      {"default", true, false, 0, 0, TRANSPARENT_NONE},
      {"wait", true, false, 0, 0, TRANSPARENT_NONE},       // a system name wins over "file"
      {"attack", false, true, 2, 1, 2},                     // the colour at (3, 0)
      {"program", false, true, 3, 0, TRANSPARENT_NONE},     // unknown "IDC_": the picture, hot spot on it
      {"nine", true, false, 0, 0, TRANSPARENT_NONE},        // "id98" never applies
      {"lost", false, false, 0, 0, TRANSPARENT_NONE},       // the standard arrow
      {"escaped&", true, false, 0, 0, TRANSPARENT_NONE},    // names are unescaped
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CCursor* cursor = set.Find(c.name);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(IsSystemCursor(cursor), c.system);
    EXPECT_EQ(cursor->image != nullptr, c.picture);
    EXPECT_EQ(cursor->hotX, c.hotX);
    EXPECT_EQ(cursor->hotY, c.hotY);
    EXPECT_EQ(cursor->transparent, c.transparent);
    // Shown through the application on the headless driver, whatever it can make.
    EXPECT_EQ(set.SetCursor(c.name), nullptr);
    EXPECT_EQ(app.GetCursor(), cursor);
  }

  // The picture keeps its colours, the see-through colour is clear.
  u32 argb[OS_CURSOR_SIZE * OS_CURSOR_SIZE];
  // The output is a square with OS_CURSOR_SIZE pixels to a row and the picture at its top left, so
  // pixel (x, y) is at y * OS_CURSOR_SIZE + x.
  ASSERT_TRUE(CursorImageToArgb(set.Find("attack"), argb));
  EXPECT_EQ(argb[0], 0xFFFF0000u);
  // The list names only (3, 0), but transparency goes by palette index, so the other magenta pixel
  // at (0, 2) is clear too.
  EXPECT_EQ(argb[3], 0u);
  EXPECT_EQ(argb[2 * OS_CURSOR_SIZE], 0u);
}

TEST_F(CursorSetTest, NamesAreExactAndUnknownOnesShowTheDefault) {
  dir.Write("cursors.xml",
            "<cursors><cursor name=\"default\" id=\"IDC_ARROW\"/><cursor name=\"wait\" id=\"IDC_WAIT\"/>"
            "<cursor name=\"target\" id=\"IDC_CROSS\"/></cursors>");
  CWin32App app(&heap);
  CVXCursorSet set(&app, nullptr);
  ASSERT_EQ(set.Load("cursors.xml"), nullptr);
  // shown names the cursor expected afterwards, which for a failed lookup is the default and not
  // the one shown before.
  struct Case {
    const char* name;
    TErrorId want;
    const char* shown;
  };
  const Case cases[] = {
      {"wait", nullptr, "wait"},          {"Wait", ERR_NOTFOUND, "default"}, {"target", nullptr, "target"},
      {"WAIT", ERR_NOTFOUND, "default"},  {"", ERR_NOTFOUND, "default"},     {nullptr, ERR_NOTFOUND, "default"},
      {"default", nullptr, "default"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name ? c.name : "(null)");
    // Starting each row from "target" proves that the call itself switched to the default; after
    // "WAIT", for instance, the default would already be showing when "" is tried.
    ASSERT_EQ(set.SetCursor("target"), nullptr);
    EXPECT_EQ(set.SetCursor(c.name), c.want);
    EXPECT_EQ(set.GetCurrent(), set.Find(c.shown));
    EXPECT_EQ(app.GetCursor(), set.Find(c.shown));
  }

  // Through the program's set.
  g_CursorSet = &set;
  EXPECT_EQ(SetCursorByName("wait"), nullptr);
  EXPECT_EQ(SetCursorByName("Default"), ERR_NOTFOUND);
  EXPECT_EQ(app.GetCursor(), set.Find("default"));
  // The global must not keep pointing at a local set. With no set, the call reports the name as
  // not found.
  g_CursorSet = nullptr;
  EXPECT_EQ(SetCursorByName("wait"), ERR_NOTFOUND);
}

TEST_F(CursorSetTest, RepeatedNamesAndFilesWithoutDefault) {
  // Lives outside the inner block, so its cursor can still be checked once the set is destroyed.
  CWin32App app(&heap);
  {
    // The second element of a name replaces the first, also while it is shown.
    dir.Write("twice.xml",
              "<cursors><cursor name=\"default\" id=\"IDC_ARROW\"/>"
              "<cursor name=\"default\" id=\"mine\" file=\"data/cursors/attack.bmp\" hotx=\"1\"/></cursors>");
    CVXCursorSet set(&app, nullptr);
    ASSERT_EQ(set.Load("twice.xml"), nullptr);
    EXPECT_EQ(set.GetCount(), 1u);
    CCursor* cursor = set.Find("default");
    EXPECT_FALSE(IsSystemCursor(cursor));
    EXPECT_EQ(cursor->hotX, 1);
    EXPECT_EQ(app.GetCursor(), cursor);
    ASSERT_EQ(set.Load("twice.xml"), nullptr);  // read again: the shown cursor is replaced, not left dangling
    EXPECT_EQ(app.GetCursor(), set.Find("default"));
  }
  // The set gave the application no cursor of its own as it went.
  EXPECT_EQ(app.GetCursor(), nullptr);

  struct Case {
    const char* name;
    const char* text;  // null: no file
    TErrorId want;
    u32 count;
  };
  // Elements read before a break in the text are kept, so a broken file still loads if its
  // "default" was complete. A count of 1 with an error means that a cursor was stored but none was
  // named exactly "default".
  const Case cases[] = {
      {"no default", "<cursors><cursor name=\"wait\" id=\"IDC_WAIT\"/></cursors>", ERR_INVALIDFORMAT, 1},
      {"default only in another case", "<cursors><cursor name=\"Default\" id=\"IDC_ARROW\"/></cursors>",
       ERR_INVALIDFORMAT, 1},
      {"missing file", nullptr, ERR_INVALIDFORMAT, 0},
      {"empty file", "", ERR_INVALIDFORMAT, 0},
      {"broken after default", "<cursors><cursor name=\"default\" id=\"IDC_ARROW\"/><cursor name=", nullptr, 1},
      {"broken before default", "<cursors><cursor name=\"wait\" id=\"IDC_WAIT\"/><cursor", ERR_INVALIDFORMAT, 1},
      {"default without id", "<cursors><cursor name=\"default\"/></cursors>", nullptr, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // case.xml stays behind from earlier rows, so the row without a file has to ask for a name
    // that is never written.
    if (c.text) dir.Write("case.xml", c.text);
    // A new set for each row: destroying the previous one leaves the application without a cursor,
    // which the null checks below rely on after a row that loaded.
    CVXCursorSet set(&app, nullptr);
    EXPECT_EQ(set.Load(c.text ? "case.xml" : "absent.xml"), c.want);
    EXPECT_EQ(set.GetCount(), c.count);
    if (c.want) {
      // Nothing to show: nothing changes.
      EXPECT_EQ(set.SetCursor("unknown"), ERR_NOTFOUND);
      EXPECT_EQ(set.GetCurrent(), nullptr);
      EXPECT_EQ(app.GetCursor(), nullptr);
    }
  }
}

}  // namespace

namespace {

// The sample content's cursors: data/cursors.xml over the pictures the
// cursor generator draws, each see-through in its corner.
TEST_F(CursorSetTest, TheSampleCursorsLoad) {
  // Drawing the pictures needs Python, so the test is skipped, not failed, where a trivial script
  // cannot run.
  if (std::system("python3 -c pass > /dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
  // The generator draws into the test's own folder, and -B keeps Python from writing bytecode into
  // the source tree. The quotes allow spaces in the paths.
  const std::string command =
      "python3 -B \"" + SourceDir() + "/content/source/make_cursors.py\" \"" + dir.Path() + "\" > /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0);
  CWin32App app(&heap);
  CVXCursorSet set(&app, nullptr);
  // The list is read from the source tree, while its pictures come from the current folder, where
  // the generator has just drawn them.
  ASSERT_EQ(set.Load((SourceDir() + "/content/packs/data/data/cursors.xml").c_str()), nullptr);
  EXPECT_EQ(set.GetCount(), 6u);
  struct Case {
    const char* name;
    bool system;
    i16 hotX;
  };
  const Case cases[] = {{"default", false, 1}, {"wait", true, 0},   {"move", false, 15},
                        {"target", false, 15}, {"attack", false, 2}, {"talk", false, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CCursor* cursor = set.Find(c.name);
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(IsSystemCursor(cursor), c.system);
    EXPECT_EQ(cursor->hotX, c.hotX);
    // A system cursor has no picture of its own, so the pixel checks do not apply.
    if (c.system) continue;
    ASSERT_NE(cursor->image, nullptr);
    EXPECT_EQ(cursor->transparent, 2u);  // the magenta index
    u32 argb[OS_CURSOR_SIZE * OS_CURSOR_SIZE];
    ASSERT_TRUE(CursorImageToArgb(cursor, argb));
    // The last element is the bottom right corner of the square.
    EXPECT_EQ(argb[OS_CURSOR_SIZE * OS_CURSOR_SIZE - 1], 0u);
    // Row hotY, column hotX; the shift leaves the alpha byte, and 0xFF is fully opaque.
    EXPECT_EQ(argb[cursor->hotY * OS_CURSOR_SIZE + cursor->hotX] >> 24, 0xFFu) << "the hot spot is drawn";
  }
}

}  // namespace
