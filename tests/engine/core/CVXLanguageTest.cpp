/*
 * Checks the process-wide language object: choosing a language, translating the program's texts,
 * and mapping the local folders of a game and a map. SetLanguage loads the game table and routes
 * TranslateText through it. MountLocalData then makes LocalGameData/ and LocalMapData/ stand for
 * folders of the chosen language and loads the adventure table, so a language has to be set before
 * mounting. Shutdown ends all this and writes the missing keys to the log.
 */
#include "engine/core/CVXLanguage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/CVXPersistStreamDump.h"
#include "tests/engine/core/PersistFixture.h"
#include "tests/support/FileSystemFixture.h"
#include "zovm/base/TextTranslator.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CTransFS.h"

namespace {

// Nothing is escaped here, so both texts have to be free of quotes and other XML special
// characters.
std::string Entry(const char* text, const char* result) {
  return std::string("<translationtableentry text=\"") + text + "\" result=\"" + result + "\"/>";
}

std::string LanguageLocFile(const std::string& entries) { return "<translationtable>" + entries + "</translationtable>"; }

// Reads through FileOpen, so mounted aliases such as LocalMapData/ are resolved. A failed open
// returns the error text in angle brackets, so the reason appears in the failed comparison.
std::string ReadText(const char* path) {
  TErrorId error = nullptr;
  TFilePtr file = FileOpen(path, FILE_MODE_READ_SHARED, &error);
  if (!file) return std::string("<") + (error ? error : "null") + ">";
  std::string text(file->GetSize(), '\0');
  u32 done = 0;
  (void)file->Read(text.data(), static_cast<u32>(text.size()), &done);
  // Keeps only the bytes really read, so a short read does not leave zeros at the end of the text.
  return text.substr(0, done);
}

// The process's language, reset around each test: tables, mounts and the
// text translator go with it.
class LanguageTest : public CurrentFolderTest {
 protected:
  void SetUp() override {
    CurrentFolderTest::SetUp();
    savedLog = GetLog().enabled;
    GetLog().enabled = 0;
    dir.Write("CurrentLang/game.loc.xml", LanguageLocFile(Entry("Quit", "Beenden") + Entry("Open@Gallery:Door", "Tür auf")));
    dir.Write("CurrentGame/local/German/notes.xml", "<notes/>");
    dir.Write("CurrentGame/local/German/adventure.loc.xml", LanguageLocFile(Entry("Hero", "Held")));
    dir.Write("CurrentGame/local/German/maps/north/map.txt", "north");
    dir.Write("CurrentGame/local/German/maps/south/map.txt", "south");
    dir.Write("logs/vx.log", "");  // the program makes its logs folder at start
  }
  void TearDown() override {
    // Runs before the base class tears down, because ending the game table writes
    // logs/game.loc.xml, which needs the test's folder.
    g_Language.Shutdown();
    GetLog().enabled = savedLog;
    CurrentFolderTest::TearDown();
  }
  u8 savedLog = 0;
};

TEST_F(LanguageTest, SetLanguageLoadsTheGameTableAndTheTranslator) {
  EXPECT_STREQ(TranslateText("Quit", nullptr), "Quit");  // no translator yet
  ASSERT_TRUE(g_Language.SetLanguage("German"));
  EXPECT_EQ(g_Language.GetLanguage(), "German");
  ASSERT_NE(g_GameTranslationTable, nullptr);
  EXPECT_STREQ(g_GameTranslationTable->Translate("quit"), "Beenden");
  // The window system's texts go through the same table, with their context.
  EXPECT_STREQ(TranslateText("Open", "Gallery:Door"), "Tür auf");
  char buffer[32] = "Quit";
  EXPECT_STREQ(TranslateTextInPlace(buffer, sizeof(buffer), nullptr), "Beenden");

  // Setting it again reloads the same table from the file as it is now.
  CTranslationTable* table = g_GameTranslationTable;
  dir.Write("CurrentLang/game.loc.xml", LanguageLocFile(Entry("Quit", "Ende")));
  ASSERT_TRUE(g_Language.SetLanguage("English"));
  // The table object stays the same across languages and only its content is replaced, so a
  // pointer taken earlier is still valid.
  EXPECT_EQ(g_GameTranslationTable, table);
  EXPECT_STREQ(TranslateText("Quit", nullptr), "Ende");
  // The rewritten file lacks this entry, so getting the key back shows that the old content was
  // cleared and not merged.
  EXPECT_STREQ(TranslateText("Open", "Gallery:Door"), "Open");

  // Names that would leave their folder are refused and change nothing.
  for (const char* bad : {"", "../German", "a/b", "a\\b", "c:", ".."}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(g_Language.SetLanguage(bad));
    EXPECT_EQ(g_Language.GetLanguage(), "English");
  }
  EXPECT_FALSE(g_Language.SetLanguage(nullptr));

  // Untranslated keys of the game table are written to logs/game.loc.xml at the end.
  TranslateText("Never translated", nullptr);
  // TearDown calls Shutdown again, so a second call has to be harmless.
  g_Language.Shutdown();
  EXPECT_EQ(TranslateText("Quit", nullptr), std::string("Quit"));
  EXPECT_NE(ReadText("logs/game.loc.xml").find("text=\"Never translated\""), std::string::npos);
}

TEST_F(LanguageTest, MountsTheLocalFoldersOfAMap) {
  ASSERT_TRUE(g_Language.SetLanguage("German"));
  ASSERT_TRUE(g_Language.MountLocalData("north"));
  EXPECT_TRUE(g_Language.IsLocalFound());
  EXPECT_EQ(ReadText("LocalMapData/map.txt"), "north");
  ASSERT_NE(g_AdvTranslationTable, nullptr);
  EXPECT_STREQ(g_AdvTranslationTable->Translate("Hero"), "Held");
  // The caller owns this table, and it has no recorder, so keys missing from it are not logged.
  std::unique_ptr<CTranslationTable> own = g_Language.LoadTranslationFile("LocalGameData/adventure.loc.xml");
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->GetRecorder(), nullptr);
  EXPECT_EQ(g_Language.LoadTranslationFile("LocalGameData/none.loc.xml"), nullptr);

  // The alias opens and renames through to the language's folder.
  ASSERT_EQ(FileRename("LocalGameData/notes.xml", "LocalGameData/notes2.xml"), nullptr);
  EXPECT_EQ(dir.Read("CurrentGame/local/German/notes2.xml"), "<notes/>");
  // Renamed back so that the folder is again as SetUp made it.
  ASSERT_EQ(FileRename("LocalGameData/notes2.xml", "LocalGameData/notes.xml"), nullptr);

  // A second map replaces both mounts and reloads the adventure table.
  dir.Write("CurrentGame/local/German/adventure.loc.xml", LanguageLocFile(Entry("Hero", "Heldin")));
  ASSERT_TRUE(g_Language.MountLocalData("south"));
  EXPECT_EQ(ReadText("LocalMapData/map.txt"), "south");
  EXPECT_STREQ(g_AdvTranslationTable->Translate("Hero"), "Heldin");

  // Map names that would leave their folder mount nothing.
  for (const char* bad : {"../north", "a/b", "", ".."}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(g_Language.MountLocalData(bad));
    // A refused name leaves the former mount in place: south is still readable after each attempt.
    EXPECT_EQ(ReadText("LocalMapData/map.txt"), "south");
  }

  g_Language.UnmountLocalData();
  EXPECT_EQ(g_AdvTranslationTable, nullptr);
  EXPECT_FALSE(g_Language.IsLocalFound());
  // A null result shows that no service is left under the prefix, so unmounting has removed both.
  EXPECT_EQ(UnregisterFileService("LocalGameData/"), nullptr);
  EXPECT_EQ(UnregisterFileService("LocalMapData/"), nullptr);
}

TEST_F(LanguageTest, ALanguageWithoutLocalFolderKeepsTheFormerMount) {
  ASSERT_TRUE(g_Language.SetLanguage("German"));
  ASSERT_TRUE(g_Language.MountLocalData("north"));
  ASSERT_TRUE(g_Language.SetLanguage("French"));
  EXPECT_FALSE(g_Language.MountLocalData("north"));
  EXPECT_FALSE(g_Language.IsLocalFound());
  EXPECT_EQ(ReadText("LocalGameData/notes.xml"), "<notes/>");  // still the German folder
  // The alias still leads to the German folder that holds this file, yet no table is returned,
  // because the current language has no local folder.
  EXPECT_EQ(g_Language.LoadTranslationFile("LocalGameData/adventure.loc.xml"), nullptr);
}

using LanguagePersistTest = PersistFixture;

TEST_F(LanguagePersistTest, SavesIndexAndFlagAndRestoresNeither) {
  CVXLanguage language;
  Bytes saved = Save([&](CVXPersistStream& stream) { language.Persist(stream); });
  // A new language object has index -1, written as four FF bytes, followed by the flag as four
  // zero bytes.
  EXPECT_EQ(saved, (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}));
  // The stream holds index 5 and a set flag. Both are read, so that what follows in a stream stays
  // aligned, but the object keeps -1 and false.
  EXPECT_EQ(Load(Bytes{5, 0, 0, 0, 1, 0, 0, 0}, [&](CVXPersistStream& stream) { language.Persist(stream); }), nullptr);
  EXPECT_EQ(language.GetLanguageIndex(), -1);
  EXPECT_FALSE(language.IsLocalFound());
  u32 position = 0;
  // Three bytes are too few for the four-byte index, and the load must report this even though the
  // value would not be used.
  EXPECT_NE(Load(Bytes{5, 0, 0}, [&](CVXPersistStream& stream) { language.Persist(stream); }, &position), nullptr);
}

}  // namespace
