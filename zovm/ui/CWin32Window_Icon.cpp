// Window icons: icon resources are BMP files of the file tree.

#include <string>

#include "zovm/base/ScopedMemory.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/ui/CWin32Window.h"
#include "zovm/ui/SdlParts.h"

namespace {

// Resource numbers come as small integers in place of a name pointer.
constexpr std::uintptr_t RESOURCE_NUMBER_LIMIT = 0x10000;
constexpr u32 TRANSPARENT_RGB = 0xFF00FF;

std::string IconPath(std::uintptr_t resource) {
  std::string path = OSWND_ICON_FOLDER;
  if (resource < RESOURCE_NUMBER_LIMIT) {
    path += std::to_string(resource);
  } else {
    path += reinterpret_cast<const char*>(resource);
  }
  return path + ".bmp";
}

// A pixel of the bitmap as 0x00RRGGBB.
u32 PixelRgb(const CBitmap& bitmap, const u32* palette, u32 paletteCount, u32 value) {
  auto expand5 = [](u32 v) { return (v << 3) | (v >> 2); };
  switch (bitmap.GetType()) {
    case PIXEL_PAL8: return value < paletteCount ? palette[value] & 0xFFFFFF : 0;
    case PIXEL_555:
      return expand5(value >> 10 & 0x1F) << 16 | expand5(value >> 5 & 0x1F) << 8 | expand5(value & 0x1F);
    case PIXEL_565:
      return expand5(value >> 11 & 0x1F) << 16 | ((value >> 5 & 0x3F) << 2 | (value >> 9 & 0x3)) << 8 |
             expand5(value & 0x1F);
    default: return value & 0xFFFFFF;  // 24 and 32 bits: bytes blue, green, red
  }
}

// The bitmap as an ARGB picture of size x size (or its own size for 0),
// sampled nearest; null when SDL cannot make the surface.
TSdlSurfacePtr IconSurface(const CBitmap& bitmap, i32 size) {
  const i32 width = size ? size : bitmap.GetWidth();
  const i32 height = size ? size : bitmap.GetHeight();
  TSdlSurfacePtr surface(SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888));
  if (!surface) return surface;
  CPalette* palette = bitmap.GetPalette();
  TMemLock entries(palette ? palette->GetEntries() : 0);
  const auto* colours = reinterpret_cast<const u32*>(entries.Get());
  const u32 colourCount = colours ? palette->GetCount() : 0;
  for (i32 y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<u32*>(static_cast<u8*>(surface->pixels) + y * surface->pitch);
    for (i32 x = 0; x < width; ++x) {
      const u32 rgb = PixelRgb(bitmap, colours, colourCount,
                               bitmap.GetPixel(x * bitmap.GetWidth() / width, y * bitmap.GetHeight() / height));
      row[x] = rgb == TRANSPARENT_RGB ? 0 : 0xFF000000u | rgb;
    }
  }
  return surface;
}

}  // namespace

TErrorId CWin32Window::SetIcon(u32 id, std::uintptr_t resource) {
  if (!resource) return ERR_BADPARAMS;
  TErrorId err = nullptr;
  std::unique_ptr<CBitmap> bitmap = LoadBmp(IconPath(resource).c_str(), &err);
  if (!bitmap) return err ? err : ERR_UNKNOWN;
  if (bitmap->GetWidth() <= 0 || bitmap->GetHeight() <= 0) return ERR_BMP_BADFILEFORMAT;
  TSdlSurfacePtr made = IconSurface(*bitmap, id == OSWND_PROP_SMALLICON ? OSWND_SMALL_ICON_SIZE : 0);
  if (!made) return ERR_ALLOCFAIL;
  (id == OSWND_PROP_SMALLICON ? sdl->smallIcon : sdl->icon) = std::move(made);
  ApplyIcon();
  return nullptr;
}

bool CWin32Window::HasIcon() const { return SdlIconOf(*this) != nullptr; }

void CWin32Window::ApplyIcon() {
  SDL_Surface* shown = SdlIconOf(*this);
  if (sdl->window && shown) SDL_SetWindowIcon(sdl->window.get(), shown);
}
