#pragma once

#include <deque>
#include <string>

#include "zovm/base/CObject.h"

// The sequence lists of an edited game and of its current map, as the editor
// keeps them between opening and saving. The file is one "sequences" element
// holding a "sequence" element per record (attributes "name", "wizard",
// "script" and, only when autorun is not allowed, autorunallowed="no"), each
// with a "prerequisite" element per name it waits for ("sequencename").
// Lines end in CR LF and start with tabs; values use the XML attribute escapes.

ZV_ERROR_WORD(ERR_MISPLACED_SEQUENCE, "MISPLACED_SEQUENCE");
ZV_ERROR_WORD(ERR_MISPLACED_PREREQUISITE, "MISPLACED_PREREQUISITE");

inline constexpr char GAME_SEQUENCES_FILE[] = "CurrentGame/sequences/sequences.xml";
inline constexpr char MAP_SEQUENCES_FILE[] = "CurrentMap/sequences/sequences.xml";
// Separates the names of a record's prerequisites.
inline constexpr char SEQUENCE_PREREQUISITE_SEPARATOR = ';';

struct TVXSequenceInfo {
  std::string name;
  // Kept for the sequence pages; the game does not read it.
  std::string wizard;
  // The script's name or path as the sequence pages store it.
  std::string script;
  // Names of the sequences that must have finished first, joined by ';'.
  std::string prerequisites;
  i32 autorunAllowed = 1;
};

using TVXSequenceList = std::deque<TVXSequenceInfo>;

// Which of the two lists a load or save means.
enum TSequenceScope : i32 {
  SEQUENCES_OF_MAP = 0,
  SEQUENCES_OF_GAME = 1,
};

// "CurrentGame/..." for the game, "CurrentMap/..." for the map.
const char* SequencesFilePath(TSequenceScope which);

// Empties the list and reads the scope's file into it. A missing or unreadable
// file gives the reader's error and leaves the list empty; a file that breaks
// off keeps the records read before the break. Misplaced elements (a sequence
// inside a sequence, a prerequisite outside one) add nothing and the reading
// goes on; `misplaced`, when given, counts them.
[[nodiscard]] TErrorId LoadSequenceInfos(TVXSequenceList& list, TSequenceScope which, u32* misplaced = nullptr);
[[nodiscard]] TErrorId LoadSequenceInfosFrom(TVXSequenceList& list, const char* path, u32* misplaced = nullptr);

// Writes the list to the scope's file through a replacing write: the former
// file survives a failed open, write or commit, whose error is returned. The
// "sequences" folder is made when missing.
[[nodiscard]] TErrorId SaveSequenceInfos(const TVXSequenceList& list, TSequenceScope which);
[[nodiscard]] TErrorId SaveSequenceInfosTo(const TVXSequenceList& list, const char* path);

// The exact bytes SaveSequenceInfos writes for the list.
std::string SequencesFileText(const TVXSequenceList& list);
