#include "game/frontend/CVXUIMultiplayerLobby.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/frontend/CVXUIMPChat.h"
#include "game/frontend/CVXUIMainMenu.h"
#include "game/frontend/GameSetup.h"
#include "game/modes/TVXGameSetup.h"
#include "tests/game/frontend/FrontEndTestSupport.h"
#include "zovm/base/LittleEndian.h"
#include "zovm/gfx/CResourceLoader.h"
#include "zovm/gfx/TextShadeCache.h"
#include "zovm/net/CSockShell.h"
#include "zovm/ui/CUIComboBox.h"
#include "zovm/ui/CUIList.h"

namespace {

using little_endian::PutU16;
using little_endian::PutU32;

TEST(RememberHost, TypedHostGoesToTheFrontOnce) {
  struct TCase {
    std::vector<std::string> hosts;
    std::string typed;
    std::vector<std::string> expected;
  } cases[] = {
      {{"a", "b", "c"}, "c", {"c", "a", "b"}},
      {{"a", "b", "c"}, "a", {"a", "b", "c"}},
      {{"a", "b"}, "n", {"n", "a", "b"}},
      {{"a", "b"}, "", {"a", "b"}},
      {{}, "10.0.0.1", {"10.0.0.1"}},
  };
  for (TCase& c : cases) {
    RememberHost(c.hosts, c.typed);
    EXPECT_EQ(c.hosts, c.expected) << c.typed;
  }
}

// The history keeps room for the next line by dropping the oldest whole
// lines with the line breaks after them.
TEST(AppendChatHistory, DropsOldestWholeLinesForRoom) {
  const std::u16string line60(59, u'x');
  struct TCase {
    const char* name;
    std::u16string history;
    u32 capacity;
    std::u16string added;
    std::u16string expected;
  } cases[] = {
      {"room enough", u"a: hi", 2000, u"\nb: yo", u"a: hi\nb: yo"},
      // 1100 capacity, 130 used: room 970 < 1024, so 54 characters must go:
      // the first line start at or past 54 is after "aaa..." (60 + break).
      {"one line goes", line60 + u"\n" + line60 + u"\n" + u"tail", 1100, u"\nnew",
       line60 + u"\n" + u"tail" + u"\nnew"},
      {"breaks after the cut go too", line60 + u"\n\n\n" + u"keep", 1080, u"\nnew", u"keep\nnew"},
      {"no line start frees enough: all go", std::u16string(500, u'z'), 1100, u"\nnew", u"\nnew"},
      {"a long line is cut at 1000", u"", 4096, std::u16string(1500, u'w'), std::u16string(1000, u'w')},
      {"never past the capacity", u"", 10, u"0123456789abc", u"0123456789"},
  };
  for (TCase& c : cases) {
    AppendChatHistory(c.history, c.capacity, c.added);
    EXPECT_EQ(c.history, c.expected) << c.name;
    EXPECT_LE(c.history.size(), c.capacity) << c.name;
  }
}

// A 351-byte answer of a game: its name, id and a setup record claiming
// humans and free places; another version's record has a key of its own.
std::vector<u8> GameAnswer(u32 id, const char* name, u8 humans, u8 free, bool otherVersion = false) {
  std::vector<u8> bytes(NET_LOBBY_DATAGRAM_SIZE);
  PutU32(bytes.data(), NET_LOBBY_GAME);
  u8* d = bytes.data() + NET_LOBBY_HEADER_SIZE;
  std::strncpy(reinterpret_cast<char*>(d), name, 63);
  PutU16(d + 64, 8);
  PutU16(d + 66, humans);
  PutU32(d + LOBBY_GAME_ID_OFFSET, id);
  d[NET_LOBBY_GAME_BASE_SIZE - 1] = GAME_SETUP_SIZE;
  TVXGameSetup setup;
  InitSetup(setup);
  setup.players = 4;
  setup.humans = humans;
  setup.free = free;
  setup.randomMap = 1;
  setup.mapSize = 2;
  (void)SetSetupText(setup.map, sizeof setup.map, DEFAULT_SETUP_TEMPLATE);
  setup.key = ComputeSetupKey(setup) + (otherVersion ? 1 : 0);
  u8 record[GAME_SETUP_SIZE];
  WriteGameSetup(setup, record);
  std::memcpy(d + LOBBY_SETUP_OFFSET, record, sizeof record);
  return bytes;
}

class LobbyPageTest : public MenuPageTest {
 protected:
  void SetUp() override {
    MenuPageTest::SetUp();
    savedIP = g_LobbyLocalIP;
    g_LobbyLocalIP = 0x7F005A02;  // 127.0.90.2, this test's own
  }
  void TearDown() override {
    EndFrame();
    g_LobbyLocalIP = savedIP;
    MenuPageTest::TearDown();
  }
  CVXUIMultiplayerLobby* ShowLobby() {
    if (!frame) MakeFrame();
    auto* lobby = MakeWindow<CVXUIMultiplayerLobby>();
    frame->ShowMenu(lobby);
    Run();
    return frame->GetCurrentMenu() == lobby ? lobby : nullptr;
  }
  // The games the lan search "found", in order, as one finished search.
  static void Found(CVXUIMultiplayerLobby& lobby, const std::vector<std::vector<u8>>& answers) {
    CTCPGameLocator& lan = lobby.GetLanLocator();
    lan.StopSearch();
    ASSERT_EQ(lan.StartSearch("127.0.90.1", 60000), nullptr);
    for (const std::vector<u8>& answer : answers) {
      ASSERT_TRUE(lan.TakeAnswer(answer.data(), NET_LOBBY_DATAGRAM_SIZE, std::make_unique<CTCPAddr>(0x7F005A01, 40444)));
    }
    lobby.OnLocatorUpdate(true);
  }
  static std::vector<std::string> Listed(CVXUIMultiplayerLobby& lobby) {
    std::vector<std::string> texts;
    auto* list = static_cast<CUISList*>(lobby.GetControl(LOBBYMENU_GAMES, CUISList::CLASS_ID));
    for (i32 i = 0; list && i < list->GetCount(); ++i) texts.emplace_back(list->GetItem(i)->text);
    return texts;
  }
  static i32 Selected(CVXUIMultiplayerLobby& lobby) {
    auto* list = static_cast<CUISList*>(lobby.GetControl(LOBBYMENU_GAMES, CUISList::CLASS_ID));
    return list ? list->GetFirstSelected() : -2;
  }
  static void TypeHost(CVXUIMultiplayerLobby& lobby, const char* host) {
    auto* combo = static_cast<CUIComboBox*>(lobby.GetControl(LOBBYMENU_HOST, CUIComboBox::CLASS_ID));
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->GetTextField()->SetText(host, 0), nullptr);
    TMessage press{};
    press.id = UIM_COMMAND;
    press.param1 = LOBBYMENU_SEARCH;
    (void)lobby.OnMessage(&press);
  }

  CSockShell net{64};
  u32 savedIP = 0;
};

TEST_F(LobbyPageTest, OpensSearchingWithTheInternetButtonWaiting) {
  CVXUIMultiplayerLobby* lobby = ShowLobby();
  ASSERT_NE(lobby, nullptr);
  EXPECT_EQ(Listed(*lobby), (std::vector<std::string>{"Searching for games..."}));
  EXPECT_TRUE(lobby->FindChild(LOBBYMENU_INTERNET)->HasStyle(UIS_DISABLED));
  EXPECT_FALSE(lobby->FindChild(LOBBYMENU_CLOSE)->HasStyle(WS_VISIBLE));
  EXPECT_EQ(lobby->GetLanLocator().GetState(), ELocatorState::SEARCHING);
  // No host typed: only the broadcast search runs.
  EXPECT_EQ(lobby->GetHostLocator().GetState(), ELocatorState::IDLE);
}

// Ten hosts come back from the settings; typing a remembered one moves it to
// the front, a new one pushes the tenth out when the page goes.
TEST_F(LobbyPageTest, RemembersTenHostsMostRecentFirst) {
  MakeFrame();
  for (int i = 0; i < 10; ++i) {
    ASSERT_EQ(frame->GetSettings().SetString(LOBBY_HOSTS_SECTION, ("Host" + std::to_string(i)).c_str(),
                                             ("10.0.0." + std::to_string(i)).c_str()),
              nullptr);
  }
  CVXUIMultiplayerLobby* lobby = ShowLobby();
  ASSERT_NE(lobby, nullptr);
  ASSERT_EQ(lobby->GetHostList().size(), 10u);
  TypeHost(*lobby, "10.0.0.4");
  EXPECT_EQ(lobby->GetHostList()[0], "10.0.0.4");
  EXPECT_EQ(lobby->GetHostList()[1], "10.0.0.0");
  EXPECT_EQ(lobby->GetHostList().size(), 10u);
  EXPECT_EQ(lobby->GetHostLocator().GetState(), ELocatorState::SEARCHING);
  TypeHost(*lobby, "127.0.90.7");
  EXPECT_EQ(lobby->GetHostList().size(), 11u);
  frame->ShowMenu(MakeWindow<CVXUIMainMenu>());
  Run();
  const CHashIni& settings = frame->GetSettings();
  EXPECT_STREQ(settings.GetString(LOBBY_HOSTS_SECTION, "Host0"), "127.0.90.7");
  EXPECT_STREQ(settings.GetString(LOBBY_HOSTS_SECTION, "Host1"), "10.0.0.4");
  EXPECT_STREQ(settings.GetString(LOBBY_HOSTS_SECTION, "Host9"), "10.0.0.8");
  EXPECT_EQ(settings.GetString(LOBBY_HOSTS_SECTION, "Host10"), nullptr);
}

// A refresh that reorders the games keeps the chosen game chosen; a game of
// another version lists as such and shows no summary.
TEST_F(LobbyPageTest, SelectionFollowsTheGameIdAcrossRefreshes) {
  CVXUIMultiplayerLobby* lobby = ShowLobby();
  ASSERT_NE(lobby, nullptr);
  Found(*lobby, {GameAnswer(7, "Moor", 1, 4), GameAnswer(9, "Fen", 2, 3)});
  EXPECT_EQ(Listed(*lobby), (std::vector<std::string>{"Moor 1/4", "Fen 2/3"}));
  EXPECT_EQ(Selected(*lobby), 0);
  auto* list = static_cast<CUISList*>(lobby->GetControl(LOBBYMENU_GAMES, CUISList::CLASS_ID));
  list->SelectOnly(1, 1, 1);
  Run();
  // The chosen game's setup is summed up.
  EXPECT_NE(ControlText(*lobby, LOBBYMENU_INFO).find("Map size: Huge"), std::string::npos)
      << ControlText(*lobby, LOBBYMENU_INFO);

  Found(*lobby, {GameAnswer(5, "Old", 1, 2, true), GameAnswer(7, "Moor", 1, 4), GameAnswer(9, "Fen", 3, 3)});
  EXPECT_EQ(Listed(*lobby), (std::vector<std::string>{"Old (different game version)", "Moor 1/4", "Fen 3/3"}));
  EXPECT_EQ(Selected(*lobby), 2);

  list->SelectOnly(0, 1, 1);
  Run();
  EXPECT_EQ(ControlText(*lobby, LOBBYMENU_INFO), "");
  // A game gone from the list leaves the first item chosen.
  Found(*lobby, {GameAnswer(9, "Fen", 3, 3)});
  EXPECT_EQ(Selected(*lobby), 0);
  // The searches run again after every refresh.
  EXPECT_EQ(lobby->GetLanLocator().GetState(), ELocatorState::SEARCHING);
}

class ChatWindowTest : public LobbyPageTest {};

// Repeats are dropped unless forced; a full history drops its oldest lines whole.
TEST_F(ChatWindowTest, AddLineSkipsRepeatsUnlessForcedAndDropsWholeLines) {
  auto* chat = MakeWindow<CVXUIMPChat>(desk.desktop, nullptr);
  chat->Open();
  auto history = [&] {
    auto* text = static_cast<CUITextW*>(chat->GetControl(MPCHAT_HISTORY, CUITextW::CLASS_ID));
    std::string out;
    for (const char16_t* c = text ? text->GetTextW() : u""; *c; ++c) out += static_cast<char>(*c);
    return out;
  };
  chat->AddLine("a: hi", false);
  chat->AddLine("\na: hi", false);
  EXPECT_EQ(history(), "a: hi");
  chat->AddLine("\na: hi", true);
  EXPECT_EQ(history(), "a: hi\na: hi");
  for (int i = 0; i < 200; ++i) chat->AddLine(("\nline " + std::to_string(i) + std::string(40, '.')).c_str(), true);
  const std::string shown = history();
  EXPECT_LE(shown.size(), 4095u - 1024u + 60u);
  // It starts at a whole line and ends with the last.
  EXPECT_EQ(shown.rfind("line ", 0), 0u);
  EXPECT_NE(shown.find("line 199"), std::string::npos);
  delete chat;
}

}  // namespace
