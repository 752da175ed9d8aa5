// A new random map in place of the running game's: what the world made from
// the old map goes with it, and is made again over the new one.
#include <string>
#include <vector>

#include "engine/core/CHandleObject.h"
#include "engine/render/CVXFog.h"
#include "engine/render/CVXMiniMap.h"
#include "engine/render/CVXVisibleManager.h"
#include "engine/render/CVXZoomMap.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXPathfinder.h"
#include "engine/world/PathfinderConfig.h"
#include "engine/world/WorldMessages.h"
#include "engine/world/WorldServices.h"
#include "game/modes/CVXBasicGame.h"
#include "game/modes/CVXGame.h"
#include "game/modes/GameAI.h"
#include "game/modes/RandomMapWorld.h"
#include "game/modes/TVXGameSettings.h"
#include "game/modes/UserInput.h"
#include "game/objects/CVXScriptObj.h"
#include "game/randommap/CVXRandomMapGenerator.h"
#include "game/randommap/TVXRandomMapSettings.h"
#include "game/randommap/VillageSites.h"
#include "game/services/CVXScriptServices.h"
#include "game/services/DebugBindings.h"
#include "zovm/file/CLog.h"

#include "zovm/base/SyncGuard.h"

namespace {

// Which handles hold script objects now.
std::vector<bool> LiveScriptObjects() {
  std::vector<bool> live(HANDLE_COUNT, false);
  for (u32 handle = 0; handle < HANDLE_COUNT; ++handle) {
    live[handle] = ObjectCast<CVXScriptObj>(HandleGet(static_cast<THandle>(handle))) != nullptr;
  }
  return live;
}

// Deletes the script objects whose handle was (or was not) live before;
// each looked up again after the one before went.
void DeleteScriptObjects(const std::vector<bool>& before, bool wasLive) {
  for (u32 handle = 0; handle < HANDLE_COUNT; ++handle) {
    if (before[handle] != wasLive) continue;
    if (auto* object = ObjectCast<CVXScriptObj>(HandleGet(static_cast<THandle>(handle)))) delete object;
  }
}

}  // namespace

void CVXBasicGame::ReleaseMapParts() {
  // Nothing refers to the old map's objects once they are gone: the
  // selections and groups of every player, the followed unit, the panels.
  g_FollowedUnit = 0xFFFF;
  g_UserInput->ClearCurrentSelection();
  g_UserInput->ClearSelection(false);
  for (CVXPlayer& player : players) {
    player.selection.Clear();
    for (CVXSelection& group : player.groups) group.Clear();
  }
  // What was made from the map goes before it, in the order the world's
  // end takes them down. The panels and the map window stay: the call may
  // come from one of their own handlers. The view's parts over the map
  // follow the map's messages.
  (void)RunGameStep(EVXGameStep::DestroyGameAI, [&] {
    g_GameAI->DestroyGameAI(players);
    return TErrorId{nullptr};
  });
  (void)RunGameStep(EVXGameStep::DeleteAIHelper, [&] {
    DeleteAIHelper(&timers.syncManager);
    return TErrorId{nullptr};
  });
  fog.reset();
  DestroyPathfinder();
}

void CVXBasicGame::RebuildMapParts() {
  // The parts of the world over the new map, as a new game makes them; then
  // the view's, which hear the map's message.
  if (!g_WorldMode->IsEditor()) (void)RunGameStep(EVXGameStep::ResetSiegeSpots, ResetSiegeSpotsOfMap);
  (void)CreateFog(false);
  CreatePathfinder(g_PathfinderConfig->NewPF());
  g_MapBoundsChanged.Send();
  (void)RunGameStep(EVXGameStep::CreateAIHelper, [&] {
    CreateAIHelper(&timers.syncManager, Constants());
    return TErrorId{nullptr};
  });
  if (!g_WorldMode->IsEditor()) {
    // The computer players of the game's settings analyse the new map.
    (void)RunGameStep(EVXGameStep::CreateGameAI, [&] {
      const TVXBasicGameSettings defaults;
      g_GameAI->CreateGameAI(startSettings ? *startSettings : defaults, players, timers.syncManager);
      return TErrorId{nullptr};
    });
  }
  if (g_MiniMap) (void)g_MiniMap->BuildBitmap(g_MiniMap->GetSize(), g_MiniMap->GetSize());
  if (g_ZoomMap) g_ZoomMap->InvalidateAll();
  if (g_VisibleManager) {
    g_VisibleManager->RecalcScrollBounds();
    if (localPlayer) {
      const TPoint centre = CVXVisibleManager::MapToScreen(localPlayer->startX, localPlayer->startY);
      g_VisibleManager->CenterView(centre.x, centre.y);
    }
    g_VisibleManager->InvalidateAll();
  }
}

TErrorId CVXBasicGame::RegenerateMapFromTemplate(const std::string& path) {
  ReleaseMapParts();
  // The generator expects an empty world: the map goes with the objects of
  // its cells, then the objects nothing holds any more.
  DeleteMap();
  DeleteObjectsLeftOffMap();

  const TVXRandomMapSettings request = MakeTemplateRequest(path);
  std::string where;
  const TErrorId err = BuildRandomMap(request, where);
  if (err) GameLogLine((std::string("Random map not made: ") + err + " " + where).c_str());
  // A generation that stopped before it made a map leaves an empty one of
  // the requested size: the game runs on over it.
  if (!map) {
    map = std::make_unique<CVXMap>(static_cast<u32>(request.mapsize));
    g_CurrentMap = map.get();
    if (map->GetMaxScripts() < KEY_SCRIPT_THREAD_SLOT + 1) map->SetMaxScripts(KEY_SCRIPT_THREAD_SLOT + 1);
  }
  RebuildMapParts();
  return err;
}

TErrorId CVXBasicGame::ReplaceMapByGenerated(TVXRandomMapSettings& request, TVillageSites* sites, std::string& where) {
  where.clear();
  const CHashIni* ini = Constants();
  if (!ini) return ERR_UNKNOWN;
  // Checked before anything is made of that size.
  if (TErrorId err = request.Validate()) return err;
  // The script objects standing now are the old map's: the generation's own
  // are told apart from them by handle.
  const std::vector<bool> before = LiveScriptObjects();
  std::unique_ptr<CVXMap> fresh;
  TVillageSites found;
  CVXMap* const previous = g_CurrentMap;
  const TErrorId err = GenerateGameMap(request, syncRandom, *ini, fresh, where, &found);
  if (err) {
    // What the generation made goes with its map; the old one stays.
    g_CurrentMap = fresh.get();
    fresh.reset();
    g_CurrentMap = previous;
    DeleteScriptObjects(before, false);
    return err;
  }
  g_CurrentMap = previous;
  ReleaseMapParts();
  DeleteMap();
  // The old map's objects that nothing holds now.
  DeleteScriptObjects(before, true);
  map = std::move(fresh);
  g_CurrentMap = map.get();
  if (map->GetMaxScripts() < KEY_SCRIPT_THREAD_SLOT + 1) map->SetMaxScripts(KEY_SCRIPT_THREAD_SLOT + 1);
  for (const TPlayerSites& site : found.slots) {
    if (site.slot < 0 || site.slot >= PLAYER_COUNT) continue;
    players[site.slot].startX = site.stronghold.x;
    players[site.slot].startY = site.stronghold.y;
  }
  if (sites) *sites = std::move(found);
  RebuildMapParts();
  return nullptr;
}

TErrorId CVXGame::RegenerateMapFromTemplate(const std::string& path) {
  // Its marks are map objects: they go before the map.
  const bool marks = cfbMan != nullptr;
  cfbMan.reset();
  const TErrorId err = CVXBasicGame::RegenerateMapFromTemplate(path);
  if (marks) MakeCfbMan();
  StartVictoryScripts();
  return err;
}
