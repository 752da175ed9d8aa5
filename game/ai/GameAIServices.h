#pragma once

#include "game/ai/AIControl.h"
#include "game/buildings/CVXSettlement.h"
#include "game/modes/GameAI.h"
#include "game/objects/CombatSeams.h"
#include "game/queries/QueryHooks.h"
#include "game/services/ConsoleObjectCommands.h"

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
  void ResetSiegeSpotCache(u32 slotCount) override;
  void PersistSiegeSpots(CVXPersistStream& stream) override;
  // The notices of the units (AINotifications).
  void OnUnitRemoved(CVXUnit& unit) override;
  void OnPathSet(CVXMapObj& unit, TPoint destination) override;
  void OnArmyChanged(CVXUnit& unit) override;
  void OnUnitMoved(CVXUnit& unit, TPoint from, TPoint to) override;
  void OnOwnerChanged(CVXUnit& unit) override;
  void OnUnitEvalChange(CVXUnit& unit, bool added) override;

  i32 GetAIEnabled() override;
  void SetAIEnabled(i32 enabled) override;
  void AIOnUnitAdded(CHandleObject* unit) override;
};

// The program's one instance.
CVXGameAIServices& GameAIServices();

// What the global AI shows the developer console and the AI's further script
// bindings (players 1..16, GAIKAs by index).
class CVXConsoleAIServices : public IVXConsoleAI {
 public:
  bool Exists() override;
  // The partition of the current map on a scratch global AI, freed again.
  void BuildScratchAreas() override;
  // The GAIKA grid, one pixel per AI cell in the areas' debug colours
  // (16-bit 5-6-5, top row first), written through a temporary file.
  [[nodiscard]] TErrorId SaveGAIKABitmap(const char* path) override;
  i32 GAIKAAt(TPoint mapPoint) override;
  // The squads listed in the area with a presence there (coming, leaving or
  // staying; as player2's view judges them when player2 is 1..16) whose
  // owner is not allied (cease-fire) with player1; 0 for an unknown area.
  i32 EnemySquadsIn(i32 gaika, i32 player1, i32 player2) override;
  // The name of the strategy constant; "" without an AI for the player.
  std::string StrategyOf(i32 gaika, i32 player) override;
  // The player's LAIKA flag LAIKA_SCRIPT_FLAG.
  void SetControlFlag(i32 gaika, i32 player, bool value) override;
  bool GetControlFlag(i32 gaika, i32 player) override;
  // Neighbour GAIKAs whose settlement the player owns.
  i32 ControlledNeighbors(i32 gaika, i32 player) override;
  // "GAIKA::ApproachingSquads" (GAIKA, idPlayer, range): AreaApproaching.
  i32 ApproachingSquads(i32 gaika, i32 player, i32 range) override;
};

// What combat asks of the AI: its fight notice, the squads' leaders and the
// squads' shared sight for targeting.
class CVXCombatAIServices : public IVXCombatAI {
 public:
  void OnFight(CVXUnit& unit, CVXScriptObj* attacker) override;
  bool SquadSees(CVXUnit& unit, TMapObjList& out) override;
  bool LeadsLargeSquad(const CVXUnit& unit) override;
};

// What settlements tell the AI: a change of owner updates the computer
// players' views of the settlement's area.
class CVXSettlementAIServices : public IVXSettlementAI {
 public:
  void OnSettlementOwnerChanged(CVXSettlement& settlement, CVXPlayer* oldOwner, CVXPlayer* newOwner) override;
};

// The registrations at once, for the program's run (and the tests that play games).
class CVXGameAIRegistration {
 public:
  CVXGameAIRegistration();
  CVXGameAIRegistration(const CVXGameAIRegistration&) = delete;
  CVXGameAIRegistration& operator=(const CVXGameAIRegistration&) = delete;

 private:
  const TServiceRegistration<IVXGameAI> gameAI;
  const TServiceRegistration<IVXQueryProgram> queryProgram;
  CVXConsoleAIServices consoleAIServices;
  const TServiceRegistration<IVXConsoleAI> consoleAI;
  CVXCombatAIServices combatAIServices;
  const TServiceRegistration<IVXCombatAI> combatAI;
  CVXSettlementAIServices settlementAIServices;
  const TServiceRegistration<IVXSettlementAI> settlementAI;
  CVXTakeOverServices takeOverServices;
  const TServiceRegistration<IVXBuildingSpellGame> takeOver;
};
