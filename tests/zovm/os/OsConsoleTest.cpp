#include "zovm/os/OsConsole.h"

#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// A pipe stands for the standard input: nothing waiting reads 0 at once,
// waiting bytes are read, the closed writer is the end.
TEST(OsConsole, ReadsWhatWaitsWithoutWaiting) {
  int ends[2] = {-1, -1};
  ASSERT_EQ(::pipe(ends), 0);
  char buffer[16] = {};
  EXPECT_EQ(OsReadWaiting(buffer, sizeof(buffer), ends[0]), 0);
  ASSERT_EQ(::write(ends[1], "start\n", 6), 6);
  ASSERT_EQ(OsReadWaiting(buffer, sizeof(buffer), ends[0]), 6);
  EXPECT_EQ(std::string(buffer, 6), "start\n");
  EXPECT_EQ(OsReadWaiting(buffer, sizeof(buffer), ends[0]), 0);
  ::close(ends[1]);
  EXPECT_EQ(OsReadWaiting(buffer, sizeof(buffer), ends[0]), -1);
  ::close(ends[0]);
  EXPECT_EQ(OsReadWaiting(buffer, sizeof(buffer), ends[0]), -1);  // a closed descriptor ends too
}

}  // namespace
