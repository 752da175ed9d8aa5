// The choose dialog of "Commonini/ChooseDlg.ini" over a headless desktop:
// the text's lines become its rows, a pick or a button gives the result,
// its owner closes it by id, and ids of closed dialogs name nothing.
#include "game/ui/CVXChooseDialog.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/BuildPaths.h"
#include "tests/support/FileSystemFixture.h"
#include "tests/zovm/ui/HeadlessOS.h"
#include "zovm/gfx/CResourceLoader.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CUIControl.h"
#include "zovm/ui/CUIList.h"

namespace {

namespace fs = std::filesystem;

class ChooseDialogTest : public CurrentFolderTest {
 protected:
  void SetUp() override {
    CurrentFolderTest::SetUp();
    // The layout with the controls' templates, pictures and fonts.
    const std::string data = SourceDir() + "/content/packs/data";
    fs::copy(data + "/menuini", "menuini", fs::copy_options::recursive);
    fs::create_directories("Commonini");
    fs::copy_file(data + "/commonini/ChooseDlg.ini", "Commonini/ChooseDlg.ini");
    fs::create_directories("data/ui");
    fs::copy(data + "/data/ui/controls", "data/ui/controls", fs::copy_options::recursive);
    fs::copy(BinaryDir() + "/content/fonts/data/fonts", "data/fonts", fs::copy_options::recursive);
    // Both are made by pointer, after the files are in place, so that TearDown can choose the
    // order in which they go.
    resources = std::make_unique<TResourceCacheScope>();
    screen = std::make_unique<THeadlessDesktop>(800, 600);
  }
  // Dialogs close while their desktop is still there, the desktop goes before the resource cache,
  // and the base fixture comes last.
  void TearDown() override {
    CloseAllChooseDialogs();
    screen.reset();
    resources.reset();
    CurrentFolderTest::TearDown();
  }
  // Hands the message straight to the dialog without a queue, so its effect can be checked at
  // once. The id must name an open dialog.
  static void Send(u32 id, u32 message, std::uintptr_t param1) {
    TMessage msg;
    msg.id = message;
    msg.param1 = param1;
    (void)FindChooseDialog(id)->OnMessage(&msg);
  }

  std::unique_ptr<TResourceCacheScope> resources;
  std::unique_ptr<THeadlessDesktop> screen;
};

TEST_F(ChooseDialogTest, TheTextsLinesAreItsRowsAndAPickOrAButtonIsTheResult) {
  struct Case {
    const char* name;
    u32 message;
    // The row for a double click, the button's id for a command.
    std::uintptr_t param;
    i32 selectRow;  // -1: none selected before the message
    const char* result;
  };
  // Rows count from zero, so row 1 is the "/M1/b" line. The last case selects row 0 first to show
  // that closing ignores the selection.
  const Case cases[] = {
      {"a double click on a row", UIM_LIST_DBLCLICK, 1, -1, "/M1/b = \"2\""},
      {"the choose button with a row", UIM_COMMAND, CHOOSE_DIALOG_CHOOSE, 2, "/M1/c = \"\""},
      {"the choose button without a row", UIM_COMMAND, CHOOSE_DIALOG_CHOOSE, -1, ""},
      {"the close button", UIM_COMMAND, CHOOSE_DIALOG_CLOSE, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The line ends are mixed on purpose: both "\r\n" and "\n" separate rows, and neither stays in
    // the text of a row.
    const u32 id = ShowChooseDialog(*screen->desktop, "Environment", "/M1/a = \"1\"\r\n/M1/b = \"2\"\n/M1/c = \"\"");
    ASSERT_NE(id, 0u);
    CVXChooseDialog* dialog = FindChooseDialog(id);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->Lines(), (std::vector<std::string>{"/M1/a = \"1\"", "/M1/b = \"2\"", "/M1/c = \"\""}));
    auto* list = ObjectCast<CUISList>(dialog->FindChild(CHOOSE_DIALOG_LIST));
    ASSERT_NE(list, nullptr) << "the layout has its list";
    EXPECT_EQ(list->GetCount(), 3);
    if (c.selectRow >= 0) list->SelectOnly(c.selectRow, 0, 0);
    // A value no case expects, so an empty result can be told from one that was never written.
    std::string result = "unset";
    EXPECT_FALSE(ChooseDialogResult(id, result)) << "it waits";
    Send(id, c.message, c.param);
    ASSERT_TRUE(ChooseDialogResult(id, result));
    EXPECT_EQ(result, c.result);
    // The first answer stays.
    Send(id, UIM_LIST_DBLCLICK, 0);
    ASSERT_TRUE(ChooseDialogResult(id, result));
    // Had the second message counted, the result would now be row 0, the "/M1/a" line, which no
    // case expects.
    EXPECT_EQ(result, c.result);
    CloseChooseDialog(id);
    EXPECT_EQ(FindChooseDialog(id), nullptr);
  }
}

TEST_F(ChooseDialogTest, IdsOfClosedDialogsNameNothing) {
  const u32 first = ShowChooseDialog(*screen->desktop, "One", "a");
  const u32 second = ShowChooseDialog(*screen->desktop, "Two", "");
  EXPECT_NE(first, second);
  // Empty text gives no rows at all, not one empty row.
  EXPECT_TRUE(FindChooseDialog(second)->Lines().empty());
  CloseChooseDialog(first);
  CloseChooseDialog(first);  // a thread that died after its dialog went
  std::string result = "kept";
  EXPECT_FALSE(ChooseDialogResult(first, result));
  // A failed lookup leaves the caller's string as it was.
  EXPECT_EQ(result, "kept");
  EXPECT_NE(FindChooseDialog(second), nullptr);
  // Numbers that name no dialog are accepted as quietly as the id closed twice above.
  CloseChooseDialog(0);
  CloseChooseDialog(0xFFFFFFFFu);
  const u32 third = ShowChooseDialog(*screen->desktop, "Three", "x");
  EXPECT_NE(third, first) << "a closed dialog's id is not handed out again soon";
  CloseAllChooseDialogs();
  EXPECT_EQ(FindChooseDialog(second), nullptr);
  EXPECT_EQ(FindChooseDialog(third), nullptr);
}

}  // namespace
