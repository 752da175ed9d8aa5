#pragma once

#include <vector>

#include "engine/world/Geometry.h"

class CRandom;
class CVXMap;
class CVXMapObj;
class CVXSettlementLayouts;

// The placeholder settlements of a scenario whose players' peoples are not
// known beforehand: buildings of classes derived from "MutableStronghold"
// or "MutableVillage", replaced when a new game starts by a town or village
// layout of their owner's people.
inline constexpr const char* MUTABLE_STRONGHOLD_CLASS = "MutableStronghold";
inline constexpr const char* MUTABLE_VILLAGE_CLASS = "MutableVillage";
// The race a saved game description gives a player owning placeholders.
inline constexpr u8 MUTABLE_RACE = 5;
// The loyalty (tenths of a percent) a replacement starts with.
inline constexpr i32 MUTABLE_FULL_LOYALTY = 1000;
// The control of a player who does not take part.
inline constexpr u8 PLAYER_CONTROL_DISABLED = 4;
// Owners 0..7 play; 8..15 take the people of the nearest playing owner's placeholder.
inline constexpr i32 MUTABLE_PLAYING_OWNERS = 8;

// The players as a new game has them: people and control of each index.
struct TMutablePlayers {
  u8 race[16] = {};
  u8 control[16] = {};
};

// Every placeholder on the map (scan order).
void CollectMutableBuildings(CVXMap& map, std::vector<CVXMapObj*>& out);
// Whether a player index owns a placeholder.
bool HasMutableSettlement(CVXMap& map, i32 player);
// Gives every player owning a placeholder MUTABLE_RACE, the others as they are.
void MarkMutablePlayers(CVXMap& map, u8 (&races)[16]);
// Tears down a placeholder's settlement and, unless its playing owner is disabled,
// imports a town (a placeholder kind of "BaseTownhall") or village ("BaseVillage")
// layout of the people in its place, keeping the settlement's name, stock,
// population and maximum population and the placeholder's object name. A
// placeholder of neither kind stays as it is (logged). False when nothing
// replaced it.
bool ReplaceMutableSettlement(CVXMap& map, CVXMapObj& building, CVXSettlementLayouts& layouts, i32 people,
                              const TMutablePlayers& players, CRandom& random);
// Replaces every placeholder: the playing owners' first, with their own
// people; then the others' with the people of the nearest replaced one (0
// when none); passability recomputed. Placeholders are found again by
// handle, so one that an earlier replacement removed is not replaced twice.
// The number replaced.
u32 ReplaceMutableSettlements(CVXMap& map, CVXSettlementLayouts& layouts, const TMutablePlayers& players,
                              CRandom& random);
