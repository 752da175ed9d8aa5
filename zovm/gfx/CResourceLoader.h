#pragma once

#include "zovm/file/CRLCache.h"

// The typed loader behind the resource cache: makes the object of a resource
// type from a name, saves it back and releases it. Types it does not know go
// to the next loader.
//   7 INI file -> CHashIni (100 section, 1000 key buckets)
//   9 BMP file -> CBitmap
//   10 font file -> CSFont when the file begins with "SFNT", else CBMPFont
//   13 anti-aliased font -> CAAFont
//   25 image value "file[,|;rest]" -> CBitmap of the file
class CResourceLoader : public CRL {
  ZV_CLASS(CResourceLoader, CRL)

 public:
  explicit CResourceLoader(CRL* nextLoader = nullptr) : CRL(nextLoader) {}

  // "BADPARAMS" for a null name or out pointer, or a font file that cannot be
  // opened; the readers' errors; "Unknown error" for an anti-aliased font that
  // cannot be read. An unknown type without a next loader answers 0 and null.
  [[nodiscard]] TErrorId Load(u32 type, const char* name, void** out, i32 extra) override;
  // "BADPARAMS" for a null name or object; the writers' and file errors.
  [[nodiscard]] TErrorId Save(u32 type, const char* name, void* resource, i32 extra) override;
  // Destroys the object and clears the pointer; "BADPARAMS" for an unknown
  // type without a next loader.
  [[nodiscard]] TErrorId Release(u32 type, void** resource) override;
};

// The engine's cache policy: bitmaps by pixel-block size + 26, fonts by
// glyph height x largest width x glyph count + 566, anti-aliased fonts
// 65,536 bytes; types 1 and 6 size 1, unlocked from the start; other types
// are not cached.
int ResourceInfo(u32 type, void* resource, u32* size, u16* flags);

// The cache over the typed loader, as the start-up makes it: 100 buckets per
// index and a budget of 0x80000 bytes. Sets g_ResourceCache while it lives.
class TResourceCacheScope {
 public:
  static constexpr u32 BUCKETS = 100;
  static constexpr u32 SIZE_LIMIT = 0x80000;

  explicit TResourceCacheScope(TResourceInfoFn info = ResourceInfo);
  ~TResourceCacheScope();
  TResourceCacheScope(const TResourceCacheScope&) = delete;
  TResourceCacheScope& operator=(const TResourceCacheScope&) = delete;

  CRLCache& GetCache() { return cache; }

 private:
  CResourceLoader loader;
  CRLCache cache;
  CRL* previous;
};
