// The notifications file's definitions and the posting rules: merging near
// a shown notification of the key, one console line and one sound for each
// new one, the last place posted.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/world/WorldServices.h"
#include "game/services/CVXNotifications.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/FileSystemFixture.h"
#include "tests/support/SeamScopes.h"

namespace {

// The game's clock and console as the notifications see them.
class TNoticeGame final : public IVXNotificationParts {
 public:
  u32 Now() override { return now; }
  std::string LastConsoleLine() override { return lines.empty() ? std::string() : lines.back(); }
  void PrintConsole(const std::string& text) override { lines.push_back(text); }
  u32 now = 1000;
  std::vector<std::string> lines;
};

class TNoticeSounds final : public IVXWorldObjects {
 public:
  void PlaySoundFile(const char* file, i32 priority, i32 category, TPoint pos, u32 flags, i32 volume) override {
    played.push_back(std::string(file) + " " + std::to_string(priority) + " " + std::to_string(category) + " " +
                     std::to_string(pos.x) + "," + std::to_string(pos.y) + " " + std::to_string(flags) + " " +
                     std::to_string(volume));
  }
  std::vector<std::string> played;
};

class TNoticeEditor final : public IVXWorldMode {
 public:
  bool IsEditor() override { return true; }
};

constexpr char NOTICE_FILE[] =
    "<notifications>\n"
    " <other id=\"ignored\"/>\n"
    " <NOTIFICATION ID=\"building attacked\" Sound=\"attack.wav\" text=\"Under attack\" activetime=\"2500\"/>\n"
    " <notification id=\"gold lack\" text=\"first\"/>\n"
    " <notification id=\"gold lack\" text=\"No \\agold\\g\" suspendradius=\"50\" priority=\"7\"/>\n"
    " <notification id=\"silent\"/>\n"
    "</notifications>\n";

class NotificationsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(notices.ReadText(NOTICE_FILE), nullptr); }
  TServiceScope<IVXNotificationParts, TNoticeGame> game{g_NotificationParts};
  TServiceScope<IVXWorldObjects, TNoticeSounds> sounds{g_WorldObjects};
  CVXNotifications notices;
};

}  // namespace

TEST_F(NotificationsTest, FileDefinesKeysWithDefaultsAndLaterValues) {
  const TVXNotificationDef* attacked = notices.Find("building attacked");
  ASSERT_NE(attacked, nullptr) << "element and attribute names in any case";
  EXPECT_EQ(attacked->sound, "attack.wav");
  EXPECT_EQ(attacked->text, "Under attack");
  EXPECT_EQ(attacked->suspendRadius, 500);
  EXPECT_EQ(attacked->changePositionTime, -1);
  EXPECT_EQ(attacked->objNotifyTime, 2000);
  const TVXNotificationDef* gold = notices.Find("gold lack");
  ASSERT_NE(gold, nullptr);
  EXPECT_EQ(gold->text, "No &gold>") << "the later element wins, unescaped";
  EXPECT_EQ(gold->suspendRadius, 50);
  EXPECT_EQ(gold->priority, 7);
  EXPECT_EQ(notices.Find("ignored"), nullptr);
  EXPECT_EQ(notices.Find("Gold lack"), nullptr) << "keys are case-sensitive";

  CVXNotifications broken;
  EXPECT_NE(broken.ReadText("<n><notification id=\"kept\"/><notification id=\"x\""), nullptr);
  EXPECT_NE(broken.Find("kept"), nullptr) << "what was read before the fault stays";
}

// Texts around and past the reader's 32 KiB buffer (sized by the text) read
// to their end; an empty or cut one is refused.
TEST(Notifications, TextsOfEveryLengthReadToTheirEnd) {
  const std::string last = "<notification id=\"last\"/>";
  for (const size_t length : {size_t{0}, size_t{40}, size_t{0x7FFF}, size_t{0x8000}, size_t{0x8001}, size_t{0x18000}}) {
    SCOPED_TRACE(length);
    const size_t fixed = 3 + 7 + last.size() + 4;
    const std::string text =
        length ? "<n><!--" + std::string(length > fixed ? length - fixed : 0, 'x') + "-->" + last + "</n>" : "";
    CVXNotifications whole;
    EXPECT_EQ(whole.ReadText(text) == nullptr, length > 0);
    EXPECT_EQ(whole.Find("last") != nullptr, length > 0);
    CVXNotifications cut;
    EXPECT_NE(cut.ReadText(std::string_view(text).substr(0, text.size() - 2)), nullptr);
  }
}

TEST_F(NotificationsTest, NearPostingsMergeFarOnesShow) {
  struct Step {
    u32 time;
    i32 x, y;
    size_t lines, sounds;  // totals after the posting
  };
  const Step steps[] = {
      {1000, 1000, 1000, 1, 1},  // new: line and sound
      {1500, 1300, 1000, 1, 1},  // 300 away within its time: merged
      {3900, 1000, 1000, 1, 1},  // 2400 after the merge (lasts to 4000): merged
      {3900, 1600, 1000, 1, 2},  // 600 away: a second one; the same text is not printed twice
      {3950, -1, -1, 1, 2},      // no place: merges with one that has one
      {9000, 1000, 1000, 1, 3},  // both expired: new again (sound; the line is still the newest)
  };
  for (const Step& step : steps) {
    game.impl.now = step.time;
    notices.Post("building attacked", "", step.x, step.y);
    EXPECT_EQ(game.impl.lines.size(), step.lines) << step.time << " " << step.x;
    EXPECT_EQ(sounds.impl.played.size(), step.sounds) << step.time << " " << step.x;
  }
  EXPECT_EQ(sounds.impl.played.front(), "attack.wav 2000 6 -1,-1 0 100");
  game.impl.lines.push_back("something else");
  game.impl.now = 20000;
  notices.Post("building attacked", "Gate down", 1000, 1000);
  EXPECT_EQ(game.impl.lines.back(), "Gate down") << "a posted text replaces the key's own";
}

TEST_F(NotificationsTest, LastPlaceOnlyFromPostingsWithOne) {
  EXPECT_EQ(notices.LastX(), -1);
  notices.Post("silent", "", -1, -1);
  EXPECT_EQ(notices.LastX(), -1);
  notices.Post("silent", "", 300, 400);
  EXPECT_EQ(notices.LastX(), 300);
  EXPECT_EQ(notices.LastY(), 400);
  notices.Post("silent", "", 700, -1);  // half a place is none
  EXPECT_EQ(notices.LastX(), 300);
  notices.Post("no such key", "", 900, 900);
  EXPECT_EQ(notices.LastX(), 300) << "a key without a definition posts nothing";
  EXPECT_TRUE(game.impl.lines.empty()) << "a key without text prints nothing";
  EXPECT_TRUE(sounds.impl.played.empty());
}

TEST_F(NotificationsTest, EditorPostsNothing) {
  TServiceScope<IVXWorldMode, TNoticeEditor> editor(g_WorldMode);
  notices.Post("building attacked", "", 100, 100);
  EXPECT_TRUE(game.impl.lines.empty());
  EXPECT_EQ(notices.LastX(), -1);
}

TEST_F(NotificationsTest, PostingWithoutTheGamesServiceDoesNothing) {
  UnloadNotifications();
  PostNotification("building attacked", "", 100, 100);
  EXPECT_EQ(GetNotifications(), nullptr);
  EXPECT_TRUE(game.impl.lines.empty());
}

namespace {

class NotificationsFileTest : public CurrentFolderTest {};

}  // namespace

TEST_F(NotificationsFileTest, TheGameLoadsTheShippedFileWithThePostedKeys) {
  std::filesystem::create_directories("data");
  std::filesystem::copy_file(SourceDir() + "/content/packs/data/data/vxNotifications.xml",
                             "data/vxNotifications.xml");
  LoadNotifications();
  CVXNotifications* loaded = GetNotifications();
  ASSERT_NE(loaded, nullptr);
  for (const char* key : {"gold lack", "food lack", "pop lack", "building attacked", "train completed",
                          "unit attacked", "army starving", "hero level up", "player lost", "diplomacy changed",
                          "location message", "note added", "note removed"}) {
    EXPECT_NE(loaded->Find(key), nullptr) << key;
  }
  TServiceScope<IVXNotificationParts, TNoticeGame> game(g_NotificationParts);
  PostNotification("gold lack", "", 500, 600);
  EXPECT_EQ(loaded->LastX(), 500);
  EXPECT_EQ(game.impl.lines, std::vector<std::string>{"Not enough gold"});
  UnloadNotifications();
  EXPECT_EQ(GetNotifications(), nullptr);
  // Without the file the game still gets a service, with nothing to post.
  std::filesystem::remove("data/vxNotifications.xml");
  LoadNotifications();
  ASSERT_NE(GetNotifications(), nullptr);
  EXPECT_EQ(GetNotifications()->Find("gold lack"), nullptr);
  UnloadNotifications();
}
