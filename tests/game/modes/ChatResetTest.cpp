// The in-game chat's reset when the game data are unloaded.

#include "game/modes/IngameChat.h"

#include <gtest/gtest.h>

#include "tests/game/modes/GameInterfaceSteps.h"
#include "zovm/ui/CUIDialog.h"

namespace {

// A chat dialog that tells when it is deleted.
class CTestChatDialog : public CUIDialog {
 public:
  explicit CTestChatDialog(bool& deletedFlag) : CUIDialog(nullptr, &kRect, 0), deleted(deletedFlag) {}
  ~CTestChatDialog() override { deleted = true; }

 private:
  static constexpr TWinRect kRect{0, 0, 99, 49};
  bool& deleted;
};

class ChatResetTest : public GameTest {
 public:
  void TearDown() override {
    ResetIngameChat();
    GameTest::TearDown();
  }
};

TEST_F(ChatResetTest, ClosesTheDialogAndEmptiesTheListKeepingItsStorage) {
  bool deleted = false;
  g_IngameChat.dialog = new CTestChatDialog(deleted);
  g_IngameChat.messages = {"Ann: hello", "Bob: attack at dawn"};
  const size_t capacity = g_IngameChat.messages.capacity();
  ResetIngameChat();
  EXPECT_TRUE(deleted);
  EXPECT_EQ(g_IngameChat.dialog, nullptr);
  EXPECT_TRUE(g_IngameChat.messages.empty());
  EXPECT_EQ(g_IngameChat.messages.capacity(), capacity);
  // Again at once, and with nothing open: nothing changes.
  ResetIngameChat();
  EXPECT_EQ(g_IngameChat.dialog, nullptr);
  EXPECT_TRUE(g_IngameChat.messages.empty());
}

TEST_F(ChatResetTest, TheGameDataUnloadResetsTheChat) {
  auto game = MakeGame();
  bool deleted = false;
  g_IngameChat.dialog = new CTestChatDialog(deleted);
  g_IngameChat.messages = {"Ann: hello"};
  ASSERT_EQ(game->UnloadGameData(), nullptr);
  EXPECT_TRUE(deleted);
  EXPECT_EQ(g_IngameChat.dialog, nullptr);
  EXPECT_TRUE(g_IngameChat.messages.empty());
  // A second unload finds nothing to reset.
  ASSERT_EQ(game->UnloadGameData(), nullptr);
  EXPECT_TRUE(g_IngameChat.messages.empty());
}

}  // namespace
