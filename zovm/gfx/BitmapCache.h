#pragma once

#include <memory>

#include "zovm/base/CObject.h"
#include "zovm/gfx/CBitmap.h"

class CDC;

// One bitmap shared by every user of its file name, with a reference count.
class CCachedBitmap {
 public:
  explicit CCachedBitmap(std::unique_ptr<CBitmap> loaded) : bitmap(std::move(loaded)) {}

  void AddRef() { ++refCount; }
  CBitmap* GetBitmap() const { return bitmap.get(); }
  u32 GetRefCount() const { return refCount; }
  // (0, 0, width - 1, height - 1).
  TWinRect GetRect() const { return bitmap->GetBounds(); }
  void Draw(CDC& surface, i16 x, i16 y, i16 width, i16 height, i16 sourceX, i16 sourceY, u32 transparent,
            const u8* colourMap) const;

 private:
  friend class CBitmapCache;
  std::unique_ptr<CBitmap> bitmap;
  u32 refCount = 1;
};

// Releases that bring a count to 0 before unused bitmaps are swept.
inline constexpr u32 BITMAP_CACHE_SWEEP_LIMIT = 200;

// The entry of the named BMP file with one more reference, loading it on the
// first request. Null with the loader's error, or FILENOTFOUND for an empty
// name.
CCachedBitmap* BitmapCacheGet(const char* name, TErrorId* error = nullptr);
// Drops one reference. Entries at 0 stay cached (and are handed out again)
// until the sweep that every 201st release to 0 runs. Null or unknown entries
// are ignored.
void BitmapCacheRelease(CCachedBitmap* entry);
// Frees every entry at 0 now.
void BitmapCachePurge();
// Entries cached (tests and diagnostics).
u32 BitmapCacheCount();
