#pragma once

// The X display of the window tests: an Xvfb server started once for a test
// suite, and SDL pointed at it for each test.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

extern char** environ;

// An Xvfb server on a free display number, stopped at the end. Ready() is
// false when none could be started. The server picks the display itself
// (-displayfd), so test processes running side by side never share one.
class CXvfbServer {
 public:
  explicit CXvfbServer(const char* screen) { Start(screen); }
  ~CXvfbServer() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      int status = 0;
      waitpid(pid, &status, 0);
    }
  }
  CXvfbServer(const CXvfbServer&) = delete;
  CXvfbServer& operator=(const CXvfbServer&) = delete;

  bool Ready() const { return ready; }
  const std::string& Display() const { return name; }

 private:
  void Start(const char* screen) {
    struct stat st {};
    if (stat("/usr/bin/Xvfb", &st) != 0) return;
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string fdText = std::to_string(fds[1]);
    const char* argv[] = {"/usr/bin/Xvfb", "-displayfd", fdText.c_str(), "-screen", "0", screen,
                          "-nolisten", "tcp", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int rc = posix_spawn(&child, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
      close(fds[0]);
      return;
    }
    pid = child;
    // The server writes its display number and a line end once it listens.
    std::string number;
    pollfd waitFor{fds[0], POLLIN, 0};
    while (poll(&waitFor, 1, 5000) > 0) {
      char c = 0;
      if (read(fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    close(fds[0]);
    if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return;
    name = ":" + number;
    ready = true;
  }

  pid_t pid = -1;
  std::string name;
  bool ready = false;
};

// Sets an environment variable for a scope, restoring the old value.
class CScopedEnv {
 public:
  CScopedEnv(const char* newName, const char* value) : name(newName) {
    if (const char* old = std::getenv(newName)) {
      hadOld = true;
      oldValue = old;
    }
    setenv(newName, value, 1);
  }
  ~CScopedEnv() {
    if (hadOld) {
      setenv(name.c_str(), oldValue.c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
  CScopedEnv(const CScopedEnv&) = delete;
  CScopedEnv& operator=(const CScopedEnv&) = delete;

 private:
  std::string name;
  std::string oldValue;
  bool hadOld = false;
};

// SDL pointed at an Xvfb server's display through its X11 driver, for a
// scope.
struct TXvfbDisplayScope {
  explicit TXvfbDisplayScope(const CXvfbServer& server)
      : display("DISPLAY", server.Display().c_str()), driver("SDL_VIDEODRIVER", "x11") {}
  CScopedEnv display;
  CScopedEnv driver;
};

// A suite fixture on top of Base with one Xvfb server of a Width x Height x
// 24 screen for the whole suite. A test's SetUp calls EnterXvfbDisplay() where
// it needs the display and skips when it answers false; the display is left
// again in TearDown, before Base's.
template <class Base, int Width = 1024, int Height = 768>
class TXvfbTest : public Base {
 public:
  static void SetUpTestSuite() {
    Base::SetUpTestSuite();
    const std::string screen = std::to_string(Width) + "x" + std::to_string(Height) + "x24";
    server = new CXvfbServer(screen.c_str());
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
    Base::TearDownTestSuite();
  }

 protected:
  void TearDown() override {
    xdisplay.reset();
    Base::TearDown();
  }

  // Whether the suite's server runs, and its display name (":N").
  static bool XvfbReady() { return server && server->Ready(); }
  static const std::string& XvfbDisplay() { return server->Display(); }

  // Points SDL at the server's display until the test ends; false when the
  // server is not running.
  bool EnterXvfbDisplay() {
    if (!XvfbReady()) return false;
    xdisplay = std::make_unique<TXvfbDisplayScope>(*server);
    return true;
  }

 private:
  static inline CXvfbServer* server = nullptr;
  std::unique_ptr<TXvfbDisplayScope> xdisplay;
};
