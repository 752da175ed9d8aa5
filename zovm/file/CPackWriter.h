#pragma once

#include <string>
#include <vector>

#include "zovm/file/CFile.h"

// The content tools' pack writer and the listing and extraction that read packs
// back through CPackFS and the file API. The engine itself only reads packs.

// How the writer stores entries. A compressed entry is kept only when it is
// smaller than the plain bytes; readers get plain bytes back through the
// compressed-file hook of the file API.
enum class EPackCompression { NONE, LZSS, LZIS };

// One file going into a pack: its path below the pack's root ("/" or "\"
// separators, any case) and its bytes.
struct TPackSource {
  std::string name;
  std::vector<u8> data;
};

// Builds a pack: names upper-cased (a-z) with "\" separators, sorted bytewise,
// front-coded; data in directory order after the directory. BADPARAMS for a
// name that is empty, longer than 255 bytes, holds a NUL byte or an empty, "."
// or ".." component; ALREADYEXISTS for two names equal after upper-casing or a
// name that is also a folder of another; OUTOFRANGE when the pack would pass
// 4 GiB; a coder's error when compressing fails.
[[nodiscard]] TErrorId PackBuild(std::vector<TPackSource> sources, EPackCompression compression,
                                 std::vector<u8>& pack);

// Packs every file below folder into a new pack file at packPath (replaced when
// it exists), reading and writing through the file API. *where names the path
// an error concerns.
[[nodiscard]] TErrorId PackCreate(const char* packPath, const char* folder, EPackCompression compression,
                                  std::string* where = nullptr);

// Writes every file below folder into a new block file at packPath (a game
// folder's "ZPFS" file, blocks of blockSize bytes), names in byte order, folders
// made on the way. The file only replaces packPath when it is complete. *where
// names the path an error concerns.
[[nodiscard]] TErrorId BlockPackCreate(const char* packPath, const char* folder, u32 blockSize,
                                       std::string* where = nullptr);
// The same block file built in memory from the sources ("/" separated names
// below its root): BADPARAMS for a block size the block file refuses, the
// first error of a folder or file (*where names it).
[[nodiscard]] TErrorId BlockPackBuild(std::vector<TPackSource> sources, u32 blockSize, std::vector<u8>& pack,
                                      std::string* where = nullptr);

// One entry of a pack as the listing reports it.
struct TPackListEntry {
  std::string name;  // below the pack's root, "/" separated, as stored (upper case)
  u32 offset = 0;    // of the stored bytes in the pack
  u32 storedSize = 0;
  u32 size = 0;      // as the file API reads it (decompressed with the hook installed)
};

// The mount prefix PackList and PackExtract mount the pack under for the time
// of the call.
inline constexpr char PACK_TOOL_PREFIX[] = "<zpak>/";

// Mounts the pack and walks its folders, in directory order.
[[nodiscard]] TErrorId PackList(const char* packPath, std::vector<TPackListEntry>& entries,
                                std::string* where = nullptr);
// Writes every entry of the pack below folder (made when missing), replacing
// files of the same names. A name component that is empty, "." or "..", or
// holds "/" or ":", is refused with INVALIDFORMAT before anything is written.
[[nodiscard]] TErrorId PackExtract(const char* packPath, const char* folder, std::string* where = nullptr);
