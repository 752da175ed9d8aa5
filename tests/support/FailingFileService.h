#pragma once

#include <string>

#include "zovm/file/CFile.h"
#include "zovm/file/CWinFileService.h"

// A disk folder behind a service that refuses writes once a byte budget is
// spent, as a full disk does: the part of a write that fits is written, then
// the write answers DISKFULL. Every other operation goes to the disk. The
// budget is shared by all files opened through the service.
class CFailingFileService : public CFileService {
 public:
  // The byte count that never runs out.
  static constexpr u64 UNLIMITED = ~u64{0};

  // Makes a service for the operating-system folder root and registers it
  // under root + "/"; the mount table owns it (FileSystemShutdown destroys it).
  // Null when registration fails.
  static CFailingFileService* Register(const std::string& root);

  // Bytes the files may still write from now on; the written count restarts.
  void SetBudget(u64 bytes) {
    budget = bytes;
    written = 0;
  }
  // Bytes written through the service since the last SetBudget.
  u64 GetWritten() const { return written; }
  // Write-protected, as a read-only file or medium: opening for writing
  // answers WRITEPROTECTED, whoever runs the test.
  void SetWriteProtected(bool protect) { writeProtected = protect; }

  TFilePtr Open(const char* path, u16 mode, TErrorId* error) override;
  int Exists(const char* path) override;
  [[nodiscard]] TErrorId Delete(const char* path) override;
  [[nodiscard]] TErrorId Rename(const char* oldPath, const char* newPath) override;
  // Folders are made, removed and listed on the disk as they are.
  [[nodiscard]] TErrorId MakeDir(const char* parent, const char* name) override;
  [[nodiscard]] TErrorId RemoveDir(const char* parent, const char* name) override;
  [[nodiscard]] TErrorId FindFirst(TFindData& find, const char* directory) override;
  [[nodiscard]] TErrorId FindNext(TFindData& find) override;
  [[nodiscard]] TErrorId FindClose(TFindData& find) override;
  // With full paths answered (as the disk does), a file can replace another
  // in one step; without (the default), callers meet a service that cannot
  // and take their two-rename path.
  void AnswerFullPaths(bool answer) { fullPaths = answer; }
  [[nodiscard]] TErrorId GetInfo(const char* path, u32 id, void* out) override;

 private:
  friend class CFailingFile;
  explicit CFailingFileService(const std::string& root);
  std::string OnDisk(const char* path) const;
  // How many of length bytes may go now; the caller reports the bytes written.
  u32 Allow(u32 length) const { return budget < length ? static_cast<u32>(budget) : length; }
  void Spend(u32 bytes);

  std::string prefix;  // the mount table keeps a pointer to it
  bool writeProtected = false;
  CWinFileService disk;
  u64 budget = UNLIMITED;
  u64 written = 0;
  bool fullPaths = false;
};
