// What the players' commands do at their tick, for the running game: the
// members of IVXCmdExecution beyond the command-bar orders, the fog, the
// summon and the use of items (GameCommandServices.cpp).
#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXLanguage.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/world/CVXMap.h"
#include "engine/world/Projection.h"
#include "engine/world/WorldServices.h"
#include "game/buildings/CVXItem.h"
#include "game/buildings/TownHallSpells.h"
#include "game/modes/CVXBasicGame.h"
#include "game/modes/Diplomacy.h"
#include "game/modes/GameCommandServices.h"
#include "game/modes/GameShell.h"
#include "game/modes/IngameChat.h"
#include "game/modes/PlayerProfile.h"
#include "game/modes/TVXGameSettings.h"
#include "game/objects/CVXHero.h"
#include "game/objects/CVXItemHolder.h"
#include "game/objects/CVXScriptObj.h"
#include "game/services/CVXNotifications.h"
#include "zovm/file/CLog.h"

#include "zovm/base/SyncGuard.h"

TService<IVXCmdEffectParts> g_CmdEffectParts;

void IVXCmdEffectParts::RefreshSharedView(i32 player, u32 mask) { ExploreSharedView(player, mask); }

namespace {

// The notification a chat line with a place posts there.
constexpr char LOCATION_MESSAGE[] = "location message";
// How the interface plays its sounds: priority, no place, flags, volume.
constexpr i32 UI_SOUND_PRIORITY = 300;
constexpr i32 CHAT_SOUND_CATEGORY = 6;
constexpr i32 DROPPED_SOUND_CATEGORY = 8;
constexpr i32 UI_SOUND_VOLUME = 100;
// The only players a relation, a quit or a network split may name.
constexpr u32 PLAYER_BITS = (1u << PLAYER_COUNT) - 1;
// How far above the flat map a view point may lie and still name ground:
// more than any terrain lifts it.
constexpr i32 VIEW_HEIGHT_MARGIN = 1 << 16;

// Whether a view point a peer sent with its chat line lies over the current
// map, so that it may be turned into a map point. A point outside (a peer's
// or a replay's bytes may hold anything) names no place.
bool ViewPointOnMap(i32 x, i32 y) {
  if (!g_CurrentMap) return false;
  const TRect& bounds = g_CurrentMap->GetBounds();
  return x >= bounds.left && x <= bounds.right && y >= FlatScreenY(bounds.top) - VIEW_HEIGHT_MARGIN &&
         y <= FlatScreenY(bounds.bottom);
}

bool IsPlayerIndex(i32 index) { return index >= 0 && index < PLAYER_COUNT; }

CVXScriptObj* ScriptObjectOf(THandle handle) { return ObjectCast<CVXScriptObj>(HandleGet(handle)); }

bool Alive(const CVXScriptObj* object) { return object && !object->IsDead(); }

void PlayInterfaceSound(const char* file, i32 category) {
  g_WorldObjects->PlaySoundFile(file, UI_SOUND_PRIORITY, category, {-1, -1}, 0, UI_SOUND_VOLUME);
}

// "Player %s1 dropped\n" with the name, through the game's texts.
std::string DroppedText(const std::string& name) {
  constexpr char KEY[] = "Player %s1 dropped\n";
  char buffer[256];
  if (g_GameTranslationTable) return g_GameTranslationTable->Format(buffer, sizeof buffer, KEY, name.c_str());
  std::string text = KEY;
  text.replace(text.find("%s1"), 3, name);
  return text;
}

// A new computer player with the default profile takes the player's place
// (the computer players answer through the one seam the town hall spells use
// too).
void ComputerTakesOver(i32 player) { g_BuildingSpellGame->AITakeOverPlayer(player, nullptr, 0); }

// Gives the object the item command of a kind with replace; a class without
// the method gets nothing.
void GiveItemCommand(CVXScriptObj& object, const char* method, i32 kind, const TVXCmdArgs& args) {
  CVXCmd* command = CVXScriptObj::CreateCommand(&object, method, kind, args);
  if (!command) {
    CLog& log = GetLog();
    if (log.enabled) log.PrintLine("No item command for this object");
    return;
  }
  if (!object.ExecCommand(command, true)) g_CmdObjects->DeleteCommand(command);
}

}  // namespace

CVXPlayer* CVXGameCommandServices::PlayerOf(const CVXCmdBase& command) {
  return IsPlayerIndex(command.player) ? game.GetPlayer(static_cast<u32>(command.player)) : nullptr;
}

void CVXGameCommandServices::CancelCommand(CVXCmdCancelCmd& command) {
  CVXScriptObj* target = ScriptObjectOf(command.target);
  const CVXPlayer* player = PlayerOf(command);
  if (!target || !player) return;
  // Only the owner, or a player the owner lets control its objects, calls
  // off what the object was told: a peer's word alone is not enough.
  const CVXPlayer* owner = target->GetPlayer();
  if (!owner || (owner != player && !(owner->relations[player->ID] & RELATION_SHARE_CONTROL))) return;
  const i32 index = target->FindCommandById(command.cmdId);
  if (index >= 0) (void)target->RemoveCommand(index);
}

void CVXGameCommandServices::SetSpeed(CVXCmdSetSpeed& command) {
  game.GetGameTime().speed = std::clamp(command.speed, CMD_SPEED_MIN, CMD_SPEED_MAX);
}

void CVXGameCommandServices::RefilterSelection(CVXCmdSelFilter& command) {
  if (CVXPlayer* player = PlayerOf(command)) player->selection.Rebuild();
}

void CVXGameCommandServices::AddToSelection(CVXCmdSelAdd& command) {
  CVXPlayer* player = PlayerOf(command);
  if (!player) return;
  for (const THandle handle : command.handles) {
    if (!HandleGet(handle)) continue;
    player->selection.Add(handle);
    TakeOverControl(*player, handle);
  }
}

void CVXGameCommandServices::TakeOverControl(CVXPlayer& player, THandle handle) {
  if (!game.colorize) return;
  CVXScriptObj* object = ScriptObjectOf(handle);
  if (!object || !(object->dwFlags & MAPOBJ_UNIT)) return;
  const CVXPlayer* owner = object->GetPlayer();
  if (!owner || owner == &player || !(owner->relations[player.ID] & RELATION_SHARE_CONTROL)) return;
  const auto passOver = [&](CVXScriptObj& unit) {
    unit.SetPlayer(player.ID);
    unit.UpdateVisibleAnim();
    unit.RefreshVisible();
  };
  passOver(*object);
  if (!(object->dwFlags & MAPOBJ_HERO)) return;
  auto* hero = ObjectCast<CVXHero>(object);
  if (!hero) return;
  // A copy: a unit changing hands may leave the army.
  const std::vector<THandle> attached(hero->army.handles.begin(), hero->army.handles.end());
  for (const THandle member : attached) {
    if (CVXScriptObj* unit = ScriptObjectOf(member)) passOver(*unit);
  }
}

void CVXGameCommandServices::RemoveFromSelection(CVXCmdSelRemove& command) {
  CVXPlayer* player = PlayerOf(command);
  if (!player) return;
  for (const THandle handle : command.handles) player->selection.RemoveHandle(handle);
}

void CVXGameCommandServices::SelectControlGroup(CVXCmdSelShortcut& command) {
  CVXPlayer* player = PlayerOf(command);
  if (!player || command.number >= CONTROL_GROUP_COUNT) return;
  player->SelectControlGroup(command.number, command.add != 0);
}

void CVXGameCommandServices::SetControlGroup(CVXCmdSelSetNum& command) {
  CVXPlayer* player = PlayerOf(command);
  if (!player) return;
  if (CVXSelection* group = player->GetControlGroup(command.number)) group->Assign(player->selection);
}

bool CVXGameCommandServices::Commands(const CVXPlayer& player, const CVXScriptObj& object) {
  const CVXPlayer* owner = object.GetPlayer();
  return owner && (owner == &player || (owner->relations[player.ID] & RELATION_SHARE_CONTROL));
}

void CVXGameCommandServices::GiveItem(CVXCmdGiveItem& command) {
  CVXScriptObj* giver = ScriptObjectOf(command.giver);
  auto* item = ObjectCast<CVXItem>(HandleGet(command.item));
  const CVXPlayer* player = PlayerOf(command);
  if (!giver || !item || !player) return;
  CVXScriptObj* taker = ScriptObjectOf(command.taker);
  CVXScriptObj* takerUnit = taker && (taker->dwFlags & MAPOBJ_UNIT) ? taker : nullptr;
  const bool giverAlive = Alive(giver);
  const bool giverHolds = item->GetOwner() == giver;
  // A peer's record may name anything: only what the player commands gives,
  // only what it carries, and a holder only into a unit the player commands.
  const bool fromHolder = ObjectCast<CVXItemHolder>(giver) != nullptr;
  if (!giverHolds || !Commands(*player, *giver) || (fromHolder && takerUnit && !Commands(*player, *takerUnit))) {
    CLog& log = GetLog();
    if (log.enabled) log.PrintLine("Give item refused: not the player's to give");
    return;
  }

  if (fromHolder && giverAlive && Alive(takerUnit)) {
    GiveItemCommand(*takerUnit, "getitem", CMDKIND_ITEM_OBJECT, {.target = giver->handle, .item = command.item});
    return;
  }
  const CVXPlayer* giverOwner = giver->GetPlayer();
  const CVXPlayer* takerOwner = takerUnit ? takerUnit->GetPlayer() : nullptr;
  const bool allied = giverOwner && takerOwner && (takerOwner->relations[giverOwner->ID] & RELATION_CEASE_FIRE);
  if (giverAlive && Alive(takerUnit) && allied && giverHolds) {
    GiveItemCommand(*giver, "giveitem", CMDKIND_ITEM_OBJECT, {.target = takerUnit->handle, .item = command.item});
  } else if (ObjectCast<CVXItemHolder>(taker) && giverAlive && giverHolds) {
    GiveItemCommand(*giver, "putitem", CMDKIND_ITEM_OBJECT, {.target = taker->handle, .item = command.item});
  } else {
    GiveItemCommand(*giver, "dropitem", CMDKIND_ITEM_POINT,
                    {.x = command.destX, .y = command.destY, .item = command.item});
  }
  if (giver->dwFlags & MAPOBJ_SELECTED) g_CmdUserInput->ApplySelection(1);
}

void CVXGameCommandServices::Chat(CVXChatMessage& command) {
  if (g_WorldMode->IsEditor()) return;
  const CVXPlayer* local = game.GetLocalPlayer();
  if (!local || !(command.playersMask & (1u << local->ID))) return;
  const CVXPlayer* sender = PlayerOf(command);
  const bool fromLocal = sender == local;
  if (command.x != CMD_NO_POINT && command.y != CMD_NO_POINT && !fromLocal && ViewPointOnMap(command.x, command.y)) {
    const TPoint at = CVXVisibleManager::ScreenToMap(command.x, command.y);
    ::PostNotification(LOCATION_MESSAGE, "", at.x, at.y);
  }
  if (command.message.empty()) return;
  if (game.gameData.adventure) {
    const TVXProfile* profile = g_GameShell->CurrentProfile();
    const std::string line = (profile ? profile->name : std::string()) + ": " + command.message;
    g_IngameChat.messages.push_back(line);
    g_NotificationParts->PrintConsole(line);
    return;
  }
  const std::string line = (sender ? sender->playername : std::string()) + ": " + command.message;
  g_IngameChat.messages.push_back(line);
  g_NotificationParts->PrintConsole(line);
  if (!fromLocal) PlayInterfaceSound(CHAT_MESSAGE_SOUND, CHAT_SOUND_CATEGORY);
}

void CVXGameCommandServices::ChangeDiplomacy(CVXDiplomacyChange& command) {
  // A player changes only its own grants and flag: a record naming another
  // player (a peer's bytes may say anything) changes nothing.
  if (!IsPlayerIndex(command.player1) || command.player1 != command.player) return;
  CVXPlayer* first = game.GetPlayer(static_cast<u32>(command.player1));
  if (command.player2 == CMD_NO_PLAYER) {
    first->allied = command.allied;
  } else if (IsPlayerIndex(command.player2)) {
    first->SetDiplomacy(*game.GetPlayer(static_cast<u32>(command.player2)), command.relations);
    if (command.relations & RELATION_SHARE_VIEW) {
      g_CmdEffectParts->RefreshSharedView(command.player2, 1u << command.player1);
    }
  } else {
    return;
  }
  g_CmdEffectParts->RefreshDiplomacyDialog();
}

void CVXGameCommandServices::PlayerWantsToQuit(CVXPlayerWantsToQuit& command) {
  if (!IsPlayerIndex(command.quitting)) return;
  if (command.playerToQuit != CMD_NO_PLAYER && !IsPlayerIndex(command.playerToQuit)) return;
  if (IsReplayPlayback()) {
    const CVXPlayer* leaving = game.GetPlayer(static_cast<u32>(command.quitting));
    if (command.playerToQuit != CMD_NO_PLAYER && leaving->status == PLAYER_STATUS_PLAYING &&
        !g_BuildingSpellGame->AIRunsPlayer(command.quitting)) {
      ComputerTakesOver(command.playerToQuit);
    }
    return;
  }
  const CVXPlayer* local = game.GetLocalPlayer();
  if (local && local->ID == command.quitting) {
    game.Quit();
  } else if (g_GameParts->TransportExists()) {
    g_CmdEffectParts->ClearActivePlayer(command.quitting);
    g_CmdEffectParts->TransportPlayerDropped();
  }
}

void CVXGameCommandServices::Surrender(CVXCmdPlayerSurrender& command) {
  if (IsPlayerIndex(command.player)) game.CheckPlayersDefeat(command.player, 1);
}

void CVXGameCommandServices::AIAssist(CVXCmdAIAssist& command) {
  // Only a side still in the game is handed over: a command of a player who
  // lost, won or never played (as a peer may send) does nothing.
  const CVXPlayer* player = PlayerOf(command);
  if (player && player->status == PLAYER_STATUS_PLAYING) g_BuildingSpellGame->AIAssistPlayer(command.player);
}

void CVXGameCommandServices::NetworkSplit(CVXNetworkSplit& command) {
  const u32 dropped = command.forgetMask & PLAYER_BITS;
  if (!dropped) return;
  if (!IsReplayPlayback()) {
    if (g_GameParts->TransportExists()) g_CmdEffectParts->TransportPlayerDropped();
    return;
  }
  for (i32 index = 0; index < PLAYER_COUNT; ++index) {
    if (!(dropped & (1u << index))) continue;
    g_NotificationParts->PrintConsole(DroppedText(game.GetPlayer(static_cast<u32>(index))->playername));
    ComputerTakesOver(index);
  }
  PlayInterfaceSound(PLAYER_DROPPED_SOUND, DROPPED_SOUND_CATEGORY);
}
