/*
 * Checks the settings records that describe a game: their defaults, their stored bytes, what
 * loading refuses, and how they are cloned and assigned. FillGame gives a record known values,
 * PersistSave turns it into bytes, and PersistLoad or a persist stream brings it back for
 * comparison with those values or with a golden file. The fixture clears the global g_GameSettings
 * after each test, and the factory test creates the class registry before using it. The last two
 * tests cover free functions for addresses and paths.
 */
#include "game/modes/TVXGameSettings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "engine/core/CVXClassRegistry.h"
#include "tests/engine/core/PersistBytes.h"
#include "tests/support/BuildPaths.h"
#include "zovm/file/CBufFile.h"

namespace {

// The committed golden files. ZV_WRITE_GOLDEN=1 rewrites them.
void ExpectGoldenBytes(const std::string& name, const Bytes& written) {
  const std::string path = SourceDir() + "/tests/fixtures/records/" + name;
  // The temporary stream is closed at the end of its statement, so the new bytes are complete
  // before they are read back. A rewriting run therefore compares the data with itself.
  if (std::getenv("ZV_WRITE_GOLDEN")) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(written.data()),
                                                static_cast<std::streamsize>(written.size()));
  }
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  // A missing file leaves the string empty, so the comparison fails under the file's name instead
  // of stopping the program.
  const std::string want = s.str();
  EXPECT_EQ(Bytes(want.begin(), want.end()), written) << name;
}

// A game record with a value in every field, none of them a default.
void FillGame(TVXGameSettings& record) {
  record.gamepath = "games/valley";
  record.animatedecors = 0;
  record.random = 1;
  record.rmsettings.randommapXML = "two.rm.xml";
  record.rmsettings.mapsize = 8192;
  record.playerdata[2].name = "Ann";
  record.playerdata[2].control = ctrHuman;
  record.gamedata.name = "Valley";
  record.gamedata.startMap = "sample";
  record.worldpop = 50;
  record.startinggold = 300;
  record.gamespeed = 2;
  record.fogofwar = 0;
  record.exploration = 0;
  record.season = 3;
  record.difficulty = 2;
  // Loading accepts only a square map, so both sizes must stay equal; 16384 also lies below the
  // largest accepted size, 32768.
  record.sizex = 16384;
  record.sizey = 16384;
  record.colorize = 1;
  record.syncseed = 7;
  record.normalseed = 9;
  record.playdemo = 1;
}

class SettingsRecordsTest : public ::testing::Test {
 protected:
  // A record left in g_GameSettings would be seen by the next test. TearDown also runs after a
  // failed ASSERT, which a reset at the end of a test body would miss.
  void TearDown() override { g_GameSettings.reset(); }
};

TEST_F(SettingsRecordsTest, Defaults) {
  const TVXGameSettings game;
  EXPECT_EQ(game.syncseed, 111u);
  EXPECT_EQ(game.normalseed, 22u);
  EXPECT_EQ(game.colorize, 0);
  EXPECT_EQ(game.playdemo, 0);
  const TVXBasicGameSettings basic;
  EXPECT_EQ(basic.gamepath, "");
  EXPECT_EQ(basic.animatedecors, 1);
  EXPECT_EQ(basic.random, 0);
  EXPECT_EQ(basic.worldpop, 100);
  EXPECT_EQ(basic.startinggold, -1);
  EXPECT_EQ(basic.gamespeed, -1);
  EXPECT_EQ(basic.fogofwar, 1);
  EXPECT_EQ(basic.exploration, 1);
  EXPECT_EQ(basic.season, 1);
  EXPECT_EQ(basic.difficulty, 1);
  EXPECT_EQ(basic.loading, 0);
  EXPECT_EQ(basic.sizex, -1);
  EXPECT_EQ(basic.sizey, -1);
  for (i32 slot = 0; slot < PLAYER_SLOT_COUNT; ++slot) {
    EXPECT_EQ(basic.playerdata[slot].id, slot);
    EXPECT_EQ(basic.playerdata[slot].relation[slot], PLAYER_SELF_RELATION);
  }
  for (u32 address : TVXGameMultiSettings().peerAddresses) EXPECT_EQ(address, 0u);
}

TEST_F(SettingsRecordsTest, ReplayPlaybackOnlyForSingleAndMultiplayerRecords) {
  struct Case {
    const char* name;
    std::unique_ptr<TVXBasicGameSettings> record;
    bool want;
  };
  auto withDemo = [](auto record) {
    record->playdemo = 1;
    return record;
  };
  Case cases[] = {
      {"none", nullptr, false},
      {"single without playdemo", std::make_unique<TVXGameSingleSettings>(), false},
      {"single", withDemo(std::make_unique<TVXGameSingleSettings>()), true},
      {"multiplayer", withDemo(std::make_unique<TVXGameMultiSettings>()), true},
      {"adventure", withDemo(std::make_unique<TVXGameAdvSettings>()), false},
      {"plain game record", withDemo(std::make_unique<TVXGameSettings>()), false},
      {"editor", std::make_unique<TVXEditSettings>(), false},
  };
  // The loop variable is not const because the record is moved out of the table. The first case
  // leaves the global null, and the answer is then false.
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_GameSettings = std::move(c.record);
    EXPECT_EQ(IsReplayPlayback(), c.want);
  }
}

TEST_F(SettingsRecordsTest, BlocksAreTheGoldenAndRoundTrip) {
  TVXGameMultiSettings multi;
  FillGame(multi);
  // A non-zero address gives the later check its meaning: the record loaded from these bytes has 0
  // here, so the address is not stored.
  multi.peerAddresses[0] = 0x0100007F;
  const Bytes game = PersistSave(multi);
  ExpectGoldenBytes("gamesettings.bin", game);

  // The basic block is the game block without its four trailing words, and
  // the normal seed is stored before the synchronised one; no peer addresses.
  TVXEditSettings edit;
  // Assigns only the base part, so the editor record carries the same basic fields as multi and
  // the two blocks can be compared byte by byte.
  static_cast<TVXBasicGameSettings&>(edit) = multi;
  const Bytes basic = PersistSave(edit);
  // Four words of four bytes make the 16. This has to be an ASSERT, since the comparisons below
  // read basic.size() bytes and then 16 more from game.
  ASSERT_EQ(game.size(), basic.size() + 16);
  EXPECT_TRUE(std::equal(basic.begin(), basic.end(), game.begin()));
  // Little-endian words: normalseed 9 and syncseed 7 from FillGame stand in the middle, and the 1
  // at either end matches the value it gives colorize and playdemo.
  const u8 trailer[] = {1, 0, 0, 0, 9, 0, 0, 0, 7, 0, 0, 0, 1, 0, 0, 0};
  EXPECT_EQ(std::memcmp(game.data() + basic.size(), trailer, sizeof trailer), 0);

  TVXGameMultiSettings back;
  ASSERT_EQ(PersistLoad(back, game), nullptr);
  EXPECT_EQ(back.gamepath, "games/valley");
  EXPECT_EQ(back.normalseed, 9u);
  EXPECT_EQ(back.syncseed, 7u);
  EXPECT_EQ(back.playerdata[2].name, "Ann");
  EXPECT_EQ(back.rmsettings.mapsize, 8192);
  EXPECT_EQ(back.peerAddresses[0], 0u);
  EXPECT_EQ(PersistSave(back), game);

  TVXEditSettings editBack;
  ASSERT_EQ(PersistLoad(editBack, basic), nullptr);
  EXPECT_EQ(PersistSave(editBack), basic);
}

TEST_F(SettingsRecordsTest, LoadRefusesWhatCannotBePlayed) {
  TVXGameSingleSettings good;
  FillGame(good);
  struct Case {
    const char* name;
    void (*change)(TVXGameSingleSettings&);
    TErrorId want;
  };
  const Case cases[] = {
      {"season 4", [](TVXGameSingleSettings& r) { r.season = 4; }, ERR_INVALIDFORMAT},
      {"game season -1", [](TVXGameSingleSettings& r) { r.gamedata.season = -1; }, ERR_INVALIDFORMAT},
      {"not square", [](TVXGameSingleSettings& r) { r.sizey = 8192; }, ERR_INVALIDFORMAT},
      {"above the largest map", [](TVXGameSingleSettings& r) { r.sizex = r.sizey = 65536; }, ERR_INVALIDFORMAT},
      {"zero size", [](TVXGameSingleSettings& r) { r.sizex = r.sizey = 0; }, ERR_INVALIDFORMAT},
      {"size not known yet", [](TVXGameSingleSettings& r) { r.sizex = r.sizey = -1; }, nullptr},
      {"largest map", [](TVXGameSingleSettings& r) { r.sizex = r.sizey = 32768; }, nullptr},
      {"game path leaves its folder", [](TVXGameSingleSettings& r) { r.gamepath = "../secret"; }, ERR_INVALIDFORMAT},
      {"absolute game path", [](TVXGameSingleSettings& r) { r.gamepath = "/etc/game"; }, ERR_INVALIDFORMAT},
      {"player id differs from its slot", [](TVXGameSingleSettings& r) { r.playerdata[4].id = 9; }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TVXGameSingleSettings record;
    FillGame(record);
    c.change(record);
    TVXGameSingleSettings back;
    EXPECT_EQ(PersistLoad(back, PersistSave(record)), c.want);
    if (!c.want) {
      // Where loading succeeds, the id follows the slot and not the bytes: the last case stores 9
      // for slot 4 and gets 4 back.
      EXPECT_EQ(back.playerdata[4].id, 4);
    }
  }
}

TEST_F(SettingsRecordsTest, FactoriesMakeRecordsThatPersistFills) {
  const TClassRegistrar registrars[] = {&RegisterSettingsClasses};
  // The factories below are reached through g_ClassRegistry, so it has to be created first;
  // DestroyClassRegistry at the end takes it away again.
  CreateClassRegistry(registrars);
  struct Case {
    u16 number;
    TClassId classId;
  };
  const Case cases[] = {
      {70, TVXBasicGameSettings::CLASS_ID}, {71, TVXEditSettings::CLASS_ID},
      {72, TVXGameSettings::CLASS_ID},      {73, TVXGameSingleSettings::CLASS_ID},
      {74, TVXGameAdvSettings::CLASS_ID},   {75, TVXGameMultiSettings::CLASS_ID},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    std::unique_ptr<CVXPersistent> made(g_ClassRegistry->Create(c.number));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetClassId(), c.classId);
    EXPECT_EQ(g_ClassRegistry->GetNumber(c.classId), c.number);
  }

  // A record read through an object reference holds the loaded values, and
  // so does its clone.
  TVXGameSingleSettings source;
  FillGame(source);
  Bytes buffer(1 << 16);
  CBufFile file(buffer.data(), static_cast<u32>(buffer.size()));
  {
    CVXPersistStreamSave save;
    save.Attach(&file);
    (void)save.PersistObject(&source, "settings");
  }
  // The write position after saving is the length of the data, so the reader sees just those bytes
  // and not the rest of the 65536-byte buffer.
  CBufFile in(buffer.data(), file.GetPosition());
  CVXPersistStreamLoad load;
  load.Attach(&in);
  std::unique_ptr<CVXPersistent> loaded(load.PersistObject(nullptr, "settings"));
  load.ClaimOwnership(loaded.get());
  auto* single = ObjectCast<TVXGameSingleSettings>(loaded.get());
  ASSERT_NE(single, nullptr);
  EXPECT_EQ(single->syncseed, 7u);
  const std::unique_ptr<TVXBasicGameSettings> clone = single->Clone();
  auto* cloned = ObjectCast<TVXGameSingleSettings>(clone.get());
  ASSERT_NE(cloned, nullptr);
  EXPECT_EQ(cloned->syncseed, 7u);
  EXPECT_EQ(cloned->normalseed, 9u);
  EXPECT_EQ(cloned->playdemo, 1);
  EXPECT_EQ(PersistSave(*cloned), PersistSave(source));
  DestroyClassRegistry();
}

TEST_F(SettingsRecordsTest, CloneAndAssignment) {
  // The plain basic record gives no clone, so code that calls Clone through a base pointer must
  // expect null.
  EXPECT_EQ(TVXBasicGameSettings().Clone(), nullptr);

  TVXGameMultiSettings multi;
  FillGame(multi);
  // A different address in each place lets memcmp notice a missed or misplaced one. The comparison
  // of saved bytes further down cannot, because addresses are not stored.
  for (u32 i = 0; i < PEER_ADDRESS_COUNT; ++i) multi.peerAddresses[i] = 0x0A000000u + i;
  const std::unique_ptr<TVXBasicGameSettings> clone = multi.Clone();
  auto* copy = ObjectCast<TVXGameMultiSettings>(clone.get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(std::memcmp(copy->peerAddresses, multi.peerAddresses, sizeof multi.peerAddresses), 0);
  EXPECT_EQ(copy->syncseed, 7u);
  EXPECT_EQ(copy->playerdata[2].name, "Ann");
  EXPECT_EQ(PersistSave(*copy), PersistSave(multi));

  const TVXGameAdvSettings adventure;
  EXPECT_NE(ObjectCast<TVXGameAdvSettings>(adventure.Clone().get()), nullptr);
  EXPECT_NE(ObjectCast<TVXEditSettings>(TVXEditSettings().Clone().get()), nullptr);

  // Assigning a record to itself keeps its strings.
  TVXGameSingleSettings single;
  FillGame(single);
  TVXGameSingleSettings& same = single;
  single = same;
  EXPECT_EQ(single.gamepath, "games/valley");
  EXPECT_EQ(single.gamedata.name, "Valley");
}

TEST_F(SettingsRecordsTest, StartPlayerFallsBackToTheFirstHumanSlot) {
  struct Case {
    i32 startPlayer;
    i32 firstHuman;  // -1: none
    i32 want;
  };
  // A start player that names a slot is taken as it stands, even without a human there: {3, 5, 3}
  // stays 3, and 15 is still accepted. For -1, 16 and 99 the first human is used, or slot 0 when
  // there is none.
  const Case cases[] = {{3, 5, 3}, {-1, 5, 5}, {16, 2, 2}, {15, 2, 15}, {-1, -1, 0}, {99, -1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.startPlayer);
    TVXGameSingleSettings record;
    record.gamedata.startPlayer = c.startPlayer;
    if (c.firstHuman >= 0) record.playerdata[c.firstHuman].control = ctrHuman;
    // A second human in the next slot makes the order matter: for {-1, 5, 5} slots 5 and 6 are
    // human and 5 must win.
    if (c.firstHuman >= 0) record.playerdata[c.firstHuman + 1].control = ctrHuman;
    EXPECT_EQ(record.GetStartPlayer(), c.want);
  }
}

TEST(PeerAddresses, ConvertBetweenTheTwoPackings) {
  u32 start = 0;
  ASSERT_TRUE(ParseDottedAddress("10.0.0.7", start));
  EXPECT_EQ(start, 0x0A000007u);
  EXPECT_EQ(PeerAddressFromStartAddress(start), 0x0700000Au);
  EXPECT_EQ(StartAddressFromPeerAddress(0x0700000Au), start);
  EXPECT_EQ(PeerAddressFromStartAddress(0x01020304u), 0x04030201u);
  for (const char* bad : {"10.0.0", "10.0.0.256", "10.0.0.7x", "", "a.b.c.d"}) {
    EXPECT_FALSE(ParseDottedAddress(bad, start)) << bad;
  }
}

TEST(GamePaths, OnlyPathsInsideTheirFolder) {
  for (const char* good : {"", "games/valley", "valley", "a/b/c"}) EXPECT_TRUE(IsSafeGamePath(good)) << good;
  for (const char* bad : {"../x", "a/../b", "/abs", "c:/x", "a\\b", "a//b", "a/", ".", "a/./b"}) {
    EXPECT_FALSE(IsSafeGamePath(bad)) << bad;
  }
}

}  // namespace
