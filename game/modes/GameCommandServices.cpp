/*
 * Connects the running game to the service slots through which commands, queries and map scripts
 * reach it. Most methods forward to the game or to a shared helper, so little state lives here.
 * The member registrations are in place before the constructor body runs; WorldCreating later adds
 * the list functions' helpers.
 */
#include "game/modes/GameCommandServices.h"

#include "engine/world/WorldServices.h"
#include "game/buildings/CVXItem.h"
#include "game/modes/CVXBasicGame.h"
#include "game/modes/GameShell.h"
#include "game/modes/TVXGameSettings.h"
#include "game/objects/PlaceNatives.h"
#include "game/services/CVXNotifications.h"
#include "zovm/base/SyncGuard.h"

CVXGameCommandServices::CVXGameCommandServices(CVXBasicGame& owner) : game(owner) {
  // The registration is declared after selectables, so it is destroyed before the object it refers
  // to.
  if (!g_Selectables.IsRegistered()) selectablesRegistration.emplace(g_Selectables, selectables);
}

// The null checks keep helpers made for an earlier world, so repeated calls don't replace them.
void CVXGameCommandServices::WorldCreating() {
  if (!listOrders) listOrders = std::make_unique<CVXCmdListOrders>();
  if (!mapPositions && !g_ObjListObjects.IsRegistered()) mapPositions = std::make_unique<CVXMapObjListPositions>();
}

i32 CVXGameCommandServices::SyncRange(i32 low, i32 high) { return game.GetSyncRandom().Range(low, high); }

const CHashIni* CVXGameCommandServices::Constants() { return game.constants ? game.constants : g_GameShell->Constants(); }

bool CVXGameCommandServices::IsGameSettings(CVXPersistent& object) { return IsGameSettingsObject(&object); }

CVXPlayer* CVXGameCommandServices::PlayerOfIndex(i32 index) { return game.GetPlayer(static_cast<u32>(index)); }

void CVXGameCommandServices::DiplomacyChanged(CVXPlayer& a, CVXPlayer& b, u32 oldControlFlags) {
  if (!g_WorldMode->IsEditor() && !game.gameData.adventure) g_GameParts->PostNotification("diplomacy changed", "");
  const CVXPlayer* local = game.GetLocalPlayer();
  // Only a's mask is compared, so the caller must save it before the change; a difference in b's
  // alone revalidates nothing.
  if (game.worldCreated && local && (local == &a || local == &b) && a.controlflags != oldControlFlags) {
    g_CmdUserInput->RevalidateSelection(1);
  }
}

void CVXGameCommandServices::UseItem(CVXCmdUseItem& command) { (void)ExecuteUseItem(command); }

// The outcome depends on the fog's state when the command runs, whereas SetFog carries the wanted
// state.
void CVXGameCommandServices::ToggleFog(CVXCmdToggleFog&) {
  if (game.IsFogOfWar()) {
    (void)game.FogOff();
  } else {
    (void)game.FogOn();
  }
}

void CVXGameCommandServices::SetFog(CVXCmdSetFog& command) {
  if (command.fog) {
    (void)game.FogOn();
  } else {
    (void)game.FogOff();
  }
}

void CVXGameCommandServices::Summon(CVXCmdSummonObject& command) {
  (void)SummonObjectAt(command.className, command.owner, {command.x, command.y});
}

TErrorId CVXGameCommandServices::CMapScriptGame::GenerateMapFromTemplate(const std::string& path) {
  return game.RegenerateMapFromTemplate(path);
}

void CVXGameCommandServices::CMapScriptGame::PrintConsole(const std::string& text) {
  g_NotificationParts->PrintConsole(text);
}
