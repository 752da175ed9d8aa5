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

// A new world's player scripts and AI helpers on the game's synchronised
// manager (the helpers' interval from the constants); the old ones go first.
void CreatePlayerScripts(ThreadManager* manager);
void CreateAIHelper(ThreadManager* manager, const CHashIni* constants);
// A new world's bonus object, which runs the chosen bonuses at once.
void CreatePlayerBonus(ThreadManager* manager, std::span<const TBonusChoice, BONUS_PLAYERS> choices,
                       std::span<const TBonusTownhall> townhalls);
// The world goes: each object with its threads, its pointer null.
void DeletePlayerScripts();
void DeleteAIHelper();
void DeletePlayerBonus();

// The three objects of a saved game, "aihelper", "playerscripts" and
// "playerbonus", each possibly null; a load replaces the ones there are.
void PersistScriptServices(CVXPersistStream& stream);

// A list of script paths: a tag "properties" with "count", then a tag
// "object" holding each path as itemName. A load empties the list first and
// refuses a negative count (INVALIDFORMAT) or one the bytes left cannot hold.
void PersistScriptPaths(CVXPersistStream& stream, std::vector<std::string>& paths, const char* itemName);
// Compiles each path again under its own name, with the signature (null:
// the file's header comment); one that does not compile throws INVALIDFORMAT.
void RecompileScriptPaths(const std::vector<std::string>& paths, const char* signature);
