#pragma once
// The game-level objects of the scripted services that run script threads:
// the players' scripts, their bonuses and the AI helpers. Their class rows,
// their life with the game's world and their place in a saved game.

#include <span>
#include <string>
#include <vector>

#include "engine/core/Forward.h"
#include "game/services/AIHelper.h"
#include "game/services/BonusScripts.h"
#include "game/services/PlayerScripts.h"

class CHashIni;
class CVXClassRegistry;

// The factory rows of the classes above and of the sequences (67, 79, 80, 81, 87).
void RegisterScriptServiceClasses(CVXClassRegistry& registry);

// A new world's player scripts and AI helpers on its game's synchronised
// wheel (the helpers' interval from the constants); that world's old ones go
// first. The globals point at the objects made or loaded last.
void CreatePlayerScripts(ThreadManager* wheel);
void CreateAIHelper(ThreadManager* wheel, const CHashIni* constants);
// A new world's bonus object, which runs the chosen bonuses at once.
void CreatePlayerBonus(ThreadManager* wheel, std::span<const TBonusChoice, BONUS_PLAYERS> choices,
                       std::span<const TBonusTownhall> townhalls);
// The world of that wheel goes: each object with its threads; a global that
// pointed at it becomes null.
void DeletePlayerScripts(const ThreadManager* wheel);
void DeleteAIHelper(const ThreadManager* wheel);
void DeletePlayerBonus(const ThreadManager* wheel);

// The three objects of the wheel's world in a saved game, "aihelper",
// "playerscripts" and "playerbonus", each possibly null; a load replaces
// the ones there are. The game's wheels must be the current ones.
void PersistScriptServices(CVXPersistStream& stream, const ThreadManager* wheel);

// A list of script paths: a tag "properties" with "count", then a tag
// "object" holding each path as itemName. A load empties the list first and
// refuses a negative count (INVALIDFORMAT) or one the bytes left cannot hold.
void PersistScriptPaths(CVXPersistStream& stream, std::vector<std::string>& paths, const char* itemName);
// Compiles each path again under its own name, with the signature (null:
// the file's header comment); one that does not compile throws INVALIDFORMAT.
void RecompileScriptPaths(const std::vector<std::string>& paths, const char* signature);
