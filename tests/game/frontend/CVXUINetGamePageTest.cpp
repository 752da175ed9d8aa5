#include "game/frontend/CVXUINetGamePage.h"

#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/frontend/CVXUIMPChat.h"
#include "game/frontend/CVXUIMultiplayerLobby.h"
#include "game/frontend/SetupServices.h"
#include "tests/game/frontend/FrontEndTestSupport.h"
#include "zovm/base/LittleEndian.h"
#include "zovm/net/CNGameShell.h"
#include "zovm/net/CSockShell.h"

namespace {

// A fixed map of four players whose peoples the map gives.
TVXGameSetup FourPlayerMap() {
  TVXGameSetup setup;
  InitSetup(setup);
  setup.players = 4;
  for (u32 i = 0; i < SETUP_SLOTS; ++i) setup.mapCtrl[i] = i < 4 ? SETUP_CONTROL_ANY : 0;
  const u8 races[SETUP_SLOTS] = {0, 1, 2, 3, 5, 5, 5, 5};
  std::memcpy(setup.mapRace, races, sizeof races);
  (void)SetSetupText(setup.map, sizeof setup.map, "scenarios/Moor");
  (void)SetSetupText(setup.victory, sizeof setup.victory, "2 Conquest");
  setup.key = ComputeSetupKey(setup);
  return setup;
}

void WriteExtra(TNPlayerEntry& entry, const TVXSetupPlayerExtra& extra) {
  u8 bytes[SETUP_PLAYER_EXTRA_SIZE];
  WriteSetupPlayerExtra(extra, bytes);
  std::memcpy(entry.record.extra, bytes, sizeof bytes);
}

// The shells of these tests have no sockets: what they send goes nowhere,
// and the players' entries are filled as the messages would fill them.
class NetGamePageTest : public MenuPageTest {
 protected:
  void SetUp() override {
    MenuPageTest::SetUp();
    MakeFrame();
  }
  CVXUINetGamePage* HostPage(const TVXGameSetup& setup) {
    auto* page = MakeWindow<CVXUINetGamePage>(true);
    page->GetSetup() = setup;
    u8 bytes[GAME_SETUP_SIZE];
    WriteGameSetup(setup, bytes);
    page->TakeShell(std::make_unique<CNGameShell>(&GameShellEvent, 5, "Moor", "Ann", nullptr, nullptr,
                                                  SETUP_PLAYER_EXTRA_SIZE, GAME_SETUP_SIZE, bytes, 8, nullptr));
    return page;
  }
  // A joiner in lobby slot localId whose host's description carries setup
  // (or the bytes given).
  template <class TPage = CVXUINetGamePage>
  TPage* JoinerPage(const TVXGameSetup& setup, u16 localId, const u8* rawSetup = nullptr) {
    TNGameDesc game;
    game.SetName("Moor");
    game.maxPlayers = 8;
    game.playerExtraSize = SETUP_PLAYER_EXTRA_SIZE;
    game.gameExtraSize = GAME_SETUP_SIZE;
    u8 bytes[GAME_SETUP_SIZE];
    WriteGameSetup(setup, bytes);
    std::memcpy(game.gameExtra, rawSetup ? rawSetup : bytes, GAME_SETUP_SIZE);
    auto* page = MakeWindow<TPage>(false);
    page->TakeShell(std::make_unique<CNGameShell>(&GameShellEvent, nullptr, nullptr, CTCPAddr(0x7F000001u, 40445),
                                                  localId, game));
    return page;
  }
  // Puts a player with these fields into lobby slot id.
  static void Seat(CVXUINetGamePage& page, u16 id, const char* name, i32 kind, i32 colour, i32 ready = 0) {
    TNPlayerEntry* entry = page.GetShell()->GetPlayer(id);
    ASSERT_NE(entry, nullptr);
    entry->present = 1;
    entry->active = 1;
    entry->record.SetName(name);
    TVXSetupPlayerExtra extra;
    extra.kind = kind;
    extra.colour = colour;
    extra.ready = ready;
    WriteExtra(*entry, extra);
  }
  static i32 SlotField(CVXUINetGamePage& page, u32 slot, i32 TVXSetupPlayerExtra::*field) {
    TVXSetupPlayerExtra got;
    if (!page.GetSlot(slot, nullptr, &got.kind, &got.colour, &got.ready, &got.race, &got.team, &got.bonus)) return -99;
    return got.*field;
  }
};

// A joiner takes the setup its host's description carries; one that fails
// the checks is never applied.
TEST_F(NetGamePageTest, JoinerTakesOnlyASetupThatPassesTheChecks) {
  const TVXGameSetup good = FourPlayerMap();
  CVXUINetGamePage* joined = JoinerPage(good, 1);
  EXPECT_FALSE(joined->IsSetupRefused());
  EXPECT_STREQ(joined->GetSetup().map, "scenarios/Moor");
  EXPECT_EQ(joined->GetSetup().players, 4);
  EXPECT_EQ(joined->LocalSlot(), 1u);

  struct TCase {
    const char* name;
    void (*spoil)(TVXGameSetup&);
    bool rekey;
  } cases[] = {
      {"another version's key", [](TVXGameSetup& s) { s.players = 3; }, false},
      {"an owner past the slots", [](TVXGameSetup& s) { s.owner[2] = 9; }, true},
      {"nine players", [](TVXGameSetup& s) { s.players = 9; }, true},
      {"a map outside scenarios", [](TVXGameSetup& s) { (void)SetSetupText(s.map, sizeof s.map, "../Moor"); }, true},
      {"a map without its zero", [](TVXGameSetup& s) { std::memset(s.map, 'a', sizeof s.map); }, true},
  };
  for (const TCase& c : cases) {
    TVXGameSetup bad = good;
    c.spoil(bad);
    if (c.rekey) bad.key = ComputeSetupKey(bad);
    CVXUINetGamePage* page = JoinerPage(bad, 1);
    EXPECT_TRUE(page->IsSetupRefused()) << c.name;
    // The page keeps the setup it was made with.
    EXPECT_STREQ(page->GetSetup().map, "") << c.name;
    delete page;
  }
}

// A player's record whose extra fails the checks reads as a closed place:
// none of its fields is shown.
TEST_F(NetGamePageTest, PlayerExtraThatFailsTheChecksIsNeverApplied) {
  CVXUINetGamePage* host = HostPage(FourPlayerMap());
  struct TCase {
    const char* name;
    TVXSetupPlayerExtra extra;
    bool applied;
  } cases[] = {
      {"a human in colour 11", {0, SLOT_HUMAN, 11, 4, 2, 0}, true},
      {"colour 12", {0, SLOT_HUMAN, 12, 4, 0, 0}, false},
      {"colour -2", {0, SLOT_HUMAN, -2, 4, 0, 0}, false},
      {"kind 5", {0, 5, 3, 4, 0, 0}, false},
      {"team 5", {0, SLOT_HUMAN, 3, 4, 5, 0}, false},
      {"people 6", {0, SLOT_HUMAN, 3, 6, 0, 0}, false},
      {"a bonus this machine lacks", {0, SLOT_HUMAN, 3, 4, 0, 1}, false},
  };
  for (const TCase& c : cases) {
    TNPlayerEntry* entry = host->GetShell()->GetPlayer(2);
    entry->present = 1;
    entry->active = 1;
    WriteExtra(*entry, c.extra);
    EXPECT_EQ(SlotField(*host, 2, &TVXSetupPlayerExtra::kind), c.applied ? SLOT_HUMAN : SLOT_CLOSED) << c.name;
    EXPECT_EQ(SlotField(*host, 2, &TVXSetupPlayerExtra::colour), c.applied ? c.extra.colour : -1) << c.name;
    // A closed place holds nobody and never holds the start back.
    if (!c.applied) {
      EXPECT_EQ(SlotField(*host, 2, &TVXSetupPlayerExtra::ready), 1) << c.name;
    }
  }
}

// The host holds the lobby places no playable slot belongs to, so joiners
// land only in the map's places; a larger map frees them again.
TEST_F(NetGamePageTest, HostReservesThePlacesBeyondTheMapsPlayers) {
  CVXUINetGamePage* host = HostPage(FourPlayerMap());
  CNGameShell& shell = *host->GetShell();
  for (u16 id = 1; id < 8; ++id) {
    EXPECT_EQ(shell.GetPlayer(id)->present, id >= 4 ? 1u : 0u) << id;
    EXPECT_EQ(shell.GetPlayer(id)->active, 0u) << id;
  }
  TVXGameSetup eight = FourPlayerMap();
  eight.players = 8;
  host->SetSetup(eight);
  for (u16 id = 1; id < 8; ++id) EXPECT_EQ(shell.GetPlayer(id)->present, 0u) << id;
  // The freed places count as free at once; the host's own reads as closed
  // until its page opens and seats it.
  EXPECT_EQ(host->GetSetup().free, 7);
  TVXGameSetup carried;
  ASSERT_TRUE(ReadGameSetup(shell.GetGame().gameExtra, GAME_SETUP_SIZE, carried));
  EXPECT_EQ(carried.players, 8);
  EXPECT_TRUE(HasCurrentSetupKey(carried));
}

// The chat window of the shown page stands in the page's chat place and
// leaves the settings summary, its scroll bar and every other control of the
// page in sight.
TEST_F(NetGamePageTest, TheChatStandsInItsPlaceBesideTheSummary) {
  CVXUINetGamePage* host = HostPage(FourPlayerMap());
  frame->ShowMenu(host);
  for (int i = 0; i < 20; ++i) Run();
  ASSERT_EQ(frame->GetCurrentMenu(), host);
  CVXUIMPChat* chat = host->GetChat();
  ASSERT_NE(chat, nullptr);
  TWinRect c;
  chat->GetRect(&c);
  const auto overlap = [&c](const TWinRect& r) {
    return c.left <= r.right && r.left <= c.right && c.top <= r.bottom && r.top <= c.bottom;
  };
  const auto inside = [](const TWinRect& inner, const TWinRect& outer) {
    return inner.left >= outer.left && inner.right <= outer.right && inner.top >= outer.top &&
           inner.bottom <= outer.bottom;
  };
  // The field the template frames the chat with.
  constexpr u32 CHAT_PLACE = 37120;
  CWindow* place = host->FindChild(CHAT_PLACE);
  ASSERT_NE(place, nullptr);
  TWinRect r;
  place->GetRect(&r);
  EXPECT_TRUE(inside(c, r)) << "the chat leaves its place";
  const TWinRect placeRect = r;
  ASSERT_NE(host->FindChild(SETUP_SUMMARY), nullptr);
  u32 checked = 0;
  for (CWindow* w = host->GetFirstChild(); w; w = w->GetNextSibling()) {
    if (w == place || !w->HasStyle(WS_VISIBLE)) continue;
    w->GetRect(&r);
    // The page's backdrop lies under its place as well.
    if (inside(placeRect, r)) continue;
    ++checked;
    EXPECT_FALSE(overlap(r)) << "the chat covers control " << w->GetId() << " at " << r.left << ", " << r.top;
  }
  EXPECT_GT(checked, 0u);
}

// Event 7: a colour taken by another player moves the local one to the next
// free colour, wrapping past 11.
TEST_F(NetGamePageTest, ColourCollisionMovesToTheNextFreeColour) {
  struct TCase {
    i32 own;
    std::vector<i32> others;
    i32 want;
  } cases[] = {
      {3, {3}, 4}, {3, {3, 4}, 5}, {11, {11, 0}, 1}, {3, {2}, 3}, {5, {}, 5},
  };
  for (const TCase& c : cases) {
    CVXUINetGamePage* page = JoinerPage(FourPlayerMap(), 1);
    Seat(*page, 1, "Bo", SLOT_HUMAN, c.own);
    u16 id = 0;
    for (i32 colour : c.others) {
      if (id == 1) ++id;
      Seat(*page, id++, "Other", SLOT_HUMAN, colour);
    }
    // A closed place's colour counts for nothing (two others at most: ids 0 and 2).
    Seat(*page, 3, "", SLOT_CLOSED, c.own);
    page->GetShell()->GetPlayer(3)->active = 0;
    GameShellEvent(page->GetShell(), NET_LOBBY_NOTE_TABLE, 0, 0);
    EXPECT_EQ(SlotField(*page, 1, &TVXSetupPlayerExtra::colour), c.want) << c.own;
    delete page;
  }
}

// A joiner that claims its place and gets ready before the host's player
// table arrives keeps both: the table's stale copy of its own record (empty,
// or an earlier claim) is replaced by the claim, which goes out again. The
// other players' records are the table's.
TEST_F(NetGamePageTest, JoinerKeepsItsClaimAndReadyWhenTheHostsTableArrives) {
  struct TCase {
    const char* stale;
    std::function<void(TNPlayerEntry&)> table;
  };
  const TCase cases[] = {
      {"an empty record", [](TNPlayerEntry& own) { own.record.Clear(); }},
      {"the claim before ready",
       [](TNPlayerEntry& own) {
         TVXSetupPlayerExtra extra;
         extra.kind = SLOT_HUMAN;
         extra.colour = 4;
         WriteExtra(own, extra);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.stale);
    CVXUINetGamePage* page = JoinerPage(FourPlayerMap(), 1);
    const i32 human = SLOT_HUMAN;
    const i32 colour = 4;
    const i32 notReady = 0;
    const i32 ready = 1;
    page->SetSlot(1, "Bo", &human, &colour, &notReady, nullptr, nullptr, nullptr);
    page->SetSlot(1, nullptr, nullptr, nullptr, &ready, nullptr, nullptr, nullptr);
    // The table: the host, and this machine's record as the host held it.
    Seat(*page, 0, "Ann", SLOT_HUMAN, 0, 1);
    c.table(*page->GetShell()->GetPlayer(1));
    GameShellEvent(page->GetShell(), NET_LOBBY_NOTE_TABLE, 0, 0);
    std::string name;
    i32 kind = SLOT_OPEN;
    i32 got = -1;
    i32 gotReady = -1;
    ASSERT_TRUE(page->GetSlot(1, &name, &kind, &got, &gotReady, nullptr, nullptr, nullptr));
    EXPECT_EQ(name, "Bo");
    EXPECT_EQ(kind, SLOT_HUMAN);
    EXPECT_EQ(got, 4);
    EXPECT_EQ(gotReady, 1);
    EXPECT_EQ(SlotField(*page, 0, &TVXSetupPlayerExtra::ready), 1);
    delete page;
  }
}

// Two humans trading places on a fixed map each take the people the map
// gives the new place; the owners trade and the setup goes out rekeyed.
TEST_F(NetGamePageTest, SwapTakesTheMapsPeopleOfTheNewPlace) {
  CVXUINetGamePage* host = HostPage(FourPlayerMap());
  Seat(*host, 0, "Ann", SLOT_HUMAN, 0);
  Seat(*host, 1, "Bo", SLOT_HUMAN, 1);
  host->SwapSlots(1, 3);
  EXPECT_EQ(host->GetSetup().owner[1], 3);
  EXPECT_EQ(host->GetSetup().owner[3], 1);
  EXPECT_EQ(host->SlotOfPlayer(1), 3u);
  // Bo now sits in slot 3, whose people the map fixes to 3.
  TVXSetupPlayerExtra bo;
  ASSERT_TRUE(ReadPlayerSlot(*host->GetShell()->GetPlayer(1), TSetupCheckLimits{}, bo));
  EXPECT_EQ(bo.race, 3);
  EXPECT_EQ(SlotField(*host, 3, &TVXSetupPlayerExtra::race), 3);
  TVXGameSetup carried;
  ASSERT_TRUE(ReadGameSetup(host->GetShell()->GetGame().gameExtra, GAME_SETUP_SIZE, carried));
  EXPECT_EQ(carried.owner[3], 1);
  EXPECT_TRUE(HasCurrentSetupKey(carried));
}

// A page whose game has started (what the start does besides is the
// setup page's).
class CStartedPage : public CVXUINetGamePage {
 public:
  explicit CStartedPage(bool host) : CVXUINetGamePage(host) {}
  void MarkStarted() { started = 1; }
};

// The end of the lobby game: kicked or cancelled by the host, its message
// two seconds later, never once the game started.
TEST_F(NetGamePageTest, EndOfTheLobbyGameAfterTwoSeconds) {
  struct TCase {
    const char* name;
    bool kickLocal;
    bool startFirst;
    const char* message;
  } cases[] = {
      {"kicked", true, false, "You were kicked from the game"},
      {"another kicked, host gone", false, false, "The game was canceled by the host"},
      {"started meanwhile", true, true, nullptr},
  };
  for (const TCase& c : cases) {
    auto* lobby = MakeWindow<CVXUIMultiplayerLobby>();
    frame->ShowMenu(lobby);
    Run();
    CStartedPage* page = JoinerPage<CStartedPage>(FourPlayerMap(), 2);
    frame->ShowMenu(page);
    Run();
    ASSERT_EQ(frame->GetCurrentMenu(), page) << c.name;
    GameShellEvent(page->GetShell(), NET_LOBBY_NOTE_KICK, -1, c.kickLocal ? 2 : 3);
    GameShellEvent(page->GetShell(), NET_LOBBY_NOTE_LOST, 0, 0);
    if (c.startFirst) page->MarkStarted();
    EXPECT_STREQ(page->CancelMessageKey(), c.kickLocal ? "You were kicked from the game"
                                                       : "The game was canceled by the host") << c.name;
    Run(1990);
    EXPECT_EQ(frame->GetCurrentMenu(), page) << c.name;
    Run(20);
    Run();
    if (c.message) {
      EXPECT_NE(ObjectCast<CVXUIMultiplayerLobby>(frame->GetCurrentMenu()), nullptr) << c.name;
    } else {
      EXPECT_EQ(frame->GetCurrentMenu(), page) << c.name;
    }
  }
}

}  // namespace

namespace {

// Polls the network and the frame's messages until done, for about two seconds.
bool PollFor(const std::function<bool()>& done, const std::function<void()>& run) {
  for (int round = 0; round < 400; ++round) {
    NetPoll();
    run();
    if (done()) return true;
    ::usleep(5000);
  }
  return false;
}

CVXUINetGamePage* g_JoinedPage = nullptr;
int JoinOwner(CNGameLocator*, u32 code, std::uintptr_t first, std::uintptr_t) {
  if (code == LOCATOR_JOINED && g_JoinedPage) {
    g_JoinedPage->TakeShell(std::unique_ptr<CNGameShell>(reinterpret_cast<CNGameShell*>(first)));
  }
  return 0;
}

void Press(CVXUINetGamePage& page, u32 id, i32 check) {
  TMessage msg{};
  msg.id = UIM_COMMAND;
  msg.param1 = id;
  msg.param2 = static_cast<std::uintptr_t>(check);
  (void)page.OnMessage(&msg);
}

// Over real sockets: the lobby's Create hosts a game; a second machine's
// page joins it, takes the host's setup and a place of its own; both get
// ready and the host's start button opens.
TEST_F(NetGamePageTest, CreatedGameIsJoinedAndBothGetReady) {
  CSockShell net{64};
  dir.Write("data/RandomMap/Continent.rm.xml",
            "<map-template name=\"Continent\"><limit map-size=\"medium\" max-players=\"4\"/><land/></map-template>");
  const u32 savedIP = g_LobbyLocalIP;
  g_LobbyLocalIP = 0x7F005C01;  // 127.0.92.1, the host
  auto* lobby = MakeWindow<CVXUIMultiplayerLobby>();
  frame->ShowMenu(lobby);
  Run();
  lobby->CreateGame();
  Run();
  for (int i = 0; i < 20; ++i) Run();
  auto* host = ObjectCast<CVXUINetGamePage>(frame->GetCurrentMenu());
  g_LobbyLocalIP = savedIP;
  ASSERT_NE(host, nullptr);
  ASSERT_NE(host->GetShell(), nullptr);
  host->GetShell()->SetAccepting(true);
  EXPECT_EQ(host->GetSetup().humans, 1);

  CTCPGameLocator locator(&JoinOwner, &GameShellEvent, 0x7F005C02);
  ASSERT_EQ(locator.StartSearch("127.0.92.1", -2000), nullptr);
  ASSERT_TRUE(PollFor([&] { return locator.GetFoundCount() > 0; }, [&] { Run(); }));
  EXPECT_TRUE(IsGameOfThisVersion(locator.GetFound(0)));
  g_JoinedPage = MakeWindow<CVXUINetGamePage>(false);
  CVXUINetGamePage* joiner = g_JoinedPage;
  locator.StopSearch();
  ASSERT_EQ(locator.JoinGame(0, nullptr), nullptr);
  ASSERT_TRUE(PollFor([&] { return joiner->GetShell() != nullptr; }, [&] { Run(); }));
  g_JoinedPage = nullptr;
  EXPECT_FALSE(joiner->IsSetupRefused());
  EXPECT_EQ(std::string(joiner->GetSetup().map), std::string(host->GetSetup().map));
  (void)joiner->LoadMenuIni();
  joiner->Open();
  const u32 joinerSlot = joiner->LocalSlot();
  EXPECT_NE(joinerSlot, 0u);
  ASSERT_TRUE(PollFor(
      [&] {
        i32 kind = -1;
        return host->GetSlot(joinerSlot, nullptr, &kind, nullptr, nullptr, nullptr, nullptr, nullptr) &&
               kind == SLOT_HUMAN && host->GetSetup().humans == 2;
      },
      [&] { Run(); }));
  // The joiner learns the host's counts and sees the host's place.
  ASSERT_TRUE(PollFor([&] { return joiner->GetSetup().humans == 2; }, [&] { Run(); }));
  i32 hostKind = -1;
  EXPECT_TRUE(joiner->GetSlot(0, nullptr, &hostKind, nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(hostKind, SLOT_HUMAN);

  CWindow* start = host->FindChild(SETUP_START);
  ASSERT_NE(start, nullptr);
  EXPECT_TRUE(start->HasStyle(UIS_DISABLED));
  Press(*host, SETUP_READY, 1);
  Press(*joiner, SETUP_READY, 1);
  EXPECT_TRUE(PollFor([&] { return !start->HasStyle(UIS_DISABLED); }, [&] { Run(); }));

  // A computer player runs on the host: its record carries the host's
  // address, on both machines.
  u32 open = 0;
  for (u32 s = 1; s < host->GetSetup().players && open == 0; ++s) {
    i32 kind = -1;
    if (s != joinerSlot && (!host->GetSlot(s, nullptr, &kind, nullptr, nullptr, nullptr, nullptr, nullptr) || kind == SLOT_OPEN)) {
      open = s;
    }
  }
  ASSERT_NE(open, 0u);
  const i32 computer = SLOT_COMPUTER;
  host->SetSlot(open, "", &computer, nullptr, nullptr, nullptr, nullptr, nullptr);
  const u8 id = host->GetSetup().owner[open];
  auto addressOf = [id](CVXUINetGamePage& page) {
    const TNPlayerEntry* entry = page.GetShell()->GetPlayer(id);
    return entry && entry->active ? little_endian::GetU32(entry->record.address + 4) : 0u;
  };
  constexpr u32 HOST_IN_RECORD = 0x015C007Fu;  // 127.0.92.1, first dotted number lowest
  EXPECT_EQ(addressOf(*host), HOST_IN_RECORD);
  EXPECT_TRUE(PollFor([&] { return addressOf(*joiner) == HOST_IN_RECORD; }, [&] { Run(); }));
  delete joiner;
}

}  // namespace
