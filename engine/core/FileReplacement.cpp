#include "engine/core/FileReplacement.h"

#include <utility>

#include "engine/core/ReplaceWithText.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CShadowFile.h"
#include "zovm/base/SyncGuard.h"

namespace {

constexpr const char* TEMPORARY_SUFFIX = ".tmp";
constexpr const char* OLD_SUFFIX = ".old";

}  // namespace

CFileReplacement::~CFileReplacement() { Abandon(); }

TFilePtr CFileReplacement::Begin(const char* path, u16 mode, TErrorId* error) {
  Abandon();
  RestoreInterruptedReplace(path);
  std::string name = std::string(path) + TEMPORARY_SUFFIX;
  TErrorId openError = nullptr;
  TFilePtr file = FileOpen(name.c_str(), mode, &openError);
  if (!file) {
    if (error) *error = openError ? openError : ERR_FILE;
    return nullptr;
  }
  target = path;
  temporary = std::move(name);
  written = file.get();
  return file;
}

TErrorId CFileReplacement::Commit(TFilePtr file) {
  if (temporary.empty() || !file) return ERR_FILE;
  TErrorId error = file->Flush();
  // A wrapping file completes its own content; the bytes reach the disk with
  // the temporary file's flush.
  if (!error && written != file.get()) error = written->Flush();
  written = nullptr;
  file.reset();
  if (!error) error = Swap();
  if (error) {
    Abandon();
    return error;
  }
  target.clear();
  temporary.clear();
  return nullptr;
}

void CFileReplacement::Abandon() {
  if (temporary.empty()) return;
  (void)FileDelete(temporary.c_str());
  written = nullptr;
  target.clear();
  temporary.clear();
}

TErrorId CFileReplacement::Swap() {
  // Disk files take the new content in one step, so the name is never absent.
  // Services that cannot replace (BADPARAMS) take the two renames below.
  const TErrorId oneStep = FileReplace(temporary.c_str(), target.c_str());
  if (oneStep != ERR_BADPARAMS) return oneStep;
  const std::string old = target + OLD_SUFFIX;
  const bool replacing = FileExists(target.c_str()) != 0;
  if (replacing) {
    // A leftover beside a complete target is stale.
    if (FileExists(old.c_str())) {
      if (TErrorId error = FileDelete(old.c_str())) return error;
    }
    if (TErrorId error = FileRename(target.c_str(), old.c_str())) return error;
  }
  if (TErrorId error = FileRename(temporary.c_str(), target.c_str())) {
    if (replacing) (void)FileRename(old.c_str(), target.c_str());
    return error;
  }
  // The new file stands complete under its name: the old one may go (a
  // failure leaves a stale copy, which the next replacement removes).
  if (replacing) (void)FileDelete(old.c_str());
  return nullptr;
}

TErrorId ReplaceWithIni(CHashIni& ini, const char* path) {
  CFileReplacement replacement;
  TErrorId err = nullptr;
  TFilePtr file = replacement.Begin(path, FILE_MODE_CREATE_ALWAYS, &err);
  if (!file) return err;
  if ((err = ini.Write(file.get()))) return err;
  return replacement.Commit(std::move(file));
}

TErrorId ReplaceWithText(const char* path, const std::string& text) {
  CFileReplacement replacement;
  TErrorId err = nullptr;
  TFilePtr file = replacement.Begin(path, FILE_MODE_CREATE_ALWAYS, &err);
  if (!file) return err;
  u32 done = 0;
  if ((err = file->Write(text.data(), static_cast<u32>(text.size()), &done))) return err;
  if (done != text.size()) return ERR_WRITEFAIL;
  return replacement.Commit(std::move(file));
}

void RestoreInterruptedReplace(const char* path) {
  if (!path || FileExists(path)) return;
  const std::string old = std::string(path) + OLD_SUFFIX;
  if (FileExists(old.c_str())) (void)FileRename(old.c_str(), path);
}
