/*
 * Checks how RegisterInstallation records the program's folder in an ini file under the user's
 * configuration folder. Each test points XDG_CONFIG_HOME or HOME into its own temporary folder,
 * registers a path and reads the record back through CHashIni or looks at the file's time. The
 * environment belongs to the whole process, so the fixture has to put it back after each test.
 */
#include "game/shell/Installation.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/FileSystemFixture.h"
#include "zovm/file/CHashIni.h"

namespace {

// The user's configuration folder inside the test's folder.
class InstallationTest : public CurrentFolderTest {
 protected:
  // The base class comes first, as the path of its folder is needed here. HOME is copied into a
  // string because the pointer from getenv may not outlast a later setenv.
  void SetUp() override {
    CurrentFolderTest::SetUp();
    const char* home = std::getenv("HOME");
    savedHome = home ? home : "";
    setenv("XDG_CONFIG_HOME", (dir.Path() + "/config").c_str(), 1);
  }
  // HOME is put back because one test moves it, and the next test in this process would inherit
  // that.
  void TearDown() override {
    unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", savedHome.c_str(), 1);
    CurrentFolderTest::TearDown();
  }
  std::string savedHome;
};

TEST_F(InstallationTest, RecordIsWrittenAndOtherKeysStay) {
  // The old record has no Version and holds a key and a section that registering must keep: the
  // path is replaced, Version is added, and LastRun and Other survive.
  dir.Write("config/Vantor Games/Kelvane.ini",
            "[SOFTWARE\\Vantor Games\\Kelvane]\nInstallPath=/old/zvgame\nLastRun=5\n[Other]\nKey=1\n");
  ASSERT_EQ(RegisterInstallation("/opt/game/zvgame"), nullptr);
  CHashIni record(4, 16);
  ASSERT_EQ(record.Load(InstallRecordPath().c_str()), nullptr);
  EXPECT_STREQ(record.GetString(INSTALL_RECORD_SECTION, "InstallPath"), "/opt/game/zvgame");
  i32 version = 0;
  ASSERT_EQ(record.GetInt(INSTALL_RECORD_SECTION, "Version", version), nullptr);
  EXPECT_EQ(static_cast<u32>(version), PROGRAM_VERSION);
  EXPECT_STREQ(record.GetString(INSTALL_RECORD_SECTION, "LastRun"), "5");
  EXPECT_STREQ(record.GetString("Other", "Key"), "1");
}

TEST_F(InstallationTest, ARecordThatAlreadySaysSoIsNotWrittenAgain) {
  dir.Write("config/.keep", "");
  ASSERT_EQ(RegisterInstallation("/opt/game/zvgame"), nullptr);
  const std::filesystem::path path = InstallRecordPath();
  // The file is dated two days back so that a rewrite shows. Two writes in quick succession could
  // otherwise carry the same time and look like none.
  const auto stamp = std::filesystem::file_time_type::clock::now() - std::chrono::hours(48);
  std::filesystem::last_write_time(path, stamp);
  ASSERT_EQ(RegisterInstallation("/opt/game/zvgame"), nullptr);
  EXPECT_EQ(std::filesystem::last_write_time(path), stamp);
  // Another path is written.
  ASSERT_EQ(RegisterInstallation("/opt/other/zvgame"), nullptr);
  EXPECT_NE(std::filesystem::last_write_time(path), stamp);
  CHashIni record(4, 16);
  ASSERT_EQ(record.Load(path.c_str()), nullptr);
  EXPECT_STREQ(record.GetString(INSTALL_RECORD_SECTION, "InstallPath"), "/opt/other/zvgame");
}

TEST_F(InstallationTest, MadeInAFreshFolderOrRefusedWithoutOne) {
  dir.Write("config/.keep", "");
  ASSERT_EQ(RegisterInstallation("/opt/game/zvgame"), nullptr);
  CHashIni record(4, 16);
  EXPECT_EQ(record.Load((dir.Path() + "/config/Vantor Games/Kelvane.ini").c_str()), nullptr);

  // Without the configuration folder itself (a new user's home) it is made.
  unsetenv("XDG_CONFIG_HOME");
  // The home folder exists but has no .config in it, so registering has to make that folder as
  // well.
  dir.Write("home/.keep", "");
  setenv("HOME", (dir.Path() + "/home").c_str(), 1);
  ASSERT_EQ(RegisterInstallation("/opt/game/zvgame"), nullptr);
  EXPECT_EQ(record.Load((dir.Path() + "/home/.config/Vantor Games/Kelvane.ini").c_str()), nullptr);

  // A folder that cannot be made gives the disk's own word.
  dir.Write("plain", "a file, not a folder");
  // HOME is a plain file here, so no folder can be made under it. The error must be a specific
  // one, neither "not implemented" nor "unknown".
  setenv("HOME", (dir.Path() + "/plain").c_str(), 1);
  const TErrorId refused = RegisterInstallation("/opt/game/zvgame");
  EXPECT_NE(refused, nullptr);
  EXPECT_NE(refused, ERR_NOTIMPLEMENTED);
  EXPECT_NE(refused, ERR_UNKNOWN);

  // Neither variable names a folder: nothing is written anywhere.
  unsetenv("XDG_CONFIG_HOME");
  // A relative HOME does not count as a folder, so there is no record path and registering reports
  // ERR_NOTFOUND.
  setenv("HOME", "relative", 1);
  EXPECT_EQ(RegisterInstallation("/opt/game/zvgame"), ERR_NOTFOUND);
  EXPECT_EQ(InstallRecordPath(), "");
}

}  // namespace
