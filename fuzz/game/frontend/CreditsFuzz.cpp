// Reads the input as the credits page's file: the first byte picks how the
// rest is read. Even: as "menuini/CreditsMenu.ini" (the speed of
// "CreditsDescription", every "IMG_" section's transparent point and the
// section name of its word); odd: as the credits text in UTF-16, which must
// never grow past half the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "game/frontend/CVXUICreditsMenu.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CHashIni.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 16)) return 0;
  const u8* rest = data + 1;
  const u32 restSize = static_cast<u32>(size - 1);
  if (data[0] & 1) {
    const std::u16string text = CreditsTextFromUtf16(rest, restSize);
    if (text.size() > restSize / 2) std::abort();
    return 0;
  }
  CHashIni ini(32, 128);
  CBufFile file(const_cast<uint8_t*>(rest), restSize);
  if (ini.Read(&file)) return 0;
  i32 pixelsPerSecond = 1;
  (void)ini.GetInt(CREDITS_SECTION, "PixPerSec", pixelsPerSecond);
  const TCreditsSpeed speed = CreditsSpeed(pixelsPerSecond);
  if (speed.pixelsPerStep < 1 || speed.stepInterval < 25 || speed.stepInterval > 500) std::abort();
  for (TIniSection* s = ini.GetFirstSection(); s; s = CHashIni::GetNext(s)) {
    const char* name = CHashIni::GetSectionName(s);
    if (std::string(name).rfind(CREDITS_PICTURE_PREFIX, 0) != 0) continue;
    if (CreditsPictureSection(name + 4).size() > CREDITS_WORD_LIMIT) std::abort();
    if (const char* point = ini.GetString(name, "Transparent")) {
      TWinPoint parsed{-1, -1};
      (void)ParseCreditsPoint(point, parsed);
    }
  }
  return 0;
}
