#pragma once

#include <string>

#include "zovm/base/CObject.h"

class CHashIni;
class CRandom;

// The peoples that have a list of computer player names.
inline constexpr i32 NAMED_PEOPLE_COUNT = 4;
// Names of one people that can be told apart as used.
inline constexpr i32 COMPUTER_NAMES_PER_PEOPLE = 256;

// Every name free again (when a game starts).
void ResetComputerPlayerNames();
// A name for a new computer player of people (0..3) from the "GamePlay" list
// ("GaelicNames", "RomanNames", "CarthageNames", "IberianNames" count the
// names "GName000", "RName001"...), drawn from random so that every machine
// names alike and, while free ones are left, not used before in this game.
// The name is followed by " (" the translated "AI" ")". A people without a
// list or a list of no names gives an empty name before it.
std::string GetComputerPlayerName(i32 people, CRandom& random, const CHashIni* constants);
