/*
 * Answers the group functions' difficulty question from g_Game, read anew each call.
 */
#include "game/modes/GameGroupRules.h"

#include "game/modes/CVXBasicGame.h"

#include "zovm/base/SyncGuard.h"

CVXGameGroupRules::CVXGameGroupRules() : registration(g_GroupGame, *this) {}

i32 CVXGameGroupRules::Difficulty() { return g_Game ? g_Game->difficulty : -1; }
