#pragma once

#include <string>

#include "game/frontend/ProgramVersion.h"
#include "zovm/base/CObject.h"

// The installation record, kept where the system registry would keep it: the
// INI file INSTALL_RECORD_PATH under the user's configuration folder, section
// INSTALL_RECORD_SECTION, with "InstallPath" (the program's full path) and
// "Version" (PROGRAM_VERSION in hex). Other keys of the file stay.
inline constexpr char INSTALL_RECORD_FOLDER[] = "Vantor Games";
inline constexpr char INSTALL_RECORD_PATH[] = "Vantor Games/Kelvane.ini";
inline constexpr char INSTALL_RECORD_SECTION[] = "SOFTWARE\\Vantor Games\\Kelvane";

// Writes the record (a complete new file replaces the old one). NOTFOUND
// without a configuration folder, else the first folder, edit or save
// error; start-up ignores them.
[[nodiscard]] TErrorId RegisterInstallation(const std::string& programPath);
// The full path of the record file, empty without a configuration folder.
std::string InstallRecordPath();
