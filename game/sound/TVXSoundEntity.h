#pragma once

#include <memory>
#include <string>
#include <vector>

#include "zovm/base/CObject.h"

class CFile;

// The folder of the sound entity files, one entity per "*.xml" file.
inline constexpr char SOUND_ENTITY_FOLDER[] = "data/sound entities";
// Limits of the entity table and of the sounds of one entity: files and
// sounds beyond them are left out, with a line in the log.
inline constexpr u32 SOUND_ENTITY_LIMIT = 1000;
inline constexpr u32 SOUND_ENTITY_SOUND_LIMIT = 50;
// Texts (description, priority, type, file) keep at most this many bytes.
inline constexpr u32 SOUND_ENTITY_TEXT_LIMIT = 199;

// One alternative of an entity: a file of the file service and its share of
// the plays in percent. An entry with an empty file is the silent share.
struct TVXSoundEntry {
  std::string file;
  u16 frequency = 0;
};

// A named sound with alternative files, each with a probability, and the
// priority and channel kind the entity's plays take where the caller gave 0.
struct TVXSoundEntity {
  std::string name;         // the file's base name
  std::string description;  // "description"
  i16 priority = -1;        // ParsePriority of "priority"
  u16 entryCount = 0;       // entries.size(), the silent share included
  std::vector<TVXSoundEntry> entries;
  i16 type = 0;       // ParseSoundType of "type": a TVXSoundKind or 0
  i16 lastPick = -1;  // the entry picked last by a pick among three or more

  // Picks the entry to play with the shared CRT generator (CrtRand() % 100
  // against the running sum of the shares); with three or more entries the
  // one picked last is never picked again next time (the following one is
  // taken). Null when nothing plays: no entry chosen or the silent share.
  const TVXSoundEntry* PickFile();
};

// A priority expression: a decimal number, a priority name ("Highest",
// "UI", "Music", "Ambient", "Ambient2", "Event", "UnitOrder", "UnitFight",
// "UnitWork", "UnitIdle", "Lowest", "UnitWalk", without regard to case), or
// an expression split at its first "+" (else "-") into an expression and a
// decimal number ("UnitFight + 10" is 4010). -1 for null or an unknown name;
// results are 16-bit ("Lowest", 65535, is -1).
i16 ParsePriority(const char* text);
// A channel kind number or name (SoundKinds.h); 0 for null or an unknown name.
i16 ParseSoundType(const char* text);

// Reads one entity file: its "entity" element and the "sound" elements after
// it, the name from the path's base name, the shares filled to 100 (zero
// frequencies share what the others leave, a silent entry takes the rest).
// Returns the XML reader's error, or "INVALIDFORMAT" for a file without an
// "entity" element; entity is set only on success.
[[nodiscard]] TErrorId ReadSoundEntity(const char* path, std::unique_ptr<TVXSoundEntity>& entity);
// The same from an open file; path gives the entity's name.
[[nodiscard]] TErrorId ReadSoundEntity(CFile& file, const char* path, std::unique_ptr<TVXSoundEntity>& entity);

// The base name of a path: its last component ("/" or "\" separated) without
// its extension.
std::string SoundEntityBaseName(const char* path);

// The entities of the sound entity folder, in the folder's order.
class CVXSoundEntities {
 public:
  CVXSoundEntities() = default;
  CVXSoundEntities(const CVXSoundEntities&) = delete;
  CVXSoundEntities& operator=(const CVXSoundEntities&) = delete;

  // Drops the entities held and reads every file of the folder whose name
  // ends in ".xml" (without regard to case); files that do not read are
  // skipped. Returns the number of entities held.
  u32 LoadSoundEntities(const char* folder = SOUND_ENTITY_FOLDER);
  // The first entity (in load order) whose name equals the base name of the
  // path (without regard to case); null when none does.
  TVXSoundEntity* Find(const char* path) const;
  u32 GetCount() const { return static_cast<u32>(entities.size()); }
  TVXSoundEntity* Get(u32 index) const { return index < entities.size() ? entities[index].get() : nullptr; }

 private:
  std::vector<std::unique_ptr<TVXSoundEntity>> entities;
};
