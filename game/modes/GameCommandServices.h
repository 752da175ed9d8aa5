#pragma once

#include <memory>

#include "game/commands/CmdDispatch.h"
#include "game/commands/CmdTraits.h"
#include "game/modes/GameObjectServices.h"
#include "game/queries/QueryHooks.h"
#include "game/services/CVXPlayer.h"
#include "zovm/base/SeamServices.h"

class CVXBasicGame;

// What a running game answers the layers below it: the commands, the queries
// and the player records. The game makes one when it starts and drops it
// when it ends; the registrations live as long as this object.
class CVXGameCommandServices : public IVXGamePlayers,
                               public IVXCmdExecution,
                               public IVXCmdGame {
 public:
  explicit CVXGameCommandServices(CVXBasicGame& owner);
  CVXGameCommandServices(const CVXGameCommandServices&) = delete;
  CVXGameCommandServices& operator=(const CVXGameCommandServices&) = delete;

  // A world is about to be made: the list functions get the registry's
  // commands and dispatch, and the map objects' positions unless something
  // answers for the objects already.
  void WorldCreating();

  // IVXCmdGame: the game's synchronised generator and constants (the
  // program's when the game has none of its own).
  i32 SyncRange(i32 low, i32 high) override;
  const CHashIni* Constants() override;
  // A TVXGameSettings.
  bool IsGameSettings(CVXPersistent& object) override;

  // IVXGamePlayers
  CVXPlayer* PlayerOfIndex(i32 index) override;
  // The notification "diplomacy changed", except in adventures.
  void DiplomacyChanged(CVXPlayer& a, CVXPlayer& b, u32 oldControlFlags) override;

  // IVXCmdExecution: the use of an item (its use, object or location script).
  void UseItem(CVXCmdUseItem& command) override;
  // IVXCmdExecution: the fog commands.
  void ToggleFog(CVXCmdToggleFog& command) override;
  void SetFog(CVXCmdSetFog& command) override;
  // IVXCmdExecution: the summon makes its object (SummonObjectAt; an owner
  // outside 0-15, as a peer may send, makes nothing).
  void Summon(CVXCmdSummonObject& command) override;

 private:
  CVXBasicGame& game;
  TServiceRegistration<IVXGamePlayers> playersRegistration{g_GamePlayers, *this};
  TServiceRegistration<IVXCmdExecution> executionRegistration{g_CmdExecution, *this};
  TServiceRegistration<IVXCmdGame> cmdGameRegistration{g_CmdGame, *this};
  std::unique_ptr<CVXCmdListOrders> listOrders;
  std::unique_ptr<CVXMapObjListPositions> mapPositions;
  // The game objects' side of the commands: seed, start times, class checks,
  // making and queueing commands.
  CVXGameObjectServices objectServices{game};
};
