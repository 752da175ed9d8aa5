/*
 * Checks how the packs in the adventures folder become a list of titles, and how starting one
 * passes its settings and the difficulty on. The first test gives names straight to the filter.
 * The others prepare the folder, show the page in a frame and send it the commands its buttons
 * would send. A started adventure sets the frame's end flag, and its settings are read from result
 * after EndFrame.
 */
#include "game/frontend/CVXUIAdventureMenu.h"

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "game/frontend/CVXUIMainMenu.h"
#include "game/frontend/FrontEnd.h"
#include "tests/game/frontend/FrontEndTestSupport.h"
#include "tests/game/modes/GamePack.h"
#include "zovm/gfx/CResourceLoader.h"
#include "zovm/gfx/TextShadeCache.h"
#include "zovm/ui/CUIComboBox.h"
#include "zovm/ui/CUIList.h"

namespace {

TEST(AdventurePackNames, OnlyFilesEndingInBfzpInAnyCase) {
  // The bool marks a folder, which is why y.bfzp is dropped despite its ending. Only the last five
  // characters are cut off, so "two..bfzp" leaves "two." and ".bfzp" leaves an empty name; "bfzp"
  // has no dot and does not count. The name of 305 characters is left out as well. The order of
  // the entries is kept.
  const std::vector<std::pair<std::string, bool>> entries = {
      {"x.BFZP", false},     {"x.bfzp.bak", false}, {"y.bfzp", true},        {"z.bfzp", false},
      {"Mixed.BfZp", false}, {".bfzp", false},      {"nodot", false},        {"a.b.bfzp", false},
      {"bfzp", false},       {"two..bfzp", false},  {std::string(300, 'n') + ".bfzp", false},
  };
  EXPECT_EQ(AdventurePackNames(entries),
            (std::vector<std::string>{"x", "z", "Mixed", "", "a.b", "two."}));
}

// The name goes into the attribute unescaped, so it must not contain quotes, "&" or "<". The start
// map "m" agrees with the Maps/m folder that AddAdventure packs.
std::string AdventureGame(const std::string& name) {
  return "<game><properties name=\"" + name +
         "\" author=\"Us\" description=\"A walk\" start_map=\"m\" start_player=\"1\" season=\"spring\" "
         "adventure=\"1\"/></game>";
}

class AdventureMenuTest : public MenuPageTest {
 protected:
  void AddAdventure(const std::string& file, const std::string& title) {
    MakeGamePack("adventures/" + file, {{"game.xml", AdventureGame(title)}, {"Maps/m/map.xml", MapXml()}});
  }
  static std::string MapXml() { return "<map name=\"m\" displayname=\"M\" descr=\"\"><size x=\"2048\" y=\"2048\"/></map>"; }
  // Returns null when the page has already given way to another menu during Run. In that case the
  // pointer is compared but not followed, as the page may be gone. The tests call EndFrame before
  // they show the page a second time.
  CVXUIAdventureMenu* ShowAdventures() {
    MakeFrame();
    auto* menu = MakeWindow<CVXUIAdventureMenu>();
    frame->ShowMenu(menu);
    Run();
    return frame->GetCurrentMenu() == menu ? menu : nullptr;
  }
  // A missing list gives an empty result, just as a list without items does.
  std::vector<std::string> Listed(CVXUIAdventureMenu& menu) {
    std::vector<std::string> titles;
    auto* list = static_cast<CUISList*>(menu.GetControl(ADVMENU_LIST, CUISList::CLASS_ID));
    for (i32 i = 0; list && i < list->GetCount(); ++i) titles.emplace_back(list->GetItem(i)->text);
    return titles;
  }
};

// Titles sort without regard to case; only files named "*.bfzp" in any case
// count, and a pack whose settings cannot be made is left out.
TEST_F(AdventureMenuTest, ListsThePacksByTitle) {
  // By file name the order would be one, three, two, which is beta, gamma, Alpha; the expected
  // order shows that the titles decide.
  AddAdventure("one.bfzp", "beta");
  AddAdventure("two.BFZP", "Alpha");
  AddAdventure("three.bfzp", "gamma");
  AddAdventure("x.bfzp.bak", "backup");
  std::filesystem::create_directories("adventures/y.bfzp");
  dir.Write("adventures/broken.bfzp", "not a pack");
  CVXUIAdventureMenu* menu = ShowAdventures();
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(Listed(*menu), (std::vector<std::string>{"Alpha", "beta", "gamma"}));
  // The first is selected and described.
  EXPECT_EQ(ControlText(*menu, ADVMENU_INFO), "Alpha\n\nAuthor: Us\n\nA walk");
  EXPECT_FALSE(menu->FindChild(ADVMENU_CLOSE) && menu->FindChild(ADVMENU_CLOSE)->HasStyle(WS_VISIBLE));
}

TEST_F(AdventureMenuTest, StartsTheChosenAdventureAtTheDifficultyShown) {
  AddAdventure("walk.bfzp", "Walk");
  struct Case {
    const char* name;
    i32 pick;  // -1: left as opened
    i32 want;
  };
  // pick and want are positions in the combo box: 0 easy, 1 normal, 2 hard.
  const Case cases[] = {{"normal when untouched", -1, 1}, {"hard", 2, 2}, {"easy", 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CVXUIAdventureMenu* menu = ShowAdventures();
    ASSERT_NE(menu, nullptr);
    auto* combo = static_cast<CUIComboBox*>(menu->GetControl(ADVMENU_DIFFICULTY, CUIComboBox::CLASS_ID));
    ASSERT_NE(combo, nullptr);
    // Each new page opens at normal again, even in the last pass, which follows one that chose
    // hard.
    EXPECT_EQ(combo->GetCurSel(), 1);
    if (c.pick >= 0) combo->SetCurSel(c.pick, 1);
    frame->SendMessage(menu, UIM_COMMAND, ADVMENU_START, 0, 0);
    EXPECT_EQ(frame->GetEndFlag(), 1);
    EndFrame();
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->difficulty, c.want);
    EXPECT_EQ(result->gamedata.name, "Walk");
    // Cleared so that the next pass cannot succeed on the result of this one.
    result.reset();
  }
}

TEST_F(AdventureMenuTest, WithoutTheFolderOrASelectionTheMainMenuComesBack) {
  // No folder: the page is replaced at once.
  EXPECT_EQ(ShowAdventures(), nullptr);
  EXPECT_NE(ObjectCast<CVXUIMainMenu>(frame->GetCurrentMenu()), nullptr);
  EndFrame();
  // An empty folder lists nothing; Back returns to the main menu.
  std::filesystem::create_directories("adventures");
  CVXUIAdventureMenu* menu = ShowAdventures();
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(Listed(*menu).empty());
  // With nothing selected the start fails and the end flag stays at -1, so the frame goes on and
  // Back still works.
  EXPECT_EQ(menu->StartAdventure(), ERR_UNKNOWN);
  EXPECT_EQ(frame->GetEndFlag(), -1);
  frame->SendMessage(menu, UIM_COMMAND, ADVMENU_BACK, 0, 0);
  Run();
  EXPECT_NE(ObjectCast<CVXUIMainMenu>(frame->GetCurrentMenu()), nullptr);
}

}  // namespace
