// Reads a zoom map outline picture from the input and scales it as the
// settlement icons do, then blends it into a small 15-bit picture. The
// input: bytes 0..7 the zoom rect's and the source rect's width and height
// (16 bits each, little-endian; a rect's right is its left plus the width
// less one), bytes 8..11 the centre (two signed 16-bit numbers), byte 12 the
// colour's bits, the rest the picture, written as the outline of an entity
// of an 8192-unit map ("outlines/zoom8/color_units-fuzz-hut.bmp") in a
// folder tree in memory.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/render/MiniMapPicture.h"
#include "engine/world/CVXMap.h"
#include "fuzz/engine/core/FuzzTimers.h"
#include "fuzz/zovm/base/FuzzFirstInput.h"
#include "fuzz/zovm/file/FuzzMemoryFiles.h"
#include "zovm/file/CLog.h"
#include "zovm/gfx/CBitmap.h"

namespace {

constexpr size_t kHeader = 13;

struct TOutlineProcess {
  // The map makes its own timers: a set stays current for it.
  TOutlineProcess() : map(8192) {
    GetLog().enabled = 0;
    ready = FuzzMountMemoryFiles() && !FileMakeDir("", "outlines") && !FileMakeDir("outlines", "zoom8") &&
            !surface.Create(64, 48, PIXEL_555, nullptr, ROW_TOP_DOWN, 0);
    g_CurrentMap = &map;
  }
  bool ready = false;
  TFuzzMapTimers timers;
  CVXMap map;
  CBitmap surface;
};

i32 U16At(const uint8_t* data, size_t at) { return data[at] | data[at + 1] << 8; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (FuzzSkipsUncountedCall(size)) return 0;
  static TOutlineProcess* process = new TOutlineProcess;  // kept to the end on purpose
  if (!process->ready || size < kHeader || size > (1u << 18)) return 0;
  if (!FuzzWriteMemoryFile("outlines/zoom8/color_units-fuzz-hut.bmp", data + kHeader, size - kHeader)) {
    __builtin_trap();
  }
  const auto rect = [](i32 width, i32 height) {
    return TWinRect{0, 0, static_cast<i16>(width - 1), static_cast<i16>(height - 1)};
  };
  const TWinRect zoomRect = rect(U16At(data, 0), U16At(data, 2));
  const TWinRect sourceRect = rect(U16At(data, 4), U16At(data, 6));
  std::unique_ptr<CBitmap> outline = LoadOutlineImage("Units/fuzz/Hut.ent.xml", "color", zoomRect, sourceRect);
  if (!outline) return 0;
  if (outline->GetType() != PIXEL_555 || outline->GetWidth() <= 0 || outline->GetHeight() <= 0) __builtin_trap();
  const TPoint centre{static_cast<int16_t>(U16At(data, 8)), static_cast<int16_t>(U16At(data, 10))};
  const u32 colour = static_cast<u32>(data[12]) * 0x010203u;
  DrawOutlineImage(process->surface, process->surface.GetBounds(), centre, *outline, colour);
  return 0;
}
