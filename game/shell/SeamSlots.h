#pragma once

#include <span>

// Every service slot of the program, with what the running program puts in
// it. A lower folder reaches a higher one only through such a slot; a slot
// the running game leaves empty answers with its interface's defaults, and
// this table says for each whether that is the real behaviour or what the
// slot still waits for. The seam test plays the sample game and an adventure
// and holds the table to what the running game registers.
enum class EVXSlotFill {
  // Filled while any game runs (by the game, its view, the main loop or the
  // program's start-up).
  GAME,
  // Filled while an adventure runs; other games leave the default, which is
  // their real behaviour.
  ADVENTURE,
  // Filled outside a game's run (the front end, the map scene, the random
  // map's generation); the note says by what.
  ELSEWHERE,
  // Left empty: the defaults are the real behaviour.
  DEFAULT_REAL,
  // Left empty until the piece the note names exists; the defaults stand in.
  WAITS,
};

struct TVXSeamSlot {
  const char* name;        // the slot's global, "g_GameParts"
  bool (*registered)();    // whether something answers in it now
  EVXSlotFill fill;
  const char* note;        // what the default does, what the slot waits for, or when it is filled
};

// The table, in the slots' name order.
std::span<const TVXSeamSlot> SeamSlots();
