/*
 * Checks the fixed-size setup record of a game: its byte layout, its key, the rules it must pass,
 * and how a player profile stores it. GoldenSetup and GoldenSetupBytes describe one record as
 * fields and as bytes, and writing and reading must turn each into the other. ValidSetup derives a
 * record that passes CheckGameSetup, which the refusal cases then spoil. The key depends on option
 * values, so it is computed after the last change. The profile tests save a setup to player.ini,
 * load it into a new profile and merge it into another record.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "game/modes/PlayerProfile.h"
#include "game/modes/TVXGameSetup.h"
#include "tests/support/FailingFileService.h"
#include "tests/support/FileSystemFixture.h"

namespace {

// Reads two digits per byte and skips spaces, which may stand only between bytes: "01 02" gives 1
// and 2. A single digit left at the end is ignored.
std::vector<u8> HexBytes(const std::string& hex) {
  std::vector<u8> out;
  for (size_t i = 0; i + 1 < hex.size();) {
    if (hex[i] == ' ') {
      ++i;
      continue;
    }
    out.push_back(static_cast<u8>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    i += 2;
  }
  return out;
}

// Gives two digits for each of width bytes: the characters of the text, then zeros. "20" with
// width 16 becomes 3230 followed by 28 zeros; a longer text would be cut without a closing zero.
std::string Padded(const std::string& text, size_t width) {
  std::string hex;
  for (size_t i = 0; i < width; ++i) {
    static const char digits[] = "0123456789abcdef";
    const u8 c = i < text.size() ? static_cast<u8>(text[i]) : 0;
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

// Every field with a value of its own, in the order of the bytes.
std::vector<u8> GoldenSetupBytes() {
  // Numbers are little-endian, so the key 0x11223344 starts with 44 and 3000 gold is b80b0000. The
  // groups add up to 28 + 24 + 20 + 4 + 20 + 140 + 4 = 240 bytes.
  return HexBytes("44332211 01000000 02000000 03000000 04000000 05000000 ffffffff"  // key .. randomMap
                  "0706050403020100 0001020304050505 0202020201010000"             // owner, mapRace, mapCtrl
                  "fe030000 efbeadde 02000000 b80b0000 96000000"                   // features, seed, size, gold, pop
                  "0600 02 04"                                                     // players, humans, free
                  "0001020001020001 0102030405060708 ffffffff" +                   // strengths, profiles, speed
                  Padded("1 Elimination", 32) + Padded("20", 16) + Padded("scenarios/Two Rivers", 92) +
                  "03000000");  // season
}

// The same record as GoldenSetupBytes, field by field, so a change to one needs the same change in
// the other. Its key is a plain test value and not the one ComputeSetupKey gives, so the record
// needs a new key before CheckGameSetup can accept it.
TVXGameSetup GoldenSetup() {
  TVXGameSetup s;
  s.key = 0x11223344;
  s.noBonus = 1;
  s.noFog = 2;
  s.noExploration = 3;
  s.sharedControl = 4;
  s.sharedSupport = 5;
  s.randomMap = -1;
  const u8 owners[8] = {7, 6, 5, 4, 3, 2, 1, 0}, races[8] = {0, 1, 2, 3, 4, 5, 5, 5},
           controls[8] = {2, 2, 2, 2, 1, 1, 0, 0}, strengths[8] = {0, 1, 2, 0, 1, 2, 0, 1},
           profiles[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  std::memcpy(s.owner, owners, 8);
  std::memcpy(s.mapRace, races, 8);
  std::memcpy(s.mapCtrl, controls, 8);
  std::memcpy(s.aiDifficulty, strengths, 8);
  std::memcpy(s.aiProfile, profiles, 8);
  s.disabledFeatures = 0x3fe;
  s.seed = 0xdeadbeef;
  s.mapSize = 2;
  s.startingGold = 3000;
  s.worldPop = 150;
  s.players = 6;
  s.humans = 2;
  s.free = 4;
  s.gameSpeed = -1;
  SetSetupText(s.victory, sizeof s.victory, "1 Elimination");
  SetSetupText(s.limit, sizeof s.limit, "20");
  SetSetupText(s.map, sizeof s.map, "scenarios/Two Rivers");
  s.season = 3;
  return s;
}

// Compares the written bytes and not the structs, so padding between members cannot make equal
// records differ.
bool SameSetup(const TVXGameSetup& a, const TVXGameSetup& b) {
  u8 x[GAME_SETUP_SIZE], y[GAME_SETUP_SIZE];
  WriteGameSetup(a, x);
  WriteGameSetup(b, y);
  return std::memcmp(x, y, GAME_SETUP_SIZE) == 0;
}

TEST(GameSetupRecord, WritesAndReadsTheGoldenBytes) {
  const std::vector<u8> golden = GoldenSetupBytes();
  ASSERT_EQ(golden.size(), GAME_SETUP_SIZE);
  u8 written[GAME_SETUP_SIZE];
  WriteGameSetup(GoldenSetup(), written);
  EXPECT_EQ(std::vector<u8>(written, written + GAME_SETUP_SIZE), golden);

  TVXGameSetup read;
  ASSERT_TRUE(ReadGameSetup(golden.data(), golden.size(), read));
  EXPECT_EQ(read.key, 0x11223344u);
  EXPECT_EQ(read.randomMap, -1);
  EXPECT_EQ(read.owner[0], 7);
  EXPECT_EQ(read.mapCtrl[4], 1);
  EXPECT_EQ(read.seed, 0xdeadbeefu);
  EXPECT_EQ(read.startingGold, 3000);
  EXPECT_EQ(read.players, 6);
  EXPECT_EQ(read.free, 4);
  EXPECT_EQ(read.aiProfile[7], 8);
  EXPECT_EQ(read.gameSpeed, -1);
  EXPECT_STREQ(read.victory, "1 Elimination");
  EXPECT_STREQ(read.map, "scenarios/Two Rivers");
  EXPECT_EQ(read.season, 3);
  EXPECT_TRUE(SameSetup(read, GoldenSetup()));
}

TEST(GameSetupRecord, ShortInputIsRefusedAndLeavesTheRecord) {
  const std::vector<u8> golden = GoldenSetupBytes();
  TVXGameSetup record = GoldenSetup();
  // 42 differs from the golden season 3, so a refused read that stored the season anyway would be
  // noticed.
  record.season = 42;
  EXPECT_FALSE(ReadGameSetup(golden.data(), GAME_SETUP_SIZE - 1, record));
  EXPECT_EQ(record.season, 42);
  TVXSetupPlayerExtra extra;
  extra.team = 3;
  EXPECT_FALSE(ReadSetupPlayerExtra(golden.data(), SETUP_PLAYER_EXTRA_SIZE - 1, extra));
  EXPECT_EQ(extra.team, 3);
}

TEST(GameSetupRecord, PlayerExtraIsSixFieldsInOrder) {
  TVXSetupPlayerExtra extra{1, SLOT_HUMAN, 11, 2, 4, 1};
  u8 bytes[SETUP_PLAYER_EXTRA_SIZE];
  WriteSetupPlayerExtra(extra, bytes);
  EXPECT_EQ(std::vector<u8>(bytes, bytes + SETUP_PLAYER_EXTRA_SIZE),
            HexBytes("01000000 03000000 0b000000 02000000 04000000 01000000"));
  TVXSetupPlayerExtra back;
  ASSERT_TRUE(ReadSetupPlayerExtra(bytes, sizeof bytes, back));
  EXPECT_EQ(back.colour, 11);
  EXPECT_EQ(back.team, 4);
  EXPECT_EQ(back.bonus, 1);
}

// Owners, races, computer players and texts leave the key alone; every
// summed option moves it.
TEST(GameSetupRecord, KeyFollowsTheSummedOptionsOnly) {
  TVXGameSetup base = GoldenSetup();
  const u32 key = ComputeSetupKey(base);
  // The low half of the key comes from the version word alone; the options show up in the upper
  // half.
  EXPECT_EQ(key & 0xffffu, SETUP_VERSION_WORD & 0xffffu);

  const std::vector<std::function<void(TVXGameSetup&)>> kept = {
      [](TVXGameSetup& s) { s.owner[3] = 0; },       [](TVXGameSetup& s) { s.mapRace[0] = 5; },
      [](TVXGameSetup& s) { s.aiProfile[1] = 0; },   [](TVXGameSetup& s) { s.aiDifficulty[2] = 1; },
      [](TVXGameSetup& s) { s.mapCtrl[0] = 0; },     [](TVXGameSetup& s) { s.humans = 5; },
      [](TVXGameSetup& s) { s.victory[0] = '2'; },   [](TVXGameSetup& s) { s.map[0] = 'S'; },
      [](TVXGameSetup& s) { s.limit[0] = '9'; },     [](TVXGameSetup& s) { s.season = 0; },
  };
  for (size_t i = 0; i < kept.size(); ++i) {
    TVXGameSetup s = base;
    kept[i](s);
    EXPECT_EQ(ComputeSetupKey(s), key) << "kept change " << i;
  }
  // The flags hold GoldenSetup's values such as 2 and -1, so ^= 1 changes just the lowest bit:
  // noFog goes from 2 to 3, non-zero both times, and the key must still move.
  const std::vector<std::function<void(TVXGameSetup&)>> moved = {
      [](TVXGameSetup& s) { ++s.players; },         [](TVXGameSetup& s) { s.noFog ^= 1; },
      [](TVXGameSetup& s) { s.sharedControl ^= 1; }, [](TVXGameSetup& s) { s.sharedSupport ^= 1; },
      [](TVXGameSetup& s) { s.randomMap ^= 1; },     [](TVXGameSetup& s) { s.noExploration ^= 1; },
      [](TVXGameSetup& s) { s.gameSpeed = 3; },      [](TVXGameSetup& s) { s.worldPop = 50; },
      [](TVXGameSetup& s) { s.startingGold = -1; },  [](TVXGameSetup& s) { s.mapSize = 0; },
      [](TVXGameSetup& s) { ++s.seed; },             [](TVXGameSetup& s) { s.disabledFeatures = 0; },
      [](TVXGameSetup& s) { s.noBonus ^= 1; },
  };
  for (size_t i = 0; i < moved.size(); ++i) {
    TVXGameSetup s = base;
    moved[i](s);
    EXPECT_NE(ComputeSetupKey(s), key) << "summed change " << i;
  }
}

TEST(GameSetupRecord, KeyOfAKnownRecordWraps) {
  TVXGameSetup s;
  s.players = 2;
  s.worldPop = 100;
  s.startingGold = -1;
  s.gameSpeed = -1;
  s.mapSize = 1;
  s.sharedSupport = 1;
  s.randomMap = 1;
  s.seed = 0xffffffff;
  // 2 + 32 + 8 - 1 + 100 - 1 + 1 + 0xffffffff = 140 in 32 bits.
  EXPECT_EQ(ComputeSetupKey(s), 140u * 65536u + 0x00010200u);
}

TEST(GameSetupRecord, InitSetupResetsSlotsAndOptionsButKeepsTheGame) {
  TVXGameSetup s = GoldenSetup();
  InitSetup(s);
  for (u32 i = 0; i < SETUP_SLOTS; ++i) {
    EXPECT_EQ(s.owner[i], i);
    EXPECT_EQ(s.mapRace[i] + s.mapCtrl[i] + s.aiDifficulty[i] + s.aiProfile[i], 0);
  }
  EXPECT_EQ(s.mapSize, 2);
  EXPECT_EQ(s.noBonus + s.noFog + s.noExploration + s.sharedControl + s.sharedSupport, 0);
  EXPECT_EQ(s.disabledFeatures, 0u);
  EXPECT_EQ(s.humans + s.free, 0);
  EXPECT_STREQ(s.map, "scenarios/Two Rivers");
  EXPECT_EQ(s.seed, 0xdeadbeefu);
  EXPECT_EQ(s.players, 6);
  EXPECT_EQ(s.season, 3);
}

// Builds a record that passes CheckGameSetup. InitSetup replaces GoldenSetup's slots, randomMap 0
// makes the map a scenario, and slot 2 gets a profile and a strength within the limits used below.
// The key comes last, because it depends on the values set before.
TVXGameSetup ValidSetup() {
  TVXGameSetup s = GoldenSetup();
  InitSetup(s);
  s.randomMap = 0;
  s.aiProfile[2] = 1;
  s.aiDifficulty[2] = 2;
  s.key = ComputeSetupKey(s);
  return s;
}

TEST(GameSetupRecord, ChecksRefuseWhatCannotBeApplied) {
  const TSetupCheckLimits limits{2, 2, "data/RandomMap"};
  ASSERT_EQ(CheckGameSetup(ValidSetup(), limits), ESetupFault::OK);
  struct Case {
    const char* what;
    std::function<void(TVXGameSetup&)> change;
    ESetupFault fault;
  };
  // The numbers lie just past their limits: owner 8 where slots run from 0 to 7, 7 humans among 6
  // players, profile 2 where 1 passes. For the map, randomMap decides the folder: 0 wants a
  // scenario directly under scenarios, 1 a template from the folder in the limits.
  const Case cases[] = {
      {"owner past the slots", [](TVXGameSetup& s) { s.owner[5] = 8; }, ESetupFault::OWNER},
      {"race past free choice", [](TVXGameSetup& s) { s.mapRace[1] = 6; }, ESetupFault::RACE},
      {"strength 3", [](TVXGameSetup& s) { s.aiDifficulty[0] = 3; }, ESetupFault::STRENGTH},
      {"profile not held here", [](TVXGameSetup& s) { s.aiProfile[7] = 2; }, ESetupFault::PROFILE},
      {"nine players", [](TVXGameSetup& s) { s.players = 9; }, ESetupFault::COUNTS},
      {"more humans than players", [](TVXGameSetup& s) { s.humans = 7; }, ESetupFault::COUNTS},
      {"more free than players", [](TVXGameSetup& s) { s.free = 7; }, ESetupFault::COUNTS},
      {"victory unterminated", [](TVXGameSetup& s) { std::memset(s.victory, 'x', sizeof s.victory); },
       ESetupFault::TEXT},
      {"limit unterminated", [](TVXGameSetup& s) { std::memset(s.limit, '9', sizeof s.limit); }, ESetupFault::TEXT},
      {"map unterminated", [](TVXGameSetup& s) { std::memset(s.map, 'm', sizeof s.map); }, ESetupFault::TEXT},
      {"map leaves the scenarios", [](TVXGameSetup& s) { SetSetupText(s.map, 92, "scenarios/../x"); },
       ESetupFault::MAP},
      {"map in a sub folder", [](TVXGameSetup& s) { SetSetupText(s.map, 92, "scenarios/a/b"); }, ESetupFault::MAP},
      {"map elsewhere", [](TVXGameSetup& s) { SetSetupText(s.map, 92, "/etc/passwd"); }, ESetupFault::MAP},
      {"empty map", [](TVXGameSetup& s) { s.map[0] = 0; }, ESetupFault::MAP},
      {"template as a scenario", [](TVXGameSetup& s) { SetSetupText(s.map, 92, "data/RandomMap/Lakes.rm.xml"); },
       ESetupFault::MAP},
      {"scenario as a template",
       [](TVXGameSetup& s) {
         s.randomMap = 1;
         SetSetupText(s.map, 92, "scenarios/Two Rivers");
       },
       ESetupFault::MAP},
      {"template of another folder",
       [](TVXGameSetup& s) {
         s.randomMap = 1;
         SetSetupText(s.map, 92, "data/Other/Lakes.rm.xml");
       },
       ESetupFault::MAP},
  };
  for (const Case& c : cases) {
    TVXGameSetup s = ValidSetup();
    c.change(s);
    // The new key makes sure that KEY is not the reason for the refusal: players, for one, goes
    // into the sum, so changing it alone would leave an outdated key.
    s.key = ComputeSetupKey(s);
    EXPECT_EQ(CheckGameSetup(s, limits), c.fault) << c.what;
  }

  TVXGameSetup s = ValidSetup();
  s.randomMap = 1;
  SetSetupText(s.map, sizeof s.map, "data/randommap/EMPTY.RM.XML");
  s.key = ComputeSetupKey(s);
  EXPECT_EQ(CheckGameSetup(s, limits), ESetupFault::OK) << "template names in any case";

  s = ValidSetup();
  s.noFog = 1;  // changed without a new key: another version's record
  EXPECT_EQ(CheckGameSetup(s, limits), ESetupFault::KEY);
  EXPECT_STREQ(SetupFaultName(ESetupFault::KEY), "version");

  s = ValidSetup();
  s.aiProfile[2] = 0;
  s.key = ComputeSetupKey(s);
  EXPECT_EQ(CheckGameSetup(s, TSetupCheckLimits{0, 0, "data/RandomMap"}), ESetupFault::OK)
      << "profile 0 stands for no computer where none is held";
}

TEST(GameSetupRecord, PlayerExtraChecks) {
  const TSetupCheckLimits limits{1, 3, "data/RandomMap"};
  struct Case {
    TVXSetupPlayerExtra extra;
    ESetupFault fault;
  };
  // The accepted rows mark the edges: colour 11 passes, as does -1 for an open slot, and so do
  // team 4 and bonus 2. A refused row has one value out of range and the rest at values that pass,
  // so the expected fault is unambiguous.
  const Case cases[] = {
      {{1, SLOT_HUMAN, 11, 3, 4, 2}, ESetupFault::OK},
      {{0, SLOT_OPEN, -1, 4, 0, 0}, ESetupFault::OK},
      {{0, -1, 0, 0, 0, 0}, ESetupFault::KIND},
      {{0, 5, 0, 0, 0, 0}, ESetupFault::KIND},
      {{0, SLOT_HUMAN, 12, 0, 0, 0}, ESetupFault::COLOUR},
      {{0, SLOT_HUMAN, 13, 0, 0, 0}, ESetupFault::COLOUR},
      {{0, SLOT_HUMAN, -2, 0, 0, 0}, ESetupFault::COLOUR},
      {{0, SLOT_HUMAN, 0, 6, 0, 0}, ESetupFault::RACE},
      {{0, SLOT_HUMAN, 0, -1, 0, 0}, ESetupFault::RACE},
      {{0, SLOT_HUMAN, 0, 0, 5, 0}, ESetupFault::TEAM},
      {{0, SLOT_HUMAN, 0, 0, -1, 0}, ESetupFault::TEAM},
      {{0, SLOT_HUMAN, 0, 0, 0, 3}, ESetupFault::BONUS},
      {{0, SLOT_HUMAN, 0, 0, 0, -1}, ESetupFault::BONUS},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CheckSetupPlayerExtra(c.extra, limits), c.fault)
        << c.extra.kind << " " << c.extra.colour << " " << c.extra.race << " " << c.extra.team << " " << c.extra.bonus;
  }
}

TEST(GameSetupRecord, FixedTextsAreCutWithTheirZero) {
  char field[8];
  // Seven characters and the zero fill the eight bytes exactly. With one character more the text
  // is still stored, cut to seven, and the false result reports the cut.
  EXPECT_TRUE(SetSetupText(field, sizeof field, "seven.."));
  EXPECT_EQ(SetupText(field, sizeof field), "seven..");
  EXPECT_FALSE(SetSetupText(field, sizeof field, "eight..."));
  EXPECT_EQ(SetupText(field, sizeof field), "eight..");
  // With no zero in the field, SetupText has to stop at the width: eight characters come back.
  std::memset(field, 'z', sizeof field);
  EXPECT_EQ(SetupText(field, sizeof field), "zzzzzzzz");
}

using ProfileSetupTest = CurrentFolderTest;

// Builds the profile to be saved. randomMap is 0, so the races are stored slot by slot; players
// other than 0 and 3 keep their defaults.
TVXProfile ChosenProfile(const std::string& folder) {
  TVXProfile profile;
  profile.name = "Ana";
  profile.folder = folder;
  profile.color = 5;
  profile.race = 1;
  TVXGameSetup& s = profile.setup;
  s = GoldenSetup();
  s.randomMap = 0;
  s.players = 6;
  const u8 profiles[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  std::memcpy(s.aiProfile, profiles, 8);
  profile.players[0] = {"Ana", SLOT_HUMAN, 5, 1, 1, 2, 1};
  profile.players[3] = {"Bot", SLOT_COMPUTER, 7, 0, 4, 3, 0};
  return profile;
}

TEST_F(ProfileSetupTest, SetupSlotsColourAndRaceComeBack) {
  // The file exists before the save and holds keys that are not part of the setup, since saving
  // has to merge into it and not replace it.
  dir.Write("profiles/Ana/player.ini", "[Player]\nname=Ana\ngames=3\n[game0]\nid=x\n");
  const TVXProfile saved = ChosenProfile("profiles/Ana");
  ASSERT_EQ(SaveProfileSetup(saved), nullptr);
  const std::string file = dir.Read("profiles/Ana/player.ini");
  EXPECT_NE(file.find("games=3"), std::string::npos) << "the profile's other keys stay";
  EXPECT_NE(file.find("id=x"), std::string::npos);
  // One digit for each slot: GoldenSetup's races 0 1 2 3 4 5 5 5 become 01234444, so a free
  // choice, 5, comes back as 4 after loading.
  EXPECT_NE(file.find("lastrace=01234444"), std::string::npos) << "free races are kept as random";

  TVXProfile loaded;
  loaded.folder = "profiles/Ana";
  ASSERT_EQ(LoadProfileSetup(loaded), nullptr);
  EXPECT_EQ(loaded.color, 5);
  EXPECT_EQ(loaded.race, 1);
  EXPECT_EQ(loaded.players[0].name, "Ana");
  EXPECT_EQ(loaded.players[0].bonus, 1);
  EXPECT_EQ(loaded.players[3].kind, SLOT_COMPUTER);
  EXPECT_EQ(loaded.players[3].colour, 7);
  EXPECT_EQ(loaded.players[3].team, 3);
  EXPECT_EQ(loaded.players[1].kind, SLOT_COMPUTER) << "a new profile's second slot";

  TVXGameSetup record = ValidSetup();
  record.owner[0] = 4;
  record.seed = 99;
  GetProfileGameSetup(loaded, record);
  EXPECT_STREQ(record.map, "scenarios/Two Rivers");
  EXPECT_STREQ(record.victory, "1 Elimination");
  EXPECT_STREQ(record.limit, "20");
  EXPECT_EQ(record.players, 6);
  EXPECT_EQ(record.startingGold, 3000);
  EXPECT_EQ(record.disabledFeatures, 0x3feu);
  EXPECT_EQ(record.mapRace[5], 4);
  EXPECT_EQ(record.aiProfile[7], 7);
  EXPECT_EQ(record.aiDifficulty[2], 2);
  EXPECT_EQ(record.owner[0], 4) << "the slot order stays the record's";
  EXPECT_EQ(record.seed, 99u);
  // The seed and options have changed since ValidSetup computed the key, so the merge has to leave
  // a current one behind.
  EXPECT_TRUE(HasCurrentSetupKey(record));
}

TEST_F(ProfileSetupTest, StoredTextsAreReadSafely) {
  // Loading cuts 40 players to 8, leaves slot 2 as it was for the x in 12x, and cuts 60 characters
  // to the 31 that fit with their zero. The strength 9 is taken over as read: its range is a
  // matter for CheckGameSetup, which refuses 3 above.
  dir.Write("profiles/Bo/player.ini",
            "[Player]\ncolor=3\nrandommap=1\nlastrace=3\nmaxplayers=40\ncontrol=12x\ndifficulties=9\n"
            "victorycond=" + std::string(60, 'v') + "\n[Players]\nCount=12\n[Player 7]\nplrname=Zed\nplrtype=3\n");
  TVXProfile profile;
  profile.folder = "profiles/Bo";
  ASSERT_EQ(LoadProfileSetup(profile), nullptr);
  EXPECT_EQ(profile.race, 3) << "a random map's race is one number";
  EXPECT_EQ(profile.setup.players, 8);
  EXPECT_EQ(profile.setup.mapCtrl[0], 1);
  EXPECT_EQ(profile.setup.mapCtrl[1], 2);
  EXPECT_EQ(profile.setup.mapCtrl[2], 0) << "no digit keeps the value";
  EXPECT_EQ(profile.setup.aiDifficulty[0], 9);
  EXPECT_EQ(SetupText(profile.setup.victory, sizeof profile.setup.victory), std::string(31, 'v'));
  EXPECT_EQ(profile.players[7].name, "Zed");
  EXPECT_EQ(profile.players[7].kind, SLOT_HUMAN);
  EXPECT_STREQ(profile.setup.map, "data/RandomMap/Continent.rm.xml") << "missing keys keep the defaults";

  // No file was written for this folder. Loading does not count that as an error and leaves the
  // defaults, race 2 and a random map.
  TVXProfile none;
  none.folder = "profiles/Nobody";
  EXPECT_EQ(LoadProfileSetup(none), nullptr);
  EXPECT_EQ(none.race, 2);
  EXPECT_EQ(none.setup.randomMap, 1);
}

TEST_F(ProfileSetupTest, AFailedSaveKeepsTheFormerFile) {
  dir.Write("out/Ana/player.ini", "[Player]\nname=Ana\n");
  CFailingFileService* failing = CFailingFileService::Register("out");
  ASSERT_NE(failing, nullptr);
  // A budget of 16 is too small for the new file, so saving fails. The old content must survive
  // that, so a save may not overwrite the profile before the new text is complete.
  failing->SetBudget(16);
  EXPECT_NE(SaveProfileSetup(ChosenProfile("out/Ana")), nullptr);
  EXPECT_EQ(dir.Read("out/Ana/player.ini"), "[Player]\nname=Ana\n");
  failing->SetBudget(CFailingFileService::UNLIMITED);
  EXPECT_EQ(SaveProfileSetup(ChosenProfile("out/Ana")), nullptr);
  EXPECT_NE(dir.Read("out/Ana/player.ini").find("mapname=scenarios/Two Rivers"), std::string::npos);
  EXPECT_EQ(SaveProfileSetup(TVXProfile{}), ERR_UNKNOWN) << "no folder";
}

}  // namespace
