// Feeds bytes as "data/cursors.xml", with small BMP pictures of every depth
// mounted under "data/cursors/" (the bmp seeds): the load answers success
// exactly when "default" was read and then shows it; every cursor's picture
// converts to the OS cursor's colours with its hot spot on it; names switch
// and fall back to "default" (without one nothing changes).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/zovm/file/FuzzSourcePack.h"
#include "game/sound/CVXCursorSet.h"
#include "zovm/file/CBufFile.h"
#include "zovm/gfx/CDC.h"
#include "zovm/ui/CWinCursor.h"

namespace {

bool MountPictures() {
  static std::vector<u8> packBytes;
  std::vector<TFuzzPackFile> files;
  FuzzAddSourceFolder(files, "fuzz/corpus/bmp", "data/cursors/");
  return FuzzMountSourcePack(files, "", packBytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  static const bool mounted = MountPictures();
  (void)mounted;
  std::vector<u8> bytes(data, data + size);
  CBufFile file(bytes.data(), static_cast<u32>(bytes.size()));
  CVXCursorSet set(nullptr, nullptr);
  const TErrorId err = set.Load(file);
  CCursor* shown = set.Find("default");
  if ((err == nullptr) != (shown != nullptr)) __builtin_trap();
  if (set.GetCurrent() != shown) __builtin_trap();
  u32 argb[OS_CURSOR_SIZE * OS_CURSOR_SIZE];
  for (const char* name : {"default", "wait", "attack", "move", "", "DEFAULT"}) {
    if (CCursor* cursor = set.Find(name)) {
      (void)CursorImageToArgb(cursor, argb);
      if (cursor->image && (cursor->hotX < 0 || cursor->hotX >= OS_CURSOR_SIZE || cursor->hotY < 0 ||
                            cursor->hotY >= OS_CURSOR_SIZE || cursor->hotX >= cursor->image->GetWidth() ||
                            cursor->hotY >= cursor->image->GetHeight())) {
        __builtin_trap();
      }
    }
    CCursor* before = set.GetCurrent();
    const TErrorId result = set.SetCursor(name);
    // Unknown names show "default"; without one nothing changes.
    CCursor* want = result == nullptr ? set.Find(name) : (shown ? shown : before);
    if (set.GetCurrent() != want) __builtin_trap();
  }
  return 0;
}
