// Notes in the sample game, given and taken by the game's own scripts: over
// the network two machines with different local players keep the same hash
// words at every tick (a note explores only for a game without other
// machines, where the local player's circle shows in the words); and the
// notes survive save, load, save to the same bytes.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/modes/CVXGame.h"
#include "game/services/NotesManager.h"
#include "tests/harness/GameHarness.h"
#include "tests/support/SeamScopes.h"

namespace {

constexpr u32 NOTES_RUN_TICKS = 40;

// The game as one machine sees it: its local player, network or not.
struct TMachineNotesHost : IVXNotesHost {
  TMachineNotesHost(i32 localPlayer, bool networked) : local(localPlayer), network(networked) {}
  std::string CurrentMapName() override { return g_Game ? g_Game->mapName : std::string(); }
  i32 LocalPlayer() override { return local; }
  bool IsNetworkGame() override { return network; }
  void ShowMarker(const std::string& name, const CVXNote&) override { markers.push_back(name); }
  i32 local;
  bool network;
  std::vector<std::string> markers;
};

void DefineNotes(const std::string& map) {
  CVXNote& ford = g_MapNoteSet->ByName()["The ford"];
  ford.text = "Cross the river at the ford.";
  ford.mapname = map;
  ford.x = 5800;
  ford.y = 5200;
  CVXNote& plain = g_GameNoteSet->ByName()["The journey"];
  plain.text = "Find the glade.";
}

// The hash words of every tick of a run in which the scripts give, take and
// give again the notes; the markers the machine showed.
std::vector<TVXGameHashes> RunWithNotes(i32 local, bool network, std::vector<std::string>* markers = nullptr) {
  std::vector<TVXGameHashes> words;
  CGameHarness harness;
  if (harness.Start() != nullptr) {
    ADD_FAILURE() << "the game did not start";
    return words;
  }
  TServiceScope<IVXNotesHost, TMachineNotesHost> host(g_NotesHost, local, network);
  DefineNotes(harness.Game().mapName);
  for (u32 tick = 1; tick <= NOTES_RUN_TICKS; ++tick) {
    const char* script = tick == 5    ? "GiveNote(\"The ford\"); GiveNote(\"The journey\");"
                         : tick == 15 ? "RemoveNote(\"The ford\");"
                         : tick == 25 ? "if (!IsNoteActive(\"The ford\")) GiveNote(\"The ford\");"
                                      : nullptr;
    if (script) {
      EXPECT_EQ(harness.Game().RunScriptText(script), nullptr) << script;
    }
    if (!harness.Tick()) {
      ADD_FAILURE() << "no tick " << tick;
      break;
    }
    words.push_back(harness.Hashes());
  }
  EXPECT_TRUE(g_NotesManager->IsActive("The ford"));
  EXPECT_TRUE(g_NotesManager->IsActive("The journey"));
  if (markers) *markers = host.impl.markers;
  return words;
}

TEST(NotesHarness, TwoMachinesKeepEqualHashesWithNotesGivenAndTaken) {
  std::vector<std::string> markers;
  const std::vector<TVXGameHashes> first = RunWithNotes(0, true, &markers);
  const std::vector<TVXGameHashes> second = RunWithNotes(1, true);
  ASSERT_EQ(first.size(), NOTES_RUN_TICKS);
  EXPECT_EQ(first, second);
  EXPECT_EQ(markers, (std::vector<std::string>{"The ford", "The ford"})) << "each machine still shows its marker";

  // Alone, the note explores for the local player: the words tell the two
  // players apart, as they must.
  EXPECT_NE(RunWithNotes(0, false).back(), RunWithNotes(1, false).back());
}

TEST(NotesHarness, TheNotesSurviveSaveLoadSave) {
  CGameHarness harness;
  ASSERT_EQ(harness.Start(), nullptr);
  TServiceScope<IVXNotesHost, TMachineNotesHost> host(g_NotesHost, 0, false);
  DefineNotes(harness.Game().mapName);
  ASSERT_EQ(harness.Game().RunScriptText("GiveNote(\"The ford\"); GiveNote(\"The journey\");"), nullptr);
  ASSERT_TRUE(harness.Tick());
  const THarnessSave save = harness.SaveSettled();
  ASSERT_EQ(harness.LoadSettled(save), nullptr);
  ASSERT_NE(g_NotesManager, nullptr);
  EXPECT_EQ(g_NotesManager->Active().size(), 2u);
  ASSERT_NE(g_NotesManager->Find("The ford"), nullptr);
  EXPECT_EQ(g_NotesManager->Find("The ford")->text, "Cross the river at the ford.");
  EXPECT_EQ(harness.Save(), save.bytes) << "save, load, save changed the bytes";
}

}  // namespace
