#pragma once

#include <string>

#include "zovm/base/CObject.h"

class CFile;
class CVXPersistStream;

// Eight words summarising the synchronised state. Each subsystem folds into
// its own word; tick records keep copies, peers compare the combined word.
struct TVXGameHashes {
  u32 slots = 0;  // map-object positions
  u32 threads = 0;
  u32 pathfinder = 0;
  u32 exploration = 0;
  u32 scriptstate = 0;
  u32 netcmds = 0;
  u32 extra = 0;  // flames and smoke made (g_FireSmokeSyncHash)
  u32 ai = 0;

  // The exclusive or of the eight words.
  u32 Combined() const;
  void Clear() { *this = TVXGameHashes{}; }
  // The block "GameHashes": the eight words in order.
  void Persist(CVXPersistStream& stream);
  // The "[HASHES]" section of the desync dump, opening "[HASHHISTORY]".
  void AppendDump(std::string& out) const;
  [[nodiscard]] TErrorId Dump(CFile& file) const;

  bool operator==(const TVXGameHashes&) const = default;
};

// The live hashes of the running game; they outlive the games.
extern TVXGameHashes g_GameHashes;

// Writes a part of the desync dump; the file's error.
[[nodiscard]] TErrorId WriteDumpText(CFile& file, const std::string& text);
