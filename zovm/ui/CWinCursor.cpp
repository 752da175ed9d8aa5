#include "zovm/ui/CWinCursor.h"

#include <algorithm>
#include <cstring>

#include "zovm/gfx/CBitmap.h"
#include "zovm/ui/SdlParts.h"

namespace {

struct TNamedCursor {
  const char* name;
  SDL_SystemCursor cursor;
};

constexpr TNamedCursor NAMED_CURSORS[] = {
    {"IDC_CROSS", SDL_SYSTEM_CURSOR_CROSSHAIR}, {"IDC_WAIT", SDL_SYSTEM_CURSOR_WAIT},
    {"IDC_ARROW", SDL_SYSTEM_CURSOR_ARROW},     {"IDC_SIZEALL", SDL_SYSTEM_CURSOR_SIZEALL},
    {"IDC_APPSTARTING", SDL_SYSTEM_CURSOR_WAITARROW},
};

// SDL keeps the last video driver's cursor functions after video stops:
// cursors are made only while it runs.
bool VideoRunning() { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }

TOsCursor StandardArrow() {
  TOsCursor arrow;
  if (!VideoRunning()) return arrow;
  arrow.owned.reset(SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW));
  arrow.handle = arrow.owned ? arrow.owned.get() : SDL_GetDefaultCursor();
  return arrow;
}

}  // namespace

CWinCursor::CWinCursor(const char* name, i32 load) : sdl(std::make_unique<TSdlParts>()) {
  if (!load || !name || !VideoRunning()) return;
  for (const TNamedCursor& named : NAMED_CURSORS) {
    if (std::strcmp(named.name, name) == 0) {
      sdl->handle.reset(SDL_CreateSystemCursor(named.cursor));
      return;
    }
  }
}

CWinCursor::~CWinCursor() = default;

bool CWinCursor::HasOsCursor() const { return sdl->handle != nullptr; }

bool CursorImageToArgb(const CCursor* cursor, u32* pixels) {
  const CBitmap* image = cursor ? cursor->image : nullptr;
  if (!image || image->GetType() != PIXEL_PAL8 || !image->GetPixels()) return false;
  std::fill(pixels, pixels + OS_CURSOR_SIZE * OS_CURSOR_SIZE, 0u);
  const i32 width = std::min<i32>(image->GetWidth(), OS_CURSOR_SIZE);
  const i32 height = std::min<i32>(image->GetHeight(), OS_CURSOR_SIZE);
  for (i32 y = 0; y < height; ++y) {
    for (i32 x = 0; x < width; ++x) {
      const u32 value = image->GetPixel(x, y);
      if (value == cursor->transparent) continue;
      pixels[y * OS_CURSOR_SIZE + x] = value == 0 ? 0xFF000000u : 0xFFFFFFFFu;
    }
  }
  return true;
}

TOsCursor CursorToOS(CCursor* cursor) {
  if (const auto* named = ObjectCast<CWinCursor>(cursor)) {
    if (!named->HasOsCursor()) return StandardArrow();
    TOsCursor borrowed;
    borrowed.handle = CursorHandleOf(*named);
    return borrowed;
  }
  u32 pixels[OS_CURSOR_SIZE * OS_CURSOR_SIZE];
  if (!VideoRunning() || !CursorImageToArgb(cursor, pixels)) return StandardArrow();
  TSdlSurfacePtr surface(SDL_CreateRGBSurfaceWithFormatFrom(pixels, OS_CURSOR_SIZE, OS_CURSOR_SIZE, 32,
                                                            OS_CURSOR_SIZE * 4, SDL_PIXELFORMAT_ARGB8888));
  if (!surface) return StandardArrow();
  TOsCursor made;
  made.owned.reset(SDL_CreateColorCursor(surface.get(), cursor->hotX, cursor->hotY));
  if (!made.owned) return StandardArrow();
  made.handle = made.owned.get();
  return made;
}
