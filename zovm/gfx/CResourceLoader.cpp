/*
 * Turns a resource type number and a name into a heap object, saves such an object to a file and
 * destroys it, choosing the concrete class by the type. Load hands out an untyped pointer, so the
 * same type number must come back to Save and Release, where it decides the cast. Types without a
 * case go to the next loader in the chain. ResourceInfo tells the cache what an object costs, and
 * TResourceCacheScope joins loader and cache and installs the cache as g_ResourceCache for its
 * lifetime.
 */
#include "zovm/gfx/CResourceLoader.h"

#include <cstring>
#include <string>

#include "zovm/file/CHashIni.h"
#include "zovm/file/CFile.h"
#include "zovm/gfx/Bmp.h"
#include "zovm/gfx/CAAFont.h"
#include "zovm/gfx/CFont.h"
#include "zovm/gfx/CSFont.h"

namespace {

constexpr u32 INI_SECTION_BUCKETS = 100;
constexpr u32 INI_KEY_BUCKETS = 1000;
constexpr u32 IMAGE_NAME_CAPACITY = 256;

TErrorId LoadFont(const char* name, void** out) {
  TErrorId err = nullptr;
  TFilePtr file(FileOpen(name, FILE_READ, &err));
  if (!file) return ERR_BADPARAMS;
  u8 magic[4] = {};
  u32 done = 0;
  if (TErrorId readErr = file->Read(magic, 4, &done)) return readErr;
  // The font readers get the file from its start, since CSFont::Load reads the magic itself.
  if (TErrorId seekErr = file->Seek(0, SEEK_FROM_START)) return seekErr;
  // Held as CFont so that the void pointer handed out is a CFont pointer, the type Save, Release
  // and ResourceInfo cast back to.
  std::unique_ptr<CFont> font;
  if (done == 4 && std::memcmp(magic, "SFNT", 4) == 0) {
    font = std::make_unique<CSFont>();
  } else {
    font = std::make_unique<CBMPFont>();
  }
  if (TErrorId loadErr = font->Load(file.get())) {
    *out = nullptr;
    return loadErr;
  }
  *out = font.release();
  return nullptr;
}

TErrorId LoadBitmap(const char* path, void** out) {
  TErrorId err = nullptr;
  std::unique_ptr<CBitmap> bitmap = LoadBmp(path, &err);
  *out = bitmap.release();
  return err;
}

// The file a save goes to: for plain names and "file:" names the directory
// and file name parts, else the whole name; never the fragment.
std::string SavePath(const char* name) {
  TResourceNameParts parts;
  SplitResourceName(parts, name);
  const bool local = !parts.scheme || (parts.schemeLength == 4 && std::strncmp(parts.scheme, "file", 4) == 0);
  if (local) {
    const char* start = parts.directory ? parts.directory : parts.fileName;
    if (!start) return std::string();
    // Directory and file name are copied as one span of the name, so whatever separates them is
    // kept.
    const char* end = parts.fileName ? parts.fileName + parts.fileNameLength : parts.directory + parts.directoryLength;
    return std::string(start, static_cast<std::size_t>(end - start));
  }
  std::string whole(name);
  // Cuts one character before the fragment, which removes its separator too: a fragment at offset
  // 10 leaves the first 9 characters.
  if (parts.fragment) whole.resize(static_cast<std::size_t>(parts.fragment - 1 - name));
  return whole;
}

}  // namespace

TErrorId CResourceLoader::Load(u32 type, const char* name, void** out, i32 extra) {
  if (!name || !out) return ERR_BADPARAMS;
  switch (type) {
    case RESOURCE_INI: {
      auto ini = std::make_unique<CHashIni>(INI_SECTION_BUCKETS, INI_KEY_BUCKETS);
      // A file that cannot be read leaves the INI empty.
      (void)ini->Load(name);
      *out = ini.release();
      return nullptr;
    }
    case RESOURCE_BMP:
      return LoadBitmap(name, out);
    case RESOURCE_FONT:
      return LoadFont(name, out);
    case RESOURCE_AAFONT: {
      // The result is converted to CGlyphFont before it becomes a void pointer, because Release
      // deletes it through that type.
      std::unique_ptr<CAAFont> font = LoadAAFont(name);
      if (!font) {
        *out = nullptr;
        return ERR_UNKNOWN;
      }
      *out = static_cast<CGlyphFont*>(font.release());
      return nullptr;
    }
    case RESOURCE_IMAGE_VALUE: {
      char file[IMAGE_NAME_CAPACITY];
      // Only the part before the first comma or semicolon names the file: "a.bmp,3;x" gives length
      // 5 and "a.bmp".
      const std::size_t length = std::strcspn(name, ",;");
      if (length >= IMAGE_NAME_CAPACITY) return ERR_BADPARAMS;
      std::memcpy(file, name, length);
      file[length] = 0;
      return LoadBitmap(file, out);
    }
    default:
      if (next) return next->Load(type, name, out, extra);
      *out = nullptr;
      return nullptr;
  }
}

TErrorId CResourceLoader::Save(u32 type, const char* name, void* resource, i32 extra) {
  if (!name || !resource) return ERR_BADPARAMS;
  const std::string path = SavePath(name);
  switch (type) {
    case RESOURCE_INI:
      return static_cast<CHashIni*>(resource)->Save(path.c_str());
    case RESOURCE_BMP:
      return SaveBmp(path.c_str(), static_cast<CBitmap*>(resource));
    case RESOURCE_FONT: {
      TErrorId err = nullptr;
      TFilePtr file(FileOpen(path.c_str(), FILE_MODE_CREATE_ALWAYS, &err));
      if (!file) return err ? err : ERR_OPENFAIL;
      return static_cast<CFont*>(resource)->Save(file.get());
    }
    default:
      // The next loader gets the untouched name, not the path cut out above.
      return next ? next->Save(type, name, resource, extra) : ERR_BADPARAMS;
  }
}

TErrorId CResourceLoader::Release(u32 type, void** resource) {
  switch (type) {
    case RESOURCE_INI:
    case RESOURCE_BMP:
    case RESOURCE_FONT:
    case RESOURCE_AAFONT:
    case RESOURCE_IMAGE_VALUE:
      // For the types handled here, nothing to release counts as success.
      if (!resource || !*resource) return nullptr;
      if (type == RESOURCE_INI) {
        delete static_cast<CHashIni*>(*resource);
      } else if (type == RESOURCE_FONT) {
        delete static_cast<CFont*>(*resource);
      } else if (type == RESOURCE_AAFONT) {
        delete static_cast<CGlyphFont*>(*resource);
      } else {
        delete static_cast<CBitmap*>(*resource);
      }
      *resource = nullptr;
      return nullptr;
    default:
      return next ? next->Release(type, resource) : ERR_BADPARAMS;
  }
}

// Answers 1 with size set when the object may be cached; on 0 size is left unwritten, while flags
// are cleared in either case.
int ResourceInfo(u32 type, void* resource, u32* size, u16* flags) {
  *flags = 0;
  switch (type) {
    case 1:
    case 6:
      *size = 1;
      *flags = RL_UNLOCKED;
      return 1;
    case RESOURCE_BMP:
      *size = static_cast<CBitmap*>(resource)->GetSize() + 26;
      return 1;
    case RESOURCE_FONT: {
      const TFontHeader& header = static_cast<CFont*>(resource)->GetHeader();
      // A negative count would turn into a huge unsigned factor, so it counts as 0. Height 16,
      // width 12 and 256 glyphs give 49152 + 566 = 49718.
      const i32 count = header.GetGlyphCount() > 0 ? header.GetGlyphCount() : 0;
      *size = u32{header.GetHeight()} * header.GetMaxWidth() * static_cast<u32>(count) + 566;
      return 1;
    }
    case RESOURCE_AAFONT:
      *size = 65536;
      return 1;
    default:
      return 0;
  }
}

// The loader is declared before the cache that points to it, so it is built first and destroyed
// last. The former global cache is remembered before the body replaces it.
TResourceCacheScope::TResourceCacheScope(TResourceInfoFn info)
    : loader(nullptr), cache(&loader, BUCKETS, SIZE_LIMIT, info), previous(g_ResourceCache) {
  g_ResourceCache = &cache;
}

// Runs before the members are destroyed, so the global no longer points at this cache when it
// goes. Nested scopes must end in reverse order.
TResourceCacheScope::~TResourceCacheScope() { g_ResourceCache = previous; }
