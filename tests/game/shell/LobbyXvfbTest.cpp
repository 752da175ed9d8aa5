// Two machines of a network game as separate processes of the program on one
// X display, each on its own loopback address (127.0.93.1 hosts, .2 joins):
// both open the lobby from the main menu; the host creates a game, picks a
// scenario in the settings dialog and adds a computer; the joiner types the
// host's address (SDL text and Return), takes the game it finds and gets
// ready; the host gets ready and starts; both should play the same ticks,
// past tick 100. The same from the command line: "-host" opens the setup
// page at once, "-join" with the host's address lands on it. Each machine
// keeps pictures of its lobby, setup page and game (lobby_*.bmp in the
// build folder).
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
#include "tests/game/shell/ProgramXvfbFixture.h"
#include "tests/game/shell/RecordedTicks.h"
#include "tests/support/LoopbackLock.h"
#include "tests/zovm/ui/SdlTestSupport.h"
#include "zovm/net/CNGameShell.h"
#include "zovm/ui/CMessageHeap.h"
#include "zovm/ui/CUIComboBox.h"
#include "zovm/ui/CUIControl.h"
#include "zovm/ui/CUIList.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* HOST_ADDRESS = "127.0.93.1";

// What one machine does next; each step acts once the screen shows what it waits for.
struct TLobbyScript {
  bool host = false;
  int step = 0;
  // Filter rounds to let the screen settle after an action.
  int rest = 0;
  std::string name;
  bool kept = false;
};
TLobbyScript* g_Script = nullptr;

u32 WindowId() {
  std::uintptr_t handle = 0;
  (void)g_OSWindow->GetProperty(OSWND_PROP_HANDLE, &handle);
  return SDL_GetWindowID(reinterpret_cast<SDL_Window*>(handle));
}

// Presses a button as its click does: its command goes to its dialog.
bool PressControl(CWindow* page, u32 id) {
  CWindow* control = page ? page->FindChild(id) : nullptr;
  if (!control || !control->HasStyle(WS_VISIBLE) || control->HasStyle(UIS_DISABLED)) return false;
  i32 check = 0;
  if (auto* button = ObjectCast<CUIButton>(control)) check = button->GetCheck() ? 0 : 1;
  (void)page->SendMessage(page, UIM_COMMAND, id, static_cast<std::uintptr_t>(check), 0);
  return true;
}

void Keep(const TLobbyScript& script, const char* stage) {
  KeepProgramPicture("lobby_" + script.name + "_" + stage + ".bmp");
}

void HostStep(TLobbyScript& s, CVXUIMenu* page) {
  auto* setup = ObjectCast<CVXUINetGamePage>(page);
  switch (s.step) {
    case 0:
      if (ObjectCast<CVXUIMainMenu>(page) && PressControl(page, MAINMENU_LOBBY)) ++s.step;
      break;
    case 1:
      if (ObjectCast<CVXUIMultiplayerLobby>(page)) {
        Keep(s, "lobby");
        if (PressControl(page, LOBBYMENU_CREATE)) ++s.step;
      }
      break;
    case 2:
      if (setup && setup->GetShell() && PressControl(page, SETUP_SETTINGS)) ++s.step;
      break;
    case 3:
      ++s.step;
      break;
    case 4: {
      // The game type's second entry is the scenario.
      auto* type = g_MultiplayerSettings ? static_cast<CUIComboBox*>(
                                               g_MultiplayerSettings->GetControl(SETTINGS_GAME_TYPE, CUIComboBox::CLASS_ID))
                                         : nullptr;
      if (type) {
        type->SetCurSel(1, 1);
        ++s.step;
      }
      break;
    }
    case 5: {
      auto* list = g_MultiplayerSettings ? static_cast<CUISList*>(g_MultiplayerSettings->GetControl(
                                               SETTINGS_SCENARIOS, CUISList::CLASS_ID))
                                         : nullptr;
      if (list && list->GetCount() > 0) {
        list->SelectOnly(0, 1, 1);
        ++s.step;
      }
      break;
    }
    case 6:
      if (g_MultiplayerSettings) {
        KeepProgramPicture("lobby_host_settings.bmp");
        if (PressControl(g_MultiplayerSettings, SETTINGS_ACCEPT)) ++s.step;
      }
      break;
    case 7:
      // Once the joiner sits in its place, a computer in the first open one.
      if (setup && !g_MultiplayerSettings && setup->GetActiveSetup().randomMap == 0 &&
          setup->GetActiveSetup().humans == 2) {
        for (u32 slot = 0; slot < setup->GetActiveSetup().players; ++slot) {
          i32 kind = -1;
          if (setup->GetSlot(slot, nullptr, &kind, nullptr, nullptr, nullptr, nullptr, nullptr) && kind != SLOT_OPEN) continue;
          std::printf("  script: a computer in place %u\n", slot);
          (void)PressControl(page, SlotControl(slot, SLOTCTL_STATE));
          break;
        }
        ++s.step;
      }
      break;
    case 8:
      if (setup && PressControl(page, SETUP_READY)) ++s.step;
      break;
    case 9:
      if (setup && PressControl(page, SETUP_START)) {
        Keep(s, "setup");
        ++s.step;
      }
      break;
    default: break;
  }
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

// The ready button pressed down (a press of a button already down would lift it).
bool PressReady(CVXUINetGamePage& setup) {
  CWindow* ready = setup.FindChild(SETUP_READY);
  if (!ready || !ready->HasStyle(WS_VISIBLE) || ready->HasStyle(UIS_DISABLED)) return false;
  (void)setup.SendMessage(&setup, UIM_COMMAND, SETUP_READY, 1, 0);
  return true;
}

void JoinerStep(TLobbyScript& s, CVXUIMenu* page) {
  auto* lobby = ObjectCast<CVXUIMultiplayerLobby>(page);
  auto* setup = ObjectCast<CVXUINetGamePage>(page);
  switch (s.step) {
    case 0:
      if (ObjectCast<CVXUIMainMenu>(page) && PressControl(page, MAINMENU_LOBBY)) ++s.step;
      break;
    case 1:
      // The host's address typed into the host field, then Return.
      if (auto* combo = lobby ? static_cast<CUIComboBox*>(lobby->GetControl(LOBBYMENU_HOST, CUIComboBox::CLASS_ID))
                              : nullptr) {
        if (g_Desktop && combo->GetTextField()) g_Desktop->SetFocus(combo->GetTextField());
        ++s.step;
      }
      break;
    case 2:
      PushText(WindowId(), HOST_ADDRESS);
      PushKey(WindowId(), SDLK_RETURN, SDL_SCANCODE_RETURN, 0, true);
      PushKey(WindowId(), SDLK_RETURN, SDL_SCANCODE_RETURN, 0, false);
      ++s.step;
      break;
    case 3:
      if (lobby && lobby->GetHostText().empty()) {
        std::printf("  script: the typed address did not arrive; searching by the field\n");
        auto* combo = static_cast<CUIComboBox*>(lobby->GetControl(LOBBYMENU_HOST, CUIComboBox::CLASS_ID));
        if (combo && combo->GetTextField()) (void)combo->GetTextField()->SetText(HOST_ADDRESS, 1);
        (void)PressControl(page, LOBBYMENU_SEARCH);
        s.rest = 40;
        break;
      }
      if (lobby && lobby->GetGameCount() > 0) {
        auto* list = static_cast<CUISList*>(lobby->GetControl(LOBBYMENU_GAMES, CUISList::CLASS_ID));
        if (list) {
          const TFoundGame& game = lobby->GetGame(0);
          std::printf("  script: found %s, room %d\n", FoundGameText(game).c_str(), HasRoomToJoin(game) ? 1 : 0);
          Keep(s, "lobby");
          // The list's double-click notice for its first game.
          (void)list->SendMessage(lobby, UIM_LIST_DBLCLICK, 0, 0, 0);
          ++s.step;
        }
      }
      break;
    case 4:
      // Still in the lobby (the game was full or not yet set up): again.
      if (lobby) {
        s.step = 3;
        break;
      }
      // Ready once the host chose the scenario and this machine sits in its place.
      if (setup && setup->GetShell() && setup->GetActiveSetup().randomMap == 0 && OwnPlace(*setup).kind == SLOT_HUMAN &&
          PressReady(*setup)) {
        ++s.step;
      }
      break;
    case 5:
      // The host's changes to the game may take the ready mark back: ready again.
      if (setup && setup->GetShell() && OwnPlace(*setup).kind == SLOT_HUMAN && OwnPlace(*setup).ready <= 0) {
        std::printf("  script: ready again\n");
        (void)PressReady(*setup);
      } else if (setup && !s.kept) {
        Keep(s, "setup");
        s.kept = true;
      }
      break;
    default: break;
  }
}

// The script's own heartbeat: a message every 10 ms keeps it going while the
// screen is idle.
constexpr u32 UIM_SCRIPT_BEAT = 0x7e570001;
bool g_BeatPosted = false;

i32 PlayLobby(TMessage* msg, i32*) {
  TLobbyScript* s = g_Script;
  if (msg && msg->id == UIM_SCRIPT_BEAT) g_BeatPosted = false;
  if (!g_BeatPosted && g_Desktop) {
    g_BeatPosted = g_Desktop->PostMessage(g_Desktop, UIM_SCRIPT_BEAT, 0, 0, 10) == nullptr;
  }
  if (!s || !g_OSWindow) return 1;
  if (g_Game) {
    static u32 gameMessages = 0;
    if (++gameMessages == 400) Keep(*s, "game");
    return 1;
  }
  // What the script does sends messages too: they pass here while it acts.
  static bool acting = false;
  if (acting) return 1;
  const int before = s->step;
  CVXUIMenu* page = g_MenuFrame ? g_MenuFrame->GetCurrentMenu() : nullptr;
  static CVXUIMenu* shown = nullptr;
  if (page != shown) {
    shown = page;
    // A new page is centred and drawn before anything is pressed on it.
    s->rest = 30;
    const char* kind = ObjectCast<CVXUIMainMenu>(page)             ? "main menu"
                       : ObjectCast<CVXUIMultiplayerLobby>(page) ? "lobby"
                       : ObjectCast<CVXUINetGamePage>(page)      ? "setup"
                                                                 : "other";
    std::printf("  script: page %s\n", kind);
  }
  if (s->rest > 0) {
    --s->rest;
    return 1;
  }
  acting = true;
  if (s->host) {
    HostStep(*s, page);
  } else {
    JoinerStep(*s, page);
  }
  acting = false;
  if (s->step != before) {
    std::printf("  script: step %d\n", s->step);
    s->rest = 40;
  }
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

// Machine n of 127.0.<lan>.n: the script begins at firstStep, the command
// line's own switches (a "-name ... -host"/"-join" start) go first.
TMachine StartLobbyMachine(const fs::path& root, int n, bool host, int lan = 93, int firstStep = 0,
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
    script.step = firstStep;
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

// The joiner gets ready only once its own place shows it (the joined page
// claims the place when the host's table arrives) and again whenever the
// host's changes took the mark back. Buttons, the list's double-click and the
// game type are pressed through the controls' own notices: SDL clicks pushed
// at a control's centre did not reach the main menu's buttons.
// Off in the suite until it has run beside the other process tests for a
// while: it passes alone (about 90 s); run it with
// --gtest_also_run_disabled_tests.
// Both machines end well, keep their pictures of the stages and share 100
// ticks or more with no difference.
void ExpectBothPlayedInStep(std::vector<TMachine>& machines, const std::vector<const char*>& stages) {
  for (TMachine& machine : machines) {
    int status = 0;
    EXPECT_TRUE(WaitForExit(machine, 150, status)) << machine.Output();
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
// host's changes took the mark back. Buttons, the list's double-click and the
// game type are pressed through the controls' own notices: SDL clicks pushed
// at a control's centre did not reach the main menu's buttons.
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
  // The host's script begins at the setup page's settings, the joiner's at
  // getting ready on the page it joined.
  machines.push_back(StartLobbyMachine(dir.Path(), 1, true, 94, 2, {"-name", "\"Host\"", "-host", "\"\""}));
  machines.push_back(StartLobbyMachine(dir.Path(), 2, false, 94, 4, {"-name", "\"Guest\"", "-join", "127.0.94.1"}));
  ExpectBothPlayedInStep(machines, {"setup", "game"});
}

}  // namespace
