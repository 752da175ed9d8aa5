/*
 * Connects the AI to the rest of the game: the classes here implement service interfaces, and most
 * methods pass the call straight on to a free AI function. The console services do more
 * themselves, checking the 1-based players and the area indices they receive before reading the
 * global AI or a player's AI. CVXGameAIRegistration binds the services to the global hooks, so
 * callers reach the AI through the interfaces for as long as that object exists.
 */
#include "game/ai/GameAIServices.h"

#include "engine/world/CVXMap.h"
#include "game/ai/AIConfig.h"
#include "game/ai/AIShared.h"
#include "game/ai/AINotifications.h"
#include "game/ai/AIPresence.h"
#include "game/ai/AreaAnalysis.h"
#include "game/ai/AreaEvaluation.h"
#include "game/ai/CVXGlobalAI.h"
#include "game/ai/SiegeSpots.h"
#include "game/ai/TVXSquad.h"
#include "game/objects/CVXUnit.h"
#include "game/services/CVXPlayer.h"

#include "zovm/base/SyncGuard.h"

void CVXGameAIServices::CreateGameAI(const TVXBasicGameSettings& settings, std::span<CVXPlayer> players,
                                     ThreadManager& syncWheel) {
  ::CreateGameAI(TVXGameAIContext{&settings, players, &syncWheel});
}

// The leading :: picks the free function. Without it the member would call itself without end, as
// would the other forwarders here that share name and parameters with their target.
void CVXGameAIServices::DestroyGameAI(std::span<CVXPlayer> players) { ::DestroyGameAI(players); }

void CVXGameAIServices::Persist(CVXPersistStream& stream, std::span<CVXPlayer> players) {
  VXAIPersist(stream, players);
}

void CVXGameAIServices::CompileGameAIScripts() { ::CompileGameAIScripts(); }

void CVXGameAIServices::ResetSiegeSpotCache(u32 slotCount) { ::ResetSiegeSpotCache(slotCount); }

void CVXGameAIServices::PersistSiegeSpots(CVXPersistStream& stream) { ::PersistSiegeSpots(stream); }

i32 CVXGameAIServices::GetAIEnabled() { return AIEnabled; }

void CVXGameAIServices::SetAIEnabled(i32 enabled) { AIEnabled = enabled; }

void CVXGameAIServices::AIOnUnitAdded(CHandleObject* unit) { ::AIOnUnitAdded(unit); }

namespace {

// The LAIKA a 1-based player's AI keeps about a GAIKA; null for a player
// outside 1..16, one without an AI or a GAIKA past its map.
LAIKA* PlayerLAIKA(i32 gaika, i32 player) {
  if (player < 1 || player > AI_PLAYER_COUNT) return nullptr;
  CVXAI* ai = GetPlayerAI(player - 1);
  if (!ai || gaika < 0 || static_cast<size_t>(gaika) >= ai->GAIKAMap.size()) return nullptr;
  const u16 position = ai->GAIKAMap[static_cast<size_t>(gaika)];
  // A map entry past the end of LAIKAs means there is no record for this area.
  return position < ai->LAIKAs.size() ? &ai->LAIKAs[position] : nullptr;
}

// Also establishes that g_GlobalAI exists, so code behind this test may dereference it and narrow
// the index to 16 bits.
bool KnownGAIKA(i32 gaika) {
  return g_GlobalAI && gaika >= 0 && static_cast<u32>(gaika) < g_GlobalAI->GetGAIKACount();
}

}  // namespace

bool CVXConsoleAIServices::Exists() { return g_GlobalAI != nullptr; }

void CVXConsoleAIServices::BuildScratchAreas() {
  if (!g_CurrentMap) return;
  TVXAnalysisMap description = DescribeMapForAI(*g_CurrentMap);
  // A separate local object, so the analysis is not built into g_GlobalAI; the result is dropped
  // on return.
  CVXGlobalAI scratch;
  scratch.BuildAreas(description);
}

TErrorId CVXConsoleAIServices::SaveGAIKABitmap(const char* path) {
  return g_GlobalAI ? g_GlobalAI->DumpSlotsBmp(path) : ERR_BADPARAMS;
}

i32 CVXConsoleAIServices::GAIKAAt(TPoint mapPoint) {
  return g_GlobalAI ? g_GlobalAI->GetGAIKAAt(mapPoint.x, mapPoint.y) : -1;
}

// Each listed squad is first judged by its own relation to the area, then, if asked, by what
// player 2 can tell of it, and last by its owner's stance towards player 1.
i32 CVXConsoleAIServices::EnemySquadsIn(i32 gaika, i32 player1, i32 player2) {
  if (!KnownGAIKA(gaika)) return 0;
  const u16 g = static_cast<u16>(gaika);
  const TVXGAIKA& area = g_GlobalAI->GetGAIKA(g);
  if (!area.squads) return 0;
  i32 count = 0;
  for (u32 word : *area.squads) {
    const TVXSquad* squad = GetSquadOfWord(word);
    // A listed word that no longer gives a squad is passed over.
    if (!squad) continue;
    i32 relation = SquadAreaRelation(squad, g, true);
    // Player 2's view narrows what it reports of squads coming or leaving.
    if (player2 >= 1) relation = RefineEnemyRelation(relation, squad, g, player2 - 1);
    if (relation == AI_NOT_THERE) continue;
    const CVXPlayer* owner = g_GamePlayers->PlayerOfIndex(squad->GetPlayer());
    // The cease fire is read from the squad owner's side. With player1 outside 1..16, or no owner
    // found, nothing counts as allied and the squad is included.
    const bool allied = player1 >= 1 && player1 <= AI_PLAYER_COUNT && owner &&
                        (owner->relations[player1 - 1] & RELATION_CEASE_FIRE) != 0;
    if (!allied) ++count;
  }
  return count;
}

std::string CVXConsoleAIServices::StrategyOf(i32 gaika, i32 player) {
  if (player < 1 || player > AI_PLAYER_COUNT || !KnownGAIKA(gaika)) return {};
  CVXAI* ai = GetPlayerAI(player - 1);
  if (!ai) return {};
  return GetAIConstName(ai->GetGAIKAStrategy(static_cast<u16>(gaika)));
}

// Without a record for the player and area the call does nothing, and GetControlFlag answers
// false.
void CVXConsoleAIServices::SetControlFlag(i32 gaika, i32 player, bool value) {
  if (LAIKA* l = PlayerLAIKA(gaika, player)) {
    l->flags = static_cast<u16>(value ? l->flags | LAIKA_SCRIPT_FLAG : l->flags & ~LAIKA_SCRIPT_FLAG);
  }
}

bool CVXConsoleAIServices::GetControlFlag(i32 gaika, i32 player) {
  const LAIKA* l = PlayerLAIKA(gaika, player);
  return l && (l->flags & LAIKA_SCRIPT_FLAG) != 0;
}

i32 CVXConsoleAIServices::ControlledNeighbors(i32 gaika, i32 player) {
  if (!KnownGAIKA(gaika) || !g_CurrentMap || player < 1 || player > AI_PLAYER_COUNT) return 0;
  const TVXGAIKA& area = g_GlobalAI->GetGAIKA(static_cast<u16>(gaika));
  const auto& settlements = g_CurrentMap->GetSettlements();
  i32 count = 0;
  // Bounded by the stored count and by the array's size, so a count larger than the array cannot
  // read past it.
  for (size_t i = 0; i < area.adjcount && i < area.adj.size(); ++i) {
    if (!KnownGAIKA(area.adj[i])) continue;
    const i32 index = g_GlobalAI->GetGAIKA(area.adj[i]).settlement;
    // A neighbour without a settlement has a negative index; the upper test keeps the lookup
    // inside the map's list.
    if (index < 0 || static_cast<size_t>(index) >= settlements.size()) continue;
    const auto* settlement = dynamic_cast<const CVXSettlement*>(settlements[static_cast<size_t>(index)].get());
    // The owner is a 0-based index while player counts from 1.
    if (settlement && settlement->GetPlayerIndex() == player - 1) ++count;
  }
  return count;
}

i32 CVXConsoleAIServices::ApproachingSquads(i32 gaika, i32 player, i32 range) {
  return ClampToI32(AreaApproaching(gaika, player, range));
}

// Built on the first call, so it is ready whenever a registration asks for it.
CVXGameAIServices& GameAIServices() {
  static CVXGameAIServices services;
  return services;
}

void CVXGameAIServices::OnUnitRemoved(CVXUnit& unit) { AIOnUnitRemoved(unit); }

void CVXGameAIServices::OnPathSet(CVXMapObj& unit, TPoint destination) {
  // The notice comes for map objects in general; one that is not a unit is ignored.
  if (auto* asUnit = ObjectCast<CVXUnit>(&unit)) AIOnPathSet(*asUnit, destination);
}

void CVXGameAIServices::OnArmyChanged(CVXUnit& unit) { AIOnArmyChanged(unit); }

void CVXGameAIServices::OnUnitMoved(CVXUnit& unit, TPoint from, TPoint to) { AIOnUnitMoved(unit, from, to); }

void CVXGameAIServices::OnOwnerChanged(CVXUnit& unit) { AIOnOwnerChanged(unit); }

void CVXGameAIServices::OnUnitEvalChange(CVXUnit& unit, bool added) {
  if (added) {
    AIAddUnitEval(unit);
  } else {
    AIRemoveUnitEval(unit);
  }
}

void CVXSettlementAIServices::OnSettlementOwnerChanged(CVXSettlement& settlement, CVXPlayer* oldOwner,
                                                       CVXPlayer* newOwner) {
  (void)oldOwner, (void)newOwner;
  // The two owners are not passed on; the AI gets the settlement alone.
  AIOnSettlementOwnerChanged(settlement);
}

void CVXCombatAIServices::OnFight(CVXUnit& unit, CVXScriptObj* attacker) { AIOnFight(unit, attacker); }

bool CVXCombatAIServices::SquadSees(CVXUnit& unit, TMapObjList& out) { return AISquadSees(unit, out); }

bool CVXCombatAIServices::LeadsLargeSquad(const CVXUnit& unit) { return AILeadsLargeSquad(unit); }

// Members are built in the order the class declares them, not the order written here. Each service
// object is declared before the registration that refers to it, so it exists first and is
// destroyed after it. The first two hooks share the single GameAIServices instance.
CVXGameAIRegistration::CVXGameAIRegistration()
    : gameAI(g_GameAI, GameAIServices()),
      queryProgram(g_QueryProgram, GameAIServices()),
      consoleAI(g_ConsoleAI, consoleAIServices),
      combatAI(g_CombatAI, combatAIServices),
      settlementAI(g_SettlementAI, settlementAIServices),
      takeOver(g_BuildingSpellGame, takeOverServices) {}
