// The main loop's requests: each keeps its own file name, whatever is posted
// after it in the same frame.
#include "game/services/GameRequests.h"

#include <gtest/gtest.h>

namespace {

TEST(GameRequests, EachRequestKeepsItsOwnFile) {
  ResetGameRequests();
  EXPECT_EQ(g_SaveRequestName, DEFAULT_REQUEST_NAME);
  RequestSaveGame("slot1.svg");
  RequestLoadGame("slot2.svg");
  RequestPlayReplay(nullptr);
  EXPECT_TRUE(g_SaveRequest && g_LoadRequest && g_ReplayRequest);
  EXPECT_EQ(g_SaveRequestName, "slot1.svg");
  EXPECT_EQ(g_LoadRequestName, "slot2.svg");
  EXPECT_EQ(g_ReplayRequestName, "");
  EXPECT_EQ(g_RequestName, "") << "the last one posted";
  RequestMapChange("north");
  EXPECT_EQ(g_MapChangeTarget, "north");
  ResetGameRequests();
  EXPECT_FALSE(g_SaveRequest || g_LoadRequest || g_ReplayRequest || g_MapChangeRequest);
  EXPECT_EQ(g_LoadRequestName, DEFAULT_REQUEST_NAME);
  EXPECT_EQ(g_RequestName, DEFAULT_REQUEST_NAME);
}

}  // namespace
