// Notes: reading Notes.xml by name and as a list, the written file byte for
// byte, escapes and long texts round trip, the translation template, a
// failed write keeping the former file, a damaged file giving no notes; the
// notes manager's giving and taking, both sets, its saved section and the
// script functions.
#include "game/services/Notes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/CTranslationTable.h"
#include "engine/script/CInterpreter.h"
#include "engine/script/CScriptCompiler.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptSystem.h"
#include "engine/script/TScriptBlock.h"
#include "game/services/CVXNotifications.h"
#include "game/services/NotesManager.h"
#include "tests/engine/core/PersistBytes.h"
#include "tests/game/services/NoticeWorld.h"
#include "tests/game/services/ScriptSlices.h"
#include "tests/support/FailingFileService.h"
#include "tests/support/FileSystemFixture.h"
#include "tests/support/SeamScopes.h"

namespace {

using NotesFileTest = CurrentFolderTest;

// Checks two layers. CVXNoteSet reads notes from XML into a map by name or into a list in file
// order, and writes either one back; CVXNotesManager gives out notes from the game's and the map's
// sets and tells the host and the notifications about it. Loading, saving and exporting return
// nullptr on success and an error otherwise. The manager tests work on globals created in SetUp
// and deleted in TearDown, and the script tests put a script machine on top of them. Note builds
// the text of one note element for the files written here.
std::string Note(const std::string& attributes) { return "<note " + attributes + "/>"; }

TEST_F(NotesFileTest, ReadByNameAndAsList) {
  struct TCase {
    const char* what;
    std::string file;
    std::vector<std::string> wantIds;  // by name, in map order
    std::string id;                    // the note looked at
    size_t wantListSize;
  };
  const TCase cases[] = {
      {"a later note of a name replaces every field",
       "<notes>" + Note("id=\"a\" text=\"first\" icon=\"i.rle\" map=\"m\" locationx=\"1\" locationy=\"2\"") +
           Note("id=\"a\" text=\"second\"") + "</notes>",
       {"a"}, "a", 2},
      {"names of elements and attributes in any case", "<Notes><NOTE ID=\"up\" Text=\"t\" LOCATIONX=\"5\" locationY=\"6\" MAP=\"m\"/></Notes>",
       {"up"}, "up", 1},
      {"locationx alone leaves y at -1", "<notes>" + Note("id=\"x\" locationx=\"7\"") + "</notes>", {"x"}, "x", 1},
      {"no id is the empty name; other elements and attributes ignored",
       "<root><other id=\"no\"/><group>" + Note("text=\"nameless\" colour=\"red\"") + "</group></root>",
       {""}, "", 1},
  };
  CVXNote second;
  second.text = "second";
  CVXNote upper;
  upper.text = "t";
  upper.x = 5;
  upper.y = 6;
  upper.mapname = "m";
  CVXNote xOnly;
  xOnly.x = 7;
  CVXNote nameless;
  nameless.text = "nameless";
  // wants[i] belongs to cases[i], so a new case needs its expected note at the same index. Fields
  // not set above keep the defaults of CVXNote; in the first case this shows that the icon, map
  // and place of the earlier note are gone and not inherited.
  const CVXNote wants[] = {second, upper, xOnly, nameless};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const TCase& c = cases[i];
    dir.Write("Notes.xml", c.file);
    CVXNoteSet set;
    // The second argument picks the target: false fills the map by name, true fills the list. The
    // same set is used for both loads, so each can be seen to leave the other container alone.
    ASSERT_EQ(set.Load("Notes.xml", false, true), nullptr) << c.what;
    std::vector<std::string> ids;
    for (const auto& [id, note] : set.ByName()) ids.push_back(id);
    EXPECT_EQ(ids, c.wantIds) << c.what;
    const CVXNote* note = set.Find(c.id);
    ASSERT_NE(note, nullptr) << c.what;
    EXPECT_EQ(note->text, wants[i].text) << c.what;
    EXPECT_EQ(note->icon, wants[i].icon) << c.what;
    EXPECT_EQ(note->mapname, wants[i].mapname) << c.what;
    EXPECT_EQ(note->x, wants[i].x) << c.what;
    EXPECT_EQ(note->y, wants[i].y) << c.what;
    EXPECT_EQ(note->key, 0) << c.what;
    EXPECT_TRUE(set.List().empty()) << c.what;

    ASSERT_EQ(set.Load("Notes.xml", true, true), nullptr) << c.what;
    ASSERT_EQ(set.List().size(), c.wantListSize) << c.what;
    // List notes get the keys 1, 2 and so on in file order, while notes in the map keep key 0. In
    // the first case both notes named a stay in the list, with keys 1 and 2, though the map holds
    // a single one.
    for (size_t k = 0; k < set.List().size(); ++k) EXPECT_EQ(set.List()[k].key, static_cast<i32>(k + 1)) << c.what;
    // A list load leaves the map alone.
    EXPECT_EQ(set.ByName().size(), c.wantIds.size()) << c.what;
  }
  CVXNote none;
  none.x = 7;
  // A place needs both coordinates; here x is 7 but y is still -1.
  EXPECT_FALSE(none.HasLocation());
}

TEST_F(NotesFileTest, WrittenByNameInByteOrderAsGoldenBytes) {
  // The texts number the notes in the order the map must write them. Capitals come before small
  // letters in byte order, so B precedes a, and b precedes ba because a name sorts before a longer
  // one that begins with it. The file has them exactly the other way round, which tells map order
  // from list order.
  dir.Write("Notes.xml", "<notes>" + Note("id=\"ba\" text=\"4\"") + Note("id=\"b\" text=\"3\"") +
                             Note("id=\"a\" text=\"2\" icon=\"ic.rle\" map=\"Vale\" locationx=\"10\" locationy=\"-1\"") +
                             Note("id=\"B\" text=\"1\"") + "</notes>");
  CVXNoteSet set;
  ASSERT_EQ(set.Load("Notes.xml", false, true), nullptr);
  ASSERT_EQ(set.Save("out.xml", false), nullptr);
  // Builds the expected bytes of one note: an attribute to a line, three tabs deep, with CR LF
  // line ends. The six attributes are written even when they are empty or -1, so a note without a
  // place still has both location lines.
  const auto note = [](const char* id, const char* text, const char* icon, const char* map, const char* x,
                       const char* y) {
    return std::string("\t\t<note\r\n\t\t\tid=\"") + id + "\"\r\n\t\t\ttext=\"" + text + "\"\r\n\t\t\ticon=\"" + icon +
           "\"\r\n\t\t\tmap=\"" + map + "\"\r\n\t\t\tlocationx=\"" + x + "\"\r\n\t\t\tlocationy=\"" + y + "\"/>\r\n";
  };
  EXPECT_EQ(dir.Read("out.xml"), "\t<notes>\r\n" + note("B", "1", "", "", "-1", "-1") +
                                     note("a", "2", "ic.rle", "Vale", "10", "-1") + note("b", "3", "", "", "-1", "-1") +
                                     note("ba", "4", "", "", "-1", "-1") + "\t</notes>\r\n");
  // The list keeps the file's order and its repeats.
  ASSERT_EQ(set.Load("Notes.xml", true, true), nullptr);
  ASSERT_EQ(set.Save("list.xml", true), nullptr);
  EXPECT_EQ(dir.Read("list.xml"), "\t<notes>\r\n" + note("ba", "4", "", "", "-1", "-1") +
                                      note("b", "3", "", "", "-1", "-1") +
                                      note("a", "2", "ic.rle", "Vale", "10", "-1") +
                                      note("B", "1", "", "", "-1", "-1") + "\t</notes>\r\n");
}

TEST_F(NotesFileTest, QuotesLineBreaksAndLongTextsRoundTrip) {
  // The second text mixes CR LF, a lone LF and a lone CR, which must come back as three different
  // breaks; XML readers commonly turn raw breaks inside an attribute into blanks. The third is
  // long and ends in characters that need escaping, so a text cut short would be noticed.
  const std::string texts[] = {
      "say \"hi\" <b> & 'x' \\ back",
      "two\r\nlines\nand a\rthird",
      std::string(100000, 'w') + "\"<>&",
      "",
  };
  for (const std::string& text : texts) {
    CVXNoteSet set;
    CVXNamedNote note;
    // The name needs escaping too, since the note is looked up by it after the load.
    note.id = "q \"<id>\"";
    note.text = text;
    note.icon = "a&b.rle";
    note.mapname = "map \"one\"";
    note.x = -5;
    // The largest i32 must be read without overflow, and the x of -5 shows that negative numbers
    // other than -1 are kept.
    note.y = 2147483647;
    // The note is saved from the list and read back into the map, so the round trip also covers
    // the step from one container to the other.
    set.List().push_back(note);
    ASSERT_EQ(set.Save("round.xml", true), nullptr);
    CVXNoteSet back;
    ASSERT_EQ(back.Load("round.xml", false, true), nullptr) << text.substr(0, 40);
    const CVXNote* read = back.Find(note.id);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->text, text);
    EXPECT_EQ(read->icon, note.icon);
    EXPECT_EQ(read->mapname, note.mapname);
    EXPECT_EQ(read->x, -5);
    EXPECT_EQ(read->y, 2147483647);
  }
}

TEST_F(NotesFileTest, TranslationTemplateFromTheMapElseTheList) {
  dir.Write("Notes.xml", "<notes>" + Note("id=\"z\" text=\"Zed\"") + Note("id=\"a\" text=\"A \\'q\\'\"") + "</notes>");
  CVXNoteSet set;
  ASSERT_EQ(set.Load("Notes.xml", true, true), nullptr);
  ASSERT_EQ(set.ExportTranslationTable("list.loc.xml"), nullptr);
  const auto entry = [](const char* text) {
    return std::string("\t\t<translationtableentry\r\n\t\t\ttext=\"") + text + "\"\r\n\t\t\tresult=\"\"/>\r\n";
  };
  // Only the list has been loaded so far, so its file order is used, Zed first. The backslashes
  // before the quotes are copied into the template as they stand in the notes file.
  EXPECT_EQ(dir.Read("list.loc.xml"),
            "\t<translationtable>\r\n" + entry("Zed") + entry("A \\'q\\'") + "\t</translationtable>\r\n");
  // The list still holds both notes after this load, so an export in name order, a before z, shows
  // that a filled map is preferred to it.
  ASSERT_EQ(set.Load("Notes.xml", false, true), nullptr);
  ASSERT_EQ(set.ExportTranslationTable("map.loc.xml"), nullptr);
  EXPECT_EQ(dir.Read("map.loc.xml"),
            "\t<translationtable>\r\n" + entry("A \\'q\\'") + entry("Zed") + "\t</translationtable>\r\n");
  // The template is a translation table: filled in, it reads back.
  dir.Write("filled.xml", "<translationtable><translationtableentry text=\"a\" result=\"Ein A\"/></translationtable>");
  EXPECT_EQ(set.LoadTranslations("filled.xml", true), nullptr);
  ASSERT_NE(set.Translations(), nullptr);
  EXPECT_STREQ(set.Translations()->Translate("a"), "Ein A");
}

TEST_F(NotesFileTest, FolderTranslationsLaterFoldersOverEarlierOnes) {
  const auto table = [](const char* key, const char* result) {
    return std::string("<translationtable><translationtableentry text=\"") + key + "\" result=\"" + result +
           "\"/></translationtable>";
  };
  dir.Write("loc/Maps/a/Notes.xml", table("cave", "Hoehle A") + "");
  dir.Write("loc/Maps/b/Notes.xml", table("cave", "Hoehle B"));
  // Only files called Notes.xml count. Folder c comes after b, so if this file were read its "no"
  // would replace the result expected below.
  dir.Write("loc/Maps/c/other.xml", table("cave", "no"));
  CVXNoteSet set;
  // With false the path is a folder whose subfolders are searched; with true, as in the last
  // check, it is a single file. A missing folder is no error, but a missing file is.
  EXPECT_EQ(set.LoadTranslations("loc/Maps/", false), nullptr);
  EXPECT_STREQ(set.Translations()->Translate("cave"), "Hoehle B");
  // A folder that does not exist leaves an empty table.
  EXPECT_EQ(set.LoadTranslations("nowhere/", false), nullptr);
  // A text without an entry translates to itself, so getting "cave" back also shows that the table
  // of the previous load was dropped and not added to.
  EXPECT_STREQ(set.Translations()->Translate("cave"), "cave");
  EXPECT_NE(set.LoadTranslations("missing.xml", true), nullptr);
}

TEST_F(NotesFileTest, AFailedWriteKeepsTheFormerFile) {
  dir.Write("out/Notes.xml", "former");
  CFailingFileService* failing = CFailingFileService::Register("out");
  ASSERT_NE(failing, nullptr);
  CVXNoteSet set;
  CVXNamedNote note;
  note.id = "n";
  note.text = std::string(200, 't');
  set.List().push_back(note);
  // A budget of 0 refuses the write from the start; 20 and 150 let some of it through and then
  // fail, since the note's text alone is 200 characters long. In each case the former content must
  // still be readable, so the target may not be emptied or overwritten before the new text is
  // complete.
  for (const u64 budget : {0ull, 20ull, 150ull}) {
    failing->SetBudget(budget);
    EXPECT_NE(set.Save("out/Notes.xml", true), nullptr) << budget;
    EXPECT_EQ(dir.Read("out/Notes.xml"), "former") << budget;
    // The export is aimed at the same path, so its failure is held to the same rule as that of
    // Save.
    EXPECT_NE(set.ExportTranslationTable("out/Notes.xml"), nullptr) << budget;
    EXPECT_EQ(dir.Read("out/Notes.xml"), "former") << budget;
  }
  failing->SetBudget(CFailingFileService::UNLIMITED);
  // The same set and path now succeed, which shows that the failed attempts left nothing behind
  // that blocks a later write.
  ASSERT_EQ(set.Save("out/Notes.xml", true), nullptr);
  EXPECT_NE(dir.Read("out/Notes.xml").find(note.text), std::string::npos);
}

TEST_F(NotesFileTest, ADamagedOrMissingFileGivesNoNotes) {
  // The first three have a well-formed start before the fault: a tag cut off, a closing tag of the
  // wrong name, and an attribute given twice. A load is all or nothing here, so the note "kept"
  // must not stay in the set even though it could be read.
  const std::string damaged[] = {
      "<notes>" + Note("id=\"kept\"") + "<note id=\"x\"",
      "<notes>" + Note("id=\"kept\"") + "</other>",
      "<notes>" + Note("id=\"kept\" id=\"twice\""),
      "",
  };
  for (const std::string& file : damaged) {
    dir.Write("Notes.xml", file);
    CVXNoteSet set;
    // Old entries are put into both containers first; finding them empty afterwards means that a
    // failed load also clears what was there before.
    set.ByName()["old"] = CVXNote{};
    set.List().push_back(CVXNamedNote{});
    EXPECT_NE(set.Load("Notes.xml", false, true), nullptr) << file;
    EXPECT_TRUE(set.ByName().empty()) << file;
    EXPECT_NE(set.Load("Notes.xml", true, true), nullptr) << file;
    EXPECT_TRUE(set.List().empty()) << file;
  }
  CVXNoteSet set;
  EXPECT_NE(set.Load("absent.xml", false, false), nullptr);
  EXPECT_TRUE(set.ByName().empty());
}

// ---- The notes manager ----

// What the running game and the view would be told.
struct TRecordedNotesHost : IVXNotesHost {
  // The answers come from the plain fields map and testPlay, so a test moves to another map or
  // into test play by assigning them. The remaining methods just record their calls.
  std::string CurrentMapName() override { return map; }
  bool IsEditorTestPlay() override { return testPlay; }
  void PrintConsole(const std::string& text) override { lines.push_back(text); }
  void ShowMarker(const std::string& name, const CVXNote&) override { markers.push_back(name); }
  void RefreshDialog() override { ++refreshes; }
  void ShowDialog(const std::string& name) override { shown.push_back(name); }
  std::string map = "Vale";
  bool testPlay = false;
  std::vector<std::string> lines, markers, shown;
  i32 refreshes = 0;
};

// The console lines of the notifications "note added" and "note removed".
struct TNotificationLines : IVXNotificationParts {
  // Kept apart from the host's lines because giving a note prints in both places: the
  // notification's text here and the note's own text at the host.
  void PrintConsole(const std::string& text) override { lines.push_back(text); }
  std::vector<std::string> lines;
};

class NotesManagerTest : public CurrentFolderTest {
 public:
  void SetUp() override {
    CurrentFolderTest::SetUp();
    dir.Write("data/vxNotifications.xml",
              "<n><notification id=\"note added\" text=\"added\" activetime=\"0\"/>"
              "<notification id=\"note removed\" text=\"removed\" activetime=\"0\"/></n>");
    LoadNotifications();
    CreateNoteSets();
    CreateNotesManager();
    // The name "both" is in both sets with different texts, which shows whose definition is used.
    // The other four each miss something a marker on Vale needs: "game" and "no map" have no map
    // name, "elsewhere" lies on Hills, and "no place" has an x of -1.
    Define(*g_GameNoteSet, "both", "game's", "Vale", 10, 20);
    Define(*g_GameNoteSet, "game", "game only", "", 1, 2);
    Define(*g_MapNoteSet, "both", "map's", "Vale", 30, 40);
    Define(*g_MapNoteSet, "elsewhere", "other map", "Hills", 5, 5);
    Define(*g_MapNoteSet, "no place", "nowhere", "Vale", -1, 5);
    Define(*g_MapNoteSet, "no map", "no map name", "", 5, 5);
  }
  void TearDown() override {
    // Taken down in the reverse order of SetUp, the manager before the note sets and the base
    // class last.
    DeleteNotesManager();
    DeleteNoteSets();
    UnloadNotifications();
    CurrentFolderTest::TearDown();
  }
  static void Define(CVXNoteSet& set, const char* id, const char* text, const char* map, i32 x, i32 y) {
    // Writes straight into the map by name, creating the entry if needed, so these tests need no
    // notes file.
    CVXNote& note = set.ByName()[id];
    note.text = text;
    note.mapname = map;
    note.x = x;
    note.y = y;
  }
  // Notifications post into a running world.
  notice_test::TNoticeWorld world;
  // Being members, the world and both services are in place before SetUp runs and last until after
  // TearDown, so the globals are still set while the manager is deleted.
  TServiceScope<IVXNotesHost, TRecordedNotesHost> host{g_NotesHost};
  TServiceScope<IVXNotificationParts, TNotificationLines> notifications{g_NotificationParts};
};

TEST_F(NotesManagerTest, GivingAndTaking) {
  CVXNotesManager& notes = *g_NotesManager;
  notes.GiveNote("both");
  notes.GiveNote("both");
  // The map's set goes before the game's when both define a name. The second GiveNote of an active
  // note does nothing: the checks below find one marker, one notification, one console line and
  // one refresh for the two calls.
  EXPECT_EQ(notes.Find("both")->text, "map's");
  EXPECT_EQ(host.impl.markers, std::vector<std::string>{"both"});
  EXPECT_EQ(notifications.impl.lines, std::vector<std::string>{"added"});
  EXPECT_EQ(host.impl.lines, std::vector<std::string>{"map's"});
  EXPECT_EQ(host.impl.refreshes, 1);

  // Only a note of the current map with a whole place gets a marker.
  for (const char* name : {"game", "elsewhere", "no place", "no map"}) notes.GiveNote(name);
  EXPECT_EQ(host.impl.markers, std::vector<std::string>{"both"});
  EXPECT_EQ(notes.Active().size(), 5u);

  notes.RemoveNote("both");
  EXPECT_FALSE(notes.IsActive("both"));
  EXPECT_EQ(notifications.impl.lines.back(), "removed");
  // One refresh for the first note, four for the loop and one for the removal make 6.
  EXPECT_EQ(host.impl.refreshes, 6);

  // Unknown names are silent in play and reported in the editor's test play.
  notes.GiveNote("unknown");
  notes.RemoveNote("both");
  // The five lines are the texts of the five notes given; neither the removal nor the unknown
  // names added any.
  EXPECT_EQ(host.impl.lines.size(), 5u);
  host.impl.testPlay = true;
  notes.GiveNote("unknown");
  notes.RemoveNote("both");
  EXPECT_EQ(host.impl.lines.back(), "'RemoveNote': Note named 'both' not found!");
  EXPECT_EQ(host.impl.lines[host.impl.lines.size() - 2], "'GiveNote': Note named 'unknown' not found!");

  const size_t told = notifications.impl.lines.size();
  notes.Clear();
  EXPECT_TRUE(notes.Active().empty());
  // Clear drops the notes without a "removed" notification and without a refresh, so both counts
  // stay where they were.
  EXPECT_EQ(notifications.impl.lines.size(), told);
  EXPECT_EQ(host.impl.refreshes, 6);

  // After a map change the notes of the new map get their markers.
  host.impl.map = "Hills";
  host.impl.markers.clear();
  // On Hills "elsewhere" gets a marker as it is given and "both" does not. The record is emptied
  // again after this, so that the last check sees only what RecreateNoteMarkers adds for Vale.
  notes.GiveNote("elsewhere");
  notes.GiveNote("both");
  host.impl.markers.clear();
  host.impl.map = "Vale";
  RecreateNoteMarkers();
  EXPECT_EQ(host.impl.markers, std::vector<std::string>{"both"});
}

TEST_F(NotesManagerTest, SavedSectionLoadsBackByteForByte) {
  for (const char* name : {"no map", "both", "game", "elsewhere"}) g_NotesManager->GiveNote(name);
  const Bytes saved = PersistSave(*g_NotesManager);
  // A load reads the note sets anew (here: no files, so no definitions) and
  // keeps the saved copies of the notes.
  CVXNotesManager loaded;
  // One note is already active before the load, and the saved section holds it as well; the result
  // must still be four notes.
  loaded.GiveNote("game");
  ASSERT_EQ(PersistLoad(saved, [&](CVXPersistStream& s) { loaded.Persist(s); }), nullptr);
  EXPECT_TRUE(g_MapNoteSet->ByName().empty());
  EXPECT_EQ(loaded.Active().size(), 4u);
  EXPECT_EQ(loaded.Find("both")->x, 30);
  EXPECT_EQ(loaded.Find("both")->text, "map's");
  // Saving the loaded manager again must give the same bytes, so neither the order of the notes
  // nor any saved field may change on the way through.
  EXPECT_EQ(PersistSave(loaded), saved);

  // No note: count 0 and nothing after it.
  loaded.Clear();
  const Bytes empty = PersistSave(loaded);
  EXPECT_LT(empty.size(), saved.size());
  CVXNotesManager none;
  ASSERT_EQ(PersistLoad(empty, [&](CVXPersistStream& s) { none.Persist(s); }), nullptr);
  EXPECT_TRUE(none.Active().empty());
  EXPECT_EQ(empty, PersistSave([](CVXPersistStream& s) {
              i32 count = 0;
              s.PersistInt(count, "count");
            }));

  // Builds a section that holds a count and no notes after it.
  const auto withCount = [](i32 count) {
    return PersistSave([count](CVXPersistStream& s) {
      i32 value = count;
      s.PersistInt(value, "count");
    });
  };
  // A negative count, a note that is promised but not there, and a count far beyond the data must
  // each end in an error.
  for (const i32 count : {-1, 1, 0x7FFFFFFF}) {
    CVXNotesManager damaged;
    EXPECT_NE(PersistLoad(withCount(count), [&](CVXPersistStream& s) { damaged.Persist(s); }), nullptr) << count;
  }
}

class NotesScriptTest : public NotesManagerTest {
 public:
  void SetUp() override {
    NotesManagerTest::SetUp();
    // The compiler factory is set before Init, and the note functions are the only ones
    // registered, so the scripts below can use nothing else from the game.
    g_ScriptVM.SetCompilerFactory(&CreateScriptCompiler);
    const TScriptRegistrar registrars[] = {&RegisterNoteBindings};
    ASSERT_EQ(g_ScriptVM.Init(registrars, std::size(registrars), nullptr), nullptr);
  }
  void TearDown() override {
    // The script functions work on the global manager and note sets, so the machine is shut down
    // before those are deleted.
    g_ScriptVM.Shutdown();
    NotesManagerTest::TearDown();
  }
  static void Run(const std::string& text) {
    RunScriptText(text);
  }
};

TEST_F(NotesScriptTest, ScriptsGiveTakeAskAndShow) {
  // GiveNote of "no map" serves as the script's answer: it is reached only if IsNoteActive is true
  // for "both" and false for the removed "game".
  Run("GiveNote(\"both\"); GiveNote(\"game\"); RemoveNote(\"game\");"
      "if (IsNoteActive(\"both\") && !IsNoteActive(\"game\")) GiveNote(\"no map\");"
      "ShowNotes();");
  EXPECT_TRUE(g_NotesManager->IsActive("no map"));
  // ShowNotes without a name reaches the host as an empty string.
  EXPECT_EQ(host.impl.shown, std::vector<std::string>{""});
  Run("ClearNotes(); if (!IsNoteActive(\"both\")) GiveNote(\"game\");");
  // One note left means that ClearNotes dropped "both" and "no map" before "game" was given.
  EXPECT_EQ(g_NotesManager->Active().size(), 1u);
  EXPECT_TRUE(g_NotesManager->IsActive("game"));
}

}  // namespace
