/*
 * Puts the folder's prefix before paths, hands the operations to the disk service and wraps opened
 * files so that their writes share one budget. A write asks Allow how much may go, passes that
 * much on to the disk file, and Finish reports the bytes taken through Spend and picks the answer.
 * The wrapped files hold a reference to the service, so they must be gone before it is destroyed.
 */
#include "tests/support/FailingFileService.h"

#include <memory>
#include <utility>

#include "zovm/file/CMountFS.h"

// A disk file whose writes draw on its service's budget.
class CFailingFile : public CFile {
 public:
  CFailingFile(TFilePtr disk, CFailingFileService& owner) : CFile(std::move(disk)), service(owner) { openFlag = 1; }

  TErrorId Read(void* buffer, u32 length, u32* done) override { return inner->Read(buffer, length, done); }
  TErrorId ReadAt(void* buffer, u32 position, u32 length, u32* done) override {
    return inner->ReadAt(buffer, position, length, done);
  }
  TErrorId Write(const void* buffer, u32 length, u32* done) override {
    // With 10 bytes of budget left, a 16-byte write gets allowed = 10; if the disk takes them,
    // Finish sets *done to 10 and answers ERR_DISKFULL.
    const u32 allowed = service.Allow(length);
    u32 wrote = 0;
    // With nothing allowed the disk file is not touched and wrote stays 0. A zero-length write
    // still succeeds, since 0 < 0 is false in Finish.
    TErrorId error = allowed ? inner->Write(buffer, allowed, &wrote) : nullptr;
    return Finish(length, wrote, error, done);
  }
  TErrorId WriteAt(const void* buffer, u32 position, u32 length, u32* done) override {
    const u32 allowed = service.Allow(length);
    u32 wrote = 0;
    TErrorId error = allowed ? inner->WriteAt(buffer, position, allowed, &wrote) : nullptr;
    return Finish(length, wrote, error, done);
  }
  TErrorId Seek(i32 offset, u16 origin) override { return inner->Seek(offset, origin); }
  u32 GetSize() override { return inner->GetSize(); }
  u32 GetPosition() override { return inner->GetPosition(); }
  TErrorId Flush() override { return inner->Flush(); }
  TErrorId Truncate() override { return inner->Truncate(); }

 private:
  // Charges what the disk took, not what was allowed, so a failed write costs only the bytes it
  // reports. A disk error goes before the disk-full answer.
  TErrorId Finish(u32 length, u32 wrote, TErrorId error, u32* done) {
    service.Spend(wrote);
    if (done) *done = wrote;
    if (error) return error;
    return wrote < length ? ERR_DISKFULL : nullptr;
  }

  CFailingFileService& service;
};

CFailingFileService::CFailingFileService(const std::string& root) : prefix(root + "/") {}

CFailingFileService* CFailingFileService::Register(const std::string& root) {
  auto* service = new CFailingFileService(root);
  // A non-null answer is an error; the service is then still ours to delete.
  if (RegisterFileService(service->prefix.c_str(), service)) {
    delete service;
    return nullptr;
  }
  return service;
}

// A null path stands for the folder itself: root "/data" gives "/data/".
std::string CFailingFileService::OnDisk(const char* path) const { return prefix + (path ? path : ""); }

void CFailingFileService::Spend(u32 bytes) {
  written += bytes;
  // The budget cannot wrap below zero as long as bytes is no more than Allow gave. UNLIMITED is
  // left alone, or it would turn into an ordinary count.
  if (budget != UNLIMITED) budget -= bytes;
}

TFilePtr CFailingFileService::Open(const char* path, u16 mode, TErrorId* error) {
  // Tested before the disk is asked, so a refused open neither creates nor truncates a file.
  if (writeProtected && (mode & (FILE_WRITE | FILE_CREATE | FILE_TRUNCATE))) {
    if (error) *error = ERR_WRITEPROTECTED;
    return nullptr;
  }
  TFilePtr file = disk.Open(OnDisk(path).c_str(), mode, error);
  if (!file) return nullptr;
  return std::make_unique<CFailingFile>(std::move(file), *this);
}

int CFailingFileService::Exists(const char* path) { return disk.Exists(OnDisk(path).c_str()); }

TErrorId CFailingFileService::Delete(const char* path) { return disk.Delete(OnDisk(path).c_str()); }

TErrorId CFailingFileService::Rename(const char* oldPath, const char* newPath) {
  return disk.Rename(OnDisk(oldPath).c_str(), OnDisk(newPath).c_str());
}

TErrorId CFailingFileService::MakeDir(const char* parent, const char* name) {
  return disk.MakeDir(OnDisk(parent).c_str(), name);
}

TErrorId CFailingFileService::RemoveDir(const char* parent, const char* name) {
  return disk.RemoveDir(OnDisk(parent).c_str(), name);
}

TErrorId CFailingFileService::FindFirst(TFindData& find, const char* directory) {
  return disk.FindFirst(find, OnDisk(directory).c_str());
}

TErrorId CFailingFileService::FindNext(TFindData& find) { return disk.FindNext(find); }

TErrorId CFailingFileService::FindClose(TFindData& find) { return disk.FindClose(find); }

TErrorId CFailingFileService::GetInfo(const char* path, u32 id, void* out) {
  // Without full paths the base class answers for every id, and the disk is not asked.
  if (!fullPaths) return CFileService::GetInfo(path, id, out);
  return disk.GetInfo(OnDisk(path).c_str(), id, out);
}
