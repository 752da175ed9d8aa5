/*
 * Checks how OsUserConfigFolder picks the user's configuration folder from XDG_CONFIG_HOME and
 * HOME. Each table row sets or clears both variables through scope objects, makes the call and
 * lets the scopes restore the old environment, so the rows do not affect one another.
 */
#include "zovm/os/OsShell.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace {

// Sets or clears an environment variable for a scope.
class CEnvScope {
 public:
  CEnvScope(const char* variable, const char* value) : name(variable) {
    const char* old = std::getenv(variable);
    had = old != nullptr;
    // The text is copied because the setenv or unsetenv below may invalidate what getenv returned.
    if (had) saved = old;
    if (value) {
      setenv(variable, value, 1);
    } else {
      unsetenv(variable);
    }
  }
  ~CEnvScope() {
    if (had) {
      setenv(name, saved.c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  CEnvScope(const CEnvScope&) = delete;
  CEnvScope& operator=(const CEnvScope&) = delete;

 private:
  const char* name;
  bool had = false;
  std::string saved;
};

TEST(OsShell, UserConfigFolderFromTheEnvironment) {
  struct Case {
    const char* config;
    const char* home;
    bool found;
    const char* want;
  };
  const Case cases[] = {
      {"/cfg", "/home/a", true, "/cfg"},
      {nullptr, "/home/a", true, "/home/a/.config"},
      {"relative", "/home/a", true, "/home/a/.config"},  // only an absolute path counts
      {"", nullptr, false, ""},
      {nullptr, "relative", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.config ? c.config : "(unset)") + " " + (c.home ? c.home : "(unset)"));
    CEnvScope config("XDG_CONFIG_HOME", c.config);
    CEnvScope home("HOME", c.home);
    std::string folder;
    EXPECT_EQ(OsUserConfigFolder(&folder), c.found);
    // A row that finds nothing compares two empty strings, so whatever a failed call leaves in
    // folder is not tested.
    EXPECT_EQ(c.found ? folder : std::string(), c.want);
  }
  EXPECT_FALSE(OsUserConfigFolder(nullptr));
}

}  // namespace
