// The diplomacy dialog over the sample game on a headless desktop: the rows
// of the other players in use (three of them: 160 pixels shorter, rows 4 to
// 7 hidden), the grants both ways, confirming without a change (no
// command), a grant toggled (the relation's other bits kept), the allied
// button alone (one command with no second player), a peer's change shown
// at once while the local choices stay, no dialog in an adventure or
// without another player.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "game/commands/CVXCmdBase.h"
#include "game/commands/CmdTraits.h"
#include "game/modes/CVXGame.h"
#include "game/modes/GameCommandServices.h"
#include "game/modes/TVXGameSettings.h"
#include "game/services/CVXPlayer.h"
#include "game/ui/CVXUIDiplomacyDialog.h"
#include "game/ui/GameControlTypes.h"
#include "tests/harness/GameHarness.h"
#include "tests/support/BuildPaths.h"
#include "tests/zovm/ui/HeadlessOS.h"
#include "zovm/gfx/CResourceLoader.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CUIControl.h"
#include "zovm/ui/CUIFrame.h"
#include "zovm/ui/CUITextW.h"

namespace {

// The diplomacy commands as the pump runs them.
struct TDiplomacyWitness : IVXCmdExecution {
  void ChangeDiplomacy(CVXDiplomacyChange& command) override {
    sent.push_back({command.player, command.player1, command.player2, command.relations, command.allied});
  }
  struct TSent {
    i32 player, first, second;
    u32 relations;
    i32 allied;
    bool operator==(const TSent&) const = default;
  };
  std::vector<TSent> sent;
};

// The dialog's template, controls and fonts in the harness's folder.
void CopyDialogFiles() {
  namespace fs = std::filesystem;
  const std::string data = SourceDir() + "/content/packs/data";
  fs::copy(data + "/menuini", "menuini", fs::copy_options::recursive | fs::copy_options::skip_existing);
  fs::create_directories("data/ui");
  fs::copy(data + "/data/ui/controls", "data/ui/controls", fs::copy_options::recursive | fs::copy_options::skip_existing);
  fs::copy(BinaryDir() + "/content/fonts/data/fonts", "data/fonts",
           fs::copy_options::recursive | fs::copy_options::skip_existing);
}

class DiplomacyDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(harness.Start(), nullptr);
    CopyDialogFiles();
    g_Desktop = screen.desktop;
    // The running game's settings, as the program keeps them.
    g_GameSettings = std::make_unique<TVXGameSingleSettings>();
    // Players 2, 5 and 9 in use besides the local player 0.
    for (i32 i = 0; i < PLAYER_SLOT_COUNT; ++i) g_GameSettings->playerdata[i].real = 0;
    for (i32 i : {0, 2, 5, 9}) g_GameSettings->playerdata[i].real = 1;
    Player(0).relations[2] = 0x01 | 0x08;  // cease fire, and a bit no button shows
    Player(0).relations[5] = 0x35;
    Player(0).relations[9] = 0;
    Player(0).allied = 0;
    Player(2).relations[0] = 0x10;
    Player(5).relations[0] = 0x01;
    Player(5).playername = "Himilco";
    Player(5).color = 0x7C00;
  }
  void TearDown() override {
    CloseDiplomacyDialog();
    g_Desktop = nullptr;
    g_GameSettings.reset();
  }
  CVXPlayer& Player(i32 index) { return *harness.Game().GetPlayer(static_cast<u32>(index)); }
  CUIButton* Button(u32 id) const { return ObjectCast<CUIButton>(g_DiplomacyDialog->FindChild(id)); }
  i16 Check(i32 row, u32 offset) const { return Button(DiplomacyRowId(row, offset))->GetCheck(); }
  // The four grant buttons of a row from an offset, as 0 (down: granted) or 1.
  std::vector<i16> Checks(i32 row, u32 first) const {
    std::vector<i16> out;
    for (u32 k = 0; k < 4; ++k) out.push_back(Check(row, first + k));
    return out;
  }
  void Command(u32 id) {
    TMessage msg;
    msg.id = UIM_COMMAND;
    msg.param1 = id;
    (void)g_DiplomacyDialog->OnMessage(&msg);
  }
  // The commands posted so far, once the pump has run them (a synchronised
  // command runs a few ticks after it was posted).
  std::vector<TDiplomacyWitness::TSent> Sent() {
    TServiceRegistration<IVXCmdExecution> taken(g_CmdExecution, witness);
    for (int tick = 0; tick < 4; ++tick) EXPECT_TRUE(harness.Tick());
    return witness.sent;
  }

  CGameHarness harness;
  TResourceCacheScope resources;
  THeadlessDesktop screen{800, 600};
  TDiplomacyWitness witness;
};

TEST_F(DiplomacyDialogTest, ThreeOtherPlayersShrinkTheDialogBy160Pixels) {
  // The template's height, as a dialog that lists seven players keeps it.
  auto templ = std::unique_ptr<CUIIniDialog>(MakeWindow<CUIIniDialog>(screen.desktop));
  ASSERT_EQ(templ->LoadFromIni(DIPLOMACY_DIALOG_FILE, nullptr, nullptr, g_GameControlTypes), nullptr);
  TWinRect full, confirmAt;
  templ->GetRect(&full);
  templ->FindChild(DIPLOMACY_CONFIRM)->GetRect(&confirmAt);
  templ.reset();

  ASSERT_NE(ShowDiplomacyDialog(), nullptr);
  EXPECT_TRUE(g_DiplomacyDialog->GetLoadErrors().empty());
  EXPECT_EQ(g_DiplomacyDialog->Listed(), (std::vector<i32>{2, 5, 9}));
  TWinRect own, confirm;
  g_DiplomacyDialog->GetRect(&own);
  EXPECT_EQ(own.Height(), full.Height() - 160);
  EXPECT_EQ((own.top + own.bottom) / 2, 599 / 2) << "centred after shrinking";
  g_DiplomacyDialog->FindChild(DIPLOMACY_CONFIRM)->GetRect(&confirm);
  EXPECT_EQ(confirm.top - own.top, confirmAt.top - full.top - 160) << "the buttons moved up with the rows";
  for (i32 row = 1; row <= DIPLOMACY_ROWS; ++row) {
    for (u32 k = 0; k < DIPLOMACY_ROW_CONTROLS; ++k) {
      EXPECT_EQ(g_DiplomacyDialog->FindChild(DiplomacyRowId(row, k))->HasStyle(WS_VISIBLE), row <= 3)
          << "row " << row << " control " << k;
    }
  }
  // Own grants (cease fire, view, support, control): down while given.
  EXPECT_EQ(Checks(1, DIPLOMACY_OWN_GRANTS), (std::vector<i16>{0, 1, 1, 1}));
  EXPECT_EQ(Checks(2, DIPLOMACY_OWN_GRANTS), (std::vector<i16>{0, 0, 0, 0}));
  EXPECT_EQ(Checks(3, DIPLOMACY_OWN_GRANTS), (std::vector<i16>{1, 1, 1, 1}));
  EXPECT_EQ(Checks(1, DIPLOMACY_THEIR_GRANTS), (std::vector<i16>{1, 0, 1, 1}));
  EXPECT_EQ(Checks(2, DIPLOMACY_THEIR_GRANTS), (std::vector<i16>{0, 1, 1, 1}));
  EXPECT_TRUE(Button(DiplomacyRowId(2, DIPLOMACY_THEIR_GRANTS))->HasStyle(UIS_DISABLED));
  EXPECT_FALSE(Button(DiplomacyRowId(2, DIPLOMACY_OWN_GRANTS))->HasStyle(UIS_DISABLED));
  auto* name = ObjectCast<CUITextW>(g_DiplomacyDialog->FindChild(DiplomacyRowId(2, DIPLOMACY_NAME)));
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(std::u16string(name->GetTextW()), u"Himilco");
  auto* colour = ObjectCast<CUIBkgnd>(g_DiplomacyDialog->FindChild(DiplomacyRowId(2, DIPLOMACY_COLOUR)));
  ASSERT_NE(colour, nullptr);
  u32 fill = 0;
  ASSERT_TRUE(colour->GetFill(&fill));
  EXPECT_EQ(fill, 0xFF0000u) << "pure red of 15 bits";
  EXPECT_EQ(Button(DIPLOMACY_ALLIED)->GetCheck(), 0);
  EXPECT_EQ(ShowDiplomacyDialog(), g_DiplomacyDialog) << "one at a time";
}

TEST_F(DiplomacyDialogTest, ConfirmPostsOnlyWhatChanged) {
  const struct {
    const char* what;
    std::vector<u32> toggled;  // buttons pressed before confirming
    std::vector<TDiplomacyWitness::TSent> sent;
  } cases[] = {
      {"no change, no command (the bit 0x08 no button shows included)", {}, {}},
      {"view granted to the first row: its 0x08 kept",
       {DiplomacyRowId(1, DIPLOMACY_OWN_GRANTS + 1)},
       {{0, 0, 2, 0x01 | 0x08 | 0x10, 0}}},
      {"the allied button alone",
       {DIPLOMACY_ALLIED},
       {{0, 0, CMD_NO_PLAYER, 0, 1}}},
      {"everything taken back from the second row, war",
       {DiplomacyRowId(2, 2), DiplomacyRowId(2, 3), DiplomacyRowId(2, 4), DiplomacyRowId(2, 5)},
       {{0, 0, 5, 0, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    witness.sent.clear();
    ASSERT_NE(ShowDiplomacyDialog(), nullptr);
    for (u32 id : c.toggled) {
      CUIButton* button = Button(id);
      ASSERT_NE(button, nullptr);
      button->SetCheck(static_cast<i16>(1 - button->GetCheck()), 0);
    }
    Command(DIPLOMACY_CONFIRM);
    EXPECT_EQ(g_DiplomacyDialog, nullptr) << "confirming closes";
    EXPECT_EQ(Sent(), c.sent);
  }
  witness.sent.clear();
  ASSERT_NE(ShowDiplomacyDialog(), nullptr);
  Button(DIPLOMACY_ALLIED)->SetCheck(1, 0);
  Command(DIPLOMACY_CANCEL);
  EXPECT_EQ(g_DiplomacyDialog, nullptr);
  EXPECT_TRUE(Sent().empty()) << "cancel posts nothing";
  EXPECT_EQ(DiplomacyNewRelation(0xFFFFFFFFu, 0x10), 0xFFFFFFDAu);
}

TEST_F(DiplomacyDialogTest, APeersChangeShowsAtOnceAndTheLocalChoicesStay) {
  TServiceRegistration<IVXCmdEffectParts> parts(g_CmdEffectParts, InGameDialogs());
  ASSERT_NE(ShowDiplomacyDialog(), nullptr);
  // The player toggles view for row 3 but has not confirmed.
  Button(DiplomacyRowId(3, DIPLOMACY_OWN_GRANTS + 1))->SetCheck(0, 0);
  // Player 9 grants cease fire and support, through the pump like any peer.
  auto peer = std::make_unique<CVXDiplomacyChange>();
  peer->Init(9);
  peer->player1 = 9;
  peer->player2 = 0;
  peer->relations = 0x05;
  ASSERT_EQ(harness.Game().cmdPump.AppendNetCmd(std::move(peer)), nullptr);
  EXPECT_EQ(Checks(3, DIPLOMACY_THEIR_GRANTS), (std::vector<i16>{1, 1, 1, 1})) << "not before it runs";
  ASSERT_TRUE(harness.Tick());
  EXPECT_EQ(Player(9).relations[0], 0x05u);
  EXPECT_EQ(Checks(3, DIPLOMACY_THEIR_GRANTS), (std::vector<i16>{0, 1, 0, 1}));
  EXPECT_EQ(Checks(3, DIPLOMACY_OWN_GRANTS), (std::vector<i16>{1, 0, 1, 1})) << "the unconfirmed choice stays";
}

TEST_F(DiplomacyDialogTest, NoDialogInAnAdventureOrWithoutAnotherPlayer) {
  for (i32 i : {2, 5, 9}) g_GameSettings->playerdata[i].real = 0;
  EXPECT_EQ(ShowDiplomacyDialog(), nullptr);
  EXPECT_EQ(g_DiplomacyDialog, nullptr);
  EXPECT_EQ(screen.desktop->GetFirstChild(), nullptr) << "made and destroyed at once";
  g_GameSettings->playerdata[2].real = 1;
  harness.Game().gameData.adventure = 1;
  EXPECT_EQ(ShowDiplomacyDialog(), nullptr);
  harness.Game().gameData.adventure = 0;
  EXPECT_NE(ShowDiplomacyDialog(), nullptr);
}

// One machine of a two-machine game: the player of slot 0 grants view and
// support to slot 1 through the dialog at tick 3 (the machine of slot 0), or
// the same change arrives as slot 0's command at that tick (the machine of
// slot 1, its dialog open over the game). The words of every tick, the
// relation both ways, and what the open dialog of slot 1 shows of it.
struct TDiplomacyRun {
  std::vector<TVXGameHashes> words;
  u32 granted = 0;
  u32 returned = 0;
  std::vector<i16> shown;
};

TDiplomacyRun PlayDiplomacy(i32 local) {
  TDiplomacyRun run;
  CGameHarness harness;
  EXPECT_EQ(harness.Start([local](TVXGameSingleSettings& settings) { settings.gamedata.startPlayer = local; }),
            nullptr);
  CopyDialogFiles();
  TResourceCacheScope resources;
  THeadlessDesktop screen{800, 600};
  g_Desktop = screen.desktop;
  g_GameSettings = std::make_unique<TVXGameSingleSettings>();
  for (i32 i = 0; i < PLAYER_SLOT_COUNT; ++i) g_GameSettings->playerdata[i].real = i < 2 ? 1 : 0;
  TServiceRegistration<IVXCmdEffectParts> parts(g_CmdEffectParts, InGameDialogs());
  CVXBasicGame& game = harness.Game();
  for (u32 tick = 0; tick < 12; ++tick) {
    if (tick == 3 && local == 0) {
      EXPECT_NE(ShowDiplomacyDialog(), nullptr);
      // View and support for the one listed row, pressed and confirmed.
      for (u32 k : {1u, 2u}) {
        auto* button = g_DiplomacyDialog ? ObjectCast<CUIButton>(g_DiplomacyDialog->FindChild(
                                               DiplomacyRowId(1, DIPLOMACY_OWN_GRANTS + k)))
                                         : nullptr;
        if (button) button->SetCheck(0, 0);
      }
      TMessage msg;
      msg.id = UIM_COMMAND;
      msg.param1 = DIPLOMACY_CONFIRM;
      if (g_DiplomacyDialog) (void)g_DiplomacyDialog->OnMessage(&msg);
    }
    if (tick == 3 && local == 1) {
      EXPECT_NE(ShowDiplomacyDialog(), nullptr);
      // What the dialog of slot 0 posts, handed to the game at the same tick
      // as slot 0's command (in a network game its transport does).
      auto peer = std::make_unique<CVXDiplomacyChange>();
      peer->Init(0);
      peer->player1 = 0;
      peer->player2 = 1;
      peer->relations = game.GetPlayer(0)->relations[1] | 0x10 | 0x04;
      EXPECT_EQ(game.PostCommand(std::move(peer)), nullptr);
    }
    if (!harness.Tick()) break;
    run.words.push_back(harness.Hashes());
  }
  run.granted = game.GetPlayer(0)->relations[1];
  run.returned = game.GetPlayer(1)->relations[0];
  if (g_DiplomacyDialog) {
    for (u32 k = 0; k < 4; ++k) {
      auto* button = ObjectCast<CUIButton>(g_DiplomacyDialog->FindChild(DiplomacyRowId(1, DIPLOMACY_THEIR_GRANTS + k)));
      run.shown.push_back(button ? button->GetCheck() : -1);
    }
  }
  CloseDiplomacyDialog();
  g_Desktop = nullptr;
  g_GameSettings.reset();
  return run;
}

TEST(DiplomacyLockstep, AChangeConfirmedOnOneMachineStaysEqualOnTheOther) {
  const TDiplomacyRun first = PlayDiplomacy(0);
  const TDiplomacyRun second = PlayDiplomacy(1);
  ASSERT_EQ(first.words.size(), 12u);
  ASSERT_EQ(second.words.size(), first.words.size());
  EXPECT_EQ(first.granted & 0x14u, 0x14u) << "view and support granted";
  EXPECT_EQ(second.granted, first.granted);
  EXPECT_EQ(second.returned, first.returned);
  // Cease fire as it was, then view and support down (granted), control up.
  EXPECT_EQ(second.shown[1], 0);
  EXPECT_EQ(second.shown[2], 0);
  EXPECT_EQ(second.shown[3], 1);
  for (size_t i = 0; i < first.words.size(); ++i) EXPECT_TRUE(first.words[i] == second.words[i]) << "tick " << i;
}

}  // namespace
