// Two machines of a network game as separate processes of the program on one
// X display, each on its own loopback address (127.0.93.1 hosts, .2 joins),
// each played by SDL clicks and keys only: both open the lobby from the main
// menu; the host creates a game, picks a scenario in the settings dialog
// and adds a computer; the joiner types the host's address into the host
// field (key by key, then Return), double-clicks the game it finds and gets
// ready; the host gets ready and starts; both should play the same ticks,
// past tick 100. The same from the command line: "-host" opens the setup
// page at once, "-join" with the host's address lands on it. Each machine
// keeps pictures of its lobby, setup page and game (lobby_*.bmp in the
// build folder). A "-join" at an address where no game is hosted ends the
// program after its searches.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "game/frontend/CVXUIMainMenu.h"
#include "game/frontend/CVXUIMultiplayerLobby.h"
#include "game/frontend/CVXUIMultiplayerSettings.h"
#include "game/frontend/CVXUINetGamePage.h"
#include "game/modes/CVXBasicGame.h"
#include "game/shell/ProgramMain.h"
#include "game/shell/ShellTrace.h"
#include "tests/game/shell/GameMenuXvfb.h"
#include "tests/game/shell/ProgramXvfbFixture.h"
#include "tests/game/shell/RecordedTicks.h"
#include "tests/support/LoopbackLock.h"
#include "tests/zovm/ui/SdlTestSupport.h"
#include "zovm/net/CNGameShell.h"
#include "zovm/net/CNetAddr.h"
#include "zovm/ui/CMessageHeap.h"
#include "zovm/ui/CUIComboBox.h"
#include "zovm/ui/CUIControl.h"
#include "zovm/ui/CUIList.h"
#include "zovm/ui/CUITextW.h"

namespace {

namespace fs = std::filesystem;

// Inputs at most this often; after one, the screen gets this long to show
// what it did; a page acts only once it has been placed this long.
constexpr u32 LOBBY_TURN_MS = 100;
constexpr u32 LOBBY_AFTER_INPUT_MS = 400;
constexpr u32 LOBBY_PAGE_SETTLE_MS = 600;
// A double click that took no game is tried again after this long.
constexpr u32 LOBBY_JOIN_WAIT_MS = 3000;

// What one machine's player sees and did. Each turn looks at the screen and
// makes the one input that brings the run on; an input that got lost is
// simply made again on a later turn.
struct TLobbyScript {
  bool host = false;
  std::string hostAddress;  // the address the joiner types
  std::string name;         // of the pictures
  CWindow* page = nullptr;  // the page last seen, and since when
  u32 pageSince = 0;
  u32 lastTurn = 0;
  u32 quietUntil = 0;
  u32 joinClickedAt = 0;
  std::set<std::string> kept;
  u32 gameMessages = 0;
};
TLobbyScript* g_Script = nullptr;

void KeepOnce(TLobbyScript& script, const char* stage) {
  if (!script.kept.insert(stage).second) return;
  KeepProgramPicture("lobby_" + script.name + "_" + stage + ".bmp");
}

u32 ScriptNow() { return g_OSApp ? g_OSApp->GetTime() : 0; }

// An input was made: nothing more until the screen has shown it.
void Acted(TLobbyScript& s, const char* what) {
  std::printf("  script: %s\n", what);
  s.quietUntil = ScriptNow() + LOBBY_AFTER_INPUT_MS;
}

struct TOwnPlace {
  i32 kind = -1;
  i32 ready = -1;
};

// This machine's place as its page shows it.
TOwnPlace OwnPlace(CVXUINetGamePage& setup) {
  TOwnPlace place;
  if (!setup.GetSlot(setup.LocalSlot(), nullptr, &place.kind, nullptr, &place.ready, nullptr, nullptr, nullptr)) {
    place = TOwnPlace{};
  }
  return place;
}

// The host in the settings dialog (the setup page hides under it): the
// scenario game type, the first scenario, OK.
void HostInSettings(TLobbyScript& s, CVXUIMultiplayerSettings& settings) {
  auto* type = static_cast<CUIComboBox*>(settings.GetControl(SETTINGS_GAME_TYPE, CUIComboBox::CLASS_ID));
  auto* list = static_cast<CUISList*>(settings.GetControl(SETTINGS_SCENARIOS, CUISList::CLASS_ID));
  // The game type's second entry is the scenario.
  if (type && type->GetCurSel() != 1) {
    if (ClickProgramComboItem(type, 1)) Acted(s, "the game type");
  } else if (list && list->GetCount() > 0 && list->GetFirstSelected() != 0) {
    if (ClickProgramListItem(list, 0)) Acted(s, "the first scenario");
  } else if (list && list->GetFirstSelected() == 0) {
    KeepOnce(s, "settings");
    if (ClickProgramControl(settings.FindChild(SETTINGS_ACCEPT))) Acted(s, "OK");
  }
}

// The host's part on its setup page: the scenario through the settings
// dialog, a computer once the joiner sits in its place, ready, Start.
void HostOnSetupPage(TLobbyScript& s, CVXUINetGamePage& setup) {
  const TVXGameSetup& active = setup.GetActiveSetup();
  if (active.randomMap != 0) {
    if (ClickProgramControl(setup.FindChild(SETUP_SETTINGS))) Acted(s, "settings");
    return;
  }
  // The joiner first: its place must not become the computer's.
  if (active.humans < 2) return;
  bool computer = false;
  i32 open = -1;
  for (u32 slot = 0; slot < active.players; ++slot) {
    i32 kind = -1;
    if (!setup.GetSlot(slot, nullptr, &kind, nullptr, nullptr, nullptr, nullptr, nullptr)) kind = SLOT_OPEN;
    computer = computer || kind == SLOT_COMPUTER;
    if (kind == SLOT_OPEN && open < 0) open = static_cast<i32>(slot);
  }
  if (!computer && open >= 0) {
    if (ClickProgramControl(setup.FindChild(SlotControl(static_cast<u32>(open), SLOTCTL_STATE)))) {
      Acted(s, "a computer in the first open place");
    }
    return;
  }
  if (OwnPlace(setup).ready <= 0) {
    if (ClickProgramControl(setup.FindChild(SETUP_READY))) Acted(s, "ready");
    return;
  }
  // Start is enabled once every place is ready; again until the countdown runs.
  CWindow* start = setup.FindChild(SETUP_START);
  if (start && start->HasStyle(WS_VISIBLE) && !start->HasStyle(UIS_DISABLED)) {
    KeepOnce(s, "setup");
    if (ClickProgramControl(start)) Acted(s, "Start");
  }
}

// The host field's text as it stands.
std::string FieldText(CUIComboBox* combo) {
  char text[256] = {};
  if (!combo || !combo->GetTextField() || combo->GetTextField()->GetText(text, sizeof text)) return "";
  return text;
}

// Whether the found game came from that address ("a.b.c.d").
bool FoundAt(const TFoundGame& game, const std::string& address) {
  if (!game.address) return false;
  const u8* bytes = game.address->SockAddrBytes();
  char text[32];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", bytes[4], bytes[5], bytes[6], bytes[7]);
  return address == text;
}

// The joiner in the lobby: the host's address typed into the host field
// (cleared first when something else stands there), Return, then a double
// click on the host's game once it is listed.
void JoinerInLobby(TLobbyScript& s, CVXUIMultiplayerLobby& lobby) {
  auto* combo = static_cast<CUIComboBox*>(lobby.GetControl(LOBBYMENU_HOST, CUIComboBox::CLASS_ID));
  if (!combo || !combo->GetTextField()) return;
  if (lobby.GetHostText() != s.hostAddress) {
    const std::string typed = FieldText(combo);
    if (g_Desktop && g_Desktop->GetFocus() != combo->GetTextField()) {
      if (ClickProgramControl(combo->GetTextField())) Acted(s, "the host field");
    } else if (typed == s.hostAddress) {
      PressProgramKey(SDLK_RETURN);
      Acted(s, "Return");
    } else if (!typed.empty()) {
      PressProgramKey(SDLK_END);
      for (size_t n = 0; n < typed.size(); ++n) PressProgramKey(SDLK_BACKSPACE);
      Acted(s, "the field cleared");
    } else {
      TypeProgramText(s.hostAddress);
      PressProgramKey(SDLK_RETURN);
      Acted(s, "the host's address typed");
    }
    return;
  }
  auto* list = static_cast<CUISList*>(lobby.GetControl(LOBBYMENU_GAMES, CUISList::CLASS_ID));
  if (!list || ScriptNow() - s.joinClickedAt < LOBBY_JOIN_WAIT_MS) return;
  for (u32 i = 0; i < lobby.GetGameCount(); ++i) {
    const TFoundGame& game = lobby.GetGame(i);
    if (!FoundAt(game, s.hostAddress)) continue;
    std::printf("  script: found %s, room %d\n", FoundGameText(game).c_str(), HasRoomToJoin(game) ? 1 : 0);
    KeepOnce(s, "lobby");
    if (HasRoomToJoin(game) && ClickProgramListItem(list, static_cast<i32>(i), true)) {
      s.joinClickedAt = ScriptNow();
      Acted(s, "a double click on the host's game");
    }
    return;
  }
}

// The joiner on the game's page: ready once the host chose the scenario and
// this machine sits in its place, and again whenever the host's changes
// took the mark back.
void JoinerOnSetupPage(TLobbyScript& s, CVXUINetGamePage& setup) {
  if (!setup.GetShell() || setup.GetActiveSetup().randomMap != 0) return;
  const TOwnPlace place = OwnPlace(setup);
  if (place.kind != SLOT_HUMAN) return;
  // The page with the host's scenario and this machine in its place (the
  // host may start soon after the mark).
  KeepOnce(s, "setup");
  if (place.ready <= 0 && ClickProgramControl(setup.FindChild(SETUP_READY))) Acted(s, "ready");
}

// The script's own heartbeat: a message every 10 ms keeps it going while
// the screen is idle.
bool g_BeatPosted = false;

i32 PlayLobby(TMessage* msg, i32*) {
  TLobbyScript* s = g_Script;
  if (msg && msg->id == UIM_TEST_KEEP_ALIVE) g_BeatPosted = false;
  if (!g_BeatPosted && g_Desktop) {
    g_BeatPosted = g_Desktop->PostMessage(g_Desktop, UIM_TEST_KEEP_ALIVE, 0, 0, 10) == nullptr;
  }
  if (!s || !g_OSWindow) return 1;
  if (g_Game) {
    if (++s->gameMessages == 400) KeepOnce(*s, "game");
    return 1;
  }
  // What the script does sends messages too: they pass here while it acts.
  static bool acting = false;
  if (acting) return 1;
  const u32 now = ScriptNow();
  if (now - s->lastTurn < LOBBY_TURN_MS || static_cast<i32>(now - s->quietUntil) < 0) return 1;
  s->lastTurn = now;
  CVXUIMenu* page = g_MenuFrame ? g_MenuFrame->GetCurrentMenu() : nullptr;
  // The settings dialog stands over its page, which hides meanwhile.
  CVXUIMultiplayerSettings* settings = s->host ? g_MultiplayerSettings : nullptr;
  if (settings ? !settings->IsReady() || !settings->HasStyle(WS_VISIBLE) : !ProgramPagePlaced(page)) return 1;
  CWindow* shown = settings ? static_cast<CWindow*>(settings) : page;
  if (shown != s->page) {
    s->page = shown;
    s->pageSince = now;
    const char* kind = settings                                    ? "settings"
                       : ObjectCast<CVXUIMainMenu>(page)           ? "main menu"
                       : ObjectCast<CVXUIMultiplayerLobby>(page) ? "lobby"
                       : ObjectCast<CVXUINetGamePage>(page)      ? "setup"
                                                                 : "other";
    std::printf("  script: page %s\n", kind);
  }
  if (now - s->pageSince < LOBBY_PAGE_SETTLE_MS) return 1;
  acting = true;
  if (settings) {
    HostInSettings(*s, *settings);
  } else if (ObjectCast<CVXUIMainMenu>(page)) {
    if (ClickProgramControl(page->FindChild(MAINMENU_LOBBY))) Acted(*s, "Lobby");
  } else if (auto* lobby = ObjectCast<CVXUIMultiplayerLobby>(page)) {
    if (s->host) {
      KeepOnce(*s, "lobby");
      if (ClickProgramControl(page->FindChild(LOBBYMENU_CREATE))) Acted(*s, "Create");
    } else {
      JoinerInLobby(*s, *lobby);
    }
  } else if (auto* setup = ObjectCast<CVXUINetGamePage>(page); setup && setup->GetShell()) {
    if (s->host) {
      HostOnSetupPage(*s, *setup);
    } else {
      JoinerOnSetupPage(*s, *setup);
    }
  }
  acting = false;
  return 1;
}

struct TMachine {
  std::string folder;
  pid_t pid = -1;
  std::string Output() const {
    std::ifstream out(folder + "/out.txt");
    return std::string((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
  }
};

// A machine's folder over the build's packs and games, the scenario the host
// offers, ticks of 20 ms.
void MakeMachineFolder(const fs::path& folder) {
  const fs::path run = BinaryDir() + "/run";
  fs::create_directories(folder / "Scenarios");
  for (const char* name : {"Packs", "Local", "games", "adventures", "rle.mmp"}) fs::create_symlink(run / name, folder / name);
  for (const fs::directory_entry& scenario : fs::directory_iterator(run / "Scenarios")) {
    fs::create_symlink(scenario.path(), folder / "Scenarios" / scenario.path().filename());
  }
  std::ofstream(folder / "Config.ini") << "[system]\nMainMenu=1\nNoSplash=1\nSinglepalyerMap=games/sample\nNewPF=2\n"
                                          "DefaultPlayerName=noname\n[Network]\nUpdateServer=\nMinTickSize=20\n"
                                          "MaxTickSize=2000\nTransPort=40447\n[SoundConfig]\nSound=0\n";
  std::ofstream(folder / "settings.ini") << "[Language]\nDefault=English\n[Options]\nResolution=1\n";
}

// Machine n of 127.0.<lan>.n (the host is .1); the command line's own
// switches (a "-name ... -host"/"-join" start) go first.
TMachine StartLobbyMachine(const fs::path& root, int n, bool host, int lan = 93,
                           const std::vector<std::string>& start = {}) {
  TMachine machine;
  machine.folder = (root / ("m" + std::to_string(n))).string();
  MakeMachineFolder(machine.folder);
  machine.pid = fork();
  if (machine.pid == 0) {
    if (::chdir(machine.folder.c_str()) != 0) _exit(90);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    setenv("XDG_RUNTIME_DIR", machine.folder.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (machine.folder + "/config").c_str(), 1);
    if (!std::freopen("out.txt", "w", stdout)) _exit(91);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    static TLobbyScript script;
    script.host = host;
    script.hostAddress = "127.0." + std::to_string(lan) + ".1";
    script.name = std::string(start.empty() ? "" : "cl_") + (host ? "host" : "joiner");
    g_Script = &script;
    CShellTraceScope trace;
    trace.onEvent = [](const std::string& event) {
      if (event == "start-mode loop" && g_MessageHeap) (void)g_MessageHeap->AddFilter(&PlayLobby, 0);
    };
    const std::string own = "-netaddr=127.0." + std::to_string(lan) + "." + std::to_string(n);
    // Each machine gives its player's orders from a seeded feed: the ticks
    // that carry orders are the ones recorded.
    const std::string feed = "-feed=" + std::to_string(1000 + n);
    std::vector<std::string> args = {"./zvgame"};
    args.insert(args.end(), start.begin(), start.end());
    for (const char* more : {"-nosplash", "-frames=6000", "-record=ticks.rpl"}) args.emplace_back(more);
    args.push_back(own);
    args.push_back(feed);
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    std::fflush(stdout);
    _exit(ProgramMain(static_cast<int>(argv.size()), argv.data()));
  }
  return machine;
}

bool WaitForExit(TMachine& machine, int seconds, int& status) {
  for (int i = 0; i < seconds * 20; ++i) {
    if (::waitpid(machine.pid, &status, WNOHANG) == machine.pid) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(machine.pid, SIGKILL);
  ::waitpid(machine.pid, &status, 0);
  return false;
}

class LobbyXvfbTest : public ProgramXvfbTest {};

// Both machines end well, keep their pictures of the stages and share 100
// ticks or more with no difference.
void ExpectBothPlayedInStep(std::vector<TMachine>& machines, const std::vector<const char*>& stages) {
  for (TMachine& machine : machines) {
    int status = 0;
    // Generous: on a loaded machine a run has taken over 130 s.
    EXPECT_TRUE(WaitForExit(machine, 240, status)) << machine.Output();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << machine.Output();
  }
  for (const TMachine& machine : machines) {
    for (const fs::directory_entry& entry : fs::directory_iterator(machine.folder)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("lobby_", 0) != 0) continue;
      std::error_code ec;
      fs::copy_file(entry.path(), BinaryDir() + "/" + name, fs::copy_options::overwrite_existing, ec);
    }
    for (const char* stage : stages) {
      bool kept = false;
      for (const fs::directory_entry& entry : fs::directory_iterator(machine.folder)) {
        const std::string name = entry.path().filename().string();
        kept = kept || (name.rfind("lobby_", 0) == 0 && name.find(std::string("_") + stage + ".bmp") != std::string::npos);
      }
      EXPECT_TRUE(kept) << stage << machine.Output();
    }
  }
  const TRecordedTicks ticks =
      CompareRecordedTicks({fs::path(machines[0].folder) / "ticks.rpl", fs::path(machines[1].folder) / "ticks.rpl"});
  EXPECT_EQ(ticks.failure, "");
  EXPECT_GE(ticks.common, 100u) << machines[0].Output() << machines[1].Output();
  EXPECT_EQ(ticks.differs, "");
}

// The joiner gets ready only once its own place shows it (the joined page
// claims the place when the host's table arrives) and again whenever the
// host's changes took the mark back. Every input is an SDL click or key at
// a page the frame has placed.
// Like the other process tests of network games, the machines run while
// this process holds the loopback lock: beside another such game their
// start reported differences.
TEST_F(LobbyXvfbTest, TwoMachinesMeetInTheLobbyAndPlayInStep) {
  const CLoopbackLock loopback;
  std::vector<TMachine> machines;
  machines.push_back(StartLobbyMachine(dir.Path(), 1, true));
  machines.push_back(StartLobbyMachine(dir.Path(), 2, false));
  ExpectBothPlayedInStep(machines, {"lobby", "setup", "game"});
}

// The command line's host opens the setup page of a new game at once; its
// joiner finds the host at the address given, joins without a password and
// is on that game's setup page; from there the host picks a scenario, both
// get ready, the host starts and both play in step (127.0.94.x).
TEST_F(LobbyXvfbTest, CommandLineHostAndJoinerMeetOnTheSetupPageAndPlayInStep) {
  const CLoopbackLock loopback;
  std::vector<TMachine> machines;
  machines.push_back(StartLobbyMachine(dir.Path(), 1, true, 94, {"-name", "\"Host\"", "-host", "\"\""}));
  machines.push_back(StartLobbyMachine(dir.Path(), 2, false, 94, {"-name", "\"Guest\"", "-join", "127.0.94.1"}));
  ExpectBothPlayedInStep(machines, {"setup", "game"});
}

// A "-join" at an address where no game is hosted (127.0.95.1) searches
// there with its thirty searches of 2.5 s, shows no page, and then ends the
// program, saying it found no game: the run takes about 75 s. It binds only
// its own address and needs no loopback lock.
TEST_F(LobbyXvfbTest, CommandLineJoinThatFindsNoGameEndsTheProgram) {
  TMachine machine = StartLobbyMachine(dir.Path(), 2, false, 95, {"-name", "\"Guest\"", "-join", "127.0.95.1"});
  int status = 0;
  ASSERT_TRUE(WaitForExit(machine, 180, status)) << machine.Output();
  const std::string out = machine.Output();
  ASSERT_TRUE(WIFEXITED(status)) << status << out;
  // The program leaves as by a quit: only a network game that cannot start fails the run.
  EXPECT_EQ(WEXITSTATUS(status), 0) << out;
  EXPECT_NE(out.find("lobby: no game joined at 127.0.95.1"), std::string::npos) << out;
  EXPECT_EQ(out.find("script: page"), std::string::npos) << "no page shown" << out;
  EXPECT_EQ(out.find("\n  game: "), std::string::npos) << "no game started" << out;
}

}  // namespace
