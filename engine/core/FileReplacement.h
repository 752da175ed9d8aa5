#pragma once

#include <string>

#include "zovm/file/CFile.h"

// Writes that replace a user's file (saves, the debug save, files carried in
// a save) never leave a cut file under its name. The new bytes go to
// "<path>.tmp" beside it; only after a complete, flushed write does it take
// the name: in one step on disk (FileReplace), elsewhere by the old file
// stepping aside to "<path>.old", the new one taking the name and the old one
// going. Between those two renames the name is briefly absent while
// "<path>.old" holds the complete old file; RestoreInterruptedReplace puts it
// back after a crash in that moment.
class CFileReplacement {
 public:
  CFileReplacement() = default;
  // Abandons a replacement not committed.
  ~CFileReplacement();
  CFileReplacement(const CFileReplacement&) = delete;
  CFileReplacement& operator=(const CFileReplacement&) = delete;

  // Creates the temporary file for path with mode (which must create and
  // truncate). The caller hands the file, or a file that owns it, to Commit.
  // Null with the open's error word in *error.
  TFilePtr Begin(const char* path, u16 mode, TErrorId* error);
  // Completes the replacement: flushes file and the temporary file beneath
  // it, closes them and gives the target the new content. On any failure the
  // temporary file is removed, the target stays as it was, and the error
  // word is returned.
  [[nodiscard]] TErrorId Commit(TFilePtr file);
  // Removes the temporary file (its file object must be gone); the target is
  // untouched. Harmless when nothing is under way.
  void Abandon();
  // Whether a replacement is under way (Begin succeeded, no Commit or Abandon yet).
  bool IsActive() const { return !temporary.empty(); }

 private:
  // The renames of a commit.
  TErrorId Swap();

  std::string target;
  std::string temporary;
  CFile* written = nullptr;  // the temporary file, borrowed until Commit
};

// "<path>.old" of an interrupted replacement takes the name back when path
// itself is missing; otherwise nothing happens.
void RestoreInterruptedReplace(const char* path);

// Writes through a replacement (write, create, truncate): body
// (CFile& -> TErrorId) fills the temporary file; its error, or a failed open
// or commit, leaves the file at path as it was. The first error.
template <class TBody>
[[nodiscard]] TErrorId WriteReplacingFile(const char* path, TBody&& body) {
  CFileReplacement replacement;
  TErrorId error = nullptr;
  TFilePtr file = replacement.Begin(path, FILE_WRITE | FILE_CREATE | FILE_TRUNCATE, &error);
  if (!file) return error ? error : ERR_OPENFAIL;
  if (TErrorId written = body(*file)) return written;
  return replacement.Commit(std::move(file));
}

class CHashIni;
// Writes the INI file through a replacement: a failed write leaves the file
// at path as it was. The first open, write or commit error.
[[nodiscard]] TErrorId ReplaceWithIni(CHashIni& ini, const char* path);
