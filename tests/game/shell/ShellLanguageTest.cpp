/*
 * Checks which language the program starts in and what mounting that language's packs changes. The
 * fixture builds one pack for each language from the source tree; MountPacksWithLanguage then
 * mounts the chosen one and loads its tables, from which TranslateText answers. The language and
 * the log switch are global, so the fixture ends the first and restores the second after each
 * test.
 */
#include "game/shell/ShellLanguage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/core/CMissingTranslationLog.h"
#include "engine/core/CVXLanguage.h"
#include "game/shell/MountPacks.h"
#include "tests/support/FileSystemFixture.h"
#include "zovm/base/TextTranslator.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CPackWriter.h"
#include "tests/support/BuildPaths.h"

namespace {

// The program's folder with the language packs the build makes from
// content/local/, and the language ended after each test.
class ShellLanguageTest : public CurrentFolderTest {
 protected:
  void SetUp() override {
    // The base goes first because Local and the pack paths are relative to the folder it makes
    // current.
    CurrentFolderTest::SetUp();
    savedLog = GetLog().enabled;
    GetLog().enabled = 0;
    std::filesystem::create_directory("Local");
    for (const char* language : {"English", "German"}) {
      const std::string source = (SourceDir() + "/content/local/") + language;
      const std::string pack = std::string("Local/") + language + ".pak";
      ASSERT_EQ(PackCreate(pack.c_str(), source.c_str(), EPackCompression::NONE), nullptr);
    }
  }
  void TearDown() override {
    g_Language.Shutdown();
    GetLog().enabled = savedLog;
    CurrentFolderTest::TearDown();
  }
  u8 savedLog = 0;
};

TEST_F(ShellLanguageTest, StartLanguageFromSwitchSettingsOrDefault) {
  struct Case {
    const char* name;
    const char* settings;  // null: no settings.ini
    const char* languageSwitch;
    const char* want;
  };
  // The switch is asked first, then Default in settings.ini, then English is taken. An empty
  // switch counts as none. French wins although no French pack is built, so the choice does not
  // depend on the pack. Names that contain a path are refused.
  const Case cases[] = {
      {"nothing", nullptr, nullptr, "English"},
      {"settings", "[Language]\nDefault=German\n", nullptr, "German"},
      {"switch wins", "[Language]\nDefault=German\n", "French", "French"},
      {"empty switch", "[Language]\nDefault=German\n", "", "German"},
      {"no key", "[Options]\nSpeed=3\n", nullptr, "English"},
      {"leaves its folder", "[Language]\nDefault=../German\n", nullptr, "English"},
      {"bad switch", nullptr, "a/b", "English"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, a row with no settings would read the file left by the row before it.
    std::filesystem::remove("settings.ini");
    if (c.settings) dir.Write("settings.ini", c.settings);
    EXPECT_EQ(ChooseStartLanguage(c.languageSwitch), c.want);
  }
}

TEST_F(ShellLanguageTest, MountingWithALanguageReadsItsTablesAndSwitches) {
  CVXRootFileSystem root;
  ASSERT_EQ(MountPacksWithLanguage(root, "zvgame", "English"), nullptr);
  EXPECT_EQ(root.GetPackPaths(), (std::vector<std::string>{"Local/English.pak"}));
  EXPECT_STREQ(TranslateText("Quit", nullptr), "Quit");
  EXPECT_STREQ(TranslateText("Swordsmen", nullptr), "Swordsmen");
  // The English texts equal their keys, so the comparisons above cannot show that the table was
  // used; the empty recorder is the further check.
  EXPECT_EQ(g_GameTranslationTable->GetRecorder()->GetEntries().size(), 0u);

  // Switching remounts the tree with the other language's packs only.
  ASSERT_EQ(MountPacksWithLanguage(root, "zvgame", "German"), nullptr);
  EXPECT_EQ(root.GetPackPaths(), (std::vector<std::string>{"Local/German.pak"}));
  EXPECT_STREQ(TranslateText("Quit", nullptr), "Beenden");
  EXPECT_STREQ(TranslateText("Last: nothing yet", nullptr), "Zuletzt: noch nichts");
  char line[64];
  // Format translates the arguments too, then puts them in place of %s1 and %s2.
  EXPECT_STREQ(g_GameTranslationTable->Format(line, sizeof(line), "%s1 %s2", "Last:", "Counters reset"),
               "Zuletzt: Zähler zurückgesetzt");

  // A refused name must leave the language in use as it was, here German.
  EXPECT_EQ(MountPacksWithLanguage(root, "zvgame", "../English"), ERR_BADPARAMS);
  EXPECT_EQ(g_Language.GetLanguage(), "German");
}

// Every key of one language is a key of the other.
TEST_F(ShellLanguageTest, BothLanguagesTranslateTheSameKeys) {
  CTranslationTable english;
  CTranslationTable german;
  ASSERT_EQ(english.Load((SourceDir() + "/content/local/English/CurrentLang/game.loc.xml").c_str()), nullptr);
  ASSERT_EQ(german.Load((SourceDir() + "/content/local/German/CurrentLang/game.loc.xml").c_str()), nullptr);
  EXPECT_EQ(english.GetCount(), german.GetCount());
  // Two empty tables would also have equal counts, so one of them must hold something.
  EXPECT_GT(english.GetCount(), 0u);
}

}  // namespace
