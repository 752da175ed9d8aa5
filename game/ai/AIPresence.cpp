#include "game/ai/AIPresence.h"

#include "engine/world/CVXMap.h"
#include "engine/world/WorldServices.h"
#include "game/ai/AIConfig.h"
#include "game/ai/CExecutionAI.h"
#include "game/ai/CVXAI.h"
#include "game/ai/CVXGlobalAI.h"
#include "game/ai/TVXSquad.h"
#include "game/buildings/CVXSettlement.h"
#include "game/objects/CVXUnit.h"
#include "game/services/CVXPlayer.h"

#include "zovm/base/SyncGuard.h"

namespace {

// The squad's entry in its player's order queue; null without one.
const AIOrder* OrderOf(const TVXSquad& squad) {
  if (squad.Order < 0) return nullptr;
  const CVXAI* ai = GetPlayerAI(squad.GetPlayer());
  if (!ai || !ai->ExecutionAI) return nullptr;
  const auto& todo = ai->ExecutionAI->Todo;
  const size_t at = static_cast<size_t>(squad.Order);
  return at < todo.size() ? &todo[at] : nullptr;
}

i64 ComingReach(u16 difficulty) {
  if (difficulty == AI_DIFFICULTY_EASY) return AI_COMING_REACH_EASY;
  if (difficulty == AI_DIFFICULTY_NORMAL) return AI_COMING_REACH_NORMAL;
  return AI_COMING_REACH_HARD;
}

// Whether the squad's leader stands farther than reach from the point (the
// integer distance, so exactly reach is near enough); a squad without a
// leader on the map is far.
bool LeaderFartherThan(const TVXSquad& squad, TPoint centre, i64 reach) {
  const CVXUnit* leader = squad.GetLeader();
  if (!leader) return true;
  TPoint at;
  leader->GetMapPos(at);
  const i64 dx = i64{at.x} - centre.x, dy = i64{at.y} - centre.y;
  // floor(sqrt(d2)) > reach exactly when d2 >= (reach + 1)^2.
  return dx * dx + dy * dy >= (reach + 1) * (reach + 1);
}

// The player's view of area g; null without one.
LAIKA* ViewOf(CVXAI& ai, u16 g) {
  if (g >= ai.GAIKAMap.size()) return nullptr;
  const u16 position = ai.GAIKAMap[g];
  return position != 0 && position < ai.LAIKAs.size() ? &ai.LAIKAs[position] : nullptr;
}

// The 0-based owner of the area's settlement, -1 for none.
i32 SettlementOwnerOf(const TVXGAIKA& area) {
  if (area.settlement < 0 || !g_CurrentMap) return -1;
  const auto& settlements = g_CurrentMap->GetSettlements();
  if (static_cast<size_t>(area.settlement) >= settlements.size()) return -1;
  const auto* settlement = dynamic_cast<const CVXSettlement*>(settlements[static_cast<size_t>(area.settlement)].get());
  return settlement ? settlement->GetPlayerIndex() : -1;
}

// The players that have a force standing in the area, one bit each.
u32 PresenceIn(u16 g, const TVXGAIKA& area) {
  u32 present = 0;
  if (area.squads) {
    for (u32 word : *area.squads) {
      const TVXSquad* squad = GetSquadOfWord(word);
      if (squad && squad->GAIKAIn == g) present |= 1u << squad->GetPlayer();
    }
  }
  const i32 owner = SettlementOwnerOf(area);
  if (owner >= 0 && owner < AI_PLAYER_COUNT) present |= 1u << owner;
  return present;
}

// The player and those who share their view with it, one bit each.
u32 FriendsOf(i32 player) {
  u32 friends = 1u << player;
  const CVXPlayer* record = g_GamePlayers->PlayerOfIndex(player);
  if (!record) return friends;
  for (i32 j = 0; j < AI_PLAYER_COUNT; ++j) {
    if (j != player && (record->relations[j] & RELATION_SHARE_VIEW)) friends |= 1u << j;
  }
  return friends;
}

// The strength of the enemy squads staying in the area as the player judges
// them, in 64 bits and clamped to what a script reads.
u32 EnemyStrengthIn(u16 g, const TVXGAIKA& area, i32 player) {
  if (!area.squads) return 0;
  i64 sum = 0;
  for (u32 word : *area.squads) {
    const TVXSquad* squad = GetSquadOfWord(word);
    if (!squad || PlayerRelation(player, squad->GetPlayer()) != 4) continue;
    if (RefineEnemyRelation(SquadAreaRelation(squad, g, false), squad, g, player) != AI_STAYING) continue;
    sum += squad->Eval;
  }
  return static_cast<u32>(sum < 0 ? 0 : sum > INT32_MAX ? INT32_MAX : sum);
}

}  // namespace

u16 SquadDestination(const TVXSquad& squad) {
  const u16 orderDest = squad.GetOrderDest();
  return orderDest != 0 ? orderDest : squad.DestGAIKA;
}

i32 SquadAreaRelation(const TVXSquad* squad, u16 g, bool keepPeaceful) {
  if (!squad || (!keepPeaceful && (squad->Flags & SF_PEACEFUL))) return AI_NOT_THERE;
  const bool bound = SquadDestination(*squad) == g;
  const bool in = squad->GAIKAIn == g;
  return bound ? (in ? AI_STAYING : AI_COMING) : (in ? AI_LEAVING : AI_NOT_THERE);
}

i32 RefineEnemyRelation(i32 relation, const TVXSquad* squad, u16 g, i32 player) {
  if (!squad || relation == AI_STAYING || player < 0 || player >= AI_PLAYER_COUNT) return relation;
  const CVXAI* ai = GetPlayerAI(player);
  if (!ai || ai->Difficulty == 0) return relation;
  // A started order (priority 0) says where the squad goes; a waiting one
  // does not yet.
  const AIOrder* order = OrderOf(*squad);
  u16 dest = 0;
  if (order && order->Priority == 0 && order->Target != 0) {
    dest = static_cast<u16>(order->Target);
  } else {
    dest = squad->DestGAIKA != 0 ? squad->DestGAIKA : squad->GAIKAIn;
  }
  if (relation == AI_COMING) {
    if (dest != g) return AI_NOT_THERE;
    if (!g_GlobalAI || g >= g_GlobalAI->GetGAIKACount()) return AI_NOT_THERE;
    const TPoint centre = g_GlobalAI->GetGAIKA(g).ptm;
    return LeaderFartherThan(*squad, centre, ComingReach(ai->Difficulty)) ? AI_NOT_THERE : AI_COMING;
  }
  if (relation == AI_LEAVING && dest == g) return AI_STAYING;
  return relation;
}

void UpdateGAIKAPresence(u16 g) {
  if (!g_GlobalAI || g == 0 || g >= g_GlobalAI->GetGAIKACount()) return;
  const TVXGAIKA& area = g_GlobalAI->GetGAIKA(g);
  const u32 present = PresenceIn(g, area);
  for (i32 i = 0; i < AI_PLAYER_COUNT; ++i) {
    CVXAI* ai = GetPlayerAI(i);
    LAIKA* view = ai ? ViewOf(*ai, g) : nullptr;
    if (!view) continue;
    if (FriendsOf(i) & present) {
      view->flags |= LAIKA_EXPLORED | LAIKA_REVEALED;
    } else if (view->flags & LAIKA_REVEALED) {
      view->flags &= static_cast<u16>(~LAIKA_REVEALED);
      view->LastSeen = ai->GetThreadManager() ? ai->GetThreadManager()->CurrentTime : 0;
      view->enemies = EnemyStrengthIn(g, area, i);
    }
  }
}
