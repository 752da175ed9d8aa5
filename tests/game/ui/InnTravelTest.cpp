// The adventure's inn travel dialog on the sample adventure over a headless
// desktop: the inn's "travel" order (given through the pump by the player,
// although the inn is nobody's) opens it with the adventure's open and
// closed inns as rows; a pick travels through the adventure game's trip,
// which may close the dialog itself (a map change asked for); a closed inn,
// a row past the list and the close button; the game paused while it is
// open; one dialog at a time; nothing without a desktop.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/world/CVXScriptClass.h"
#include "game/buildings/CVXInns.h"
#include "game/buildings/CVXTownHall.h"
#include "game/modes/CVXGame.h"
#include "game/modes/TVXGameSettings.h"
#include "game/services/CVXEnvironment.h"
#include "game/ui/CVXUIInnTravel.h"
#include "tests/harness/GameHarness.h"
#include "tests/support/BuildPaths.h"
#include "tests/zovm/ui/HeadlessOS.h"
#include "zovm/gfx/CResourceLoader.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CUIControl.h"
#include "zovm/ui/CUIList.h"

namespace {

// The adventure game's side of a trip, as far as the dialog sees it: the
// entries picked; a map change asked for closes the dialog.
struct TInnTravelWitness : IVXInnTravel {
  bool TravelTo(const TInnTravelEntry& entry) override {
    picked.push_back(entry.name);
    if (changesMap) CloseInnTravelDialog();
    return true;
  }
  std::vector<std::string> picked;
  bool changesMap = false;
};

class InnTravelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(harness.Start([](TVXGameSingleSettings& settings) {
      settings.gamepath = CGameHarness::ADVENTURE_PATH;
      settings.gamedata.startMap = "sample";
      settings.gamedata.adventure = 1;
    }),
              nullptr);
    ASSERT_NE(g_Environment, nullptr);
    for (CVXScriptObj* object : harness.ScriptObjects()) {
      auto* hall = ObjectCast<CVXTownHall>(object);
      if (hall && object->GetScriptClass()->IsKindOfName("Inn")) inn = hall;
    }
    ASSERT_NE(inn, nullptr);
    // A second inn, closed.
    auto* other = ObjectCast<CVXTownHall>(harness.Make("Inn", 15, {9000, 9000}));
    ASSERT_NE(other, nullptr);
    const std::string path = InnsAddEntry(*g_Environment, *other);
    InnsSetName(*g_Environment, path, "Far Inn");
    InnsSetState(*g_Environment, path, INN_CLOSED);
    // The dialog's layout with the controls' pictures and fonts beside the
    // harness's data.
    namespace fs = std::filesystem;
    const std::string data = SourceDir() + "/content/packs/data";
    fs::copy(data + "/menuini", "menuini", fs::copy_options::recursive);
    fs::create_directories("data/ui");
    fs::copy(data + "/data/ui/controls", "data/ui/controls", fs::copy_options::recursive);
    fs::copy(BinaryDir() + "/content/fonts/data/fonts", "data/fonts", fs::copy_options::recursive);
    g_Desktop = screen.desktop;
  }
  void TearDown() override {
    DestroyInnTravelDialog();
    g_Desktop = nullptr;
  }

  void Command(u32 id, std::uintptr_t param1) {
    TMessage msg;
    msg.id = id;
    msg.param1 = param1;
    (void)g_InnTravelDialog->OnMessage(&msg);
  }

  CGameHarness harness;
  // The layout's templates come through the resource cache, as in the program.
  TResourceCacheScope resources;
  THeadlessDesktop screen{800, 600};
  CVXTownHall* inn = nullptr;
};

TEST_F(InnTravelTest, TheInnsOrderOpensTheListOfOpenAndClosedInns) {
  ASSERT_EQ(harness.Order(0, inn, "travel", {0, 0}), nullptr);
  for (int i = 0; i < 4 && !g_InnTravelDialog; ++i) ASSERT_TRUE(harness.Tick());
  ASSERT_NE(g_InnTravelDialog, nullptr) << "the player may give the inn its order";
  EXPECT_EQ(g_InnTravelDialog->Inn(), inn->handle);
  const std::vector<TInnTravelEntry>& rows = g_InnTravelDialog->Entries();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].text, "Click to visit this inn (FordInn).");
  EXPECT_EQ(rows[1].text, "This inn (Far Inn) is closed.");
  auto* list = ObjectCast<CUISList>(g_InnTravelDialog->FindChild(INN_TRAVEL_LIST));
  EXPECT_TRUE(g_InnTravelDialog->GetLoadErrors().empty());
  ASSERT_NE(list, nullptr) << "the layout file has its list";
  ASSERT_EQ(list->GetCount(), 2);
  EXPECT_STREQ(list->GetItem(1)->text, "This inn (Far Inn) is closed.");
  TWinRect own;
  g_InnTravelDialog->GetRect(&own);
  EXPECT_LE(std::abs((own.left + own.right) / 2 - 799 / 2), 1) << "centred";

  // Another order while it is open opens nothing new.
  CVXUIInnTravel* first = g_InnTravelDialog;
  g_InnTravelDialogHost->Open(*inn);
  EXPECT_EQ(g_InnTravelDialog, first);
}

TEST_F(InnTravelTest, APickTravelsAndTheDialogCloses) {
  struct TCase {
    const char* what;
    bool changesMap;  // the trip closes the dialog itself
    bool viaButton;   // the row selected, then the travel button
  };
  const TCase cases[] = {
      {"a trip within the map, by double click", false, false},
      {"a map change asked for, by double click", true, false},
      {"a trip within the map, by the travel button", false, true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TInnTravelWitness witness;
    witness.changesMap = c.changesMap;
    TServiceRegistration<IVXInnTravel> travel(g_InnTravel, witness);
    ASSERT_NE(OpenInnTravelDialog(*screen.desktop, *inn), nullptr);
    if (c.viaButton) {
      auto* list = ObjectCast<CUISList>(g_InnTravelDialog->FindChild(INN_TRAVEL_LIST));
      ASSERT_NE(list, nullptr);
      list->SelectOnly(0, 0, 0);
      Command(UIM_COMMAND, INN_TRAVEL_GO);
    } else {
      Command(UIM_LIST_DBLCLICK, 0);
    }
    EXPECT_EQ(witness.picked, std::vector<std::string>{"FordInn"});
    EXPECT_EQ(g_InnTravelDialog, nullptr);
  }
}

TEST_F(InnTravelTest, ClosedInnsRowsPastTheListAndTheCloseButton) {
  TInnTravelWitness witness;
  TServiceRegistration<IVXInnTravel> travel(g_InnTravel, witness);
  ASSERT_FALSE(harness.Game().IsPaused());
  ASSERT_NE(OpenInnTravelDialog(*screen.desktop, *inn), nullptr);
  EXPECT_TRUE(harness.Game().IsPaused()) << "the game waits while the inns are chosen";
  EXPECT_FALSE(g_InnTravelDialog->Pick(1)) << "a closed inn";
  EXPECT_FALSE(g_InnTravelDialog->Pick(7)) << "past the list";
  Command(UIM_LIST_DBLCLICK, 5);
  Command(UIM_COMMAND, INN_TRAVEL_GO);  // nothing selected
  EXPECT_TRUE(witness.picked.empty());
  ASSERT_NE(g_InnTravelDialog, nullptr);
  Command(UIM_COMMAND, INN_TRAVEL_CLOSE);
  EXPECT_EQ(g_InnTravelDialog, nullptr);
  EXPECT_FALSE(harness.Game().IsPaused());
  DestroyInnTravelDialog();  // nothing open: nothing happens

  g_Desktop = nullptr;
  g_InnTravelDialogHost->Open(*inn);
  EXPECT_EQ(g_InnTravelDialog, nullptr) << "no desktop, no dialog";
}

}  // namespace
