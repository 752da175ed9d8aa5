// Feeds bytes to the profile readers, chosen by the first byte: 0 a
// profile's "player.ini" (load and summary; one that loads saves to a file
// that loads to the same games and check value), 1 "profiles/profiles.ini"
// (a profile it opens lies in a folder directly inside "profiles/"), 2 a game
// section (a record that reads writes to a section that reads back to the
// same check value), 3 the saved block "gamestats" (one that loads saves,
// loads and saves to the same bytes).
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "game/modes/PlayerProfile.h"
#include "game/modes/ProfileFolders.h"
#include "game/modes/TVXGameStats.h"
#include "tests/engine/core/PersistBytes.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CWinFileService.h"

namespace {

// A folder of the process's own, current for its inputs.
bool EnterProfileFuzzFolder() {
  const std::string folder = "/tmp/zv_fuzz_profile_" + std::to_string(::getpid());
  const std::string command = "mkdir -p '" + folder + "/profiles/P'";
  if (std::system(command.c_str()) != 0 || ::chdir(folder.c_str()) != 0) return false;
  (void)FileSystemInit(32);
  (void)RegisterWinFileService();
  return true;
}

void WriteFuzzFile(const char* path, const uint8_t* data, size_t size) {
  if (FILE* f = std::fopen(path, "wb")) {
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
}

void PlayerFile(const uint8_t* data, size_t size) {
  WriteFuzzFile("profiles/P/player.ini", data, size);
  TVXProfile profile;
  if (profile.Load("profiles/P")) return;
  if (profile.games != profile.summary.Games() || profile.storedHash != profile.summary.checkValue) __builtin_trap();
  if (profile.Save()) return;
  TVXProfile back;
  if (back.Load("profiles/P") || back.games != profile.games || back.storedHash != profile.storedHash ||
      back.name != profile.name) {
    __builtin_trap();
  }
}

void DefaultFile(const uint8_t* data, size_t size) {
  WriteFuzzFile("profiles/profiles.ini", data, size);
  std::unique_ptr<TVXProfile> profile;
  (void)LoadDefaultProfile(profile);
  if (!profile) return;
  const std::string& folder = profile->folder;
  if (folder.compare(0, 9, "profiles/") != 0 || folder.find('/', 9) != std::string::npos || folder == "profiles/" ||
      folder.find("..") != std::string::npos) {
    __builtin_trap();
  }
}

void GameSection(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  CBufFile file(text.data(), static_cast<u32>(text.size()));
  CHashIni ini(16, 64);
  if (ini.Read(&file)) return;
  TVXProfileSummary summary;
  if (summary.Load(ini, nullptr)) return;
  // Every section as the game writes it again.
  CHashIni again(16, 64);
  for (u32 i = 0; i < summary.Games(); ++i) {
    const std::string section = "game" + std::to_string(i);
    TVXGameStats record;
    record.race = -1;
    if (record.ReadIni(section.c_str(), ini)) __builtin_trap();
    const std::string favorite = record.favoriteUnit;
    record.WriteIni(section.c_str(), again);
    // The favourite comes from the gold per class, which a section lacks.
    if (again.SetString(section.c_str(), "favorite", favorite.c_str())) return;
  }
  TVXProfileSummary back;
  if (back.Load(again, nullptr)) __builtin_trap();
  if (back.Games() != summary.Games()) __builtin_trap();
}

void StatsBlock(const uint8_t* data, size_t size) {
  TVXGameStats record;
  if (PersistLoad(Bytes(data, data + size), [&](CVXPersistStream& s) { record.Persist(s); })) return;
  const Bytes first = PersistSave([&](CVXPersistStream& s) { record.Persist(s); });
  TVXGameStats back;
  if (PersistLoad(first, [&](CVXPersistStream& s) { back.Persist(s); })) __builtin_trap();
  if (PersistSave([&](CVXPersistStream& s) { back.Persist(s); }) != first) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 18)) return 0;
  static const bool ready = EnterProfileFuzzFolder();
  if (!ready) return 0;
  GetLog().enabled = 0;
  switch (data[0] % 4) {
    case 0: PlayerFile(data + 1, size - 1); break;
    case 1: DefaultFile(data + 1, size - 1); break;
    case 2: GameSection(data + 1, size - 1); break;
    default: StatsBlock(data + 1, size - 1); break;
  }
  return 0;
}
