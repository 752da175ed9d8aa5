/*
 * Checks the server list from the text of its replies up to the page that shows the games. The
 * first cases compare reply strings, parsed settings and configuration with fixed values and need
 * no other party. The later ones run a master, this game's reporter and a reporter of another
 * version in one process; their sockets are polled by the case itself, so steps that need an
 * answer wait through Until. A hosted game goes from the reporter to the master, from there to the
 * browser, and from the browser to the page's list.
 */
#include "game/frontend/GameServerList.h"

#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/frontend/CUIGameSpyServerList.h"
#include "game/frontend/CVXUIMainMenu.h"
#include "game/frontend/ProgramVersion.h"
#include "tests/game/frontend/FrontEndTestSupport.h"
#include "zovm/gfx/CResourceLoader.h"
#include "zovm/gfx/TextShadeCache.h"
#include "zovm/net/CSockShell.h"
#include "zovm/ui/CUIControl.h"
#include "zovm/ui/CUIList.h"

namespace game_server_list_test {

// CTest runs the cases of one suite side by side, each in a process of its
// own, and every case binds the same ports: so each process takes loopback
// addresses of its own, 127.24.x.y from its process id.
u32 ProcessLoopback(u32 n) {
  // The slot is below 16000, so slot << 2 stays below 64000 and fits the two low address bytes; n
  // may be 0 to 3. Process 20000 gives slot 4000, and with n = 1 the low bytes are 0x3E81:
  // 127.24.62.129.
  const u32 slot = static_cast<u32>(::getpid()) % 16000u;
  return 0x7F180000u | (slot << 2) | n;
}
const u32 MASTER_IP = ProcessLoopback(1);
const u32 HOST_IP = ProcessLoopback(2);
constexpr u16 MASTER_PORT = 28920;
constexpr u16 HOST_PORT = 28930;

TEST(ServerReplies, TextsOfTheDefaultAndOfAChangedRecord) {
  EXPECT_EQ(ServerVersionText(PROGRAM_VERSION), "1.02.00");
  EXPECT_EQ(ServerVersionText(0xAB0A0B07u), "10.11.07");  // bits 24-31 are not the major part
  EXPECT_EQ(ServerBasicReply("1.02.00"), "\\gamename\\dunmarrow\\gamever\\1.02.00\\location\\3");

  TServerSettings settings;
  // A rule that still has its default value is left out of the reply; rules and map are sent even
  // so.
  EXPECT_EQ(ServerRulesReply(settings), "\\rules\\1\\map\\0");
  // The info reply has no such shortcut: an empty host name is still sent as an empty value.
  EXPECT_EQ(ServerInfoReply(settings, 8000),
            "\\hostname\\\\hostport\\8000\\gamemode\\openplaying\\numplayers\\0\\maxplayers\\0");

  // The backslash separates the fields of a reply, so one inside a name must not reach it: "Ann\s
  // game" is sent as "Anns game".
  settings.SetHostName("Ann\\s game");
  settings.maxPlayers = 8;
  settings.currentPlayers = 3;
  settings.gold = 500;
  settings.fog = 0;
  settings.wild = 0;
  settings.size = 2;  // the default: left out
  // The reply gives the first four bytes of the map field as a little-endian number: 01 02 00 00
  // is 0x0201, or 513. The text after them does not show.
  std::memcpy(settings.map, "\x01\x02\x00\x00rest", 8);
  EXPECT_EQ(ServerRulesReply(settings), "\\rules\\1\\gold\\500\\fog\\0\\map\\513\\wild\\0");
  EXPECT_EQ(ServerInfoReply(settings, 8001),
            "\\hostname\\Anns game\\hostport\\8001\\gamemode\\openplaying\\numplayers\\3\\maxplayers\\8");
}

TEST(ServerReplies, HostNamesAreCutAtWholeCharacters) {
  TServerSettings settings;
  // 62 letters and a two-byte character make 64 bytes, one more than the 63 that fit. Cutting at
  // 63 would leave half a character, so the whole of it goes and 62 letters remain.
  const std::string name = std::string(62, 'n') + "\xC3\xA9" + "tail";
  settings.SetHostName(name.c_str());
  EXPECT_EQ(std::string(settings.hostName), std::string(62, 'n'));
  settings.SetHostName(std::string(100, 'x').c_str());
  EXPECT_EQ(std::strlen(settings.hostName), 63u);
}

// Each text is parsed and applied to a fresh record. Without rules, or with rules 0, the gold and
// fog in the text are ignored; with rules 1, a field that is absent keeps its default, and a flag
// such as fog 7 is stored as 1.
TEST(ServerSettingsFromValues, RuleFieldsAreReadOnlyWhenRulesAreOn) {
  const TServerSettings defaults;
  struct Case {
    const char* name;
    const char* text;
    i32 rules;
    i32 gold;
    u8 fog;
    i32 size;
  };
  const Case cases[] = {
      {"no rules", "\\hostname\\h\\numplayers\\2\\gold\\9\\fog\\0", 0, defaults.gold, defaults.fog, defaults.size},
      {"rules 0", "\\hostname\\h\\rules\\0\\gold\\9\\fog\\0", 0, defaults.gold, defaults.fog, defaults.size},
      {"the default rules reply", "\\hostname\\h\\rules\\1\\map\\0", 1, defaults.gold, defaults.fog, defaults.size},
      {"changed rules", "\\hostname\\h\\rules\\1\\gold\\9\\fog\\0\\size\\4", 1, 9, 0, 4},
      {"a flag other than 0 or 1", "\\rules\\1\\fog\\7", 1, defaults.gold, 1, defaults.size},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Parsed anew for each case, so that no key of the previous text can answer for a missing one.
    CServerListValues values;
    values.Parse(c.text, static_cast<u32>(std::strlen(c.text)));
    TServerSettings settings;
    ServerSettingsFromValues(values, settings);
    EXPECT_EQ(settings.rules, c.rules);
    EXPECT_EQ(settings.gold, c.gold);
    EXPECT_EQ(settings.fog, c.fog);
    EXPECT_EQ(settings.size, c.size);
    EXPECT_EQ(settings.wpop, defaults.wpop);
    EXPECT_EQ(settings.season, defaults.season);
  }
}

class ServerListConfigTest : public CurrentFolderTest {};

TEST_F(ServerListConfigTest, ReadFromConfigIni) {
  struct Case {
    const char* name;
    const char* text;
    bool inGame;
    std::string master;
  };
  const Case cases[] = {
      {"both", "[system]\nGameSpyInGame=1\n[Network]\nServerListMaster= 10.0.0.1:28900 \n", true, "10.0.0.1:28900"},
      {"no master", "[system]\nGameSpyInGame=1\n[Network]\nServerListMaster=\n", true, ""},
      {"switched off", "[system]\nGameSpyInGame=0\n[Network]\nServerListMaster=m:1\n", false, "m:1"},
      {"neither", "[system]\nMainMenu=1\n", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same file is overwritten for each case, and the configuration is read from it again.
    dir.Write("Config.ini", c.text);
    const TServerListConfig config = ReadServerListConfig("Config.ini");
    EXPECT_EQ(config.inGame, c.inGame);
    EXPECT_EQ(config.masterText, c.master);
    // The list needs both the switch and a master; either one alone leaves it off.
    EXPECT_EQ(config.Enabled(), c.inGame && !c.master.empty());
  }
  EXPECT_FALSE(ReadServerListConfig("missing.ini").Enabled());

  CTCPAddr address;
  // Without a port in the text the default master port is taken; a port after the colon replaces
  // it.
  EXPECT_TRUE(ResolveServerListMaster("10.0.0.1", address));
  EXPECT_EQ(address.GetPort(), SERVER_LIST_MASTER_PORT);
  EXPECT_TRUE(ResolveServerListMaster("10.0.0.1:7", address));
  EXPECT_EQ(address.GetPort(), 7);
  // Refused are an empty text, a missing host, a port that is missing, zero, above 65535 or not a
  // number, and the zero address.
  for (const char* bad : {"", ":5", "10.0.0.1:", "10.0.0.1:0", "10.0.0.1:70000", "10.0.0.1:x", "0.0.0.0:5"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(ResolveServerListMaster(bad, address));
  }
}

// A reporter of another version of the game.
class CForeignVersion : public IServerReportSource {
 public:
  // Reports from the start, so the master knows this server even while no game is hosted here.
  bool IsReporting() override { return true; }
  // The reply is built by the game's own function, so only the version sets it apart from a server
  // the browser accepts.
  void ReplyBasic(std::string& out) override { out += ServerBasicReply("9.99.99"); }
  void ReplyInfo(std::string& out) override { out += "\\hostname\\foreign\\numplayers\\1\\maxplayers\\2"; }
  void ReplyRules(std::string& out) override {}
  void ReplyPlayers(std::string& out) override {}
};

// A master, this machine's reporter and a reporter of another version, all
// on loopback under the network shell; the list's configuration names them.
class ServerListGameTest : public FrontEndTest {
 protected:
  void SetUp() override {
    FrontEndTest::SetUp();
    TServerListConfig config;
    config.inGame = true;
    // The address is written out as text so that it passes through the same master parsing as a
    // line of Config.ini. The shift binds before the mask: 0x7F183E81 gives 62 and 129.
    config.masterText = "127.24." + std::to_string(MASTER_IP >> 8 & 0xFF) + "." + std::to_string(MASTER_IP & 0xFF) + ":" +
                        std::to_string(MASTER_PORT);
    config.localIP = HOST_IP;
    config.basePort = HOST_PORT;
    // Set before a case starts the reporter or opens a page, since both work from this
    // configuration.
    SetServerListConfig(&config);
    ASSERT_EQ(master.Start(MASTER_IP, MASTER_PORT), nullptr);
  }
  void TearDown() override {
    // The frame goes first, while the reporter and the configuration its pages use are still
    // there. Cases that ended the frame themselves come through here a second time.
    EndFrame();
    StopServerReporting();
    SetServerListConfig(nullptr);
    FrontEndTest::TearDown();
  }
  // Polls the sockets and the page's messages until done holds (about 3 s at most).
  bool Until(const std::function<bool()>& done) {
    // A bounded count, so that an answer that never comes fails the caller's ASSERT and does not
    // hang the case. The condition is first tested after one poll.
    for (int i = 0; i < 3000; ++i) {
      NetPoll();
      Run(10);
      if (done()) return true;
      ::usleep(1000);
    }
    return false;
  }
  void HostGame(const char* name, i32 players) {
    CGameServerReporting* reporting = StartServerReporting();
    // An ASSERT leaves only this helper; the calling case goes on and fails at its next wait for
    // the master.
    ASSERT_NE(reporting, nullptr);
    TServerSettings settings;
    settings.SetHostName(name);
    settings.maxPlayers = 8;
    settings.currentPlayers = players;
    settings.exploration = 0;
    reporting->SetHostedGame(settings);
  }
  void ForeignHost() {
    const CTCPAddr masterAddress(MASTER_IP, MASTER_PORT);
    foreign.SetMaster(&masterAddress);
    // Both reporters share one address, so this one needs another port: 28930 + 5 = 28935. It
    // gives the same game name, which puts it in the same list at the master.
    ASSERT_EQ(foreign.Start(HOST_IP, HOST_PORT + 5, SERVER_LIST_GAME), nullptr);
  }

  // Declared first, so it is built before the master and the reporter that use the network and
  // destroyed after them.
  CSockShell shell{128};
  CServerListMaster master;
  // Must stand before the reporter, which is given its address.
  CForeignVersion foreignSource;
  CServerReporter foreign{&foreignSource};
};

TEST_F(ServerListGameTest, OnlyGamesOfThisVersionAreListedAndOnlyWhileHosted) {
  StartServerReporting();
  ForeignHost();
  // Nothing is hosted yet: only the other version's server is known.
  ASSERT_TRUE(Until([&] { return master.GetServerCount() == 1; }));
  HostGame("Ann's game", 3);
  ASSERT_TRUE(Until([&] { return master.GetServerCount() == 2; }));

  CGameServerBrowser* browser = AcquireServerBrowser();
  ASSERT_TRUE(browser->StartUpdate());
  EXPECT_FALSE(browser->StartUpdate());  // one update at a time
  ASSERT_TRUE(Until([&] { return !browser->IsUpdating(); }));
  // The count covers what the master returned, the foreign server included; the version is sorted
  // out by GetServer below.
  ASSERT_EQ(browser->Count(), 2u);
  std::vector<std::string> accepted;
  for (u32 i = 0; i < browser->Count(); ++i) {
    TServerSettings settings;
    std::unique_ptr<CTCPAddr> address;
    // A refused server returns false and leaves no address, which is how the other version's game
    // is skipped.
    if (!browser->GetServer(i, settings, address)) {
      EXPECT_EQ(address, nullptr);
      continue;
    }
    accepted.push_back(settings.hostName);
    EXPECT_EQ(settings.currentPlayers, 3);
    EXPECT_EQ(settings.exploration, 0);
    ASSERT_NE(address, nullptr);
    EXPECT_EQ(address->GetIP(), HOST_IP);
    EXPECT_EQ(address->GetPort(), HOST_PORT);
  }
  EXPECT_EQ(accepted, (std::vector<std::string>{"Ann's game"}));

  // The hosted game ends: the master forgets it and its queries go unanswered.
  GetServerReporting()->EndHostedGame();
  // One server is left, the foreign one, which goes on reporting.
  ASSERT_TRUE(Until([&] { return master.GetServerCount() == 1; }));
  ReleaseServerBrowser();
}

TEST_F(ServerListGameTest, TwoPagesShareOneBrowserThatGoesWithTheLast) {
  LinkMenuContent(dir.Path());
  CreateTextShadeCache();
  {
    // The block ends the resource cache scope before the text shade cache is destroyed; the frame
    // is ended inside it, so its windows go before both.
    TResourceCacheScope cache;
    MakeFrame();
    EXPECT_EQ(GetServerBrowser(), nullptr);
    auto* first = MakeWindow<CUIGameSpyServerList>();
    auto* second = MakeWindow<CUIGameSpyServerList>();
    EXPECT_EQ(first->GetBrowser(), second->GetBrowser());
    EXPECT_EQ(GetServerBrowser(), first->GetBrowser());
    // Opening the page is enough to start the reporter; no game needs to be hosted.
    EXPECT_NE(GetServerReporting(), nullptr);
    frame->ShowMenu(first);
    Run();
    // The second page replaces the first, which goes: the browser stays.
    frame->ShowMenu(second);
    Run();
    EXPECT_EQ(frame->GetCurrentMenu(), second);
    EXPECT_NE(GetServerBrowser(), nullptr);
    // Back from the last page returns to the main menu, and with that page its browser goes.
    frame->SendMessage(second, UIM_COMMAND, SERVER_LIST_BACK, 0, 0);
    Run();
    EXPECT_NE(dynamic_cast<CVXUIMainMenu*>(frame->GetCurrentMenu()), nullptr);
    EXPECT_EQ(GetServerBrowser(), nullptr);
    EndFrame();
  }
  DestroyTextShadeCache();
}

TEST_F(ServerListGameTest, PageListsTheHostedGamesAndShowsTheChosenOne) {
  LinkMenuContent(dir.Path());
  CreateTextShadeCache();
  {
    TResourceCacheScope cache;
    HostGame("Ann's game", 3);
    ForeignHost();
    ASSERT_TRUE(Until([&] { return master.GetServerCount() == 2; }));
    MakeFrame();
    auto* page = MakeWindow<CUIGameSpyServerList>();
    frame->ShowMenu(page);
    Run();
    ASSERT_EQ(frame->GetCurrentMenu(), page);
    CUISList* list = page->GetList();
    ASSERT_NE(list, nullptr);
    ASSERT_GE(list->GetCount(), 1);
    // The row the search shows until the first game answers.
    EXPECT_TRUE(page->GetBrowser()->IsUpdating());
    EXPECT_STREQ(list->GetItem(0)->text, "Searching for games...");
    ASSERT_TRUE(Until([&] { return !page->GetBrowser()->IsUpdating(); }));
    // The list is refilled at intervals, so the end of the update shows only after one more
    // interval.
    Run(SERVER_LIST_REFILL_MS);
    // The search row is gone and the other version's game is not listed.
    ASSERT_EQ(list->GetCount(), 1);
    EXPECT_STREQ(list->GetItem(0)->text, "Ann's game  3/8");
    list->SelectOnly(0, 1, 1);
    Run();
    // The rows of the details follow one another in the control's text without a separator, hence
    // "NoFog". Exploration is off because HostGame cleared it; the others keep the record's
    // defaults.
    EXPECT_EQ(ControlText(*page, SERVER_LIST_DETAILS),
              "Exploration: NoFog of war: YesShared control: YesShared support: Yes");
    EndFrame();
  }
  DestroyTextShadeCache();
}

}  // namespace game_server_list_test
