// Machines of a network game as separate processes of the program, each on
// its own loopback address (127.0.57.2 to 127.0.57.9, apart from the other
// network tests' machines): the host and seven joiners reach the full table,
// chat, one is kicked, one leaves, and the host's start brings every other
// machine into the game with the same addresses.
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
#include "tests/game/shell/HeadlessProgram.h"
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

TLobbyProcess StartMachine(const std::string& root, int n, std::vector<std::string> args) {
  TLobbyProcess machine;
  machine.folder = root + "/m" + std::to_string(n);
  fs::create_directories(machine.folder);
  CopyRunFolder(machine.folder);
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

TEST(NetLobbyProcesses, EightMachinesJoinChatKickLeaveAndStartWithTheSameAddresses) {
  TempDir dir;
  std::vector<TLobbyProcess> machines;
  const std::vector<std::string> common = {"-nosplash", "-frames=1", "-lobbyconsole", "-password=rosebud"};
  auto args = [&](std::vector<std::string> own) {
    own.insert(own.end(), common.begin(), common.end());
    return own;
  };
  machines.push_back(StartMachine(dir.Path(), 2, args({"-name", "\"Host\"", "-host", "\"\"", "-netaddr=127.0.57.2"})));
  ASSERT_TRUE(WaitFor([&] { return !machines[0].Line("  lobby: hosting sample").empty(); }))
      << machines[0].Output();
  for (int n = 3; n <= 9; ++n) {
    const std::string name = "\"Guest" + std::to_string(n) + "\"";
    machines.push_back(StartMachine(dir.Path(), n,
                                    args({"-name", name, "-join", "127.0.57.2", "-netaddr=127.0.57." + std::to_string(n)})));
  }
  TLobbyProcess& host = machines[0];
  // Every joiner's record reached the host.
  ASSERT_TRUE(WaitFor([&] { return CountOf(host.Output(), "  lobby: joined ") == 7; })) << host.Output();

  machines[1].Send("say hello all");
  ASSERT_TRUE(WaitFor([&] {
    for (size_t i = 0; i < machines.size(); ++i) {
      if (i != 1 && machines[i].Line("  lobby: chat Guest3: hello all").empty()) return false;
    }
    return true;
  })) << machines[2].Output();

  // The host kicks Guest4 by its slot; Guest9 leaves by itself.
  const std::string joined = host.Output();
  const size_t named = joined.find(" Guest4\n");
  ASSERT_NE(named, std::string::npos);
  const std::string slot = joined.substr(joined.rfind("joined ", named) + 7, named - joined.rfind("joined ", named) - 7);
  const size_t kicked = 2;
  host.Send("kick " + slot);
  machines[7].Send("leave");
  ASSERT_TRUE(WaitFor([&] {
    return !machines[kicked].Line("  lobby: kicked").empty() && !machines[7].Line("  lobby: left").empty() &&
           !host.Line("  lobby: kicked " + slot + " Guest4").empty() && !host.Line("  lobby: left ").empty();
  })) << host.Output();

  host.Send("start");
  std::string addresses;
  for (size_t i = 0; i < machines.size(); ++i) {
    if (i == kicked || i == 7) continue;
    SCOPED_TRACE(machines[i].folder);
    std::string line;
    ASSERT_TRUE(WaitFor([&] { return !(line = machines[i].Line("  lobby: game sample as player")).empty(); }))
        << machines[i].Output();
    const std::string own = line.substr(line.find("addresses "));
    if (addresses.empty()) addresses = own;
    EXPECT_EQ(own, addresses);
  }
  // Six players: the host, five joiners; two slots are empty.
  EXPECT_EQ(CountOf(addresses, "127.0.57."), 6u) << addresses;
  EXPECT_EQ(CountOf(addresses, "0.0.0.0"), 2u) << addresses;
  EXPECT_NE(addresses.find("127.0.57.2 "), std::string::npos);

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

}  // namespace
