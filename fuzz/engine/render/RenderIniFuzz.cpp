// Feeds bytes as the constants INI to the map view's readers of it: the
// player colours (with each colour's 64 shades), the console's and the blink
// constants, and the help texts' dark band, which is then drawn onto a small
// surface at the window's place. The player colours start from the built-in
// ones for every input, as the game's single read of the file does.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "engine/render/Blink.h"
#include "engine/render/CVXConsole.h"
#include "engine/render/Colours.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/gfx/CDC.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static u32 builtIn[PLAYER_COLOR_COUNT];
  static const bool saved = [] {
    GetLog().enabled = 0;
    std::copy(std::begin(g_PlayerColors), std::end(g_PlayerColors), builtIn);
    return true;
  }();
  (void)saved;
  if (size > (1u << 16)) return 0;
  CHashIni ini(32, 128);
  CBufFile file(const_cast<uint8_t*>(data), static_cast<u32>(size));
  if (ini.Read(&file)) return 0;

  std::copy(std::begin(builtIn), std::end(builtIn), g_PlayerColors);
  LoadPlayerColors(ini);
  u32 read[PLAYER_COLOR_COUNT];
  std::copy(std::begin(g_PlayerColors), std::end(g_PlayerColors), read);
  // The narrowing keeps a narrowed colour as it is, and the byte above the
  // channels as it was built in.
  const CHashIni empty(1, 1);
  LoadPlayerColors(empty);
  for (i32 i = 0; i < PLAYER_COLOR_COUNT; ++i) {
    if (g_PlayerColors[i] != read[i] || (read[i] >> 24) != (builtIn[i] >> 24)) __builtin_trap();
    u16 shades[SHADE_COUNT];
    MakeColourShades(ColourTo555(read[i]), shades);
    for (const u16 shade : shades) {
      if (shade > 0x7FFF) __builtin_trap();
    }
  }

  TVXConsoleConstants console;
  LoadConsoleConstants(ini, console);
  TVXBlinkConstants blink;
  LoadBlinkConstants(ini, blink);

  static CBitmap* const surface = [] {
    auto* made = new CBitmap;
    if (made->Create(64, 48, PIXEL_555, nullptr, ROW_TOP_DOWN, 0)) __builtin_trap();
    return made;
  }();
  if (std::unique_ptr<CVXDarkRect> band = MakeHelpTextDarkRect(ini, {0, 0, 639, 479})) {
    CMemoryDC dc(surface);
    band->DrawAt(dc, {0, -400});
  }
  return 0;
}
