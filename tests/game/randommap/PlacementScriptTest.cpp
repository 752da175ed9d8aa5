/*
 * Checks the placement script's core: conditionals and symbols, the named layers with their
 * arithmetic, the settings elements, and how refusals and parse errors are reported. The script
 * tests run short XML texts and then ask the script for its symbols, layers and refusals, using
 * the generator's draw count to show when chance was involved. The layer tests call the arithmetic
 * functions directly on tiny layers whose results can be worked out by hand. The pool tests at the
 * end check that reused layers cannot be told from new ones and that a pool holds a bounded number
 * of them.
 */
#include "game/randommap/PlacementScript.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "game/randommap/PlacementLayers.h"
#include "tests/game/randommap/PlacementFixtures.h"
#include "zovm/base/CObject.h"
#include "zovm/file/CXmlReader.h"

namespace {

using placement_fixtures::CFakePlacementTarget;
using placement_fixtures::PlacementSettings;
using placement_fixtures::RunText;
using placement_fixtures::TScriptRun;

// A layer of the given values, row by row.
std::unique_ptr<CVXPerlinMap> LayerOf(u32 side, const std::vector<float>& values) {
  // The caller owns the layer. There must be at most side * side values, since the loop writes
  // them without checking the layer's size.
  auto layer = std::make_unique<CVXPerlinMap>(side);
  for (size_t i = 0; i < values.size(); ++i) layer->GetValues()[i] = values[i];
  return layer;
}

TEST(PlacementScript, ConditionalsSkipUntilTheFirstConditionalEndTag) {
  struct Case {
    const char* name;
    bool noTrees;
    const char* body;
    std::vector<const char*> defined;
    std::vector<const char*> undefined;
  };
  // A skip keeps no depth: inside a skipped ifdef, the end tag of a nested ifndef already ends it,
  // so "b" is defined although it stands within the outer block. Symbol names are compared with
  // case, but element names are not, as IfNDef shows. The symbol "trees" itself exists only while
  // the feature is on.
  const Case cases[] = {
      {"switched-off feature skips its block", true, R"(<ifdef id="trees"><define id="a"/></ifdef><define id="after"/>)",
       {"after"}, {"a", "trees"}},
      {"feature on runs the block", false, R"(<ifdef id="trees"><define id="a"/></ifdef>)", {"a", "trees"}, {}},
      {"a nested end tag ends the skip early", true,
       R"(<ifdef id="trees"><define id="a"/><ifndef id="x"></ifndef><define id="b"/></ifdef>)", {"b"}, {"a"}},
      {"define and undef inside a skip do nothing", false,
       R"(<ifndef id="trees"><undef id="villages"/><define id="z"/></ifndef>)", {"villages"}, {"z"}},
      {"an empty id never skips", true, R"(<ifdef id=""><define id="a"/></ifdef>)", {"a"}, {}},
      {"ifndef of an undefined symbol runs", true, R"(<IfNDef id="trees"><Define id="a"/></IfNDef>)", {"a"}, {}},
      {"symbols compare with case", false, R"(<ifdef id="Trees"><define id="a"/></ifdef>)", {}, {"a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TScriptRun run;
    run.settings.no_trees = c.noTrees ? 1 : 0;
    // The script inside TScriptRun was built before the switch was changed, so a second one is
    // made from the altered settings.
    CVXPlacementScript script(run.settings, run.random, run.target);
    ASSERT_EQ(RunText(script, std::string("<script>") + c.body + "</script>"), nullptr);
    for (const char* s : c.defined) EXPECT_TRUE(script.IsDefined(s)) << s;
    for (const char* s : c.undefined) EXPECT_FALSE(script.IsDefined(s)) << s;
    // Each body closes its conditionals, so a skip still active here would swallow whatever came
    // after.
    EXPECT_FALSE(script.IsSkipping());
  }
}

TEST(PlacementScript, NewPerlinSeedsAndOctaves) {
  TScriptRun run;
  // A seed other than 0 fixes the layer by itself, so the generator must not be asked; the draw
  // count below checks that.
  ASSERT_EQ(RunText(run.script, R"(<s><new-perlin id="a" seed="7" first-major-oct="7" oct-count="5" persistence="0.5"/></s>)"),
            nullptr);
  EXPECT_EQ(run.random.draws, 0u);
  const CVXPerlinMap* a = run.script.GetLayer("a");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->GetSize(), 512u);
  for (u32 o = 0; o < CVXPerlinMap::OCTAVES; ++o) {
    SCOPED_TRACE(o);
    // Five octaves from 7 would reach 11, but only 7 and 8 get a weight on this layer. Each octave
    // has the weight of the one before times the persistence: 1, then 0.5.
    EXPECT_FLOAT_EQ(a->GetAmplitude(o), o == 7 ? 1.0f : o == 8 ? 0.5f : 0.0f);
  }

  ASSERT_EQ(RunText(run.script, R"(<s><new-perlin id="b" seed="0" first-minor-oct="0" oct-count="3" persistence="0.5"/></s>)"),
            nullptr);
  // Seed 0 asks for a random layer, which costs exactly one draw.
  EXPECT_EQ(run.random.draws, 1u);
  const CVXPerlinMap* b = run.script.GetLayer("b");
  ASSERT_NE(b, nullptr);
  EXPECT_FLOAT_EQ(b->GetAmplitude(6), 0.0f);
  // Minor octaves are counted from the fine end: three of them ending at the finest take 7, 8 and
  // 9, the coarsest of the three being the strongest.
  EXPECT_FLOAT_EQ(b->GetAmplitude(7), 1.0f);
  EXPECT_FLOAT_EQ(b->GetAmplitude(8), 0.5f);
  EXPECT_FLOAT_EQ(b->GetAmplitude(9), 0.25f);

  // The same seed makes the same layer.
  TScriptRun again;
  ASSERT_EQ(RunText(again.script, R"(<s><new-perlin id="a" seed="7" first-major-oct="7" oct-count="5" persistence="0.5"/></s>)"),
            nullptr);
  // Layer "a" is read here after a second text has run in the same script, so layers have to
  // outlive the run that made them. The comparison is bit for bit, as a seed must give exactly the
  // same cells.
  EXPECT_EQ(0, std::memcmp(a->GetValues(), again.script.GetLayer("a")->GetValues(), 512u * 512u * sizeof(float)));
}

TEST(PlacementScript, RefusedElementsChangeNothingAndNameTheirLine) {
  struct Case {
    const char* name;
    const char* element;
    TErrorId want;
  };
  // The layers x, y and small exist in each run, so an element here fails only for the reason its
  // name gives. On this 32768 map 3 cell bits would make a side of 4096, twice the limit. Sources
  // of unequal sides get the same word as a source that does not exist.
  const Case cases[] = {
      {"layer over 2048 a side", R"(<new-perlin id="a" cell-bits="3" seed="1"/>)", ERR_BADPARAMS},
      {"add without coef", R"(<add-perlin id="a" src1="x" src2="y"/>)", ERR_BADPARAMS},
      {"add of unequal sides", R"(<add-perlin id="a" src1="x" src2="small" coef="0.5"/>)", ERR_UNKNOWN},
      {"missing source", R"(<mul-perlin id="a" src1="x" src2="nothing"/>)", ERR_UNKNOWN},
      {"combine with a missing weight layer", R"(<combine-perlin id="a" src1="x" src2="y" coef="w"/>)", ERR_UNKNOWN},
      {"levels below 1", R"(<levelize-perlin id="a" levels="0"/>)", ERR_BADPARAMS},
      {"scale with top equal to bottom", R"(<scale-perlin id="a" bottom="0.5" top="0.5"/>)", ERR_BADPARAMS},
      {"cut to an empty range", R"(<cut-perlin id="a" below="0.4" above="0.4" norm="1"/>)", ERR_BADPARAMS},
      {"blur with a negative MatSize", R"(<blur-perlin id="a" src="x" MatSize="-1"/>)", ERR_BADPARAMS},
      {"window without players", R"(<Window mapsize="16384" size="3"/>)", ERR_BADPARAMS},
      {"water level without a number", R"(<water-level height="deep"/>)", ERR_BADPARAMS},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TScriptRun run(32768);
    const std::string text = std::string("<s>\n<new-perlin id=\"x\" cell-bits=\"7\" seed=\"1\"/>\n") +
                             "<copy-perlin id=\"y\" from=\"x\"/><copy-perlin id=\"a\" from=\"x\"/>\n" +
                             "<new-perlin id=\"small\" cell-bits=\"8\" seed=\"2\"/>\n" + c.element + "\n</s>";
    ASSERT_EQ(RunText(run.script, text), nullptr);
    const CVXPerlinMap* a = run.script.GetLayer("a");
    ASSERT_NE(a, nullptr);
    // The side is 32768 / 128 = 256 cells. The layer "small" has 128, which is what makes the add
    // of unequal sides fail.
    EXPECT_EQ(0, std::memcmp(a->GetValues(), run.script.GetLayer("x")->GetValues(), 256u * 256u * sizeof(float)));
    ASSERT_EQ(run.script.GetRefusals().size(), 1u);
    EXPECT_EQ(run.script.GetRefusals()[0].word, c.want);
    EXPECT_EQ(run.script.GetRefusals()[0].line, 5u);
    // Together with the window size below, this shows that the refused settings elements left
    // their initial values alone.
    EXPECT_FLOAT_EQ(run.script.GetWaterLevel(), 0.0f);
    EXPECT_EQ(run.script.GetWindowSize(), 0);
  }
}

TEST(PlacementScript, LayersHeldAtOnceAreBoundedInCells) {
  // Eight layers of 2048 a side fill the bound; each way of making a ninth
  // is refused with its line, and a layer given back makes room again.
  TScriptRun run(16384);
  std::string text = "<s>\n";
  for (u32 i = 0; i < 8; ++i) text += "<new-perlin id=\"l" + std::to_string(i) + "\" cell-bits=\"3\" seed=\"1\"/>\n";
  text += R"(<new-perlin id="more" cell-bits="3" seed="1"/>
<copy-perlin id="more" from="l0"/>
<add-perlin id="more" src1="l0" src2="l1" coef="0.5"/>
<blur-perlin id="more" src="l0"/>
<del-perlin id="l7"/>
<copy-perlin id="more" from="l0"/>
</s>)";
  ASSERT_EQ(RunText(run.script, text), nullptr);
  ASSERT_EQ(run.script.GetRefusals().size(), 4u);
  for (u32 i = 0; i < 4; ++i) {
    EXPECT_EQ(run.script.GetRefusals()[i].word, ERR_ALLOCFAIL);
    EXPECT_EQ(run.script.GetRefusals()[i].line, 10u + i);
  }
  EXPECT_NE(run.script.GetLayer("more"), nullptr);
  // Eight layers of 2048 * 2048 cells make 33554432. The count is back at exactly the bound, so
  // the refused attempts left nothing booked and the deletion took off one full layer.
  EXPECT_EQ(run.script.GetLiveLayerCells(), PLACEMENT_MAX_LIVE_LAYER_CELLS);
}

TEST(PlacementScript, CopyDeleteAndSelfCopy) {
  TScriptRun run(32768);
  ASSERT_EQ(RunText(run.script, R"(<s><new-perlin id="x" cell-bits="8" seed="3"/><copy-perlin id="x" from="x"/>
    <copy-perlin id="keep" from="x"/><del-perlin id="x"/><copy-perlin id="z" from="x"/></s>)"),
            nullptr);
  // Deleting gives up the cells but keeps the id, so HasLayerId and GetLayer answer differently
  // for x. Code that finds an id must still expect a null layer.
  EXPECT_TRUE(run.script.HasLayerId("x"));
  EXPECT_EQ(run.script.GetLayer("x"), nullptr);
  // The copy from the deleted x is refused before its target id is registered, so z does not exist
  // even as an empty entry.
  EXPECT_FALSE(run.script.HasLayerId("z"));
  ASSERT_EQ(run.script.GetRefusals().size(), 1u);
  EXPECT_EQ(run.script.GetRefusals()[0].word, ERR_UNKNOWN);

  // A copy onto itself keeps the values.
  TScriptRun fresh(32768);
  ASSERT_EQ(RunText(fresh.script, R"(<s><new-perlin id="x" cell-bits="8" seed="3"/></s>)"), nullptr);
  // "keep" was copied after x had been copied onto itself, so matching a freshly made x proves
  // that the self-copy neither cleared nor changed the cells.
  EXPECT_EQ(0, std::memcmp(fresh.script.GetLayer("x")->GetValues(), run.script.GetLayer("keep")->GetValues(),
                           128u * 128u * sizeof(float)));
}

TEST(PlacementScript, SettingsElements) {
  TScriptRun run(16384, 2);
  ASSERT_EQ(RunText(run.script, R"(<s><water-level height="0.25"/><Window mapsize="8192" players="2" size="5"/>
    <window MAPSIZE="16384" players="2" size="7"/><Window mapsize="16384" players="3" size="9"/><apply-mountains/></s>)"),
            nullptr);
  EXPECT_FLOAT_EQ(run.script.GetWaterLevel(), 0.25f);
  // Both the map size and the player count have to match: 5 is for another map and 9 for three
  // players, so 7 stays. The matching element is written in lower case with an upper-case
  // attribute, and still counts.
  EXPECT_EQ(run.script.GetWindowSize(), 7);
  EXPECT_EQ(run.target.mountains, 1);
}

TEST(PlacementScript, ScriptThatDoesNotParseFailsWithItsLine) {
  TScriptRun run;
  TTemplateFailure failure;
  EXPECT_EQ(RunText(run.script, "<s>\n<define id=\"a\"/>\n<ifdef id=\"a\">\n</s>\n", &failure), ERR_EXPAT_TAG_MISMATCH);
  EXPECT_EQ(failure.word, ERR_EXPAT_TAG_MISMATCH);
  EXPECT_EQ(failure.file, "test.xml");
  EXPECT_EQ(failure.line, 4u);
  EXPECT_TRUE(run.script.IsDefined("a"));  // what ran before the fault stands
}

TEST(PlacementLayers, LevelizeScaleInvertAndCut) {
  auto layer = LayerOf(2, {0.29f, 0.31f, 0.95f, 0.0f});
  // Five levels lie 0.2 apart and each value goes to the nearest: 0.29 * 5 = 1.45 rounds to 1 and
  // gives 0.2, while 0.31 * 5 = 1.55 rounds to 2 and gives 0.4.
  ASSERT_EQ(LevelizeLayer(*layer, 5), nullptr);
  EXPECT_FLOAT_EQ(layer->GetValues()[0], 0.2f);
  EXPECT_FLOAT_EQ(layer->GetValues()[1], 0.4f);
  EXPECT_FLOAT_EQ(layer->GetValues()[2], 1.0f);
  EXPECT_FLOAT_EQ(layer->GetValues()[3], 0.0f);

  auto scaled = LayerOf(2, {0.1f, 0.2f, 0.3f, 0.45f});
  // The range from bottom to top is stretched to run from 0 to 1, so 0.1 / 0.5 gives 0.2 and 0.45
  // / 0.5 gives 0.9.
  ASSERT_EQ(ScaleLayer(*scaled, 0.0f, 0.5f, false), nullptr);
  EXPECT_FLOAT_EQ(scaled->GetValues()[0], 0.2f);
  EXPECT_FLOAT_EQ(scaled->GetValues()[3], 0.9f);
  InvertLayer(*scaled);
  // Inverting takes the value from 1, here 1 - 0.2.
  EXPECT_FLOAT_EQ(scaled->GetValues()[0], 0.8f);

  // A quarter of the cells pushed to the bottom, the top share clamped.
  std::vector<float> values;
  // Sixteen evenly spaced values from 0 to 0.9375 make shares easy to count: a quarter of the
  // surface is four cells.
  for (u32 i = 0; i < 16; ++i) values.push_back(static_cast<float>(i) / 16.0f);
  auto cut = LayerOf(4, values);
  TLayerCut shares;
  shares.lowSurface = 0.25f;
  shares.norm = true;
  ASSERT_EQ(CutLayer(*cut, shares), nullptr);
  // The fourth value completes the quarter in bin 187: the level is 0.187,
  // so the three below it become 0 and the fourth lands just above.
  for (u32 i = 0; i < 3; ++i) EXPECT_EQ(cut->GetValues()[i], 0.0f) << i;
  // The fourth value is 3 / 16 = 0.1875. Above the level of 0.187 it keeps 0.0005 / 0.813, about
  // 0.0006, which is why the test asks for a range and not for an exact number.
  EXPECT_GT(cut->GetValues()[3], 0.0f);
  EXPECT_LT(cut->GetValues()[3], 0.001f);
  EXPECT_NEAR(cut->GetValues()[15], (0.9375f - 0.187f) / (1.0f - 0.187f), 1e-6);

  auto clamped = LayerOf(2, {0.1f, 0.5f, 0.9f, 2.0f});
  TLayerCut bounds;
  // Plain bounds without norm only clamp: 0.1 rises to 0.2, 2.0 falls to 0.8, and 0.5 between them
  // is not rescaled.
  bounds.below = 0.2f;
  bounds.above = 0.8f;
  ASSERT_EQ(CutLayer(*clamped, bounds), nullptr);
  EXPECT_FLOAT_EQ(clamped->GetValues()[0], 0.2f);
  EXPECT_FLOAT_EQ(clamped->GetValues()[1], 0.5f);
  EXPECT_FLOAT_EQ(clamped->GetValues()[3], 0.8f);
}

TEST(PlacementLayers, BlurByRunningSumsMatchesTheWindowMean) {
  const u32 n = 17;
  CVXPerlinMap src(n);
  src.Generate(12345);
  // The radii go from no blur at all, through 16, which from a corner just reaches the far side of
  // the 17 cells, to 1000, where the window covers the whole layer from any cell.
  for (i32 radius : {0, 1, 2, 5, 16, 1000}) {
    SCOPED_TRACE(radius);
    CVXPerlinMap out(n);
    ASSERT_EQ(BlurLayer(out, src, radius), nullptr);
    for (i32 y = 0; y < static_cast<i32>(n); ++y) {
      for (i32 x = 0; x < static_cast<i32>(n); ++x) {
        // This is the slow, direct version of the same mean. The window is cut at the layer's
        // edges and divided by the cells it really holds: with radius 1 a corner averages 4 cells,
        // not 9.
        double sum = 0.0;
        i32 count = 0;
        for (i32 v = std::max(0, y - radius); v <= std::min<i32>(n - 1, y + radius); ++v) {
          for (i32 u = std::max(0, x - radius); u <= std::min<i32>(n - 1, x + radius); ++u) {
            sum += *src.At(static_cast<u32>(u), static_cast<u32>(v));
            ++count;
          }
        }
        // Running sums add and subtract in another order than this loop, so the two may differ by
        // rounding and are compared with a tolerance.
        ASSERT_NEAR(*out.At(static_cast<u32>(x), static_cast<u32>(y)), sum / count, 1e-5) << x << "," << y;
      }
    }
  }
  // In place gives the same as into a fresh layer.
  CVXPerlinMap fresh(n);
  ASSERT_EQ(BlurLayer(fresh, src, 3), nullptr);
  // This overwrites src, so it has to come after the loop above and after fresh was made from the
  // original values.
  ASSERT_EQ(BlurLayer(src, src, 3), nullptr);
  EXPECT_EQ(0, std::memcmp(fresh.GetValues(), src.GetValues(), n * n * sizeof(float)));
  CVXPerlinMap other(n + 1);
  // Source and result must have the same side; blurring 17 cells a side into 18 is refused.
  EXPECT_EQ(BlurLayer(other, src, 1), ERR_UNKNOWN);
}

TEST(PlacementLayers, AddMulCombine) {
  auto a = LayerOf(2, {1.0f, 0.0f, 0.5f, 0.2f});
  auto b = LayerOf(2, {0.0f, 1.0f, 0.5f, 0.6f});
  auto w = LayerOf(2, {1.0f, 0.0f, 0.5f, 0.25f});
  CVXPerlinMap out(2);
  // The coefficient weighs the first layer and the rest goes to the second: 0.25 * 1 + 0.75 * 0 =
  // 0.25 in the first cell, 0.25 * 0 + 0.75 * 1 = 0.75 in the next. Later calls reuse out, so each
  // operation has to replace the old cells in full.
  ASSERT_EQ(AddLayers(out, *a, *b, 0.25f), nullptr);
  EXPECT_FLOAT_EQ(out.GetValues()[0], 0.25f);
  EXPECT_FLOAT_EQ(out.GetValues()[1], 0.75f);
  ASSERT_EQ(MulLayers(out, *a, *b), nullptr);
  EXPECT_FLOAT_EQ(out.GetValues()[2], 0.25f);
  // Here the weight comes from the third layer, cell by cell. The last cell takes 0.25 of 0.2 and
  // 0.75 of 0.6, which is 0.5.
  ASSERT_EQ(CombineLayers(out, *a, *b, *w), nullptr);
  EXPECT_FLOAT_EQ(out.GetValues()[0], 1.0f);
  EXPECT_FLOAT_EQ(out.GetValues()[1], 1.0f);
  EXPECT_FLOAT_EQ(out.GetValues()[3], 0.25f * 0.2f + 0.75f * 0.6f);
  // The side is the map size shifted right by the cell bits: 16384 >> 5 = 512. A shift of 99 is
  // limited and gives 64, the same as 8 would, and a map of size 0 gives a layer without cells.
  EXPECT_EQ(PlacementLayerSide(16384, 5), 512u);
  EXPECT_EQ(PlacementLayerSide(16384, 99), 64u);
  EXPECT_EQ(PlacementLayerSide(0, 5), 0u);
}

// A layer from a pool is a new layer: scripts run with one pool after
// another (each finding what the others left) make the same layers, bit for
// bit, draws and refusals as scripts with pools of their own.
TEST(PlacementScript, LayersFromASharedPoolAreNewLayers) {
  struct Case {
    const char* body;
    std::vector<const char*> ids;
  };
  // The bodies replace, delete and copy layers and include refused elements, so layers change
  // hands on those paths too. The first and third both work with 6 cell bits, 256 cells a side, so
  // each can be handed layers the other has used.
  const Case cases[] = {
      {R"(<new-perlin id="a" cell-bits="6" seed="3" first-major-oct="0" oct-count="8" persistence="0.9"/>
          <new-perlin id="b" cell-bits="6" seed="0" first-minor-oct="0" oct-count="2" persistence="0.5"/>
          <add-perlin id="c" src1="a" src2="b" coef="0.25" norm="1"/><del-perlin id="a"/>
          <new-perlin id="a" cell-bits="6" seed="9" first-major-oct="2" oct-count="1" persistence="0.5"/>)",
       {"a", "b", "c"}},
      {R"(<new-perlin id="x" cell-bits="7" seed="0" first-minor-oct="1" oct-count="3" persistence="0.6"/>
          <blur-perlin id="x" src="x" MatSize="2"/><copy-perlin id="y" from="x"/><invert-perlin id="y"/>
          <mul-perlin id="z" src1="x" src2="y"/><combine-perlin id="w" src1="x" src2="y" coef="z" norm="1"/>
          <cut-perlin id="w" low-surface="0.2" high-surface="0.9" norm="1"/><levelize-perlin id="z" levels="4"/>)",
       {"x", "y", "z", "w"}},
      {R"(<new-perlin id="a" cell-bits="6" seed="5"/><add-perlin id="b" src1="a" src2="a"/>
          <combine-perlin id="b" src1="a" src2="a" coef="none"/><blur-perlin id="c" src="a" MatSize="-1"/>
          <new-perlin id="d" cell-bits="6" seed="0" first-major-oct="1" oct-count="3" persistence="0.5"/>
          <scale-perlin id="d" bottom="0.2" top="0.7" norm="1"/>)",
       {"a", "b", "c", "d"}},
      {R"(<new-perlin id="a" cell-bits="8" seed="2" first-major-oct="0" oct-count="6" persistence="0.7"/>
          <new-perlin id="a" cell-bits="8" seed="4" first-major-oct="3" oct-count="1" persistence="0.7"/>
          <copy-perlin id="a" from="a"/><del-perlin id="a"/><copy-perlin id="b" from="a"/>)",
       {"a", "b"}},
  };
  // Holds copies, because the script and its layers are gone by the time two outcomes are
  // compared.
  struct Outcome {
    std::vector<std::vector<float>> layers;
    std::vector<std::vector<float>> amplitudes;
    std::vector<std::string> refusals;
    u32 draws = 0;
  };
  const auto run = [](const Case& c, CPlacementLayerPool* pool) {
    TVXRandomMapSettings settings = PlacementSettings(16384, 2);
    template_fixtures::CScriptedRandom random;
    CFakePlacementTarget target(1024);
    Outcome outcome;
    {
      // The inner block ends the script's life before the outcome is returned, so whatever is to
      // be compared must be copied out within it.
      CVXPlacementScript script(settings, random, target, pool);
      EXPECT_EQ(RunText(script, std::string("<s>") + c.body + "</s>"), nullptr);
      for (const char* id : c.ids) {
        const CVXPerlinMap* layer = script.GetLayer(id);
        const size_t cells = layer ? static_cast<size_t>(layer->GetSize()) * layer->GetSize() : 0;
        // An id without a layer becomes an empty vector, so "deleted" or "never made" is compared
        // like any other result.
        outcome.layers.emplace_back(layer ? layer->GetValues() : nullptr, layer ? layer->GetValues() + cells : nullptr);
        std::vector<float> amplitudes;
        for (u32 o = 0; layer && o < CVXPerlinMap::OCTAVES; ++o) amplitudes.push_back(layer->GetAmplitude(o));
        outcome.amplitudes.push_back(amplitudes);
      }
      for (const TPlacementRefusal& r : script.GetRefusals()) {
        // The word may be null, and a std::string cannot be built from a null pointer.
        outcome.refusals.push_back(r.element + ":" + std::to_string(r.line) + ":" + (r.word ? r.word : ""));
      }
    }
    outcome.draws = random.draws;
    return outcome;
  };
  std::vector<Outcome> alone;
  for (const Case& c : cases) alone.push_back(run(c, nullptr));
  CPlacementLayerPool shared;
  // Forwards, backwards and forwards again, so that every script meets
  // layers the others gave back.
  const size_t order[] = {0, 1, 2, 3, 3, 2, 1, 0, 0, 1, 2, 3};
  for (const size_t k : order) {
    SCOPED_TRACE(k);
    const Outcome pooled = run(cases[k], &shared);
    EXPECT_EQ(pooled.draws, alone[k].draws);
    EXPECT_EQ(pooled.refusals, alone[k].refusals);
    EXPECT_EQ(pooled.amplitudes, alone[k].amplitudes);
    ASSERT_EQ(pooled.layers.size(), alone[k].layers.size());
    for (size_t i = 0; i < pooled.layers.size(); ++i) {
      ASSERT_EQ(pooled.layers[i].size(), alone[k].layers[i].size()) << cases[k].ids[i];
      // Empty vectors may have null data, which memcmp must not be given, so they pass on the size
      // check alone.
      EXPECT_TRUE(pooled.layers[i].empty() ||
                  std::memcmp(pooled.layers[i].data(), alone[k].layers[i].data(), pooled.layers[i].size() * 4) == 0)
          << cases[k].ids[i];
    }
  }
  // Without spares in the pool the comparisons would prove nothing, since no layer would have been
  // handed on.
  EXPECT_GT(shared.GetSpareCount(), 0u);
}

// A pool keeps at most its share of each side, without their working room.
TEST(PlacementLayers, PoolKeepsABoundedShareOfEachSide) {
  CPlacementLayerPool pool;
  // Each side is offered twice its share. Keeping half of both gives the total of two shares
  // below, so the limit counts for each side separately.
  for (size_t i = 0; i < 2 * PLACEMENT_SPARES_PER_SIDE; ++i) {
    pool.Give(std::make_unique<CVXPerlinMap>(8));
    pool.Give(std::make_unique<CVXPerlinMap>(4));
  }
  // Neither a layer without cells nor a null pointer may take up a place in the pool.
  pool.Give(std::make_unique<CVXPerlinMap>(0));
  pool.Give(nullptr);
  EXPECT_EQ(pool.GetSpareCount(), 2 * PLACEMENT_SPARES_PER_SIDE);
  // A layer taken out belongs to the caller and is destroyed at the end of the statement, not
  // given back. After a full share of side 8 is taken, only the spares of side 4 are left.
  for (size_t i = 0; i < PLACEMENT_SPARES_PER_SIDE; ++i) EXPECT_EQ(pool.Take(8)->GetSize(), 8u);
  EXPECT_EQ(pool.GetSpareCount(), PLACEMENT_SPARES_PER_SIDE);
  // A side the pool lacks is made new.
  EXPECT_EQ(pool.Take(16)->GetSize(), 16u);
  // The new layer came from outside the stock, so the count has not moved.
  EXPECT_EQ(pool.GetSpareCount(), PLACEMENT_SPARES_PER_SIDE);
}

}  // namespace
