#pragma once

#include <map>
#include <string>

#include "zovm/base/CObject.h"
#include "zovm/file/CFile.h"

class CFileService;
class CShadowFile;

// The prefix a game folder's pack is mounted under.
inline constexpr char GAME_FOLDER_PREFIX[] = "CurrentGame/";
inline constexpr u32 GAME_PATH_LIMIT = 1024;

// A mounted game-folder pack, held by whoever mounted it.
struct TVXGameFolder {
  CFileService* service = nullptr;  // registered under GAME_FOLDER_PREFIX
  u32 readOnly = 0;
  // The copy-on-write view between the pack file and its pool when mounted
  // with a shadow store (owned by the pool): changes reach the pack only
  // through Commit, after the pool's Flush.
  CShadowFile* shadow = nullptr;
};

// Block size of the copy-on-write view of a shadow mount.
inline constexpr u32 GAME_FOLDER_SHADOW_BLOCK = 1024;

// Mounts gamePath + ".BFZP" (a block file beginning "ZPFS") as
// "CurrentGame/": read and write when the file allows, else read-only with
// the flag set. FILENOTFOUND when it does not open, "Unknown error" for
// another magic, ALLOCFAIL when the block file cannot be read, BADPARAMS for
// a path of GAME_PATH_LIMIT characters or more. Nothing stays registered on
// failure. With a shadow store (the editor's mount) the pool works on a
// copy-on-write view of the pack whose changes the store holds.
[[nodiscard]] TErrorId MountGameFolderPack(const char* gamePath, TVXGameFolder& folder,
                                           TFilePtr shadowStore = nullptr);
// Unregisters "CurrentGame/" and deletes the service.
TErrorId UnmountGameFolder(TVXGameFolder& folder);

// The "name" attribute of the "map" element of a "map.xml".
[[nodiscard]] TErrorId ReadMapName(const char* path, std::string& name);
// Adds each sub-folder of folder (a prefix ending in '/') holding a readable
// "map.xml" to maps (folder name -> display name); a broken map is logged and
// skipped, existing entries are kept. BADPARAMS for overlong paths.
[[nodiscard]] TErrorId EnumGameMaps(const char* folder, std::map<std::string, std::string>& maps);

// A developer message: "\r\n " and text in the log, while the log is on.
void GameLogLine(const char* text);
