/*
 * Shares loaded bitmaps by file name and counts their users. Get returns the entry already held or
 * loads a new one; Release drops a reference but leaves an unused entry in place, so a later Get
 * can take it up without loading. Sweep is what destroys unused entries, either after enough
 * releases or through BitmapCachePurge. The two maps must always hold the same entries.
 */
#include "zovm/gfx/BitmapCache.h"

#include <map>
#include <string>

#include "zovm/file/CFile.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CDC.h"

void CCachedBitmap::Draw(CDC& surface, i16 x, i16 y, i16 width, i16 height, i16 sourceX, i16 sourceY,
                         u32 transparent, const u8* colourMap) const {
  surface.DrawBitmap(bitmap.get(), x, y, width, height, sourceX, sourceY, transparent, colourMap);
}

// The cache: entries by file name (byte order) and the way back from an entry
// to its name.
class CBitmapCache {
 public:
  CCachedBitmap* Get(const char* name, TErrorId* error) {
    if (error) *error = nullptr;
    if (!name || !*name) {
      if (error) *error = ERR_FILENOTFOUND;
      return nullptr;
    }
    auto found = byName.find(name);
    if (found != byName.end()) {
      found->second->AddRef();
      return found->second.get();
    }
    // A failed load stores nothing, so the next Get for that name tries the file again.
    TErrorId loadError = nullptr;
    std::unique_ptr<CBitmap> bitmap = LoadBmp(name, &loadError);
    if (!bitmap) {
      if (error) *error = loadError ? loadError : ERR_FILENOTFOUND;
      return nullptr;
    }
    auto placed = byName.emplace(name, std::make_unique<CCachedBitmap>(std::move(bitmap))).first;
    // Iterators of a std::map survive inserting and erasing other elements, which is why one can
    // be kept here.
    byEntry.emplace(placed->second.get(), placed);
    return placed->second.get();
  }

  void Release(CCachedBitmap* entry) {
    auto found = byEntry.find(entry);
    // The pointer is looked up before it is dereferenced, so an entry already swept is ignored.
    if (found == byEntry.end() || entry->refCount == 0) return;
    if (--entry->refCount != 0) return;
    // Counts the releases that left an entry unused, not all releases. With a limit of 3, the
    // fourth one sweeps.
    if (++releaseCount > BITMAP_CACHE_SWEEP_LIMIT) {
      releaseCount = 0;
      Sweep();
    }
  }

  void Sweep() {
    for (auto it = byEntry.begin(); it != byEntry.end();) {
      if (it->first->refCount != 0) {
        ++it;
        continue;
      }
      // This destroys the entry, leaving the key in byEntry dangling; the next line erases by
      // iterator and never reads that key.
      byName.erase(it->second);
      it = byEntry.erase(it);
    }
  }

  u32 Count() const { return static_cast<u32>(byName.size()); }

 private:
  using TByName = std::map<std::string, std::unique_ptr<CCachedBitmap>>;
  TByName byName;
  std::map<const CCachedBitmap*, TByName::iterator> byEntry;
  u32 releaseCount = 0;
};

namespace {

CBitmapCache& Cache() {
  // The process-wide cache, made at the first use.
  static CBitmapCache g_BitmapCache;
  return g_BitmapCache;
}

}  // namespace

CCachedBitmap* BitmapCacheGet(const char* name, TErrorId* error) { return Cache().Get(name, error); }
void BitmapCacheRelease(CCachedBitmap* entry) {
  if (entry) Cache().Release(entry);
}
void BitmapCachePurge() { Cache().Sweep(); }
u32 BitmapCacheCount() { return Cache().Count(); }
