#pragma once

#include "zovm/base/CObject.h"

class CFile;

// Symbols of the program's linker map file, for naming code addresses in the
// crash report. The map is a text file: a symbol block starts after a header
// line beginning "  Address " or " Static symbols" (case-insensitive), skips
// the next line and runs to the next empty line; each of its lines reads
// "SECTION:OFFSET NAME ADDRESS FLAGS OBJECT" in hexadecimal where numbers
// stand. The build writes one beside the program (zvgame.map).

inline constexpr u32 SYM_NAME_SIZE = 128;
inline constexpr u32 SYM_OBJECT_SIZE = 64;
inline constexpr u32 SYM_PATH_SIZE = 256;
// A line longer than this is read as several lines.
inline constexpr u32 SYM_LINE_SIZE = 10239;

struct TSymbol {
  TSymbol* next = nullptr;
  u32 section = 0;  // 1: code
  u32 offset = 0;
  u64 address = 0;  // as the map gives it, before the load bias
  char name[SYM_NAME_SIZE] = {};
  char object[SYM_OBJECT_SIZE] = {};
};

// The map file's path; empty until the start-up sets it. A named singleton.
extern char g_pMapFileLocation[SYM_PATH_SIZE];

// Reads every symbol block of the file (through the file API, read with
// shared reading) into the process-wide table, replacing what it held. Null
// at the end of the file; "Unknown error" when a symbol line does not parse,
// ALLOCFAIL without memory, or the file service's error. A failed load leaves
// the table empty. The lookup array is built here, so SymFind and SymFormat
// never allocate and may run in a signal handler.
[[nodiscard]] TErrorId SymLoadMapFile(const char* path);
// The same over an open file.
[[nodiscard]] TErrorId SymLoadMap(CFile& file);
// The difference between run-time addresses and the map's (the program's load
// address when it is position-independent); 0 until set. SymFind and
// SymFormat take run-time addresses.
void SymSetLoadBias(u64 bias);
// The symbol at or below the address, null below the first and above the last.
const TSymbol* SymFind(u64 address);
// Whether a symbol's own address is named: a function's start is no return
// address, but a fault may come from a function's first instruction.
enum class TSymStart : u8 { REFUSE = 0, ACCEPT = 1 };
// "%08x NAME+0x%04x (OBJECT)" with the address, the undecorated name and the
// offset from the symbol. "Unknown error" and no text when the record is
// null, not in section 1, or (with REFUSE) the address is the symbol's own.
// The text is cut to size bytes.
[[nodiscard]] TErrorId SymFormat(u64 address, const TSymbol* record, char* text, u32 size,
                                 TSymStart start = TSymStart::REFUSE);
// The symbol's name without decoration: "?F@C@@..." reads "C::F", "F@8" "F".
void SymUndecorate(const char* name, char* out, u32 size);
// Frees the table.
void SymRelease();
// The number of symbols held (0 when none are loaded).
u32 SymCount();
