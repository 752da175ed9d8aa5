// Feeds arbitrary bytes to the map labels reader, then draws what it read
// into a small picture of an 8192 map with a font of plain boxes: whatever
// the file says (texts, far or missing coordinates), drawing stays inside
// the picture. What was read is written, read again and written again: the
// two writes are the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/render/MapLabels.h"
#include "tests/engine/render/FixedFont.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CLog.h"
#include "zovm/gfx/CBitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  GetLog().enabled = 0;
  std::vector<u8> bytes(data, data + size);
  CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
  TMapLabelList labels;
  (void)LoadMapLabels(file, labels);
  std::string written = FormatMapLabels(labels);
  CBufFile again(reinterpret_cast<u8*>(written.data()), static_cast<u32>(written.size()));
  TMapLabelList reread;
  if (LoadMapLabels(again, reread) || FormatMapLabels(reread) != written) std::abort();
  CBitmap picture;
  if (picture.Create(96, 64, PIXEL_555, nullptr, ROW_TOP_DOWN, 0)) return 0;
  render_test::CFixedFont font;
  DrawMapLabels(picture, labels, size ? data[0] % 4 - 1 : -1, false, &font, {0, 0, 8191, 8191});
  return 0;
}
