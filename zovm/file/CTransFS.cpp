/*
 * Forwards file operations to another file service after putting a fixed target path in front of
 * the path given. Each operation builds its path with Join and passes on the service's answer;
 * when Join refuses, the service is not called. MakeTransFS finds the owning service through the
 * mount table, and MountTransFS registers the result under an alias prefix. The target service is
 * borrowed and called without a null test, so it must outlive this object.
 */
#include "zovm/file/CTransFS.h"

#include <cstring>
#include <memory>

#include "zovm/file/CMountFS.h"

CTransFS::CTransFS(const char* targetPath, CFileService* targetService)
    : target(targetPath ? targetPath : ""), service(targetService) {}

bool CTransFS::Join(const char* path, std::string& joined) const {
  const size_t length = path ? std::strlen(path) : 0;
  // The limit is tested before anything is copied, so joined stays untouched on refusal. A target
  // of 255 characters leaves room for a path of 256.
  if (target.size() + length > MAX_JOINED) return false;
  joined.reserve(target.size() + length);
  joined = target;
  if (path) joined.append(path, length);
  return true;
}

TFilePtr CTransFS::Open(const char* path, u16 mode, TErrorId* error) {
  std::string joined;
  if (!Join(path, joined)) {
    if (error) *error = ERR_PATHNOTFOUND;
    return nullptr;
  }
  return service->Open(joined.c_str(), mode, error);
}

int CTransFS::Exists(const char* path) {
  std::string joined;
  return Join(path, joined) ? service->Exists(joined.c_str()) : 0;
}

TErrorId CTransFS::Delete(const char* path) {
  std::string joined;
  if (!Join(path, joined)) return ERR_PATHNOTFOUND;
  return service->Delete(joined.c_str());
}

TErrorId CTransFS::Rename(const char* oldPath, const char* newPath) {
  std::string joinedOld;
  std::string joinedNew;
  // Both names get the same target in front, so a rename cannot move an entry to another service.
  if (!Join(oldPath, joinedOld) || !Join(newPath, joinedNew)) return ERR_PATHNOTFOUND;
  return service->Rename(joinedOld.c_str(), joinedNew.c_str());
}

TErrorId CTransFS::MakeDir(const char* parent, const char* name) {
  std::string joined;
  // Only the parent is joined; name travels separately and does not count towards MAX_JOINED.
  if (!Join(parent, joined)) return ERR_PATHNOTFOUND;
  return service->MakeDir(joined.c_str(), name);
}

TErrorId CTransFS::RemoveDir(const char* parent, const char* name) {
  std::string joined;
  if (!Join(parent, joined)) return ERR_PATHNOTFOUND;
  return service->RemoveDir(joined.c_str(), name);
}

TErrorId CTransFS::FindFirst(TFindData& find, const char* directory) {
  std::string joined;
  if (!Join(directory, joined)) return ERR_PATHNOTFOUND;
  return service->FindFirst(find, joined.c_str());
}

TErrorId CTransFS::GetInfo(const char* path, u32 id, void* out) {
  std::string joined;
  if (!Join(path, joined)) return ERR_PATHNOTFOUND;
  return service->GetInfo(joined.c_str(), id, out);
}

TErrorId CTransFS::SetInfo(const char* path, u32 id, uintptr_t value) {
  std::string joined;
  if (!Join(path, joined)) return ERR_PATHNOTFOUND;
  return service->SetInfo(joined.c_str(), id, value);
}

CTransFS* MakeTransFS(const char* targetPath, TErrorId* error) {
  TErrorId ignored = nullptr;
  TErrorId& err = error ? *error : ignored;
  if (!targetPath) {
    err = ERR_BADPARAMS;
    return nullptr;
  }
  // FindFileService moves rest past the owner's prefix, so the length test and the stored target
  // below concern only the remainder.
  const char* rest = targetPath;
  u16 limit = 0xFFFF;
  u16 index = 0;
  CFileService* owner = FindFileService(&rest, &limit, &index);
  if (!owner) {
    err = ERR_NOTFOUND;
    return nullptr;
  }
  if (std::strlen(rest) > CTransFS::MAX_TARGET) {
    err = ERR_BADPARAMS;
    return nullptr;
  }
  err = nullptr;
  return new CTransFS(rest, owner);
}

TErrorId MountTransFS(const char* aliasPrefix, const char* targetPath) {
  if (!aliasPrefix) return ERR_BADPARAMS;
  TErrorId error = nullptr;
  std::unique_ptr<CTransFS> service(MakeTransFS(targetPath, &error));
  if (!service) return error;
  // The alias is set before registration because the table receives a pointer into this very
  // string; it must not change while mounted.
  service->alias = aliasPrefix;
  if (TErrorId err = RegisterFileService(service->alias.c_str(), service.get())) return err;
  // From here the mount table holds the service. On the earlier returns the unique_ptr destroys
  // it.
  service.release();
  return nullptr;
}
