// Reads bytes as the conversation window's Conv.ini and builds the window
// from it over a parent of fixed size: the rectangles' placing, the text
// area's darkening, the portrait's centring and the clicks' test of the text
// area run on what the file says (16-bit window rectangles included). A
// font of the sample content lets the font keys load; other names fail.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz/zovm/base/FuzzEntropicOff.h"
#include "fuzz/zovm/file/FuzzSourcePack.h"
#include "game/ui/CVXConvDialog.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/gfx/CDC.h"
#include "zovm/gfx/CResourceLoader.h"
#include "zovm/ui/CDesktop.h"

namespace {

struct TConvPack {
  TConvPack() {
    GetLog().enabled = 0;
    std::vector<TFuzzPackFile> files;
    files.push_back({"data/fonts/UiSmall.abcf", "fuzz/corpus/abcf/dejavu8.abcf"});
    if (FuzzMountSourcePack(files, "", bytes)) cache = std::make_unique<TResourceCacheScope>();
    (void)surface.Create(160, 120, PIXEL_555, nullptr, ROW_TOP_DOWN, 0);
  }
  std::vector<u8> bytes;
  std::unique_ptr<TResourceCacheScope> cache;
  CBitmap surface;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TConvPack pack;
  if (size < 1 || size > (1u << 14)) return 0;
  CHashIni ini(16, 64);
  CBufFile file(const_cast<uint8_t*>(data + 1), static_cast<u32>(size - 1));
  if (ini.Read(&file)) return 0;
  const TWinRect area{0, 0, 159, 119};
  CWindow parent(nullptr, &area, WS_VISIBLE);
  auto* dialog = MakeWindow<CVXConvDialog>(&parent, data[0] % 3, (data[0] / 3) % 3, &ini);
  dialog->ModifyStyle(WS_VISIBLE, 0, 0);
  CMemoryDC dc(&pack.surface);
  dc.SetClipRect(pack.surface.GetBounds());
  dialog->Paint(&dc, pack.surface.GetBounds());
  TWinRect r;
  dialog->GetRect(&r);
  for (TWinPoint p : {TWinPoint{r.left, r.top}, TWinPoint{static_cast<i16>(r.left + 110), static_cast<i16>(r.top + 20)}}) {
    dialog->OnMouse(MOUSE_ENTER + UI_PASSED_UP, &p);
    dialog->OnMouse(UIM_LBUTTONDOWN, &p);
  }
  // An empty conversation: the first refresh ends it.
  dialog->Refresh();
  dialog->Paint(&dc, pack.surface.GetBounds());
  delete dialog;
  return 0;
}
