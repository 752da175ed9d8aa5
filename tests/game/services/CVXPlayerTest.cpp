#include "game/services/CVXPlayer.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/core/CHandleObject.h"
#include "tests/engine/core/PersistBytes.h"
#include "tests/support/SeamScopes.h"
#include "zovm/file/CBufFile.h"

namespace {

// Sixteen players reset to their indexes, as a game starts them.
struct Players {
  Players() {
    for (i32 i = 0; i < PLAYER_COUNT; ++i) at[i].Init(i);
  }
  CVXPlayer at[PLAYER_COUNT];
};

TEST(CVXPlayer, InitResetsToTheIndex) {
  CVXPlayer player;
  player.relations[5] = 0x11;
  player.Init(3);
  EXPECT_EQ(player.ID, 3);
  EXPECT_EQ(player.playerflag, 0x8u);
  EXPECT_EQ(player.enemyflags, 0xFFF7u);
  for (u32 mask : {player.viewflags, player.seeflags, player.supportflags, player.controlflags}) EXPECT_EQ(mask, 0x8u);
  EXPECT_EQ(player.relations[3], RELATION_SELF);
  EXPECT_EQ(player.relations[5], 0x11u);  // other words are kept
}

TEST(CVXPlayer, DiplomacyDerivesTheMasksOneWay) {
  struct Case {
    const char* name;
    u32 flags;
    u32 enemy, view, otherSee, support, control;
  };
  // Player 0 towards player 1 (bit 0x2); player 1's see mask gains player 0's bit.
  const Case cases[] = {
      {"none", 0x00, 0xFFFE, 0x1, 0x2, 0x1, 0x1},
      {"cease fire", 0x01, 0xFFFC, 0x1, 0x2, 0x1, 0x1},
      {"share view", 0x11, 0xFFFC, 0x3, 0x3, 0x1, 0x1},
      {"share support", 0x05, 0xFFFC, 0x1, 0x2, 0x3, 0x1},
      {"share control", 0x21, 0xFFFC, 0x1, 0x2, 0x1, 0x3},
      {"all", 0x35, 0xFFFC, 0x3, 0x3, 0x3, 0x3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Players p;
    p.at[0].SetDiplomacy(p.at[1], 0x35);  // everything granted first, then changed
    p.at[0].SetDiplomacy(p.at[1], c.flags);
    EXPECT_EQ(p.at[0].relations[1], c.flags);
    EXPECT_EQ(p.at[0].enemyflags, c.enemy);
    EXPECT_EQ(p.at[0].viewflags, c.view);
    EXPECT_EQ(p.at[1].seeflags, c.otherSee);
    EXPECT_EQ(p.at[0].supportflags, c.support);
    EXPECT_EQ(p.at[0].controlflags, c.control);
    EXPECT_EQ(p.at[1].relations[0], 0u);  // relations are directed
  }
}

// Counts the game's diplomacy notices.
struct TDiplomacyNoticeCounter : IVXGamePlayers {
  void DiplomacyChanged(CVXPlayer&, CVXPlayer&, u32 oldControlFlags) override {
    ++calls;
    oldControl = oldControlFlags;
  }
  int calls = 0;
  u32 oldControl = 0;
};

TEST(CVXPlayer, DiplomacyTowardsItselfOnlyNotifies) {
  TServiceScope<IVXGamePlayers, TDiplomacyNoticeCounter> scope(g_GamePlayers);
  auto& calls = scope.impl;
  Players p;
  p.at[4].SetDiplomacy(p.at[4], 0);
  EXPECT_EQ(p.at[4].relations[4], RELATION_SELF);
  EXPECT_EQ(p.at[4].enemyflags, 0xFFEFu);
  p.at[4].SetDiplomacy(p.at[2], RELATION_SHARE_CONTROL);
  EXPECT_EQ(calls.calls, 2);
  EXPECT_EQ(calls.oldControl, 0x10u);  // the mask before the change
}

TEST(CVXPlayer, Alliances) {
  Players p;
  EXPECT_TRUE(PlayersAllied(p.at[5], p.at[5]));
  p.at[1].SetDiplomacy(p.at[2], RELATION_CEASE_FIRE);
  p.at[2].SetDiplomacy(p.at[1], RELATION_CEASE_FIRE);
  EXPECT_FALSE(PlayersAllied(p.at[1], p.at[2]));  // neither takes part in alliances
  p.at[1].allied = 1;
  p.at[2].allied = 1;
  EXPECT_TRUE(PlayersAllied(p.at[1], p.at[2]));
  p.at[2].SetDiplomacy(p.at[1], 0);
  EXPECT_FALSE(PlayersAllied(p.at[1], p.at[2]));

  const CVXPlayer* one[] = {&p.at[3]};
  EXPECT_TRUE(AllPlayersAllied(one));
  p.at[2].SetDiplomacy(p.at[1], RELATION_CEASE_FIRE);
  const CVXPlayer* pair[] = {&p.at[1], &p.at[2]};
  EXPECT_TRUE(AllPlayersAllied(pair));
  // Player 14 needs no alliance flag, but its enemies still break the alliance.
  const CVXPlayer* withNeutral[] = {&p.at[1], &p.at[2], &p.at[14]};
  EXPECT_FALSE(AllPlayersAllied(withNeutral));
  p.at[14].SetDiplomacy(p.at[1], RELATION_CEASE_FIRE);
  p.at[14].SetDiplomacy(p.at[2], RELATION_CEASE_FIRE);
  EXPECT_TRUE(AllPlayersAllied(withNeutral));
}

// Player 6 of the round trip below: ID 6, its flag, masks, the words (0x35
// towards player 2 and itself), "Six", status 1, colour 0x7C00, start point
// (100, -3), the selection and group 3 holding handles 41 and 40, the
// one-time commands {7: 1, 12: 0}.
constexpr const char* PLAYER_GOLDEN =
    "0600000040000000440000004400000000000000bbff0000440000004000000000000000000000003500000000000000"
    "000000000000000035000000000000000000000000000000000000000000000000000000000000000000000000000000"
    "0300000053697801000000007c0000000000000000000064000000fdffffff00000000ffff0200000029002800030000"
    "000300000001000000060000000000000000000000000000000000000001000000060000000000000000000000000000"
    "000000000001000000060000000000000000000000000000000000000001000000060000000000000002000000290028"
    "000300000003000000010000000600000000000000000000000000000000000000010000000600000000000000000000"
    "000000000000000000010000000600000000000000000000000000000000000000010000000600000000000000000000"
    "000000000000000000010000000600000000000000000000000000000000000000010000000600000000000000000000"
    "0000000000000000000100000006000000000000000200000007000000010c00000000";

TEST(CVXPlayer, PersistRoundTripsAndRestoresTheOneTimeMap) {
  Players p;
  CVXPlayer& player = p.at[6];
  player.SetDiplomacy(p.at[2], 0x35);
  player.playername = "Six";
  player.color = 0x7C00;
  player.startX = 100;
  player.startY = -3;
  player.status = PLAYER_STATUS_PLAYING;
  player.TakeOneTimeCmd(7);
  player.ReleaseOneTimeCmd(12);
  // Two objects in the selection and in control group 3.
  HandleTableReset();
  CHandleObject first, second;
  ASSERT_EQ(HandleClaim(&first, 40), nullptr);
  ASSERT_EQ(HandleClaim(&second, 41), nullptr);
  first.handle = 40;
  second.handle = 41;
  player.selection.Add(41);
  player.selection.Add(40);
  player.GetControlGroup(3)->Assign(player.selection);
  // The game's records: a loaded selection finds its player among them.
  struct TPlayersOfTest : IVXGamePlayers {
    explicit TPlayersOfTest(Players& all) : records(all) {}
    CVXPlayer* PlayerOfIndex(i32 index) override { return &records.at[index]; }
    Players& records;
  };
  TServiceScope<IVXGamePlayers, TPlayersOfTest> game(g_GamePlayers, p);
  const Bytes bytes = PersistSave(player);
  // The tag part: 8 words, 64 relation bytes, the name, 4 words, the point,
  // allied; the null army reference; eleven selections (handle count, type,
  // kind, control, player, class count) with two handles in two of them;
  // the one-time count and two entries.
  EXPECT_EQ(bytes.size(), 32u + 64 + 4 + 3 + 16 + 8 + 4 + 2 + 11 * 24 + 2 * 2 * 2 + 4 + 2 * 5);
  // The record as every save holds it, to the byte.
  EXPECT_EQ(PersistHex(bytes), PLAYER_GOLDEN);

  CVXPlayer back;
  back.TakeOneTimeCmd(99);
  ASSERT_EQ(PersistLoad(back, bytes), nullptr);
  EXPECT_EQ(back.ID, 6);
  EXPECT_EQ(back.relations[2], 0x35u);
  EXPECT_EQ(back.supportflags, player.supportflags);
  EXPECT_EQ(back.playername, "Six");
  EXPECT_EQ(back.startY, -3);
  EXPECT_EQ(back.oneTimeCmds, (std::map<i32, u8>{{7, 1}, {12, 0}}));
  EXPECT_FALSE(back.IsOneTimeCmdFree(7));
  EXPECT_TRUE(back.IsOneTimeCmdFree(12));
  EXPECT_NE(back.shades[PLAYER_SHADE_COUNT / 2], 0);  // made again from the colour
  EXPECT_EQ(back.selection.GetHandles(), (std::vector<THandle>{41, 40}));
  EXPECT_EQ(back.GetControlGroup(3)->GetHandles(), (std::vector<THandle>{41, 40}));
  EXPECT_EQ(back.GetControlGroup(3)->GetPlayer(), &player);
  EXPECT_EQ(back.GetControlGroup(2)->Count(), 0u);
  EXPECT_EQ(PersistSave(back), bytes);
  first.handle = second.handle = HANDLE_NONE;
  HandleTableReset();
}

TEST(CVXPlayer, PersistRefusesBadStreams) {
  Players p;
  const Bytes good = PersistSave(p.at[0]);
  Bytes badId = good;
  badId[0] = 16;
  Bytes hugeCount = good;
  const std::size_t countAt = good.size() - 4;
  hugeCount[countAt + 3] = 0x40;
  Bytes cut(good.begin(), good.end() - 2);
  struct Case {
    const char* name;
    Bytes bytes;
    TErrorId want;
  };
  const Case cases[] = {
      {"player id 16", badId, ERR_INVALIDFORMAT},
      {"one-time count beyond the stream", hugeCount, ERR_READFAIL},
      {"cut", cut, ERR_READFAIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CVXPlayer back;
    EXPECT_EQ(PersistLoad(back, c.bytes), c.want);
  }
}

}  // namespace
