/*
 * Defines the shell service and a default that frees the profile when its owning parameter
 * expires.
 */
#include "game/modes/GameShell.h"

#include "game/modes/PlayerProfile.h"
#include "zovm/base/SyncGuard.h"

TService<IVXGameShell> g_GameShell;

void IVXGameShell::MakeCurrentProfile(std::unique_ptr<TVXProfile> profile) {}
