// Machines of a network game as separate processes of the program, each on
// its own loopback address (127.0.57.x, apart from the other network tests'
// machines), hosting the eight-place scenario "ValleyEight": the host and
// seven joiners reach the full table, chat, one is kicked, one leaves, two
// more take the free places, and the host's start brings all eight into the
// game with the same addresses, playing in step; the host and three joiners
// play in step beside the computer players of the places nobody took.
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

#include "game/shell/ProgramMain.h"
#include "tests/support/LoopbackLock.h"
#include "tests/game/shell/HeadlessProgram.h"
#include "tests/game/shell/RecordedTicks.h"
#include "tests/support/TempDir.h"

namespace {

namespace fs = std::filesystem;

// One machine: its folder, the pipe to its standard input, its process.
struct TLobbyProcess {
  std::string folder;
  int input = -1;
  pid_t pid = -1;

  std::string Output() const {
    std::ifstream out(folder + "/out.txt");
    return std::string((std::istreambuf_iterator<char>(out)), std::istreambuf_iterator<char>());
  }
  void Send(const std::string& line) const {
    const std::string text = line + "\n";
    ASSERT_EQ(::write(input, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // The line of the output that starts with prefix (without its end), or "".
  std::string Line(const std::string& prefix) const {
    const std::string text = Output();
    const size_t at = text.find(prefix);
    if (at == std::string::npos) return "";
    return text.substr(at, text.find('\n', at) - at);
  }
};

// The machines take ticks down to 20 ms where the run's configuration
// keeps 100: the same ticks in a fifth of the time.
void ShortenTicks(const std::string& folder) {
  const std::string path = folder + "/Config.ini";
  std::ifstream in(path);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  const std::string key = "MinTickSize=100";
  const size_t where = text.find(key);
  ASSERT_NE(where, std::string::npos);
  text.replace(where, key.size(), "MinTickSize=20");
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The game the host offers: the scenario of eight places.
constexpr const char* HOSTED_SETTINGS = "eight.xml";
constexpr const char* HOSTED_GAME = "scenarios/ValleyEight";

TLobbyProcess StartMachine(const std::string& root, int n, std::vector<std::string> args) {
  TLobbyProcess machine;
  machine.folder = root + "/m" + std::to_string(n);
  fs::create_directories(machine.folder);
  CopyRunFolder(machine.folder);
  ShortenTicks(machine.folder);
  // The scenarios' folder is the machine's own, its packs links.
  fs::create_directories(machine.folder + "/Scenarios");
  for (const fs::directory_entry& scenario : fs::directory_iterator(BinaryDir() + "/run/Scenarios")) {
    fs::create_symlink(scenario.path(), machine.folder + "/Scenarios/" + scenario.path().filename().string());
  }
  std::ofstream(machine.folder + "/" + HOSTED_SETTINGS, std::ios::binary)
      << "<test>\r\n\t<game name=\"" << HOSTED_GAME << "\" type=\"multi\"/>\r\n</test>\r\n";
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return machine;
  machine.pid = fork();
  if (machine.pid == 0) {
    ::close(pipeEnds[1]);
    ::dup2(pipeEnds[0], STDIN_FILENO);
    if (::chdir(machine.folder.c_str()) != 0) _exit(90);
    SetHeadlessProgramEnvironment(machine.folder);
    if (!std::freopen("out.txt", "w", stdout)) _exit(91);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    args.insert(args.begin(), "./zvgame");
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    _exit(ProgramMain(static_cast<int>(argv.size()), argv.data()));
  }
  ::close(pipeEnds[0]);
  machine.input = pipeEnds[1];
  return machine;
}

bool WaitFor(const std::function<bool()>& done, int seconds = 90) {
  for (int i = 0; i < seconds * 20; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

size_t CountOf(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// Frames each machine plays once the host starts (the lobby's wait counts
// none), past tick 100: four machines keep ticks short, eight stretch them.
constexpr int FOUR_MACHINE_FRAMES = 1200;
constexpr int EIGHT_MACHINE_FRAMES = 2400;
// The tick all the players reach in step.
constexpr size_t STEP_TICKS = 100;

// The command line of machine n (127.0.57.n): its own switches, then the
// lobby's, the game's frames, its orders from a feed and its ticks recorded.
std::vector<std::string> MachineArgs(int n, std::vector<std::string> own, int frames) {
  own.push_back("-netaddr=127.0.57." + std::to_string(n));
  for (const char* more : {"-nosplash", "-lobbyconsole", "-password=rosebud"}) own.emplace_back(more);
  own.push_back("-frames=" + std::to_string(frames));
  own.emplace_back("-record=ticks.rpl");
  own.push_back("-feed=" + std::to_string(1000 + n));
  return own;
}

// Closes every machine's input and waits for each to end well.
void EndMachines(std::vector<TLobbyProcess>& machines) {
  for (TLobbyProcess& machine : machines) {
    ::close(machine.input);
    int status = 0;
    bool ended = WaitFor([&] { return ::waitpid(machine.pid, &status, WNOHANG) == machine.pid; });
    if (!ended) {
      ::kill(machine.pid, SIGKILL);
      ::waitpid(machine.pid, &status, 0);
    }
    EXPECT_TRUE(ended) << machine.Output();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << machine.Output();
  }
}

// Every machine recorded the same ticks, the same game time and hash words,
// 100 of them at least.
void ExpectPlayedInStep(const std::vector<TLobbyProcess>& machines) {
  std::vector<fs::path> replays;
  for (const TLobbyProcess& machine : machines) replays.push_back(machine.folder + "/ticks.rpl");
  const TRecordedTicks ticks = CompareRecordedTicks(replays);
  EXPECT_EQ(ticks.failure, "");
  if (!ticks.failure.empty() || ticks.common < STEP_TICKS) {
    for (const TLobbyProcess& machine : machines) {
      const std::string out = machine.Output();
      ADD_FAILURE() << machine.folder << ":\n" << out.substr(out.size() > 3000 ? out.size() - 3000 : 0);
    }
  }
  EXPECT_GE(ticks.common, STEP_TICKS);
  EXPECT_EQ(ticks.differs, "");
}

// Joiner "GuestN" on 127.0.57.n of the host on 127.0.57.hostN.
TLobbyProcess StartJoiner(const std::string& root, int hostN, int n, int frames) {
  const std::string name = "\"Guest" + std::to_string(n) + "\"";
  return StartMachine(root, n, MachineArgs(n, {"-name", name, "-join", "127.0.57." + std::to_string(hostN)}, frames));
}

// The host on 127.0.57.first, then joiners on the addresses up to last; once
// every joiner's record reached the host (else fewer than all).
std::vector<TLobbyProcess> StartLobby(const std::string& root, int first, int last, int frames) {
  std::vector<TLobbyProcess> machines;
  const std::string settings = std::string("-settings=") + HOSTED_SETTINGS;
  machines.push_back(
      StartMachine(root, first, MachineArgs(first, {"-name", "\"Host\"", "-host", "\"\"", settings}, frames)));
  const TLobbyProcess& host = machines[0];
  EXPECT_TRUE(WaitFor([&] { return !host.Line(std::string("  lobby: hosting ") + HOSTED_GAME).empty(); }))
      << host.Output();
  for (int n = first + 1; n <= last; ++n) machines.push_back(StartJoiner(root, first, n, frames));
  const size_t joiners = static_cast<size_t>(last - first);
  if (!WaitFor([&] { return CountOf(machines[0].Output(), "  lobby: joined ") == joiners; })) {
    ADD_FAILURE() << machines[0].Output();
    EndMachines(machines);
    machines.resize(1);
  }
  return machines;
}

// Each playing machine's line of the game it starts: the same addresses on
// every machine; returns them.
std::string ExpectSameAddresses(const std::vector<const TLobbyProcess*>& playing) {
  std::string addresses;
  for (const TLobbyProcess* machine : playing) {
    SCOPED_TRACE(machine->folder);
    std::string line;
    EXPECT_TRUE(WaitFor([&] {
      return !(line = machine->Line(std::string("  lobby: game ") + HOSTED_GAME + " as player")).empty();
    })) << machine->Output();
    if (line.empty()) continue;
    const std::string own = line.substr(line.find("addresses "));
    if (addresses.empty()) addresses = own;
    EXPECT_EQ(own, addresses);
  }
  return addresses;
}

TEST(NetLobbyProcesses, EightMachinesJoinChatKickLeaveRefillAndPlayInStep) {
  const CLoopbackLock loopback;
  TempDir dir;
  std::vector<TLobbyProcess> machines = StartLobby(dir.Path(), 2, 9, EIGHT_MACHINE_FRAMES);
  ASSERT_EQ(machines.size(), 8u);

  machines[1].Send("say hello all");
  ASSERT_TRUE(WaitFor([&] {
    for (size_t i = 0; i < machines.size(); ++i) {
      if (i != 1 && machines[i].Line("  lobby: chat Guest3: hello all").empty()) return false;
    }
    return true;
  })) << machines[2].Output();

  // The host kicks Guest4 by its slot; Guest9 leaves by itself.
  const std::string joined = machines[0].Output();
  const size_t named = joined.find(" Guest4\n");
  ASSERT_NE(named, std::string::npos);
  const std::string slot = joined.substr(joined.rfind("joined ", named) + 7, named - joined.rfind("joined ", named) - 7);
  const size_t kicked = 2;
  const size_t left = 7;
  machines[0].Send("kick " + slot);
  machines[left].Send("leave");
  ASSERT_TRUE(WaitFor([&] {
    const TLobbyProcess& host = machines[0];
    return !machines[kicked].Line("  lobby: kicked").empty() && !machines[left].Line("  lobby: left").empty() &&
           !host.Line("  lobby: kicked " + slot + " Guest4").empty() && !host.Line("  lobby: left ").empty();
  })) << machines[0].Output();

  // Two more take the places set free: the game is full again.
  for (int n = 10; n <= 11; ++n) machines.push_back(StartJoiner(dir.Path(), 2, n, EIGHT_MACHINE_FRAMES));
  ASSERT_TRUE(WaitFor([&] { return CountOf(machines[0].Output(), "  lobby: joined ") == 9; })) << machines[0].Output();

  machines[0].Send("start");
  std::vector<const TLobbyProcess*> playing;
  for (size_t i = 0; i < machines.size(); ++i) {
    if (i != kicked && i != left) playing.push_back(&machines[i]);
  }
  const std::string addresses = ExpectSameAddresses(playing);
  // Eight players on the eight places, the host's first.
  EXPECT_EQ(CountOf(addresses, "127.0.57."), 8u) << addresses;
  EXPECT_EQ(addresses.rfind("addresses 127.0.57.2 ", 0), 0u) << addresses;
  EXPECT_EQ(addresses.find("127.0.57.4 "), std::string::npos) << addresses;
  EXPECT_EQ(addresses.find("127.0.57.9"), std::string::npos) << addresses;

  EndMachines(machines);
  std::vector<TLobbyProcess> players;
  for (const TLobbyProcess* machine : playing) players.push_back(*machine);
  ExpectPlayedInStep(players);
}

// The host and three joiners play in step; the four places nobody took are
// the computer's.
TEST(NetLobbyProcesses, FourMachinesPlayInStepBesideComputerPlayers) {
  const CLoopbackLock loopback;
  TempDir dir;
  std::vector<TLobbyProcess> machines = StartLobby(dir.Path(), 12, 15, FOUR_MACHINE_FRAMES);
  ASSERT_EQ(machines.size(), 4u);
  machines[0].Send("start");
  std::vector<const TLobbyProcess*> playing;
  for (const TLobbyProcess& machine : machines) playing.push_back(&machine);
  const std::string addresses = ExpectSameAddresses(playing);
  EXPECT_EQ(CountOf(addresses, "127.0.57."), 4u) << addresses;
  EXPECT_EQ(CountOf(addresses, "0.0.0.0"), 4u) << addresses;
  EndMachines(machines);
  ExpectPlayedInStep(machines);
}

}  // namespace
