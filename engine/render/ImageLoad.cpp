/*
 * Makes CVXImage objects from names and streams, converts RLE files into side files, and recolours
 * 24-bit bitmaps. LoadImage tries the candidate files in a fixed order and hands RLE ones to
 * LoadRLEImageFile, which may switch to a side file and passes the open stream to
 * CreateImageFromStream, where the magic picks the class. g_RLEStoreRead steers both directions:
 * while it is set, loading may use side files and conversion is refused.
 */
#include "engine/render/ImageLoad.h"

#include <cstring>
#include <string>

#include "engine/render/CVXRLEImage.h"
#include "engine/render/FolderList.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CLog.h"
#include "zovm/gfx/CBitmap.h"
#include "zovm/base/SyncGuard.h"

namespace {

// Candidates are built in a 1024-byte buffer and the longest adds 8 characters.
constexpr size_t MAX_IMAGE_NAME = 1015;
constexpr size_t MAX_WALK_PATH = 1022;
constexpr u32 IMAGE_MAGIC_SIZE = 6;

bool EndsWith(const std::string& text, const char* end, bool ignoreCase) {
  const size_t n = std::strlen(end);
  if (text.size() < n) return false;
  const char* tail = text.c_str() + text.size() - n;
  return ignoreCase ? strcasecmp(tail, end) == 0 : std::strcmp(tail, end) == 0;
}

bool Exists(const std::string& path) { return FileExists(path.c_str()) != 0; }

void ConvertOne(const std::string& path) {
  if (path.size() <= 3 || !EndsWith(path, ".rle", true)) return;
  std::unique_ptr<CVXImage> image;
  // ConvertImagesToRLE does not start while g_RLEStoreRead is set, so this reads the ".rle" file
  // itself with inline data, not a side file left from an earlier run.
  if (LoadRLEImageFile(path.c_str(), image)) {
    DebugTrace("RLE conversion failed for %s\n", path.c_str());
    return;
  }
  // The magic decides the class, not the extension, so a file named ".rle" can turn out to hold a
  // BMP image.
  if (!image->CastTo(CVXRLEImage::CLASS_ID)) {
    DebugTrace("RLE is not a RLE - %s\n", path.c_str());
    return;
  }
  TFilePtr side = FileOpen((path + ".mmp").c_str(), FILE_MODE_CREATE_ALWAYS);
  if (side) {
    if (image->Write(*side, EVXImageData::SIDE_FILE)) DebugTrace("RLE side file failed for %s\n", path.c_str());
    side.reset();
  }
  DebugTrace("processing rle image %s...\n", path.c_str());
}

TErrorId WalkFolder(std::string folder) {
  if (folder.empty() || folder.back() != '/') folder += '/';
  if (folder.size() > MAX_WALK_PATH) return ERR_BUFFERTOOSMALL;
  // The listing is complete before the loop starts, so side files created along the way do not
  // show up in it.
  for (const TFolderEntry& entry : ListFolder(folder)) {
    const std::string path = folder + entry.name;
    if (path.size() > MAX_WALK_PATH) return ERR_BUFFERTOOSMALL;
    ConvertOne(path);
    if (entry.isFolder) {
      // A path that is too long anywhere below ends the walk of the whole root; files already
      // converted stay converted.
      if (TErrorId err = WalkFolder(path)) return err;
    }
  }
  return nullptr;
}

TErrorId LoadBmpImage(const std::string& path, i32 columns, i32 rows, i32 drawMode, std::unique_ptr<CVXImage>& out) {
  out = std::make_unique<CVXBmpImage>();
  return out->LoadFile(path.c_str(), columns, rows, drawMode);
}

template <class Visit>
TErrorId ForEach24(CBitmap& bitmap, Visit visit) {
  if (bitmap.GetType() != PIXEL_24) return ERR_BADPARAMS;
  for (i32 y = 0; y < bitmap.GetHeight(); ++y) {
    for (i32 x = 0; x < bitmap.GetWidth(); ++x) visit(x, y);
  }
  return nullptr;
}

}  // namespace

TErrorId CreateImageFromStream(CFile& stream, std::unique_ptr<CVXImage>& out, EVXImageData data) {
  char magic[IMAGE_MAGIC_SIZE];
  u32 done = 0;
  // These six bytes are consumed, so the stream stands just behind the magic when the image's own
  // Read takes over.
  if (stream.Read(magic, IMAGE_MAGIC_SIZE, &done) || done != IMAGE_MAGIC_SIZE) return ERR_WHATAMESS;
  if (std::memcmp(magic, "IMGBMP", IMAGE_MAGIC_SIZE) == 0) {
    if (data == EVXImageData::SIDE_FILE) {
      out.reset();
      return ERR_INVALIDFORMAT;
    }
    out = std::make_unique<CVXBmpImage>();
  } else if (std::memcmp(magic, "IMGRLE", IMAGE_MAGIC_SIZE) == 0) {
    out = std::make_unique<CVXRLEImage>();
  } else {
    return ERR_WHATAMESS;
  }
  return out->Read(stream, data);
}

TErrorId LoadRLEImageFile(const char* path, std::unique_ptr<CVXImage>& out) {
  std::string chosen = path;
  EVXImageData data = EVXImageData::INLINE;
  if (g_RLEStoreRead) {
    if (chosen.size() <= 4) return ERR_FILENOTFOUND;
    if (EndsWith(chosen, ".rle", true) && Exists(chosen + ".mmp")) {
      chosen += ".mmp";
      data = EVXImageData::SIDE_FILE;
    }
  }
  TErrorId err = nullptr;
  TFilePtr file = FileOpen(chosen.c_str(), FILE_READ, &err);
  // A null error word means success to callers, so an open that fails without setting one is
  // reported as FILENOTFOUND.
  if (!file) return err ? err : ERR_FILENOTFOUND;
  return CreateImageFromStream(*file, out, data);
}

TErrorId LoadImage(const char* name, i32 columns, i32 rows, i32 drawMode, std::unique_ptr<CVXImage>& image) {
  // 1015 characters, the 8 of ".rle.mmp" and the closing zero make exactly 1024.
  if (!name || std::strlen(name) > MAX_IMAGE_NAME) return ERR_BADPARAMS;
  const std::string base = name;
  // Only lower-case extensions count here: "a.BMP" is treated as a bare name and, with no RLE
  // candidate present, ends up as "a.BMP.bmp".
  if (EndsWith(base, ".bmp", false) && Exists(base)) {
    if (TErrorId err = LoadBmpImage(base, columns, rows, drawMode, image)) {
      image.reset();
      return err;
    }
    return nullptr;
  }
  if (EndsWith(base, ".rle", false) && Exists(base)) return LoadRLEImageFile(name, image);
  if (Exists(base + ".rle")) return LoadRLEImageFile((base + ".rle").c_str(), image);
  if (g_RLEStoreRead) {
    // Reached when "x.rle" is absent but its side file is there. The path is passed without ".mmp"
    // because LoadRLEImageFile appends that itself.
    if (Exists(base + ".rle.mmp")) return LoadRLEImageFile((base + ".rle").c_str(), image);
    // Serves a name that already ends in ".rle" and has only its side file left.
    if (Exists(base + ".mmp")) return LoadRLEImageFile(name, image);
  }
  // The last candidate is not tested for existence, so a name that matches nothing returns the
  // error of this load.
  return LoadBmpImage(base + ".bmp", columns, rows, drawMode, image);
}

TErrorId ConvertImagesToRLE(const char* storePath) {
  // Images read from side files point into the mapped store: rewriting it
  // under them would change their pixels or end the mapping.
  if (g_RLEStoreRead) return ERR_BADPARAMS;
  if (TErrorId err = RLEStoreOpenWrite(storePath)) return err;
  for (const char* root : {"Units/", "Buildings/", "MapObjects/", "Visuals/"}) {
    // A path that is too long is only traced: the remaining roots are still walked, and the store
    // is closed and null returned as usual.
    if (WalkFolder(root) == ERR_BUFFERTOOSMALL) DebugTrace("RLE conversion: a path under %s is too long\n", root);
  }
  RLEStoreCloseWrite();
  return nullptr;
}

TErrorId BitmapApplyKeyColour(CBitmap& target, const CBitmap& mask, u32 colourA, u32 colourB) {
  // ForEach24 checks only the target's format, so the mask is checked here; equal sizes keep every
  // target coordinate valid in the mask.
  if (mask.GetType() != PIXEL_24 || mask.GetWidth() != target.GetWidth() || mask.GetHeight() != target.GetHeight()) {
    return ERR_BADPARAMS;
  }
  return ForEach24(target, [&](i32 x, i32 y) {
    const u32 m = mask.GetPixel(x, y);
    if (m == colourA || m == colourB) target.SetPixel(x, y, colourA);
  });
}

TErrorId BitmapFillOtherColours(CBitmap& bitmap, u32 colourA, u32 colourB) {
  return ForEach24(bitmap, [&](i32 x, i32 y) {
    // Pixels of colour b stay, so the bitmap ends up holding no colours but a and b.
    if (bitmap.GetPixel(x, y) != colourB) bitmap.SetPixel(x, y, colourA);
  });
}
