#pragma once
// The counter-unit table of the computer players: which of its own basic
// units a player trains against the enemy's army. "data/CounterUnits.xml"
// gives for each unit class a threshold (how many enemy units of it matter),
// a gold value and how well each other class counters it; from the table and
// the armies `CalcCounterUnits` adds, for the six basic units of the
// settlement owner's people, how many more of each are wanted.
//
// The table is one for the program, loaded once (`LoadCounterUnits`, when a
// game's AI is made or loaded). A damaged file leaves it unloaded: every fault
// is reported with its file and line among the AI's faults (`GetAIFaults`),
// the computation then adds nothing and the next AI tries again. Values are
// held within bounds when read; the sums are taken in 64 bits and saturated.

#include <array>
#include <span>

#include "zovm/base/Types.h"

class CScriptVM;
class CVXSettlement;

inline constexpr const char* COUNTER_UNITS_PATH = "data/CounterUnits.xml";
inline constexpr i32 COUNTER_CLASS_LIMIT = 30;
// A class name's bytes with its terminating NUL: at most 15 characters.
inline constexpr i32 COUNTER_NAME_SIZE = 16;
inline constexpr i32 COUNTER_PEOPLES = 4;
inline constexpr i32 COUNTER_SLOTS = 6;
// The bounds a read value is held within: thresholds 1..limit and gold
// 0..limit, coefficients 1..COUNTER_COEFF_LIMIT (a coefficient of 0 or less
// sets nothing).
inline constexpr i32 COUNTER_VALUE_LIMIT = 1'000'000;
inline constexpr i32 COUNTER_COEFF_LIMIT = 10'000;
// The threshold of a unit without one is this much gold's worth of it.
inline constexpr i32 COUNTER_THRESHOLD_GOLD = 2000;
// The enemy's surplus value is counted in units of 1024 gold.
inline constexpr i32 COUNTER_VALUE_SHIFT = 10;
// Players of these indices and above never count as enemies.
inline constexpr i32 COUNTER_ENEMY_PLAYERS = 14;

struct TCounterClass {
  char name[COUNTER_NAME_SIZE] = {};
  i32 threshold = 0;
  i32 gold = 0;
  i32 coeff[COUNTER_CLASS_LIMIT] = {};
};

struct TCounterTable {
  bool loaded = false;
  i32 count = 0;
  // The class of the last "unit" read; a "counter" before any sets class 0.
  i32 current = 0;
  TCounterClass classes[COUNTER_CLASS_LIMIT];
  // The class index of each people's basic units, -1 where the file does not list it.
  i32 basic[COUNTER_PEOPLES][COUNTER_SLOTS] = {};
};

// The basic units of the four peoples (people by a player's "race"), the
// commands training them, and each people's special unit with its command.
struct TAIUnitName {
  const char* unit;
  const char* command;
};
extern const TAIUnitName AI_BASIC_UNITS[COUNTER_PEOPLES][COUNTER_SLOTS];
extern const TAIUnitName AI_SPECIAL_UNITS[COUNTER_PEOPLES];

// The program's table.
const TCounterTable& GetCounterTable();

// Loads COUNTER_UNITS_PATH unless the table is loaded; answers whether it is.
bool LoadCounterUnits();
// The same from another file (the table is read afresh).
bool LoadCounterUnitsFrom(const char* path);
// Forgets the table (unloaded, every record cleared).
void ResetCounterUnits();

// The index of the class in the program's table; with add, a name not there
// is appended while fewer than COUNTER_CLASS_LIMIT exist. -1 for an empty
// name, one of COUNTER_NAME_SIZE characters or more, or no room.
i32 FindCounterClass(const char* name, bool add);

// Who trains a unit class and how: a basic unit gives its people, slot and
// command; a special unit its people and command (slot -1); any other name
// no command (people and slot -1). Names are compared exactly.
struct TUnitTrainInfo {
  i32 people = -1;
  i32 slot = -1;
  const char* command = nullptr;
};
TUnitTrainInfo FindUnitTrainInfo(const char* name);

// The wanted amounts for the six basic units of the people, from the units of
// each class in the player's army (own) and in the enemies' armies (enemy),
// added to wanted: for each class c with enemy[c] >= its threshold,
// x = (gold[c] x enemy[c] - the value of the own units countering c) >> 10,
// and when x > 0 each slot's unit that counters c gets x times its
// coefficient. 64-bit sums saturated at the 64-bit limits. Nothing for an
// unloaded table or a people outside 0..3.
void AddCounterUnits(const TCounterTable& table, i32 people, std::span<const i32, COUNTER_CLASS_LIMIT> own,
                     std::span<const i32, COUNTER_CLASS_LIMIT> enemy, std::array<i64, COUNTER_SLOTS>& wanted);

// AddCounterUnits for the settlement's owner with the program's table: its
// people, its army's class counts, and those of the players 0..13 that play
// (status 1) and to whom the owner grants no cease fire. Zeros without an
// owner, an army or a loaded table.
std::array<i64, COUNTER_SLOTS> CalcCounterUnits(const CVXSettlement& settlement);

// "GetCounterUnits" (void, Settlement pSet, IntArray *pW): adds the wanted
// amounts to the array's entries 0..5 (growing it to six), each held within
// the 32-bit range. Answers 0.
i32 RegisterCounterUnitNatives(CScriptVM& vm);
