// Feeds bytes to what the saved-game pages read: folder entries (names and
// file times, as a damaged or hostile profile folder could hold them) through
// the list's filter, order and item texts, then a preview picture through the
// BMP reader into the preview's scaling. Input: a count byte, that many
// entries of a time (six 16-bit fields, year first; a year of 0 is unknown),
// a flags byte and a name ending in a zero byte, then the picture's bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/ImageScale.h"
#include "game/frontend/SavedGamePages.h"
#include "zovm/file/CBufFile.h"
#include "zovm/gfx/Bmp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20) || size < 1) return 0;
  size_t at = 0;
  const u32 count = data[at++] % 32;
  std::vector<TSavedFile> files;
  for (u32 n = 0; n < count && at + 13 <= size; ++n) {
    u16 fields[6] = {};
    std::memcpy(fields, data + at, sizeof fields);
    const u8 flags = data[at + 12];
    at += 13;
    const size_t end = std::find(data + at, data + size, 0) - data;
    const std::string name(reinterpret_cast<const char*>(data + at), end - at);
    at = end < size ? end + 1 : size;
    TSavedFile file;
    const std::vector<const char*> kinds = (flags & 2) ? std::vector<const char*>{"adv", "snr"}
                                                       : std::vector<const char*>{SavedGameExtension(flags >> 2)};
    if (!SavedFileMatches(name.c_str(), (flags & 1) != 0, kinds, file)) continue;
    // Listed names never hold the item separator and keep their extension.
    if (file.name.find('|') != std::string::npos || file.name.size() + file.extension.size() + 1 != name.size()) {
      __builtin_trap();
    }
    if (fields[0] != 0) file.time = TSavedFileTime{fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]};
    files.push_back(std::move(file));
  }
  SortSavedFiles(files);
  bool knownSeen = false;
  for (const TSavedFile& file : files) {
    // Unknown times come first.
    if (!file.time && knownSeen) __builtin_trap();
    knownSeen = knownSeen || file.time.has_value();
    const std::string text = SavedFileItemText(file);
    if (SavedItemName(text.c_str()) != file.name) __builtin_trap();
  }

  std::vector<u8> picture(data + at, data + size);
  CBufFile file(picture.data(), static_cast<u32>(picture.size()));
  TErrorId err = nullptr;
  std::unique_ptr<CBitmap> read = ReadBmp(&file, &err);
  if (!read) return 0;
  if (read->GetWidth() <= 0 || read->GetHeight() <= 0 || read->GetWidth() > 4096 || read->GetHeight() > 4096) return 0;
  CBitmap preview;
  if (preview.Create(SAVED_PREVIEW_WIDTH, SAVED_PREVIEW_HEIGHT, PIXEL_555, nullptr, ROW_BOTTOM_UP, 0)) return 0;
  const TWinRect target{0, 0, SAVED_PREVIEW_WIDTH - 1, SAVED_PREVIEW_HEIGHT - 1};
  const TWinRect source{0, 0, static_cast<i16>(read->GetWidth() - 1), static_cast<i16>(read->GetHeight() - 1)};
  ImageScaleRect(preview, target, *read, source, target);
  return 0;
}
