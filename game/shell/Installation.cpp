#include "game/shell/Installation.h"

#include <cstdio>

#include "engine/core/FileReplacement.h"
#include "zovm/base/OsServices.h"
#include "zovm/file/CFile.h"
#include "zovm/file/CHashIni.h"

std::string InstallRecordPath() {
  std::string folder;
  if (!GetUserConfigFolder(folder)) return {};
  return folder + "/" + INSTALL_RECORD_PATH;
}

TErrorId RegisterInstallation(const std::string& programPath) {
  std::string folder;
  if (!GetUserConfigFolder(folder)) return ERR_NOTFOUND;
  TErrorId made = FileMakeDir(folder.c_str(), INSTALL_RECORD_FOLDER);
  if (made && made != ERR_ALREADYEXISTS) {
    // A new user may have no configuration folder yet: it is made, then the
    // record's folder inside it.
    const std::string::size_type slash = folder.find_last_of('/');
    if (slash == std::string::npos || slash + 1 == folder.size()) return made;
    const std::string parent = slash == 0 ? "/" : folder.substr(0, slash);
    const TErrorId config = FileMakeDir(parent.c_str(), folder.c_str() + slash + 1);
    if (config && config != ERR_ALREADYEXISTS) return config;
    made = FileMakeDir(folder.c_str(), INSTALL_RECORD_FOLDER);
    if (made && made != ERR_ALREADYEXISTS) return made;
  }
  const std::string path = folder + "/" + INSTALL_RECORD_PATH;
  CHashIni record(4, 16);
  // A missing or unreadable record starts empty.
  if (record.Load(path.c_str())) record.Clear();
  char version[16];
  std::snprintf(version, sizeof(version), "0x%08X", PROGRAM_VERSION);
  // A record that already says this is left as it is: no write on every start.
  const char* oldPath = record.GetString(INSTALL_RECORD_SECTION, "InstallPath");
  const char* oldVersion = record.GetString(INSTALL_RECORD_SECTION, "Version");
  if (oldPath && oldVersion && programPath == oldPath && std::string(version) == oldVersion) return nullptr;
  if (TErrorId err = record.SetString(INSTALL_RECORD_SECTION, "InstallPath", programPath.c_str())) return err;
  if (TErrorId err = record.SetString(INSTALL_RECORD_SECTION, "Version", version)) return err;
  return ReplaceWithIni(record, path.c_str());
}
