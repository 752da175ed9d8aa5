/*
 * Turns cursor objects into SDL cursors. A cursor loaded by name looks up a fixed table and keeps
 * the system cursor it gets; one with an image has its pixels converted to a 32 x 32 ARGB picture
 * from which a colour cursor is made. CursorToOS chooses between the two and falls back to the
 * standard arrow when either gives nothing. Its result separates the handle to use from the
 * ownership of it, so borrowed and newly made cursors travel in one type. SDL video must be
 * running before a cursor is made.
 */
#include "zovm/ui/CWinCursor.h"

#include <algorithm>
#include <cstring>

#include "zovm/base/ScopedMemory.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/ui/SdlParts.h"

namespace {

struct TNamedCursor {
  const char* name;
  SDL_SystemCursor cursor;
};

constexpr TNamedCursor NAMED_CURSORS[] = {
    {"IDC_CROSS", SDL_SYSTEM_CURSOR_CROSSHAIR},      {"IDC_WAIT", SDL_SYSTEM_CURSOR_WAIT},
    {"IDC_ARROW", SDL_SYSTEM_CURSOR_ARROW},          {"IDC_SIZEALL", SDL_SYSTEM_CURSOR_SIZEALL},
    {"IDC_APPSTARTING", SDL_SYSTEM_CURSOR_WAITARROW}, {"IDC_IBEAM", SDL_SYSTEM_CURSOR_IBEAM},
    {"IDC_SIZENWSE", SDL_SYSTEM_CURSOR_SIZENWSE},    {"IDC_SIZENESW", SDL_SYSTEM_CURSOR_SIZENESW},
    {"IDC_SIZEWE", SDL_SYSTEM_CURSOR_SIZEWE},        {"IDC_SIZENS", SDL_SYSTEM_CURSOR_SIZENS},
    {"IDC_NO", SDL_SYSTEM_CURSOR_NO},                {"IDC_HAND", SDL_SYSTEM_CURSOR_HAND},
};

// The match is exact and case-sensitive; a null name finds nothing, so callers need no test of
// their own.
const TNamedCursor* FindNamedCursor(const char* name) {
  if (!name) return nullptr;
  for (const TNamedCursor& named : NAMED_CURSORS) {
    if (std::strcmp(named.name, name) == 0) return &named;
  }
  return nullptr;
}

// An opaque ARGB pixel of a 0x00RRGGBB colour.
u32 Opaque(u32 rgb) { return 0xFF000000u | (rgb & 0xFFFFFFu); }

// Widens a 5 or 6-bit channel to 8 bits.
u32 Widen(u32 value, u32 bits) { return bits == 5 ? (value << 3 | value >> 2) : (value << 2 | value >> 4); }

// The colour of one raw pixel value; false for a type without colours.
bool PixelColour(const CBitmap& image, const u32* palette, u32 paletteCount, u32 value, u32& argb) {
  switch (image.GetType()) {
    case PIXEL_PAL8:
      if (!palette) {
        argb = value == 0 ? 0xFF000000u : 0xFFFFFFFFu;
      } else {
        // An index past the palette's end gives opaque black instead of reading beyond the
        // entries.
        argb = value < paletteCount ? Opaque(palette[value]) : 0xFF000000u;
      }
      return true;
    case PIXEL_555:
      // Widening repeats the top bits below, so full intensity stays full: 0x7C00 has red 31,
      // which becomes 248 | 7 = 255, and the pixel is 0xFFFF0000.
      argb = Opaque(Widen(value >> 10 & 0x1F, 5) << 16 | Widen(value >> 5 & 0x1F, 5) << 8 | Widen(value & 0x1F, 5));
      return true;
    case PIXEL_565:
      argb = Opaque(Widen(value >> 11 & 0x1F, 5) << 16 | Widen(value >> 5 & 0x3F, 6) << 8 | Widen(value & 0x1F, 5));
      return true;
    case PIXEL_24:
    case PIXEL_32:
      argb = Opaque(value);
      return true;
    default:
      return false;
  }
}

// SDL keeps the last video driver's cursor functions after video stops:
// cursors are made only while it runs.
bool VideoRunning() { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }

TOsCursor StandardArrow() {
  TOsCursor arrow;
  if (!VideoRunning()) return arrow;
  arrow.owned.reset(SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW));
  // SDL's default cursor belongs to SDL, so it goes into handle only; owned stays empty and
  // nothing frees it.
  arrow.handle = arrow.owned ? arrow.owned.get() : SDL_GetDefaultCursor();
  return arrow;
}

}  // namespace

// The parts are allocated even when no cursor is loaded, because HasOsCursor reads through the
// pointer without a test.
CWinCursor::CWinCursor(const char* name, i32 load) : sdl(std::make_unique<TSdlParts>()) {
  if (!load || !VideoRunning()) return;
  if (const TNamedCursor* named = FindNamedCursor(name)) sdl->handle.reset(SDL_CreateSystemCursor(named->cursor));
}

bool CWinCursor::IsSystemName(const char* name) { return FindNamedCursor(name) != nullptr; }

// Defined here because the header only declares TSdlParts, and unique_ptr needs the complete type
// to delete it.
CWinCursor::~CWinCursor() = default;

bool CWinCursor::HasOsCursor() const { return sdl->handle != nullptr; }

bool CursorImageToArgb(const CCursor* cursor, u32* pixels) {
  const CBitmap* image = cursor ? cursor->image : nullptr;
  if (!image || !image->GetPixels()) return false;
  u32 probe = 0;
  // A trial with value 0 finds out whether the type has colours before the caller's buffer is
  // touched.
  if (!PixelColour(*image, nullptr, 0, 0, probe)) return false;
  // An 8-bit image's palette; without entries it is drawn black and white.
  CPalette* palette = image->GetType() == PIXEL_PAL8 ? image->GetPalette() : nullptr;
  TMemLock paletteLock(palette && palette->GetCount() ? palette->GetEntries() : 0);
  const u32* entries = paletteLock ? paletteLock.As<const u32>() : nullptr;
  const u32 entryCount = entries ? palette->GetCount() : 0;
  // Starts fully transparent, so skipped pixels and the area beyond a small image need no further
  // work.
  std::fill(pixels, pixels + OS_CURSOR_SIZE * OS_CURSOR_SIZE, 0u);
  // Images are cut, not scaled: of a 48 x 48 image the top left 32 x 32 is used.
  const i32 width = std::min<i32>(image->GetWidth(), OS_CURSOR_SIZE);
  const i32 height = std::min<i32>(image->GetHeight(), OS_CURSOR_SIZE);
  for (i32 y = 0; y < height; ++y) {
    for (i32 x = 0; x < width; ++x) {
      const u32 value = image->GetPixel(x, y);
      // The raw value is compared, before any colour conversion; for an 8-bit image that is the
      // palette index.
      if (value == cursor->transparent || value == PIXEL_INVALID) continue;
      (void)PixelColour(*image, entries, entryCount, value, pixels[y * OS_CURSOR_SIZE + x]);
    }
  }
  return true;
}

TOsCursor CursorToOS(CCursor* cursor) {
  if (const auto* named = ObjectCast<CWinCursor>(cursor)) {
    if (!named->HasOsCursor()) return StandardArrow();
    TOsCursor borrowed;
    // Only the handle is lent: the CWinCursor remains the owner and must outlive the use of the
    // result.
    borrowed.handle = CursorHandleOf(*named);
    return borrowed;
  }
  u32 pixels[OS_CURSOR_SIZE * OS_CURSOR_SIZE];
  if (!VideoRunning() || !CursorImageToArgb(cursor, pixels)) return StandardArrow();
  // The surface uses the pixel array in place, without a copy, so the array has to live as long as
  // the surface. A row is 32 * 4 = 128 bytes.
  TSdlSurfacePtr surface(SDL_CreateRGBSurfaceWithFormatFrom(pixels, OS_CURSOR_SIZE, OS_CURSOR_SIZE, 32,
                                                            OS_CURSOR_SIZE * 4, SDL_PIXELFORMAT_ARGB8888));
  if (!surface) return StandardArrow();
  TOsCursor made;
  made.owned.reset(SDL_CreateColorCursor(surface.get(), cursor->hotX, cursor->hotY));
  if (!made.owned) return StandardArrow();
  made.handle = made.owned.get();
  return made;
}
