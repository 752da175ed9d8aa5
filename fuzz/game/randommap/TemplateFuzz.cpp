// Reads a random map template and its bitmap from the input and applies it:
// byte 0 picks the map extent and layer side, bytes 1..8 are the slot teams,
// bytes 9..10 the length of the template text that follows, the rest the
// bitmap file. The bitmap is written as "data/RandomMap/f.bmp"; when it reads
// as a picture of at most 64 x 64 pixels it is also scaled up to the 512 x
// 512 "data/RandomMap/g.bmp", so that small inputs reach the site search, the
// stronghold assignment, the ridges and the scaling. The large picture is
// drawn after the template reads and only when its bitmap path can name it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/zovm/file/FuzzRunFolder.h"
#include "fuzz/zovm/gfx/FuzzBmp24.h"
#include "game/randommap/CVXMapTemplateHandler.h"
#include "zovm/base/Random.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CWinFileService.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CDC.h"

namespace {

bool MakeFolder() {
  if (!FuzzMakeRunFolder("zv_fuzz_rmtemplate")) return false;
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
  // The file's bytes, kept: every byte is written again below.
  static std::string bmp = FuzzBmp24(512, 512);
  // Each small pixel's colour once (at most 64 x 64), then spread.
  std::vector<u8> colours(static_cast<size_t>(w) * h * 3);
  for (i32 y = 0; y < h; ++y) {
    for (i32 x = 0; x < w; ++x) {
      u8 bgr[4] = {};
      source.PixelToColor(source.GetPixel(static_cast<i16>(x), static_cast<i16>(y)), bgr);
      std::copy(bgr, bgr + 3, &colours[(static_cast<size_t>(y) * w + x) * 3]);
    }
  }
  // A small picture's row spreads over several rows of the large one: each
  // is drawn once and copied to the rows after it that show the same row.
  for (i32 y = 0; y < 512; ++y) {
    char* out = &bmp[54 + static_cast<size_t>(511 - y) * 512 * 3];
    if (y > 0 && y * h / 512 == (y - 1) * h / 512) {
      std::memcpy(out, out + 512 * 3, 512 * 3);
      continue;
    }
    const u8* row = &colours[static_cast<size_t>(y * h / 512) * w * 3];
    for (i32 x = 0; x < 512; ++x) {
      const u8* pixel = row + (x * w / 512) * 3;
      out[3 * x] = static_cast<char>(pixel[0]);
      out[3 * x + 1] = static_cast<char>(pixel[1]);
      out[3 * x + 2] = static_cast<char>(pixel[2]);
    }
  }
  WriteBytes("data/RandomMap/g.bmp", reinterpret_cast<const uint8_t*>(bmp.data()), bmp.size());
}

// Whether every height lies in 0..1 (a check of every cell, the same way
// every time: no coverage hooks, see ZV_CELL_KERNEL).
ZV_CELL_KERNEL bool InsideUnit(const CVXPerlinMap& heights) {
  const float* values = heights.GetValues();
  bool inside = true;
  for (size_t i = 0; i < static_cast<size_t>(heights.GetSize()) * heights.GetSize(); ++i) {
    inside = inside && values[i] >= 0.0f && values[i] <= 1.0f;
  }
  return inside;
}

// Whether a template's bitmap path can name the scaled picture: the file
// itself (the file service matches names without regard to case) or a folder,
// whose listing may hold it. Any other path never reads it, so it is not drawn.
bool CanReachScaled(const std::string& path) {
  std::string lower = path;
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return (!lower.empty() && lower.back() == '/') ||
         (lower.size() >= 5 && lower.compare(lower.size() - 5, 5, "g.bmp") == 0);
}

// Scales the input's picture up to "data/RandomMap/g.bmp" when it is small.
void WriteScaledPicture(const uint8_t* picture, size_t pictureSize) {
  // Only a picture whose header gives at most 64 x 64 pixels is read whole
  // here (the width and height fields of the file's information header).
  const auto field = [&](size_t at) {
    return static_cast<i32>(static_cast<u32>(picture[at]) | static_cast<u32>(picture[at + 1]) << 8 |
                            static_cast<u32>(picture[at + 2]) << 16 | static_cast<u32>(picture[at + 3]) << 24);
  };
  if (pictureSize >= 26 && field(18) > 0 && field(18) <= 64 && field(22) != 0 && field(22) >= -64 &&
      field(22) <= 64) {
    TErrorId error = nullptr;
    if (std::unique_ptr<CBitmap> small = LoadBmp("data/RandomMap/f.bmp", &error)) {
      if (small->GetWidth() > 0 && small->GetHeight() > 0 && small->GetWidth() <= 64 && small->GetHeight() <= 64) {
        WriteScaled(*small);
      }
    }
  }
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
  static const i32 extents[3] = {8192, 16384, 32768};
  static const u32 sides[3] = {256, 512, 1024};
  const u32 pick = data[0] % 3;
  TTemplateRequest request;
  request.mapExtent = extents[pick];
  for (u32 i = 0; i < 8; ++i) request.teams[i] = static_cast<int8_t>(data[1 + i]);
  // One handler for the process, reset to a new one's state for each input:
  // its grids (some 4 MiB) made afresh cost more than a refused template.
  static CLcgRandom random;
  static CVXMapTemplateHandler* const handler = new CVXMapTemplateHandler(random);
  random.Seed(data[0]);
  handler->Reset();
  if (handler->ReadTemplate("data/RandomMap/f.rm.xml")) return 0;
  if (CanReachScaled(handler->GetBitmapPath())) WriteScaledPicture(data + 11 + xmlSize, size - 11 - xmlSize);
  // One layer of each side for the process: a template that applies writes
  // every value (a failed one leaves the layer unread), so a kept layer shows
  // what a fresh one would; a side the template refuses (128) is made anew.
  static CVXPerlinMap* const kept[3] = {new CVXPerlinMap(sides[0]), new CVXPerlinMap(sides[1]),
                                        new CVXPerlinMap(sides[2])};
  std::unique_ptr<CVXPerlinMap> refused;
  if (data[0] & 0x80) refused = std::make_unique<CVXPerlinMap>(128);
  CVXPerlinMap& heights = refused ? *refused : *kept[pick];
  if (handler->Apply(request, heights) == nullptr) {
    // What a successful template promises the generator.
    if (!InsideUnit(heights)) __builtin_trap();
    const auto& sites = handler->GetSites(MEANING_PLAYER_STRONGHOLD);
    const auto& teams = handler->GetTeamList();
    if (handler->GetAssignment().size() != teams.size()) __builtin_trap();
    for (size_t i = 0; i < teams.size(); ++i) {
      const i32 site = handler->GetAssignment()[i];
      if ((teams[i] == -1) != (site == -1) || site >= static_cast<i32>(sites.size())) __builtin_trap();
    }
  }
  return 0;
}
