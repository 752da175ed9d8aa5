/*
 * Checks the player and game records in each form they pass through: XML files in a test folder,
 * word-by-word persist streams in memory, and the running player. The main pattern is a round
 * trip, where a filled record is written, read into a fresh one and compared, with the XML text
 * also held against a committed golden file. Tables of odd input then pin which fields a refused
 * read leaves alone and which error comes back. The log, the translation table and the script
 * globals are process-wide, so each test that changes one puts it back or clears it before it
 * ends. The last tests cover the season words and the season placeholder in paths.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>
#include <memory>
#include <string>

#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXLanguage.h"
#include "engine/core/CVXPersistStream.h"
#include "engine/script/CScriptCompiler.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptSystem.h"
#include "game/services/CVXPlayer.h"
#include "game/modes/SeasonNames.h"
#include "game/modes/TVXGameData.h"
#include "game/modes/TVXPlayerData.h"
#include "tests/support/FileSystemFixture.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CLog.h"
#include "zovm/file/XmlRecord.h"
#include "tests/support/BuildPaths.h"

namespace {

using Bytes = std::vector<u8>;

// The committed golden files. ZV_WRITE_GOLDEN=1 rewrites them from the
// writers (look at the diff before committing).
void ExpectGolden(const std::string& name, const std::string& written) {
  const std::string path = SourceDir() + "/tests/fixtures/records/" + name;
  // The temporary stream closes at the end of this statement, so in rewrite mode the read below
  // sees the new bytes and the comparison passes. Binary mode on both sides keeps the \r\n line
  // ends as they are.
  if (std::getenv("ZV_WRITE_GOLDEN")) std::ofstream(path, std::ios::binary) << written;
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  // A golden file that cannot be opened leaves the text empty, so it shows up here as a mismatch
  // and not as a separate error.
  EXPECT_EQ(written, s.str()) << name;
}

// Gives the file tests a folder to work in and keeps the log quiet while they run. A test that
// wants log output has to switch it on itself after SetUp.
class GameRecordsTest : public CurrentFolderTest {
 public:
  void SetUp() override {
    // The log goes off before the base set-up, and TearDown restores it after the base tear-down,
    // so both base steps run with it off too.
    savedLogEnabled = GetLog().enabled;
    GetLog().enabled = 0;
    CurrentFolderTest::SetUp();
  }
  void TearDown() override {
    CurrentFolderTest::TearDown();
    GetLog().enabled = savedLogEnabled;
  }

  // Returns the exact bytes the record's writer produced, or an empty string if the file cannot be
  // created. The inner block drops the file handle before the text is read back.
  std::string WritePlayer(const TVXPlayerData& record) {
    TErrorId err = nullptr;
    const std::string path = dir / "player.xml";
    {
      TFilePtr file = FileOpen(path.c_str(), FILE_MODE_CREATE_ALWAYS, &err);
      // EXPECT with a plain return, because the ASSERT macros return void and cannot be used in a
      // function that returns a string.
      EXPECT_NE(file, nullptr);
      if (!file) return {};
      EXPECT_EQ(record.WriteXml(*file), nullptr);
    }
    return dir.Read("player.xml");
  }

  // Reads text as a player file into record; the load's result.
  TErrorId ReadPlayer(TVXPlayerData& record, const std::string& text) {
    // Each call overwrites in.xml, so one test can read many texts in turn. The result only says
    // how the load went; what became of the element itself is asked from the record with
    // GetElementResult.
    dir.Write("in.xml", text);
    TFilePtr file = FileOpen((dir / "in.xml").c_str(), FILE_MODE_READ_SHARED);
    EXPECT_NE(file, nullptr);
    return file ? record.LoadFile(*file) : ERR_FILE;
  }

  // The log switch as it stood before the test, for TearDown to restore.
  u8 savedLogEnabled = 1;
};

// Builds the text of a relations attribute: 16 words of 8 hex digits, 128 characters in all, zero
// except for the given slot. Relations(0x35, 1) starts "0000000000000035" and goes on with 112
// zeros. A slot outside 0..15 gives all zeros.
std::string Relations(u32 self, int slot) {
  std::string text;
  for (int i = 0; i < 16; ++i) {
    // Eight digits and the terminating null.
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", i == slot ? self : 0u);
    text += hex;
  }
  return text;
}

// Wraps attributes in a playerdata element. The text goes in unescaped, so a caller must pass it
// in valid XML form.
std::string PlayerText(const std::string& attributes) { return "\t<playerdata\r\n" + attributes + "/>\r\n"; }

TEST_F(GameRecordsTest, PlayerSlotDefaults) {
  TVXPlayerData record;
  // These three get values of their own first, to show below that SetDefaults leaves them alone.
  record.real = 9;
  record.aiscript = "kept";
  record.bonusindex = 2;
  record.SetDefaults(5);
  EXPECT_EQ(record.race, rRandom);
  EXPECT_EQ(record.control, ctrComputer);
  EXPECT_EQ(record.difficulty, 3);
  EXPECT_EQ(record.id, 5);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(record.relation[i], i == 5 ? PLAYER_SELF_RELATION : 0u) << i;
  // The id counts from 0 and the shown name from 1, so slot 5 is "Player 6".
  EXPECT_EQ(record.name, "Player 6");
  EXPECT_EQ(record.color, PlayerSlotColour(5));
  EXPECT_EQ(record.real, 9);
  EXPECT_EQ(record.aiscript, "kept");
  EXPECT_EQ(record.bonusindex, 2);

  // The index defaults touch only id, own relation, colour and name.
  TVXPlayerData other;
  // Race and the relation towards slot 1 are set to values that SetDefaults would replace, which
  // tells the two methods apart.
  other.race = rGaul;
  other.relation[1] = 7;
  other.SetIndexDefaults(2);
  EXPECT_EQ(other.race, rGaul);
  EXPECT_EQ(other.relation[1], 7u);
  EXPECT_EQ(other.relation[2], PLAYER_SELF_RELATION);
  EXPECT_EQ(other.name, "Player 3");
}

TEST_F(GameRecordsTest, PlayerSlotNameComesFromTheGameTable) {
  dir.Write("game.loc.xml", "<t><translationtableentry text=\"Player %d1\" result=\"Spieler %d1\"/></t>");
  CTranslationTable table;
  // Stops the test before the global is changed, so a failed load cannot leave it pointing at a
  // local table.
  ASSERT_EQ(table.Load((dir / "game.loc.xml").c_str()), nullptr);
  CTranslationTable* saved = g_GameTranslationTable;
  // The global borrows a table that lives on this stack frame. It has to be set back before the
  // function returns, and it is needed only while SetDefaults builds the name.
  g_GameTranslationTable = &table;
  TVXPlayerData record;
  record.SetDefaults(11);
  g_GameTranslationTable = saved;
  EXPECT_EQ(record.name, "Spieler 12");
}

TEST_F(GameRecordsTest, PlayerCopiesToAndFromTheRunningPlayer) {
  CVXPlayer players[PLAYER_SLOT_COUNT];
  // The whole array is initialised because CopyToPlayer gets all the players and also changes
  // others than its target: player 2 gains a flag below.
  for (i32 i = 0; i < PLAYER_SLOT_COUNT; ++i) players[i].Init(i);
  TVXPlayerData record;
  record.SetDefaults(4);
  record.relation[2] = 0x11;  // cease fire and shared view towards player 2
  record.relation[4] = 0;     // towards itself: nothing changes
  record.allied = 1;
  record.color = 0x03E0;
  record.startx = 512;
  record.starty = 1024;
  record.race = rIberian;
  record.control = ctrHuman;
  record.aiscript = "not copied";
  record.CopyToPlayer(players[4], players);
  const CVXPlayer& four = players[4];
  EXPECT_EQ(four.ID, 4);
  EXPECT_EQ(four.relations[2], 0x11u);
  // The record said 0 here, but a player's relation to itself is not taken from the record.
  EXPECT_EQ(four.relations[4], RELATION_SELF);
  // Bit n of a flag word stands for player n: 0x4 is player 2, 0x10 is player 4 and 0x1 is player
  // 0. Relation 0x11 clears the enemy bit and sets the view bit towards player 2, and player 2 in
  // turn records that player 4 sees it.
  EXPECT_EQ(four.enemyflags & 0x4, 0u);
  EXPECT_NE(four.viewflags & 0x4, 0u);
  EXPECT_NE(players[2].seeflags & 0x10, 0u);
  EXPECT_NE(four.enemyflags & 0x1, 0u);  // relation 0 towards player 0
  EXPECT_EQ(four.playername, record.name);
  EXPECT_EQ(four.startX, 512);
  EXPECT_EQ(four.race, rIberian);
  EXPECT_EQ(four.control, ctrHuman);
  EXPECT_EQ(four.allied, 1);
  // The middle shade is non-zero once the copy has built the shades for the new colour.
  EXPECT_NE(four.shades[PLAYER_SHADE_COUNT / 2], 0);

  TVXPlayerData back;
  // The AI script does not travel in either direction, so the value set here must survive the
  // copy.
  back.aiscript = "kept";
  back.CopyFromPlayer(four);
  EXPECT_EQ(back.id, 4);
  EXPECT_EQ(back.name, record.name);
  EXPECT_EQ(back.color, 0x03E0);
  EXPECT_EQ(back.relation[2], 0x11u);
  // Comes from the running player, so it differs from the 0 in the record that was copied in.
  EXPECT_EQ(back.relation[4], RELATION_SELF);
  EXPECT_EQ(back.starty, 1024);
  EXPECT_EQ(back.race, rIberian);
  EXPECT_EQ(back.control, ctrHuman);
  EXPECT_EQ(back.aiscript, "kept");
}

// The sample player for the file and persist tests. Its strings hold quotes, angle brackets, an
// ampersand and backslashes, and its numbers include a negative start and a relation with the top
// bit set, so escaping and sign are covered. Any change here also changes player3.xml and the byte
// checks of the persist test.
TVXPlayerData GoldenPlayer() {
  TVXPlayerData record;
  // Comes first, since it would overwrite the name, race, control, difficulty, colour and
  // relations set below.
  record.SetDefaults(3);
  record.name = "Ann \"the\" <Bold> & C:\\";
  record.race = rCarthage;
  record.control = ctrHuman;
  record.aiscript = "ai\\def";
  record.difficulty = 2;
  record.startx = 4096;
  record.starty = -1;
  record.color = 0x7C00;
  record.allied = 1;
  record.bonusindex = 7;
  record.relation[0] = 0xDEADBEEFu;
  return record;
}

TEST_F(GameRecordsTest, PlayerFileIsTheGoldenAndRoundTrips) {
  const TVXPlayerData record = GoldenPlayer();
  const std::string written = WritePlayer(record);
  ExpectGolden("player3.xml", written);

  TVXPlayerData back;
  ASSERT_EQ(ReadPlayer(back, written), nullptr);
  // A separate check from the load result above, which is also null when the element was refused.
  EXPECT_EQ(back.GetElementResult(), nullptr);
  EXPECT_EQ(back.name, record.name);
  EXPECT_EQ(back.aiscript, record.aiscript);
  EXPECT_EQ(back.race, rCarthage);
  EXPECT_EQ(back.control, ctrHuman);
  EXPECT_EQ(std::memcmp(back.relation, record.relation, sizeof record.relation), 0);
  // Writing the read record again covers the fields that are not compared one by one, such as the
  // start position and the bonus index.
  EXPECT_EQ(WritePlayer(back), written);
}

// Control characters would make the file unreadable: the name is written as
// the reader gives it back (a tab as a space, the others left out), and the
// file reads and writes again unchanged.
TEST_F(GameRecordsTest, PlayerNameWithControlCharactersReadsBack) {
  TVXPlayerData record = GoldenPlayer();
  // The literal is split after \x01 because a hex escape takes every hex digit that follows, and
  // "e" is one. Reading back drops \x01 and \x1f, turns the tab into a space and keeps the newline
  // and \x7f.
  record.name = std::string("Ann\x01" "e\tof\x1f the\nhills\x7f");
  record.aiscript = std::string("plain\x02");
  const std::string written = WritePlayer(record);
  TVXPlayerData back;
  ASSERT_EQ(ReadPlayer(back, written), nullptr);
  EXPECT_EQ(back.GetElementResult(), nullptr);
  EXPECT_EQ(back.name, "Anne of the\nhills\x7f");
  EXPECT_EQ(back.aiscript, "plain");
  EXPECT_EQ(back.race, record.race);
  EXPECT_EQ(WritePlayer(back), written);
}

// Shows that race, control, relations and allied are taken together or not at all, while the name
// is stored even when the element is refused. Attribute order and the case of attribute names do
// not matter; the case of the values does, as "gaul" fails.
TEST_F(GameRecordsTest, PlayerReaderCases) {
  const std::string rel = Relations(0x35, 1);
  struct Case {
    const char* name;
    std::string attributes;
    // What GetElementResult gives after the read, null when the element was accepted.
    TErrorId element;
    i32 race;
    i32 control;
    u32 relation1;  // relation[1] after the read (the record starts with 0x99)
    const char* nameAfter;
  };
  // The lengths around 128 come from the valid text: substr(1) drops one digit for 127, and one
  // more "0" makes 129. Both are refused, so the length has to match exactly.
  const Case cases[] = {
      {"written order", "\t\tid=\"1\"\r\n\t\tname=\"A\"\r\n\t\trace=\"Gaul\"\r\n\t\tcontrol=\"Both\"\r\n\t\trelations=\"" + rel + "\"",
       nullptr, rGaul, ctrBoth, 0x35, "A"},
      {"reverse order", "relations=\"" + rel + "\" control=\"Both\" race=\"Gaul\" name=\"A\" id=\"1\"", nullptr, rGaul, ctrBoth,
       0x35, "A"},
      {"select is random", "race=\"Select\" control=\"Human\" relations=\"" + rel + "\"", nullptr, rRandom, ctrHuman, 0x35, ""},
      {"attribute names in capitals", "RACE=\"Roman\" CONTROL=\"Rescue\" RELATIONS=\"" + rel + "\" NAME=\"B\"", nullptr, rRoman,
       ctrRescue, 0x35, "B"},
      {"extra attribute ignored", "race=\"Iberian\" colour=\"5\" control=\"Disabled\" relations=\"" + rel + "\"", nullptr,
       rIberian, ctrDisabled, 0x35, ""},
      {"race differs in case", "name=\"C\" race=\"gaul\" control=\"Human\" relations=\"" + rel + "\"", ERR_BADPARAMS, rMutable,
       ctrRescue, 0x99, "C"},
      {"empty race", "name=\"D\" race=\"\" control=\"Human\" relations=\"" + rel + "\"", ERR_BADPARAMS, rMutable, ctrRescue,
       0x99, "D"},
      {"unknown control", "race=\"Gaul\" control=\"Robot\" relations=\"" + rel + "\"", ERR_BADPARAMS, rMutable, ctrRescue,
       0x99, ""},
      {"relations of 127", "name=\"E\" race=\"Gaul\" control=\"Human\" relations=\"" + rel.substr(1) + "\"", ERR_BADPARAMS,
       rMutable, ctrRescue, 0x99, "E"},
      {"relations of 129", "race=\"Gaul\" control=\"Human\" relations=\"" + rel + "0\"", ERR_BADPARAMS, rMutable, ctrRescue,
       0x99, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TVXPlayerData record;
    // Start values that show whether the reader wrote a field. rMutable and 0x99 are in no case's
    // attributes, so finding them afterwards means the field was left alone.
    record.race = rMutable;
    record.control = ctrRescue;
    record.relation[1] = 0x99;
    record.allied = 3;
    // The load reports success whatever the element made of it.
    ASSERT_EQ(ReadPlayer(record, PlayerText(c.attributes)), nullptr);
    EXPECT_EQ(record.GetElementResult(), c.element);
    EXPECT_EQ(record.race, c.race);
    EXPECT_EQ(record.control, c.control);
    EXPECT_EQ(record.relation[1], c.relation1);
    EXPECT_EQ(record.name, c.nameAfter);
    // Allied starts at 3 and no case supplies it, so 3 or 0 afterwards tells a refused element
    // from an accepted one.
    if (c.element) {
      EXPECT_EQ(record.allied, 3);  // held back with the failed part
    } else {
      EXPECT_EQ(record.allied, 0);  // absent allied reads as 0
    }
  }
}

TEST_F(GameRecordsTest, PlayerOddFiles) {
  // A race outside the table writes an empty word; reading it back refuses
  // the element and leaves control, allied and the relations.
  TVXPlayerData odd;
  odd.SetDefaults(0);
  odd.race = 7;
  odd.control = ctrHuman;
  odd.allied = 1;
  const std::string text = WritePlayer(odd);
  // The writer itself does not fail on the bad race; the refusal comes when the file is read.
  EXPECT_NE(text.find("\t\trace=\"\"\r\n"), std::string::npos);
  TVXPlayerData back;
  back.control = ctrBoth;
  ASSERT_EQ(ReadPlayer(back, text), nullptr);
  EXPECT_EQ(back.GetElementResult(), ERR_BADPARAMS);
  // The file says Human and allied 1, so ctrBoth and 0 show that neither was taken.
  EXPECT_EQ(back.control, ctrBoth);
  EXPECT_EQ(back.allied, 0);
  // SetDefaults(0) had put the self relation in this slot, so 0 shows that the file's relations
  // were not taken.
  EXPECT_EQ(back.relation[0], 0u);

  // Another root element: success, record unchanged.
  TVXPlayerData other;
  ASSERT_EQ(ReadPlayer(other, "<player id=\"4\" race=\"Gaul\"/>"), nullptr);
  // A fresh record has id -1; the 4 in the file belongs to an element the reader passes over.
  EXPECT_EQ(other.id, -1);

  // Broken XML fails the load.
  EXPECT_NE(ReadPlayer(other, "<playerdata id=\"4\""), nullptr);
}

// What the log says while a player file is read.
std::string g_PlayerFileLog;
// The log's echo is set to a plain function, so the text is gathered in a global. Pieces are
// joined, which lets a search find a line that arrives in several calls.
void PlayerFileEcho(const char* piece) { g_PlayerFileLog += piece; }

// Values a player file cannot hold are refused or held to their range, and
// the log says which.
TEST_F(GameRecordsTest, PlayerFileValuesOutOfRangeAreRefusedOrHeldWithALine) {
  const std::string rel = Relations(0x35, 1);
  const struct {
    const char* name;
    std::string attributes;
    TErrorId element;
    i32 race;
    i32 color;
    i32 difficulty;
    // The part of the line after "Player file: ".
    const char* line;  // null: the log says nothing
  } cases[] = {
      {"all in range", "race=\"Iberian\" control=\"Human\" color=\"32767\" difficulty=\"3\" relations=\"" + rel + "\"",
       nullptr, rIberian, 0x7FFF, 3, nullptr},
      {"race past the peoples", "race=\"Viking\" control=\"Human\" relations=\"" + rel + "\"", ERR_BADPARAMS, rMutable, 0,
       3, "unknown race \"Viking\""},
      {"control past the table", "race=\"Gaul\" control=\"Spectator\" relations=\"" + rel + "\"", ERR_BADPARAMS, rMutable,
       0, 3, "unknown control \"Spectator\""},
      {"relations cut", "race=\"Gaul\" control=\"Human\" relations=\"0035\"", ERR_BADPARAMS, rMutable, 0, 3,
       "relations not of 16 words"},
      {"colour past 15 bits", "race=\"Gaul\" control=\"Human\" color=\"98303\" relations=\"" + rel + "\"", nullptr, rGaul,
       0x7FFF, 3, "colour 98303 cut to 15 bits"},
      {"negative colour", "race=\"Gaul\" control=\"Human\" color=\"-1\" relations=\"" + rel + "\"", nullptr, rGaul, 0x7FFF,
       3, "colour -1 cut to 15 bits"},
      {"difficulty past hard", "race=\"Gaul\" control=\"Human\" difficulty=\"9\" relations=\"" + rel + "\"", nullptr,
       rGaul, 0, 3, "difficulty 9 held to 0..3"},
      {"negative difficulty", "race=\"Gaul\" control=\"Human\" difficulty=\"-2\" relations=\"" + rel + "\"", nullptr,
       rGaul, 0, 0, "difficulty -2 held to 0..3"},
  };
  // The fixture has switched the log off. This test needs its lines, so it turns the log on,
  // catches them through the echo and undoes both at the end.
  GetLog().enabled = 1;
  GetLog().echo = &PlayerFileEcho;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this, a line from an earlier case could satisfy a later one.
    g_PlayerFileLog.clear();
    TVXPlayerData record;
    // Known start values: a refused element must leave this race. Difficulty is not set, so the
    // cases that do not give one expect the 3 of a fresh record.
    record.race = rMutable;
    record.color = 0;
    ASSERT_EQ(ReadPlayer(record, PlayerText(c.attributes)), nullptr);
    EXPECT_EQ(record.GetElementResult(), c.element);
    EXPECT_EQ(record.race, c.race);
    // Only the low 15 bits of a colour are kept: 98303 is 0x17FFF and becomes 0x7FFF, and -1 has
    // all its bits set and gives 0x7FFF as well.
    EXPECT_EQ(record.color, c.color);
    // Difficulty is held to the nearer end of its range, so 9 becomes 3 and -2 becomes 0, and the
    // element still counts as read.
    EXPECT_EQ(record.difficulty, c.difficulty);
    if (c.line) {
      EXPECT_NE(g_PlayerFileLog.find(std::string("Player file: ") + c.line), std::string::npos) << g_PlayerFileLog;
    } else {
      EXPECT_EQ(g_PlayerFileLog.find("Player file"), std::string::npos) << g_PlayerFileLog;
    }
  }
  GetLog().echo = nullptr;
  GetLog().enabled = 0;
}

TEST_F(GameRecordsTest, PlayerWriterStopsAtTheFirstFailure) {
  const TVXPlayerData record = GoldenPlayer();
  // Too short for the whole record, so the writer runs out of room and must hand the file's error
  // back.
  Bytes small(40);
  CBufFile file(small.data(), static_cast<u32>(small.size()));
  EXPECT_EQ(record.WriteXml(file), ERR_WRITEFAIL);

  // A name that does not fit the line buffer is refused, not cut.
  TVXPlayerData huge;
  huge.name.assign(70000, 'n');
  // 262144 bytes, far more than the name needs, so the error can only come from the writer's own
  // line buffer.
  Bytes big(1 << 18);
  CBufFile bigFile(big.data(), static_cast<u32>(big.size()));
  EXPECT_EQ(huge.WriteXml(bigFile), ERR_BUFFERTOOSMALL);
  // The position shows that no part of the 70000-letter name reached the file.
  EXPECT_LT(bigFile.GetPosition(), 100u);
}

// Pins the binary layout: the size, the first four words and the values after a load. Saved data
// depends on the order of the fields, so moving one in Persist breaks this test.
TEST_F(GameRecordsTest, PlayerPersistsFieldByField) {
  TVXPlayerData record = GoldenPlayer();
  record.real = 11;
  Bytes buffer(4096);
  CBufFile file(buffer.data(), static_cast<u32>(buffer.size()));
  {
    // The save stream lives only in this block and is gone before the position is read as the
    // record's size.
    CVXPersistStreamSave save;
    save.Attach(&file);
    record.Persist(save);
  }
  const u32 size = file.GetPosition();
  // 26 words plus two strings with their lengths.
  EXPECT_EQ(size, 4u * 28 + record.aiscript.size() + record.name.size());
  // Low byte first: race 2, control 0, real 11 and bonus index 7.
  EXPECT_EQ(std::memcmp(buffer.data(), "\x02\0\0\0\0\0\0\0\x0b\0\0\0\x07\0\0\0", 16), 0);

  CBufFile in(buffer.data(), size);
  TVXPlayerData back;
  {
    CVXPersistStreamLoad load;
    load.Attach(&in);
    back.Persist(load);
    // The load has to use up exactly what the save wrote, or whatever follows in a stream would be
    // read out of step.
    EXPECT_EQ(load.GetBytesLeft(), 0u);
  }
  EXPECT_EQ(back.real, 11);
  EXPECT_EQ(back.name, record.name);
  EXPECT_EQ(back.relation[0], 0xDEADBEEFu);
  EXPECT_EQ(back.relation[3], PLAYER_SELF_RELATION);

  // Race and control hold what the file reader accepts, no more.
  struct Case {
    const char* name;
    i32 race;
    i32 control;
    bool loads;
  };
  const Case cases[] = {
      {"last race and control", rMutable, ctrDisabled, true},
      {"first race and control", rGaul, ctrHuman, true},
      {"race 6", 6, ctrHuman, false},
      {"race -1", -1, ctrHuman, false},
      {"control 5", rGaul, 5, false},
      {"control -1", rGaul, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A good record is saved and its bytes are changed afterwards, so the load alone decides
    // whether the values are accepted.
    TVXPlayerData odd = GoldenPlayer();
    CBufFile out(buffer.data(), static_cast<u32>(buffer.size()));
    {
      CVXPersistStreamSave save;
      save.Attach(&out);
      odd.Persist(save);
    }
    // The race and control are the record's first two words.
    std::memcpy(buffer.data(), &c.race, 4);
    std::memcpy(buffer.data() + 4, &c.control, 4);
    CBufFile again(buffer.data(), out.GetPosition());
    TVXPlayerData loaded;
    CVXPersistStreamLoad load;
    load.Attach(&again);
    TErrorId err = nullptr;
    // Persist has no return value; a refused value comes out as an exception that carries the
    // error code.
    try {
      loaded.Persist(load);
    } catch (const CVXPersistException& e) {
      err = e.error;
    }
    EXPECT_EQ(err, c.loads ? nullptr : ERR_INVALIDFORMAT);
    if (c.loads) {
      EXPECT_EQ(loaded.control, c.control);
    }
  }
}

// The sample game for the file and persist tests. Its texts hold quotes, an ampersand and a
// newline to cover escaping. The victory condition is also the name of the script that the persist
// test puts in its folder, so the two must match.
TVXGameData GoldenGame() {
  TVXGameData game;
  game.adventure = 1;
  game.name = "Valley \"Two\"";
  game.author = "Us & them";
  game.description = "Line one\nline two";
  game.lastEditedMap = "sample";
  game.startMap = "sample";
  game.victoryCondition = "conquest";
  game.victoryThreshold = "100";
  game.singleOnly = 0;
  game.userInterface = 2;
  game.startPlayer = 1;
  game.season = 3;
  return game;
}

TEST_F(GameRecordsTest, GameFileIsTheGoldenAndRoundTrips) {
  const TVXGameData game = GoldenGame();
  ASSERT_EQ(game.WriteXml((dir / "game.xml").c_str()), nullptr);
  const std::string written = dir.Read("game.xml");
  ExpectGolden("game.xml", written);

  TVXGameData back;
  ASSERT_EQ(XmlLoadRecordFile(back, (dir / "game.xml").c_str()), nullptr);
  ASSERT_EQ(back.WriteXml((dir / "again.xml").c_str()), nullptr);
  // Comparing the second file with the first covers every field the writer puts out, including
  // those not checked by name.
  EXPECT_EQ(dir.Read("again.xml"), written);
  EXPECT_EQ(back.season, 3);
  EXPECT_EQ(back.description, game.description);

  TVXGameData bad = game;
  // One past winter, the last season. The writer refuses a season it has no word for.
  bad.season = 4;
  EXPECT_EQ(bad.WriteXml((dir / "bad.xml").c_str()), ERR_BADPARAMS);
}

TEST_F(GameRecordsTest, GameReaderCases) {
  struct Case {
    const char* name;
    const char* text;
    i32 season;
    i32 adventure;
    i32 startPlayer;
  };
  // A season counts by its first three letters in either case, so "WINdy" is winter. Without a
  // season attribute the result is spring, and with an unknown word it is 0. Without a properties
  // element nothing is touched and the 9 stays.
  const Case cases[] = {
      {"name only: spring, others kept", "<game><properties name=\"x\"/></game>", 1, 1, 5},
      {"winter by three letters", "<game><properties season=\"WINdy\"/></game>", 3, 1, 5},
      {"unknown season", "<game><properties season=\"summer\"/></game>", 0, 1, 5},
      {"flags are 0 or 1", "<game><properties adventure=\"7\" START_PLAYER=\"2\" season=\"aut\"/></game>", 2, 1, 2},
      {"adventure 0", "<game><properties adventure=\"0\" season=\"spr\"/></game>", 1, 0, 5},
      {"no properties", "<game name=\"y\"/>", 9, 1, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.Write("g.xml", c.text);
    TVXGameData game;
    game.adventure = 1;
    game.startPlayer = 5;
    // No season has this number, so a 9 afterwards means the reader did not set it.
    game.season = 9;
    ASSERT_EQ(XmlLoadRecordFile(game, (dir / "g.xml").c_str()), nullptr);
    EXPECT_EQ(game.season, c.season);
    EXPECT_EQ(game.adventure, c.adventure);
    EXPECT_EQ(game.startPlayer, c.startPlayer);
  }
  TVXGameData missing;
  EXPECT_NE(XmlLoadRecordFile(missing, (dir / "none.xml").c_str()), nullptr);
}

TEST_F(GameRecordsTest, GamePersistCompilesTheVictoryScriptOnce) {
  dir.Write("data/GameScripts/conquest.vs", "// void, int player, str param\r\nplayer + 1;\r\n");
  // Loading a game compiles its victory script, so the compiler, the virtual machine and the
  // registry must all be in place before the first load.
  g_ScriptVM.SetCompilerFactory(&CreateScriptCompiler);
  ASSERT_EQ(g_ScriptVM.Init(nullptr, 0, nullptr), nullptr);
  auto registry = std::make_unique<CScriptRegistry>();
  // The global only borrows the registry; the local pointer owns it.
  g_ScriptRegistry = registry.get();

  TVXGameData game = GoldenGame();
  Bytes buffer(4096);
  CBufFile file(buffer.data(), static_cast<u32>(buffer.size()));
  {
    CVXPersistStreamSave save;
    save.Attach(&file);
    game.Persist(save);
  }
  EXPECT_EQ(registry->GetEntryCount(), 0u);  // saving compiles nothing
  const u32 size = file.GetPosition();
  // Both rounds load the same bytes. The first compiles the script, and the second finds it in the
  // registry, so the count stays at 1.
  for (int round = 0; round < 2; ++round) {
    CBufFile in(buffer.data(), size);
    TVXGameData back;
    CVXPersistStreamLoad load;
    load.Attach(&in);
    back.Persist(load);
    EXPECT_EQ(load.GetBytesLeft(), 0u);
    EXPECT_EQ(back.victoryThreshold, "100");
    EXPECT_EQ(back.season, 3);
    EXPECT_NE(registry->Find("data/GameScripts/conquest.vs"), nullptr);
    EXPECT_EQ(registry->GetEntryCount(), 1u);
  }

  // No victory condition: nothing compiled; a missing script does not fail.
  // A name that would reach a script outside the folder is refused, and
  // nothing is compiled.
  dir.Write("elsewhere/outside.vs", "// void, int player, str param\r\nplayer + 1;\r\n");
  struct Case {
    const char* condition;
    TErrorId want;
  };
  // Only a bare name is accepted. Slashes, backslashes and a drive colon are refused, even in
  // "GameScripts/conquest", which does not climb out of the folder. The outside script does exist,
  // so its refusal is not just a file that was not found.
  const Case cases[] = {
      {"", nullptr},
      {"missing", nullptr},
      {"../../elsewhere/outside", ERR_INVALIDFORMAT},
      {"../elsewhere", ERR_INVALIDFORMAT},
      {"/elsewhere/outside", ERR_INVALIDFORMAT},
      {"GameScripts/conquest", ERR_INVALIDFORMAT},
      {"..\\elsewhere", ERR_INVALIDFORMAT},
      {"c:outside", ERR_INVALIDFORMAT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.condition);
    TVXGameData other;
    other.victoryCondition = c.condition;
    CBufFile out(buffer.data(), static_cast<u32>(buffer.size()));
    {
      // Saving takes any condition as it is. It stands outside the try block, so an exception here
      // would fail the test instead of passing for a refused load.
      CVXPersistStreamSave save;
      save.Attach(&out);
      other.Persist(save);
    }
    CBufFile in(buffer.data(), out.GetPosition());
    TVXGameData back;
    CVXPersistStreamLoad load;
    load.Attach(&in);
    TErrorId err = nullptr;
    try {
      back.Persist(load);
    } catch (const CVXPersistException& e) {
      err = e.error;
    }
    EXPECT_EQ(err, c.want);
    // Still the one entry from the rounds above: neither a missing script nor a refused name adds
    // another.
    EXPECT_EQ(registry->GetEntryCount(), 1u);
  }
  // The global is cleared before its registry is destroyed, so it never points at a dead object,
  // and the virtual machine is shut down last.
  g_ScriptRegistry = nullptr;
  registry.reset();
  g_ScriptVM.Shutdown();
}

TEST(SeasonNames, NamesAndWords) {
  EXPECT_STREQ(SeasonName(0), "invalid");
  EXPECT_STREQ(SeasonName(3), "winter");
  struct Case {
    const char* word;
    i32 season;
  };
  // Three letters are enough and their case does not matter, so "SPRout" is spring, while "wi" is
  // too short and gives 0 like an unknown word.
  const Case cases[] = {{"spring", 1}, {"SPRout", 1}, {"Autumnal", 2}, {"win", 3}, {"wi", 0}, {"summer", 0}, {"", 0}};
  for (const Case& c : cases) EXPECT_EQ(ParseSeason(c.word), c.season) << c.word;
  EXPECT_EQ(ParseSeason(nullptr), 0);
}

TEST(SeasonNames, TranslatesThePlaceholder) {
  // No fixture here, so the test silences and restores the log by hand.
  const u8 saved = GetLog().enabled;
  GetLog().enabled = 0;
  struct Case {
    const char* text;
    i32 season;
    const char* want;  // null: no text comes back
  };
  // Every complete %season% is replaced, in any case of letters, and other percent signs stay:
  // "%%season%%" keeps its outer two and an unfinished "%seaso" is left as it is. Empty text gives
  // an empty string, which is not the same as the null returned for null text or for season 0.
  const Case cases[] = {
      {"Units/%SEASON%/tree.ent.xml", 3, "Units/winter/tree.ent.xml"},
      {"%season%_%Season%", 1, "spring_spring"},
      {"100% done %seaso", 2, "100% done %seaso"},
      {"%%season%%", 2, "%autumn%"},
      {"", 1, ""},
      {"a %season%", 0, nullptr},
      {nullptr, 1, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(none)");
    char* out = TranslateSeason(c.text, c.season);
    if (!c.want) {
      EXPECT_EQ(out, nullptr);
    } else {
      ASSERT_NE(out, nullptr);
      EXPECT_STREQ(out, c.want);
      // The text is the caller's to free, and it has to go back to the default pool.
      GetDefaultPtrPool()->Free(out);
    }
  }
  GetLog().enabled = saved;
}

}  // namespace
