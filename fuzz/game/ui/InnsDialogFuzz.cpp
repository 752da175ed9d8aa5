// Feeds bytes as the adventure's overview map and a saved game's
// environment, and opens the inn travel window over them: the first four
// bytes (little-endian) give the map picture's length, those bytes become
// "CurrentGame/global_map.bmp", the rest is read as the environment
// ("environment" section); the last byte names the hall's inn index. The
// window reads the inns (any count, texts and positions), is painted over a
// surface, hears the pointer over every inn's icon corners and beyond the
// map area, a click and a right click. Whatever the bytes say, the current
// and selected inns stay within the list, a hidden inn is never selected
// and nothing reads outside a picture.
// Seeds: fuzz/corpus/innsdialog (the sample adventure's two inns over a
// small map, a 640 x 480 map with a damaged header, an environment with a
// huge count and far positions).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "fuzz/zovm/file/FuzzMemoryFiles.h"
#include "fuzz/zovm/file/FuzzSourcePack.h"
#include "fuzz/zovm/gfx/FuzzBmp24.h"
#include "game/buildings/CVXInns.h"
#include "game/services/CVXEnvironment.h"
#include "game/ui/CVXUIInnTravel.h"
#include "tests/engine/core/PersistBytes.h"
#include "zovm/file/CLog.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/gfx/CDC.h"
#include "zovm/gfx/CResourceLoader.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CUIControl.h"
#include "zovm/ui/CWindow.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

struct TInnsFuzzGame : IVXInnsGame {
  std::string CurrentMapFolder() override { return "coast"; }
};

// Nobody travels: the window closes after a trip is asked for.
struct TNoTrips : IVXInnTravel {};

struct TInnsFuzzFiles {
  TInnsFuzzFiles() {
    GetLog().enabled = 0;
    ready = FuzzMountMemoryFiles() && !FileMakeDir("", "gameini") && !FileMakeDir("gameini", "common") &&
            !FileMakeDir("", "menuini") && !FileMakeDir("", "UI") && !FileMakeDir("UI", "icons") &&
            !FileMakeDir("", "data") && !FileMakeDir("data", "ui") && !FileMakeDir("data/ui", "controls") &&
            !FileMakeDir("data", "fonts") && !FileMakeDir("", "CurrentGame");
    Copy("content/packs/data/gameini/common/transportation.ini", "gameini/common/transportation.ini");
    Copy("content/packs/data/menuini/common.ini", "menuini/common.ini");
    Copy("content/packs/data/data/ui/controls/panel.bmp", "data/ui/controls/panel.bmp");
    Copy("fuzz/corpus/abcf/dejavu8.abcf", "data/fonts/UiSmall.abcf");
    // The icons: 16 x 16, one see-through corner.
    std::string icon = FuzzBmp24(16, 16);
    icon[54] = static_cast<char>(0xFF);
    for (const char* name : {INNS_ICON_ENABLED, INNS_ICON_DISABLED, INNS_ICON_THIS, INNS_ICON_SELECTED}) {
      ready = ready && FuzzWriteMemoryFile(name, icon.data(), icon.size());
    }
    (void)surface.Create(800, 600, PIXEL_555, nullptr, ROW_TOP_DOWN, 0);
  }
  void Copy(const char* source, const char* target) {
    const std::vector<u8> bytes = FuzzReadSourceFile(source);
    ready = ready && !bytes.empty() && FuzzWriteMemoryFile(target, bytes.data(), bytes.size());
  }
  bool ready = false;
  CBitmap surface;
};

void Point(CVXUIInnsDialog& dialog, u32 event, i32 x, i32 y) {
  const TWinPoint p{static_cast<i16>(x), static_cast<i16>(y)};
  dialog.OnMouse(event | UI_PASSED_UP, &p);
}

void CheckSelection(const CVXUIInnsDialog& dialog) {
  const i32 count = static_cast<i32>(dialog.Inns().size());
  Check(dialog.Current() >= -1 && dialog.Current() < count);
  Check(dialog.Selected() >= -1 && dialog.Selected() < count);
  if (dialog.Selected() >= 0) {
    const TInnTravelEntry& inn = dialog.Inns()[static_cast<std::size_t>(dialog.Selected())];
    Check(inn.state == INN_OPEN);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TInnsFuzzFiles files;
  static const bool tableReady = (HandleTableReset(), true);
  (void)tableReady;
  static TInnsFuzzGame game;
  static const TServiceRegistration<IVXInnsGame> gameRegistration(g_InnsGame, game);
  static TNoTrips trips;
  static const TServiceRegistration<IVXInnTravel> tripRegistration(g_InnTravel, trips);
  static TResourceCacheScope cache;
  if (!files.ready || size < 5 || size > (1u << 20)) return 0;
  u32 mapSize = 0;
  std::memcpy(&mapSize, data, 4);
  if (mapSize > size - 5) return 0;
  if (!FuzzWriteMemoryFile("CurrentGame/global_map.bmp", data + 4, mapSize)) return 0;
  CVXEnvironment env;
  if (PersistLoad(env, Bytes(data + 4 + mapSize, data + size - 1)) != nullptr) return 0;
  CVXEnvironment* const before = g_Environment;
  g_Environment = &env;

  CVXTownHall hall;
  hall.innIndex = static_cast<i8>(data[size - 1]);
  const TWinRect area{0, 0, 799, 599};
  CWindow parent(nullptr, &area, WS_VISIBLE);
  auto* dialog = MakeWindow<CVXUIInnsDialog>(&parent, &hall);
  CheckSelection(*dialog);
  CMemoryDC dc(&files.surface);
  dc.SetClipRect(files.surface.GetBounds());
  dialog->PaintOver(&dc, files.surface.GetBounds());
  const TWinPoint origin = dialog->Origin();
  const std::vector<TInnTravelEntry> inns = dialog->Inns();
  for (std::size_t n = 0; n < inns.size() && n < 64; ++n) {
    const TWinRect r = dialog->IconRect(inns[n]);
    for (TWinPoint p : {TWinPoint{r.left, r.top}, TWinPoint{r.right, r.bottom}}) {
      Point(*dialog, UIM_MOUSEMOVE, p.x, p.y);
      CheckSelection(*dialog);
      dialog->PaintOver(&dc, files.surface.GetBounds());
    }
  }
  Point(*dialog, UIM_MOUSEMOVE, origin.x - 5, origin.y - 5);
  Point(*dialog, UIM_MOUSEMOVE, origin.x + 700, origin.y + 500);
  CheckSelection(*dialog);
  if (g_InnsDialog == dialog) {
    // A click travels (nobody does here) or closes; a right click closes.
    Point(*dialog, UIM_LBUTTONUP, origin.x, origin.y);
    if (g_InnsDialog == dialog) Point(*dialog, UIM_RBUTTONUP, origin.x, origin.y);
  }
  Check(g_InnsDialog == nullptr || g_InnsDialog == dialog);
  CloseInnsDialog();
  g_Environment = before;
  return 0;
}
