/*
 * Drives the profile page the way a player would, through commands, keys, clicks and typed names,
 * and compares the list, the folders on disk and the run's current profile afterwards. Profiles
 * are made on disk first, then the page is shown in a menu frame and the queued messages are run
 * before anything is checked. A small shell owns the current profile, so a choice made on the page
 * can be seen there and on the main menu. Tests that go through several cases end the frame after
 * each one, and those that change the disk also clear the profiles folder first.
 */
#include "game/frontend/CVXUIProfile.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/frontend/CVXUIMainMenu.h"
#include "game/frontend/ProfileSummaryLines.h"
#include "tests/game/frontend/FrontEndTestSupport.h"
#include "tests/support/FailingFileService.h"
#include "zovm/file/CLog.h"
#include "zovm/gfx/CAAFont.h"
#include "zovm/ui/CUIList.h"
#include "zovm/ui/CUITextW.h"
#include "zovm/ui/VirtualKeys.h"

namespace {

namespace fs = std::filesystem;

// The profile of the run as the shell keeps it.
class CProfilePageShell final : public IVXGameShell {
 public:
  // The read-only and the editable call give the same object, or null while the run has no
  // profile.
  const TVXProfile* CurrentProfile() override { return current.get(); }
  TVXProfile* EditableProfile() override { return current.get(); }
  // Takes ownership; the profile held before is destroyed here, so pointers to it end with this
  // call.
  void MakeCurrentProfile(std::unique_ptr<TVXProfile> profile) override { current = std::move(profile); }
  std::unique_ptr<TVXProfile> current;
};

class ProfilePageTest : public MenuPageTest {
 protected:
  void SetUp() override {
    MenuPageTest::SetUp();
    // The log switch is global, so its old value is kept and put back in TearDown. The page tests
    // run with the log off.
    savedLog = GetLog().enabled;
    GetLog().enabled = 0;
  }
  void TearDown() override {
    // The frame and the page in it go before the base fixture takes down what they were built on.
    EndFrame();
    GetLog().enabled = savedLog;
    MenuPageTest::TearDown();
  }

  // Profiles on disk, made as the page makes them.
  void MakeProfiles(const std::vector<std::string>& names) {
    // A single list makes all the names, so a name that repeats an earlier one is met with that
    // one already in the list.
    TVXProfileList list;
    for (const std::string& name : names) ASSERT_EQ(list.Create(name), nullptr) << name;
  }
  // The profile of that name on disk becomes the run's.
  void MakeCurrent(const std::string& name) {
    TVXProfileList list;
    (void)list.Scan();
    const i32 index = list.IndexOfName(name);
    // TakeAt hands the profile over from the list, which ends with this function. A name that is
    // not on disk gives a profile in memory whose folder does not exist, as the "Zed" case needs.
    shell.current = index >= 0 ? list.TakeAt(index) : std::make_unique<TVXProfile>(name, "profiles/gone");
  }
  // Builds a frame only if there is none, so a test can call this again after EndFrame. Gives null
  // when the page is not the current menu once the messages have run.
  CVXUIProfile* ShowPage() {
    if (!frame) MakeFrame();
    auto* page = MakeWindow<CVXUIProfile>();
    frame->ShowMenu(page);
    Run();
    return frame->GetCurrentMenu() == page ? page : nullptr;
  }

  CUISList* List(CVXUIProfile& page) {
    return static_cast<CUISList*>(page.GetControl(PROFILEPAGE_LIST, CUISList::CLASS_ID));
  }
  CUITextW* Field(CVXUIProfile& page) {
    return static_cast<CUITextW*>(page.GetControl(PROFILEPAGE_EDIT, CUITextW::CLASS_ID));
  }
  std::vector<std::string> Names(CVXUIProfile& page) {
    std::vector<std::string> names;
    CUISList* list = List(page);
    for (i32 i = 0; list && i < list->GetCount(); ++i) names.emplace_back(list->GetItem(i)->text);
    return names;
  }
  // "(none)" stands for an empty selection, so a comparison with a profile's name fails with
  // readable text and not on a null pointer.
  std::string SelectedName(CVXUIProfile& page) {
    CUISList* list = List(page);
    const TListItem* item = list ? list->GetItem(list->GetFirstSelected()) : nullptr;
    return item ? item->text : "(none)";
  }
  // A control that is missing counts as not enabled.
  bool Enabled(CVXUIProfile& page, u32 id) {
    CWindow* control = page.FindChild(id);
    return control && !control->HasStyle(UIS_DISABLED);
  }
  // Sends the command straight to the page, past the button itself. It therefore arrives even when
  // the button is disabled, which the test of deleting without a selection depends on. It does not
  // run the queue; callers do that where they need to.
  void Press(CVXUIProfile& page, u32 id) { frame->SendMessage(&page, UIM_COMMAND, id, 0, 0); }
  // Typing into the name field, one character at a time.
  void Type(CVXUIProfile& page, const std::string& text) {
    // The cast keeps a byte above 127 from turning into a negative character value.
    for (char c : text) Field(page)->OnKey(UIM_CHAR, 0, static_cast<u8>(c));
  }
  void Key(CWindow& window, u16 key) {
    // A full press and release, then the queue is run, so whatever the key set off has happened by
    // the time a test checks.
    window.OnKey(UIM_KEYDOWN, key, 0);
    window.OnKey(UIM_KEYUP, key, 0);
    Run();
  }
  void SelectEntry(CVXUIProfile& page, const std::string& name) {
    CUISList* list = List(page);
    for (i32 i = 0; i < list->GetCount(); ++i) {
      // Compares by the shown name. With two entries of the same name the later one ends up
      // selected, and with no match the selection stays as it was.
      if (name == list->GetItem(i)->text) list->SelectOnly(i, 1, 1);
    }
    Run();
  }
  static std::string AnnaFile() {
    // Binary, so the bytes are compared as they lie on disk, without any change of line ends.
    std::ifstream in("profiles/Anna/player.ini", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static std::vector<std::string> FoldersOnDisk() {
    std::vector<std::string> folders = ProfileFoldersOnDisk();
    // The order in which a folder is listed is not fixed, so it is sorted to compare with the
    // expected lists.
    std::sort(folders.begin(), folders.end());
    return folders;
  }
  static std::string DefaultFolder() {
    CHashIni ini(10, 10);
    // Load returns null on success, hence the reversed look of the condition. A file that does not
    // load and a file without the key both end as "(none)".
    const char* folder = ini.Load(PROFILES_INI) ? nullptr : ini.GetString("", "default");
    return folder ? folder : "(none)";
  }

  CProfilePageShell shell;
  // Declared after the shell, so it is taken back before the shell is destroyed.
  const TServiceRegistration<IVXGameShell> shellRegistration{g_GameShell, shell};
  u32 savedLog = 0;
};

TEST_F(ProfilePageTest, OpensOnTheCurrentProfileElseTheFirst) {
  struct Case {
    const char* name;
    const char* current;  // null: no profile of the run
    const char* want;     // null: the list's first entry
  };
  const Case cases[] = {
      {"the current profile", "Bob", "Bob"},
      {"a current profile that is not on disk", "Zed", nullptr},
      {"no current profile", nullptr, nullptr},
  };
  // Made once for all the cases, as opening the page does not change what is on disk.
  MakeProfiles({"Anna", "Bob", "Cara"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The shell outlives each round, so the profile of the case before must go or the last case
    // would not start without one.
    shell.current.reset();
    if (c.current) MakeCurrent(c.current);
    CVXUIProfile* page = ShowPage();
    ASSERT_NE(page, nullptr);
    const std::vector<std::string> names = Names(*page);
    ASSERT_EQ(names.size(), 3u);
    // The expected first entry is taken from the list itself, so the test does not depend on the
    // order in which profiles are listed.
    const std::string want = c.want ? c.want : names[0];
    EXPECT_EQ(SelectedName(*page), want);
    // The summary shows the selected profile with its twelve lines.
    EXPECT_EQ(ControlText(*page, PROFILEPAGE_NAME), want);
    EXPECT_EQ(static_cast<CUISList*>(page->GetControl(PROFILEPAGE_SUMMARY, CUISList::CLASS_ID))->GetCount(), 12);
    for (u32 id : {PROFILEPAGE_NEW, PROFILEPAGE_RENAME, PROFILEPAGE_DELETE, PROFILEPAGE_CHOOSE}) {
      EXPECT_TRUE(Enabled(*page, id)) << id;
    }
    // The name field shows only during an edit. The Close control is there but hidden, so the page
    // is left by choosing a profile.
    EXPECT_FALSE(page->FindChild(PROFILEPAGE_EDIT)->HasStyle(WS_VISIBLE));
    EXPECT_FALSE(page->FindChild(PROFILEPAGE_CLOSE)->HasStyle(WS_VISIBLE));
    EndFrame();
  }
}

// A name typed for New and how the edit ends.
TEST_F(ProfilePageTest, NewProfilesNamedInPlace) {
  enum class EEnd { ENTER, CLICK_OUTSIDE, ESCAPE, FOCUS_LOST };
  struct Case {
    const char* name;
    const char* typed;
    EEnd end;
    std::vector<std::string> wantFolders;  // sorted
    const char* wantSelected;
  };
  // Names and folders are separate things. A second "Bob" keeps its name but gets the folder
  // "BobA", and "Jo-Jo", with a character a folder name does not take over, gets "AA". "AA" sorts
  // before "Anna" because a capital A comes before a small n.
  const Case cases[] = {
      {"Enter creates", "Cara", EEnd::ENTER, {"Anna", "Bob", "Cara"}, "Cara"},
      {"a click outside the field creates", "Dora", EEnd::CLICK_OUTSIDE, {"Anna", "Bob", "Dora"}, "Dora"},
      {"the field losing the focus creates", "Emil", EEnd::FOCUS_LOST, {"Anna", "Bob", "Emil"}, "Emil"},
      {"Escape drops the edit", "Fritz", EEnd::ESCAPE, {"Anna", "Bob"}, nullptr},
      {"an empty name creates nothing", "", EEnd::ENTER, {"Anna", "Bob"}, nullptr},
      {"spaces alone are empty", "   ", EEnd::ENTER, {"Anna", "Bob"}, nullptr},
      {"spaces at either end go", "  Gus  ", EEnd::ENTER, {"Anna", "Bob", "Gus"}, "Gus"},
      {"';' is refused by the field", "Ha;ns", EEnd::ENTER, {"Anna", "Bob", "Hans"}, "Hans"},
      {"a duplicate name gets a folder of its own", "Bob", EEnd::ENTER, {"Anna", "Bob", "BobA"}, "Bob"},
      {"other characters give a letter folder", "Jo-Jo", EEnd::ENTER, {"AA", "Anna", "Bob"}, "Jo-Jo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all("profiles");
    MakeProfiles({"Anna", "Bob"});
    CVXUIProfile* page = ShowPage();
    ASSERT_NE(page, nullptr);
    // The entry expected to be selected when no profile comes of the edit.
    const std::string last = Names(*page).back();
    Press(*page, PROFILEPAGE_NEW);
    ASSERT_TRUE(page->IsEditing());
    // Two profiles and the row of the new one: the row appears as soon as New is pressed, before a
    // name is typed and before a folder exists.
    EXPECT_EQ(Names(*page).size(), 3u);
    EXPECT_TRUE(page->FindChild(PROFILEPAGE_EDIT)->HasStyle(WS_VISIBLE));
    EXPECT_FALSE(Enabled(*page, PROFILEPAGE_DELETE));
    Type(*page, c.typed);
    switch (c.end) {
      case EEnd::ENTER:
        Key(*Field(*page), VKEY_RETURN);
        break;
      case EEnd::ESCAPE:
        Key(*Field(*page), VKEY_ESCAPE);
        break;
      case EEnd::CLICK_OUTSIDE: {
        // The point lies in the page's corner, away from the field. The flag marks the click as
        // one that a child has passed up to the page.
        const TWinPoint outside{2, 2};
        page->OnMouse(UIM_LBUTTONDOWN | UI_PASSED_UP, &outside);
        break;
      }
      case EEnd::FOCUS_LOST:
        page->GetDesktop()->SetFocus(List(*page));
        Run();
        break;
    }
    EXPECT_FALSE(page->IsEditing());
    EXPECT_FALSE(page->FindChild(PROFILEPAGE_EDIT)->HasStyle(WS_VISIBLE));
    EXPECT_EQ(FoldersOnDisk(), c.wantFolders);
    // One row for each folder, which also shows that the row added for the edit is gone again when
    // the edit created nothing.
    EXPECT_EQ(Names(*page).size(), c.wantFolders.size());
    EXPECT_EQ(SelectedName(*page), c.wantSelected ? c.wantSelected : last);
    // The page stays: no edit end chooses a profile.
    EXPECT_EQ(frame->GetCurrentMenu(), page);
    EndFrame();
  }
}

// A profile that does not load is not listed, and a new profile of its name
// gets a folder of its own: the damaged file stays as it was.
TEST_F(ProfilePageTest, ADamagedProfileIsLeftOutAndLeftAlone) {
  MakeProfiles({"Anna"});
  fs::create_directories("profiles/Broken");
  // A file with just a name and one number does not load as a profile, though its folder and its
  // file are there.
  dir.Write("profiles/Broken/player.ini", "[Player]\nname=Broken\ngames=3\n");
  CVXUIProfile* page = ShowPage();
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(Names(*page), (std::vector<std::string>{"Anna"}));
  Press(*page, PROFILEPAGE_NEW);
  Type(*page, "Broken");
  Key(*Field(*page), VKEY_RETURN);
  // The page does not list "Broken", yet the folder of that name is taken, so the new profile goes
  // to "BrokenA". Looking only at the list would have put it over the damaged one.
  EXPECT_EQ(FoldersOnDisk(), (std::vector<std::string>{"Anna", "Broken", "BrokenA"}));
  EXPECT_EQ(SelectedName(*page), "Broken");
  std::ifstream in("profiles/Broken/player.ini");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "[Player]\nname=Broken\ngames=3\n");
}

TEST_F(ProfilePageTest, RenameKeepsTheFolderAndRefusedNamesChangeNothing) {
  struct Case {
    const char* name;
    std::string typed;
    const char* want;
  };
  const Case cases[] = {
      {"a new name", "Robert", "Robert"},
      {"a control character is refused", std::string("Bo\tb"), "Bob"},
      {"an empty name keeps the old one", "", "Bob"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all("profiles");
    MakeProfiles({"Anna", "Bob"});
    CVXUIProfile* page = ShowPage();
    ASSERT_NE(page, nullptr);
    SelectEntry(*page, "Bob");
    Press(*page, PROFILEPAGE_RENAME);
    ASSERT_TRUE(page->IsEditing());
    // The field starts with the whole name selected: typing replaces it.
    EXPECT_EQ(ControlText(*page, PROFILEPAGE_EDIT), "Bob");
    // With the whole name selected, Delete empties the field. Other names are pasted in one piece,
    // which brings the tab to the field together with the letters around it; the whole paste is
    // then refused and "Bob" stays.
    if (c.typed.empty()) {
      Field(*page)->OnKey(UIM_KEYDOWN, VKEY_DELETE, 0);
    } else {
      (void)Field(*page)->Paste(std::u16string(c.typed.begin(), c.typed.end()).c_str());
    }
    Key(*Field(*page), VKEY_RETURN);
    const std::vector<std::string> expected = {"Anna", "Bob"};
    // The folder stays "Bob" even when the name becomes "Robert": only the name stored in the file
    // changes.
    EXPECT_EQ(FoldersOnDisk(), expected);
    EXPECT_EQ(SelectedName(*page), c.want);
    TVXProfile stored;
    // Loaded from disk, so the new name is checked in the file and not just in the list.
    ASSERT_EQ(stored.Load("profiles/Bob"), nullptr);
    EXPECT_EQ(stored.name, c.want);
    EndFrame();
  }
}

TEST_F(ProfilePageTest, DeletingSelectsTheNextOrThePreviousAndKeepsOne) {
  MakeProfiles({"Anna", "Bob", "Cara"});
  CVXUIProfile* page = ShowPage();
  ASSERT_NE(page, nullptr);
  // Kept from before the deletions, so names[0] to names[2] go on meaning the same profiles while
  // the list shrinks.
  std::vector<std::string> names = Names(*page);
  // Nothing goes before the player says yes; the page hides while it asks
  // and takes the keys back after.
  SelectEntry(*page, names[2]);
  Press(*page, PROFILEPAGE_DELETE);
  EXPECT_FALSE(page->HasStyle(WS_VISIBLE));
  EXPECT_EQ(FoldersOnDisk(), names);
  // Answer 1 is no and answer 0 is yes.
  EXPECT_EQ(Answer(1), "Delete this profile and all its saved games?");
  EXPECT_EQ(OpenQuestion(), nullptr);
  EXPECT_TRUE(page->HasStyle(WS_VISIBLE));
  EXPECT_EQ(g_Desktop->GetFocus(), page);
  EXPECT_EQ(Names(*page), names);
  EXPECT_EQ(FoldersOnDisk(), names);
  // The last entry: the one before it is selected.
  Press(*page, PROFILEPAGE_DELETE);
  // No new selection was needed: after the no, the last entry is still selected, so the second
  // Delete asks about the same profile.
  EXPECT_EQ(Answer(0), "Delete this profile and all its saved games?");
  EXPECT_TRUE(page->HasStyle(WS_VISIBLE));
  EXPECT_EQ(Names(*page), (std::vector<std::string>{names[0], names[1]}));
  // Entry 2 is gone and no entry follows it, so the selection falls back to entry 1.
  EXPECT_EQ(SelectedName(*page), names[1]);
  // The first: the next one moves up into its place.
  SelectEntry(*page, names[0]);
  Press(*page, PROFILEPAGE_DELETE);
  (void)Answer(0);
  EXPECT_EQ(Names(*page), (std::vector<std::string>{names[1]}));
  EXPECT_EQ(SelectedName(*page), names[1]);
  EXPECT_EQ(FoldersOnDisk(), (std::vector<std::string>{names[1]}));
  // The only profile cannot be deleted.
  EXPECT_FALSE(Enabled(*page, PROFILEPAGE_DELETE));
  // Without a selection nothing is deleted.
  List(*page)->SelectOnly(-1, 1, 1);
  Run();
  EXPECT_EQ(page->GetSelected(), -1);
  // The command is sent although the button is disabled, so the page itself has to turn it down
  // without asking the question.
  Press(*page, PROFILEPAGE_DELETE);
  EXPECT_EQ(OpenQuestion(), nullptr);
  EXPECT_EQ(Names(*page), (std::vector<std::string>{names[1]}));
  EXPECT_FALSE(Enabled(*page, PROFILEPAGE_CHOOSE));
  EXPECT_EQ(ControlText(*page, PROFILEPAGE_NAME), "");
}

// The current profile may be deleted; the page is left by choosing another,
// which "profiles.ini" then names.
TEST_F(ProfilePageTest, ChoosingMakesTheProfileCurrentAndNamesItOnClose) {
  struct Case {
    const char* name;
    bool deleteCurrent;
    u16 key;  // 0: the Choose button
  };
  const Case cases[] = {
      {"the Choose button", false, 0},
      {"Enter", false, VKEY_RETURN},
      {"Escape", false, VKEY_ESCAPE},
      {"after deleting the current profile", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all("profiles");
    MakeProfiles({"Anna", "Bob"});
    MakeCurrent("Anna");
    CVXUIProfile* page = ShowPage();
    ASSERT_NE(page, nullptr);
    if (c.deleteCurrent) {
      // The page opened on "Anna", the current profile, so Delete applies to her without a
      // selection being made first.
      Press(*page, PROFILEPAGE_DELETE);
      (void)Answer(0);
      EXPECT_EQ(FoldersOnDisk(), (std::vector<std::string>{"Bob"}));
      // The run keeps its profile until another is chosen.
      EXPECT_EQ(shell.current->name, "Anna");
    }
    SelectEntry(*page, "Bob");
    if (c.key) {
      // The keys go to the list, where Escape chooses the selected profile just as Enter does and
      // does not leave with the old one.
      Key(*List(*page), c.key);
    } else {
      Press(*page, PROFILEPAGE_CHOOSE);
    }
    Run();
    ASSERT_NE(shell.current, nullptr);
    EXPECT_EQ(shell.current->name, "Bob");
    // The folder is checked besides the name, since the folder is what "profiles.ini" stores as
    // the default.
    EXPECT_EQ(shell.current->folder, "profiles/Bob");
    auto* menu = ObjectCast<CVXUIMainMenu>(frame->GetCurrentMenu());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(ControlText(*menu, MAINMENU_PROFILE_NAME), "Bob");
    EXPECT_EQ(DefaultFolder(), "profiles/Bob");
    EndFrame();
  }
}

TEST_F(ProfilePageTest, TheMainMenuOpensThePage) {
  MakeProfiles({"Anna"});
  MakeCurrent("Anna");
  MakeFrame();
  auto* menu = MakeWindow<CVXUIMainMenu>();
  frame->ShowMenu(menu);
  Run();
  ASSERT_EQ(frame->GetCurrentMenu(), menu);
  CWindow* button = menu->FindChild(MAINMENU_PROFILE);
  ASSERT_NE(button, nullptr);
  EXPECT_FALSE(button->HasStyle(UIS_DISABLED));
  // The command reaches the main menu through the frame, as a press of its button would, and the
  // page replaces the menu once the queue has run.
  frame->SendMessage(menu, UIM_COMMAND, MAINMENU_PROFILE, 0, 0);
  Run();
  auto* page = ObjectCast<CVXUIProfile>(frame->GetCurrentMenu());
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(SelectedName(*page), "Anna");
}

// A name too long for its place is cut to end in "..." inside the banner
// (short of its tails) on the page and inside its field on the main menu;
// a short one shows whole.
TEST_F(ProfilePageTest, ALongNameEndsInsideItsBannerAndOnTheMainMenu) {
  const std::string longName =
      "Quintus Fabius Maximus Verrucosus Cunctator, Shield of the City and Friend of Every Ally";
  // The short name is there to show, after the long one, that the same control can go back to a
  // whole name.
  MakeProfiles({longName, "Bo"});
  MakeCurrent(longName);
  CVXUIProfile* page = ShowPage();
  ASSERT_NE(page, nullptr);
  auto* name = static_cast<CUITextW*>(page->GetControl(PROFILEPAGE_NAME, CUITextW::CLASS_ID));
  CWindow* banner = page->FindChild(PROFILEPAGE_TITLE_BACK);
  ASSERT_NE(name, nullptr);
  ASSERT_NE(banner, nullptr);
  ASSERT_NE(name->GetFont(), nullptr);
  const auto shownOn = [](CUIDialog& dialog, u32 id) { return ControlText(dialog, id); };
  const auto endsInDots = [](const std::string& text) {
    return text.size() > 3 && text.compare(text.size() - 3, 3, "...") == 0;
  };
  std::string shown = shownOn(*page, PROFILEPAGE_NAME);
  ASSERT_TRUE(endsInDots(shown)) << shown;
  // Searching only at position 0 makes this a test of the beginning: what stands before the dots
  // must be the first part of the long name, unchanged.
  EXPECT_EQ(longName.rfind(shown.substr(0, shown.size() - 3), 0), 0u) << shown;
  TWinRect b;
  banner->GetRect(&b);
  // Both stand centred in the name's place: the text ends a tail's width
  // inside the banner's ends.
  EXPECT_LE(name->GetMaxLineWidth() + 2 * 32, b.Width()) << shown;
  SelectEntry(*page, "Bo");
  EXPECT_EQ(shownOn(*page, PROFILEPAGE_NAME), "Bo");

  const CGlyphFont* font = name->GetFont();
  // Widths are measured with the page's own font and built from the dots, so the cases hold
  // whatever the size of the letters.
  const i32 dots = FontMeasureText(font, "...", -1);
  struct Case {
    const char* what;
    std::string text;
    i32 width;
    std::string want;
  };
  // In the last case "Bo " and the dots would fit exactly, but the blank is dropped, which gives
  // "Bo..." and not "Bo ...".
  const Case cases[] = {
      {"fits", "Bo", 200, "Bo"},
      {"no room but for the dots", "Bo Bo Bo", dots, "..."},
      {"no blank before the dots", "Bo Bo Bo Bo Bo Bo", FontMeasureText(font, "Bo ", -1) + dots, "Bo..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FitTextToWidth(font, c.text, c.width), c.want);
  }
  // Two-byte letters are cut whole: what is kept before the dots has an
  // even length and fits.
  std::string letters;
  // Each letter takes two bytes in UTF-8, so the eight letters are 16 bytes long.
  for (int i = 0; i < 8; ++i) letters += "\xc3\x89";
  // The dots take one third of this width and leave two thirds for letters. A cut between the two
  // bytes of a letter would leave an odd number of bytes before the dots.
  const std::string cut = FitTextToWidth(font, letters, 3 * dots);
  ASSERT_TRUE(endsInDots(cut)) << cut;
  EXPECT_EQ((cut.size() - 3) % 2, 0u) << cut;
  EXPECT_LE(FontMeasureText(font, cut.c_str(), -1), 3 * dots) << cut;
  // The page, its name control and the font pointer taken from it are not used after this. The
  // long name is still the run's profile, as "Bo" was selected but not chosen.
  EndFrame();

  // The main menu's name of the current profile.
  MakeFrame();
  auto* menu = MakeWindow<CVXUIMainMenu>();
  frame->ShowMenu(menu);
  Run();
  ASSERT_EQ(frame->GetCurrentMenu(), menu);
  auto* menuName = static_cast<CUITextW*>(menu->GetControl(MAINMENU_PROFILE_NAME, CUITextW::CLASS_ID));
  ASSERT_NE(menuName, nullptr);
  shown = shownOn(*menu, MAINMENU_PROFILE_NAME);
  EXPECT_TRUE(endsInDots(shown)) << shown;
  TWinRect r;
  menuName->GetRect(&r);
  // The main menu has no banner, so the cut name only has to fit the width of its own field.
  EXPECT_LE(menuName->GetMaxLineWidth(), r.Width()) << shown;
}

// Writes behind a full disk fail whole: the profile keeps its name in the
// list and on disk, and a new profile that could not be written is not
// listed.
TEST_F(ProfilePageTest, FailedWritesLeaveTheProfilesAsTheyWere) {
  MakeProfiles({"Anna"});
  // Read before the disk begins to fail, to compare byte for byte later.
  const std::string before = AnnaFile();
  CVXUIProfile* page = ShowPage();
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(Names(*page), (std::vector<std::string>{"Anna"}));
  // Registered after the profile is made and the page is up, so only the rename and the new
  // profile meet the full disk.
  CFailingFileService* full = CFailingFileService::Register("profiles");
  ASSERT_NE(full, nullptr);
  // Less than a profile's file needs, so a write begins and then breaks off.
  full->SetBudget(16);

  Press(*page, PROFILEPAGE_RENAME);
  // The rename starts with the whole old name selected, so the first typed letter replaces it and
  // the field holds just "Annabel".
  Type(*page, "Annabel");
  Key(*Field(*page), VKEY_RETURN);
  EXPECT_EQ(Names(*page), (std::vector<std::string>{"Anna"}));
  const std::string after = AnnaFile();
  EXPECT_EQ(after, before);

  // Set again, so the second write starts from the same small amount whatever the rename used up.
  full->SetBudget(16);
  Press(*page, PROFILEPAGE_NEW);
  Type(*page, "Bert");
  Key(*Field(*page), VKEY_RETURN);
  EXPECT_EQ(Names(*page), (std::vector<std::string>{"Anna"}));
  // The row added for the new profile is gone and the selection is back on a profile that exists.
  EXPECT_EQ(SelectedName(*page), "Anna");
  // The check is on the profile's file, not on its folder: without that file there is nothing to
  // load as a profile.
  EXPECT_FALSE(fs::exists("profiles/Bert/player.ini"));
}

}  // namespace
