/*
 * Adds to the base game's start, world, frame and save steps what a played game needs: seeded
 * random generators, name registries, a real-time wheel and signed saves. Saving, loading and the
 * debug XML dump each hand their own stream to PersistOn, which opens it, runs Persist and turns a
 * thrown persist error into a return value. The single-machine frame step runs the shared one
 * first, then advances game time and starts a tick when one is due.
 */
#include "game/shell/CVXGame.h"

#include <string>

#include "engine/core/CVXPersistStream.h"
#include "engine/core/CVXPersistStreamSaveXML.h"
#include "engine/render/CVXMapWnd.h"
#include "game/objects/CVXNameRegistry.h"
#include "game/objects/QueryHooks.h"
#include "game/shell/ShellWindow.h"
#include "game/shell/TVXGameSettings.h"
#include "zovm/base/SyncGuard.h"

namespace {

constexpr char SAVE_SIGNATURE[] = "VXGAME";

}  // namespace

CVXGame::~CVXGame() { ClearNameRegistries(); }

// Only TVXGameSettings carries seeds; with other settings both generators stay as they were. The
// base start runs last, with the seeds and the command id counter already in place.
TErrorId CVXGame::Init(TVXBasicGameSettings& settings) {
  g_FirstDrawTick = 1;
  if (const auto* played = ObjectCast<TVXGameSettings>(&settings)) {
    colorize = played->colorize;
    syncRandom.Seed(played->syncseed);
    normalRandom.Seed(played->normalseed);
  }
  cmdIdSeed = 0;
  return CVXBasicGame::Init(settings);
}

TErrorId CVXGame::CreateWorld(const char* newMapName, i32 newGame) {
  lastCmdStartTime = 0;
  TVXQueryHooks hooks = GetQueryHooks();
  hooks.isEditorMode = [] { return g_EditorMode != 0; };
  SetQueryHooks(hooks);
  if (newGame) CreateNameRegistries();
  return CVXBasicGame::CreateWorld(newMapName, newGame);
}

TErrorId CVXGame::DestroyWorld() {
  ClearNameRegistries();
  return CVXBasicGame::DestroyWorld();
}

void CVXGame::PersistGameObjects(CVXPersistStream& stream) {
  CVXBasicGame::PersistGameObjects(stream);
  PersistNameRegistries(stream);
}

TErrorId CVXGame::UpdateFrame() {
  // A frame counts when the map view painted one.
  if (g_MapWnd) {
    const u32 painted = static_cast<u32>(g_MapWnd->GetPaintCount());
    if (painted != lastPaintCount) ++frame;
    lastPaintCount = painted;
  }
  const u32 gameNow = gameTime.gametime;
  // The difference is unsigned, so a first-draw tick behind game time wraps to a huge number and
  // is moved as well: with 1 stored and game time 5, it becomes 7.
  if (g_FirstDrawTick - gameNow > 2) g_FirstDrawTick = gameNow + 2;
  const u32 now = Now();
  // All bits set means that no frame has run yet; the first one becomes the zero point, so the
  // wheel starts at 0.
  if (rtStart == 0xFFFFFFFFu) rtStart = now;
  timers.realTimeManager.AdvanceTo(now - rtStart);
  return nullptr;
}

TErrorId CVXGame::PersistOn(CVXPersistStream& stream, const char* path) {
  try {
    stream.Open(path);
    Persist(stream);
    if (auto* load = ObjectCast<CVXPersistStreamLoad>(&stream)) load->Finish();
    stream.Close();
  } catch (const CVXPersistException& e) {
    return e.error;
  }
  return nullptr;
}

TErrorId CVXGame::Save(const char* path) {
  CVXPersistStreamSave stream;
  return PersistOn(stream, path);
}

TErrorId CVXGame::Load(const char* path) {
  // A game that has been running ends first.
  if (gameTime.lastRealTime) (void)Close();
  CVXPersistStreamLoad stream;
  return PersistOn(stream, path);
}

TErrorId CVXGame::SaveDebugXml(const char* name) {
  CVXPersistStreamSaveXML stream;
  return PersistOn(stream, name);
}

void CVXGame::Persist(CVXPersistStream& stream) {
  std::string signature = SAVE_SIGNATURE;
  stream.PersistString(signature, "signature");
  // On loading, the string now holds the file's text. Checking it here refuses a foreign file
  // before the base reads any state from it; PersistOn catches the throw.
  if (stream.loading && signature != SAVE_SIGNATURE) throw CVXPersistException(ERR_INVALIDFORMAT);
  CVXBasicGame::Persist(stream);
  stream.PersistUShort(g_FollowedUnit, "followed_unit");
}

TErrorId CVXGameSingle::UpdateFrame() {
  if (TErrorId err = CVXGame::UpdateFrame()) return err;
  const u32 now = Now();
  gameTime.Update(now);
  // At most one tick a frame: a slow frame rate slows the game instead of
  // running several ticks at once.
  if (gameTime.smoothedRealTime >= gameTime.tickEndRealTime) {
    gameTime.StartTick(SINGLE_TICK_MS, 0);
    CollectHashes();
    if (!gameOver && g_GameHooks.commandTick) g_GameHooks.commandTick();
  }
  UpdateStatusLine(now);
  return nullptr;
}
