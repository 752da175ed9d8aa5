/*
 * Drives an adventure game without a view, on a clock that moves only when a tick or a test moves
 * it. Start builds a game through NewGame, initialises it and resumes it; Tick, ChangeMap and the
 * saves then act on that one running game. Settings, map requests and the saved-game host are
 * globals shared with the game code, so the constructor registers the harness and the destructor
 * puts them back. End comes before each new game, because the handle table is shared too.
 */
#include "tests/harness/AdventureHarness.h"

#include <gtest/gtest.h>

#include "engine/core/CHandleObject.h"
#include "engine/core/ThreadManager.h"
#include "engine/world/CVXDestLock.h"
#include "engine/world/CVXMap.h"
#include "game/modes/CVXGameAdv.h"
#include "game/modes/TVXGameSettings.h"
#include "game/services/GameRequests.h"
#include "engine/world/WorldLoadState.h"
#include "zovm/file/CCompressedFile.h"
#include "zovm/file/CHashIni.h"

namespace {

constexpr u32 ADVENTURE_FRAME_MS = 10;
constexpr u32 ADVENTURE_FRAMES_PER_TICK_LIMIT = 1000;

u32 PendingRecords(const ThreadManager& wheel) {
  const CFixedSizePool& pool = wheel.GetPool();
  // Bytes in use over record size gives the count: 96 bytes of 32-byte records are 3. A pool with
  // no element size counts as 0, which avoids dividing by zero.
  return pool.GetElementSize() ? pool.GetBytesInUse() / pool.GetElementSize() : 0;
}

}  // namespace

CAdventureHarness::CAdventureHarness() {
  // Saved games are read through the decompressing open, as the program's are.
  InstallCompressedFileHook();
  constants = std::make_unique<CHashIni>(32, 128);
  EXPECT_EQ(constants->Load("data/Const.ini"), nullptr);
  hostRegistration = std::make_unique<TServiceRegistration<IVXSavedGameHost>>(g_SavedGameHost, *this);
}

CAdventureHarness::~CAdventureHarness() {
  // The game goes first, while the constants it points to and the modules held by base still
  // exist.
  End();
  hostRegistration.reset();
  g_GameSettings.reset();
  g_LastSavedGame.clear();
  ResetGameRequests();
  g_SavedGameVersion = SAVED_GAME_VERSION;
  RemoveCompressedFileHook();
}

std::unique_ptr<CVXGameAdv> CAdventureHarness::NewGame() {
  auto made = std::make_unique<CVXGameAdv>();
  // The game reads the clock through this harness, so a change of now reaches it at its next
  // reading.
  made->osClock = [this] { return now; };
  made->constants = constants.get();
  dataError = made->LoadGameData();
  return made;
}

CVXGameAdv* CAdventureHarness::MakeAdventureGame() {
  End();
  game = NewGame();
  return game.get();
}

std::unique_ptr<TVXGameAdvSettings> SampleAdventureSettings() {
  auto settings = std::make_unique<TVXGameAdvSettings>();
  settings->gamepath = CGameHarness::ADVENTURE_PATH;
  settings->gamedata.startMap = CAdventureHarness::START_MAP;
  settings->gamedata.startPlayer = 0;
  settings->gamedata.adventure = 1;
  return settings;
}

TErrorId CAdventureHarness::Start(const std::function<void(TVXGameAdvSettings&)>& adjust) {
  End();
  game = NewGame();
  if (dataError) return dataError;
  std::unique_ptr<TVXGameAdvSettings> settings = SampleAdventureSettings();
  if (adjust) adjust(*settings);
  // The global takes ownership before Init, so the settings Init is given outlive this function.
  g_GameSettings = std::move(settings);
  if (TErrorId err = game->Init(*g_GameSettings)) return err;
  game->Resume(0);
  return nullptr;
}

void CAdventureHarness::End() {
  if (!game) return;
  (void)game->Close();
  (void)game->UnloadGameData();
  game.reset();
  HandleTableReset();
}

bool CAdventureHarness::Tick() {
  if (!game) return false;
  const u32 before = game->gameTime.tickCount;
  // The limit ends the wait after 1000 frames of 10 ms, 10000 ms of fake time, and the tick then
  // counts as failed.
  for (u32 frame = 0; frame < ADVENTURE_FRAMES_PER_TICK_LIMIT; ++frame) {
    now += ADVENTURE_FRAME_MS;
    if (game->UpdateFrame()) return false;
    if (game->gameTime.tickCount != before) return true;
  }
  return false;
}

TErrorId CAdventureHarness::ChangeMap(const char* map, const char* entry) {
  if (!game) return ERR_WHATAMESS;
  game->RequestMapChange(map, entry);
  EXPECT_EQ(g_GameRequests.mapChangeRequest, 1);
  game->Pause(0);
  const TErrorId err = game->ChangeMap(g_GameRequests.mapChangeTarget.c_str());
  // The request is cleared on failure too, so it cannot be served twice; the game is resumed only
  // on success.
  g_GameRequests.mapChangeRequest = 0;
  g_GameRequests.mapChangeTarget.clear();
  if (!err) game->Resume(0);
  return err;
}

TErrorId CAdventureHarness::SaveGame(const std::string& path) { return ::SaveGame(path.c_str()); }

TErrorId CAdventureHarness::LoadGame(const std::string& path) {
  const TErrorId err = ::LoadGame(path.c_str());
  if (!err && game) game->Resume(0);
  return err;
}

TAdventureCensus CAdventureHarness::Census() const {
  TAdventureCensus census;
  for (u32 h = 0; h < HANDLE_FIRST_ASYNC; ++h) {
    if (HandleGet(static_cast<THandle>(h))) ++census.handles;
  }
  if (game) {
    census.syncThreads = PendingRecords(game->GetTimers().syncManager);
    census.asyncThreads = PendingRecords(game->GetTimers().asyncManager);
    for (THandle handle : game->GetParty().handles) {
      if (HandleGet(handle)) ++census.party;
    }
  }
  if (CVXMap* map = game ? game->GetMap() : nullptr) {
    TMapObjList found;
    map->FindObjectsInRect(found, map->GetBounds(), 0xFFFFFFFFu, nullptr, nullptr, -1);
    for (CVXMapObj* object : found) {
      if (object->handle >= HANDLE_FIRST_ASYNC) continue;
      ++census.mapObjects;
      // A destination lock is counted twice, here and among the map objects.
      if (ObjectCast<CVXDestLock>(object)) ++census.destinationLocks;
    }
  }
  return census;
}
