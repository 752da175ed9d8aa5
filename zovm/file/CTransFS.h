#pragma once

#include <string>

#include "zovm/file/CFile.h"

// One folder of the tree shown under a second prefix: every operation is
// forwarded to the service that owns the target folder, with the target path
// put directly in front of the path given (no separator is added, so a target
// naming a folder ends with "/"). A joined path longer than MAX_JOINED
// characters is refused (PATHNOTFOUND) rather than cut to another path.
class CTransFS : public CFileService {
  ZV_CLASS(CTransFS, CFileService)

 public:
  static constexpr size_t MAX_TARGET = 255;
  static constexpr size_t MAX_JOINED = 511;

  // The target path as its owning service sees it (already past that
  // service's prefix); null is the empty path. The service is not owned.
  CTransFS(const char* targetPath, CFileService* targetService);

  const std::string& GetTargetPath() const { return target; }
  CFileService* GetTargetService() const { return service; }
  // The alias prefix this service is registered under by MountTransFS (the
  // mount table keeps only the pointer, so the service holds the copy).
  const char* GetAliasPrefix() const { return alias.c_str(); }

  TFilePtr Open(const char* path, u16 mode, TErrorId* error) override;
  int Exists(const char* path) override;
  [[nodiscard]] TErrorId Delete(const char* path) override;
  [[nodiscard]] TErrorId Rename(const char* oldPath, const char* newPath) override;
  [[nodiscard]] TErrorId MakeDir(const char* parent, const char* name) override;
  [[nodiscard]] TErrorId RemoveDir(const char* parent, const char* name) override;
  // The target service puts itself into the record, so FindNext and FindClose
  // go straight to it (also after the alias is unmounted).
  [[nodiscard]] TErrorId FindFirst(TFindData& find, const char* directory) override;
  [[nodiscard]] TErrorId GetInfo(const char* path, u32 id, void* out) override;
  [[nodiscard]] TErrorId SetInfo(const char* path, u32 id, uintptr_t value) override;

 private:
  friend TErrorId MountTransFS(const char* aliasPrefix, const char* targetPath);
  // The target path followed by path; false when too long.
  bool Join(const char* path, std::string& joined) const;

  std::string target;
  CFileService* service = nullptr;
  std::string alias;
};

// Resolves targetPath through the mount table and registers an alias service
// over the rest of it under aliasPrefix. NOTFOUND when no service owns the
// target (nothing is mounted); BADPARAMS for a null argument or a target
// longer than CTransFS::MAX_TARGET. Unmount with UnregisterFileService and
// delete the service it hands back.
[[nodiscard]] TErrorId MountTransFS(const char* aliasPrefix, const char* targetPath);
// The alias service for targetPath, not registered: null with *error NOTFOUND
// or BADPARAMS as above.
CTransFS* MakeTransFS(const char* targetPath, TErrorId* error);
