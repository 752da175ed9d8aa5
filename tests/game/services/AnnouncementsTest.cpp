// Announcements: their order, hiding and showing again, the visible ranges,
// the saved form, and the script functions of announcements and of the
// players' status lines.
#include "game/services/Announcements.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/script/CInterpreter.h"
#include "engine/script/CScriptCompiler.h"
#include "engine/script/CScriptVM.h"
#include "engine/script/ScriptSystem.h"
#include "engine/script/TScriptBlock.h"
#include "tests/engine/core/PersistBytes.h"
#include "tests/game/services/ScriptSlices.h"
#include "tests/support/SeamScopes.h"

namespace {

// Written as a subtraction because the literal 2147483648 does not fit an int before the minus
// sign is applied.
constexpr i32 ANNOUNCE_MIN = -2147483647 - 1;
constexpr i32 ANNOUNCE_MAX = 2147483647;

// The list starts with an entry that does not belong there, so a CollectVisible that appended
// instead of replacing would show up in every comparison.
std::vector<std::string> Visible(const TVXAnnouncementSet& set, i32 low, i32 high) {
  std::vector<std::string> out{"stale"};
  set.CollectVisible(low, high, out);
  return out;
}

// One counter numbers new keys 1, 2, 3 and so on, and keys that begin with $ get the negative of
// their number. Since collecting goes by ascending order, plain keys list the oldest first and $
// keys the newest first: -4 comes before -2.
TEST(AnnouncementSet, OrdersHidingAndShowingAgain) {
  TVXAnnouncementSet set;
  set.Show("b", "first");
  set.Show("$x", "newest last");
  set.Show("a", "second");
  set.Show("$y", "newest first");
  EXPECT_EQ(set.Entries().at("b").order, 1);
  EXPECT_EQ(set.Entries().at("$x").order, -2);
  EXPECT_EQ(set.Entries().at("a").order, 3);
  EXPECT_EQ(set.Entries().at("$y").order, -4);
  EXPECT_EQ(Visible(set, 1, ANNOUNCE_MAX), (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(Visible(set, ANNOUNCE_MIN, -1), (std::vector<std::string>{"newest first", "newest last"}));

  // Hidden keys keep their place and come back there with their new text.
  set.Hide("b");
  // Hiding a key that was never shown must not create an entry; the count of 4 below confirms it.
  set.Hide("unknown");
  EXPECT_EQ(set.CountVisible(1, ANNOUNCE_MAX), 1);
  EXPECT_EQ(set.Entries().size(), 4u);
  set.Show("c", "third");
  set.Show("b", "again");
  // The counter moves on only for new keys. "c" took 5, while "b" kept 1 when shown again, so the
  // next free number is 6.
  EXPECT_EQ(set.Entries().at("b").order, 1);
  EXPECT_EQ(Visible(set, 1, ANNOUNCE_MAX), (std::vector<std::string>{"again", "second", "third"}));
  EXPECT_EQ(set.CountVisible(ANNOUNCE_MIN, ANNOUNCE_MAX), 5);
  // Both ends of the range count: order 3 is inside 2 to 3.
  EXPECT_EQ(set.CountVisible(2, 3), 1);
  EXPECT_EQ(set.NextFree(), 6);

  set.Clear();
  EXPECT_TRUE(Visible(set, ANNOUNCE_MIN, ANNOUNCE_MAX).empty());
  // Clearing also starts the counter over, so the first key shown afterwards gets 1 again.
  set.Show("z", "");
  EXPECT_EQ(set.Entries().at("z").order, 1);
}

// The saved form keeps hidden entries, signs and the counter. Saving the loaded set again must
// give the same bytes, which covers fields not compared one by one.
TEST(AnnouncementSet, SavedFormLoadsBackAndDamageIsRefused) {
  TVXAnnouncementSet set;
  set.Show("key", "text");
  set.Show("$neg", "");
  set.Show("other", "x");
  set.Hide("other");
  const Bytes saved = PersistSave([&](CVXPersistStream& s) { set.Persist(s); });
  // The loaded set replaces what the target held.
  TVXAnnouncementSet loaded;
  loaded.Show("gone", "away");
  ASSERT_EQ(PersistLoad(saved, [&](CVXPersistStream& s) { loaded.Persist(s); }), nullptr);
  EXPECT_FALSE(loaded.Entries().contains("gone"));
  EXPECT_EQ(loaded.Entries().at("other").hidden, 1);
  EXPECT_EQ(loaded.Entries().at("$neg").order, -2);
  EXPECT_EQ(loaded.NextFree(), 4);
  EXPECT_EQ(PersistSave([&](CVXPersistStream& s) { loaded.Persist(s); }), saved);

  // Writes the two leading numbers without any entries behind them. A negative size, a size of 1
  // with nothing to read and a huge size must each end in an error. The local copies are needed
  // because PersistInt takes its value as a variable it can write to.
  const auto withSize = [](i32 size) {
    return PersistSave([size](CVXPersistStream& s) {
      i32 value = size;
      s.PersistInt(value, "size");
      i32 next = 1;
      s.PersistInt(next, "next_free");
    });
  };
  for (const i32 size : {-1, 1, 0x7FFFFFFF}) {
    TVXAnnouncementSet damaged;
    EXPECT_NE(PersistLoad(withSize(size), [&](CVXPersistStream& s) { damaged.Persist(s); }), nullptr) << size;
  }
}

// The status lines the scripts set, as the panel would receive them.
struct TRecordedStatus : IVXPlayerStatus {
  void SetStatus(i32 player, i32 entry, const std::string& text, i32 important) override {
    calls.push_back("set " + std::to_string(player) + " " + std::to_string(entry) + " '" + text + "' " +
                    std::to_string(important));
  }
  void ClearStatus(i32 player, i32 entry, i32 important) override {
    calls.push_back("flag " + std::to_string(player) + " " + std::to_string(entry) + " " + std::to_string(important));
  }
  std::vector<std::string> calls;
};

// The announcement sets and the script VM are global, so they are cleared on both sides of a test.
// The compiler factory is set before Init. The status recorder is a member and therefore exists
// before SetUp and until after TearDown, longer than the VM that calls it.
class AnnouncementScriptTest : public ::testing::Test {
 public:
  void SetUp() override {
    ClearAnnouncementSets();
    g_ScriptVM.SetCompilerFactory(&CreateScriptCompiler);
    const TScriptRegistrar registrars[] = {&RegisterAnnouncementBindings};
    ASSERT_EQ(g_ScriptVM.Init(registrars, std::size(registrars), nullptr), nullptr);
  }
  void TearDown() override {
    g_ScriptVM.Shutdown();
    ClearAnnouncementSets();
  }
  static void Run(const std::string& text) {
    RunScriptText(text);
  }
  TServiceScope<IVXPlayerStatus, TRecordedStatus> status{g_PlayerStatus};
};

// Set 0 is for everyone and sets 1 to 16 belong to the players. Player numbers 0 and 17 are
// dropped: set 0 still holds "all" afterwards, so a 0 does not reach the common set. Hiding "a"
// for everyone leaves player 3's own "a" visible.
TEST_F(AnnouncementScriptTest, ScriptsShowAndHideForEveryoneAndForOnePlayer) {
  Run("ShowAnnouncement(\"a\", \"all\"); ShowAnnouncement(3, \"a\", \"three\");"
      "ShowAnnouncement(0, \"a\", \"nobody\"); ShowAnnouncement(17, \"a\", \"nobody\");"
      "ShowAnnouncement(16, \"$b\", \"sixteen\"); HideAnnouncement(16, \"$b\"); HideAnnouncement(\"a\");");
  EXPECT_EQ(g_AnnouncementSets[0].Entries().at("a").value, "all");
  EXPECT_EQ(g_AnnouncementSets[0].CountVisible(1, ANNOUNCE_MAX), 0);
  EXPECT_EQ(Visible(g_AnnouncementSets[3], 1, ANNOUNCE_MAX), std::vector<std::string>{"three"});
  EXPECT_EQ(g_AnnouncementSets[16].Entries().at("$b").hidden, 1);
  for (const u32 set : {1u, 2u, 4u, 15u}) EXPECT_TRUE(g_AnnouncementSets[set].Entries().empty()) << set;
}

// Scripts count players from 1, the panel from 0, so player 3 arrives as 2. The form without a
// text only passes the flag on. Player 17 and entry -1 go through unfiltered, unlike in the
// announcement functions.
TEST_F(AnnouncementScriptTest, PlayerStatusGoesToThePanelCountedFromZero) {
  Run("SetPlayerStatus(3, 5, \"line\", true); SetPlayerStatus(1, 0, false); SetPlayerStatus(17, -1, \"x\", false);");
  EXPECT_EQ(status.impl.calls,
            (std::vector<std::string>{"set 2 5 'line' 1", "flag 0 0 0", "set 16 -1 'x' 0"}));
}

}  // namespace

namespace {

// Null script strings count as empty texts; a null key hides nothing.
TEST_F(AnnouncementScriptTest, NullStringsCountAsEmpty) {
  Run("str none; ShowAnnouncement(\"k\", none); ShowAnnouncement(none, \"keyless\"); HideAnnouncement(none);"
      "ShowAnnouncement(2, \"p\", none); HideAnnouncement(2, none); SetPlayerStatus(1, 0, none, true);");
  EXPECT_EQ(g_AnnouncementSets[0].Entries().at("k").value, "");
  EXPECT_EQ(g_AnnouncementSets[0].Entries().at("").value, "keyless");
  EXPECT_EQ(g_AnnouncementSets[0].Entries().at("").hidden, 0);
  EXPECT_EQ(g_AnnouncementSets[2].Entries().at("p").value, "");
  EXPECT_EQ(g_AnnouncementSets[2].Entries().at("p").hidden, 0);
  EXPECT_EQ(status.impl.calls, std::vector<std::string>{"set 0 0 '' 1"});
}

}  // namespace
