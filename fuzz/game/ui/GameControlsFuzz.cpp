// Reads bytes as a dialog file and makes every section a control through the
// game's control-type table, then lets each control that was made hear the
// panel's messages, answer hit tests and paint into a small surface, so that
// the readers' keys and the controls' arithmetic (display condition, brush
// items, scrolling offset, combiner, health bar) run on what the file says.
// The first section is read as a dialog with its Objects list as well. A
// resource cache over the sample content's control pictures ("data/ui/
// controls/") and one font ("data/fonts/UiSmall.abcf") lets the readers that
// load a picture or a font run to their end; other names take the failure
// paths. There is no user input: the display test answers "hidden", which
// the controls must bear.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/zovm/base/FuzzEntropicOff.h"
#include "fuzz/zovm/file/FuzzSourcePack.h"
#include "game/ui/FurtherControls.h"
#include "game/ui/GameControlTypes.h"
#include "game/ui/InfobarControls.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/gfx/CDC.h"
#include "zovm/gfx/CResourceLoader.h"
#include "zovm/ui/CDesktop.h"
#include "zovm/ui/CUIIniReader.h"

namespace {

struct TUiPack {
  TUiPack() {
    GetLog().enabled = 0;
    std::vector<TFuzzPackFile> files;
    FuzzAddSourceFolder(files, "content/packs/data/data/ui/controls", "data/ui/controls/");
    files.push_back({"data/fonts/UiSmall.abcf", "fuzz/corpus/abcf/dejavu8.abcf"});
    if (FuzzMountSourcePack(files, "", bytes)) cache = std::make_unique<TResourceCacheScope>();
    (void)surface.Create(128, 96, PIXEL_555, nullptr, ROW_TOP_DOWN, 0);
  }
  std::vector<u8> bytes;
  std::unique_ptr<TResourceCacheScope> cache;
  CBitmap surface;
};

void Exercise(CWindow* control, CBitmap& surface) {
  for (u32 id : {UIM_DIALOG_OPEN, 0x17050001u, UIM_SELECTION_CHANGED, UIM_BMPSCROLL_TICK}) {
    TMessage msg = WindowMessage(nullptr, control, id, 0, 0);
    msg.dueTime = 7777;
    (void)control->OnMessage(&msg);
  }
  TWinRect r;
  control->GetRect(&r);
  for (TWinPoint p : {TWinPoint{r.left, r.top}, TWinPoint{static_cast<i16>(r.left + 45), r.top}}) {
    (void)control->HitTest(p);
    control->OnMouse(UIM_LBUTTONDOWN, &p);
  }
  CMemoryDC dc(&surface);
  dc.SetClipRect(surface.GetBounds());
  control->Paint(&dc, surface.GetBounds());
  control->PaintChildren(&dc, surface.GetBounds());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TUiPack pack;
  if (size > (1u << 15)) return 0;
  CHashIni ini(100, 1000);
  CBufFile file(const_cast<uint8_t*>(data), static_cast<u32>(size));
  if (ini.Read(&file)) return 0;
  TIniSection* first = ini.GetFirstSection();
  if (!first) return 0;
  const char* params = CHashIni::GetSectionName(first);
  CUIIniReader reader(&ini, params, params);
  const TWinRect area{0, 0, 127, 95};
  CWindow parent(nullptr, &area, WS_VISIBLE);
  for (TIniSection* s = first; s; s = CHashIni::GetNext(s)) {
    if (reader.SetSection(CHashIni::GetSectionName(s))) continue;
    CWindow* made = nullptr;
    if (UICreateControl(&made, &parent, &reader, g_GameControlTypes) == nullptr && made) Exercise(made, pack.surface);
  }
  // The first section as a dialog: its controls read in the dialog's context.
  CWindow dialogParent(nullptr, &area, WS_VISIBLE);
  if (reader.SetSection(params) == nullptr) {
    const std::string list = std::string(params) + " Objects";
    reader.dialogSection = params;
    (void)UICreateControlsFromSection(&dialogParent, &reader, list.c_str(), nullptr, nullptr, g_GameControlTypes);
    reader.dialogSection = nullptr;
  }
  reader.Close();
  return 0;
}
