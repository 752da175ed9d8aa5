#include "game/frontend/SavedGamePages.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/frontend/CVXUIGameMenu.h"
#include "game/frontend/CVXUIMainMenu.h"
#include "game/frontend/MenuPageOpeners.h"
#include "game/modes/CVXGame.h"
#include "game/modes/GameShell.h"
#include "game/modes/PlayerProfile.h"
#include "game/services/GameRequests.h"
#include "tests/game/frontend/FrontEndTestSupport.h"
#include "tests/support/FailingFileService.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/ui/CUIControl.h"
#include "zovm/ui/CUIComboBox.h"
#include "zovm/ui/CUIList.h"
#include "zovm/ui/CUITextW.h"

namespace {

namespace fs = std::filesystem;

// Gives the file a last write time (seconds since 1970).
void SetWriteTime(const std::string& path, i64 seconds) {
  struct timespec times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

std::vector<std::string> Names(const std::vector<TSavedFile>& files) {
  std::vector<std::string> names;
  for (const TSavedFile& file : files) names.push_back(file.name);
  return names;
}

class SavedFileListTest : public CurrentFolderTest {};

// Only the kind's files are listed, capital extensions too; a file whose time
// cannot be read comes first, then the newest; pictures, folders, names
// without a dot and names holding '|' are left out.
TEST_F(SavedFileListTest, ListsTheKindsFilesUnknownTimesFirstThenNewest) {
  fs::create_directories("saves/folder.snr");
  for (const char* name : {"old.snr", "new.SNR", "new.SNR.bmp", "camp.adv", "pipe|name.snr", "noext", "mid.Snr"}) {
    dir.Write(std::string("saves/") + name, "x");
  }
  fs::create_symlink("nowhere.snr", "saves/gone.snr");
  SetWriteTime("saves/old.snr", 1000000000);
  SetWriteTime("saves/mid.Snr", 1100000000);
  SetWriteTime("saves/new.SNR", 1200000000);
  SetWriteTime("saves/new.SNR.bmp", 1300000000);
  SetWriteTime("saves/camp.adv", 1400000000);

  const std::vector<TSavedFile> files = FindSavedFiles("saves/", {"snr"});
  EXPECT_EQ(Names(files), (std::vector<std::string>{"gone", "new", "mid", "old"}));
  ASSERT_EQ(files.size(), 4u);
  EXPECT_FALSE(files[0].time.has_value());
  EXPECT_EQ(SavedFileItemText(files[0]), "gone");
  const std::string text = SavedFileItemText(files[1]);
  EXPECT_EQ(text.rfind("new|", 0), 0u) << text;
  EXPECT_NE(text.find(" ("), std::string::npos) << text;
  EXPECT_EQ(text.back(), ')') << text;
  EXPECT_EQ(SavedItemName(text.c_str()), "new");
  EXPECT_EQ(files[1].extension, "SNR");

  EXPECT_EQ(Names(FindSavedFiles("saves/", {"adv", "snr"})).front(), "gone");
  EXPECT_TRUE(FindSavedFiles("missing/", {"snr"}).empty());
}

// Equal times keep no particular order, but never move ahead of an unknown
// one; the day of the week plays no part.
TEST(SavedFileOrder, UnknownFirstThenNewestBySecond) {
  std::vector<TSavedFile> files = {
      {"a", "snr", TSavedFileTime{2020, 5, 1, 10, 0, 0}},  {"b", "snr", std::nullopt},
      {"c", "snr", TSavedFileTime{2020, 5, 1, 10, 0, 1}},  {"d", "snr", TSavedFileTime{2019, 12, 31, 23, 59, 59}},
      {"e", "snr", TSavedFileTime{2020, 5, 1, 10, 0, 1}},
  };
  SortSavedFiles(files);
  EXPECT_EQ(files[0].name, "b");
  EXPECT_TRUE((files[1].name == "c" && files[2].name == "e") || (files[1].name == "e" && files[2].name == "c"));
  EXPECT_EQ(files[3].name, "a");
  EXPECT_EQ(files[4].name, "d");
  // A time outside the calendar shows as unknown.
  EXPECT_EQ(SavedFileItemText({"m", "snr", TSavedFileTime{2020, 13, 1, 0, 0, 0}}), "m");
  EXPECT_EQ(SavedFileItemText({"h", "snr", TSavedFileTime{2020, 1, 1, 24, 0, 0}}), "h");
}

TEST(FileErrorMessage, TableTextsAndUnknownIds) {
  struct Case {
    TErrorId id;
    const char* want;
  };
  const Case cases[] = {
      {nullptr, ""},
      {ERR_WRITEPROTECTED, "The file is write protected and cannot be overwritten."},
      {ERR_BADPARAMS, "The specified file name and/or path is invalid."},
      {ERR_FILENOTFOUND, "The specified file cannot be found. Check the spelling."},
      {ERR_DISKFULL, "The specified disk is full. Free more space and try again."},
      {ERR_INVALIDFORMAT, "Error (INVALIDFORMAT)."},
      {"SOMETHINGELSE", "Error (SOMETHINGELSE)."},
  };
  for (const Case& c : cases) EXPECT_EQ(FileErrorMessage(c.id), c.want) << (c.id ? c.id : "(none)");
  // The table compares ids by identity: an equal text elsewhere is another id.
  static const char otherWriteProtected[] = "WRITEPROTECTED";
  EXPECT_EQ(FileErrorMessage(otherWriteProtected), "Error (WRITEPROTECTED).");
}

TEST(SavedGameExtension, KindsAndOthers) {
  EXPECT_STREQ(SavedGameExtension(1), "adv");
  EXPECT_STREQ(SavedGameExtension(2), "snr");
  EXPECT_STREQ(SavedGameExtension(3), "dmo");
  EXPECT_STREQ(SavedGameExtension(0), "xxx");
  EXPECT_STREQ(SavedGameExtension(7), "xxx");
}

// The shell's current profile, whose folder holds the saves.
class CProfileShell final : public IVXGameShell {
 public:
  const TVXProfile* CurrentProfile() override { return &profile; }
  TVXProfile profile{"Tester", "profiles/p"};
};

// A single game that notes what the pages ask of it.
class CNotingGame : public CVXGameSingle {
 public:
  void Pause(int) override { log.push_back("pause"); }
  void Resume(int) override { log.push_back("resume"); }
  void ClosePauseMenu() override { log.push_back("close menu"); }
  bool ShowPauseMenu() override {
    log.push_back("show menu");
    return true;
  }
  std::vector<std::string> log;
};

class SavedGamePagesTest : public MenuPageTest {
 protected:
  void SetUp() override {
    MenuPageTest::SetUp();
    fs::create_directories("profiles/p");
    ResetGameRequests();
  }
  void TearDown() override {
    if (g_SaveGamePage) delete g_SaveGamePage;
    if (g_LoadGamePage) delete g_LoadGamePage;
    ResetGameRequests();
    g_MenuPauseDepth = 0;
    MenuPageTest::TearDown();
  }
  void Save(const std::string& name, i64 seconds, bool picture = true) {
    const std::string path = "profiles/p/" + name;
    dir.Write(path, "save");
    SetWriteTime(path, seconds);
    if (picture) WritePicture(path + ".bmp");
  }
  static void WritePicture(const std::string& path, i32 width = SAVED_PREVIEW_WIDTH, i32 height = SAVED_PREVIEW_HEIGHT) {
    CBitmap picture;
    ASSERT_EQ(picture.Create(width, height, PIXEL_555, nullptr, ROW_BOTTOM_UP, 0), nullptr);
    ASSERT_EQ(SaveBmp(path.c_str(), &picture), nullptr);
  }
  static std::vector<std::string> Items(CVXUISavedGamePage& page) {
    std::vector<std::string> names;
    CUISList* list = page.List();
    for (i32 i = 0; list && i < list->GetCount(); ++i) names.push_back(SavedItemName(list->GetItem(i)->text));
    return names;
  }
  static bool Enabled(CVXUISavedGamePage& page, u32 id) {
    CWindow* control = page.FindChild(id);
    return control && !control->HasStyle(UIS_DISABLED);
  }
  static void Press(CVXUISavedGamePage* page, u32 id) { page->SendMessage(page, UIM_COMMAND, id, 0, 0); }
  static void SelectItem(CVXUISavedGamePage& page, i32 index) {
    page.List()->SelectOnly(index, 0, 1);
    (void)page.OnSelectionChanged();
  }

  CProfileShell shell;
  const TServiceRegistration<IVXGameShell> shellRegistration{g_GameShell, shell};
};

TEST_F(SavedGamePagesTest, KindZeroIsRefusedAndEachOpenerKeepsItsPage) {
  EXPECT_STREQ(OpenSavePage(0, 2), ERR_BADPARAMS);
  EXPECT_STREQ(OpenLoadPage(0, 2), ERR_BADPARAMS);
  EXPECT_EQ(g_SaveGamePage, nullptr);
  EXPECT_EQ(g_LoadGamePage, nullptr);
  ASSERT_EQ(OpenSavePage(2, 2), nullptr);
  ASSERT_EQ(OpenLoadPage(1, 2), nullptr);
  ASSERT_NE(g_SaveGamePage, nullptr);
  ASSERT_NE(g_LoadGamePage, nullptr);
  EXPECT_EQ(g_SaveGamePage->GetFolder(), "profiles/p/");
  EXPECT_TRUE(g_SaveGamePage->HasStyle(DLG_MODAL | WS_VISIBLE));
  EXPECT_TRUE(g_SaveGamePage->GetLoadErrors().empty());
  EXPECT_TRUE(g_LoadGamePage->GetLoadErrors().empty());
  Press(g_SaveGamePage, SAVEDPAGE_BACK);
  Press(g_LoadGamePage, SAVEDPAGE_BACK);
  EXPECT_EQ(g_SaveGamePage, nullptr);
  EXPECT_EQ(g_LoadGamePage, nullptr);
}

// From the main menu the load page shows the kind of the newest adventure or
// scenario save (an unknown time counting as newest), the scenarios without
// either; from a game it keeps the kind it was given.
TEST_F(SavedGamePagesTest, LoadPageFromTheMainMenuShowsTheNewestKind) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, i64>> files;  // time 0: a dangling link
    i32 kind;
    i32 origin;
    i32 want;
  };
  const Case cases[] = {
      {"no saves", {}, 2, 1, 2},
      {"only replays", {{"r.dmo", 900}}, 2, 1, 2},
      {"newest adventure", {{"a.adv", 2000}, {"s.snr", 1000}}, 2, 1, 1},
      {"newest scenario", {{"a.ADV", 1000}, {"s.snr", 2000}}, 2, 1, 2},
      {"adventure of unknown time", {{"a.adv", 0}, {"s.snr", 3000}}, 2, 1, 1},
      {"replays stay replays", {{"a.adv", 2000}}, 3, 1, 3},
      {"from the game menu", {{"a.adv", 2000}}, 2, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all("profiles/p");
    fs::create_directories("profiles/p");
    for (const auto& [name, seconds] : c.files) {
      if (seconds == 0) {
        fs::create_symlink("nowhere", std::string("profiles/p/") + name);
      } else {
        Save(name, seconds, false);
      }
    }
    ASSERT_EQ(OpenLoadPage(c.kind, c.origin), nullptr);
    ASSERT_NE(g_LoadGamePage, nullptr);
    EXPECT_EQ(g_LoadGamePage->GetKind(), c.want);
    auto* combo = static_cast<CUIComboBox*>(g_LoadGamePage->GetControl(SAVEDPAGE_KIND, CUIComboBox::CLASS_ID));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->GetCurSel(), c.want - 1);
    delete g_LoadGamePage;
  }
}

TEST_F(SavedGamePagesTest, TheSelectorListsAnotherKindAndEmptyListsDisableTheButtons) {
  Save("s.snr", 1000);
  Save("r1.dmo", 1000);
  Save("r2.DMO", 2000);
  ASSERT_EQ(OpenLoadPage(2, 2), nullptr);
  CVXUILoadGamePage* page = g_LoadGamePage;
  EXPECT_EQ(Items(*page), std::vector<std::string>{"s"});
  EXPECT_TRUE(Enabled(*page, SAVEDPAGE_ACTION));
  EXPECT_TRUE(Enabled(*page, SAVEDPAGE_DELETE));
  ASSERT_NE(page->GetPreviewControl(), nullptr);
  EXPECT_EQ(page->GetPreviewPicture()->GetWidth(), SAVED_PREVIEW_WIDTH);

  CWindow* combo = page->FindChild(SAVEDPAGE_KIND);
  combo->SendMessage(page, UIM_COMBO_SELCHANGE, 2, 0, 0);
  EXPECT_EQ(page->GetKind(), 3);
  EXPECT_EQ(Items(*page), (std::vector<std::string>{"r2", "r1"}));
  EXPECT_EQ(page->List()->GetFirstSelected(), 0);

  combo->SendMessage(page, UIM_COMBO_SELCHANGE, 0, 0, 0);
  EXPECT_EQ(page->GetKind(), 1);
  EXPECT_TRUE(Items(*page).empty());
  EXPECT_FALSE(Enabled(*page, SAVEDPAGE_ACTION));
  EXPECT_FALSE(Enabled(*page, SAVEDPAGE_DELETE));
  EXPECT_EQ(page->GetPreviewControl(), nullptr);
  // Nothing selected: nothing is asked of the shell.
  EXPECT_STREQ(page->LoadSelected(), ERR_UNKNOWN);
  EXPECT_EQ(g_GameRequests.loadRequest, 0);
}

// Loading asks the shell to load the save or play the replay and closes the
// page; from the main menu it also ends the front end so that the program's
// loop serves the request.
TEST_F(SavedGamePagesTest, LoadingHandsThePathToTheShell) {
  struct Case {
    const char* name;
    i32 kind;
    i32 origin;
    const char* file;
    bool replay;
  };
  const Case cases[] = {
      {"scenario in a game", 2, 2, "one.snr", false},
      {"adventure after a game", 1, 3, "trip.adv", false},
      {"replay", 3, 2, "rec.dmo", true},
      {"from the main menu", 2, 1, "one.snr", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetGameRequests();
    Save(c.file, 1000);
    if (c.origin == 1) MakeFrame();
    ASSERT_EQ(OpenLoadPage(c.kind, c.origin), nullptr);
    Press(g_LoadGamePage, SAVEDPAGE_ACTION);
    EXPECT_EQ(g_LoadGamePage, nullptr);
    const std::string path = std::string("profiles/p/") + c.file;
    EXPECT_EQ(g_GameRequests.loadRequest, c.replay ? 0 : 1);
    EXPECT_EQ(g_GameRequests.replayRequest, c.replay ? 1 : 0);
    EXPECT_EQ(c.replay ? g_GameRequests.replayRequestName : g_GameRequests.loadRequestName, path);
    if (c.origin == 1) {
      EXPECT_EQ(frame->GetEndFlag(), 1);
      EXPECT_EQ(result, nullptr);
      EndFrame();
    }
  }
}

TEST_F(SavedGamePagesTest, DeletingAsksThenRemovesSaveAndPictureUnlessThePictureIsProtected) {
  struct Case {
    const char* name;
    bool picture;
    bool protectPicture;
    i32 answer;
    TErrorId want;
    bool saveKept;
  };
  const Case cases[] = {
      {"with its picture", true, false, 0, nullptr, false},
      {"picture missing", false, false, 0, nullptr, false},
      {"picture write protected", true, true, 0, ERR_WRITEPROTECTED, true},
      {"answered no", true, false, 1, nullptr, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all("profiles/p");
    fs::create_directories("profiles/p");
    Save("one.snr", 1000, c.picture);
    if (c.protectPicture) fs::permissions("profiles/p/one.snr.bmp", fs::perms::owner_read);
    ASSERT_EQ(OpenLoadPage(2, 2), nullptr);
    CVXUILoadGamePage* page = g_LoadGamePage;
    ASSERT_EQ(page->List()->GetFirstSelected(), 0);
    Press(page, SAVEDPAGE_DELETE);
    EXPECT_FALSE(page->HasStyle(WS_VISIBLE)) << "hidden while it asks";
    EXPECT_TRUE(fs::exists("profiles/p/one.snr")) << "nothing goes before the answer";
    EXPECT_EQ(Answer(c.answer), "Delete this saved game?");
    EXPECT_EQ(OpenQuestion(), nullptr);
    EXPECT_TRUE(page->HasStyle(WS_VISIBLE));
    EXPECT_EQ(g_Desktop->GetFocus(), page) << "the page takes the keys back";
    EXPECT_EQ(fs::exists("profiles/p/one.snr"), c.saveKept);
    EXPECT_EQ(Items(*page).size(), c.saveKept ? 1u : 0u);
    if (c.want) {
      EXPECT_STREQ(page->DeleteSelected(), c.want);
      EXPECT_TRUE(fs::exists("profiles/p/one.snr.bmp"));
      fs::permissions("profiles/p/one.snr.bmp", fs::perms::owner_all);
    }
    delete page;
  }
}

TEST_F(SavedGamePagesTest, AfterDeletingTheLastItemTheNewLastIsSelected) {
  Save("a.snr", 3000);
  Save("b.snr", 2000);
  Save("c.snr", 1000);
  ASSERT_EQ(OpenLoadPage(2, 2), nullptr);
  CVXUILoadGamePage* page = g_LoadGamePage;
  SelectItem(*page, 2);
  EXPECT_EQ(page->DeleteSelected(), nullptr);
  EXPECT_EQ(Items(*page), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(page->List()->GetFirstSelected(), 1);
  SelectItem(*page, 0);
  EXPECT_EQ(page->DeleteSelected(), nullptr);
  EXPECT_EQ(Items(*page), std::vector<std::string>{"b"});
  EXPECT_EQ(page->List()->GetFirstSelected(), 0);
}

// The save page starts with the newest save's name and picture selected and
// delete disabled; the name field refuses the nine characters a file name
// may not hold.
TEST_F(SavedGamePagesTest, SavePageStartsOnTheNewestSaveAndRefusesPathCharacters) {
  Save("older.snr", 1000);
  Save("newer.snr", 2000);
  ASSERT_EQ(OpenSavePage(2, 2), nullptr);
  CVXUISaveGamePage* page = g_SaveGamePage;
  EXPECT_EQ(ControlText(*page, SAVEDPAGE_NAME), "newer");
  EXPECT_EQ(page->List()->GetFirstSelected(), 0);
  EXPECT_FALSE(Enabled(*page, SAVEDPAGE_DELETE));
  // The snapshot of the screen, at the preview's size, is kept.
  ASSERT_NE(page->GetSnapshot(), nullptr);
  EXPECT_EQ(page->GetSnapshot()->GetWidth(), SAVED_PREVIEW_WIDTH);
  EXPECT_EQ(page->GetSnapshot()->GetHeight(), SAVED_PREVIEW_HEIGHT);

  auto* name = static_cast<CUITextW*>(page->GetControl(SAVEDPAGE_NAME, CUITextW::CLASS_ID));
  ASSERT_NE(name, nullptr);
  ASSERT_EQ(name->SetText("", 1), nullptr);
  ASSERT_EQ(name->Paste(u"a<b>c:d\"e/f\\g|h?i*j.k"), nullptr);
  EXPECT_EQ(ControlText(*page, SAVEDPAGE_NAME), "abcdefghij.k");

  // Choosing a save names it and shows its picture; the name field's focus
  // brings the snapshot back.
  SelectItem(*page, 1);
  EXPECT_EQ(ControlText(*page, SAVEDPAGE_NAME), "older");
  EXPECT_TRUE(Enabled(*page, SAVEDPAGE_DELETE));
  EXPECT_FALSE(page->SnapshotShown());
  EXPECT_NE(page->GetPreviewPicture(), page->GetSnapshot());
  name->SendMessage(page, UIM_TEXT_FOCUS, 0, 0, 0);
  EXPECT_EQ(page->List()->GetFirstSelected(), -1);
  EXPECT_TRUE(page->SnapshotShown());
  EXPECT_EQ(page->GetPreviewPicture(), page->GetSnapshot());
  EXPECT_FALSE(Enabled(*page, SAVEDPAGE_DELETE));
}

// Saving over an existing save asks first; "no" writes nothing. A save that
// fails (no game runs) keeps the former file and its picture, and the page
// stays open.
TEST_F(SavedGamePagesTest, OverwriteIsAskedAndAFailedSaveKeepsFileAndPicture) {
  Save("one.snr", 1000);
  const std::string formerPicture = dir.Read("profiles/p/one.snr.bmp");
  ASSERT_EQ(OpenSavePage(2, 2), nullptr);
  CVXUISaveGamePage* page = g_SaveGamePage;
  ASSERT_EQ(ControlText(*page, SAVEDPAGE_NAME), "one");
  for (i32 reply : {1, 0}) {
    SCOPED_TRACE(reply);
    Press(page, SAVEDPAGE_ACTION);
    EXPECT_EQ(Answer(reply), "Overwrite this file?");
    ASSERT_EQ(g_SaveGamePage, page);
    EXPECT_TRUE(page->HasStyle(WS_VISIBLE));
    EXPECT_EQ(g_Desktop->GetFocus(), page) << "the page takes the keys back";
    EXPECT_EQ(dir.Read("profiles/p/one.snr"), "save");
    EXPECT_EQ(dir.Read("profiles/p/one.snr.bmp"), formerPicture);
  }
  EXPECT_STREQ(page->SaveToFile(), ERR_WHATAMESS);
}

// A replay with nothing to record answers as its writer does: the page
// closes, and the picture beside it is written through a replacing write,
// which a failing disk leaves as it was.
TEST_F(SavedGamePagesTest, ASuccessfulSaveClosesAndItsPictureIsReplacedWhole) {
  fs::create_directories("disk");
  CFailingFileService* service = CFailingFileService::Register(dir.Path() + "/disk");
  ASSERT_NE(service, nullptr);
  shell.profile.folder = dir.Path() + "/disk";
  const std::string picture = shell.profile.folder + "/rec.dmo.bmp";
  // The former picture is smaller than a preview, so that a new one shows.
  WritePicture(picture, 20, 15);
  const std::string former = dir.Read("disk/rec.dmo.bmp");
  struct Case {
    const char* name;
    u64 budget;
    bool replaced;
  };
  const Case cases[] = {{"disk full", 0, false}, {"cut short", 100, false}, {"room enough", CFailingFileService::UNLIMITED, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service->SetBudget(c.budget);
    ASSERT_EQ(OpenSavePage(3, 3), nullptr);
    auto* name = static_cast<CUITextW*>(g_SaveGamePage->GetControl(SAVEDPAGE_NAME, CUITextW::CLASS_ID));
    ASSERT_NE(name, nullptr);
    ASSERT_EQ(name->SetText("rec", 1), nullptr);
    Press(g_SaveGamePage, SAVEDPAGE_ACTION);
    EXPECT_EQ(OpenQuestion(), nullptr) << "a new name is not asked about";
    EXPECT_EQ(g_SaveGamePage, nullptr);
    EXPECT_EQ(dir.Read("disk/rec.dmo.bmp") != former, c.replaced);
    EXPECT_FALSE(fs::exists(picture + ".tmp"));
    TErrorId err = nullptr;
    std::unique_ptr<CBitmap> read = LoadBmp(picture.c_str(), &err);
    ASSERT_NE(read, nullptr) << err;
    EXPECT_EQ(read->GetWidth(), c.replaced ? SAVED_PREVIEW_WIDTH : 20);
    EXPECT_EQ(read->GetHeight(), c.replaced ? SAVED_PREVIEW_HEIGHT : 15);
  }
}

TEST_F(SavedGamePagesTest, NamesThatCannotBeReadAreRefused) {
  ASSERT_EQ(OpenSavePage(3, 2), nullptr);
  auto* name = static_cast<CUITextW*>(g_SaveGamePage->GetControl(SAVEDPAGE_NAME, CUITextW::CLASS_ID));
  ASSERT_NE(name, nullptr);
  // 700 three-byte characters fit the field but not the 2048-byte name.
  std::string wide;
  for (int i = 0; i < 700; ++i) wide += "\xE2\x82\xAC";
  ASSERT_EQ(name->SetText(wide.c_str(), 1), nullptr);
  EXPECT_STREQ(g_SaveGamePage->SaveToFile(), ERR_BADPARAMS);
  EXPECT_TRUE(fs::is_empty("profiles/p"));
}

// Each page pauses only a game it found running and undoes only its own
// pause: the last one resumes the game, otherwise the pause menu comes back.
TEST_F(SavedGamePagesTest, PagesOverAGameKeepItPausedWhileOpen) {
  struct Case {
    const char* name;
    i32 depthBefore;
    i32 origin;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"a running game, from the game menu", 0, 2, {"pause", "close menu", "resume"}},
      {"a running game, from the end-of-game menu", 0, 3, {"pause", "close menu", "resume"}},
      {"a game paused before", 1, 2, {"pause", "close menu", "show menu"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CNotingGame game;
    CVXBasicGame* saved = g_Game;
    g_Game = &game;
    g_MenuPauseDepth = c.depthBefore;
    ASSERT_EQ(OpenLoadPage(2, c.origin), nullptr);
    EXPECT_EQ(g_MenuPauseDepth, c.depthBefore + 1);
    Press(g_LoadGamePage, SAVEDPAGE_BACK);
    EXPECT_EQ(g_LoadGamePage, nullptr);
    EXPECT_EQ(g_MenuPauseDepth, c.depthBefore);
    EXPECT_EQ(game.log, c.want);
    g_Game = saved;
  }
  // Without a game nothing is paused or resumed.
  g_MenuPauseDepth = 0;
  ASSERT_EQ(OpenSavePage(2, 1), nullptr);
  EXPECT_EQ(g_MenuPauseDepth, 0);
}

// The game menu closes after the page it opened has paused the game: the
// pause passes from one to the other, the pause menu stays away, and the
// page's close resumes the game.
TEST_F(SavedGamePagesTest, TheGameMenuHandsItsPauseToThePage) {
  CNotingGame game;
  CVXBasicGame* saved = g_Game;
  g_Game = &game;
  auto* menu = MakeWindow<CVXUIGameMenu>();
  ASSERT_EQ(OpenSavePage(2, 2), nullptr);
  delete menu;
  EXPECT_EQ(g_MenuPauseDepth, 1);
  Press(g_SaveGamePage, SAVEDPAGE_BACK);
  EXPECT_EQ(g_MenuPauseDepth, 0);
  EXPECT_EQ(game.log, (std::vector<std::string>{"pause", "close menu", "pause", "close menu", "resume"}));
  g_Game = saved;
}

// A save made from the game menu shows the game as it stood when the menu
// opened, not the menu drawn over it since; back in the game nothing is kept.
TEST_F(SavedGamePagesTest, TheSavePreviewShowsTheGameViewWithoutTheMenu) {
  constexpr u32 VIEW_PIXEL = 0x1234;
  constexpr u32 MENU_PIXEL = 0x5678;
  CNotingGame game;
  CVXBasicGame* saved = g_Game;
  g_Game = &game;
  CHeadlessWindow& window = desk.osWindow;
  window.keepSurface = true;
  ASSERT_EQ(window.surface.Create(320, 240, PIXEL_555, nullptr, ROW_BOTTOM_UP, 0), nullptr);
  auto fill = [&](u32 pixel) {
    for (i32 y = 0; y < 240; ++y) {
      for (i32 x = 0; x < 320; ++x) window.surface.SetPixel(x, y, pixel);
    }
  };
  fill(VIEW_PIXEL);
  ASSERT_NE(OpenGameMenu(), nullptr);
  fill(MENU_PIXEL);  // the menu painted over the view
  ASSERT_EQ(OpenSavePage(2, 2), nullptr);
  const CBitmap* snapshot = g_SaveGamePage->GetSnapshot();
  ASSERT_NE(snapshot, nullptr);
  i32 menuPixels = 0;
  for (i32 y = 0; y < snapshot->GetHeight(); ++y) {
    for (i32 x = 0; x < snapshot->GetWidth(); ++x) menuPixels += snapshot->GetPixel(x, y) != VIEW_PIXEL;
  }
  EXPECT_EQ(menuPixels, 0);
  Press(g_SaveGamePage, SAVEDPAGE_BACK);
  EXPECT_FALSE(GameViewPictureKept());
  CloseGameMenu();
  window.keepSurface = false;
  g_Game = saved;
}

// A page that goes while it asks takes its question along; an answer that
// arrives after it went reaches nobody.
TEST_F(SavedGamePagesTest, AClosedPageTakesItsQuestionAlong) {
  Save("one.snr", 1000);
  ASSERT_EQ(OpenLoadPage(2, 2), nullptr);
  Press(g_LoadGamePage, SAVEDPAGE_DELETE);
  ASSERT_NE(OpenQuestion(), nullptr);
  delete g_LoadGamePage;
  EXPECT_EQ(OpenQuestion(), nullptr);
  Run();
  EXPECT_TRUE(fs::exists("profiles/p/one.snr"));
}

TEST_F(SavedGamePagesTest, TheMainMenusSavedGamesButtonOpensTheLoadPageAndWaitsForIt) {
  shell.profile.folder = "profiles/p";
  Save("trip.adv", 2000);
  MakeFrame();
  auto* menu = MakeWindow<CVXUIMainMenu>();
  frame->ShowMenu(menu);
  Run();
  ASSERT_EQ(frame->GetCurrentMenu(), menu);
  frame->SendMessage(menu, UIM_COMMAND, MAINMENU_SAVED, 0, 0);
  ASSERT_NE(g_LoadGamePage, nullptr);
  EXPECT_EQ(g_LoadGamePage->GetKind(), 1);
  // The menu takes no command meanwhile, nor shows around the smaller page.
  EXPECT_FALSE(menu->HasStyle(WS_VISIBLE));
  frame->SendMessage(menu, UIM_COMMAND, MAINMENU_QUIT, 0, 0);
  EXPECT_EQ(frame->GetEndFlag(), -1);
  Press(g_LoadGamePage, SAVEDPAGE_BACK);
  EXPECT_EQ(g_LoadGamePage, nullptr);
  EXPECT_TRUE(menu->HasStyle(WS_VISIBLE));
  frame->SendMessage(menu, UIM_COMMAND, MAINMENU_QUIT, 0, 0);
  EXPECT_EQ(frame->GetEndFlag(), 0);
}

}  // namespace
