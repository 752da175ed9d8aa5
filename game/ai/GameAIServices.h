#pragma once

#include "game/modes/GameAI.h"
#include "game/queries/QueryHooks.h"

// The AI's answers to the game (its life cycle and save block) and to the
// queries (the AIEnabled switch and the notice of new units), registered by
// the program for its whole run.
class CVXGameAIServices : public IVXGameAI, public IVXQueryProgram {
 public:
  void CreateGameAI(const TVXBasicGameSettings& settings, std::span<CVXPlayer> players,
                    ThreadManager& syncWheel) override;
  void DestroyGameAI(std::span<CVXPlayer> players) override;
  void Persist(CVXPersistStream& stream, std::span<CVXPlayer> players) override;
  void CompileGameAIScripts() override;

  i32 GetAIEnabled() override;
  void SetAIEnabled(i32 enabled) override;
  void AIOnUnitAdded(CHandleObject* unit) override;
};

// The program's one instance.
CVXGameAIServices& GameAIServices();

// Both registrations at once, for the program's run (and the tests that play games).
class CVXGameAIRegistration {
 public:
  CVXGameAIRegistration();
  CVXGameAIRegistration(const CVXGameAIRegistration&) = delete;
  CVXGameAIRegistration& operator=(const CVXGameAIRegistration&) = delete;

 private:
  const TServiceRegistration<IVXGameAI> gameAI;
  const TServiceRegistration<IVXQueryProgram> queryProgram;
};
