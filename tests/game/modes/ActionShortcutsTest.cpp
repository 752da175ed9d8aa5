/*
 * Checks how the shortcut table turns key events into action numbers, from single words up to
 * whole events. Two tests feed the name parsers directly, where 0 means the name is unknown. The
 * others write XML into the fixture's folder and load it, either into a local table queried by
 * exact modifiers and code, or into the global one that FindAction consults.
 */
#include "game/modes/ActionShortcuts.h"

#include <string>

#include <gtest/gtest.h>

#include "tests/support/FileSystemFixture.h"
#include "zovm/ui/CDesktop.h"

namespace {

TEST(ActionFromName, WordsAndToolNumbers) {
  struct Case {
    const char* word;
    i32 action;
  };
  // Case does not matter, and toolN gives 8 + N for N from 1 to 10, so "TOOL3" gives 11. A number
  // outside that range, a missing number or trailing text gives 0.
  const Case cases[] = {
      {"undo", 1},      {"REDO", 2},       {"tool1", 9},         {"TOOL3", 11},   {"tool9", 17},
      {"tool10", 18},   {"tool0", 0},      {"tool11", 0},        {"tool1x", 0},   {"tooldefault", 19},
      {"no", 27},       {"Yes", 26},       {"compilescript", 25}, {"", 0},       {"tool", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ActionFromName(c.word), c.action) << c.word;
}

TEST(KeyFromName, NamesAndFunctionKeys) {
  struct Case {
    const char* name;
    u16 code;
  };
  // Function keys count up from 0x70, so f10 is 0x70 + 9 = 0x79. Only f1 to f10 are known, and a
  // leading zero as in "f01" is refused.
  const Case cases[] = {{"f1", 0x70},  {"F10", 0x79}, {"f11", 0},     {"f0", 0},         {"f01", 0},
                        {"esc", 0x1B}, {"DEL", 0x2E}, {"pageup", 0x21}, {"pagedown", 0x22}, {"space", 0x20},
                        {"enter", 0x0D}, {"back", 0x08}, {"escape", 0}, {"", 0}};
  for (const Case& c : cases) EXPECT_EQ(KeyFromName(c.name), c.code) << c.name;
}

using ActionShortcutsTest = CurrentFolderTest;

// Row order matters: the second Ctrl+z row must follow the first to show that the earlier binding
// wins.
constexpr char TABLE[] =
    "<table>\n"
    " <shortcut ctrl=\"yes\" key=\"z\" action=\"undo\"/>\n"
    " <shortcut CTRL=\"ON\" KEY=\"90\" ACTION=\"redo\"/>\n"
    " <shortcut key=\"5\" action=\"tool5\"/>\n"
    " <shortcut key=\"05\" action=\"tool6\"/>\n"
    " <shortcut alt=\"1\" shift=\"true\" key=\"f2\" action=\"nextwnd\"/>\n"
    " <shortcut ctrl=\"yes\" key=\"z\" action=\"redo\"/>\n"
    " <shortcut key=\"q\" action=\"fly\"/>\n"
    " <shortcut key=\"nokey\" action=\"undo\"/>\n"
    " <shortcut key=\"99999999999\" action=\"yes\"/>\n"
    " <other key=\"x\" action=\"undo\"/>\n"
    "</table>\n";

TEST_F(ActionShortcutsTest, ReadsBindingsAndSkipsBadOnes) {
  dir.Write("vxAction.xml", TABLE);
  TVXActionShortcuts table;
  ASSERT_EQ(table.Load("vxAction.xml"), nullptr);
  EXPECT_TRUE(table.IsLoaded());
  struct Case {
    const char* name;
    u32 modifiers;
    u16 code;
    i32 action;
  };
  // The modifiers must match exactly, character flag included. The long number is 0x174876E7FF,
  // whose low 16 bits are 0xE7FF, or 59391.
  const Case cases[] = {
      {"character z with ctrl, first binding kept", ACTION_MOD_CTRL | ACTION_MOD_CHARACTER, 'z', ACTION_UNDO},
      {"virtual key 90 with ctrl", ACTION_MOD_CTRL, 90, ACTION_REDO},
      {"5 is a character", ACTION_MOD_CHARACTER, '5', ACTION_TOOL1 + 4},
      {"05 is virtual key 5", 0, 5, ACTION_TOOL1 + 5},
      {"true is not on", ACTION_MOD_ALT, 0x71, ACTION_NEXT_WND},
      {"unknown action skipped", ACTION_MOD_CHARACTER, 'q', ACTION_NONE},
      {"long number cut to 16 bits", 0, static_cast<u16>(99999999999ull & 0xFFFF), ACTION_YES},
      {"other elements ignored", ACTION_MOD_CHARACTER, 'x', ACTION_NONE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(table.Find(c.modifiers, c.code), c.action);
  }
}

TEST_F(ActionShortcutsTest, MissingOrBrokenFileLeavesTheTableEmpty) {
  dir.Write("good.xml", TABLE);
  dir.Write("broken.xml", "<table><shortcut key=\"z\" action=\"undo\"/>");
  TVXActionShortcuts table;
  // A good load comes first, so the failed ones must also drop bindings already held.
  ASSERT_EQ(table.Load("good.xml"), nullptr);
  for (const char* path : {"broken.xml", "missing.xml"}) {
    SCOPED_TRACE(path);
    EXPECT_NE(table.Load(path), nullptr);
    EXPECT_FALSE(table.IsLoaded());
    EXPECT_EQ(table.Find(ACTION_MOD_CHARACTER, 'z'), ACTION_NONE);
  }
}

TEST_F(ActionShortcutsTest, FindActionAnswersKeyUpOnlyCharacterFirst) {
  dir.Write("vxAction.xml", TABLE);
  LoadActionShortcuts("vxAction.xml");
  // The virtual key sits above the low 16 bits, which hold the character. Both halves are bound
  // with Ctrl here, so getting undo and not redo proves the character is tried first.
  const std::uintptr_t ctrlZ = std::uintptr_t{90} << 16 | 'z';
  EXPECT_EQ(FindAction(UIM_KEYUP, ctrlZ, 0, ACTION_MOD_CTRL), ACTION_UNDO);
  // With no character in the low bits, the lookup falls to virtual key 90.
  EXPECT_EQ(FindAction(UIM_KEYUP, std::uintptr_t{90} << 16, 0, ACTION_MOD_CTRL), ACTION_REDO);
  EXPECT_EQ(FindAction(UIM_KEYDOWN, ctrlZ, 0, ACTION_MOD_CTRL), ACTION_NONE);
  EXPECT_EQ(FindAction(UIM_KEYUP, ctrlZ, 0, 0), ACTION_NONE);
  // As the keyboard sends them: Ctrl+Z carries the control character 26 or
  // the capital, a "5" typed with Shift held still counts as the "5".
  EXPECT_EQ(FindAction(UIM_KEYUP, std::uintptr_t{90} << 16 | 26, 0, ACTION_MOD_CTRL), ACTION_UNDO);
  EXPECT_EQ(FindAction(UIM_KEYUP, std::uintptr_t{90} << 16 | 'Z', 0, ACTION_MOD_CTRL), ACTION_UNDO);
  EXPECT_EQ(FindAction(UIM_KEYUP, std::uintptr_t{0x35} << 16 | '5', 0, ACTION_MOD_SHIFT), ACTION_TOOL1 + 4);
  EXPECT_EQ(FindAction(UIM_KEYUP, std::uintptr_t{90} << 16 | 26, 0, 0), ACTION_NONE);
  g_ActionShortcuts.Clear();
  EXPECT_EQ(FindAction(UIM_KEYUP, ctrlZ, 0, ACTION_MOD_CTRL), ACTION_NONE);
}

}  // namespace
