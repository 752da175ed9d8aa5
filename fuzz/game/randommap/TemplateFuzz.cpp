// Reads a random map template and its bitmap from the input and applies it:
// byte 0 picks the map extent and layer side, bytes 1..8 are the slot teams,
// bytes 9..10 the length of the template text that follows, the rest the
// bitmap file. The bitmap is written as "data/RandomMap/f.bmp"; when it reads
// as a picture of at most 64 x 64 pixels it is also scaled up to the 512 x
// 512 "data/RandomMap/g.bmp", so that small inputs reach the site search, the
// stronghold assignment, the ridges and the scaling.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "game/randommap/CVXMapTemplateHandler.h"
#include "zovm/base/Random.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CWinFileService.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CDC.h"

namespace {

bool MakeFolder() {
  char folder[] = "/tmp/zv_fuzz_rmtemplate_XXXXXX";
  if (!mkdtemp(folder) || chdir(folder) != 0) return false;
  if (std::system("mkdir -p data/RandomMap") != 0) return false;
  GetLog().enabled = 0;
  return FileSystemInit(8) == nullptr && RegisterWinFileService() == nullptr;
}

void WriteBytes(const char* path, const uint8_t* data, size_t size) {
  if (FILE* out = std::fopen(path, "wb")) {
    if (size) std::fwrite(data, 1, size, out);
    std::fclose(out);
  }
}

// The small picture scaled to 512 x 512, 24 bits a pixel.
void WriteScaled(const CBitmap& small) {
  const i32 w = small.GetWidth();
  const i32 h = small.GetHeight();
  CBitmap copy(small);
  CMemoryDC source(&copy);
  std::string bmp(54 + 512 * 512 * 3, '\0');
  const u32 fields[] = {static_cast<u32>(bmp.size()), 0, 54, 40, 512, 512};
  bmp[0] = 'B';
  bmp[1] = 'M';
  for (u32 i = 0; i < 6; ++i) {
    for (u32 b = 0; b < 4; ++b) bmp[2 + 4 * i + b] = static_cast<char>(fields[i] >> (8 * b));
  }
  bmp[26] = 1;
  bmp[28] = 24;
  for (i32 y = 0; y < 512; ++y) {
    for (i32 x = 0; x < 512; ++x) {
      u8 bgr[4] = {};
      source.PixelToColor(source.GetPixel(static_cast<i16>(x * w / 512), static_cast<i16>(y * h / 512)), bgr);
      const size_t at = 54 + (static_cast<size_t>(511 - y) * 512 + x) * 3;
      bmp[at] = static_cast<char>(bgr[0]);
      bmp[at + 1] = static_cast<char>(bgr[1]);
      bmp[at + 2] = static_cast<char>(bgr[2]);
    }
  }
  WriteBytes("data/RandomMap/g.bmp", reinterpret_cast<const uint8_t*>(bmp.data()), bmp.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = MakeFolder();
  if (!ready || size < 11 || size > (1u << 20)) return 0;
  const size_t xmlSize = data[9] | static_cast<size_t>(data[10]) << 8;
  if (11 + xmlSize > size) return 0;
  WriteBytes("data/RandomMap/f.rm.xml", data + 11, xmlSize);
  WriteBytes("data/RandomMap/f.bmp", data + 11 + xmlSize, size - 11 - xmlSize);
  std::remove("data/RandomMap/g.bmp");
  TErrorId error = nullptr;
  if (std::unique_ptr<CBitmap> small = LoadBmp("data/RandomMap/f.bmp", &error)) {
    if (small->GetWidth() > 0 && small->GetHeight() > 0 && small->GetWidth() <= 64 && small->GetHeight() <= 64) {
      WriteScaled(*small);
    }
  }

  static const i32 extents[3] = {8192, 16384, 32768};
  static const u32 sides[3] = {256, 512, 1024};
  const u32 pick = data[0] % 3;
  TTemplateRequest request;
  request.mapExtent = extents[pick];
  for (u32 i = 0; i < 8; ++i) request.teams[i] = static_cast<int8_t>(data[1 + i]);
  CLcgRandom random;
  random.Seed(data[0]);
  CVXMapTemplateHandler handler(random);
  if (handler.ReadTemplate("data/RandomMap/f.rm.xml")) return 0;
  CVXPerlinMap heights((data[0] & 0x80) ? 128 : sides[pick]);
  if (handler.Apply(request, heights) == nullptr) {
    // What a successful template promises the generator.
    const float* values = heights.GetValues();
    for (u32 i = 0; i < heights.GetSize() * heights.GetSize(); ++i) {
      if (!(values[i] >= 0.0f && values[i] <= 1.0f)) __builtin_trap();
    }
    const auto& sites = handler.GetSites(MEANING_PLAYER_STRONGHOLD);
    const auto& teams = handler.GetTeamList();
    if (handler.GetAssignment().size() != teams.size()) __builtin_trap();
    for (size_t i = 0; i < teams.size(); ++i) {
      const i32 site = handler.GetAssignment()[i];
      if ((teams[i] == -1) != (site == -1) || site >= static_cast<i32>(sites.size())) __builtin_trap();
    }
  }
  return 0;
}
