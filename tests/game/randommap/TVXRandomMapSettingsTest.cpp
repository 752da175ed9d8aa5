#include "game/randommap/TVXRandomMapSettings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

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
  const u8* after = buffer.data() + 4 + record.randommapXML.size();
  EXPECT_EQ(std::memcmp(after, "\x00\x40\x00\x00\x01\x02\xff", 7), 0);
  EXPECT_EQ(after[4 + 16], 1);          // no_decorations first
  EXPECT_EQ(after[4 + 16 + 11 * 4], 1);  // no_wildlife last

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
  EXPECT_EQ(TVXRandomMapSettings().CountPlayers(), RANDOM_MAP_SLOTS);
}

}  // namespace
