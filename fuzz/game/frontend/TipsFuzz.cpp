// Feeds bytes as "CurrentLang/tips.xml" to the tips reader: a load that fails
// leaves no tips; every tip read stays within the bytes given, and the tip
// rotation over the list never leaves it.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "game/frontend/CVXTipsReader.h"
#include "game/frontend/CVXUIMainMenu.h"
#include "zovm/file/CBufFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  std::vector<u8> bytes(data, data + size);
  CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
  CVXTipsReader reader;
  const TErrorId err = reader.Load(file);
  if (err && !reader.GetTips().empty()) __builtin_trap();
  std::size_t total = 0;
  for (const TTip& tip : reader.GetTips()) total += tip.text.size();
  if (total > size) __builtin_trap();
  const i32 count = static_cast<i32>(reader.GetTips().size());
  // The stored position comes from the first bytes, as a damaged
  // "settings.ini" could give it.
  TTipRotation rotation;
  if (size >= 4) rotation.lastTip = static_cast<i32>(data[0] | data[1] << 8 | data[2] << 16 | static_cast<u32>(data[3]) << 24);
  for (u32 step = 0; step < 8; ++step) {
    const i32 before = rotation.lastTip;
    rotation.Next(count, step * 2654435761u);
    if (count > 0 && (rotation.lastTip < 0 || rotation.lastTip >= count)) __builtin_trap();
    if (count > 1 && rotation.allTipsShown && step > 0 && rotation.lastTip == before) __builtin_trap();
  }
  return 0;
}
