/*
 * Builds game folders from text, packs them as block files and checks what comes out of
 * ReadGameFolder, CreateGameSettings and LoadGameSettingsXml, then what the record writers put
 * back. The helpers at the top give the XML of a small game, and a test breaks or replaces single
 * entries before packing it. Reading and writing go through the shared "CurrentGame/" prefix, and
 * the log and the language are shared as well, so the fixtures put them back after each test. The
 * final fixture sends writes through a service that fails after a set number of bytes.
 */
#include "game/modes/GameFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "engine/core/CVXLanguage.h"
#include "engine/world/TVXMapDescr.h"
#include "game/modes/GameFolderMount.h"
#include "game/randommap/TVXRandomMapSettings.h"
#include "tests/game/modes/GamePack.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/FailingFileService.h"
#include "tests/support/FileSystemFixture.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CTransFS.h"
#include "zovm/file/XmlRecord.h"

namespace {

using Files = std::map<std::string, std::string>;

// A case expecting some error, whichever word the XML parser gives.
const TErrorId ANY_ERROR = "any error";

// One relation for each slot, written as eight hex digits without separators. The player's own
// entry holds PLAYER_SELF_RELATION and the others 0: for slot 1 it is digits 8 to 15, counted from
// 0.
std::string FolderRelations(i32 slot) {
  std::string text;
  for (i32 i = 0; i < PLAYER_SLOT_COUNT; ++i) {
    // Eight digits and the closing zero.
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", i == slot ? PLAYER_SELF_RELATION : 0u);
    text += hex;
  }
  return text;
}

// The id also places the self relation, so a file with a foreign id is foreign in both values. The
// name goes in unescaped and must hold no quotes or ampersands.
std::string PlayerFile(i32 id, const std::string& name, const char* control) {
  return "\t<playerdata\r\n\t\tid=\"" + std::to_string(id) + "\"\r\n\t\tname=\"" + name +
         "\"\r\n\t\trace=\"Roman\"\r\n\t\tcontrol=\"" + control + "\"\r\n\t\tAI=\"plain\"\r\n\t\tcolor=\"31\"\r\n" +
         "\t\trelations=\"" + FolderRelations(id) + "\"/>\r\n";
}

// The text in extra lands inside the properties tag, so it has to be whole attributes such as
// single_only="1". The season "winter" is read back as 3.
std::string GameFile(const std::string& extra, const std::string& startMap = "meadow") {
  return "\t<game>\r\n\t\t<properties name=\"Valley\" author=\"Us\" description=\"Two peoples\" start_map=\"" +
         startMap + "\" start_player=\"1\" season=\"winter\" " + extra + "/>\r\n\t</game>\r\n";
}

// The sizes are free so that a case can ask for a map that is not square or is too large.
std::string MapFile(i32 x, i32 y) {
  return "\t<map name=\"meadow\" displayname=\"Meadow\" descr=\"\">\r\n\t\t<size x=\"" + std::to_string(x) +
         "\" y=\"" + std::to_string(y) + "\"/>\r\n\t</map>\r\n";
}

// The files of a game folder: every player file but player 5's; player 3's
// file says it is player 7.
Files GameFiles() {
  Files files = {{"game.xml", GameFile("")}, {"Maps/meadow/map.xml", MapFile(8192, 8192)}};
  for (i32 slot = 0; slot < PLAYER_SLOT_COUNT; ++slot) {
    if (slot == 5) continue;
    // Slots 0 and 1 are human and the others computer players; the settings tests rely on this to
    // tell the folder's control from the one a settings file gives.
    files["player" + std::to_string(slot) + ".xml"] =
        PlayerFile(slot == 3 ? 7 : slot, "P" + std::to_string(slot), slot < 2 ? "Human" : "Computer");
  }
  return files;
}

class GameFolderFilesTest : public CurrentFolderTest {
 protected:
  // Keeps the log quiet except between StartLog and Logged, and remembers the switch, which
  // outlives the test.
  void SetUp() override {
    CurrentFolderTest::SetUp();
    savedLog = GetLog().enabled;
    GetLog().enabled = 0;
  }
  void TearDown() override {
    GetLog().enabled = savedLog;
    // A test may have set a language; left on, its tables would translate the names read by later
    // tests.
    g_Language.Shutdown();
    CurrentFolderTest::TearDown();
  }

  // Starts a log file that Logged() reads back.
  void StartLog() {
    ASSERT_EQ(GetLog().Open((dir / "vx.log").c_str()), nullptr);
    GetLog().enabled = 1;
  }
  std::string Logged() {
    // The log is closed before its file is read, so that the text is complete on disk.
    DestroyLog();
    GetLog().enabled = 0;
    return dir.Read("vx.log");
  }

  // Looks through the prefix itself: a mount left behind by a failed read would still serve its
  // game.xml.
  static bool GameFolderMounted() { return FileExists("CurrentGame/game.xml") != 0; }

  u8 savedLog = 1;
};

TEST_F(GameFolderFilesTest, ReadsTheGameTheStartMapAndEverySlot) {
  MakeGamePack("games/valley.BFZP", GameFiles());
  TVXGameData game;
  TVXPlayerData players[PLAYER_SLOT_COUNT];
  TVXMapDescr map;
  // ReadGameFolder mounts the pack, reads the records and unmounts it again, so the prefix must be
  // empty right after the call.
  ASSERT_EQ(ReadGameFolder("games/valley", game, players, &map), nullptr);
  EXPECT_FALSE(GameFolderMounted());
  EXPECT_EQ(game.name, "Valley");
  EXPECT_EQ(game.season, 3);
  EXPECT_EQ(map.displayName, "Meadow");
  EXPECT_EQ(map.sizeX, 8192);
  EXPECT_EQ(players[0].name, "P0");
  EXPECT_EQ(players[0].control, ctrHuman);
  EXPECT_EQ(players[15].race, rRoman);
  // The player whose file is missing gets its index defaults.
  EXPECT_EQ(players[5].id, 5);
  // The default name counts from one: slot 5 is "Player 6", while the names in the files count
  // from zero.
  EXPECT_EQ(players[5].name, "Player 6");
  EXPECT_EQ(players[5].relation[5], PLAYER_SELF_RELATION);
  EXPECT_EQ(players[5].race, rRandom);
  // A file that names another player is still its slot's.
  EXPECT_EQ(players[3].id, 3);
  EXPECT_EQ(players[3].name, "P3");
}

TEST_F(GameFolderFilesTest, ReadFailuresLeaveNothingMounted) {
  Files brokenPlayer = GameFiles();
  brokenPlayer["player9.xml"] = "\t<playerdata id=\"9\"";
  Files wideMap = GameFiles();
  wideMap["Maps/meadow/map.xml"] = MapFile(8192, 16384);
  Files hugeMap = GameFiles();
  // Square, so it can be refused for its size alone.
  hugeMap["Maps/meadow/map.xml"] = MapFile(65536, 65536);
  Files escapingMap = GameFiles();
  escapingMap["game.xml"] = GameFile("", "../meadow");
  Files noGame = GameFiles();
  noGame.erase("game.xml");
  struct Case {
    const char* name;
    Files files;
    const char* gamePath;
    bool wantMap;
    TErrorId want;
  };
  const Case cases[] = {
      {"no pack", {}, "games/none", true, ERR_FILENOTFOUND},
      {"game path leaves the folder", GameFiles(), "../games/valley", false, ERR_BADPARAMS},
      {"no game file", noGame, "games/valley", false, ERR_NOTFOUND},
      {"broken player file", brokenPlayer, "games/valley", false, ANY_ERROR},
      {"map not square", wideMap, "games/valley", true, ERR_INVALIDFORMAT},
      {"map above the largest", hugeMap, "games/valley", true, ERR_INVALIDFORMAT},
      {"start map leaves its folder", escapingMap, "games/valley", true, ERR_BADPARAMS},
      {"bad map not asked for", wideMap, "games/valley", false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The pack of the case before would otherwise be found by "no pack", which makes none of its
    // own.
    std::filesystem::remove_all("games");
    if (!c.files.empty()) MakeGamePack("games/valley.BFZP", c.files);
    TVXGameData game;
    TVXPlayerData players[PLAYER_SLOT_COUNT];
    TVXMapDescr map;
    // A null map leaves the start map unread. That is why the map that is not square fails in one
    // case and does no harm in the last.
    const TErrorId err = ReadGameFolder(c.gamePath, game, players, c.wantMap ? &map : nullptr);
    if (c.want == ANY_ERROR) {
      EXPECT_NE(err, nullptr);
    } else {
      EXPECT_EQ(err, c.want) << (err ? err : "null");
    }
    EXPECT_FALSE(GameFolderMounted());
  }
}

TEST_F(GameFolderFilesTest, TranslatesTheDescriptionFromEitherTable) {
  // The author has no entry in the table and must come through unchanged.
  const std::string table =
      "<t><translationtableentry text=\"Valley\" result=\"Tal\"/>"
      "<translationtableentry text=\"Two peoples\" result=\"Zwei Voelker\"/></t>";
  for (bool inside : {true, false}) {
    SCOPED_TRACE(inside ? "inside the game folder" : "beside it");
    // Both places are emptied first, so each round has a single table to find: one packed with the
    // game, the other on disk under "local/" followed by the game's path.
    std::filesystem::remove_all("games");
    std::filesystem::remove_all("local");
    Files files = GameFiles();
    if (inside) {
      files["local/German/adventure.loc.xml"] = table;
    } else {
      dir.Write("local/games/valley/German/adventure.loc.xml", table);
    }
    MakeGamePack("games/valley.BFZP", files);
    ASSERT_TRUE(g_Language.SetLanguage("German"));
    TVXGameData game;
    TVXPlayerData players[PLAYER_SLOT_COUNT];
    ASSERT_EQ(ReadGameFolder("games/valley", game, players, nullptr), nullptr);
    EXPECT_EQ(game.name, "Tal");
    EXPECT_EQ(game.description, "Zwei Voelker");
    EXPECT_EQ(game.author, "Us");
  }
}

TEST_F(GameFolderFilesTest, CreatesTheRecordOfEachKind) {
  // The kind asked for and the attributes of game.xml choose the record together: a single game
  // marked adventure="1" becomes an adventure record, and one marked single_only="1" cannot be
  // made as a multiplayer game.
  Files adventure = GameFiles();
  adventure["game.xml"] = GameFile("adventure=\"1\"");
  Files singleOnly = GameFiles();
  singleOnly["game.xml"] = GameFile("single_only=\"1\"");
  struct Case {
    const char* name;
    Files files;
    i32 kind;
    TClassId want;  // null: "Unknown error"
    const char* logged;
  };
  const Case cases[] = {
      {"single", GameFiles(), GAME_KIND_SINGLE, TVXGameSingleSettings::CLASS_ID, nullptr},
      {"adventure", adventure, GAME_KIND_SINGLE, TVXGameAdvSettings::CLASS_ID, nullptr},
      {"multiplayer", GameFiles(), GAME_KIND_MULTI, TVXGameMultiSettings::CLASS_ID, nullptr},
      {"editor", GameFiles(), GAME_KIND_EDIT, TVXEditSettings::CLASS_ID, nullptr},
      {"single-only as multiplayer", singleOnly, GAME_KIND_MULTI, nullptr, "\r\n Not a multiplayer map"},
      {"unknown kind", GameFiles(), 3, nullptr, "\r\n Can't create game of invalid type"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all("games");
    MakeGamePack("games/valley.BFZP", c.files);
    StartLog();
    std::unique_ptr<TVXBasicGameSettings> out;
    const TErrorId err = CreateGameSettings("games/valley", out, c.kind, nullptr);
    // Read before the checks, since an ASSERT that fails leaves the test and the log would stay
    // switched on until TearDown.
    const std::string log = Logged();
    if (!c.want) {
      // Both refusals give the same error; the logged line is what tells them apart.
      EXPECT_EQ(err, ERR_UNKNOWN);
      EXPECT_EQ(out, nullptr);
      EXPECT_NE(log.find(c.logged), std::string::npos) << log;
      continue;
    }
    ASSERT_EQ(err, nullptr);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->GetClassId(), c.want);
    EXPECT_EQ(out->gamepath, "games/valley");
    EXPECT_EQ(out->gamedata.name, "Valley");
    EXPECT_EQ(out->playerdata[1].name, "P1");
    EXPECT_EQ(out->playerdata[5].name, "Player 6");
  }
}

TEST_F(GameFolderFilesTest, PlayerFilesWriteReadWriteTheSame) {
  MakeGamePack("games/valley.BFZP", GameFiles());
  TVXGameData game;
  TVXPlayerData players[PLAYER_SLOT_COUNT];
  ASSERT_EQ(ReadGameFolder("games/valley", game, players, nullptr), nullptr);
  // An ampersand and quotes have to be escaped on writing and restored on reading, or the second
  // set of files would differ from the first.
  players[2].name = "Cleo & \"co\"";

  // Nothing mounted: the first error comes back.
  EXPECT_NE(WritePlayerFiles(players), nullptr);

  // Writes the records into a new pack that holds just game.xml and returns the player files as
  // read through the mount. It uses EXPECT throughout, because ASSERT needs a function without a
  // result.
  auto writeInto = [&](const char* path, const TVXPlayerData (&records)[PLAYER_SLOT_COUNT]) {
    MakeGamePack(std::string(path) + ".BFZP", {{"game.xml", GameFile("")}});
    TVXGameFolder folder;
    EXPECT_EQ(MountGameFolderPack(path, folder), nullptr);
    EXPECT_EQ(WritePlayerFiles(records), nullptr);
    Files written;
    for (i32 slot = 0; slot < PLAYER_SLOT_COUNT; ++slot) {
      // The key is the mounted path, the same for either pack, so the two results can be compared
      // as whole maps.
      const std::string name = "CurrentGame/player" + std::to_string(slot) + ".xml";
      u32 size = 0;
      char* data = FileReadAll(name.c_str(), nullptr, &size);
      written[name] = data ? std::string(data, size) : "<missing>";
      if (data) GetDefaultPtrPool()->Free(data);
    }
    EXPECT_EQ(UnmountGameFolder(folder), nullptr);
    return written;
  };
  const Files first = writeInto("games/first", players);
  TVXPlayerData back[PLAYER_SLOT_COUNT];
  ASSERT_EQ(ReadGameFolder("games/first", game, back, nullptr), nullptr);
  EXPECT_EQ(back[2].name, "Cleo & \"co\"");
  // Written, read and written again: equal maps mean that no field changed on the way, slot 5 with
  // its defaults included.
  EXPECT_EQ(writeInto("games/second", back), first);
}

TEST_F(GameFolderFilesTest, SettingsFileCases) {
  MakeGamePack("games/valley.BFZP", GameFiles());
  struct Case {
    const char* name;
    std::string text;
    TErrorId want;
    TClassId wantClass;  // null: no record
    const char* logged;  // null: nothing to look for
  };
  // A refused file is no error here: the call returns null and leaves no record. A game folder
  // that cannot be read is the reverse case, an error with the record already made. Type words and
  // tag names match in either case, and a bad "thisplayer" is logged without costing the record.
  const Case cases[] = {
      {"no type", "<s><game name=\"games/valley\"/></s>", nullptr, nullptr, "\r\n Invalid settings type"},
      {"unknown type", "<s><game name=\"games/valley\" type=\"league\"/></s>", nullptr, nullptr, nullptr},
      {"single", "<s><game name=\"games/valley\" type=\"Single\"/></s>", nullptr, TVXGameSingleSettings::CLASS_ID,
       nullptr},
      {"adventure gives a single game", "<s><game name=\"games/valley\" type=\"adventure\"/></s>", nullptr,
       TVXGameSingleSettings::CLASS_ID, nullptr},
      {"editor", "<s><GAME NAME=\"games/valley\" type=\"edit\"/></s>", nullptr, TVXEditSettings::CLASS_ID, nullptr},
      {"generated map", "<s><game name=\"\" type=\"single\"/></s>", nullptr, TVXGameSingleSettings::CLASS_ID, nullptr},
      {"game path leaves its folder", "<s><game name=\"../valley\" type=\"single\"/></s>", nullptr, nullptr,
       "\r\n Invalid game path"},
      {"missing game folder", "<s><game name=\"games/none\" type=\"single\"/></s>", ERR_FILENOTFOUND,
       TVXGameSingleSettings::CLASS_ID, nullptr},
      {"thisplayer out of range", "<s><game name=\"games/valley\" type=\"single\"/><thisplayer id=\"17\"/></s>",
       nullptr, TVXGameSingleSettings::CLASS_ID, "\r\n INVALID PLAYER NUMBER"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.Write("settings.xml", c.text);
    StartLog();
    std::unique_ptr<TVXBasicGameSettings> out;
    EXPECT_EQ(LoadGameSettingsXml("settings.xml", out), c.want);
    const std::string log = Logged();
    // A case without a line to look for makes no statement about the log.
    if (c.logged) {
      EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    }
    if (!c.wantClass) {
      EXPECT_EQ(out, nullptr);
      continue;
    }
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->GetClassId(), c.wantClass);
  }

  std::unique_ptr<TVXBasicGameSettings> out;
  dir.Write("settings.xml", "<s><game name=\"\" type=\"single\"/></s>");
  ASSERT_EQ(LoadGameSettingsXml("settings.xml", out), nullptr);
  // An empty game name asks for a generated map: the path is replaced by the fixed one and the
  // random flag is set. No game pack has to exist for it.
  EXPECT_EQ(out->gamepath, RANDOM_MAP_GAME_PATH);
  EXPECT_EQ(out->random, 1);
  // A generated map's request: the template and size, and each of the first
  // eight players the file names on a team of its own with a drawn people.
  dir.Write("settings.xml",
            "<s><game type=\"multi\"/><randommap template=\"data/RandomMap/Lakes.rm.xml\" size=\"16384\"/>"
            "<player id=\"1\"/><player id=\"3\"/><player id=\"12\"/></s>");
  ASSERT_EQ(LoadGameSettingsXml("settings.xml", out), nullptr);
  EXPECT_EQ(out->rmsettings.randommapXML, "data/RandomMap/Lakes.rm.xml");
  EXPECT_EQ(out->rmsettings.mapsize, 16384);
  // Players count from one in the file and from zero here, so ids 1 and 3 fill entries 0 and 2,
  // each with its own id as the team. Player 12 is past the eighth and leaves no mark; 255 stands
  // in the entries not named.
  const u8 teams[RANDOM_MAP_SLOTS] = {1, 255, 3, 255, 255, 255, 255, 255};
  const u8 races[RANDOM_MAP_SLOTS] = {4, 255, 4, 255, 255, 255, 255, 255};
  EXPECT_TRUE(std::equal(std::begin(teams), std::end(teams), out->rmsettings.teams));
  EXPECT_TRUE(std::equal(std::begin(races), std::end(races), out->rmsettings.race));

  struct Failure {
    const char* name;
    const char* path;
    const char* text;
  };
  const Failure failures[] = {{"missing file", "absent.xml", nullptr}, {"malformed", "bad.xml", "<s><game"}};
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.name);
    if (f.text) dir.Write(f.path, f.text);
    // Starts with a record in place to show that a failed load clears it and does not hand back
    // the old one.
    out = std::make_unique<TVXEditSettings>();
    EXPECT_NE(LoadGameSettingsXml(f.path, out), nullptr);
    EXPECT_EQ(out, nullptr);
  }
}

TEST_F(GameFolderFilesTest, SettingsFileGivesOptionsAndPlayers) {
  MakeGamePack("games/valley.BFZP", GameFiles());
  dir.Write("settings.xml",
            "<test>\r\n"
            " <game type=\"multi\" name=\"games/valley\"/>\r\n"
            " <settings decoranims=\"no\" syncseed=\"5\" normseed=\"6\"/>\r\n"
            " <player id=\"3\" red=\"255\" green=\"0\" blue=\"8\" ip=\"10.0.0.7\" difficulty=\"4\"/>\r\n"
            " <player id=\"2\" red=\"256\" ai=\"tough\"/>\r\n"
            " <player id=\"4\" ai=\"tough\" ip=\"10.0.0\"/>\r\n"
            " <player id=\"10\" ip=\"10.0.0.9\"/>\r\n"
            " <player id=\"17\"/>\r\n"
            " <unknown/>\r\n"
            "</test>\r\n");
  StartLog();
  std::unique_ptr<TVXBasicGameSettings> out;
  ASSERT_EQ(LoadGameSettingsXml("settings.xml", out), nullptr);
  const std::string log = Logged();
  auto* multi = ObjectCast<TVXGameMultiSettings>(out.get());
  ASSERT_NE(multi, nullptr);
  // The file says "no" for this option and does not mention the next, so the two show a given
  // value beside a default.
  EXPECT_EQ(multi->animatedecors, 0);
  EXPECT_EQ(multi->colorize, 1);  // "yes" when absent
  EXPECT_EQ(multi->syncseed, 5u);
  EXPECT_EQ(multi->normalseed, 6u);
  EXPECT_EQ(multi->random, 0);
  EXPECT_EQ(multi->gamedata.name, "Valley");

  // The file's player 3 is slot 2. The game folder calls this slot a computer player with the
  // script "plain"; the entry names no script, so the slot becomes human and its script empty.
  const TVXPlayerData& three = multi->playerdata[2];
  // Each channel keeps its upper five bits: red 255 becomes 31 in bits 10 to 14, which is 0x7C00,
  // green stays 0, and blue 8 becomes 1, together 0x7C01.
  EXPECT_EQ(three.color, 0x7C01);
  EXPECT_EQ(three.control, ctrHuman);
  EXPECT_EQ(three.difficulty, 4);
  EXPECT_EQ(three.aiscript, "");
  EXPECT_EQ(three.name, "P2");  // the rest comes from the game folder
  EXPECT_EQ(three.race, rRoman);
  // The first part of the address, 10, is the lowest byte and the last part, 7, the highest.
  EXPECT_EQ(multi->peerAddresses[2], 0x0700000Au);

  // The bad colour is logged and the slot keeps the record's own values.
  EXPECT_NE(log.find("\r\n Invalid value parsing player colors"), std::string::npos) << log;
  // Red 256 is out of range and the whole entry is dropped, its script too. The control is the
  // record's own and not the "Human" of the player file, while the name still comes from that
  // file.
  const TVXPlayerData& two = multi->playerdata[1];
  EXPECT_EQ(two.aiscript, "");
  EXPECT_EQ(two.control, ctrComputer);
  EXPECT_EQ(two.color, PlayerSlotColour(1));
  EXPECT_EQ(two.name, "P1");

  // A player with a script is a computer player; a bad address is dropped.
  EXPECT_EQ(multi->playerdata[3].control, ctrComputer);
  EXPECT_EQ(multi->playerdata[3].aiscript, "tough");
  // The entry gives no difficulty, and 2 is what it gets.
  EXPECT_EQ(multi->playerdata[3].difficulty, 2);
  EXPECT_EQ(multi->peerAddresses[3], 0u);
  // Peer addresses exist for players 1 to 8 only.
  for (u32 i = 4; i < PEER_ADDRESS_COUNT; ++i) EXPECT_EQ(multi->peerAddresses[i], 0u);
  // The slots the file names play, as the slots the game setup opens do (the
  // diplomacy dialog and the statistics list them); the others, and the
  // entry refused for its colour, do not.
  for (i32 slot = 0; slot < PLAYER_SLOT_COUNT; ++slot) {
    // Ids 3, 4 and 10 are slots 2, 3 and 9. Player 10 plays although its address is not kept, and
    // id 17 lies past the last slot.
    const bool named = slot == 2 || slot == 3 || slot == 9;
    EXPECT_EQ(multi->playerdata[slot].real, named ? 1 : 0) << "slot " << slot;
  }
}

// The sample game the build packs, and the settings file that names it.
class SampleGameTest : public GameFolderFilesTest {
 protected:
  // The base class goes first, because the relative paths below must point into the test's own
  // folder; the tests then work on copies.
  void SetUp() override {
    GameFolderFilesTest::SetUp();
    std::filesystem::create_directories("games");
    std::filesystem::create_directories("data");
    std::filesystem::copy_file(BinaryDir() + "/run/games/sample.BFZP", "games/sample.BFZP");
    std::filesystem::copy_file(SourceDir() + "/content/packs/data/data/settings.xml", "data/settings.xml");
  }

  // Opened as binary so that line ends are compared byte for byte. A file that cannot be opened
  // gives an empty text, which no written record matches.
  static std::string Committed(const std::string& name) {
    std::ifstream in(SourceDir() + "/content/games/sample/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
};

TEST_F(SampleGameTest, SettingsFileNamesASingleGameOfFourPeoples) {
  std::unique_ptr<TVXBasicGameSettings> out;
  ASSERT_EQ(LoadGameSettingsXml("data/settings.xml", out), nullptr);
  auto* single = ObjectCast<TVXGameSingleSettings>(out.get());
  ASSERT_NE(single, nullptr);
  EXPECT_EQ(ObjectCast<TVXGameMultiSettings>(out.get()), nullptr);
  EXPECT_EQ(single->gamepath, "games/sample");
  EXPECT_EQ(single->gamedata.startMap, "sample");
  EXPECT_EQ(single->playerdata[0].control, ctrHuman);
  EXPECT_EQ(single->playerdata[1].control, ctrComputer);
  EXPECT_NE(single->playerdata[0].race, single->playerdata[1].race);
  // A slot the settings file does not name keeps the record's own control.
  EXPECT_EQ(single->playerdata[4].control, ctrComputer);
  EXPECT_EQ(single->playerdata[4].race, rRandom);
  EXPECT_EQ(single->GetStartPlayer(), 0);
  // The settings file names the first four slots, and the fifth shows that a slot it leaves out is
  // not played.
  for (i32 slot = 0; slot < 5; ++slot) EXPECT_EQ(single->playerdata[slot].real, slot < 4 ? 1 : 0) << slot;

  TVXMapDescr map;
  // The same folder read without the settings file, so the players now keep the controls of their
  // own files: slot 4 is disabled here but was a computer player above. The old record in out is
  // replaced.
  ASSERT_EQ(CreateGameSettings("games/sample", out, GAME_KIND_EDIT, &map), nullptr);
  EXPECT_EQ(map.sizeX, 16384);
  EXPECT_EQ(out->playerdata[1].name, "Cassius");
  // The game folder's players: the four peoples, the other slots disabled.
  const TVXRace races[] = {rGaul, rRoman, rCarthage, rIberian};
  for (i32 slot = 0; slot < 4; ++slot) {
    EXPECT_EQ(out->playerdata[slot].race, races[slot]) << slot;
    EXPECT_EQ(out->playerdata[slot].control, slot == 0 ? ctrHuman : ctrComputer) << slot;
  }
  EXPECT_EQ(out->playerdata[4].control, ctrDisabled);
}

TEST_F(SampleGameTest, WritersGiveTheCommittedFilesBack) {
  TVXGameData game;
  TVXPlayerData players[PLAYER_SLOT_COUNT];
  TVXMapDescr map;
  ASSERT_EQ(ReadGameFolder("games/sample", game, players, &map), nullptr);
  // The empty game.xml only gives the pack something to hold; WriteXml replaces it below.
  MakeGamePack("games/copy.BFZP", {{"game.xml", ""}});
  TVXGameFolder folder;
  ASSERT_EQ(MountGameFolderPack("games/copy", folder), nullptr);
  ASSERT_EQ(WritePlayerFiles(players), nullptr);
  ASSERT_EQ(game.WriteXml("CurrentGame/game.xml"), nullptr);
  ASSERT_EQ(UnmountGameFolder(folder), nullptr);
  // A map descriptor is written to a plain path, outside the mount, and can be compared straight
  // from disk.
  ASSERT_EQ(map.WriteXml("map.xml"), nullptr);
  EXPECT_EQ(dir.Read("map.xml"), Committed("Maps/sample/map.xml"));

  TVXGameData copied;
  TVXPlayerData copiedPlayers[PLAYER_SLOT_COUNT];
  // Mounted anew, so that the bytes compared are those the unmounted pack kept.
  ASSERT_EQ(MountGameFolderPack("games/copy", folder), nullptr);
  for (i32 slot = 0; slot < PLAYER_SLOT_COUNT; ++slot) {
    const std::string name = "player" + std::to_string(slot) + ".xml";
    u32 size = 0;
    char* data = FileReadAll(("CurrentGame/" + name).c_str(), nullptr, &size);
    ASSERT_NE(data, nullptr) << name;
    EXPECT_EQ(std::string(data, size), Committed(name)) << name;
    GetDefaultPtrPool()->Free(data);
  }
  u32 size = 0;
  char* data = FileReadAll("CurrentGame/game.xml", nullptr, &size);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(std::string(data, size), Committed("game.xml"));
  GetDefaultPtrPool()->Free(data);
  ASSERT_EQ(UnmountGameFolder(folder), nullptr);
}

// The files a game folder is read through are replaced whole: a write that
// fails at any byte (a full disk, an attribute too long) leaves the old file
// complete and nothing beside it.
class RecordWritersTest : public CurrentFolderTest {
 public:
  void SetUp() override {
    CurrentFolderTest::SetUp();
    savedLog = GetLog().enabled;
    GetLog().enabled = 0;
    // The absolute path serves as the prefix of the failing service: files named with it in front
    // go through the service and are counted.
    root = std::filesystem::current_path().string();
    service = CFailingFileService::Register(root);
    ASSERT_NE(service, nullptr);
  }
  void TearDown() override {
    GetLog().enabled = savedLog;
    CurrentFolderTest::TearDown();
  }

  // Sorted, because a directory is walked in no fixed order; two listings are equal exactly when
  // the same names exist. A temporary file left by a failed write would show up as an extra name.
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(root)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string root;
  // Counts the bytes written and makes writes fail once its budget is used up.
  CFailingFileService* service = nullptr;
  u8 savedLog = 1;
};

TEST_F(RecordWritersTest, AFailedWriteAtAnyByteKeepsTheOldFile) {
  struct Writer {
    const char* name;
    // Writes the records labelled label; the writer's result.
    std::function<TErrorId(const std::string& label)> write;
    // The label the files hold, "" when they hold none whole.
    std::function<std::string()> label;
  };
  // Named through root and not relatively, or the writes would pass by the failing service.
  const std::string gamePath = root + "/game.xml";
  const std::string mapPath = root + "/map.xml";
  const Writer writers[] = {
      {"game.xml",
       [&](const std::string& label) {
         TVXGameData game;
         game.name = label;
         game.description = label + " of the valley";
         return game.WriteXml(gamePath.c_str());
       },
       [&]() -> std::string {
         TVXGameData game;
         if (XmlLoadRecordFile(game, gamePath.c_str())) return "";
         // The label stands in two fields, and both must agree. A file with a new name and an old
         // description counts as broken and gives "".
         return game.description == game.name + " of the valley" ? game.name : "";
       }},
      {"map.xml",
       [&](const std::string& label) {
         TVXMapDescr map;
         map.name = label;
         map.description = label + " meadow";
         map.sizeX = map.sizeY = 512;
         return map.WriteXml(mapPath.c_str());
       },
       [&]() -> std::string {
         TVXMapDescr map;
         if (XmlLoadRecordFile(map, mapPath.c_str())) return "";
         return map.description == map.name + " meadow" && map.sizeY == 512 ? map.name : "";
       }},
      // Through "CurrentGame/", as the game folder is written.
      {"player files",
       [&](const std::string& label) {
         TVXPlayerData players[PLAYER_SLOT_COUNT];
         for (i32 slot = 0; slot < PLAYER_SLOT_COUNT; ++slot) {
           // The defaults set the id and the self relation, which the reader below checks in each
           // file to know that it is complete.
           players[slot].SetDefaults(slot);
           players[slot].name = label;
         }
         return WritePlayerFiles(players);
       },
       [&]() -> std::string {
         // Each file on its own is old or new: a failure stops the ones after it.
         std::string labels;
         for (i32 slot = 0; slot < PLAYER_SLOT_COUNT; ++slot) {
           TVXPlayerData player;
           TFilePtr file = FileOpen((root + "/player" + std::to_string(slot) + ".xml").c_str(), FILE_MODE_READ_SHARED);
           if (!file || player.LoadFile(*file) || player.id != slot || player.relation[slot] != PLAYER_SELF_RELATION) {
             return "";
           }
           // Joins the different labels in slot order. All old gives "old"; a write that stopped
           // after some files gives "newold", new ones in front.
           if (labels.find(player.name) == std::string::npos) labels += player.name;
         }
         return labels;
       }},
  };
  // Sends the player files, written under "CurrentGame/", on to root and so into the failing
  // service as well.
  ASSERT_EQ(MountTransFS(GAME_FOLDER_PREFIX, (root + "/").c_str()), nullptr);
  for (const Writer& w : writers) {
    SCOPED_TRACE(w.name);
    service->SetBudget(CFailingFileService::UNLIMITED);
    const TErrorId first = w.write("new");
    ASSERT_EQ(first, nullptr) << first;
    // The size of one complete write, measured without a limit. Any smaller budget must therefore
    // make the same write fail.
    const u64 total = service->GetWritten();
    ASSERT_EQ(w.write("old"), nullptr);
    ASSERT_EQ(w.label(), "old");
    // Taken when the files exist already, so that a replaced file leaves the listing as it is.
    const std::vector<std::string> before = Listing();
    // Every byte of a single file; every seventh of the sixteen player files.
    const u64 stride = total > 2000 ? 7 : 1;
    // Runs up to total - 1, the last budget that is too small. The files are not reset in between:
    // a single file must still be old after each failure, while player files replaced in one round
    // stay new in the next.
    for (u64 budget = 0; budget < total; budget += stride) {
      SCOPED_TRACE(budget);
      service->SetBudget(budget);
      EXPECT_NE(w.write("new"), nullptr);
      const std::string held = w.label();
      // A single file has to be old as a whole. Player files may be mixed, but "new" alone would
      // mean that a failed write had replaced the last one too, and "" that a file was cut short.
      ASSERT_TRUE(held == "old" || (std::string(w.name) == "player files" && held == "newold")) << held;
      ASSERT_EQ(Listing(), before);
    }
    service->SetBudget(CFailingFileService::UNLIMITED);
    // After all the failures a write without a limit still succeeds, so nothing they left behind
    // blocks it.
    ASSERT_EQ(w.write("new"), nullptr);
    EXPECT_EQ(w.label(), "new");
    EXPECT_EQ(Listing(), before);
  }
  // A description too long for its line is refused before the name changes.
  TVXGameData tooLong;
  tooLong.description.assign(5000, 'd');
  EXPECT_EQ(tooLong.WriteXml(gamePath.c_str()), ERR_BUFFERTOOSMALL);
  // The loop left "new" in game.xml, and the refused write must not have touched it.
  EXPECT_EQ(writers[0].label(), "new");
  // Unregistering hands the service over, so it is deleted here. It has to stay until now, since
  // the player file writer reaches root through it.
  delete UnregisterFileService(GAME_FOLDER_PREFIX);
}

}  // namespace
