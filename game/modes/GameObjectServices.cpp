/*
 * Answers the service slots that commands, units, buildings, combat and notifications use while a
 * game runs, mostly by forwarding to one CVXBasicGame. The constructor claims the free slots, and
 * the calls then arrive through those slots. Statistics calls change the record that
 * GetPlayerStats returns for a player, while calls on a CHandleObject cast it first and give a
 * neutral answer when the cast fails. Commands travel as raw pointers: the call that fails to
 * queue one deletes it, so ownership passes with the call.
 */
#include "game/modes/GameObjectServices.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "engine/render/CVXConsole.h"
#include "engine/world/CVXScriptClass.h"
#include "game/modes/CVXBasicGame.h"
#include "game/modes/CVXGameAdv.h"
#include "game/modes/GameAI.h"
#include "game/modes/UserInput.h"
#include "game/objects/CVXCmd.h"
#include "game/objects/CVXScriptObj.h"
#include "game/objects/CVXUnit.h"
#include "game/services/CVXConversation.h"
#include "game/services/CVXPlayer.h"

#include "zovm/base/SyncGuard.h"

CVXGameObjectServices::CVXGameObjectServices(CVXBasicGame& owner) : game(owner) {
  // An optional that stays empty marks a slot something else already answered, so destroying this
  // object ends only the registrations made here.
  RegisterUnlessAnswered<IVXCmdGameState>(stateRegistration, g_CmdGameState, *this);
  RegisterUnlessAnswered<IVXCmdClassChecks>(checksRegistration, g_CmdClassChecks, *this);
  RegisterUnlessAnswered<IVXCmdObjects>(objectsRegistration, g_CmdObjects, *this);
  // This slot is answered by the nested member, not by this object. lists is declared before
  // listsRegistration and so is destroyed after it, which keeps the registered object alive as
  // long as its registration.
  RegisterUnlessAnswered<IVXObjListObjects>(listsRegistration, g_ObjListObjects, lists);
  RegisterUnlessAnswered<IVXUnitGame>(unitRegistration, g_UnitGame, *this);
  RegisterUnlessAnswered<IVXAreaGame>(areaRegistration, g_AreaGame, *this);
  RegisterUnlessAnswered<IVXBuildingGame>(buildingRegistration, g_BuildingGame, *this);
  RegisterUnlessAnswered<IVXCombatGame>(combatRegistration, g_CombatGame, *this);
  RegisterUnlessAnswered<IVXNotificationParts>(noticeRegistration, g_NotificationParts, *this);
  RegisterUnlessAnswered<IVXWorldPlayers>(playersRegistration, g_WorldPlayers, *this);
  RegisterUnlessAnswered<IVXMapParty>(mapPartyRegistration, g_MapParty, *this);
  RegisterUnlessAnswered<IVXAdventureParty>(adventurePartyRegistration, g_AdventureParty, *this);
}

// Player relations.

bool CVXGameObjectServices::HasPlayer(i32 player) {
  // The sign is tested before the cast, because -1 would turn into 4294967295. The four flag
  // getters below dereference the player record and rely on this check.
  return player >= 0 && game.GetPlayer(static_cast<u32>(player)) != nullptr;
}

u32 CVXGameObjectServices::SeeFlags(i32 player) {
  // Without a player the mask is 0, so every bit test against it fails.
  return HasPlayer(player) ? game.GetPlayer(static_cast<u32>(player))->seeflags : 0;
}

u32 CVXGameObjectServices::OwnMask(i32 player) {
  return HasPlayer(player) ? game.GetPlayer(static_cast<u32>(player))->playerflag : 0;
}

u32 CVXGameObjectServices::EnemyFlags(i32 player) {
  return HasPlayer(player) ? game.GetPlayer(static_cast<u32>(player))->enemyflags : 0;
}

u32 CVXGameObjectServices::ControlFlags(i32 player) {
  return HasPlayer(player) ? game.GetPlayer(static_cast<u32>(player))->controlflags : 0;
}

// ---- placement

CVXGameObjectServices::CScriptCommandPost::CScriptCommandPost(CVXBasicGame& owner) : game(owner) {
  // The post fills a slot of its own. It is built from the outer class's game reference, which is
  // declared earlier and therefore already bound.
  RegisterUnlessAnswered<IVXScriptCommandPost>(registration, g_ScriptCommandPost, *this);
}

void CVXGameObjectServices::CScriptCommandPost::PostCommand(std::unique_ptr<CVXCmdBase> command) {
  (void)game.PostCommand(std::move(command));
}

void CVXGameObjectServices::AddSpent(i32 player, u32 gold, u32 food) {
  TVXGameStats& stats = game.GetStats().GetPlayerStats(player);
  stats.goldSpent += gold;
  stats.foodSpent += food;
}

void CVXGameObjectServices::RefundSpent(i32 player, u32 gold, u32 food) {
  TVXGameStats& stats = game.GetStats().GetPlayerStats(player);
  // Each counter is lowered only if it holds at least the refund, as an unsigned subtraction would
  // wrap. With 30 gold spent, a refund of 50 leaves 30, and the food is still judged on its own.
  if (stats.goldSpent >= gold) stats.goldSpent -= gold;
  if (stats.foodSpent >= food) stats.foodSpent -= food;
}

void CVXGameObjectServices::AddClassGold(i32 player, const std::string& className, u32 gold) {
  game.GetStats().GetPlayerStats(player).AddClassGold(className, gold);
}

void CVXGameObjectServices::SubClassGold(i32 player, const std::string& className, u32 gold) {
  game.GetStats().GetPlayerStats(player).RemoveClassGold(className, gold);
}

void CVXGameObjectServices::AddGoldTownhall(i32 player, i32 gold) {
  game.GetStats().GetPlayerStats(player).goldTownhall += static_cast<u32>(gold);
}

void CVXGameObjectServices::AddGoldOutpost(i32 player, i32 gold) {
  game.GetStats().GetPlayerStats(player).goldOutpost += static_cast<u32>(gold);
}

void CVXGameObjectServices::MoveGoldCaptured(i32 oldPlayer, i32 newPlayer, i32 gold) {
  // The counter is signed and wraps as the saved field does.
  const auto shift = [&](i32 player, i64 amount) {
    // A number outside the player slots is skipped, so with oldPlayer -1 only the new player's
    // counter moves.
    if (player < 0 || player >= PLAYER_COUNT) return;
    i32& captured = game.GetStats().GetPlayerStats(player).goldCaptured;
    // The sum is made in u32, where overflow wraps by definition; the same addition in i32 would
    // be undefined on overflow.
    captured = static_cast<i32>(static_cast<u32>(captured) + static_cast<u32>(amount));
  };
  // Negated as i64, since the lowest i32 has no positive counterpart. Moving 100 from player 2 to
  // player 5 takes 100 from the first counter and adds 100 to the second; with the same player
  // twice the two shifts cancel out.
  shift(oldPlayer, -static_cast<i64>(gold));
  shift(newPlayer, gold);
}

void CVXGameObjectServices::RebuildCmdList() { g_UserInput->RefreshBars(); }

bool CVXGameObjectServices::IsSpeaking(const CVXMapObj& object) {
  const THandle speaker = g_ConvActors->Speaker();
  // Without the HANDLE_NONE test, an object that has no handle would count as the speaker while
  // nobody speaks.
  return speaker != HANDLE_NONE && object.handle == speaker;
}

void CVXGameObjectServices::NoteArmyChanged(u32 message, CVXUnit& unit) {
  g_UserInput->NoteArmyChanged(message, unit.handle);
}

void CVXGameObjectServices::AIOnPathSet(CVXMapObj& unit, TPoint destination) { g_GameAI->OnPathSet(unit, destination); }

void CVXGameObjectServices::AIOnArmyChanged(CVXUnit& unit, CVXUnit& hero) {
  (void)hero;
  // The AI is told of the unit alone; the hero belongs to the interface but is not passed on.
  g_GameAI->OnArmyChanged(unit);
}

void CVXGameObjectServices::AIOnUnitRemoved(CVXUnit& unit) { g_GameAI->OnUnitRemoved(unit); }

void CVXGameObjectServices::AIOnUnitMoved(CVXUnit& unit, TPoint from, TPoint to) {
  g_GameAI->OnUnitMoved(unit, from, to);
}

u32 CVXGameObjectServices::Now() { return game.GetGameTimeNow(); }

std::string CVXGameObjectServices::LastConsoleLine() {
  CVXConsole* console = game.GetConsole();
  if (!console || console->GetUsedLines() <= 0) return {};
  return console->GetLine(console->GetUsedLines() - 1).GetText();
}

void CVXGameObjectServices::PrintConsole(const std::string& text) {
  // The text is an argument and not the format, so a percent sign in it is printed as it stands.
  if (CVXConsole* console = game.GetConsole()) console->Printf("%s", text.c_str());
}

const ObjList* CVXGameObjectServices::GetParty() { return &game.GetParty(); }

void CVXGameObjectServices::ListPartyUnits(std::vector<CVXMapObj*>& out) {
  // The old content goes first, so the result replaces what the caller passed in.
  out.clear();
  for (THandle handle : game.GetParty().handles) {
    // An entry whose object fails the cast is skipped, so out can be shorter than the party's
    // handle list.
    if (auto* unit = ObjectCast<CVXMapObj>(HandleGet(handle))) out.push_back(unit);
  }
}

void CVXGameObjectServices::GetPartyHandles(std::vector<THandle>& out) {
  // Going through ListPartyUnits gives both calls the same members in the same order, with the
  // same entries left out.
  std::vector<CVXMapObj*> units;
  ListPartyUnits(units);
  out.clear();
  for (const CVXMapObj* unit : units) out.push_back(unit->handle);
}

bool CVXGameObjectServices::RequestMapChange(const std::string& nextMap, const std::string& targetArea) {
  auto* adventure = ObjectCast<CVXGameAdv>(&game);
  if (!adventure) return false;
  // The request reports nothing back, so the true below only means that it was handed to the
  // adventure game.
  adventure->RequestMapChange(nextMap.c_str(), targetArea.c_str());
  return true;
}

void CVXGameObjectServices::NoteUnitLevel(i32 player, i32 level, const std::string& displayName, bool military,
                                         bool ownerChange) {
  TVXGameStats& stats = game.GetStats().GetPlayerStats(player);
  // An owner change records any unit; a level change only military ones.
  if (static_cast<u32>(level) <= stats.highestLevel || !(military || ownerChange)) return;
  stats.highestLevel = static_cast<u32>(level);
  stats.highestLevelUnit = displayName;
}

void CVXGameObjectServices::NoteMilitaryUnit(i32 player, bool gained) {
  TVXGameStats& stats = game.GetStats().GetPlayerStats(player);
  if (!gained) {
    ++stats.unitsLost;
    return;
  }
  ++stats.unitsProduced;
  // The present army is what was produced less what was lost. Units are counted one at a time, so
  // raising the peak by one is enough: with 10 produced, 4 lost and a peak of 5, the army of 6
  // makes the peak 6.
  if (stats.unitsProduced - stats.unitsLost > stats.unitsMax) ++stats.unitsMax;
}

void CVXGameObjectServices::NoteDruid(i32 player) { ++game.GetStats().GetPlayerStats(player).priests; }

// ---- the party

void CVXGameObjectServices::AddPartyUnit(CVXUnit& unit) { game.AddPartyUnit(unit); }

void CVXGameObjectServices::RemovePartyUnit(CVXUnit& unit) { game.RemovePartyUnit(unit); }

void CVXGameObjectServices::NoteDamage(i32 attackerPlayer, i32 targetPlayer, i32 amount) {
  // Zero and negative amounts leave both records alone, which also keeps the casts to u32 exact.
  if (amount <= 0) return;
  // Both sides are booked even if attacker and target are the same player.
  game.GetStats().GetPlayerStats(attackerPlayer).damageInflicted += static_cast<u32>(amount);
  game.GetStats().GetPlayerStats(targetPlayer).damageTaken += static_cast<u32>(amount);
}

void CVXGameObjectServices::NoteKill(i32 killerPlayer, i32 victimPlayer, i32 victimMaxHealth) {
  // A negative maximum counts as 0 instead of wrapping to a huge unsigned number; the kill itself
  // is still counted.
  const u32 healths = static_cast<u32>(std::max(0, victimMaxHealth));
  TVXGameStats& killer = game.GetStats().GetPlayerStats(killerPlayer);
  ++killer.unitsKilled;
  killer.killHealths += healths;
  // The victim's record gets the same amount as the killer's: a victim with 200 maximum health
  // adds 200 to killHealths on one side and 200 to dieHealths on the other.
  game.GetStats().GetPlayerStats(victimPlayer).dieHealths += healths;
}

void CVXGameObjectServices::NoteSacrificedHealth(i32 player, i32 amount) {
  if (amount <= 0) return;
  game.GetStats().GetPlayerStats(player).healthSacrificed += static_cast<u32>(amount);
}

i32 CVXGameObjectServices::NextCmdId() { return static_cast<i32>(game.NextCmdId()); }

u32 CVXGameObjectServices::GetLastCmdStartTime() { return game.lastCmdStartTime; }

void CVXGameObjectServices::SetLastCmdStartTime(u32 time) { game.lastCmdStartTime = time; }

// This check and the two after it hand back the script class's integer unchanged, so its meaning
// is settled by the class and the dispatcher.
i32 CVXGameObjectServices::CheckCommand(const CVXScriptClass& scriptClass, const char* method, CVXMapObj& object) {
  return scriptClass.CheckCommand(method, object);
}

i32 CVXGameObjectServices::CheckCommandAt(const CVXScriptClass& scriptClass, const char* method, CVXMapObj& object,
                                          TPoint point) {
  return scriptClass.CheckCommandAt(method, object, point);
}

i32 CVXGameObjectServices::CheckCommandOn(const CVXScriptClass& scriptClass, const char* method, CVXMapObj& object,
                                          CVXMapObj& target) {
  return scriptClass.CheckCommandOn(method, object, &target);
}

i32 CVXGameObjectServices::Owner(CVXMapObj& object) {
  const CVXScriptObj* scriptObj = ObjectCast<CVXScriptObj>(&object);
  // A failed cast and a negative player index both end as 0. The result therefore cannot tell
  // player 0 from no owner; code that needs the difference has to ask the object itself.
  const i32 owner = scriptObj ? scriptObj->GetPlayerIndex() : -1;
  return owner < 0 ? 0 : owner;
}

void CVXGameObjectServices::SetCommandInfo(CVXCmd* command, const TVXCmdInfo& info) {
  // The command keeps the address of info and not a copy, so info has to outlive the command.
  if (command) command->cmd = &info;
}

// Takes the command over in every case: an object that accepts it holds it from then on, otherwise
// it is deleted here. The caller must not use the pointer afterwards.
void CVXGameObjectServices::ExecCommand(CHandleObject* object, CVXCmd* command, bool replace) {
  CVXScriptObj* scriptObj = ObjectCast<CVXScriptObj>(object);
  if (!command) return;
  // A refused command stays with the caller, which is this: it goes.
  if (!scriptObj || !scriptObj->ExecCommand(command, replace)) delete command;
}

// Meant for a command that is in no queue, since a queue would keep the dead pointer. Null does no
// harm, as delete ignores it.
void CVXGameObjectServices::DeleteCommand(CVXCmd* command) { delete command; }

TScriptPoint CVXGameObjectServices::CLists::GetMapPos(CHandleObject* object) {
  CVXScriptObj* scriptObj = ObjectCast<CVXScriptObj>(object);
  // A script object is asked through its own GetMapPos; only an object that is not one has its Pos
  // read directly.
  if (!scriptObj) {
    CVXMapObj* mapObj = ObjectCast<CVXMapObj>(object);
    return mapObj ? TScriptPoint{mapObj->Pos.x, mapObj->Pos.y} : TScriptPoint{};
  }
  TPoint pos;
  scriptObj->GetMapPos(pos);
  return {pos.x, pos.y};
}

CVXCmd* CVXGameObjectServices::CLists::CreateCommand(CHandleObject* object, const char* method,
                                                     const TVXCmdTarget& target) {
  CVXScriptObj* scriptObj = ObjectCast<CVXScriptObj>(object);
  // Null means that no command was made. AddCommand ignores null, so the result can be passed on
  // to it unchecked.
  return scriptObj ? CVXScriptObj::CreateCommandFor(scriptObj, method, target) : nullptr;
}

void CVXGameObjectServices::CLists::AddCommand(CHandleObject* object, CVXCmd* command, bool atFront) {
  CVXScriptObj* scriptObj = ObjectCast<CVXScriptObj>(object);
  if (!command) return;
  // As in ExecCommand, a command that found no queue is deleted here, so the caller gives it up
  // either way.
  if (!scriptObj || !scriptObj->AddCommand(command, atFront)) delete command;
}

void CVXGameObjectServices::CLists::RemoveCommand(CHandleObject* object, i32 index) {
  // The result is dropped, so the caller does not learn whether the index named a command.
  if (CVXScriptObj* scriptObj = ObjectCast<CVXScriptObj>(object)) (void)scriptObj->RemoveCommand(index);
}

void CVXGameObjectServices::CLists::ClearCommands(CHandleObject* object, bool all) {
  if (CVXScriptObj* scriptObj = ObjectCast<CVXScriptObj>(object)) scriptObj->ClearCommands(all);
}

bool CVXGameObjectServices::CLists::IsCommandEnabled(CHandleObject* object, i32 cmdIndex) {
  const CVXScriptObj* scriptObj = ObjectCast<CVXScriptObj>(object);
  return scriptObj && scriptObj->IsCommandEnabled(cmdIndex);
}
