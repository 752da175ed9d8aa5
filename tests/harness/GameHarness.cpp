#include "tests/harness/GameHarness.h"

#include <gtest/gtest.h>

#include <strings.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>

#include "engine/core/CVXPersistStream.h"
#include "engine/core/ThreadManager.h"
#include "engine/render/CVXVisibleObj.h"
#include "engine/render/EntityDesc.h"
#include "engine/world/CVXMap.h"
#include "engine/world/CVXMapObj.h"
#include "engine/world/CVXSCRegistry.h"
#include "engine/world/MapFiles.h"
#include "engine/world/TerrainGrids.h"
#include "engine/world/WorldLoadState.h"
#include "game/ai/AICheck.h"
#include "game/buildings/CVXItem.h"
#include "game/buildings/CVXItemsReader.h"
#include "game/buildings/CVXSettlement.h"
#include "game/commands/CCmdRegistry.h"
#include "game/commands/CVXCmdBase.h"
#include "game/modes/CVXGame.h"
#include "game/modes/GameSteps.h"
#include "game/modes/TVXGameSettings.h"
#include "game/objects/CVXAttackBonusTable.h"
#include "game/objects/CVXFormationTable.h"
#include "game/objects/CVXScriptObj.h"
#include "game/services/CVXPlayer.h"
#include "game/shell/GameModules.h"
#include "game/shell/MapInfo.h"
#include "game/shell/MountPacks.h"
#include "tests/support/BuildPaths.h"
#include "tests/support/TempDir.h"
#include "zovm/file/CHashIni.h"
#include "zovm/file/CLog.h"
#include "zovm/file/CMountFS.h"
#include "zovm/file/CWinFileService.h"

namespace fs = std::filesystem;

namespace {

// Frames of the fake clock: a tick (150 ms) opens within a few of them.
constexpr u32 HARNESS_FRAME_MS = 10;
constexpr u32 HARNESS_FRAMES_PER_TICK_LIMIT = 1000;
// The sample game's local player (the Gauls; the Romans are player 1).
constexpr i32 HARNESS_START_PLAYER = 0;
// The program's pack of entity descriptions, beside it in "Packs/".
constexpr const char* HARNESS_ENTITY_PACK = "entities.pak";

// Whether the test program was started with the argument (case ignored);
// gtest leaves arguments it does not know alone.
bool TestProgramHasSwitch(const char* name) {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  std::string argument;
  while (std::getline(file, argument, '\0')) {
    if (argument.size() == std::strlen(name) && strncasecmp(argument.c_str(), name, argument.size()) == 0) return true;
  }
  return false;
}

}  // namespace

// The harness's current folder: the sample data and game folder, and the
// program's entity pack in "Packs/", with the program's file system over it
// (the disk first, then the packs), and the renderer's seams that give the
// classes their entity descriptions from it. No view: no visibles are made.
struct CGameHarness::TFolder {
  TempDir dir;
  fs::path old = fs::current_path();
  CVXRootFileSystem root;
  std::optional<CVXVisibleSeams> entities;
};

// The parts of the game the harness plays itself: no view or panels (it is
// headless), so neither the terrain layers' textures nor the season's
// decoration pictures are read. The map, the save's blocks and the data are
// the game's own.
class CGameHarness::CSteps final : public IVXGameSteps {
 public:
  TErrorId Run(EVXGameStep step, bool& claimed) override {
    switch (step) {
      case EVXGameStep::CreateGameView:
      case EVXGameStep::DestroyGameView:
      case EVXGameStep::CreateGameUI:
      case EVXGameStep::DestroyGameUI:
      case EVXGameStep::LoadTerrainLayers:
      case EVXGameStep::LoadSeasonDecors:
        claimed = true;
        return nullptr;
      default:
        return nullptr;
    }
  }

 private:
  TServiceRegistration<IVXGameSteps> registration{g_GameSteps, *this};
};

CGameHarness::CGameHarness() : folder(std::make_unique<TFolder>()), aiCheck(TestProgramHasSwitch("-aicheck") ? AICHECK_ALL : 0) {
  savedLog = GetLog().enabled;
  GetLog().enabled = 0;
  const std::string data = SourceDir() + "/content/packs/data/data";
  const std::string here = folder->dir.Path();
  fs::create_directories(here + "/data");
  fs::create_directories(here + "/games");
  for (const char* part : {"classes", "commands", "GameScripts", "BonusScripts", "ai helpers", "ai"}) {
    fs::copy(data + "/" + part, here + "/data/" + part, fs::copy_options::recursive);
  }
  fs::copy_file(data + "/Const.ini", here + "/data/Const.ini");
  fs::copy_file(data + "/CounterUnits.xml", here + "/data/CounterUnits.xml");
  fs::copy_file(data + "/bonus.xml", here + "/" + ATTACK_BONUS_FILE);
  fs::copy_file(data + "/formations.xml", here + "/" + FORMATIONS_FILE);
  fs::copy_file(data + "/items.xml", here + "/data/items.xml");
  fs::copy_file(data + "/pathfinderinit.vs", here + "/data/pathfinderinit.vs");
  fs::copy(data + "/items", here + "/data/items", fs::copy_options::recursive);
  fs::copy_file(BinaryDir() + "/run/" + GAME_PATH + ".BFZP", here + "/" + GAME_PATH + ".BFZP");
  // The sample adventure's folder, for the tests that start on its maps.
  const std::string adventure = std::string("/") + ADVENTURE_PATH + ".BFZP";
  if (fs::exists(BinaryDir() + "/run" + adventure)) fs::copy_file(BinaryDir() + "/run" + adventure, here + adventure);
  fs::create_directories(here + "/Packs");
  fs::create_symlink(BinaryDir() + "/run/Packs/" + HARNESS_ENTITY_PACK, here + "/Packs/" + HARNESS_ENTITY_PACK);
  fs::current_path(here);
  EXPECT_EQ(FileSystemInit(32), nullptr);
  EXPECT_EQ(RegisterWinFileService(), nullptr);
  EXPECT_EQ(folder->root.MountPacks(nullptr, nullptr), nullptr);
  EXPECT_EQ(folder->root.GetPackPaths().size(), 1u) << "the entity pack is not mounted";
  folder->entities.emplace();
  HandleTableReset();
  const TErrorId modulesError = InitGameModules(nullptr);
  EXPECT_EQ(modulesError, nullptr) << modulesError;
  modules = true;
  constants = std::make_unique<CHashIni>(32, 128);
  EXPECT_EQ(constants->Load("data/Const.ini"), nullptr);
  steps = std::make_unique<CSteps>();
}

CGameHarness::~CGameHarness() {
  End();
  steps.reset();
  g_AttackBonusTable.Clear();
  g_FormationTable.Clear();
  g_ItemTypes.Reset();
  g_CustomItemTypes.Reset();
  // The classes point into the entity cache, which their shutdown empties.
  if (modules) (void)ShutdownGameModules();
  folder->entities.reset();
  HandleTableReset();
  folder->root.Unmount();
  (void)UnregisterWinFileService();
  (void)FileSystemShutdown();
  fs::current_path(folder->old);
  folder.reset();
  GetLog().enabled = savedLog;
}

void CGameHarness::AddClassFolder(const std::string& classes) {
  EXPECT_FALSE(g_SCRegistry && g_SCRegistry->IsLoaded()) << "classes are added before the start";
  fs::copy(classes, "data/classes", fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

std::unique_ptr<CVXGameSingle> CGameHarness::NewGame() {
  auto made = std::make_unique<CVXGameSingle>();
  made->osClock = [this] { return now; };
  made->constants = constants.get();
  // The game data as the main loop loads it before a game starts: the
  // classes once for the run, then the items, bonuses, formations and the
  // pathfinder's script.
  dataError = made->LoadGameData();
  return made;
}

TErrorId CGameHarness::Start() { return Start(nullptr); }

TErrorId CGameHarness::Start(const std::function<void(TVXGameSingleSettings&)>& adjust) {
  End();
  game = NewGame();
  if (dataError) return dataError;
  TVXGameSingleSettings settings;
  settings.gamepath = GAME_PATH;
  settings.gamedata.startMap = MAP_NAME;
  settings.gamedata.startPlayer = HARNESS_START_PLAYER;
  if (adjust) adjust(settings);
  if (TErrorId err = game->Init(settings)) return err;
  game->Resume(0);
  return nullptr;
}

CVXGameSingle* CGameHarness::Replace() {
  End();
  game = NewGame();
  return game.get();
}

void CGameHarness::End() {
  if (!game) return;
  (void)game->Close();
  (void)game->UnloadGameData();
  game.reset();
  HandleTableReset();
}

CVXMap* CGameHarness::Map() { return game ? game->GetMap() : nullptr; }

CVXSettlement* CGameHarness::Settlement(const char* name) {
  CVXMap* map = Map();
  if (!map) return nullptr;
  for (const auto& slot : map->GetSettlements()) {
    auto* settlement = ObjectCast<CVXSettlement>(slot.get());
    if (settlement && settlement->name == name) return settlement;
  }
  return nullptr;
}

CVXScriptObj* CGameHarness::Make(const char* className, i32 player, TPoint pos) {
  CVXMapObj* made = nullptr;
  const TErrorId err = g_SCRegistry ? g_SCRegistry->Instantiate(className, &made) : ERR_UNKNOWN;
  EXPECT_EQ(err, nullptr) << className;
  auto* object = ObjectCast<CVXScriptObj>(made);
  EXPECT_NE(object, nullptr) << className << " makes no script object";
  if (!object) {
    delete made;
    return nullptr;
  }
  object->SetPlayer(player);
  object->SetPosition(pos, false, false);
  return object;
}

std::vector<CVXScriptObj*> CGameHarness::ScriptObjects() {
  std::vector<CVXScriptObj*> out;
  CVXMap* map = Map();
  if (!map) return out;
  TMapObjList found;
  map->FindObjectsInRect(found, map->GetBounds(), 0xFFFFFFFFu, nullptr, nullptr, -1);
  for (CVXMapObj* object : found) {
    if (auto* scriptObject = ObjectCast<CVXScriptObj>(object)) out.push_back(scriptObject);
  }
  return out;
}

TErrorId HarnessOrder(CVXBasicGame* game, i32 player, CVXScriptObj* object, const char* command, TPoint point,
                      bool replace, THandle target) {
  CVXPlayer* selecting = game ? game->GetPlayer(static_cast<u32>(player)) : nullptr;
  TVXCmdInfo* info = g_CmdRegistry ? g_CmdRegistry->FindUICmd(command) : nullptr;
  if (!selecting || !object || !info) return ERR_BADPARAMS;
  // The selection changes through the pump, as the user interface's clicks
  // do, so a tick record holds it and a replay selects again. What is
  // selected by then: the selection now and what earlier orders of this tick
  // still have to add.
  auto deselect = std::make_unique<CVXCmdSelRemove>();
  deselect->handles = selecting->selection.GetHandles();
  for (const TCmdPtr& pending : game->cmdPump.local.lists[static_cast<u32>(player)]) {
    if (const auto* added = ObjectCast<CVXCmdSelAdd>(pending.get())) {
      deselect->handles.insert(deselect->handles.end(), added->handles.begin(), added->handles.end());
    }
  }
  std::erase(deselect->handles, object->handle);
  auto select = std::make_unique<CVXCmdSelAdd>();
  select->handles.push_back(object->handle);
  auto order = std::make_unique<CVXCmdUI>();
  order->info = info;
  order->x = point.x;
  order->y = point.y;
  order->replace = replace ? 1 : 0;
  order->handle = target;
  std::vector<TCmdPtr> sequence;
  if (!deselect->handles.empty()) sequence.push_back(std::move(deselect));
  sequence.push_back(std::move(select));
  sequence.push_back(std::move(order));
  for (TCmdPtr& next : sequence) {
    next->Init(player);
    if (TErrorId err = game->PostCommand(std::move(next))) return err;
  }
  return nullptr;
}

TErrorId CGameHarness::Order(i32 player, CVXScriptObj* object, const char* command, TPoint point, bool replace,
                             THandle target) {
  return HarnessOrder(game.get(), player, object, command, point, replace, target);
}

bool CGameHarness::Tick() {
  if (!game) return false;
  const u32 before = game->gameTime.tickCount;
  for (u32 frame = 0; frame < HARNESS_FRAMES_PER_TICK_LIMIT; ++frame) {
    now += HARNESS_FRAME_MS;
    if (game->UpdateFrame()) return false;
    if (game->gameTime.tickCount == before) continue;
    if (!aiCheck || !aiDifference.empty()) return aiDifference.empty();
    const std::string difference = FindAIDifference(aiCheck);
    if (difference.empty()) return true;
    aiDifference = "tick " + std::to_string(game->gameTime.tickCount) + ": " + difference;
    return false;
  }
  return false;
}

bool HarnessOpenCell(CVXMap& map, TPoint p, bool water) {
  if (!p.IsInRect(map.GetBounds()) || map.IsPassBlocked(p.x, p.y)) return false;
  const i32 x = p.x + 32, y = p.y + 32;
  const bool deep = x < static_cast<i32>(map.GetWidth()) && y < static_cast<i32>(map.GetHeight()) &&
                    map.GetTerrain().GetTypeAt(x, y) == TERRAIN_DEEP_WATER;
  return deep == water;
}

std::vector<u8> HarnessOpenReach(CVXMap& map, TPoint from, bool water) {
  const i32 columns = static_cast<i32>(map.GetWidth()) / 16, rows = static_cast<i32>(map.GetHeight()) / 16;
  if (!from.IsInRect(map.GetBounds())) return {};
  std::vector<u8> seen(static_cast<size_t>(columns) * static_cast<size_t>(rows));
  std::deque<TPoint> open;
  const auto push = [&](i32 cx, i32 cy) {
    if (cx < 0 || cy < 0 || cx >= columns || cy >= rows) return;
    u8& mark = seen[static_cast<size_t>(cy) * static_cast<size_t>(columns) + static_cast<size_t>(cx)];
    if (mark || !HarnessOpenCell(map, {cx * 16, cy * 16}, water)) return;
    mark = 1;
    open.push_back({cx, cy});
  };
  push(from.x / 16, from.y / 16);
  while (!open.empty()) {
    const TPoint c = open.front();
    open.pop_front();
    push(c.x + 1, c.y), push(c.x - 1, c.y), push(c.x, c.y + 1), push(c.x, c.y - 1);
  }
  return seen;
}

bool CGameHarness::TickUntil(u32 limit, const std::function<bool()>& done) {
  for (u32 i = 0; i < limit && !done(); ++i) {
    if (!Tick()) return false;
  }
  return done();
}

u32 CGameHarness::TickCount() const { return game ? game->gameTime.tickCount : 0; }

u32 CGameHarness::GameTime() const { return game ? game->GetGameTimeNow() : 0; }

TVXGameHashes CGameHarness::Hashes() const { return g_GameHashes; }

Bytes CGameHarness::Save() {
  return PersistSave([&](CVXPersistStream& stream) { game->Persist(stream); });
}

TErrorId CGameHarness::Load(const Bytes& bytes) {
  End();
  game = NewGame();
  if (dataError) return dataError;
  TVXGameSingleSettings settings;
  settings.gamepath = GAME_PATH;
  settings.gamedata.startMap = MAP_NAME;
  settings.loading = 1;
  if (TErrorId err = game->Init(settings)) return err;
  {
    // Objects made while the save is read start no scripts of their own.
    CLoadingSavedGameScope loading;
    if (TErrorId err = PersistLoad(bytes, [&](CVXPersistStream& stream) { game->Persist(stream); })) return err;
  }
  game->Resume(0);
  return nullptr;
}

THarnessSave CGameHarness::SaveSettled() {
  (void)Save();
  return {Save(), now};
}

TErrorId CGameHarness::LoadSettled(const THarnessSave& save) {
  now = save.clock;
  return Load(save.bytes);
}
