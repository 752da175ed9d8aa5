// Loads a sequence of rendered animation frames from a folder the input
// fills, as the asset import does: prefix found, row sets scanned, frames
// read as TGA or BMP into one sheet. The input: byte 0 the row sets (1..3),
// byte 1 the frames of each (1..4), byte 2 which frames take the second
// picture (bit n for the n-th file written), byte 3 the form: bit 0 the
// files end in ".tga" (else ".bmp"), bit 1 a frame of the last row is left
// out, bit 2 a name with letters for digits joins them, bit 3 the second row
// set's prefix is spelt in capitals; bytes 4..5 the length of the first
// picture, then the first picture and the second. The folder lives in a tree
// in memory and is emptied for each input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "engine/render/FrameImage.h"
#include "fuzz/zovm/file/FuzzMemoryFiles.h"
#include "zovm/file/CLog.h"
#include "zovm/gfx/CBitmap.h"

namespace {

constexpr size_t kHeader = 6;

bool Setup() {
  GetLog().enabled = 0;
  return FuzzMountMemoryFiles() && !FileMakeDir("", "frames");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = Setup();
  if (!ready || size < kHeader || size > (1u << 18)) return 0;
  const size_t firstSize = data[4] | static_cast<size_t>(data[5]) << 8;
  if (kHeader + firstSize > size) return 0;
  const uint8_t* pictures[2] = {data + kHeader, data + kHeader + firstSize};
  const size_t sizes[2] = {firstSize, size - kHeader - firstSize};
  const int rowSets = 1 + data[0] % 3;
  const int perRow = 1 + data[1] % 4;
  const u8 form = data[3];
  FuzzClearMemoryFolder("frames");
  u32 written = 0;
  for (int r = 1; r <= rowSets; ++r) {
    for (int i = 0; i < perRow; ++i) {
      if ((form & 2) && r == rowSets && i == perRow - 1) continue;
      char name[64];
      std::snprintf(name, sizeof name, "frames/%s%dx%04d.%s", (form & 8) && r == 2 ? "WALK" : "walk", r, i * 3,
                    (form & 1) ? "tga" : "bmp");
      const u32 pick = (data[2] >> (written++ % 8)) & 1;
      if (!FuzzWriteMemoryFile(name, pictures[pick], sizes[pick])) __builtin_trap();
    }
  }
  if (form & 4) {
    if (!FuzzWriteMemoryFile("frames/walk1x00a1.bmp", pictures[0], sizes[0])) __builtin_trap();
  }
  int rows = 0;
  int frames = 0;
  std::string prefix;
  std::unique_ptr<CBitmap> sheet = LoadFrameImage(rows, frames, "frames", prefix);
  if (!sheet) return 0;
  if (rows < 1 || frames < 1 || sheet->GetType() != PIXEL_24 || sheet->GetWidth() % rows != 0 ||
      sheet->GetHeight() % frames != 0) {
    __builtin_trap();
  }
  return 0;
}
