/*
 * Turns the lines of an INI section into mounted file services and takes them down again.
 * MountFromIni hands the keys one by one to MountLine, which picks the kind from the start of the
 * value. Packs go to the pack file code; the other kinds build a service and pass it to Register,
 * which keeps a copy of its prefix. UnmountFromIni walks the section again and uses those kept
 * prefixes to recognise the services that were registered here.
 */
#include "zovm/file/MountIni.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "zovm/file/CHashIni.h"
#include "zovm/base/Strings.h"
#include "zovm/file/CBFZP.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CPackFS.h"
#include "zovm/file/CPoolFile.h"
#include "zovm/file/CTransFS.h"
#include "zovm/file/CZPFS.h"

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

const char* SkipBlanks(const char* text) {
  while (IsBlank(*text)) ++text;
  return text;
}

// The argument after the keyword when the value starts with it, else null.
const char* MatchKind(const char* value, const char* keyword) {
  // For the keyword "Pack", the value " pack , a.bin" gives "a.bin": blanks, keyword, blanks, one
  // comma and blanks are stepped over in turn. The result points into value, so it lives no longer
  // than that text.
  const char* p = SkipBlanks(value);
  const size_t length = std::strlen(keyword);
  if (StrNICmp(p, keyword, static_cast<u32>(length)) != 0) return nullptr;
  p = SkipBlanks(p + length);
  if (*p == ',') p = SkipBlanks(p + 1);
  return p;
}

// The prefix copies of the services this section registered (the mount table
// keeps only the pointer), released when they are unmounted.
std::map<const CFileService*, std::unique_ptr<char[]>>& Prefixes() {
  static std::map<const CFileService*, std::unique_ptr<char[]>> g_IniMountPrefixes;
  return g_IniMountPrefixes;
}

// Takes ownership of service: it is deleted here when registering fails, so callers must not touch
// it after an error.
TErrorId Register(const char* key, CFileService* service) {
  auto copy = std::make_unique<char[]>(std::strlen(key) + 1);
  std::memcpy(copy.get(), key, std::strlen(key) + 1);
  if (TErrorId err = RegisterFileService(copy.get(), service)) {
    delete service;
    return err;
  }
  // Moving the pointer leaves the characters where they are, so the address given to the mount
  // table stays good.
  Prefixes()[service] = std::move(copy);
  return nullptr;
}

TErrorId MountZpfs(const char* key, const char* path) {
  // Bytes the probe could not read stay zero, so a file shorter than four bytes matches neither
  // magic. The inner scope drops the probe before the pool opens the same path.
  char magic[4] = {};
  {
    TErrorId error = nullptr;
    TFilePtr probe(FileOpen(path, FILE_MODE_EDIT_SHARED, &error));
    if (!probe) return error ? error : ERR_OPENFAIL;
    u32 done = 0;
    (void)probe->ReadAt(magic, 0, 4, &done);
  }
  CHandlePool* pool = nullptr;
  if (std::memcmp(magic, "ZPFS", 4) == 0) {
    auto blocks = std::make_unique<CBFZP>();
    if (TErrorId err = blocks->Open(path)) return err;
    pool = blocks.release();
  } else if (std::memcmp(magic, "POOL", 4) == 0) {
    auto file = std::make_unique<CFileHandlePool>();
    if (TErrorId err = file->OpenPath(path)) return err;
    pool = new CIndexedHandlePool(file.release());
  } else {
    // Neither kind: skipped without an error.
    return nullptr;
  }
  return Register(key, new CZPFS(pool));
}

TErrorId MountMulti(const char* key, const char* list) {
  auto services = std::make_unique<CPtrList>();
  TErrorId result = nullptr;
  const std::string items = list;
  size_t start = 0;
  // With <=, an empty item after a trailing comma is looked up too: "a," has size 2, and the
  // second round starts at 2. For "a,b" start ends at 4, past size 3, and the loop stops.
  while (start <= items.size()) {
    size_t comma = items.find(',', start);
    if (comma == std::string::npos) comma = items.size();
    const std::string item = items.substr(start, comma - start);
    const char* rest = item.c_str();
    u16 limit = 0xFFFF;
    u16 index = 0;
    CFileService* service = FindFileService(&rest, &limit, &index);
    // An unknown prefix ends the list, but the services found before it are still mounted below
    // and NOTFOUND is returned afterwards.
    if (!service) {
      result = ERR_NOTFOUND;
      break;
    }
    if (!services->AddTail(service)) return ERR_ALLOCFAIL;
    start = comma + 1;
  }
  if (TErrorId err = Register(key, new CMountFS(services.release(), true))) return err;
  return result;
}

TErrorId MountLine(const char* key, const char* value) {
  // No keyword is the beginning of another, so the order of these tests does not matter.
  if (const char* path = MatchKind(value, "Pack")) {
    TErrorId error = nullptr;
    TFilePtr file(FileOpen(path, FILE_MODE_READ_SHARED, &error));
    return MountPackFile(std::move(file), key);
  }
  if (const char* path = MatchKind(value, "ZPFS")) return MountZpfs(key, path);
  if (const char* target = MatchKind(value, "Trans")) {
    TErrorId error = nullptr;
    CTransFS* alias = MakeTransFS(target, &error);
    if (!alias) return error;
    return Register(key, alias);
  }
  if (const char* list = MatchKind(value, "Multi")) return MountMulti(key, list);
  return nullptr;
}

}  // namespace

TErrorId MountFromIni(const CHashIni* ini, const char* section) {
  if (!ini || !section) return ERR_BADPARAMS;
  TErrorId result = nullptr;
  for (TIniKey* key = ini->GetFirstKey(section); key; key = CHashIni::GetNext(key)) {
    const char* name = CHashIni::GetKeyName(key);
    const char* value = CHashIni::GetKeyValue(key);
    if (!name || !*name) continue;
    if (TErrorId err = MountLine(name, value ? value : "")) {
      result = err;
      if (GetLog().enabled) {
        GetLog().WriteRaw(LOG_SEPARATOR);
        GetLog().PrintLine("Mount [%s] \"%s=%s\" failed: %s", section, name, value ? value : "", err);
      }
    }
  }
  return result;
}

TErrorId UnmountFromIni(const CHashIni* ini, const char* section) {
  if (!ini || !section) return ERR_BADPARAMS;
  TErrorId result = nullptr;
  for (TIniKey* key = ini->GetFirstKey(section); key; key = CHashIni::GetNext(key)) {
    const char* name = CHashIni::GetKeyName(key);
    const char* value = CHashIni::GetKeyValue(key);
    if (!name || !*name) continue;
    // Packs never pass through Register and have no entry in Prefixes, so they must be handled
    // before the lookup below.
    if (MatchKind(value ? value : "", "Pack")) {
      UnmountPackFile(name);
      continue;
    }
    const char* rest = name;
    u16 limit = 0xFFFF;
    u16 index = 0;
    CFileService* found = FindFileService(&rest, &limit, &index);
    auto prefix = Prefixes().find(found);
    // Text left in rest means the service found covers just the start of the key. A service
    // without a kept prefix was not registered here and must not be deleted.
    if (!found || *rest != 0 || prefix == Prefixes().end()) {
      result = ERR_NOTFOUND;
      continue;
    }
    CFileService* service = UnregisterFileService(name);
    delete service;
    // Erasing frees the prefix text, so it comes after the mount table has let go of it.
    Prefixes().erase(prefix);
  }
  return result;
}
