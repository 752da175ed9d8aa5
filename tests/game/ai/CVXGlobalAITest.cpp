// The global AI's records in a save, the checks a load makes, and its life
// cycle: creation with the game, the AIEnabled switch, the editor, the save
// block with and without an AI.
#include "game/ai/CVXGlobalAI.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/core/ThreadManager.h"
#include "engine/world/WorldServices.h"
#include "game/ai/AreaAnalysis.h"
#include "game/ai/CVXAI.h"
#include "game/modes/TVXGameSettings.h"
#include "game/services/CVXPlayer.h"
#include "tests/engine/core/PersistBytes.h"
#include "tests/game/ai/AnalysisMaps.h"
#include "tests/support/SeamScopes.h"

namespace {

// An analysed random map with some of everything a game adds later: squads,
// ships, fights, needs.
std::unique_ptr<CVXGlobalAI> AnalysedAI(u32 seed = 5) {
  TVXAnalysisMap map = analysis_maps::RandomIslands(32, seed);
  auto ai = std::make_unique<CVXGlobalAI>();
  ai->BuildAreas(map);
  // Entry 0 of both lists is the blank record, so the additions go to entry 1. The squad words
  // stay below 0x10000 because a save keeps only their low 16 bits, and larger ones wouldn't come
  // back equal.
  ai->GAIKAs[1].squads = std::make_unique<std::deque<u32>>(std::deque<u32>{0x0011, 0x0122});
  ai->LSAs[1].ships->handles.push_back(77);
  ai->LSAs[1].shipneed[15] = 3;
  ai->LSAs[1].shipcount[0] = 2;
  // One fight between areas 1 and 2 keeps this list from being empty. The test with damaged
  // records changes the first entry and needs it to be there.
  ai->MAIKAs.push_back({1, 2, 1});
  return ai;
}

Bytes Save(CVXGlobalAI& ai) {
  return PersistSave([&](CVXPersistStream& s) { ai.Persist(s); });
}

// Restores the AI globals after each test.
class GlobalAITest : public ::testing::Test {
 protected:
  // GoogleTest runs this even when a failed ASSERT ends the test early, so an AI left over from
  // one test can't reach the next. The players are members and still exist while their AIs are
  // destroyed.
  void TearDown() override {
    DestroyGameAI(players);
    AIEnabled = 0;
    AIInitted = 0;
  }

  CVXPlayer players[PLAYER_COUNT];
};

// Empty lists still write their count, so the size is fixed: four counts of 4 bytes and two grid
// sizes of 2 bytes make 20.
TEST(CVXGlobalAIPersist, WritesAnEmptyAIAsTwentyBytes) {
  CVXGlobalAI none;
  // GAIKAs 0, LSAs 0, slotresx 0, slotresy 0, MAIKAs 0, settlement areas 0.
  EXPECT_EQ(PersistHex(Save(none)), "00000000" "00000000" "0000" "0000" "00000000" "00000000");
}

TEST(CVXGlobalAIPersist, WritesAGAIKARecordFieldByField) {
  CVXGlobalAI ai;
  ai.GAIKAs.resize(1);
  TVXGAIKA& g = ai.GAIKAs[0];
  g.left = 1;
  g.top = 2;
  g.right = 3;
  g.bottom = 4;
  g.ptm = {0x100, -1};
  g.LSA = 5;
  g.settlement = -1;
  g.coverage = 6;
  // The neighbours are written without a length of their own, and adjcount alone tells a load how
  // many follow. It must therefore match the size of adj whenever a record is built by hand.
  g.adjcount = 1;
  g.adj = {7};
  // The value is wider than 16 bits on purpose. The save drops the upper part and writes 0x2345,
  // lowest byte first, as 45 23.
  g.squads = std::make_unique<std::deque<u32>>(std::deque<u32>{0x12345});
  const std::string hex = PersistHex(Save(ai));
  EXPECT_EQ(hex,
            "01000000"                                  // count
            "0100" "0200" "0300" "0400"                 // box
            "00010000" "ffffffff"                       // ptm
            "0500"                                      // LSA
            "ffffffff"                                  // no settlement
            "0600" "0100" "0700"                        // coverage, adjcount, adj
            "01000000" "4523"                           // one squad word, low 16 bits
            "00000000" "0000" "0000" "00000000" "00000000");
}

TEST(CVXGlobalAIPersist, SaveLoadSaveKeepsEveryRecord) {
  std::unique_ptr<CVXGlobalAI> ai = AnalysedAI();
  const Bytes first = Save(*ai);
  CVXGlobalAI back;
  ASSERT_EQ(PersistLoad(first, [&](CVXPersistStream& s) { back.Persist(s); }), nullptr);
  EXPECT_EQ(Save(back), first);
  ASSERT_EQ(back.GAIKAs.size(), ai->GAIKAs.size());
  ASSERT_EQ(back.LSAs.size(), ai->LSAs.size());
  EXPECT_EQ(back.GAIKAs[0].right, 0xFFFF) << "the blank record";
  EXPECT_EQ(back.GAIKAs[0].settlement, -1);
  // The blank LSA carries no distances, while each real one has an entry for every LSA in the
  // list.
  EXPECT_EQ(back.LSAs[0].dists.size(), 0u);
  EXPECT_EQ(back.GAIKASlots, ai->GAIKASlots);
  EXPECT_EQ(back.SettlementGAIKA, ai->SettlementGAIKA);
  // The squad list is held by pointer, so the load has to create it before filling it. Without
  // this check the next line would read through a null pointer.
  ASSERT_TRUE(back.GAIKAs[1].squads);
  EXPECT_EQ(*back.GAIKAs[1].squads, (std::deque<u32>{0x0011, 0x0122}));
  EXPECT_EQ(back.LSAs[1].ships->handles.size(), 1u);
  EXPECT_EQ(back.LSAs[1].shipneed[15], 3);
  for (size_t j = 0; j < ai->GAIKAs.size(); ++j) {
    EXPECT_EQ(back.GAIKAs[j].adj, ai->GAIKAs[j].adj);
    EXPECT_EQ(back.GAIKAs[j].ptm.x, ai->GAIKAs[j].ptm.x);
  }
  // Persist only reads the records. Whether they fit the map is decided by Check, which is given
  // the grid's columns and rows and the number of settlements. With 8 settlements the valid
  // numbers are 0 to 7, and -1 stands for none.
  EXPECT_EQ(back.Check(ai->slotresx, ai->slotresy, 8), nullptr);
}

TEST(CVXGlobalAIPersist, RefusesRecordsThatPointOutsideTheirLists) {
  struct Case {
    const char* name;
    std::function<void(CVXGlobalAI&)> damage;
  };
  // Most rows use the list's own size as the bad index, the first value that is out of range, so a
  // check that is off by one fails here. Each row breaks one rule and leaves the record readable,
  // so that the refusal comes from Check and not from the load.
  const Case cases[] = {
      {"a cell names an area past the list", [](CVXGlobalAI& a) { a.GAIKASlots[3] = static_cast<u16>(a.GAIKAs.size()); }},
      {"an area lies on an LSA past the list", [](CVXGlobalAI& a) { a.GAIKAs[1].LSA = static_cast<u16>(a.LSAs.size()); }},
      {"an area's settlement past the map's list", [](CVXGlobalAI& a) { a.GAIKAs[1].settlement = 8; }},
      {"a neighbour area past the list",
       [](CVXGlobalAI& a) {
         a.GAIKAs[1].adj.push_back(static_cast<u16>(a.GAIKAs.size()));
         // The count is raised together with the list. Otherwise the extra neighbour would never
         // be written and the save would hold no bad index.
         ++a.GAIKAs[1].adjcount;
       }},
      {"an area's box outside the grid", [](CVXGlobalAI& a) { a.GAIKAs[2].right = a.slotresx; }},
      {"a neighbour LSA past the list",
       [](CVXGlobalAI& a) {
         a.LSAs[1].adj.push_back(static_cast<u16>(a.LSAs.size()));
         ++a.LSAs[1].adjcount;
       }},
      {"an LSA without all its distances", [](CVXGlobalAI& a) { a.LSAs[1].dists.pop_back(); }},
      {"the blank LSA with distances", [](CVXGlobalAI& a) { a.LSAs[0].dists.assign(a.LSAs.size(), 0); }},
      {"an LSA of an unknown type", [](CVXGlobalAI& a) { a.LSAs[1].type = 3; }},
      {"a settlement's area past the list", [](CVXGlobalAI& a) { a.SettlementGAIKA[0] = static_cast<u32>(a.GAIKAs.size()); }},
      {"a fight between areas past the list", [](CVXGlobalAI& a) { a.MAIKAs[0].dst = static_cast<u16>(a.GAIKAs.size()); }},
      {"a grid of another size than the map's", [](CVXGlobalAI& a) {
         // The grid loses a column and everything that depends on its width is brought in line:
         // the cells are resized and the boxes are cut to the new last column. The records then
         // agree with each other, and only the comparison with the map's real size can refuse
         // them.
         a.slotresx = static_cast<u16>(a.slotresx - 1);
         a.GAIKASlots.resize(static_cast<size_t>(a.slotresx) * a.slotresy);
         for (TVXGAIKA& g : a.GAIKAs) g.right = std::min<u16>(g.right, static_cast<u16>(a.slotresx - 1));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<CVXGlobalAI> ai = AnalysedAI();
    // The true size is taken before the damage, since one of the cases changes the AI's own
    // columns.
    const u16 columns = ai->slotresx, rows = ai->slotresy;
    c.damage(*ai);
    // Through the save: the bytes of a damaged AI are read back and refused.
    CVXGlobalAI back;
    ASSERT_EQ(PersistLoad(Save(*ai), [&](CVXPersistStream& s) { back.Persist(s); }), nullptr);
    EXPECT_EQ(back.Check(columns, rows, 8), ERR_INVALIDFORMAT);
  }
}

TEST(CVXGlobalAIPersist, RefusesCountsTheBytesCannotHold) {
  struct Case {
    const char* name;
    size_t at;  // byte offset of a 32-bit count to overwrite
    u32 value;
  };
  // The GAIKA count is the first thing in the save, hence offset 0. The loop below writes it
  // lowest byte first, so 0x00FFFFFF becomes FF FF FF 00. That many records can't follow in the
  // bytes, and the load must notice it.
  const Case cases[] = {
      {"GAIKA count past the bytes", 0, 0x00FFFFFF},
      {"negative GAIKA count", 0, 0x80000000},
  };
  std::unique_ptr<CVXGlobalAI> ai = AnalysedAI();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes = Save(*ai);
    for (u32 b = 0; b < 4; ++b) bytes[c.at + b] = static_cast<u8>(c.value >> (8 * b));
    CVXGlobalAI back;
    EXPECT_NE(PersistLoad(bytes, [&](CVXPersistStream& s) { back.Persist(s); }), nullptr);
  }
  // More fights than the memory keeps.
  CVXGlobalAI many;
  // Here the bytes do hold every fight the count promises. One more than MAIKA_LIMIT is refused
  // for the limit alone, not because the data ends early.
  many.MAIKAs.resize(MAIKA_LIMIT + 1);
  CVXGlobalAI back;
  EXPECT_EQ(PersistLoad(Save(many), [&](CVXPersistStream& s) { back.Persist(s); }), ERR_INVALIDFORMAT);
}

// ------------------------------------------------------------ life cycle

TEST_F(GlobalAITest, NoAIWithoutTheSwitchOrInTheEditor) {
  struct TEditor : IVXWorldMode {
    bool IsEditor() override { return true; }
  };
  TVXBasicGameSettings settings;
  settings.playerdata[2].control = ctrComputer;
  settings.playerdata[2].aiscript = "DEFAULT";
  ThreadManager wheel(64, 8);
  const TVXGameAIContext context{&settings, players, &wheel};
  AIEnabled = 0;
  CreateGameAI(context);
  EXPECT_EQ(g_GlobalAI, nullptr);
  EXPECT_EQ(AIInitted, 0);
  {
    TServiceScope<IVXWorldMode, TEditor> editor(g_WorldMode);
    AIEnabled = 1;
    CreateGameAI(context);
    EXPECT_EQ(g_GlobalAI, nullptr);
    EXPECT_EQ(AIInitted, 0);
  }
  CreateGameAI(context);
  ASSERT_NE(g_GlobalAI, nullptr);
  EXPECT_EQ(AIInitted, 1);
  // Only the computer player with a profile gets an AI.
  for (i32 i = 0; i < PLAYER_COUNT; ++i) EXPECT_EQ(players[i].ai != nullptr, i == 2) << i;
  // A player holds its AI through a base type, so the cast is needed to reach Player and also
  // proves which kind of AI was made.
  auto* ai = dynamic_cast<CVXAI*>(players[2].ai.get());
  ASSERT_NE(ai, nullptr);
  EXPECT_EQ(ai->Player, 2);
  DestroyGameAI(players);
  EXPECT_EQ(g_GlobalAI, nullptr);
  EXPECT_EQ(AIInitted, 0);
  EXPECT_EQ(players[2].ai, nullptr);
}

// The AI block followed by a marker: a load must end exactly before it.
Bytes SaveBlock(std::span<CVXPlayer> players) {
  // A block that reads one byte too few or too many shifts what follows, and the marker then comes
  // back with another value.
  return PersistSave([&](CVXPersistStream& s) {
    VXAIPersist(s, players);
    i32 marker = 0x4D41524B;
    s.PersistInt(marker, "marker");
  });
}

TErrorId LoadBlock(const Bytes& bytes, std::span<CVXPlayer> players, i32* marker) {
  return PersistLoad(bytes, [&](CVXPersistStream& s) {
    VXAIPersist(s, players);
    s.PersistInt(*marker, "marker");
  });
}

TEST_F(GlobalAITest, TheSaveBlockRoundTripsWithAndWithoutAnAI) {
  struct Case {
    const char* name;
    bool withAI;
    i32 enabledWhenSaved;
    bool aiAfterLoad;
  };
  // What a load leaves behind depends on the switch stored in the save, not on whether an AI
  // existed when it was written. With the switch on, a save made without an AI still yields one.
  // With it off, the AI's records are read past so that the marker stays in place.
  const Case cases[] = {
      {"no AI, switched off", false, 0, false},
      {"no AI, switched on (the editor's game)", false, 1, true},
      {"an AI, switched on", true, 1, true},
      {"an AI written while switched off: read and dropped", true, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.withAI) {
      g_GlobalAI = nullptr;
      AIEnabled = 1;
      // A global AI as a game makes it, without a map.
      TVXBasicGameSettings settings;
      ThreadManager wheel(64, 8);
      CreateGameAI(TVXGameAIContext{&settings, players, &wheel});
      ASSERT_NE(g_GlobalAI, nullptr);
      TVXAnalysisMap map = analysis_maps::RandomIslands(16, 9);
      g_GlobalAI->BuildAreas(map);
    }
    AIEnabled = c.enabledWhenSaved;
    const Bytes bytes = SaveBlock(players);
    DestroyGameAI(players);
    // The switch is set to the opposite of the saved value, 0 for 1 and 1 for 0. The check further
    // down can then pass only if the load really sets it.
    AIEnabled = 1 - c.enabledWhenSaved;
    i32 marker = 0;
    ASSERT_EQ(LoadBlock(bytes, players, &marker), nullptr);
    EXPECT_EQ(marker, 0x4D41524B);
    EXPECT_EQ(AIEnabled, c.enabledWhenSaved) << "the switch comes from the save";
    EXPECT_EQ(g_GlobalAI != nullptr, c.aiAfterLoad);
    if (g_GlobalAI) {
      EXPECT_EQ(SaveBlock(players), bytes) << "save, load, save";
    }
    DestroyGameAI(players);
  }
}

TEST_F(GlobalAITest, ALoadThatFailsItsChecksLeavesNoAI) {
  AIEnabled = 1;
  TVXBasicGameSettings settings;
  ThreadManager wheel(64, 8);
  CreateGameAI(TVXGameAIContext{&settings, players, &wheel});
  TVXAnalysisMap map = analysis_maps::RandomIslands(16, 9);
  g_GlobalAI->BuildAreas(map);
  // The first cell now names area 0xFFFF, far past the end of the list. The damaged AI is still
  // running when the load starts, so a refused load has to remove that one too and not just drop
  // its own half-made AI.
  g_GlobalAI->GAIKASlots[0] = 0xFFFF;
  const Bytes bytes = SaveBlock(players);
  i32 marker = 0;
  EXPECT_EQ(LoadBlock(bytes, players, &marker), ERR_INVALIDFORMAT);
  EXPECT_EQ(g_GlobalAI, nullptr);
}

}  // namespace

namespace {

// The relation is read from the first player's record of the second, so it can differ by
// direction: 1 sees 2 under a cease-fire and gets 2, while 2 holds 0 towards 1 and gets 4. A
// player towards itself gives 1, and an index outside 0 to 15 on either side gives 0.
TEST(CVXGlobalAIQueries, PlayerRelationsFromTheRecords) {
  struct TPlayers : IVXGamePlayers {
    CVXPlayer records[PLAYER_COUNT];
    CVXPlayer* PlayerOfIndex(i32 index) override { return index >= 0 && index < PLAYER_COUNT ? &records[index] : nullptr; }
  };
  TServiceScope<IVXGamePlayers, TPlayers> players(g_GamePlayers);
  players.impl.records[1].relations[2] = RELATION_CEASE_FIRE;
  players.impl.records[2].relations[1] = 0;
  struct Case {
    i32 a, b, want;
  };
  const Case cases[] = {{1, 1, 1}, {1, 2, 2}, {2, 1, 4}, {16, 1, 0}, {1, 16, 0}, {-1, 1, 0}, {15, 15, 1}};
  for (const Case& c : cases) EXPECT_EQ(PlayerRelation(c.a, c.b), c.want) << c.a << " " << c.b;
  EXPECT_EQ(GetObjGAIKA(nullptr), 0);
}

}  // namespace
