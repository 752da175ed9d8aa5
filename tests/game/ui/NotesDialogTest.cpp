// The notes dialog over the sample game on a headless desktop: no notes,
// the list in byte order of the names with notes of other maps marked, the
// show button of notes with and without a place on this map, a name that is
// not active, refills as notes come and go, the view centred on a note, and
// the pause it shares with the other pausing dialogs (none over the network).

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/render/CVXVisibleManager.h"
#include "game/modes/CVXGame.h"
#include "game/modes/CVXPauseMenu.h"
#include "game/modes/GameTransport.h"
#include "game/services/NotesManager.h"
#include "game/ui/CVXUINotesDialog.h"
#include "tests/harness/GameHarness.h"
#include "tests/support/BuildPaths.h"
#include "tests/zovm/ui/HeadlessOS.h"
#include "zovm/gfx/CResourceLoader.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CUIControl.h"
#include "zovm/ui/CUIList.h"
#include "zovm/ui/CUITextW.h"

namespace {

// A transport with other machines connected, as far as the dialogs ask.
struct TConnectedTransport : IVXTransport {
  void TransportPoll() override {}
  void ProcessPacket(i32, i32, i32, i32) override {}
  void AdvanceTick() override {}
  void SetPauseRequest(i32) override {}
  i32 PauseRequested() const override { return 0; }
  i32 RequestedPauseValue() const override { return 0; }
  void TransportClose() override {}
  u8 ConnectedPeerMask() const override { return 0x2; }
  u8 ActivePlayerMask() const override { return 0x3; }
  void ClearActivePlayer(i32) override {}
  u8 LobbyPlayerMask() const override { return 0x3; }
  void TransportPlayerDropped() override {}
  const char* LogStemPart() const override { return "test"; }
};

class NotesDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(harness.Start(), nullptr);
    ASSERT_NE(g_NotesManager, nullptr);
    ASSERT_NE(g_MapNoteSet, nullptr);
    namespace fs = std::filesystem;
    const std::string data = SourceDir() + "/content/packs/data";
    fs::copy(data + "/menuini", "menuini", fs::copy_options::recursive | fs::copy_options::skip_existing);
    fs::create_directories("data/ui");
    fs::copy(data + "/data/ui/controls", "data/ui/controls",
             fs::copy_options::recursive | fs::copy_options::skip_existing);
    fs::copy(BinaryDir() + "/content/fonts/data/fonts", "data/fonts",
             fs::copy_options::recursive | fs::copy_options::skip_existing);
    g_Desktop = screen.desktop;
    map = harness.Game().mapName;
    Define("b", "second", map, 500, 600);
    Define("B", "first", map, -1, 5);
    Define("a", "elsewhere", "Far Hills", 100, 100);
    Define("c", "no map", "", 100, 100);
    g_MenuPauseDepth = 0;
  }
  void TearDown() override {
    CloseNotesDialog();
    g_Desktop = nullptr;
  }
  void Define(const char* id, const char* text, const std::string& mapName, i32 x, i32 y) {
    CVXNote& note = g_MapNoteSet->ByName()[id];
    note.text = text;
    note.mapname = mapName;
    note.x = x;
    note.y = y;
  }
  void Command(u32 id, std::uintptr_t param1) {
    TMessage msg;
    msg.id = id;
    msg.param1 = param1;
    (void)g_NotesDialog->OnMessage(&msg);
  }
  // The player's choice of a row: the list selects it and tells the dialog.
  void Select(i32 row) {
    List()->SelectOnly(row, 0, 1);
    Command(UIM_LIST_SELECT, static_cast<std::uintptr_t>(row));
  }
  CUISList* List() const { return ObjectCast<CUISList>(g_NotesDialog->FindChild(NOTES_LIST)); }
  std::string Text() const {
    auto* text = ObjectCast<CUITextW>(g_NotesDialog->FindChild(NOTES_TEXT));
    std::string buffer(8192, '\0');
    if (!text || text->GetText(buffer.data(), static_cast<u32>(buffer.size()))) return "?";
    return buffer.c_str();
  }
  bool Visible(u32 id) const { return g_NotesDialog->FindChild(id)->HasStyle(WS_VISIBLE); }
  bool Enabled(u32 id) const { return !g_NotesDialog->FindChild(id)->HasStyle(UIS_DISABLED); }
  std::vector<std::string> Items() const {
    std::vector<std::string> out;
    for (i32 i = 0; i < List()->GetCount(); ++i) {
      out.push_back(std::string(List()->GetItem(i)->text) + (List()->GetItem(i)->user1 ? " (other map)" : ""));
    }
    return out;
  }

  CGameHarness harness;
  TResourceCacheScope resources;
  THeadlessDesktop screen{800, 600};
  std::string map;
};

TEST_F(NotesDialogTest, NoNotesThenTheNotesInByteOrder) {
  ASSERT_NE(ShowNotesDialog(""), nullptr);
  EXPECT_TRUE(g_NotesDialog->GetLoadErrors().empty());
  ASSERT_NE(List(), nullptr);
  EXPECT_EQ(List()->GetCount(), 0);
  EXPECT_TRUE(Visible(NOTES_NONE));
  EXPECT_EQ(Text(), "");
  EXPECT_TRUE(Enabled(NOTES_SHOW)) << "the template's state";

  // Given while open, in any order: listed by the bytes of their names.
  for (const char* name : {"c", "b", "a", "B"}) g_NotesManager->GiveNote(name);
  EXPECT_EQ(Items(), (std::vector<std::string>{"B", "a (other map)", "b", "c"}));
  EXPECT_FALSE(Visible(NOTES_NONE));
  EXPECT_EQ(List()->GetFirstSelected(), 0);
  // A note of a map the game lists is headed by the map's display name.
  const std::string heading = "Sample\n\n";
  EXPECT_EQ(Text(), heading + "first");
  EXPECT_FALSE(Enabled(NOTES_SHOW)) << "(-1, 5) has no place";

  Select(2);
  EXPECT_EQ(Text(), heading + "second");
  EXPECT_TRUE(Enabled(NOTES_SHOW));
  Select(1);
  EXPECT_EQ(Text(), "elsewhere") << "a map the game does not list gives no heading";
  EXPECT_FALSE(Enabled(NOTES_SHOW));
  Select(3);
  EXPECT_EQ(Text(), "no map");
  EXPECT_FALSE(Enabled(NOTES_SHOW)) << "no map name";

  // A removed note goes at once, and the first item is selected again.
  g_NotesManager->RemoveNote("B");
  EXPECT_EQ(Items(), (std::vector<std::string>{"a (other map)", "b", "c"}));
  EXPECT_EQ(List()->GetFirstSelected(), 0);
  // ClearNotes leaves the list as it was; its items then show nothing new.
  g_NotesManager->Clear();
  EXPECT_EQ(List()->GetCount(), 3);
  Select(1);
  EXPECT_EQ(Text(), "elsewhere");
}

TEST_F(NotesDialogTest, ShowingANoteByName) {
  for (const char* name : {"a", "b", "B"}) g_NotesManager->GiveNote(name);
  ASSERT_NE(ShowNotesDialog("not given"), nullptr);
  EXPECT_EQ(List()->GetFirstSelected(), 0) << "an inactive name leaves the first item";
  ASSERT_NE(ShowNotesDialog("b"), nullptr);
  EXPECT_EQ(List()->GetFirstSelected(), 2);
  EXPECT_EQ(Text(), "Sample\n\nsecond");
  if (g_VisibleManager) {
    const TRect& view = g_VisibleManager->GetViewRect();
    EXPECT_LE(std::abs((view.left + view.right) / 2 - 500), 2) << "centred on the note";
  }
  // A double click on a note of another map selects it and moves nothing.
  Command(UIM_LIST_DBLCLICK, 1);
  EXPECT_EQ(List()->GetFirstSelected(), 1);
  Command(UIM_COMMAND, NOTES_CLOSE);
  EXPECT_EQ(g_NotesDialog, nullptr);
  EXPECT_FALSE(g_GameDialogOpen);
}

TEST_F(NotesDialogTest, ThePauseIsSharedAndNoneOverTheNetwork) {
  CVXBasicGame& game = harness.Game();
  ASSERT_FALSE(game.IsPaused());
  ASSERT_NE(ShowNotesDialog(""), nullptr);
  EXPECT_TRUE(game.IsPaused());
  EXPECT_TRUE(g_GameDialogOpen);
  EXPECT_EQ(g_MenuPauseDepth, 1);
  // Another pausing dialog over it: the notes closing first keep the game paused.
  ASSERT_TRUE(BeginDialogPause());
  EXPECT_EQ(g_MenuPauseDepth, 2);
  CloseNotesDialog();
  EXPECT_TRUE(game.IsPaused());
  EndMenuPause();
  EXPECT_FALSE(game.IsPaused());

  // A game the player paused stays paused after the dialog.
  game.Pause(1);
  ASSERT_NE(ShowNotesDialog(""), nullptr);
  CloseNotesDialog();
  EXPECT_TRUE(game.IsPaused());
  game.Resume(1);

  const i32 depth = g_MenuPauseDepth;
  TConnectedTransport transport;
  IVXTransport* saved = g_Transport;
  g_Transport = &transport;
  ASSERT_NE(ShowNotesDialog(""), nullptr);
  EXPECT_FALSE(game.IsPaused());
  CloseNotesDialog();
  EXPECT_FALSE(game.IsPaused());
  EXPECT_EQ(g_MenuPauseDepth, depth);
  g_Transport = saved;
}

}  // namespace
