// Feeds bytes to the profile readers, chosen by the first byte: 0 a
// profile's "player.ini" (load and summary; one that loads saves to a file
// that loads to the same games and check value), 1 "profiles/profiles.ini"
// (a profile it opens lies in a folder directly inside "profiles/"), 2 a game
// section (a record that reads writes to a section that reads back to the
// same check value), 3 the saved block "gamestats" (one that loads saves,
// loads and saves to the same bytes).
//
// The files live in a folder tree in memory (a profile's save writes a
// temporary file, flushes it and renames it twice: on the disk those cost
// more than the reading). Before each input the tree holds the folder
// "profiles/P" with a profile "P" as the game writes it, so that a
// "profiles.ini" naming it opens it; an input that wrote files leaves that
// tree again as it ends: it rewrites "player.ini" and removes the other
// files a save or an input could have left (the whole tree made again cost
// a fifth of an input).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz/zovm/file/FuzzMemoryFiles.h"
#include "game/modes/PlayerProfile.h"
#include "game/modes/ProfileFolders.h"
#include "game/modes/TVXGameStats.h"
#include "tests/engine/core/PersistBytes.h"
#include "zovm/base/CPtrPool.h"
#include "zovm/file/CBufFile.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"

namespace {

constexpr const char* PROFILE_FOLDER = "profiles/P";
constexpr const char* PLAYER_PATH = "profiles/P/player.ini";
// What an input or a save may leave beside "player.ini": the save's
// temporary file and the old file it steps aside to, and "profiles.ini".
constexpr const char* LEFT_FILES[] = {"profiles/P/player.ini.tmp", "profiles/P/player.ini.old", PROFILES_INI};

// The stored profile "P", written once by the profile's own Save.
std::string& StoredPlayerFile() {
  static std::string bytes;
  return bytes;
}

// The tree every input starts from: "profiles/P/player.ini" and nothing else.
bool MakeProfileTree() {
  FuzzClearMemoryFolder("");
  return FileMakeDir("", "profiles") == nullptr && FileMakeDir("profiles", "P") == nullptr &&
         FuzzWriteMemoryFile(PLAYER_PATH, StoredPlayerFile().data(), StoredPlayerFile().size());
}

// The tree as MakeProfileTree leaves it, after an input that wrote files.
bool RestoreProfileTree() {
  for (const char* path : LEFT_FILES) {
    if (FileExists(path) && FileDelete(path)) return false;
  }
  return FuzzWriteMemoryFile(PLAYER_PATH, StoredPlayerFile().data(), StoredPlayerFile().size());
}

bool PrepareProfileFiles() {
  if (!FuzzMountMemoryFiles() || !MakeProfileTree()) return false;
  TVXProfile stored("P", PROFILE_FOLDER);
  if (stored.Save()) return false;
  u32 size = 0;
  char* text = FileReadAll(PLAYER_PATH, nullptr, &size);
  if (!text) return false;
  StoredPlayerFile().assign(text, size);
  GetDefaultPtrPool()->Free(text);
  TVXProfile check;
  return MakeProfileTree() && check.Load(PROFILE_FOLDER) == nullptr;
}

void PlayerFile(const uint8_t* data, size_t size) {
  (void)FuzzWriteMemoryFile(PLAYER_PATH, data, size);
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
  (void)FuzzWriteMemoryFile(PROFILES_INI, data, size);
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
  GetLog().enabled = 0;
  static const bool ready = PrepareProfileFiles();
  if (!ready) return 0;
  switch (data[0] % 4) {
    case 0:
      PlayerFile(data + 1, size - 1);
      if (!RestoreProfileTree()) std::abort();
      break;
    case 1:
      DefaultFile(data + 1, size - 1);
      if (!RestoreProfileTree()) std::abort();
      break;
    case 2: GameSection(data + 1, size - 1); break;
    default: StatsBlock(data + 1, size - 1); break;
  }
  return 0;
}
