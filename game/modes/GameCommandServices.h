#pragma once

#include <memory>
#include <optional>
#include <string>

#include "engine/world/MapScriptFunctions.h"
#include "game/commands/CmdDispatch.h"
#include "game/commands/CmdTraits.h"
#include "game/modes/GameObjectServices.h"
#include "game/modes/GameSelectables.h"
#include "game/modes/GameTransport.h"
#include "game/modes/GameViewQueries.h"
#include "game/queries/QueryHooks.h"
#include "game/services/CVXPlayer.h"
#include "zovm/base/SeamServices.h"

class CVXBasicGame;

// What the commands' effects ask of parts of the program that are not linked
// into the game: the network transport, the diplomacy dialog and the shared
// view of the players' objects. The dialog's default does nothing, as while a
// game runs without it; the transport's and the view's do the work.
class IVXCmdEffectParts {
 public:
  virtual ~IVXCmdEffectParts() = default;
  // The transport (g_Transport, when one runs) forgets a player that left:
  // its bit is cleared in the mask of active players.
  virtual void ClearActivePlayer(i32 player) {
    if (g_Transport) g_Transport->ClearActivePlayer(player);
  }
  // The transport handles the players that dropped out (console line,
  // computer player, sound).
  virtual void TransportPlayerDropped() {
    if (g_Transport) g_Transport->TransportPlayerDropped();
  }
  // The diplomacy dialog, when it is open, shows the players' relations anew.
  virtual void RefreshDiplomacyDialog() {}
  // The player was granted the view of the players of the mask: the
  // surroundings of their objects are revealed to it (ExploreSharedView).
  virtual void RefreshSharedView(i32 player, u32 mask);
};
extern TService<IVXCmdEffectParts> g_CmdEffectParts;

// The sounds the commands play (the interface's categories 6 and 8).
inline constexpr char CHAT_MESSAGE_SOUND[] = "Sounds/UI/ChatMessage.wav";
inline constexpr char PLAYER_DROPPED_SOUND[] = "Sounds/UI/PlayerDropped.wav";
// The game speed a command may set, in game-time units per real second.
inline constexpr i32 CMD_SPEED_MIN = 1;
inline constexpr i32 CMD_SPEED_MAX = 100000;

// What a running game answers the layers below it: the commands, the queries,
// the player records and what its objects are to a selection (unless
// something answers that already when the game starts). The game makes one when it starts and drops it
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
  // The notification "diplomacy changed" for every call, also towards
  // itself (not in the editor or an adventure); when the local player's
  // part changed a's control mask, the interface's selections are worked
  // out anew.
  void DiplomacyChanged(CVXPlayer& a, CVXPlayer& b, u32 oldControlFlags) override;

  // IVXCmdExecution (GameCommandEffects.cpp): a queued command taken back
  // with its costs refunded, the game's speed, the player's selection and
  // control groups (out-of-range group numbers, as a peer may send, do
  // nothing), the giving of items, chat, diplomacy, a player leaving or
  // surrendering, players dropped out of the network. Player numbers
  // outside 0-15 and mask bits above 15 are ignored.
  void CancelCommand(CVXCmdCancelCmd& command) override;
  void SetSpeed(CVXCmdSetSpeed& command) override;
  void RefilterSelection(CVXCmdSelFilter& command) override;
  void AddToSelection(CVXCmdSelAdd& command) override;
  void RemoveFromSelection(CVXCmdSelRemove& command) override;
  void SelectControlGroup(CVXCmdSelShortcut& command) override;
  void SetControlGroup(CVXCmdSelSetNum& command) override;
  void GiveItem(CVXCmdGiveItem& command) override;
  void Chat(CVXChatMessage& command) override;
  void ChangeDiplomacy(CVXDiplomacyChange& command) override;
  void PlayerWantsToQuit(CVXPlayerWantsToQuit& command) override;
  void Surrender(CVXCmdPlayerSurrender& command) override;
  void NetworkSplit(CVXNetworkSplit& command) override;
  // IVXCmdExecution: the use of an item (its use, object or location script).
  void UseItem(CVXCmdUseItem& command) override;
  // IVXCmdExecution: the fog commands.
  void ToggleFog(CVXCmdToggleFog& command) override;
  void SetFog(CVXCmdSetFog& command) override;
  // IVXCmdExecution: the summon makes its object (SummonObjectAt; an owner
  // outside 0-15, as a peer may send, makes nothing).
  void Summon(CVXCmdSummonObject& command) override;
  // IVXCmdExecution: the command's player, while it plays, handed to the
  // computer as its assistant (g_BuildingSpellGame's AIAssistPlayer).
  void AIAssist(CVXCmdAIAssist& command) override;

 private:
  // The command's own player record; null without one.
  CVXPlayer* PlayerOf(const CVXCmdBase& command);
  // The selected object passes to the player when its owner gives that
  // player control ("colorize" games), with a leader's attached units.
  void TakeOverControl(CVXPlayer& player, THandle handle);
  // The object is the player's own or its owner shares control with it.
  static bool Commands(const CVXPlayer& player, const CVXScriptObj& object);

  CVXBasicGame& game;
  TServiceRegistration<IVXGamePlayers> playersRegistration{g_GamePlayers, *this};
  TServiceRegistration<IVXCmdExecution> executionRegistration{g_CmdExecution, *this};
  TServiceRegistration<IVXCmdGame> cmdGameRegistration{g_CmdGame, *this};
  std::unique_ptr<CVXCmdListOrders> listOrders;
  std::unique_ptr<CVXMapObjListPositions> mapPositions;
  // The game objects' side of the commands: seed, start times, class checks,
  // making and queueing commands.
  CVXGameObjectServices objectServices{game};
  // What the map view, its panels and the fog read of the game's objects.
  CVXGameViewQueries viewQueries{game};
  CVXGameSelectables selectables;
  std::optional<TServiceRegistration<IVXSelectables>> selectablesRegistration;

  // The map's script functions' side: a new random map of the game, and
  // its console.
  class CMapScriptGame : public IVXMapScriptGame {
   public:
    explicit CMapScriptGame(CVXBasicGame& owner) : game(owner) {}
    TErrorId GenerateMapFromTemplate(const std::string& path) override;
    void PrintConsole(const std::string& text) override;

   private:
    CVXBasicGame& game;
  };
  CMapScriptGame mapScriptGame{game};
  TServiceRegistration<IVXMapScriptGame> mapScriptRegistration{g_MapScriptGame, mapScriptGame};
};
