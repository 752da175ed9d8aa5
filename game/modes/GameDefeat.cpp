#include "game/modes/GameDefeat.h"

#include <algorithm>

#include "engine/core/CTranslationTable.h"
#include "engine/core/CVXLanguage.h"
#include "engine/render/CVXVisibleObj.h"
#include "engine/world/CVXMapObj.h"
#include "game/modes/CVXBasicGame.h"
#include "game/modes/PlayerProfile.h"
#include "game/queries/QueryHooks.h"
#include "zovm/base/SyncGuard.h"

TService<IVXDefeatParts> g_DefeatParts;

namespace {

// "Player %s1 lost the game" with the name, through the game's texts.
std::string LostText(const std::string& name) {
  constexpr char KEY[] = "Player %s1 lost the game";
  if (g_GameTranslationTable) {
    char buffer[256];
    return g_GameTranslationTable->Format(buffer, sizeof buffer, KEY, name.c_str());
  }
  std::string text = KEY;
  text.replace(text.find("%s1"), 3, name);
  return text;
}

bool Playing(const CVXPlayer* player) { return player && player->status == PLAYER_STATUS_PLAYING; }

// The player's final power score, frozen from now on.
void FinalScore(CVXBasicGame& game, CVXPlayer& player) {
  if (TVXGameStats* record = game.GetStats().GetStatsByIndex(player.ID)) record->CalcPowerScore();
}

// The local player's game ended: its result goes into the profile (not in
// a batch run), then the game menu opens.
void EndGame(CVXBasicGame& game) {
  if (!g_DefeatParts->BatchRun()) RecordLocalGameResult(game);
  g_DefeatParts->EndGameForLocalPlayer();
}

std::vector<CVXPlayer*> TeamRecordsPlaying(CVXBasicGame& game) {
  std::vector<CVXPlayer*> list;
  for (i32 n = 0; n < TEAM_PLAYER_COUNT; ++n) {
    CVXPlayer* player = game.GetPlayer(static_cast<u32>(n));
    if (Playing(player)) list.push_back(player);
  }
  return list;
}

// Decides the game once: the pending command goes and gameOver is set.
void SetGameOver(CVXBasicGame& game) {
  if (game.gameOver) return;
  g_DefeatParts->CancelPendingCommand();
  game.gameOver = 1;
}

}  // namespace

void ClearFogHidden(CVXVisible& visible) {
  auto* visibleObj = ObjectCast<CVXVisibleObj>(&visible);
  if (!visibleObj) return;
  const CVXMapObj* owner = visibleObj->GetOwner();
  if (owner && !(owner->dwFlags & OBJFLAG_TEMPLATE)) visibleObj->SetFogHidden(false);
}

std::vector<CVXPlayer*> GetTeamPlayers(CVXBasicGame& game, CVXPlayer& player) {
  std::vector<CVXPlayer*> team{&player};
  if (!player.allied || player.ID < 0 || player.ID >= PLAYER_COUNT) return team;
  for (i32 n = 0; n < TEAM_PLAYER_COUNT; ++n) {
    CVXPlayer* other = game.GetPlayer(static_cast<u32>(n));
    if (!other || other == &player || !other->allied) continue;
    if ((player.relations[n] & RELATION_CEASE_FIRE) && (other->relations[player.ID] & RELATION_CEASE_FIRE)) {
      team.push_back(other);
    }
  }
  return team;
}

void PlayersLost(CVXBasicGame& game, std::vector<CVXPlayer*>& list) {
  std::vector<CVXPlayer*> kept;
  for (CVXPlayer* player : list) {
    if (!Playing(player) || player->ID >= TEAM_PLAYER_COUNT || player->ID < 0) continue;
    FinalScore(game, *player);
    if (TVXGameStats* record = game.GetStats().GetStatsByIndex(player->ID)) record->lost = 1;
    player->status = PLAYER_STATUS_LOST;
    g_DefeatParts->DeleteAI(*player);
    g_DefeatParts->RefreshTeamStatus();
    if (!player->playername.empty()) {
      const std::string text = LostText(player->playername);
      g_GameParts->PostNotification("player lost", text.c_str());
    }
    kept.push_back(player);
    g_DefeatParts->ClearObjectCommands(player->playerflag);
  }
  list = std::move(kept);
}

std::vector<CVXPlayer*> DeclareVictory(CVXBasicGame& game, CVXPlayer& winner) {
  std::vector<CVXPlayer*> winners = GetTeamPlayers(game, winner);
  u32 winnersMask = 0;
  for (CVXPlayer* player : winners) {
    if (!Playing(player)) continue;
    FinalScore(game, *player);
    player->status = PLAYER_STATUS_WON;
    const char* text = g_GameTranslationTable ? g_GameTranslationTable->Translate("You won.") : "You won.";
    g_DefeatParts->SetTeamStatus(*player, text);
    g_DefeatParts->RefreshTeamStatus();
    g_DefeatParts->DeleteAI(*player);
    winnersMask |= player->playerflag;
  }
  std::vector<CVXPlayer*> losers;
  for (CVXPlayer* player : TeamRecordsPlaying(game)) {
    if (!(player->playerflag & winnersMask)) losers.push_back(player);
  }
  PlayersLost(game, losers);
  return winners;
}

void CVXBasicGame::CheckPlayersDefeat(i32 index, i32 lost) {
  CVXPlayer* player = GetPlayer(static_cast<u32>(index));
  if (!Playing(player)) return;
  // A talk does not outlast a decided defeat: its pause and blocked input go.
  g_ConversationWindows->EndRunning();
  CVXPlayer* local = GetLocalPlayer();
  const bool localOut = !Playing(local);
  // The local player's own end: its final score and status. A player that
  // has already lost or won keeps its status (a record beyond the teams that
  // loses after the game was decided changes no result).
  auto localEnds = [&](bool won) {
    if (!Playing(local)) return;
    FinalScore(*this, *local);
    local->status = won ? PLAYER_STATUS_WON : PLAYER_STATUS_LOST;
  };
  if (lost) {
    std::vector<CVXPlayer*> loser{player};
    PlayersLost(*this, loser);
    const std::vector<CVXPlayer*> remaining = TeamRecordsPlaying(*this);
    // One side is left when everyone still playing is allied with the others.
    std::vector<const CVXPlayer*> left(remaining.begin(), remaining.end());
    if (AllPlayersAllied(left)) {
      SetGameOver(*this);
      bool won = false;
      if (remaining.empty()) {
        // Nobody among the teams is left: the local player loses too, and
        // its objects stop.
        if (Playing(local)) g_DefeatParts->ClearObjectCommands(local->playerflag);
        localEnds(false);
      } else {
        const std::vector<CVXPlayer*> winners = DeclareVictory(*this, *remaining.front());
        won = std::find(winners.begin(), winners.end(), local) != winners.end();
        localEnds(won);
      }
      if (!localOut) {
        g_DefeatParts->RefreshTeamStatus();
        EndGame(*this);
      }
    } else if (player == local) {
      SetGameOver(*this);
      localEnds(false);
      if (!localOut) EndGame(*this);
    }
  } else {
    SetGameOver(*this);
    (void)DeclareVictory(*this, *player);
    if (!localOut) EndGame(*this);
  }
  if (g_DefeatParts->BatchRun()) return;
  for (i32 n = 0; n < TEAM_PLAYER_COUNT; ++n) {
    const CVXPlayer* p = GetPlayer(static_cast<u32>(n));
    if (Playing(p) && p->control == 0) {
      g_DefeatParts->RefreshPanels();
      return;
    }
  }
  for (i32 n = 0; n < TEAM_PLAYER_COUNT; ++n) {
    CVXPlayer* p = GetPlayer(static_cast<u32>(n));
    if (Playing(p)) g_DefeatParts->DeleteAI(*p);
  }
  if (!gameData.adventure) {
    (void)FogOff();
    g_DefeatParts->ExploreAll();
  }
  g_GameEndTick = gameTime.tickCount;
  g_DefeatParts->RequestRestart();
  g_DefeatParts->RefreshPanels();
}
