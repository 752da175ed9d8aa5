#pragma once
// Handing a side to the computer and the rest of the AI's script vocabulary:
// the take-over of a player by a fresh computer AI (scripts, a dropped
// network player, the Teutons' disaster), commands given at once, the unit
// type tables of the four peoples, the enabled-unit masks, whether a place is
// protected by another player's object of a class, whether the AI leads a
// unit, the best target in a unit's area, and the two functions that show the
// AI at work on the local screen ("ScrollTo", "ViewSlot").

#include <string>

#include "game/buildings/TownHallSpells.h"
#include "zovm/base/Types.h"

class CScriptVM;
class CVXScriptObj;
class CVXUnit;
struct TPoint;

// The peoples and unit types of the tables.
inline constexpr i32 AI_RACE_COUNT = 4;
inline constexpr i32 AI_UNIT_TYPE_COUNT = 6;
// Which table "UnitTypeText" reads.
enum class EAIUnitTable : u8 { TYPE, TECH, TRAIN };
// The entry of a table ("" for a type or people outside it, and for a type
// no research enables).
const char* UnitTypeText(EAIUnitTable table, i32 type, i32 race);

// The 0-based player's AI is replaced by a fresh one on the game's wheel,
// sized for the areas there are, with the profile (letters upper-cased;
// null keeps what its construction took from the player's settings) and the
// difficulty (0 keeps it), and started. Nothing for a player outside 0..15,
// without a global AI or without a player record.
void AITakeOverPlayer(i32 player, const char* profile, i32 difficulty);
// The player's AI (0-based) ended and its record cleared; nothing for a
// player outside 0..15 or without one.
void AIStopPlayer(i32 player);
// "AIStart" of a 1-based player, with a profile (a registered one, letters
// compared in capitals; null: the settings') and a difficulty (0..2 from a
// script: Easy..Hard; AI_START_KEEP keeps the settings'); the reports of
// players, profiles and difficulties out of range, and of a script that
// would end its own AI (the AI running it would go under its feet), change
// nothing. False when refused.
inline constexpr i32 AI_START_KEEP = -1000;
bool AIStartPlayer(i32 idPlayer, const char* profile, i32 difficulty);
// "AIStop" of a 1-based player, refused the same way.
bool AIStopPlayerById(i32 idPlayer);
// What a side handed over by "AIAssist" is played with.
inline constexpr const char* AI_ASSIST_PROFILE = "Default";
inline constexpr i32 AI_ASSIST_DIFFICULTY = 3;
// The player's (0-based) side handed to a fresh AI at its own request
// (AI_ASSIST_PROFILE, AI_ASSIST_DIFFICULTY), marked as assisting the player.
// Nothing for a player outside 0..15 or without a global AI.
void AIAssistPlayer(i32 player);
// "AIAssist": the local player's request, posted as its command so that every
// machine hands over the same side at the same tick (a script asking it runs
// on every machine, each with a local player of its own). Nothing for a local
// player outside 0..15 or without a game to take the command.
void PostAIAssist();
// Whether the player (0-based) is played by an AI its player asked for by
// "AIAssist" (not one of the setup, "AIStart" or a dropped player's). The
// same answer on every machine.
bool AIShowsItsWork(i32 player);

// Keeps the type's bit of the mask up to date against max (negative: always
// allowed; 0: never; else while the player's army counts fewer of the
// type's units) and answers whether the type may be trained. False and the
// mask unchanged for a type, people or player (1..16) outside the tables.
bool CheckUnitTypeEnabled(i32& mask, i32 idPlayer, i32 max, i32 type, i32 race);
// Whether an object of exactly the named class owned by another player than
// idPlayer stands within twice the class's radius of the point (clamped into
// the map); true for a player outside 1..16 and for a name that is no class.
bool IsPlaceProtected(i32 idPlayer, TPoint at, const std::string& className);
// Whether the unit's owner is played by an AI and its squad lets the AI lead it.
bool AILeadsUnit(const CVXUnit& unit);
// The best target among the enemy squads' units in the unit's area (alive,
// not in a holder); else the catapult of an unallied settlement standing in
// the area; else null.
CVXScriptObj* BestTargetInUnitArea(CVXUnit& unit);

// What the game's Stonehenge disaster and the transport ask of the AI: whether
// it plays a player, and the take-over.
class CVXTakeOverServices : public IVXBuildingSpellGame {
 public:
  bool AIRunsPlayer(i32 player) override;
  void AITakeOverPlayer(i32 player, const char* profile, i32 mode) override;
  void AIAssistPlayer(i32 player) override;
};

// The script functions, in the groups their rows take in the AI's table:
// "Unit::BestTargetInGAIKA", "Unit::AI", "AIExecCmd", "IsAIShow", "ScrollTo";
// "AIH_UnitBuilt"; "ViewSlot"; "UType" .. "CheckUEnabled"; "IsProtected".
// Each answers 0.
i32 RegisterAIControlNatives(CScriptVM& vm);
i32 RegisterAIUnitBuiltNative(CScriptVM& vm);
i32 RegisterAIViewSlotNative(CScriptVM& vm);
i32 RegisterAIUnitTableNatives(CScriptVM& vm);
i32 RegisterAIProtectionNative(CScriptVM& vm);
// "AIAssist", "AIStart" (three forms) and "AIStop"; "IsAIPlayer".
i32 RegisterAIStartNatives(CScriptVM& vm);
i32 RegisterIsAIPlayerNative(CScriptVM& vm);
