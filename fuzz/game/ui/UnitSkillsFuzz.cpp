// Reads bytes as a specials file ("gameini/infobar/Specials.ini") into a
// specials window: its child controls through the game's control-type
// table, the lines of "Specials Map" (fields split at commas, the people's
// placeholder, numbers in any form), the window's rect around its children;
// then shows every pair of the map's numbers (and numbers it lacks), lays
// them out, lets the right button rest on each place and paints. A resource
// cache over the sample content's control pictures and one font lets
// pictures and captions load; other names take the failure paths.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz/zovm/base/FuzzEntropicOff.h"
#include "fuzz/zovm/file/FuzzSourcePack.h"
#include "game/ui/CVXUISpecials.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/gfx/CDC.h"
#include "zovm/gfx/CResourceLoader.h"
#include "zovm/ui/CDesktop.h"

namespace {

struct TSpecialsPack {
  TSpecialsPack() {
    GetLog().enabled = 0;
    std::vector<TFuzzPackFile> files;
    FuzzAddSourceFolder(files, "content/packs/data/data/ui/controls", "data/ui/controls/");
    files.push_back({"data/fonts/UiSmall.abcf", "fuzz/corpus/abcf/dejavu8.abcf"});
    if (FuzzMountSourcePack(files, "", bytes)) cache = std::make_unique<TResourceCacheScope>();
    (void)surface.Create(256, 96, PIXEL_555, nullptr, ROW_TOP_DOWN, 0);
  }
  std::vector<u8> bytes;
  std::unique_ptr<TResourceCacheScope> cache;
  CBitmap surface;
};

void ClickOn(CVXUISpecials& specials, const TWinRect& r) {
  const TWinPoint at{r.left, r.top};
  specials.OnMouse(MOUSE_ENTER, &at);
  specials.OnMouse(UIM_RBUTTONDOWN + UI_PASSED_UP, &at);
  // No time passes: the rest rule keeps the help browser shut.
  specials.OnMouse(UIM_RBUTTONUP + UI_PASSED_UP, &at);
  specials.OnMouse(MOUSE_LEAVE, &at);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TSpecialsPack pack;
  if (size > (1u << 15)) return 0;
  CHashIni ini(10, 150);
  CBufFile file(const_cast<uint8_t*>(data), static_cast<u32>(size));
  if (ini.Read(&file)) return 0;
  const TWinRect area{0, 0, 255, 95};
  CWindow parent(nullptr, &area, WS_VISIBLE);
  auto* specials = MakeWindow<CVXUISpecials>(&parent, &area, WS_VISIBLE);
  (void)specials->LoadFrom(ini);
  std::vector<i32> numbers{0, 14, -1};
  for (const auto& [number, special] : specials->GetMap()) numbers.push_back(number);
  CMemoryDC dc(&pack.surface);
  dc.SetClipRect(pack.surface.GetBounds());
  for (i32 first : numbers) {
    for (i32 second : numbers) {
      specials->ShowNumbers(first, second);
      ClickOn(*specials, specials->GetFirstRect());
      ClickOn(*specials, specials->GetSecondRect());
      specials->PaintChildren(&dc, pack.surface.GetBounds());
      if (numbers.size() > 12) break;  // many lines: each once is enough
    }
  }
  specials->Hide();
  delete specials;
  return 0;
}
