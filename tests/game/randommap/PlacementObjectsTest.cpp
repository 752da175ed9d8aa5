/*
 * Checks how placement scripts turn object, tree, decoration and test-layout elements into calls
 * on a fake target. Tests built on snippets wrap them in a root element, run them through a
 * TScriptRun, and then read either what reached the target (placed blocks, decoration grid,
 * imports) or what the script kept (records, tree tables, refusals). A refused element does not
 * fail the parse, so refusals are counted and their words and lines compared separately. Type
 * names have to be set on the target before a body that uses them runs. The last two tests run
 * shipped script files instead, varying first the feature switches and then the generator's state.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "game/randommap/PlacementScript.h"
#include "tests/game/randommap/PlacementFixtures.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/FileSystemFixture.h"
#include "tests/game/randommap/ShippedContentFixture.h"
#include "zovm/base/CObject.h"

namespace {

using placement_fixtures::RunText;
using placement_fixtures::TScriptRun;

// Runs the body inside a root element; the parse must succeed.
void RunBody(TScriptRun& run, const std::string& body) {
  ASSERT_EQ(RunText(run.script, "<placement>" + body + "</placement>"), nullptr);
}

// Oaks of two subgroups, pines of one, stones without subgroup names used by
// trees, and sixteen one-type groups G0..G15 with subgroups S0..S15.
void AddTreeTypes(placement_fixtures::CFakePlacementTarget& target) {
  // Types 20 and 21 share one subgroup, so a tree table that takes OakLeaf must list two
  // decorations for it, while OakDark and PineTall give one each.
  target.SetType(20, "Oaks", "OakLeaf");
  target.SetType(21, "Oaks", "OakLeaf");
  target.SetType(22, "Oaks", "OakDark");
  target.SetType(30, "Pines", "PineTall");
  target.SetType(40, "Stones", "Pebble");
  target.SetType(41, "Stones", "Pebble");
  for (u32 i = 0; i < 16; ++i) {
    // These take the ids 100 to 115, clear of the oak, pine and stone ids, so that the limit tests
    // can name sixteen different groups or subgroups.
    target.SetType(100 + i, ("G" + std::to_string(i)).c_str(), ("S" + std::to_string(i)).c_str());
  }
}

// Pines and two of the subgroups give no weight, so the script has to fill in a default. Taken
// whole, the text yields two groups, three subgroups and four decorations, which the TreeTables
// test counts.
const char* const kGaulTrees = R"(<TreeRace race="Gaul"/>
  <TreeGroup name="Oaks" weight="60"><TreeSubGrp name="OakLeaf"/><TreeSubGrp name="OakDark" weight="50"/></TreeGroup>
  <TreeGroup name="Pines"><TreeSubGrp name="PineTall"/></TreeGroup>)";

// Each case places one rule on a 16384 map with four players and compares the counts and the water
// flag that reach the target.
TEST(PlacementObjects, GameObjCountsAndWater) {
  struct Case {
    const char* name;
    const char* attributes;
    i32 minimum, maximum;
    bool water;
  };
  // Counts per player are multiplied by the four players: 2 and 3 become 8 and 12. A plain max
  // wins over maxperplayer, and a maximum below the minimum is raised to it: with min 4, max 2 and
  // maxperplayer 9 the result is 4 and 4, not 36. A water attribute replaces the flag of the
  // class, even when its word is not one that means yes.
  const Case cases[] = {
      {"per player for four players", R"(minperplayer="2" maxperplayer="3")", 8, 12, false},
      {"no counts at all", "", 0, 0, false},
      {"max only", R"(max="5")", 0, 5, false},
      {"min only", R"(min="3")", 3, 3, false},
      {"max below min", R"(min="4" max="2" maxperplayer="9")", 4, 4, false},
      {"class's water flag", R"(class="Ship")", 0, 0, true},
      {"Yes is no word for water", R"(class="Ship" water="Yes")", 0, 0, false},
      {"yes", R"(water="yes")", 0, 0, true},
      {"water", R"(water="water")", 0, 0, true},
      {"1", R"(water="1")", 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TScriptRun run(16384, 4);
    RunBody(run, std::string(R"(<PlaceGameObjects mapsize="16384"><GameObj SetName="n" )") + c.attributes +
                     "/></PlaceGameObjects>");
    // The ASSERTs on both sizes must come before the indexing below, which would otherwise read
    // past an empty vector.
    ASSERT_EQ(run.target.placedBlocks.size(), 1u);
    ASSERT_EQ(run.target.placedBlocks[0].size(), 1u);
    const TGameObjRecord& r = run.target.placedBlocks[0][0];
    EXPECT_EQ(r.minimum, c.minimum);
    EXPECT_EQ(r.maximum, c.maximum);
    EXPECT_EQ(r.water, c.water);
    EXPECT_EQ(r.name, "n");
    // No case sets mindist or groupdist, so these are the defaults of a rule that leaves them out.
    EXPECT_EQ(r.mindist, 1500);
    EXPECT_EQ(r.groupdist, 64);
  }
}

TEST(PlacementObjects, CountsOverTheirBoundsAreRefusedWithTheirLine) {
  struct Case {
    const char* attributes;
    bool taken;
  };
  // The bound of 4096 objects is inclusive and holds after multiplying by the eight players: 512
  // gives 4096 and passes, 513 gives 4104 and does not. A billion per player would overflow 32
  // bits when multiplied, so it must be refused and not wrap round to a small count.
  const Case cases[] = {
      {R"(min="4096" max="4096")", true},
      {R"(min="4097")", false},
      {R"(max="2000000000" mindist="0")", false},
      {R"(minperplayer="512" maxperplayer="512")", true},
      {R"(minperplayer="1000000000")", false},
      {R"(maxperplayer="513")", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    TScriptRun run(16384, 8);
    RunBody(run, std::string("<PlaceGameObjects>\n<GameObj class=\"Sheep\" ") + c.attributes +
                     "/></PlaceGameObjects>");
    EXPECT_EQ(run.script.GetRecords().size(), c.taken ? 1u : 0u);
    ASSERT_EQ(run.script.GetRefusals().size(), c.taken ? 0u : 1u);
    if (!c.taken) {
      EXPECT_EQ(run.script.GetRefusals()[0].word, ERR_BADPARAMS);
      EXPECT_EQ(run.script.GetRefusals()[0].line, 2u);
    }
  }

  // A block's maxima together: the rule that would pass the bound is
  // refused, the rules before it stand.
  TScriptRun run;
  // No newline follows the opening tag, so rule number n stands on line n. Four rules of 4000 add
  // up to 16000; the fifth would make 20000 and is the one refused, although 4000 alone is within
  // the bound for one rule.
  std::string body = "<PlaceGameObjects>";
  for (u32 i = 0; i < 5; ++i) body += "<GameObj class=\"Sheep\" max=\"4000\"/>\n";
  RunBody(run, body + "</PlaceGameObjects>");
  ASSERT_EQ(run.target.placedBlocks.size(), 1u);
  EXPECT_EQ(run.target.placedBlocks[0].size(), 4u);
  ASSERT_EQ(run.script.GetRefusals().size(), 1u);
  EXPECT_EQ(run.script.GetRefusals()[0].line, 5u);
}

TEST(PlacementObjects, BlocksTakeAtMost256RulesOfTheirMapSize) {
  TScriptRun run(16384, 2);
  std::string body = "<PlaceGameObjects>";
  for (u32 i = 0; i < 257; ++i) body += "<GameObj class=\"C" + std::to_string(i) + "\"/>\n";
  body += "</PlaceGameObjects>";
  // The map is 16384 wide, so this block does not apply. Its rule is neither placed nor refused,
  // which is why the counts below see one block and one refusal.
  body += R"(<PlaceGameObjects mapsize="8192"><GameObj class="Other"/></PlaceGameObjects>)";
  RunBody(run, body);
  ASSERT_EQ(run.target.placedBlocks.size(), 1u);
  ASSERT_EQ(run.target.placedBlocks[0].size(), 256u);
  EXPECT_EQ(run.target.placedBlocks[0][255].cls, "C255");
  ASSERT_EQ(run.script.GetRefusals().size(), 1u);
  EXPECT_EQ(run.script.GetRefusals()[0].word, ERR_UNKNOWN);
  EXPECT_EQ(run.script.GetRefusals()[0].line, 257u);
  EXPECT_FALSE(run.script.IsBlockActive());
  // Records outlive the end of their own block, as the group test below relies on.
  EXPECT_TRUE(run.script.GetRecords().empty());

  // Without a base layer the block places nothing.
  TScriptRun bare;
  // The body is otherwise a valid one, so the absent base layer is the sole reason that no block
  // reaches the target.
  bare.target.withBase = false;
  RunBody(bare, R"(<PlaceGameObjects><GameObj class="A"/></PlaceGameObjects>)");
  EXPECT_TRUE(bare.target.placedBlocks.empty());
}

TEST(PlacementObjects, GroupRulesAndRaceAlternatives) {
  struct Case {
    const char* attributes;
    bool taken;
  };
  // A rule with maxgroup above 1 needs a minimum from 0 up to below the maximum, at most 64
  // objects and a spacing above 0 and within its bound. Equal values such as 3 and 3 are therefore
  // refused, while 1 and 1 means single objects, for which even a minimum of -5 passes.
  const Case cases[] = {{R"(mingroup="1" maxgroup="4")", true},
                        {R"(mingroup="1" maxgroup="1")", true},
                        {R"(mingroup="3" maxgroup="3")", false},
                        {R"(mingroup="4" maxgroup="2")", false},
                        {R"(mingroup="0" maxgroup="64" groupdist="4096")", true},
                        {R"(mingroup="-2147483647" maxgroup="4")", false},
                        {R"(mingroup="1" maxgroup="65")", false},
                        {R"(mingroup="1" maxgroup="3000000" groupdist="0")", false},
                        {R"(mingroup="1" maxgroup="4" groupdist="0")", false},
                        {R"(mingroup="1" maxgroup="4" groupdist="2000000000")", false},
                        // Spacing means nothing to a rule of single objects.
                        {R"(mingroup="-5" maxgroup="1" groupdist="0")", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    TScriptRun run;
    // The alternative is nested in the rule so that a refused rule also has a child to deal with.
    // One refusal in total means that the child adds none of its own.
    RunBody(run, std::string("<PlaceGameObjects><GameObj class=\"Wolf\" ") + c.attributes +
                     R"(><RaceAlternative race="Rome" class="RomanWolf"/></GameObj></PlaceGameObjects>)");
    EXPECT_EQ(run.script.GetRecords().size(), c.taken ? 1u : 0u);
    // A refused rule takes no alternative, nor gives it to another rule.
    EXPECT_EQ(run.script.GetRefusals().size(), c.taken ? 0u : 1u);
  }

  TScriptRun run;
  // People names are matched with case, so "carthage" is refused while its neighbours are kept.
  // The Gaul alternative comes after the rule is closed: it must not attach to Town, and it is not
  // counted as a refusal either.
  RunBody(run, R"(<PlaceGameObjects><GameObj class="Town"><RaceAlternative race="Carthage" class="CTown"/>
    <RaceAlternative race="carthage" class="Lower"/><RaceAlternative race="Iberia" class="ITown"/></GameObj>
    <RaceAlternative race="Gaul" class="Outside"/></PlaceGameObjects>)");
  // The reference below points into the script's own records, so the script must not run again
  // while it is in use.
  ASSERT_EQ(run.script.GetRecords().size(), 1u);
  const std::vector<TRaceAlternative>& alternatives = run.script.GetRecords()[0].raceAlternatives;
  ASSERT_EQ(alternatives.size(), 2u);
  EXPECT_EQ(alternatives[0].people, 2);
  EXPECT_EQ(alternatives[0].cls, "CTown");
  EXPECT_EQ(alternatives[1].people, 3);
  ASSERT_EQ(run.script.GetRefusals().size(), 1u);  // the unknown people
}

TEST(PlacementObjects, TreeTables) {
  TScriptRun run;
  AddTreeTypes(run.target);
  RunBody(run, kGaulTrees);
  // Table 0 belongs to Gaul; the cases further down read table 1, Rome's.
  const TTreeTable& gaul = run.script.GetTreeTable(0);
  ASSERT_EQ(gaul.groupCount, 2u);
  ASSERT_EQ(gaul.subgroupCount, 3u);
  ASSERT_EQ(gaul.decorCount, 4u);
  EXPECT_EQ(gaul.groups[0].id, 20u);
  EXPECT_EQ(gaul.groups[0].weight, 60);
  EXPECT_EQ(gaul.groups[0].subgroupCount, 2u);
  // The table is three flat arrays, each level holding the index of its first entry in the next.
  // Oaks uses subgroups 0 and 1, so Pines starts at 2; OakLeaf uses decorations 0 and 1, so
  // OakDark starts at 2.
  EXPECT_EQ(gaul.groups[1].firstSubgroup, 2u);
  EXPECT_EQ(gaul.subgroups[1].id, 22u);
  EXPECT_EQ(gaul.subgroups[1].firstDecor, 2u);
  const u8 decors[] = {20, 21, 22, 30};
  for (u32 i = 0; i < 4; ++i) EXPECT_EQ(gaul.decors[i], decors[i]);

  struct Case {
    const char* name;
    std::string body;
    u32 groups;
    u32 refusals;
  };
  // Each group has a valid subgroup of its own, so the limit of fifteen groups is the only thing
  // that can refuse the last one. Its subgroup then brings no second refusal.
  std::string sixteen = R"(<TreeRace race="Rome"/>)";
  for (u32 i = 0; i < 16; ++i) {
    sixteen += "<TreeGroup name=\"G" + std::to_string(i) + "\"><TreeSubGrp name=\"S" + std::to_string(i) +
               "\"/></TreeGroup>";
  }
  // S1 to S15 belong to types of other groups, yet only the sixteenth entry is refused: a subgroup
  // is found by its own name, whatever group it is listed under.
  std::string wide = R"(<TreeRace race="Rome"/><TreeGroup name="G0">)";
  for (u32 i = 0; i < 16; ++i) wide += "<TreeSubGrp name=\"S" + std::to_string(i) + "\"/>";
  wide += "</TreeGroup>";
  // The numbers are the groups left in Rome's table and the refusals expected. A group that ends
  // without a usable subgroup is dropped: "Elm" is refused once and Oaks disappears with no
  // refusal of its own. A weight of 0 is a legal way to leave a group out, so it counts as no
  // refusal at all.
  const Case cases[] = {
      {"people names are exact", R"(<TreeRace race="rome"/><TreeGroup name="Oaks"><TreeSubGrp name="OakLeaf"/></TreeGroup>)",
       0, 4},
      {"unknown group", R"(<TreeRace race="Rome"/><TreeGroup name="Elms"><TreeSubGrp name="OakLeaf"/></TreeGroup>)", 0, 1},
      {"subgroups without types", R"(<TreeRace race="Rome"/><TreeGroup name="Oaks"><TreeSubGrp name="Elm"/></TreeGroup>)",
       0, 1},
      {"weight 0 is left out", R"(<TreeRace race="Rome"/><TreeGroup name="Oaks" weight="0"><TreeSubGrp name="OakLeaf"/></TreeGroup>)",
       0, 0},
      {"a group once per people",
       R"(<TreeRace race="Rome"/><TreeGroup name="Oaks"><TreeSubGrp name="OakLeaf"/></TreeGroup><TreeGroup name="Oaks"><TreeSubGrp name="OakDark"/></TreeGroup>)",
       1, 1},
      {"sixteenth group refused", sixteen, 15, 1},
      {"sixteenth subgroup refused", wide, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new run for each case keeps the groups and refusals of one case out of the next.
    TScriptRun one;
    AddTreeTypes(one.target);
    RunBody(one, c.body);
    EXPECT_EQ(one.script.GetTreeTable(1).groupCount, c.groups);
    EXPECT_LE(one.script.GetTreeTable(1).subgroupCount, TREE_MAX_SUBGROUPS);
    EXPECT_EQ(one.script.GetRefusals().size(), c.refusals);
  }
}

// Plants trees on a 16 x 16 layer over the 1024-unit map, the right half
// Rome's (without trees of its own); the decoration values by cell.
std::vector<u32> PlantTrees(const char* placeTrees, u32* draws = nullptr) {
  // A new run with a new generator on each call makes two calls with the same text comparable cell
  // by cell.
  TScriptRun run(1024, 2);
  AddTreeTypes(run.target);
  // Peoples are set in steps of 128 units, twice the 64-unit step at which decorations are read
  // back, so one setting covers two decoration cells each way.
  for (i32 y = 0; y < 1024; y += 128) {
    for (i32 x = 512; x < 1024; x += 128) run.target.races.Set(x, y, 1);
  }
  // The trees come first and the layer second because PlaceTrees needs both at the moment it is
  // parsed. With 6 cell bits the layer has 1024 / 64 = 16 cells a side, one for each decoration
  // cell.
  RunBody(run, std::string(kGaulTrees) + R"(<new-perlin id="t" cell-bits="6" seed="5" first-major-oct="1" oct-count="3" persistence="0.5"/>)" +
                   placeTrees);
  // Without this check a refused PlaceTrees would look the same as one that chose to plant
  // nothing.
  EXPECT_TRUE(run.script.GetRefusals().empty());
  std::vector<u32> cells;
  for (i32 y = 0; y < 1024; y += 64) {
    // Cells go in row by row, so index i stands for column i % 16 and row i / 16. Callers depend
    // on this order to tell the halves apart.
    for (i32 x = 0; x < 1024; x += 64) cells.push_back(run.target.decor.Get(x, y));
  }
  if (draws) *draws = run.random.draws;
  return cells;
}

TEST(PlacementObjects, PlaceTrees) {
  u32 draws = 0;
  // Density 0 and a threshold of 2 each keep the whole map empty, in Rome's half too, so the
  // fallback decoration is also subject to them.
  for (const char* empty : {R"(<PlaceTrees perlin-id="t" dens="0" thres="0"/>)", R"(<PlaceTrees perlin-id="t" thres="2"/>)"}) {
    SCOPED_TRACE(empty);
    for (u32 v : PlantTrees(empty)) EXPECT_EQ(v, 0u);
  }

  // Everything seeded; r1 3 makes every seed take its neighbour's value.
  const std::vector<u32> clumped = PlantTrees(R"(<PlaceTrees perlin-id="t" dens="1" thres="0"/>)", &draws);
  EXPECT_EQ(PlantTrees(R"(<PlaceTrees perlin-id="t" dens="1" thres="0"/>)"), clumped);
  std::set<u32> leftTypes;
  for (u32 i = 0; i < clumped.size(); ++i) {
    // The type is in the low byte; the mask drops whatever else the value carries.
    const u32 type = clumped[i] & 255;
    // Columns 8 to 15 begin at 8 * 64 = 512 units, which is Rome's half. Its table is empty, so
    // the fallback decoration stands there.
    if (i % 16 >= 8) {
      EXPECT_EQ(type, TREE_FALLBACK_DECOR) << i;
    } else {
      leftTypes.insert(type);
    }
  }
  // Each set holds the types one subgroup can give: OakLeaf may show 20, 21 or both, OakDark only
  // 22 and PineTall only 30. None holds 0, so a bare cell in the left half would fail as well.
  const std::set<std::set<u32>> oneSubgroup = {{20}, {21}, {20, 21}, {22}, {30}};
  EXPECT_EQ(oneSubgroup.count(leftTypes), 1u);

  // Seeds that never look for neighbours pick freely among all subgroups.
  std::set<u32> freeTypes;
  const std::vector<u32> scattered = PlantTrees(R"(<PlaceTrees perlin-id="t" dens="1" thres="0" r1="0" r2="0"/>)");
  for (u32 i = 0; i < scattered.size(); ++i) {
    if (i % 16 < 8) freeTypes.insert(scattered[i] & 255);
  }
  // Equality demands two things: all four Gaul types turn up among the 128 cells of the left half,
  // and no cell there stays empty.
  EXPECT_EQ(freeTypes, (std::set<u32>{20, 21, 22, 30}));

  TScriptRun missing;
  RunBody(missing, R"(<PlaceTrees perlin-id="none"/>)");
  ASSERT_EQ(missing.script.GetRefusals().size(), 1u);
  EXPECT_EQ(missing.script.GetRefusals()[0].word, ERR_UNKNOWN);
}

TEST(PlacementObjects, PlaceDecors) {
  TScriptRun run(1024, 2);
  AddTreeTypes(run.target);
  RunBody(run, R"(<PlaceDecors group="Nothing"/><PlaceDecors group=""/>)");
  // A group name without types has to leave the generator untouched, or the random choices of
  // later elements would shift.
  EXPECT_EQ(run.random.draws, 0u);

  RunBody(run, R"(<PlaceDecors group="Stones" max="6" tries="100"/>)");
  // This counts placements, while the loop below counts occupied cells. Two stones may land on the
  // same cell, so six placements can leave anything from one to six cells filled.
  EXPECT_EQ(run.script.GetDecorsPlaced(), 6);
  u32 stones = 0;
  for (i32 y = 0; y < 1024; y += 64) {
    for (i32 x = 0; x < 1024; x += 64) {
      const u32 v = run.target.decor.Get(x, y);
      if (v == 0) continue;
      EXPECT_TRUE(v == 40 || v == 41) << v;
      // Kept a cell off the map's edges.
      EXPECT_GE(x, 64);
      // Cells start at multiples of 64, so the last column begins at 960; the highest x allowed is
      // 896, one cell before it.
      EXPECT_LE(x, 1024 - 128);
      ++stones;
    }
  }
  EXPECT_GE(stones, 1u);
  EXPECT_LE(stones, 6u);

  // One try over the accepted number, so the element is refused instead of starting a very long
  // search.
  RunBody(run, R"(<PlaceDecors group="Stones" tries="1000001"/>)");
  ASSERT_EQ(run.script.GetRefusals().size(), 1u);
  EXPECT_EQ(run.script.GetRefusals()[0].word, ERR_BADPARAMS);
}

TEST(PlacementObjects, TestPlaceImportsOneLayout) {
  TScriptRun run(16384, 2);
  RunBody(run, R"(<water-level height="0.3"/><new-perlin id="p" cell-bits="8" seed="1"/>
    <TestPlace perlin-id="p" id="3" x="4000" y="5000" player="2"/><TestPlace perlin-id="p"/>
    <TestPlace perlin-id="none" x="1" y="1"/>)");
  // Only the first element names both a layer and a position. Of the other two, neither imports
  // anything and just one is refused.
  ASSERT_EQ(run.target.imports.size(), 1u);
  const auto& i = run.target.imports[0];
  EXPECT_EQ(i.id, 3);
  EXPECT_EQ(i.x, 4000);
  EXPECT_EQ(i.y, 5000);
  EXPECT_EQ(i.player, 2);
  // The layer is made with 8 cell bits, and 16384 / 256 gives 64 cells a side.
  EXPECT_EQ(i.layerSide, 64);
  EXPECT_FLOAT_EQ(i.waterLevel, 0.3f);
  ASSERT_EQ(run.script.GetRefusals().size(), 1u);
}

}  // namespace

namespace {

// The shipped scripts (written by the build) run without a refused element
// with every feature on, with each one off alone and with all off.
using ShippedPlacementScriptTest = ShippedRandomMapTest;

TEST_F(ShippedPlacementScriptTest, RunsCleanWithAnySwitches) {
  // -2 leaves every feature on, -1 turns all of them off, and each value from 0 turns off that one
  // alone. The cast keeps the comparison signed; an unsigned one would read -2 as a huge number
  // and skip the loop.
  for (i32 off = -2; off < static_cast<i32>(RANDOM_MAP_FEATURES); ++off) {
    SCOPED_TRACE(off);
    TVXRandomMapSettings settings = placement_fixtures::PlacementSettings(8192, 4);
    // A switch set to true means the feature is off, as with no_trees.
    for (u32 i = 0; i < RANDOM_MAP_FEATURES; ++i) settings.FeatureSwitch(i) = off == -1 || off == static_cast<i32>(i);
    template_fixtures::CScriptedRandom random;
    placement_fixtures::CFakePlacementTarget target(8192);
    target.SetType(1, "Vegetation", "Trees");
    target.SetType(2, "Stones", "Rocks");
    target.SetType(3, "Vegetation", "Bushes");
    CVXPlacementScript script(settings, random, target);
    TTemplateFailure failure;
    ASSERT_EQ(script.Run("data/randommap/placeobjects.xml", failure), nullptr) << failure.line;
    // Each refusal is reported by itself, so a failing run names every element and line concerned
    // and not just a count.
    for (const TPlacementRefusal& r : script.GetRefusals()) ADD_FAILURE() << r.element << " at line " << r.line;
    EXPECT_EQ(script.GetWindowSize(), 4);
    // The mountain pass waits for the heights: only a script defining
    // "early-mountains" asks for it.
    EXPECT_EQ(target.mountains, 0);
    EXPECT_EQ(script.IsDefined("tame"), false);
    // The general block and the 8192 block (item holders only).
    EXPECT_EQ(target.placedBlocks.size(), off == -1 ? 0u : off == 1 ? 1u : 2u);
    u32 trees = 0;
    for (i32 y = 0; y < 8192; y += 64) {
      // Type 1 is Vegetation of the subgroup Trees, set above, and the low byte of a cell is its
      // type.
      for (i32 x = 0; x < 8192; x += 64) trees += (target.decor.Get(x, y) & 255) == 1;
    }
    if (off != 9) {
      EXPECT_EQ(trees > 0, off != -1);  // with trees off, decorations may still scatter some
    }
    if (off == -2) {
      // Table 2 is Carthage's, by the people numbers the alternatives test checks. Its single
      // group has two subgroups, as many as Vegetation was given above.
      EXPECT_EQ(script.GetTreeTable(2).groupCount, 1u);
      EXPECT_EQ(script.GetTreeTable(2).subgroupCount, 2u);
    }
  }
  placement_fixtures::TScriptRun run(16384, 2);
  TTemplateFailure failure;
  ASSERT_EQ(run.script.Run("data/RandomMap/placetest.xml", failure), nullptr);
  ASSERT_EQ(run.target.imports.size(), 1u);
  // Half of 16384: the test layout is put in the middle of the map along x.
  EXPECT_EQ(run.target.imports[0].x, 8192);
}

TEST_F(ShippedPlacementScriptTest, SameGeneratorStateSameMap) {
  // Decoration grid, rules and draws of one run; the generator's state is
  // all that differs between seeds.
  auto runOnce = [](u32 seed, std::vector<u32>& cells, u32& draws, u32& rules) {
    // Everything the run uses is built here, so nothing but the seed can pass from one call to the
    // next. The lambda returns nothing because ASSERT_EQ needs a plain return; results go out
    // through the references.
    TVXRandomMapSettings settings = placement_fixtures::PlacementSettings(8192, 3);
    template_fixtures::CScriptedRandom random;
    // The seed is the number of values drawn in advance, so seeds 1 and 2 start the script at
    // different points of one sequence.
    for (u32 i = 0; i < seed; ++i) (void)random.Range(0, 1);
    placement_fixtures::CFakePlacementTarget target(8192);
    target.SetType(1, "Vegetation", "Trees");
    target.SetType(2, "Stones", "Rocks");
    target.SetType(3, "Vegetation", "Bushes");
    CVXPlacementScript script(settings, random, target);
    TTemplateFailure failure;
    ASSERT_EQ(script.Run("data/randommap/placeobjects.xml", failure), nullptr);
    for (i32 y = 0; y < 8192; y += 64) {
      for (i32 x = 0; x < 8192; x += 64) cells.push_back(target.decor.Get(x, y));
    }
    draws = random.draws;
    rules = 0;
    for (const auto& block : target.placedBlocks) rules += static_cast<u32>(block.size());
  };
  std::vector<u32> a, b, c;
  u32 drawsA = 0, drawsB = 0, drawsC = 0, rulesA = 0, rulesB = 0, rulesC = 0;
  runOnce(1, a, drawsA, rulesA);
  runOnce(1, b, drawsB, rulesB);
  runOnce(2, c, drawsC, rulesC);
  EXPECT_EQ(a, b);
  EXPECT_EQ(drawsA, drawsB);
  EXPECT_EQ(rulesA, rulesB);
  // Only the grids have to differ; two seeds may well use the same number of draws or rules.
  EXPECT_NE(a, c);
}

}  // namespace
