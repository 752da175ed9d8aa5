// The in-game chat over the sample game on a headless desktop: the other
// human players in the combo box, Tab cycling the recipients, the history
// under the arrows with its wrap, the layout kept between openings (and
// centred anew on another screen size), the combo choosing the one-player
// button, the recipients' masks with the sender's own bit, a line run as a
// script outside network games, and lines past 511 bytes cut at a whole
// character. The chat commands are taken where the pump runs them.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "game/commands/CVXCmdBase.h"
#include "game/commands/CmdTraits.h"
#include "game/modes/CVXGame.h"
#include "game/modes/IngameChat.h"
#include "game/services/CVXEnvironment.h"
#include "game/services/CVXPlayer.h"
#include "game/ui/CVXUIChatDialog.h"
#include "tests/harness/GameHarness.h"
#include "tests/support/BuildPaths.h"
#include "tests/zovm/ui/HeadlessOS.h"
#include "zovm/gfx/CResourceLoader.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CUIComboBox.h"
#include "zovm/ui/CUIList.h"
#include "zovm/ui/CUIControl.h"
#include "zovm/ui/CUITextW.h"
#include "zovm/ui/VirtualKeys.h"

namespace {

// The chat commands as the pump runs them.
struct TChatWitness : IVXCmdExecution {
  void Chat(CVXChatMessage& command) override {
    sent.push_back({command.player, command.message, command.x, command.y, command.playersMask});
  }
  struct TSent {
    i32 player;
    std::string message;
    i32 x;
    i32 y;
    u16 mask;
  };
  std::vector<TSent> sent;
};

class ChatDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(harness.Start(), nullptr);
    namespace fs = std::filesystem;
    const std::string data = SourceDir() + "/content/packs/data";
    fs::copy(data + "/menuini", "menuini", fs::copy_options::recursive | fs::copy_options::skip_existing);
    fs::create_directories("data/ui");
    fs::copy(data + "/data/ui/controls", "data/ui/controls",
             fs::copy_options::recursive | fs::copy_options::skip_existing);
    fs::copy(BinaryDir() + "/content/fonts/data/fonts", "data/fonts",
             fs::copy_options::recursive | fs::copy_options::skip_existing);
    g_Desktop = screen.desktop;
    g_ChatMemory = TVXChatMemory();
    // Humans at 1 and 3, a computer at 2; player 3 is the local player's enemy.
    for (i32 i = 1; i < PLAYER_COUNT; ++i) Player(i).control = 1;
    Player(1).control = 0;
    Player(1).playername = "Cassius";
    Player(3).control = 0;
    Player(3).playername = "Indortes";
    Player(0).enemyflags = 0xFFF6;
  }
  void TearDown() override {
    CloseIngameChat();
    g_Desktop = nullptr;
  }
  CVXPlayer& Player(i32 index) { return *harness.Game().GetPlayer(static_cast<u32>(index)); }

  void Message(u32 id, std::uintptr_t param1 = 0) {
    TMessage msg;
    msg.id = id;
    msg.param1 = param1;
    (void)ChatDialog()->OnMessage(&msg);
  }
  // The messages the controls posted to the dialog.
  void Deliver() { screen.heap.DispatchDue(screen.app.GetTime() + 1000, 100); }
  CUITextW* Line() const { return ObjectCast<CUITextW>(ChatDialog()->FindChild(CHAT_LINE)); }
  CUIComboBox* Combo() const { return ObjectCast<CUIComboBox>(ChatDialog()->FindChild(CHAT_PLAYERS)); }
  std::string Shown() const {
    std::string buffer(2048, '\0');
    if (Line()->GetText(buffer.data(), static_cast<u32>(buffer.size()))) return "?";
    return buffer.c_str();
  }
  // Opens the chat, types the line and presses Enter in it.
  void Say(const std::string& text) {
    ASSERT_NE(OpenChatDialog(false), nullptr);
    ASSERT_EQ(Line()->SetText(text.c_str(), 0), nullptr);
    Message(UIM_TEXT_ENTER, CHAT_LINE);
    EXPECT_EQ(ChatDialog(), nullptr) << "sending closes the chat";
  }
  // The commands posted so far, as the pump runs them.
  std::vector<TChatWitness::TSent> Sent() {
    TServiceRegistration<IVXCmdExecution> taken(g_CmdExecution, witness);
    EXPECT_TRUE(harness.Tick());
    return witness.sent;
  }

  CGameHarness harness;
  TResourceCacheScope resources;
  THeadlessDesktop screen{800, 600};
  TChatWitness witness;
};

TEST_F(ChatDialogTest, OpensOnceWithTheOtherHumansAndTabCyclesTheRecipients) {
  CVXUIChatDialog* chat = OpenChatDialog(false);
  ASSERT_NE(chat, nullptr);
  EXPECT_TRUE(chat->GetLoadErrors().empty());
  EXPECT_EQ(g_IngameChat.dialog, chat);
  EXPECT_EQ(screen.desktop->GetFocus(), chat->FindChild(CHAT_LINE)) << "the line takes the keys";
  ASSERT_NE(Combo(), nullptr);
  ASSERT_EQ(Combo()->GetList()->GetCount(), 2);
  EXPECT_STREQ(Combo()->GetList()->GetItem(0)->text, "Cassius");
  EXPECT_STREQ(Combo()->GetList()->GetItem(1)->text, "Indortes");
  EXPECT_EQ(Combo()->GetCurSel(), 0);
  TWinRect own;
  chat->GetRect(&own);
  EXPECT_EQ((own.left + own.right) / 2, 799 / 2) << "centred";
  EXPECT_EQ(OpenChatDialog(true), chat) << "one chat at a time";

  // Tab in the line, passed up to the dialog, three times: round to the start.
  const i32 expected[] = {CHAT_ITEM_ALL, CHAT_ITEM_ALLIES, CHAT_ITEM_ONE, CHAT_ITEM_ALL};
  EXPECT_EQ(chat->Recipients(), expected[0]);
  for (int press = 1; press <= 3; ++press) {
    chat->OnKey(UIM_KEYDOWN | UI_PASSED_UP, VKEY_TAB, 0);
    EXPECT_EQ(chat->Recipients(), expected[press]) << "Tab " << press;
  }
  // A player chosen in the combo box turns the one-player button on.
  Combo()->SetCurSel(1, 1);
  Deliver();
  EXPECT_EQ(chat->Recipients(), CHAT_ITEM_ONE);
}

TEST_F(ChatDialogTest, TheArrowsPageThroughTheHistoryAndWrap) {
  for (const char* line : {"first", "second", "third"}) Say(line);
  ASSERT_NE(OpenChatDialog(false), nullptr);
  EXPECT_EQ(Shown(), "");
  const struct {
    u32 key;
    const char* shown;
  } steps[] = {
      {UIM_TEXT_UPKEY, "third"},   {UIM_TEXT_UPKEY, "second"}, {UIM_TEXT_DOWNKEY, "third"},
      {UIM_TEXT_DOWNKEY, "first"}, {UIM_TEXT_UPKEY, "third"},
  };
  for (const auto& step : steps) {
    Message(step.key, CHAT_LINE);
    EXPECT_EQ(Shown(), step.shown);
    EXPECT_EQ(Line()->GetCaret(), static_cast<i32>(std::string(step.shown).size())) << "the caret at the end";
  }
  // Escape closes without sending; the next send starts the arrows anew.
  Message(UIM_TEXT_ESCAPE, CHAT_LINE);
  EXPECT_EQ(ChatDialog(), nullptr);
  Say("fourth");
  ASSERT_NE(OpenChatDialog(false), nullptr);
  Message(UIM_TEXT_UPKEY, CHAT_LINE);
  EXPECT_EQ(Shown(), "fourth");
  EXPECT_EQ(Sent().size(), 4u) << "Escape sent nothing";
}

TEST_F(ChatDialogTest, TheLayoutIsKeptOrCentredAnewOnAnotherScreen) {
  CVXUIChatDialog* chat = OpenChatDialog(false);
  ASSERT_NE(chat, nullptr);
  Combo()->SetCurSel(1, 1);
  Deliver();
  TWinRect moved;
  chat->GetRect(&moved);
  moved.Set(moved.left - 100, moved.top + 40, moved.right - 100, moved.bottom + 40);
  chat->SetRect(moved, 1, 1);
  Message(UIM_COMMAND, CHAT_CANCEL);
  ASSERT_EQ(ChatDialog(), nullptr);
  EXPECT_TRUE(Sent().empty()) << "cancel sends nothing";

  chat = OpenChatDialog(false);
  ASSERT_NE(chat, nullptr);
  TWinRect again;
  chat->GetRect(&again);
  EXPECT_EQ(again, moved);
  EXPECT_EQ(chat->Recipients(), CHAT_ITEM_ONE);
  EXPECT_EQ(Combo()->GetCurSel(), 1);
  CloseIngameChat();

  // Another screen size: centred again, the choice still kept.
  TWinRect desk;
  desk.Set(0, 0, 1023, 767);
  screen.desktop->SetRect(desk, 1, 0);
  chat = OpenChatDialog(false);
  ASSERT_NE(chat, nullptr);
  chat->GetRect(&again);
  EXPECT_EQ((again.left + again.right) / 2, 1023 / 2);
  EXPECT_EQ((again.top + again.bottom) / 2, 767 / 2);
  EXPECT_EQ(chat->Recipients(), CHAT_ITEM_ONE);
}

TEST_F(ChatDialogTest, TheRecipientsAlwaysHoldTheSender) {
  const struct {
    const char* what;
    i32 item;
    i32 combo;  // -1: left as it opens
    u16 mask;
  } cases[] = {
      {"everybody", CHAT_ITEM_ALL, -1, 0xFFFF},
      {"the allies: all but the enemies, and the sender", CHAT_ITEM_ALLIES, -1, 0x0009 | 0x0001},
      {"the first human", CHAT_ITEM_ONE, 0, 0x0003},
      {"the second human", CHAT_ITEM_ONE, 1, 0x0009},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    witness.sent.clear();
    CVXUIChatDialog* chat = OpenChatDialog(false);
    ASSERT_NE(chat, nullptr);
    if (c.combo >= 0) Combo()->SetCurSel(c.combo, 0);
    chat->SetRadioSelection(CHAT_RADIO_GROUP, c.item);
    ASSERT_EQ(Line()->SetText("to the ford", 0), nullptr);
    Message(UIM_COMMAND, CHAT_SEND);
    const std::vector<TChatWitness::TSent> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].player, 0);
    EXPECT_EQ(sent[0].message, "to the ford");
    EXPECT_EQ(sent[0].mask, c.mask);
    EXPECT_EQ(sent[0].x, CMD_NO_POINT) << "no place asked for";
  }
  // With no other human the one-player choice reaches the sender alone.
  EXPECT_EQ(ChatPlayersMask(CHAT_ITEM_ONE, 0, -1, 5), 0x0020);
  EXPECT_EQ(ChatPlayersMask(0, 0, 3, 5), 0x0020) << "no button on";
}

TEST_F(ChatDialogTest, OutsideNetworkGamesTheLineRunsAsAScript) {
  ASSERT_NE(g_Environment, nullptr);
  Say("EnvWriteInt(\"/chat/said\", 7);");
  EXPECT_EQ(g_Environment->ReadIntS("/chat/said"), 7) << "run at once, here only";
  const std::vector<TChatWitness::TSent> sent = Sent();
  ASSERT_EQ(sent.size(), 1u) << "and sent as a chat line as well";
  EXPECT_EQ(sent[0].message, "EnvWriteInt(\"/chat/said\", 7);");
  // An empty line runs nothing and is still sent.
  Say("");
  EXPECT_EQ(Sent().size(), 2u);
}

TEST_F(ChatDialogTest, LinesPastTheLimitAreCutAtAWholeCharacter) {
  std::string accents;
  for (int i = 0; i < 300; ++i) accents += "\xC3\xA9";  // é, two bytes each
  const struct {
    const char* what;
    std::string typed;
    std::string sent;
  } cases[] = {
      {"a line that fits goes unchanged", std::string(511, 'a'), std::string(511, 'a')},
      {"one byte too many", std::string(512, 'b'), std::string(511, 'b')},
      {"two-byte characters: 255 of them", accents, accents.substr(0, 510)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    witness.sent.clear();
    Say(c.typed);
    const std::vector<TChatWitness::TSent> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].message, c.sent);
    EXPECT_EQ(g_ChatMemory.history.back(), c.sent);
  }
  EXPECT_EQ(CutUtf8("ab\xE2\x82\xAC", 4), "ab") << "a three-byte character not split";
  EXPECT_EQ(CutUtf8("ab\xE2\x82\xAC", 5), "ab\xE2\x82\xAC");
}

}  // namespace
