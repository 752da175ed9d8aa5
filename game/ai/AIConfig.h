#pragma once
// The AI's configuration: the "ai.ini" files of "data/ai/" and of every
// profile folder below it, the AI constants (SS_, GS_, ES_ names numbered
// over their sorted union) and the AI variables with their values per
// difficulty, the compilation of the AI scripts and the checks of
// "zai -check".

#include <set>
#include <string>
#include <vector>

#include "zovm/base/Types.h"

class CHashIni;
class CScriptVM;

// The shared AI folder; profiles are its sub-folders.
inline constexpr const char* AI_FOLDER = "data/ai/";
inline constexpr const char* AI_INI_NAME = "ai.ini";
// The difficulties of a computer player.
inline constexpr u16 AI_DIFFICULTY_EASY = 1;
inline constexpr u16 AI_DIFFICULTY_NORMAL = 2;
inline constexpr u16 AI_DIFFICULTY_HARD = 3;

// The folder of a profile with its closing "/": "data/ai/" for the empty one.
std::string AIFolderOf(const std::string& profile);

// Table index of "SS_IDLE" (0 until registered), of AI variable 0, and the
// number of AI variables. Fixed once the bindings are registered.
extern i32 g_AIConstBase;
extern i32 g_AIVarBase;
extern i32 g_AIVarCount;

// One fault found in an "ai.ini" or in compiling an AI script: the file, its
// 1-based line (0 when the fault is not tied to a line) and what is wrong.
struct TAIFault {
  std::string file;
  u32 line = 0;
  std::string message;
};
// The faults met since the program started (or since ClearAIFaults), in the
// order met. Every fault is also written to the log.
const std::vector<TAIFault>& GetAIFaults();
void ClearAIFaults();
// Keeps a fault of another AI data file (line 0 when not tied to one) and
// writes it to the log.
void ReportAIFault(const std::string& file, u32 line, const std::string& message);

// The names one or more "ai.ini" files declare.
struct TAINames {
  std::set<std::string> constants;  // SquadStates, GAIKAStrat, EconomyScripts
  std::set<std::string> vars;       // Vars.All, Vars.Easy, Vars.Normal, Vars.Hard
};
// Adds the key names of the constant sections and of the four "Vars."
// sections of an INI read already.
void CollectAIIniNames(const CHashIni& ini, TAINames& names);

// Checks the text of an "ai.ini" line by line: every line is blank, a
// comment (";"), a section "[name]" or "key=value"; a key outside a section,
// a value of a "Vars." section that is not an integer, a script name that
// leaves its folder or a signature that does not parse (when vm is given)
// are faults. The faults are appended to out with file = path.
void CheckAIIniText(const char* path, const char* text, u32 size, const CScriptVM* vm,
                    std::vector<TAIFault>& out);

// A profile name as it may be used in a path: one plain folder name (no
// separators, no "." or "..", printable ASCII, shorter than 64 bytes).
bool IsSafeAIProfileName(const std::string& name);
// A script name of a "Scripts" section: a relative path below its folder (no
// "..", no leading "/", no "\\" or ":", printable ASCII).
bool IsSafeAIScriptName(const std::string& name);
// The profile a computer player uses: its "aiscript" text when that names a
// profile of g_AIProfiles, else the empty text (the shared folder).
std::string ResolveAIProfile(const std::string& aiscript);
// Whether the "ai.ini" of that profile was found damaged when the bindings
// were registered (an AI of that profile stays passive).
bool IsAIProfileDamaged(const std::string& profile);

// Registers the fixed AI constants, scans every "ai.ini" for names, then
// registers the AI constants and variables, then the script runners and
// variable functions (AIRunners.h). Returns 1.
i32 RegisterAIRunBindings(CScriptVM& vm);
// With a profile appends its upper-case name to g_AIProfiles; reads the
// "ai.ini" of that profile's folder (empty: the shared one) for names.
void ScanAIProfileIni(const std::string& profile);
// Reads one "ai.ini" for names; a missing or unreadable file adds nothing.
void ScanAIIniNames(const char* path);

// The name of the AI constant with value v, "?!?" while none is registered
// (or v names none). The name of AI variable i likewise.
std::string GetAIConstName(u16 v);
std::string GetAIVarName(u16 i);
// The value of a named AI constant or variable, -1 when it has none.
i32 FindAIConstValue(const char* name);

// The AI variables of a difficulty: for every name of varNames (in order)
// the first value that reads as an integer among the profile file's
// difficulty section, its "Vars.All", the shared file's difficulty section
// and its "Vars.All"; 0 when none does. profile may be null. A difficulty
// other than 1..3 gives all zeros.
std::vector<i32> ReadAIVarValues(const CHashIni& shared, const CHashIni* profile, u16 difficulty,
                                 const std::vector<std::string>& varNames);
// The registered AI variable names, in their order.
std::vector<std::string> GetAIVarNames();
// Fills the Vars of that player's AI from the "ai.ini" files.
void LoadAIVars(i32 player);

// Compiles the scripts of the shared folder, then of every profile, then the
// order scripts. Answers the number of scripts that failed.
u32 CompileAIScripts();
// Compiles every script of the "Scripts" section of that folder's "ai.ini"
// (empty profile: the shared folder). Answers the number that failed.
u32 LoadAIIni(const std::string& profile);
// Compiles one script file under its own path; failures are reported.
bool CompileAIScript(const char* path, const char* signature);
// Whether compiling the script of this path failed (reported already).
bool AIScriptFailed(const std::string& path);
