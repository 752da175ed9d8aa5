/*
 * Checks how translation tables load XML files, look keys up and fill in numbered parameters, and
 * how the log of missing keys is kept on disk. Most tests write small files into a test folder,
 * load them and compare the returned text. A table built with a log path owns a recorder: lookups
 * that find nothing go into it, and the log file is written when the table is destroyed. Tests
 * that read that file therefore end the table's scope first. The map of text keys is tested alone,
 * without files.
 */
#include "engine/core/CTranslationTable.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/CMissingTranslationLog.h"
#include "tests/support/FailingFileService.h"
#include "tests/support/FileSystemFixture.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CXmlReader.h"

namespace {

// A null justText leaves the attribute out of the file, while an empty string would write it with
// an empty value.
struct TEntrySpec {
  const char* text;
  const char* result;
  const char* justText = nullptr;
};

// A ".loc.xml" file of the given entries, texts in the attribute escapes.
std::string LocFile(const std::vector<TEntrySpec>& entries, const char* attribute = "result") {
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<translationtable>\n";
  for (const TEntrySpec& e : entries) {
    // Only the values are escaped, so the attribute name has to be valid XML as it is passed.
    xml += "  <translationtableentry text=\"" + XmlEscape(e.text) + "\" " + attribute + "=\"" + XmlEscape(e.result) + "\"";
    if (e.justText) xml += " justtext=\"" + XmlEscape(e.justText) + "\"";
    xml += "/>\n";
  }
  return xml + "</translationtable>\n";
}

// Switches logging off for the length of a test and puts the former flag back, so a test that
// provokes errors neither logs them nor changes the setting for those that follow.
class TranslationTableTest : public CurrentFolderTest {
 protected:
  void SetUp() override {
    CurrentFolderTest::SetUp();
    savedLog = GetLog().enabled;
    GetLog().enabled = 0;
  }
  void TearDown() override {
    GetLog().enabled = savedLog;
    CurrentFolderTest::TearDown();
  }
  // Writes the file and loads it into table.
  void LoadInto(CTranslationTable& table, const std::vector<TEntrySpec>& entries) {
    // The same file name is used for each call, so a second call overwrites the file, while the
    // table itself adds the new entries to those it holds. A failed ASSERT leaves only this
    // helper; the calling test goes on.
    dir.Write("t.loc.xml", LocFile(entries));
    ASSERT_EQ(table.Load("t.loc.xml"), nullptr);
  }
  // Returns the keys in the recorder's order and drops the dates, which change from day to day.
  // The table must have been built with a log path, even an empty one, because the recorder is
  // used without a null check.
  std::vector<std::string> Recorded(const CTranslationTable& table) {
    std::vector<std::string> keys;
    for (const auto& [key, date] : table.GetRecorder()->GetEntries()) keys.push_back(key);
    return keys;
  }
  u8 savedLog = 0;
};

TEST_F(TranslationTableTest, LooksUpByKeyContextAndCase) {
  // The empty log name still gives the table a recorder, so missing keys can be inspected in
  // memory.
  CTranslationTable table("");
  LoadInto(table, {{"Attack", "Angriff"},
                   {"Open", "Öffnen"},
                   {"Open@Door", "Aufschließen"},
                   {"Quit", "Beenden", "Exit game"},
                   {"Empty", ""},
                   {"Line\nbreak \"quoted\" <&>", "Zeile"}});
  struct Case {
    const char* key;
    const char* context;
    const char* want;
    bool recorded;
  };
  // Key and context are joined with an @ and tried first, then the key alone. Open with Door finds
  // Open@Door, while Open with Window has no such entry and falls back to plain Open. A null and
  // an empty context both mean none.
  const Case cases[] = {
      {"Attack", nullptr, "Angriff", false},
      {"attack", nullptr, "Angriff", false},  // through the lower-case table
      {"ATTACK", "", "Angriff", false},
      {"Open", "Door", "Aufschließen", false},
      {"open", "DOOR", "Aufschließen", false},
      {"Open", "Window", "Öffnen", false},  // the key without its context
      {"Exit game", nullptr, "Beenden", false},  // the second key of an entry
      {"exit GAME", nullptr, "Beenden", false},
      {"Line\nbreak \"quoted\" <&>", nullptr, "Zeile", false},  // attribute escapes decoded
      {"Empty", nullptr, "Empty", true},  // an empty translation counts as missing
      {"Defend", "Wall", "Defend", true},
      {"123", nullptr, "123", false},  // digits only: no lookup, no record
      {"", nullptr, "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_STREQ(table.Translate(c.key, c.context), c.want);
  }
  // Missing keys are recorded with their context, once each.
  EXPECT_EQ(Recorded(table), (std::vector<std::string>{"Defend@Wall", "Empty"}));
  // Asking again for a key that is already recorded must not add a second entry, so the count
  // stays at two.
  table.Translate("Empty");
  EXPECT_EQ(Recorded(table).size(), 2u);
}

// One table passes through all the states in turn: never loaded, loaded, added to, cleared, failed
// and loaded again. Each block relies on what the one before left behind, so a load added in the
// middle changes the later expectations.
TEST_F(TranslationTableTest, LoadsAddClearsAndFailures) {
  CTranslationTable table;
  // Not loaded: every key comes back unchanged.
  EXPECT_STREQ(table.Translate("Attack"), "Attack");
  EXPECT_FALSE(table.IsLoaded());

  LoadInto(table, {{"Attack", "Angriff"}, {"Attack", "Attacke"}});  // the last entry wins
  EXPECT_STREQ(table.Translate("Attack"), "Attacke");
  dir.Write("more.loc.xml", LocFile({{"Defend", "Verteidigen"}}));
  ASSERT_EQ(table.Load("more.loc.xml"), nullptr);  // adds to what is held
  // The lower-case spelling must give the later entry too; a duplicate that replaced only the
  // exact key would still return Angriff here.
  EXPECT_STREQ(table.Translate("attack"), "Attacke");
  EXPECT_STREQ(table.Translate("Defend"), "Verteidigen");

  // Clear and another language: nothing of the former is found in either table.
  table.Clear();
  dir.Write("fr.loc.xml", LocFile({{"Defend", "Défendre"}}));
  ASSERT_EQ(table.Load("fr.loc.xml"), nullptr);
  EXPECT_STREQ(table.Translate("Attack"), "Attack");
  EXPECT_STREQ(table.Translate("attack"), "attack");
  EXPECT_STREQ(table.Translate("defend"), "Défendre");
  // The count starts afresh after Clear: one French entry, with nothing left of the two earlier
  // files.
  EXPECT_EQ(table.GetCount(), 1u);

  // A broken file empties the table and leaves it unloaded.
  dir.Write("bad.loc.xml", "<translationtable><translationtableentry text=\"A\" result=\"B\"/>");
  // The single entry is complete but the root element is never closed, so the load fails and even
  // that entry is not kept.
  EXPECT_NE(table.Load("bad.loc.xml"), nullptr);
  EXPECT_FALSE(table.IsLoaded());
  EXPECT_STREQ(table.Translate("Defend"), "Defend");
  EXPECT_EQ(table.Load("missing.loc.xml"), ERR_FILENOTFOUND);

  // Another attribute name; element and attribute names in any case.
  dir.Write("alt.loc.xml",
            "<t><TranslationTableEntry TEXT=\"Yes\" German=\"Ja\" result=\"x\"/><other text=\"No\" German=\"Nein\"/></t>");
  // The result comes from the German attribute, so the x in result is passed over. The element
  // called other is no entry, which is why No comes back unchanged below.
  ASSERT_EQ(table.LoadWithAttribute("alt.loc.xml", "german"), nullptr);
  EXPECT_STREQ(table.Translate("yes"), "Ja");
  EXPECT_STREQ(table.Translate("No"), "No");
}

TEST_F(TranslationTableTest, TranslatesInPlaceWhenItFits) {
  CTranslationTable table;
  LoadInto(table, {{"Hi", "Hallo"}});
  struct Case {
    const char* text;
    // The size the call is told, not that of the real buffer, which has 16 bytes in each case and
    // can hold the longest result.
    u32 size;
    const char* want;
  };
  // The size counts the terminator: Hallo needs 5 + 1 = 6 bytes, so 6 is enough and 5 leaves the
  // text as it was. The largest u32 would wrap to zero if one were added to it, so the fit check
  // must not do that.
  const Case cases[] = {
      {"Hi", 6, "Hallo"},  // exactly fits with its terminator
      {"Hi", 5, "Hi"},     // one short: unchanged
      {"Hi", 0xFFFFFFFFu, "Hallo"},
      {"", 16, ""},
      {"Ho", 16, "Ho"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    char buffer[16] = {};
    std::snprintf(buffer, sizeof(buffer), "%s", c.text);
    EXPECT_STREQ(table.TranslateInPlace(buffer, c.size), c.want);
  }
}

TEST_F(TranslationTableTest, FormatsPositionalParameters) {
  CTranslationTable table("");
  // The first entry swaps the order of its parameters: the number after the letter picks the
  // argument, not its place in the text.
  LoadInto(table, {{"%s1 hits %s2 for %d3", "%s2 hits %s1 for %d3"},
                   {"Unit A", "Einheit A"},
                   {"Percent", "%d1%% done, %D1 of %S2"},
                   {"Twice", "%s1 and %s1"},
                   {"Chain", "Done"},
                   {"Done", "Fertig"},
                   {"Bad letter", "%x1"},
                   {"No number", "ok %d"},
                   {"Zero", "%s0"},
                   {"Beyond", "%s1 %s4"},
                   {"Huge", "%d99999999999999999999"},
                   {"Trailing", "50%"},
                   {"Mixed", "%d1 %s2"}});
  struct Case {
    const char* key;
    // A string argument that is itself a key is translated before it is inserted, so Unit A
    // becomes Einheit A, while Unit B, which has no entry, stays as it is.
    std::vector<TTransArg> args;
    const char* want;
  };
  // A faulty parameter replaces the whole result with a message giving a position counted from
  // one. In "%x1" the bad letter is character 2; in "%s1 %s4" the 4 is character 7 and exceeds the
  // three arguments. Numbers start at 1, so "%s0" fails at its third character. A doubled percent
  // sign gives a single one.
  const Case cases[] = {
      {"%s1 hits %s2 for %d3", {"Unit A", "Unit B", 7}, "Unit B hits Einheit A for 7"},
      {"Percent", {-40, "Unit A"}, "-40% done, -40 of Einheit A"},
      {"Twice", {"x"}, "x and x"},
      {"Chain", {}, "Fertig"},  // a result that is itself a key is translated once more
      {"Untranslated %d1", {5}, "Untranslated 5"},
      {"Bad letter", {1}, "Bad parameter at pos 2"},
      {"No number", {1}, "Bad parameter at pos 5"},
      {"Zero", {"a"}, "Bad parameter at pos 3"},
      // The file asks for more than the code passes: refused, never read.
      {"Beyond", {"a", "b", "c"}, "Bad parameter at pos 7"},
      {"Huge", {1}, "Bad parameter at pos 22"},
      {"Trailing", {}, "Bad parameter at pos 3"},
      {"%s1", {}, "Bad parameter at pos 3"},
      // Each argument is written as its own kind, whatever the letter.
      {"Mixed", {"Unit A", 12}, "Einheit A 12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    char buffer[128];
    // Filling with z makes a missing terminator show up as extra characters in the comparison.
    std::memset(buffer, 'z', sizeof(buffer));
    EXPECT_STREQ(table.FormatArgs(buffer, sizeof(buffer), c.key, c.args.data(), static_cast<u32>(c.args.size())),
                 c.want);
  }
  char buffer[64];
  // The variadic form accepts C strings, std::string and unsigned values side by side and numbers
  // them in the order they are passed.
  EXPECT_STREQ(table.Format(buffer, sizeof(buffer), "%s1 hits %s2 for %d3", "Unit A", std::string("B"), 3u),
               "B hits Einheit A for 3");
}

TEST_F(TranslationTableTest, FormatStaysInsideTheBuffer) {
  CTranslationTable table;
  // Long expands to 4 * 10 = 40 characters, more than any size below. Umlaut is four bytes long,
  // the last two of them forming one UTF-8 character.
  LoadInto(table, {{"Long", "%s1%s1%s1%s1"}, {"Umlaut", "ab\xC3\xBC"}});
  struct Case {
    const char* key;
    u32 size;
    const char* want;
  };
  // One byte of each size goes to the terminator. Size 8 leaves seven characters, and the error
  // message is cut in the same way. For Umlaut, size 4 leaves three bytes, which would split the
  // last character, so it is dropped whole; size 5 holds everything.
  const Case cases[] = {
      {"Long", 8, "1234567"},
      {"Long", 1, ""},
      {"Umlaut", 4, "ab"},  // never half a character
      {"Umlaut", 5, "ab\xC3\xBC"},
      {"Bad %q", 8, "Bad par"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    char buffer[32];
    std::memset(buffer, 'z', sizeof(buffer));
    // Umlaut has no parameter, so the argument passed here is simply not used; a surplus argument
    // is no error.
    table.Format(buffer, c.size, c.key, "1234567890");
    EXPECT_STREQ(buffer, c.want);
    EXPECT_EQ(buffer[c.size], 'z');  // nothing past the size
  }
  char untouched = 'z';
  // With size 0 there is no room even for a terminator, so nothing may be written.
  table.Format(&untouched, 0, "Long", "x");
  EXPECT_EQ(untouched, 'z');
}

TEST(TransTextMap, FindsEveryKeyAcrossGrowth) {
  // Starting at 4 against 5000 keys forces the map to grow, and keys set before a growth must
  // still be found after it.
  CTransTextMap map(4);
  for (u32 i = 0; i < 5000; ++i) ASSERT_TRUE(map.Set("key " + std::to_string(i), i));
  ASSERT_TRUE(map.Set("key 17", 99));  // replaces
  EXPECT_EQ(map.GetCount(), 5000u);
  for (u32 i = 0; i < 5000; ++i) ASSERT_EQ(map.Find("key " + std::to_string(i)), i == 17 ? 99u : i);
  EXPECT_EQ(map.Find("key 5000"), CTransTextMap::NONE);
  // Six bytes with a zero at the end are not the five-byte key "key 1": keys are compared by
  // length and content, not as C strings.
  EXPECT_EQ(map.Find(std::string("key 1\0", 6)), CTransTextMap::NONE);
  map.Clear();
  EXPECT_EQ(map.Find("key 1"), CTransTextMap::NONE);
}

using MissingTranslationLogTest = TranslationTableTest;

TEST_F(MissingTranslationLogTest, KeepsOneEntryPerKeyWithTheLatestDateInKeyOrder) {
  // Dates of the file are kept until a key is asked for again.
  dir.Write("logs/game.loc.xml",
            "<translationtable><translationtableentry date=\"01/02/2025\" text=\"Old\\nkey\"/>"
            "<TRANSLATIONTABLEENTRY TEXT=\"Zebra\" Date=\"03/03/2001\" other=\"x\"/><unknown text=\"No\"/>"
            "<translationtableentry text=\"Zebra\" date=\"04/03/2001\"/></translationtable>");
  const std::string today = MissingTranslationDate();
  {
    // The constructor already reads the former log, which gives two entries: Zebra appears twice
    // in it and the later date wins, and the unknown element is skipped.
    CTranslationTable table("logs/game.loc.xml");
    LoadInto(table, {{"Known", "Bekannt"}});
    ASSERT_EQ(table.GetRecorder()->GetEntries().size(), 2u);
    EXPECT_EQ(table.GetRecorder()->GetEntries().at("Zebra"), "04/03/2001");
    // Zebra has no translation, so asking for it replaces its old date with today's. The key with
    // the line break is never asked for and keeps the date from the file.
    table.Translate("Zebra");
    table.Translate("New", "Menu");
    table.Translate("Known");
    table.Translate("B key");
    table.Translate("New", "Menu");
    EXPECT_EQ(Recorded(table), (std::vector<std::string>{"B key", "New@Menu", "Old\nkey", "Zebra"}));
  }
  // Written when the table went, sorted by key bytes, byte for byte.
  EXPECT_EQ(dir.Read("logs/game.loc.xml"),
            "\t<translationtable>\r\n"
            "\t\t<translationtableentry\r\n\t\t\tdate=\"" + today + "\"\r\n\t\t\ttext=\"B key\"/>\r\n"
            "\t\t<translationtableentry\r\n\t\t\tdate=\"" + today + "\"\r\n\t\t\ttext=\"New@Menu\"/>\r\n"
            "\t\t<translationtableentry\r\n\t\t\tdate=\"01/02/2025\"\r\n\t\t\ttext=\"Old\\nkey\"/>\r\n"
            "\t\t<translationtableentry\r\n\t\t\tdate=\"" + today + "\"\r\n\t\t\ttext=\"Zebra\"/>\r\n"
            "\t</translationtable>\r\n");
  ASSERT_EQ(today.size(), 10u);
  EXPECT_EQ(today[2], '/');
  EXPECT_EQ(today[5], '/');
  CMissingTranslationLog reread("logs/game.loc.xml");
  EXPECT_EQ(reread.GetEntries().at("Old\nkey"), "01/02/2025");
  // Reading a log does not mark it as changed; only touching a key does.
  EXPECT_FALSE(reread.IsChanged());
}

TEST_F(MissingTranslationLogTest, EmptyLogAndKeysOfAnyLength) {
  {
    CMissingTranslationLog empty("empty.loc.xml");
    // An explicit save writes the empty root element even though no key was touched.
    EXPECT_EQ(empty.Save(), nullptr);
  }
  EXPECT_EQ(dir.Read("empty.loc.xml"), "\t<translationtable>\r\n\t</translationtable>\r\n");
  // Far past any line buffer, with every escaped character.
  std::string longKey(5000, 'k');
  longKey += "\"<&>\\\r\n end";
  {
    CMissingTranslationLog log("long.loc.xml");
    // No save is called here: the log is written when it goes out of scope, and the 5011-character
    // key has to come back exactly, line break and backslash included.
    log.Touch(longKey.c_str());
    EXPECT_TRUE(log.IsChanged());
  }
  CMissingTranslationLog reread("long.loc.xml");
  ASSERT_EQ(reread.GetEntries().size(), 1u);
  EXPECT_EQ(reread.GetEntries().begin()->first, longKey);
}

TEST_F(MissingTranslationLogTest, DamagedUnnamedOrUnwritableFiles) {
  // A damaged file is refused and survives the log untouched.
  const std::string damaged = "<translationtable><translationtableentry text=\"A\"";
  dir.Write("broken.loc.xml", damaged);
  {
    CMissingTranslationLog broken("broken.loc.xml");
    EXPECT_TRUE(broken.GetEntries().empty());
    EXPECT_TRUE(broken.IsRefused());
    // The touched key stays in memory only; a refused log does not write itself on destruction, so
    // the damaged text is still there to compare.
    broken.Touch("B");
  }
  EXPECT_EQ(dir.Read("broken.loc.xml"), damaged);
  {
    CMissingTranslationLog nameless("");
    nameless.Touch("A");
    EXPECT_EQ(nameless.Save(), ERR_BADPARAMS);
  }
  // A folder that does not exist: the write fails quietly and leaves nothing.
  {
    CMissingTranslationLog unwritable("nowhere/x.loc.xml");
    unwritable.Touch("A");
  }
  EXPECT_EQ(FileExists("nowhere/x.loc.xml"), 0);
}

TEST_F(MissingTranslationLogTest, AFailedWriteKeepsTheFormerFile) {
  dir.Write("out/keys.loc.xml", "former");
  CFailingFileService* failing = CFailingFileService::Register("out");
  ASSERT_NE(failing, nullptr);
  CMissingTranslationLog log("out/keys.loc.xml");
  // The former file is no log: refused, so only an explicit save replaces it.
  log.Touch("A key long enough to pass the budget");
  // A budget of 20 is too small for a log holding this 36-character key, so the save fails, and
  // the target must still have its former content.
  failing->SetBudget(20);
  EXPECT_NE(log.Save(), nullptr);
  EXPECT_EQ(dir.Read("out/keys.loc.xml"), "former");
  failing->SetBudget(CFailingFileService::UNLIMITED);
  // The failed save has not lost the entries, so the same log can be saved again once writing
  // works.
  EXPECT_EQ(log.Save(), nullptr);
  CMissingTranslationLog reread("out/keys.loc.xml");
  EXPECT_EQ(reread.GetEntries().count("A key long enough to pass the budget"), 1u);
}

}  // namespace
