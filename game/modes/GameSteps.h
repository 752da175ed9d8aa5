#pragma once

#include "zovm/base/CObject.h"
#include "zovm/base/SeamServices.h"

class CVXPersistStream;

// The steps through which a game loads its data, starts, builds and tears
// down its world and closes, in the order each operation runs them. Steps
// whose part of the program is not linked into the shell have no body here:
// they only ask the parts (g_GameSteps). The others run their own body unless
// a part claims them (a scene that builds that part itself).
enum class EVXGameStep : u8 {
  // LoadGameData
  GridOffsets,
  CreateGameServices,
  LoadScriptClasses,
  LoadItems,
  ResolveCmdMaps,
  LoadAttackBonuses,
  LoadFormations,
  LoadConsoleKeys,
  CompilePathfinderInit,
  // UnloadGameData
  DeleteGameServices,
  ReleaseShotState,
  DeleteWheels,
  // Init
  ResetHandles,
  MountGameFolder,
  ReadEnvironment,
  ResetComputerNames,
  CreateBars,
  // CreateWorld
  LoadTerrainLayers,
  LoadSeasonDecors,
  CreateWorldServices,
  CreateArmies,
  LoadTranslations,
  CreateEmptyMap,
  CreateNameRegistries,
  MountMapFolder,
  LoadMap,
  CreateGameView,
  CreateTeamStatus,
  CreateShaderCache,
  CreateFog,
  ResetSiegeSpots,
  CreatePathfinder,
  CreateGameUI,
  AdjustSettlements,
  ShowGameSpeed,
  CreateAIHelper,
  CreateGameAI,
  CreatePlayerBonus,
  // CVXGame's CreateWorld
  LoadMapNotes,
  CreateGlobalSpells,
  StartSequences,
  CreateCfbMan,
  LoadNotifications,
  // DestroyWorld (CVXGame's own first)
  UnloadNotifications,
  DeleteGlobalSpells,
  DeletePlayerBonus,
  DestroyGameUI,
  DeleteTalkWaitList,
  DestroyGameAI,
  DeleteAIHelper,
  UnmountMapFolder,
  UnloadTranslations,
  DeleteFog,
  DeleteTeamStatus,
  DeleteHealthBars,
  DestroyGameView,
  DeletePathfinder,
  DeleteShaderCache,
  DeleteMap,
  DeleteUnitBonuses,
  ClearNameRegistries,
  DeleteArmies,
  DeleteMusic,
  ClearWheels,
  DeleteCodeStore,
  // Close
  StopSounds,
  DestroyWorld,
  DeleteConversations,
  DeleteConvRegistries,
  UnmountGameFolder,
  // CVXGame's Init around the base
  CloneTickLogSettings,
  CompileAIScripts,
  CentreOnTownhall,
  LoadGameNotes,
  InitStats,
  SaveDefaultProfile,
  LoadPlayerColours,
  StartAmbientSounds,
  ApplyItems,
  // CVXGameSingle's Init after it
  CentreOnStartPoint,
  StartVictoryScripts,
  // Persist
  PersistEnvironment,
  PersistUserInput,
  PersistHandleTable,
  PersistWaitList,
  PersistWorldObjects,
  PersistTeamStatus,
  RemountGameFolder,
  RemountMapFolder,
  Count,
};

// The step's name as the tests and the log show it ("MountGameFolder").
const char* GameStepName(EVXGameStep step);

// The parts of the program not linked into the game that take part in its
// steps (in the running program the map scene, which builds the folders,
// view, panels and fog itself, and the game view, which builds its panels
// at CreateGameUI). Without them every step runs its own body and the save
// holds no block of theirs.
class IVXGameSteps {
 public:
  virtual ~IVXGameSteps() = default;
  // Called before every step. Setting claimed skips the step's own body; an
  // error ends the operation with it (a teardown step's error is ignored).
  virtual TErrorId Run(EVXGameStep /*step*/, bool& /*claimed*/) { return nullptr; }
  // Saves or loads the data of a step's part that is not linked into the
  // game (PersistEnvironment, PersistUserInput, the handle table, the talk
  // wait list, PersistWorldObjects: the game-level objects after the
  // players, and PersistTeamStatus: the team status panel after the name
  // registries) when the part claimed the step.
  virtual void Persist(EVXGameStep /*step*/, CVXPersistStream& /*stream*/) {}
};
extern TService<IVXGameSteps> g_GameSteps;

// Runs a step: the parts' turn, then the body unless claimed.
template <class TBody>
TErrorId RunGameStep(EVXGameStep step, TBody&& body) {
  bool claimed = false;
  if (TErrorId err = g_GameSteps->Run(step, claimed)) return err;
  return claimed ? nullptr : body();
}

// A step without a body of its own.
inline TErrorId RunGameStep(EVXGameStep step) {
  return RunGameStep(step, []() -> TErrorId { return nullptr; });
}
