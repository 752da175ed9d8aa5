/*
 * Packs small game folders, mounts them under "CurrentGame/" and reads files back through that
 * prefix to see which mount answers. A TVXGameFolder carries the state of one mount, its service,
 * read-only flag and shadow, from MountGameFolderPack to UnmountGameFolder. The prefix is shared
 * by all mounts, so a test has to take off what it put on before it ends. The last test mounts
 * nothing: it runs EnumGameMaps over plain folders on disk.
 */
#include "game/modes/GameFolderMount.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/game/modes/GamePack.h"
#include "tests/support/FileSystemFixture.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/file/CBFZP.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CPackFS.h"
#include "zovm/file/CPackWriter.h"
#include "zovm/file/CShadowFile.h"
#include "zovm/file/CTransFS.h"
#include "zovm/file/CZPFS.h"

namespace {

using GameFolderMountTest = CurrentFolderTest;

// Gives the file's text, or the error word in angle brackets when the read fails, so a failed
// comparison prints the reason. The buffer goes back to the default pointer pool once its bytes
// are copied.
std::string ReadMountedText(const char* path) {
  TErrorId err = nullptr;
  u32 size = 0;
  char* data = FileReadAll(path, &err, &size);
  if (!data) return std::string("<") + (err ? err : "null") + ">";
  std::string text(data, size);
  GetDefaultPtrPool()->Free(data);
  return text;
}

TEST_F(GameFolderMountTest, MountsReadWriteOrReadOnlyAndRefusesOtherFiles) {
  MakeGamePack("games/first.BFZP", {{"game.xml", "<game/>"}});
  // Long enough for a header but with another first word, while the next file has the right word
  // and nothing after it. The two must fail with different errors.
  dir.Write("games/fake.BFZP", "ZPFX and the rest of a file that is not a block file at all");
  dir.Write("games/cut.BFZP", "ZPFS");

  TVXGameFolder folder;
  ASSERT_EQ(MountGameFolderPack("games/first", folder), nullptr);
  EXPECT_EQ(folder.readOnly, 0u);
  EXPECT_EQ(ReadMountedText("CurrentGame/game.xml"), "<game/>");
  EXPECT_EQ(UnmountGameFolder(folder), nullptr);
  EXPECT_EQ(folder.service, nullptr);
  EXPECT_NE(ReadMountedText("CurrentGame/game.xml"), "<game/>");

  // A pack serves its files read-only: the block file inside one mounts with the flag.
  TempDir src;
  // The pack is made from the folder src, so the copy lies at its root and is reached as
  // "ro/first.BFZP" once mounted; the mount call adds the extension itself.
  std::filesystem::copy_file("games/first.BFZP", src / "first.BFZP");
  ASSERT_EQ(PackCreate("ro.pak", src.Path().c_str(), EPackCompression::NONE), nullptr);
  ASSERT_EQ(MountPackFile(FileOpen("ro.pak", FILE_MODE_READ_SHARED, nullptr), "ro/"), nullptr);
  ASSERT_EQ(MountGameFolderPack("ro/first", folder), nullptr);
  EXPECT_EQ(folder.readOnly, 1u);
  EXPECT_EQ(ReadMountedText("CurrentGame/game.xml"), "<game/>");
  EXPECT_EQ(UnmountGameFolder(folder), nullptr);
  // Comes after the game folder's unmount, because that folder's block file is read through "ro/".
  UnmountPackFile("ro/");

  struct Case {
    const char* name;
    std::string path;
    TErrorId want;
  };
  const Case cases[] = {
      {"missing", "games/none", ERR_FILENOTFOUND},
      {"other magic", "games/fake", ERR_UNKNOWN},
      {"header cut short", "games/cut", ERR_ALLOCFAIL},
      {"overlong path", std::string(1020, 'p'), ERR_BADPARAMS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TVXGameFolder failed;
    EXPECT_EQ(MountGameFolderPack(c.path.c_str(), failed), c.want);
    EXPECT_EQ(failed.service, nullptr);
    // A null here means the failed mount registered nothing under the prefix, which an empty
    // folder.service alone would not prove.
    EXPECT_EQ(UnregisterFileService(GAME_FOLDER_PREFIX), nullptr);
  }
}

// A mount over "CurrentGame/" already taken (a "Config.ini" mount line, the
// editor's game while another game folder is read) lies on top while it
// stands; each unmount takes its own service only, in either order.
TEST_F(GameFolderMountTest, MountsOverATakenPrefixStackAndUnmountOnlyTheirOwn) {
  MakeGamePack("games/first.BFZP", {{"game.xml", "first"}});
  MakeGamePack("games/second.BFZP", {{"game.xml", "second"}});
  dir.Write("configured/game.xml", "configured");
  // What a "Config.ini" mount line registers: not the game folder's to delete.
  ASSERT_EQ(MountTransFS(GAME_FOLDER_PREFIX, "configured/"), nullptr);
  EXPECT_EQ(ReadMountedText("CurrentGame/game.xml"), "configured");

  // Both rounds start and end with "configured" on top. With lowerFirst the first unmount takes
  // the service underneath, so "second" is still read; otherwise it uncovers "first".
  for (const bool lowerFirst : {true, false}) {
    SCOPED_TRACE(lowerFirst ? "unmount in mount order" : "unmount in reverse");
    TVXGameFolder lower;
    TVXGameFolder upper;
    ASSERT_EQ(MountGameFolderPack("games/first", lower), nullptr);
    EXPECT_EQ(ReadMountedText("CurrentGame/game.xml"), "first");
    ASSERT_EQ(MountGameFolderPack("games/second", upper), nullptr);
    EXPECT_EQ(ReadMountedText("CurrentGame/game.xml"), "second");
    EXPECT_EQ(UnmountGameFolder(lowerFirst ? lower : upper), nullptr);
    EXPECT_EQ(ReadMountedText("CurrentGame/game.xml"), lowerFirst ? "second" : "first");
    EXPECT_EQ(UnmountGameFolder(lowerFirst ? upper : lower), nullptr);
    EXPECT_EQ(ReadMountedText("CurrentGame/game.xml"), "configured");
  }
  // A folder whose service someone else took out is left to them.
  TVXGameFolder taken;
  ASSERT_EQ(MountGameFolderPack("games/first", taken), nullptr);
  // Unregistering hands the topmost service to the caller, who now deletes it. The unmount below
  // must therefore clear its pointer without deleting the service again, and must not take the
  // configured mount in its place.
  std::unique_ptr<CFileService> takenOut(UnregisterFileService(GAME_FOLDER_PREFIX));
  EXPECT_EQ(takenOut.get(), taken.service);
  EXPECT_EQ(UnmountGameFolder(taken), nullptr);
  EXPECT_EQ(taken.service, nullptr);
  EXPECT_EQ(ReadMountedText("CurrentGame/game.xml"), "configured");

  std::unique_ptr<CFileService> configured(UnregisterFileService(GAME_FOLDER_PREFIX));
  EXPECT_NE(configured, nullptr);
  EXPECT_EQ(UnregisterFileService(GAME_FOLDER_PREFIX), nullptr);
}

TEST_F(GameFolderMountTest, ShadowMountKeepsChangesOffThePackUntilCommitted) {
  MakeGamePack("games/edit.BFZP", {{"game.xml", "<game/>"}});
  const std::string before = ReadMountedText("games/edit.BFZP");
  // The ASSERT macros return from the lambda alone, so the test goes on after a failed write and
  // the reads that follow report it too.
  auto writeFile = [](const char* path, const std::string& text) {
    TErrorId error = nullptr;
    TFilePtr file = FileOpen(path, FILE_MODE_CREATE_ALWAYS, &error);
    ASSERT_TRUE(file) << error;
    ASSERT_EQ(file->Write(text.data(), static_cast<u32>(text.size()), nullptr), nullptr);
    ASSERT_EQ(file->Flush(), nullptr);
  };

  // Discarded: the edit is seen through the mount, never on disk.
  TVXGameFolder folder;
  // The third argument is the store that takes the writes; a mount without it has no shadow, as
  // the last mount of this test shows.
  ASSERT_EQ(MountGameFolderPack("games/edit", folder, std::make_unique<CStoreFile>()), nullptr);
  ASSERT_NE(folder.shadow, nullptr);
  writeFile("CurrentGame/map.xml", "<map name=\"new\"/>");
  EXPECT_EQ(ReadMountedText("CurrentGame/map.xml"), "<map name=\"new\"/>");
  EXPECT_EQ(UnmountGameFolder(folder), nullptr);
  EXPECT_EQ(folder.shadow, nullptr);
  EXPECT_EQ(ReadMountedText("games/edit.BFZP"), before);

  // Committed: the pack holds the edit afterwards.
  ASSERT_EQ(MountGameFolderPack("games/edit", folder, std::make_unique<CStoreFile>()), nullptr);
  writeFile("CurrentGame/map.xml", "<map name=\"kept\"/>");
  // Must come before the unmount, which drops the shadow and with it any edit not committed.
  ASSERT_EQ(folder.shadow->Commit(), nullptr);
  EXPECT_EQ(UnmountGameFolder(folder), nullptr);
  // Mounted without a shadow, so the edit read next can come from the pack alone.
  ASSERT_EQ(MountGameFolderPack("games/edit", folder), nullptr);
  EXPECT_EQ(folder.shadow, nullptr);
  EXPECT_EQ(ReadMountedText("CurrentGame/map.xml"), "<map name=\"kept\"/>");
  EXPECT_EQ(ReadMountedText("CurrentGame/game.xml"), "<game/>");
  EXPECT_EQ(UnmountGameFolder(folder), nullptr);
}

TEST_F(GameFolderMountTest, MapListSkipsBrokenMapsAndKeepsOldEntries) {
  dir.Write("Game/Maps/alpha/map.xml", "<map name=\"Alpha Vale\" descr=\"d\"/>");
  // Tag and attribute names match in capitals too, and the two characters "\a" in a name stand for
  // "&": "Beta\aCo" is listed as "Beta&Co".
  dir.Write("Game/Maps/beta/map.xml", "<MAP NAME=\"Beta\\aCo\"/>");
  dir.Write("Game/Maps/broken/map.xml", "<map name=\"x\"");
  dir.Write("Game/Maps/empty/readme.txt", "no map here");
  dir.Write("Game/Maps/loose.xml", "<map name=\"not a folder\"/>");
  // The key is the map's folder name and the value its display text. "alpha" is found again and
  // gets its new name; "gone" has no folder and stays as it was.
  std::map<std::string, std::string> maps = {{"alpha", "old name"}, {"gone", "Gone"}};
  ASSERT_EQ(EnumGameMaps("Game/Maps/", maps), nullptr);
  EXPECT_EQ(maps, (std::map<std::string, std::string>{
                      {"alpha", "Alpha Vale"}, {"beta", "Beta&Co"}, {"gone", "Gone"}}));

  // A folder that does not exist is an empty list and no error; a path of 1024 characters is
  // refused.
  std::map<std::string, std::string> none;
  EXPECT_EQ(EnumGameMaps("Nowhere/", none), nullptr);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(EnumGameMaps(std::string(1024, 'x').c_str(), none), ERR_BADPARAMS);
}

}  // namespace
