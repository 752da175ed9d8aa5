// The main loop's requests: each keeps its own file name, whatever is posted
// after it in the same frame.
#include "game/services/GameRequests.h"

#include <gtest/gtest.h>

namespace {

TEST(GameRequests, EachRequestKeepsItsOwnFile) {
  // The requests are global, so the test starts and ends with a reset.
  ResetGameRequests();
  EXPECT_EQ(g_GameRequests.saveRequestName, DEFAULT_REQUEST_NAME);
  RequestSaveGame("slot1.svg");
  RequestLoadGame("slot2.svg");
  // A null name is stored as empty text.
  RequestPlayReplay(nullptr);
  EXPECT_TRUE(g_GameRequests.saveRequest && g_GameRequests.loadRequest && g_GameRequests.replayRequest);
  EXPECT_EQ(g_GameRequests.saveRequestName, "slot1.svg");
  EXPECT_EQ(g_GameRequests.loadRequestName, "slot2.svg");
  EXPECT_EQ(g_GameRequests.replayRequestName, "");
  // This name is shared by the requests and overwritten by each, so after the replay it is empty,
  // while the save and load names above are untouched.
  EXPECT_EQ(g_GameRequests.requestName, "") << "the last one posted";
  RequestMapChange("north");
  EXPECT_EQ(g_GameRequests.mapChangeTarget, "north");
  // A reset drops the flags and restores the default names.
  ResetGameRequests();
  const TGameRequests& r = g_GameRequests;
  EXPECT_FALSE(r.saveRequest || r.loadRequest || r.replayRequest || r.mapChangeRequest);
  EXPECT_EQ(g_GameRequests.loadRequestName, DEFAULT_REQUEST_NAME);
  EXPECT_EQ(g_GameRequests.requestName, DEFAULT_REQUEST_NAME);
}

}  // namespace
