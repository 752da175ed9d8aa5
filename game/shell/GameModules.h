#pragma once

#include <map>
#include <span>
#include <string>

#include "engine/script/CScriptVM.h"
#include "zovm/base/CObject.h"
#include "zovm/file/CFile.h"

class CFileService;
class CShadowFile;

// The native-function registrars of the script VM in the order the VM gives
// their functions slots. Entries of subsystems still to come register
// nothing; a subsystem fills its entry in place, never moves it.
struct TGameRegistrar {
  const char* name;
  TScriptRegistrar registrar;
};
inline constexpr u32 GAME_REGISTRAR_COUNT = 48;
std::span<const TGameRegistrar, GAME_REGISTRAR_COUNT> GetGameRegistrars();

// The registries every game needs, for the whole run: the persistent class
// registry, the script VM with every registrar, the script class registry,
// the compiled-script registry, the item readers and the command registry
// ("data/commands/"), whose result is answered. statsPath (may be empty)
// receives the script compiler's statistics.
[[nodiscard]] TErrorId InitGameModules(const char* statsPath);
// Removes them in the reverse order, emptying the entity description cache
// after the script classes that point into it.
TErrorId ShutdownGameModules();
// The VM's Init with the table and the statistics file (none when it cannot
// be made).
[[nodiscard]] TErrorId InitScriptVM(const char* statsPath);

// A developer message: "\r\n " and text in the log, while the log is on.
void ShellLogLine(const char* text);
