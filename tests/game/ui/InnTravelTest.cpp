// The adventure's inn travel window on the sample adventure over a headless
// desktop, with pictures of the test's own (a 16-pixel enabled icon, a map
// picture smaller than 640 x 480): the inn's "travel" order opens it paused
// with the inns of the environment and the hall's inn as the current one;
// the hover's hit rectangle (92 to 108 around x = 100), overlapping inns of
// which the first is closed, the current inn's cancel text; clicks on the
// current inn (no travel), on an inn of this map (within the map, also with
// no current inn) and of another map (the map change closes it); right
// click and Escape; the pause shared with the other pausing dialogs (the
// player's own pause and an open menu kept); the map picture clipped to its
// own size.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/world/CVXScriptClass.h"
#include "game/buildings/CVXInns.h"
#include "game/buildings/CVXTownHall.h"
#include "game/modes/CVXGame.h"
#include "game/modes/CVXPauseMenu.h"
#include "game/modes/TVXGameSettings.h"
#include "game/services/CVXEnvironment.h"
#include "game/ui/CVXUIInnTravel.h"
#include "tests/harness/GameHarness.h"
#include "tests/support/BuildPaths.h"
#include "tests/zovm/ui/HeadlessOS.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/gfx/CDC.h"
#include "zovm/gfx/CResourceLoader.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CUIControl.h"
#include "zovm/ui/CUITextW.h"
#include "zovm/ui/VirtualKeys.h"

namespace {

// A 24-bit BMP of the test's own.
void WriteBmp24(const std::string& path, i32 width, i32 height, const std::function<u32(i32, i32)>& rgb) {
  const i32 row = (width * 3 + 3) & ~3;
  std::vector<u8> bytes(54 + static_cast<std::size_t>(row) * height, 0);
  auto put32 = [&](std::size_t at, u32 v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<u8>(v >> (8 * i));
  };
  bytes[0] = 'B', bytes[1] = 'M';
  put32(2, static_cast<u32>(bytes.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<u32>(width));
  put32(22, static_cast<u32>(height));
  bytes[26] = 1, bytes[28] = 24;
  for (i32 y = 0; y < height; ++y) {
    for (i32 x = 0; x < width; ++x) {
      const u32 c = rgb(x, y);
      const std::size_t at = 54 + static_cast<std::size_t>(height - 1 - y) * row + static_cast<std::size_t>(x) * 3;
      bytes[at] = static_cast<u8>(c), bytes[at + 1] = static_cast<u8>(c >> 8), bytes[at + 2] = static_cast<u8>(c >> 16);
    }
  }
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
  std::fclose(file);
}

// The adventure's side of a trip: the inns asked for; one on another map
// closes the window as the map change does.
struct TTripWitness : IVXInnTravel {
  bool TravelTo(const TInnTravelEntry& entry) override {
    trips.push_back(entry.name);
    if (entry.mapFolder != g_InnsGame->CurrentMapFolder()) CloseInnTravelDialog();
    return true;
  }
  std::vector<std::string> trips;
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
    ford = inn->GetInnPath();
    ASSERT_FALSE(ford.empty());
    map = harness.Game().mapName;
    // The adventure ships the glade's inn where the cases place their own:
    // hidden, it is out of their way.
    const std::string glade = InnsFind(*g_Environment, "glade", "GladeInn");
    ASSERT_FALSE(glade.empty());
    InnsSetState(*g_Environment, glade, INN_HIDDEN);
    namespace fs = std::filesystem;
    const std::string data = SourceDir() + "/content/packs/data";
    fs::copy(data + "/menuini", "menuini", fs::copy_options::recursive | fs::copy_options::skip_existing);
    fs::create_directories("gameini");
    fs::copy(data + "/gameini/common", "gameini/common", fs::copy_options::recursive | fs::copy_options::skip_existing);
    fs::create_directories("data/ui");
    fs::copy(data + "/data/ui/controls", "data/ui/controls",
             fs::copy_options::recursive | fs::copy_options::skip_existing);
    fs::copy(BinaryDir() + "/content/fonts/data/fonts", "data/fonts",
             fs::copy_options::recursive | fs::copy_options::skip_existing);
    fs::create_directories("UI/icons");
    for (const char* name : {"inn_enabled", "inn_disabled", "inn_this", "inn_selected"}) {
      WriteBmp24(std::string("UI/icons/") + name + ".bmp", 16, 16, [](i32, i32) { return 0x00FF00FFu; });
    }
    g_Desktop = screen.desktop;
    g_MenuPauseDepth = 0;
  }
  void TearDown() override {
    CloseInnsDialog();
    g_Desktop = nullptr;
  }
  // An inn entry of the environment (the hall of none).
  std::string AddInn(const char* name, const std::string& folder, i32 state, TWinPoint pos) {
    CVXEnvironment& env = *g_Environment;
    const i32 index = InnsGetCount(env);
    const std::string path = InnsEntryKey(index) + "/";
    env.WriteIntS(INNS_ROOT, index + 1);
    env.WriteIntS(InnsEntryKey(index), 1);
    env.WriteStringS(path + "map_folder", folder);
    InnsSetName(env, path, name);
    InnsSetState(env, path, state);
    InnsSetPos(env, path, pos);
    return path;
  }
  TWinPoint At(i32 x, i32 y) const {
    const TWinPoint o = g_InnsDialog->Origin();
    return {static_cast<i16>(o.x + x), static_cast<i16>(o.y + y)};
  }
  void Mouse(u32 event, TWinPoint point) { g_InnsDialog->OnMouse(event | UI_PASSED_UP, &point); }
  std::string Status() const {
    auto* status = ObjectCast<CUITextW>(g_InnsDialog->FindChild(INNS_STATUS));
    std::string buffer(512, '\0');
    if (!status || status->GetText(buffer.data(), static_cast<u32>(buffer.size()))) return "?";
    return buffer.c_str();
  }
  std::string SelectedName() const {
    const i32 n = g_InnsDialog->Selected();
    return n < 0 ? std::string("none") : g_InnsDialog->Inns()[static_cast<std::size_t>(n)].name;
  }

  CGameHarness harness;
  TResourceCacheScope resources;
  THeadlessDesktop screen{800, 600};
  CVXTownHall* inn = nullptr;
  std::string ford;
  std::string map;
  TTripWitness witness;
};

TEST_F(InnTravelTest, TheInnsOrderOpensTheMapPausedWithTheHallsInnCurrent) {
  InnsSetPos(*g_Environment, ford, {300, 200});
  AddInn("Far Inn", "glade", INN_CLOSED, {50, 60});
  AddInn("Hidden Inn", map, INN_HIDDEN, {70, 60});
  ASSERT_FALSE(harness.Game().IsPaused());
  ASSERT_EQ(harness.Order(0, inn, "travel", {0, 0}), nullptr);
  for (int i = 0; i < 4 && !g_InnsDialog; ++i) ASSERT_TRUE(harness.Tick());
  ASSERT_NE(g_InnsDialog, nullptr) << "the player may give the inn its order";
  EXPECT_TRUE(g_InnsDialog->GetLoadErrors().empty());
  EXPECT_EQ(g_InnsDialog->Hall(), inn->handle);
  EXPECT_TRUE(harness.Game().IsPaused()) << "the game waits while the inns are chosen";
  ASSERT_EQ(g_InnsDialog->Inns().size(), 4u) << "every entry, the hidden ones too";
  ASSERT_EQ(g_InnsDialog->Current(), 0);
  EXPECT_EQ(g_InnsDialog->Inns()[0].name, "FordInn");
  EXPECT_EQ(g_InnsDialog->Inns()[1].mapFolder, "glade");
  EXPECT_EQ(Status(), INNS_HINT);
  EXPECT_FALSE(g_InnsDialog->FindChild(INNS_MAP_AREA)->HasStyle(WS_VISIBLE));
  TWinRect own;
  g_InnsDialog->GetRect(&own);
  EXPECT_LE(std::abs((own.left + own.right) / 2 - 799 / 2), 1) << "centred";

  const struct {
    const char* what;
    TWinPoint at;
    const char* status;
    const char* selected;
  } hovers[] = {
      {"the current inn", {300, 200}, "Click this inn (Ford Inn) to cancel.", "FordInn"},
      {"a closed inn tells it and selects nothing", {50, 60}, "This inn (Far Inn) is closed.", "none"},
      {"a hidden inn is not there", {70, 60}, INNS_HINT, "none"},
  };
  for (const auto& h : hovers) {
    SCOPED_TRACE(h.what);
    Mouse(UIM_MOUSEMOVE, At(h.at.x, h.at.y));
    EXPECT_EQ(Status(), h.status);
    EXPECT_EQ(SelectedName(), h.selected);
  }
  CVXUIInnsDialog* first = g_InnsDialog;
  g_InnTravelDialogHost->Open(*inn);
  EXPECT_EQ(g_InnsDialog, first) << "one window at a time";
}

TEST_F(InnTravelTest, TheHitRectangleAndOverlappingInns) {
  InnsSetPos(*g_Environment, ford, {400, 400});
  AddInn("Closed Inn", map, INN_CLOSED, {100, 100});
  AddInn("Open Inn", map, INN_OPEN, {102, 100});
  AddInn("Lone Inn", map, INN_OPEN, {300, 100});
  ASSERT_NE(ShowInnsDialog(inn), nullptr);
  const struct {
    i32 x;
    i32 y;
    const char* selected;
  } cases[] = {
      // The lone inn at x = 100 + 200: hit from 292 to 308, y from 92 to 108.
      {291, 100, "none"}, {292, 100, "Lone Inn"}, {308, 100, "Lone Inn"}, {309, 100, "none"},
      {300, 91, "none"},  {300, 92, "Lone Inn"},  {300, 108, "Lone Inn"}, {300, 109, "none"},
      // The closed inn first in the list, the open one over it: the open one.
      {101, 100, "Open Inn"}, {93, 100, "none"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    Mouse(UIM_MOUSEMOVE, At(c.x, c.y));
    EXPECT_EQ(SelectedName(), c.selected);
  }
  Mouse(UIM_MOUSEMOVE, At(101, 100));
  EXPECT_EQ(Status(), "Click to visit this inn (Open Inn).");
  Mouse(UIM_MOUSEMOVE, At(93, 100));
  EXPECT_EQ(Status(), "This inn (Closed Inn) is closed.") << "only the closed inn under the pointer";
}

TEST_F(InnTravelTest, ClicksTravelOrClose) {
  TServiceRegistration<IVXInnTravel> trips(g_InnTravel, witness);
  InnsSetPos(*g_Environment, ford, {100, 100});
  AddInn("Near Inn", map, INN_OPEN, {200, 100});
  AddInn("Glade Inn", "glade", INN_OPEN, {300, 100});
  const struct {
    const char* what;
    bool withHall;  // opened at the ford's hall, else for no inn
    TWinPoint at;
    u32 event;
    std::vector<std::string> trips;
  } cases[] = {
      {"the current inn closes without a trip", true, {100, 100}, UIM_LBUTTONUP, {}},
      {"an inn of this map: within the map", true, {200, 100}, UIM_LBUTTONUP, {"Near Inn"}},
      {"an inn of another map: the map change closes", true, {300, 100}, UIM_LBUTTONUP, {"Glade Inn"}},
      {"no current inn: the ford is an inn of this map", false, {100, 100}, UIM_LBUTTONUP, {"FordInn"}},
      {"a right click anywhere", true, {200, 100}, UIM_RBUTTONUP, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    witness.trips.clear();
    ASSERT_NE(ShowInnsDialog(c.withHall ? inn : nullptr), nullptr);
    Mouse(UIM_MOUSEMOVE, At(c.at.x, c.at.y));
    Mouse(c.event, At(c.at.x, c.at.y));
    EXPECT_EQ(witness.trips, c.trips);
    EXPECT_EQ(g_InnsDialog, nullptr);
  }
  // A click with nothing selected does nothing; Escape closes on its key-up.
  ASSERT_NE(ShowInnsDialog(inn), nullptr);
  Mouse(UIM_MOUSEMOVE, At(600, 400));
  Mouse(UIM_LBUTTONUP, At(600, 400));
  ASSERT_NE(g_InnsDialog, nullptr);
  g_InnsDialog->OnKey(UIM_KEYDOWN, VKEY_ESCAPE, 0);
  ASSERT_NE(g_InnsDialog, nullptr);
  g_InnsDialog->OnKey(UIM_KEYUP, VKEY_ESCAPE, 0);
  EXPECT_EQ(g_InnsDialog, nullptr);
  EXPECT_TRUE(witness.trips.empty());
}

TEST_F(InnTravelTest, ThePauseIsSharedWithTheOtherPausingDialogs) {
  const struct {
    const char* what;
    bool playerPaused;  // the player paused the game first
    bool menuOpen;      // another pausing dialog stays open meanwhile
    bool pausedAfter;
  } cases[] = {
      {"alone: the game runs on", false, false, false},
      {"over an open menu: the game stays paused", false, true, true},
      {"the player's own pause is kept", true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.playerPaused) harness.Game().Pause(0);
    const bool menu = c.menuOpen && BeginDialogPause();
    ASSERT_NE(ShowInnsDialog(inn), nullptr);
    EXPECT_TRUE(harness.Game().IsPaused());
    CloseInnsDialog();
    EXPECT_EQ(harness.Game().IsPaused() != 0, c.pausedAfter);
    if (menu) EndMenuPause();
    if (c.playerPaused) harness.Game().Resume(0);
    EXPECT_FALSE(harness.Game().IsPaused()) << "all closed, the game runs";
  }
}

TEST_F(InnTravelTest, TheMapPictureIsClippedToItsOwnSize) {
  // A red picture of 100 x 50 in the game folder, where the window looks.
  CBitmap picture;
  ASSERT_EQ(picture.Create(100, 50, PIXEL_24, nullptr, ROW_TOP_DOWN, 0), nullptr);
  for (i32 y = 0; y < 50; ++y) {
    for (i32 x = 0; x < 100; ++x) picture.SetPixel(x, y, 0xFF0000u);
  }
  picture.SetPixel(0, 0, 0x0000FFu);  // the see-through colour
  ASSERT_EQ(SaveBmp(INNS_MAP_PICTURE, &picture), nullptr);
  InnsSetState(*g_Environment, ford, INN_HIDDEN);
  ASSERT_NE(ShowInnsDialog(nullptr), nullptr);
  CBitmap surface;
  ASSERT_EQ(surface.Create(800, 600, PIXEL_555, nullptr, ROW_TOP_DOWN, 0), nullptr);
  CMemoryDC dc(&surface);
  TWinRect all;
  all.Set(0, 0, 799, 599);
  dc.FillRect(all, 0);
  g_InnsDialog->PaintOver(&dc, all);
  const TWinPoint o = g_InnsDialog->Origin();
  EXPECT_EQ(surface.GetPixel(o.x, o.y), 0u) << "the top-left colour is see-through";
  EXPECT_EQ(surface.GetPixel(o.x + 1, o.y), 0x7C00u);
  EXPECT_EQ(surface.GetPixel(o.x + 99, o.y + 49), 0x7C00u);
  EXPECT_EQ(surface.GetPixel(o.x + 100, o.y), 0u) << "nothing read past the picture's width";
  EXPECT_EQ(surface.GetPixel(o.x, o.y + 50), 0u) << "nor past its height";
}

}  // namespace
