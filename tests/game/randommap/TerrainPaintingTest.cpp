/*
 * Tests the painting of a random map's terrain, from the mix file up to the whole stage. Mix files
 * are loaded first, their shares turned into bounds between 0 and 1001. Small hand-built worlds
 * then try the level painter, the mix painter, the edge marker and the neighbour rule apart, and
 * one seeded run pins the stage as a whole by a hash. The painters work on the same terrain grid,
 * and the mix leaves cells alone that already have a type, so the order of painting decides the
 * result. The mix file made by the build is checked at the end.
 */
#include "game/randommap/TerrainPainting.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/world/TerrainGrids.h"
#include "game/randommap/CRaceGrid.h"
#include "game/randommap/CVXPerlinMap.h"
#include "game/randommap/HeightStrokes.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/FileSystemFixture.h"

namespace {

// Load goes through a real file in the test's own folder, so the parser, the file name in the
// failure and the line count are tested together. The mix and failure members live as long as one
// test, which is why the loops over cases reset them by hand.
class TerrainMixTest : public CurrentFolderTest {
 protected:
  TErrorId Load(const std::string& text) {
    dir.Write("mix.xml", text);
    return LoadTerrainMix("mix.xml", mix, failure);
  }
  TTerrainMix mix;
  TTemplateFailure failure;
};

std::string Mix(const std::string& body) { return "<terrain-mixes>\n" + body + "</terrain-mixes>\n"; }

// Each share becomes a running sum scaled to 1000 and rounded down: shares 1 and 3 give 1 * 1000 /
// 4 = 250 for the second bound, three equal shares give 333 and 666. The last bound is 1001, not
// 1000, so that level 1000 still falls into the last band. The large shares add up to more than 32
// bits signed can hold, and the bound must still be 500. An element that is left out does not fail
// the load, and a people without terrains ends up with the single bound 1001.
TEST_F(TerrainMixTest, SharesBecomeBoundsAndBadElementsAreLeftOut) {
  struct {
    const char* name;
    std::string body;
    u32 people;
    std::vector<u8> ids;
    std::vector<i32> bounds;
  } const cases[] = {
      {"one and three", "<terrain-mix race=\"Rome\"><terrain id=\"7\" height=\"1\"/><terrain id=\"8\" height=\"3\"/></terrain-mix>",
       1, {7, 8}, {0, 250, 1001}},
      {"uneven thirds", "<TERRAIN-MIX race=\"Gaul\"><Terrain id=\"1\" height=\"1\"/><terrain id=\"2\" height=\"1\"/>"
       "<terrain id=\"3\" height=\"1\"/></TERRAIN-MIX>", 0, {1, 2, 3}, {0, 333, 666, 1001}},
      {"one band", "<terrain-mix race=\"Iberia\"><terrain id=\"18\" height=\"5\"/></terrain-mix>", 3, {18}, {0, 1001}},
      {"bad terrains dropped",
       "<terrain-mix race=\"Carthage\"><terrain id=\"-1\" height=\"2\"/><terrain id=\"4\" height=\"0\"/>"
       "<terrain id=\"256\" height=\"1\"/><terrain id=\"x\" height=\"1\"/><terrain height=\"1\"/>"
       "<terrain id=\"5\" height=\"2\"/></terrain-mix>", 2, {5}, {0, 1001}},
      {"unknown race keeps the people", "<terrain-mix race=\"Gaul\"/><terrain-mix race=\"gaul\"/><terrain-mix race=\"Egypt\"/>"
       "<terrain id=\"9\" height=\"1\"/>", 0, {9}, {0, 1001}},
      {"no people yet", "<terrain id=\"9\" height=\"1\"/><other id=\"3\"/>", 0, {}, {1001}},
      {"large shares", "<terrain-mix race=\"Rome\"><terrain id=\"1\" height=\"2147483647\"/>"
       "<terrain id=\"2\" height=\"2147483647\"/></terrain-mix>", 1, {1, 2}, {0, 500, 1001}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without the reset a case would also see the bands the case before it loaded for the same
    // people.
    mix = {};
    ASSERT_EQ(Load(Mix(c.body)), nullptr);
    EXPECT_EQ(mix.peoples[c.people].ids, c.ids);
    EXPECT_EQ(mix.peoples[c.people].thresholds, c.bounds);
  }
}

// Feeds the handler elements directly, because the answers it gives for refused elements do not
// show in the result of LoadTerrainMix, which still succeeds. The steps depend on each other: the
// handler remembers the people of the last accepted mix element, and terrains go to that people.
TEST_F(TerrainMixTest, ElementAnswers) {
  TTerrainMix target;
  CVXTerrainMixHandler handler(target);
  // The attribute and element fields are plain char pointers, hence the casts; the handler is
  // handed string literals, so it must not write to them.
  TXmlAttribute race[] = {{const_cast<char*>("race"), const_cast<char*>("Mars")}};
  TXmlAttribute rome[] = {{const_cast<char*>("race"), const_cast<char*>("Rome")}};
  TXmlAttribute band[] = {{const_cast<char*>("id"), const_cast<char*>("4")},
                          {const_cast<char*>("height"), const_cast<char*>("2")}};
  TXmlElement e;
  e.name = const_cast<char*>("terrain");
  e.attributes = band;
  e.attributeCount = 2;
  EXPECT_EQ(handler.StartElement(e), ERR_UNKNOWN);  // no people yet
  e.name = const_cast<char*>("terrain-mix");
  e.attributes = race;
  e.attributeCount = 1;
  EXPECT_EQ(handler.StartElement(e), ERR_UNKNOWN);
  // -1 means no people has been chosen; the unknown race must not select one.
  EXPECT_EQ(handler.GetPeople(), -1);
  e.attributes = rome;
  EXPECT_EQ(handler.StartElement(e), nullptr);
  EXPECT_EQ(handler.GetPeople(), 1);
  e.name = const_cast<char*>("terrain");
  e.attributes = band;
  e.attributeCount = 2;
  EXPECT_EQ(handler.StartElement(e), nullptr);
  EXPECT_EQ(target.peoples[1].ids, std::vector<u8>{4});
}

TEST_F(TerrainMixTest, DamagedFilesFailWithWordFileAndLine) {
  struct {
    const char* name;
    std::string text;
    TErrorId word;
    u32 line;
  } const cases[] = {
      {"unclosed", "<terrain-mixes>\n<terrain-mix race=\"Rome\">\n<terrain id=\"1\" height=\"1\"/>\n", ERR_EXPAT_NO_ELEMENTS, 4},
      {"mismatched", "<terrain-mixes>\n\n<terrain-mix race=\"Rome\"></terrain>\n</terrain-mixes>\n",
       ERR_EXPAT_TAG_MISMATCH, 3},
      {"bad token", "<terrain-mixes>\n<terrain id=1/>\n</terrain-mixes>\n", ERR_EXPAT_INVALID_TOKEN, 2},
      {"empty", "", ERR_EXPAT_NO_ELEMENTS, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    mix = {};
    // A marker that no case's text could produce, since none of them names terrain 42; finding it
    // afterwards shows that a failed load did not touch the mix.
    mix.peoples[0].ids = {42};
    failure = {};
    EXPECT_EQ(Load(c.text), c.word);
    EXPECT_EQ(failure.word, c.word);
    EXPECT_EQ(failure.file, "mix.xml");
    EXPECT_EQ(failure.line, c.line);
    EXPECT_EQ(mix.peoples[0].ids, std::vector<u8>{42});  // the old mix stands
  }
  // A file that does not exist fails as well, and the failure names it.
  EXPECT_NE(LoadTerrainMix("gone.xml", mix, failure), nullptr);
  EXPECT_EQ(failure.file, "gone.xml");
}

// A small map: 16 x 16 terrain cells, flat unless a test raises a node.
struct TPaintWorld {
  // A terrain cell is 64 units wide and a height node 32, so 1024 units make 16 cells or 32 nodes
  // a side. The two noise maps must keep these sizes, and cell (x, y) owns the four nodes from
  // (2x, 2y) to (2x + 1, 2y + 1).
  static constexpr u32 SIDE = 1024;
  CVXTerrainGrids terrain{SIDE, SIDE};
  CRaceGrid races{SIDE, SIDE};
  CVXPerlinMap base{32};   // one value per height node
  CVXPerlinMap layer{16};  // one value per terrain cell
  TTerrainMix mix;

  // The thresholds start out as shares, 1 and 3, and Finish turns them into the bounds 0, 250 and
  // 1001. The base value 0.5 lies well above the water range used below, so no cell becomes water
  // unless a test lowers a node.
  TPaintWorld() {
    ClearTerrainTypes(terrain);
    for (u32 i = 0; i < 32 * 32; ++i) base.GetValues()[i] = 0.5f;
    mix.peoples[0].ids = {7, 8};
    mix.peoples[0].thresholds = {1, 3};
    mix.peoples[0].Finish();
  }
  void FillLayer(float v) {
    for (u32 i = 0; i < 16 * 16; ++i) layer.GetValues()[i] = v;
  }
};

// The layer value is scaled to a level of 0 to 1000 and held inside that range: 0.2499 gives level
// 249, below the bound 250, so type 7, while 0.25 gives 250 and type 8. Values of -3 and 5 land in
// the first and last band. Peoples 1 and 3 have no bands in this world and get the fallback type.
TEST(TerrainPainting, MixBandsByLevel) {
  struct {
    float v;
    u32 people;
    u32 type;
  } const cases[] = {
      {-3.0f, 0, 7}, {0.0f, 0, 7}, {0.2499f, 0, 7}, {0.25f, 0, 8}, {0.9999f, 0, 8}, {5.0f, 0, 8},
      {0.5f, 1, TERRAIN_MIX_FALLBACK}, {0.5f, 3, TERRAIN_MIX_FALLBACK},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.v << " people " << c.people);
    TPaintWorld w;
    w.FillLayer(c.v);
    // The race grid is addressed in map units, here in steps of 128, whereas GetType further down
    // takes cell indices.
    for (i32 y = 0; y < 1024; y += 128) {
      for (i32 x = 0; x < 1024; x += 128) w.races.Set(x, y, c.people);
    }
    ASSERT_EQ(ApplyTerrainMix(w.terrain, w.layer, w.races, w.mix), nullptr);
    EXPECT_EQ(w.terrain.GetType(3, 9), c.type);
    EXPECT_EQ(w.terrain.GetType(15, 15), c.type);
  }
  // Bands past the last bound, in a hand-made mix, fall back to the first id.
  TTerrainMixBands odd;
  // Two ids would normally go with three bounds starting at 0 and ending at 1001. Here level 250
  // lies between the second and third bound and gives the second id, while 50 lies before the
  // first bound and 998 after the last.
  odd.ids = {4, 5};
  odd.thresholds = {100, 200, 300};
  EXPECT_EQ(odd.Pick(50, 3), 4u);
  EXPECT_EQ(odd.Pick(250, 3), 5u);
  EXPECT_EQ(odd.Pick(998, 3), 4u);
}

// A cell turns to water when at least one of its four nodes is both inside the level range and
// flat, and when the cell has no type yet. The last argument of PaintTerrainByLevel switches the
// flatness test on.
TEST(TerrainPainting, WaterOnlyOnFlatUnpaintedGround) {
  TPaintWorld w;
  for (u32 i = 0; i < 32 * 32; ++i) w.base.GetValues()[i] = 0.02f;  // all low enough for water
  w.FillLayer(0.1f);
  w.terrain.SetHeight(8, 8, 40);  // differs from its west node: cell (4, 4) is not flat there
  w.terrain.SetType(10, 2, TERRAIN_ROCK);
  *w.base.At(30, 30) = 0.06f;  // above the water level, but (15, 15)'s other nodes are water
  *w.base.At(24, 24) = 0.06f;
  *w.base.At(25, 24) = 0.06f;
  *w.base.At(24, 25) = 0.06f;
  *w.base.At(25, 25) = 0.06f;  // all four nodes of cell (12, 12) too high
  PaintTerrainByLevel(w.terrain, w.base, TERRAIN_DEEP_WATER, 1, 0.0f, 0.05f, true);
  EXPECT_EQ(w.terrain.GetType(0, 0), TERRAIN_DEEP_WATER);
  EXPECT_EQ(w.terrain.GetType(15, 15), TERRAIN_DEEP_WATER);
  EXPECT_EQ(w.terrain.GetType(12, 12), TERRAIN_UNPAINTED);
  EXPECT_EQ(w.terrain.GetType(10, 2), TERRAIN_ROCK);
  // The raised node fails (8, 8) and its east and south neighbours, but
  // (4, 4) is painted by its other nodes; alone on a cell it stays dry.
  EXPECT_EQ(w.terrain.GetType(4, 4), TERRAIN_DEEP_WATER);
  // The reverse of the world above: node (8, 8) is the only one low enough for water, and it is
  // also the raised one. The other three nodes of cell (4, 4) hold 0.5, so none of the four
  // qualifies.
  TPaintWorld lone;
  for (u32 i = 0; i < 32 * 32; ++i) lone.base.GetValues()[i] = 0.5f;
  *lone.base.At(8, 8) = 0.02f;
  lone.terrain.SetHeight(8, 8, 40);
  lone.FillLayer(0.1f);
  PaintTerrainByLevel(lone.terrain, lone.base, TERRAIN_DEEP_WATER, 1, 0.0f, 0.05f, true);
  EXPECT_EQ(lone.terrain.GetType(4, 4), TERRAIN_UNPAINTED);
  ASSERT_EQ(ApplyTerrainMix(lone.terrain, lone.layer, lone.races, lone.mix), nullptr);
  EXPECT_EQ(lone.terrain.GetType(4, 4), 7u);  // takes the people's mix instead
  // A second run of the mix must not replace a type that is already set; only the unpainted cell
  // was open to it before.
  lone.terrain.SetType(4, 4, TERRAIN_ROCK);
  ASSERT_EQ(ApplyTerrainMix(lone.terrain, lone.layer, lone.races, lone.mix), nullptr);
  EXPECT_EQ(lone.terrain.GetType(4, 4), TERRAIN_ROCK);

  // Levels: four bands between 0 and 1, the top value in the last band.
  struct {
    // With base type 20 and four bands a value of 0.24 is 0.96 bands up and stays at 20, while
    // 0.25 starts type 21. The top value 1.0 would come out as band 4, type 24, and is held at 23.
    // Above the range the cell stays unpainted.
    float v;
    u32 type;
  } const levels[] = {{0.0f, 20}, {0.24f, 20}, {0.25f, 21}, {0.99f, 23}, {1.0f, 23}, {1.01f, TERRAIN_UNPAINTED}};
  for (const auto& c : levels) {
    TPaintWorld l;
    for (u32 i = 0; i < 32 * 32; ++i) l.base.GetValues()[i] = c.v;
    PaintTerrainByLevel(l.terrain, l.base, 20, 4, 0.0f, 1.0f, false);
    EXPECT_EQ(l.terrain.GetType(7, 7), c.type) << c.v;
  }
  // A band of no width paints its one value as the base type.
  TPaintWorld flat;
  // Low and high are both 0.3, which leaves no width to divide by when the band is worked out.
  for (u32 i = 0; i < 32 * 32; ++i) flat.base.GetValues()[i] = 0.3f;
  PaintTerrainByLevel(flat.terrain, flat.base, 20, 4, 0.3f, 0.3f, false);
  EXPECT_EQ(flat.terrain.GetType(7, 7), 20u);
}

// Rows of an 8 x 8 grid (a map of 512 units) as text, one digit or letter
// (a = 10 ..) a cell.
void SetRows(CVXTerrainGrids& t, const std::vector<std::string>& rows) {
  // A letter stands for 10 plus its place in the alphabet, so c is type 12, d is 13, g is 16 and i
  // is 18. The test against '9' suffices because digits come before letters in the character set.
  for (u32 y = 0; y < rows.size(); ++y) {
    for (u32 x = 0; x < rows[y].size(); ++x) {
      const char c = rows[y][x];
      t.SetType(x, y, static_cast<u32>(c <= '9' ? c - '0' : c - 'a' + 10));
    }
  }
}

// The inverse of SetRows, so that a failed comparison prints the grid as readable rows. The size
// is fixed at 8 x 8, which matches grids of 512 units.
std::vector<std::string> GetRows(const CVXTerrainGrids& t) {
  std::vector<std::string> rows(8, std::string(8, ' '));
  for (u32 y = 0; y < 8; ++y) {
    for (u32 x = 0; x < 8; ++x) {
      const u32 v = t.GetType(x, y);
      rows[y][x] = static_cast<char>(v < 10 ? '0' + v : 'a' + v - 10);
    }
  }
  return rows;
}

// Builds eight rows: firstCount copies of the first, the middle one repeated until there are
// seven, then the last. This holds for a firstCount of up to 7.
std::vector<std::string> Rows(const std::string& first, const std::string& middle, const std::string& last,
                              u32 firstCount = 1) {
  std::vector<std::string> rows(firstCount, first);
  while (rows.size() < 7) rows.push_back(middle);
  rows.push_back(last);
  return rows;
}

// The lake has land along its top and left sides only. MarkTerrainEdge changes lake cells within
// reach of another type, and the bottom and right map borders do not count as such. With reach 1
// just one ring turns to 5, so freshly marked cells do not make their neighbours edges in turn.
// Reach 16 is still accepted and 17 is refused; types must be below 16. A refused call leaves the
// grid as it was.
TEST(TerrainPainting, EdgesAndNeighbourRules) {
  const std::vector<std::string> lake = Rows("11111111", "1ddddddd", "1ddddddd");
  struct {
    u32 newType, type, reach;
    TErrorId answer;
    std::vector<std::string> want;
  } const edges[] = {
      {5, 13, 1, nullptr, {"11111111", "15555555", "15dddddd", "15dddddd", "15dddddd", "15dddddd", "15dddddd", "15dddddd"}},
      {12, 13, 2, nullptr, {"11111111", "1ccccccc", "1ccccccc", "1ccddddd", "1ccddddd", "1ccddddd", "1ccddddd", "1ccddddd"}},
      {5, 13, 0, nullptr, lake},
      {5, 13, 16, nullptr, Rows("11111111", "15555555", "15555555")},
      {5, 13, 17, ERR_UNKNOWN, lake},
      {16, 13, 1, ERR_UNKNOWN, lake},
      {5, 16, 1, ERR_UNKNOWN, lake},
  };
  for (const auto& c : edges) {
    SCOPED_TRACE(testing::Message() << c.newType << " " << c.type << " " << c.reach);
    CVXTerrainGrids t(512, 512);
    SetRows(t, lake);
    EXPECT_EQ(MarkTerrainEdge(t, c.newType, c.type, c.reach), c.answer);
    EXPECT_EQ(GetRows(t), c.want);
  }
  // Changes are seen at once, so a new type that is also a trigger runs on
  // along the rows; the outer ring stays.
  struct {
    u32 newType;
    std::vector<std::string> want;
  } const rules[] = {
      {16, {"99999999", "3g999999", "9g999999", "99999999", "99999999", "99999999", "99999999", "99999999"}},
      {18, {"99999999", "3iiiiii9", "9iiiiii9", "9iiiiii9", "9iiiiii9", "9iiiiii9", "9iiiiii9", "99999999"}},
  };
  for (const auto& c : rules) {
    CVXTerrainGrids t(512, 512);
    SetRows(t, Rows("99999999", "99999999", "99999999", 1));
    // The single trigger, type 3, sits in the outer ring. With new type 16 the cells (1, 1) and
    // (1, 2) change, the second touching the trigger only at a corner, so diagonal neighbours
    // count. New type 18 is among the triggers too, so (1, 1) sets off (2, 1) and so on through
    // the inner cells.
    t.SetType(0, 1, 3);
    ReplaceNextTo(t, 9, c.newType, 3, 4, 18);
    EXPECT_EQ(GetRows(t), c.want) << c.newType;
  }
}

// Runs the complete stage on 64 x 64 cells with fixed seeds. The noise maps are sized to match:
// 4096 / 32 = 128 nodes and 4096 / 64 = 64 cells a side.
TEST(TerrainPainting, WholeStageIsPinned) {
  CVXTerrainGrids terrain(4096, 4096);
  CRaceGrid races(4096, 4096);
  CVXPerlinMap base(128);
  CVXPerlinMap layer(64);
  base.SetPersistence(1, 5, 0.5f);
  base.Generate(11);
  base.Normalize();
  layer.SetPersistence(2, 4, 0.6f);
  layer.Generate(23);
  layer.Normalize();
  for (i32 y = 0; y < 4096; y += 128) {
    // Splits the map into quarters: people 0 top left, 1 top right, 2 bottom left, 3 bottom right.
    for (i32 x = 0; x < 4096; x += 128) races.Set(x, y, static_cast<u32>((x >= 2048) + 2 * (y >= 2048)));
  }
  TTerrainMix mix;
  const std::vector<std::vector<u8>> ids = {{0, 1, 3, 9}, {1, 2, 9, 4}, {7, 9, 2}, {}};
  for (u32 p = 0; p < 4; ++p) {
    mix.peoples[p].ids = ids[p];
    // Equal shares for each id; four of them become the bounds 0, 250, 500, 750 and 1001 in
    // Finish.
    mix.peoples[p].thresholds.assign(ids[p].size(), 1);
    mix.peoples[p].Finish();
  }
  ClearTerrainTypes(terrain);
  // Raises a wall of nodes through cells (35, 20) to (35, 29), so that ground which is not flat
  // takes part in the pinned result.
  for (u32 ny = 40; ny < 60; ++ny) terrain.SetHeight(70, ny, 80);
  terrain.SetType(20, 20, TERRAIN_ROCK);
  ASSERT_EQ(PaintRandomMapTerrain(terrain, base, layer, races, mix), nullptr);
  // An FNV-1a style hash over the types, row by row. The order of the loops is part of the
  // expected value, and so are the seeds, persistences and shares above.
  u32 hash = 2166136261u;
  u32 counts[256] = {};
  for (u32 y = 0; y < 64; ++y) {
    for (u32 x = 0; x < 64; ++x) {
      const u32 type = terrain.GetType(x, y);
      ++counts[type];
      hash = (hash ^ type) * 16777619u;
    }
  }
  EXPECT_EQ(terrain.GetType(20, 20), TERRAIN_ROCK);
  EXPECT_EQ(counts[TERRAIN_UNPAINTED], 0u);
  EXPECT_GT(counts[TERRAIN_DEEP_WATER] + counts[TERRAIN_SHORE] + counts[TERRAIN_MEDIUM_WATER], 0u);
  EXPECT_GT(counts[TERRAIN_MIX_FALLBACK], 0u);  // Iberia's quarter has no mix here
  EXPECT_EQ(hash, 1465879157u);

  // A race grid of another size than the terrain is refused.
  CRaceGrid small(2048, 2048);
  EXPECT_EQ(PaintRandomMapTerrain(terrain, base, layer, small, mix), ERR_BADPARAMS);
}

// The shipped mix (drawn by the build) gives every people bands of types
// the terrain list has.
TEST_F(FileSystemTest, ShippedTerrainMixCoversEveryPeople) {
  TTerrainMix mix;
  TTemplateFailure failure;
  const std::string path = BinaryDir() + "/content/randommap/" + TERRAIN_MIX_PATH;
  ASSERT_EQ(LoadTerrainMix(path.c_str(), mix, failure), nullptr) << path;
  // The bounds must start at 0 and end at 1001 so that each level from 0 to 1000 finds a band. The
  // check for ids comes first and ends the test, since the later ones make sense only for a people
  // that has some.
  for (const TTerrainMixBands& bands : mix.peoples) {
    ASSERT_FALSE(bands.ids.empty());
    EXPECT_EQ(bands.thresholds.front(), 0);
    EXPECT_EQ(bands.thresholds.back(), 1001);
    for (u8 id : bands.ids) EXPECT_LE(id, 18u);
  }
}

}  // namespace
