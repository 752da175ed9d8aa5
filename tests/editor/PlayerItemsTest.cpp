// The explorer's players: the "Players" folder and "Players diplomacy"
// branch in the tree, the diplomacy page's boxes and what its apply writes,
// the player page's boxes, colour clicks, renaming and apply, and that the
// players reach the pack only through a save.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "editor/CUIAdvDiplomacyPage.h"
#include "editor/CUIAdvExplorerDlg.h"
#include "editor/CUIAdvPlayerPage.h"
#include "editor/CVXEditGame.h"
#include "engine/render/Colours.h"
#include "game/ai/AIProfiles.h"
#include "game/services/CVXPlayer.h"
#include "tests/editor/EditorSessionFixture.h"
#include "tests/editor/ExplorerPageFixture.h"
#include "tests/support/FailingFileService.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CUIComboBox.h"
#include "zovm/ui/CUIControl.h"
#include "zovm/ui/CUIFrame.h"
#include "zovm/ui/CUIList.h"
#include "zovm/ui/CUITextW.h"

namespace {

namespace fs = std::filesystem;

// DEFAULT and _TEUTON get no entry in the AI box, so the box holds BUILDER as entries 0 to 2 and
// RAIDER as 3 to 5, one per difficulty. The entry numbers in the page tests below rest on this
// order.
const std::vector<std::string> SAMPLE_AI_PROFILES = {"BUILDER", "DEFAULT", "RAIDER", "_TEUTON"};

// --- Relation words --------------------------------------------------------------

TEST(DiplomacyBoxesTest, ClicksGrantSharingWithCeaseFireAndEndingCeaseFireEndsEverySharing) {
  // Read as bits, the rows give cease fire 0x01, support 0x04, view 0x10 and control 0x20. 0x35 is
  // therefore all four together. The mutual box has no bit of its own, so a click on it leaves the
  // word as it was.
  const struct {
    u32 word;
    u32 box;
    u32 after;
  } cases[] = {
      {0x00, DIPLOMACY_SHARE_VIEW, 0x11},     // a sharing brings cease fire
      {0x00, DIPLOMACY_SHARE_SUPPORT, 0x05},
      {0x01, DIPLOMACY_SHARE_CONTROL, 0x21},
      {0x35, DIPLOMACY_CEASE_FIRE, 0x00},     // cease fire ended with all three shares
      {0x00, DIPLOMACY_CEASE_FIRE, 0x01},
      {0x15, DIPLOMACY_SHARE_VIEW, 0x05},     // a sharing ended keeps the cease fire
      {0x80000035, DIPLOMACY_CEASE_FIRE, 0x80000000},  // bits of no box stay
      {0x11, DIPLOMACY_MUTUAL, 0x11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.word << " box " << c.box);
    EXPECT_EQ(ClickDiplomacyBox(c.word, c.box), c.after);
  }
}

// Unlike a click, which toggles, storing forces a box to a given state. The result depends on the
// order of the boxes because cease fire and the shares pull each other along.
TEST(DiplomacyBoxesTest, StoringTheBoxesInOrderGivesTheWord) {
  const struct {
    u32 word;
    bool boxes[4];  // cease fire, view, support, control
    u32 after;
  } cases[] = {
      {0x00, {false, true, false, false}, 0x11},
      {0x35, {false, false, false, false}, 0x00},
      // Cease fire unchecked ends all; a sharing checked after it brings it back.
      {0x35, {false, true, false, false}, 0x11},
      {0x00, {true, true, true, true}, 0x35},
  };
  constexpr u32 BOXES[] = {DIPLOMACY_CEASE_FIRE, DIPLOMACY_SHARE_VIEW, DIPLOMACY_SHARE_SUPPORT,
                           DIPLOMACY_SHARE_CONTROL};
  for (const auto& c : cases) {
    u32 word = c.word;
    // Cease fire has to come first. In the third case 0x35 drops to 0x00 at the unchecked cease
    // fire, view then lifts it to 0x11, and the last two unchecked boxes change nothing. Stored
    // last, the unchecked cease fire would wipe the view share again.
    for (int i = 0; i < 4; ++i) word = StoreDiplomacyBox(word, BOXES[i], c.boxes[i]);
    EXPECT_EQ(word, c.after) << std::hex << c.word;
  }
}

// --- The AI box ------------------------------------------------------------------

TEST(AIBoxTest, DefaultAndHiddenProfilesAreLeftOutAndAPlayersProfileIsFound) {
  const std::vector<std::string> listed = {"default", "_hidden", "Raider"};
  const std::vector<TAIBoxEntry> entries = MakeAIBoxEntries(listed);
  ASSERT_EQ(entries.size(), 3u);
  for (size_t i = 0; i < entries.size(); ++i) {
    // The profile number counts in the full list, left out names included. Raider is the first
    // profile shown, yet its number is 2.
    EXPECT_EQ(entries[i].profile, 2u);
    EXPECT_EQ(entries[i].difficulty, static_cast<i32>(i));
  }
  EXPECT_EQ(entries[0].text, "Raider(easy)");
  EXPECT_EQ(entries[2].text, "Raider(hard)");
  // The expected entry is the difficulty held to 0 to 2, within the block of the profile that was
  // found. With a single profile shown that block starts at 0, so the entry equals the held
  // difficulty.
  const struct {
    const char* profile;
    i32 difficulty;
    i32 entry;
  } cases[] = {
      {"Raider", 1, 1},
      {"Nowhere", 2, 2},  // not listed: the first profile at the player's difficulty
      {"raider", 0, 0},   // found by exact text only
      {"Raider", 3, 2},   // a difficulty past hard shows hard
      {"Raider", -1, 0},
      {"default", 1, 1},  // a profile the box leaves out shows the first
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.profile) + " " + std::to_string(c.difficulty));
    EXPECT_EQ(FindAIBoxEntry(entries, listed, c.profile, c.difficulty), c.entry);
  }
  // With no entries there is nothing to fall back on, and -1 is the value that selects nothing in
  // a combo box.
  EXPECT_EQ(FindAIBoxEntry({}, {}, "Raider", 1), -1);
}

// Each profile takes three entries, so 85 profiles fill 255 and the next would make 258. The last
// entry is thus profile 84 at difficulty 2, and no profile is listed with only some of its
// difficulties.
TEST(AIBoxTest, TheBoxStopsBeforeAProfileWhoseEntriesWouldPassItsLimit) {
  std::vector<std::string> many;
  for (int i = 0; i < 100; ++i) many.push_back("P" + std::to_string(i));
  const std::vector<TAIBoxEntry> entries = MakeAIBoxEntries(many);
  EXPECT_EQ(entries.size(), 255u);
  EXPECT_EQ(entries.back().profile, 84u);
  EXPECT_EQ(entries.back().difficulty, 2);
}

TEST(PlayerBoxesTest, PeopleControlAndNamesAreHeldToWhatTheBoxesOffer) {
  // The two directions do not mirror each other. Race 5 shows as entry 0, and entry 0 reads back
  // as race 0. Races 4, -7 and 99 select nothing.
  const struct {
    i32 race;
    i32 entry;
  } peoples[] = {{0, 0}, {3, 3}, {5, 0}, {4, -1}, {-7, -1}, {99, -1}};
  for (const auto& c : peoples) EXPECT_EQ(PeopleEntryOf(c.race), c.entry) << c.race;
  // Going from entry to race there is no failure value: an entry outside 0 to 3, with -1 for no
  // selection among them, gives race 0.
  const struct {
    i32 entry;
    i32 race;
  } races[] = {{-1, 0}, {0, 0}, {2, 2}, {3, 3}, {4, 0}};
  for (const auto& c : races) EXPECT_EQ(RaceOfPeopleEntry(c.entry), c.race) << c.entry;
  // The entry number is the control value itself for 0 to 4. With nothing selected the control
  // reads as 1, but neither box is enabled, which differs from choosing entry 1.
  const struct {
    i32 entry;
    i32 control;
    bool people;
    bool ai;
  } controls[] = {{0, 0, true, false}, {1, 1, false, true}, {2, 2, true, true},
                  {3, 3, false, false}, {4, 4, false, false}, {-1, 1, false, false}};
  for (const auto& c : controls) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(ControlOfEntry(c.entry), c.control);
    // Both flags start out true, so a state function that left one of them unwritten would be
    // caught by the rows that expect false.
    bool people = true;
    bool ai = true;
    ControlBoxStates(c.entry, people, ai);
    EXPECT_EQ(people, c.people);
    EXPECT_EQ(ai, c.ai);
  }
  // A long name is cut whole characters at a time.
  const std::string wide = std::string(254, 'a') + "\xC3\xA9\xC3\xA9";
  // The 254 letters are followed by two characters of two bytes each. The first of them would end
  // at byte 256, and keeping only its first byte would leave broken UTF-8, so it is dropped whole.
  EXPECT_EQ(CutPlayerName(wide), std::string(254, 'a'));
  EXPECT_EQ(CutPlayerName("Brenna"), "Brenna");
}

// --- Over an editor session ------------------------------------------------------

class PlayerItemsTest : public CExplorerPageFixture {
 protected:
  // The profile list is a global that the player page builds its AI box from, so it has to be
  // filled before a test opens a page.
  void SetUp() override {
    CExplorerPageFixture::SetUp();
    CopyAdventureAndTreeArrows();
    g_AIProfiles = SAMPLE_AI_PROFILES;
    ResetExplorerCascade();
  }
  // The list is cleared after the base class has torn down. Left filled, it would carry over into
  // later tests of the same process.
  void TearDown() override {
    CExplorerPageFixture::TearDown();
    g_AIProfiles.clear();
  }
  // The session opened again on pack, the item's page and tree gone first.
  TErrorId Reopen(const char* pack) {
    // The item lets go of its page while that page still exists. The explorer is then parted from
    // the tree before the tree is deleted, so it never holds a freed one. Each fixture pointer is
    // nulled as its object goes. Afterwards page is null, so the page helpers cannot be used until
    // another item is opened.
    if (opened) opened->OnDeselect();
    opened = nullptr;
    page = nullptr;
    if (explorer) explorer->SetTreeForTest(nullptr);
    delete browser;
    browser = nullptr;
    CloseAllExplorers();
    explorer = nullptr;
    return Open(pack);
  }
  CVXPlayer& Player(i32 index) { return *game->GetPlayer(static_cast<u32>(index)); }
  CUIButton* Box(i32 row, u32 box) { return ObjectCast<CUIButton>(page->FindChild(DiplomacyControlId(row, box))); }
  // A missing box gives -1, which matches neither 0 nor 1, so a check for an unchecked box cannot
  // pass just because the control is absent.
  i32 Checked(i32 row, u32 box) { return Box(row, box) ? Box(row, box)->GetCheck() : -1; }
  // A click on a check box: the box toggles, then tells the page.
  void Click(u32 id) {
    auto* box = ObjectCast<CUIButton>(page->FindChild(id));
    // A failed ASSERT leaves only this helper. The calling test carries on, so its later
    // expectations may fail as a consequence of this one.
    ASSERT_NE(box, nullptr) << id;
    box->SetCheck(static_cast<i16>(box->GetCheck() ^ 1), 0);
    Command(id);
  }
  // A press of a mouse button on the control's centre, as the page gets it.
  void PressOn(u32 id, u32 event) {
    CWindow* control = page->FindChild(id);
    ASSERT_NE(control, nullptr) << std::hex << id;
    TWinRect r;
    control->GetRect(&r);
    const TWinPoint centre{static_cast<i16>((r.left + r.right) / 2), static_cast<i16>((r.top + r.bottom) / 2)};
    // The event goes to the page and not to the control, so the page itself has to work out from
    // the point which control was hit.
    page->OnMouse(event, &centre);
  }
  std::string ComboShownText(u32 id) {
    char text[64] = {};
    CUIComboBox* box = Combo(id);
    // GetText returns zero on success. The marker text keeps a missing box or a failed read apart
    // from a text field that is really empty.
    return box && box->GetTextField() && !box->GetTextField()->GetText(text, sizeof text) ? text : "<none>";
  }
  CUIComboBox* Combo(u32 id) { return static_cast<CUIComboBox*>(page->GetControl(id, CUIComboBox::CLASS_ID)); }
  void Choose(u32 id, i32 index) {
    CUIComboBox* box = Combo(id);
    ASSERT_NE(box, nullptr) << std::hex << id;
    // The selection is changed before the message is handed over, because the page reads the box
    // while it handles the message. An index of -1 leaves nothing selected.
    box->SetCurSel(index, 0);
    TMessage msg{};
    msg.id = UIM_COMBO_SELCHANGE;
    msg.sender = WindowAddress(box);
    msg.receiver = WindowAddress(page);
    (void)page->OnMessage(&msg);
  }
  // Only the control's own visible style is looked at. A control the page does not have counts as
  // not shown, so a false result does not prove that it exists.
  bool Shown(u32 id) {
    CWindow* control = page->FindChild(id);
    return control && (control->GetStyle() & WS_VISIBLE);
  }
  // As with Shown, a missing control gives false. A control can be enabled here while it is
  // hidden, since the two styles are read separately.
  bool Enabled(u32 id) {
    CWindow* control = page->FindChild(id);
    return control && !(control->GetStyle() & UIS_DISABLED);
  }
  // A null item gives an empty list, so a path that was not found shows up in the caller's size
  // check instead of crashing.
  static std::vector<std::string> Children(CUITreeBrowseable* item) {
    std::vector<std::string> names;
    for (CUITreeBrowseable* c = item ? item->GetFirstChild() : nullptr; c; c = c->GetNextSibling()) {
      names.push_back(c->GetDisplayText());
    }
    return names;
  }

  // Both items stand for player 0, which is why the tests that open them prepare and check the
  // records of player 0.
  CUIAdvDiplomacyItem diplomacyItem{0, nullptr};
  CUIAdvPlayerItem playerItem{0};
};

TEST_F(PlayerItemsTest, TheTreeListsEachPlayerUnderBothBranchesByItsName) {
  const struct {
    const char* pack;
    size_t players;
  } cases[] = {{"scenarios/test", 8}, {"adventures/test", 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pack);
    ASSERT_TRUE(OpenSession(c.pack));
    // The names are set before the explorer opens so that the tree is built from them. Player 2 is
    // left without a name to bring out the fallback text.
    game->GetPlayer(2)->playername.clear();
    game->GetPlayer(0)->playername = "Brenna";
    CUIAdvExplorerDlg* made = CUIAdvExplorerDlg::Open(-1, -1);
    ASSERT_NE(made, nullptr);
    CUITreeBrowseable* root = made->GetTree()->GetRoot();
    // Players first, then their diplomacy, then the map.
    const std::vector<std::string> top = Children(root);
    // The checks below follow two sibling links without testing them for null, so fewer than three
    // items must stop the test here.
    ASSERT_GE(top.size(), 3u);
    EXPECT_EQ(ItemPathOf(root->GetFirstChild()), PLAYERS_FOLDER_KEY);
    EXPECT_EQ(ItemPathOf(root->GetFirstChild()->GetNextSibling()), DIPLOMACY_BRANCH_KEY);
    EXPECT_EQ(ItemPathOf(root->GetFirstChild()->GetNextSibling()->GetNextSibling()), EXPLORER_MAP_KEY);
    for (const char* branch : {PLAYERS_FOLDER_KEY, DIPLOMACY_BRANCH_KEY}) {
      SCOPED_TRACE(branch);
      const std::vector<std::string> names = Children(FindItemByPath(made->GetTree(), branch));
      ASSERT_EQ(names.size(), c.players);
      EXPECT_EQ(names[0], "Brenna");
      // The fallback text counts from 1 while paths count from 0: the player with index 2 is
      // displayed as Player 3 but is found under the path part Player 2.
      EXPECT_EQ(names[2], "Player 3");
      EXPECT_NE(FindItemByPath(made->GetTree(), std::string(branch) + "/Player " + std::to_string(c.players - 1)),
                nullptr);
    }
    // The explorers are closed before the next round opens another session, so none is left
    // showing the players of the previous pack.
    CloseAllExplorers();
  }
}

TEST_F(PlayerItemsTest, ShareViewSetsCeaseFireAndApplyStoresBothThroughASave) {
  ASSERT_NE(OpenItem<CUIAdvDiplomacyPage>("scenarios/test", diplomacyItem), nullptr);
  // Both directions are set to zero so that the result does not depend on what the sample pack
  // holds. The refresh then loads the boxes from these words.
  Player(0).SetDiplomacy(Player(1), 0);
  Player(1).SetDiplomacy(Player(0), 0);
  page->Refresh();
  Click(DiplomacyControlId(1, DIPLOMACY_SHARE_VIEW));
  EXPECT_EQ(Checked(1, DIPLOMACY_CEASE_FIRE), 1);
  EXPECT_EQ(Checked(1, DIPLOMACY_SHARE_VIEW), 1);
  // Nothing is written before the page applies.
  EXPECT_EQ(Player(0).relations[1], 0u);
  // One click changed two boxes but queued a single topic.
  EXPECT_EQ(page->GetQueuedTopics(), (std::vector<std::string>{PLAYER_ITEMS_TOPIC}));
  ASSERT_EQ(page->ApplyPending(), nullptr);
  EXPECT_EQ(Player(0).relations[1], RELATION_CEASE_FIRE | RELATION_SHARE_VIEW);
  // Apply writes two places: the running player's relations and the player data record. A change
  // to one must keep the other in step.
  EXPECT_EQ(game->GetPlayerData(0)->relation[1], RELATION_CEASE_FIRE | RELATION_SHARE_VIEW);
  // A relation word belongs to one direction. Without the mutual box, what player 0 grants player
  // 1 leaves player 1's own word alone.
  EXPECT_EQ(Player(1).relations[0], 0u);
  // The pack holds it after a save and a reopening.
  ASSERT_EQ(game->Save("scenarios/test"), nullptr);
  ASSERT_EQ(Reopen("scenarios/test"), nullptr);
  EXPECT_EQ(Player(0).relations[1], RELATION_CEASE_FIRE | RELATION_SHARE_VIEW);
  EXPECT_EQ(game->GetPlayerData(0)->relation[1], RELATION_CEASE_FIRE | RELATION_SHARE_VIEW);
}

TEST_F(PlayerItemsTest, EndingCeaseFireClearsTheThreeSharesAndMutualGivesTheOtherTheSameWord) {
  ASSERT_NE(OpenItem<CUIAdvDiplomacyPage>("scenarios/test", diplomacyItem), nullptr);
  // Row 2 starts with equal words in both directions and row 3 with 0 against cease fire. The
  // mutual box shows whether the two words match, so it is checked for row 2 only.
  Player(0).SetDiplomacy(Player(2), RELATION_CEASE_AND_SHARES);
  Player(2).SetDiplomacy(Player(0), RELATION_CEASE_AND_SHARES);
  Player(0).SetDiplomacy(Player(3), 0);
  Player(3).SetDiplomacy(Player(0), RELATION_CEASE_FIRE);
  page->Refresh();
  EXPECT_EQ(Checked(2, DIPLOMACY_MUTUAL), 1);
  EXPECT_EQ(Checked(3, DIPLOMACY_MUTUAL), 0);
  Click(DiplomacyControlId(2, DIPLOMACY_CEASE_FIRE));
  for (const u32 box : {DIPLOMACY_CEASE_FIRE, DIPLOMACY_SHARE_VIEW, DIPLOMACY_SHARE_SUPPORT, DIPLOMACY_SHARE_CONTROL}) {
    EXPECT_EQ(Checked(2, box), 0) << box;
  }
  EXPECT_EQ(Checked(2, DIPLOMACY_MUTUAL), 0);  // player 2 still grants all
  // Cease fire towards 3 makes it mutual; the box asks to keep it so.
  Click(DiplomacyControlId(3, DIPLOMACY_CEASE_FIRE));
  EXPECT_EQ(Checked(3, DIPLOMACY_MUTUAL), 1);
  // Checking mutual now, while player 0 grants nothing, makes apply copy that empty word to player
  // 2, who loses the cease fire and all shares granted before.
  Click(DiplomacyControlId(2, DIPLOMACY_MUTUAL));
  EXPECT_EQ(Checked(2, DIPLOMACY_MUTUAL), 1);
  ASSERT_EQ(page->ApplyPending(), nullptr);
  EXPECT_EQ(Player(0).relations[2], 0u);
  EXPECT_EQ(Player(2).relations[0], 0u);
  EXPECT_EQ(Player(0).relations[3], RELATION_CEASE_FIRE);
  EXPECT_EQ(game->GetPlayerData(2)->relation[0], 0u);
  // The enemy masks follow the words.
  EXPECT_NE(Player(0).enemyflags & Player(2).playerflag, 0u);
  EXPECT_EQ(Player(0).enemyflags & Player(3).playerflag, 0u);
}

TEST_F(PlayerItemsTest, AScenarioHidesTheRowsOfPlayersEightToFifteenAndTheOwnRowIsDisabled) {
  ASSERT_NE(OpenItem<CUIAdvDiplomacyPage>("scenarios/test", diplomacyItem), nullptr);
  for (i32 row : {0, 7}) EXPECT_TRUE(Shown(DiplomacyControlId(row, DIPLOMACY_CEASE_FIRE))) << row;
  for (i32 row : {8, 15}) {
    // The loop steps through box numbers, so the boxes from the swatch to the allied box must keep
    // consecutive values. The own row check further down relies on the same order.
    for (u32 box = DIPLOMACY_SWATCH; box <= DIPLOMACY_ALLIED_BOX; ++box) {
      EXPECT_FALSE(Shown(DiplomacyControlId(row, box))) << row << " " << box;
    }
  }
  for (u32 box = DIPLOMACY_SHOW; box <= DIPLOMACY_MUTUAL; ++box) EXPECT_FALSE(Enabled(DiplomacyControlId(0, box)));
  // On the player's own row only the relation boxes and the show button are closed off; the allied
  // box stays usable there.
  EXPECT_TRUE(Enabled(DiplomacyControlId(0, DIPLOMACY_ALLIED_BOX)));
  EXPECT_TRUE(Enabled(DiplomacyControlId(1, DIPLOMACY_CEASE_FIRE)));
}

TEST_F(PlayerItemsTest, AColourClickOnTheDiplomacyPageStepsFromThePlayersColour) {
  ASSERT_NE(OpenItem<CUIAdvDiplomacyPage>("scenarios/test", diplomacyItem), nullptr);
  Player(0).color = PageColour15(4);
  page->Refresh();
  auto* diplomacy = static_cast<CUIAdvDiplomacyPage*>(page);
  EXPECT_EQ(diplomacy->GetColourIndex(), 4);
  PressOn(DiplomacyControlId(0, DIPLOMACY_SWATCH), UIM_RBUTTONDOWN);
  EXPECT_EQ(diplomacy->GetColourIndex(), 3);
  // A double click counts as one more left press. The right press went from 4 to 3, the double
  // click brings 4 and the next press 5.
  PressOn(DiplomacyControlId(0, DIPLOMACY_SWATCH), UIM_LBUTTONDBLCLK);
  PressOn(DiplomacyControlId(0, DIPLOMACY_SWATCH), UIM_LBUTTONDOWN);
  EXPECT_EQ(diplomacy->GetColourIndex(), 5);
  u32 fill = 0;
  ASSERT_TRUE(ObjectCast<CUIBkgnd>(page->FindChild(DiplomacyControlId(0, DIPLOMACY_SWATCH)))->GetFill(&fill));
  // The table holds 15-bit colours while the swatch is filled with a converted one, so the
  // expected value has to go through the same conversion.
  EXPECT_EQ(fill, ColourFrom555(PageColour15(5)));
  ASSERT_EQ(page->ApplyPending(), nullptr);
  EXPECT_EQ(Player(0).color, PageColour15(5));
  EXPECT_EQ(game->GetPlayerData(0)->color, PageColour15(5));
  // A colour the table lacks is kept when only a relation changes.
  Player(0).color = 0x1234;
  page->Refresh();
  Click(DiplomacyControlId(1, DIPLOMACY_CEASE_FIRE));
  ASSERT_EQ(page->ApplyPending(), nullptr);
  EXPECT_EQ(Player(0).color, 0x1234);
}

// The show button of another row passes the one page to that player's item,
// which becomes current; what the page held for the player shown before is
// written first.
TEST_F(PlayerItemsTest, AnotherPlayersShowButtonPassesThePageToItsItem) {
  // This test needs a real explorer with its tree, since the button has to move the current item
  // and not only change the page.
  ASSERT_TRUE(OpenSession("scenarios/test"));
  CUIAdvExplorerDlg* made = CUIAdvExplorerDlg::Open(-1, -1);
  ASSERT_NE(made, nullptr);
  CUITreeBrowser* tree = made->GetTree();
  tree->SetCurrent(FindItemByPath(tree, "playersdiplomacy/Player 0"));
  page = dynamic_cast<CUIAdvDiplomacyPage*>(made->GetCurrentPageWindow());
  ASSERT_NE(page, nullptr);
  Player(0).SetDiplomacy(Player(2), 0);
  page->Refresh();
  Click(DiplomacyControlId(2, DIPLOMACY_SHARE_SUPPORT));
  // The share checked just before has not been applied by the test. The next check finds it in
  // player 0's word, so the switch itself wrote it.
  Command(DiplomacyControlId(2, DIPLOMACY_SHOW));
  EXPECT_EQ(Player(0).relations[2], RELATION_CEASE_FIRE | RELATION_SHARE_SUPPORT);
  EXPECT_EQ(static_cast<CUIAdvDiplomacyPage*>(page)->GetShownPlayer(), 2);
  EXPECT_EQ(made->GetCurrentPageWindow(), page);
  EXPECT_EQ(ItemPathOf(tree->GetCurrent()), "playersdiplomacy/Player 2");
  EXPECT_EQ(static_cast<CUIAdvBrowseable*>(tree->GetCurrent())->GetAdvPage(), page);
  // Player 2's row is its own now, player 0's shows what 2 grants 0.
  EXPECT_FALSE(Enabled(DiplomacyControlId(2, DIPLOMACY_CEASE_FIRE)));
  EXPECT_TRUE(Enabled(DiplomacyControlId(0, DIPLOMACY_CEASE_FIRE)));
  // The page belongs to the explorer and goes with it, so the fixture's pointer is dropped before
  // the explorers are closed.
  page = nullptr;
  CloseAllExplorers();
}

TEST_F(PlayerItemsTest, APlayerPageFillsItsBoxesAndARightClickOnANewPageShowsColourEleven) {
  ASSERT_NE(OpenItem<CUIAdvPlayerPage>("scenarios/test", playerItem), nullptr);
  auto* players = static_cast<CUIAdvPlayerPage*>(page);
  // BUILDER and RAIDER, three difficulties each.
  ASSERT_EQ(players->GetAIEntries().size(), 6u);
  EXPECT_EQ(players->GetAIEntries()[3].profile, 2u);
  EXPECT_EQ(Combo(PLAYER_PEOPLE)->GetList()->GetCount(), 4);
  // A random people is none of the four: no entry shows.
  game->GetPlayerData(0)->race = rRandom;
  page->Refresh();
  EXPECT_EQ(Combo(PLAYER_PEOPLE)->GetCurSel(), -1);
  EXPECT_EQ(ComboShownText(PLAYER_PEOPLE), "");
  EXPECT_EQ(Combo(PLAYER_CONTROL_BOX)->GetList()->GetCount(), 5);
  // Stepping back from the first colour wraps round to index 11. The apply test below shows the
  // other direction, where a left press on a page gives colour 1.
  PressOn(PLAYER_COLOUR, UIM_RBUTTONDOWN);
  EXPECT_EQ(players->GetColourIndex(), 11);
  EXPECT_EQ(players->GetKeptColour(), PageColour15(11));
  u32 fill = 0;
  ASSERT_TRUE(ObjectCast<CUIBkgnd>(page->FindChild(PLAYER_COLOUR))->GetFill(&fill));
  EXPECT_EQ(fill, ColourFrom555(PageColour15(11)));
  EXPECT_TRUE(page->IsDirty());
}

TEST_F(PlayerItemsTest, TheControlBoxEnablesThePeopleAndAIBoxes) {
  ASSERT_NE(OpenItem<CUIAdvPlayerPage>("scenarios/test", playerItem), nullptr);
  const struct {
    i32 control;
    bool people;
    bool ai;
  } cases[] = {{ctrHuman, true, false}, {ctrComputer, false, true}, {ctrBoth, true, true},
               {ctrRescue, false, false}, {ctrDisabled, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.control);
    // The control value can be passed as the entry index because the box lists the controls in the
    // order of their values.
    Choose(PLAYER_CONTROL_BOX, c.control);
    EXPECT_EQ(Enabled(PLAYER_PEOPLE), c.people);
    EXPECT_EQ(Enabled(PLAYER_AI), c.ai);
  }
  // The last case left both boxes disabled. In a scenario they are greyed out but not hidden,
  // unlike in an adventure.
  EXPECT_TRUE(Shown(PLAYER_PEOPLE));
  EXPECT_TRUE(Shown(PLAYER_START_FROM_VIEW));
}

TEST_F(PlayerItemsTest, AnAdventureHidesThePeopleControlAndStartPoint) {
  ASSERT_NE(OpenItem<CUIAdvPlayerPage>("adventures/test", playerItem), nullptr);
  const u32 hidden[] = {PLAYER_PEOPLE,     PLAYER_CONTROL_BOX, PLAYER_START_FROM_VIEW, PLAYER_VIEW_START,
                        PLAYER_START_TEXT, 0x1007,             0x1008,                 0x1009,
                        0x100A};
  for (const u32 id : hidden) {
    EXPECT_FALSE(Shown(id)) << std::hex << id;
  }
  // Shown is also false for controls that do not exist, so the loop alone would pass on an empty
  // page. These two show that the page was really filled.
  EXPECT_TRUE(Shown(PLAYER_AI));
  EXPECT_TRUE(Shown(PLAYER_NAME));
}

TEST_F(PlayerItemsTest, ThePageShowsTheStoredProfileAndAppliesEverySetting) {
  ASSERT_NE(OpenItem<CUIAdvPlayerPage>("scenarios/test", playerItem), nullptr);
  // The reference goes straight to the record, so values written through it reach the boxes only
  // after a refresh, and values applied by the page can be read from it at once.
  TVXPlayerData& data = *game->GetPlayerData(0);
  // Records count difficulties from 1: 2 is medium, the box's second entry.
  data.aiscript = "RAIDER";
  data.difficulty = 2;
  data.race = rCarthage;
  data.control = ctrComputer;
  page->Refresh();
  // RAIDER's entries begin at 3, and medium is the second of them, which makes 4.
  EXPECT_EQ(Combo(PLAYER_AI)->GetCurSel(), 4);
  EXPECT_EQ(Combo(PLAYER_PEOPLE)->GetCurSel(), 2);
  data.aiscript = "MISSING";
  data.difficulty = 3;
  page->Refresh();
  // An unknown profile falls back to the first one shown, BUILDER, and keeps the difficulty:
  // record value 3 is hard, the third entry, so index 2.
  EXPECT_EQ(Combo(PLAYER_AI)->GetCurSel(), 2);

  Type(PLAYER_NAME, "Vercingetorix");
  Choose(PLAYER_PEOPLE, 3);
  Choose(PLAYER_CONTROL_BOX, ctrBoth);
  // Entry 5 is RAIDER at hard. The entry's own difficulty is 2, and apply adds one to store 3.
  Choose(PLAYER_AI, 5);
  PressOn(PLAYER_COLOUR, UIM_LBUTTONDOWN);
  ASSERT_EQ(page->ApplyPending(), nullptr);
  EXPECT_EQ(data.name, "Vercingetorix");
  EXPECT_EQ(data.race, rIberian);
  EXPECT_EQ(data.control, ctrBoth);
  EXPECT_EQ(data.aiscript, "RAIDER");
  EXPECT_EQ(data.difficulty, 3);  // hard, as the computer player reads it
  EXPECT_EQ(data.color, PageColour15(1));
  // The running record follows.
  EXPECT_EQ(Player(0).playername, "Vercingetorix");
  EXPECT_EQ(Player(0).race, rIberian);
  EXPECT_EQ(Player(0).color, PageColour15(1));
  // No AI entry stores no profile.
  Choose(PLAYER_AI, -1);
  ASSERT_EQ(page->ApplyPending(), nullptr);
  EXPECT_EQ(data.aiscript, "");
  // Stored difficulties run from 1 to 3, so 0 marks a record with no AI chosen and cannot be
  // mistaken for easy.
  EXPECT_EQ(data.difficulty, 0);
}

TEST_F(PlayerItemsTest, TypingANameRenamesThePlayersItemsInEveryExplorer) {
  ASSERT_TRUE(OpenSession("scenarios/test"));
  CUIAdvExplorerDlg* first = CUIAdvExplorerDlg::Open(-1, -1);
  CUIAdvExplorerDlg* second = CUIAdvExplorerDlg::Open(-1, -1);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  CUITreeBrowser* tree = first->GetTree();
  CUITreeBrowseable* item = FindItemByPath(tree, "players/Player 2");
  ASSERT_NE(item, nullptr);
  tree->SetCurrent(item);
  page = dynamic_cast<CUIAdvPlayerPage*>(first->GetCurrentPageWindow());
  ASSERT_NE(page, nullptr);
  const struct {
    const char* typed;
    const char* shown;
  } cases[] = {{"Ambiorix", "Ambiorix"}, {"", "Player 3"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    // There is no apply in this test: the tree texts follow the typing itself. The second
    // explorer, which does not hold the page, must follow as well.
    Type(PLAYER_NAME, c.typed);
    for (CUIAdvExplorerDlg* shown : {first, second}) {
      for (const char* path : {"players/Player 2", "playersdiplomacy/Player 2"}) {
        // The items are still found under the same path after the renaming, because the path is
        // made from the player's index and only the display text from the name.
        CUITreeBrowseable* renamed = FindItemByPath(shown->GetTree(), path);
        ASSERT_NE(renamed, nullptr) << path;
        EXPECT_EQ(renamed->GetDisplayText(), c.shown) << path;
      }
    }
  }
  page = nullptr;
  CloseAllExplorers();
}

TEST_F(PlayerItemsTest, PlayersReachThePackOnlyThroughTheSaveAndAFailedSaveKeepsTheOldPackAndTheEdits) {
  CFailingFileService* disk = FailingCopy("full");
  ASSERT_NE(disk, nullptr);
  // The bytes are taken before any edit, so later comparisons show whether the file on disk
  // changed at all, not just whether it can still be read.
  const std::string before = EditorFileBytes("full/game.bfzp");
  ASSERT_NE(OpenItem<CUIAdvPlayerPage>("full/game", playerItem), nullptr);
  Type(PLAYER_NAME, "Kept");
  ASSERT_EQ(page->ApplyPending(), nullptr);
  // Applied, not saved: the pack is as it was.
  EXPECT_EQ(EditorFileBytes("full/game.bfzp"), before);
  // The budgets make the write fail at the very start, after one byte, halfway, and one byte short
  // of the old pack's size, so a save that overwrote the pack in place would be noticed.
  for (u64 budget : {u64{0}, u64{1}, before.size() / 2, before.size() - 1}) {
    SCOPED_TRACE(budget);
    disk->SetBudget(budget);
    EXPECT_NE(game->Save("full/game"), nullptr);
    EXPECT_EQ(EditorFileBytes("full/game.bfzp"), before);
    // A failed save must not roll back the record either. The same edit is what the unlimited save
    // below writes, without being typed again.
    EXPECT_EQ(game->GetPlayerData(0)->name, "Kept");
  }
  disk->SetBudget(CFailingFileService::UNLIMITED);
  ASSERT_EQ(game->Save("full/game"), nullptr);
  // Opening the pack again drops the state held in memory, so the name checked afterwards can only
  // have come from the saved file.
  ASSERT_EQ(Reopen("full/game"), nullptr);
  EXPECT_EQ(game->GetPlayerData(0)->name, "Kept");
  EXPECT_EQ(Player(0).playername, "Kept");
}

}  // namespace
