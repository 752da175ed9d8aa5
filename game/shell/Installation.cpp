#include "game/shell/Installation.h"

#include <cstdio>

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
  if (made && made != ERR_ALREADYEXISTS) return made;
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
  return record.Save(path.c_str());
}
