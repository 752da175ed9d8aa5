/*
 * Converts the images one entity description names into run-length files in another folder. The
 * description is loaded first, and its image records, not its loaded images, drive the loop that
 * rebuilds each image from its BMP. The pass file and the description are copied last, so an early
 * error leaves the images written so far without them.
 */
#include "engine/render/EntityConvert.h"

#include <string>

#include "engine/render/CVXRLEImage.h"
#include "engine/render/EntityDesc.h"
#include "engine/world/MapFiles.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/file/CFile.h"
#include "zovm/base/SyncGuard.h"

namespace {

std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
  return folder;
}

TErrorId CopyFile(const std::string& from, const std::string& to) {
  TErrorId err = nullptr;
  u32 size = 0;
  // The buffer belongs to the default pointer pool, so it is freed below even when the target
  // could not be opened.
  char* bytes = FileReadAll(from.c_str(), &err, &size);
  if (!bytes) return err ? err : ERR_FILENOTFOUND;
  TFilePtr out = FileOpen(to.c_str(), FILE_MODE_CREATE_ALWAYS, &err);
  u32 done = 0;
  if (out) err = out->Write(bytes, size, &done);
  if (!err && out && done != size) err = ERR_WRITEFAIL;
  GetDefaultPtrPool()->Free(bytes);
  return out ? err : (err ? err : ERR_FILENOTFOUND);
}

}  // namespace

TErrorId ConvertEntityToRLE(const char* entityPath, const char* outFolder) {
  std::unique_ptr<TVXEntityDescFull> desc;
  if (TErrorId err = LoadEntityDesc(entityPath, desc)) return err;
  const std::string path = entityPath;
  const size_t cut = path.find_last_of("/\\");
  const std::string source = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
  const std::string target = WithSlash(outFolder);
  for (const TVXEntityImageFile& record : desc->imageFiles) {
    if (record.file.empty()) continue;
    // One image path that leaves the folder ends the whole conversion, while such a pass path
    // below is only skipped.
    if (!IsConfinedPath(record.file.c_str())) return ERR_BADPARAMS;
    // A ping-pong image stores the first half of its rows once.
    const i32 rows = record.remap == 1 ? (record.rows + 1) / 2 : record.rows;
    // Half is rounded up: 5 ping-pong rows are read as 3, and 8 as 4.
    CVXRLEImage image;
    if (TErrorId err = image.LoadFile((source + record.file + ".bmp").c_str(), record.columns, rows, record.drawMode)) {
      return err;
    }
    TErrorId err = nullptr;
    TFilePtr file = FileOpen((target + record.file + ".rle").c_str(), FILE_MODE_CREATE_ALWAYS, &err);
    if (!file) return err ? err : ERR_FILENOTFOUND;
    if ((err = image.Write(*file, EVXImageData::INLINE))) return err;
  }
  if (!desc->passFile.empty() && IsConfinedPath(desc->passFile.c_str())) {
    if (TErrorId err = CopyFile(source + desc->passFile, target + desc->passFile)) return err;
  }
  return CopyFile(path, target + desc->fileName);
}
