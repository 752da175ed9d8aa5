// The notifications file's definitions and the posting rules: merging near
// a shown notification of the key, one console line and one sound for each
// new one, the last place posted.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/GameTimers.h"
#include "engine/render/LocalPlayer.h"
#include "engine/script/CInterpreter.h"
#include "engine/script/CScriptCompiler.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptSystem.h"
#include "engine/script/TScriptBlock.h"
#include "engine/world/CVXMap.h"
#include "engine/world/WorldServices.h"
#include "game/services/CVXNotifications.h"
#include "tests/game/services/NoticeWorld.h"
#include "tests/game/services/ScriptSlices.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/FileSystemFixture.h"
#include "tests/support/SeamScopes.h"
#include "zovm/file/CLog.h"

namespace {

using notice_test::TNoticeGame;
using notice_test::TNoticeWorld;

class TNoticeSounds final : public IVXWorldObjects {
 public:
  void PlaySoundFile(const char* file, i32 priority, i32 category, TPoint pos, u32 flags, i32 volume) override {
    // The line holds file, priority, category, place, flags and volume in this order, so a single
    // string comparison checks them all.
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

// Covers the reader's rules in a few lines: an element to ignore, names in capitals, a key defined
// twice, and one with nothing but its id. The script tests write the same text to disk, so a
// change here reaches them as well.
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
  // A fatal failure in SetUp keeps the test's body from running, so the tests can rely on the
  // definitions being there.
  void SetUp() override { ASSERT_EQ(notices.ReadText(NOTICE_FILE), nullptr); }
  // The shown notifications of a key.
  const std::vector<TVXActiveNotification>& Shown(const char* key) {
    // GetState gives null for a key that has not been posted yet, so this may be called only after
    // a posting of the key.
    return notices.GetState(key)->shown;
  }
  TNoticeWorld world;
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
  // This and the next two values are not in the file; they are the defaults of a definition.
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

  // ReadText on its own keeps the definitions read before the fault. LoadNotifications is stricter
  // and ends up with none, as the test of a damaged file further down shows.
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
    // The parts around the padding: 3 for the opening tag, 7 for the comment marks, 25 for the
    // last element and 4 for the closing tag, 39 in all. A length of 40 thus gets one x and 0x8000
    // gets 32729, which puts the last element right at the end of a text of exactly that length.
    const size_t fixed = 3 + 7 + last.size() + 4;
    const std::string text =
        length ? "<n><!--" + std::string(length > fixed ? length - fixed : 0, 'x') + "-->" + last + "</n>" : "";
    CVXNotifications whole;
    EXPECT_EQ(whole.ReadText(text) == nullptr, length > 0);
    EXPECT_EQ(whole.Find("last") != nullptr, length > 0);
    CVXNotifications cut;
    // For the empty text size() - 2 wraps round to a huge count, which substr cuts to what is
    // there, so the empty text is simply tried again.
    EXPECT_NE(cut.ReadText(std::string_view(text).substr(0, text.size() - 2)), nullptr);
  }
}

TEST_F(NotificationsTest, NearPostingsMergeFarOnesShow) {
  struct Step {
    u32 time;
    i32 x, y;
    size_t lines, sounds, shown;  // totals after the posting
    i64 firstExpiry;              // of the first shown notification
  };
  // Each firstExpiry is a posting time plus the activetime of 2500: 1000 gives 3500, and the merge
  // at 1500 moves it to 4000. The posting 600 away is beyond the default radius of 500 and gets
  // its own expiry, so the first stays at 6400. The steps build on one another, so changing one
  // time or place can change the totals of those after it.
  const Step steps[] = {
      {1000, 1000, 1000, 1, 1, 1, 3500},  // new: line and sound
      {1500, 1300, 1000, 1, 1, 1, 4000},  // 300 away within its time: merged, lasts longer
      {3900, 1000, 1000, 1, 1, 1, 6400},  // 2400 after the merge (lasts to 4000): merged
      {3900, 1600, 1000, 1, 2, 2, 6400},  // 600 away: a second one; the same text is not printed twice
      {3950, -1, -1, 1, 2, 2, 6450},      // no place: merges with the first that has one
      {9000, 1000, 1000, 1, 3, 1, 11500}, // both expired and dropped: new again (the line is still the newest)
  };
  for (const Step& step : steps) {
    game.impl.now = step.time;
    notices.Post("building attacked", "", step.x, step.y);
    EXPECT_EQ(game.impl.lines.size(), step.lines) << step.time << " " << step.x;
    EXPECT_EQ(sounds.impl.played.size(), step.sounds) << step.time << " " << step.x;
    ASSERT_EQ(Shown("building attacked").size(), step.shown) << step.time << " " << step.x;
    EXPECT_EQ(Shown("building attacked").front().expiry, step.firstExpiry) << step.time << " " << step.x;
  }
  // The sound is played without a place, although the posting had one.
  EXPECT_EQ(sounds.impl.played.front(), "attack.wav 2000 6 -1,-1 0 100");
  game.impl.lines.push_back("something else");
  // Later than 11500, when the last notification runs out, so this posting is a new one and prints
  // its text instead of merging.
  game.impl.now = 20000;
  notices.Post("building attacked", "Gate down", 1000, 1000);
  EXPECT_EQ(game.impl.lines.back(), "Gate down") << "a posted text replaces the key's own";
}

// Postings without a place merge with each other and with one that has a
// place; one with a place merges into one without.
TEST_F(NotificationsTest, PostingsWithoutAPlaceMergeEitherWay) {
  struct Case {
    TPoint first, second;
  };
  const Case cases[] = {{{-1, -1}, {-1, -1}}, {{-1, -1}, {5000, 5000}}, {{5000, 5000}, {-1, -1}}};
  u32 time = 1000;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first.x << " then " << c.second.x);
    // The cases share one key, so the clock jumps far ahead each time to let the notification of
    // the case before run out.
    time += 100000;
    game.impl.now = time;
    notices.Post("silent", "", c.first.x, c.first.y);
    notices.Post("silent", "", c.second.x, c.second.y);
    EXPECT_EQ(notices.ShownCount("silent"), 1u);
    EXPECT_EQ(Shown("silent").front().fixed, c.first) << "a merge keeps the first place";
  }
}

TEST_F(NotificationsTest, PostingWithoutAWorldDoesNothing) {
  // Without a current map a posting ends before anything is recorded: the key gets no state and
  // the last place stays at -1.
  g_CurrentMap = nullptr;
  notices.Post("building attacked", "", 100, 100);
  EXPECT_TRUE(game.impl.lines.empty());
  EXPECT_EQ(notices.LastX(), -1);
  EXPECT_EQ(notices.GetState("building attacked"), nullptr);
  g_CurrentMap = world.map.get();
}

TEST_F(NotificationsTest, LastPlaceOnlyFromPostingsWithOne) {
  EXPECT_EQ(notices.LastX(), -1);
  notices.Post("silent", "", -1, -1);
  EXPECT_EQ(notices.LastX(), -1);
  // The posting before has no place and is still shown, so this one merges into it; the last place
  // is updated all the same.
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
  // The mode is replaced for this test's scope only.
  TServiceScope<IVXWorldMode, TNoticeEditor> editor(g_WorldMode);
  notices.Post("building attacked", "", 100, 100);
  EXPECT_TRUE(game.impl.lines.empty());
  EXPECT_EQ(notices.LastX(), -1);
}

TEST_F(NotificationsTest, PostingWithoutTheGamesServiceDoesNothing) {
  // The fixture's own notices object is not the global service, so after this call
  // PostNotification has nothing to post to and must simply return.
  UnloadNotifications();
  PostNotification("building attacked", "", 100, 100);
  EXPECT_EQ(GetNotifications(), nullptr);
  EXPECT_TRUE(game.impl.lines.empty());
}

namespace {

class NotificationsFileTest : public CurrentFolderTest {};

}  // namespace

TEST_F(NotificationsFileTest, TheGameLoadsTheShippedFileWithThePostedKeys) {
  TNoticeWorld world;
  std::filesystem::create_directories("data");
  // The game's real file is read, so a key from the list below that is renamed or removed there
  // makes this test fail.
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
  // This is the shipped text, so rewording it in the file means changing it here too.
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

namespace {
// At namespace scope because the log's echo is a plain function pointer: a lambda can become one
// only if it captures nothing, so it could not reach a local string.
std::string g_NoticeLog;
}  // namespace

// A damaged file defines nothing and is logged; postings then do nothing
// and the game goes on.
TEST_F(NotificationsFileTest, ADamagedFileLeavesNoDefinitionsAndIsLogged) {
  TNoticeWorld world;
  std::filesystem::create_directories("data");
  // The stream is a temporary that closes at the end of this statement, so the text is on disk
  // before it is loaded.
  std::ofstream("data/vxNotifications.xml") << "<n><notification id=\"kept\" text=\"x\"/><notification id=";
  CLog& log = GetLog();
  // The log is shared by the whole program, so its switch and echo are saved here and put back
  // right after the load.
  const u8 wasEnabled = log.enabled;
  auto* const wasEcho = log.echo;
  log.enabled = 1;
  g_NoticeLog.clear();
  log.echo = [](const char* piece) { g_NoticeLog += piece; };
  LoadNotifications();
  log.echo = wasEcho;
  log.enabled = wasEnabled;
  ASSERT_NE(GetNotifications(), nullptr);
  EXPECT_TRUE(GetNotifications()->Definitions().empty());
  EXPECT_NE(g_NoticeLog.find("\r\n Failed loading vxNotifications.xml"), std::string::npos) << g_NoticeLog;
  TServiceScope<IVXNotificationParts, TNoticeGame> game(g_NotificationParts);
  PostNotification("kept", "", 100, 100);
  EXPECT_TRUE(game.impl.lines.empty());
  UnloadNotifications();
}

// UserNotification posts only for the local player (scripts count players
// from 1); ShowLastNotificationPos stays still before a located posting.
namespace {

class TNoticeLocal final : public IVXLocalPlayer {
 public:
  // Index 2 is the player that scripts call 3.
  i32 Index() override { return 2; }
};

class NotificationScriptTest : public NotificationsFileTest {
 public:
  void SetUp() override {
    NotificationsFileTest::SetUp();
    std::filesystem::create_directories("data");
    {
      // The block closes the file, and so writes it out, before LoadNotifications reads it.
      std::ofstream out("data/vxNotifications.xml");
      out << NOTICE_FILE;
    }
    LoadNotifications();
    ASSERT_NE(GetNotifications(), nullptr);
    g_ScriptVM.SetCompilerFactory(&CreateScriptCompiler);
    const TScriptRegistrar registrars[] = {&RegisterNotificationBindings};
    ASSERT_EQ(g_ScriptVM.Init(registrars, std::size(registrars), nullptr), nullptr);
  }
  void TearDown() override {
    // The script functions post through the global service, so the machine is shut down before the
    // service is removed.
    g_ScriptVM.Shutdown();
    UnloadNotifications();
    NotificationsFileTest::TearDown();
  }
  static void Run(const std::string& text) {
    RunScriptText(text);
  }
  TNoticeWorld world;
  TServiceScope<IVXNotificationParts, TNoticeGame> game{g_NotificationParts};
  TServiceScope<IVXWorldObjects, TNoticeSounds> sounds{g_WorldObjects};
  TServiceScope<IVXLocalPlayer, TNoticeLocal> local{g_LocalPlayer};
};

}  // namespace

TEST_F(NotificationScriptTest, OnlyTheLocalPlayersPostingsShow) {
  struct Case {
    const char* script;
    size_t lines, sounds;
    i32 lastX;
  };
  // The numbers are totals, as the cases run in order against one service. A script's player
  // number less 1 must equal the local index 2: player 3 posts, while 2 gives 1 and 0 gives -1.
  // The "gold lack" posting adds a line but no sound, since its definition names none, and it is
  // the first with a place, so the last x becomes 700. The null strings at the end find no
  // definition and change nothing.
  const Case cases[] = {
      {"UserNotification(\"building attacked\", \"\", Point(700, 800), 2);", 0, 0, -1},   // player 2 is index 1
      {"UserNotification(\"building attacked\", \"\", Point(700, 800), 0);", 0, 0, -1},
      {"UserNotification(\"building attacked\", \"\", Point(-1, -1), 3);", 1, 1, -1},    // no place: no last place
      {"ShowLastNotificationPos();", 1, 1, -1},
      {"UserNotification(\"gold lack\", \"Gold!\", Point(700, 800), 3);", 2, 1, 700},
      {"str none; UserNotification(none, none, Point(1, 1), 3);", 2, 1, 700},            // null strings: no key
  };
  for (const Case& c : cases) {
    Run(c.script);
    EXPECT_EQ(game.impl.lines.size(), c.lines) << c.script;
    EXPECT_EQ(sounds.impl.played.size(), c.sounds) << c.script;
    EXPECT_EQ(GetNotifications()->LastX(), c.lastX) << c.script;
  }
  EXPECT_EQ(game.impl.lines.back(), "Gold!");
}
