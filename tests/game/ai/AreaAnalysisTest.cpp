// The map analysis on small drawn maps: land and water areas, seeds,
// settlement areas, smoothing, merges, centres and shipyards; then random
// island maps for determinism and quality.
#include "game/ai/AreaAnalysis.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>

#include "game/ai/CVXGlobalAI.h"
#include "tests/engine/core/PersistBytes.h"
#include "tests/game/ai/AnalysisMaps.h"

namespace {

using analysis_maps::FromArt;
using analysis_maps::RandomIslands;
using analysis_maps::Settlement;

// The LSA index of every cell, as text ('0'-'9', '.' for none).
std::string LabelPicture(const LSABuilder& lsa) {
  // An index is shown by its last digit, so area 10 prints as '0' and stays distinct from the '.'
  // of cells outside an area. Rows end in a newline, as Lines() writes them, so the two texts
  // compare directly.
  std::string text;
  for (u32 y = 0; y < lsa.H; ++y) {
    for (u32 x = 0; x < lsa.W; ++x) {
      const u16 k = lsa.LSAGrid[y * lsa.W + x];
      text += k == 0 ? '.' : static_cast<char>('0' + k % 10);
    }
    text += '\n';
  }
  return text;
}

std::string Lines(const std::vector<std::string>& rows) {
  std::string text;
  for (const std::string& row : rows) text += row + "\n";
  return text;
}

// ------------------------------------------------------------ land and water areas

TEST(LSABuilder, CutsTheDrawnMapsIntoAreas) {
  struct Case {
    const char* name;
    std::vector<std::string> art;
    std::vector<std::string> labels;
    std::vector<u32> types;                   // per LSA from 1
    std::vector<std::vector<u16>> adj;        // per LSA from 1
  };
  // Indices come in the order in which the areas are found, so the labels pin the numbering as
  // well as the shapes. Entry k - 1 of types and adj describes LSA k, and the lists in adj are
  // compared with their order.
  const Case cases[] = {
      {"all land: one area, no coast", {"......", "......", "......"}, {"111111", "111111", "111111"}, {LSA_LAND}, {{}}},
      {"two land masses apart: no coast between them",
       {"..#...", "..#...", "..#..."},
       {"11.222", "11.222", "11.222"},
       {LSA_LAND, LSA_LAND},
       {{}, {}}},
      {"a lake inside the land: each lists the other (the land's scan starts at the lake's edge first)",
       {"......", ".~~~..", ".~~~..", "......"},
       {"111111", "122211", "122211", "111111"},
       {LSA_LAND, LSA_WATER},
       {{2}, {1}}},
      {"an islet of four cells is too small: no area, the sea keeps its cells lost",
       {"~~~~~~", "~..~~~", "~..~~~", "~~~~~~"},
       {"111111", "1..111", "1..111", "111111"},
       {LSA_WATER},
       {{}}},
      {"an islet of nine cells gets an area",
       {"~~~~~~~", "~...~~~", "~...~~~", "~...~~~", "~~~~~~~"},
       {"1111111", "1222111", "1222111", "1222111", "1111111"},
       {LSA_WATER, LSA_LAND},
       {{2}, {1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TVXAnalysisMap map = FromArt(c.art);
    CVXGlobalAI ai;
    LSABuilder lsa;
    lsa.Build(map, ai);
    EXPECT_EQ(LabelPicture(lsa), Lines(c.labels));
    // One more than the drawn areas, because entry 0 is the blank one. This has to be an ASSERT:
    // the loop below indexes c.types and c.adj by k - 1 and would read past their ends if the
    // build made extra areas.
    ASSERT_EQ(ai.LSAs.size(), c.types.size() + 1);
    EXPECT_EQ(ai.LSAs[0].type, LSA_BLANK);
    EXPECT_TRUE(ai.LSAs[0].dists.empty());
    for (size_t k = 1; k < ai.LSAs.size(); ++k) {
      EXPECT_EQ(ai.LSAs[k].type, c.types[k - 1]) << k;
      EXPECT_EQ(ai.LSAs[k].adj, c.adj[k - 1]) << k;
      EXPECT_EQ(ai.LSAs[k].adjcount, c.adj[k - 1].size()) << k;
      // A distance row has a slot for each LSA including the blank one, so it can be indexed by
      // LSA number directly. Slot 0 holds LSA_UNREACHABLE and an area is 0 from itself.
      EXPECT_EQ(ai.LSAs[k].dists.size(), ai.LSAs.size());
      EXPECT_EQ(ai.LSAs[k].dists[0], LSA_UNREACHABLE);
      EXPECT_EQ(ai.LSAs[k].dists[k], 0);
    }
  }
}

// Distance is the number of coasts crossed on the way, not a length. West to sea is 1, west over
// the sea to middle is 2, and on to the lake inside middle is 3. The rock column touches no area,
// so it breaks the chain and leaves the east unreachable.
TEST(LSABuilder, CountsCoastCrossings) {
  // Land, sea, land with a lake inside; more land beyond blocked rock.
  TVXAnalysisMap map = FromArt({
      "....~~~~......#...",
      "....~~~~.~~~..#...",
      "....~~~~.~~~..#...",
      "....~~~~......#...",
  });
  CVXGlobalAI ai;
  LSABuilder lsa;
  lsa.Build(map, ai);
  // The lake gets 4 and the eastern land 5, although the east already shows in the top row and the
  // lake only in the second. The named indices below depend on this numbering.
  EXPECT_EQ(LabelPicture(lsa), Lines({"11112222333333.555", "11112222344433.555", "11112222344433.555",
                                      "11112222333333.555"}));
  ASSERT_EQ(ai.LSAs.size(), 6u);
  const u16 west = 1, sea = 2, middle = 3, lake = 4, east = 5;
  EXPECT_EQ(ai.LSAs[sea].type, LSA_WATER);
  EXPECT_EQ(ai.LSAs[lake].type, LSA_WATER);
  EXPECT_EQ(ai.LSAs[middle].adj, (std::vector<u16>{sea, lake}));
  EXPECT_EQ(ai.LSAs[west].dists[middle], 2) << "two land areas across one stretch of water";
  EXPECT_EQ(ai.LSAs[west].dists[lake], 3);
  EXPECT_EQ(ai.LSAs[middle].dists[lake], 1);
  EXPECT_EQ(ai.LSAs[sea].dists[west], 1);
  EXPECT_EQ(ai.LSAs[east].dists[west], LSA_UNREACHABLE);
  EXPECT_EQ(ai.LSAs[east].dists[sea], LSA_UNREACHABLE);
  EXPECT_TRUE(ai.LSAs[east].adj.empty());
  // The loops start at 1 because the blank area has an empty dists list, which must not be
  // indexed.
  for (u16 a = 1; a < ai.LSAs.size(); ++a) {
    for (u16 b = 1; b < ai.LSAs.size(); ++b) EXPECT_EQ(ai.LSAs[a].dists[b], ai.LSAs[b].dists[a]);
  }
}

TEST(LSABuilder, KeepsRegionsFromTheSizeCounterOn) {
  // One row of open 16-unit cells in a blocked map: n cells over ceil(n/8)
  // 128-unit cells count n - ceil(n/8).
  struct Case {
    u32 open;
    bool kept;
    i32 coverage;
  };
  // The limit lies at a count of 256. 292 open cells touch ceil(292 / 8) = 37 large cells and
  // count 292 - 37 = 255, which is dropped; 293 also touch 37 and count 256, which is kept. The
  // full row of 400 touches 50 and counts 350, and the same count is what coverage reports.
  const Case cases[] = {{292, false, 0}, {293, true, 256}, {400, true, 350}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.open);
    TVXAnalysisMap map;
    map.Resize(400 * 16, 256);
    for (u8& b : map.blocked) b = 1;
    // Row 3 of the 16-unit grid lies inside the first row of 128-unit cells, as eight small rows
    // make one large one. The open strip therefore touches only one row of large cells, which the
    // ceil(n / 8) above relies on.
    for (u32 x = 0; x < c.open; ++x) map.blocked[3 * map.PassColumns() + x] = 0;
    CVXGlobalAI ai;
    LSABuilder lsa;
    lsa.Build(map, ai);
    ASSERT_EQ(ai.LSAs.size(), c.kept ? 2u : 1u);
    if (c.kept) {
      EXPECT_EQ(ai.LSAs[1].coverage, c.coverage);
    }
  }
}

TEST(LSABuilder, GivesAMixedCellToTheWaterThatReachedItFirst) {
  // Cell 3 is water in its left half and land in its right half.
  TVXAnalysisMap map = FromArt({"~~~.....", "~~~.....", "~~~.....", "~~~....."});
  // There are two terrain columns to a cell, so terrain column 6 is the left half of cell 3 and
  // column 7, left as land, the right half. The blocked flags are cleared so that only water and
  // land decide, and the shores are added last because they have to follow the changed waterline.
  for (u32 ty = 0; ty < map.TerrainRows(); ++ty) map.water[ty * map.TerrainColumns() + 6] = 1;
  for (u8& b : map.blocked) b = 0;
  analysis_maps::AddShores(map);
  CVXGlobalAI ai;
  LSABuilder lsa;
  lsa.Build(map, ai);
  EXPECT_EQ(LabelPicture(lsa), Lines({"11112222", "11112222", "11112222", "11112222"}));
  ASSERT_EQ(ai.LSAs.size(), 3u);
  EXPECT_EQ(ai.LSAs[1].type, LSA_WATER);
  EXPECT_EQ(ai.LSAs[2].adj, std::vector<u16>{1});
}

// ------------------------------------------------------------ seeds

TEST(AreaBuilder, EqualSeedsGiveTheCellToTheLaterOne) {
  // One row of 40 land cells: filler seeds at 0, 16 and 32.
  TVXAnalysisMap map = FromArt({std::string(40, '.')});
  CVXGlobalAI ai;
  AreaBuilder b(map, ai);
  // The areas must exist before seeds can be placed on them. With no settlements MakeBuildingSeeds
  // adds no real seed, so the four entries expected below are the blank seed 0 and the three
  // fillers, and seed numbers match list positions.
  b.BuildLSAs();
  b.MakeBuildingSeeds();
  b.MakeFillerSeeds();
  ASSERT_EQ(b.seeds.size(), 4u);
  EXPECT_EQ(b.seeds[1].x, 0);
  EXPECT_EQ(b.seeds[2].x, 16);
  EXPECT_EQ(b.seeds[3].x, 32);
  // A filler seed's box reaches 15 cells to either side: 16 - 15 = 1 and 16 + 15 = 31. The boxes
  // of neighbouring seeds overlap, so the weights have to decide the cells between them.
  EXPECT_EQ(b.seeds[2].left, 1);
  EXPECT_EQ(b.seeds[2].right, 31);
  b.ReleaseClaims();
  b.Influence();
  // Cell 8 is as far from seeds 1 and 2: the later wins.
  EXPECT_EQ(AreaBuilder::SeedWeight(b.seeds[1], 8, 0), AreaBuilder::SeedWeight(b.seeds[2], 8, 0));
  // Cell 7 is 7 cells from seed 1 and 9 from seed 2, so seed 1 keeps it, while cell 8 is a tie at
  // 8 and goes to seed 2. The same happens between 16 and 32: cell 23 is nearer to seed 2, and
  // cell 24 is a tie that goes to seed 3.
  EXPECT_EQ(b.SeedGrid[7], 1);
  EXPECT_EQ(b.SeedGrid[8], 2);
  EXPECT_EQ(b.SeedGrid[24], 3);
  EXPECT_EQ(b.SeedGrid[23], 2);
}

TEST(AreaBuilder, PlacesBuildingSeedsOnTheLargestLandNearby) {
  struct Case {
    const char* name;
    TPoint building;  // cell
    TPoint want;      // seed cell, (-1, -1) for none
  };
  // Land 1 (west, large), sea, an islet of five cells (land 3) near the east.
  // Land 1 in the west (large), the sea, an islet (land 3) at columns 8 to 10.
  const std::vector<std::string> art = {
      "......~~~~~~~~~~",
      "......~~~~~~~~~~",
      "......~~...~~~~~",
      "......~~...~~~~~",
      "......~~...~~~~~",
      "......~~~~~~~~~~",
  };
  // From (7, 3) the islet cell (8, 3) is one step away and the coast cell (5, 3) two, yet the
  // coast wins because its land has 36 cells against the islet's 9. From (11, 3) only the islet is
  // near enough, so size plays no part. From (14, 0) the closest land, (10, 2), is four columns
  // off and beyond the search.
  const Case cases[] = {
      {"on land", {2, 2}, {2, 2}},
      {"in the water by the coast: the first land offset", {6, 2}, {5, 2}},
      {"between the islet and the coast: the larger land wins over the earlier offset", {7, 3}, {5, 3}},
      {"out at sea, nothing within reach", {14, 0}, {-1, -1}},
      {"beside the islet", {11, 3}, {10, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TVXAnalysisMap map = FromArt(art);
    CVXGlobalAI ai;
    AreaBuilder b(map, ai);
    b.BuildLSAs();
    const TPoint got = b.FindLandCellNear(c.building.x, c.building.y);
    EXPECT_EQ(got.x, c.want.x);
    EXPECT_EQ(got.y, c.want.y);
  }
}

TEST(AreaBuilder, OutpostsReachOutToTheirFirstEntryInAnotherCell) {
  struct Case {
    const char* name;
    std::vector<TPoint> entries;
    size_t seeds;  // including the blank one
  };
  // Entries are points in map units and are compared by the 128-unit cell they fall in. 5 * 128 +
  // 100 = 740 is still in column 5, where the outpost stands, so it adds nothing; 6 * 128 + 10 =
  // 778 is in column 6 and brings a second seed.
  const Case cases[] = {
      {"all entries in its own cell: one seed", {{5 * 128 + 10, 5 * 128 + 10}, {5 * 128 + 100, 5 * 128 + 20}}, 2},
      {"an entry in the next cell: a second seed", {{5 * 128 + 10, 5 * 128 + 10}, {6 * 128 + 10, 5 * 128 + 10}}, 3},
      {"no entries: one seed", {}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TVXAnalysisMap map = FromArt(std::vector<std::string>(12, std::string(12, '.')));
    TVXAnalysisSettlement outpost = Settlement(5, 5);
    outpost.outpost = true;
    outpost.buildings[0].landEntries = c.entries;
    map.settlements.push_back(outpost);
    CVXGlobalAI ai;
    AreaBuilder b(map, ai);
    b.BuildLSAs();
    b.MakeBuildingSeeds();
    ASSERT_EQ(b.seeds.size(), c.seeds);
    if (c.seeds == 3) {
      EXPECT_EQ(b.seeds[2].x, 6);
      // The extra seed is not the main one, but it carries the main seed's weight, and it shares
      // the settlement and LSA of the first. An outpost thus pulls as strongly at its entry as at
      // its building.
      EXPECT_EQ(b.seeds[2].isMain, 0u);
      EXPECT_EQ(b.seeds[2].settlement, 0);
      EXPECT_EQ(b.seeds[2].lsa, b.seeds[1].lsa);
      EXPECT_EQ(b.seeds[2].weight, MAIN_SEED_WEIGHT);
    }
  }
}

// ------------------------------------------------------------ the whole analysis

TEST(AreaBuilder, GivesEverySettlementItsAreaAndTheRestFillerAreas) {
  TVXAnalysisMap map = FromArt(std::vector<std::string>(40, std::string(40, '.')));
  map.settlements.push_back(Settlement(5, 5));
  map.settlements.push_back(TVXAnalysisSettlement{});  // an empty slot
  map.settlements.push_back(Settlement(30, 30));
  TVXAnalysisSettlement ineligible = Settlement(20, 5);
  ineligible.eligible = false;
  map.settlements.push_back(ineligible);
  CVXGlobalAI ai;
  ai.BuildAreas(map);
  // SettlementGAIKA is indexed by the settlement's slot on the map, and 0 means no area. The empty
  // and the ineligible slot keep their places with 0, while area numbers skip them: slot 2 gets
  // area 2. The settlement field of an area points back to the slot, not to the area number.
  ASSERT_EQ(ai.SettlementGAIKA.size(), 4u);
  EXPECT_EQ(ai.SettlementGAIKA[0], 1u);
  EXPECT_EQ(ai.SettlementGAIKA[1], 0u);
  EXPECT_EQ(ai.SettlementGAIKA[2], 2u);
  EXPECT_EQ(ai.SettlementGAIKA[3], 0u);
  EXPECT_EQ(ai.GetGAIKA(1).settlement, 0);
  EXPECT_EQ(ai.GetGAIKA(2).settlement, 2);
  EXPECT_EQ(ai.GetGAIKAAt(5 * 128 + 64, 5 * 128 + 64), 1);
  EXPECT_EQ(ai.GetGAIKAAt(30 * 128 + 64, 30 * 128 + 64), 2);
  // Settlement areas keep the centre of their seed.
  EXPECT_EQ(ai.GetGAIKA(1).ptm.x, 5 * 128 + 64);
  EXPECT_EQ(ai.GetGAIKA(1).ptm.y, 5 * 128 + 64);
  // Every cell is in some area, and the indices are dense.
  for (u16 g : ai.GAIKASlots) {
    EXPECT_NE(g, 0);
    EXPECT_LT(g, ai.GAIKAs.size());
  }
  // The coverages add up to the 1600 cells of the map, so no cell is missing and none is counted
  // for two areas.
  u32 cells = 0;
  for (size_t j = 1; j < ai.GAIKAs.size(); ++j) cells += ai.GAIKAs[j].coverage;
  EXPECT_EQ(cells, 40u * 40u);
  EXPECT_EQ(ai.GetGAIKA(0).settlement, -1);
  EXPECT_EQ(ai.GetGAIKA(0).ptm.x, -1);
  EXPECT_EQ(ai.GetGAIKA(0).right, 0xFFFF);
}

TEST(AreaBuilder, ASettlementThatLostEveryCellStillGetsItsArea) {
  // A village right beside a town: the town's main seed (weight 3) takes the
  // cells around the village's building, whose seed has weight 3 too but an
  // earlier index; the cell under its main building stays the village's.
  TVXAnalysisMap map = FromArt(std::vector<std::string>(12, std::string(12, '.')));
  // Both settlements stand on cell (5, 5), so their seeds compete for the same cells with equal
  // distances. The later one wins such ties and the first is left without a cell, but it still
  // needs a valid area index, because other code finds a settlement's area through
  // SettlementGAIKA.
  map.settlements.push_back(Settlement(5, 5));
  map.settlements.push_back(Settlement(5, 5));
  CVXGlobalAI ai;
  AreaBuilder b(map, ai);
  b.Run();
  const u16 village = static_cast<u16>(ai.SettlementGAIKA[0]);
  const u16 town = static_cast<u16>(ai.SettlementGAIKA[1]);
  EXPECT_NE(village, 0);
  EXPECT_NE(town, village);
  EXPECT_EQ(ai.GetGAIKAAt(5 * 128 + 64, 5 * 128 + 64), town) << "the later settlement's main cell comes last";
  EXPECT_EQ(ai.GetGAIKA(village).settlement, 0);
  // An area with a settlement may have a coverage of 0, so code that uses the coverage or walks
  // the cells of such an area cannot count on finding one.
  EXPECT_EQ(ai.GetGAIKA(village).coverage, 0) << "recounted from the grid";
}

TEST(AreaBuilder, PointsPastTheEdgeReadNoArea) {
  TVXAnalysisMap map = FromArt(std::vector<std::string>(4, std::string(6, '.')));
  CVXGlobalAI ai;
  ai.BuildAreas(map);
  struct Case {
    i32 x, y;
    u16 want;
  };
  // The map is 768 by 512 units, so (767, 511) is the last point inside and 768 or 512 the first
  // outside. The points at -1 matter because integer division rounds towards zero: -1 / 128 is 0,
  // and a lookup that divided before testing the sign would answer with the first column or row.
  // One expected value serves both lookups, as the single area and the single LSA both have index
  // 1.
  const Case cases[] = {{-1, 10, 0}, {10, -1, 0}, {-128, -128, 0}, {6 * 128, 10, 0},
                        {10, 4 * 128, 0}, {6 * 128 - 1, 4 * 128 - 1, 1}, {0, 0, 1}};
  for (const Case& c : cases) {
    EXPECT_EQ(ai.GetGAIKAAt(c.x, c.y), c.want) << c.x << "," << c.y;
    EXPECT_EQ(ai.GetLSAAt(c.x, c.y), c.want) << c.x << "," << c.y;
  }
}

TEST(CVXGlobalAI, ShipBookkeepingIgnoresPlayersPast15AndUnknownAreas) {
  TVXAnalysisMap map = FromArt({"...~~~", "...~~~"});
  CVXGlobalAI ai;
  ai.BuildAreas(map);
  // Only this first call names a player from 0 to 15 and an existing area. The three after it must
  // leave the 7 alone, and reads with such arguments answer 0, or a null pointer from GetShips.
  ai.SetShipCount(3, 1, 7);
  ai.SetShipCount(16, 1, 9);
  ai.SetShipCount(-1, 1, 9);
  ai.SetShipCount(3, 99, 9);
  EXPECT_EQ(ai.GetShipCount(3, 1), 7);
  EXPECT_EQ(ai.GetShipCount(16, 1), 0);
  EXPECT_EQ(ai.GetShipCount(-1, 1), 0);
  EXPECT_EQ(ai.GetShipCount(3, 99), 0);
  EXPECT_EQ(ai.GetShips(99), nullptr);
  ASSERT_NE(ai.GetShips(1), nullptr);
  EXPECT_EQ(ai.GetSettlementGAIKA(5), 0);
  EXPECT_EQ(ai.GetSettlementGAIKA(-1), 0);
}

// ------------------------------------------------------------ smoothing, merges, centres

// A builder over a drawn area grid (digits are areas, '.' none) on one land LSA.
struct TGridFixture {
  // The builder works on this map and this analysis by reference, so both are declared before it
  // and the constructor can fill the map after the builder was made.
  TVXAnalysisMap map;
  CVXGlobalAI ai;
  AreaBuilder b{map, ai};

  TGridFixture(const std::vector<std::string>& areas, const std::vector<std::string>& art = {}) {
    map = FromArt(art.empty() ? std::vector<std::string>(areas.size(), std::string(areas[0].size(), '.')) : art);
    b.BuildLSAs();
    // The areas are made by hand in place of the seeding steps: one blank entry, then one for each
    // index up to the highest digit drawn. Digits limit a drawing to nine areas. Coverage and
    // neighbour lists are not filled in, so a step that reads them needs more setup than this.
    ai.GAIKAs.assign(1, TVXGAIKA{});
    u32 highest = 0;
    for (const std::string& row : areas) {
      for (char c : row) {
        if (c != '.') highest = std::max<u32>(highest, static_cast<u32>(c - '0'));
      }
    }
    ai.GAIKAs.resize(highest + 1);
    for (u32 j = 1; j <= highest; ++j) {
      // A box with right below left marks an area whose first cell has not been met yet. The first
      // cell then sets all four sides and later ones widen them. Starting from 0 instead would
      // stretch each box to the map's top left corner.
      ai.GAIKAs[j].left = ai.GAIKAs[j].top = 1;
      ai.GAIKAs[j].right = ai.GAIKAs[j].bottom = 0;
      ai.GAIKAs[j].LSA = 1;
    }
    for (i32 y = 0; y < b.H; ++y) {
      for (i32 x = 0; x < b.W; ++x) {
        const char c = areas[static_cast<size_t>(y)][static_cast<size_t>(x)];
        const u16 g = c == '.' ? 0 : static_cast<u16>(c - '0');
        b.AreaGrid[static_cast<size_t>(y * b.W + x)] = g;
        if (g == 0) continue;
        TVXGAIKA& a = ai.GAIKAs[g];
        if (a.right < a.left) {
          a.left = a.right = static_cast<u16>(x);
          a.top = a.bottom = static_cast<u16>(y);
        }
        a.left = std::min<u16>(a.left, static_cast<u16>(x));
        a.right = std::max<u16>(a.right, static_cast<u16>(x));
        a.top = std::min<u16>(a.top, static_cast<u16>(y));
        a.bottom = std::max<u16>(a.bottom, static_cast<u16>(y));
      }
    }
  }

  std::string Areas() const {
    std::string text;
    for (i32 y = 0; y < b.H; ++y) {
      for (i32 x = 0; x < b.W; ++x) {
        const u16 g = b.AreaGrid[static_cast<size_t>(y * b.W + x)];
        text += g == 0 ? '.' : static_cast<char>('0' + g);
      }
      text += '\n';
    }
    return text;
  }
};

TEST(AreaBuilder, SmoothsBorders) {
  struct Case {
    const char* name;
    std::vector<std::string> before, after;
  };
  // Cells change in place, so later cells see earlier results. In the first case (2, 1) has three
  // 1s around it and turns to 1; then (1, 2) has three, and after it (2, 2) too. By then (3, 2)
  // has 1s on all four sides, and a count of four leaves it alone, so a single 2 remains.
  const Case cases[] = {
      {"a cell with three neighbours of another area joins it, and the change spreads; a cell with four stays",
       {"11111", "11211", "12221", "11111"},
       {"11111", "11111", "11121", "11111"}},
      {"a cell surrounded on four sides by one other area stays (count 4)",
       {"11111", "11211", "11111"},
       {"11111", "11211", "11111"}},
      {"two against two: a cell already in one of the pairs stays",
       {"11111", "11222", "11222", "11111"},
       {"11111", "11222", "11222", "11111"}},
      {"four different neighbours: the eight around decide, then the revisited neighbours follow the majority",
       {"14444", "12344", "15555"},
       {"14444", "14444", "15555"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TGridFixture f(c.before);
    // In the last case cell (1, 1) has 4, 1, 3 and 5 beside it, so no side leads; among the eight
    // around it there are three 1s, two 4s, two 5s and a 3. Once its right neighbour has turned to
    // 4, it has two 4s beside it, and it ends as 4.
    f.b.SmoothAreaBorders();
    EXPECT_EQ(f.Areas(), Lines(c.after));
  }
}

TEST(AreaBuilder, MergesSmallAreasIntoTheNeighbourTouchingThemMost) {
  struct Case {
    const char* name;
    std::vector<std::string> before, after;
    std::vector<std::string> art;
    i32 settlementOf;  // area given a settlement, 0 none
    size_t areas;      // GAIKAs left, the blank one included
  };
  const std::vector<std::string> big = {"1111111.222222", "1111111.222222", "1111111.222222",
                                        "1111111.222222", "1111111.222222", "111111332222222"};
  // In the first case the single cell of area 3 at (7, 5) touches area 1 on its left and above,
  // and area 2 only on its right, so area 1 takes it. In the last case the small area has index 2;
  // after it is gone area 3 is renumbered to 2 in the grid, which keeps the indices dense.
  const Case cases[] = {
      {"a small area between two: the one touching most takes it; the last moves into its place",
       {"11111111222222", "11111111222222", "11111111222222", "11111111222222", "11111111222222", "11111113222222"},
       {"11111111222222", "11111111222222", "11111111222222", "11111111222222", "11111111222222", "11111111222222"},
       {},
       0,
       3},
      {"a small area with a settlement stays",
       {"11111111222222", "11111111222222", "11111111222222", "11111111222222", "11111111222222", "11111113222222"},
       {"11111111222222", "11111111222222", "11111111222222", "11111111222222", "11111111222222", "11111113222222"},
       {},
       3,
       4},
      {"a small area whose neighbours lie on another LSA stays",
       {"1111", "1111", "1111", "1111", "1111", "1111", "..2."},
       {"1111", "1111", "1111", "1111", "1111", "1111", "..2."},
       {"~~~~", "~~~~", "~~~~", "~~~~", "~~~~", "~~~~", "##.#"},
       0,
       3},
      {"the small area in the middle index: the last area takes its index",
       {"11111111333333", "11111111333333", "11111111333333", "11111111333333", "11111111333333", "11111112333333"},
       {"11111111222222", "11111111222222", "11111111222222", "11111111222222", "11111111222222", "11111111222222"},
       {},
       0,
       3},
  };
  (void)big;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TGridFixture f(c.before, c.art);
    if (!c.art.empty()) {
      // The fixture put each area on LSA 1, which is wrong for a drawing with several. The LSA is
      // read at the top left corner of the area's box, so a case with its own art needs areas that
      // own that corner cell.
      for (size_t j = 1; j < f.ai.GAIKAs.size(); ++j) {
        const TVXGAIKA& g = f.ai.GAIKAs[j];
        f.ai.GAIKAs[j].LSA = f.b.lsa.LSAGrid[g.top * f.b.W + g.left];
      }
    }
    f.ai.SettlementGAIKA.assign(1, 0);
    if (c.settlementOf) {
      // The link between a settlement and its area is kept on both sides, so both are set here.
      f.ai.GAIKAs[static_cast<size_t>(c.settlementOf)].settlement = 0;
      f.ai.SettlementGAIKA[0] = static_cast<u32>(c.settlementOf);
    }
    f.b.MergeSmallAreas();
    EXPECT_EQ(f.Areas(), Lines(c.after));
    EXPECT_EQ(f.ai.GAIKAs.size(), c.areas);
  }
}

TEST(AreaBuilder, SettlementAreasFollowTheMoveOfTheLastArea) {
  TGridFixture f({"11111111222222", "11111111222222", "11111111222222", "11111111222222", "11111111222222",
                  "11111113222222"});
  // Area 3 is small (one cell); area 2 has the settlement and is last but one.
  f.ai.GAIKAs.push_back(f.ai.GAIKAs[2]);  // area 4: a copy of 2's box, no cells of its own
  // The settlement belongs to area 4, the last one, which also keeps that area from being merged
  // although it has no cells. Removing area 3 moves 4 into its place. If SettlementGAIKA did not
  // follow, it would still say 4 in a table whose last index is now 3.
  f.ai.GAIKAs[4].settlement = 0;
  f.ai.SettlementGAIKA.assign(1, 4);
  f.b.MergeSmallAreas();
  EXPECT_EQ(f.ai.GAIKAs.size(), 4u);
  EXPECT_EQ(f.ai.SettlementGAIKA[0], 3u) << "the settlement's area moved into index 3";
  EXPECT_EQ(f.ai.GAIKAs[3].settlement, 0);
}

TEST(AreaBuilder, ResumingTheMergeWalkGivesTheRestartingWalksResult) {
  for (u32 seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    TVXAnalysisMap a = RandomIslands(24, seed, 0, 4);
    // Each builder gets its own copy of the map, because the analysis also writes into the map's
    // settlements.
    TVXAnalysisMap b = a;
    CVXGlobalAI aiA, aiB;
    AreaBuilder ba(a, aiA), bb(b, aiB);
    for (AreaBuilder* x : {&ba, &bb}) {
      // The steps are called one by one, since Run() would not stop before the merge. The table of
      // settlement areas has to be sized by hand first, and settlement areas are made before the
      // others so that they take the lowest indices. Both builders then enter the merge in the
      // same state, and a difference can only come from the two walks.
      x->ai.SettlementGAIKA.assign(x->map.settlements.size(), 0);
      x->BuildLSAs();
      x->MakeBuildingSeeds();
      x->MakeFillerSeeds();
      x->ReleaseClaims();
      x->Influence();
      x->MakeSettlementAreas();
      x->MakeOtherAreas();
      x->SmoothAreaBorders();
    }
    ba.MergeSmallAreas();
    bb.MergeSmallAreasRestarting();
    EXPECT_EQ(ba.AreaGrid, bb.AreaGrid);
    EXPECT_EQ(aiA.SettlementGAIKA, aiB.SettlementGAIKA);
    ASSERT_EQ(aiA.GAIKAs.size(), aiB.GAIKAs.size());
    for (size_t j = 0; j < aiA.GAIKAs.size(); ++j) {
      EXPECT_EQ(aiA.GAIKAs[j].left, aiB.GAIKAs[j].left);
      EXPECT_EQ(aiA.GAIKAs[j].bottom, aiB.GAIKAs[j].bottom);
      EXPECT_EQ(aiA.GAIKAs[j].LSA, aiB.GAIKAs[j].LSA);
    }
  }
}

TEST(AreaBuilder, PlacesCentres) {
  struct Case {
    const char* name;
    std::vector<std::string> art;
    TPoint want;
  };
  // The box spans columns 0 to 4 and rows 0 to 2, so its middle is cell (2, 1), and the centre is
  // that cell's corner, (256, 128), not its middle point. When that cell is blocked several open
  // cells are one step away; the left one is expected, and here the point is the cell's middle,
  // (192, 192).
  const Case cases[] = {
      {"the box's middle cell, at its corner", {".....", ".....", "....."}, {2 * 128, 1 * 128}},
      {"the middle blocked: the nearest open cell's centre", {".....", "..#..", "....."}, {1 * 128 + 64, 1 * 128 + 64}},
      {"all blocked: the centre made with the area stays", {"#####", "#####", "#####"}, {64, 64}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TGridFixture f({"11111", "11111", "11111"}, c.art);
    // A value that neither other case expects, so an untouched centre can be told from a newly
    // placed one.
    f.ai.GAIKAs[1].ptm = {64, 64};
    f.b.PlaceAreaCentres();
    EXPECT_EQ(f.ai.GAIKAs[1].ptm.x, c.want.x);
    EXPECT_EQ(f.ai.GAIKAs[1].ptm.y, c.want.y);
  }
}

TEST(AreaBuilder, GivesShipyardsTheirLandAndWaterAreas) {
  struct Case {
    const char* name;
    bool waterExit;
    TPoint exit;
    bool wantWater;
  };
  // The yard stands at (2, 2) and the sea begins in column 4. With an exit the water area is
  // looked up from the exit's cell (4, 2); without one the search has to cross two columns of land
  // from the building.
  const Case cases[] = {
      {"the exit in the sea", true, {4 * 128 + 64, 2 * 128 + 64}, true},
      {"no water exit: the search starts at the building and finds the sea within three cells", false, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TVXAnalysisMap map = FromArt({"....~~~~~~", "....~~~~~~", "....~~~~~~", "....~~~~~~", "....~~~~~~"});
    TVXAnalysisSettlement yard = Settlement(2, 2, true);
    yard.hasWaterExit = c.waterExit;
    yard.waterExit = c.exit;
    map.settlements.push_back(yard);
    CVXGlobalAI ai;
    ai.BuildAreas(map);
    // BuildAreas stores both LSA indices in the map's settlement. The land side must agree with
    // the LSA of the settlement's own area, whichever way the water was found.
    EXPECT_EQ(ai.LSAs[map.settlements[0].landLSA].type, LSA_LAND);
    EXPECT_EQ(map.settlements[0].landLSA, ai.GetGAIKA(ai.GetSettlementGAIKA(0)).LSA);
    EXPECT_EQ(ai.LSAs[map.settlements[0].waterLSA].type, c.wantWater ? LSA_WATER : LSA_LAND);
  }
}

// ------------------------------------------------------------ random maps

// The saved bytes of an analysis: everything it made.
Bytes Analyse(TVXAnalysisMap map) {
  // The map comes in by value because the analysis writes into its settlements; a second run on
  // the same source map therefore starts from the same input.
  CVXGlobalAI ai;
  ai.BuildAreas(map);
  return PersistSave([&](CVXPersistStream& s) { ai.Persist(s); });
}

TEST(AreaBuilder, IsTheSameOnEveryRun) {
  for (u32 seed : {3u, 17u, 99u}) {
    const TVXAnalysisMap map = RandomIslands(48, seed);
    const Bytes first = Analyse(map);
    EXPECT_EQ(first, Analyse(map)) << seed;
    // Two empty results would also be equal, so the size shows that something was saved.
    EXPECT_GT(first.size(), 100u);
  }
}

TEST(AreaBuilder, CoversRandomMapsAndKeepsNeighboursSymmetric) {
  struct Size {
    u32 cells;
    u32 maps;
  };
  const Size sizes[] = {{16, 100}, {32, 100}, {64, 100}};
  for (const Size& size : sizes) {
    analysis_maps::TQuality total;
    u32 lsaCells = 0, settlements = 0, areas = 0;
    for (u32 seed = 1; seed <= size.maps; ++seed) {
      // Adding the map size gives the three sizes different seeds: map 1 uses 7935, 7951 and 7983.
      TVXAnalysisMap map = RandomIslands(size.cells, seed * 7919u + size.cells);
      CVXGlobalAI ai;
      AreaBuilder b(map, ai);
      b.Run();
      EXPECT_EQ(ai.Check(b.W, b.H, static_cast<u32>(map.settlements.size())), nullptr);
      for (size_t i = 0; i < b.lsa.LSAGrid.size(); ++i) {
        if (b.lsa.LSAGrid[i] == 0) continue;
        ++lsaCells;
        if (ai.GAIKASlots[i] == 0) ++total.lsaCellsWithoutArea;
      }
      for (size_t s = 0; s < map.settlements.size(); ++s) {
        ++settlements;
        if (ai.SettlementGAIKA[s] == 0) ++total.settlementsWithoutArea;
      }
      areas += static_cast<u32>(ai.GAIKAs.size() - 1);
      for (size_t j = 1; j < ai.GAIKAs.size(); ++j) {
        // If j lists d as a neighbour, d has to list j. The LSA loop below applies the same rule,
        // and its distance check meets a mismatched pair twice, once from either side, which does
        // no harm as the expected count is 0.
        for (u16 d : ai.GAIKAs[j].adj) {
          const std::vector<u16>& back = ai.GAIKAs[d].adj;
          if (std::find(back.begin(), back.end(), j) == back.end()) ++total.asymmetricNeighbours;
        }
      }
      for (size_t k = 1; k < ai.LSAs.size(); ++k) {
        for (u16 d : ai.LSAs[k].adj) {
          const std::vector<u16>& back = ai.LSAs[d].adj;
          if (std::find(back.begin(), back.end(), k) == back.end()) ++total.asymmetricNeighbours;
        }
        for (size_t u = 1; u < ai.LSAs.size(); ++u) {
          if (ai.LSAs[k].dists[u] != ai.LSAs[u].dists[k]) ++total.asymmetricDistances;
        }
      }
    }
    std::printf("[quality] %u maps of %u x %u cells: %u areas, %u of %u LSA cells without an area, "
                "%u of %u settlements without an area\n",
                size.maps, size.cells, size.cells, areas, total.lsaCellsWithoutArea, lsaCells,
                total.settlementsWithoutArea, settlements);
    EXPECT_EQ(total.asymmetricNeighbours, 0u);
    EXPECT_EQ(total.asymmetricDistances, 0u);
    // Cells left without an area are rare border cells of outposts' claims.
    EXPECT_LE(total.lsaCellsWithoutArea * 100, lsaCells);
  }
}

}  // namespace
