#include "engine/render/ImageLoad.h"

#include <string>

#include "zovm/base/SyncGuard.h"

// The BMP way only: name + ".bmp" as a bitmap image. The RLE files and side
// files come with the image loader proper.
TErrorId LoadImage(const char* name, i32 columns, i32 rows, i32 drawMode, std::unique_ptr<CVXImage>& image) {
  image.reset();
  if (!name) return ERR_BADPARAMS;
  const std::string path = std::string(name) + ".bmp";
  image = std::make_unique<CVXBmpImage>();
  return image->LoadFile(path.c_str(), columns, rows, drawMode);
}
