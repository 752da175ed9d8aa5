/*
 * Checks the random map settings record in four ways: its byte layout on disk, its range checks,
 * the drawing of random peoples and the list of feature words. The round trip writes a record
 * through a save stream into a memory buffer, compares chosen bytes with the expected layout, then
 * loads them into a second record. The validation and drawing tests both start from one small
 * two-player request and overwrite only the slots they are about.
 */
#include "game/randommap/TVXRandomMapSettings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "zovm/base/Random.h"
#include "zovm/file/CBufFile.h"

namespace {

TEST(TVXRandomMapSettings, PersistsFieldByFieldAndRoundTrips) {
  TVXRandomMapSettings record;
  record.randommapXML = "data/randommap/two.rm.xml";
  record.mapsize = 0x4000;
  for (u32 i = 0; i < RANDOM_MAP_SLOTS; ++i) {
    record.teams[i] = i < 2 ? static_cast<u8>(i + 1) : RANDOM_MAP_UNUSED_SLOT;
    record.race[i] = i < 2 ? 4 : RANDOM_MAP_UNUSED_SLOT;
  }
  record.no_decorations = 1;
  record.no_wildlife = 1;
  EXPECT_EQ(record.CountPlayers(), 2u);

  // Only needs to exceed the record: 4 + 25 name characters + 4 + 16 + 48 = 97 bytes here.
  std::vector<u8> buffer(256);
  CBufFile file(buffer.data(), static_cast<u32>(buffer.size()));
  {
    CVXPersistStreamSave save;
    save.Attach(&file);
    record.Persist(save);
  }
  const u32 size = file.GetPosition();
  // The name with its length, the size, 16 slot bytes and twelve 32-bit flags.
  ASSERT_EQ(size, 4 + record.randommapXML.size() + 4 + 16 + 12 * 4);
  // Skips the length word and the name, so offset 0 is the map size: 0x4000 is stored low byte
  // first as 00 40 00 00, and the first three team bytes 1, 2, 255 follow.
  const u8* after = buffer.data() + 4 + record.randommapXML.size();
  EXPECT_EQ(std::memcmp(after, "\x00\x40\x00\x00\x01\x02\xff", 7), 0);
  EXPECT_EQ(after[4 + 16], 1);          // no_decorations first
  EXPECT_EQ(after[4 + 16 + 11 * 4], 1);  // no_wildlife last

  // Bounded to the bytes written rather than the whole buffer, so that zero bytes left proves the
  // load consumes exactly what the save produced.
  CBufFile in(buffer.data(), size);
  TVXRandomMapSettings back;
  CVXPersistStreamLoad load;
  load.Attach(&in);
  back.Persist(load);
  EXPECT_EQ(load.GetBytesLeft(), 0u);
  EXPECT_EQ(back.randommapXML, record.randommapXML);
  EXPECT_EQ(std::memcmp(back.race, record.race, sizeof back.race), 0);
  EXPECT_EQ(back.no_wildlife, 1);
  EXPECT_EQ(back.no_trees, 0);
  // A fresh record counts every slot as a player; unused slots have to be marked explicitly.
  EXPECT_EQ(TVXRandomMapSettings().CountPlayers(), RANDOM_MAP_SLOTS);
}

// Passes validation as it stands, so a refusal in a test comes from the fields that test changed.
TVXRandomMapSettings TwoPlayerRequest() {
  TVXRandomMapSettings record;
  record.mapsize = 16384;
  for (u32 i = 0; i < RANDOM_MAP_SLOTS; ++i) {
    record.teams[i] = i < 2 ? static_cast<u8>(i + 1) : RANDOM_MAP_UNUSED_SLOT;
    record.race[i] = i < 2 ? 0 : RANDOM_MAP_UNUSED_SLOT;
  }
  return record;
}

// Requests arrive from saves and peers: everything that would size an
// allocation or index a per-people table is checked first.
TEST(TVXRandomMapSettings, ValidateRefusesSizesTeamsAndPeoplesOutOfRange) {
  // Slot 2 starts unused, and its team and people must be both set or both 255: 255/0 and 2/255
  // are refused, 2/1 is accepted.
  struct {
    i32 mapsize;
    u8 team0, race0, team2, race2;
    bool ok;
  } const cases[] = {
      {8192, 1, 0, 255, 255, true},    {16384, 1, 0, 255, 255, true}, {32768, 1, 0, 255, 255, true},
      {0, 1, 0, 255, 255, false},      {4096, 1, 0, 255, 255, false}, {65536, 1, 0, 255, 255, false},
      {16383, 1, 0, 255, 255, false},  {16384, 0, 4, 255, 255, true}, {16384, 4, 3, 255, 255, true},
      {16384, 5, 0, 255, 255, false},  {16384, 1, 5, 255, 255, false}, {16384, 1, 254, 255, 255, false},
      {16384, 1, 0, 255, 0, false},    {16384, 1, 0, 2, 255, false},   {16384, 1, 0, 2, 1, true},
  };
  for (const auto& c : cases) {
    TVXRandomMapSettings record = TwoPlayerRequest();
    record.mapsize = c.mapsize;
    record.teams[0] = c.team0;
    record.race[0] = c.race0;
    record.teams[2] = c.team2;
    record.race[2] = c.race2;
    EXPECT_EQ(record.Validate() == nullptr, c.ok)
        << c.mapsize << " " << int(c.team0) << "/" << int(c.race0) << " " << int(c.team2) << "/" << int(c.race2);
  }
  EXPECT_EQ(TVXRandomMapSettings().Validate(), ERR_BADPARAMS);
}

// People 4 stays until drawn; the draws go slot by slot from slot 0, one each.
TEST(TVXRandomMapSettings, RandomPeoplesAreDrawnSlotBySlot) {
  // Slots 2 and 4 have no team in this request yet are still drawn: the people value alone
  // decides.
  TVXRandomMapSettings record = TwoPlayerRequest();
  const u8 before[RANDOM_MAP_SLOTS] = {4, 2, 4, 255, 4, 255, 255, 255};
  std::memcpy(record.race, before, sizeof before);
  EXPECT_EQ(record.race[0], 4) << "nothing changes before the draw";

  CLcgRandom random;
  random.Seed(77);
  record.DrawRandomRaces(random);
  CLcgRandom expected;
  expected.Seed(77);
  const u8 first = static_cast<u8>(expected.Range(0, 3));
  const u8 second = static_cast<u8>(expected.Range(0, 3));
  const u8 third = static_cast<u8>(expected.Range(0, 3));
  const u8 after[RANDOM_MAP_SLOTS] = {first, 2, second, 255, third, 255, 255, 255};
  EXPECT_EQ(std::memcmp(record.race, after, sizeof after), 0);
  // One further draw from each generator compares their positions, since an extra or missing draw
  // would leave them at different points of the sequence.
  EXPECT_EQ(random.Range(0, 1000), expected.Range(0, 1000)) << "exactly three draws";
}

TEST(TVXRandomMapSettings, FeatureWordsFollowTheSwitchesInOrder) {
  TVXRandomMapSettings record;
  std::vector<const char*> all = record.GetFeatureWords();
  ASSERT_EQ(all.size(), RANDOM_MAP_FEATURES);
  EXPECT_STREQ(all.front(), "decorations");
  EXPECT_STREQ(all.back(), "wildlife");
  record.no_shipyards = 1;
  // The low byte is zero, so a check narrowed to eight bits would miss it.
  record.no_trees = 0x100;  // any non-zero value switches off
  std::vector<const char*> some = record.GetFeatureWords();
  ASSERT_EQ(some.size(), RANDOM_MAP_FEATURES - 2);
  for (const char* word : some) {
    EXPECT_STRNE(word, "shipyards");
    EXPECT_STRNE(word, "trees");
  }
}

}  // namespace
