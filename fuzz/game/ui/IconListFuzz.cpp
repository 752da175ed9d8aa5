// Reads the bytes before the first NUL as a dialog file and makes each of
// its sections a control through the game's control-type table; every icon
// row that was made (the building queue and the other icon lists) is then
// filled with entries from the bytes after the NUL (8 bytes an entry: bar
// value, bar maximum, number as 16-bit values, the picture, the flags) and
// laid out, painted, hit-tested and clicked as the file's keys say. So the
// icon-list keys (widths, spaces, positions, the bar's width and picture)
// meet the layout's, the paint's and the hit test's arithmetic with every
// count of entries. A resource cache over the sample content's control
// pictures and one font lets the readers run to their end.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/zovm/base/FuzzEntropicOff.h"
#include "fuzz/zovm/file/FuzzSourcePack.h"
#include "game/ui/CVXUIBuildingQueue.h"
#include "game/ui/CVXUIIconList.h"
#include "game/ui/GameControlTypes.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"
#include "zovm/gfx/BitmapCache.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/gfx/CDC.h"
#include "zovm/gfx/CResourceLoader.h"
#include "zovm/gfx/TextShadeCache.h"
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
    CreateTextShadeCache();
    (void)surface.Create(160, 96, PIXEL_555, nullptr, ROW_TOP_DOWN, 0);
    // Pictures of several sizes for the entries' icons and overlays.
    const i16 sizes[][2] = {{40, 40}, {1, 1}, {64, 12}, {24, 48}};
    for (const auto& size : sizes) {
      auto picture = std::make_unique<CBitmap>();
      if (picture->Create(size[0], size[1], PIXEL_555, nullptr, ROW_TOP_DOWN, 0) == nullptr) {
        picture->SetPixel(0, 0, 0x7C1F);
        pictures.push_back(std::move(picture));
      }
    }
  }
  std::vector<u8> bytes;
  std::unique_ptr<TResourceCacheScope> cache;
  CBitmap surface;
  std::vector<std::unique_ptr<CBitmap>> pictures;
};

constexpr size_t ENTRY_BYTES = 8;
constexpr size_t MAX_ENTRIES = 200;

i32 Signed16(const u8* p) { return static_cast<i16>(static_cast<u16>(p[0] | p[1] << 8)); }

void Exercise(CVXUIIconList* list, const u8* data, size_t size, TUiPack& pack) {
  const size_t count = std::min(size / ENTRY_BYTES, MAX_ENTRIES);
  for (size_t i = 0; i < count; ++i) {
    const u8* p = data + i * ENTRY_BYTES;
    TVXIconEntry entry;
    entry.barValue = Signed16(p);
    // Small maxima often: -1 (no bar) and 0 are the edges worth reaching.
    entry.barMax = p[7] & 0x10 ? Signed16(p + 2) : (p[2] % 4) - 1;
    entry.number = p[7] & 0x20 ? Signed16(p + 4) : -1;
    const u8 pick = p[6];
    entry.icon = pick & 0x4 ? nullptr : pack.pictures[pick % pack.pictures.size()].get();
    entry.overlay = pick & 0x40 ? pack.pictures[(pick >> 3) % pack.pictures.size()].get() : nullptr;
    entry.transparentIcon = (p[7] & 0x1) != 0;
    list->AddEntry(entry);
  }
  TWinRect r;
  list->GetRect(&r);
  const TVXIconRowMetrics metrics = list->LayoutRow(r, list->GetCount());
  (void)metrics;
  CMemoryDC dc(&pack.surface);
  dc.SetClipRect(pack.surface.GetBounds());
  list->PaintEntries(&dc);
  const i16 midY = static_cast<i16>(r.top + list->iconY + list->iconHeight / 2);
  for (i16 x : {r.left, static_cast<i16>(r.left + 1), static_cast<i16>(r.left + 45), r.right,
                static_cast<i16>(r.right + 1)}) {
    const i32 hit = list->HitEntry(TWinPoint{x, midY});
    if (hit >= list->GetCount()) __builtin_trap();
    const TWinPoint point{x, midY};
    list->OnMouse(UIM_LBUTTONDOWN, &point);
    list->OnMouse(UIM_LBUTTONUP, &point);
  }
  // A cancel with nothing selected and no game must do nothing.
  if (auto* queue = ObjectCast<CVXUIBuildingQueue>(list)) {
    queue->OnItemEvent(0, ICON_EVENT_CTRL_CLICK);
    queue->CancelEntry(0);
  }
  while (list->GetCount() > 0) list->RemoveEntry(list->GetCount() - 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TUiPack pack;
  if (size == 0 || size > (1u << 15)) return 0;
  const auto* end = static_cast<const u8*>(std::memchr(data, 0, size));
  const size_t textSize = end ? static_cast<size_t>(end - data) : size;
  const u8* rest = end ? end + 1 : data + size;
  const size_t restSize = static_cast<size_t>(data + size - rest);
  std::vector<u8> text(data, data + textSize);
  CHashIni ini(100, 1000);
  CBufFile file(text.data(), static_cast<u32>(text.size()));
  if (ini.Read(&file)) return 0;
  TIniSection* first = ini.GetFirstSection();
  if (!first) return 0;
  const char* params = CHashIni::GetSectionName(first);
  CUIIniReader reader(&ini, params, params);
  const TWinRect area{0, 0, 159, 95};
  CWindow parent(nullptr, &area, WS_VISIBLE);
  for (TIniSection* s = first; s; s = CHashIni::GetNext(s)) {
    if (reader.SetSection(CHashIni::GetSectionName(s))) continue;
    CWindow* made = nullptr;
    if (UICreateControl(&made, &parent, &reader, g_GameControlTypes) != nullptr || !made) continue;
    if (auto* list = ObjectCast<CVXUIIconList>(made)) Exercise(list, rest, restSize, pack);
  }
  reader.Close();
  return 0;
}
