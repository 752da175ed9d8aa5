#include "game/ai/GameAIServices.h"

#include "game/ai/CVXGlobalAI.h"

#include "zovm/base/SyncGuard.h"

void CVXGameAIServices::CreateGameAI(const TVXBasicGameSettings& settings, std::span<CVXPlayer> players,
                                     ThreadManager& syncWheel) {
  ::CreateGameAI(TVXGameAIContext{&settings, players, &syncWheel});
}

void CVXGameAIServices::DestroyGameAI(std::span<CVXPlayer> players) { ::DestroyGameAI(players); }

void CVXGameAIServices::Persist(CVXPersistStream& stream, std::span<CVXPlayer> players) {
  VXAIPersist(stream, players);
}

void CVXGameAIServices::CompileGameAIScripts() { ::CompileGameAIScripts(); }

i32 CVXGameAIServices::GetAIEnabled() { return AIEnabled; }

void CVXGameAIServices::SetAIEnabled(i32 enabled) { AIEnabled = enabled; }

void CVXGameAIServices::AIOnUnitAdded(CHandleObject* unit) { ::AIOnUnitAdded(unit); }

CVXGameAIServices& GameAIServices() {
  static CVXGameAIServices services;
  return services;
}

CVXGameAIRegistration::CVXGameAIRegistration()
    : gameAI(g_GameAI, GameAIServices()), queryProgram(g_QueryProgram, GameAIServices()) {}
