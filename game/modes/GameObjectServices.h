#pragma once

#include <optional>
#include <vector>

#include "engine/world/WorldServices.h"
#include "game/buildings/BuildingGame.h"
#include "game/commands/CCmdRegistry.h"
#include "game/commands/CmdDispatch.h"
#include "game/objects/CVXArea.h"
#include "game/objects/CmdGameState.h"
#include "game/objects/CombatSeams.h"
#include "game/objects/PlaceNatives.h"
#include "game/objects/UnitGame.h"
#include "game/queries/QueryHooks.h"
#include "game/services/CVXNotifications.h"
#include "zovm/base/SeamServices.h"

class CVXBasicGame;
class CVXCmd;

// Registers the running game's answer in a slot that nothing answers yet (a
// test's fake that answers already is left in place).
template <class TInterface>
void RegisterUnlessAnswered(std::optional<TServiceRegistration<TInterface>>& registration,
                            TService<TInterface>& slot, TInterface& implementation) {
  if (!slot.IsRegistered()) registration.emplace(slot, implementation);
}

// What the game objects answer the commands while a game runs: the command
// id seed and the last command start time of the game (both saved with it),
// the class checks of the order dispatcher, and the making and queueing of
// commands on script objects for the dispatcher and the list functions. The
// game's command services hold one; the registrations live as long as it.
// An interface that something answers already when the game starts (tests'
// fakes) is left to it.
class CVXGameObjectServices : public IVXCmdGameState,
                              public IVXCmdClassChecks,
                              public IVXCmdObjects,
                              public IVXUnitGame,
                              public IVXAreaGame,
                              public IVXBuildingGame,
                              public IVXCombatGame,
                              public IVXNotificationParts,
                              public IVXWorldPlayers,
                              public IVXMapParty,
                              public IVXAdventureParty {
 public:
  explicit CVXGameObjectServices(CVXBasicGame& owner);
  CVXGameObjectServices(const CVXGameObjectServices&) = delete;
  CVXGameObjectServices& operator=(const CVXGameObjectServices&) = delete;

  // IVXCmdGameState: "CmdIdSeed" and "lastcmdstarttime" of the game.
  i32 NextCmdId() override;
  u32 GetLastCmdStartTime() override;
  void SetLastCmdStartTime(u32 time) override;

  // IVXCmdClassChecks: the class's own checks; the owner of a script object
  // (0 for other objects and objects without owner).
  i32 CheckCommand(const CVXScriptClass& scriptClass, const char* method, CVXMapObj& object) override;
  i32 CheckCommandAt(const CVXScriptClass& scriptClass, const char* method, CVXMapObj& object,
                     TPoint point) override;
  i32 CheckCommandOn(const CVXScriptClass& scriptClass, const char* method, CVXMapObj& object,
                     CVXMapObj& target) override;
  i32 Owner(CVXMapObj& object) override;

  // IVXCmdObjects: the description goes on the command; a script object
  // queues it (replace: over the waiting ones) or it is deleted.
  void SetCommandInfo(CVXCmd* command, const TVXCmdInfo& info) override;
  void ExecCommand(CHandleObject* object, CVXCmd* command, bool replace) override;
  void DeleteCommand(CVXCmd* command) override;
  // IVXCmdObjects, the rest of a dispatch (GameObjectServices_Orders.cpp):
  // the map rectangle the view can show (its scroll bounds under the map's
  // heights); a script object's own OnCommandAdd and CVXCmd::RunNow; its
  // queue's front; the research interruption (the command thread killed
  // without its end, the finish method told, the new command in front, the
  // front started); the ship owning a holder; the terrain type at a point;
  // the class's "water_unit"; the "unboard" command of the holder's owner.
  void ClampToMap(TPoint& point) override;
  bool AcceptCommand(CHandleObject* object, CVXCmd* command) override;
  void RunCommand(CHandleObject* object, CVXCmd* command) override;
  TVXCmdQueueFront GetQueueFront(CHandleObject* object) override;
  void KillRunningThread(CHandleObject* object) override;
  void NotifyCommandEnd(CHandleObject* object) override;
  void PushFront(CHandleObject* object, CVXCmd* command) override;
  void StartNextCommand(CHandleObject* object) override;
  CHandleObject* GetHolderOwner(THandle holder) override;
  u8 GroundAt(TPoint point) override;
  bool IsWaterUnit(CHandleObject* object) override;
  void Unboard(CHandleObject* holderOwner, const ObjList& units, TPoint destination, bool replace) override;
  bool IsScriptObject(CHandleObject* object) override;

  // IVXUnitGame: the players' statistics (the highest unit level and the
  // best unit; military units gained and lost, and the largest army).
  void NoteUnitLevel(i32 player, i32 level, const std::string& displayName, bool military, bool ownerChange) override;
  void NoteMilitaryUnit(i32 player, bool gained) override;
  // The count of druids that came under the player.
  void NoteDruid(i32 player) override;
  // IVXUnitGame: the unit that says the running conversation's phrase.
  bool IsSpeaking(const CVXMapObj& object) override;
  // IVXUnitGame: a selected hero's army changed; the user input tells its bars.
  void NoteArmyChanged(u32 message, CVXUnit& unit) override;
  // IVXUnitGame: the AI's notices, passed to the game's AI.
  void AIOnPathSet(CVXMapObj& unit, TPoint destination) override;
  void AIOnArmyChanged(CVXUnit& unit, CVXUnit& hero) override;
  void AIOnUnitRemoved(CVXUnit& unit) override;
  void AIOnUnitMoved(CVXUnit& unit, TPoint from, TPoint to) override;
  // IVXUnitGame, the party: the game's own party list (adventure games).
  void AddPartyUnit(CVXUnit& unit) override;
  void RemovePartyUnit(CVXUnit& unit) override;

  // IVXAreaGame: the game's party list (the adventure areas check it). The
  // map change stays the default until adventure games exist.
  const ObjList* GetParty() override;
  // An adventure changes to nextMap (its party arriving at targetArea);
  // another game refuses.
  bool RequestMapChange(const std::string& nextMap, const std::string& targetArea) override;

  // IVXBuildingGame: the players' statistics records; the command list's
  // rebuild goes to the user input (its command bar shows the selection's
  // commands anew).
  void AddSpent(i32 player, u32 gold, u32 food) override;
  void RefundSpent(i32 player, u32 gold, u32 food) override;
  void AddClassGold(i32 player, const std::string& className, u32 gold) override;
  void SubClassGold(i32 player, const std::string& className, u32 gold) override;
  void AddGoldTownhall(i32 player, i32 gold) override;
  void AddGoldOutpost(i32 player, i32 gold) override;
  void MoveGoldCaptured(i32 oldPlayer, i32 newPlayer, i32 gold) override;
  void RebuildCmdList() override;

  // IVXCombatGame: damage inflicted and taken, kills and the killed and
  // lost healths (a player outside play, or -1, counts in the shared record).
  void NoteDamage(i32 attackerPlayer, i32 targetPlayer, i32 amount) override;
  void NoteKill(i32 killerPlayer, i32 victimPlayer, i32 victimMaxHealth) override;
  // The druids' health given to sacrifices.
  void NoteSacrificedHealth(i32 player, i32 amount) override;

  // IVXWorldPlayers, the players' relations the queries, the fog and the
  // map panels read: the game's player records' seeflags, own bit
  // (playerflag), enemyflags and controlflags (none outside 0..15).
  bool HasPlayer(i32 player) override;
  u32 SeeFlags(i32 player) override;
  u32 OwnMask(i32 player) override;
  u32 EnemyFlags(i32 player) override;
  u32 ControlFlags(i32 player) override;

  // IVXMapParty and IVXAdventureParty: the game's party list (adventure
  // games keep one), its live map objects in the list's order.
  void ListPartyUnits(std::vector<CVXMapObj*>& out) override;
  void GetPartyHandles(std::vector<THandle>& out) override;

  // IVXNotificationParts: the game time and the game's console.
  u32 Now() override;
  std::string LastConsoleLine() override;
  void PrintConsole(const std::string& text) override;

 private:
  // The list functions' side: making, queueing and ending commands on script
  // objects; positions as the map objects give them.
  class CLists : public IVXObjListObjects {
   public:
    // A map object's position; (0, 0) for any other object.
    TScriptPoint GetMapPos(CHandleObject* object) override;
    CVXCmd* CreateCommand(CHandleObject* object, const char* method, const TVXCmdTarget& target) override;
    // atFront: behind the running command, else at the end.
    void AddCommand(CHandleObject* object, CVXCmd* command, bool atFront) override;
    void RemoveCommand(CHandleObject* object, i32 index) override;
    void ClearCommands(CHandleObject* object, bool all) override;
    // A script object's own answer (its commands on, the description not
    // disabled); false for any other object.
    bool IsCommandEnabled(CHandleObject* object, i32 cmdIndex) override;
    // The object changes of the list functions (GameObjectServices_Orders.cpp):
    // a map object's animation and facing; a unit's food with its food flag;
    // a script object's owner and visibility; a hero's army; the holder of a
    // settlement of the current map by its exact name; a unit's holder.
    void StopAnim(CHandleObject* object) override;
    void FaceTowards(CHandleObject* object, TScriptPoint point) override;
    void SetFood(CHandleObject* unit, i32 food) override;
    void SetPlayer(CHandleObject* object, i32 playerIndex) override;
    void SetVisible(CHandleObject* object, bool visible) override;
    const ObjList* GetAttachedUnits(CHandleObject* hero) override;
    bool FindSettlementHolder(const char* name, THandle* holder) override;
    THandle GetHolder(CHandleObject* unit) override;
  };

  CVXBasicGame& game;
  CLists lists;
  std::optional<TServiceRegistration<IVXObjListObjects>> listsRegistration;
  std::optional<TServiceRegistration<IVXCmdGameState>> stateRegistration;
  std::optional<TServiceRegistration<IVXCmdClassChecks>> checksRegistration;
  std::optional<TServiceRegistration<IVXCmdObjects>> objectsRegistration;
  std::optional<TServiceRegistration<IVXUnitGame>> unitRegistration;
  std::optional<TServiceRegistration<IVXAreaGame>> areaRegistration;
  std::optional<TServiceRegistration<IVXBuildingGame>> buildingRegistration;
  std::optional<TServiceRegistration<IVXCombatGame>> combatRegistration;
  std::optional<TServiceRegistration<IVXNotificationParts>> noticeRegistration;

  // Placement: a script's command (the summon) goes to the game's pump as
  // the local player's.
  class CScriptCommandPost : public IVXScriptCommandPost {
   public:
    explicit CScriptCommandPost(CVXBasicGame& owner);
    void PostCommand(std::unique_ptr<CVXCmdBase> command) override;

   private:
    CVXBasicGame& game;
    std::optional<TServiceRegistration<IVXScriptCommandPost>> registration;
  };
  CScriptCommandPost scriptCommandPost{game};
  std::optional<TServiceRegistration<IVXWorldPlayers>> playersRegistration;
  std::optional<TServiceRegistration<IVXMapParty>> mapPartyRegistration;
  std::optional<TServiceRegistration<IVXAdventureParty>> adventurePartyRegistration;
};
